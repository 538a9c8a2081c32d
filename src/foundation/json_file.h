#pragma once
// JSON configuration files: one read-write lock per path (exactly as the caller spells it),
// styled layout in the controller's number format, and a creator of default content that
// the owning component supplies for a missing or unusable file.
#include <cstddef>
#include <cstdint>

namespace Json {
class Value;
}
struct MessageRecord;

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
int readOrCreateJsonFile(JsonFileCreator creator, const char* path, MessageRecord* missingMsg,
                         MessageRecord* badMsg, Json::Value& out);
// Parses text (comments kept) and writes it with writeJsonFile; the value's member count.
int writeJsonText(const char* path, const char* text);

// Plain text-file helpers (no lock).
int replaceTextLine(const char* path, int n, const char* text);
int appendTextToFile(const char* path, const char* text);
int readTextLine(const char* path, int n, char* buffer);  // buffer of at least 2048 bytes
long long getFileSize(const char* path);                   // -1 when it cannot be examined
void findTextLine(const char* buffer, size_t length, int n, size_t* start, size_t* end);
