// A pause or a stop that comes the moment a long move's calculation is launched, on the sample
// cell: the robot stands with joints 4 to 6 off zero, the move's plan is being written into
// its ring slot axis by axis, and the stop must start where the arm is, bring it to rest within
// its ramp and keep it there; a paused job continues to its end, also when the continue comes
// while the pause still brakes. Every joint value the cycle commands is read back through the
// host service's per-cycle record.
#include <json/value.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cycle_record.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::servoStatus;

// Joint 4 of every point; a linear move between two of them turns it by well under a degree.
constexpr double kJointFour = 40.0;
constexpr double kJointFourBand = 2.0;

// The largest and smallest joint 4 value robot 1's cycle commanded, every cycle's, read from
// the host service while the test runs.
class JointFourRecord {
public:
    bool start(int port) { return m_record.start(port, kWaitMs); }
    void stop() { m_record.stop(); }
    size_t count() { return m_record.count(); }
    void reset()
    {
        m_record.locked([this] {
            m_min = HUGE_VAL;
            m_max = -HUGE_VAL;
        });
    }
    double smallest()
    {
        return m_record.locked([this] { return m_min; });
    }
    double largest()
    {
        return m_record.locked([this] { return m_max; });
    }

private:
    double m_min = HUGE_VAL;
    double m_max = -HUGE_VAL;
    // Last, so that its reader ends before the values it writes go.
    daemontest::CycleRecord m_record{"\"ACS\"", [this](const Json::Value& r) {
                                         if (r["ACS"].size() < 4) return;
                                         m_min = std::min(m_min, r["ACS"][3].asDouble());
                                         m_max = std::max(m_max, r["ACS"][3].asDouble());
                                     }};
};

// Robot 1's job: to P001, a short wait (the ring runs empty, the arm stands), then a long slow
// move away and back, every point with joints 4 to 6 at 40, 50, 60: a linear one to P002, or
// a joint one with joint 1 turning far to P003 (a joint move is planned much faster per point).
std::string launchJob(const std::string& name, bool linear)
{
    const std::string way =
        linear ? " V = 5 mm/s PL = 0 ACC = 50 DEC = 50 0\n" : " VJ = 1 % PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string move = linear ? "MOVL " : "MOVJ ";
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
           "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
           "P003 = 0,0,0,0,0,0,0,-60,25,35,40,50,60,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
           "TIMER T = 0.1\n" +
           move + (linear ? "P002" : "P003") + way + move + "P001" + way + "END\n";
}

constexpr int kMoveLine = 3;  // the long move after the wait

class StopAtLaunchDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LAUNCHL.JBR"), launchJob("LAUNCHL", true)));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LAUNCHJ.JBR"), launchJob("LAUNCHJ", false)));
    }

    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
        ASSERT_TRUE(record.start(daemontest::kHostPort)) << "no cycle record\n" << logSinceLaunch();
        setMode(2);
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2603, mark, [](const Json::Value& v) { return v["speed"].asInt() == 100; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() >= 1; },
            kWaitMs))
            << logSinceLaunch();
    }

    // Waits, polling the received frames closely, for the job's report of line after mark.
    bool lineReported(size_t mark, int line, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pendant.keepAlive();
            const std::vector<pendanttest::Frame> all = pendant.frames();
            for (size_t i = mark; i < all.size(); ++i)
                if (all[i].command == 0x3501 && parse(all[i].data)["num"].asInt() == line) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    JointFourRecord record;
};

// A pause (then a clear) and a stop (type 2) sent a few milliseconds after the long move's
// line is reported, for a linear and a joint move, at delays across the move's calculation:
// no error stop, joint 4 never leaves the band around where the arm stands, and the job
// starts again after each.
TEST_F(StopAtLaunchDaemon, AStopAsAMovesCalculationBeginsStartsWhereTheArmIs)
{
    start();
    if (HasFatalFailure()) return;
    struct Case {
        const char* job;
        int type;  // of the stop request: 1 pause, 2 stop
    };
    const Case cases[] = {{"LAUNCHL", 1}, {"LAUNCHL", 2}, {"LAUNCHJ", 1}, {"LAUNCHJ", 2}};
    // The calculation task starts about 3 ms after the line's report and plans for some 30 ms
    // on an idle machine; a loaded one stretches both.
    const int delaysMs[] = {3, 6, 10, 15, 20, 30};
    for (const Case& c : cases) {
        for (int delay : delaysMs) {
            SCOPED_TRACE(std::string(c.job) + " type " + std::to_string(c.type) + " after " + std::to_string(delay) +
                         " ms");
            const size_t mark = pendant.count();
            // A start that comes while the last stop still winds down is not taken: ask again.
            bool started = false;
            for (int attempt = 0; attempt < 6 && !started; ++attempt) {
                ASSERT_TRUE(pendant.send(0x2501, std::string(R"({"robot":1,"jobname":")") + c.job +
                                                     R"(","suffixname":".JBR","line":1,"index":1})"));
                started = jobStatusSeen(mark, 2, 4000);
            }
            ASSERT_TRUE(started) << logSinceLaunch();
            // The wait's line: the arm stands at P001 (the first run comes from the cell's home).
            ASSERT_TRUE(lineReported(mark, kMoveLine - 1, 60000)) << logSinceLaunch();
            record.reset();
            ASSERT_TRUE(lineReported(mark, kMoveLine, kWaitMs)) << logSinceLaunch();
            // The stimulus lands inside the calculation, not a wait for a condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":)" + std::to_string(c.type) + "}"));
            if (c.type == 1) {
                ASSERT_TRUE(jobStatusSeen(mark, 1, kWaitMs)) << logSinceLaunch();
                ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
            }
            ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();
            // The commands of the stop's last cycles reach the record.
            const size_t seen = record.count();
            ASSERT_TRUE(daemontest::waitFor([&] { return record.count() > seen + 100; }, kWaitMs));
            EXPECT_TRUE(messagesOf(mark, 0x2421).empty());
            EXPECT_GT(record.smallest(), kJointFour - kJointFourBand);
            EXPECT_LT(record.largest(), kJointFour + kJointFourBand);
            if (HasFailure()) {
                // The log writer lags the daemon: the stop's lines come a moment later.
                (void)daemontest::waitFor([&] { return logCount("停止段计算结束") > 0; }, 5000);
                ADD_FAILURE() << logSinceLaunch();
                return;
            }
        }
    }
    pendant.disconnect();
    record.stop();
    stopDaemon();
}

// --- A pause or a stop at the launch, judged on where the arm goes ---

// Joints 1 to 6 of the cycle's commands, every cycle's, with the daemon's clock.
struct CycleSample {
    double t = 0.0;  // seconds, the system clock
    double j[6] = {};
};

double realtimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

class ArmRecord {
public:
    bool start(int port) { return m_record.start(port, kWaitMs); }
    void stop() { m_record.stop(); }
    // Waits until the record holds a command of the time t or later; the pendant is kept linked.
    bool reaches(double t, int timeoutMs, daemontest::PendantSession& pendant)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return m_record.locked([&] { return !m_s.empty() && m_s.back().t >= t; });
            },
            timeoutMs);
    }
    std::vector<CycleSample> between(double from, double to)
    {
        return m_record.locked([&] {
            std::vector<CycleSample> out;
            for (const CycleSample& s : m_s)
                if (s.t >= from && s.t <= to) out.push_back(s);
            return out;
        });
    }
    CycleSample last()
    {
        return m_record.locked([&] { return m_s.empty() ? CycleSample{} : m_s.back(); });
    }
    void clear()
    {
        m_record.locked([&] { m_s.clear(); });
    }

private:
    std::vector<CycleSample> m_s;
    daemontest::CycleRecord m_record{"\"time\",\"ACS\"", [this](const Json::Value& r) {
                                         if (r["ACS"].size() < 6 || r["time"].size() < 2) return;
                                         CycleSample s;
                                         s.t = r["time"][0].asDouble() + 1e-9 * r["time"][1].asDouble();
                                         for (Json::ArrayIndex i = 0; i < 6; ++i) s.j[i] = r["ACS"][i].asDouble();
                                         m_s.push_back(s);
                                     }};
};

// The largest change of a joint across the samples (0 without two).
double largestSpread(const std::vector<CycleSample>& s)
{
    double spread = 0.0;
    for (const CycleSample& x : s)
        for (int i = 0; i < 6; ++i) spread = std::max(spread, std::fabs(x.j[i] - s.front().j[i]));
    return spread;
}

// How far the arm went after it first stood still for a tenth of a second (0 when it never did).
double movedAfterRest(const std::vector<CycleSample>& s)
{
    constexpr size_t kRestCycles = 100;
    size_t still = 0;
    for (size_t k = 1; k < s.size(); ++k) {
        still = largestSpread({s[k - 1], s[k]}) < 1e-9 ? still + 1 : 0;
        if (still == kRestCycles)
            return largestSpread(std::vector<CycleSample>(s.begin() + static_cast<long>(k), s.end()));
    }
    return 0.0;
}

std::string jointsText(const CycleSample& s)
{
    std::string out;
    for (double v : s.j) out += std::to_string(v) + " ";
    return out;
}

constexpr const char* kPoints =
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
    "P003 = 0,0,0,0,0,0,0,25,20,30,40,50,60,0\n";

// A job of these points with that body.
std::string jobOf(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" + kPoints +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// A job of the case: to P001 (from where the last one left the arm, or on the way from P003),
// then the launched move to P002 and back to P001.
std::string caseJob(const std::string& name, bool arriving, bool linear)
{
    const std::string out = linear ? "MOVL P002 V = 10 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                   : "MOVJ P002 VJ = 1 % PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string back = linear ? "MOVL P001 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                    : "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string lead = arriving ? "MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                      : "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                        "TIMER T = 0.1\n";
    return jobOf(name, lead + out + back);
}

// The cycle's word that a stop path came too late to take.
constexpr const char* kLateStopPath = "停止段未及时算出";

class HaltAtLaunchDaemon : public StopAtLaunchDaemon {
protected:
    void SetUp() override
    {
        StopAtLaunchDaemon::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The daemons of this fixture hold a launch at the step this file names.
        ASSERT_EQ(::setenv("ROBOTD_TEST_GATE", path("launch_gate").c_str(), 1), 0);
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"),
                                           jobOf("HOME", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
        for (bool arriving : {false, true})
            for (bool linear : {false, true})
                ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + jobName(arriving, linear) + ".JBR"),
                                                   caseJob(jobName(arriving, linear), arriving, linear)));
    }
    void TearDown() override
    {
        ::unsetenv("ROBOTD_TEST_GATE");
        StopAtLaunchDaemon::TearDown();
    }

    // Holds the next launch at the step (see the daemon's launch gate); "" lets it go.
    void setGate(const std::string& step) { ASSERT_TRUE(testsupport::writeFile(path("launch_gate"), step + "\n")); }
    // Waits for the daemon's word that robot 1's launch is held at the step (its count-th).
    bool gateHeld(const std::string& step, size_t count)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return logCount("测试闸门:机器人1停在" + step) >= count;
            },
            kWaitMs);
    }

    static std::string jobName(bool arriving, bool linear)
    {
        return std::string(arriving ? "ARRIVE" : "REST") + (linear ? "L" : "J");
    }

    void startRecorded()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
        ASSERT_TRUE(arm.start(daemontest::kHostPort)) << "no cycle record\n" << logSinceLaunch();
        setMode(2);
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2603, mark, [](const Json::Value& v) { return v["speed"].asInt() == 100; }, kWaitMs));
        servoOn();
    }

    // Starts the job (again while a stop still winds down: a stopped run's task ends with the
    // next start) and waits for it to run.
    size_t startRunning(const std::string& job, const std::string& extra = "")
    {
        const size_t mark = pendant.count();
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt) {
            EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":")" + job +
                                                 R"(","suffixname":".JBR","line":1,"index":1)" + extra + "}"));
            started = jobStatusSeen(mark, 2, 4000);
        }
        EXPECT_TRUE(started) << job << "\n" << logSinceLaunch();
        return mark;
    }

    // One case: the job started, the stop request (1 pause, 2 stop) sent delayMs after the
    // launched move's line is reported; the arm must be at rest within the stop's ramp (with
    // room for a loaded machine) and stay there; a pause is then continued and the job must
    // end at its last point.
    // gate: the launch's hand-over the request is sent at, held there until the daemon has
    // taken the request; none: delayMs after the line's report. "stopPath": delayMs after the
    // report, the stop path's calculation held until the cycle has found it late; the arm must
    // not move again once it has come to rest.
    void haltCase(bool arriving, bool linear, int type, int delayMs, const std::string& gate = "")
    {
        const bool stopPathHeld = gate == "stopPath";
        const bool launchHeld = !gate.empty() && !stopPathHeld;
        SCOPED_TRACE(jobName(arriving, linear) + (type == 1 ? " pause" : " stop") +
                     (launchHeld ? " held at " + gate : " after " + std::to_string(delayMs) + " ms") +
                     (stopPathHeld ? ", its path held" : ""));
        const std::string job = jobName(arriving, linear);
        if (!arriving) {
            // The arm stands at P001 as the job begins: its first move has nothing to do.
            const size_t home = startRunning("HOME");
            ASSERT_FALSE(HasFailure());
            ASSERT_TRUE(jobStatusSeen(home, 0, 60000)) << logSinceLaunch();
        }
        const size_t held = logCount("测试闸门:机器人1停在" + gate) + 1;
        const size_t taken = logCount("robotJobStop end") + 1;
        // The job's first move has nothing to do: the launched move is the first one planned.
        if (launchHeld) setGate(gate);
        const size_t mark = startRunning(job);
        ASSERT_FALSE(HasFailure());
        const int moveLine = 3;
        if (launchHeld) {
            ASSERT_TRUE(gateHeld(gate, held)) << logSinceLaunch();
        } else {
            ASSERT_TRUE(lineReported(mark, moveLine, 60000)) << logSinceLaunch();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        }
        const size_t late = logCount(kLateStopPath);
        if (stopPathHeld) setGate(gate);
        const double requestedAt = realtimeNow();
        double sentAt = requestedAt;
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":)" + std::to_string(type) + "}"));
        if (launchHeld) {
            ASSERT_TRUE(daemontest::waitFor([&] { return logCount("robotJobStop end") >= taken; }, kWaitMs))
                << logSinceLaunch();
            // The stop's ramp begins as the launch goes on.
            sentAt = realtimeNow();
            setGate("");
        }
        if (stopPathHeld) {
            ASSERT_TRUE(gateHeld(gate, held)) << logSinceLaunch();
            // Not a fatal wait: held on, the arm's motion shows what the cycle did instead.
            EXPECT_TRUE(daemontest::waitFor(
                [&] {
                    pendant.keepAlive();
                    return logCount(kLateStopPath) > late;
                },
                kWaitMs))
                << logSinceLaunch();
            // The stop is planned again as the calculation goes on.
            sentAt = realtimeNow();
            setGate("");
        }
        ASSERT_TRUE(jobStatusSeen(mark, type == 1 ? 1 : 0, kWaitMs)) << logSinceLaunch();
        // The stop ramp is 0.25 s; the rest of the first second is for a loaded machine.
        const double restFrom = sentAt + 1.0;
        const double restTo = sentAt + 2.0;
        ASSERT_TRUE(arm.reaches(restTo, kWaitMs, pendant)) << logSinceLaunch();
        const std::vector<CycleSample> still = arm.between(restFrom, restTo);
        ASSERT_GT(still.size(), 100u);
        EXPECT_LT(largestSpread(still), 1e-9)
            << "moving from " << jointsText(still.front()) << " to " << jointsText(still.back());
        if (stopPathHeld) {
            EXPECT_LT(movedAfterRest(arm.between(requestedAt, restTo)), 1e-9);
        }
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty());
        if (HasFailure() || type != 1) {
            if (HasFailure()) ADD_FAILURE() << logSinceLaunch();
            return;
        }
        const size_t resumed = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":")" + job +
                                             R"(","suffixname":".JBR","line":1,"index":1,"continueRun":1})"));
        ASSERT_TRUE(jobStatusSeen(resumed, 2, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(resumed, 0, 90000)) << logSinceLaunch();
        const double endedAt = realtimeNow();
        ASSERT_TRUE(arm.reaches(endedAt, kWaitMs, pendant));
        const CycleSample end = arm.last();
        const double p001[6] = {10, 20, 30, 40, 50, 60};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(end.j[i], p001[i], 1e-3) << "joint " << i + 1;
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty());
        if (HasFailure()) ADD_FAILURE() << logSinceLaunch();
        arm.clear();
    }

    void haltTable(bool arriving, bool linear)
    {
        startRecorded();
        if (HasFatalFailure()) return;
        for (int type : {1, 2})
            for (int delay : {2, 4, 6, 15, 30}) {
                haltCase(arriving, linear, type, delay);
                if (HasFailure()) return;
            }
        pendant.disconnect();
        arm.stop();
        stopDaemon();
    }

    ArmRecord arm;
};

// A continue sent while a pause still brakes a joint move (at once, and 0.1 s and 0.2 s after
// the pause; the stop takes a quarter of a second): it is taken once the arm is at rest, and the
// job runs to its end.
TEST_F(HaltAtLaunchDaemon, AContinueWhileThePauseBrakesIsTakenAtRest)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/BRAKE.JBR"), jobOf("BRAKE",
                                                               "MOVJ P003 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                               "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
    startRecorded();
    if (HasFatalFailure()) return;
    for (int delay : {0, 100, 200}) {
        SCOPED_TRACE("continue " + std::to_string(delay) + " ms after the pause");
        const size_t mark = startRunning("BRAKE");
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(lineReported(mark, 1, kWaitMs)) << logSinceLaunch();
        // Well into the move, at speed.
        const double lineAt = realtimeNow();
        ASSERT_TRUE(arm.reaches(lineAt + 0.5, kWaitMs, pendant));
        ASSERT_GT(largestSpread(arm.between(lineAt + 0.49, lineAt + 0.5)), 1e-4) << "not moving";
        const double pausedAt = realtimeNow();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const size_t resumed = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"BRAKE","suffixname":".JBR","line":1,"index":1,)"
                                         R"("continueRun":1})"));
        ASSERT_TRUE(jobStatusSeen(resumed, 2, kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(resumed, 0, 60000)) << logSinceLaunch();
        const double endedAt = realtimeNow();
        ASSERT_TRUE(arm.reaches(endedAt, kWaitMs, pendant));
        const CycleSample end = arm.last();
        const double p001[6] = {10, 20, 30, 40, 50, 60};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(end.j[i], p001[i], 1e-3) << "joint " << i + 1;
        // The arm came to rest between the pause and the end of the job, before it went on.
        const std::vector<CycleSample> after = arm.between(pausedAt, endedAt);
        double slowest = HUGE_VAL;
        for (size_t k = 1; k + 1 < after.size() && after[k].t < pausedAt + 1.5; ++k)
            slowest = std::min(slowest, std::fabs(after[k].j[0] - after[k - 1].j[0]));
        EXPECT_LT(slowest, 1e-6);
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty());
        if (HasFailure()) {
            ADD_FAILURE() << logSinceLaunch();
            return;
        }
        arm.clear();
    }
    pendant.disconnect();
    arm.stop();
    stopDaemon();
}

// The same, the request sent while the launch is held at each of its hand-overs: the slot
// counted before the calculation, its points written but not committed, committed before the
// cycle has taken them, and after the cycle's first point.
TEST_F(HaltAtLaunchDaemon, AtRestHeldAtEachHandOver)
{
    startRecorded();
    if (HasFatalFailure()) return;
    for (bool linear : {false, true})
        for (const char* gate : {"counted", "planned", "committed", "firstCycle"})
            for (int type : {1, 2}) {
                haltCase(false, linear, type, 0, gate);
                if (HasFailure()) return;
            }
    pendant.disconnect();
    arm.stop();
    stopDaemon();
}

// The stop path's calculation held past the ten points the cycle outputs meanwhile, as a
// loaded machine starves its task: a pause and a stop in the joint move launched as the arm
// arrives. The arm goes on along its path and stops from further on, and once at rest it stays
// there: it used to stop dead at speed, and the late path then moved it off its rest.
TEST_F(HaltAtLaunchDaemon, ALateStopPathLeavesTheArmAtRestOnceItStands)
{
    startRecorded();
    if (HasFatalFailure()) return;
    for (int type : {1, 2}) {
        haltCase(true, false, type, 30, "stopPath");
        if (HasFailure()) return;
    }
    pendant.disconnect();
    arm.stop();
    stopDaemon();
}

// An ending signal as a job's first move is launched from rest, sent on the run's status 2
// and while the launch is held at each of its hand-overs: the controller exits in order within
// its usual time, the drives left "operation enabled" for the end of their power-off, "ready
// to switch on" (status word 0x0231 masked 0x6F: 0x21), and the log says so and no more.
TEST_F(HaltAtLaunchDaemon, AnEndingSignalAtTheLaunchPowersTheDrivesOffInTime)
{
    struct Case {
        const char* gate;  // "" for the status-2 report
        int signal;
        const char* name;
    };
    const Case cases[] = {{"", SIGINT, "SIGINT"},          {"", SIGTERM, "SIGTERM"},
                          {"counted", SIGINT, "SIGINT"},   {"planned", SIGTERM, "SIGTERM"},
                          {"committed", SIGINT, "SIGINT"}, {"firstCycle", SIGINT, "SIGINT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (*c.gate ? std::string(" held at ") + c.gate : " on status 2"));
        setGate(c.gate);
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
        setMode(2);
        if (HasFatalFailure()) return;
        servoOn();
        if (HasFatalFailure()) return;
        // From the cell's home: the job's first move goes to P001.
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"RESTL","suffixname":".JBR","line":1,"index":1})"));
        if (*c.gate) {
            ASSERT_TRUE(gateHeld(c.gate, 1)) << logSinceLaunch();
        } else {
            ASSERT_TRUE(jobStatusSeen(mark, 2, kWaitMs)) << logSinceLaunch();
        }
        const pid_t pid = daemonPid();
        ASSERT_EQ(::kill(pid, c.signal), 0);
        // The hold ends once the exit has begun. Not waitForLog: its reaping of every child
        // would take the controller's status.
        const std::string begun = std::string("(") + c.name + "),控制器按序退出";
        int status = 0;
        bool ended = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!ended && logSinceLaunch().find(begun) == std::string::npos &&
               std::chrono::steady_clock::now() < until) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        setGate("");
        const auto released = std::chrono::steady_clock::now();
        ASSERT_TRUE(ended || waitDaemonEnd(pid, status, 60000)) << logSinceLaunch();
        const double exitSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count();
        pendant.disconnect();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        // Without the 5 s the power-off is given, with room for a loaded machine.
        EXPECT_LT(exitSec, 4.0);
        ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::processesIn(m_root).empty(); }, 15000));
        const std::string log = logSinceLaunch();
        EXPECT_EQ(log.find("退出:伺服未在"), std::string::npos) << log;
        EXPECT_EQ(log.find("未断电"), std::string::npos) << log;
        const std::string said = "退出:机器人1已断电(驱动器状态字";
        const size_t at = log.find(said);
        ASSERT_NE(at, std::string::npos) << log;
        std::istringstream words(log.substr(at + said.size(), log.find(')', at) - at - said.size()));
        int drives = 0;
        for (std::string w; words >> w; ++drives) {
            const unsigned long word = std::stoul(w, nullptr, 16);
            EXPECT_EQ(word & 0x6F, 0x21u) << w;
        }
        EXPECT_EQ(drives, 6);
        EXPECT_NE(log.find("退出:1台机器人已停止并断电"), std::string::npos);
        if (HasFailure()) return;
    }
}

TEST_F(HaltAtLaunchDaemon, AtRestLinear) { haltTable(false, true); }
TEST_F(HaltAtLaunchDaemon, AtRestJoint) { haltTable(false, false); }
TEST_F(HaltAtLaunchDaemon, ArrivingLinear) { haltTable(true, true); }
TEST_F(HaltAtLaunchDaemon, ArrivingJoint) { haltTable(true, false); }

}  // namespace
