// The IO remote control and the 3D mouse through the whole controller: the pendant's
// remote-IO and 3D-mouse pages, and a PLC input edge (a simulated board's output looped back
// to its input) doing what the pendant's command does.
#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <string>
#include <thread>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

constexpr int PARAM_ERROR = 0x63b4;

class RemoteIoDaemon : public daemontest::RobotdEndToEnd {
protected:
    void prepare()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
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
    static bool message(PendantSession& pendant, size_t from, int code)
    {
        return pendant.waitFrame(
            0x2b03, from, [code](const Json::Value& v) { return v["code"].asInt() == code; }, 10000);
    }
};

}  // namespace

TEST_F(RemoteIoDaemon, RemoteIoPageAndInputEdges)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    // Control inputs: stop on input 17 and start on 18, which the simulated board feeds from
    // outputs 17 and 18.
    ASSERT_TRUE(pendant.send(0x2f01, R"({"robot":1,"reserveTrgTime":500,"reserveIsStart":false,
        "inPort":{"start":18,"stop":17,"pause":0,"faultReset":0},
        "inValue":{"start":1,"stop":1,"pause":1,"faultReset":1},
        "program":[{"port":0,"value":1},{"port":0,"value":1},{"port":0,"value":1},{"port":0,"value":1},
                   {"port":0,"value":1},{"port":0,"value":1},{"port":0,"value":1},{"port":0,"value":1},
                   {"port":0,"value":1},{"port":0,"value":1}]})"));
    const Json::Value control = ask(pendant, 0x2f02, R"({"robot":1})", 0x2f03);
    EXPECT_EQ(control["inPort"]["stop"].asInt(), 17) << control.toStyledString();
    EXPECT_EQ(control["inPort"]["start"].asInt(), 18);
    EXPECT_EQ(control["robot"].asInt(), 1);
    Json::Value global;
    ASSERT_TRUE(readJson(path("config/global.json"), global));
    EXPECT_EQ(global["RemoteIO"][0]["inPort"]["stop"].asInt(), 17);

    // Bad input: parameter error, file untouched.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2f02, R"({"robot":5})"));
    EXPECT_TRUE(message(pendant, mark, PARAM_ERROR));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2f15, R"({"robot":1,"deviation":[10.001,0,0,0,0,0,0],"deviationSync":[0,0,0,0,0]})"));
    EXPECT_TRUE(message(pendant, mark, 0x4219));
    EXPECT_TRUE(message(pendant, mark, PARAM_ERROR));
    // Tolerances that are no list of numbers are malformed, not too large: only the
    // parameter error. The messages keep their order, so a range message of the malformed
    // request would come before that of the too-large one sent after it.
    for (const char* malformed : {R"({"robot":1,"deviation":5,"deviationSync":[0,0,0,0,0]})",
                                  R"({"robot":1,"deviation":[0,0,0,0,0,0,0],"deviationSync":"0"})",
                                  R"({"robot":1,"deviation":[0,"1",0,0,0,0,0],"deviationSync":[0,0,0,0,0]})"}) {
        SCOPED_TRACE(malformed);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2f15, malformed));
        EXPECT_TRUE(message(pendant, mark, PARAM_ERROR));
        ASSERT_TRUE(pendant.send(0x2f15, R"({"robot":1,"deviation":[11,0,0,0,0,0,0],"deviationSync":[0,0,0,0,0]})"));
        EXPECT_TRUE(message(pendant, mark, 0x4219));
        int ranges = 0;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03 && daemontest::parse(all[i].data)["code"].asInt() == 0x4219) ++ranges;
        EXPECT_EQ(ranges, 1);
    }
    const Json::Value reset = ask(pendant, 0x2f05, R"({"robot":1})", 0x2f06);
    EXPECT_DOUBLE_EQ(reset["deviation"][0].asDouble(), 1.0) << reset.toStyledString();

    const Json::Value outputs = ask(pendant, 0x2f0a, "", 0x2f0b);
    EXPECT_TRUE(outputs["outPut"][0].isMember("running")) << outputs.toStyledString();
    const Json::Value queue = ask(pendant, 0x2f1b, R"({"robot":1})", 0x2f1c);
    EXPECT_EQ(queue["current"]["station"].asInt(), 0) << queue.toStyledString();
    const Json::Value names = ask(pendant, 0x2f48, "", 0x2f49);
    EXPECT_EQ(names["name"].size(), 32u);

    // Remote mode, servo ready. The start input's rising edge, with no station reserved,
    // runs the deadman-pressed command (servo on) and the robot waits for a reservation; the
    // stop input's edge pauses and switches the servo off, as the pendant's commands would.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 1; }, 10000));
    ASSERT_TRUE(waitForLog("退出远程IO控制监控任务", 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 15000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":18,"status":1})"));
    ASSERT_TRUE(waitForLog("远程IO控制：机器人1执行start，预约队列长度为0", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 15000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    ASSERT_TRUE(waitForLog("远程IO控制：机器人1触发stop。", 10000)) << logSinceLaunch();
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 15000)) << logSinceLaunch();

    pendant.disconnect();
    stopDaemon();
}

TEST_F(RemoteIoDaemon, ThreeDMousePage)
{
    prepare();
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    const Json::Value settings = ask(pendant, 0x7302, "", 0x7303);
    EXPECT_FALSE(settings["enable"].asBool()) << settings.toStyledString();
    EXPECT_EQ(settings["ABC"].asInt(), 4);
    EXPECT_EQ(settings["mouseSen"].size(), 4u);

    ASSERT_TRUE(pendant.send(0x7301, R"({"mouseSen":[100,110,120,130]})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(pendant, 0x7302, "", 0x7303)["mouseSen"][3].asDouble() == 130.0; },
                                    10000));
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(ctl["3DMouse"]["ABC"].asInt(), 4);

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7301, R"({"ABC":8})"));
    EXPECT_TRUE(message(pendant, mark, PARAM_ERROR));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7307, R"({"axis":"9"})"));
    EXPECT_TRUE(message(pendant, mark, PARAM_ERROR));

    ctl["3DMouse"]["xTagged"] = 2;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    const Json::Value flags = ask(pendant, 0x7308, "", 0x7309);
    EXPECT_EQ(flags["xTagged"].asInt(), 1) << flags.toStyledString();
    EXPECT_EQ(flags["yTagged"].asInt(), 0);
    EXPECT_EQ(ask(pendant, 0x7305, "", 0x7306)["zeroTagged"].asInt(), 0);

    // Zero calibration of a disabled mouse fails.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x7304, ""));
    EXPECT_TRUE(message(pendant, mark, 0x432B));
    EXPECT_TRUE(pendant.waitFrame(
        0x7306, mark, [](const Json::Value& v) { return v["zeroTagged"].asInt() == 2; }, 10000));
    EXPECT_TRUE(message(pendant, mark, 0x4330));

    pendant.disconnect();
    stopDaemon();
}
