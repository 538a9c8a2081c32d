#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR (or /tmp), removed with its content on destruction.
// With enter = true the process works inside it until destruction, so code that uses
// paths relative to the working directory (config/, log/, job/) stays inside the test.
class TempDir {
public:
    explicit TempDir(bool enter = false);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_oldCwd;
};

// Writes bytes to a file, creating or truncating it; returns false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Names in a folder but "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> directoryEntries(const std::string& dir);

}  // namespace testsupport
