// Pipe-intersection workpieces through the running controller: six taught points of a
// workpiece are calibrated into its geometry and frame, points are taught at the robot's
// position, geometry, gun settings and the positioner flag are entered and read back, and
// requests naming no workpiece, carrying text or meeting an unreadable model file are refused.
// Jobs weld the saddle of a calibrated workpiece with CIL pairs, and with CILEXT on a
// calibrated two-axis positioner that turns the workpiece under the torch.
#include <json/value.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

constexpr int SADDLE_PARAM_ERROR = 0x63b4;
constexpr double SADDLE_PI = 3.141592653589793;

// Three points each on a branch circle (radius 40, axis tilted by tiltDeg from base z towards y)
// and a main circle (radius 100, axis along base y), as pointArray rows of six values.
Json::Value saddlePoints(double tiltDeg)
{
    Json::Value rows(Json::arrayValue);
    const double tilt = tiltDeg * SADDLE_PI / 180.0;
    const double za[3] = {0, std::sin(tilt), std::cos(tilt)};
    const double ea[3] = {1, 0, 0};
    const double fa[3] = {0, za[2], -za[1]};  // za x ea
    for (double deg : {10.0, 130.0, 250.0}) {
        const double t = deg * SADDLE_PI / 180.0;
        Json::Value p(Json::arrayValue);
        for (int i = 0; i < 3; ++i) p.append(150 * za[i] + 40 * (std::cos(t) * ea[i] + std::sin(t) * fa[i]));
        for (int i = 0; i < 3; ++i) p.append(0.5);
        rows.append(p);
    }
    for (double deg : {10.0, 130.0, 250.0}) {
        const double t = deg * SADDLE_PI / 180.0;
        rows.append(parse("[" + std::to_string(100 * std::sin(t)) + ", -80, " + std::to_string(100 * std::cos(t)) +
                          ", 0, 0, 0]"));
    }
    return rows;
}

class SaddleDaemon : public daemontest::SampleCellPendantTest {
protected:
    std::string modelPath() { return path("config/Robot_A.json"); }
    Json::Value model()
    {
        Json::Value v;
        EXPECT_TRUE(readJson(modelPath(), v));
        return v;
    }
    void editModel(const std::function<void(Json::Value&)>& edit)
    {
        Json::Value v = model();
        edit(v);
        ASSERT_TRUE(writeJson(modelPath(), v));
    }
    Json::Value entry(int n) { return model()["CylinderIntersectWelding"]["data"][n]; }
    bool savedEntry(int n, const std::function<bool(const Json::Value&)>& pred)
    {
        return daemontest::waitFor([&] { return pred(entry(n)); }, kWaitMs);
    }
    // The operator messages that came after mark, up to the answer of a query sent now (frames
    // arrive in order, so everything the earlier request caused is in by then).
    std::vector<Json::Value> messagesUntilNow(size_t mark)
    {
        EXPECT_FALSE(pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03).isNull());
        std::vector<Json::Value> out;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03) out.push_back(parse(all[i].data));
        return out;
    }
    static bool hasCode(const std::vector<Json::Value>& messages, int code)
    {
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == code) return true;
        return false;
    }
    static bool refusedWithState(const std::vector<Json::Value>& messages, int command, int state)
    {
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == SADDLE_PARAM_ERROR && m["param"][0].asInt() == command && m["param"].size() > 1 &&
                m["param"][m["param"].size() - 1].asInt() == state)
                return true;
        return false;
    }
};

TEST_F(SaddleDaemon, SixTaughtPointsCalibrateAWorkpiece)
{
    editModel([](Json::Value& v) {
        v["CylinderIntersectWelding"]["data"][2]["pointArray"] = saddlePoints(10);
        v["CylinderIntersectWelding"]["data"][1]["pointArray"] = saddlePoints(0);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"] = saddlePoints(0);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"][4][1] = "x";  // text in a point
    });
    start();

    Json::Value reply = ask(0x4051, R"({"workPieceNum":2})", 0x4054);
    ASSERT_TRUE(reply["result"].asBool()) << reply;
    EXPECT_EQ(reply["workPieceNum"].asInt(), 2);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["R"].asDouble(), 100, 1e-6);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["r"].asDouble(), 40, 1e-6);
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["e"].asDouble(), 0, 1e-6);
    EXPECT_NEAR(std::fabs(reply["cylinderIntersectLineParam"]["alpha"].asDouble()), 10, 1e-6);  // degrees
    ASSERT_EQ(reply["WorkPieceCoord"].size(), 6u);
    ASSERT_TRUE(savedEntry(2, [&](const Json::Value& e) { return e["WorkPieceCoord"] == reply["WorkPieceCoord"]; }));
    Json::Value stored = model()["CylinderIntersectWelding"];
    EXPECT_EQ(stored["curWorkPieceNum"].asInt(), 2);
    EXPECT_EQ(stored["data"][2]["CylinderIntersectLineParam"], reply["cylinderIntersectLineParam"]);

    // The right-angled workpiece: its frame sits at the crossing of the axes.
    reply = ask(0x4051, R"({"workPieceNum":1})", 0x4054);
    ASSERT_TRUE(reply["result"].asBool()) << reply;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reply["WorkPieceCoord"][i].asDouble(), 0, 1e-6) << i;
    EXPECT_NEAR(reply["cylinderIntersectLineParam"]["alpha"].asDouble(), 0, 1e-9);

    // Points that make no workpiece answer "result" false and keep what is stored.
    reply = ask(0x4051, R"({"workPieceNum":3})", 0x4054);
    EXPECT_EQ(reply, parse(R"({"result":false})"));
    EXPECT_EQ(entry(3)["CylinderIntersectLineParam"], parse(R"({"R":0,"r":0,"e":0,"alpha":0})"));
    // Two points taught at one pose.
    const Json::Value kept = entry(2);
    ASSERT_EQ(ask(0x4052, R"({"pointNum":0,"workPieceNum":2})", 0x4053)["pos"].size(), 6u);
    ASSERT_EQ(ask(0x4052, R"({"pointNum":1,"workPieceNum":2})", 0x4053)["pos"].size(), 6u);
    EXPECT_TRUE(savedEntry(2, [&](const Json::Value& e) { return e["pointArray"][0] == e["pointArray"][1]; }));
    EXPECT_EQ(ask(0x4051, R"({"workPieceNum":2})", 0x4054), parse(R"({"result":false})"));
    EXPECT_EQ(entry(2)["CylinderIntersectLineParam"], kept["CylinderIntersectLineParam"]);
    EXPECT_EQ(entry(2)["WorkPieceCoord"], kept["WorkPieceCoord"]);
    EXPECT_EQ(model()["CylinderIntersectWelding"]["curWorkPieceNum"].asInt(), 1);
}

TEST_F(SaddleDaemon, PointsGeometryGunAndFlagAreKeptPerWorkpiece)
{
    editModel([](Json::Value& v) {
        v["CylinderIntersectWelding"]["data"][3]["pointArray"] = saddlePoints(10);
        v["CylinderIntersectWelding"]["data"][3]["pointArray"].resize(4);
        v["CylinderIntersectWelding"]["data"][1]["pointArray"] = saddlePoints(90);  // parallel pipes
    });
    start();
    for (const char* piece : {R"({"workPieceNum":3})", R"({"workPieceNum":1})"})
        EXPECT_EQ(ask(0x4051, piece, 0x4054), parse(R"({"result":false})")) << piece;

    // A point is the robot's base pose of now.
    const Json::Value here = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
    ASSERT_GE(here["pos"].size(), 3u);
    const Json::Value taught = ask(0x4052, R"({"pointNum":5,"workPieceNum":3})", 0x4053);
    ASSERT_EQ(taught["pos"].size(), 6u) << taught;
    EXPECT_EQ(taught["pointNum"].asInt(), 5);
    EXPECT_EQ(taught["workPieceNum"].asInt(), 3);
    for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_NEAR(taught["pos"][i].asDouble(), here["pos"][i].asDouble(), 1e-3);
    EXPECT_TRUE(savedEntry(3, [&](const Json::Value& e) { return e["pointArray"][5] == taught["pos"]; }));

    // Entered geometry is answered with the frame's angles in degrees too, then tested.
    const struct {
        const char* line;
        const char* text;  // the test's message, empty: none
    } geometry[] = {
        {R"({"R":50,"r":60,"e":0,"alpha":0})", "保证r<=R"},
        {R"({"R":50,"r":30,"e":25,"alpha":3})", "保证r+E<=R"},
        {R"({"R":50,"r":30,"e":20,"alpha":0})", ""},
    };
    for (const auto& g : geometry) {
        SCOPED_TRACE(g.line);
        ASSERT_TRUE(pendant.send(0x4055, std::string(R"({"workPieceNum":2,"cylinderIntersectLineParam":)") + g.line +
                                             R"(,"WorkPieceCoord":[1,2,3,0.5,-0.25,1]})"));
        const size_t mark = pendant.count();
        const Json::Value reply = ask(0x4056, R"({"workPieceNum":2})", 0x4057);
        EXPECT_EQ(reply["cylinderIntersectLineParam"], parse(g.line));
        EXPECT_EQ(reply["WorkPieceCoord"], parse("[1,2,3,0.5,-0.25,1]"));
        EXPECT_NEAR(reply["WorkPieceCoordDeg"][3].asDouble(), 0.5 * 180 / SADDLE_PI, 1e-9);
        EXPECT_NEAR(reply["WorkPieceCoordDeg"][5].asDouble(), 180 / SADDLE_PI, 1e-9);
        EXPECT_EQ(reply["WorkPieceCoordDeg"][0].asDouble(), 1.0);
        const std::vector<Json::Value> messages = messagesUntilNow(mark);
        const bool warned = hasCode(messages, 0x4324);
        EXPECT_EQ(warned, *g.text != 0);
        for (const Json::Value& m : messages)
            if (m["code"].asInt() == 0x4324) {
                EXPECT_NE(m["data"].asString().find(g.text), std::string::npos) << m;
            }
    }

    ASSERT_TRUE(pendant.send(
        0x4061,
        R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},"startAngle":0.5,"totalAngle":6.2})"));
    Json::Value gun = ask(0x4062, R"({"workPieceNum":1})", 0x4063);
    EXPECT_EQ(gun, parse(R"({"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},)"
                         R"("startAngle":0.5,"totalAngle":6.2,"workPieceNum":1})"));
    ASSERT_TRUE(pendant.send(0x4065, R"({"workPieceNum":3,"withSyncPosFlag":1})"));
    EXPECT_EQ(ask(0x4066, R"({"workPieceNum":3})", 0x4067), parse(R"({"withSyncPosFlag":1,"workPieceNum":3})"));

    // Requests that name no workpiece or carry text are refused with a parameter error and
    // leave the file as it is. The answers above come from memory; the last set's write of the
    // file may still be on its way.
    ASSERT_TRUE(savedEntry(3, [](const Json::Value& e) { return e["withSyncPosFlag"].asInt() == 1; }));
    const std::string before = testsupport::readFile(modelPath());
    const struct {
        int code;
        const char* data;
    } refused[] = {
        {0x4051, R"({"workPieceNum":0})"},
        {0x4052, R"({"pointNum":0,"workPieceNum":4})"},
        {0x4052, R"({"pointNum":6,"workPieceNum":1})"},
        {0x4052, R"({"pointNum":-1,"workPieceNum":1})"},
        {0x4055,
         R"({"workPieceNum":4,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":"big","r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0,"alpha":0},"WorkPieceCoord":[0,0,0,0,0]})"},
        {0x4055,
         R"({"workPieceNum":1,"cylinderIntersectLineParam":{"R":1,"r":1,"e":0},"WorkPieceCoord":[0,0,0,0,0,0]})"},
        {0x4056, R"({"workPieceNum":"2"})"},
        {0x4061,
         R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5]},"startAngle":0,"totalAngle":1})"},
        {0x4061,
         R"({"workPieceNum":1,"WeldingGunParam":{"alpha":1,"beta":2,"gama":3,"pos_hf_hq":[4,5,6]},"startAngle":"a","totalAngle":1})"},
        {0x4062, R"({"workPieceNum":0})"},
        {0x4065, R"({"workPieceNum":1,"withSyncPosFlag":"on"})"},
        {0x4066, R"({"workPieceNum":4})"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.data);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(static_cast<uint16_t>(c.code), c.data));
        EXPECT_TRUE(refusedWithState(messagesUntilNow(mark), c.code, 2));
    }
    EXPECT_EQ(testsupport::readFile(modelPath()), before);
}

TEST_F(SaddleDaemon, AnUnreadableModelFileIsReported)
{
    editModel([](Json::Value& v) { v["version"] = "0.0.1"; });
    start();
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4051, R"({"workPieceNum":1})"));
    std::vector<Json::Value> messages = messagesUntilNow(mark);
    EXPECT_TRUE(hasCode(messages, 0x4111)) << logSinceLaunch();
    EXPECT_TRUE(pendant.framesOf(0x4054).empty());
    // The taught point is still answered.
    mark = pendant.count();
    const Json::Value taught = ask(0x4052, R"({"pointNum":0,"workPieceNum":1})", 0x4053);
    EXPECT_EQ(taught["pos"].size(), 6u);
    EXPECT_TRUE(hasCode(messagesUntilNow(mark), 0x4111));
}

// A six-axis arm that welds the saddle of a workpiece calibrated from six points around where
// the robot stands: the main pipe (radius 100) along base x below the start, the branch (radius
// 40) upright beside it.
class SaddleWeldJob : public daemontest::RobotdEndToEnd {
protected:
    using Point = std::vector<double>;
    static constexpr double kMainR = 100.0;
    static constexpr double kBranchR = 40.0;

    static std::string job(const char* name, const std::string& lines)
    {
        return std::string("//DIR\n//JOB\n//NAME ") + name +
               "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
               "P002 = 0,0,0,0,0,0,0,2,20,30,0,40,0,0\n"
               "P003 = 0,0,0,0,0,0,0,4,20,30,0,40,0,0\n"
               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
               lines + "END\n";
    }
    static std::string cil(const char* point, int set)
    {
        return std::string("CIL ") + point + " V = 20 mm/s PL = 0 ACC = 20 DEC = 20 ID = " + std::to_string(set) +
               " 0\n";
    }
    Point pose(PendantSession& pendant)
    {
        const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        Point p;
        for (Json::ArrayIndex i = 0; i < 3 && i < v["pos"].size(); ++i) p.push_back(v["pos"][i].asDouble());
        return p;
    }
    static double distance(const Point& a, const Point& b)
    {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }
    // Runs the job until it stops again; the tool positions sampled meanwhile.
    std::vector<Point> runJob(PendantSession& pendant, const char* name, size_t& from)
    {
        std::vector<Point> samples;
        from = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, from, running, 20000)) << name << logSinceLaunch();
        size_t after = from;
        const std::vector<pendanttest::Frame> frames = pendant.frames();
        while (after < frames.size() && !(frames[after].command == 0x3d03 && running(parse(frames[after].data))))
            ++after;
        for (int i = 0; i < 3000 && !pendant.waitFrame(0x3d03, after, stopped, 1); ++i)
            samples.push_back(pose(pendant));
        EXPECT_TRUE(pendant.waitFrame(0x3d03, after, stopped, 60000)) << name << logSinceLaunch();
        return samples;
    }
    void servoOn(PendantSession& pendant)
    {
        const size_t mark = pendant.count();
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
    }
    // Three points on the branch above the main pipe, three on the main pipe, around o.
    static Json::Value calibrationPoints(const Point& o)
    {
        Json::Value rows(Json::arrayValue);
        for (double deg : {10.0, 130.0, 250.0}) {
            const double t = deg * SADDLE_PI / 180.0;
            rows.append(parse("[" + num(o[0] + kBranchR * std::cos(t)) + "," + num(o[1] + kBranchR * std::sin(t)) +
                              "," + num(o[2] + 150) + ",0,0,0]"));
        }
        for (double deg : {10.0, 130.0, 250.0}) {
            const double t = deg * SADDLE_PI / 180.0;
            rows.append(parse("[" + num(o[0] - 80) + "," + num(o[1] + kMainR * std::sin(t)) + "," +
                              num(o[2] + kMainR * std::cos(t)) + ",0,0,0]"));
        }
        return rows;
    }
    static std::string num(double v)
    {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    }
};

TEST_F(SaddleWeldJob, CilAndCilextJobsWeldTheSaddleOfTheCalibratedWorkpiece)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string go = "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    const struct {
        const char* name;
        std::string lines;
    } jobs[] = {
        {"GO", go},
        {"GOB", "MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"},
        {"SADDLE", cil("P002", 2) + cil("P003", 2)},
        {"NOSET", cil("P002", 9) + cil("P003", 9)},
        {"ALONE", cil("P002", 2) + go},
        {"WIDE", cil("P002", 3) + cil("P003", 3)},
        {"POSITIONED", "CILEXT_BEGIN VJ = 30 % ACC = 10 DEC = 10 ID = 2\nCILEXT_MOVE VJ = 30 % ACC = 10 DEC = 10\n"},
        {"NOEXTSET", "CILEXT_BEGIN VJ = 30 % ACC = 10 DEC = 10 ID = 9\n"},
    };
    for (const auto& j : jobs)
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + j.name + ".JBR"), job(j.name, j.lines)));

    // Where the seam's end and its start are.
    Point start, end;
    {
        PendantSession pendant;
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        servoOn(pendant);
        if (HasFatalFailure()) return;
        size_t mark = 0;
        runJob(pendant, "GOB", mark);
        end = pose(pendant);
        runJob(pendant, "GO", mark);
        start = pose(pendant);
        pendant.disconnect();
        stopDaemon();
    }
    ASSERT_EQ(start.size(), 3u);
    ASSERT_EQ(end.size(), 3u);
    const Point o{start[0] - kBranchR, start[1], start[2] - kMainR};
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["CylinderIntersectWelding"]["data"][2]["pointArray"] = calibrationPoints(o);
    // The branch wider than the main pipe: no seam.
    model["CylinderIntersectWelding"]["data"][3]["CylinderIntersectLineParam"] =
        parse(R"({"R":50,"r":60,"e":0,"alpha":0})");
    model["CylinderIntersectWelding"]["data"][3]["WorkPieceCoord"] =
        parse("[" + num(o[0]) + "," + num(o[1]) + "," + num(o[2]) + ",0,0,0]");
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const Json::Value calibrated = pendant.ask(0x4051, R"({"workPieceNum":2})", 0x4054);
    ASSERT_TRUE(calibrated["result"].asBool()) << calibrated;
    EXPECT_NEAR(calibrated["cylinderIntersectLineParam"]["R"].asDouble(), kMainR, 1e-6);
    EXPECT_NEAR(calibrated["cylinderIntersectLineParam"]["r"].asDouble(), kBranchR, 1e-6);
    servoOn(pendant);
    if (HasFatalFailure()) return;
    size_t mark = 0;
    runJob(pendant, "GO", mark);
    ASSERT_LT(distance(pose(pendant), start), 0.01);

    const auto angleAboutBranch = [&](const Point& p) { return std::atan2(p[1] - o[1], p[0] - o[0]); };
    const std::vector<Point> samples = runJob(pendant, "SADDLE", mark);
    EXPECT_TRUE(pendant.framesOf(0x2b03).empty()) << logSinceLaunch();
    ASSERT_GT(samples.size(), 20u) << logSinceLaunch();
    for (const Point& p : samples) {
        ASSERT_EQ(p.size(), 3u);
        // On the branch (upright through o) and on the main pipe (along x through o); a sample's
        // axes are read one after the other while they move.
        EXPECT_NEAR(std::hypot(p[0] - o[0], p[1] - o[1]), kBranchR, 0.1);
        EXPECT_NEAR(std::hypot(p[1] - o[1], p[2] - o[2]), kMainR, 0.1);
    }
    const Point last = pose(pendant);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_NEAR(angleAboutBranch(last), angleAboutBranch(end), 0.005);
    EXPECT_GT(angleAboutBranch(last), 0.3);

    // A set the model file does not hold, a CIL without its partner and a plan that fails:
    // the job ends where the robot stands.
    runJob(pendant, "NOSET", mark);
    EXPECT_TRUE(waitForLog("机器人1作业文件CIL相贯线参数组9不存在", 10000)) << logSinceLaunch();
    EXPECT_LT(distance(pose(pendant), last), 0.01);

    const int ended = daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束");
    mark = pendant.count();
    ASSERT_TRUE(
        pendant.send(0x2501, std::string(R"({"robot":1,"jobname":"ALONE","suffixname":".JBR","line":1,"index":1})")));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6352; }, 20000))
        << logSinceLaunch();
    EXPECT_LT(distance(pose(pendant), last), 0.01);
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束") >= ended + 1; }, 20000))
        << logSinceLaunch();

    // The weld with a positioner on an arm without one: the set is refused first, then the plan.
    runJob(pendant, "NOEXTSET", mark);
    EXPECT_TRUE(waitForLog("机器人1作业文件CILEXT_BEGIN相贯线参数组不存在", 10000)) << logSinceLaunch();
    EXPECT_LT(distance(pose(pendant), last), 0.01);
    runJob(pendant, "POSITIONED", mark);
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2614; }, 20000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件开始计算指令CILEXT_MOVE"), std::string::npos);
    EXPECT_LT(distance(pose(pendant), last), 0.01);
    servoOn(pendant);
    if (HasFatalFailure()) return;

    runJob(pendant, "WIDE", mark);
    EXPECT_TRUE(waitForLog("机器人1的CIL计算任务结果为0xe0040004", 10000)) << logSinceLaunch();
    EXPECT_LT(distance(pose(pendant), last), 0.01);
    pendant.disconnect();
}

}  // namespace

namespace {

using daemontest::SampleCellPendantTest;

// The arm's start joints; the positioner's axes cross at kAxesOffset from the tool there.
const std::vector<double> kWeldStartJoints{0, 10, -10, 0, 40, 0};
constexpr double kAxesOffset[3] = {100, 0, -50};

struct ExtSample {
    std::vector<double> pose;  // base pose, angles radians
    double tilt = 0.0, turn = 0.0;  // positioner, degrees
};

// The same arm on the sample cell with a two-axis positioner (group 1) on simulated drives: the
// tilt axis along base -y, the turn axis upright at zero tilt and towards the arm at 90 degrees.
// The saddle of a main pipe (radius 100, along x of the workpiece) and a branch (radius 50,
// upright) sits where the axes cross.
class PositionedSaddleDaemon : public SampleCellPendantTest {
protected:
    static constexpr double kMainR = 100.0;
    static constexpr double kBranchR = 50.0;
    static constexpr double kSweepDeg = 180.0;

    static std::string extJob(const char* name, const std::string& lines)
    {
        std::string text = std::string("//DIR\n//JOB\n//NAME ") + name +
                           "\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\nE001 = 0,0,0,0,0,0,0";
        for (double q : kWeldStartJoints) text += "," + saddleNum(q);
        return text +
               ",0,0,0,0,0,0,0,0\n//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
               lines + "END\n";
    }
    static std::string saddleNum(double v)
    {
        std::ostringstream out;
        out.precision(17);
        out << v;
        return out.str();
    }
    static Json::Value row(const double* o, double dx, double dy, double dz)
    {
        return parse("[" + saddleNum(o[0] + dx) + "," + saddleNum(o[1] + dy) + "," + saddleNum(o[2] + dz) + ",0,0,0]");
    }

    void configure()
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        Json::Value& sync = ctl["robot"][0]["axesSync"];
        sync["syncSum"] = 2;
        sync["syncGroupSum"] = 1;
        sync["syncType"] = parse("[2,0,0]");
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        launchUntilStarted();
        stopDaemon();
        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        for (Json::ArrayIndex k = 0; k < 2; ++k) {
            Json::Value& j = model["SyncPositioner"]["Joint"][0][k];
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
        }
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
        start();
    }
    void runMode()
    {
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 30000));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();
    }
    ExtSample sample()
    {
        const Json::Value v = ask(0x7012, R"({"robot":1,"coord":1})", 0x7013);
        ExtSample s;
        for (Json::ArrayIndex i = 0; i < 6 && i < v["pos"].size(); ++i) s.pose.push_back(v["pos"][i].asDouble());
        if (v["posSync"].isArray() && v["posSync"].size() >= 2) {
            s.tilt = v["posSync"][0].asDouble();
            s.turn = v["posSync"][1].asDouble();
        }
        return s;
    }
    // Starts the job and samples until the run has stopped again.
    std::vector<ExtSample> runExtJob(const char* name)
    {
        std::vector<ExtSample> samples;
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, running, 20000)) << name << logSinceLaunch();
        for (int i = 0; i < 20000 && !pendant.waitFrame(0x3d03, mark, stopped, 1); ++i) samples.push_back(sample());
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << name << logSinceLaunch();
        samples.push_back(sample());
        return samples;
    }
    std::vector<int> codesSince(size_t mark)
    {
        std::vector<int> out;
        const auto all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
    // The tool point in the workpiece frame (origin o, axes of the base at zero positioner angles):
    // the turn about the (tilted) turn axis and the tilt about base -y undone.
    static Eigen::Vector3d onWorkpiece(const ExtSample& s, const double* o)
    {
        const double deg = SADDLE_PI / 180.0;
        const Eigen::Vector3d v(s.pose[0] - o[0], s.pose[1] - o[1], s.pose[2] - o[2]);
        const Eigen::Vector3d untilted = Eigen::AngleAxisd(-s.tilt * deg, -Eigen::Vector3d::UnitY()) * v;
        return Eigen::AngleAxisd(-s.turn * deg, Eigen::Vector3d::UnitZ()) * untilted;
    }
    // The angle between the tool attitudes of two samples.
    static double attitudeChange(const ExtSample& a, const ExtSample& b)
    {
        const auto rotation = [](const ExtSample& s) {
            return Eigen::Matrix3d(Eigen::AngleAxisd(s.pose[3], Eigen::Vector3d::UnitX()) *
                                   Eigen::AngleAxisd(s.pose[4], Eigen::Vector3d::UnitY()) *
                                   Eigen::AngleAxisd(s.pose[5], Eigen::Vector3d::UnitZ()));
        };
        return Eigen::AngleAxisd(rotation(a).transpose() * rotation(b)).angle();
    }
    static double gap(const ExtSample& a, const ExtSample& b)
    {
        double d = std::fabs(a.tilt - b.tilt) + std::fabs(a.turn - b.turn);
        for (int i = 0; i < 3; ++i) d += std::fabs(a.pose[static_cast<size_t>(i)] - b.pose[static_cast<size_t>(i)]);
        return d;
    }
};

// CILEXT_BEGIN turns the calibrated positioner so the torch meets the first seam point with the
// attitude of the weld, CILEXT_MOVE goes on from there, the workpiece turning under the torch
// along the saddle; a set whose branch is wider than the main pipe fails its plan (0x2614) and
// the job stops where the robot stands.
TEST_F(PositionedSaddleDaemon, TheWeldFollowsTheSaddleOnTheTurningWorkpiece)
{
    const struct {
        const char* name;
        std::string lines;
    } jobs[] = {
        {"EXTGO", "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"},
        {"EXTBEGIN", "CILEXT_BEGIN VJ = 30 % ACC = 20 DEC = 20 ID = 1\n"},
        {"EXTWELD", "CILEXT_BEGIN VJ = 30 % ACC = 20 DEC = 20 ID = 1\nCILEXT_MOVE VJ = 2 % ACC = 20 DEC = 20\n"},
        {"EXTWIDE", "CILEXT_BEGIN VJ = 30 % ACC = 20 DEC = 20 ID = 2\nCILEXT_MOVE VJ = 2 % ACC = 20 DEC = 20\n"},
    };
    for (const auto& j : jobs)
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + j.name + ".JBR"), extJob(j.name, j.lines)));
    configure();
    if (HasFatalFailure()) return;
    runMode();
    if (HasFatalFailure()) return;
    const ExtSample there = runExtJob("EXTGO").back();
    ASSERT_EQ(there.pose.size(), 6u);
    pendant.disconnect();
    stopDaemon();

    const double o[3] = {there.pose[0] + kAxesOffset[0], there.pose[1] + kAxesOffset[1],
                         there.pose[2] + kAxesOffset[2]};
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    // A marker taught at three turns of each axis: around base -y (tilt) through the shared
    // point o + (60, 0, 0), then around base z (turn).
    const double c120 = std::cos(2 * SADDLE_PI / 3), s120 = std::sin(2 * SADDLE_PI / 3);
    Json::Value points(Json::arrayValue);
    points.append(row(o, 60 * c120, 60 * s120, 0));
    points.append(row(o, 60 * c120, -60 * s120, 0));
    points.append(row(o, 60, 0, 0));
    points.append(row(o, 60 * c120, 0, -60 * s120));
    points.append(row(o, 60 * c120, 0, 60 * s120));
    model["SyncPositionerCoord"]["data"][1]["pointArray"] = points;
    for (Json::ArrayIndex set = 1; set <= 2; ++set) {
        Json::Value& d = model["CylinderIntersectWelding"]["data"][set];
        d["WorkPieceCoord"] = row(o, 0, 0, 0);
        d["CylinderIntersectLineParam"] =
            set == 1 ? parse(R"({"R":100,"r":50,"e":0,"alpha":0})") : parse(R"({"R":50,"r":60,"e":0,"alpha":0})");
        d["startAngle"] = -90;
        d["totalAngle"] = kSweepDeg;
        d["WeldingGunParam"] = parse(R"({"alpha":0,"beta":0,"gama":0,"pos_hf_hq":[0,0,0]})");
        d["withSyncPosFlag"] = 1;
    }
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    start();
    if (HasFatalFailure()) return;
    ASSERT_EQ(ask(0x7001, R"({"calibrateNum":1})", 0x7004), parse(R"({"result":true})"));
    const Json::Value frames = ask(0x7042, R"({"syncPositionerNum":1})", 0x7043)["resultArray"];
    ASSERT_GE(frames.size(), 2u);
    // Tilt frame: at o, z along base -y; turn frame: at o, the base's axes.
    const double expected[2][6] = {{o[0], o[1], o[2], SADDLE_PI / 2, 0, 0}, {o[0], o[1], o[2], 0, 0, 0}};
    for (Json::ArrayIndex f = 0; f < 2; ++f)
        for (Json::ArrayIndex i = 0; i < 6; ++i) ASSERT_NEAR(frames[f][i].asDouble(), expected[f][i], 1e-6) << frames;
    ASSERT_EQ(ask(0x7009, R"({"curSyncPositionerNum":1})", 0x700b)["curSyncPositionerNum"].asInt(), 1);
    runMode();
    if (HasFatalFailure()) return;

    // Where the approach alone ends.
    runExtJob("EXTGO");
    size_t mark = pendant.count();
    const ExtSample aligned = runExtJob("EXTBEGIN").back();
    EXPECT_TRUE(codesSince(mark).empty()) << logSinceLaunch();
    ASSERT_EQ(aligned.pose.size(), 6u);
    const Eigen::Vector3d seamStart = onWorkpiece(aligned, o);
    EXPECT_NEAR(seamStart.x(), 0, 0.05) << logSinceLaunch();
    EXPECT_NEAR(seamStart.y(), -kBranchR, 0.05);
    EXPECT_NEAR(seamStart.z(), std::sqrt(kMainR * kMainR - kBranchR * kBranchR), 0.05);

    runExtJob("EXTGO");
    mark = pendant.count();
    const std::vector<ExtSample> samples = runExtJob("EXTWELD");
    EXPECT_TRUE(codesSince(mark).empty()) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("CILEXT_MOVE计算任务结果为0x20000000", daemontest::kWaitMs)) << logSinceLaunch();
    // The weld begins at rest where the approach ended: the samples pass that state.
    size_t weldFrom = samples.size();
    for (size_t k = 0; k < samples.size() && weldFrom == samples.size(); ++k)
        if (samples[k].pose.size() == 6 && gap(samples[k], aligned) < 0.02) weldFrom = k;
    ASSERT_LT(weldFrom, samples.size()) << logSinceLaunch();
    ASSERT_GT(samples.size() - weldFrom, 50u);
    double minAngle = 10, maxAngle = -10;
    for (size_t k = weldFrom; k < samples.size(); ++k) {
        ASSERT_EQ(samples[k].pose.size(), 6u);
        const Eigen::Vector3d p = onWorkpiece(samples[k], o);
        // On the branch (upright) and the main pipe (along x). A sample's arm and positioner
        // values are read one after another while they move: a cycle apart is about 0.02 mm here.
        EXPECT_NEAR(std::hypot(p.x(), p.y()), kBranchR, 0.1) << k;
        EXPECT_NEAR(std::hypot(p.y(), p.z()), kMainR, 0.1) << k;
        const double t = std::atan2(p.y(), p.x());
        minAngle = std::min(minAngle, t);
        maxAngle = std::max(maxAngle, t);
    }
    EXPECT_NEAR((maxAngle - minAngle) * 180 / SADDLE_PI, kSweepDeg, 1.0);
    EXPECT_NEAR(std::fabs(samples.back().turn - aligned.turn), kSweepDeg, 5.0);
    // The positioner alone carries the seam: both axes move while the torch keeps its attitude.
    double minTilt = samples[weldFrom].tilt, maxTilt = minTilt, turned = 0;
    for (size_t k = weldFrom; k < samples.size(); ++k) {
        minTilt = std::min(minTilt, samples[k].tilt);
        maxTilt = std::max(maxTilt, samples[k].tilt);
        turned = std::max(turned, attitudeChange(samples[weldFrom], samples[k]));
    }
    EXPECT_GT(maxTilt - minTilt, 5.0);
    EXPECT_LT(turned, 1e-3);

    const ExtSample before = samples.back();
    const int ended = daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束");
    const int welds = daemontest::occurrences(logSinceLaunch(), "作业文件开始计算指令CILEXT_MOVE");
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"EXTWIDE","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x2614; }, 20000))
        << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束") >= ended + 1; }, 20000))
        << logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "作业文件开始计算指令CILEXT_MOVE"), welds);
    EXPECT_LT(gap(sample(), before), 0.01);
}

}  // namespace
