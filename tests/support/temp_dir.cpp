/*
 * Gives a test its own directory and small file helpers that report failure by their return value,
 * while the TempDir constructor throws. The destructor first leaves the directory, then walks the
 * tree twice, opening folder permissions before deleting bottom-up. Entering changes the working
 * directory of the whole process, so nested entering objects must end in reverse order.
 */
#include "temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {
// Returns 0 even when the removal fails, because any other value would end the nftw walk early.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}
}  // namespace

TempDir::TempDir(bool enter)
{
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/robotd-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl then holds the real name.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    if (enter) {
        char buf[4096];
        // If getcwd fails, m_oldCwd stays empty and the destructor skips the change back.
        if (::getcwd(buf, sizeof buf)) m_oldCwd = buf;
        if (::chdir(m_path.c_str()) != 0) throw std::runtime_error("chdir failed");
    }
}

TempDir::~TempDir()
{
    if (!m_oldCwd.empty()) (void)::chdir(m_oldCwd.c_str());
    // Read-only folders made by a test must not stop the clean-up.
    ::nftw(
        m_path.c_str(),
        [](const char* p, const struct stat* st, int, struct FTW*) {
            if (S_ISDIR(st->st_mode)) ::chmod(p, 0700);
            return 0;
        },
        16, FTW_PHYS);
    ::nftw(m_path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing file and an empty one look the same to the caller.
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path)
{
    struct stat st;
    // Folders count too, and stat follows links, so a dangling link gives false.
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> directoryEntries(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testsupport
