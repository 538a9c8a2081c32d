// Backlash compensation through the daemon: one-line joint moves on an axis with play, the
// reversing one taken one play further; a job of joint, linear and circular moves to joint
// and base-frame targets; play values the model file must not hold.
#include <json/value.h>

#include <cstdio>
#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

// The job's header and its lines around the point table.
std::string jobText(const char* name, const std::vector<std::string>& points, const std::vector<std::string>& lines)
{
    std::string text = std::string("//DIR\n//JOB\n//NAME ") + name + "\n//POS\n///NPOS " +
                       std::to_string(points.size()) + ",0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (const std::string& p : points) text += p + "\n";
    text +=
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
    for (const std::string& l : lines) text += l + "\n";
    return text + "END\n";
}

std::string pointLine(int n, const Json::Value& header, const double values[6])
{
    char buf[240];
    std::snprintf(buf, sizeof buf, "P%03d = %d,%d,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0", n, header[0].asInt(),
                  header[1].asInt(), values[0], values[1], values[2], values[3], values[4], values[5]);
    return buf;
}

std::string oneMoveJob(const char* name, double axisOne)
{
    char point[160];
    std::snprintf(point, sizeof point, "P001 = 0,0,0,0,0,0,0,%.3f,20,30,0,40,0,0\n", axisOne);
    return std::string("//DIR\n//JOB\n//NAME ") + name + "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
           point +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n";
}

// The model file with these play values on its first joints.
bool writePlay(const std::string& modelFile, const std::vector<Json::Value>& play)
{
    Json::Value model;
    if (!readJson(modelFile, model)) return false;
    for (size_t i = 0; i < play.size(); ++i) model["Joint"][static_cast<Json::ArrayIndex>(i)]["BackLash"] = play[i];
    return writeJson(modelFile, model);
}

// One single-move job a name, each to its target of joint 1.
template <size_t N>
bool writeOneMoveJobs(const std::string& jobDir, const char* const (&names)[N], const double (&targets)[N])
{
    for (size_t k = 0; k < N; ++k)
        if (!testsupport::writeFile(jobDir + names[k] + ".JBR", oneMoveJob(names[k], targets[k]))) return false;
    return true;
}

TEST_F(RobotdEndToEnd, JointMovesOnAnAxisWithPlayTakeTheReversalOnePlayFurther)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(writePlay(path("config/Robot_A.json"), {0.05}));
    const char* names[] = {"B1", "B2", "B3", "B4"};
    const double targets[] = {10, 20, 15, 12};
    const double reached[] = {10, 20, 14.95, 12};
    ASSERT_TRUE(writeOneMoveJobs(path("job/R1/"), names, targets));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(names[k]);
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, names[k], mark);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2a02, R"({"robot":1,"coord":0})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2a03, mark, [](const Json::Value&) { return true; }, 10000));
        Json::Value at;
        for (size_t i = mark; i < pendant.frames().size(); ++i)
            if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
        ASSERT_GE(at["pos"].size(), 6u);
        EXPECT_NEAR(at["pos"][0].asDouble(), reached[k], 0.01);
        EXPECT_NEAR(at["pos"][1].asDouble(), 20.0, 0.01);
    }
    pendant.disconnect();
    stopDaemon();
}

// Play on joints 1 and 2; joints 3 to 5 carry values the model file must not hold, which are
// reported and leave those axes without play. The base-frame targets are the poses of joint
// positions, so where each axis ends is known: every reversal one play further, once.
TEST_F(RobotdEndToEnd, MixedJointLinearAndCircularJobWithPlayEndsOnItsTarget)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(writePlay(path("config/Robot_A.json"), {0.05, 0.05, "0.05", 1e9, -0.05}));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    for (const char* section : {"关节3关节参数", "关节4关节参数", "关节5关节参数"})
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                for (const pendanttest::Frame& f : pendant.frames())
                    if (f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == 0x4004 &&
                        parse(f.data)["data"].asString().find(section) != std::string::npos)
                        return true;
                return false;
            },
            10000))
            << section << logSinceLaunch();

    // Joints 1, 2, 3 of each target; joints 4 to 6 at 0, 40, 0.
    const double joints[6][3] = {{10, 20, 30}, {20, 25, 35}, {15, 20, 30}, {13, 22, 30}, {11, 24, 30}, {16, 21, 30}};
    std::vector<std::string> points;
    for (int k = 0; k < 6; ++k) {
        const double q[6] = {joints[k][0], joints[k][1], joints[k][2], 0, 40, 0};
        if (k < 2) {
            Json::Value header(Json::arrayValue);
            header.append(0);
            header.append(0);
            points.push_back(pointLine(k + 1, header, q));
            continue;
        }
        Json::Value request;
        request["robot"] = 1;
        request["name"] = "P";
        request["targetCoord"] = 1;
        for (int i = 0; i < 7; ++i) request["pos"].append(0);
        for (double v : q) request["pos"].append(v);
        request["pos"].append(0);
        const Json::Value converted = pendant.ask(0x2a12, daemontest::compact(request), 0x2a13);
        const Json::Value& deg = converted["posDeg"];
        ASSERT_EQ(deg.size(), 14u) << daemontest::compact(converted);
        double pose[6];
        for (Json::ArrayIndex i = 0; i < 6; ++i) pose[i] = deg[7 + i].asDouble();
        Json::Value header(Json::arrayValue);
        header.append(1);
        header.append(0);  // angles in degrees
        points.push_back(pointLine(k + 1, header, pose));
    }
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/MIXED.JBR"),
        jobText(
            "MIXED", points,
            {"MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0", "MOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0",
             "MOVL P003 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0", "MOVC P004 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0",
             "MOVC P005 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0", "MOVJ P006 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0"})));

    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "MIXED", mark);
    if (HasFatalFailure()) return;
    for (const pendanttest::Frame& f : pendant.frames()) {
        if (f.command >= 0x2b03 && f.command <= 0x2b05) {
            EXPECT_NE(parse(f.data)["code"].asInt(), 0x2615) << f.data;
        }
    }
    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find("no inverse-kinematics solution"), std::string::npos);
    EXPECT_NE(log.find("作业文件开始计算指令MOVC"), std::string::npos);

    mark = pendant.count();
    const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    ASSERT_GE(at["pos"].size(), 6u) << log;
    // Joint 1: 20 then back to 15 (14.95), on down, up again to 16 (+5 from 11, plus play).
    // Joint 2: 25 back to 20 (19.95), up to 22 (22.0), 24, down to 21 (24 - 3 - 0.05).
    const double reached[6] = {16.05, 20.95, 30, 0, 40, 0};
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(at["pos"][i].asDouble(), reached[i], 0.01) << i << log;
    pendant.disconnect();
    stopDaemon();
}

// A joint target whose plan failed (beyond the soft limit) never moved the axis: the next one,
// in the same direction as the move before, goes on unchanged.
TEST_F(RobotdEndToEnd, AJointTargetAfterAFailedOneIsNoReversal)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(writePlay(path("config/Robot_A.json"), {0.05}));
    const char* names[] = {"F1", "F2", "F3"};
    const double targets[] = {12, 175, 20};
    ASSERT_TRUE(writeOneMoveJobs(path("job/R1/"), names, targets));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(names[k]);
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, names[k], mark);
        if (HasFatalFailure()) return;
    }
    const Json::Value at = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
    ASSERT_GE(at["pos"].size(), 6u);
    EXPECT_NEAR(at["pos"][0].asDouble(), 20.0, 0.01) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
