#pragma once
// JSON configuration files: one read-write lock per path (exactly as the caller spells it),
// styled layout in the controller's number format, and a creator of default content that
// the owning component supplies for a missing or unusable file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Json {
class Value;
}
struct MessageRecord;

namespace jsonutil {

// Writes the default content of one file, normally through writeJsonFile.
using JsonFileCreator = void (*)(const char* path);

// Member count of an object or array; 0 for null and scalars.
int jsonMemberCount(const Json::Value& value);

// Member count of the parsed file; -1 when it does not exist, does not parse or has no member.
int readJsonFile(const char* path, Json::Value& out);
// Member count of value; -1 when the file could not be written (the old content then stays).
int writeJsonFile(const char* path, const Json::Value& value);
// Member count of a usable existing file; otherwise calls creator(path), reports the record
// for a missing (missingMsg) or unusable (badMsg) file to the pendant, reads the re-created
// file into out and returns -1. Null records and records with code 0 report nothing.
int readOrCreateJsonFile(JsonFileCreator creator, const char* path, MessageRecord* missingMsg, MessageRecord* badMsg,
                         Json::Value& out);
// Parses text (comments kept) and writes it with writeJsonFile; the value's member count.
int writeJsonText(const char* path, const char* text);

// True once path has an entry in the per-path lock table (entries are never removed).
bool hasJsonFileLock(const char* path);

// The unlocked building blocks, shared with the configuration-file cache.
// Parses JSON text (comments kept, nesting limited to 16 levels); never throws. False on
// a parse failure, out then holds what the reader left in it. specialFloats takes NaN and
// Infinity as numbers, for a repair that needs to see where they stand.
bool parseJsonText(const std::string& text, Json::Value& out, bool specialFloats = false);
// Reads and parses a regular file; false when it cannot be read or does not parse.
bool loadJsonFile(const std::string& path, Json::Value& out, bool specialFloats = false);
// Replaces the file's content as one step: the bytes go to a temporary file beside it
// ("<path>.<pid>.<n>.tmp"), are synced and renamed over it, so a reader sees the old or the
// new content, never a part. A symbolic link at path is replaced, never written through.
// 0, or -1 after logging the failure under tag "file" (the old file and no temporary stay).
// A new file gets fileModeFor(path) whatever the umask; a replaced one keeps its mode without
// write rights for others than the owner, and a file with secrets stays the owner's only.
int replaceFileContent(const std::string& path, const std::string& bytes);
// fsync of the folder holding path, so that a rename or unlink in it survives a power cut.
bool syncParentFolder(const std::string& path);
// The mode of a file the controller makes: 0600 for one that holds secrets (the FTP upload
// settings with their password), else 0644.
mode_t fileModeFor(const std::string& path);
// A file at path that holds secrets (fileModeFor 0600) is made the owner's alone, whatever mode
// it came with; a link is left as it is, its target being no file of the controller's.
void keepSecretPrivate(const std::string& path);
// Reports a failed save of path to the pendant (message 0x4111 naming the file) once, until
// a save of the file succeeds again.
void noteSaveOutcome(const std::string& path, bool saved);

// True for a symbolic link that leads nowhere or out of the working directory; such a link
// is read as an unusable file.
bool isForeignLink(const std::string& path);
// True when anything, a dangling link included, stands at path.
bool pathTaken(const std::string& path);
// Moves an unusable file (a link: the link itself) aside to "<path>.damaged-<UTC time>",
// never over an existing name, and logs it; the new name, or "" for a folder, a missing
// file or a failure.
std::string keepDamagedFile(const std::string& path);

// The temporary files of saves that were interrupted (their process ended inside a save):
// the name test, and the removal from one folder with a log line each; the count removed.
bool isSaveTempName(const std::string& name);
int removeStaleSaveTemps(const std::string& folder);

// Plain text-file helpers (no lock).
int replaceTextLine(const char* path, int n, const char* text);
int appendTextToFile(const char* path, const char* text);
int readTextLine(const char* path, int n, char* buffer);  // buffer of at least 2048 bytes
long long getFileSize(const char* path);  // -1 when it cannot be examined
void findTextLine(const char* buffer, size_t length, int n, size_t* start, size_t* end);

}  // namespace jsonutil
