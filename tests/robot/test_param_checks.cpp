// Range checks of pendant requests: each bound on both sides, missing keys, strictness.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "pendant_recorder.h"
#include "robot/robot_config_file.h"
#include "temp_dir.h"
#include <sys/stat.h>

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << text;
    return v;
}

using Check = std::function<bool(const Robot&, const Json::Value&)>;

struct Case {
    const char* what;
    Check check;
    const char* json;
    bool valid;
};

class ParamChecksTest : public ::testing::Test {
protected:
    std::unique_ptr<Robot> makeRobot(int type)
    {
        RobotConfig c;
        c.letter = "A";
        c.robotType = type;
        c.axisNum = 6;
        ModelFileParam p;
        p.axes.resize(6);
        return std::unique_ptr<Robot>(new Robot(createRobotModel(p), c, p, &slaves));
    }
    testsupport::TempDir m_dir{true};
    SlaveManager slaves;
};

const char* const kJoint =
    R"({"Joint":{"PosSWLimit":%P,"NegSWLimit":-170,"ReducRatio":100,"EncoderResolution":17,)"
    R"("RatedRotSpeed":3000,"RatedDeRotSpeed":%R,"MaxRotSpeed":3,"MaxDeRotSpeed":-3,"MaxAcc":5,"MaxDecel":-5}})";

std::string joint(const std::string& pos, const std::string& rated)
{
    std::string s = kJoint;
    s.replace(s.find("%P"), 2, pos);
    s.replace(s.find("%R"), 2, rated);
    return s;
}

TEST_F(ParamChecksTest, RequestChecks)
{
    const std::string j1 = joint("170", "-3000"), j2 = joint("0", "-3000"), j3 = joint("170", "0.5"),
                      j4 = joint("170", "1");
    const Case cases[] = {
        {"decare inside", checkDecareParam, R"({"Decare":{"MaxVel":5000,"MaxAcc":1,"MaxDec":-15}})", true},
        {"decare vel 0", checkDecareParam, R"({"Decare":{"MaxVel":0,"MaxAcc":1,"MaxDec":-15}})", false},
        {"decare dec -0.5", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1,"MaxDec":-0.5}})", false},
        {"decare missing", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1}})", false},
        {"joint inside", checkJointParam, j1.c_str(), true},
        {"joint pos limit 0", checkJointParam, j2.c_str(), false},
        {"joint derated 0.5", checkJointParam, j3.c_str(), true},
        {"joint derated 1", checkJointParam, j4.c_str(), false},
        {"jog rect inside", checkJogRectParam, R"({"MaxSpeed":250,"MaxAcc":4000})", true},
        {"jog rect speed 251", checkJogRectParam, R"({"MaxSpeed":251,"MaxAcc":4000})", false},
        {"sensitivity 1", checkJogSensitivityParam, R"({"Sensitivity":1})", true},
        {"sensitivity 1.01", checkJogSensitivityParam, R"({"Sensitivity":1.01})", false},
        {"range all empty", checkRobotRangeParam, R"({"maxX":"","minX":"","maxY":"","minY":"","maxZ":"","minZ":""})", true},
        {"range 10000", checkRobotRangeParam, R"({"maxX":"10000","minX":"-10000","maxY":"1","minY":"1","maxZ":"1","minZ":"1"})", true},
        {"range 10001", checkRobotRangeParam, R"({"maxX":"10001","minX":"0","maxY":"1","minY":"1","maxZ":"1","minZ":"1"})", false},
        {"tool pi", checkToolParam, R"({"tool":{"x":2000,"y":0,"z":0,"A":3.1416,"B":0,"C":0}})", true},
        {"tool angle 3.1417", checkToolParam, R"({"tool":{"x":0,"y":0,"z":0,"A":3.1417,"B":0,"C":0}})", false},
        {"tool x 2001", checkToolParam, R"({"tool":{"x":2001,"y":0,"z":0,"A":0,"B":0,"C":0}})", false},
        {"pos inside", checkPosParam, R"({"pos":[10000,0,0,3.14,0,0]})", true},
        {"pos angle", checkPosParam, R"({"pos":[0,0,0,0,0,3.2]})", false},
        {"pos array ignores 0..4", checkPosArrayParam, R"({"pos":[99999,0,0,0,0,10000,0,0,0,0,0,0,0,0]})", true},
        {"pos array 10", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,10001,0,0,0]})", false},
        {"value 999", checkValueParam, R"({"value":-999})", true},
        {"value 1000", checkValueParam, R"({"value":1000})", false},
    };
    std::unique_ptr<Robot> robot = makeRobot(1);
    for (const Case& c : cases) EXPECT_EQ(c.check(*robot, parse(c.json)), c.valid) << c.what;
}

TEST_F(ParamChecksTest, JogJointLimitsDependOnTheRobotType)
{
    std::unique_ptr<Robot> general = makeRobot(1), scara = makeRobot(2);
    const Json::Value fast = parse(R"({"AxisNum":3,"MaxSpeed":500,"MaxAcc":5000})");
    const Json::Value fastAxis1 = parse(R"({"AxisNum":1,"MaxSpeed":5000,"MaxAcc":50000})");
    EXPECT_FALSE(checkJogJointParam(*general, fast));
    EXPECT_TRUE(checkJogJointParam(*scara, fast));
    EXPECT_TRUE(checkJogJointParam(*scara, fastAxis1));
    EXPECT_FALSE(checkJogJointParam(*general, fastAxis1));
}

TEST_F(ParamChecksTest, StartUpCheckReportsEveryBadSectionAndRecordsTheResult)
{
    mkdir("config", 0755);
    testsupport::PendantRecorder pendant;
    RobotConfig c;
    c.letter = "A";
    c.number = 1;
    c.typeName = "R_GENERAL_6S";
    c.robotType = 1;
    c.axisNum = 6;
    std::shared_ptr<Robot> robot = createRobot(c, &slaves);
    ASSERT_TRUE(robot->paramIsValidStartUp()) << "default model file";
    EXPECT_TRUE(robot->getParamValidFlag());

    Json::Value file;
    ASSERT_GT(readRobotModelFile(0, 0, file), 0);
    file["Decare"]["MaxVel"] = 0;
    modifyRobotModelFile(0, 0, file);
    FrameValues tool;
    tool.x = 2000.5;
    tool.A = 4.0;  // also bad, but only the first complaint per tool is sent
    robot->toolFrames().writeFrame(4, tool, 0);
    FrameValues user;
    user.y = -10000.5;
    user.C = 3.2;
    robot->userFrames().writeFrame(1, user, 0);

    const size_t before = pendant.messages().size();
    EXPECT_FALSE(robot->paramIsValidStartUp());
    EXPECT_FALSE(robot->getParamValidFlag());
    std::vector<std::string> texts;
    for (size_t i = before; i < pendant.messages().size(); ++i) {
        EXPECT_EQ(pendant.messages()[i].record.code, 0x4004);
        EXPECT_TRUE(pendant.messages()[i].keep);
        texts.push_back(pendant.messages()[i].record.text);
    }
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[0].find("笛卡尔参数"), std::string::npos);
    EXPECT_NE(texts[1].find("工具手5的X、Y、Z参数"), std::string::npos);
    EXPECT_NE(texts[2].find("用户坐标2的X、Y、Z参数"), std::string::npos);
    EXPECT_NE(texts[3].find("用户坐标2的A、B、C参数"), std::string::npos);
}

}  // namespace
