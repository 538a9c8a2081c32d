// The kinematic calibrations through the running controller: twenty taught positions of the
// sample cell's arm (with known joint zero errors and tool) are calibrated and applied from the
// pendant; a SCARA cell calibrates and applies its link lengths and zeros from four points.
#include <json/value.h>

#include <unistd.h>
#include <Eigen/Geometry>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../kinematics/kin_fixtures.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;

using daemontest::kWaitMs;
// Degrees by joint, true angle minus reading: a true 10 on joint 2 is stored as 9.8. Joints 1 and
// 6 are left without error.
constexpr double kOffsetsDeg[6] = {0.0, 0.2, -0.15, 0.1, -0.2, 0.0};
constexpr double kTool[3] = {30.0, -20.0, 150.0};

// Twenty joint readings (degrees) of the sample cell's arm: pairs (k, k + 10) put the true tool
// tip on one point, the readings lack the joint zero errors.
Json::Value taughtTwentyPoints()
{
    // The tool is set on the model before the poses are computed, so the kinematics below speak of
    // the tool tip and not of the bare arm.
    const std::shared_ptr<RobotModel> arm = kintest::makeModel(kintest::industrial6S());
    const double tool[6] = {kTool[0], kTool[1], kTool[2], 0, 0, 0};
    arm->updateToolTransMatrix(tool);
    // A fixed seed repeats the same draws on each run with the same library, so a failure can be
    // reproduced.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Centre of the draws, in degrees, with up to 25 either way. Joint 5 therefore lies between 25
    // and 75 in the first position of a pair, away from 0.
    const double base[6] = {10, 5, 5, 10, 50, 20};
    // Turns in radians about x, y and z that separate the two positions of a pair; k % 4 picks
    // one, so pair 4 uses the first again.
    const Eigen::Vector3d turns[4] = {{0.5, 0.2, 0.9}, {-0.4, 0.5, -0.7}, {0.3, -0.6, 1.2}, {-0.5, -0.3, 0.4}};
    Json::Value data(Json::arrayValue);
    data.resize(20);
    // No increment here: k moves on only when a pair is accepted. A rejected draw is repeated with
    // new random angles and the same turn.
    for (int k = 0; k < 10;) {
        JointVector a(6);
        for (int j = 0; j < 6; ++j) a[j] = (base[j] + 25.0 * u(rng)) * kintest::DEG;
        Matrix4 t;
        arm->calcForwardKinMatrix(a, t);
        const Eigen::Vector3d& r = turns[k % 4];
        // Only the rotation block is replaced, so the translation, which is the tip, stays the
        // same for both positions. Multiplying on the right turns the tool about its own axes.
        Matrix4 target = t;
        target.block<3, 3>(0, 0) = t.block<3, 3>(0, 0) * (Eigen::AngleAxisd(r.z(), Eigen::Vector3d::UnitZ()) *
                                                          Eigen::AngleAxisd(r.y(), Eigen::Vector3d::UnitY()) *
                                                          Eigen::AngleAxisd(r.x(), Eigen::Vector3d::UnitX()))
                                                             .toRotationMatrix();
        JointVector b(6, 0.0);
        if (arm->calcInverseKin_RPY(arm->matrixToPose(target), a, b, IkConfig(), 1) != RBTINTERF_NO_ERROR) continue;
        bool inWindow = true;
        // The second position comes from the inverse kinematics and not from the bounded draw, so
        // its range is checked here; joints at 115 degrees or more reject the pair.
        for (int j = 0; j < 6; ++j) inWindow = inWindow && std::fabs(b[j] / kintest::DEG) < 115.0;
        if (!inWindow) continue;
        for (int j = 0; j < 6; ++j) {
            // Both rows are filled only after the checks above, so a rejected draw leaves no
            // partial row. The rows are null after the resize and become arrays at their first
            // append.
            data[k].append(a[j] / kintest::DEG - kOffsetsDeg[j]);
            data[k + 10].append(b[j] / kintest::DEG - kOffsetsDeg[j]);
        }
        ++k;
    }
    return data;
}

class CalibrationDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Polls the model file until it can be read and pred accepts it, and returns false on timeout.
    // pred may run many times, so one that copies its argument is left with the last model read.
    bool savedModel(const std::function<bool(const Json::Value&)>& pred)
    {
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(path("config/Robot_A.json"), v) && pred(v);
            },
            kWaitMs);
    }
};

TEST_F(CalibrationDaemon, TwentyTaughtPositionsCorrectTheJointZerosAndTheTool)
{
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["CalibrationWith20Points"]["data"] = taughtTwentyPoints();
    for (Json::ArrayIndex i = 0; i < 20; ++i) model["CalibrationWith20Points"]["status"][i] = 1;
    // Kept from before the apply, as the base for the expected shift of joint 2's zero.
    const double singleTurn = model["SingleTurn"][1].asDouble();
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    start();

    // The last of the twenty flags shows that the daemon has loaded the points written before its
    // start.
    EXPECT_EQ(ask(0x7107, "", 0x7108)["status"][19].asInt(), 1);
    const Json::Value reply = ask(0x7101, "", 0x7104);
    EXPECT_EQ(reply["result"], Json::Value(true));
    EXPECT_TRUE(reply["distance"].isDouble());
    Json::Value saved;
    // The file is polled after the reply; a tool offset above 1 in z marks the result as stored.
    ASSERT_TRUE(savedModel([&](const Json::Value& v) {
        saved = v;
        return std::fabs(v["CalibrationWith20Points"]["toolOffset"][2].asDouble()) > 1.0;
    }));
    // Joints 2 to 5 and the tool to first order (joint 1 and 6 zeros are not seen by pairs).
    for (int j = 1; j < 5; ++j)
        EXPECT_NEAR(saved["CalibrationWith20Points"]["dTheta"][j].asDouble(), kOffsetsDeg[j] * kintest::DEG,
                    0.2 * std::fabs(kOffsetsDeg[j]) * kintest::DEG)
            << j;
    EXPECT_NEAR(saved["CalibrationWith20Points"]["toolOffset"][2].asDouble(), kTool[2], 1.0);

    // Applied: the zero of joint 2 moves by its correction times the gear ratio, tool 2 takes the offset.
    EXPECT_EQ(ask(0x7105, R"({"toolNum":2})", 0x7106), parse(R"({"apply":true})"));
    // dTheta is in radians while the zero counts motor-side degrees: 0.2 degrees at a ratio of,
    // say, 100 moves it by 20.
    const double correction = saved["CalibrationWith20Points"]["dTheta"][1].asDouble() * DEG_PER_RAD *
                              saved["Joint"][1]["ReducRatio"].asDouble();
    Json::Value applied;
    EXPECT_TRUE(savedModel([&](const Json::Value& v) {
        applied = v;
        return std::fabs(v["SingleTurn"][1].asDouble() - (singleTurn - correction)) < 1e-6;
    })) << applied["SingleTurn"]
        << correction;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value v;
            return readJson(path("config/toolFrame_A.json"), v) &&
                   std::fabs(v["Tool"]["data"][2]["z"].asDouble() - kTool[2]) < 1.0;
        },
        kWaitMs));

    // The move to the corrected zero runs without a job file, in run mode with the servo ready.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    // A new mark, so that status frames sent before the move cannot satisfy the waits below.
    mark = pendant.count();
    EXPECT_TRUE(pendant.send(0x710c, R"({"robot":1})"));
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    // Status 2 must be seen as well as 0, otherwise a move that never started would pass as
    // finished.
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    ASSERT_GE(at["pos"].size(), 6u);
    EXPECT_NEAR(at["pos"][0].asDouble(), 0.0, 0.01);
    // The position is still read against the old zeros: a correction of 0.2 degrees puts the
    // corrected zero at -0.2.
    for (Json::ArrayIndex j = 1; j < 6; ++j)
        EXPECT_NEAR(at["pos"][j].asDouble(), -saved["CalibrationWith20Points"]["dTheta"][j].asDouble() * DEG_PER_RAD,
                    0.01)
            << j;
    pendant.disconnect();
    stopDaemon();
}

// A SCARA cell: robot A re-typed, its model file made anew by the controller.
class ScaraCalibrationDaemon : public CalibrationDaemon {
protected:
    void SetUp() override
    {
        CalibrationDaemon::SetUp();
        // A skip or fatal failure in the base set-up only leaves that function, so it has to be
        // checked before going on.
        if (IsSkipped() || HasFatalFailure()) return;
        Json::Value controller;
        ASSERT_TRUE(readJson(path("config/controller.json"), controller));
        controller["robot"][0]["robotType"] = "R_SCARA";
        Json::Value map(Json::arrayValue);
        for (int i = 1; i <= 4; ++i) map.append(i);
        controller["robot"][0]["masterServoMap"] = map;
        ASSERT_TRUE(writeJson(path("config/controller.json"), controller));
        ::unlink(path("config/Robot_A.json").c_str());
    }
};

// Joint readings (degrees) of a 325/275 mm arm with zero errors 0.7 and -1.3 degrees on the
// corners of the 80 x 60 mm rectangle.
Json::Value rectangleCorners()
{
    // The corners run round the rectangle, first 80 along x and then 60 along y, matching the
    // sides sent with the request.
    const double corners[4][2] = {{300, 150}, {380, 150}, {380, 210}, {300, 210}};
    Json::Value data(Json::arrayValue);
    for (const auto& c : corners) {
        const double l1 = 325, l2 = 275;
        // Law of cosines; acos keeps the elbow on one side for the four corners. For (300, 150)
        // the cosine is -68750 / 178750, so t2 is about 112.62 degrees and t1 about -22.62, stored
        // as 113.92 and -23.32.
        const double t2 = std::acos((c[0] * c[0] + c[1] * c[1] - l1 * l1 - l2 * l2) / (2 * l1 * l2));
        const double t1 = std::atan2(c[1], c[0]) - std::atan2(l2 * std::sin(t2), l1 + l2 * std::cos(t2));
        Json::Value row(Json::arrayValue);
        row.append(t1 * DEG_PER_RAD - 0.7);
        row.append(t2 * DEG_PER_RAD + 1.3);
        row.append(0.0);
        row.append(0.0);
        data.append(row);
    }
    return data;
}

TEST_F(ScaraCalibrationDaemon, FourPointsGiveTheLinksAndApplyThemOnce)
{
    // The first run exists to have the controller create the SCARA model file, which is then read
    // and given the points.
    start();
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    ASSERT_EQ(model["robotType"].asString(), "R_SCARA");
    model["CalibrationWith4Points"]["data"] = rectangleCorners();
    // The daemon is down while its file is replaced, so it cannot write over the points, and it
    // loads them at the next launch.
    stopDaemon();
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    // A session does not reconnect: the second run gets a pendant of its own.
    pendant.disconnect();
    launchUntilStarted();
    daemontest::PendantSession second;
    ASSERT_TRUE(second.connect(30000));
    // Hides the fixture's ask, so the requests below go through the second session. The mark is
    // taken before sending, so an earlier frame with the same code is not taken for the answer.
    auto ask = [&](uint16_t code, const std::string& data, uint16_t answer) {
        const size_t mark = second.count();
        EXPECT_TRUE(second.send(code, data));
        Json::Value found;
        EXPECT_TRUE(second.waitFrame(
            answer, mark,
            [&](const Json::Value& v) {
                found = v;
                return true;
            },
            kWaitMs))
            << std::hex << code;
        return found;
    };

    Json::Value reply = ask(0x7201, R"({"ParamOf4Points":[80,60]})", 0x7204);
    EXPECT_EQ(reply["result"], Json::Value(true));
    EXPECT_NEAR(reply["length"][0].asDouble(), 325.0, 1e-6);
    EXPECT_NEAR(reply["length"][1].asDouble(), 275.0, 1e-6);
    // The sign is true angle minus reading, the reverse of what rectangleCorners applied to its
    // angles.
    EXPECT_NEAR(reply["dtheta"][0].asDouble(), 0.70000001, 1e-7);
    EXPECT_NEAR(reply["dtheta"][1].asDouble(), -1.30000002, 1e-7);
    reply = ask(0x7207, "", 0x7208);
    EXPECT_EQ(reply["result"], Json::Value(true));
    EXPECT_EQ(reply["status"], parse("[0,0,0,0]"));

    EXPECT_EQ(ask(0x7205, "", 0x7206), parse(R"({"apply":true})"));
    Json::Value saved;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return readJson(path("config/Robot_A.json"), saved) &&
                   std::fabs(saved["Link&CoupleCoe"]["Link"][0]["a"].asDouble() - 325.0) < 1e-6;
        },
        kWaitMs));
    EXPECT_NEAR(saved["Link&CoupleCoe"]["Link"][1]["a"].asDouble(), 275.0, 1e-6);
    EXPECT_EQ(saved["CalibrationWith20Points"]["result"], Json::Value(false));
    // The zero after the first apply: it must differ from the one before, and the refused second
    // apply must leave it exactly as it is.
    const double zero0 = saved["SingleTurn"][0].asDouble();
    EXPECT_NE(zero0, model["SingleTurn"][0].asDouble());
    // Not twice: the stored corrections were measured against the zeros before the apply.
    EXPECT_EQ(ask(0x7205, "", 0x7206), parse(R"({"apply":false})"));
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), saved));
    EXPECT_EQ(saved["SingleTurn"][0].asDouble(), zero0);
    second.disconnect();
    stopDaemon();
}

}  // namespace
