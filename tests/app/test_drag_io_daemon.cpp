// Drag teaching by a digital input through the whole controller: the simulated IO board loops
// its outputs back to its inputs, so setting the output of the drag input's port presses it.
#include <json/value.h>

#include <string>

#include "robot_session.h"

namespace {

using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

class DragIoDaemon : public RobotdEndToEnd {
protected:
    // Returns the first reply frame that arrives after the request. If sending fails or nothing
    // comes within 10 seconds the result is a null value, whose fields read as 0, so a check
    // against 0 cannot tell a missing reply.
    static Json::Value ask(PendantSession& pendant, uint16_t code, const std::string& data, uint16_t reply)
    {
        // Taken before sending, so a quick reply still counts and an older frame of the same
        // command does not.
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
    // Reads the file anew on each call; an unreadable file also gives false.
    bool mouseEnabled()
    {
        Json::Value ctl;
        return readJson(path("config/controller.json"), ctl) && ctl["3DMouse"]["enable"].asBool();
    }
    static bool teachType(const Json::Value& v, int type) { return v["teachType"].asInt() == type; }
};

TEST_F(DragIoDaemon, TheDragInputSwitchesThreeDMouseDraggingInTeachModeOnly)
{
    // A fatal assertion inside a helper ends only that helper, hence the check that follows.
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["drag_mode"] = 1;
    model["dragIOPort"] = 17;  // the simulated board's first input
    model["dragIOValue"] = 1;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    launchUntilStarted();
    ASSERT_TRUE(waitForLog("DragIOPortValue", 10000)) << logSinceLaunch();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2106, mark, [](const Json::Value& v) { return teachType(v, 1); }, 10000))
        << logSinceLaunch();
    // Read once without polling, so the setting must be on disk by the time the frame arrives.
    EXPECT_TRUE(mouseEnabled());
    // Asks for the state as well, since the frame above came without a request for it.
    EXPECT_EQ(ask(pendant, 0x2105, "", 0x2106)["teachType"].asInt(), 1);

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2106, mark, [](const Json::Value& v) { return teachType(v, 0); }, 10000));
    EXPECT_FALSE(mouseEnabled());

    // In run mode a press never drags.
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    // A fresh mark keeps the frames of the earlier press and release out of the check below.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    // Passing takes the full second, because the absence of a frame shows only by waiting.
    EXPECT_FALSE(pendant.waitFrame(
        0x2106, mark, [](const Json::Value& v) { return teachType(v, 1); }, 1000));
    EXPECT_FALSE(mouseEnabled());

    pendant.disconnect();
    stopDaemon();
}

}  // namespace
