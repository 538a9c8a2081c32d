// Jogs against a soft limit on the sample cell: joint 1's positive limit is brought down to
// 4 degrees, and every joint value the cycle commands is read back through the host
// service's per-cycle record, so the test sees the largest value ever sent to the drives,
// not just where the arm came to rest.
#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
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

constexpr double kLimit = 4.0;  // joint 1's positive soft limit in this test
// Rounding of a commanded value on its way through the record and its JSON text.
constexpr double kRounding = 1e-6;

// Robot 1's commanded joint 1 values, every cycle's, read from the host service while it runs.
class CommandRecord {
public:
    bool start(int port) { return m_record.start(port, kWaitMs); }
    void stop() { m_record.stop(); }

    // Forgets the values seen so far: the next ones are those of a new case.
    void reset()
    {
        m_record.locked([this] { m_max = -HUGE_VAL; });
    }
    // The largest joint 1 value commanded since the last reset.
    double largestJointOne()
    {
        return m_record.locked([this] { return m_max; });
    }
    // The longest time between two records (seconds): the record holds the last 1000 cycles
    // (1 s), so a gap of that length would mean records were lost before they were read.
    double longestGap()
    {
        return m_record.locked([this] { return m_longestGap; });
    }

private:
    double m_max = -HUGE_VAL;
    double m_lastAt = 0.0;
    double m_longestGap = 0.0;
    // Last, so that its reader ends before the values it writes go.
    daemontest::CycleRecord m_record{"\"time\",\"ACS\"", [this](const Json::Value& r) {
                                         if (r["ACS"].empty()) return;
                                         m_max = std::max(m_max, r["ACS"][0].asDouble());
                                         const double at = r["time"][0].asDouble() + r["time"][1].asDouble() * 1e-9;
                                         if (m_lastAt > 0.0) m_longestGap = std::max(m_longestGap, at - m_lastAt);
                                         m_lastAt = at;
                                     }};
};

class JogLimitDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Json::Value model;
        ASSERT_TRUE(daemontest::readJson(path("config/Robot_A.json"), model));
        model["Joint"][0]["PosSWLimit"] = kLimit;
        ASSERT_TRUE(daemontest::writeJson(path("config/Robot_A.json"), model));
    }

    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
        ASSERT_TRUE(record.start(daemontest::kHostPort)) << "no cycle record\n" << logSinceLaunch();
        setMode(0);
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
        press();
    }

    void setMode(int mode)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, "{\"mode\":" + std::to_string(mode) + "}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [mode](const Json::Value& v) { return v["mode"].asInt() == mode; }, kWaitMs));
    }

    // Deadman pressed: servo running.
    void press()
    {
        // A press counts only once a release has run its servo-off sequence.
        release();
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
    }
    // Deadman released, and its servo-off sequence run.
    void release()
    {
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs));
        ASSERT_TRUE(
            daemontest::waitFor([&] { return ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() == 1; }, kWaitMs))
            << logSinceLaunch();
    }

    double jointOne()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        EXPECT_GE(at["pos"].size(), 6u) << logSinceLaunch();
        return at["pos"].size() > 0 ? at["pos"][0].asDouble() : 0.0;
    }

    void setJog(int coord, int speed)
    {
        ask(0x2201, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x2203);
        const Json::Value s = ask(0x2601, R"({"robot":1,"speed":)" + std::to_string(speed) + "}", 0x2603);
        EXPECT_EQ(s["speed"].asInt(), speed) << logSinceLaunch();
    }

    size_t jogsEnded() const { return logCount("机器人点动计算任务结果"); }

    // Presses the deadman (a stop at a limit switches the servo off as a release does), holds
    // the jog key (a command every 50 ms) until the jog ends by itself or ms pass, then lets it
    // go and waits until the jog has ended.
    void hold(int axis, int direction, int ms)
    {
        press();
        if (HasFatalFailure()) return;
        const size_t before = jogsEnded();
        const std::string key =
            R"({"axis":)" + std::to_string(axis) + R"(,"direction":)" + std::to_string(direction) + "}";
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_TRUE(pendant.send(0x2901, key));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (jogsEnded() > before) break;
        }
        EXPECT_TRUE(pendant.send(0x2902, R"({"axis":)" + std::to_string(axis) + "}"));
        EXPECT_TRUE(daemontest::waitFor([&] { return jogsEnded() > before; }, kWaitMs)) << logSinceLaunch();
    }

    // Jogs towards the limit until the jog stops there (0x2601); a jog that ends before, its
    // output having run dry on a loaded machine, is followed by another. False when none
    // reached the limit.
    bool jogToLimit(int axis)
    {
        const size_t mark = pendant.count();
        for (int attempt = 0; attempt < 5; ++attempt) {
            hold(axis, 1, 20000);
            if (HasFatalFailure()) return false;
            if (pendant.waitFrame(
                    0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2601; }, 2000))
                return true;
        }
        return false;
    }

    CommandRecord record;
};

// Joint and base-frame jogs towards joint 1's positive limit at low, middle and full jog
// speed: the joint comes to rest at the limit, no commanded value ever passes it, a jog
// further on from the limit does not move, and a jog back moves off it.
TEST_F(JogLimitDaemon, NoCommandedValuePassesTheLimitAtAnyJogSpeed)
{
    start();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        int coord;
        int axis;  // the key: joint 1, or y in the base frame (turns joint 1 positive)
        int speed;
    };
    for (const Case& c : {Case{"joint jog at 10 %", 0, 1, 10}, Case{"joint jog at 50 %", 0, 1, 50},
                          Case{"joint jog at 100 %", 0, 1, 100}, Case{"base-frame jog at 10 %", 1, 2, 10},
                          Case{"base-frame jog at 50 %", 1, 2, 50}, Case{"base-frame jog at 100 %", 1, 2, 100}}) {
        SCOPED_TRACE(c.name);
        // Back off the limit with joint 1, about 2 degrees at 10 % and more at higher speeds.
        setJog(0, c.speed);
        const double before = jointOne();
        // A jog that a loaded machine started late may end before it moved far: jog again.
        double backedOff = before;
        for (int attempt = 0; attempt < 5 && backedOff >= before - 0.5; ++attempt) {
            hold(1, -1, 700);
            if (HasFatalFailure()) return;
            backedOff = jointOne();
        }
        EXPECT_LT(backedOff, before - 0.5) << "the jog back moved" << logSinceLaunch();

        setJog(c.coord, c.speed);
        record.reset();
        EXPECT_TRUE(jogToLimit(c.axis)) << logSinceLaunch();
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        const double rest = jointOne();
        EXPECT_LE(rest, kLimit + kRounding);
        EXPECT_GT(rest, kLimit - 0.1) << "the jog went up to the limit";

        // Standing at the limit, a jog further on stays inside.
        hold(c.axis, 1, 500);
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        EXPECT_LE(jointOne(), kLimit + kRounding);
    }
    EXPECT_LT(record.longestGap(), 0.5) << "cycle records were lost before they were read";
    pendant.disconnect();
    stopDaemon();
}

// The deadman released and pressed again while the operator keeps jogging towards the limit,
// and jogs that turn from one direction to the other: never a commanded value past the limit.
TEST_F(JogLimitDaemon, DeadmanReleasedMidJogAndTurningJogsStayInside)
{
    start();
    if (HasFatalFailure()) return;
    for (int speed : {10, 50, 100}) {
        SCOPED_TRACE(speed);
        setJog(0, speed);
        hold(1, -1, 700);
        if (HasFatalFailure()) return;
        record.reset();
        // Released a degree before the limit in a jog towards it, then the key is held on.
        press();
        if (HasFatalFailure()) return;
        size_t before = jogsEnded();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < giveUp && jogsEnded() == before) {
            ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
            if (jointOne() > kLimit - 1.0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        for (int t = 0; t < 300; t += 50) {
            ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return jogsEnded() > before; }, kWaitMs)) << logSinceLaunch();
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        EXPECT_TRUE(jogToLimit(1)) << logSinceLaunch();
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        // From the limit back and towards it again in one held jog, the key turning each 200 ms.
        press();
        if (HasFatalFailure()) return;
        before = jogsEnded();
        for (int turn = 0; turn < 4; ++turn) {
            const int direction = turn % 2 == 0 ? -1 : 1;
            for (int t = 0; t < 200; t += 50) {
                ASSERT_TRUE(pendant.send(0x2901, "{\"axis\":1,\"direction\":" + std::to_string(direction) + "}"));
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return jogsEnded() > before; }, kWaitMs)) << logSinceLaunch();
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        EXPECT_TRUE(jogToLimit(1)) << logSinceLaunch();
        EXPECT_LE(record.largestJointOne(), kLimit + kRounding);
        EXPECT_LE(jointOne(), kLimit + kRounding);
    }
    EXPECT_LT(record.longestGap(), 0.5) << "cycle records were lost before they were read";
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
