// Two R_GENERAL_6S robots of the sample cell switched into a cooperating pair from the pendant:
// robot 1 then drives robot 2's six axes as its external axes, the choice is kept in the
// controller file over a restart, and switching it off gives the axes back. A partner with a
// positioner or without its drives is refused and cooperation stays off.
#include <json/value.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

class CooperativePairDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Robot 2 of robot 1's type and model on simulated drives; edit changes its entry of the
    // controller file before the start.
    void prepare(const std::function<void(Json::Value&)>& edit = nullptr)
    {
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["number"]["robotSum"] = 2;
        ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
        if (edit) edit(ctl["robot"][1]);
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        ASSERT_TRUE(
            testsupport::writeFile(path("config/Robot_B.json"), testsupport::readFile(path("config/Robot_A.json"))));
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    static std::vector<int> messageCodes(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (const Frame& f : frames)
            if (f.command == 0x2b03) out.push_back(parse(f.data)["code"].asInt());
        return out;
    }

    // The pair's refusals among the operator messages (others of the start may arrive meanwhile).
    static std::vector<int> pairRefusals(const std::vector<Frame>& frames)
    {
        std::vector<int> out;
        for (int code : messageCodes(frames))
            if (code == 0x63AE || code == 0x63AF || code == 0x1011) out.push_back(code);
        return out;
    }

    static bool paramRefused(const std::vector<Frame>& frames)
    {
        for (const Frame& f : frames) {
            if (f.command != 0x2b03) continue;
            const Json::Value m = parse(f.data);
            if (m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == 0x7015 && m["param"][2].asInt() == 2)
                return true;
        }
        return false;
    }

    int cooperation() { return ask(0x7016, "", 0x7017)["cooperativeRobot"].asInt(); }

    int cooperationInFile()
    {
        Json::Value ctl;
        EXPECT_TRUE(readJson(path("config/controller.json"), ctl));
        return ctl["cooperativeRobot"].asInt();
    }

    // Robot 1's external-axis positions as the pendant sees them (none without external axes).
    Json::Value externalOfRobotOne() { return ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)["posSync"]; }

    std::vector<double> jointsOf(int robot)
    {
        const Json::Value v = ask(0x2f07, R"({"robot":)" + std::to_string(robot) + R"(,"coord":0})", 0x2f08);
        std::vector<double> out;
        for (Json::ArrayIndex i = 0; i < v["pos"].size(); ++i) out.push_back(v["pos"][i].asDouble());
        return out;
    }

    // Robot 1 drives six more axes, and they stand where robot 2's joints stand.
    void expectPair()
    {
        const Json::Value ext = externalOfRobotOne();
        ASSERT_TRUE(ext.isArray()) << logSinceLaunch();
        ASSERT_GE(ext.size(), 6u);
        const std::vector<double> second = jointsOf(2);
        ASSERT_GE(second.size(), 6u);
        for (Json::ArrayIndex k = 0; k < 6; ++k) EXPECT_NEAR(ext[k].asDouble(), second[k], 1e-6) << k;
    }
};

// A job of E positions: robot 1's joints, then robot 2's joints (degrees).
std::string pairJob(const std::string& name, const std::vector<std::vector<double>>& points, const std::string& body,
                    bool cooperative = true)
{
    std::string text = "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n";
    for (size_t k = 0; k < points.size(); ++k) {
        const std::vector<double>& q = points[k];
        char line[512];
        std::snprintf(line, sizeof line,
                      "E%03d = 0,0,0,0,0,0,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f,0\n",
                      static_cast<int>(k + 1), q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10],
                      q[11]);
        text += line;
    }
    return text +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [" +
           (cooperative ? "Cooperative" : "NoCooperative") + "]\nPROVERSION = [1.0.2]\nNOP\n" + body + "END\n";
}

// Robot 1's twelve axes (its own, then robot 2's) read in one answer.
std::vector<double> pairSample(const Json::Value& v)
{
    std::vector<double> out;
    for (Json::ArrayIndex i = 0; i < 6 && i < v["pos"].size(); ++i) out.push_back(v["pos"][i].asDouble());
    for (Json::ArrayIndex i = 0; i < 6 && i < v["posSync"].size(); ++i) out.push_back(v["posSync"][i].asDouble());
    return out;
}

TEST_F(CooperativePairDaemon, MovjdoubleTakesBothRobotsToTheirTargetsLeavingAndArrivingTogether)
{
    const std::vector<double> start{0, 10, -10, 0, 40, 0, 0, 5, -5, 0, 30, 0};
    const std::vector<double> target{30, 20, -20, 10, 50, 20, -20, 15, -15, 20, 45, -30};
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/DBL.JBR"),
                                       pairJob("DBL", {start, target},
                                               "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                               "MOVJDOUBLE E002 VJ = 20 % PL = 0 ACC = 50 DEC = 50 0\n")));
    // The same lines in a job of robots that do not cooperate.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/DBLN.JBR"),
        pairJob("DBLN", {start, target}, "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n", false)));
    prepare();
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));

    const auto runJob = [&](std::vector<std::vector<double>>& samples) {
        const size_t at = pendant.count();
        EXPECT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DBL","suffixname":".JBR","line":1,"index":1})"));
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        for (int i = 0; i < 3000; ++i) {
            samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
            if (pendant.waitFrame(0x3d03, at, stopped, 1)) break;
        }
        EXPECT_TRUE(pendant.waitFrame(0x3d03, at, stopped, 60000)) << logSinceLaunch();
        samples.push_back(pairSample(ask(0x7012, R"({"robot":1,"coord":0})", 0x7013)));
    };

    // Without the pair the line has no second robot: refused, nothing moves.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"DBLN","suffixname":".JBR","line":1,"index":1})"));
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x1619; }, kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("开始计算指令MOVJDOUBLE"), std::string::npos);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();

    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":1})")).empty()) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();

    std::vector<std::vector<double>> samples;
    runJob(samples);
    ASSERT_GE(samples.size(), 2u);
    const std::vector<double>& end = samples.back();
    ASSERT_EQ(end.size(), 12u) << logSinceLaunch();
    for (size_t i = 0; i < 12; ++i) EXPECT_NEAR(end[i], target[i], 0.01) << i << logSinceLaunch();
    // Robot 2 by its own reading stands where robot 1 took it.
    const std::vector<double> second = jointsOf(2);
    ASSERT_GE(second.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(second[i], target[6 + i], 0.01) << i;
    // The second move: at every sample each of the twelve axes has covered joint 1's share of
    // its way, so all leave and arrive together.
    int inMotion = 0;
    for (const std::vector<double>& s : samples) {
        if (s.size() != 12) continue;
        const double share = (s[0] - start[0]) / (target[0] - start[0]);
        if (share <= 0.02 || share >= 0.98) continue;
        ++inMotion;
        for (size_t i = 1; i < 12; ++i)
            // One answer reads the axes a cycle or two apart.
            EXPECT_NEAR((s[i] - start[i]) / (target[i] - start[i]), share, 0.03) << i;
    }
    EXPECT_GT(inMotion, 3) << "too few samples in motion";
    EXPECT_TRUE(waitForLog("MOVJDOUBLE计算任务结果为0x20000000", kWaitMs)) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

TEST_F(CooperativePairDaemon, ThePendantCouplesTheSecondRobotKeepsThePairOverARestartAndGivesItBack)
{
    prepare();
    if (HasFatalFailure()) return;
    EXPECT_EQ(cooperation(), 0);
    EXPECT_TRUE(externalOfRobotOne().isNull());

    for (const char* bad : {R"({"cooperativeRobot":2})", R"({"cooperativeRobot":"x"})"}) {
        EXPECT_TRUE(paramRefused(exchange(0x7015, bad))) << bad;
        EXPECT_EQ(cooperation(), 0) << bad;
    }

    const std::vector<Frame> on = exchange(0x7015, R"({"cooperativeRobot":1})");
    EXPECT_TRUE(pairRefusals(on).empty()) << logSinceLaunch();
    EXPECT_EQ(cooperation(), 1);
    EXPECT_EQ(cooperationInFile(), 1);
    expectPair();
    if (HasFatalFailure()) return;
    EXPECT_EQ(logSinceLaunch().find("is not built"), std::string::npos);
    // The pair's parameters are complete: robot 1 switches its servos on, robot 2's drives with them.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(0), kWaitMs)) << logSinceLaunch();

    pendant.disconnect();
    stopDaemon();
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    EXPECT_EQ(cooperation(), 1);
    expectPair();
    if (HasFatalFailure()) return;

    EXPECT_TRUE(pairRefusals(exchange(0x7015, R"({"cooperativeRobot":0})")).empty()) << logSinceLaunch();
    EXPECT_EQ(cooperation(), 0);
    EXPECT_EQ(cooperationInFile(), 0);
    EXPECT_TRUE(daemontest::waitFor([&] { return externalOfRobotOne().isNull(); }, kWaitMs)) << logSinceLaunch();
    // Both robots stand on their own again.
    EXPECT_EQ(jointsOf(1).size(), 7u);
    EXPECT_EQ(jointsOf(2).size(), 7u);
    pendant.disconnect();
    stopDaemon();
}

// A partner that cannot be coupled: the code names why, and cooperation stays off in the flag
// and the file.
TEST_F(CooperativePairDaemon, APartnerWithAPositionerOrWithoutItsDrivesIsRefused)
{
    const struct {
        const char* name;
        std::function<void(Json::Value&)> edit;
        int code;
    } cases[] = {
        {"positioner",
         [](Json::Value& r) {
             r["axesSync"]["syncSum"] = 1;
             r["axesSync"]["syncGroupSum"] = 1;
             r["axesSync"]["syncType"] = parse("[1,0,0]");
         },
         0x63AF},
        {"unmapped axis", [](Json::Value& r) { r["masterServoMap"][2] = 40; }, 0x63AE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.edit);
        if (HasFatalFailure()) return;
        const std::vector<Frame> on = exchange(0x7015, R"({"cooperativeRobot":1})");
        EXPECT_EQ(pairRefusals(on), std::vector<int>{c.code}) << logSinceLaunch();
        EXPECT_EQ(cooperation(), 0);
        EXPECT_EQ(cooperationInFile(), 0);
        EXPECT_TRUE(externalOfRobotOne().isNull());
        pendant.disconnect();
        stopDaemon();
        ASSERT_TRUE(samplecell::seed(m_root));
    }
}

}  // namespace
