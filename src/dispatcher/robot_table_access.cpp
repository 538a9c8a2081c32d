#include "dispatcher/robot_table_access.h"

#include <json/value.h>
#include <semaphore.h>

#include <memory>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/job_run.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "motion/jog.h"
#include "robot/bus_supervision.h"
#include "robot/param_checks.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_model_file.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"
#include "robot/stop_path_state.h"

namespace {

constexpr int MAX_JOG_INDEX = 6;

std::shared_ptr<RobotJob> jobOf(int robot) { return getRobotJob(robot); }
Controller& theController() { return controller ? *controller : *Controller::getInstance(); }

}  // namespace

struct RobotTableAccess::JogTaskArgs {
    RobotTableAccess* owner;
    std::shared_ptr<Robot> robot;
    int coord;
    int index;
    int direction;
    bool robotSync;
};

RobotTableAccess::RobotTableAccess() {}

RobotFacts RobotTableAccess::robotFacts(int robot)
{
    RobotFacts facts;
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) {
        facts.exists = true;
        facts.axisNum = r->robotAxisNum();
        facts.externalAxisNum = r->externalAxisNum();
        facts.servoMapValid = r->axesMapped();
    }
    facts.jobExists = jobOf(robot) != nullptr;
    return facts;
}

RobotStatus RobotTableAccess::robotStatus(int robot)
{
    RobotStatus status;
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) {
        status.servoState = r->getServoState();
        status.runState = r->getRunState();
        status.motionKind = r->MotionState.load();
        status.jogFinished = status.motionKind != MOTION_JOG;
    }
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) status.jobRunStatus = j->m_state.programRunStatus.load();
    return status;
}

RobotType RobotTableAccess::robotType(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->robotType() : R_NULL;
}

void RobotTableAccess::manBeg(int robot)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->Man_Beg();
}

void RobotTableAccess::manEnd(int robot)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->Man_End();
}

void RobotTableAccess::setRunState(int robot, int state)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setRunState(state);
}

void RobotTableAccess::jobStop(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->robotJobStop();
}

void RobotTableAccess::jobClear(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->jobClear();
}

void RobotTableAccess::jobClearRunStatus(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->jobClearRunStatus();
}

void RobotTableAccess::pauseLocalBackgroundPrograms(int robot)
{
    std::shared_ptr<RobotJob> j = jobOf(robot);
    if (!j) return;
    std::unique_lock<std::shared_mutex> lock(j->localPthreadLock);
    for (auto& entry : j->localPthreads)
        if (entry.second) entry.second->pauseFlag_.store(true);
}

void RobotTableAccess::reportServoNotOpOnConnect() { ::reportServoNotOpOnConnect(); }

void RobotTableAccess::reportServoError(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->reportServoError();
}

void RobotTableAccess::reportCraftConditions() { ProcessHooks::get().pendantConnected(); }

bool RobotTableAccess::isQuickStopTriggered(int robot)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && r->stopPathState().isQuickStopTriggered();
}

void RobotTableAccess::checkServoMapError(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r || robot < 1 || robot > MAX_ROBOT_NUM) return;
    const StartupStatus& st = StartupStatus::get();
    const size_t i = static_cast<size_t>(robot - 1);
    r->checkServoMapError(st.robotServoMaps[i], st.robotDrivenShaftMaps[i]);
}

void RobotTableAccess::requestServoStatus(int robot, int status)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->requestServoReady(status);
}

void RobotTableAccess::setTeachState(int mode) { theController().setTeachState(mode); }

void RobotTableAccess::setRobotModeAndNumber(int mode, int robot)
{
    theController().setRobotModeAndNumber(mode, robot);
}

void RobotTableAccess::sendServoStatus(int robot)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->sendServoStatus();
}

void RobotTableAccess::cancelAppendRun(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->cancelAppendRun();
}

int RobotTableAccess::teachType(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->teachType.load() : 0;
}

void RobotTableAccess::setTeachType(int robot, int type)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->teachType.store(type);
}

bool RobotTableAccess::dragStartedFromIo(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && r->draggingByIO.load();
}

int RobotTableAccess::coordSelect(int robot)
{
    std::shared_ptr<RobotJob> j = jobOf(robot);
    return j ? j->m_state.jogCoord.load() : 0;
}

void RobotTableAccess::setCoordSelect(int robot, int coord)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->m_state.jogCoord.store(coord);
}

void RobotTableAccess::startRobotJobTask(const JobStartRequest& request) { theController().startRobotJobTask(request); }

void RobotTableAccess::setReportResetLine(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->reportResetProgramLine.store(true);
}

double RobotTableAccess::remoteDefaultSpeed(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->settings().remoteDefaultSpeed : 0.0;
}

int RobotTableAccess::runSpeed(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->params().runSpeedStage : 0;
}

void RobotTableAccess::setRunSpeedStage(int robot, int speed)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setRunSpeedStage(speed);
}

int RobotTableAccess::jogSpeed(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->jogState().jogSpeedStage.load() : 0;
}

void RobotTableAccess::setJogSpeedStage(int robot, int speed)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->jogState().jogSpeedStage.store(speed);
}

int RobotTableAccess::microDotSpeed(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->jogState().microDotSpeed.load() : 0;
}

void RobotTableAccess::setMicroDotSpeed(int robot, int speed)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->jogState().microDotSpeed.store(speed);
}

void RobotTableAccess::sendSpeed(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r || !pendantPort()) return;
    int speed = r->params().runSpeedStage;
    if (ControllerState::get().m_teachState.load() == MODE_TEACH) {
        const int micro = r->jogState().microDotSpeed.load();
        speed = micro < 0 ? 100 - micro : r->jogState().jogSpeedStage.load();
    }
    Json::Value v;
    v["speed"] = speed;
    v["robot"] = robot;
    const std::string text = writeFastJson(v);
    pushSendCmd(0x2603, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

bool RobotTableAccess::appendRunMode(int robot)
{
    std::shared_ptr<RobotJob> j = jobOf(robot);
    return j && j->appendRunMode.load();
}

bool RobotTableAccess::hasExternalAxes(int robot) { return robotFacts(robot).externalAxisNum > 0; }

// Both groups index the robot's command values from 0: a jog moves either the robot's own
// axes or its external ones, never both.
void RobotTableAccess::setJogCommand(int robot, int /*group*/, int index, double value)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return;
    std::vector<std::atomic<double>>& cmd = r->jogState().jogCommand;
    if (index >= 0 && static_cast<size_t>(index) < cmd.size()) cmd[static_cast<size_t>(index)].store(value);
    // The operator let go of the key: a jog the calculation aborted may start again.
    if (value == 0.0) r->jogState().jogBlocked.store(false);
}

void RobotTableAccess::clearJogCommands(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return;
    for (std::atomic<double>& c : r->jogState().jogCommand) c.store(0.0);
    r->jogState().jogBlocked.store(false);
}

bool RobotTableAccess::jogBlocked(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && r->jogState().jogBlocked.load();
}

// A release left posted (by the keep-alive or a drive's stop after the last jog had ended)
// would end the new jog at its first hand-over.
bool RobotTableAccess::tryTakeJogSem()
{
    sem_t* release = PendantJog::get().releaseSem();
    int count = 0;
    sem_getvalue(release, &count);
    const bool taken = sem_trywait(release) == 0;
    if (taken) log_i("jogMove", "点动开始前清除已发出的停止点动信号(count=%d)", count);
    return taken;
}

// Left for a later repeat while the jog's task still ends: the new one would not start.
bool RobotTableAccess::takeJogRanDry(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && !m_jogTask.busy() && r->jogState().ranDry.exchange(false);
}

void RobotTableAccess::setMotionHold(int robot, int hold)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setMotionHold(hold);
}

void RobotTableAccess::requestJogStop(int robot)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->requestJogStop();
}

void RobotTableAccess::setJogSpeedRun(int robot)
{
    if (std::shared_ptr<RobotJob> j = jobOf(robot)) j->jogSpeedRun.store(true);
}

void RobotTableAccess::dotMove(int groupIndex, int direction, int group)
{
    const int number = currentRobotNumber();
    std::shared_ptr<Robot> robot = robotOfNumber(number);
    if (!robot) return;
    if (robot->getServoState() != SERVO_RUNNING) {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_NOT_RUNNING_FOR_JOG, 0), false);
        return;
    }
    int index = groupIndex;
    if (index < 0 || index > MAX_JOG_INDEX) return;
    std::shared_ptr<RobotJob> job = jobOf(number);
    const int coord = job ? job->m_state.jogCoord.load() : 0;
    if (coord != 0) {
        if (typeRow(robot->robotType()).fourAxisJog && index == 3) index = 5;
    } else if (index >= robot->robotAxisNum()) {
        return;
    }
    log_i("jogMove", "开始执行点动命令(idx=%d,dir=%d)", index, direction);
    if (!m_jogTask.tryTake()) return;
    auto* args = new JogTaskArgs{this, robot, coord, index, direction, group != 0};
    if (!createTask(TaskInfos::JogMove, jogMoveEntry, args)) {
        delete args;
        m_jogTask.release();
    }
}

void* RobotTableAccess::jogMoveEntry(void* arg)
{
    std::unique_ptr<JogTaskArgs> a(static_cast<JogTaskArgs*>(arg));
    log_i("jogMove", "开始对点动轨迹进行计算");
    a->robot->jogState().jogSync.store(a->robotSync);
    const uint32_t result = MCE_MoveJogging(*a->robot, a->coord, a->index, a->direction, a->robotSync);
    log_i("robotCacl", "机器人点动计算任务结果为0x%lx", static_cast<unsigned long>(result));
    RobotTableAccess* owner = a->owner;
    a.reset();  // the robot is let go before the jog counts as ended
    owner->m_jogTask.release();
    return nullptr;
}

bool RobotTableAccess::readModelFile(int robot, Json::Value& out)
{
    if (!robotOfNumber(robot)) return false;
    return readRobotModelFile(robot - 1, 0, out) >= 0;
}

bool RobotTableAccess::modifyModelFile(int robot, const Json::Value& file)
{
    if (!robotOfNumber(robot)) return false;
    modifyRobotModelFile(robot - 1, 0, file);
    log_i("robot", "修改机器人%d的机器人模型参数文件", robot);
    return true;
}

std::string RobotTableAccess::modelFileProblem(int robot, const Json::Value& file)
{
    if (robot < 1 || robot > MAX_ROBOT_NUM) return "机器人号错误";
    if (!jsonutil::hasConfigVersion(file, ROBOT_MODEL_FILE_VERSION)) return "版本错误";
    return ::modelFileProblem(file, StartupStatus::get().robotConfigs[static_cast<size_t>(robot - 1)]);
}

bool RobotTableAccess::checkJogParam(int robot, JogParamKind kind, const Json::Value& value)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    switch (kind) {
    case JogParamKind::JOINT: return checkJogJointParam(*r, value);
    case JogParamKind::RECT: return checkJogRectParam(*r, value);
    case JogParamKind::SENSITIVITY: return checkJogSensitivityParam(*r, value);
    }
    return false;
}

void RobotTableAccess::refreshRobotParameter(int robot)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->refreshRobotParameter();
}

void RobotTableAccess::modifyRobotParameter(int robot, const Json::Value& request)
{
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->modifyRobotParameter(request);
}
