// The pendant's jog interlocks on the sample cell: jogs refused in every state that forbids
// them, a release left over from an ended jog dropped before the next one, a jog whose output
// ran dry started again by the held key, and the single step at jog speed that 0x2402 asks for.
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::servoStatus;
using pendanttest::Frame;

class JogInterlockDaemon : public daemontest::SampleCellPendantTest {
protected:
    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    double jointOne()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        EXPECT_GE(at["pos"].size(), 6u) << logSinceLaunch();
        return at["pos"].size() > 0 ? at["pos"][0].asDouble() : 0.0;
    }

    void setMode(int mode)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, "{\"mode\":" + std::to_string(mode) + "}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [mode](const Json::Value& v) { return v["mode"].asInt() == mode; }, kWaitMs));
    }

    // Teach mode, servo ready, deadman pressed: servo running.
    void teachAndPress()
    {
        setMode(0);
        if (HasFatalFailure()) return;
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
        // A press counts only once a release has run its servo-off sequence.
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x2302, "", 0x2303)["deadman"].asInt() == 0; }, kWaitMs));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), kWaitMs)) << logSinceLaunch();
    }

    // Jog commands on axis 1 every 50 ms for ms, then the stop.
    void jogFor(int ms, bool stop = true)
    {
        for (int t = 0; t < ms; t += 50) {
            ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (stop) {
            ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
        }
    }

    int jogStarts() const { return daemontest::occurrences(logSinceLaunch(), "开始执行点动命令"); }

    // The done-line reports (0x3501) sent after mark: the line each shows.
    std::vector<int> doneLines(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x3501) out.push_back(parse(all[i].data)["num"].asInt());
        return out;
    }

    // Error codes sent after mark.
    std::vector<int> codes(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
};

// Run and remote mode, teach mode with the servo off or with the deadman released, and a
// running job: no jog starts and the axis stays where it is.
TEST_F(JogInterlockDaemon, JogsAreRefusedInEveryStateThatForbidsThem)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/SLOW.JBR"),
                               "//DIR\n//JOB\n//NAME SLOW\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nTIMER T = 4\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    const double at = jointOne();

    struct State {
        const char* name;
        int mode;
        bool servoReady;
    };
    for (const State& s : {State{"run mode", 2, true}, State{"remote mode", 1, true},
                           State{"teach mode, servo off", 0, false}, State{"teach mode, deadman released", 0, true}}) {
        SCOPED_TRACE(s.name);
        setMode(s.mode);
        if (HasFatalFailure()) return;
        if (s.servoReady) {
            const size_t mark = pendant.count();
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
            ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
        } else {
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
        }
        const int before = jogStarts();
        jogFor(500);
        if (HasFatalFailure()) return;
        jointOne();
        EXPECT_EQ(jogStarts(), before) << logSinceLaunch();
        EXPECT_NEAR(jointOne(), at, 1e-3);
    }

    // A job running in run mode.
    setMode(2);
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x3d03, mark, [](const Json::Value& v) { return v["status"].asInt() == 2; }, kWaitMs));
    const int before = jogStarts();
    jogFor(500);
    EXPECT_EQ(jogStarts(), before);
    EXPECT_NEAR(jointOne(), at, 1e-3);
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x3d03, mark, [](const Json::Value& v) { return v["status"].asInt() == 0; }, 30000));
    pendant.disconnect();
    stopDaemon();
}

// A jog that a mode change ended leaves the keep-alive's release posted; the next jog must
// not take it for its own end.
TEST_F(JogInterlockDaemon, AReleaseLeftFromAnEndedJogDoesNotEndTheNextOne)
{
    start();
    if (HasFatalFailure()) return;
    teachAndPress();
    if (HasFatalFailure()) return;
    jogFor(600, false);
    if (HasFatalFailure()) return;
    setMode(2);
    if (HasFatalFailure()) return;
    // The keep-alive ends 0.5 s after the last command.
    ASSERT_TRUE(waitForLog("机器人点动计算任务结果", kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("未收到继续JOG指令", kWaitMs)) << logSinceLaunch();

    teachAndPress();
    if (HasFatalFailure()) return;
    const double before = jointOne();
    jogFor(2000);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "机器人点动计算任务结果") >= 2; }, kWaitMs))
        << logSinceLaunch();
    // A jog that the stale release ended at its start barely moves; one held for 2 s goes a degree
    // or more (0.6 on a loaded two-core machine, the key's repeats coming late).
    EXPECT_GT(jointOne() - before, 0.3) << "the second jog moved axis 1 while its key was held" << logSinceLaunch();
    EXPECT_NE(logSinceLaunch().find("点动开始前清除已发出的停止点动信号"), std::string::npos);
    pendant.disconnect();
    stopDaemon();
}

// 0x2402: the next single step goes at the jog speed (its start-up stage) and, in teach mode,
// shows no done line; the one after runs and reports as usual again.
// A robot number the controller does not have is a parameter error.
TEST_F(JogInterlockDaemon, TheSingleStepAfterJogSpeedRunGoesAtTheJogSpeedOnce)
{
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/STEP.JBR"),
                               "//DIR\n//JOB\n//NAME STEP\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,30,0,0,0,0,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 100 % PL = 0 ACC = 100 DEC = 100 0\n"
                               "MOVJ P002 VJ = 100 % PL = 0 ACC = 100 DEC = 100 0\nEND\n"));
    start();
    if (HasFatalFailure()) return;
    for (const char* bad : {R"({"robot":0})", R"({"robot":3})", R"({"robot":"1"})"}) {
        SCOPED_TRACE(bad);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2402, bad));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [](const Json::Value& v) { return v["code"].asInt() == 0x63b4 && v["param"][0].asInt() == 0x2402; },
            kWaitMs));
    }
    // The jog speed stays at its start-up stage; single steps run in teach mode.
    EXPECT_LE(ask(0x2602, R"({"robot":1})", 0x2603)["speed"].asInt(), 10);
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"STEP"})"));
    ask(0x3118, R"({"robot":1})", 0x3119);
    teachAndPress();
    if (HasFatalFailure()) return;

    const auto step = [&](int line) {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"STEP","suffixname":".JBR","line":)" +
                                             std::to_string(line) + R"(,"index":0,"stepRunSum":1})"));
        EXPECT_TRUE(pendant.waitFrame(
            0x3d03, mark, [](const Json::Value& v) { return v["status"].asInt() == 2; }, kWaitMs));
        EXPECT_TRUE(pendant.waitFrame(
            0x3d03, mark, [](const Json::Value& v) { return v["status"].asInt() == 0; }, 120000))
            << logSinceLaunch();
    };
    size_t mark = pendant.count();
    step(1);
    EXPECT_NEAR(jointOne(), 30.0, 0.01);
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "单步以点动速度运行"), 0);
    // A step of line 1 shows line 2 as done.
    ASSERT_TRUE(daemontest::waitFor([&] { return !doneLines(mark).empty(); }, kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(doneLines(mark), std::vector<int>{2});
    ASSERT_TRUE(pendant.send(0x2402, R"({"robot":1})"));
    const size_t jogSpeedMark = pendant.count();
    step(2);
    EXPECT_NEAR(jointOne(), 0.0, 0.01);
    // The ratio is the jog stage's.
    const int stage = ask(0x2602, R"({"robot":1})", 0x2603)["speed"].asInt();
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "单步以点动速度运行(%.2f)", stage / 100.0);
    EXPECT_NE(logSinceLaunch().find(ratio), std::string::npos) << ratio << logSinceLaunch();
    mark = pendant.count();
    step(1);
    EXPECT_NEAR(jointOne(), 30.0, 0.01);
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "单步以点动速度运行"), 1) << "a one-shot";
    // The step after 0x2402 showed nothing; the next one its done line again (a report of the
    // quiet step arriving late would show another line).
    ASSERT_TRUE(daemontest::waitFor([&] { return !doneLines(mark).empty(); }, kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(doneLines(jogSpeedMark), std::vector<int>{2}) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

// A mode change while the operator holds the jog key ends the jog: the repeated jog commands
// that keep it alive do not carry it into the new mode, and the axis comes to rest.
TEST_F(JogInterlockDaemon, AModeChangeEndsAJogWhoseKeyIsStillHeld)
{
    start();
    if (HasFatalFailure()) return;
    teachAndPress();
    if (HasFatalFailure()) return;
    const double before = jointOne();
    // Jog calculation tasks begun and ended since here. On a loaded machine a jog may end by
    // itself while the key is held (its output ran dry, or a repeat came late) and the next
    // repeat begins another: every one of them must have ended after the mode change.
    const size_t logFrom = logSinceLaunch().size();
    const auto begun = [&] { return occurrencesSince(logFrom, "开始对点动轨迹进行计算"); };
    const auto ended = [&] { return occurrencesSince(logFrom, "机器人点动计算任务结果为"); };
    jogFor(600, false);
    if (HasFatalFailure()) return;
    // The log reaches the test with a delay.
    ASSERT_TRUE(daemontest::waitFor([&] { return begun() >= 1; }, kWaitMs)) << logSinceLaunch();
    // A jog whose calculation falls behind the cycles (a loaded machine's other real-time tasks)
    // moves a step or two before it runs dry.
    EXPECT_GT(std::fabs(jointOne() - before), 1e-4) << "the jog moves the axis";
    if (ended() == begun())
        std::cout << "[ NOTE     ] the jog ended by itself before the mode change: its end by the change not seen\n";
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    // The key stays down: a command every 50 ms, so the keep-alive never runs out.
    bool modeSeen = false;
    for (int t = 0; t < 4000; t += 50) {
        ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!modeSeen)
            modeSeen = pendant.waitFrame(
                0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 0);
        if (modeSeen && ended() == begun()) break;
    }
    EXPECT_TRUE(modeSeen);
    ASSERT_TRUE(daemontest::waitFor([&] { return ended() == begun(); }, kWaitMs))
        << "the jog ended while its key was held" << logSinceLaunch();
    // At rest, and the held key starts no jog in run mode.
    const int jogs = begun();
    const double stopped = jointOne();
    for (int t = 0; t < 500; t += 50) {
        ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
    EXPECT_NEAR(jointOne(), stopped, 1e-3);
    EXPECT_EQ(begun(), jogs) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

// A jog whose output runs dry (its calculation fell behind the cycle; here held at the test gate
// between two passes) has ended with the key still held: the key's next repeat starts it again,
// and the axis turns on while the key is down.
TEST_F(JogInterlockDaemon, AJogWhoseOutputRanDryStartsAgainAtTheNextRepeatOfTheHeldKey)
{
    const std::string gate = path("launch_gate");
    ASSERT_TRUE(testsupport::writeFile(gate, "jogPass\n"));
    ASSERT_EQ(::setenv("ROBOTD_TEST_GATE", gate.c_str(), 1), 0);
    start();
    ::unsetenv("ROBOTD_TEST_GATE");
    if (HasFatalFailure()) return;
    teachAndPress();
    if (HasFatalFailure()) return;
    // The key held: a jog command every 50 ms until what holds.
    const auto holdKeyUntil = [&](const std::function<bool()>& what) {
        for (int t = 0; t < kWaitMs; t += 50) {
            if (!pendant.send(0x2901, R"({"axis":1,"direction":1})")) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (what()) return true;
        }
        return false;
    };
    ASSERT_TRUE(holdKeyUntil([&] { return logCount("测试闸门:机器人1停在jogPass") >= 1; })) << logSinceLaunch();
    // Left without points, the cycle ends the jog's output.
    ASSERT_TRUE(holdKeyUntil([&] { return logCount("点动结束1111111111") >= 1; })) << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(gate, "\n"));
    ASSERT_TRUE(holdKeyUntil([&] { return logCount("机器人点动计算任务结果为") >= 1; })) << logSinceLaunch();
    EXPECT_GE(logCount("jog output ran dry"), 1u) << logSinceLaunch();
    const double dry = jointOne();
    ASSERT_TRUE(holdKeyUntil([&] { return jogStarts() >= 2; })) << "no jog after the dry one" << logSinceLaunch();
    EXPECT_TRUE(holdKeyUntil([&] { return jointOne() > dry + 0.3; })) << dry << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
    // Every jog begun has ended (a loaded machine's may run dry again and start once more).
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return logCount("机器人点动计算任务结果为") == logCount("开始对点动轨迹进行计算"); }, kWaitMs))
        << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
