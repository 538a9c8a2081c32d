#pragma once
// Run objects of the moves of the robot together with its external axes: MOVJEXT (32),
// MOVLEXT (33) and MOVCEXT (34, an arc through this entry's point to the next entry's).
// Their target is the entry's own position: the robot part and, from value 7, the
// external axes. A background program cannot move the external axes: it ends there.
#include "interpreter/move_runs.h"

// What the three share: the target handed to the calculation and, but for the arc, the check.
class SyncMoveCmdRun : public MoveCmdRun {
public:
    explicit SyncMoveCmdRun(const Command& command);
    // Values of the position's record as read from the job file's text (0 without one, or for a
    // record made otherwise); the reader fills a short record up with zeros.
    int recordValueCount = 0;
    // The values handed to the calculation; valid until it has finished.
    double targetValues[14] = {};
    bool check(int robot, JobRun& run) override;
};

class MOVJEXTCmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

// MOVJDOUBLE: both robots of the cooperating pair in joint space, run on robot 1.
class MOVJDOUBLECmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

// MOVLDOUBLE: each tool of the pair on its own straight line, run on robot 1.
class MOVLDOUBLECmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

// MOVCDOUBLE and MOVCADOUBLE (a full circle): each tool on its own arc through this entry's
// point to the next entry's, which must be of the same kind.
class MOVCDOUBLECmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

private:
    bool fullCircle() const { return type == 57; }
};

class MOVLEXTCmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

class MOVCEXTCmdRun : public SyncMoveCmdRun {
public:
    using SyncMoveCmdRun::SyncMoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

namespace interp {

void registerSyncMoveCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
