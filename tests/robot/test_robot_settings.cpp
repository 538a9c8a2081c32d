// Settings loaded from the model file, the pendant's range-checked changes, the working
// range handed to the model and the interference zones.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "ethercat/slave_manager.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "io/io_function_table.h"
#include "kinematics/robot_model.h"
#include "pendant_recorder.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "temp_dir.h"

namespace {

class RobotSettingsTest : public ::testing::Test {
protected:
    RobotSettingsTest()
    {
        mkdir("config", 0755);
        ControllerState::get().m_controlCycleMs = 2;
        RobotConfig c;
        c.letter = "A";
        c.number = 1;
        c.typeName = "R_GENERAL_6S";
        c.robotType = R_GENERAL_6S;
        c.axisNum = 6;
        robot = createRobot(c, &slaves);
    }
    ~RobotSettingsTest() override { ControllerState::get().resetToDefaults(); }

    Json::Value file()
    {
        Json::Value v;
        EXPECT_GT(readRobotModelFile(0, 0, v), 0);
        return v;
    }
    void store(const Json::Value& v) { modifyRobotModelFile(0, 0, v); }

    testsupport::TempDir m_dir{true};
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::shared_ptr<Robot> robot;
};

TEST_F(RobotSettingsTest, LoaderClampsFileValues)
{
    struct Case {
        int stopTime;
        double runDelay;
        double resolution;
        int half;
        int delay;
        double resolutionUsed;
    } cases[] = {
        {241, 499.9, 0.5, 60, 500, 0.1},
        {100, 20000.5, 0.0, 60, 20000, 0.0001},
        {5000, 1234.7, 0.05, 500, 1234, 0.05},
    };
    for (const Case& c : cases) {
        Json::Value v = file();
        v["stopTime"] = c.stopTime;
        v["runDelayTime"] = c.runDelay;
        v["absolutePosResolution"] = c.resolution;
        store(v);
        robot->refreshRobotParameter();
        EXPECT_EQ(robot->halfStopCycles(), c.half) << c.stopTime;
        EXPECT_EQ(robot->settings().runDelayTime, c.delay) << c.runDelay;
        EXPECT_DOUBLE_EQ(robot->settings().absolutePosResolution, c.resolutionUsed);
    }
}

TEST_F(RobotSettingsTest, PendantValuesOutOfRangeAreRefusedAndTheOldValueKept)
{
    Json::Value v = file();
    v["stopTime"] = 600;
    v["interpolationMethod"] = 2;
    store(v);
    robot->refreshRobotParameter();
    ASSERT_EQ(robot->halfStopCycles(), 150);
    const size_t before = pendant.messages().size();

    Json::Value request;
    request["stopTime"] = 100;
    request["remoteDefaultSpeed"] = 50;
    robot->modifyRobotParameter(request);

    EXPECT_EQ(robot->halfStopCycles(), 150);
    EXPECT_DOUBLE_EQ(robot->settings().remoteDefaultSpeed, 50.0);
    const Json::Value after = file();
    EXPECT_EQ(after["stopTime"].asInt(), 600);
    EXPECT_EQ(after["interpolationMethod"].asInt(), 0);  // absent from the request
    const auto msgs = pendant.messages();
    ASSERT_EQ(msgs.size(), before + 1);
    EXPECT_EQ(msgs.back().record.code, 0x4004);
    EXPECT_EQ(msgs.back().record.param, std::vector<int>({1}));
    EXPECT_NE(msgs.back().record.text.find("暂停时间"), std::string::npos);
    EXPECT_NE(msgs.back().record.text.find("机器人1"), std::string::npos);
}

TEST_F(RobotSettingsTest, WorkingRangeReachesTheModel)
{
    Json::Value v = file();
    Json::Value& box = v["Range"]["robotRange"];
    box["maxX"] = "1200";
    box["maxY"] = "800.5";
    box["maxZ"] = "";
    box["minX"] = "-1200";
    box["minY"] = "abc";
    box["minZ"] = "";
    store(v);
    robot->updateRobotRange();
    const RobotRange& r = robot->model()->range();
    EXPECT_EQ(r.maxX, 1200.0);
    EXPECT_EQ(r.maxY, 800.5);
    EXPECT_EQ(r.maxZ, 9999.0);
    EXPECT_EQ(r.minX, -1200.0);
    EXPECT_EQ(r.minY, 0.0);
    EXPECT_EQ(r.minZ, -9999.0);
}

TEST_F(RobotSettingsTest, InterferenceZoneRefusesPointsOutsideIt)
{
    Json::Value v = file();
    Json::Value& zone = v["Range"]["interferRange"][2];
    zone["enable"] = true;
    zone["port"] = 17;
    zone["value"] = 1;
    zone["maxX"] = "100";
    zone["maxY"] = "100";
    zone["maxZ"] = "100";
    zone["minX"] = "-100";
    zone["minY"] = "-100";
    zone["minZ"] = "0";
    store(v);
    robot->loadInterferRanges();
    EXPECT_EQ(robot->interferRange(2).port, 17);
    EXPECT_TRUE(robot->isInInterferRange(2, 0, 0, 50));
    EXPECT_TRUE(robot->isInInterferRange(2, 100, -100, 0));
    EXPECT_FALSE(robot->isInInterferRange(2, 0, 0, -0.1));
    EXPECT_FALSE(robot->isInInterferRange(2, 100.1, 0, 50));
    EXPECT_FALSE(robot->isInInterferRange(1, 0, 0, 50));  // disabled zone
}

TEST_F(RobotSettingsTest, InterferenceZoneOutputIsRegisteredUnderItsFunctionName)
{
    struct Case {
        int language;
        const char* name;
        int port;
    } cases[] = {{1, "Interference: robot1 trigger3", 17}, {0, "干涉区:机器人1触发3", 18}};
    for (const Case& c : cases) {
        currentLanguage = c.language;
        Json::Value v = file();
        v["Range"]["interferRange"][2]["port"] = 16;
        store(v);
        robot->loadInterferRanges();
        v["Range"]["interferRange"][2]["port"] = c.port;  // a second load overwrites the entry
        store(v);
        robot->loadInterferRanges();
        EXPECT_EQ(ioFunctionCode(c.name), 2 * 256 + c.port) << c.name;
    }
    currentLanguage = 0;
    EXPECT_EQ(ioFunctionCode("干涉区:机器人1触发1"), 2 * 256 + 0);  // zones without a port too
}

TEST_F(RobotSettingsTest, CurrentToolAndUserFrameComeFromTheFrameFiles)
{
    createToolFrameFile("config/toolFrame_B.json");
    createUsrFrameFile("config/userFrame_B.json");
    Json::Value tool;
    ASSERT_GT(jsonutil::readJsonFile("config/toolFrame_B.json", tool), 0);
    tool["Tool"]["curToolNum"] = 3;
    jsonutil::writeJsonFile("config/toolFrame_B.json", tool);
    RobotConfig c;
    c.letter = "B";
    c.number = 2;
    c.typeName = "R_GENERAL_6S";
    c.robotType = R_GENERAL_6S;
    c.axisNum = 6;
    std::shared_ptr<Robot> second = createRobot(c, &slaves);
    second->loadCurTool();
    second->loadCurUserFrame();
    EXPECT_EQ(second->curToolNum(), 3);
    EXPECT_EQ(second->curUserNum(), 1);
    const std::vector<std::string> frames = pendant.frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], std::to_string(0x380c) + " {\"curToolNum\":3,\"robot\":2}\n");
    EXPECT_EQ(frames.back(), std::to_string(0x3c0c) + " {\"curUserNum\":1,\"robot\":2}\n");
}

}  // namespace
