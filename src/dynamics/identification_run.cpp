// The identification runs of robot 1: the trajectory safety check and the ten passes of the
// excitation trajectory whose recordings give the base parameters, each checked on a test
// trajectory. The steps poll the job's run status and the stop request without locks; the
// runs themselves are made by robot 1's job task.
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "dynamics/beta_estimation.h"
#include "dynamics/dynamics.h"
#include "dynamics/ident_job.h"
#include "dynamics/identification_trajectory.h"
#include "ethercat/servo_axis.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/robot_file_check.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "kinematics/joint_vector.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

namespace {

// Used as the log tag of the identification's own lines.
constexpr const char* kIdrTag = "dynamics";
constexpr int kIdrRobot = 1;
// Compared with the job's run status, while the three constants after it are compared with the
// servo state. The scales differ: 2 is a running job in the first and a servo error in the second.
constexpr int kIdrRunning = 2;
constexpr int kIdrServoRunning = 3;
constexpr int kIdrServoError = 2;
constexpr int kIdrServoReady = 1;
constexpr int MSG_NOT_AT_ZERO = 0x4325;
constexpr int MSG_VEL_NOT_100 = 0x4346;
constexpr int MSG_CHECK_NOT_DONE = 0x4347;
constexpr int MSG_MODEL_FILE = 0x4111;
constexpr uint32_t kVendorMaxsine = 2013;
constexpr uint32_t kVendorNaiwei = 0x161718;
// Samples a pass can hold: the 10 s trajectory at 1 ms with room for the run's ends.
constexpr size_t kIdrMaxSamples = 30000;
// Caps only the errors sent after a pass; the table read through getIdentifyError keeps the
// uncapped values.
constexpr double kIdrErrorLimit = 2000.0;
// How near (joint units) the arm must stand to a move's pose for the move to count as run.
constexpr double kIdrAtPoseDeg = 0.05;
constexpr int kIdrSaveHoldMs = 60000;

// Made by startIdentifyTask and owned by the new task once createTask succeeds; on failure the
// starter deletes it.
struct IdentifyTaskArgs {
    Dynamics* dynamics;
    int mode;
};

// May be null when robot 1 is not there, so callers test the pointer before using it.
std::shared_ptr<Robot> idrRobot() { return robotOfNumber(kIdrRobot); }
std::shared_ptr<RobotJob> idrJob() { return robotJobs[0]; }

// Without a robot the answer is 0, which equals none of the servo constants, so the checks for
// ready or running fail as they should.
int idrServoState()
{
    const std::shared_ptr<Robot> robot = idrRobot();
    return robot ? robot->getServoState() : 0;
}

// Writes the JSON on one line without indentation. The length travels as 16 bits, so a text must
// stay below 65536 bytes.
void idrSend(uint16_t command, const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    const std::string text = Json::writeString(builder, value);
    pushSendCmd(command, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

void idrMessage(int code)
{
    const MessageRecord record(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg(kIdrTag, record);
}

void idrPowerOff()
{
    if (const std::shared_ptr<Robot> robot = idrRobot()) robot->powerOff();
}

void idrJobClear()
{
    if (const std::shared_ptr<RobotJob> job = idrJob()) job->jobClear();
}

// Changes the stored stage only. The job's ratio follows in idrSetJogSpeedAndRatio, and sendSpeed
// is called only by restoreJogSpeed.
void idrSetJogSpeed(int percent)
{
    const std::shared_ptr<Robot> robot = idrRobot();
    if (!robot) return;
    robot->jogState().jogSpeedStage.store(percent);
    log_i("jogMove", "设置点动速度为%d%%", percent);
}

void idrSetJogSpeedAndRatio(int percent)
{
    idrSetJogSpeed(percent);
    if (const std::shared_ptr<RobotJob> job = idrJob()) job->updateSpeedRatio();
}

}  // namespace

// Returns true once the task is created, not when the identification is done. False means the
// servo is not in the ready state, another run holds m_identifyTask, or the task could not be
// created.
bool Dynamics::startIdentifyTask(int mode)
{
    if (idrServoState() != kIdrServoReady) return false;
    // One run at a time: a second request while one runs is ignored.
    if (m_identifyTask.exchange(true)) return false;
    // Set before the task exists, so the run already counts as running when this method returns.
    m_identifyRunning.store(1);
    auto* args = new IdentifyTaskArgs{this, mode};
    if (!createTask(TaskInfos::Dynamic_Identity, identifyBetaEntry, args)) {
        // No task took the arguments, so they are freed here and both flags are taken back;
        // otherwise later requests would be refused for good.
        delete args;
        m_identifyRunning.store(0);
        m_identifyTask.store(false);
        return false;
    }
    return true;
}

// Takes ownership of the arguments, which are freed after identifyBeta returns.
void* Dynamics::identifyBetaEntry(void* p)
{
    std::unique_ptr<IdentifyTaskArgs> args(static_cast<IdentifyTaskArgs*>(p));
    args->dynamics->identifyBeta(args->mode);
    return nullptr;
}

// Copies ten passes of six joints, the value of pass p and joint j standing at 6 * p + j: pass 2,
// joint 3, both counted from 0, is out[15]. The lock is the one modeIdentify holds while it writes
// a pass.
void Dynamics::getIdentifyError(double out[60]) const
{
    const std::lock_guard<std::mutex> lock(m_modelLock);
    for (int i = 0; i < 60; ++i) out[i] = m_identifyError[i];
}

// The exchange consumes the request, so one request set by moveToIdentifyStart yields the
// trajectory once. On false the caller's degrees are left untouched.
bool Dynamics::takeIdenTrajectory(int robotType, std::vector<std::vector<double>>& degrees)
{
    if (!m_idenTrajRequest.exchange(false)) return false;
    degrees = idtraj::trajectoryDegrees(robotType, m_traSize.load(), m_traVel.load());
    return true;
}

// Called from the bus cycle: it takes no lock of its own and never grows the buffers. It fills the
// slots of sample n first and raises the count last, so a reader that goes by the count sees only
// complete samples.
void Dynamics::recordCycleData()
{
    if (m_cycleRecording.load() != 1) return;
    const size_t n = m_cycleSamples.load(std::memory_order_relaxed);
    // The capacity is 0 except while modeIdentify has its buffers, so nothing is written without
    // them. Once they are full, further samples are dropped.
    if (n >= m_cycleCapacity.load(std::memory_order_acquire)) return;
    Robot* robot = cycleRobot(kIdrRobot - 1);
    if (robot == nullptr) return;
    JointVector joints;
    robot->getActualJointPos(joints);
    // Stays all zero for a robot with more than 32 axes, as the array could not hold their
    // torques.
    double torque[32] = {};
    if (robot->robotAxisNum() <= 32) robot->monitorState().getActualTorque(torque);
    for (int j = 0; j < JOINTS; ++j) {
        // Samples lie one after another with six joints each, so joint 2 of sample 10 is at 62.
        // Degrees become radians, 90 giving about 1.5708, and a joint the robot lacks is stored as
        // 0.
        m_cycleJointPos[JOINTS * n + j] = j < joints.size() ? joints[j] / 180.0 * 3.141592653589793 : 0.0;
        m_cycleJointTorque[JOINTS * n + j] = torque[j];
    }
    // Release order pairs with the acquire load in modeIdentify: whoever sees the new count also
    // sees the values written above.
    m_cycleSamples.store(n + 1, std::memory_order_release);
}

// Resets the count alone; the old values stay in the buffers until new samples overwrite them.
void Dynamics::clearCycleRecording() { m_cycleSamples.store(0); }

// Both lists are emptied under one hold of the lock, so nobody holding it finds a model torque
// without its measured partner.
void Dynamics::clearTestRecords()
{
    const std::lock_guard<std::mutex> lock(m_modelLock);
    m_testModelTorque.clear();
    m_testMeasTorque.clear();
}

void Dynamics::setBeta(const double beta[BETA_SIZE])
{
    const std::lock_guard<std::mutex> lock(m_modelLock);
    for (int k = 0; k < BETA_SIZE; ++k) m_beta(k, 0) = beta[k];
}

// --- Moves ---

void Dynamics::restoreJogSpeed()
{
    // The value was saved at the end of startPosition, before the moves changed the stage to 30 or
    // 75.
    idrSetJogSpeed(static_cast<int>(m_savedJogSpeed.load()));
    if (const std::shared_ptr<Robot> robot = idrRobot()) robot->sendSpeed();
}

// The abort made inside a move, before the caller gets false. It consumes the stop request, so
// callers must go by the return value and not look for the request again. Setting
// m_identifyRunning to 0 also tells modeIdentify, when it waits for the gravity run, that this run
// was aborted.
void Dynamics::stepAbort()
{
    idrPowerOff();
    idrJobClear();
    m_identifyStopRequest.store(0);
    m_identifyRunning.store(0);
    restoreJogSpeed();
}

// Hands one instruction to the job and starts it as a no-file run. True means the job took the
// start; the motion is still under way and the caller has to wait for its end. The one speed
// serves as velocity, acceleration and deceleration.
bool Dynamics::identMove(int moveType, const double joints[JOINTS], double speed, bool checkStop)
{
    const std::shared_ptr<RobotJob> job = idrJob();
    if (!job) return false;
    // Kept for atMoveTarget, which judges after the run whether the arm got there.
    for (int j = 0; j < JOINTS; ++j) m_moveTarget[j] = joints[j];
    job->jogSpeedRun.store(true);
    job->interpState().noFileRun = true;
    {
        MoveCommand command(moveType);
        command.velocity = speed;
        command.acc = speed;
        command.dec = speed;
        command.pl = 0;
        command.imovecoord = "UF";
        auto pos = std::make_unique<RobotPos>();
        pos->key = 0;
        pos->ctype = 'P';
        for (double& v : pos->data) v = 0.0;
        // The joint values go into slots 7 to 12 of the position; the slots not written here stay
        // 0 from the loop above.
        for (int j = 0; j < JOINTS; ++j) pos->data[7 + j] = joints[j];
        command.ownPosition(std::move(pos));
        (void)job->FileInstruction(command.toJson());
    }
    // Looked at after the instruction is handed over but before the start is asked for, so
    // stepAbort clears the job and no motion follows.
    if (checkStop && m_identifyStopRequest.load() == 1) {
        stepAbort();
        return false;
    }
    // Taken before the start because startNoFileRun may block for seconds until the verdict, and
    // sleepSinceStart has to count that time as already waited.
    m_startAskedMs.store(getTimeMs());
    return identjob::startNoFileRun(kIdrRobot);
}

// The looks at a run's status keep their time from the start's request, as when the start was
// not waited for: a stop just after a prompt start still finds the run polled, and only the
// wait for a late start's verdict is added.
void Dynamics::sleepSinceStart(unsigned ms)
{
    // With a start asked at 1000 and a wait of 200, a verdict at 1150 leaves 50 ms to sleep, and
    // one at 1300 leaves none.
    const int64_t due = m_startAskedMs.load() + static_cast<int64_t>(ms);
    const int64_t now = getTimeMs();
    if (due > now) sleepMs(static_cast<unsigned>(due - now));
}

bool Dynamics::atMoveTarget() const
{
    const std::shared_ptr<Robot> robot = idrRobot();
    if (!robot) return false;
    JointVector joints;
    robot->getActualJointPos(joints);
    // Written as a negated "within the limit", so a NaN position counts as not at the target. A
    // robot with fewer than six joints never passes.
    for (int j = 0; j < JOINTS; ++j)
        if (j >= joints.size() || !(std::fabs(joints[j] - m_moveTarget[j]) <= kIdrAtPoseDeg)) return false;
    return true;
}

// Waits for the end of the run begun by identMove. When it returns false it has already called
// stepAbort, so power, job and jog speed are dealt with.
bool Dynamics::waitRunEnd(int pollMs, bool abortOnStop)
{
    // A fresh run may not show as running at once; without this pause the loop could end before
    // the motion begins.
    sleepSinceStart(200);
    while (identjob::runStatus() == kIdrRunning) {
        if (abortOnStop && m_identifyStopRequest.load() == 1) {
            stepAbort();
            return false;
        }
        sleepMs(static_cast<unsigned>(pollMs));
    }
    // A run that ended short of its pose was stopped, whether or not the stop's request has
    // reached the identification yet: a stop-and-clear tells it only once the clear is done,
    // and a clear from elsewhere never does. The next move must not start after it.
    if (abortOnStop && !atMoveTarget()) {
        log_i(kIdrTag, "辨识运动未到达目标位置即结束");
        stepAbort();
        return false;
    }
    // Checked even when abortOnStop is false: without the connection the sequence does not go on
    // to its next move.
    if (!isConnected()) {
        stepAbort();
        return false;
    }
    return true;
}

bool Dynamics::moveToIdentifyStart()
{
    // Set before the move, so that takeIdenTrajectory finds the request as soon as the run asks
    // for its points.
    m_idenTrajRequest.store(true);
    static const double kLineTarget[JOINTS] = {1, 1, 1, 1, 1, 1};
    if (!identMove(MoveCommand::MOVL, kLineTarget, m_traVel.load(), true)) {
        // A start that failed would otherwise leave the request for a later, unrelated caller to
        // take.
        m_idenTrajRequest.store(false);
        return false;
    }
    return true;
}

// Moves to a pose derived from the soft limits, waits for it, then starts the move home. It
// returns while that last move still runs, so the caller must poll for its end.
bool Dynamics::runTestTrajectory()
{
    Json::Value file;
    (void)readRobotModelFile(kIdrRobot - 1, 0, file);
    const Json::Value& joint = file["Joint"];
    // A missing, short or non-numeric entry counts as 0, so the joint concerned simply stays at
    // zero in the test pose.
    const auto limit = [&](int k, const char* key) {
        const Json::Value& v = joint.isArray() && k < static_cast<int>(joint.size()) ? joint[k][key] : Json::Value();
        return v.isNumeric() ? v.asDouble() : 0.0;
    };
    // A third of a limit for the first five joints and a sixth for the last: limits of 180 give 60
    // and 30. The limit's side, positive or negative, differs by joint.
    const double testPose[JOINTS] = {limit(0, "PosSWLimit") / 3, limit(1, "NegSWLimit") / 3,
                                     limit(2, "PosSWLimit") / 3, limit(3, "PosSWLimit") / 3,
                                     limit(4, "NegSWLimit") / 3, limit(5, "PosSWLimit") / 6};
    idrSetJogSpeed(30);
    if (!identMove(MoveCommand::MOVJ, testPose, m_traVel.load(), true)) return false;
    if (!waitRunEnd(50, true)) {
        m_gravityIdentRunning.store(false);
        return false;
    }
    sleepMs(100);
    idrSetJogSpeed(30);
    static const double kHome[JOINTS] = {};
    return identMove(MoveCommand::MOVJ, kHome, m_traVel.load(), true);
}

// Runs four poses one after the other, each waited for to its end, then starts the move home and
// returns while it runs. The moves are started without a look at the stop request; waitRunEnd
// heeds it instead.
bool Dynamics::runGravityTrajectory()
{
    static const double kPoses[4][JOINTS] = {
        {90, 0, 0, 0, 90, 90}, {0, -90, 90, 90, 0, 0}, {0, -90, 180, 90, 0, 0}, {0, -60, 135, 0, 0, 0}};
    for (const auto& pose : kPoses) {
        if (!identMove(MoveCommand::MOVJ, pose, m_traVel.load(), false)) return false;
        idrSetJogSpeedAndRatio(75);
        if (!waitRunEnd(10, true)) return false;
    }
    idrSetJogSpeedAndRatio(75);
    static const double kHome[JOINTS] = {};
    if (!identMove(MoveCommand::MOVJ, kHome, m_traVel.load(), false)) return false;
    // Gives the move home time to show as running before the caller looks at the status.
    sleepSinceStart(200);
    return true;
}

// --- The procedure ---

bool Dynamics::runGuard(bool withStop) const
{
    // Changes nothing and aborts nothing, so it can be called repeatedly, as during the
    // estimation. With withStop false a pending stop request is left for the caller's next check.
    if (withStop && m_identifyStopRequest.load() == 1) return false;
    const std::shared_ptr<Robot> robot = idrRobot();
    if (!robot) return false;
    const int servo = robot->getServoState();
    return servo == kIdrServoRunning && !robot->interpError.load() && !robot->stopPathState().isQuickStopTriggered() &&
           identjob::teachState() == 0;
}

// Weaker than runGuard: neither a triggered quick stop nor a stop request is looked at, so
// modeSafetyCheck tests the request beside it.
bool Dynamics::motionCheck() const
{
    const std::shared_ptr<Robot> robot = idrRobot();
    if (!robot) return false;
    const int servo = robot->getServoState();
    return servo == kIdrServoRunning && servo != kIdrServoError && !robot->interpError.load() &&
           identjob::teachState() == 0;
}

// While the job runs; false on a stop request or (checkMode) a mode other than teach.
bool Dynamics::pollWhileRunning(bool checkMode)
{
    // A job that is not running gives true at once. Callers therefore first make sure that the run
    // has begun, or a start that never took effect would pass as a finished run.
    while (identjob::runStatus() == kIdrRunning) {
        if (m_identifyStopRequest.load() == 1 || (checkMode && identjob::teachState() != 0)) return false;
        sleepMs(50);
    }
    return true;
}

// Ends the procedure, the kind telling how much to undo. J clears the job without cutting the
// power, P also cuts it, R drops the recording, T drops the test records, B does as T and restores
// beta, and S restores beta without reporting a stop. The jog speed is put back for R, T, B and S.
// Callers must return right afterwards.
void Dynamics::abortIdentify(AbortKind kind, Json::Value& message)
{
    const bool powerOff = kind != AbortKind::J;
    // With R the job is cleared first if it has already ended; while it still runs, the power goes
    // first.
    if (kind == AbortKind::R && identjob::runStatus() != kIdrRunning) {
        idrJobClear();
        idrPowerOff();
    } else {
        if (powerOff) idrPowerOff();
        idrJobClear();
    }
    if (kind == AbortKind::R) {
        // The flag goes down before the count is reset, so later cycles add nothing to the emptied
        // recording.
        m_cycleRecording.store(0);
        clearCycleRecording();
    }
    if (kind == AbortKind::T || kind == AbortKind::B) {
        m_testRunActive.store(false);
        clearTestRecords();
    }
    if (kind == AbortKind::B || kind == AbortKind::S) {
        // By now setBeta has replaced the model's parameters with a pass's estimate; this brings
        // back those saved when modeIdentify began.
        const std::lock_guard<std::mutex> lock(m_modelLock);
        for (int k = 0; k < BETA_SIZE; ++k) m_beta(k, 0) = m_savedBeta[k];
    }
    m_identifyStopRequest.store(0);
    m_identifyRunning.store(0);
    // A trajectory request nobody has taken must not survive into a later run.
    m_idenTrajRequest.store(false);
    if (kind != AbortKind::S) {
        // Only noted here; identifyBeta sends it after the task is marked as ended.
        message["ErrorStop"] = 1;
        reportAtEnd(0x760a, message);
        log_i(kIdrTag, "辨识中止");
    }
    if (kind == AbortKind::R || kind == AbortKind::T || kind == AbortKind::B || kind == AbortKind::S) restoreJogSpeed();
}

// Gets the arm to zero and the servo on. For two drive vendors, judged by the first axis alone, it
// powers on and drives to zero itself; with other drives the arm must already stand there. On
// false the reason is noted for the end report, except when there is no robot.
bool Dynamics::startPosition(Json::Value& message)
{
    const std::shared_ptr<Robot> robot = idrRobot();
    if (!robot) return false;
    const ServoAxis* first = robot->axis(0);
    const uint32_t vendor = first != nullptr ? first->getVendorID() : 0;
    if (vendor == kVendorMaxsine || vendor == kVendorNaiwei) {
        robot->powerOn();
        sleepMs(10000);
        RobotPos zero;
        for (double& v : zero.data) v = 0.0;
        if (Controller* c = Controller::getInstance())
            c->runMoveInstruction(kIdrRobot, MoveCommand::MOVJ, zero, 25, 25, 25);
        sleepMs(500);
        // Half a second after the instruction the run must be visible; if not, it counts as never
        // started, and kind J leaves the power on.
        if (identjob::runStatus() != kIdrRunning || idrServoState() != kIdrServoRunning ||
            identjob::teachState() != 0) {
            abortIdentify(AbortKind::J, message);
            return false;
        }
        sleepMs(500);
        if (!pollWhileRunning(true)) {
            abortIdentify(AbortKind::P, message);
            return false;
        }
        sleepMs(2000);
        if (!motionCheck()) {
            abortIdentify(AbortKind::P, message);
            return false;
        }
    } else {
        JointVector joints;
        robot->getActualJointPos(joints);
        for (int j = 0; j < JOINTS && j < joints.size(); ++j) {
            // Checked before power on, so a refusal moves nothing: a joint at -0.04 passes and one
            // at 0.06 refuses the run.
            if (std::fabs(joints[j]) > 0.05) {
                messageAtEnd(MSG_NOT_AT_ZERO);
                return false;
            }
        }
        robot->powerOn();
        sleepMs(1000);
    }
    // Saved only once the start position is reached, as the moves that follow overwrite the stage.
    m_savedJogSpeed.store(robot->jogState().jogSpeedStage.load());
    return true;
}

// Runs the excitation, the test moves and, for robot type 7, the gravity poses once without
// recording. Passing sets m_identRunDone, which identifyRefusal demands before an identification.
void Dynamics::modeSafetyCheck(Json::Value& message)
{
    // Each stage: the run started (else J), polled to its end (stop or mode: P), then checked.
    const auto stage = [&](bool started, int settleMs) {
        if (!started) {
            abortIdentify(AbortKind::J, message);
            return false;
        }
        sleepSinceStart(500);
        if (identjob::runStatus() != kIdrRunning || identjob::teachState() != 0) {
            abortIdentify(AbortKind::J, message);
            return false;
        }
        if (!pollWhileRunning(true)) {
            abortIdentify(AbortKind::P, message);
            return false;
        }
        sleepMs(static_cast<unsigned>(settleMs));
        if (!motionCheck() || m_identifyStopRequest.load() == 1) {
            abortIdentify(AbortKind::P, message);
            return false;
        }
        return true;
    };
    // The argument is evaluated first, so the motion is started before the stage body begins to
    // watch it.
    if (!stage(moveToIdentifyStart(), 500)) return;
    sleepMs(1000);
    if (!stage(runTestTrajectory(), 50)) return;
    const std::shared_ptr<Robot> robot = idrRobot();
    // The short circuit keeps the gravity moves from being started on any other robot type. Those
    // made inside are waited for there; the stage watches only the last one.
    if (robot && static_cast<int>(robot->robotType()) == 7 && !stage(runGravityTrajectory(), 50)) return;
    if (m_identifyStopRequest.load() == 1 || identjob::teachState() != 0) {
        abortIdentify(AbortKind::P, message);
        return;
    }
    sleepMs(500);
    idrPowerOff();
    sleepMs(300);
    Json::Value finish;
    finish["Finish"] = 1;
    // Set before the report is noted, so a run requested in answer to it is not refused for a
    // missing check.
    m_identRunDone.store(true);
    reportAtEnd(0x7605, finish);
    log_i(kIdrTag, "辨识轨迹安全检测完成");
}

// Checked before the servo goes on: a refused run leaves the robot as it was. The refusal's
// message code, or 0.
int Dynamics::identifyRefusal() const
{
    // An exact comparison: 99.9 is refused. At 100 the trajectory has 10000 points 1 ms apart.
    if (m_traVel.load() != 100.0) return MSG_VEL_NOT_100;
    if (!m_identRunDone.load()) return MSG_CHECK_NOT_DONE;
    return 0;
}

// Each pass records the excitation, estimates beta from it, puts it into the model and measures
// the torque error on the test moves. The mean of all estimates becomes the final beta. A failure
// in any pass ends the whole procedure and nothing is written to the file.
void Dynamics::modeIdentify(Json::Value& message)
{
    {
        const std::lock_guard<std::mutex> lock(m_modelLock);
        for (int k = 0; k < BETA_SIZE; ++k) m_savedBeta[k] = m_beta(k, 0);
    }
    const std::shared_ptr<Robot> robot = idrRobot();
    const int type = robot ? static_cast<int>(robot->robotType()) : 0;
    // Reserved here, so the bus cycle only writes into them.
    m_cycleJointPos.assign(JOINTS * kIdrMaxSamples, 0.0);
    m_cycleJointTorque.assign(JOINTS * kIdrMaxSamples, 0.0);
    // Stored after both buffers have their size: from here on recordCycleData may write, up to
    // 30000 samples of six values in each buffer.
    m_cycleCapacity.store(kIdrMaxSamples);
    std::vector<std::vector<double>> estimates;
    for (int pass = 0; pass < IDENTIFY_PASSES;) {
        clearCycleRecording();
        // Switched on before the move is started, so the beginning of the motion is not missed.
        m_cycleRecording.store(1);
        log_i(kIdrTag, "运行辨识轨迹");
        const bool started = moveToIdentifyStart();
        if (!started) {
            abortIdentify(AbortKind::R, message);
            return;
        }
        sleepSinceStart(500);
        if (identjob::runStatus() != kIdrRunning || identjob::teachState() != 0 || !pollWhileRunning(true)) {
            abortIdentify(AbortKind::R, message);
            return;
        }
        sleepMs(500);
        if (!runGuard(false)) {
            abortIdentify(AbortKind::R, message);
            return;
        }
        m_cycleRecording.store(0);
        // A cycle that saw the recording still on finishes its sample first.
        sleepMs(20);
        if (!runGuard(true)) {
            abortIdentify(AbortKind::R, message);
            return;
        }
        const size_t n = m_cycleSamples.load(std::memory_order_acquire);
        log_i(kIdrTag, "辨识轨迹采样数%d", static_cast<int>(n));
        betaest::Recording rec;
        // Only the n complete samples are copied, so the estimation works on its own data and not
        // on the buffers the bus cycle writes.
        rec.jointPos.assign(m_cycleJointPos.begin(), m_cycleJointPos.begin() + static_cast<long>(JOINTS * n));
        rec.jointTorque.assign(m_cycleJointTorque.begin(), m_cycleJointTorque.begin() + static_cast<long>(JOINTS * n));
        // Done once, in the first pass. The gravity run goes on beside the estimation, and the
        // loop after it waits for both to be finished.
        if (pass == 0 && type == 7) {
            log_i(kIdrTag, "运行重力辨识轨迹");
            startGravityIdentifyTasks();
        }
        double beta[BETA_SIZE] = {};
        // The callback lets the estimation be stopped by a stop request, a servo fault or a mode
        // change. A STOPPED outcome is aborted like a failed one, but without the error log.
        const betaest::Outcome outcome = betaest::estimateBeta(
            type, m_a, m_d, rec, [this] { return runGuard(true); }, beta);
        if (outcome != betaest::Outcome::ESTIMATED) {
            if (outcome != betaest::Outcome::STOPPED) log_e(kIdrTag, "辨识数据无法求解动力学参数beta");
            abortIdentify(AbortKind::R, message);
            return;
        }
        log_i(kIdrTag, "beta赋值");
        estimates.emplace_back(beta, beta + BETA_SIZE);
        // The test run must be judged with this pass's estimate, so it goes into the model before
        // the run begins.
        setBeta(beta);
        // The robot is still in use by the gravity run; the test moves must not begin before it is
        // over.
        while (m_gravityIdentRunning.load()) {
            if (m_identifyStopRequest.load() == 1 || identjob::teachState() != 0) {
                abortIdentify(AbortKind::R, message);
                return;
            }
            sleepMs(50);
        }
        // The gravity run aborted (its abort ends the identification too).
        if (m_identifyRunning.load() == 0) {
            abortIdentify(AbortKind::R, message);
            return;
        }
        clearCycleRecording();
        sleepMs(50);
        log_i(kIdrTag, "运行测试轨迹");
        clearTestRecords();
        // Raised after the old records are cleared, so the comparison covers this test run alone.
        m_testRunActive.store(true);
        sleepMs(50);
        if (!runTestTrajectory()) {
            abortIdentify(AbortKind::T, message);
            return;
        }
        sleepSinceStart(200);
        if (identjob::runStatus() != kIdrRunning || identjob::teachState() != 0 || !pollWhileRunning(true)) {
            abortIdentify(AbortKind::T, message);
            return;
        }
        sleepMs(50);
        if (!runGuard(false)) {
            abortIdentify(AbortKind::T, message);
            return;
        }
        // Unlike the check just before, this one heeds a stop request, and it ends as B, which
        // also restores the saved beta.
        if (!runGuard(true)) {
            abortIdentify(AbortKind::B, message);
            return;
        }
        m_testRunActive.store(false);
        log_i(kIdrTag, "计算误差");
        {
            const std::lock_guard<std::mutex> lock(m_modelLock);
            // The lists hold six torques per sample, so 600 values are 100 samples.
            const size_t samples = m_testModelTorque.size() / JOINTS;
            // No evaluation during the test run: nothing to compare, reported as 0.
            for (int j = 0; j < JOINTS; ++j) {
                // The largest absolute difference counts, not the mean: model torques 10 and 12
                // against measured 11 and 9 give 3.
                double worst = 0.0;
                for (size_t s = 0; s < samples; ++s)
                    worst = std::max(worst,
                                     std::fabs(m_testModelTorque[JOINTS * s + j] - m_testMeasTorque[JOINTS * s + j]));
                m_passMaxError[j] = worst;
                m_identifyError[JOINTS * pass + j] = worst;
            }
        }
        for (int j = 0; j < JOINTS; ++j) log_i(kIdrTag, "errall %lf", m_passMaxError[j]);
        // Raised only after the errors are stored under the old number; nothing after this line
        // may index by pass.
        ++pass;
        clearTestRecords();
        message = Json::Value();
        // A stop at this point ends as S: the old beta returns and no stop report is sent.
        if (m_identifyStopRequest.load() == 1 || identjob::teachState() != 0) {
            abortIdentify(AbortKind::S, message);
            return;
        }
        Json::Value errors(Json::arrayValue);
        // The reference writes the cap back into m_passMaxError: 2500 becomes 2000 there and in
        // the message, while m_identifyError has already kept 2500.
        for (double& e : m_passMaxError) {
            e = std::min(e, kIdrErrorLimit);
            errors.append(e);
        }
        message["error"] = errors;
        // Sent at once rather than noted for the end, because further passes may follow.
        idrSend(0x7607, message);
        sleepMs(500);
        log_i(kIdrTag, "单次辨识结束");
    }

    idrPowerOff();
    log_i(kIdrTag, "存储辨识参数beta到文件中");
    double mean[BETA_SIZE] = {};
    // Averages each parameter over the passes, 2 and 4 giving 3. The loop is left only after every
    // pass has added its estimate, so the divisor is the number of passes.
    for (int k = 0; k < BETA_SIZE; ++k) {
        for (const auto& e : estimates) mean[k] += e[static_cast<size_t>(k)];
        mean[k] /= static_cast<double>(estimates.size());
    }
    setBeta(mean);
    Json::Value file;
    // An unreadable file is not rewritten from nothing: the new beta stays in memory only.
    if (readRobotModelFile(kIdrRobot - 1, 0, file) < 0) {
        messageAtEnd(MSG_MODEL_FILE);
        return;
    }
    Json::Value stored(Json::arrayValue);
    for (double b : mean) stored.append(b);
    // Only these two entries change; the rest of the file was read above and is written back with
    // them.
    file["Dynamic"]["beta"] = stored;
    file["Dynamic"]["alreadyIden"] = true;
    sleepMs(20);
    log_i(kIdrTag, "修改机器人%d的机器人模型参数文件", kIdrRobot);
    // Written here and now, not by the save task (held off by the delay), so that a file that
    // cannot be written is known before the finish is reported.
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const std::string modelPath = robotModelFilePath(kIdrRobot - 1);
    const int fileId = cache->getFileID(modelPath);
    // Each step needs the one before it: no write without a valid file ID, no flush after a
    // refused write. A failure in any of them replaces the finish report by a message.
    if (fileId < 1 || cache->writeFileValue(modelPath, fileId, file, kIdrSaveHoldMs) == 0 ||
        !cache->flushFile(fileId)) {
        log_e(kIdrTag, "辨识参数beta无法写入文件");
        messageAtEnd(MSG_MODEL_FILE);
        return;
    }
    message = Json::Value();
    message["Finish"] = 1;
    reportAtEnd(0x7608, message);
}

// Holds a single report per run: a later call overwrites an earlier one, and nothing goes out
// until identifyBeta sends it.
void Dynamics::reportAtEnd(uint16_t command, const Json::Value& value)
{
    m_identifyEnd.command = command;
    m_identifyEnd.value = value;
}

void Dynamics::messageAtEnd(int code) { m_identifyEnd.messageCode = code; }

// The task's body for both modes: 1 runs the safety check, 10 the identification, and any other
// value only goes to the start position. Every ending, aborted or not, comes back here, where
// buffers, flags and reports are settled in a fixed order.
void Dynamics::identifyBeta(int mode)
{
    m_identifyRunning.store(1);
    // A stop asked for before this run began does not count against it.
    m_identifyStopRequest.store(0);
    m_identifyEnd = IdentifyEndReport();
    const int refusal = mode == 10 ? identifyRefusal() : 0;
    Json::Value message;
    if (refusal != 0) {
        messageAtEnd(refusal);
    } else if (startPosition(message) && m_identifyRunning.load() != 0) {
        if (mode == 1) modeSafetyCheck(message);
        if (mode == 10) modeIdentify(message);
    }
    // The recording goes off first, then the capacity drops to 0, and only after a pause do the
    // buffers go.
    m_cycleRecording.store(0);
    if (m_cycleCapacity.exchange(0) != 0) {
        // A cycle that saw the recording still on finishes its sample before the buffers go.
        sleepMs(20);
        // Assigning new vectors gives the memory back, which clear() would not be bound to do.
        m_cycleJointPos = std::vector<double>();
        m_cycleJointTorque = std::vector<double>();
    }
    // Moved into a local because a new task may start, and reset the member, as soon as
    // m_identifyTask is false.
    const IdentifyEndReport end = std::move(m_identifyEnd);
    m_identifyEnd = IdentifyEndReport();
    m_identifyRunning.store(0);
    // Ended before its report goes out: a request the report prompts (the run after a passed
    // check, a check after a stop) would otherwise find the task still there and be ignored.
    m_identifyTask.store(false);
    if (end.command != 0) idrSend(end.command, end.value);
    if (end.messageCode != 0) idrMessage(end.messageCode);
}
