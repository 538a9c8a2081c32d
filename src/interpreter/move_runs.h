#pragma once
// Motion run objects: each resolves its target, scales its speeds, takes a free slot of the
// robot's segment ring, hands the move to a calculation task of the job manager and waits
// until the calculation has finished. The robot moves while the loop goes on.
#include <string>

#include "interpreter/cmd_run.h"

class IRunHost;

class MoveCmdRun : public CmdRun {
public:
    // Copies the target and the motion parameters of a MoveCommand.
    explicit MoveCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    // Fills the 14-value position block of the target; false (reported) when there is none.
    virtual bool getPosition(int robot, JobRun& run, double target[14]);
    virtual bool isInOffsetSection(int robot, JobRun& run);

    int posSettings[7] = {};
    double posValues[14] = {};
    double velocity = 0;
    double acc = 0;
    double dec = 0;
    int pl = 0;
    double radius = 0;
    double margin = 0;
    int spin = 0;
    double polishAngle = 0;
    int polish = 0;
    int polishID = 0;
    int sync = 0;
    std::string m_moveCmdPosName;
    char posLetter = 0;
    int time = 0;
    int ctype = 0;
};

namespace interp {

// The check shared by the plain motion classes: an undefined global target, and the robot
// kinds a class cannot serve.
bool checkMotionTarget(MoveCmdRun& move, int robot, JobRun& run);
// On the SCARA kinds the sign of the hand joint tells the hand (2 right, 1 left, 0 neither);
// with check set, a wanted hand that is not 0 and differs is refused (logged). Other kinds pass.
bool checkHandSystem(IRunHost& host, int robot, bool check, int wantedHand);

}  // namespace interp

class MOVJCmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

// LASER_CIRCLE: a round hole cut around the point a move before it brought the robot to.
class LASERCIRCLECmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
};

class MOVLCmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
};

class MOVSCmdRun : public MoveCmdRun {
public:
    explicit MOVSCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int splineCount = 0;  // consecutive MOVS entries of the spline, counted by the check
};

// MOVC and MOVCA: an arc through this entry's point to the next entry's (the partner).
class MOVCCmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
};

class MOVCACmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
};

// SAMOV: the axes whose value is 99999 stay where the last planned move ends.
class SAMOVCmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
};
