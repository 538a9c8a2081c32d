// Tool and user frame commands on a real robot and its frame files in the configuration-file
// cache, with the pendant on loopback.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/frame_robots.h"
#include "dispatcher_fixture.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_writer.h"
#include "foundation/messages/message_codes.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "taught_tool_points.h"

using namespace dsptest;

namespace {

// The pendant's copy of values carries 15 significant digits.
void expectSameValues(const Json::Value& a, const Json::Value& b)
{
    // Stops this helper when the sizes differ, so the loop compares just pairs that exist. The
    // calling test goes on, marked as failed.
    ASSERT_EQ(a.size(), b.size());
    // The tolerance grows with the value: near 0 it is 1e-12, for 820 it is about 8.2e-10. A fixed
    // one would be too strict for lengths or too loose for small angles.
    for (Json::ArrayIndex i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i].asDouble(), b[i].asDouble(), 1e-12 * (1.0 + std::fabs(b[i].asDouble()))) << i;
}

// Sends the frame commands to a real Robot and checks what they leave behind in up to three
// places: the frame file in the cache, the robot's own frame tables, and the tool or user matrix
// of its model. A command may reach the first two and leave the model alone, which is why the
// tests look at them separately.
class FrameCommandsTest : public DispatcherTest {
protected:
    // The frame files are made before the robot, whose current tool and user frame are then
    // loaded. The last call takes the reports caused by this loading out of the stream; otherwise
    // tests that count reports after a selection would find too many.
    void SetUp() override
    {
        DispatcherTest::SetUp();
        mkdir("config", 0755);
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_robotNumber = 1;
        createToolFrameFile("config/toolFrame_A.json");
        createUsrFrameFile("config/userFrame_A.json");
        robot = createRobot(testsupport::simpleRobotConfig(), &slaves);
        ASSERT_TRUE(robot);
        robot->loadCurTool();
        robot->loadCurUserFrame();
        installRobot(1, robot);
        installFrameRobots(&frames);
        // The robot's reports of its current frames.
        framesBeforeProbe(client);
    }
    void TearDown() override
    {
        // The dispatcher's pointer to frames and the robot table's entry are cleared here because
        // both objects are members of the fixture and are destroyed soon after.
        installFrameRobots(nullptr);
        installRobot(1, nullptr);
        DispatcherTest::TearDown();
    }

    // The cache is addressed by the file id that the robot's frame table holds, not by a path.
    int fileId(FrameKind kind)
    {
        return kind == FrameKind::TOOL ? robot->getToolFrames().fileID() : robot->getUserFrames().fileID();
    }
    Json::Value cached(FrameKind kind)
    {
        Json::Value v;
        // A result other than 1 marks the test as failed, and the caller goes on with a null
        // value.
        EXPECT_EQ(CfgFileBuff::getInstance()->readFileValue("", fileId(kind), v), 1);
        return v;
    }
    // Puts a prepared file straight into the cache without a command, so a test can start from a
    // state that would take many requests to reach.
    void store(FrameKind kind, const Json::Value& v)
    {
        CfgFileBuff::getInstance()->writeFileValue("", fileId(kind), v, 1000);
    }
    // The whole file as one text, so comparing two snapshots shows a change anywhere in it, not
    // just in the entry a request names.
    std::string cachedText(FrameKind kind) { return writeFastJson(cached(kind)); }
    // The frame number is the index in the file, where entry 0 belongs to tool 0. The robot's
    // tables start at frame 1 instead: tool 3 is data[3] here but getFrame(2) there.
    Json::Value toolEntry(int n) { return cached(FrameKind::TOOL)["Tool"]["data"][n]; }
    Json::Value userEntry(int n) { return cached(FrameKind::USER)["User"]["data"][n]; }

    static std::vector<Frame> framesOf(const std::vector<Frame>& frames, int code)
    {
        std::vector<Frame> out;
        for (const Frame& f : frames)
            if (f.command == code) out.push_back(f);
        return out;
    }
    // For commands that must answer exactly once. A missing or repeated reply fails the test; with
    // none, a null value is returned so that the following lookups do not index an empty vector.
    static Json::Value only(const std::vector<Frame>& frames, int code)
    {
        const std::vector<Frame> of = framesOf(frames, code);
        EXPECT_EQ(of.size(), 1u) << std::hex << code;
        return of.empty() ? Json::Value() : parse(of[0].data);
    }

    // The robot is created with a pointer to slaves. Members are destroyed in reverse order, so
    // slaves has to stay declared before robot to outlive the fixture's hold on it.
    SlaveManager slaves;
    RobotTableFrames frames;
    std::shared_ptr<Robot> robot;
};

// --- Requests that change nothing ---

struct BadRequest {
    // Becomes part of the gtest test name, so it must be unique in the table and consist of
    // letters, digits or underscores.
    const char* name;
    int code;
    // Kept as raw text, not as a JSON value, because some cases send text that does not parse.
    const char* data;
    const char* refusal;  // "" for none
    int message;  // operator message besides the refusal, 0 for none
};

// Joins the frame fixture with the table below: SetUp builds a fresh robot and fresh files for
// each row.
class FrameRequestRefusedTest : public FrameCommandsTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(FrameRequestRefusedTest, NothingIsWrittenAndNoReplyGoesOut)
{
    const BadRequest& c = GetParam();
    // Calibration points exist, so that the point commands reach their number checks.
    Json::Value tool = cached(FrameKind::TOOL);
    // Indexing entry 3 of a list that is not there yet creates it, with null entries before it.
    // The seven flags stand for points 0 to 6.
    tool["Tool"]["dataPoint"][3]["status"] = parse("[1,0,0,0,0,0,0]");
    store(FrameKind::TOOL, tool);
    // The snapshots are taken after the calibration points went in, so that this preparation does
    // not count as a change.
    const std::string toolBefore = cachedText(FrameKind::TOOL);
    const std::string userBefore = cachedText(FrameKind::USER);
    const int curTool = robot->curToolNum();
    const int curUser = robot->curUserNum();

    const std::vector<Frame> out = exchange({c.code, c.data});
    // An empty text in the table is a demand as well: no refusal may come.
    EXPECT_EQ(refusal(out), std::string(c.refusal).empty() ? "" : std::string(c.refusal));
    std::vector<int> expected;
    // No row has both an operator message and a refusal, so at most one code is expected. Rows
    // with neither, such as selectTool1000, expect an empty list.
    if (c.message != 0) expected.push_back(c.message);
    if (std::string(c.refusal) != "") expected.push_back(MSG_COMMAND_REFUSED);
    EXPECT_EQ(messageCodes(out), expected);
    // The current-frame commands answer with the unchanged frame; the others not at all.
    for (const Frame& f : replies(out)) EXPECT_TRUE(f.command == 0x380c || f.command == 0x3c0c) << f.command;
    EXPECT_EQ(cachedText(FrameKind::TOOL), toolBefore);
    EXPECT_EQ(cachedText(FrameKind::USER), userBefore);
    // The numbers are read from the robot too: a selection that skipped the file but changed the
    // robot would pass the two checks above.
    EXPECT_EQ(robot->curToolNum(), curTool);
    EXPECT_EQ(robot->curUserNum(), curUser);
}

// The # operator copies the argument as it is spelled. Codes with letters are therefore written in
// capitals, PARAM(380A), to match the refusal text, although the request uses 0x380a.
#define PARAM(code) "Command [0x" #code "]Param error"
#define FORMAT(code) "Command [0x" #code "]Format error"

// The rows sit just outside the limits: frame numbers 0 and 1000, point numbers -1 and 7, robots 0
// and 5. Number text such as "3" is refused, not converted. Bad frame values bring an operator
// message in place of a refusal: 3.15 is too large an angle and 2000.5 too long. Robot 2 is a
// valid number without a robot behind it, so selecting its tool ends in silence. Selecting frame
// 1000 for robot 1 is not refused either; the answer shows the frame still in use.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameRequestRefusedTest,
    ::testing::Values(
        BadRequest{"calibrateToolZero", 0x3801, R"({"toolNum":0})", PARAM(3801), 0},
        BadRequest{"calibrateTool1000", 0x3801, R"({"toolNum":1000})", PARAM(3801), 0},
        BadRequest{"calibrateToolText", 0x3801, R"({"toolNum":"3"})", PARAM(3801), 0},
        BadRequest{"calibrateToolMissing", 0x3801, R"({})", PARAM(3801), 0},
        BadRequest{"calibrateNoJson", 0x3801, R"({"toolNum":)", FORMAT(3801), 0},
        BadRequest{"recordPoint7", 0x3802, R"({"toolNum":3,"pointNum":7})", PARAM(3802), 0},
        BadRequest{"recordPointNegative", 0x3802, R"({"toolNum":3,"pointNum":-1})", PARAM(3802), 0},
        BadRequest{"recordPointMissing", 0x3802, R"({"toolNum":3})", PARAM(3802), 0},
        BadRequest{"recordToolZero", 0x3802, R"({"toolNum":0,"pointNum":1})", PARAM(3802), 0},
        BadRequest{"enterAngleTooLarge", 0x3805, R"({"toolNum":3,"tool":{"x":0,"y":0,"z":100,"A":3.15,"B":0,"C":0}})",
                   "", MSG_TOOL_PARAM_TOO_LARGE},
        BadRequest{"enterLengthTooLarge", 0x3805,
                   R"({"toolNum":3,"tool":{"x":2000.5,"y":0,"z":100,"A":0,"B":0,"C":0}})", "",
                   MSG_TOOL_PARAM_TOO_LARGE},
        BadRequest{"enterValueText", 0x3805, R"({"toolNum":3,"tool":{"x":"1","y":0,"z":100,"A":0,"B":0,"C":0}})", "",
                   MSG_TOOL_PARAM_TOO_LARGE},
        BadRequest{"enterWithoutTool", 0x3805, R"({"toolNum":3})", "", MSG_TOOL_PARAM_TOO_LARGE},
        // The tool is checked before its number.
        BadRequest{"enterBadToolBadNumber", 0x3805, R"({"toolNum":0,"tool":{"x":0,"y":0,"z":0,"A":4,"B":0,"C":0}})", "",
                   MSG_TOOL_PARAM_TOO_LARGE},
        BadRequest{"enterTool1000", 0x3805, R"({"toolNum":1000,"tool":{"x":0,"y":0,"z":0,"A":0,"B":0,"C":0}})",
                   PARAM(3805), 0},
        BadRequest{"queryTool1000", 0x3806, R"({"toolNum":1000})", PARAM(3806), 0},
        BadRequest{"selectToolRobot0", 0x380a, R"({"robot":0,"curToolNum":2})", PARAM(380A), 0},
        BadRequest{"selectToolRobot5", 0x380a, R"({"robot":5,"curToolNum":2})", PARAM(380A), 0},
        BadRequest{"selectToolRobotMinus1", 0x380a, R"({"robot":-1,"curToolNum":2})", PARAM(380A), 0},
        BadRequest{"selectToolRobotWithoutRobot", 0x380a, R"({"robot":2,"curToolNum":2})", "", 0},
        BadRequest{"selectTool1000", 0x380a, R"({"robot":1,"curToolNum":1000})", "", 0},
        BadRequest{"selectToolText", 0x380a, R"({"robot":1,"curToolNum":"2"})", PARAM(380A), 0},
        BadRequest{"selectToolNoJson", 0x380a, R"(robot)", FORMAT(380A), 0},
        BadRequest{"currentToolRobot5", 0x380b, R"({"robot":5})", PARAM(380B), 0},
        BadRequest{"pointQuery7", 0x3812, R"({"toolNum":3,"pointNum":7})", PARAM(3812), 0},
        BadRequest{"pointQueryTool0", 0x3812, R"({"toolNum":0,"pointNum":1})", PARAM(3812), 0},
        BadRequest{"pointStatusTool1000", 0x3815, R"({"toolNum":1000})", PARAM(3815), 0},
        BadRequest{"pointDiscard7", 0x3817, R"({"toolNum":3,"pointNum":7})", PARAM(3817), 0},
        BadRequest{"calibrateUser0", 0x3c01, R"({"userNum":0})", PARAM(3C01), 0},
        BadRequest{"calibrateUser1000", 0x3c01, R"({"userNum":1000})", PARAM(3C01), 0},
        BadRequest{"recordUser0", 0x3c03, R"({"userNum":0,"inquire":"O"})", PARAM(3C03), 0},
        BadRequest{"recordInquireZ", 0x3c03, R"({"userNum":2,"inquire":"Z"})", PARAM(3C03), 0},
        BadRequest{"recordInquireCalibration", 0x3c03, R"({"userNum":2,"inquire":"Calibration"})", PARAM(3C03), 0},
        BadRequest{"recordInquireMissing", 0x3c03, R"({"userNum":2})", PARAM(3C03), 0},
        BadRequest{"recordUserText", 0x3c03, R"({"userNum":"2","inquire":"O"})", PARAM(3C03), 0},
        BadRequest{"enterUser0", 0x3c07, R"({"userNum":0,"pos":[0,0,0,0,0,0]})", PARAM(3C07), 0},
        BadRequest{"enterUserAngle", 0x3c07, R"({"userNum":2,"pos":[0,0,0,3.15,0,0]})", "",
                   MSG_USER_FRAME_OUT_OF_RANGE},
        BadRequest{"enterUserShortPos", 0x3c07, R"({"userNum":2,"pos":[0,0,0,0,0]})", "", MSG_USER_FRAME_OUT_OF_RANGE},
        BadRequest{"enterUserTextPos", 0x3c07, R"({"userNum":2,"pos":[0,"0",0,0,0,0]})", "",
                   MSG_USER_FRAME_OUT_OF_RANGE},
        BadRequest{"queryUser0", 0x3c08, R"({"userNum":0,"inquire":"O"})", PARAM(3C08), 0},
        BadRequest{"queryInquireZ", 0x3c08, R"({"userNum":2,"inquire":"Z"})", PARAM(3C08), 0},
        BadRequest{"selectUser0", 0x3c0a, R"({"robot":1,"userNum":0})", "", 0},
        BadRequest{"selectUser1000", 0x3c0a, R"({"robot":1,"userNum":1000})", "", 0},
        BadRequest{"selectUserRobot5", 0x3c0a, R"({"robot":5,"userNum":2})", PARAM(3C0A), 0},
        BadRequest{"selectUserNoJson", 0x3c0a, R"([)", FORMAT(3C0A), 0},
        BadRequest{"currentUserRobot0", 0x3c0b, R"({"robot":0})", PARAM(3C0B), 0},
        BadRequest{"noteUser0", 0x3c0d, R"({"userNum":0,"note":"a"})", PARAM(3C0D), 0},
        BadRequest{"noteMissing", 0x3c0d, R"({"userNum":2})", PARAM(3C0D), 0},
        BadRequest{"noteNotText", 0x3c0d, R"({"userNum":2,"note":5})", PARAM(3C0D), 0},
        BadRequest{"noteQueryUser1000", 0x3c0e, R"({"userNum":1000})", PARAM(3C0E), 0}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

// --- Tool frames ---

TEST_F(FrameCommandsTest, ADirectlyEnteredToolIsStoredWholeAndReloaded)
{
    // Makes tool 3 current first, so the entry below has to reach the model as well as the file
    // and the table.
    exchange({0x380a, R"({"robot":1,"curToolNum":3})"});
    const std::vector<Frame> out =
        exchange({0x3805, R"({"toolNum":3,"tool":{"x":10,"y":-5,"z":150,"A":3.1416,"B":0,"C":0,"note":"gun"}})"});
    EXPECT_TRUE(out.empty());
    const Json::Value entry = toolEntry(3);
    // 3.1416 is a little more than pi and is still accepted, and it is stored as sent, without
    // being cut to pi. The refused angle in the table above is 3.15.
    EXPECT_DOUBLE_EQ(entry["A"].asDouble(), 3.1416);
    EXPECT_EQ(entry["note"].asString(), "gun");
    EXPECT_DOUBLE_EQ(robot->getToolFrames().getFrame(2).z, 150.0);
    // Tool 3 is the current tool: the model works with it at once.
    EXPECT_DOUBLE_EQ(robot->model()->toolTransMatrix()(2, 3), 150.0);

    // Another tool reaches the tool table only; an object without a note leaves none.
    exchange({0x3805, R"({"toolNum":4,"tool":{"x":0,"y":0,"z":80,"A":0,"B":0,"C":0}})"});
    EXPECT_FALSE(toolEntry(4).isMember("note"));
    EXPECT_DOUBLE_EQ(robot->getToolFrames().getFrame(3).z, 80.0);
    // Tool 3 is still current, so the model keeps its 150 and does not take the 80 of tool 4.
    EXPECT_DOUBLE_EQ(robot->model()->toolTransMatrix()(2, 3), 150.0);
}

TEST_F(FrameCommandsTest, QueryingAToolBeyondTheFileAnswersZerosAndLeavesTheFile)
{
    // Ten entries cover tools 0 to 9, so tool 50 has none.
    ASSERT_EQ(cached(FrameKind::TOOL)["Tool"]["data"].size(), 10u);
    const std::string before = cachedText(FrameKind::TOOL);
    Json::Value reply = only(exchange({0x3806, R"({"toolNum":50})"}), 0x3807);
    EXPECT_EQ(reply["toolNum"].asInt(), 50);
    // Equality of JSON values includes their type, so these zeros have to arrive as integers. The
    // degree values below are compared as doubles, where the form does not matter.
    for (const char* k : {"x", "y", "z", "A", "B", "C"}) EXPECT_EQ(reply["tool"][k], Json::Value(0)) << k;
    for (const char* k : {"A", "B", "C"}) EXPECT_EQ(reply["toolDeg"][k].asDouble(), 0.0) << k;
    // A query must not lengthen the list to reach the number asked for.
    EXPECT_EQ(cachedText(FrameKind::TOOL), before);

    exchange({0x3805, R"({"toolNum":2,"tool":{"x":1,"y":2,"z":3,"A":0.5,"B":-1,"C":3.14,"note":"n"}})"});
    reply = only(exchange({0x3806, R"({"toolNum":2})"}), 0x3807);
    EXPECT_EQ(reply["tool"]["note"].asString(), "n");
    EXPECT_DOUBLE_EQ(reply["tool"]["z"].asDouble(), 3.0);
    // (The reply's text carries 15 digits.)
    EXPECT_NEAR(reply["toolDeg"]["A"].asDouble(), 0.5 * DEG_PER_RAD, 1e-12);
    // The angles are held in radians and the reply adds them in degrees: 0.5 gives about 28.65 and
    // -1 about -57.3.
    EXPECT_NEAR(reply["toolDeg"]["B"].asDouble(), -DEG_PER_RAD, 1e-12);
}

TEST_F(FrameCommandsTest, SelectingAToolStoresItLoadsItAndReportsItTwice)
{
    // Tool 5 is not current yet, so the 120 found in the model further down can come just from
    // selecting it.
    exchange({0x3805, R"({"toolNum":5,"tool":{"x":0,"y":0,"z":120,"A":0,"B":0,"C":0}})"});
    std::vector<Frame> out = exchange({0x380a, R"({"robot":1,"curToolNum":5})"});
    const std::vector<Frame> reports = framesOf(out, 0x380c);
    // Two equal reports follow an accepted selection. The refused one at the end of this test
    // brings a single report, so the count tells the two outcomes apart.
    ASSERT_EQ(reports.size(), 2u);
    for (const Frame& f : reports) {
        EXPECT_EQ(parse(f.data)["curToolNum"].asInt(), 5);
        EXPECT_EQ(parse(f.data)["robot"].asInt(), 1);
    }
    EXPECT_EQ(cached(FrameKind::TOOL)["Tool"]["curToolNum"].asInt(), 5);
    EXPECT_EQ(robot->curToolNum(), 5);
    EXPECT_DOUBLE_EQ(robot->model()->toolTransMatrix()(2, 3), 120.0);

    // The flange is a tool too.
    out = exchange({0x380a, R"({"robot":1,"curToolNum":0})"});
    EXPECT_EQ(framesOf(out, 0x380c).size(), 2u);
    // Tool 0 adds no offset and no rotation, so the matrix is the exact identity.
    EXPECT_TRUE(robot->model()->toolTransMatrix().isIdentity());

    out = exchange({0x380a, R"({"robot":1,"curToolNum":1000})"});
    // The answer to the refused number names the tool still in use, here 0, and not the 1000 that
    // was asked for.
    EXPECT_EQ(only(out, 0x380c)["curToolNum"].asInt(), 0);
    EXPECT_EQ(only(exchange({0x380b, R"({"robot":1})"}), 0x380c)["curToolNum"].asInt(), 0);
}

TEST_F(FrameCommandsTest, CalibrationPointsAreRecordedLookedAtAndDiscarded)
{
    // A file without calibration points does not support looking at them.
    std::vector<Frame> out = exchange({0x3812, R"({"toolNum":4,"pointNum":2})"});
    EXPECT_EQ(messageCodes(out), std::vector<int>{MSG_TOOL_POINTS_UNSUPPORTED});
    EXPECT_TRUE(replies(out).empty());
    EXPECT_EQ(messageCodes(exchange({0x3817, R"({"toolNum":4,"pointNum":2})"})),
              std::vector<int>{MSG_TOOL_POINTS_UNSUPPORTED});
    EXPECT_TRUE(only(exchange({0x3815, R"({"toolNum":4})"}), 0x3816)["status"].isNull());

    // Recording creates the missing section, so the requests after this one no longer meet the
    // "unsupported" message.
    Json::Value reply = only(exchange({0x3802, R"({"toolNum":4,"pointNum":2})"}), 0x3803);
    EXPECT_EQ(reply["pointNum"].asInt(), 2);
    // This seven is the number of values in one position. The seven further down is the number of
    // points in a set, 0 to 6.
    ASSERT_EQ(reply["pos"].size(), 7u);
    const Json::Value set = cached(FrameKind::TOOL)["Tool"]["dataPoint"][4];
    // The reply went through text and the file did not, so the values are compared with a
    // tolerance.
    expectSameValues(set["pointArray"][2], reply["pos"]);
    EXPECT_EQ(set["pointArray"].size(), 7u);
    // The point number is the index of its flag: point 2 sets the third of the seven.
    EXPECT_EQ(set["status"], parse("[0,0,1,0,0,0,0]"));

    exchange({0x3817, R"({"toolNum":4,"pointNum":2})"});
    // Discarding takes back the flag alone; the set of seven flags stays in the file.
    EXPECT_EQ(only(exchange({0x3815, R"({"toolNum":4})"}), 0x3816)["status"], parse("[0,0,0,0,0,0,0]"));
    // Discarding keeps the values.
    EXPECT_EQ(only(exchange({0x3812, R"({"toolNum":4,"pointNum":2})"}), 0x3813)["pos"], reply["pos"]);
    // Another tool without points: nothing to discard, nothing written.
    const std::string before = cachedText(FrameKind::TOOL);
    // Tool 9 has no points, just like tool 4 at the start, but the file now has the section. The
    // request therefore passes without a message.
    EXPECT_TRUE(exchange({0x3817, R"({"toolNum":9,"pointNum":0})"}).empty());
    EXPECT_EQ(cachedText(FrameKind::TOOL), before);
}

using testsupport::taughtToolPoints;

TEST_F(FrameCommandsTest, SevenRecordedPointsGiveTheToolTheyWereTaughtWith)
{
    // Tool 6 is still all zeros here, so the model works with an identity tool. The points are
    // computed from this model, and the identity check after the calibration depends on it too.
    exchange({0x380a, R"({"robot":1,"curToolNum":6})"});
    // Three lengths, then the three angles A, B and C in radians.
    const double tool[6] = {12.5, -40, 180, 0.3, -0.2, 1.1};
    const double reference[3] = {820, -140, 410};
    Json::Value file = cached(FrameKind::TOOL);
    // The points are stored without status flags, and the calibration below still succeeds: for
    // tools it goes by the recorded values, not by the flags. User frames behave differently, as
    // their calibration test shows.
    file["Tool"]["dataPoint"][6]["pointArray"] = taughtToolPoints(*robot->model(), tool, reference);
    // The note has to survive the calibration, which replaces the six numbers of the same entry.
    file["Tool"]["data"][6]["note"] = "torch";
    store(FrameKind::TOOL, file);

    EXPECT_EQ(only(exchange({0x3801, R"({"toolNum":6})"}), 0x3804)["result"], Json::Value(true));
    const Json::Value entry = toolEntry(6);
    const char* keys[] = {"x", "y", "z", "A", "B", "C"};
    // The tool is computed back from the points, so it matches up to rounding and not exactly.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(entry[keys[i]].asDouble(), tool[i], 1e-6) << keys[i];
    EXPECT_EQ(entry["note"].asString(), "torch");
    EXPECT_NEAR(robot->getToolFrames().getFrame(5).z, 180.0, 1e-6);
    // The model keeps its tool until the current tool is loaded again.
    EXPECT_TRUE(robot->model()->toolTransMatrix().isIdentity());
    // Selecting the tool that is already current is not skipped: it loads the new values into the
    // model.
    exchange({0x380a, R"({"robot":1,"curToolNum":6})"});
    // Compared as matrices because different angle triples can describe the same rotation.
    const Matrix4 expected =
        robot->model()->poseToMatrix(JointVector{tool[0], tool[1], tool[2], tool[3], tool[4], tool[5]});
    EXPECT_LT((robot->model()->toolTransMatrix() - expected).cwiseAbs().maxCoeff(), 1e-6);
}

TEST_F(FrameCommandsTest, ACalibrationWithoutAUsableToolAnswersFalseAndWritesNothing)
{
    // The points are consistent and describe a tool 2100 long, so the failure comes from the
    // length, which lies beyond the limit for entered tools as well.
    const double longTool[6] = {0, 0, 2100, 0, 0, 0};
    const double reference[3] = {820, -140, 410};
    Json::Value file = cached(FrameKind::TOOL);
    file["Tool"]["dataPoint"][2]["pointArray"] = taughtToolPoints(*robot->model(), longTool, reference);
    store(FrameKind::TOOL, file);
    const std::string before = cachedText(FrameKind::TOOL);
    // Too long a tool; points never recorded (zeros).
    EXPECT_EQ(only(exchange({0x3801, R"({"toolNum":2})"}), 0x3804)["result"], Json::Value(false));
    // The prepared list ends at tool 2, so tool 7 has no points at all. It gets an ordinary false
    // result, not a refusal.
    EXPECT_EQ(only(exchange({0x3801, R"({"toolNum":7})"}), 0x3804)["result"], Json::Value(false));
    EXPECT_EQ(cachedText(FrameKind::TOOL), before);
}

// --- User frames ---

void setPoints(Json::Value& entry, const double o[3], const double x[3], const double y[3])
{
    // Fills an entry as if O, X and Y had been recorded, each with its flag set. The positions
    // come from the caller. The angles are a filler of 0.25, which a calibration has to ignore: O
    // = {10,20,30} is stored as [10,20,30,0.25,0.25,0.25].
    const double* p[3] = {o, x, y};
    const char* keys[3] = {"O", "X", "Y"};
    for (int k = 0; k < 3; ++k) {
        Json::Value a(Json::arrayValue);
        for (int i = 0; i < 6; ++i) a.append(i < 3 ? p[k][i] : 0.25);
        entry[keys[k]] = a;
        entry["result"][keys[k]] = true;
    }
}

TEST_F(FrameCommandsTest, ThreeRecordedPointsCalibrateTheFrameOnce)
{
    // Frame 2 is made current so that the calibration has to reach the model, too.
    exchange({0x3c0a, R"({"robot":1,"userNum":2})"});
    Json::Value file = cached(FrameKind::USER);
    // X - O is (0,100,0) and Y - O is (-100,0,0), so the frame is turned by 90 degrees about z,
    // with its origin at O.
    const double o[3] = {10, 20, 30}, x[3] = {10, 120, 30}, y[3] = {-90, 20, 30};
    setPoints(file["User"]["data"][2], o, x, y);
    store(FrameKind::USER, file);

    Json::Value reply = only(exchange({0x3c01, R"({"userNum":2})"}), 0x3c02);
    // A successful calibration uses up the three flags, so the same points cannot be calibrated
    // twice by accident.
    EXPECT_EQ(reply, parse(R"({"result":true,"status":{"O":false,"X":false,"Y":false}})"));
    const Json::Value entry = userEntry(2);
    const Matrix4 m = robot->model()->poseToMatrix(JointVector{
        entry["Calibration"][0].asDouble(), entry["Calibration"][1].asDouble(), entry["Calibration"][2].asDouble(),
        entry["Calibration"][3].asDouble(), entry["Calibration"][4].asDouble(), entry["Calibration"][5].asDouble()});
    Matrix4 expected = Matrix4::Identity();
    // Eigen fills the block row by row, so the frame's axes stand in the columns: x is (0,1,0), y
    // is (-1,0,0) and z is (0,0,1).
    expected.topLeftCorner<3, 3>() << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    expected.topRightCorner<3, 1>() << 10, 20, 30;
    EXPECT_LT((m - expected).cwiseAbs().maxCoeff(), 1e-9) << m;
    // The points stay; the current frame reached the model.
    EXPECT_DOUBLE_EQ(entry["X"][1].asDouble(), 120.0);
    EXPECT_LT((robot->model()->userTransMatrix() - expected).cwiseAbs().maxCoeff(), 1e-9);

    // The points are still in the file but their flags are gone. The second attempt therefore
    // answers false and leaves the frame of the first one in place.
    const std::string before = cachedText(FrameKind::USER);
    reply = only(exchange({0x3c01, R"({"userNum":2})"}), 0x3c02);
    EXPECT_EQ(reply, parse(R"({"result":false,"status":{"O":false,"X":false,"Y":false}})"));
    EXPECT_EQ(cachedText(FrameKind::USER), before);
}

TEST_F(FrameCommandsTest, AFailedCalibrationKeepsTheFlagsAndTheFile)
{
    Json::Value file = cached(FrameKind::USER);
    // The values are finite, but X - O is -2e308, beyond the range of a double, and becomes
    // infinite. No usable frame can come out of that.
    const double o[3] = {1e308, 0, 0}, x[3] = {-1e308, 0, 0}, y[3] = {0, 1e308, 0};
    setPoints(file["User"]["data"][3], o, x, y);
    store(FrameKind::USER, file);
    const std::string before = cachedText(FrameKind::USER);
    const Json::Value reply = only(exchange({0x3c01, R"({"userNum":3})"}), 0x3c02);
    // Unlike after a success, the flags stay set, so the points still count as recorded.
    EXPECT_EQ(reply, parse(R"({"result":false,"status":{"O":true,"X":true,"Y":true}})"));
    EXPECT_EQ(cachedText(FrameKind::USER), before);
}

TEST_F(FrameCommandsTest, RecordingAPointBeyondTheFileAppendsDefaultEntries)
{
    // Entries 0 to 9 exist. Frame 15 needs index 15, so five blank entries, 10 to 14, are added
    // before it and the list grows to 16.
    ASSERT_EQ(cached(FrameKind::USER)["User"]["data"].size(), 10u);
    const Json::Value reply = only(exchange({0x3c03, R"({"userNum":15,"inquire":"X"})"}), 0x3c04);
    EXPECT_EQ(reply["status"], Json::Value(true));
    EXPECT_EQ(reply["inquire"].asString(), "X");
    EXPECT_EQ(reply["userNum"], Json::Value(15));
    ASSERT_EQ(reply["pos"].size(), 6u);
    // posDeg repeats the three lengths unchanged and gives the three angles in degrees.
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        EXPECT_NEAR(reply["posDeg"][i].asDouble(), reply["pos"][i].asDouble() * (i < 3 ? 1.0 : DEG_PER_RAD), 1e-9);
    const Json::Value data = cached(FrameKind::USER)["User"]["data"];
    ASSERT_EQ(data.size(), 16u);
    // The shape an added entry must have. The comparison includes value types, so the zeros have
    // to be integers.
    const Json::Value blank = parse(R"({"note":"","Calibration":[0,0,0,0,0,0],"O":[0,0,0,0,0,0],
        "X":[0,0,0,0,0,0],"Y":[0,0,0,0,0,0],"result":{"O":false,"X":false,"Y":false}})");
    for (Json::ArrayIndex i = 10; i < 15; ++i) EXPECT_EQ(data[i], blank) << i;
    expectSameValues(data[15]["X"], reply["pos"]);
    // Just the flag of the recorded point is set; O and Y still have to be recorded before a
    // calibration.
    EXPECT_EQ(data[15]["result"], parse(R"({"O":false,"X":true,"Y":false})"));
}

TEST_F(FrameCommandsTest, ADirectlyEnteredFrameIsStoredAndLoadedWhenCurrent)
{
    exchange({0x3c0a, R"({"robot":1,"userNum":4})"});
    EXPECT_TRUE(exchange({0x3c07, R"({"userNum":4,"pos":[100,-50,20,0,0,3.1416]})"}).empty());
    EXPECT_EQ(userEntry(4)["Calibration"], parse("[100,-50,20,0,0,3.1416]"));
    // Frame 4 of the file is index 3 in the robot's table.
    EXPECT_DOUBLE_EQ(robot->getUserFrames().getFrame(3).x, 100.0);
    EXPECT_DOUBLE_EQ(robot->model()->userTransMatrix()(0, 3), 100.0);
    // Frame 12 lies past the ten entries, so the list grows to 13. Frame 4 is still current, and
    // the model keeps its x of 100 instead of taking 7.
    exchange({0x3c07, R"({"userNum":12,"pos":[7,0,0,0,0,0]})"});
    EXPECT_EQ(cached(FrameKind::USER)["User"]["data"].size(), 13u);
    EXPECT_DOUBLE_EQ(robot->model()->userTransMatrix()(0, 3), 100.0);
}

TEST_F(FrameCommandsTest, QueryingAPointTakesItsRecordedFlagBack)
{
    Json::Value file = cached(FrameKind::USER);
    const double o[3] = {1, 2, 3}, x[3] = {4, 5, 6}, y[3] = {7, 8, 9};
    setPoints(file["User"]["data"][5], o, x, y);
    store(FrameKind::USER, file);

    // This query changes the file. It clears the flag of the point it returns, so the frame cannot
    // be calibrated again until O has been recorded anew.
    Json::Value reply = only(exchange({0x3c08, R"({"userNum":5,"inquire":"O"})"}), 0x3c09);
    EXPECT_EQ(reply["status"], Json::Value(false));
    // Both sides go through the same writer and are compared as text, which also shows that the
    // values are still written as decimals.
    EXPECT_EQ(writeFastJson(reply["pos"]), writeFastJson(parse("[1.0,2.0,3.0,0.25,0.25,0.25]")));
    EXPECT_NEAR(reply["posDeg"][3].asDouble(), 0.25 * DEG_PER_RAD, 1e-12);
    EXPECT_EQ(reply["inquire"].asString(), "O");
    EXPECT_EQ(reply["userNum"].asInt(), 5);
    EXPECT_EQ(userEntry(5)["result"], parse(R"({"O":false,"X":true,"Y":true})"));
    // The flag is gone but the position itself stays.
    EXPECT_EQ(userEntry(5)["O"], reply["pos"]);

    // "Calibration" is allowed in a query, though recording refuses it. It has no recorded flag,
    // so the reply has no status. The zeros are there because this frame has not been calibrated.
    reply = only(exchange({0x3c08, R"({"userNum":5,"inquire":"Calibration"})"}), 0x3c09);
    EXPECT_FALSE(reply.isMember("status"));
    EXPECT_EQ(reply["pos"], parse("[0,0,0,0,0,0]"));

    const std::string before = cachedText(FrameKind::USER);
    // Beyond the file the answer is zeros and an unset flag, and no entry is added to clear a flag
    // in.
    reply = only(exchange({0x3c08, R"({"userNum":40,"inquire":"Y"})"}), 0x3c09);
    EXPECT_EQ(reply["pos"], parse("[0,0,0,0,0,0]"));
    EXPECT_EQ(reply["status"], Json::Value(false));
    EXPECT_EQ(cachedText(FrameKind::USER), before);
}

TEST_F(FrameCommandsTest, SelectingAUserFrameStoresItLoadsItAndReportsItTwice)
{
    // Frame 6 is entered before it is current, so the model can get the 300 just through the
    // selection.
    exchange({0x3c07, R"({"userNum":6,"pos":[0,300,0,0,0,0]})"});
    const std::vector<Frame> out = exchange({0x3c0a, R"({"robot":1,"userNum":6})"});
    const std::vector<Frame> reports = framesOf(out, 0x3c0c);
    ASSERT_EQ(reports.size(), 2u);
    for (const Frame& f : reports) EXPECT_EQ(parse(f.data), parse(R"({"robot":1,"curUserNum":6})"));
    EXPECT_EQ(cached(FrameKind::USER)["User"]["curUserNum"].asInt(), 6);
    // Row 1, column 3 of the transform is the y offset.
    EXPECT_DOUBLE_EQ(robot->model()->userTransMatrix()(1, 3), 300.0);
    EXPECT_EQ(only(exchange({0x3c0b, R"({"robot":1})"}), 0x3c0c)["curUserNum"].asInt(), 6);
}

TEST_F(FrameCommandsTest, NotesAreStoredAndReadBack)
{
    // Storing a note adds entries like recording a point does: number 12 brings the list from 10
    // to 13.
    EXPECT_TRUE(exchange({0x3c0d, R"({"userNum":12,"note":"fixture table"})"}).empty());
    EXPECT_EQ(cached(FrameKind::USER)["User"]["data"].size(), 13u);
    EXPECT_EQ(only(exchange({0x3c0e, R"({"userNum":12})"}), 0x3c0f), parse(R"({"userNum":12,"note":"fixture table"})"));
    const std::string before = cachedText(FrameKind::USER);
    // A frame beyond the file reads as an empty note, with no refusal, and the query adds no
    // entry.
    EXPECT_EQ(only(exchange({0x3c0e, R"({"userNum":40})"}), 0x3c0f), parse(R"({"userNum":40,"note":""})"));
    EXPECT_EQ(cachedText(FrameKind::USER), before);
}

// --- Frame files of another shape ---

struct ShapeCase {
    const char* name;
    // Both texts are valid JSON; just the kinds of the values differ from what the commands
    // expect.
    const char* toolFile;
    const char* userFile;
    bool hasFrameList;  // then selecting a frame still stores its number
};

// Runs the same list of requests against each file shape, starting from a fresh robot.
class FrameFileShapeTest : public FrameCommandsTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(FrameFileShapeTest, EditsOfAFileOfAnotherShapeHaveNoEffect)
{
    const ShapeCase& c = GetParam();
    store(FrameKind::TOOL, parse(c.toolFile));
    store(FrameKind::USER, parse(c.userFile));
    // Not const: an accepted selection changes the file, and the snapshots are then taken anew.
    std::string toolBefore = cachedText(FrameKind::TOOL);
    std::string userBefore = cachedText(FrameKind::USER);
    // The numbers and values are within their limits, so a request without effect is due to the
    // shape of the file. The requests run one after another on the same files, so a change would
    // also show up in later comparisons.
    const Request requests[] = {
        {0x3801, R"({"toolNum":3})"},
        {0x3802, R"({"toolNum":3,"pointNum":1})"},
        {0x3805, R"({"toolNum":3,"tool":{"x":0,"y":0,"z":10,"A":0,"B":0,"C":0}})"},
        {0x3806, R"({"toolNum":3})"},
        {0x380a, R"({"robot":1,"curToolNum":3})"},
        {0x3812, R"({"toolNum":3,"pointNum":1})"},
        {0x3815, R"({"toolNum":3})"},
        {0x3817, R"({"toolNum":3,"pointNum":1})"},
        {0x3c01, R"({"userNum":3})"},
        {0x3c03, R"({"userNum":3,"inquire":"O"})"},
        {0x3c07, R"({"userNum":3,"pos":[1,2,3,0,0,0]})"},
        {0x3c08, R"({"userNum":3,"inquire":"O"})"},
        {0x3c0a, R"({"robot":1,"userNum":3})"},
        {0x3c0d, R"({"userNum":3,"note":"x"})"},
        {0x3c0e, R"({"userNum":3})"},
    };
    for (const Request& r : requests) {
        // The trace prints the code in decimal: 0x3801 appears as 14337.
        SCOPED_TRACE(r.code);
        const std::vector<Frame> out = exchange(r);
        EXPECT_EQ(refusal(out), "");
        // Selecting stores the number beside the list and does not need a well-formed entry. With
        // a real list the file may change here, so it becomes the new reference for the requests
        // that follow.
        if (c.hasFrameList && (r.code == 0x380a || r.code == 0x3c0a)) {
            toolBefore = cachedText(FrameKind::TOOL);
            userBefore = cachedText(FrameKind::USER);
            continue;
        }
        EXPECT_EQ(cachedText(FrameKind::TOOL), toolBefore);
        EXPECT_EQ(cachedText(FrameKind::USER), userBefore);
    }
}

// The wrong kind moves one level deeper with each case: the section, the list in it, then the
// entries of the list. In the last case entry 3 exists in each list but is a number, an array or a
// text, so the requests meet a wrong entry and not a missing one. It is also the one case where a
// selection can store its number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameFileShapeTest,
    ::testing::Values(
        ShapeCase{"sectionsNotObjects", R"({"version":"1.0.0","Tool":5})", R"({"version":"1.0.0","User":[1]})", false},
        ShapeCase{"listsNotArrays", R"({"version":"1.0.0","Tool":{"data":{"a":1},"dataPoint":7}})",
                  R"({"version":"1.0.0","User":{"data":"none"}})", false},
        ShapeCase{"entriesNotObjects", R"({"version":"1.0.0","Tool":{"data":[0,1,2,3,4],"dataPoint":[0,1,2,[1]]}})",
                  R"({"version":"1.0.0","User":{"data":[0,1,2,"three"]}})", true}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// A file cut short on disk after the cache let go of it: the commands find no file to edit.
TEST_F(FrameCommandsTest, CommandsWithoutTheirFileInTheCacheDoNothingAndTheFileStays)
{
    // Both texts break off in the middle and cannot be parsed, so the files cannot be brought back
    // into the cache.
    const std::string toolText = R"({"version":"1.0.0","Tool":{"curToolNum":0,"data":[{"x":0,)";
    const std::string userText = R"({"version":"1.0.0","User":{"curUserNum":1,"da)";
    // The robot keeps its file ids, but the cache has no entry for them any more.
    CfgFileBuff::getInstance()->deleteFileID("", fileId(FrameKind::TOOL));
    CfgFileBuff::getInstance()->deleteFileID("", fileId(FrameKind::USER));
    ASSERT_TRUE(testsupport::writeFile("config/toolFrame_A.json", toolText));
    ASSERT_TRUE(testsupport::writeFile("config/userFrame_A.json", userText));
    for (const Request& r :
         {Request{0x3805, R"({"toolNum":3,"tool":{"x":0,"y":0,"z":10,"A":0,"B":0,"C":0}})"},
          Request{0x3801, R"({"toolNum":3})"}, Request{0x3802, R"({"toolNum":3,"pointNum":1})"},
          Request{0x3806, R"({"toolNum":3})"}, Request{0x3c01, R"({"userNum":3})"},
          Request{0x3c03, R"({"userNum":3,"inquire":"O"})"}, Request{0x3c07, R"({"userNum":3,"pos":[1,2,3,0,0,0]})"},
          Request{0x3c0d, R"({"userNum":3,"note":"x"})"}}) {
        SCOPED_TRACE(r.code);
        const std::vector<Frame> out = exchange(r);
        // The calibration, recording and query commands would answer otherwise. Without a file
        // they stay silent, and this is not reported as a refusal.
        EXPECT_TRUE(replies(out).empty());
        EXPECT_EQ(refusal(out), "");
    }
    // The cut text must still be there byte for byte: writing defaults over it would destroy what
    // can still be rescued from the file.
    EXPECT_EQ(testsupport::readFile("config/toolFrame_A.json"), toolText);
    EXPECT_EQ(testsupport::readFile("config/userFrame_A.json"), userText);
}

}  // namespace
