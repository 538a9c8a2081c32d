#pragma once
// Run objects of the saddle welds: CIL (28), a pair of entries whose two points the seam of
// the selected cylinder-intersection set passes, welded by the arm alone; CILEXT_BEGIN (52),
// the approach of robot and positioner to the weld of its set, and CILEXT_MOVE (53), that
// weld with the positioner turning the workpiece.
#include "interpreter/move_runs.h"

class CILCmdRun : public MoveCmdRun {
public:
    explicit CILCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int cylinderSet = 0;  // the instruction's ID
    // Both points as base poses (angles in radians); valid until the calculation has finished.
    double pointA[7] = {};
    double pointB[7] = {};
};

// CILEXT_BEGIN and CILEXT_MOVE; weld tells which.
class CILEXTCmdRun : public MoveCmdRun {
public:
    explicit CILEXTCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int cylinderSet = 0;  // CILEXT_BEGIN's ID; CILEXT_MOVE welds the set selected before
};

namespace interp {

void registerCylinderCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
