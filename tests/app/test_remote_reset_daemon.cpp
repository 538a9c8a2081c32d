// A PLC's position reset on the sample cell: the reset input's edge (a simulated board's
// output looped back to its input) hands the generated move to the robot's run without a
// job file, the drives come to rest on the reset point and the "posReset" output reports it.
#include <json/value.h>

#include <cmath>
#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::readJson;
using daemontest::writeJson;

// The simulated board's ports follow the IO module's 16: output 18 feeds input 18.
constexpr int kResetInput = 18;
constexpr int kResetDoneOutput = 20;
const double kResetPoint[6] = {5, 10, 20, 0, 30, 0};

class RemoteResetDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        Json::Value global;
        ASSERT_TRUE(readJson(path("config/global.json"), global));
        Json::Value& remote = global["RemoteIO"][0];
        remote["inPort"]["posReset"] = kResetInput;
        remote["outPort"]["posReset"] = kResetDoneOutput;
        Json::Value& reset = remote["posReset"];
        for (Json::ArrayIndex i = 0; i < 7; ++i) reset["pos"][i] = i < 6 ? kResetPoint[i] : 0.0;
        reset["selectPiontOrFile"] = 0;  // by point
        reset["returnWay"] = 0;  // joint move
        reset["externAxisNum"] = 0;
        ASSERT_TRUE(writeJson(path("config/global.json"), global));
    }

    int output(int port)
    {
        const Json::Value status = ask(0x3602, "", 0x3603)["status"];
        return status.size() >= static_cast<Json::ArrayIndex>(port) ? status[port - 1].asInt() : -1;
    }
};

}  // namespace

TEST_F(RemoteResetDaemon, ResetInputMovesTheRobotToItsResetPointAndSetsTheOutput)
{
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    const Json::Value before = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"];
    ASSERT_GE(before.size(), 6u) << before.toStyledString();
    EXPECT_GT(std::abs(before[0].asDouble() - kResetPoint[0]), 1.0);

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 1; }, 10000));
    ASSERT_TRUE(waitForLog("退出远程IO控制监控任务", 10000)) << logSinceLaunch();
    EXPECT_EQ(output(kResetDoneOutput), 0);

    ASSERT_TRUE(pendant.send(0x3601, "{\"port\":" + std::to_string(kResetInput) + ",\"status\":1}"));
    ASSERT_TRUE(waitForLog("远程IO控制：机器人1触发posReset。", 10000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("远程IO控制：机器人1复位完成。", 90000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return output(kResetDoneOutput) == 1; }, 10000)) << logSinceLaunch();

    const Json::Value after = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"];
    ASSERT_GE(after.size(), 6u) << after.toStyledString();
    // Degrees of one count: 17-bit encoders behind the gears of the cell's model file.
    const double gear[6] = {80, 90, 80, 45, 50, 30};
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        EXPECT_NEAR(after[i].asDouble(), kResetPoint[i], 360.0 / 131072.0 / gear[i] * 1.0001)
            << "axis " << i + 1 << logSinceLaunch();

    pendant.disconnect();
    stopDaemon();
}
