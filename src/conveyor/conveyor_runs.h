#pragma once
// The run objects of the conveyor lines of jobs, and the end of a robot's detection when its
// job is cleared.
#include <string>

#include "interpreter/cmd_run.h"

class IRunHost;
struct JobRunState;

namespace TrackSpace {

// CONVEYOR_CHECKPOS and CONVEYOR_CHECKEND start and end the workpiece detection of a
// conveyor; CONVEYOR_ON and CONVEYOR_OFF bracket the tracking. The check pairs them per
// conveyor in run-list order.
class ConveyorCmdRun : public CmdRun {
public:
    explicit ConveyorCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    // The tool and user frame a conveyor move's point names against the robot's current ones
    // (coordinate type 0 joint, 3 user frame); on a mismatch the message goes to the pendant
    // and the log and the result is false.
    static bool checkPosFrames(int robot, int coordType, int tool, int user);
    static bool checkPosFrames(int robot, int coordType, int tool, int user, int curTool, int curUser);

    std::string posName;  // a taught start point: letter and three digits
    double V = 0.0;
    double ACC = 0.0;
    int posType = 0;  // 0 a taught point, 1 OUTP
    char posLetter = '\0';
    int conveyorNum = 1;
    int checkPartner = -1;  // CONVEYOR_ON: the CONVEYOR_CHECKPOS before it
    int pairPartner = -1;  // ON with OFF, CHECKPOS with CHECKEND, both ways

private:
    int indexOf(JobRun& run) const;
    bool pairForward(int robot, JobRun& run, int self, int closer, int missingCode);
    static bool isPositionDefined(int robot, JobRun& run, const std::string& name);
    void startDetection(int robot, JobRunState& state) const;
    void endDetection(int robot, JobRunState& state) const;
    bool trackOn(int robot, JobRun& run, IRunHost& h);
    bool trackOff(int robot, IRunHost& h);
};

void registerConveyorRuns();
// Ends the robot's detection (its check task and the conveyor's tasks).
void endConveyorDetection(int robot);
// Ends the robot's tracking (its error check; the cycle's following was asked to stop).
void endConveyorTracking(int robot);

}  // namespace TrackSpace
