// Range checks of pendant requests: each bound on both sides, missing keys, strictness.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "pendant_recorder.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "temp_dir.h"

namespace {

// Parses request texts and hands them to the check functions, then runs the robot's own start-up
// check on changed files and frames. The request tests are tables: a row names a check, a JSON
// text and the expected answer, and a loop runs them all against one robot. The start-up tests
// build a robot with createRobot(), put bad values into its model file or frames, and compare the
// result with the messages the pendant recorder caught.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string err;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    // A text that does not parse must fail here. Otherwise a typing mistake in a row that expects
    // a refusal could pass unnoticed, because the check would refuse the broken value anyway. The
    // expectation is the non-fatal kind, since the fatal one cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &err)) << text;
    return v;
}

using Check = std::function<bool(const Robot&, const Json::Value&)>;

// The json pointer does not own its text. Literals live long enough by themselves, but a text put
// together at run time has to be kept in a variable that outlives the table.
struct Case {
    const char* what;
    Check check;
    const char* json;
    bool valid;
};

class ParamChecksTest : public ::testing::Test {
protected:
    // Builds a robot in memory from default axis parameters, for checks that judge a request. The
    // type is given as its number, which lets a test put two types side by side. The robot keeps
    // no ownership of the slave manager, so it has to go before the fixture does.
    std::unique_ptr<Robot> makeRobot(int type)
    {
        RobotConfig c;
        c.letter = "A";
        c.robotType = static_cast<RobotType>(type);
        c.axisNum = 6;
        RobotModelParam p;
        p.axes.resize(6);
        return std::unique_ptr<Robot>(new Robot(createRobotModel(p), c, p, &slaves));
    }
    testsupport::TempDir m_dir{true};
    SlaveManager slaves;
};

// Not valid JSON until joint() has filled in %P and %R. The remaining values are ones the check
// accepts, so the two inserted values decide the answer.
const char* const kJoint =
    R"({"Joint":{"PosSWLimit":%P,"NegSWLimit":-170,"ReducRatio":100,"EncoderResolution":17,)"
    R"("RatedRotSpeed":3000,"RatedDeRotSpeed":%R,"MaxRotSpeed":3,"MaxDeRotSpeed":-3,"MaxAcc":5,"MaxDecel":-5}})";

// The values come as text and are pasted in unquoted, so "0.5" reaches the parser as the number
// 0.5. Both markers must stay in the template: replace() throws when find() does not find one.
std::string joint(const std::string& pos, const std::string& rated)
{
    std::string s = kJoint;
    s.replace(s.find("%P"), 2, pos);
    s.replace(s.find("%R"), 2, rated);
    return s;
}

TEST_F(ParamChecksTest, RequestChecks)
{
    // These strings are named because the table stores their c_str() pointers, which the loop
    // reads later; temporaries would be gone by then. A positive limit of 0 is refused and 170
    // passes. For the derated speed -3000 and 0.5 pass while 1 is refused.
    const std::string j1 = joint("170", "-3000"), j2 = joint("0", "-3000"), j3 = joint("170", "0.5"),
                      j4 = joint("170", "1");
    // MaxJerk may be left out, but once present it must be a number in range: 10000 passes, 0 and
    // the text "10000" do not. The range check takes its numbers as text and accepts empty ones. A
    // position array needs 14 values, the first being the coordinate kind. For kind 1 the second
    // value selects the angle unit: with 1 an angle of 6.28 passes and 7 fails, with 0 an angle of
    // 360 passes. In kind 0 the same places hold joints, so 7 is fine there.
    const Case cases[] = {
        {"decare inside", checkDecareParam, R"({"Decare":{"MaxVel":5000,"MaxAcc":1,"MaxDec":-15}})", true},
        {"decare vel 0", checkDecareParam, R"({"Decare":{"MaxVel":0,"MaxAcc":1,"MaxDec":-15}})", false},
        {"decare dec -0.5", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1,"MaxDec":-0.5}})", false},
        {"decare jerk 10000", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1,"MaxDec":-1,"MaxJerk":10000}})",
         true},
        {"decare jerk 0", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1,"MaxDec":-1,"MaxJerk":0}})", false},
        {"decare jerk text", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1,"MaxDec":-1,"MaxJerk":"10000"}})",
         false},
        {"decare missing", checkDecareParam, R"({"Decare":{"MaxVel":10,"MaxAcc":1}})", false},
        {"joint inside", checkJointParam, j1.c_str(), true},
        {"joint pos limit 0", checkJointParam, j2.c_str(), false},
        {"joint derated 0.5", checkJointParam, j3.c_str(), true},
        {"joint derated 1", checkJointParam, j4.c_str(), false},
        {"jog rect inside", checkJogRectParam, R"({"MaxSpeed":250,"MaxAcc":4000})", true},
        {"jog rect speed 251", checkJogRectParam, R"({"MaxSpeed":251,"MaxAcc":4000})", false},
        {"sensitivity 1", checkJogSensitivityParam, R"({"Sensitivity":1})", true},
        {"sensitivity 1.01", checkJogSensitivityParam, R"({"Sensitivity":1.01})", false},
        {"range all empty", checkRobotRangeParam, R"({"maxX":"","minX":"","maxY":"","minY":"","maxZ":"","minZ":""})",
         true},
        {"range 10000", checkRobotRangeParam,
         R"({"maxX":"10000","minX":"-10000","maxY":"1","minY":"1","maxZ":"1","minZ":"1"})", true},
        {"range 10001", checkRobotRangeParam,
         R"({"maxX":"10001","minX":"0","maxY":"1","minY":"1","maxZ":"1","minZ":"1"})", false},
        {"tool pi", checkToolParam, R"({"tool":{"x":2000,"y":0,"z":0,"A":3.1416,"B":0,"C":0}})", true},
        {"tool angle 3.1417", checkToolParam, R"({"tool":{"x":0,"y":0,"z":0,"A":3.1417,"B":0,"C":0}})", false},
        {"tool x 2001", checkToolParam, R"({"tool":{"x":2001,"y":0,"z":0,"A":0,"B":0,"C":0}})", false},
        {"pos inside", checkPosParam, R"({"pos":[10000,0,0,3.14,0,0]})", true},
        {"pos angle", checkPosParam, R"({"pos":[0,0,0,0,0,3.2]})", false},
        {"pos array 10000", checkPosArrayParam, R"({"pos":[0,0,0,0,0,10000,0,0,0,0,0,-10000,10000,10000]})", true},
        {"pos array 10", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,10001,0,0,0]})", false},
        // Every value is judged, the coordinate kind and the angles of a pose too.
        {"pos array kind 1e308", checkPosArrayParam, R"({"pos":[1e308,0,0,0,0,0,0,0,10,0,0,0,0,0]})", false},
        {"pos array kind 4", checkPosArrayParam, R"({"pos":[4,0,0,0,0,0,0,0,10,0,0,0,0,0]})", false},
        {"pos array kind 0.5", checkPosArrayParam, R"({"pos":[0.5,0,0,0,0,0,0,0,10,0,0,0,0,0]})", false},
        {"pos array header 10001", checkPosArrayParam, R"({"pos":[0,0,0,10001,0,0,0,0,0,0,0,0,0,0]})", false},
        {"pos array joint 5", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,0,1e6,0,0]})", false},
        {"pos array joint 6", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,0,0,-10001,0]})", false},
        {"pos array axis 7", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,0,0,0,10001]})", false},
        {"pos array pose", checkPosArrayParam, R"({"pos":[1,1,0,1,0,0,0,500,0,600,3.1416,-1.5,6.28,0]})", true},
        {"pos array pose angle", checkPosArrayParam, R"({"pos":[1,1,0,0,0,0,0,500,0,600,0,0,7,0]})", false},
        {"pos array pose degrees", checkPosArrayParam, R"({"pos":[1,0,0,0,0,0,0,500,0,600,180,-90,360,0]})", true},
        {"pos array pose 361 deg", checkPosArrayParam, R"({"pos":[2,0,0,0,0,0,0,500,0,600,0,361,0,0]})", false},
        {"pos array joint 7 deg", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,0,0,7,0]})", true},
        {"pos array 13 values", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,0,0,0,0,0,0]})", false},
        {"pos array bool", checkPosArrayParam, R"({"pos":[0,0,0,0,0,0,0,true,0,0,0,0,0,0]})", false},
        {"value 999", checkValueParam, R"({"value":-999})", true},
        {"value 1000", checkValueParam, R"({"value":1000})", false},
    };
    std::unique_ptr<Robot> robot = makeRobot(1);
    // The expectation does not end the loop, so one run shows all failing rows by name.
    for (const Case& c : cases) EXPECT_EQ(c.check(*robot, parse(c.json)), c.valid) << c.what;
}

// The port is the one open value, filled in by laser(); the rest has to stay acceptable for the
// port rows to mean anything.
const char* const kLaser =
    R"({"laserParam":{"vendor":"通用","devid":1,"ip":"192.168.1.10","port":%PORT,"timePeriod":10,)"
    R"("timeLimit":1000,"scaleFactor":0.001,"responseTimeout":10}})";

std::string laser(const std::string& port)
{
    std::string s = kLaser;
    // The length 5 covers the percent sign and the four letters after it; renaming the marker
    // means changing it too.
    s.replace(s.find("%PORT"), 5, port);
    return s;
}

TEST_F(ParamChecksTest, CraftRequestChecks)
{
    // Both ends of the port range and the first value beyond each: 1 and 65535 pass, 0 and 65536
    // are refused.
    const std::string l1 = laser("65535"), l2 = laser("0"), l3 = laser("65536"), l4 = laser("1");
    // Similar fields do not share their bounds. Port 0 passes in the vision request but not in the
    // laser one, and the camera point allows 99999 in its first value while 10001 is too much in
    // its third. Bounds also hold between whole numbers: an excursion of 100 passes and 100.5
    // fails, a compensation of -1000 passes and 1000.1 fails. A task id need not be whole, as 1.5
    // passes, but 999.5 lies above the limit. A missing block, such as current or positionHold, is
    // a refusal.
    const Case cases[] = {
        {"analog inside", checkWeldAnalogParam,
         R"({"voltage":{"fact_A":999,"fact_B":-999,"set_A":10,"set_B":0},"current":{"fact_A":1,"fact_B":1,"set_A":0,"set_B":10}})",
         true},
        {"analog fact 999.5", checkWeldAnalogParam,
         R"({"voltage":{"fact_A":1,"fact_B":1,"set_A":1,"set_B":1},"current":{"fact_A":-999.5,"fact_B":1,"set_A":1,"set_B":1}})",
         false},
        {"analog set -0.1", checkWeldAnalogParam,
         R"({"voltage":{"fact_A":1,"fact_B":1,"set_A":1,"set_B":-0.1},"current":{"fact_A":1,"fact_B":1,"set_A":1,"set_B":1}})",
         false},
        {"analog no current", checkWeldAnalogParam, R"({"voltage":{"fact_A":1,"fact_B":1,"set_A":1,"set_B":1}})",
         false},
        {"vision inside", checkVisionParam,
         R"({"vision":{"protocol":{"timeOut":5000},"trigger":{"intervals":30000},"userCoordNum":999,"socket":{"portOne":0,"portTwo":65535}}})",
         true},
        {"vision timeout 0", checkVisionParam,
         R"({"vision":{"protocol":{"timeOut":0},"trigger":{"intervals":1},"userCoordNum":0,"socket":{"portOne":1,"portTwo":1}}})",
         false},
        {"vision user 1000", checkVisionParam,
         R"({"vision":{"protocol":{"timeOut":1},"trigger":{"intervals":1},"userCoordNum":1000,"socket":{"portOne":1,"portTwo":1}}})",
         false},
        {"vision port 65536", checkVisionParam,
         R"({"vision":{"protocol":{"timeOut":1},"trigger":{"intervals":1},"userCoordNum":1,"socket":{"portOne":1,"portTwo":65536}}})",
         false},
        {"vision position inside", checkVisionPositionParam,
         R"({"position":{"excursion":{"Xexcursion":100,"Yexcursion":-100,"Zexcursion":0},"scale":1000,"cameraPoint":[99999,0,-10000]}})",
         true},
        {"vision position scale 0", checkVisionPositionParam,
         R"({"position":{"excursion":{"Xexcursion":0,"Yexcursion":0,"Zexcursion":0},"scale":0,"cameraPoint":[0,0,0]}})",
         false},
        {"vision position camera z", checkVisionPositionParam,
         R"({"position":{"excursion":{"Xexcursion":0,"Yexcursion":0,"Zexcursion":0},"scale":1,"cameraPoint":[0,0,10001]}})",
         false},
        {"vision position excursion", checkVisionPositionParam,
         R"({"position":{"excursion":{"Xexcursion":0,"Yexcursion":100.5,"Zexcursion":0},"scale":1,"cameraPoint":[0,0,0]}})",
         false},
        {"laser port 65535", checkLaserParam, l1.c_str(), true},
        {"laser port 1", checkLaserParam, l4.c_str(), true},
        {"laser port 0", checkLaserParam, l2.c_str(), false},
        {"laser port 65536", checkLaserParam, l3.c_str(), false},
        {"laser without ip", checkLaserParam,
         R"({"laserParam":{"vendor":"v","devid":1,"port":1,"timePeriod":10,"timeLimit":30,"scaleFactor":1,"responseTimeout":1}})",
         false},
        {"laser period 9", checkLaserParam,
         R"({"laserParam":{"vendor":"v","devid":1,"ip":"x","port":1,"timePeriod":9,"timeLimit":30,"scaleFactor":1,"responseTimeout":1}})",
         false},
        {"laser timeout 10.5", checkLaserParam,
         R"({"laserParam":{"vendor":"v","devid":1,"ip":"x","port":1,"timePeriod":10,"timeLimit":30,"scaleFactor":1,"responseTimeout":10.5}})",
         false},
        {"track inside", checkTrackParam,
         R"({"trackParam":{"laserTaskId":1.5,"compensateX":1000,"compensateY":-1000,"compensateZ":0,"exceptionHandle":{"length":100},"positionHold":{"time":10000},"endPoint":{"frontDistance":20,"backDistance":0}}})",
         true},
        {"track id 999.5", checkTrackParam,
         R"({"trackParam":{"laserTaskId":999.5,"compensateX":0,"compensateY":0,"compensateZ":0,"exceptionHandle":{"length":0},"positionHold":{"time":1},"endPoint":{"frontDistance":20,"backDistance":0}}})",
         false},
        {"track front 19", checkTrackParam,
         R"({"trackParam":{"laserTaskId":1,"compensateX":0,"compensateY":0,"compensateZ":0,"exceptionHandle":{"length":0},"positionHold":{"time":1},"endPoint":{"frontDistance":19,"backDistance":0}}})",
         false},
        {"track no hold", checkTrackParam,
         R"({"trackParam":{"laserTaskId":1,"compensateX":0,"compensateY":0,"compensateZ":0,"exceptionHandle":{"length":0},"endPoint":{"frontDistance":20,"backDistance":0}}})",
         false},
        {"search inside", checkSearchParam,
         R"({"searchParam":{"laserTaskId":999,"compensateX":0,"compensateY":0,"compensateZ":-1000,"dynamic":{"distance":1000,"speed":1}}})",
         true},
        {"search speed 0", checkSearchParam,
         R"({"searchParam":{"laserTaskId":1,"compensateX":0,"compensateY":0,"compensateZ":0,"dynamic":{"distance":1,"speed":0}}})",
         false},
        {"search compensate", checkSearchParam,
         R"({"searchParam":{"laserTaskId":1,"compensateX":1000.1,"compensateY":0,"compensateZ":0,"dynamic":{"distance":1,"speed":1}}})",
         false},
    };
    std::unique_ptr<Robot> robot = makeRobot(1);
    for (const Case& c : cases) EXPECT_EQ(c.check(*robot, parse(c.json)), c.valid) << c.what;
}

TEST_F(ParamChecksTest, JogJointLimitsDependOnTheRobotType)
{
    // Type 1 is the general robot and type 2 the SCARA. The same two requests go to both, so the
    // differing answers come from the type.
    std::unique_ptr<Robot> general = makeRobot(1), scara = makeRobot(2);
    const Json::Value fast = parse(R"({"AxisNum":3,"MaxSpeed":500,"MaxAcc":5000})");
    // Ten times the speed and acceleration of the request above, on an axis where the SCARA has no
    // bound.
    const Json::Value fastAxis1 = parse(R"({"AxisNum":1,"MaxSpeed":5000,"MaxAcc":50000})");
    EXPECT_FALSE(checkJogJointParam(*general, fast));
    EXPECT_TRUE(checkJogJointParam(*scara, fast));
    EXPECT_TRUE(checkJogJointParam(*scara, fastAxis1));
    EXPECT_FALSE(checkJogJointParam(*general, fastAxis1));
    // Off the screw axis no bound applies, but the jog reads numbers.
    EXPECT_FALSE(checkJogJointParam(*scara, parse(R"({"AxisNum":1,"MaxSpeed":"fast","MaxAcc":50000})")));
    // A missing key is refused like a text, even where no bound applies.
    EXPECT_FALSE(checkJogJointParam(*scara, parse(R"({"AxisNum":1,"MaxSpeed":5000})")));
}

TEST_F(ParamChecksTest, StartUpCheckReportsEveryBadSectionAndRecordsTheResult)
{
    mkdir("config", 0755);
    testsupport::PendantRecorder pendant;
    RobotConfig c;
    c.letter = "A";
    c.number = 1;
    c.typeName = "R_GENERAL_6S";
    c.robotType = R_GENERAL_6S;
    c.axisNum = 6;
    std::shared_ptr<Robot> robot = createRobot(c, &slaves);
    // The untouched robot has to pass first, otherwise the failures below could come from the
    // defaults and not from the values put in. It is a fatal check for that reason.
    ASSERT_TRUE(robot->paramIsValidStartUp()) << "default model file";
    EXPECT_TRUE(robot->getParamValidFlag());

    Json::Value file;
    ASSERT_GT(readRobotModelFile(0, 0, file), 0);
    // The check must find this value in the changed file, as the test does not reload the robot's
    // parameters in between.
    file["Decare"]["MaxVel"] = 0;
    modifyRobotModelFile(0, 0, file);
    FrameValues tool;
    tool.x = 2000.5;
    tool.A = 4.0;  // also bad, but only the first complaint per tool is sent
    // Frame indices count from 0 while the messages count from 1, so index 4 is reported as tool 5
    // and index 1 below as user frame 2.
    robot->toolFrames().writeFrame(4, tool, 0);
    FrameValues user;
    user.y = -10000.5;
    // The user frame breaks a position bound and an angle bound, and unlike the tool it gets a
    // message for both.
    user.C = 3.2;
    robot->userFrames().writeFrame(1, user, 0);

    // Messages sent before this point, for instance while the robot was created, are left out of
    // the comparison.
    const size_t before = pendant.messages().size();
    EXPECT_FALSE(robot->paramIsValidStartUp());
    EXPECT_FALSE(robot->getParamValidFlag());
    std::vector<std::string> texts;
    for (size_t i = before; i < pendant.messages().size(); ++i) {
        EXPECT_EQ(pendant.messages()[i].record.code, 0x4004);
        EXPECT_TRUE(pendant.messages()[i].keep);
        texts.push_back(pendant.messages()[i].record.text);
    }
    // Fatal, because the lines below index four texts. The count is one for the Cartesian section,
    // one for the tool and two for the user frame, in that order.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_NE(texts[0].find("笛卡尔参数"), std::string::npos);
    EXPECT_NE(texts[1].find("工具手5的X、Y、Z参数"), std::string::npos);
    EXPECT_NE(texts[2].find("用户坐标2的X、Y、Z参数"), std::string::npos);
    EXPECT_NE(texts[3].find("用户坐标2的A、B、C参数"), std::string::npos);
}

TEST_F(ParamChecksTest, UnenteredScrewPitchFailsTheStartUpCheck)
{
    mkdir("config", 0755);
    testsupport::PendantRecorder pendant;
    RobotConfig c;
    c.letter = "A";
    c.number = 1;
    c.typeName = "R_SCARA";
    c.robotType = R_SCARA;
    c.axisNum = 4;
    std::shared_ptr<Robot> robot = createRobot(c, &slaves);
    // 9999 counts as a pitch that was not entered. 9998 passes, so the refusal is not a general
    // limit on large pitches below that value, and 20 in between shows that the robot recovers
    // once a pitch is there.
    struct Step {
        double pitch;
        bool valid;
    } steps[] = {{9999, false}, {20, true}, {9998, true}};
    for (const Step& s : steps) {
        // Read anew in each step and written back whole, so the pitch changes and the other
        // sections stay as they were.
        Json::Value file;
        ASSERT_GT(readRobotModelFile(0, 0, file), 0);
        file["Link&CoupleCoe"]["pitch"] = s.pitch;
        modifyRobotModelFile(0, 0, file);
        // Has to stand between the file change and the check, so that the robot takes over this
        // step's pitch before it is judged.
        robot->getRobotPara();
        const size_t before = pendant.messages().size();
        EXPECT_EQ(robot->paramIsValidStartUp(), s.valid) << s.pitch;
        const auto msgs = pendant.messages();
        if (s.valid) {
            // An accepted pitch must also be a silent one: no message may be added.
            EXPECT_EQ(msgs.size(), before) << s.pitch;
        } else {
            // Exactly one message is expected, so the last one is known to belong to this step
            // when its code and text are compared.
            ASSERT_EQ(msgs.size(), before + 1);
            EXPECT_EQ(msgs.back().record.code, 0x4004);
            EXPECT_NE(msgs.back().record.text.find("螺距参数未填写，请修改"), std::string::npos);
        }
    }
}

}  // namespace
