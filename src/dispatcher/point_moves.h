#pragma once
// What the point-move and direct-move commands ask of job management, by 1-based robot
// number. The default goes to the robots' job managers; tests install a recorder.
#include <string>

namespace Json {
class Value;
}
class RobotPos;
struct JobStartRequest;

class IPointMoveJobs {
public:
    virtual ~IPointMoveJobs() = default;
    // One instruction JSON for the robot's next run without a job file; 0 when refused.
    virtual int fileInstruction(int robot, const Json::Value& json);
    // One generated move handed over and started as a no-file run.
    virtual void runMoveInstruction(int robot, int type, const RobotPos& pos, int velocity, int acc, int dec);
    virtual void startRobotJobTask(const JobStartRequest& request);
    // Job management is cancelling the robot's motion tasks.
    virtual bool cancelRobotTask(int robot);
    // The fourteen values of a global position; false when there is none of that name.
    virtual bool globalPosition(int robot, const std::string& name, double out[14]);
    // Name and suffix of the job open in the robot's editor; false when none is open.
    virtual bool editedJob(int robot, std::string& name, std::string& suffix);
    virtual bool findPosition(int robot, char letter, int number, RobotPos& out);
};

// Null restores the default.
void installPointMoveJobs(IPointMoveJobs* jobs);
IPointMoveJobs& pointMoveJobs();
