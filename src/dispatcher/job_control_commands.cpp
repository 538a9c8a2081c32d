// Job start and run-control commands.
#include <json/value.h>

#include <algorithm>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "jobs/job_start_request.h"

namespace {

// Checks the pendant's run-control requests and passes them to dispatchRobots(), which does the
// work on the robots' jobs. Robots are numbered from 1, and a stop request may use 0 to address
// several at once. Where a job is both stopped and cleared, the stop comes first. The reverse-run
// commands are the ones that send a reply here; the others report bad arguments through
// parseState.
constexpr int STOP_REPORT_RESET_LINE = 0;
constexpr int STOP_PAUSE = 1;
constexpr int STOP_CLEAR = 2;
// Types outside these four, such as 3 and 4, are answered with a parameter error.
constexpr int STOP_ALL = 5;

// Robot 0 names every robot with a job manager; else the one robot 1..4 that exists. Empty
// when the number names nothing.
std::vector<int> stopTargets(int robot)
{
    DispatchRobots& robots = dispatchRobots();
    std::vector<int> targets;
    // With three robots of which the second has no job manager, 0 gives 1 and 3.
    if (robot == 0) {
        for (int r = 1; r <= robotCount(); ++r)
            if (robots.robotFacts(r).jobExists) targets.push_back(r);
    } else if (robot >= 1 && robot <= MAX_ROBOT_NUM) {
        // The facts are copied once, so both tests look at the same snapshot.
        const RobotFacts facts = robots.robotFacts(robot);
        if (facts.exists && facts.jobExists) targets.push_back(robot);
    }
    return targets;
}

void jobStopCommand(Dispatcher& d)
{
    int robot;
    int type;
    if (!d.parseRequest() || !d.intArg("robot", robot) || !d.intArg("type", type)) return;
    DispatchRobots& robots = dispatchRobots();
    // Handled before the target check: welding and laser cutting stop even when the robot number
    // names nothing, and an empty target list is no error here.
    if (type == STOP_ALL) {
        robots.stopWeldingAndLaserCut();
        // Read once before the loop, so all targets are treated by the same mode; the run status
        // is cleared in teach mode only.
        const bool teach = robots.controllerModes().teachState == MODE_TEACH;
        for (int r : stopTargets(robot)) {
            robots.jobStop(r);
            robots.jobClear(r);
            if (teach) robots.jobClearRunStatus(r);
            // A stop holds the arm: a torque drag no longer floats it under the hand.
            robots.leaveDynamicsModes(r);
        }
        return;
    }
    if (type == STOP_REPORT_RESET_LINE) {
        // This type needs one named robot, so 0 is refused. It stops nothing.
        if (robot < 1 || robot > MAX_ROBOT_NUM || !robots.robotFacts(robot).jobExists) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
        robots.setReportResetLine(robot);
        return;
    }
    if (type != STOP_PAUSE && type != STOP_CLEAR) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    const std::vector<int> targets = stopTargets(robot);
    if (targets.empty()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    for (int r : targets) {
        robots.jobStop(r);
        // A pause ends after the stop and keeps the job; type 2 also clears it.
        if (type == STOP_CLEAR) robots.jobClear(r);
        robots.leaveDynamicsModes(r);
    }
    // Identification is stopped only by a pause that names a robot, not by a pause of all.
    if (type == STOP_PAUSE && robot != 0) robots.stopIdentification();
}

void jogSpeedRunCommand(Dispatcher& d)
{
    int robot;
    if (d.parseRequest() && d.checkRobotNumber(robot, 0, true)) dispatchRobots().setJogSpeedRun(robot);
}

void replyReverseRun(Dispatcher& d)
{
    // The value is read from the controller modes, so the reply shows the state in force and not
    // the one asked for.
    d.replyJson["switch"] = dispatchRobots().controllerModes().reverseStepRun;
    d.sendReply(0x2406);
}

void reverseRunSet(Dispatcher& d)
{
    bool on;
    DispatchRobots& robots = dispatchRobots();
    // The conditions run left to right, so the switch is set only when the request parsed, no job
    // is running and "switch" was read.
    if (d.parseRequest() && !d.refuseIfJobRunning(robots.controllerModes().robotNumber) && d.boolArg("switch", on))
        robots.setReverseStepRun(on);
    // Sent after a refusal too, which gives the pendant the unchanged state back.
    replyReverseRun(d);
}

// Optional keys keep the request's defaults; present ones must have their JSON type.
bool readStartRequest(Dispatcher& d, JobStartRequest& request)
{
    // The job name and line are required. A false return may leave the request partly filled, so
    // the caller must not start it.
    if (!d.stringArg("jobname", request.jobName) || !d.intArg("line", request.line)) return false;
    // The remote control's resumes and its runs without a job file send no suffix.
    if (d.hasArg("suffixname") && !d.stringArg("suffixname", request.suffix)) return false;
    if (d.hasArg("stepRunSum") && !d.intArg("stepRunSum", request.stepRunSum)) return false;
    if (d.hasArg("index") && !d.intArg("index", request.index)) return false;
    // Sent as an integer, where any nonzero value means true; a missing key sets false.
    int continueRun = 0;
    if (d.hasArg("continueRun") && !d.intArg("continueRun", continueRun)) return false;
    request.continueRun = continueRun != 0;
    if (d.hasArg("noFileRun") && !d.boolArg("noFileRun", request.noFileRun)) return false;
    // The key has the opposite sense of the field: without it, or with false, judgeSafePos becomes
    // true.
    bool notJudgeSafePos = false;
    if (d.hasArg("notJudgeSafePos") && !d.boolArg("notJudgeSafePos", notJudgeSafePos)) return false;
    request.judgeSafePos = !notJudgeSafePos;
    return true;
}

void jobStartCommand(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true)) return;
    int teachState = 0;
    if (d.hasArg("teachState") && !d.intArg("teachState", teachState)) return;
    // A start marked as remote is dropped without an error when the controller is not in remote
    // mode.
    if (teachState == MODE_REMOTE && dispatchRobots().controllerModes().teachState != MODE_REMOTE) return;
    JobStartRequest request(robot, "", "");
    if (readStartRequest(d, request)) dispatchRobots().startRobotJobTask(request);
}

void jobClearCommand(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true)) return;
    DispatchRobots& robots = dispatchRobots();
    const int status = robots.robotStatus(robot).jobRunStatus;
    // In any other state the command does nothing and reports no error.
    if (status == JOB_PAUSED || status == JOB_RUNNING) {
        robots.jobStop(robot);
        robots.jobClear(robot);
    }
}

}  // namespace

void registerJobControlCommands(Dispatcher& d)
{
    d.addHandler(0x2401, jobStopCommand);
    d.addHandler(0x2402, jogSpeedRunCommand);
    d.addHandler(0x2403, reverseRunSet);
    // The query uses the reply function itself as its handler, so its payload is never parsed.
    d.addHandler(0x2405, replyReverseRun);
    d.addHandler(0x2501, jobStartCommand);
    d.addHandler(0x2503, jobClearCommand);
}
