#pragma once
// Default content of the frame, variable, position and extern-program files, the empty
// frame entries, and the reading of the extern-program table.
namespace Json {
class Value;
}

constexpr const char* EXTERN_PROGRAM_FILE_PATH = "config/externProgram.json";
constexpr const char* VARIANT_FILE_PATH = "variant/variant.json";

// Creators for readOrCreateJsonFile; each writes the path it is given.
void createUsrFrameFile(const char* path);
void createToolFrameFile(const char* path);
void createVariantFile(const char* path);
void createGPositionFile(const char* path);
void createExternProgramFile(const char* path);

// Set "User"."data"[index] / "Tool"."data"[index] of a frame file's value to the empty entry.
void resetUserFrame(Json::Value& file, int index);
void resetToolFrame(Json::Value& file, int index);

// Fills the extern-program names of robots 1 to the robot count from
// config/externProgram.json (created when missing or unusable).
void readExternProgramFile();
