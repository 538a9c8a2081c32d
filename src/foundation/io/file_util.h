#pragma once
#include <functional>
#include <string>

// File and directory services for backups, restores, job folders and upgrades, and the
// one way to run a shell command.

namespace fileutil {

// Copies a file byte for byte, creating or truncating the destination, which takes the
// source's permission bits (a file readable by its owner only stays so). Nothing happens when
// the source cannot be opened (an existing destination is left as it is). False when the
// copy is not whole.
// Writes all of data, resuming after signals; false on an error or a write that takes nothing.
bool writeAll(int fd, const char* data, size_t length);
bool copyFile(const std::string& source, const std::string& destination);

// Whether path is a directory itself: a symbolic link to one is not.
bool isDirectory(const std::string& path);

// Copies the source folder into destination under its own name: config into backUp/x gives
// backUp/x/config. Creates destination (one level) when missing. True when the whole tree
// was copied.
bool directoryCopy(const std::string& source, const std::string& destination);
// As above, leaving out the regular files whose name skip accepts.
bool directoryCopy(const std::string& source, const std::string& destination,
                   const std::function<bool(const std::string& name)>& skip);

// Removes a file, or a directory with everything in it. A symbolic link is removed itself,
// never followed. A missing path is left alone.
void removeDirectoy(const std::string& path);

// Runs a command text through the installed shell (sys::shell()): 1 when it ran and exited
// with status 0, else 0. Callers quote every outside word with sys::shellQuote.
int mySystem(const std::string& command);

}  // namespace fileutil
