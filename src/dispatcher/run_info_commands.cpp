// Robot mode, cycle counts and run information.
#include <json/value.h>

#include <memory>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "interpreter/run_host.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "remote/modbus_comm.h"

namespace {

Controller& runController() { return controller ? *controller : *Controller::getInstance(); }

void robotModeSet(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    d.replyJson["teachType"] = dispatchRobots().teachType(robot);
    d.sendReply(0x2106);
    int mode;
    if (!d.intArg("mode", mode)) return;
    if (mode != 0 && mode != 1) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    dispatchRobots().setRobotModeAndNumber(mode, robot);
}

void robotModeQuery(Dispatcher&) { runController().sendRobotMode(); }

// The job manager a cycle or run-time request names: the current robot's in single-robot
// mode (payload not read), else the one of "robot". Null after the refusal was set.
std::shared_ptr<RobotJob> jobOfRequest(Dispatcher& d)
{
    if (ControllerState::get().m_robotMode.load() == 0) return curRobotJob;
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true)) return nullptr;
    return getRobotJob(robot);
}

void cycleCountQuery(Dispatcher& d)
{
    if (std::shared_ptr<RobotJob> job = jobOfRequest(d)) job->sendCycleCount();
}

void cycleIndexSet(Dispatcher& d)
{
    const bool single = ControllerState::get().m_robotMode.load() == 0;
    if (d.parseRequest()) {
        std::shared_ptr<RobotJob> job;
        int robot;
        if (single)
            job = curRobotJob;
        else if (d.checkRobotNumber(robot, 0, true))
            job = getRobotJob(robot);
        int index;
        if (job && d.intArg("index", index)) {
            if (index < 0) {
                d.parseState = PARSE_PARAM_ERROR;
            } else {
                // The new limit counts from the cycle in progress: cycles started but not yet
                // reported stay as they are.
                JobRunState& rs = job->m_state;
                InterpRunState& is = job->m_interp;
                const int done = rs.cycleCount.load();
                if (done != 0) {
                    is.cyclesDone.store(is.cyclesDone.load() - done + 1);
                    rs.cycleCount.store(1);
                }
                job->setCycleIndex(index);
            }
        }
    }
    // The counts are answered beside any refusal; a multi-robot request names its robot again.
    const int refusal = d.parseState;
    d.parseState = PARSE_OK;
    cycleCountQuery(d);
    if (refusal != PARSE_OK) d.parseState = refusal;
}

void runTimeQuery(Dispatcher& d)
{
    if (std::shared_ptr<RobotJob> job = jobOfRequest(d)) job->sendRunTime();
}

void linkStateQuery(Dispatcher& d)
{
    d.replyJson["ModbusConnect"] = ModbusSpace::isModbusSlaveConnected();
    d.replyJson["ExternIOConnect"] = ControllerState::get().m_ioModuleConnected.load();
    d.sendReply(0x5033);
}

void servoConnectQuery(Dispatcher& d)
{
    d.replyJson["servoConnect"] = ControllerState::get().m_startupError.load();
    d.sendReply(0x5043);
}

void controllerIdQuery(Dispatcher& d)
{
    d.replyJson["controllerID"] = controllerId();
    d.sendReply(0x5053);
}

void lineHistoryQuery(Dispatcher& d)
{
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;
        return;
    }
    int robot;
    if (!d.checkRobotNumber(robot, 0, true)) return;
    if (std::shared_ptr<RobotJob> job = getRobotJob(robot)) job->sendRunLineHistory();
}

}  // namespace

void registerRunInfoCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x5001, robotModeSet);
    dispatcher.addHandler(0x5002, robotModeQuery);
    dispatcher.addHandler(0x5011, cycleIndexSet);
    dispatcher.addHandler(0x5012, cycleCountQuery);
    dispatcher.addHandler(0x5022, runTimeQuery);
    dispatcher.addHandler(0x5032, linkStateQuery);
    dispatcher.addHandler(0x5042, servoConnectQuery);
    dispatcher.addHandler(0x5052, controllerIdQuery);
    dispatcher.addHandler(0x5092, lineHistoryQuery);
}
