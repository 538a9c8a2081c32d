#pragma once
// The engine that executes a run list: the checks before a run, one pass of the main loop,
// the advance of the shown line when the robot reports progress, and the loop of appended
// instructions. Called by the run tasks, the post-treatment task and the append-run task of
// job management, and by CALL for a called program (nested, on the same thread).
class JobRun;

namespace interp {

// Checks every entry of run and then of every program loaded for the robot job that is not
// checked yet; false at the first failing check (it has reported).
bool preCheckRunList(JobRun& run);
// Checks every entry of an appended list (MSG_SUBPROGRAM_EMPTY when empty).
bool checkRunList(JobRun& run);
// One pass from the 1-based position index to the end of the list or a stop.
void jobRun(JobRun& run, int index);
// Moves the shown entry after the robot passed count lines; the number of entries moved.
int jumpShowLine(JobRun& run, int count);
// Reports a CALL line done when the shown entry is a CALL: 1, else 0.
int notifyCallDone(JobRun& run);
// Runs an appended list once.
void instrAppendJobRun(JobRun& run);
// Done reports the appended list will produce (an arc or a spline counts once).
int getInstrFactRunNum(JobRun& run);
// True when the type id at the current entry may run in a background program.
bool isPthreadAllowedCommand(JobRun& run);
bool isPthreadAllowedType(int type);

}  // namespace interp
