// Tool and user frames through the running controller: the sample cell's robot, a pendant on
// loopback that enters, records, calibrates, looks at and selects frames, and the frame
// files the controller saves.
#include <json/value.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"
#include "taught_tool_points.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

using daemontest::kWaitMs;

// The taught points of a tool, on the sample cell's arm.
Json::Value taughtPoints(const double toolPose[6])
{
    // This model has to describe the arm the controller runs: the points are computed with it
    // here, and the controller solves the tool from them with its own.
    const RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1000.0, 1.0, 1.0, 1.0);
    const double reference[3] = {820, -140, 410};
    return testsupport::taughtToolPoints(model, toolPose, reference);
}

// The pendant's copy of values carries 15 significant digits.
bool closeValues(const Json::Value& a, const Json::Value& b)
{
    // A missing member is null and not an array, so it counts as different.
    if (!a.isArray() || !b.isArray() || a.size() != b.size()) return false;
    // The tolerance is absolute near zero and relative for large values: 1e-12 for b = 0, about
    // 8.2e-10 for b = 820.
    for (Json::ArrayIndex i = 0; i < a.size(); ++i)
        if (std::fabs(a[i].asDouble() - b[i].asDouble()) > 1e-12 * (1.0 + std::fabs(b[i].asDouble()))) return false;
    return true;
}

class FrameCommandsDaemon : public daemontest::SampleCellPendantTest {
protected:
    // The operator message codes a request caused: the query sent after it answers only once
    // the request has been handled.
    std::vector<int> messagesOf(uint16_t code, const std::string& data)
    {
        // Messages from earlier requests lie before this mark and are not counted.
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        // This query leaves a 0x380c frame of its own, so a test that counts those frames must
        // take its mark after the call.
        ask(0x380b, R"({"robot":1})", 0x380c);
        std::vector<int> codes;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05)
                codes.push_back(parse(all[i].data)["code"].asInt());
        // The codes stand in order of arrival, repeats included, so a comparison with a
        // one-element vector demands exactly one message.
        return codes;
    }
    // Counts what has arrived so far and does not wait; a caller that expects a frame still to
    // come wraps it in waitFor.
    int framesOf(uint16_t code, size_t from)
    {
        int n = 0;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i) n += all[i].command == code ? 1 : 0;
        return n;
    }
    // Waits until the saved file satisfies pred.
    bool savedFile(const char* name, const std::function<bool(const Json::Value&)>& pred)
    {
        // A read that fails counts as "not yet" and is tried again until kWaitMs is over; pred
        // sees only a file that was parsed.
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(path(std::string("config/") + name), v) && pred(v);
            },
            kWaitMs);
    }
};

TEST_F(FrameCommandsDaemon, ThePendantEntersCalibratesAndSelectsToolAndUserFrames)
{
    const double tool[6] = {12.5, -40, 180, 0.3, -0.2, 1.1};
    Json::Value toolFile;
    ASSERT_TRUE(readJson(path("config/toolFrame_A.json"), toolFile));
    // The file's arrays are indexed by tool number, so these points belong to tool 6, calibrated
    // below. Tool 7 gets none and must fail.
    toolFile["Tool"]["dataPoint"][6]["pointArray"] = taughtPoints(tool);
    ASSERT_TRUE(writeJson(path("config/toolFrame_A.json"), toolFile));
    Json::Value userFile;
    ASSERT_TRUE(readJson(path("config/userFrame_A.json"), userFile));
    Json::Value& entry = userFile["User"]["data"][2];
    // Seen from O, X lies at (0, 100, 0) and Y at (-100, 0, 0): the frame's x axis runs along the
    // base's y and its y axis along the base's -x, a quarter turn about z.
    entry["O"] = parse("[10,20,30,0,0,0]");
    entry["X"] = parse("[10,120,30,0,0,0]");
    entry["Y"] = parse("[-90,20,30,0,0,0]");
    // These flags mark the three points as recorded; the calibration needs them and clears them.
    entry["result"] = parse(R"({"O":true,"X":true,"Y":true})");
    ASSERT_TRUE(writeJson(path("config/userFrame_A.json"), userFile));

    // The edited files must be on disk before the launch, since tool 6 and user frame 2 are
    // calibrated from them.
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));

    // --- Tool frames ---
    EXPECT_TRUE(messagesOf(0x3805, R"({"toolNum":3,"tool":{"x":1,"y":2,"z":90,"A":3.1416,"B":0,"C":0}})").empty());
    Json::Value reply = ask(0x3806, R"({"toolNum":3})", 0x3807);
    EXPECT_DOUBLE_EQ(reply["tool"]["A"].asDouble(), 3.1416);
    // Angles are entered in radians: 3.1416 comes back as about 180.0004 degrees. It lies just
    // above pi and is still accepted, while 3.15 below is refused.
    EXPECT_NEAR(reply["toolDeg"]["A"].asDouble(), 3.1416 * DEG_PER_RAD, 1e-9);
    EXPECT_EQ(messagesOf(0x3805, R"({"toolNum":3,"tool":{"x":1,"y":2,"z":90,"A":3.15,"B":0,"C":0}})"),
              std::vector<int>{0x421A});
    reply = ask(0x3806, R"({"toolNum":50})", 0x3807);
    EXPECT_EQ(reply["tool"], parse(R"({"x":0,"y":0,"z":0,"A":0,"B":0,"C":0})"));

    EXPECT_EQ(ask(0x3801, R"({"toolNum":6})", 0x3804)["result"], Json::Value(true));
    reply = ask(0x3806, R"({"toolNum":6})", 0x3807);
    const char* keys[] = {"x", "y", "z", "A", "B", "C"};
    // The pose is solved from the taught points and not stored as entered, hence a tolerance
    // instead of equality.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(reply["tool"][keys[i]].asDouble(), tool[i], 1e-6) << keys[i];
    EXPECT_EQ(ask(0x3801, R"({"toolNum":7})", 0x3804)["result"], Json::Value(false));

    reply = ask(0x3802, R"({"toolNum":4,"pointNum":1})", 0x3803);
    EXPECT_EQ(reply["pointNum"].asInt(), 1);
    ASSERT_EQ(reply["pos"].size(), 7u);
    // A copy, because reply is assigned again; the position is compared once more after the
    // clearing and in the saved file.
    const Json::Value recorded = reply["pos"];
    // Points count from 0, so point 1 sets the second of the seven flags.
    EXPECT_EQ(ask(0x3815, R"({"toolNum":4})", 0x3816)["status"], parse("[0,1,0,0,0,0,0]"));
    messagesOf(0x3817, R"({"toolNum":4,"pointNum":1})");
    EXPECT_EQ(ask(0x3815, R"({"toolNum":4})", 0x3816)["status"], parse("[0,0,0,0,0,0,0]"));
    // Clearing the point resets its flag but keeps the recorded position.
    EXPECT_EQ(ask(0x3812, R"({"toolNum":4,"pointNum":1})", 0x3813)["pos"], recorded);

    size_t mark = pendant.count();
    reply = ask(0x380a, R"({"robot":1,"curToolNum":3})", 0x380c);
    EXPECT_EQ(reply, parse(R"({"robot":1,"curToolNum":3})"));
    // An accepted selection brings two 0x380c frames. The first has satisfied ask(), the second
    // may still be on its way.
    EXPECT_TRUE(daemontest::waitFor([&] { return framesOf(0x380c, mark) == 2; }, kWaitMs));
    mark = pendant.count();
    EXPECT_EQ(ask(0x380a, R"({"robot":1,"curToolNum":1000})", 0x380c)["curToolNum"].asInt(), 3);
    EXPECT_EQ(ask(0x380b, R"({"robot":1})", 0x380c)["curToolNum"].asInt(), 3);
    // One frame for the refused selection and one for the query: a refusal answers once, with the
    // tool that stays selected.
    EXPECT_EQ(framesOf(0x380c, mark), 2);
    EXPECT_TRUE(waitForLog("机器人1工具手更新为3", kWaitMs));

    // --- User frames ---
    reply = ask(0x3c01, R"({"userNum":2})", 0x3c02);
    EXPECT_EQ(reply, parse(R"({"result":true,"status":{"O":false,"X":false,"Y":false}})"));
    // The first calibration cleared the point flags, so a repeat has nothing to work on and fails.
    EXPECT_EQ(ask(0x3c01, R"({"userNum":2})", 0x3c02)["result"], Json::Value(false));
    reply = ask(0x3c08, R"({"userNum":2,"inquire":"Calibration"})", 0x3c09);
    {
        // A quarter turn about z at (10, 20, 30), in the cell's Euler convention.
        const RobotModel model("Robot_A", "XYZ", R_GENERAL_6S, 1000.0, 1.0, 1.0, 1.0);
        Matrix4 m = Matrix4::Identity();
        // The values fill the matrix row by row, so its columns are the frame's axes in the base:
        // x is (0, 1, 0) and y is (-1, 0, 0), as the points above give them.
        m.topLeftCorner<3, 3>() << 0, -1, 0, 1, 0, 0, 0, 0, 1;
        m.topRightCorner<3, 1>() << 10, 20, 30;
        const JointVector expected = model.matrixToPose(m);
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            EXPECT_NEAR(reply["pos"][i].asDouble(), expected[static_cast<int>(i)], 1e-9) << i;
            // The first three values are lengths and equal in both lists; only the angles are
            // converted.
            const double factor = i < 3 ? 1.0 : DEG_PER_RAD;
            EXPECT_NEAR(reply["posDeg"][i].asDouble(), expected[static_cast<int>(i)] * factor, 1e-9) << i;
        }
    }

    reply = ask(0x3c03, R"({"userNum":15,"inquire":"X"})", 0x3c04);
    EXPECT_EQ(reply["status"], Json::Value(true));
    ASSERT_EQ(reply["pos"].size(), 6u);
    const Json::Value pointX = reply["pos"];
    reply = ask(0x3c08, R"({"userNum":15,"inquire":"X"})", 0x3c09);
    // Status is true in the answer to recording and false when the same point is read back, though
    // the position is the same.
    EXPECT_EQ(reply["status"], Json::Value(false));
    EXPECT_EQ(reply["pos"], pointX);

    EXPECT_EQ(messagesOf(0x3c07, R"({"userNum":4,"pos":[0,0,0,3.15,0,0]})"), std::vector<int>{0x4214});
    EXPECT_TRUE(messagesOf(0x3c07, R"({"userNum":4,"pos":[5,6,7,0,0,0.5]})").empty());
    EXPECT_EQ(ask(0x3c08, R"({"userNum":4,"inquire":"Calibration"})", 0x3c09)["pos"], parse("[5,6,7,0,0,0.5]"));
    // Read through messagesOf, which needs no reply to the request itself.
    EXPECT_EQ(messagesOf(0x3c08, R"({"userNum":0,"inquire":"O"})"), std::vector<int>{0x63B4});

    mark = pendant.count();
    EXPECT_EQ(ask(0x3c0a, R"({"robot":1,"userNum":4})", 0x3c0c), parse(R"({"robot":1,"curUserNum":4})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return framesOf(0x3c0c, mark) == 2; }, kWaitMs));
    EXPECT_EQ(ask(0x3c0b, R"({"robot":1})", 0x3c0c)["curUserNum"].asInt(), 4);
    EXPECT_TRUE(messagesOf(0x3c0d, R"({"userNum":4,"note":"fixture"})").empty());
    EXPECT_EQ(ask(0x3c0e, R"({"userNum":4})", 0x3c0f), parse(R"({"userNum":4,"note":"fixture"})"));

    // The cache saves both files.
    EXPECT_TRUE(savedFile("toolFrame_A.json", [&](const Json::Value& v) {
        // Tool 6 holds the solved z of 180, and point 1 of tool 4 is still in the file although
        // its flag was cleared.
        return v["Tool"]["curToolNum"].asInt() == 3 && std::fabs(v["Tool"]["data"][6]["z"].asDouble() - 180.0) < 1e-6 &&
               closeValues(v["Tool"]["dataPoint"][4]["pointArray"][1], recorded);
    }));
    EXPECT_TRUE(savedFile("userFrame_A.json", [&](const Json::Value& v) {
        const Json::Value& data = v["User"]["data"];
        // Sixteen entries make user frame 15 the last one; Calibration[1] is the y of frame 2's
        // origin, 20.
        return v["User"]["curUserNum"].asInt() == 4 && data.size() == 16 && closeValues(data[15]["X"], pointX) &&
               data[4]["note"].asString() == "fixture" && std::fabs(data[2]["Calibration"][1].asDouble() - 20.0) < 1e-9;
    }));
    // The files were checked while the controller was still running, so their contents do not
    // depend on an orderly end.
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
