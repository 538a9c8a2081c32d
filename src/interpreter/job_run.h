#pragma once
// The interpreter state of one program of one robot (a job, a called sub-program, a local or
// global background program, or the reset program): its job-local variables, the run-time
// values of its P positions, its run list with the current and the shown entry, the stop and
// pause flags of a background program and the parsed program. Always held by a shared
// pointer. Entries are kept as 0-based indexes into runList_, because the post-treatment
// task moves them while the job task runs; run-list positions reported are index + 1.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "joblang/var_value.h"

class CmdRun;
class ProgramJOB;
class PositionTable;
struct LocalVarTables;
class IRunHost;
class JobEdit;

using PositionValues = std::array<double, 14>;

class JobRun : public std::enable_shared_from_this<JobRun> {
public:
    // robot 1 to 4; an empty suffix becomes ".JBP" for a background program, else ".JBR".
    JobRun(int robot, const std::string& suffix, int mode);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Empties the run list, the variables and the positions for a new start.
    void resetRun();
    // Loads, checks the robot type of and prepares the job file name of this robot.
    bool openJob(const std::string& name);
    bool loadJobFile(const std::string& name);
    // Variables, positions and run list from the loaded program.
    bool prepareRunList();
    void loadPositionVars(const PositionTable& table);
    void loadLocalVars(const LocalVarTables& declared);
    // Takes over a program open in the job editor (not owned): positions, variables and the
    // run list from it; MSG_JOB_ROBOT_TYPE_MISMATCH when it is written for another robot type.
    bool loadFromProgram(const ProgramJOB& program, const std::string& jobName, const std::string& path);
    // Takes over the program open in the robot's job editor, under the editor's lock.
    bool loadFromJobEdit(JobEdit& editor);
    // Runs the list from a 1-based position until the loop ends, then puts the variables
    // back to the program's values (unless the list runs without file).
    void run(int startPos);
    // Single step of the instruction with that sequence number.
    void stepRun(int seqNum);
    // Before a single step while the job tracks a seam: the tracker drops the correction
    // increments it has not applied yet.
    void resetSeamTrackPath();
    // One step backwards from the line with that sequence number: to that line's target by
    // the kind of the next motion after it, then the line before it is shown.
    void reverseOrderRun(int seqNum);
    // Turns a line (sequence number) into a 1-based run-list position; false when no entry
    // has it.
    bool lineToRunIndex(int& line) const;
    // Paces WHILE and JUMP passes that come within one millisecond.
    void throttleLoop();

    // The variable slot of a local name (kind and number of name; a dummy for an invalid one).
    VarValue& localVar(const VarName& name);
    // The slot of a global name, kept by the run host (a dummy without one).
    VarValue& globalVar(const VarName& name);

    int runSize() const { return static_cast<int>(runList_.size()); }
    CmdRun* entry(int index) const;
    CmdRun* current() const { return entry(curEntry_.load()); }
    CmdRun* shown() const { return entry(shownEntry_.load()); }
    bool atEnd() const { return curEntry_.load() >= runSize(); }
    void advance(int n = 1) { curEntry_.fetch_add(n); }
    IRunHost* host() const;

    VarValueBlock localVars_;
    VarValue (&boolVars_)[kVarsPerKind];
    VarValue (&intVars_)[kVarsPerKind];
    VarValue (&doubleVars_)[kVarsPerKind];
    std::map<std::string, PositionValues> positionVars_;
    std::atomic<int> curEntry_{0};
    std::atomic<int> shownEntry_{0};
    std::atomic<bool> stopFlag_{false};
    std::atomic<bool> pauseFlag_{false};
    sem_t finishSem_;
    int robotNum_;
    int mode_;
    std::string jobName_;
    std::string jobFolder_;
    std::string jobPath_;
    std::string jobSuffix_;
    std::shared_ptr<ProgramJOB> program_;
    std::atomic<bool> runListReady_{false};
    std::vector<std::shared_ptr<CmdRun>> runList_;
    uint64_t lastPassMs_ = 0;
};

namespace interp {

// The position name of a key: letter and number padded to at least three digits (P001).
std::string makePositionName(uint32_t key);

}  // namespace interp
