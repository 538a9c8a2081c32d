#pragma once
// The runs of the seam-tracking lines: LASERTRACK_ON ... LASERTRACK_OFF and
// ARCTRACKON ... ARCTRACKOFF, each opener checked for its closer and each closer for its opener.
#include "interpreter/cmd_run.h"

namespace SeamSpace {

class LaserTrackCmdRun : public CmdRun {
public:
    explicit LaserTrackCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int craftId = 1;
    int segmentParam = 1;
    double delay = 0.5;
    int partner = -1;
};

class ARCTRACKCmdRun : public CmdRun {
public:
    explicit ARCTRACKCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int craftId = 1;
    int partner = -1;
};

void registerTrackRuns();

}  // namespace SeamSpace
