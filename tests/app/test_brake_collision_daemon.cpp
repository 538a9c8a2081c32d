// The brake check at power-on and the drives' own collision detection through the whole
// controller. The simulated drives hold an axis whose brake is under their brake object
// and not opened; its torque then rises towards the target, and drives of the collision-
// detecting vendor report a collision once it passes their threshold.
#include <json/value.h>

#include <chrono>
#include <string>
#include <thread>

#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;
using Clock = std::chrono::steady_clock;

class BrakeCollisionDaemon : public RobotdEndToEnd {
protected:
    // Joints 2 and 3 get the brake check, with the torque limit of each.
    void brakeAxes(double checkTorq)
    {
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        Json::Value& b = model["brakeAvoidCrushed"];
        b["enableDelay"] = 0.0015;
        b["brakeOnDelay"] = 0.1;
        for (Json::ArrayIndex i : {1u, 2u}) {
            b["brakeType"][i] = 1;
            b["checkTorq"][i] = checkTorq;
            b["distance"][i] = 200;
            b["checkDistance"][i] = 1000;
        }
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    }
    // The drives of the set-up become those of the collision-detecting vendor.
    void collisionDrives()
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = "NEP_SERVO";
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        const char* eni = "eni-nep-6-korval_IO_A1-1-1000.xml";
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("eni/") + eni),
                                   testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + eni)));
    }
    static Json::Value ask(PendantSession& pendant, uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        Json::Value out;
        if (!pendant.send(code, data)) return out;
        pendant.waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            10000);
        return out;
    }
    static bool brakeMessage(const Json::Value& v) { return v["code"].asInt() == 0x63B7; }
    // Teach mode, servo ready, then the deadman pressed: the power-on with its brake check.
    void powerOn(PendantSession& pendant, size_t& mark)
    {
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    }
};

TEST_F(BrakeCollisionDaemon, BrakeCheckPassesWhenTheBrakesOpenAndTakesItsTime)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The torque on the shut brake passes 100 in the first move: that only holds the axis.
    brakeAxes(100);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    powerOn(pendant, mark);
    if (HasFatalFailure()) return;
    const Clock::time_point pressed = Clock::now();
    // The drives are enabled early in the check; the power-on ends with it.
    ASSERT_TRUE(waitForLog("机器人1执行Deadan_Begin命令 结束(Robot_Group_State=1)", 30000)) << logSinceLaunch();
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    EXPECT_GE(seconds, 0.0015 + 0.1 + 4.1);
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 10000));
    EXPECT_FALSE(pendant.waitFrame(0x2b03, mark, brakeMessage, 100));

    pendant.disconnect();
    stopDaemon();
}

// The operator's way: joint 2's brake settings set from the pendant in teach mode, then servo
// ready and the deadman. The check runs on the settings just sent; a release half a second
// into it aborts it and the servo stays off.
TEST_F(BrakeCollisionDaemon, BrakeSettingsFromThePendantTakeEffectAtTheNextPowerOn)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x7707, R"({"jointNum":2,"EncodeNum":1,"Encode1Resolusion":17,"Encode2Resolusion":0,)"
                                     R"("BrakeType":1,"Distance":100,"CheckDistance":100,"CheckTorq":1000})"));
    const Json::Value joint = ask(pendant, 0x7708, R"({"jointNum":2})", 0x7709);
    ASSERT_EQ(joint["BrakeType"].asInt(), 1) << joint.toStyledString();

    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released after 0.5 s" : "held");
        size_t mark = pendant.count();
        const size_t logMark = logSinceLaunch().size();
        const auto logged = [&](const char* text) {
            return daemontest::waitFor([&] { return logSinceLaunch().find(text, logMark) != std::string::npos; },
                                       30000);
        };
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        const Clock::time_point pressed = Clock::now();
        ASSERT_TRUE(logged("机器人1执行PowerOn命令")) << logSinceLaunch();
        if (!release) {
            ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 30000)) << logSinceLaunch();
            // The servo shows on only once the check has passed: its moves take 4 s.
            EXPECT_GE(std::chrono::duration<double>(Clock::now() - pressed).count(), 4.0);
            ASSERT_TRUE(logged("机器人1执行Deadan_Begin命令 结束(Robot_Group_State=1)")) << logSinceLaunch();
            // Servo off again for the second round.
            ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
            ASSERT_TRUE(logged("机器人1执行Deadan_End命令 结束")) << logSinceLaunch();
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
            ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(0), 10000)) << logSinceLaunch();
            continue;
        }
        std::this_thread::sleep_until(pressed + std::chrono::milliseconds(500));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
        ASSERT_TRUE(logged("机器人1执行Deadan_Begin命令 结束")) << logSinceLaunch();
        EXPECT_FALSE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 2000)) << logSinceLaunch();
    }

    pendant.disconnect();
    stopDaemon();
}

TEST_F(BrakeCollisionDaemon, ADriveReportedCollisionIsLatchedUntilTheOperatorClearsIt)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    collisionDrives();
    if (HasFatalFailure()) return;
    // The first brake move pushes against the shut brake until its torque passes 2500; the
    // drive reports a collision at 1300 (its threshold 0) on the way.
    brakeAxes(2500);
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Nothing pending yet.
    EXPECT_FALSE(ask(pendant, 0x3206, R"({"robot":1})", 0x3207)["clear"].asBool());
    ASSERT_TRUE(pendant.send(
        0x3203,
        R"({"robot":1,"collisionDetectionFlag":true,"dragTeachFlag":false,"collisionThreshold":[0,0,0,0,0,0]})"));
    const Json::Value settings = ask(pendant, 0x3204, R"({"robot":1})", 0x3205);
    ASSERT_TRUE(settings["collisionDetectionFlag"].asBool()) << settings.toStyledString();

    size_t mark = pendant.count();
    powerOn(pendant, mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("机器人1执行Deadan_Begin命令 结束", 30000)) << logSinceLaunch();
    // The running job (none here) was asked to stop.
    EXPECT_NE(logSinceLaunch().find("robot1 robotJobStop"), std::string::npos);
    // Latched: the first clear re-arms the detection, the second finds nothing.
    EXPECT_TRUE(ask(pendant, 0x3206, R"({"robot":1})", 0x3207)["clear"].asBool()) << logSinceLaunch();
    EXPECT_FALSE(ask(pendant, 0x3206, R"({"robot":1})", 0x3207)["clear"].asBool());

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
