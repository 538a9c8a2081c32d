// The self-start at power-up: a robot set up for it switches to run mode and starts its job,
// so that a cell resumes production without an operator. Failures are kept for the pendant
// that connects later.
#include <json/value.h>

#include <memory>
#include <string>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/run_state.h"

namespace {

// The self-start runs a fixed chain of checks and stops at the first one that doesn't hold,
// reporting it to the pendant. Mode changes are queued as received commands, and the run mode is
// then polled for, because the queue is worked off elsewhere. Speed and run count are set before
// the job is handed to the Controller. The name of the background program is kept separately,
// under its own mutex.
constexpr int SELF_START_MODE_CHECKS = 20;

void queueRequest(int code, const Json::Value& request)
{
    const std::string text = writeFastJson(request);
    pushRecvCmd(code, static_cast<int>(text.size()), text.c_str(), false);
}

// The table entry for 0x3308 must exist, because the lookup result is dereferenced at once. The
// reason number becomes text through getStatusText.
void selfStartFailed(int robot, int reason)
{
    MessageRecord record(0x3308, robot);
    formatMessage(record.text, messageEntryText(*findMessageEntry(0x3308)), robot, getStatusText(reason).c_str());
    sendMsgToTeachBox(record, true);
    ilog_msg("robotJob", record);
}

}  // namespace

void RobotJob::runSelfStartProgram()
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return;
    // This is a copy, so the whole start works with one set of values even if the settings change
    // meanwhile.
    const RobotSettings settings = robot->settings();
    if (!settings.selfStartEnable) return;
    const int number = robotNumber;
    if (!servoMapValid()) {
        sendMsgToTeachBox(MessageRecord(0x2012, number), true);
        log_e("robotJob", "机器人%i伺服映射错误！", number);
        return;
    }
    if (!robotTypeChosen()) return selfStartFailed(number, 57);
    // The state is read again right after the request, so the start only goes on if the servo is
    // ready by the time requestServoReady returns.
    if (robot->getServoState() == SERVO_STOPPED) robot->requestServoReady(1);
    if (robot->getServoState() != SERVO_READY) return selfStartFailed(number, 58);
    if (!robotSafePosition()) return selfStartFailed(number, 59);
    ControllerState& cs = ControllerState::get();
    if (cs.m_teachState.load() != MODE_RUN) {
        Json::Value mode;
        mode["mode"] = MODE_RUN;
        queueRequest(0x2101, mode);
        bool reached = false;
        // Each round sleeps before it looks, which gives the queued request time to act. With a
        // poll time of 100 ms, for example, 20 rounds give up after about 2 seconds.
        for (int i = 0; i < SELF_START_MODE_CHECKS && !reached; ++i) {
            sleepMs(static_cast<unsigned>(selfStartPollMs()));
            reached = cs.m_teachState.load() == MODE_RUN;
        }
        if (!reached) return selfStartFailed(number, 60);
    }
    if (cs.m_robotSum.load() != 1) {
        Json::Value mode;
        mode["mode"] = 1;
        mode["robot"] = number;
        queueRequest(0x5001, mode);
    }
    // A speed outside 1 to 100 leaves the current run speed as it is. In the same way a negative
    // run count keeps the cycle index, while 0 is passed on.
    if (settings.selfStartSpeed >= 1 && settings.selfStartSpeed <= 100) {
        robot->setRunSpeedStage(settings.selfStartSpeed);
        log_i("jogMove", "设置运行速度为%d%%", settings.selfStartSpeed);
    }
    if (settings.selfStartRunCount >= 0) setCycleIndex(settings.selfStartRunCount);
    startSelfStartJob(JobStartRequest(number, settings.selfStartJob, ""));
}

void RobotJob::startSelfStartJob(const JobStartRequest& request)
{
    Controller::getInstance()->startRobotJobTask(request);
}

// --- The self-start global background program ---

std::string RobotJob::getSelfStartPthreadName() const
{
    {
        std::lock_guard<std::mutex> lock(m_selfStartMutex);
        // The flag, not the text, decides: a name set to empty still overrides the robot's
        // setting.
        if (m_selfStartNameSet) return m_selfStartName;
    }
    std::shared_ptr<Robot> robot = getRobot();
    return robot ? robot->settings().backgroundProgram : std::string();
}

void RobotJob::setSelfStartPthreadName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_selfStartMutex);
    m_selfStartName = name;
    m_selfStartNameSet = true;
}
