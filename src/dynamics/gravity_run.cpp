// The gravity and friction identification of an R_GENERAL_6S_1 arm: creep moves at four
// poses while a 10 ms recorder takes the drive torques, then the evaluation of the windows
// of the slow moves. Runs beside the first pass of the base-parameter identification.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "dynamics/dynamics.h"
#include "dynamics/gravity_friction.h"
#include "dynamics/ident_job.h"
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

namespace {

constexpr const char* kGfTag = "dynamics";
// One more than the six recorded joints; the seventh target is 0 in each pose.
constexpr int kGfAxes = 7;
constexpr int MSG_IDENTIFY_ERROR = 0x4344;

// The poses count from 0 here and from 1 in calcTorqGAndTorqF(), so pose 3 here is pose 4 there.
struct GfMove {
    int pose;  // 0..3, or -1 for home
    bool backward;
    bool slow;
};

// Per pose: the fast move there, the creep backward and the creep forward; then home.
constexpr GfMove kGfMoves[13] = {{0, false, false}, {0, true, true},   {0, false, true},  {1, false, false},
                                 {1, true, true},   {1, false, true},  {2, false, false}, {2, true, true},
                                 {2, false, true},  {3, false, false}, {3, true, true},   {3, false, true},
                                 {-1, false, false}};
// Joint angles in degrees. The formulas in calcTorqGAndTorqF() hold for these poses, so an angle
// cannot be changed here alone.
constexpr double kGfPoses[4][kGfAxes] = {
    {90, 0, 0, 0, 90, 90, 0}, {0, -90, 90, 90, 0, 0, 0}, {0, -90, 180, 90, 0, 0, 0}, {0, -60, 135, 0, 0, 0, 0}};

void gfSetJogSpeed(int percent)
{
    // Does nothing without robot 1. The stored percentage is applied to the job by
    // updateSpeedRatio().
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    if (!robot) return;
    robot->jogState().jogSpeedStage.store(percent);
    log_i("jogMove", "设置点动速度为%d%%", percent);
    if (const std::shared_ptr<RobotJob> job = robotJobs[0]) job->updateSpeedRatio();
}

}  // namespace

bool Dynamics::startGravityIdentifyTasks()
{
    {
        // Queues and counter start from empty together, so that sample n of the counter is the
        // n-th group of values in the torque queue; the window bounds depend on this.
        const std::lock_guard<std::mutex> lock(m_identQueueLock);
        m_identJointQueue.clear();
        m_identTorqueQueue.clear();
    }
    m_identSampleCount.store(0);
    // Set before the tasks exist, because the recorder leaves its loop as soon as it finds the
    // flag false.
    m_gravityIdentRunning.store(true);
    if (!createTask(TaskInfos::Dynamic_Identity, gravityRunEntry, this)) {
        m_gravityIdentRunning.store(false);
        return false;
    }
    // Without a recorder the run would have no torques, so a stop is requested and the gravity
    // task ends through gravityAbort(). The result is still true, as that task has started.
    if (!createTask(TaskInfos::Dynamic_Identity, identRecorderEntry, this)) m_identifyStopRequest.store(1);
    return true;
}

void* Dynamics::gravityRunEntry(void* self)
{
    static_cast<Dynamics*>(self)->idenTorqGAndTorqF();
    return nullptr;
}

void* Dynamics::identRecorderEntry(void* self)
{
    static_cast<Dynamics*>(self)->recordIdentSamples();
    return nullptr;
}

void Dynamics::recordIdentSamples()
{
    for (;;) {
        sleepMs(10);
        if (!m_gravityIdentRunning.load()) break;
        const std::shared_ptr<Robot> robot = robotOfNumber(1);
        // Samples are taken only while the job runs, so pauses between moves add nothing to the
        // queues or the count.
        if (robot && identjob::runStatus() == 2) {
            JointVector joints;
            robot->getActualJointPos(joints);
            double torque[32] = {};
            // With more than 32 axes the torques stay 0 rather than overrunning the buffer.
            if (robot->robotAxisNum() <= 32) robot->monitorState().getActualTorque(torque);
            // One lock covers the whole sample, so a reader holding it never copies half of one.
            const std::lock_guard<std::mutex> lock(m_identQueueLock);
            for (int j = 0; j < JOINTS; ++j)
                m_identJointQueue.push_back(j < joints.size() ? joints[j] / 180.0 * 3.141592653589793 : 0.0);
            for (int j = 0; j < JOINTS; ++j) m_identTorqueQueue.push_back(torque[j]);
            m_identSampleCount.fetch_add(1);
        }
        if (!isConnected()) break;
    }
    m_identSampleCount.store(0);
}

void Dynamics::gravityAbort()
{
    // Power goes off first, then the job is cleared. The stop request is reset so that it does not
    // end the next run at once, and the cleared running flag lets the recorder finish.
    if (const std::shared_ptr<Robot> robot = robotOfNumber(1)) robot->powerOff();
    if (const std::shared_ptr<RobotJob> job = robotJobs[0]) job->jobClear();
    m_identifyStopRequest.store(0);
    m_identifyRunning.store(0);
    {
        const std::lock_guard<std::mutex> lock(m_identQueueLock);
        m_identJointQueue.clear();
        m_identTorqueQueue.clear();
    }
    m_gravityIdentRunning.store(false);
    restoreJogSpeed();
}

bool Dynamics::gravityMove(const double target[7], int speed, int jog, int* startBound, int* endBound, bool checkLink)
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    if (!job) return false;
    job->interpState().noFileRun = true;
    {
        MoveCommand command(MoveCommand::MOVJ);
        command.velocity = speed;
        command.acc = speed;
        command.dec = speed;
        command.pl = 0;
        auto pos = std::make_unique<RobotPos>();
        pos->key = 0;
        pos->ctype = 'P';
        for (double& v : pos->data) v = 0.0;
        // The axis targets start at data[7]; the entries before them stay 0. target[1] = -90 thus
        // goes to data[8].
        for (int j = 0; j < kGfAxes; ++j) pos->data[7 + j] = target[j];
        command.ownPosition(std::move(pos));
        (void)job->FileInstruction(command.toJson());
    }
    gfSetJogSpeed(jog);
    // A refused start is not the end here: the moves after it find the arm where it stands,
    // and the check after the last one reports it.
    (void)identjob::startNoFileRun(1);
    // Gives the run time to reach status 2, without which the loop below would end immediately. It
    // also leaves the beginning of the move, at most about 50 samples at 10 ms each, out of the
    // window.
    sleepMs(500);
    if (startBound != nullptr) *startBound = m_identSampleCount.load();
    while (identjob::runStatus() == 2) {
        // On a stop or a change of teach state the end bound is not written; the caller aborts and
        // does not evaluate the windows.
        if (m_identifyStopRequest.load() == 1 || identjob::teachState() != 0) return false;
        sleepMs(10);
    }
    // The end is the count after the move and is exclusive: bounds 120 and 300 mean samples 120 to
    // 299.
    if (endBound != nullptr) *endBound = m_identSampleCount.load();
    return !checkLink || isConnected();
}

void Dynamics::idenTorqGAndTorqF()
{
    // Counts the slow moves, 0 to 7, and so selects the pair of bounds. Move 4, backward at the
    // second pose, has slow = 2 and fills bounds 4 and 5, the window calcTorqGAndTorqF() reads as
    // backward of its pose 2.
    int slow = 0;
    for (int m = 0; m < 13; ++m) {
        const GfMove& move = kGfMoves[m];
        double target[kGfAxes] = {};
        // For home the condition fails at once, so the target stays at zeros and kGfPoses is not
        // indexed with -1. A backward creep ends 0.5 degrees below the pose on every axis, for
        // example at 89.5 for 90, and the forward creep returns to the pose.
        for (int j = 0; j < kGfAxes && move.pose >= 0; ++j)
            target[j] = kGfPoses[move.pose][j] - (move.backward ? 0.5 : 0.0);
        int* startBound = move.slow ? &m_gfWindowBounds[2 * slow] : nullptr;
        int* endBound = move.slow ? &m_gfWindowBounds[2 * slow + 1] : nullptr;
        // The connection check is left out for the last move only; the test after the pause below
        // makes up for it.
        if (!gravityMove(target, move.slow ? 1 : 100, move.slow ? 1 : 75, startBound, endBound, m < 12)) {
            gravityAbort();
            return;
        }
        if (move.slow) ++slow;
    }
    sleepMs(1000);
    if (m_identifyStopRequest.load() == 1 || identjob::teachState() != 0 || !isConnected()) {
        gravityAbort();
        return;
    }
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    JointVector joints;
    if (robot) robot->getActualJointPos(joints);
    // An arm away from home shows that moves were refused or not completed, so the windows are not
    // evaluated. The pendant is told with ErrorStop and an error message.
    if (!gravfric::atHome(joints.data(), std::min(JOINTS, joints.size()))) {
        gravityAbort();
        Json::Value stop;
        stop["ErrorStop"] = 1;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        const std::string text = Json::writeString(builder, stop);
        pushSendCmd(0x760a, static_cast<uint16_t>(text.size()), text.c_str(), false);
        const MessageRecord record(MSG_IDENTIFY_ERROR, 0);
        sendMsgToTeachBox(record, false);
        ilog_msg(kGfTag, record);
        return;
    }
    std::vector<double> torque;
    {
        const std::lock_guard<std::mutex> lock(m_identQueueLock);
        // A copy is taken so that the evaluation does not hold the lock the recorder needs.
        torque = m_identTorqueQueue;
    }
    log_i(kGfTag, "重力辨识采样数%d, 边界%d %d %d %d %d %d %d %d %d %d %d %d", m_identSampleCount.load(),
          m_gfWindowBounds[0], m_gfWindowBounds[1], m_gfWindowBounds[2], m_gfWindowBounds[3], m_gfWindowBounds[4],
          m_gfWindowBounds[5], m_gfWindowBounds[6], m_gfWindowBounds[7], m_gfWindowBounds[8], m_gfWindowBounds[9],
          m_gfWindowBounds[10], m_gfWindowBounds[11]);
    const gravfric::Values values = gravfric::calcTorqGAndTorqF(torque, m_gfWindowBounds);
    {
        // Both sets are replaced under one lock, so a reader that takes it never sees new gravity
        // values with old friction.
        const std::lock_guard<std::mutex> lock(m_modelLock);
        for (int k = 0; k < gravfric::PARAMS; ++k) m_axisPara[k] = values.axisPara[k];
        for (int k = 0; k < gravfric::FRICTIONS; ++k) m_torqF[k] = values.torqF[k];
    }
    Json::Value file;
    // Index 0 is robot 1. If the file cannot be read, the new values remain in memory only.
    if (readRobotModelFile(0, 0, file) >= 0) {
        gravfric::storeInModelFile(values, file);
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        log_i(kGfTag, "%s", Json::writeString(builder, file).c_str());
        modifyRobotModelFile(0, 0, file);
    }
    {
        const std::lock_guard<std::mutex> lock(m_identQueueLock);
        m_identJointQueue.clear();
        m_identTorqueQueue.clear();
    }
    sleepMs(2000);
    // Cleared last: once the flag is false, the results are in place and the recorder ends at its
    // next pass.
    m_gravityIdentRunning.store(false);
}
