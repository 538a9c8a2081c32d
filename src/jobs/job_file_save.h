#pragma once
// Saving a job program so that a crash or a full disk mid-save never costs the taught job:
// the text goes to a new file beside the job, is flushed to the disk and then takes the
// job's name in one rename. A link standing at the job's path is replaced, never written
// through.
#include <string>

class ProgramJOB;

// JOB_WRITE_OK, JOB_WRITE_REFUSED (a line would not read back; nothing written) or
// JOB_WRITE_OPEN_FAILED (the old file stays as it was). Without sync the file and its folder
// are not flushed before the rename (for callers that measure the flush apart).
int saveJobFile(ProgramJOB& program, const std::string& path, const std::string& date, bool sync = true);

// Removes the temporary files that saves interrupted by a crash left in a folder.
void removeInterruptedSaves(const std::string& folder);
