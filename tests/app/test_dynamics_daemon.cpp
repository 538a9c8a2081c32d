// Collision detection and the dynamics settings through the whole controller. A test plant
// on the simulated bus makes the drives report the torque of a rigid-body model (the same
// base parameters as the robot's model file) plus a disturbance the test switches on.
#include <dirent.h>
#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "source_paths.h"

namespace {

// The jobs' moves last seconds; an instrumented daemon's cycles stretch them several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kJobEndMs = 240000;
#else
constexpr int kJobEndMs = 60000;
#endif
// A job's start switches the servo on and runs after the robot's run delay; a run that finds
// the servo not yet on ends at once without a move. The simulated drives come on over the bus
// cycles, so on a loaded machine an instrumented daemon's took longer than the default 500 ms,
// and the job ended unmoved. The delay is the robot's setting for drives that slow to come on.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRunDelayMs = 4000;
#else
constexpr int kRunDelayMs = 1500;
#endif
// A start is seen running after the run delay.
constexpr int kStartMs = kRunDelayMs + 20000;

using daemontest::numberArray;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;
using Clock = std::chrono::steady_clock;

constexpr int kCollided = 0x4326;

// Base parameters of the plant and of the model: gravity, inertia and friction of a plausible arm.
std::vector<double> plantBeta()
{
    std::vector<double> beta(64, 0.0);
    beta[0] = 3.0;  // joint 1 inertia
    beta[1] = 5.0;  // Fv1
    beta[3] = 10.0;  // Off1
    beta[8] = 2.0;  // joint 2 inertia
    beta[9] = 20.0;  // MX2 group: gravity on joint 2
    beta[11] = 5.0;  // Fv2
    beta[19] = 10.0;  // MX3 group
    beta[20] = 5.0;
    beta[22] = 5.0;  // Fv3
    beta[41] = 1.0;  // MX5
    beta[52] = 0.5;  // MX6
    return beta;
}

// The log's text from each place of tag to the end of its line.
std::vector<std::string> linesFrom(const std::string& log, const std::string& tag)
{
    std::vector<std::string> lines;
    for (size_t at = log.find(tag); at != std::string::npos; at = log.find(tag, at + tag.size()))
        lines.push_back(log.substr(at, log.find('\n', at) - at));
    return lines;
}

// A thread of the test that sleeps kSleepMs over and over until stopped: how many sleeps a
// span of time held is the pace at which this machine wakes a sleeping thread.
class SleepProbe {
public:
    static constexpr int kSleepMs = 5;
    SleepProbe()
        : m_thread([this] {
              while (!m_stop.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(kSleepMs));
                  m_sleeps.fetch_add(1);
              }
          })
    {}
    ~SleepProbe() { stop(); }
    SleepProbe(const SleepProbe&) = delete;
    SleepProbe& operator=(const SleepProbe&) = delete;
    // The sleeps done so far; the thread ends.
    int stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_sleeps.load();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sleeps{0};
    std::thread m_thread;
};

class DynamicsDaemon : public RobotdEndToEnd {
protected:
    void TearDown() override
    {
        ::unsetenv("ROBOTD_SIM_PLANT");
        RobotdEndToEnd::TearDown();
    }

    // The sample robot with the plant's parameters in its model file and a joint move of
    // about 6 s (joint 1 by 60 degrees at 10 %).
    void prepare()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["Dynamic"]["beta"] = numberArray(plantBeta());
        model["runDelayTime"] = kRunDelayMs;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/LONG.JBR"),
                                   "//DIR\n//JOB\n//NAME LONG\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                                   "P002 = 0,0,0,0,0,0,0,60,20,20,20,20,20,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
        setDisturbance(0, 0.0);
        ASSERT_EQ(::setenv("ROBOTD_SIM_PLANT", path("plant.json").c_str(), 1), 0);
    }

    void setDisturbance(int joint, double value)
    {
        Json::Value plant;
        plant["beta"] = numberArray(plantBeta());
        std::vector<double> d(6, 0.0);
        if (joint >= 1) d[static_cast<size_t>(joint - 1)] = value;
        plant["disturbance"] = numberArray(d);
        // Written aside and renamed: the plant never reads half a file.
        ASSERT_TRUE(writeJson(path("plant.tmp"), plant));
        ASSERT_EQ(std::rename(path("plant.tmp").c_str(), path("plant.json").c_str()), 0);
    }

    // Collision detection on (and the restart as asked) with thresholds of 50.
    void switchOn(PendantSession& pendant, bool restart)
    {
        ASSERT_TRUE(pendant.send(0x7409, R"({"Co_De_para":[50,50,50,50,50,50]})"));
        ASSERT_TRUE(pendant.send(
            0x7406, std::string(R"({"switch":true,"restrart_switch":)") + (restart ? "true" : "false") + "}"));
        const Json::Value reply = pendant.ask(0x7407, "{}", 0x7408);
        ASSERT_TRUE(reply["switch"].asBool());
        ASSERT_EQ(reply["restrart_switch"].asBool(), restart);
    }

    // Joint 1's viscous friction fv1 in the model and the plant alike, no disturbance; the plant
    // compares the feed-forward it is given with its own torque.
    void comparedFeedForward(double fv1)
    {
        std::vector<double> beta = plantBeta();
        beta[1] = fv1;
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["Dynamic"]["beta"] = numberArray(beta);
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        Json::Value plant;
        plant["beta"] = numberArray(beta);
        plant["disturbance"] = numberArray(std::vector<double>(6, 0.0));
        plant["compareFeedForward"] = true;
        ASSERT_TRUE(writeJson(path("plant.json"), plant));
    }

    // The daemon started, the pendant linked and torque feed-forward switched on.
    void launchWithFeedForward(PendantSession& pendant)
    {
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
        ASSERT_TRUE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    }

    // LONG from its start to its end.
    void runLongToItsEnd(PendantSession& pendant, size_t& mark)
    {
        startLong(pendant, mark);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), kJobEndMs)) << logSinceLaunch();
        // The log is written behind the daemon: the run's end line comes after every line of the move.
        waitForJobsEnded();
    }

    void startLong(PendantSession& pendant, size_t& mark)
    {
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        waitForJobsEnded();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kStartMs)) << logSinceLaunch();
    }

    // Until the collision check tests joint 3 in the job's long move, by the check's own word
    // in the log written from logFrom on. The check tests a joint only past the first 1000
    // points of a move, and one that reversed (or was never tested since the check started)
    // only 200 checks later: the checks come by the detection task's sleeps, which a loaded
    // machine stretches well past any fixed wait (2.5 s into the move was not always enough).
    void untilJointThreeTested(size_t logFrom)
    {
        ASSERT_TRUE(daemontest::waitFor([&] { return occurrencesSince(logFrom, "关节3碰撞检测开始") > 0; }, kJobEndMs))
            << logSinceLaunch();
    }

    static std::vector<Json::Value> collisions(PendantSession& pendant, size_t from)
    {
        std::vector<Json::Value> out;
        const auto all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].command != 0x2b03) continue;
            const Json::Value v = parse(all[i].data);
            if (v["code"].asInt() == kCollided) out.push_back(v);
        }
        return out;
    }
};

TEST_F(DynamicsDaemon, CleanRunRaisesNothingAndADisturbanceOnJointThreePausesTheJob)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    switchOn(pendant, false);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    startLong(pendant, mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), kJobEndMs)) << logSinceLaunch();
    EXPECT_TRUE(collisions(pendant, mark).empty()) << logSinceLaunch();

    // Back to the start, then the disturbance 2.5 s into the move.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/BACK.JBR"),
        "//DIR\n//JOB\n//NAME BACK\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = "
        "[R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    mark = pendant.count();
    waitForJobsEnded();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"BACK","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kStartMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), kJobEndMs)) << logSinceLaunch();

    mark = pendant.count();
    waitForJobsEnded();
    const size_t runLog = logSinceLaunch().size();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kStartMs)) << logSinceLaunch();
    untilJointThreeTested(runLog);
    if (HasFatalFailure()) return;
    SleepProbe probe;
    setDisturbance(3, 400.0);
    if (HasFatalFailure()) return;
    const Clock::time_point disturbed = Clock::now();
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kCollided; }, 10000))
        << logSinceLaunch();
    const double seconds = std::chrono::duration<double>(Clock::now() - disturbed).count();
    const int sleeps = probe.stop();
    // Eight checks of five cycles and the model every ten cycles after the plant takes the
    // file (at once, the directory is watched): about 60 ms, a dozen of the daemon's task sleeps,
    // on an idle machine. The bound is five times that, counted in the sleeps of a thread of the
    // test beside the daemon's tasks: a loaded machine wakes both late alike, and the daemon's
    // control cycles may keep time meanwhile. An instrumented daemon computes several times
    // slower: there the bound only catches a lost report.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    EXPECT_LT(seconds, 5.0);
#else
    EXPECT_LE(sleeps, 5 * 12) << seconds << " s, in " << sleeps << " sleeps of " << SleepProbe::kSleepMs
                              << " ms of the test's probe";
#endif
    RecordProperty("pause_latency_ms", static_cast<int>(seconds * 1000.0));
    RecordProperty("pause_latency_probe_sleeps", sleeps);
    const std::vector<Json::Value> first = collisions(pendant, mark);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]["param"][0].asInt(), 3) << daemontest::compact(first[0]);
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 5000)) << logSinceLaunch();
    // The job stays paused: no second report.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(collisions(pendant, mark).size(), 1u);
}

// Torque feed-forward alone, collision detection off: the drives get the model torque of the
// moving arm, its speed terms included. The plant and the model share their parameters, here
// with a strong viscous friction on joint 1 (its torque at the move's speed well above the
// drives' whole units), so a model with the joint speeds frozen misses it by that much. A
// torque above the drive's rated one (1000 thousandths) yet within the most it gives (3000 on
// the simulated drives) is what a hard-working arm asks: fed as computed, nothing refused.
struct FeedForwardCase {
    const char* name;
    double fv1;  // joint 1's viscous friction, the plant's and the model's
    double leastFriction, mostFriction;  // joint 1's friction torque over the move's fastest second
};

void PrintTo(const FeedForwardCase& c, std::ostream* os) { *os << c.name; }

class FeedForwardDaemon : public DynamicsDaemon, public ::testing::WithParamInterface<FeedForwardCase> {};

TEST_P(FeedForwardDaemon, FeedForwardAloneSendsTheTorqueOfTheMovingArm)
{
    const FeedForwardCase& c = GetParam();
    prepare();
    if (HasFatalFailure()) return;
    comparedFeedForward(c.fv1);
    if (HasFatalFailure()) return;

    PendantSession pendant;
    launchWithFeedForward(pendant);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(pendant.ask(0x7407, "{}", 0x7408)["switch"].asBool());
    size_t mark = pendant.count();
    runLongToItsEnd(pendant, mark);
    if (HasFatalFailure()) return;

    // The plant's seconds of feed-forward: the difference and the plant's torque, per joint.
    const std::string log = logSinceLaunch();
    const std::string tag = "仿真负载前馈比较(";
    std::vector<double> worstOf;  // per second, the largest difference of any joint
    double friction = 0.0;
    int seconds = 0;
    for (const std::string& line : linesFrom(log, tag)) {
        double d[6] = {};
        double p[6] = {};
        const size_t diff = line.find("差 ");
        const size_t load = line.find("负载 ", tag.size());
        ASSERT_NE(diff, std::string::npos) << line;
        ASSERT_NE(load, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + diff + std::string("差 ").size(), "%lf %lf %lf %lf %lf %lf", &d[0], &d[1],
                              &d[2], &d[3], &d[4], &d[5]),
                  6)
            << line;
        ASSERT_EQ(std::sscanf(line.c_str() + load + std::string("负载 ").size(), "%lf %lf %lf %lf %lf %lf", &p[0],
                              &p[1], &p[2], &p[3], &p[4], &p[5]),
                  6)
            << line;
        ++seconds;
        // Joint 1 carries no gravity: its torque is the offset, the friction and the inertia.
        friction = std::max(friction, p[0] - 10.0);
        worstOf.push_back(*std::max_element(d, d + 6));
    }
    ASSERT_GE(seconds, 3) << log;
    // The friction of the move dwarfs the rounding and the model's ten-cycle lag. The first
    // second holds the start and the last one the stop and the standing arm after it: what they
    // hold of each varies with where the run's edges fall in them, and on a loaded machine the
    // last one's rose past the bound (to twice it) and the first one's came within 1 % of it.
    // The seconds between them are the moving arm's; a model that misses the speed terms
    // misses the friction whole in each of them, and so does a torque not fed.
    ASSERT_GT(friction, c.leastFriction) << log;
    ASSERT_LT(friction, c.mostFriction) << log;
    const double worst = *std::max_element(worstOf.begin() + 1, worstOf.end() - 1);
    EXPECT_LT(worst, 0.1 * friction) << log;
    EXPECT_EQ(daemontest::occurrences(log, "力矩前馈未下发"), 0) << log;
}

// Joint 1 moves at about 0.17 rad/s.
INSTANTIATE_TEST_SUITE_P(Cases, FeedForwardDaemon,
                         ::testing::Values(FeedForwardCase{"WithinTheRatedTorque", 400.0, 40.0, 1000.0},
                                           FeedForwardCase{"AboveTheRatedTorque", 6500.0, 1050.0, 3000.0}),
                         [](const ::testing::TestParamInfo<FeedForwardCase>& info) {
                             return std::string(info.param.name);
                         });

// A model torque beyond the most the drive gives (3000 thousandths of the rated on the simulated
// drives): joint 1's friction of 52000 asks about three times that at the move's speed. The
// drive is held at its most, with the torque's sign, while the need lasts, and every other
// joint is fed as computed: no drive's torque steps in one cycle, as it did when the whole
// cycle's feed-forward was dropped to 0 and taken up again. Two such moves in one run: the
// operator is told once.
TEST_F(DynamicsDaemon, AFeedForwardBeyondTheDrivesMostIsHeldThereWithoutAStep)
{
    prepare();
    if (HasFatalFailure()) return;
    comparedFeedForward(52000.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/LONG.JBR"),
                               "//DIR\n//JOB\n//NAME LONG\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,40,0,0,0,0,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));

    PendantSession pendant;
    launchWithFeedForward(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runLongToItsEnd(pendant, mark);
    if (HasFatalFailure()) return;

    const std::string log = logSinceLaunch();
    const std::string tag = "仿真负载前馈跳变(一次运动): ";
    int moves = 0;
    for (const std::string& line : linesFrom(log, tag)) {
        double step[6] = {};
        double most[6] = {};
        ASSERT_EQ(std::sscanf(line.c_str() + tag.size(), "%lf %lf %lf %lf %lf %lf 最大 %lf %lf %lf %lf %lf %lf",
                              &step[0], &step[1], &step[2], &step[3], &step[4], &step[5], &most[0], &most[1], &most[2],
                              &most[3], &most[4], &most[5]),
                  12)
            << line;
        ++moves;
        // Joint 1 reaches the most its drive gives and stays there while the need lasts; its
        // steps follow its speed, which the model takes up every ten cycles and a loaded
        // machine less often. The other joints' torques barely change with joint 1's move:
        // a cycle that fed nothing shows there as a step of their whole torque.
        EXPECT_EQ(most[0], 3000.0) << line;
        for (int j = 1; j < 6; ++j) EXPECT_LT(step[j], 20.0) << "joint " << j + 1 << ": " << line;
    }
    // The move out and the move back follow each other without a rest the plant sees.
    EXPECT_GE(moves, 1) << log;
    EXPECT_EQ(daemontest::occurrences(log, "关节1的动力学模型力矩超出驱动器最大力矩"), 1) << log;
    EXPECT_EQ(daemontest::occurrences(log, "力矩前馈未下发"), 0) << log;
}

// Context switches (voluntary or not) of each task of the process by its name: a task that
// polls shows its rate there, whatever the machine's load.
std::map<std::string, long long> taskSwitches(pid_t pid)
{
    std::map<std::string, long long> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream commIn(dir + "/" + e->d_name + "/comm");
        std::string comm;
        std::getline(commIn, comm);
        std::ifstream in(dir + "/" + e->d_name + "/status");
        long long n = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                n += std::atoll(line.c_str() + line.find(':') + 1);
        }
        out[comm] += n;
    }
    ::closedir(d);
    return out;
}

// The craft tasks of the sample cell that have nothing to do while no craft is set up (names
// as the kernel keeps them, 15 characters).
const char* const kIdleCraftTasks[] = {"Dynamic_CalcTor", "WeldComm_IO_Rec", "Weld_CheckWeldS", "LaserCut_CheckS"};

TEST_F(DynamicsDaemon, IdleCraftTasksSleepAndCollisionDetectionWakesTheTorqueTaskAtOnce)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const pid_t pid = daemonPid();
    ASSERT_GT(pid, 0);
    // Every craft task is there before the count starts.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        const auto tasks = taskSwitches(pid);
        bool all = true;
        for (const char* name : kIdleCraftTasks) all = all && tasks.count(name) != 0;
        if (all) break;
        ASSERT_LT(Clock::now(), until) << "craft tasks missing\n" << logSinceLaunch();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Past its first passes each task has gone to sleep; over the next seconds it never wakes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto before = taskSwitches(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto after = taskSwitches(pid);
    for (const char* name : kIdleCraftTasks) {
        ASSERT_EQ(after.count(name), 1u) << name;
        // A poll at its old pace wakes 15 to 300 times in these 3 s.
        EXPECT_LE(after.at(name) - before.at(name), 5) << name << " polls while its craft is not set up";
    }

    // Switched on, detection works as before: a disturbance pauses the job.
    switchOn(pendant, false);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    const size_t runLog = logSinceLaunch().size();
    startLong(pendant, mark);
    if (HasFatalFailure()) return;
    untilJointThreeTested(runLog);
    if (HasFatalFailure()) return;
    setDisturbance(3, 400.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kCollided; }, 10000))
        << logSinceLaunch();
    const std::vector<Json::Value> found = collisions(pendant, mark);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["param"][0].asInt(), 3) << daemontest::compact(found[0]);
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 5000)) << logSinceLaunch();
}

TEST_F(DynamicsDaemon, AutomaticRestartResumesOnlyAfterACollision)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    switchOn(pendant, true);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    const size_t runLog = logSinceLaunch().size();
    startLong(pendant, mark);
    if (HasFatalFailure()) return;
    untilJointThreeTested(runLog);
    if (HasFatalFailure()) return;
    setDisturbance(3, 400.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == kCollided; }, 10000))
        << logSinceLaunch();
    const size_t paused = pendant.count();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 5000)) << logSinceLaunch();
    // While the disturbance lasts the job stays paused.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(2), 10));
    setDisturbance(0, 0.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(2), 20000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, paused, daemontest::servoStatus(0), kJobEndMs)) << logSinceLaunch();
    const Json::Value pos = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    EXPECT_NEAR(pos["pos"][0].asDouble(), 60.0, 0.01) << daemontest::compact(pos);

    // A job the operator pauses is never resumed by the restart.
    mark = pendant.count();
    waitForJobsEnded();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"LONG","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), kStartMs)) << logSinceLaunch();
    const size_t held = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, held, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(pendant.waitFrame(0x3d03, held, daemontest::servoStatus(2), 10));
    EXPECT_TRUE(collisions(pendant, mark).empty());
}

}  // namespace

namespace {

class DynamicsSettingsDaemon : public DynamicsDaemon {
protected:
    Json::Value storedDynamic()
    {
        Json::Value model;
        EXPECT_TRUE(readJson(path("config/Robot_A.json"), model));
        return model["Dynamic"];
    }
    // The file as stored once the dispatcher has answered a later query.
    Json::Value settled(PendantSession& pendant)
    {
        pendant.ask(0x740a, "", 0x740b);
        return storedDynamic();
    }
    std::vector<Json::Value> jointReplies(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x7402, ""));
        std::vector<Json::Value> out;
        for (int i = 0; i < 100 && out.size() < 6; ++i) {
            out.clear();
            const auto all = pendant.frames();
            for (size_t k = mark; k < all.size(); ++k)
                if (all[k].command == 0x7403) out.push_back(parse(all[k].data));
            if (out.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }
};

TEST_F(DynamicsSettingsDaemon, RequestsEditTheDynamicSectionAndRefuseBadValues)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Joint parameters: set 0..5, reported 1..6.
    ASSERT_TRUE(pendant.send(0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"));
    std::vector<Json::Value> joints = jointReplies(pendant);
    ASSERT_EQ(joints.size(), 6u);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(joints[static_cast<size_t>(j)]["joint_num"].asInt(), j + 1);
        ASSERT_EQ(joints[static_cast<size_t>(j)]["Dyna_Param"].size(), 12u);
    }
    EXPECT_EQ(joints[1]["Dyna_Param"][11].asDouble(), 12.0);
    EXPECT_EQ(joints[0]["Dyna_Param"][11].asDouble(), 0.0);
    // The file the refusals must leave as it is: the one that holds this change, which the file
    // cache writes a moment after the reply (a loaded machine's save task wrote it only after
    // the next check, which then found the change and blamed the refused request).
    ASSERT_TRUE(
        daemontest::waitFor([&] { return storedDynamic()["param"]["joint"][1][11].asDouble() == 12.0; }, 10000));
    const Json::Value before = settled(pendant);
    ASSERT_TRUE(pendant.send(0x7401, R"({"joint_num":6,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"));
    EXPECT_EQ(settled(pendant), before);

    // Bad values: a parameter error, the file as it was, the daemon still answering.
    for (const auto& bad : std::vector<std::pair<uint16_t, const char*>>{
             {0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11]})"},
             {0x7401, R"({"joint_num":1,"Dyna_Param":"text"})"},
             {0x7401, R"({"joint_num":"one","Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})"},
             {0x7409, R"({"Co_De_para":[50,50,-1,50,50,50]})"},
             {0x7409, R"({"Co_De_para":[50,50,"x",50,50,50]})"},
             {0x7409, R"({"Co_De_para":[50,50,50]})"},
             {0x7406, R"({"switch":"yes"})"},
             {0x740c, R"({"torqFeedback":1})"},
         }) {
        SCOPED_TRACE(bad.second);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(bad.first, bad.second));
        EXPECT_EQ(settled(pendant), before);
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value&) { return true; }, 5000));
    }

    ASSERT_TRUE(pendant.send(0x7409, R"({"Co_De_para":[10,20,30,40,50,60.5]})"));
    const Json::Value thresholds = pendant.ask(0x740a, "", 0x740b);
    ASSERT_EQ(thresholds["Co_De_para"].size(), 6u);
    EXPECT_EQ(thresholds["Co_De_para"][5].asDouble(), 60.5);
    // The model file goes to disk through the file cache, a moment after the reply.
    EXPECT_TRUE(daemontest::waitFor([&] { return storedDynamic()["Colli_Detec"][0].asDouble() == 10.0; }, 10000));

    ASSERT_TRUE(pendant.send(0x7406, R"({"switch":true})"));
    const Json::Value switches = pendant.ask(0x7407, "", 0x7408);
    EXPECT_TRUE(switches["switch"].asBool());
    EXPECT_FALSE(switches["restrart_switch"].asBool());
    EXPECT_TRUE(daemontest::waitFor([&] { return storedDynamic()["switch"].asBool(); }, 10000));

    // The drives of this set-up map TargetTorque: feed-forward is taken.
    ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
    EXPECT_TRUE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());

    const Json::Value second = pendant.ask(0x7404, "{}", 0x7405);
    EXPECT_TRUE(second.isMember("finish"));
    EXPECT_FALSE(second["finish"].asBool());
    EXPECT_EQ(logSinceLaunch().find("the dynamics model is not built"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(DynamicsSettingsDaemon, SwitchesAreRefusedOnARobotWithoutAModel)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["robot"][0]["robotType"] = "R_SCARA";
    Json::Value map(Json::arrayValue);
    for (int k = 1; k <= 4; ++k) map.append(k);
    ctl["robot"][0]["masterServoMap"] = map;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_EQ(std::remove(path("config/Robot_A.json").c_str()), 0);
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    ASSERT_EQ(model["robotType"].asString(), "R_SCARA");

    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7406, R"({"switch":true})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4328; }, 10000))
        << logSinceLaunch();
    EXPECT_FALSE(pendant.ask(0x7407, "", 0x7408)["switch"].asBool());
    EXPECT_FALSE(storedDynamic()["switch"].asBool());

    // Nor is there an identification trajectory for it.
    const size_t range = pendant.count();
    ASSERT_TRUE(pendant.send(0x7601, R"({"traSize":50,"traVel":100})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, range, [](const Json::Value& v) { return v["code"].asInt() == 0x4328; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(pendant.ask(0x7602, "", 0x7603)["traSize"].asDouble(), 10.0);
    EXPECT_TRUE(pendant.framesOf(0x7609).empty());

    // Nor an identification run, even with the servo ready in teach mode: the servo stays off.
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    const size_t ready = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, ready, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    for (const uint16_t code : {uint16_t{0x7604}, uint16_t{0x7606}}) {
        SCOPED_TRACE(code);
        const size_t from = pendant.count();
        ASSERT_TRUE(pendant.send(code, ""));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, from, [](const Json::Value& v) { return v["code"].asInt() == 0x4328; }, 10000))
            << logSinceLaunch();
        EXPECT_FALSE(pendant.waitFrame(0x2003, from, daemontest::servoStatus(3), 1500));
    }
    EXPECT_TRUE(pendant.framesOf(0x760a).empty());
}

}  // namespace

namespace {

// The message codes the pendant got after mark.
std::vector<int> messageCodesAfter(PendantSession& pendant, size_t mark)
{
    std::vector<int> out;
    const auto all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x2b03) out.push_back(parse(all[i].data)["code"].asInt());
    return out;
}

bool contains(const std::vector<int>& codes, int code)
{
    for (int c : codes)
        if (c == code) return true;
    return false;
}

// A second robot of the same type without drives (so it is a virtual one), made current:
// the switches are robot 1's alone.
TEST_F(DynamicsSettingsDaemon, SwitchesAreRefusedWhileRobotTwoIsCurrent)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const Json::Value robotOne = storedDynamic();
    ASSERT_FALSE(robotOne["switch"].asBool());

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5001, R"({"robot":2,"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2106, mark, [](const Json::Value&) { return true; }, 10000));
    ASSERT_TRUE(waitForLog("切换机器人到(mode=0,number=2)", 10000)) << logSinceLaunch();

    Json::Value robotTwo;
    ASSERT_TRUE(readJson(path("config/Robot_B.json"), robotTwo)) << logSinceLaunch();
    for (const auto& request : std::vector<std::pair<uint16_t, const char*>>{
             {0x7406, R"({"switch":true,"restrart_switch":true})"},
             {0x740c, R"({"torqFeedback":true})"},
             {0x7601, R"({"traSize":50,"traVel":100})"},
         }) {
        SCOPED_TRACE(request.second);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(request.first, request.second));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4345; }, 10000))
            << logSinceLaunch();
        // Robot 2's query answers from its own file, which stayed as it was.
        const Json::Value switches = pendant.ask(0x7407, "", 0x7408);
        EXPECT_FALSE(switches["switch"].asBool());
        EXPECT_FALSE(switches["restrart_switch"].asBool());
        EXPECT_FALSE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    }
    // The identification is robot 1's too.
    for (const uint16_t code : {uint16_t{0x7604}, uint16_t{0x7606}}) {
        SCOPED_TRACE(code);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, ""));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4341; }, 10000))
            << logSinceLaunch();
    }
    EXPECT_TRUE(pendant.framesOf(0x760a).empty());
    Json::Value after;
    ASSERT_TRUE(readJson(path("config/Robot_B.json"), after));
    EXPECT_EQ(after["Dynamic"], robotTwo["Dynamic"]);
    EXPECT_TRUE(pendant.framesOf(0x7609).empty());
    EXPECT_EQ(storedDynamic(), robotOne);
}

// The bus description of the set-up with the third drive's TargetTorque taken out of its
// output image (a gap of the same width, so the other entries keep their place).
TEST_F(DynamicsSettingsDaemon, FeedForwardIsRefusedWhenADriveLacksTargetTorque)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    std::string eni = testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName);
    const std::string entry = "<Index>#x6071</Index>";
    size_t at = std::string::npos;
    for (int n = 0; n < 3; ++n) {
        at = eni.find(entry, at == std::string::npos ? 0 : at + 1);
        ASSERT_NE(at, std::string::npos);
    }
    eni.replace(at, entry.size(), "<Index>#x0</Index>");
    ASSERT_TRUE(testsupport::writeFile(path(std::string("eni/") + daemontest::kEniName), eni));
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["Dynamic"]["torq_feedback"] = true;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x740c, R"({"torqFeedback":true})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x4327; }, 10000))
        << logSinceLaunch();
    EXPECT_FALSE(pendant.ask(0x740d, "", 0x740e)["torqFeedback"].asBool());
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return storedDynamic()["torq_feedback"].isBool() && !storedDynamic()["torq_feedback"].asBool(); },
        10000));
}

// A model file of another version is not read: every request but the thresholds' says so.
TEST_F(DynamicsSettingsDaemon, AnUnreadableModelFileIsReported)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["version"] = "0.0.1";
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    struct Case {
        uint16_t code;
        const char* data;
        bool reported;
    };
    for (const Case& c : std::vector<Case>{
             {0x7401, R"({"joint_num":1,"Dyna_Param":[1,2,3,4,5,6,7,8,9,10,11,12]})", true},
             {0x7402, "", true},
             {0x7404, "{}", true},
             {0x7406, R"({"switch":true})", true},
             {0x7407, "", true},
             {0x740a, "", true},
             {0x740c, R"({"torqFeedback":true})", true},
             {0x740d, "", true},
             {0x7409, R"({"Co_De_para":[50,50,50,50,50,50]})", false},
         }) {
        SCOPED_TRACE(c.data);
        SCOPED_TRACE(c.code);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.code, c.data));
        // A query after it marks where the request's own answers end.
        ASSERT_FALSE(pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03).isNull());
        const std::vector<int> codes = messageCodesAfter(pendant, mark);
        EXPECT_EQ(contains(codes, 0x4111), c.reported) << logSinceLaunch();
        for (uint16_t reply : {0x7403, 0x7405, 0x7408, 0x740b, 0x740e})
            EXPECT_TRUE(pendant.framesOf(reply).empty()) << std::hex << reply;
    }
    Json::Value after;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), after));
    EXPECT_EQ(after, model);
}

}  // namespace

namespace {

// The tool's height over one period of the excitation trajectory, independently: the series
// in numpy, the arm of prepareSixAxisRobot as a PyKDL chain (no tool).
constexpr char kHeightRange[] = R"(import json, math, sys
import numpy as np
import PyKDL
coef = [
 [-0.019235145429565, -0.0577072583538728, 0.706180202107777, -0.691526359440283, -0.396848432220259, -0.682112813157601, 0.411569156408159, 0.23582329162996, -0.701665780866112, 0.50876105003748, -0.74824045431387],
 [-0.00326445869870144, -0.145398037169791, 0.474299663133011, -0.307891297651017, -0.692661492200743, 0.490594077742412, -0.711655726445588, -0.167811269652438, 0.933282014212022, -0.0078713044291321, -0.285427528043522],
 [0.312854592379118, 0.00534724078171644, 0.337318368594215, 0.00817082509500794, 0.270305334924964, 0.03692370261924, 0.634968024976046, 0.0732301388773316, -1.55544632087434, -0.0850761108677557, 0.0366579459653422],
 [0.149909439492993, -0.0200253903833044, 0.419827477848877, 0.610934859410406, 0.258453890388427, 0.950060587689861, 0.24669334647428, -1.86591329731277, -1.07488415420458, 0.682325419548797, 0.433085526151545],
 [-0.0117813622074081, -0.321222309477275, -0.268012891188412, -0.409261009098857, 0.0528140290414629, -0.421606158432175, 0.0944644661191888, -0.0134215428630363, 0.132515758235168, 0.491649794884732, -0.909433032727269],
 [1.81332301779661, -0.399103994731618, -0.375906381502132, -0.152140666772603, 0.528541879515308, -1.95253277641045, -1.99266237606999, 0.850062964977521, 0.0267038602602086, 0.632146359519616, -1.25266649842992]]
scale = float(sys.argv[1]) / 100.0
t = np.arange(10000) * 0.001
q = np.zeros((6, len(t)))
for j in range(6):
    for k in range(1, 6):
        w = k * 0.62831852
        q[j] += (coef[j][2 * k - 2] * np.sin(w * t) - coef[j][2 * k - 1] * np.cos(w * t)) / w
    q[j] = scale * (q[j] + coef[j][10])
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
chain = PyKDL.Chain()
for a, alpha, d, theta in links:
    chain.addSegment(PyKDL.Segment(PyKDL.Joint(PyKDL.Joint.RotZ),
                                   PyKDL.Frame.DH(a, math.radians(alpha), d, math.radians(theta))))
fk = PyKDL.ChainFkSolverPos_recursive(chain)
joints = PyKDL.JntArray(6)
z = []
for i in range(len(t)):
    for j in range(6):
        joints[j] = q[j][i]
    f = PyKDL.Frame()
    fk.JntToCart(joints, f)
    z.append(f.p[2])
print(json.dumps({"zMax": max(z), "zMin": min(z)}))
)";

TEST_F(DynamicsSettingsDaemon, TrajectoryHeightRangeAndSettings)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Bad sizes and speeds: a parameter error, nothing stored, no range computed.
    for (const char* bad :
         {R"({"traSize":0,"traVel":100})", R"({"traSize":50,"traVel":0})", R"({"traSize":101,"traVel":100})",
          R"({"traSize":50,"traVel":-3})", R"({"traSize":"50","traVel":100})", R"({"traSize":50})",
          R"({"traSize":50,"traVel":1e400})"}) {
        SCOPED_TRACE(bad);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7601, bad));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value&) { return true; }, 5000));
        const Json::Value settings = pendant.ask(0x7602, "", 0x7603);
        EXPECT_EQ(settings["traSize"].asDouble(), 10.0);
        EXPECT_EQ(settings["traVel"].asDouble(), 10.0);
    }
    EXPECT_TRUE(pendant.framesOf(0x7609).empty());

    const std::string script = path("height_range.py");
    ASSERT_TRUE(testsupport::writeFile(script, kHeightRange));
    const std::string out = daemontest::pythonOutput(script, "50");
    const Json::Value expected = parse(out);
    ASSERT_TRUE(expected.isMember("zMax")) << out;

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7601, R"({"traSize":50,"traVel":100})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x7609, mark, [](const Json::Value&) { return true; }, 30000))
        << logSinceLaunch();
    const Json::Value range = parse(pendant.framesOf(0x7609).back().data);
    EXPECT_NEAR(range["zMax"].asDouble(), expected["zMax"].asDouble(), 1e-6) << out;
    EXPECT_NEAR(range["zMin"].asDouble(), expected["zMin"].asDouble(), 1e-6) << out;
    EXPECT_GT(range["zMax"].asDouble(), range["zMin"].asDouble());
    const Json::Value settings = pendant.ask(0x7602, "", 0x7603);
    EXPECT_EQ(settings["traSize"].asDouble(), 50.0) << daemontest::compact(settings);
    EXPECT_EQ(settings["traVel"].asDouble(), 100.0);
    ASSERT_TRUE(settings["alreadyIden"].isBool());
    EXPECT_FALSE(settings["alreadyIden"].asBool());
    // One answer per request.
    EXPECT_EQ(pendant.framesOf(0x7609).size(), 1u);
}

}  // namespace
