// The host-computer service of the real daemon: a Python host computer on loopback reads the
// simulated six-axis robot, writes variables and outputs, and streams joint points in servo
// position control.
#include <json/value.h>

#include <cmath>
#include <string>
#include <vector>

#include "../remote/host_script.h"
#include "robot_session.h"

namespace {

using daemontest::readJson;
using daemontest::writeJson;
using namespace hosttest;

class HostServiceDaemon : public daemontest::RobotdEndToEnd {
protected:
    void SetUp() override
    {
        RobotdEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["simuIONum"] = 1;
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        launchUntilStarted();
        ASSERT_NE(logSinceLaunch().find("准备启动上位机服务"), std::string::npos);
        ASSERT_EQ(logSinceLaunch().find("上位机服务：初始化启动失败"), std::string::npos);
    }
    std::vector<Json::Value> run(const Json::Value& s) { return runHostScript(daemontest::kHostPort, s); }
};

std::string text(const Json::Value& v)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

TEST_F(HostServiceDaemon, QueriesWritesAndServoPositionControl)
{
    Json::Value batch;
    batch["batch"].append(sendStep(0x9512, R"({"channel":1,"robot":1,"queryType":["realPosACS","realPosMCS","axisVel"]})"));
    batch["batch"].append(sendStep(0x9512, R"({"channel":2,"robot":1,"queryType":["realPosACS","realPosMCS","axisVel"]})"));
    const std::string io = R"({"channel":3,"robot":1,"queryType":["IO","numGVar","detailedMotionPos"],
        "typeCfg":{"IO":["DO3","AO1","DO9999"],"numGVar":["GI001","GD002","GB003"],
                   "detailedMotionPos":{"num":5000,"optional":["time","ACS","MCS"]}}})";
    const auto lines = run(script(
        {openStep(), batch, collectStep(400),
         sendStep(0x9531, R"({"IO":{"DO3":1,"AO1":2.5,"DI2":1},"numGVar":{"GI001":40.7,"GD002":1.5,"GB003":2,"I004":1}})"),
         collectStep(300), sendStep(0x9512, io), expectStep(0x9513, 2000), sleepStep(300), sendStep(0x9512, io),
         expectStep(0x9513, 2000), sendStep(0x9513, R"({"a":1})"), sendStep(0x9512, "{}"), sendStep(0x9512, "7"),
         collectStep(300)}));
    const auto replies = framesOf(lines, 0x9513);
    ASSERT_EQ(replies.size(), 4u) << dump(lines);
    const Json::Value& a = replies[0]["data"]["replyData"];
    const Json::Value& b = replies[1]["data"]["replyData"];
    ASSERT_EQ(a["realPosACS"].size(), 6u) << dump(lines);
    EXPECT_EQ(a["realPosMCS"].size(), 6u);
    EXPECT_EQ(a["realPosACS"], b["realPosACS"]) << "one reading for both channels";
    EXPECT_GT(a["realPosMCS"][0].asDouble(), 100.0) << "the arm stands forward of its base";

    const Json::Value& first = replies[2]["data"]["replyData"];
    EXPECT_EQ(first["IO"]["DO3"].asDouble(), 1.0) << dump(lines);
    EXPECT_EQ(first["IO"]["DO9999"].asDouble(), -1.0);
    EXPECT_EQ(first["numGVar"]["GI001"], Json::Value(40)) << "truncated toward zero";
    EXPECT_EQ(first["numGVar"]["GD002"].asDouble(), 1.5);
    EXPECT_EQ(first["numGVar"]["GB003"], Json::Value(true));
    EXPECT_EQ(first["detailedMotionPos"]["num"].asInt(), 0) << "recording starts with the first read";
    const Json::Value& second = replies[3]["data"]["replyData"]["detailedMotionPos"];
    ASSERT_GT(second["num"].asInt(), 10) << dump(lines);
    EXPECT_LE(second["num"].asInt(), 1000);
    EXPECT_EQ(second["data"].size(), second["num"].asUInt());
    EXPECT_EQ(second["data"][0]["ACS"].size(), 6u);
    EXPECT_EQ(second["data"][0]["MCS"].size(), 6u);
    EXPECT_GT(second["data"][0]["time"][0].asInt64(), 1600000000);

    EXPECT_TRUE(waitForLog("上位机服务:命令字0x9513不存在", 5000));
    EXPECT_TRUE(waitForLog("上位机服务:JSON数据解析失败", 5000)) << logSinceLaunch();

    // Servo position control: points from where the arm stands, straight into its segments.
    std::vector<double> joints;
    for (const Json::Value& v : a["realPosACS"]) joints.push_back(std::round(v.asDouble() * 1000.0) / 1000.0);
    auto points = [&](int n, double offset0) {
        Json::Value vec(Json::arrayValue);
        for (int k = 0; k < n; ++k) {
            Json::Value p(Json::arrayValue);
            for (size_t i = 0; i < joints.size(); ++i) p.append(joints[i] + (i == 0 ? offset0 : 0.0));
            vec.append(p);
        }
        return vec;
    };
    auto packet = [&](int count, int sum, const Json::Value& vec) {
        Json::Value v;
        v["robot"] = 1;
        v["count"] = count;
        v["sum"] = sum;
        v["PosVec"] = vec;
        return text(v);
    };
    Json::Value steps = script({openStep(), sendStep(0x95A4, packet(1, 1, points(1, 0))), expectStep(0x95A6, 1000),
                                sendStep(0x95A1, R"({"robot":1,"switch":true})"), expectStep(0x95A3, 8000),
                                sendStep(0x95A1, R"({"robot":1,"switch":true})"), expectStep(0x95A3, 1000),
                                sendStep(0x95A4, packet(1, 1, points(1, 30))), expectStep(0x95A6, 1000)});
    for (int seg = 0; seg < 7; ++seg) {
        for (int c = 1; c <= 6; ++c) steps.append(sendStep(0x95A4, packet(c, 6, points(100, 0))));
        steps.append(expectStep(0x95A6, 1000));
    }
    steps.append(sendStep(0x95A4, packet(1, 1, Json::Value(Json::arrayValue))));
    steps.append(expectStep(0x95A6, 1000));
    steps.append(sleepStep(500));
    steps.append(sendStep(0x95A1, R"({"robot":1,"switch":false})"));
    steps.append(expectStep(0x95A3, 8000));
    const auto servo = run(steps);
    const auto data = framesOf(servo, 0x95A6);
    const auto sw = framesOf(servo, 0x95A3);
    ASSERT_EQ(sw.size(), 3u) << dump(servo) << logSinceLaunch();
    for (const Json::Value& s : sw) EXPECT_TRUE(s["data"]["success"].asBool()) << dump(servo);
    ASSERT_EQ(data.size(), 10u) << dump(servo);
    EXPECT_EQ(data[0]["data"]["cause"].asString(), "notStart");
    EXPECT_EQ(data[1]["data"]["cause"].asString(), "dataErr") << "a first point 30 degrees away";
    for (int seg = 0; seg < 6; ++seg) EXPECT_TRUE(data[2 + seg]["data"]["success"].asBool()) << dump(servo);
    EXPECT_EQ(data[8]["data"]["cause"].asString(), "cacheFull");
    EXPECT_EQ(data[9]["data"]["cause"].asString(), "dataErr") << "a transfer without points";
}

}  // namespace
