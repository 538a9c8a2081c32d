/*
 * Predicts the joint torques of robot 1 from its motion and stops the job when a joint's test
 * against the measured torques keeps failing. Joint samples enter a three-row window, its
 * differences give speed and acceleration, and the model torque task multiplies a regressor built
 * from them by the identified parameters. The detection task tests the result joint by joint, and
 * the restart task lets a paused job go on once every joint passes. A sample counter at 3 tells
 * these tasks that the window is full.
 */
#include "dynamics/dynamics.h"

#include <cmath>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "kinematics/joint_vector.h"
#include "robot/axis_monitors.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

std::atomic<Dynamics*> Dynamics::s_instance{nullptr};

namespace {

constexpr int MSG_JOINT_COLLIDED = 0x4326;
constexpr int MSG_ONE_ROBOT_ONLY = 0x4345;
constexpr int DYN_ROBOT = 1;

double numberAt(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0.0; }
bool boolAt(const Json::Value& v) { return v.isBool() && v.asBool(); }
// Anything but an object yields null, so lookups can be nested over missing parts: a file without
// "Dynamic" ends in a null that numberAt turns into 0 and boolAt into false.
const Json::Value& member(const Json::Value& v, const char* key)
{
    static const Json::Value null;
    return v.isObject() ? v[key] : null;
}
const Json::Value& element(const Json::Value& v, int i)
{
    static const Json::Value null;
    return v.isArray() && i < static_cast<int>(v.size()) ? v[i] : null;
}

bool readDynamicsModelFile(Json::Value& file) { return readRobotModelFile(DYN_ROBOT - 1, 0, file) >= 0; }

int cycleMs()
{
    const int ms = ControllerState::get().m_controlCycleMs.load();
    return ms > 0 ? ms : 1;
}

int jobStatusOf(const Robot* robot)
{
    const IRobotJob* job = robot ? robot->jobLink() : nullptr;
    return job ? job->jobRunState().programRunStatus.load() : JOB_STOPPED;
}

void raiseMessage(const MessageRecord& record)
{
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
}

}  // namespace

Dynamics::Dynamics(const Json::Value& file, int axisCount)
    : m_axisCount(axisCount < JOINTS ? axisCount : JOINTS), m_testModelTorque(6, 0.0), m_testMeasTorque(6, 0.0)
{
    const Json::Value& dyn = member(file, "Dynamic");
    const Json::Value& links = member(member(file, "Link&CoupleCoe"), "Link");
    const Json::Value& joints = member(file, "Joint");
    const Json::Value& params = member(member(dyn, "param"), "joint");
    for (int i = 0; i < JOINTS; ++i) {
        m_a[i] = numberAt(member(element(links, i), "a")) / 1000.0;
        m_d[i] = numberAt(member(element(links, i), "d")) / 1000.0;
        m_reducRatio[i] = numberAt(member(element(joints, i), "ReducRatio"));
        for (int k = 0; k < 12; ++k) {
            const double v = numberAt(element(element(params, i), k));
            // Entries 1 to 3 are divided by 1000 and 4 to 9 by 1000000, the rest stay as read:
            // 2500 at index 2 becomes 2.5, at index 5 it becomes 0.0025.
            m_linkParam[i][k] = (k >= 1 && k <= 3) ? v / 1000.0 : (k >= 4 && k <= 9) ? v / 1000000.0 : v;
        }
        m_frictionOffset[i] = numberAt(element(member(dyn, "frictionOffset"), i));
    }
    static const char* const paraKeys[13] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                                             "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                                             "axis5_para2", "axis6_para1", "axis6_para2"};
    for (int k = 0; k < 13; ++k) m_axisPara[k] = numberAt(member(dyn, paraKeys[k]));
    for (int k = 0; k < 12; ++k) m_torqF[k] = numberAt(element(member(dyn, "torq_f"), k));
    m_torqFeedback.store(boolAt(member(dyn, "torq_feedback")));
    m_jointVelLimit = numberAt(member(dyn, "JointVelLimit"));
    m_gravity = -9.81;
    const Json::Value& beta = member(dyn, "beta");
    // A beta of the wrong length is not taken over in part, as each value belongs to one column of
    // the regressor. A missing one passes without a log line.
    if (beta.isArray() && beta.size() == static_cast<unsigned>(BETA_SIZE)) {
        for (int k = 0; k < BETA_SIZE; ++k) m_beta(k, 0) = numberAt(beta[k]);
    } else if (!beta.isNull()) {
        log_i("dynamics", "动力学参数beta长度错误(%u)，按0处理", beta.isArray() ? beta.size() : 0u);
    }
}

// Builds the single instance on the first call for robot 1; later calls only start the tasks
// again. An unreadable file is replaced by a null value, so the parameters read as 0 and
// checkIdentified then returns false.
void Dynamics::initDynamics()
{
    const int current = ControllerState::get().m_robotNumber.load();
    if (current != DYN_ROBOT) {
        raiseMessage(MessageRecord(MSG_ONE_ROBOT_ONLY, 0));
        return;
    }
    Dynamics* dyn = instance();
    if (dyn == nullptr) {
        const std::shared_ptr<Robot> robot = robotOfNumber(DYN_ROBOT);
        Json::Value file;
        if (!readDynamicsModelFile(file)) file = Json::Value();
        dyn = new Dynamics(file, robot ? robot->robotAxisNum() : JOINTS);  // lives until the process ends
        s_instance.store(dyn, std::memory_order_release);
    }
    dyn->startCollisionTasks();
}

bool Dynamics::readTorqFeedback(const Json::Value& file)
{
    m_torqFeedback.store(boolAt(member(member(file, "Dynamic"), "torq_feedback")));
    return m_torqFeedback.load();
}

void Dynamics::readColliDetecThreshold()
{
    Json::Value file;
    if (!readDynamicsModelFile(file)) file = Json::Value();
    readColliDetecThreshold(file);
}

// A missing threshold becomes 0. The detection and restart tasks read the file only when they
// start, so a later change needs another call to take effect.
void Dynamics::readColliDetecThreshold(const Json::Value& file)
{
    const Json::Value& values = member(member(file, "Dynamic"), "Colli_Detec");
    for (int i = 0; i < m_axisCount; ++i) m_colliThreshold[i] = numberAt(element(values, i));
}

void Dynamics::readSwitches(const Json::Value& file)
{
    const Json::Value& dyn = member(file, "Dynamic");
    m_collisionSwitch.store(boolAt(member(dyn, "switch")));
    m_restartSwitch.store(boolAt(member(dyn, "restrart_switch")));
}

// Changes the switches in memory only: no task is started here, and the next startCollisionTasks
// overwrites both from the file.
void Dynamics::setSwitches(bool collision, bool restart)
{
    m_collisionSwitch.store(collision);
    m_restartSwitch.store(restart);
}

// Up to five values may be practically zero, so single parameters can vanish in an identified
// model. Without any parameters in the file the 13 gravity values alone exceed that.
bool Dynamics::checkIdentified() const
{
    const std::lock_guard<std::mutex> lock(m_modelLock);
    int zeros = 0;
    const auto count = [&zeros](double v) {
        if (std::fabs(v) < 1e-12) ++zeros;
    };
    for (double v : m_axisPara) count(v);
    for (int k = 0; k < BETA_SIZE; ++k) count(m_beta(k, 0));
    for (double v : m_torqF) count(v);
    return zeros <= 5;
}

// Can be called again at any time: each exchange keeps a living task from being created twice, and
// a failed creation clears its flag for the next try. The detection and restart tasks end when
// their switch goes off, while the torque task stays and sleeps.
void Dynamics::startCollisionTasks()
{
    Json::Value file;
    if (!readDynamicsModelFile(file)) file = Json::Value();
    readSwitches(file);
    if (m_collisionSwitch.load() && !m_collisionTaskRunning.exchange(true)) {
        if (!createTask(TaskInfos::Dynamic_CollisionDetect, collisionDetectEntry, this))
            m_collisionTaskRunning.store(false);
    }
    if (m_restartSwitch.load() && !m_restartTaskRunning.exchange(true)) {
        if (!createTask(TaskInfos::Dynamic_CollisionRestart, collisionRestartEntry, this))
            m_restartTaskRunning.store(false);
    }
    if (!m_torqueTaskStarted.exchange(true)) {
        if (!createTask(TaskInfos::Dynamic_CalcTorq, modelTorqueEntry, this)) m_torqueTaskStarted.store(false);
    }
}

int Dynamics::sampleCount(int kind) const
{
    switch (kind) {
    case 0: return m_runSampleCount.load();
    case 1: return m_pauseSampleCount.load();
    case 2: return m_dragSampleCount.load();
    default: return 0;
    }
}

namespace {

// The planned point about to be commanded (degrees), once every joint has it; false while the
// planner is still handing it over.
bool plannedPointOfEveryJoint(const Robot& robot, double deg[dynamicsBase::JOINTS])
{
    // At least six entries long, so the copy below stays in bounds for an arm with fewer axes.
    JointVector joints(robot.robotAxisNum() > dynamicsBase::JOINTS ? robot.robotAxisNum() : dynamicsBase::JOINTS, 0.0);
    if (!robot.getNextPlannedPoint(joints)) return false;
    for (int j = 0; j < dynamicsBase::JOINTS; ++j) deg[j] = joints[j];
    return true;
}

}  // namespace

// Kind 2 takes the actual positions, since an arm moved by hand follows no plan; kinds 0 and 1
// take the planned point.
void Dynamics::sampleJointPos(int kind)
{
    Robot* robot = cycleRobot(DYN_ROBOT - 1);
    if (robot == nullptr) return;
    double deg[JOINTS] = {};
    if (kind == 2) {
        JointVector joints(robot->robotAxisNum() > JOINTS ? robot->robotAxisNum() : JOINTS, 0.0);
        robot->getActualJointPos(joints);
        for (int j = 0; j < JOINTS && j < joints.size(); ++j) deg[j] = joints[j];
    } else if (!plannedPointOfEveryJoint(*robot, deg)) {
        // The arm holds at its last point: so does the window.
        std::atomic<int>& counter = kind == 0 ? m_runSampleCount : m_pauseSampleCount;
        // Repeats the newest filled row: n = 2 gives row 1, n = 3 gives row 2. It goes back to
        // degrees because sampleJointValues converts to radians. With n = 0 there is nothing to
        // repeat.
        const int n = counter.load();
        if (n == 0) return;
        for (int j = 0; j < JOINTS; ++j) deg[j] = m_posWindow(n - 1 < 2 ? n - 1 : 2, j) * 180.0 / 3.141592653589793;
    }
    sampleJointValues(kind, deg);
}

// All kinds share one window and differ only in their counter. The first three samples fill rows
// 0, 1 and 2; after that the rows move up and the counter stays at 3. Resetting a counter makes
// its next samples overwrite the window from row 0.
void Dynamics::sampleJointValues(int kind, const double* degrees)
{
    std::atomic<int>* counter = kind == 0 ? &m_runSampleCount : kind == 1 ? &m_pauseSampleCount : &m_dragSampleCount;
    const int n = counter->load();
    if (n >= 3) {
        for (int j = 0; j < JOINTS; ++j) {
            m_posWindow(0, j) = m_posWindow(1, j);
            m_posWindow(1, j) = m_posWindow(2, j);
            m_posWindow(2, j) = degrees[j] / 180.0 * 3.141592653589793;
        }
        return;
    }
    for (int j = 0; j < JOINTS; ++j) m_posWindow(n, j) = degrees[j] / 180.0 * 3.141592653589793;
    counter->store(n + 1);
}

void Dynamics::calcJointVelAcc() { calcJointVelAcc(cycleMs() / 1000.0); }

void Dynamics::calcJointVelAcc(double dt)
{
    // Whatever evaluates the model needs the speeds of now: torque feed-forward and the
    // identification's test run as much as collision detection and its restart.
    if (!m_collisionSwitch.load() && !m_restartSwitch.load() && !m_torqFeedback.load() && !m_testRunActive.load())
        return;
    for (int j = 0; j < JOINTS; ++j) {
        // Central differences, valid for the middle sample. With rows 0, 0.001 and 0.004 rad and
        // dt = 0.002 s the speed is 0.004 / 0.004 = 1 rad/s and the acceleration 0.002 / 0.000004
        // = 500 rad/s².
        m_jointVel[j] = (m_posWindow(2, j) - m_posWindow(0, j)) / (dt + dt);
        m_jointAcc[j] = (m_posWindow(2, j) - 2.0 * m_posWindow(1, j) + m_posWindow(0, j)) / (dt * dt);
    }
}

// Gives the model torque while feed-forward or collision detection is on, otherwise the measured
// one. The buffer holds 32 axes; with more, or without the robot, the result is zeros.
void Dynamics::getJointTorque(double out[6])
{
    if (m_torqFeedback.load() || m_collisionSwitch.load()) {
        for (int j = 0; j < JOINTS; ++j) out[j] = m_torqModelCopy[j];
        return;
    }
    double values[32] = {};
    const std::shared_ptr<Robot> robot = robotOfNumber(DYN_ROBOT);
    if (robot && robot->robotAxisNum() <= 32) robot->monitorState().getActualTorque(values);
    for (int j = 0; j < JOINTS; ++j) out[j] = values[j];
}

void Dynamics::resetJointSamples()
{
    m_runSampleCount.store(0);
    m_pauseSampleCount.store(0);
}

// Does nothing unless a switch or the test run is on. Clearing the counters makes the tasks wait
// for three new samples before they evaluate again.
void Dynamics::resetCollisionState()
{
    if (!m_collisionSwitch.load() && !m_restartSwitch.load() && !m_testRunActive.load()) return;
    m_collided.store(false);
    m_runSampleCount.store(0);
    m_pauseSampleCount.store(0);
    for (int k = 0; k < m_axisCount; ++k) m_colliFlag[k] = 0;
    for (int j = 0; j < JOINTS; ++j) m_jointVel[j] = m_jointAcc[j] = 0.0;
}

void Dynamics::evaluateModel(int robotType, const double measured[6])
{
    JointVector q(JOINTS, 0.0);
    // Row 1, because the speeds and accelerations from calcJointVelAcc belong to the middle
    // sample.
    for (int j = 0; j < m_axisCount; ++j) q[j] = m_posWindow(1, j);
    for (int j = 0; j < JOINTS; ++j) m_torqMeasured[j] = measured[j];
    if (robotType == 7) {
        calcRegressorTerms6S1(q, m_jointVel, m_jointAcc);
        buildRegressor6S1(m_regressor);
    } else if (robotType == 1) {
        calcRegressorTerms6S(q, m_jointVel, m_jointAcc);
        buildRegressor6S(m_regressor);
    }
    const std::lock_guard<std::mutex> lock(m_modelLock);
    const Eigen::VectorXd tau = m_regressor * m_beta;
    for (int j = 0; j < JOINTS; ++j) m_torqModel[j] = tau(j);
    for (int j = 0; j < JOINTS; ++j) {
        m_torqMeasuredCopy[j] = m_torqMeasured[j];
        m_torqModelCopy[j] = m_torqModel[j];
    }
    // During a test run model and measured torques grow in step, six values for each evaluation,
    // so equal indexes belong together.
    if (m_testRunActive.load()) {
        for (int j = 0; j < JOINTS; ++j) {
            m_testModelTorque.push_back(m_torqModelCopy[j]);
            m_testMeasTorque.push_back(m_torqMeasured[j]);
        }
    }
}

// Returns the 1-based joint that collided, or 0. A joint has to be armed before it is tested, and
// one hit is not enough: the hits must come in HITS_FOR_COLLISION checks in a row. The state
// passed in carries both counts from check to check.
int Dynamics::collisionCheck(DetectState& s, int pointsOutput)
{
    for (int j = 0; j < JOINTS; ++j) {
        const int sign = m_jointVel[j] > 0.0 ? 1 : (m_jointVel[j] < 0.0 ? -1 : 0);
        // The product is -1 only when the joint went straight from one direction to the other
        // between two checks; standing still gives 0 and leaves it armed.
        if (s.lastSign[j] != 0 && s.lastSign[j] * sign == -1) {
            s.armed[j] = false;
            // A reversal disarms the joint: its last result must not count while it is not tested.
            m_colliFlag[j] = 0;
        }
        s.lastSign[j] = sign;
    }
    // With so few points output no joint is tested, but the signs above have been followed, so a
    // reversal still disarms.
    if (pointsOutput <= MIN_SEGMENT_POINTS) return 0;
    for (int j = 0; j < JOINTS; ++j) {
        if (s.armed[j]) {
            // A disarmed joint passes HOLD_CHECKS checks untested. The check that arms it does not
            // test it yet; the next one does.
            colliDetecJoint(j + 1, m_torqModelCopy[j], m_torqMeasuredCopy[j], &m_colliFlag[j]);
        } else if (++s.holdCount[j] >= HOLD_CHECKS) {
            s.armed[j] = true;
            s.holdCount[j] = 0;
            // Whoever waits for a joint's first test hears it here, not by the clock: the checks
            // come by the task's sleeps, which a busy machine stretches.
            log_i("dynamics", "关节%d碰撞检测开始", j + 1);
        }
    }
    for (int k = 0; k < m_axisCount; ++k) {
        // A single check without a hit starts the count from 0 again.
        s.hitCount[k] = m_colliFlag[k] == 1 ? s.hitCount[k] + 1 : 0;
        if (s.hitCount[k] >= HITS_FOR_COLLISION) return k + 1;
    }
    return 0;
}

void Dynamics::markCollided(DetectState& s)
{
    m_collided.store(true);
    m_runSampleCount.store(0);
    for (int k = 0; k < m_axisCount; ++k) m_colliFlag[k] = s.hitCount[k] = 0;
}

// Tests every joint regardless of arming or hit counts; one joint over its threshold is enough to
// keep the job paused.
bool Dynamics::restartCheck()
{
    for (int j = 0; j < JOINTS; ++j) colliDetecJoint(j + 1, m_torqModel[j], m_torqMeasured[j], &m_colliFlag[j]);
    for (int k = 0; k < m_axisCount; ++k)
        if (m_colliFlag[k] == 1) return false;
    return true;
}

void* Dynamics::collisionDetectEntry(void* self)
{
    static_cast<Dynamics*>(self)->collisionDetectLoop();
    return nullptr;
}

void* Dynamics::collisionRestartEntry(void* self)
{
    static_cast<Dynamics*>(self)->collisionRestartLoop();
    return nullptr;
}

void* Dynamics::modelTorqueEntry(void* self)
{
    static_cast<Dynamics*>(self)->modelTorqueLoop();
    return nullptr;
}

// Checks every five control cycles while the job runs outside teach state 0. The switch is looked
// at after the work, so the task ends on its own once it goes off and can then be created again.
void Dynamics::collisionDetectLoop()
{
    readColliDetecThreshold();
    DetectState state;
    for (;;) {
        sleepMs(static_cast<unsigned>(cycleMs() * 5));
        const std::shared_ptr<Robot> robot = robotOfNumber(DYN_ROBOT);
        if (robot && robot->robotRunning.load() && jobStatusOf(robot.get()) == JOB_RUNNING &&
            ControllerState::get().m_teachState.load() != 0) {
            // A running job means the last collision is over, so the restart task must not act on
            // it any more.
            if (m_collided.exchange(false)) m_pauseSampleCount.store(0);
            if (m_runSampleCount.load() == 3) {
                const int joint = collisionCheck(state, robot->popNum.load());
                if (joint != 0) {
                    log_i("dynamics", "关节%d碰撞检测: 模型力矩=%.3f, 实际力矩=%.3f, 阈值=%.3f", joint,
                          m_torqModelCopy[joint - 1], m_torqMeasuredCopy[joint - 1], m_colliThreshold[joint - 1]);
                    if (IRobotJob* job = robot->jobLink()) job->robotJobStop();
                    raiseMessage(MessageRecord(MSG_JOINT_COLLIDED, 0, joint));
                    // The collided flag is set only after these five seconds, and the restart task
                    // waits for it, so an automatic restart cannot follow the stop sooner.
                    sleepMs(5000);
                    markCollided(state);
                }
            }
        }
        if (!m_collisionSwitch.load()) break;
    }
    m_collisionTaskRunning.store(false);
}

// Restarts a job only when it is paused, a collision was marked and three pause samples exist; a
// pause without a collision is left alone.
void Dynamics::collisionRestartLoop()
{
    readColliDetecThreshold();
    for (;;) {
        sleepMs(static_cast<unsigned>(cycleMs() * 5));
        const std::shared_ptr<Robot> robot = robotOfNumber(DYN_ROBOT);
        if (robot && robot->robotRunning.load() && jobStatusOf(robot.get()) == JOB_PAUSED && m_collided.load() &&
            m_pauseSampleCount.load() == 3 && restartCheck()) {
            if (auto* job = dynamic_cast<RobotJob*>(robot->jobLink())) job->robotJobRestart();
            // Another restart then needs three new pause samples.
            m_pauseSampleCount.store(0);
        }
        if (!m_restartSwitch.load()) break;
    }
    m_restartTaskRunning.store(false);
}

bool Dynamics::modelTorqueWanted() const
{
    // Also while feed-forward is on: it must never send a torque of an old state.
    return m_collisionSwitch.load() || m_testRunActive.load() || m_torqFeedback.load();
}

// Evaluates the model every ten control cycles for a job that is running or paused, and never
// ends. The results stay in the members that the detection and restart tasks read.
void Dynamics::modelTorqueLoop()
{
    for (;;) {
        // With every switch off there is nothing to evaluate: the task sleeps until one is set.
        m_torqueWake.waitUntil([this] { return modelTorqueWanted(); });
        do {
            sleepMs(static_cast<unsigned>(cycleMs() * 10));
        } while (!StartupStatus::get().robotsReady.load());
        // The switches may have gone off during the sleep, so they are asked again before any
        // work.
        if (!modelTorqueWanted()) continue;
        const std::shared_ptr<Robot> robot = robotOfNumber(DYN_ROBOT);
        if (!robot || jobStatusOf(robot.get()) == JOB_STOPPED) continue;
        if (m_runSampleCount.load() != 3 && m_pauseSampleCount.load() != 3) continue;
        double measured[32] = {};
        if (robot->robotAxisNum() <= 32) robot->monitorState().getActualTorque(measured);
        evaluateModel(static_cast<int>(robot->robotType()), measured);
    }
}
