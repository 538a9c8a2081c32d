// The twenty-point and four-point calibration commands on model files held by the fake
// robot table, with the calibrations and the robot's conversions recorded.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <Eigen/Core>

#include <string>
#include <vector>

#include "dispatcher/calibration_robots.h"
#include "dispatcher/frame_robots.h"
#include "dispatcher_fixture.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/messages/message_codes.h"
#include "joblang/robot_pos.h"
#include "kinematics/units.h"

using namespace dsptest;

namespace {

// Adds a readable position to the fake table. Joint j, counted from 1, stands at j, which makes a
// shifted index visible in the replies.
class CalibrationDispatch : public FakeDispatch {
public:
    bool currentPos(int r, int kind, double* pos) override
    {
        record("currentPos", r, kind);
        // Seven values are written whatever the robot's axis count; the tests expect replies cut
        // to six or four of them.
        for (int i = 0; i < 7; ++i) pos[i] = joints[i];
        return readable;
    }
    double joints[7] = {1, 2, 3, 4, 5, 6, 7};
    bool readable = true;
};

// Records the robot operations; the calibrations answer what the test sets.
class FakeCalibration : public ICalibrationRobots {
public:
    int calibrateWith20Points(int robot, const DenseMatrix& joints, JointVector& dTheta, double& distance,
                              JointVector& toolOffset) override
    {
        calls.push_back("calibrate20(" + std::to_string(robot) + "," + std::to_string(joints.rows()) + ")");
        rows = joints;
        // Fills as many entries as the caller sized the vectors for: dTheta[5] becomes 0.06 and
        // toolOffset[2] becomes 30. The outputs are filled even when result reports a failure, so
        // a test can see that the dispatcher discards them.
        for (int j = 0; j < dTheta.size(); ++j) dTheta[j] = 0.01 * (j + 1);
        for (int k = 0; k < toolOffset.size(); ++k) toolOffset[k] = 10.0 * (k + 1);
        distance = resultDistance;
        return result;
    }
    int calibrateWith20Points4Axis(int robot, const DenseMatrix& joints, JointVector& toolOffset) override
    {
        calls.push_back("calibrate4Axis(" + std::to_string(robot) + "," + std::to_string(joints.rows()) + ")");
        // This routine has no outputs for joint corrections or distance, so the zeros expected for
        // a four-axis robot must come from the dispatcher.
        for (int k = 0; k < toolOffset.size(); ++k) toolOffset[k] = k < 2 ? 5.0 : 0.0;
        return result;
    }
    int calibrateWith4Points(int robot, const DenseMatrix& joints, double length[2], const double sides[2],
                             double dTheta[2]) override
    {
        // Logs the column count, which is the axis count here, whereas the two routines above log
        // the number of points.
        calls.push_back("calibrate4Points(" + std::to_string(robot) + "," + std::to_string(joints.cols()) + ")");
        rows = joints;
        lastSides[0] = sides[0];
        lastSides[1] = sides[1];
        // Fixed results that later checks trace: the lengths end up in the first two links, and
        // the corrections of 0.7 and -1.3 become 7 and -13 motor units.
        length[0] = 325, length[1] = 275, dTheta[0] = 0.7, dTheta[1] = -1.3;
        return result;
    }
    // Motor values: ten times the joint values.
    void jointToMotorPos(int robot, JointVector& joints, JointVector& motor) override
    {
        calls.push_back("jointToMotorPos(" + std::to_string(robot) + ")");
        // The output is sized here, so the caller may pass an empty vector. The mapping has no
        // offset, so a correction of one degree is ten motor units at any position.
        motor.resize(joints.size());
        for (int i = 0; i < joints.size(); ++i) motor[i] = 10.0 * joints[i];
    }
    void updateToolTransMatrix(int robot) override { calls.push_back("updateTool(" + std::to_string(robot) + ")"); }
    void refreshSingleTurn(int robot) override { calls.push_back("refreshSingleTurn(" + std::to_string(robot) + ")"); }
    void runMoveInstruction(int robot, int type, const RobotPos& target, int speed, int acc, int dec) override
    {
        calls.push_back("runMove(" + std::to_string(robot) + "," + std::to_string(type) + "," + std::to_string(speed) +
                        "," + std::to_string(acc) + "," + std::to_string(dec) + ")");
        moved = target;
    }
    // Compares the whole text, arguments included: calibrate20(1,12) does not match a call made
    // with 15 rows.
    bool called(const std::string& c) const
    {
        for (const std::string& s : calls)
            if (s == c) return true;
        return false;
    }

    std::vector<std::string> calls;
    DenseMatrix rows;
    double lastSides[2] = {0, 0};
    int result = 0;
    double resultDistance = 0.5;
    RobotPos moved;
};

// Serves a single tool file for whichever robot is asked. Its id stays 0 until SetUp stores the
// one CfgFileBuff gives for the created file.
class FakeToolFile : public IFrameRobots {
public:
    bool frameFile(int, FrameKind kind, FrameFileRef& out) override
    {
        // Other frame kinds report that there is no file, so a handler asking for the wrong kind
        // fails visibly.
        if (kind != FrameKind::TOOL) return false;
        out.name = "toolFrame_A.json";
        out.id = id;
        return true;
    }
    void reloadFrame(int robot, FrameKind, int number, bool loadCurrent) override
    {
        // The flag prints as 0 or 1, so robot 1 reloading tool 5 with loadCurrent set reads 1:5:1.
        reloads.push_back(std::to_string(robot) + ":" + std::to_string(number) + ":" + std::to_string(loadCurrent));
    }
    int id = 0;
    std::vector<std::string> reloads;
};

// The elements are doubles even for a whole number such as 0. That matters when arrays are
// compared, since Json::Value equality also compares the type of the value.
Json::Value filled(int n, double v)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(v);
    return a;
}

Json::Value calibrationFile()
{
    Json::Value f;
    Json::Value& c20 = f["CalibrationWith20Points"];
    for (int i = 0; i < 20; ++i) {
        Json::Value row(Json::arrayValue);
        for (int j = 0; j < 6; ++j) row.append(i + 0.1 * j);
        c20["data"].append(row);
    }
    // No twenty-point entry counts as recorded at the start, so a test has to mark the points it
    // needs. The four-point states below start out recorded.
    c20["status"] = filled(20, 0);
    c20["dTheta"] = filled(6, 0);
    c20["toolOffset"] = filled(6, 0);
    c20["result"] = false;
    Json::Value& c4 = f["CalibrationWith4Points"];
    for (int i = 0; i < 4; ++i) {
        Json::Value row(Json::arrayValue);
        for (int j = 0; j < 4; ++j) row.append(10.0 * i + j);
        c4["data"].append(row);
    }
    c4["status"] = filled(4, 1);
    c4["length"] = filled(2, 0);
    c4["dtheta"] = filled(2, 0);
    f["SingleTurn"] = filled(6, 1000.0);
    for (int i = 0; i < 6; ++i) f["Link&CoupleCoe"]["Link"][i]["a"] = 100.0 + i;
    return f;
}

// Requests go to robot 1, whose model file the helpers read and edit directly in the fake table.
class CalibrationCommandsTest : public DispatcherTestT<CalibrationDispatch> {
protected:
    void SetUp() override
    {
        DispatcherTestT<CalibrationDispatch>::SetUp();
        mkdir("config", 0755);
        // Most calibration requests carry no robot number, so the current robot decides whose file
        // is used.
        ControllerState::get().m_robotNumber = 1;
        robots.modelFiles[0] = calibrationFile();
        // The file must exist before its id is looked up in the next step.
        createToolFrameFile("config/toolFrame_A.json");
        tools.id = CfgFileBuff::getInstance()->getFileID("config/toolFrame_A.json");
        installCalibrationRobots(&calibration);
        installFrameRobots(&tools);
    }
    void TearDown() override
    {
        // Both fakes are members of this fixture, so the installed pointers are withdrawn before
        // the fixture is destroyed.
        installCalibrationRobots(nullptr);
        installFrameRobots(nullptr);
        DispatcherTestT<CalibrationDispatch>::TearDown();
    }

    // Gives the stored document itself, not a copy: an edit is what the next read returns, and a
    // handler's write is visible at once.
    Json::Value& file() { return robots.modelFiles[0]; }
    Json::Value& status20() { return file()["CalibrationWith20Points"]["status"]; }
    // Takes numbers from 1 and marks entry p - 1. It only adds marks, so earlier ones stay until
    // the file is replaced or points are forgotten.
    void record20(std::initializer_list<int> points)
    {
        for (int p : points) status20()[p - 1] = 1;
    }
    // Looks at the calls since the last clearCalls(), so a test with several requests must clear
    // the list before the one it checks.
    bool wrote() { return robots.called("modifyModelFile(1)"); }
    // Yields null when no reply has the code. Null reads as false and 0, so it is the checks for
    // true or nonzero values that also prove a reply came.
    Json::Value reply(const std::vector<Frame>& frames, int code)
    {
        for (const Frame& f : replies(frames))
            if (f.command == code) return parse(f.data);
        return Json::Value();
    }
    Json::Value toolFile()
    {
        Json::Value v;
        CfgFileBuff::getInstance()->readFileValue("", tools.id, v);
        return v;
    }

    FakeCalibration calibration;
    FakeToolFile tools;
};

// The unbroken run from point 1 matters, not the number of marks. The first and fourth cases both
// have 13 points recorded, yet the first is solved with 12 rows because point 13 is absent, while
// the other is refused. Eleven points plus the thirteenth make 12 marks and are refused too.
TEST_F(CalibrationCommandsTest, RecordedPointSetsChooseTheMethodOrAreRefused)
{
    // Table: recorded points (1-based), rows the calibration gets (0: refused with 0x1022).
    const struct {
        const char* name;
        std::vector<int> points;
        int rows;
    } cases[] = {
        {"twelve and sixteen", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16}, 12},
        {"fifteen", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 15},
        {"twenty", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 20},
        {"thirteen", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 0},
        {"eleven and thirteen", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13}, 0},
        {"sixteen in order", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0},
    };
    for (const auto& c : cases) {
        // A fresh file drops the marks and stored results of the case before, which would
        // otherwise let a later case pass on old values.
        file() = calibrationFile();
        for (int p : c.points) status20()[p - 1] = 1;
        calibration.calls.clear();
        robots.clearCalls();
        const std::vector<Frame> frames = exchange({0x7101, ""});
        // A refused set produces only the message: no reply frame, and no call that reaches the
        // solver or the tool update.
        if (c.rows == 0) {
            EXPECT_EQ(messageCodes(frames), std::vector<int>{0x1022}) << c.name;
            EXPECT_TRUE(replies(frames).empty()) << c.name;
            EXPECT_TRUE(calibration.calls.empty()) << c.name;
            continue;
        }
        EXPECT_TRUE(calibration.called("calibrate20(1," + std::to_string(c.rows) + ")")) << c.name;
        // Degrees became radians.
        EXPECT_NEAR(calibration.rows(1, 2), (1 + 0.2) * KIN_PI / 180.0, 1e-15) << c.name;
        EXPECT_TRUE(calibration.called("updateTool(1)")) << c.name;
        const Json::Value r = reply(frames, 0x7104);
        EXPECT_TRUE(r["result"].asBool()) << c.name;
        EXPECT_DOUBLE_EQ(r["distance"].asDouble(), 0.5) << c.name;
        // Values from the fake solver: 0.01 * 6 is 0.06 for the sixth joint, and 10 * 3 is 30 for
        // the third offset.
        EXPECT_DOUBLE_EQ(file()["CalibrationWith20Points"]["dTheta"][5].asDouble(), 0.06) << c.name;
        EXPECT_DOUBLE_EQ(file()["CalibrationWith20Points"]["toolOffset"][2].asDouble(), 30.0) << c.name;
        // A distance of 0.5 passes without a warning; the next test uses 12.5, which raises
        // 0x1021.
        EXPECT_TRUE(messageCodes(frames).empty()) << c.name;
    }
}

// The steps share one file and one solver, so each of them first restores what the step before
// changed.
TEST_F(CalibrationCommandsTest, CalibrationResultsAnswersAndWarnings)
{
    record20({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // A large distance is only a warning: the result stays true and the file is still written.
    calibration.resultDistance = 12.5;
    std::vector<Frame> frames = exchange({0x7101, "{}"});
    Json::Value r = reply(frames, 0x7104);
    EXPECT_TRUE(r["result"].asBool());
    EXPECT_DOUBLE_EQ(r["distance"].asDouble(), 12.5);
    EXPECT_EQ(messageCodes(frames), std::vector<int>{0x1021});
    EXPECT_TRUE(wrote());

    // A failed calibration stores nothing.
    file() = calibrationFile();
    record20({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // Without this, wrote() would still find the write of the successful calibration above.
    robots.clearCalls();
    calibration.result = -1;
    frames = exchange({0x7101, ""});
    r = reply(frames, 0x7104);
    EXPECT_FALSE(r["result"].asBool());
    // The fake still returned 12.5 here, so the -1 shows that the dispatcher replaces the distance
    // of a failed calibration.
    EXPECT_DOUBLE_EQ(r["distance"].asDouble(), -1.0);
    EXPECT_FALSE(wrote());
    EXPECT_EQ(file()["CalibrationWith20Points"]["dTheta"][1].asDouble(), 0.0);

    // A taught value that is no number fails without calling the solver.
    calibration.result = 0;
    calibration.calls.clear();
    // The bad entry lies in the fourth point, inside the twelve rows in use. The solver is set to
    // succeed again, so the failure can only come from this value.
    file()["CalibrationWith20Points"]["data"][3][2] = "x";
    frames = exchange({0x7101, ""});
    EXPECT_FALSE(reply(frames, 0x7104)["result"].asBool());
    EXPECT_FALSE(calibration.called("calibrate20(1,12)"));

    // Invalid JSON, an unreadable file, a robot of another axis count.
    frames = exchange({0x7101, "{"});
    EXPECT_FALSE(refusal(frames).empty());
    EXPECT_TRUE(replies(frames).empty());
    robots.modelFileReadable = false;
    frames = exchange({0x7101, ""});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    robots.modelFileReadable = true;
    // An axis count of five gets neither a reply nor a message, unlike the unreadable file just
    // before.
    robots.at(1).axisNum = 5;
    frames = exchange({0x7101, ""});
    EXPECT_TRUE(frames.empty());
}

// None of the twenty status entries is marked here, yet two rows are calibrated: the four-axis
// path does not depend on the recorded states.
TEST_F(CalibrationCommandsTest, FourAxisRobotUsesTwoPointsAndZeroCorrections)
{
    robots.at(1).axisNum = 4;
    // Starts from 9 so that the zeros checked below must have been written by the command.
    file()["CalibrationWith20Points"]["dTheta"] = filled(6, 9.0);
    const std::vector<Frame> frames = exchange({0x7101, ""});
    EXPECT_TRUE(calibration.called("calibrate4Axis(1,2)"));
    const Json::Value r = reply(frames, 0x7104);
    EXPECT_TRUE(r["result"].asBool());
    EXPECT_DOUBLE_EQ(r["distance"].asDouble(), 0.0);
    for (int j = 0; j < 4; ++j) EXPECT_EQ(file()["CalibrationWith20Points"]["dTheta"][j].asDouble(), 0.0) << j;
    EXPECT_DOUBLE_EQ(file()["CalibrationWith20Points"]["toolOffset"][1].asDouble(), 5.0);
}

// The pointNum of these commands counts from 0: recording 3 marks status[3], and 0x710a reads the
// same point back.
TEST_F(CalibrationCommandsTest, RecordReadAndForgetPoints)
{
    std::vector<Frame> frames = exchange({0x7102, R"({"pointNum": 3})"});
    Json::Value r = reply(frames, 0x7103);
    EXPECT_EQ(r["pointNum"].asInt(), 3);
    // The fake supplied seven joint values; the reply of a six-axis robot holds six, the last
    // being 6.
    ASSERT_EQ(r["pos"].size(), 6u);
    EXPECT_EQ(r["pos"][5].asDouble(), 6.0);
    EXPECT_EQ(status20()[3].asInt(), 1);
    EXPECT_TRUE(robots.called("currentPos(1,0)"));

    frames = exchange({0x710a, R"({"pointNum": 3})"});
    EXPECT_EQ(reply(frames, 0x710b)["pos"][0].asDouble(), 1.0);
    frames = exchange({0x7107, ""});
    EXPECT_EQ(reply(frames, 0x7108)["status"][3].asInt(), 1);

    // Table: out-of-range point numbers are refused.
    const Request refused[] = {{0x7102, R"({"pointNum": 20})"},
                               {0x710a, R"({"pointNum": -1})"},
                               {0x7109, R"({"pointNum": 21})"},
                               {0x7102, R"({"pointNum": "3"})"}};
    // The upper limits differ: 20 is already too large for 0x7102, while 0x7109 still takes it and
    // refuses from 21 on. A number sent as text is refused as well.
    for (const Request& q : refused) {
        frames = exchange(q);
        EXPECT_FALSE(refusal(frames).empty()) << std::hex << q.code << q.data;
        EXPECT_TRUE(replies(frames).empty()) << std::hex << q.code;
    }

    record20({1, 2, 5});
    frames = exchange({0x7109, R"({"pointNum": 1})"});
    // record20 counts from 1 and pointNum from 0, so forgetting pointNum 1 clears the entry marked
    // as point 2 and leaves the first one set.
    EXPECT_EQ(status20()[1].asInt(), 0);
    EXPECT_EQ(status20()[0].asInt(), 1);
    EXPECT_TRUE(replies(frames).empty());
    // For 0x7109 the number 20 stands for all points, so the remaining marks of points 1, 4 and 5
    // are gone afterwards.
    exchange({0x7109, R"({"pointNum": 20})"});
    for (int i = 0; i < 20; ++i) EXPECT_EQ(status20()[i].asInt(), 0) << i;
}

// Applying changes two files: the corrections go into SingleTurn of the model file and the offset
// into the chosen tool. The three parts show what is still done when the tool number or the tool
// file is unusable.
TEST_F(CalibrationCommandsTest, ApplyingTwentyPointResults)
{
    file()["CalibrationWith20Points"]["dTheta"] = filled(6, KIN_PI / 180.0);
    for (int k = 0; k < 6; ++k) file()["CalibrationWith20Points"]["toolOffset"][k] = 1.0 + k;
    Json::Value t = toolFile();
    // Leaves tools 0 to 2 only, so that writing tool 5 has to extend the list.
    t["Tool"]["data"].resize(3);
    CfgFileBuff::getInstance()->writeFileValue("", tools.id, t, 1000);

    std::vector<Frame> frames = exchange({0x7105, R"({"toolNum": 5})"});
    EXPECT_TRUE(reply(frames, 0x7106)["apply"].asBool());
    // One degree per joint, ten motor units each: joints 2 to 5 only.
    const double single[6] = {1000, 990, 990, 990, 990, 1000};
    // Joint 2 goes from 1000 to 1000 - 10 * 1 = 990; the first and the sixth joint keep 1000
    // although their dTheta is one degree too.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(file()["SingleTurn"][k].asDouble(), single[k], 1e-9) << k;
    t = toolFile();
    // Size 6 makes index 5 the last entry; the gap at 3 and 4 must be filled with zero frames, not
    // left null.
    ASSERT_EQ(t["Tool"]["data"].size(), 6u);
    EXPECT_EQ(t["Tool"]["data"][3]["x"].asDouble(), 0.0);
    EXPECT_EQ(t["Tool"]["data"][4]["C"].asDouble(), 0.0);
    EXPECT_EQ(t["Tool"]["data"][5]["x"].asDouble(), 1.0);
    EXPECT_EQ(t["Tool"]["data"][5]["C"].asDouble(), 6.0);
    EXPECT_EQ(tools.reloads, std::vector<std::string>{"1:5:1"});
    EXPECT_TRUE(calibration.called("refreshSingleTurn(1)"));

    // Tool 0: the joints are applied and the reply sent, then the refusal.
    file()["SingleTurn"] = filled(6, 1000.0);
    // SingleTurn was also set back to 1000, since applying subtracts from the stored value and a
    // second pass would give 980.
    robots.clearCalls();
    frames = exchange({0x7105, R"({"toolNum": 0})"});
    EXPECT_TRUE(reply(frames, 0x7106)["apply"].asBool());
    EXPECT_FALSE(refusal(frames).empty());
    EXPECT_NEAR(file()["SingleTurn"][2].asDouble(), 990.0, 1e-9);
    EXPECT_TRUE(wrote());
    // Still the single reload of the first part: tool 0 is neither written nor reloaded.
    EXPECT_EQ(tools.reloads.size(), 1u);

    // No tool file: 0x4111 and neither correction.
    file()["SingleTurn"] = filled(6, 1000.0);
    robots.clearCalls();
    // With no frame table installed the lookup of the tool file fails before a correction is
    // stored.
    installFrameRobots(nullptr);
    frames = exchange({0x7105, R"({"toolNum": 5})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    EXPECT_TRUE(replies(frames).empty());
    EXPECT_FALSE(wrote());
    EXPECT_EQ(file()["SingleTurn"][2].asDouble(), 1000.0);
}

TEST_F(CalibrationCommandsTest, MovingToTheCorrectedZero)
{
    file()["CalibrationWith20Points"]["dTheta"] = filled(6, KIN_PI / 180.0);
    // Robot 1 uses slot 0. Its jog speed is expected for speed, acceleration and deceleration
    // alike, hence 25 three times.
    robots.speeds[0].jog = 25;
    std::vector<Frame> frames = exchange({0x710c, R"({"robot": 1})"});
    EXPECT_TRUE(frames.empty());
    ASSERT_TRUE(calibration.called("runMove(1,1,25,25,25)"));
    EXPECT_EQ(calibration.moved.ctype, 'P');
    EXPECT_EQ(calibration.moved.data[7], 0.0);
    // The target is the negated correction turned into degrees: pi / 180 becomes -1. Five entries
    // are corrected here, whereas applying with 0x7105 changes only four joints.
    for (int i = 8; i <= 12; ++i) EXPECT_NEAR(calibration.moved.data[i], -1.0, 1e-12) << i;
    EXPECT_EQ(calibration.moved.data[13], 0.0);

    calibration.calls.clear();
    // A paused job blocks the move just as a running one would.
    robots.at(1).jobRunStatus = JOB_PAUSED;
    frames = exchange({0x710c, R"({"robot": 1})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_JOB_RUNNING});
    EXPECT_TRUE(calibration.calls.empty());
    // Stopped again, so that the refusal below is due to robot 3, which does not exist among the
    // two robots.
    robots.at(1).jobRunStatus = JOB_STOPPED;
    frames = exchange({0x710c, R"({"robot": 3})"});
    EXPECT_FALSE(refusal(frames).empty());
    EXPECT_TRUE(calibration.calls.empty());
}

// ---------------------------------------------------------------- four points

TEST_F(CalibrationCommandsTest, FourPointCalibration)
{
    // The four-point commands need both this type and four axes; either one alone is refused or
    // ignored.
    robots.at(1).type = R_SCARA;
    robots.at(1).axisNum = 4;
    std::vector<Frame> frames = exchange({0x7201, R"({"ParamOf4Points": [80, 60]})"});
    Json::Value r = reply(frames, 0x7204);
    EXPECT_TRUE(r["result"].asBool());
    EXPECT_EQ(r["length"][0].asDouble(), 325.0);
    EXPECT_EQ(r["dtheta"][1].asDouble(), -1.3);
    EXPECT_EQ(calibration.lastSides[1], 60.0);
    EXPECT_NEAR(calibration.rows(2, 1), 21.0 * KIN_PI / 180.0, 1e-15);
    // Taken after the exchange on purpose: modifyModelFile replaces the stored document, and a
    // reference obtained earlier would dangle.
    const Json::Value& c4 = file()["CalibrationWith4Points"];
    EXPECT_EQ(c4["length"][1].asDouble(), 275.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c4["status"][i].asInt(), 0) << i;
    // The success flag of the four-point calibration is kept in the twenty-point section, where
    // 0x7205 later looks for permission to apply.
    EXPECT_TRUE(file()["CalibrationWith20Points"]["result"].asBool());

    // A failing routine: -1 pairs, the flag cleared, the states and results kept.
    file()["CalibrationWith4Points"]["status"] = filled(4, 1);
    // The fake fills in 325 and 275 even when it fails, so the -1 pairs in the reply come from the
    // dispatcher.
    calibration.result = -1;
    frames = exchange({0x7201, R"({"ParamOf4Points": [80, 60]})"});
    r = reply(frames, 0x7204);
    EXPECT_FALSE(r["result"].asBool());
    // filled() makes reals, and equality compares types, so the reply must carry -1.0 as a real
    // and not as an integer.
    EXPECT_EQ(r["length"], filled(2, -1.0));
    EXPECT_EQ(r["dtheta"], filled(2, -1.0));
    EXPECT_FALSE(file()["CalibrationWith20Points"]["result"].asBool());
    EXPECT_EQ(file()["CalibrationWith4Points"]["status"][2].asInt(), 1);
    // Still the length of the successful run: a failure takes away the flag, not the stored
    // numbers.
    EXPECT_EQ(file()["CalibrationWith4Points"]["length"][0].asDouble(), 325.0);

    // Text for a side length: refused, nothing stored.
    calibration.calls.clear();
    robots.clearCalls();
    frames = exchange({0x7201, R"({"ParamOf4Points": ["80", 60]})"});
    EXPECT_FALSE(refusal(frames).empty());
    EXPECT_TRUE(calibration.calls.empty());
    EXPECT_FALSE(wrote());

    // A six-axis robot gets nothing at all.
    robots.at(1).type = R_GENERAL_6S;
    robots.at(1).axisNum = 6;
    // This command stays silent for the wrong robot, whereas 0x7205 and 0x7207 answer with a
    // refusal.
    frames = exchange({0x7201, R"({"ParamOf4Points": [80, 60]})"});
    EXPECT_TRUE(frames.empty());
}

TEST_F(CalibrationCommandsTest, FourPointRecordAndState)
{
    robots.at(1).type = R_SCARA;
    robots.at(1).axisNum = 4;
    std::vector<Frame> frames = exchange({0x7202, R"({"pointNum": 2, "status": true})"});
    Json::Value r = reply(frames, 0x7203);
    // A four-axis robot gets four of the seven supplied joint values.
    ASSERT_EQ(r["pos"].size(), 4u);
    EXPECT_EQ(r["pos"][3].asDouble(), 4.0);
    EXPECT_TRUE(file()["CalibrationWith4Points"]["status"][2].asBool());
    // Differs from the accepted request in two ways: point 4 lies past the last index 3, and
    // status is a number instead of a boolean.
    frames = exchange({0x7202, R"({"pointNum": 4, "status": 1})"});
    EXPECT_FALSE(refusal(frames).empty());
    EXPECT_TRUE(replies(frames).empty());

    frames = exchange({0x7207, ""});
    r = reply(frames, 0x7208);
    EXPECT_EQ(r["status"].size(), 4u);
    EXPECT_EQ(r["length"].size(), 2u);
    EXPECT_FALSE(r["result"].asBool());
    // Before any calibration the keys may be missing: null answers.
    file()["CalibrationWith4Points"].removeMember("length");
    r = reply(exchange({0x7207, ""}), 0x7208);
    // Asked before the lookup, because r["length"] on a non-const value would itself create the
    // missing member as null.
    EXPECT_TRUE(r.isMember("length"));
    EXPECT_TRUE(r["length"].isNull());
}

// The result flag works as a one-time permit: a successful calibration sets it, applying uses it
// up, and without it nothing is written.
TEST_F(CalibrationCommandsTest, FourPointResultIsAppliedOnceAfterEachCalibration)
{
    robots.at(1).type = R_SCARA;
    robots.at(1).axisNum = 4;
    // Nothing calibrated yet: nothing applied.
    std::vector<Frame> frames = exchange({0x7205, ""});
    EXPECT_FALSE(reply(frames, 0x7206)["apply"].asBool());
    EXPECT_FALSE(wrote());
    EXPECT_FALSE(robots.called("recreateRobot(0)"));

    exchange({0x7201, R"({"ParamOf4Points": [80, 60]})"});
    // Drops the write made by the calibration, so the call list below holds the steps of applying
    // alone.
    robots.clearCalls();
    calibration.calls.clear();
    frames = exchange({0x7205, ""});
    EXPECT_TRUE(reply(frames, 0x7206)["apply"].asBool());
    EXPECT_EQ(file()["Link&CoupleCoe"]["Link"][0]["a"].asDouble(), 325.0);
    EXPECT_EQ(file()["Link&CoupleCoe"]["Link"][1]["a"].asDouble(), 275.0);
    EXPECT_EQ(file()["Link&CoupleCoe"]["Link"][2]["a"].asDouble(), 102.0);
    // Corrections of 0.7 and -1.3 degrees at ten motor units each give 1000 - 7 = 993 and 1000 +
    // 13 = 1013; the third joint has no correction.
    EXPECT_NEAR(file()["SingleTurn"][0].asDouble(), 1000.0 - 7.0, 1e-9);
    EXPECT_NEAR(file()["SingleTurn"][1].asDouble(), 1000.0 + 13.0, 1e-9);
    EXPECT_EQ(file()["SingleTurn"][2].asDouble(), 1000.0);
    EXPECT_FALSE(file()["CalibrationWith20Points"]["result"].asBool());
    // The file is written before the robot is re-created from it.
    const std::vector<std::string> order = robots.callsCopy();
    // Asserted, not just expected, because the next lines index the list.
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], "modifyModelFile(1)");
    EXPECT_EQ(order[1], "recreateRobot(0)");
    EXPECT_TRUE(calibration.called("refreshSingleTurn(1)"));

    // A second apply would subtract the corrections again.
    robots.clearCalls();
    frames = exchange({0x7205, ""});
    EXPECT_FALSE(reply(frames, 0x7206)["apply"].asBool());
    // Unchanged from the first apply; a repeated subtraction would have given 986.
    EXPECT_NEAR(file()["SingleTurn"][0].asDouble(), 993.0, 1e-9);
    EXPECT_FALSE(wrote());
}

// The pair R_SCARA with six axes shows that the type alone is not enough; the other two cases fail
// on the type as well as the count.
TEST_F(CalibrationCommandsTest, FourPointCommandsRefuseOtherRobots)
{
    // Table: type and own axis count; 0x7205 and 0x7207 refuse them with Param error.
    const struct {
        RobotType type;
        int axes;
    } cases[] = {{R_SCARA_TWOAXIS, 2}, {R_GENERAL_6S, 6}, {R_SCARA, 6}};
    for (const auto& c : cases) {
        robots.at(1).type = c.type;
        robots.at(1).axisNum = c.axes;
        // Permission to apply is given, so the refusal can only come from the kind of robot and
        // not from a missing calibration.
        file()["CalibrationWith20Points"]["result"] = true;
        robots.clearCalls();
        for (int code : {0x7205, 0x7207}) {
            const std::vector<Frame> frames = exchange({code, ""});
            EXPECT_FALSE(refusal(frames).empty()) << c.type << " " << std::hex << code;
            EXPECT_TRUE(replies(frames).empty()) << c.type;
        }
        EXPECT_FALSE(wrote()) << c.type;
        EXPECT_EQ(file()["SingleTurn"][0].asDouble(), 1000.0) << c.type;
    }
}

}  // namespace
