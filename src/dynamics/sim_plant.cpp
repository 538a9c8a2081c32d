#include "dynamics/sim_plant.h"

#include <json/json.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "dynamics/dynamics.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "kinematics/joint_vector.h"
#include "platform/ecat/sim_slave.h"
#include "platform/os_thread.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace simplant {

namespace {

// The load file's watcher: its parse (nesting bounded) and an inotify buffer of 4 KB.
constexpr int64_t kWatcherStack = 65536;

constexpr int kSlaves = 32;
constexpr int kAxes = 8;
constexpr int kJoints = 6;

std::atomic<bool> g_active{false};
std::atomic<double> g_beta[dynamicsBase::BETA_SIZE];
std::atomic<double> g_disturbance[kJoints];
std::atomic<int64_t> g_torque[kSlaves][kAxes];
std::atomic<bool> g_hasTorque[kSlaves][kAxes];

bool plantTorque(size_t slave, int axis, int64_t& torque)
{
    if (slave >= static_cast<size_t>(kSlaves) || axis < 0 || axis >= kAxes) return false;
    if (!g_hasTorque[slave][axis].load(std::memory_order_relaxed)) return false;
    torque = g_torque[slave][axis].load(std::memory_order_relaxed);
    return true;
}

void publish(const double beta[64], const double disturbance[6])
{
    for (int k = 0; k < dynamicsBase::BETA_SIZE; ++k) g_beta[k].store(beta[k]);
    for (int j = 0; j < kJoints; ++j) g_disturbance[j].store(disturbance[j]);
}

bool numbers(const Json::Value& v, unsigned n, double* out)
{
    if (!v.isArray() || v.size() != n) return false;
    for (unsigned i = 0; i < n; ++i) {
        if (!v[i].isNumeric()) return false;
        out[i] = v[i].asDouble();
    }
    return true;
}

// Torque-mode following: the operator's hand on each joint and the plant's own gravity (the 13
// gravity parameters of the model file's layout), both optional keys of the plant file.
constexpr double kFollowGain = 0.05;  // joint degrees per second per unit of net torque
std::atomic<double> g_hand[kJoints];
std::atomic<double> g_gravityPara[13];
std::atomic<double> g_plantGravity[kJoints];
std::atomic<int> g_followJoint[kSlaves][kAxes];
std::atomic<double> g_countsPerDegree[kSlaves][kAxes];
double g_followRest[kSlaves][kAxes];  // bus thread only

// The comparison of the drives' target torque (the controller's feed-forward) with the plant's
// own, switched on by the file's "compareFeedForward": each second of cycles with a target
// torque is logged as the mean absolute difference and the mean absolute plant torque per joint.
std::atomic<bool> g_compareFeedForward{false};
constexpr int kCompareCycles = 500;
struct FeedForwardComparison {
    double difference[kJoints] = {};
    double plant[kJoints] = {};
    int cycles = 0;
};
FeedForwardComparison g_comparison;  // bus thread only

void compareFeedForward(const double target[kJoints], const double plant[kJoints], int joints)
{
    FeedForwardComparison& c = g_comparison;
    for (int j = 0; j < joints; ++j) {
        c.difference[j] += std::fabs(target[j] - plant[j]);
        c.plant[j] += std::fabs(plant[j]);
    }
    if (++c.cycles < kCompareCycles) return;
    double d[kJoints] = {};
    double p[kJoints] = {};
    for (int j = 0; j < kJoints; ++j) {
        d[j] = c.difference[j] / c.cycles;
        p[j] = c.plant[j] / c.cycles;
    }
    log_i("dynamics", "仿真负载前馈比较(%d周期): 差 %.2f %.2f %.2f %.2f %.2f %.2f 负载 %.2f %.2f %.2f %.2f %.2f %.2f",
          c.cycles, d[0], d[1], d[2], d[3], d[4], d[5], p[0], p[1], p[2], p[3], p[4], p[5]);
    c = FeedForwardComparison{};
}

// With the comparison on: each joint's largest one-cycle change of its target torque over one
// movement of the arm (its start and end at rest left out, where the feed-forward begins and
// ends with the run) and its largest target torque, logged once the arm rests again.
struct FeedForwardSteps {
    double last[kJoints] = {};
    double largest[kJoints] = {};
    double most[kJoints] = {};
    bool moving = false;
};
FeedForwardSteps g_steps;  // bus thread only
constexpr double kRestingRadPerS = 1e-4;

void noteFeedForwardSteps(const double target[kJoints], const double dq[kJoints], int joints)
{
    FeedForwardSteps& s = g_steps;
    bool moving = false;
    for (int j = 0; j < joints; ++j) moving = moving || std::fabs(dq[j]) > kRestingRadPerS;
    if (moving && s.moving) {
        for (int j = 0; j < joints; ++j) {
            s.largest[j] = std::max(s.largest[j], std::fabs(target[j] - s.last[j]));
            s.most[j] = std::max(s.most[j], std::fabs(target[j]));
        }
    }
    if (!moving && s.moving) {
        const double* m = s.largest;
        const double* t = s.most;
        log_i("dynamics",
              "仿真负载前馈跳变(一次运动): %.0f %.0f %.0f %.0f %.0f %.0f 最大 %.0f %.0f %.0f %.0f %.0f %.0f", m[0],
              m[1], m[2], m[3], m[4], m[5], t[0], t[1], t[2], t[3], t[4], t[5]);
        s = FeedForwardSteps{};
    }
    s.moving = moving;
    for (int j = 0; j < joints; ++j) s.last[j] = target[j];
}

void loadFollowKeys(const Json::Value& root)
{
    double hand[kJoints] = {};
    double gravity[13] = {};
    if (root.isObject() && !numbers(root["hand"], kJoints, hand))
        for (double& h : hand) h = 0.0;
    if (root.isObject() && !numbers(root["gravity"], 13, gravity))
        for (double& g : gravity) g = 0.0;
    for (int j = 0; j < kJoints; ++j) g_hand[j].store(hand[j]);
    for (int k = 0; k < 13; ++k) g_gravityPara[k].store(gravity[k]);
}

// Cycle thread: which drive moves which joint, its counts per joint degree, and the plant's
// gravity torque at the newest angles (radians).
void noteTorqueFollow(const Robot& robot, const double q[kJoints])
{
    double p[13];
    for (int k = 0; k < 13; ++k) p[k] = g_gravityPara[k].load();
    const double s = q[1] + q[2] + q[3];
    const double g[kJoints] = {
        p[0] * std::sin(q[0]) * std::cos(s) + p[1] * std::cos(q[0]),
        -p[2] * std::sin(q[1]) - p[3] * std::sin(q[1]) * std::sin(q[2]) - p[4] * std::cos(q[1]) * std::cos(q[2]),
        p[5] * std::sin(q[1]) * std::sin(q[2]) + p[6] * std::cos(q[1]) * std::cos(q[2]),
        p[7] * std::sin(s) + p[8] * std::cos(s),
        p[9] * std::sin(q[4]) * std::cos(s) + p[10] * std::cos(q[4]),
        p[11] * std::sin(q[4]) * std::sin(q[5]) * std::cos(s) + p[12] * std::cos(q[5]),
    };
    for (int j = 0; j < kJoints; ++j) g_plantGravity[j].store(g[j]);
    for (int j = 0; j < kJoints && j < robot.robotAxisNum(); ++j) {
        const ServoAxis* axis = robot.axis(j);
        const Slave::SlaveBase* drive = axis ? axis->getDrive(0) : nullptr;
        if (drive == nullptr || drive->slaveIndex < 0 || drive->slaveIndex >= kSlaves || drive->axisIndex < 0 ||
            drive->axisIndex >= kAxes)
            continue;
        const AxisData data = axis->getAxisData(0);
        const double perDegree = std::ldexp(1.0, data.encoderResolution) * data.reducRatio / 360.0 * data.direction;
        g_countsPerDegree[drive->slaveIndex][drive->axisIndex].store(perDegree);
        g_followJoint[drive->slaveIndex][drive->axisIndex].store(j);
    }
}

// Bus thread: the joint's speed follows the net torque (command + hand - plant torque).
bool followTorque(size_t slave, int axis, int64_t command, int64_t& delta)
{
    if (slave >= static_cast<size_t>(kSlaves) || axis < 0 || axis >= kAxes) return false;
    const int j = g_followJoint[slave][axis].load(std::memory_order_relaxed);
    if (j < 0 || j >= kJoints) return false;
    double plant = g_plantGravity[j].load(std::memory_order_relaxed);
    int64_t modelTorque = 0;
    if (plantTorque(slave, axis, modelTorque)) plant += static_cast<double>(modelTorque);
    const double net = static_cast<double>(command) + g_hand[j].load(std::memory_order_relaxed) - plant;
    const int ms = ControllerState::get().m_controlCycleMs.load();
    const double counts = kFollowGain * net * (ms > 0 ? ms : 1) / 1000.0 *
                              g_countsPerDegree[slave][axis].load(std::memory_order_relaxed) +
                          g_followRest[slave][axis];
    delta = static_cast<int64_t>(counts);
    g_followRest[slave][axis] = counts - static_cast<double>(delta);
    return true;
}

// Reads the file; a missing or malformed one gives no torque.
void load(const std::string& path)
{
    double beta[64] = {};
    double disturbance[6] = {};
    Json::Value root;
    const bool ok = jsonutil::loadJsonFile(path, root) && root.isObject() && numbers(root["beta"], 64, beta) &&
                    numbers(root["disturbance"], 6, disturbance);
    if (!ok) {
        for (double& b : beta) b = 0.0;
        for (double& d : disturbance) d = 0.0;
        log_i("dynamics", "仿真负载文件%s无法读取或格式错误，力矩为0", path.c_str());
    }
    loadFollowKeys(ok ? root : Json::Value());
    g_compareFeedForward.store(ok && root["compareFeedForward"].isBool() && root["compareFeedForward"].asBool());
    publish(beta, disturbance);
    g_active.store(ok);
}

int64_t fileStamp(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec + st.st_size +
           static_cast<int64_t>(st.st_ino);
}

// Tests switch a disturbance on by replacing the file and time the pause that follows, so the
// change is taken when the directory reports it, not at the next poll; the short wait stays as
// the fallback where the directory cannot be watched.
void watchFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && ::inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0)
        log_i("dynamics", "仿真负载文件目录%s无法监视，改为轮询", dir.c_str());
    int64_t lastStamp = -1;
    for (;;) {
        const int64_t stamp = fileStamp(path);
        if (stamp != lastStamp) {
            lastStamp = stamp;
            load(path);
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        struct pollfd p {};
        p.fd = fd;
        p.events = POLLIN;
        if (::poll(&p, 1, 50) > 0) {
            alignas(struct inotify_event) char events[4096];
            while (::read(fd, events, sizeof events) > 0) {}
        }
    }
}

// The plant's own window of actual joint positions. The drives report whole encoder counts,
// so the state comes from a cubic fitted over the whole window: a count's jump over one cycle
// would read as a large acceleration. The drive reports the torque at the next exchange, beside
// the positions of that cycle, so the fit is taken LEAD cycles past the newest sample; a centred
// difference would report the state half a window back.
constexpr int SPAN = 41;
constexpr int FIT_TERMS = 4;
constexpr int LEAD = 1;
struct Window {
    double q[SPAN][kJoints] = {};
    int count = 0;
    int newest = -1;
    const double* at(int back) const { return q[(newest - back + SPAN) % SPAN]; }
};
Window g_window;
dynamicsBase* g_model = nullptr;
// The fit's value, first and second derivative at LEAD as weights of sample i (i cycles
// back), per cycle and per cycle squared.
double g_valueWeight[SPAN] = {};
double g_slopeWeight[SPAN] = {};
double g_curveWeight[SPAN] = {};

void computeFitWeights()
{
    // Normal matrix of the powers of t = -i, solved against each power row by Gauss-Jordan
    // (the matrix is small and positive definite; partial pivoting keeps it exact enough).
    double m[FIT_TERMS][FIT_TERMS + SPAN] = {};
    for (int i = 0; i < SPAN; ++i) {
        double p[FIT_TERMS];
        p[0] = 1.0;
        for (int k = 1; k < FIT_TERMS; ++k) p[k] = p[k - 1] * -i;
        for (int r = 0; r < FIT_TERMS; ++r) {
            for (int c = 0; c < FIT_TERMS; ++c) m[r][c] += p[r] * p[c];
            m[r][FIT_TERMS + i] = p[r];
        }
    }
    for (int c = 0; c < FIT_TERMS; ++c) {
        int pivot = c;
        for (int r = c + 1; r < FIT_TERMS; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
        for (int k = 0; k < FIT_TERMS + SPAN; ++k) std::swap(m[c][k], m[pivot][k]);
        const double d = m[c][c];
        for (int k = 0; k < FIT_TERMS + SPAN; ++k) m[c][k] /= d;
        for (int r = 0; r < FIT_TERMS; ++r) {
            if (r == c) continue;
            const double f = m[r][c];
            for (int k = 0; k < FIT_TERMS + SPAN; ++k) m[r][k] -= f * m[c][k];
        }
    }
    for (int i = 0; i < SPAN; ++i) {
        double power = 1.0;  // LEAD to the k-th
        double before = 0.0;  // LEAD to the (k-1)-th
        double twoBefore = 0.0;  // LEAD to the (k-2)-th
        g_valueWeight[i] = g_slopeWeight[i] = g_curveWeight[i] = 0.0;
        for (int k = 0; k < FIT_TERMS; ++k) {
            const double c = m[k][FIT_TERMS + i];
            g_valueWeight[i] += c * power;
            g_slopeWeight[i] += c * k * before;
            g_curveWeight[i] += c * k * (k - 1) * twoBefore;
            twoBefore = before;
            before = power;
            power *= LEAD;
        }
    }
}

int16_t saturated(double v)
{
    if (!std::isfinite(v)) return 0;
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    // The nearest whole unit, as a drive reads it: a cut toward zero would bias every torque
    // by half a unit against its sign.
    return static_cast<int16_t>(std::lround(v));
}

}  // namespace

bool installFromEnvironment()
{
    const char* path = std::getenv("ROBOTD_SIM_PLANT");
    if (path == nullptr || *path == '\0') return false;
    for (auto& row : g_hasTorque)
        for (auto& cell : row) cell.store(false);
    for (auto& row : g_followJoint)
        for (auto& cell : row) cell.store(-1);
    ecat::setSimTorqueFollow(followTorque);
    g_model = new dynamicsBase();  // lives with the process, used by the cycle only
    computeFitWeights();
    ecat::setSimTorqueSource(plantTorque);
    // Started before the controller blocks its ending signals: the watcher must not be the
    // thread a SIGTERM is delivered to, or the signal's default action ends the process.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    // A stack for the file's parse: a default thread stack is 8 MB, all of it resident in the
    // controller's locked memory.
    os::ThreadParams params;
    params.name = "SimPlant_Watch";
    params.stackSize = kWatcherStack;
    const os::ThreadEntry entry = [](void* arg) -> void* {
        const std::unique_ptr<std::string> file(static_cast<std::string*>(arg));
        watchFile(*file);
        return nullptr;
    };
    auto* watched = new std::string(path);
    if (!os::Thread::start(params, entry, watched)) delete watched;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

void cycleStep()
{
    const Robot* robot = cycleRobot(0);
    Dynamics* dyn = Dynamics::instance();
    if (g_model == nullptr || robot == nullptr || dyn == nullptr) return;
    JointVector joints;
    const_cast<Robot*>(robot)->getActualJointPos(joints);
    double now[kJoints] = {};
    for (int j = 0; j < kJoints && j < joints.size(); ++j) now[j] = joints[j] / 180.0 * 3.141592653589793;
    noteTorqueFollow(*robot, now);
    Window& w = g_window;
    w.newest = (w.newest + 1) % SPAN;
    for (int j = 0; j < kJoints; ++j) w.q[w.newest][j] = now[j];
    if (w.count < SPAN) ++w.count;
    const int ms = ControllerState::get().m_controlCycleMs.load();
    const double h = (ms > 0 ? ms : 1) / 1000.0;
    JointVector q(kJoints, 0.0);
    double dq[kJoints] = {};
    double ddq[kJoints] = {};
    const bool full = w.count >= SPAN;
    for (int j = 0; j < kJoints; ++j) {
        q[j] = w.at(0)[j];
        if (!full) continue;
        double value = 0.0;
        double slope = 0.0;
        double curve = 0.0;
        for (int i = 0; i < SPAN; ++i) {
            value += g_valueWeight[i] * w.at(i)[j];
            slope += g_slopeWeight[i] * w.at(i)[j];
            curve += g_curveWeight[i] * w.at(i)[j];
        }
        q[j] = value;
        dq[j] = slope / h;
        ddq[j] = curve / (h * h);
    }
    dynamicsBase& m = *g_model;
    for (int j = 0; j < kJoints; ++j) {
        m.m_a[j] = dyn->m_a[j];
        m.m_d[j] = dyn->m_d[j];
    }
    const int type = static_cast<int>(robot->robotType());
    if (type == 7) {
        m.calcRegressorTerms6S1(q, dq, ddq);
        m.buildRegressor6S1(m.m_regressor);
    } else if (type == 1) {
        m.calcRegressorTerms6S(q, dq, ddq);
        m.buildRegressor6S(m.m_regressor);
    } else {
        return;
    }
    const bool active = g_active.load();
    double target[kJoints] = {};
    double plant[kJoints] = {};
    bool fed = false;
    const int driven = robot->robotAxisNum() < kJoints ? robot->robotAxisNum() : kJoints;
    for (int j = 0; j < driven; ++j) {
        double tau = 0.0;
        if (active) {
            for (int k = 0; k < dynamicsBase::BETA_SIZE; ++k) tau += m.m_regressor(j, k) * g_beta[k].load();
            tau += g_disturbance[j].load();
        }
        const ServoAxis* axis = robot->axis(j);
        plant[j] = saturated(tau);
        // The drive reads its target torque as a signed 16-bit value.
        target[j] = axis ? static_cast<int16_t>(static_cast<uint16_t>(axis->getTargetTorq())) : 0;
        fed = fed || target[j] != 0;
        const Slave::SlaveBase* drive = axis ? axis->getDrive(0) : nullptr;
        if (drive == nullptr || drive->slaveIndex < 0 || drive->slaveIndex >= kSlaves || drive->axisIndex < 0 ||
            drive->axisIndex >= kAxes)
            continue;
        g_torque[drive->slaveIndex][drive->axisIndex].store(saturated(tau));
        g_hasTorque[drive->slaveIndex][drive->axisIndex].store(true);
    }
    if (!g_compareFeedForward.load()) return;
    if (fed) compareFeedForward(target, plant, driven);
    noteFeedForwardSteps(target, dq, driven);
}

}  // namespace simplant
