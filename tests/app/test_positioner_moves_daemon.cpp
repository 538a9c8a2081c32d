// Moves of the robot together with a one-axis positioner through the whole controller on the
// sample cell: MOVJEXT takes robot and positioner from their start to their target in the
// same time, MOVLEXT keeps the tool on the workpiece turned by the calibrated positioner
// (SYNC = 1) or on a straight base-frame line (SYNC = 0), MOVCEXT runs an arc, and a
// Cartesian move without a selected positioner or track is refused and ends the job.
#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::SampleCellPendantTest;
using daemontest::servoStatus;
using daemontest::writeJson;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

// A job of E positions (robot joints in degrees, then the positioner in degrees) and body.
std::string extJob(const std::string& name, const std::vector<std::pair<std::vector<double>, double>>& points,
                   const std::string& body)
{
    std::string text = "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (size_t k = 0; k < points.size(); ++k) {
        char line[400];
        const std::vector<double>& q = points[k].first;
        std::snprintf(line, sizeof line, "E%03d = 0,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0,%.6f,0,0,0,0,0,0\n",
                      static_cast<int>(k + 1), q[0], q[1], q[2], q[3], q[4], q[5], points[k].second);
        text += line;
    }
    return text +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

struct Sample {
    std::vector<double> pos;  // robot joints (coord 0) or base pose (coord 1, angles radians)
    double ext = 0.0;  // positioner, degrees
};

class PositionerMovesDaemon : public SampleCellPendantTest {
protected:
    // A one-axis positioner (sync group 1) on a simulated drive: 400 degrees each way, 90
    // degrees per second.
    void prepare()
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        Json::Value& sync = ctl["robot"][0]["axesSync"];
        sync["syncSum"] = 1;
        sync["syncGroupSum"] = 1;
        sync["syncType"] = parse("[1,0,0]");
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        launchUntilStarted();
        stopDaemon();

        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        Json::Value& j = model["SyncPositioner"]["Joint"][0][0];
        j["PosSWLimit"] = 400.0;
        j["NegSWLimit"] = -400.0;
        j["RatedVel"] = 90.0;
        j["DeRatedVel"] = -90.0;
        j["RatedRotSpeed"] = 15.0;
        j["RatedDeRotSpeed"] = -15.0;
        j["ReducRatio"] = 1.0;
        j["MaxRotSpeed"] = 1.0;
        j["MaxDeRotSpeed"] = -1.0;
        j["MaxAcc"] = 2.0;
        j["MaxDecel"] = -2.0;
        // Three points of the workpiece 120 degrees apart on a 200 mm circle about
        // (1000, 0, 600), in the xy plane.
        Json::Value points(Json::arrayValue);
        for (int k = 0; k < 3; ++k) {
            const double a = (90.0 + 120.0 * k) * kDeg;
            points.append(parse("[" + std::to_string(1000 + 200 * std::cos(a)) + "," +
                                std::to_string(200 * std::sin(a)) + ",600,0,0,0]"));
        }
        points.append(parse("[0,0,0,0,0,0]"));
        points.append(parse("[0,0,0,0,0,0]"));
        model["SyncPositionerCoord"]["data"][1]["pointArray"] = points;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        start();
    }

    void toRunMode()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), 10000)) << logSinceLaunch();
    }

    // Starts the job and samples coord (0 joints, 1 base pose) with the positioner until the
    // run has stopped again.
    std::vector<Sample> runJob(const char* name, int coord)
    {
        std::vector<Sample> samples;
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, std::string(R"({"robot":1,"jobname":")") + name +
                                             R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        for (int i = 0; i < 3000; ++i) {
            samples.push_back(sample(coord));
            if (pendant.waitFrame(0x3d03, mark, stopped, 1)) break;
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
        samples.push_back(sample(coord));
        return samples;
    }

    Sample sample(int coord)
    {
        const Json::Value v = ask(0x7012, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x7013);
        Sample s;
        for (Json::ArrayIndex i = 0; i < 6 && i < v["pos"].size(); ++i) s.pos.push_back(v["pos"][i].asDouble());
        if (v["posSync"].isArray() && v["posSync"].size() > 0) s.ext = v["posSync"][0].asDouble();
        return s;
    }

    std::vector<int> messageCodes(size_t mark)
    {
        std::vector<int> out;
        const auto all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
};

const std::vector<double> kStartJoints{0, 10, -10, 0, 40, 0};

}  // namespace

// Robot and positioner leave together and arrive together: at every sample each axis has
// covered the same share of its distance.
TEST_F(PositionerMovesDaemon, JointMoveOfRobotAndPositionerTogether)
{
    const std::vector<double> target{30, 20, -20, 10, 50, 20};
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/MOVJEXT1.JBR"),
        extJob("MOVJEXT1", {{kStartJoints, 0.0}, {target, 60.0}},
               "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nMOVJEXT E002 VJ = 20 % PL = 0 ACC = 50 DEC = 50 0\n")));
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;

    const std::vector<Sample> samples = runJob("MOVJEXT1", 0);
    ASSERT_GE(samples.size(), 2u);
    const Sample& end = samples.back();
    ASSERT_EQ(end.pos.size(), 6u) << logSinceLaunch();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], target[i], 0.01) << i << logSinceLaunch();
    EXPECT_NEAR(end.ext, 60.0, 0.01) << logSinceLaunch();
    // Samples of the second move: the positioner's share of its way equals joint 1's.
    int inMotion = 0;
    for (const Sample& s : samples) {
        if (s.pos.size() != 6) continue;
        const double shareJ1 = (s.pos[0] - kStartJoints[0]) / (target[0] - kStartJoints[0]);
        const double shareExt = s.ext / 60.0;
        if (shareJ1 <= 0.02 || shareJ1 >= 0.98) continue;
        ++inMotion;
        // One sample reads joints and positioner a cycle or two apart.
        EXPECT_NEAR(shareExt, shareJ1, 0.03);
    }
    EXPECT_GT(inMotion, 3) << "too few samples in motion";
    EXPECT_NE(logSinceLaunch().find("MOVJEXT计算任务结果为0x20000000"), std::string::npos);
}

// Without a selected positioner or a track a Cartesian move with the external axes is refused
// (0x4321) and the job stops; the robot stays where the MOVJEXT before it took it.
TEST_F(PositionerMovesDaemon, LineWithoutPositionerOrTrackIsRefused)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/NOPOS.JBR"),
                                       extJob("NOPOS", {{kStartJoints, 0.0}, {{20, 10, -10, 0, 40, 0}, 30.0}},
                                              "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                              "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 0 0\n"
                                              "MOVJEXT E002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const size_t mark = pendant.count();
    const std::vector<Sample> samples = runJob("NOPOS", 0);
    const std::vector<int> codes = messageCodes(mark);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x4321), codes.end()) << logSinceLaunch();
    const Sample& end = samples.back();
    ASSERT_EQ(end.pos.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], kStartJoints[i], 0.01) << i;
    EXPECT_NEAR(end.ext, 0.0, 0.01);
}
