// The whole controller as an operator meets it: the daemon binary in a directory of its own
// with a six-axis robot on the simulated bus, a pendant on TCP port 6000 that switches the
// servo on with the deadman, jogs, runs a job, and leaves; then the daemon is stopped by PID.
#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../kinematics/kin_fixtures.h"
#include "kinematics/kin_status.h"
#include "robot_session.h"

namespace {

using daemontest::occurrences;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::servoStatus;
using daemontest::writeJson;
using pendanttest::Frame;

TEST_F(RobotdEndToEnd, PendantSwitchesTheServoOnJogsRunsAJobAndLeaves)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;

    launchUntilStarted();
    {
        const std::string log = logSinceLaunch();
        EXPECT_NE(log.find("1st start EcMaster finish. result = 14"), std::string::npos);
        EXPECT_NE(log.find("伺服已连接。"), std::string::npos);
        EXPECT_EQ(log.find("伺服未连接。"), std::string::npos);
        // The bus is in OP before the start-up task creates the robot on it.
        const size_t op = log.find("1st start EcMaster finish. result = 14");
        EXPECT_LT(op, log.find("startEcMasterOver"));
        EXPECT_LT(log.find("startEcMasterOver"), log.find("Start_Up_start"));
        EXPECT_LT(log.find("Start_Up_start"), log.find("创建机器人对象(1)"));
        EXPECT_LT(log.find("创建机器人对象(1)"), log.find("控制器初始化完成。"));
    }

    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    // Teach mode: the servo becomes ready, and running while the deadman is held.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), 10000));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), 10000)) << logSinceLaunch();

    // Jog axis 1 while the key is held (the pendant repeats the command well within the
    // controller's 0.5 s keep-alive), then release it.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(pendant.send(0x2901, R"({"axis":1,"direction":1})"));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(pendant.send(0x2902, R"({"axis":1})"));
    ASSERT_TRUE(waitForLog("机器人1点动结束", 10000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("机器人点动计算任务结果为0x", 10000));
    {
        const std::string log = logSinceLaunch();
        const size_t start = log.find("开始执行点动命令(idx=0,dir=1)");
        SCOPED_TRACE(log.substr(start == std::string::npos ? 0 : start, 6000));
        ASSERT_NE(start, std::string::npos);
        // The trajectory task and the cycle each report the end; their order is free.
        EXPECT_NE(log.find("机器人点动计算任务结果为0x", start), std::string::npos);
        EXPECT_NE(log.find("机器人1点动结束", start), std::string::npos);
        // The jog output ran until the stop: either the release ended it, or, on a loaded
        // machine, the cycle used up the planned points first.
        EXPECT_TRUE(log.find("robotRunning=1", start) != std::string::npos ||
                    log.find("jog output ran dry", start) != std::string::npos);
    }

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), 10000));

    // Run mode: the job starts with the servo and reports each line it has done, in order.
    runJobToItsEnd(pendant, "MAIN", mark);
    if (HasFatalFailure()) return;

    std::vector<int> lines;
    bool runningSeen = false;
    bool stoppedAfterLines = false;
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i) {
        const Json::Value v = parse(all[i].data);
        if (all[i].command == 0x3501) {
            EXPECT_EQ(v["jobname"].asString(), "MAIN");
            lines.push_back(v["num"].asInt());
        } else if (all[i].command == 0x3d03) {
            if (v["status"].asInt() == 2) runningSeen = true;
            if (v["status"].asInt() == 0 && runningSeen && lines.size() >= 2) stoppedAfterLines = true;
        }
    }
    // The MOVJ line, then the MOVL line; the display may go back to the first line at the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], 1);
    EXPECT_EQ(lines[1], 2);
    EXPECT_TRUE(stoppedAfterLines);

    pendant.disconnect();
    EXPECT_TRUE(waitForLog("socket网络已断开。", 30000));
    stopDaemon();
}

// A version no upgrade leads from: the controller still comes up, tells every pendant that
// connects, and runs the robot against simulated drives without starting the bus.
TEST_F(RobotdEndToEnd, AVersionWithoutUpgradeStillStartsAndReportsItToThePendant)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["version"] = "9.9.9";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));

    launchUntilStarted();
    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find("start EcMaster finish"), std::string::npos);
    const size_t over = log.find("startEcMasterOver");
    EXPECT_NE(over, std::string::npos);
    EXPECT_NE(log.find("伺服未连接。", over), std::string::npos);
    EXPECT_EQ(log.find("伺服已连接。"), std::string::npos);
    EXPECT_NE(log.find("启动虚拟伺服任务。", over), std::string::npos);

    const auto versionError = [](const Json::Value& v) { return v["code"].asInt() == 0x4003; };
    for (int connection = 0; connection < 2; ++connection) {
        SCOPED_TRACE(connection);
        PendantSession pendant;
        ASSERT_TRUE(pendant.connect(30000));
        EXPECT_TRUE(pendant.waitFrame(0x2b03, 0, versionError, 15000)) << logSinceLaunch();
        pendant.disconnect();
        // The next connection is accepted once the channel listens again after the break.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const std::string text = logSinceLaunch();
                return occurrences(text, "socket网络已断开。") == connection + 1 &&
                       text.rfind("net:socket网络初始化。") > text.rfind("socket网络已断开。");
            },
            30000));
    }
    stopDaemon();
}

// The link's watchdog: a pendant that keeps asking keeps its link past the 20 s time-out; one
// that falls silent is dropped about 20 s after its last request, and the channel listens again.
TEST_F(RobotdEndToEnd, APendantThatKeepsAskingKeepsItsLinkAndASilentOneIsDropped)
{
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    const auto asking = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - asking < std::chrono::seconds(24)) {
        ASSERT_FALSE(pendant.ask(0x5052, "", 0x5053).isNull()) << logSinceLaunch();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    EXPECT_EQ(occurrences(logSinceLaunch(), "socket网络已断开。"), 0) << logSinceLaunch();

    ASSERT_FALSE(pendant.ask(0x5052, "", 0x5053).isNull());
    const auto last = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForLog("socket网络已断开。", 40000)) << logSinceLaunch();
    const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - last).count();
    EXPECT_GE(silent, 19.0);
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::string text = logSinceLaunch();
            return text.rfind("net:socket网络初始化。") > text.rfind("socket网络已断开。");
        },
        30000));
    pendant.disconnect();
    stopDaemon();
    EXPECT_NE(outputSinceLaunch().find("time out ! sem_post(semCmdLink) End!="), std::string::npos)
        << outputSinceLaunch();
}

// A bus whose start runs out of time: with a retry whose time-outs are long enough it comes
// up; without one the operator is told that the bus did not reach OP and where it stopped.
TEST_F(RobotdEndToEnd, ABusStartThatRunsOutOfTimeIsRetriedAndItsFailureNamed)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    for (const int retries : {1, 0}) {
        SCOPED_TRACE(retries);
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        // No time at all for a state change of the simulated bus, then 1 s, which is ample.
        ctl["EtherCAT"]["stateTimeoutMs"] = 0;
        ctl["EtherCAT"]["startRetries"] = retries;
        ctl["EtherCAT"]["retryTimeoutFactor"] = 1000;
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));

        launchUntilStarted();
        const std::string log = logSinceLaunch();
        const size_t over = log.find("startEcMasterOver");
        ASSERT_NE(over, std::string::npos) << log;
        EXPECT_EQ(log.find("EtherCAT start ran out of time") != std::string::npos, retries == 1) << log;
        if (retries == 1) {
            EXPECT_NE(log.find("伺服已连接。"), std::string::npos) << log;
            EXPECT_EQ(log.find("与从站通信失败"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("伺服已连接。"), std::string::npos) << log;
            EXPECT_NE(log.find("与从站通信失败(EtherCAT bus not in OP: start step "), std::string::npos) << log;
            const auto failed = [](const Json::Value& v) {
                return v["code"].asInt() == 0x2013 && v["data"].asString().find("not in OP") != std::string::npos;
            };
            PendantSession pendant;
            ASSERT_TRUE(pendant.connect(30000));
            EXPECT_TRUE(pendant.waitFrame(0x2b03, 0, failed, 15000)) << logSinceLaunch();
            pendant.disconnect();
        }
        stopDaemon();
    }
}

// A linear move with the Cartesian limits of the created model file (1000 mm/s, ratios 3 and
// -3, that is 3000 mm/s^2) takes the time of its velocity profile: 100 mm at 100 mm/s with
// the largest acceleration and deceleration a line may have are one second of cruise plus the ramps.
TEST_F(RobotdEndToEnd, ALinearMoveWithTheCreatedCartesianLimitsTakesItsProfilesTime)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;

    // P002 turns the base from P001 so far that the tool centre point moves 100 mm along the
    // chord, which the linear move follows.
    const std::vector<double> p1{10, 20, 30, 40, 50, 60};
    std::shared_ptr<RobotModel> model = kintest::makeModel(kintest::industrial6S());
    JointVector q(6), pose(6);
    for (int i = 0; i < 6; ++i) q[i] = p1[static_cast<size_t>(i)] * kintest::DEG;
    ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    const double radius = std::hypot(pose[0], pose[1]);
    ASSERT_GT(radius, 100.0);
    std::vector<double> p2 = p1;
    p2[0] += 2.0 * std::asin(50.0 / radius) / kintest::DEG;
    auto line = [](const char* name, const std::vector<double>& j) {
        char text[200];
        std::snprintf(text, sizeof text, "%s = 0,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0\n", name, j[0], j[1], j[2],
                      j[3], j[4], j[5]);
        return std::string(text);
    };
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/LINE.JBR"), "//DIR\n//JOB\n//NAME LINE\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
                                     line("P001", p1) + line("P002", p2) +
                                     "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                     "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                     "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                     "MOVL P002 V = 100 mm/s PL = 0 ACC = 100 DEC = 100 0\nEND\n"));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "LINE", mark);
    if (HasFatalFailure()) return;
    pendant.disconnect();

    // The planner reports the number of cycles it queued for the move (the log writer drains
    // once a second: the job's end can come before the line is in the file).
    ASSERT_TRUE(waitForLog("MOVL Snap_AglSeqPtrVirtualTrack size=", 10000)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    const size_t at = log.find("MOVL Snap_AglSeqPtrVirtualTrack size=");
    ASSERT_NE(at, std::string::npos) << log;
    const size_t sizeAt = log.find("size=", at);
    ASSERT_NE(sizeAt, std::string::npos);
    const int cycles = std::atoi(log.c_str() + sizeAt + 5);
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    const double cycleSec = ctl["controlCycle"].asInt() / 1000.0;
    ASSERT_GT(cycleSec, 0.0);
    // Each fifth-order ramp is timed on its peak acceleration, 1.5 v / a long, and covers half
    // its length at the cruise speed: L / v + 1.5 v / a. A line's acceleration is at most
    // 0.3 x its speed in percent of the limit: 30 % of 3000.
    const double expected = 100.0 / 100.0 + 1.5 * 100.0 / 900.0;
    EXPECT_NEAR(cycles * cycleSec, expected, 5 * cycleSec) << log.substr(at, 200);
    stopDaemon();
}

}  // namespace
