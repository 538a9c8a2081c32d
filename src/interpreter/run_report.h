#pragma once
// How runs and checks report: message records sent to the pendant and logged under
// "robotJob", the background variant of a code, and the line shown in error.
#include <string>

struct MessageRecord;
class JobRun;

namespace interp {

// Sends the record to the pendant (not kept) and logs it under "robotJob"; code 0 is ignored.
void reportRunMessage(const MessageRecord& record);
// The record of code with its text formatted with the robot number, reported.
void reportRunCode(int code, int robot);
// The same with the robot number and one text argument.
void reportRunCodeText(int code, int robot, const std::string& text);
// jobCode in a job, bgCode in a local or global background program.
int runModeCode(const JobRun& run, int jobCode, int bgCode);
// The run's robot is in teach mode (so is a robot without a run host).
bool inTeachMode(const JobRun& run);
// Outside teach mode, for a main job, shows the current entry's line on the pendant.
void reportCurrentLine(JobRun& run);
// Shows the 1-based run-list position outside teach mode, whatever the run mode.
void reportLineAnyMode(JobRun& run, int position);
// Done report of n entries: at once when the robot has no points left, else lagging.
void reportLinesDone(JobRun& run, int n);

}  // namespace interp
