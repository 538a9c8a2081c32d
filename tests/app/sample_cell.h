#pragma once
// The sample cell of examples/six-axis-cell: copying it into a working directory and taking
// a snapshot of a directory tree to compare files byte for byte.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "source_paths.h"
#include "temp_dir.h"

namespace samplecell {

inline std::string sourceDir() { return std::string(ROBOT_SOURCE_DIR) + "/examples/six-axis-cell"; }

inline bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every regular file below dir, by its path relative to dir, with its content; top-level
// entries named in skip are left out.
inline void snapshot(const std::string& dir, std::map<std::string, std::string>& files,
                     const std::initializer_list<const char*>& skip = {}, const std::string& prefix = "")
{
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool skipped = false;
        for (const char* s : skip) skipped = skipped || (prefix.empty() && name == s);
        if (skipped) continue;
        std::string path = dir;
        path += "/";
        path += name;
        if (isDirectory(path))
            snapshot(path, files, {}, prefix + name + "/");
        else
            files[prefix + name] = testsupport::readFile(path);
    }
    ::closedir(d);
}

// Copies the sample cell's files into dir (which exists); false when a file fails.
inline bool seed(const std::string& dir)
{
    std::map<std::string, std::string> files;
    snapshot(sourceDir(), files);
    if (files.empty()) return false;
    for (const auto& f : files) {
        for (size_t slash = f.first.find('/'); slash != std::string::npos; slash = f.first.find('/', slash + 1))
            ::mkdir((dir + "/" + f.first.substr(0, slash)).c_str(), 0755);
        if (!testsupport::writeFile(dir + "/" + f.first, f.second)) return false;
    }
    return true;
}

}  // namespace samplecell
