#pragma once
// The run of the five spray instructions: gun switching through the robot's Spray, and the
// moves of SPRAY_MOVE (the trajectory's raster from where the robot stands) and SPRAY_POSE.
#include "interpreter/cmd_run.h"

class SprayCmdRun : public CmdRun {
public:
    explicit SprayCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    int gun = 1;
    int sequence = 1;
    int color = 1;
    int analogSet = 1;
    double flow = 0;
    double sector = 0;
    double atom = 0;
    int trajectory = 1;
    double V = 0;
    int PL = 0;
    double ACC = 0;
    double DEC = 0;
    int time = 0;

private:
    void runGunAction(int robot, JobRun& run);
    void runMove(int robot, JobRun& run);
    void runPose(int robot, JobRun& run);
};

namespace SprayCraft {
void registerSprayRuns();
}  // namespace SprayCraft
