#pragma once
// File output of the log: appends to the current log file and rotates it through the
// numbered older files, under a file lock shared by every process that logs there.
#include <cstddef>

namespace Json {
class Value;
}

// Creates the file lock and sets up the default files (once); returns 0.
int elog_file_prepare();
// Closes any open stream, then stores the configuration and opens the current file.
void elog_file_setup(const char* base_name, const char* cur_name, long max_size, int max_rotate);
// Appends the bytes, rotating first when the current file is larger than the maximum size.
void elog_file_write(const char* log, size_t size);
// The same without the sync to the disk: for a run of writes that elog_file_sync ends.
void elog_file_write_unsynced(const char* log, size_t size);
// Syncs the current file to the disk.
void elog_file_sync();
// Closes the current file.
void elog_file_deinit();
// Closes the file and forgets the lock and the set-up, so elog_file_prepare starts afresh.
void elog_file_reset();

// The pendant's list of log files: "logfilelist", "logfilenum", "absolutepath".
void getLogFileList(int count, Json::Value& reply);
