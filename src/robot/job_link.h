#pragma once
// The robot's view of its job manager: the few run-time values of the current job that the
// robot's own operations read. The job manager implements it and is linked to the robot at
// creation; without one the robot behaves as if no job ran.
struct JobRunState {
    int plLevel = 0;            // blending level of the current run
    double speedRatio = 1.0;    // speed ratio of the current motion
    int speedAdjustType = 0;    // run kind; 0 plain run
    bool stopRequest = false;   // the job has been asked to stop
    bool arcOn = false;         // welding
};

class IRobotJob {
public:
    virtual ~IRobotJob() = default;
    virtual const JobRunState& jobRunState() const = 0;
};
