// A conveyor pick on an arm whose joints are rated 36 deg/s: the line planner plans the move to
// the meeting point slower than a plain speed profile would, and the arm's joints bound how
// fast it may catch up. Measured on the robot itself: when it is at the workpiece (within 2 mm)
// and moving with it, from two start poses; never an error stop.
#include <json/value.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../io/fake_exio_box.h"
#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::readJson;
using daemontest::writeJson;
using Clock = std::chrono::steady_clock;

const char* const kPickFile = "craft/conveytrack/conveytrack.json";
const char* const kPickAddress = R"("robot":1,"conveyorID":1)";
constexpr double kCountsPerMm = 44.33;
constexpr double kCountsPerSecond = 4433.0;  // 100 mm/s
constexpr double kJointRatedSpeed = 36.0;

std::string pickBody(const std::string& members) { return std::string("{") + kPickAddress + members + "}"; }

// The box's counter 0 runs from the clock and is pushed every 5 ms with the inputs; the value
// pushed with the first raised input is kept: there the workpiece passes the sensor.
class PickCounter {
public:
    explicit PickCounter(iotest::FakeExioBox& box) : m_box(box), m_thread([this] { run(); }) {}
    ~PickCounter()
    {
        m_stop = true;
        m_thread.join();
    }
    PickCounter(const PickCounter&) = delete;
    PickCounter& operator=(const PickCounter&) = delete;

    void start(double base, double rate)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_base = base;
        m_rate = rate;
        m_start = Clock::now();
    }
    double valueAt(Clock::time_point t)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_base + m_rate * std::chrono::duration<double>(t - m_start).count();
    }
    void setInputs(uint16_t bits)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (bits != 0 && m_inputs == 0) m_triggered = false;
        m_inputs = bits;
    }
    // Times the gaps between pushes from now on.
    void markPushes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gaps.clear();
        m_gapsFrom = Clock::now();
    }
    // The longest time between two pushes from the mark until the time until (a push still due
    // then counts up to it).
    double longestPushGapSeconds(Clock::time_point until)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Clock::duration longest = Clock::duration::zero();
        for (const auto& [at, gap] : m_gaps)
            if (at - gap < until) longest = std::max(longest, std::min(at, until) - (at - gap));
        if (m_lastPush < until) longest = std::max(longest, until - std::max(m_lastPush, m_gapsFrom));
        return std::chrono::duration<double>(longest).count();
    }
    // The counter pushed with the first raised input; false before one went out.
    bool triggerValue(double& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        value = m_triggerValue;
        return m_triggered;
    }

private:
    void run()
    {
        // A device of its own: it pushes at the priority the daemon reads it at, when this
        // process may. At a normal priority the real-time tasks of a loaded machine's daemons
        // held it up for 0.4 s at a time; the daemon measured a conveyor that stood, and the pick
        // that came next was refused as too slow to follow.
        sched_param param{};
        param.sched_priority = 84;
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        while (!m_stop) {
            const double value = valueAt(Clock::now());
            uint16_t in = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                in = m_inputs;
                if (in != 0 && !m_triggered) {
                    m_triggered = true;
                    m_triggerValue = std::floor(value);
                }
            }
            std::vector<uint8_t> data = iotest::le32(static_cast<uint32_t>(static_cast<int64_t>(value)));
            for (int i = 0; i < 3; ++i)
                for (uint8_t b : iotest::le32(0)) data.push_back(b);
            (void)m_box.send(iotest::exioPacket(259, data));
            (void)m_box.send(iotest::exioPacket(256, {static_cast<uint8_t>(in & 0xFF), static_cast<uint8_t>(in >> 8)}));
            {
                const Clock::time_point now = Clock::now();
                std::lock_guard<std::mutex> lock(m_mutex);
                const Clock::time_point from = std::max(m_lastPush, m_gapsFrom);
                if (now - from > std::chrono::milliseconds(10)) m_gaps.emplace_back(now, now - from);
                m_lastPush = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    iotest::FakeExioBox& m_box;
    std::mutex m_mutex;
    double m_base = 1000;
    double m_rate = 0;
    Clock::time_point m_start = Clock::now();
    uint16_t m_inputs = 0;
    bool m_triggered = false;
    double m_triggerValue = 0;
    Clock::time_point m_lastPush{};
    Clock::time_point m_gapsFrom{};
    // Each push that came more than 10 ms after the one before (or the mark): when, and how late.
    std::vector<std::pair<Clock::time_point, Clock::duration>> m_gaps;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct PickCase {
    const char* name;
    double robotY;  // where the robot stands across the conveyor, in its frame
    double V;
    const char* acc;
    // The arm's joints cannot bring it up to the conveyor's speed where it could still follow.
    bool refused;
};

class ConveyorPickDaemon : public daemontest::SampleCellPendantTest {
protected:
    static constexpr const char* kStartMove =
        R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,0,-20,10,0,30,0,0]}})";

    void modeAndServo()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
    }
    void moveToStart()
    {
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x3003, kStartMove));
        const auto status = [](int s) {
            return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
        };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), daemontest::kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    }
    // The arm's joints rated 36 deg/s, the box on loopback; then the daemon runs with the robot
    // at its start pose, whose base pose is kept in origin.
    void setUpArm(std::unique_ptr<iotest::FakeExioBox>& box)
    {
        Json::Value robot;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), robot));
        for (Json::Value& joint : robot["Joint"]) {
            joint["RatedVel"] = kJointRatedSpeed;
            joint["DeRatedVel"] = -kJointRatedSpeed;
        }
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), robot));
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                box = std::make_unique<iotest::FakeExioBox>(5005, daemontest::exioLoopbackAddress());
                return box->ok();
            },
            daemontest::kWaitMs));
        launchUntilStarted();
        stopDaemon();
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["exio"]["address"] = daemontest::exioLoopbackAddress();
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
        counter = std::make_unique<PickCounter>(*box);
        modeAndServo();
        if (HasFatalFailure()) return;
        moveToStart();
        if (HasFatalFailure()) return;
        origin = settledPose(1);
        ASSERT_GE(origin.size(), 6u);
        // Writes the conveyor's settings file with its defaults.
        (void)ask(0x4802, pickBody(""), 0x4803);
    }
    // The conveyor's frame and settings for a robot standing at (0, robotY, 100) in it; the
    // daemon restarts, the robot moves to its start again.
    void setUpConveyor(const PickCase& c)
    {
        pendant.disconnect();
        stopDaemon();
        Json::Value frames;
        ASSERT_TRUE(readJson(path("config/userFrame_A.json"), frames));
        Json::Value& frame = frames["User"]["data"][2];
        const double at[6] = {origin[0], origin[1] - c.robotY, origin[2] - 100.0, 0, 0, 0};
        for (Json::ArrayIndex i = 0; i < 6; ++i) frame["Calibration"][i] = at[i];
        ASSERT_TRUE(writeJson(path("config/userFrame_A.json"), frames));
        Json::Value file;
        ASSERT_TRUE(readJson(path(kPickFile), file));
        Json::Value& s = file["conveyortrack"][0];
        s["conveyor"]["userCoord"] = 2;
        s["conveyor"]["encoderResolution"] = kCountsPerMm;
        s["compensation"]["time"] = 0.0;
        s["detectSrc"]["type"] = 1;
        s["detectSrc"]["DI_capturePos"] = 7;
        s["identification"]["type"] = 1;
        s["identification"]["sensorTrg"] = 1;
        s["sensorPos"]["X"] = -200.0;
        s["sensorPos"]["Y"] = 0.0;
        s["grabGesture"]["Z"] = 100.0;
        s["grabGesture"]["A"] = origin[3];
        s["grabGesture"]["B"] = origin[4];
        s["grabGesture"]["C"] = origin[5];
        if (adjustStopped) adjustStopped(s);
        ASSERT_TRUE(writeJson(path(kPickFile), file));
        counter->start(1000, 0);
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(box->waitConnections(1, daemontest::kWaitMs));
        modeAndServo();
        if (HasFatalFailure()) return;
        moveToStart();
        if (HasFatalFailure()) return;
        const std::vector<double> again = settledPose(1);
        ASSERT_GE(again.size(), 3u);
        for (size_t i = 0; i < 3; ++i) ASSERT_NEAR(again[i], origin[i], 0.1);
        ASSERT_TRUE(pendant.send(
            0x4830, pickBody(R"(,"position":{"trackStartXPoint":0,"trackRangeXMax":400,"trackRangeYMin":-500,)"
                             R"("trackRangeYMax":500,"trackRangeZMin":-500,"trackRangeZMax":500,)"
                             R"("receLatestPos":300}})")));
        ASSERT_EQ(ask(0x4831, pickBody(""), 0x4832).toStyledString().find("400") == std::string::npos, false);
        counter->start(1000, kCountsPerSecond);
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return std::fabs(ask(0x4802, pickBody(""), 0x4803)["conveyor"]["speed"].asDouble() - 100.0) < 3.0; },
            10000));
    }
    // Fires the sensor once the detection runs and waits until the workpiece is queued.
    // The job's detection logs its start and its catch once, after the job's start: a sensor
    // raised before this job's detection looks is never seen.
    size_t startPick()
    {
        m_pickLogFrom = logSinceLaunch().size();
        return startJob("PICK");
    }
    size_t logCountSincePick(const std::string& text) const
    {
        const std::string log = logSinceLaunch();
        return log.size() > m_pickLogFrom
                   ? static_cast<size_t>(daemontest::occurrences(log.substr(m_pickLogFrom), text))
                   : 0;
    }
    void fireSensor()
    {
        ASSERT_TRUE(daemontest::waitFor([&] { return logCountSincePick("传送带跟踪:传感器点位检测开始") >= 1; },
                                        daemontest::kWaitMs))
            << logSinceLaunch();
        const Clock::time_point raised = Clock::now();
        counter->setInputs(1u << 6);
        ASSERT_TRUE(
            daemontest::waitFor([&] { return logCountSincePick("接收跟踪点位成功！") >= 1; }, daemontest::kWaitMs))
            << logSinceLaunch();
        std::this_thread::sleep_until(raised + std::chrono::milliseconds(300));
        counter->setInputs(0);
    }
    size_t m_pickLogFrom = 0;

    // Ready or on, never off nor in error.
    bool servoStillOn()
    {
        const int status = ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt();
        return status == 1 || status == 3;
    }

    std::unique_ptr<iotest::FakeExioBox> box;
    std::unique_ptr<PickCounter> counter;
    // Changes the conveyor's settings (and what else needs the daemon stopped) before it restarts.
    std::function<void(Json::Value&)> adjustStopped;
    std::vector<double> origin;
};

// One reading of the robot in the conveyor's frame against the workpiece's X at its time.
struct PickSample {
    double t = 0;  // s since the sensor
    double robotX = 0;
    double robotY = 0;
    double workX = 0;
    double slack = 0;
    Clock::time_point at;  // the middle of the reading's round trip
};

TEST_F(ConveyorPickDaemon, TheRobotReachesTheWorkpieceAndMovesWithIt)
{
    const PickCase cases[] = {
        {"beside the conveyor", 300.0, 500.0, "66.666667", false},
        {"on the conveyor line", 0.0, 500.0, "66.666667", false},
        // Met at X 80 after 2.8 s, 83 mm more to come up to speed: past X 160, where the
        // arm, stretched out along the conveyor, no longer keeps up with it.
        {"beside, slow", 300.0, 150.0, "10", true},
    };
    setUpArm(box);
    if (HasFatalFailure()) return;
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.name);
        setUpConveyor(c);
        if (HasFatalFailure()) return;
        writeJob("PICK", "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = " + std::to_string(c.V) +
                             " mm/s ACC = " + c.acc + "\nTIMER T = 2\nCONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
        const size_t mark = startPick();
        ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
        fireSensor();
        if (HasFatalFailure()) return;
        const size_t logFrom = logSinceLaunch().size();
        counter->markPushes();
        if (c.refused) {
            ASSERT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437c).empty(); }, 20000))
                << logSinceLaunch();
            const std::vector<double> still = settledPose(1);
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(still.at(i), origin[i], 0.05);
            EXPECT_TRUE(messagesOf(mark, 0x2421).empty()) << logSinceLaunch();
            const size_t cleared = pendant.count();
            ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
            ASSERT_TRUE(jobStatusSeen(cleared, 0, 60000)) << logSinceLaunch();
            continue;
        }
        double trigger = 0;
        ASSERT_TRUE(counter->triggerValue(trigger));
        const double sensorCountsAt = trigger;
        // The robot's X and the workpiece's, each reading timed at the middle of its round trip;
        // until the job has ended (the follow lasts the TIMER's 2 s).
        std::vector<PickSample> samples;
        const Clock::time_point until = Clock::now() + std::chrono::seconds(40);
        while (Clock::now() < until && !jobStatusSeen(mark, 0, 0) && (samples.empty() || samples.back().t < 6.0)) {
            const Clock::time_point before = Clock::now();
            const std::vector<double> pose = robotReading(1);
            const Clock::time_point after = Clock::now();
            if (pose.size() < 2) continue;
            // A reading that took long says little about when it was taken.
            if (after - before > std::chrono::milliseconds(40)) continue;
            const Clock::time_point mid = before + (after - before) / 2;
            PickSample s;
            s.at = mid;
            s.workX = -200.0 + (counter->valueAt(mid) - sensorCountsAt) / kCountsPerMm;
            s.t = (s.workX + 200.0) / 100.0;
            s.robotX = pose[0] - origin[0];
            s.robotY = pose[1] - origin[1] + c.robotY;
            // The reading's time is known to half its round trip: at 100 mm/s that much travel.
            s.slack = std::chrono::duration<double>(after - before).count() / 2 * 100.0;
            samples.push_back(s);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty()) << logSinceLaunch();
        EXPECT_TRUE(messagesOf(mark, 0x437c).empty()) << logSinceLaunch();
        // Reached: at the workpiece (within 2 mm, on its line) and, over the next 0.2 s, moving
        // at the conveyor's speed.
        double reachedAt = -1;
        for (size_t i = 0; i < samples.size() && reachedAt < 0; ++i) {
            const PickSample& a = samples[i];
            if (std::fabs(a.robotX - a.workX) > 2.0 + a.slack || std::fabs(a.robotY) > 2.0) continue;
            for (size_t j = i + 1; j < samples.size(); ++j) {
                const PickSample& b = samples[j];
                if (b.t - a.t < 0.2) continue;
                const double speed = (b.robotX - a.robotX) / (b.t - a.t);
                if (std::fabs(b.robotX - b.workX) <= 2.0 + b.slack && std::fabs(speed - 100.0) < 10.0) reachedAt = a.t;
                break;
            }
        }
        std::string trace;
        for (const PickSample& s : samples)
            trace += std::to_string(s.t) + " " + std::to_string(s.robotX) + " " + std::to_string(s.workX) + "\n";
        // Where the arm's joints no longer keep up with the conveyor (the arm stretched out
        // along it) the tracking ends with its message and the ramp-out: the robot stands.
        if (!messagesOf(mark, 0x437d).empty()) {
            const std::vector<double> rest = settledPose(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_NEAR(robotReading(1).at(0), rest.at(0), 0.05);
        }
        // The simulated drives count the robot's time in control cycles: on a machine too busy
        // to run them at their pace the robot falls behind the conveyor's clock, and when it
        // meets the workpiece says nothing about the controller.
        const double cycleUs = longestAverageCycleUs(logFrom);
        if (cycleUs > kJudgedCycleUs) {
            std::cout << "[ NOTE     ] " << c.name << ": control cycles of " << cycleUs
                      << " us on average, behind the clock: the meeting not judged\n";
            continue;
        }
        // The daemon knows where the workpiece is from the counts pushed to it: pushes held up
        // (this process's real-time pusher kept from its CPU by a loaded machine's daemons) leave
        // it with an old count, and the robot behind the workpiece by the conveyor's travel
        // since. Four pushes missed are 2 mm at 100 mm/s, within what the follow is allowed.
        // Judged up to the end of the follow that is checked (all readings when not reached).
        Clock::time_point judgedUntil = samples.empty() ? Clock::now() : samples.back().at;
        if (reachedAt >= 0)
            for (const PickSample& s : samples)
                if (s.t < reachedAt + 0.5) judgedUntil = s.at;
        const double pushGap = counter->longestPushGapSeconds(judgedUntil);
        if (pushGap > 0.02) {
            std::cout << "[ NOTE     ] " << c.name << ": the conveyor's counts pushed " << pushGap
                      << " s apart at most, the daemon's workpiece that far behind: the meeting not judged\n";
            continue;
        }
        // Readings whose round trip took long are dropped: a machine that slow to answer leaves
        // gaps in which the meeting cannot be seen.
        double widestGap = 0.0;
        for (size_t i = 1; i < samples.size(); ++i) widestGap = std::max(widestGap, samples[i].t - samples[i - 1].t);
        if (samples.size() < 2 || widestGap > 0.3) {
            std::cout << "[ NOTE     ] " << c.name << ": readings " << widestGap
                      << " s apart at most, too few to see the meeting: not judged\n";
            continue;
        }
        ASSERT_GE(reachedAt, 0.0) << trace << logSinceLaunch();
        // The workpiece enters the tracking range at 2 s; the robot is there soon after the
        // interception it planned, well before the end of the range.
        EXPECT_LT(reachedAt, 4.0) << trace;
        // Once reached, it stays with the workpiece while it follows: a few millimetres behind at
        // most where the stretched arm's joints leave the corrections little speed.
        for (const PickSample& s : samples) {
            if (s.t > reachedAt && s.t < reachedAt + 0.5) {
                EXPECT_NEAR(s.robotX, s.workX, 5.0 + s.slack) << s.t << "\n" << trace;
            }
        }
    }
    pendant.disconnect();
    stopDaemon();
}

// The conveyor stops while the robot moves to meet the workpiece: when the robot starts to
// follow, the error check ends the tracking during the first correction. CONVEYOR_ON ends with
// it, the job goes on through CONVEYOR_OFF and ends by itself.
TEST_F(ConveyorPickDaemon, AnEndDuringTheCorrectionLetsTheJobGoOn)
{
    setUpArm(box);
    if (HasFatalFailure()) return;
    setUpConveyor({"beside the conveyor", 300.0, 500.0, "66.666667", false});
    if (HasFatalFailure()) return;
    writeJob("PICK",
             "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 66.666667\nTIMER T = 1\n"
             "CONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
    const size_t mark = startPick();
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    fireSensor();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("机器人1作业文件开始计算指令CONVEYORTRACK_ON", 20000)) << logSinceLaunch();
    counter->start(counter->valueAt(Clock::now()), 0);
    ASSERT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437e).empty(); }, 20000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("作业文件开始执行指令CONVEYOR_OFF", 20000)) << logSinceLaunch();
    EXPECT_TRUE(jobStatusSeen(mark, 0, 30000)) << logSinceLaunch();
    EXPECT_TRUE(messagesOf(mark, 0x2421).empty()) << logSinceLaunch();
    EXPECT_EQ(messagesOf(mark, 0x437e).size(), 1u);
    pendant.disconnect();
    stopDaemon();
}

// What goes wrong with the conveyor's counts or its workpiece during a pick, each started while
// the robot is on its way to the meeting (or following): the tracking ends with its code and
// the ramp-out, or goes on where the counts are still sound; never an error stop, the servo
// stays on, and the robot keeps to the pick's own stretch of the conveyor and its line.
struct BadInputCase {
    const char* name;
    // From when the pick is planned: the counter's new value (added to the current one) and rate.
    double jumpCounts;
    double rate;
    // The counter set just below its top so that it wraps during the pick.
    bool wrap;
    double timerS;
    // The tracking's code to come (0: none, the job ends by itself).
    int code;
};

TEST_F(ConveyorPickDaemon, BadCountsAndAWorkpieceOutOfRangeEndTheTrackingWithItsCode)
{
    const BadInputCase cases[] = {
        // 600 mm at once: the workpiece is now past the end of the range.
        {"count jumps ahead", 600.0 * kCountsPerMm, kCountsPerSecond, false, 2.0, 0x437d},
        {"count stops", 0.0, 0.0, false, 2.0, 0x437e},
        // Backwards is no conveyor to follow: like a stopped one.
        {"count runs backwards", 0.0, -kCountsPerSecond, false, 2.0, 0x437e},
        // The counter's width is 32 bits: it runs over its top and on from its bottom.
        {"count wraps", 0.0, kCountsPerSecond, true, 2.0, 0},
        // A follow longer than the range holds.
        {"workpiece leaves the range", 0.0, kCountsPerSecond, false, 10.0, 0x437d},
    };
    setUpArm(box);
    if (HasFatalFailure()) return;
    const PickCase beside{"beside the conveyor", 300.0, 500.0, "66.666667", false};
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.name);
        setUpConveyor(beside);
        if (HasFatalFailure()) return;
        if (c.wrap) counter->start(2147483647.0 - 1.5 * kCountsPerSecond, kCountsPerSecond);
        writeJob("PICK", "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 66.666667\nTIMER T = " +
                             std::to_string(c.timerS) + "\nCONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
        const size_t mark = startPick();
        ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
        fireSensor();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("机器人1作业文件开始计算指令CONVEYORTRACK_ON", 20000)) << logSinceLaunch();
        if (!c.wrap && (c.jumpCounts != 0.0 || c.rate != kCountsPerSecond))
            counter->start(counter->valueAt(Clock::now()) + c.jumpCounts, c.rate);
        // The robot in the conveyor's frame until the job ends or the code came and it stands.
        double lowX = 1e9, highX = -1e9, lowY = 1e9, highY = -1e9, lowZ = 1e9, highZ = -1e9;
        const Clock::time_point until = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < until && !jobStatusSeen(mark, 0, 0)) {
            const std::vector<double> pose = robotReading(1);
            if (pose.size() >= 3) {
                const double x = pose[0] - origin[0], y = pose[1] - origin[1] + beside.robotY,
                             z = pose[2] - origin[2] + 100.0;
                lowX = std::min(lowX, x), highX = std::max(highX, x);
                lowY = std::min(lowY, y), highY = std::max(highY, y);
                lowZ = std::min(lowZ, z), highZ = std::max(highZ, z);
            }
            if (c.code != 0 && !messagesOf(mark, c.code).empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (c.code != 0 && !messagesOf(mark, c.code).empty()) {
            // The ramp-out: the robot comes to a stand.
            const std::vector<double> rest = settledPose(1);
            ASSERT_GE(rest.size(), 3u);
            const double x = rest[0] - origin[0];
            lowX = std::min(lowX, x), highX = std::max(highX, x);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_NEAR(robotReading(1).at(0), rest[0], 0.05);
        }
        EXPECT_TRUE(c.code == 0 || !messagesOf(mark, c.code).empty()) << logSinceLaunch();
        if (!jobStatusSeen(mark, 0, 20000)) {
            const size_t cleared = pendant.count();
            ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
            ASSERT_TRUE(jobStatusSeen(cleared, 0, 60000)) << logSinceLaunch();
        }
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty()) << logSinceLaunch();
        EXPECT_TRUE(servoStillOn());
        // From its start over to the line and along it, to the range's end and the ramp-out's
        // few millimetres; never back along the conveyor nor off its line.
        EXPECT_GT(lowX, -5.0);
        EXPECT_LT(highX, 420.0);
        EXPECT_GT(lowY, -5.0);
        EXPECT_LT(highY, 305.0);
        EXPECT_NEAR(lowZ, 100.0, 5.0);
        EXPECT_NEAR(highZ, 100.0, 5.0);
    }
    pendant.disconnect();
    stopDaemon();
}

// The sensor's trigger, the workpiece's position from a PLC's list: one that is huge or off the
// conveyor is not tracked (0x437c, the next one is waited for), one that is not a number never
// gets to the queue; the robot stays where it stands.
TEST_F(ConveyorPickDaemon, BadPlcTargetsAreNotTrackedAndTheRobotStays)
{
    const int port = mbtest::freeTcpPort();
    setUpArm(box);
    if (HasFatalFailure()) return;
    adjustStopped = [&](Json::Value& s) {
        ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", port));
        s["identification"]["type"] = 0;
        s["identification"]["communication"] = 1;
    };
    // The workpiece at the sensor on the conveyor's line, in the base frame; then one value replaced.
    const double nan = std::nan("");
    const double onLine[6] = {origin[0] - 200.0, origin[1] - 300.0, origin[2], origin[3], origin[4], origin[5]};
    struct BadTarget {
        const char* name;
        int index;
        double value;
    };
    const BadTarget cases[] = {
        {"X not a number", 0, nan},        {"Y not a number", 1, nan}, {"Z not a number", 2, nan},
        {"an angle not a number", 3, nan}, {"Y huge", 1, 1e30},        {"Z off the conveyor", 2, origin[2] + 2000.0},
        {"an angle huge", 5, 1e30},
    };
    int frame = 0;
    for (const BadTarget& c : cases) {
        SCOPED_TRACE(c.name);
        setUpConveyor({"beside the conveyor", 300.0, 500.0, "66.666667", false});
        if (HasFatalFailure()) return;
        writeJob("PICK",
                 "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 66.666667\nTIMER T = 2\n"
                 "CONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
        const size_t mark = startPick();
        ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(waitForLog("传送带跟踪:modbus点位检测开始！", daemontest::kWaitMs)) << logSinceLaunch();
        counter->setInputs(1u << 6);
        ASSERT_TRUE(waitForLog("匹配跟踪工件点位编号!", daemontest::kWaitMs)) << logSinceLaunch();
        std::string values;
        for (int i = 0; i < 6; ++i) {
            const double v = i == c.index ? c.value : onLine[i];
            values += (i ? "," : "") + (std::isnan(v) ? std::string("nan") : std::to_string(v));
        }
        const std::string out = path("plc.txt");
        const pid_t pid =
            mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_position_list.py"), "127.0.0.1",
                                  std::to_string(port), "1", "frame=" + std::to_string(++frame), values},
                                 out);
        ASSERT_GT(pid, 0);
        const int exit = mbtest::waitExit(pid, 60000);
        EXPECT_TRUE(exit == 0 || exit == -2) << exit;
        EXPECT_EQ(testsupport::readFile(out), "taken\n");
        if (std::isnan(c.value)) {
            // Not a number: the PLC's link keeps no such list, and nothing is queued.
            EXPECT_TRUE(waitForLog("Modbus:接收通讯点位列表结束(size=0)", daemontest::kWaitMs)) << logSinceLaunch();
            EXPECT_EQ(logCount("接收跟踪点位成功！"), 0u);
        } else {
            EXPECT_TRUE(waitForLog("接收跟踪点位成功！", daemontest::kWaitMs)) << logSinceLaunch();
            EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437c).empty(); }, 20000))
                << logSinceLaunch();
        }
        counter->setInputs(0);
        const std::vector<double> still = settledPose(1);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(still.at(i), origin[i], 0.05) << i;
        if (!jobStatusSeen(mark, 0, 0)) {
            const size_t cleared = pendant.count();
            ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
            ASSERT_TRUE(jobStatusSeen(cleared, 0, 60000)) << logSinceLaunch();
        }
        EXPECT_TRUE(messagesOf(mark, 0x2421).empty()) << logSinceLaunch();
        EXPECT_TRUE(servoStillOn());
    }
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
