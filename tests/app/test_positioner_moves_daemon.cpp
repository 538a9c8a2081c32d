// Moves of the robot together with a one-axis positioner through the whole controller on the
// sample cell: MOVJEXT takes robot and positioner from their start to their target in the
// same time, MOVLEXT keeps the tool on the workpiece turned by the calibrated positioner
// (SYNC = 1) or on a straight base-frame line (SYNC = 0), MOVCEXT runs an arc, and a
// Cartesian move without a selected positioner or track is refused and ends the job.
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>

#include "sample_cell_daemon.h"

namespace {

// An instrumented planner can take longer than the move before runs, which then has nothing left
// to cut: there a blended corner is not awaited, only the path and its ends are checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kBlendInTime = false;
#else
constexpr bool kBlendInTime = true;
#endif
// The rest of a slow move after a continue; an instrumented daemon's cycles stretch it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSlowMoveEndMs = 300000;
#else
constexpr int kSlowMoveEndMs = 120000;
#endif

// Geometry of the checks, independent of the controller: the positioner frame
// T(theta) = F * Rz(theta) (numpy, scipy with XYZ angles).
constexpr char kGeometry[] = R"(import json, math, sys
import numpy as np
from scipy.spatial.transform import Rotation
links = [[150, 90, 450, 0], [570, 0, 0, 90], [130, 90, 0, 0], [0, 90, 640, 0], [0, -90, 0, 90], [0, 0, 100, 0]]
def mat(p):
    m = np.eye(4)
    m[:3, :3] = Rotation.from_euler("XYZ", p[3:6]).as_matrix()
    m[:3, 3] = p[:3]
    return m
def rz(a):
    m = np.eye(4)
    m[:3, :3] = Rotation.from_euler("z", a).as_matrix()
    return m
def pose(m, degrees):
    return list(m[:3, 3]) + list(Rotation.from_matrix(m[:3, :3]).as_euler("XYZ", degrees=degrees))
req = json.loads(sys.argv[1])
if req["op"] == "carry":
    F = mat(req["frame"])
    m = F @ rz(math.radians(req["angle"])) @ np.linalg.inv(F) @ mat(req["pose"])
    print(json.dumps(pose(m, True)))
elif req["op"] == "circle":
    a, b, c = (np.array(p[:3]) for p in req["points"])
    n = np.cross(b - a, c - a)
    # Centre: equidistant from the three points, in their plane.
    M = np.array([b - a, c - a, n])
    rhs = np.array([(b @ b - a @ a) / 2, (c @ c - a @ a) / 2, n @ a])
    centre = np.linalg.solve(M, rhs)
    r = np.linalg.norm(a - centre)
    print(json.dumps({"radius": float(r), "error": max(
        max(abs(float(np.linalg.norm(np.array(p[:3]) - centre)) - r), abs(float((np.array(p[:3]) - a) @ n)) / float(np.linalg.norm(n)))
        for p in req["samples"])}))
else:
    F = mat(req["frame"])
    local = [np.linalg.inv(F @ rz(math.radians(e))) @ mat(p) for p, e in req["samples"]]
    print(json.dumps({"position": max(float(np.linalg.norm(l[:3, 3] - local[0][:3, 3])) for l in local),
                      "rotation": max(float(np.linalg.norm(l[:3, :3] - local[0][:3, :3])) for l in local)}))
)";

using daemontest::parse;
using daemontest::readJson;
using daemontest::SampleCellPendantTest;
using daemontest::servoStatus;
using daemontest::writeJson;

constexpr double kDeg = 3.14159265358979323846 / 180.0;
// The positioner's axis: vertical, about 150 mm from the tool at the start joints below.
constexpr double kCentre[3] = {380.0, 0.0, 950.0};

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
    void prepare(double posResolution = 0.0)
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
        if (posResolution > 0.0) model["absolutePosResolution"] = posResolution;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        setCalibrationPoints(kCentre);
        start();
    }

    // Three points of the workpiece 120 degrees apart on a 200 mm circle about the centre, in
    // a horizontal plane, for the positioner's calibration (the daemon stopped).
    void setCalibrationPoints(const double c[3])
    {
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        Json::Value points(Json::arrayValue);
        for (int k = 0; k < 3; ++k) {
            const double a = (90.0 + 120.0 * k) * kDeg;
            Json::Value p(Json::arrayValue);
            for (double v : {c[0] + 200 * std::cos(a), c[1] + 200 * std::sin(a), c[2], 0.0, 0.0, 0.0}) p.append(v);
            points.append(p);
        }
        points.append(parse("[0,0,0,0,0,0]"));
        points.append(parse("[0,0,0,0,0,0]"));
        model["SyncPositionerCoord"]["data"][1]["pointArray"] = points;
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    }

    void toRunMode()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 30000));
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
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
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

    Json::Value geometry(const Json::Value& request)
    {
        const std::string script = path("positioner_geometry.py");
        EXPECT_TRUE(testsupport::writeFile(script, kGeometry));
        const std::string arg = daemontest::compact(request);
        const std::string out = daemontest::pythonOutput(script, "'" + arg + "'");
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(out, v)) << out;
        return v;
    }

    // Runs the job with requests for samples of coord every 2 ms, not waiting for the answers,
    // which are read in order once the job is done: a sample every few tenths of a millimetre
    // (or hundredths of a degree) of the path, from where the positioner was last at 0. Only
    // the first three values of pos are kept.
    std::vector<Sample> densePath(const std::string& job, int coord)
    {
        std::vector<Sample> out;
        const size_t mark = pendant.count();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + job + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        const std::string request = R"({"robot":1,"coord":)" + std::to_string(coord) + "}";
        for (int i = 0; i < 30000; ++i) {
            pendant.send(0x7012, request);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (i % 100 == 99 && pendant.waitFrame(0x3d03, mark, stopped, 0)) break;
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
        // Answered after every sample before it, however far behind a loaded daemon is.
        ask(0x380b, R"({"robot":1})", 0x380c, 120000);
        const auto frames = pendant.frames();
        for (size_t k = mark; k < frames.size(); ++k) {
            if (frames[k].command != 0x7013) continue;
            const Json::Value v = parse(frames[k].data);
            Sample x;
            for (Json::ArrayIndex i = 0; i < 3 && i < v["pos"].size(); ++i) x.pos.push_back(v["pos"][i].asDouble());
            if (v["posSync"].isArray() && v["posSync"].size() > 0) x.ext = v["posSync"][0].asDouble();
            if (x.pos.size() != 3) continue;
            if (x.ext <= 0.001) out.clear();
            out.push_back(x);
        }
        return out;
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
        extJob(
            "MOVJEXT1", {{kStartJoints, 0.0}, {target, 60.0}},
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
    EXPECT_TRUE(waitForLog("MOVJEXT计算任务结果为0x20000000", daemontest::kWaitMs));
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

// Drives that leave operation enabled while a job waits before its MOVJEXT (the simulated
// drives' enable withheld from outside the daemon), as a table: the move plans nothing, the
// pendant hears that the drives disagree, the servo in error (0x1212), the job stops and
// nothing moves. Also with every drive of the arm out: the positioner's axis, which the cell
// drives by no bus drive, stays enabled and counts.
TEST_F(PositionerMovesDaemon, JointMoveWithDrivesOutOfOperationIsRefused)
{
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HELD.JBR"),
                                       extJob("HELD", {{kStartJoints, 0.0}, {{20, 10, -10, 0, 40, 0}, 30.0}},
                                              "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                              "TIMER T = 5\n"
                                              "MOVJEXT E002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOSTART.JBR"),
        extJob("GOSTART", {{kStartJoints, 0.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    const std::string drives = path("drives");
    ASSERT_TRUE(testsupport::writeFile(drives, ""));
    ASSERT_EQ(::setenv("ROBOTD_SIM_DRIVES", drives.c_str(), 1), 0);
    prepare();
    ::unsetenv("ROBOTD_SIM_DRIVES");
    if (HasFatalFailure()) return;

    struct Case {
        const char* label;
        const char* withheld;  // lines of the drives' file
        int code;
        const char* planner;  // the planner's log line
    };
    const Case cases[] = {
        {"joint 1's drive", "withhold 0 0\n", 0x1212, "机器人1伺服报错，请清除"},
        {"every drive of the arm",
         "withhold 0 0\nwithhold 1 0\nwithhold 2 0\nwithhold 3 0\nwithhold 4 0\nwithhold 5 0\n", 0x1212,
         "机器人1伺服报错，请清除"},
    };
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        toRunMode();
        if (HasFatalFailure()) return;
        // Arm and positioner where the job's first line puts them.
        ASSERT_EQ(runJob("GOSTART", 0).back().pos.size(), 6u);
        const size_t planned = logSinceLaunch().size();
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"HELD","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        const size_t runningMark = pendant.count();
        // While the job waits on its timer, which leaves the drives' reader and the bus cycles
        // seconds to take the line.
        ASSERT_TRUE(testsupport::writeFile(drives, c.withheld));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, runningMark, stopped, 60000)) << logSinceLaunch();
        const Sample end = sample(0);
        // The log is written behind the pendant's frames.
        std::string log = logSinceLaunch();
        for (int i = 0; i < 200 && log.find(c.planner, planned) == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            log = logSinceLaunch();
        }
        ASSERT_TRUE(testsupport::writeFile(drives, ""));
        EXPECT_NE(log.find(c.planner, planned), std::string::npos) << log;
        EXPECT_NE(log.find("MOVJEXT计算任务结果为0xe0050003", planned), std::string::npos) << log;
        const std::vector<int> codes = messageCodes(mark);
        EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end()) << log;
        ASSERT_EQ(end.pos.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], kStartJoints[i], 0.01) << i;
        EXPECT_NEAR(end.ext, 0.0, 0.01);
    }
}

namespace {

// A job of Cartesian E positions (base frame, x y z mm and XYZ angles in degrees) and body.
std::string cartesianLine(int number, const Json::Value& pose, double ext)
{
    char line[400];
    std::snprintf(line, sizeof line, "E%03d = 1,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0,%.6f,0,0,0,0,0,0\n", number,
                  pose[0].asDouble(), pose[1].asDouble(), pose[2].asDouble(), pose[3].asDouble(), pose[4].asDouble(),
                  pose[5].asDouble(), ext);
    return line;
}

std::string withPositions(const std::string& job, const std::string& lines)
{
    std::string out = job;
    const size_t at = out.find("//INSTRUCTION");
    out.insert(at, lines);
    return out;
}

Json::Value samplesJson(const std::vector<Sample>& samples, size_t from)
{
    Json::Value out(Json::arrayValue);
    for (size_t k = from; k < samples.size(); ++k) {
        if (samples[k].pos.size() != 6) continue;
        Json::Value p(Json::arrayValue);
        for (double v : samples[k].pos) p.append(v);
        Json::Value s(Json::arrayValue);
        s.append(p);
        s.append(samples[k].ext);
        out.append(s);
    }
    return out;
}

}  // namespace

// With the positioner calibrated on three points 120 degrees apart and selected, a MOVLEXT
// SYNC = 1 between the same spot of the workpiece taught at 0 and 90 degrees keeps the tool
// where it is on the workpiece while it turns; SYNC = 0 runs a straight base-frame line while
// the positioner turns on its own; a MOVCEXT runs an arc through its three points.
TEST_F(PositionerMovesDaemon, LinesAndArcsWithTheCalibratedPositioner)
{
    // Where the robot's start is.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOSTART.JBR"),
        extJob("GOSTART", {{kStartJoints, 0.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const std::vector<Sample> there = runJob("GOSTART", 1);
    ASSERT_EQ(there.back().pos.size(), 6u);
    Json::Value start(Json::arrayValue);
    for (double v : there.back().pos) start.append(v);
    const double* centre = kCentre;

    EXPECT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":true})"));
    const Json::Value frame = ask(0x7042, R"({"syncPositionerNum":1})", 0x7043)["resultArray"][0];
    ASSERT_EQ(frame.size(), 6u);
    for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_NEAR(frame[i].asDouble(), centre[i], 1e-6) << i;
    EXPECT_EQ(ask(0x7009, R"({"curSyncPositionerNum":1})", 0x700b)["curSyncPositionerNum"].asInt(), 1);

    Json::Value carry;
    carry["op"] = "carry";
    carry["pose"] = start;
    carry["frame"] = frame;
    carry["angle"] = 90.0;
    const Json::Value turned = geometry(carry);
    ASSERT_EQ(turned.size(), 6u);
    Json::Value shifted(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 6; ++i) shifted.append(start[i].asDouble() * (i >= 3 ? 1.0 / kDeg : 1.0));
    shifted[1] = shifted[1].asDouble() + 100.0;
    shifted[2] = shifted[2].asDouble() - 50.0;
    Json::Value mid = shifted;
    mid[0] = mid[0].asDouble() + 50.0;
    mid[1] = mid[1].asDouble() - 50.0;

    const std::string base = extJob("SYNCLINE", {{kStartJoints, 0.0}},
                                    "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                    "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 1 0\n");
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/SYNCLINE.JBR"), withPositions(base, cartesianLine(2, turned, 90.0))));
    const std::string line = extJob("BASELINE", {{kStartJoints, 0.0}},
                                    "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                    "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 0 0\n");
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/BASELINE.JBR"), withPositions(line, cartesianLine(2, shifted, 30.0))));
    const std::string arc = extJob("ARC", {{kStartJoints, 0.0}},
                                   "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVCEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 0 0\n"
                                   "MOVCEXT E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 0 0\n");
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/ARC.JBR"), withPositions(arc, cartesianLine(2, mid, 10.0) + cartesianLine(3, shifted, 20.0))));
    toRunMode();
    if (HasFatalFailure()) return;

    // SYNC = 1: the tool's pose in T(theta) stays where it was taught. Joints and positioner
    // of one sample may be a cycle apart: at most the way of one cycle at the tool's speed.
    std::vector<Sample> samples = runJob("SYNCLINE", 1);
    ASSERT_GE(samples.size(), 3u);
    EXPECT_NEAR(samples.back().ext, 90.0, 0.01) << logSinceLaunch();
    // The taught start and the samples of the move after the MOVJEXT to it: the positioner
    // is at 0 only where that move ends and this one starts.
    auto ofLine = [&](const std::vector<Sample>& all) {
        size_t from = 0;
        for (size_t k = 0; k < all.size(); ++k)
            if (std::fabs(all[k].ext) <= 0.01) from = k + 1;
        Sample taught;
        for (Json::ArrayIndex i = 0; i < 6; ++i) taught.pos.push_back(start[i].asDouble());
        std::vector<Sample> out{taught};
        for (size_t k = from; k < all.size(); ++k)
            if (all[k].pos.size() == 6) out.push_back(all[k]);
        return out;
    };
    const std::vector<Sample> moving = ofLine(samples);
    ASSERT_GE(moving.size(), 4u);
    Json::Value check;
    check["op"] = "check";
    check["frame"] = frame;
    check["samples"] = samplesJson(moving, 0);
    const Json::Value deviation = geometry(check);
    std::string trace;
    for (const Sample& x : samples) {
        char b[120];
        std::snprintf(b, sizeof b, "%.3f:%.2f,%.2f,%.2f ", x.ext, x.pos.size() > 2 ? x.pos[0] : 0.0,
                      x.pos.size() > 2 ? x.pos[1] : 0.0, x.pos.size() > 2 ? x.pos[2] : 0.0);
        trace += b;
    }
    EXPECT_LT(deviation["position"].asDouble(), 1.0) << deviation << trace;
    EXPECT_LT(deviation["rotation"].asDouble(), 0.01) << deviation;
    // The end of the move: tool and positioner at rest, the taught spot reached.
    Json::Value ends;
    ends["op"] = "check";
    ends["frame"] = frame;
    ends["samples"] = samplesJson({moving.front(), moving.back()}, 0);
    EXPECT_LT(geometry(ends)["position"].asDouble(), 0.01) << daemontest::compact(ends);

    // SYNC = 0: every sample on the straight line from the start to the target.
    samples = runJob("BASELINE", 1);
    ASSERT_GE(samples.size(), 3u);
    EXPECT_NEAR(samples.back().ext, 30.0, 0.01);
    const double s[3] = {start[0].asDouble(), start[1].asDouble(), start[2].asDouble()};
    const double t[3] = {shifted[0].asDouble(), shifted[1].asDouble(), shifted[2].asDouble()};
    const double len =
        std::sqrt((t[0] - s[0]) * (t[0] - s[0]) + (t[1] - s[1]) * (t[1] - s[1]) + (t[2] - s[2]) * (t[2] - s[2]));
    int inside = 0;
    for (const Sample& x : ofLine(samples)) {
        double along = 0.0, off2 = 0.0;
        for (int i = 0; i < 3; ++i) along += (x.pos[i] - s[i]) * (t[i] - s[i]) / len;
        for (int i = 0; i < 3; ++i) {
            const double d = x.pos[i] - s[i] - along * (t[i] - s[i]) / len;
            off2 += d * d;
        }
        EXPECT_LT(std::sqrt(off2), 0.05) << along;
        if (along > 1.0 && along < len - 1.0) ++inside;
    }
    EXPECT_GT(inside, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(samples.back().pos[i], t[i], 0.01) << i;

    // MOVCEXT: the samples lie on the circle through start, middle and end.
    samples = runJob("ARC", 1);
    ASSERT_GE(samples.size(), 3u);
    EXPECT_NEAR(samples.back().ext, 20.0, 0.01) << logSinceLaunch();
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(samples.back().pos[i], t[i], 0.01) << i;
    EXPECT_TRUE(waitForLog("MOVCEXT计算任务结果为0x20000000", daemontest::kWaitMs)) << logSinceLaunch();
    Json::Value circle;
    circle["op"] = "circle";
    Json::Value s3(Json::arrayValue), m3(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < 3; ++i) {
        s3.append(start[i]);
        m3.append(mid[i]);
    }
    Json::Value t3(Json::arrayValue);
    for (int i = 0; i < 3; ++i) t3.append(t[i]);
    circle["points"].append(s3);
    circle["points"].append(m3);
    circle["points"].append(t3);
    for (const Sample& x : ofLine(samples)) {
        Json::Value p(Json::arrayValue);
        for (int i = 0; i < 3; ++i) p.append(x.pos[static_cast<size_t>(i)]);
        circle["samples"].append(p);
    }
    ASSERT_GE(circle["samples"].size(), 4u);
    const Json::Value onCircle = geometry(circle);
    EXPECT_LT(onCircle["error"].asDouble(), 0.05) << onCircle;
}

// The pendant's move to a given position with external axes moves robot and positioner
// together; an E position without values for the positioner is refused and nothing moves.
TEST_F(PositionerMovesDaemon, PendantMoveToAPositionWithTheExternalAxes)
{
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(
        0x3004,
        R"({"robot":1,"RobotPos":{"key":0,"ctype":69,"data":[0,0,0,0,0,0,0,10,15,-5,0,30,0,0,45,0,0,0,0,0,0]}})"));
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    const Sample at = sample(0);
    ASSERT_EQ(at.pos.size(), 6u);
    const double joints[6] = {10, 15, -5, 0, 30, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at.pos[i], joints[i], 0.01) << i;
    EXPECT_NEAR(at.ext, 45.0, 0.01);

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(
        0x3004, R"({"robot":1,"RobotPos":{"key":0,"ctype":69,"data":[0,0,0,0,0,0,0,0,10,-10,0,40,0,0]}})"));
    // The query after the request answers once it has been handled.
    ask(0x380b, R"({"robot":1})", 0x380c);
    const std::vector<int> codes = messageCodes(mark);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x63B4), codes.end());
    const Sample still = sample(0);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(still.pos[i], joints[i], 0.01) << i;
    EXPECT_NEAR(still.ext, 45.0, 0.01);
}

// A track (sync group 1) instead of the positioner: as a table, what a MOVLEXT does with no
// positioner selected. Each refusal comes once the queued MOVJEXT is out, and ends the job.
TEST_F(PositionerMovesDaemon, LineOnATrackWithoutPositioner)
{
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["robot"][0]["axesSync"]["syncSum"] = 1;
    ctl["robot"][0]["axesSync"]["syncGroupSum"] = 1;
    ctl["robot"][0]["axesSync"]["syncType"] = parse("[3,0,0]");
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
    j["MaxAcc"] = 2.0;
    j["MaxDecel"] = -2.0;
    // Ratios set (a job does not start on the defaults), the track not calibrated yet.
    model["SyncPositionerCoord"]["track"] =
        parse(R"({"calibrateResult":false,"xConversionRatio":0,"yConversionRatio":360,"zConversionRatio":0})");
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    for (int sync = 0; sync <= 1; ++sync) {
        const std::string name = "TRACK" + std::to_string(sync);
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"),
                                           extJob(name, {{kStartJoints, 0.0}, {{0, 15, -10, 0, 40, 0}, 20.0}},
                                                  "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                  "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = " +
                                                      std::to_string(sync) + " 0\n")));
    }
    start();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;

    struct Case {
        const char* job;
        bool calibrated;
        int refusal;  // 0: the line is made
    };
    const Case cases[] = {{"TRACK0", false, 0x4322}, {"TRACK1", true, 0x4323}, {"TRACK0", true, 0}};
    for (const Case& c : cases) {
        if (c.calibrated) {
            ASSERT_TRUE(pendant.send(0x700d, R"({"calibrateResult":true,"xConversionRatio":0,"yConversionRatio":360,)"
                                             R"("zConversionRatio":0})"));
            ask(0x700e, "", 0x700f);
        }
        const size_t mark = pendant.count();
        const std::vector<Sample> samples = runJob(c.job, 0);
        const std::vector<int> codes = messageCodes(mark);
        const Sample& end = samples.back();
        ASSERT_EQ(end.pos.size(), 6u) << c.job;
        if (c.refusal != 0) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), c.refusal), codes.end()) << c.job << logSinceLaunch();
            for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], kStartJoints[i], 0.01) << c.job << i;
            EXPECT_NEAR(end.ext, 0.0, 0.01) << c.job;
        } else {
            EXPECT_TRUE(codes.empty()) << c.job << " " << (codes.empty() ? 0 : codes[0]);
            EXPECT_NEAR(end.ext, 20.0, 0.01) << c.job << logSinceLaunch();
            EXPECT_TRUE(waitForLog("MOVLEXT计算任务结果为0x20000000", daemontest::kWaitMs));
        }
    }
}

namespace {

double distance3(const std::vector<double>& a, const double b[3])
{
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) d2 += (a[static_cast<size_t>(i)] - b[i]) * (a[static_cast<size_t>(i)] - b[i]);
    return std::sqrt(d2);
}

}  // namespace

// Two MOVLEXT at a right-angled corner while the positioner turns, as a table: with PL 3 the
// tool rounds the corner without stopping on it and the positioner turns on through it; with
// PL 0 both stop on it. Neither warns that the path is too short (0x2616). A label between the
// lines, which the first line's lead time of 109 ms lets run only once less than 109 points of
// it are left to output, has the second line planned too late to cut into the first: 0x2616,
// and the tool stops on the corner. (That job starts with the positioner away from its start:
// the lead time counts only once the first line's output has begun, after the joint move.)
TEST_F(PositionerMovesDaemon, BlendedCornerOfTwoLinesWithThePositioner)
{
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOSTART.JBR"),
        extJob("GOSTART", {{kStartJoints, 0.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const std::vector<Sample> there = runJob("GOSTART", 1);
    ASSERT_EQ(there.back().pos.size(), 6u);
    // A line with the external axes needs a selected positioner, even one turning on its own.
    EXPECT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":true})"));
    EXPECT_EQ(ask(0x7009, R"({"curSyncPositionerNum":1})", 0x700b)["curSyncPositionerNum"].asInt(), 1);

    struct Case {
        const char* job;
        int pl;
        double first;  // length of the first line, mm
        double firstExt;  // the positioner at its end, degrees
        bool blended, tooShort;
        int leadMs;  // of the first line
        const char* between;  // lines between the two
        const char* before;  // the job run before, to where the job starts
    };
    const Case cases[] = {
        {"CORNER3", 3, 80.0, 20.0, true, false, 0, "", "GOSTART"},
        {"CORNER0", 0, 80.0, 20.0, false, false, 0, "", "GOSTART"},
        {"CORNERLATE", 3, 80.0, 20.0, false, true, 109, "LABEL *L1\n", "GOAWAY"},
    };
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOAWAY.JBR"),
        extJob("GOAWAY", {{kStartJoints, -10.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        Json::Value corner(Json::arrayValue), end(Json::arrayValue);
        for (size_t i = 0; i < 6; ++i) {
            const double v = there.back().pos[i] * (i >= 3 ? 1.0 / kDeg : 1.0);
            corner.append(v + (i == 1 ? c.first : 0.0));
            end.append(v + (i == 1 ? c.first : 0.0) + (i == 2 ? -80.0 : 0.0));
        }
        const double K[3] = {corner[0].asDouble(), corner[1].asDouble(), corner[2].asDouble()};
        const double E[3] = {end[0].asDouble(), end[1].asDouble(), end[2].asDouble()};
        const std::string body =
            "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
            "MOVLEXT E002 V = 100 mm/s PL = " +
            std::to_string(c.pl) + " ACC = 20 DEC = 20 SYNC = 0 " + std::to_string(c.leadMs) + "\n" + c.between +
            "MOVLEXT E003 V = 100 mm/s PL = 0 ACC = 20 DEC = 20 SYNC = 0 0\n";
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("job/R1/") + c.job + ".JBR"),
                                   withPositions(extJob(c.job, {{kStartJoints, 0.0}}, body),
                                                 cartesianLine(2, corner, c.firstExt) + cartesianLine(3, end, 40.0))));
        // The first two jobs start where their MOVJEXT goes: the first line is planned while
        // nothing else is queued.
        runJob(c.before, 1);
        toRunMode();
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        const std::vector<Sample> all = densePath(c.job, 1);
        if (HasFatalFailure()) return;
        // The two lines: from where the positioner leaves 0 to where it arrives at 40.
        std::vector<Sample> lines;
        for (const Sample& x : all)
            if (x.ext > 0.001 && x.ext < 39.999) lines.push_back(x);
        ASSERT_GE(lines.size(), 50u) << logSinceLaunch();
        double nearest = 1e9, extBefore = 0.0;
        bool monotonic = true;
        for (const Sample& x : lines) {
            nearest = std::min(nearest, distance3(x.pos, K));
            monotonic = monotonic && x.ext >= extBefore - 1e-6;
            extBefore = x.ext;
        }
        const Sample last = sample(1);
        ASSERT_EQ(last.pos.size(), 6u);
        EXPECT_LT(distance3(last.pos, E), 0.01);
        EXPECT_NEAR(last.ext, 40.0, 0.01);
        // The positioner turns one way all through.
        EXPECT_TRUE(monotonic);
        // The log from this job's start on (the log file may have been rolled over since).
        std::string log = logSinceLaunch();
        const size_t from = log.rfind(std::string("name=") + c.job + ",");
        if (from != std::string::npos) log = log.substr(from);
        if (c.blended) {
            if (kBlendInTime) {
                EXPECT_GE(nearest, 0.05) << log;
                EXPECT_LE(nearest, 10.0);
                EXPECT_NE(log.find("MOVLEXT pl  curInstr"), std::string::npos) << log;
            }
        } else {
            EXPECT_LT(nearest, 0.05) << log;
            EXPECT_EQ(log.find("MOVLEXT pl  curInstr"), std::string::npos) << log;
        }
        const std::vector<int> codes = messageCodes(mark);
        // An instrumented planner may take longer than what the label leaves of the first line,
        // which then has run out: nothing to blend into, no warning.
        if (kBlendInTime || !c.tooShort) {
            EXPECT_EQ(std::find(codes.begin(), codes.end(), 0x2616) != codes.end(), c.tooShort) << log;
        }
    }
}

// A robot riding a ground rail (the track, the seam craft's ground axle on): a user-frame
// target was taught with the rail's travel in it, which is taken off before the move; a
// base-frame target is moved to as taught.
TEST_F(PositionerMovesDaemon, UserFrameTargetOnTheGroundRailLosesTheRailTravel)
{
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["robot"][0]["axesSync"]["syncSum"] = 1;
    ctl["robot"][0]["axesSync"]["syncGroupSum"] = 1;
    ctl["robot"][0]["axesSync"]["syncType"] = parse("[3,0,0]");
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    // The seam craft writes its file, with the ground axle off, when first asked for it.
    start();
    if (HasFatalFailure()) return;
    ask(0x4134, R"({"robot":1,"fileNum":1})", 0x4135);
    pendant.disconnect();
    stopDaemon();
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    Json::Value& j = model["SyncPositioner"]["Joint"][0][0];
    j["PosSWLimit"] = 400.0;
    j["NegSWLimit"] = -400.0;
    j["RatedVel"] = 90.0;
    j["DeRatedVel"] = -90.0;
    j["MaxAcc"] = 2.0;
    j["MaxDecel"] = -2.0;
    // The rail runs along the base Y axis, one degree of the axis per millimetre.
    model["SyncPositionerCoord"]["track"] =
        parse(R"({"calibrateResult":true,"xConversionRatio":0,"yConversionRatio":360,"zConversionRatio":0})");
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    Json::Value laser;
    ASSERT_TRUE(readJson(path("craft/seamtrack/lasertrack.json"), laser));
    laser["robot1"]["groundAxle"] = 1;
    ASSERT_TRUE(writeJson(path("craft/seamtrack/lasertrack.json"), laser));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOSTART.JBR"),
        extJob("GOSTART", {{kStartJoints, 0.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    start();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const std::vector<Sample> there = runJob("GOSTART", 1);
    ASSERT_EQ(there.back().pos.size(), 6u);

    // Taught 30 mm along Y from the start with the rail at 50 mm: the base pose 80 mm along.
    constexpr double kTravel = 50.0;
    Json::Value taught(Json::arrayValue);
    for (size_t i = 0; i < 6; ++i)
        taught.append(there.back().pos[i] * (i >= 3 ? 1.0 / kDeg : 1.0) + (i == 1 ? 30.0 + kTravel : 0.0));
    // User frame 1 of the cell: (600, -200, 0), not turned.
    Json::Value inUser = taught;
    inUser[0] = taught[0].asDouble() - 600.0;
    inUser[1] = taught[1].asDouble() + 200.0;
    struct Case {
        const char* job;
        int coord;
        const Json::Value* pose;
        double yFromStart;  // where the tool ends
    };
    const Case cases[] = {{"RAILUSER", 3, &inUser, 30.0}, {"RAILBASE", 1, &taught, 30.0 + kTravel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        char line[400];
        std::snprintf(line, sizeof line, "E002 = %d,0,0,0,%d,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0,%.6f,0,0,0,0,0,0\n",
                      c.coord, c.coord == 3 ? 1 : 0, (*c.pose)[0].asDouble(), (*c.pose)[1].asDouble(),
                      (*c.pose)[2].asDouble(), (*c.pose)[3].asDouble(), (*c.pose)[4].asDouble(),
                      (*c.pose)[5].asDouble(), kTravel);
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + c.job + ".JBR"),
                                           withPositions(extJob(c.job, {{kStartJoints, 0.0}},
                                                                "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                                "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 "
                                                                "SYNC = 0 0\n"),
                                                         line)));
        toRunMode();
        if (HasFatalFailure()) return;
        const std::vector<Sample> samples = runJob(c.job, 1);
        const Sample& end = samples.back();
        ASSERT_EQ(end.pos.size(), 6u) << logSinceLaunch();
        EXPECT_NEAR(end.pos[0], there.back().pos[0], 0.01) << logSinceLaunch();
        EXPECT_NEAR(end.pos[1], there.back().pos[1] + c.yFromStart, 0.01);
        EXPECT_NEAR(end.pos[2], there.back().pos[2], 0.01);
        EXPECT_NEAR(end.ext, kTravel, 0.01);
    }
}

// Two MOVJEXT with PL 3 between them: the arm and the positioner round the intermediate point
// without stopping on it (a cut of both moves joined by one transition per axis); with PL 0
// they stop on it.
TEST_F(PositionerMovesDaemon, BlendedJointMovesWithThePositioner)
{
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/GOSTART.JBR"),
        extJob("GOSTART", {{kStartJoints, 0.0}}, "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    const std::vector<double> via{30, 10, -10, 0, 40, 0}, target{30, 30, -10, 0, 40, 0};
    for (int pl : {3, 0}) {
        const std::string name = "JBLEND" + std::to_string(pl);
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"),
                                           extJob(name, {{kStartJoints, 0.0}, {via, 20.0}, {target, 40.0}},
                                                  "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                  "MOVJEXT E002 VJ = 20 % PL = " +
                                                      std::to_string(pl) +
                                                      " ACC = 50 DEC = 50 0\n"
                                                      "MOVJEXT E003 VJ = 20 % PL = 0 ACC = 50 DEC = 50 0\n")));
    }
    prepare();
    if (HasFatalFailure()) return;
    for (int pl : {3, 0}) {
        SCOPED_TRACE("PL " + std::to_string(pl));
        toRunMode();
        if (HasFatalFailure()) return;
        runJob("GOSTART", 0);
        toRunMode();
        if (HasFatalFailure()) return;
        const std::vector<Sample> path = densePath("JBLEND" + std::to_string(pl), 0);
        if (HasFatalFailure()) return;
        ASSERT_GE(path.size(), 50u) << logSinceLaunch();
        // Joints 1 to 3 against the intermediate point, degrees.
        const double V[3] = {via[0], via[1], via[2]};
        double nearest = 1e9, extBefore = 0.0;
        bool monotonic = true;
        for (const Sample& x : path) {
            if (x.ext <= 0.001 || x.ext >= 39.999) continue;
            nearest = std::min(nearest, distance3(x.pos, V));
            monotonic = monotonic && x.ext >= extBefore - 1e-6;
            extBefore = x.ext;
        }
        EXPECT_TRUE(monotonic);
        const Sample end = sample(0);
        ASSERT_EQ(end.pos.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], target[i], 0.01) << i;
        EXPECT_NEAR(end.ext, 40.0, 0.01);
        // The joint moves end on long, flat ramps: the blend's cut of them, and so its way past
        // the point, is thousandths of a degree.
        if (pl == 3) {
            if (kBlendInTime) {
                EXPECT_GE(nearest, 0.001) << logSinceLaunch();
                EXPECT_TRUE(waitForLog("MOVJEXT pl  curInstr", daemontest::kWaitMs));
            }
        } else {
            EXPECT_LT(nearest, 0.0005);
        }
    }
}

// In teach mode, servo on and the deadman held, the pendant's move to an E position takes the
// robot and the positioner to it together, and a second one while it runs is refused. It runs
// at the teach speed stage, which also scales the move's own speed (the stage): the stage at
// 100 for a move of seconds, not a minute.
TEST_F(PositionerMovesDaemon, TeachModeMoveToAPositionWithTheExternalAxes)
{
    prepare();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, 30000));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(3), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(
        0x3004,
        R"({"robot":1,"RobotPos":{"key":0,"ctype":69,"data":[0,0,0,0,0,0,0,10,15,-5,0,30,0,0,45,0,0,0,0,0,0]}})"));
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
    // While it moves, every sample has the positioner and joint 1 at the same share of their way.
    int inMotion = 0;
    for (int i = 0; i < 3000; ++i) {
        const Sample s = sample(0);
        if (s.pos.size() == 6 && s.pos[0] > 0.2 && s.pos[0] < 9.8) {
            // A second move while this one runs is refused (0x1002); this one goes on.
            if (++inMotion == 1) {
                ASSERT_TRUE(pendant.send(0x3004, R"({"robot":1,"RobotPos":{"key":0,"ctype":69,"data":)"
                                                 R"([0,0,0,0,0,0,0,0,10,-10,0,40,0,0,0,0,0,0,0,0,0]}})"));
            }
            EXPECT_NEAR(s.ext / 45.0, s.pos[0] / 10.0, 0.03);
        }
        if (pendant.waitFrame(0x3d03, mark, stopped, 1)) break;
    }
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    EXPECT_GT(inMotion, 3);
    const Sample at = sample(0);
    ASSERT_EQ(at.pos.size(), 6u);
    const double joints[6] = {10, 15, -5, 0, 30, 0};
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at.pos[i], joints[i], 0.01) << i << logSinceLaunch();
    EXPECT_NEAR(at.ext, 45.0, 0.01);
    const std::vector<int> codes = messageCodes(mark);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 0x1002), codes.end()) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
}

// A job paused in the middle of a MOVJEXT and started again: the robot and the positioner go
// on together from where they stopped and the job ends on the move's target.
TEST_F(PositionerMovesDaemon, PausedJointMoveWithThePositionerGoesOnToItsTarget)
{
    const std::vector<double> target{30, 20, -20, 10, 50, 20};
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/PAUSED.JBR"),
        extJob(
            "PAUSED", {{kStartJoints, 0.0}, {target, 60.0}},
            "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nMOVJEXT E002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    const std::string startJob = R"({"robot":1,"jobname":"PAUSED","suffixname":".JBR","line":1,"index":1})";
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, startJob));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 10000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return sample(0).ext > 10.0; }, 60000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(1), 20000)) << logSinceLaunch();
    // At rest where the pause left it, both short of the target, each at the same share.
    Sample paused = sample(0);
    for (int k = 0; k < 30; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Sample now = sample(0);
        if (now.pos == paused.pos && now.ext == paused.ext) break;
        paused = now;
    }
    ASSERT_EQ(paused.pos.size(), 6u);
    EXPECT_LT(paused.ext, 59.0);
    EXPECT_NEAR(paused.ext / 60.0, (paused.pos[0] - kStartJoints[0]) / (target[0] - kStartJoints[0]), 0.01);

    // The start of a paused job resumes it (once the start before it is handled).
    mark = pendant.count();
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            (void)pendant.send(0x2501, startJob);
            return pendant.waitFrame(0x3d03, mark, status(2), 1000);
        },
        30000))
        << logSinceLaunch();
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 60000)) << logSinceLaunch();
    const Sample end = sample(0);
    ASSERT_EQ(end.pos.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], target[i], 0.01) << i << logSinceLaunch();
    EXPECT_NEAR(end.ext, 60.0, 0.01);
}

// A job stopped in the middle of its last move (a pause, then the stop that clears the run)
// and started again from its breakpoint: the robot, and the positioner where the move has
// it, go on from where they rest and the job ends on the move's target.
TEST_F(PositionerMovesDaemon, StoppedMoveContinuedFromItsBreakpointEndsOnItsTarget)
{
    const std::vector<double> target{30, 20, -20, 10, 50, 20};
    std::string robotOnly = "//DIR\n//JOB\n//NAME ROBOTONLY\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (const std::vector<double>* q : {&kStartJoints, &target}) {
        char line[200];
        std::snprintf(line, sizeof line, "P%03d = 0,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0\n",
                      q == &kStartJoints ? 1 : 2, (*q)[0], (*q)[1], (*q)[2], (*q)[3], (*q)[4], (*q)[5]);
        robotOnly += line;
    }
    robotOnly +=
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nMOVJ P002 VJ = 1 % PL = 0 ACC = 50 DEC = 50 0\nEND\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/ROBOTONLY.JBR"), robotOnly));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/WITHEXT.JBR"),
        extJob(
            "WITHEXT", {{kStartJoints, 0.0}, {target, 60.0}},
            "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nMOVJEXT E002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n")));
    // A fine position resolution: the positioner's encoder step alone puts it off its break
    // position, and the continue takes the way back to it before the move goes on.
    prepare(0.0001);
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    struct Case {
        const char* job;
        double ext;  // the positioner's target; 0 where the move leaves it
    };
    for (const Case& c : {Case{"ROBOTONLY", 0.0}, Case{"WITHEXT", 60.0}}) {
        SCOPED_TRACE(c.job);
        const std::string startJob =
            std::string(R"({"robot":1,"jobname":")") + c.job + R"(","suffixname":".JBR","line":1,"index":1)";
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, startJob + "}"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 10000)) << logSinceLaunch();
        // Back at the start, then a third of the way into the slow move.
        const auto share = [&](const Sample& s) {
            return s.pos.size() == 6 ? (s.pos[0] - kStartJoints[0]) / (target[0] - kStartJoints[0]) : 1.0;
        };
        ASSERT_TRUE(daemontest::waitFor([&] { return share(sample(0)) < 0.01; }, 60000)) << logSinceLaunch();
        ASSERT_TRUE(daemontest::waitFor([&] { return share(sample(0)) > 0.3; }, 60000)) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(1), 20000)) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), 20000)) << logSinceLaunch();
        const Sample stopped = sample(0);
        EXPECT_LT(share(stopped), 0.9);

        const size_t logFrom = logSinceLaunch().size();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, startJob + R"(,"continueRun":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 20000)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(0), kSlowMoveEndMs)) << logSinceLaunch();
        const std::string log = logSinceLaunch();
        const std::string since = log.size() > logFrom ? log.substr(logFrom) : log;
        EXPECT_NE(since.find("continueRunRobotJob 11"), std::string::npos);
        // Off the break position: the way back was planned and output before the move went on.
        if (since.find("positionUnchange=0") != std::string::npos) {
            EXPECT_NE(since.find("Snap_AglSeqPtr_Continue[0]->empty() 222"), std::string::npos) << since;
        }
        const Sample end = sample(0);
        ASSERT_EQ(end.pos.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], target[i], 0.01) << i << logSinceLaunch();
        EXPECT_NEAR(end.ext, c.ext, 0.01);
    }
}

// A line or arc with a "sync" setting other than 0 or 1, the positioner selected: the job
// stops before it, and the pendant hears why (0x63A7, the instruction's trajectory parameter)
// with a line in the log.
TEST_F(PositionerMovesDaemon, UnknownSyncSettingIsRefusedAloud)
{
    const struct {
        const char* job;
        const char* body;
    } cases[] = {
        {"SYNCTWO", "MOVLEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 2 0\n"},
        {"ARCTWO",
         "MOVCEXT E002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 2 0\n"
         "MOVCEXT E003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 SYNC = 2 0\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(testsupport::writeFile(
            path(std::string("job/R1/") + c.job + ".JBR"),
            extJob(c.job, {{kStartJoints, 0.0}, {{20, 10, -10, 0, 40, 0}, 30.0}, {{25, 15, -10, 0, 40, 0}, 40.0}},
                   std::string("MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n") + c.body)));
    }
    prepare();
    if (HasFatalFailure()) return;
    toRunMode();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":true})"));
    EXPECT_EQ(ask(0x7009, R"({"curSyncPositionerNum":1})", 0x700b)["curSyncPositionerNum"].asInt(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        if (ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt() != 1) {
            const size_t on = pendant.count();
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
            ASSERT_TRUE(pendant.waitFrame(0x2003, on, servoStatus(1), 10000)) << logSinceLaunch();
        }
        const int logged = daemontest::occurrences(logSinceLaunch(), "同步参数无效");
        const size_t mark = pendant.count();
        const std::vector<Sample> samples = runJob(c.job, 0);
        const std::vector<int> codes = messageCodes(mark);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0x63A7), codes.end()) << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "同步参数无效") > logged; }, daemontest::kWaitMs))
            << logSinceLaunch();
        ASSERT_FALSE(samples.empty());
        const Sample& end = samples.back();
        ASSERT_EQ(end.pos.size(), 6u);
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end.pos[i], kStartJoints[i], 0.01) << i;
        EXPECT_NEAR(end.ext, 0.0, 0.01);
    }
}
