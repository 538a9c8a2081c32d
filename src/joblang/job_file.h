#pragma once
// Reading job files (under the one process-wide parse lock, with the robot checks and the
// upgrade of older files in place) and the helpers around it.
#include <string>

class ProgramJOB;

// Status values of readJobFile. The caller initialises status; a success leaves it alone.
enum JobReadStatus {
    JOB_READ_TOO_SHORT = 0,  // fewer than two instruction entries
    JOB_READ_MISMATCH = 1,  // robot type or cooperation mode does not match
    JOB_READ_SYNTAX = 2,  // the parser refused the file, or it opened but could not be read
    JOB_READ_OPEN_FAILED = 3,  // the file cannot be opened
    JOB_READ_UNSUPPORTED = 4,  // an instruction this build cannot hold yet
    JOB_READ_UNSAFE_NAME = 5,  // a job name (the file's or a called one) outside the job folder
};

namespace joblang {

// Parses the job file at path for a robot of the given type name; cooperation is
// "Cooperative" or "NoCooperative". Returns the program (owned by the caller, also
// published as whole_program) or null with status set.
ProgramJOB* readJobFile(const char* path, const char* robotType, int* status, const char* cooperation);

// The line that the last readJobFile of the calling thread refused, for the operator's message.
struct JobLineError {
    std::string jobName;  // the job name of the file read
    int line = 0;  // the file line, counted from 1; 0 when that read refused no line
    std::string text;  // the line as written, without its line end (only its beginning when long)
    std::string token;  // the part of it the parser could not take
};

// Gives that line once: a second call, or one after a read that refused no line, gives line 0.
JobLineError takeJobLineError();

// The current local time as "%Y.%m.%d %H:%M:%S".
std::string currentTimeText();

// The job name that a path names: the text after the last "/" up to the last ".".
std::string jobNameOfPath(const std::string& path);

// dir + name + suffix, refused (false) when the name is not a safe job name, so that a
// name from outside never reaches a file outside the job folder.
bool makeJobFilePath(const std::string& dir, const std::string& name, const std::string& suffix, std::string& path);

}  // namespace joblang
