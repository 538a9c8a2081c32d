// The whole controller as an operator meets it: the daemon binary in a directory of its own
// with a six-axis robot on the simulated bus, a pendant on TCP port 6000 that switches the
// servo on with the deadman, jogs, runs a job, and leaves; then the daemon is stopped by PID.
#include <json/value.h>

#include <string>
#include <vector>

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
    ASSERT_TRUE(waitForLog("socket网络已连接。", 10000));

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
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"MAIN","suffixname":".JBR","line":1,"index":1})"));
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();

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

}  // namespace
