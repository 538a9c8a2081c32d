#pragma once
// How runs and checks report: message records sent to the pendant and logged under
// "robotJob", the background variant of a code, and the line shown in error.
#include <string>

struct MessageRecord;
class JobRun;
class IRunHost;
class VarName;

namespace interp {

// Sends the record to the pendant (not kept) and logs it under "robotJob"; code 0 is ignored.
void reportRunMessage(const MessageRecord& record);
// The record of code with its text formatted with the robot number, reported.
void reportRunCode(int code, int robot);
// The same with the robot number and one text argument.
void reportRunCodeText(int code, int robot, const std::string& text);
// The same with the robot number and one number.
void reportRunCodeInt(int code, int robot, int value);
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

// The stop step of a run: true while the robot task is cancelled or a speed change is
// requested and not yet acknowledged (the run returns without effect).
bool runHeld(IRunHost& host);
// The line-jump step: with an UNTIL jump pending, reports the line, waits for the jump and
// returns true (the run returns).
bool takeLineJump(IRunHost& host);
// The prologue of a non-motion run: wait for the motion, the line-jump step (full only) and
// the stop step. True when the run goes on.
bool fullPrologue(IRunHost& host);
bool shortPrologue(IRunHost& host);

// A variable's value as a double: a global one from the controller, a local one from the run.
double readVariable(JobRun& run, const VarName& name);
// Writes a variable: a global one through the controller (its lock, its file writer), a
// local one into the run's block.
void writeVariable(JobRun& run, const VarName& name, double value);
// The run ends with the record: message to the pendant and the log, quitJob set.
void failRunWith(JobRun& run, const MessageRecord& record);
// A background program's error: a global program stops itself, a local one quits the job.
void endBackgroundProgram(JobRun& run);
// The record reported and the background program ended.
void failBackgroundWith(JobRun& run, const MessageRecord& record);
// Background start lines are written for local programs only.
bool logsBackground(const JobRun& run);

}  // namespace interp
