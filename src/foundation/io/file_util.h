#pragma once
#include <string>

// File and directory services for backups, restores, job folders and upgrades, and the
// one way to run a shell command.

namespace fileutil {

// Copies a file byte for byte, creating or truncating the destination. Nothing happens when
// the source cannot be opened (an existing destination is left as it is).
void copyFile(const std::string& source, const std::string& destination);

// Whether path is a directory itself: a symbolic link to one is not.
bool isDirectory(const std::string& path);

// Copies the source folder into destination under its own name: config into backUp/x gives
// backUp/x/config. Creates destination (one level) when missing. True when the whole tree
// was copied.
bool directoryCopy(const std::string& source, const std::string& destination);

// Removes a file, or a directory with everything in it. A symbolic link is removed itself,
// never followed. A missing path is left alone.
void removeDirectoy(const std::string& path);

// Runs a command text through the installed shell (sys::shell()): 1 when it ran and exited
// with status 0, else 0. Callers quote every outside word with sys::shellQuote.
int mySystem(const std::string& command);

}  // namespace fileutil
