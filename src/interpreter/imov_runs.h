#pragma once
// IMOV: a move by an offset from where the robot is, or will be after the motion already
// planned: joint offsets, or a displacement and rotation along the base, tool or user frame.
#include "interpreter/move_runs.h"

class IMOVCmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

namespace interp {

// The absolute target of an offset from start (n values each): joint offsets add to the
// scaled start; Cartesian ones compose frames (tool: T*Toff, user: U*Toff*U^-1*T, base:
// rotation about the base axes and the displacement added). Angles of the offset are taken
// in its unit, of start and target in radians.
void imovTarget(IRunHost& h, int coordType, int unit, const double* offset, const double* start, int n, bool scaled,
                double* target);

}  // namespace interp
