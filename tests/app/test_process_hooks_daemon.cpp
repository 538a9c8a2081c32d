// The daemon with a test craft in every slot: the craft sees each call at the step of the
// start-up, the job run and the pendant's stops where the core used to call a craft directly,
// and a craft that fails does not stop the job's clear. A pendant code of the craft reaches
// it; without the craft the code stays unknown. The synchronised moves' planners, which the
// test craft leaves out, answer absent: their moves are refused.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "robot_session.h"

namespace daemontest {
namespace {

class CraftDaemon : public RobotdEndToEnd {
protected:
    void SetUp() override
    {
        daemonBinary() = std::string(ROBOT_BINARY_DIR) + "/bin/robotd_testcraft";
        RobotdEndToEnd::SetUp();
    }
    void TearDown() override
    {
        RobotdEndToEnd::TearDown();
        daemonBinary() = std::string(ROBOT_BINARY_DIR) + "/bin/robotd";
    }

    // The names of the craft's calls so far, in their order.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(path("craft_calls.txt")));
        std::string line;
        while (std::getline(in, line)) {
            const size_t robotAt = line.rfind(' ', line.rfind(' ') - 1);
            out.push_back(line.substr(0, robotAt));
        }
        return out;
    }
    size_t callCount() const { return calls().size(); }
    bool waitCall(const std::string& name, size_t from, int timeoutMs) const
    {
        return waitFor(
            [&] {
                const std::vector<std::string> c = calls();
                for (size_t i = from; i < c.size(); ++i)
                    if (c[i] == name) return true;
                return false;
            },
            timeoutMs);
    }
    // The expected names appear in this order from `from` on (others may come between).
    static ::testing::AssertionResult inOrder(const std::vector<std::string>& got, size_t from,
                                              const std::vector<std::string>& expected)
    {
        size_t e = 0;
        for (size_t i = from; i < got.size() && e < expected.size(); ++i)
            if (got[i] == expected[e]) ++e;
        if (e == expected.size()) return ::testing::AssertionSuccess();
        std::string text;
        for (size_t i = from; i < got.size(); ++i) text += got[i] + ", ";
        return ::testing::AssertionFailure() << "missing \"" << expected[e] << "\" in order; calls: " << text;
    }
    // Waits until the expected names have come in this order from `from` on: a wait for the
    // last name alone may take the same name of an earlier step that came in late.
    ::testing::AssertionResult waitInOrder(size_t from, const std::vector<std::string>& expected, int timeoutMs) const
    {
        ::testing::AssertionResult last = ::testing::AssertionFailure();
        if (waitFor([&] { return static_cast<bool>(last = inOrder(calls(), from, expected)); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return last;
    }
    static int countOf(const std::vector<std::string>& got, size_t from, const std::string& name)
    {
        int n = 0;
        for (size_t i = from; i < got.size(); ++i) n += got[i] == name ? 1 : 0;
        return n;
    }
    // The six-axis robot and a slow job that the tests pause and resume.
    void prepareWithSlowJob()
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/SLOW.JBR"),
                                   "//DIR\n//JOB\n//NAME SLOW\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                   "P002 = 0,0,0,0,0,0,0,-30,-10,0,10,20,30,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVJ P002 VJ = 1 % PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    }
};

const std::vector<std::string> kCraftSteps = {"initPalletModule", "initSprayModule",
                                              "weldTaskStart",    "LaserCut::openLaserCutCraft",
                                              "initGroundAxle",   "startPunch"};

TEST_F(CraftDaemon, StartUpCallsTheCraftStepsInOrderAndSkipsThemAfterAConfigurationVersionError)
{
    launchUntilStarted();
    ASSERT_TRUE(waitCall("startDragIOTask", 0, 10000));
    std::vector<std::string> expected = {"initDynamics"};
    expected.insert(expected.end(), kCraftSteps.begin(), kCraftSteps.end());
    expected.push_back("startDragIOTask");
    EXPECT_TRUE(inOrder(calls(), 0, expected));
    // Absent answers no longer logged: the slots are filled.
    EXPECT_EQ(logSinceLaunch().find("the dynamics model is not built"), std::string::npos);
    stopDaemon();

    const size_t mark = callCount();
    ASSERT_TRUE(testsupport::writeFile(path("config/Robot_A.json"), R"({"version":"2.4.7","robotType":"R_NULL"})"));
    launchUntilStarted();
    ASSERT_TRUE(waitCall("startDragIOTask", mark, 10000));
    const std::vector<std::string> after = calls();
    EXPECT_TRUE(inOrder(after, mark, {"initDynamics", "startDragIOTask"}));
    for (const std::string& step : kCraftSteps) EXPECT_EQ(countOf(after, mark, step), 0) << step;
    stopDaemon();
}

TEST_F(CraftDaemon, AJobRunPauseResumeAndThePendantsStopsReachTheCraftsAtTheirSteps)
{
    prepareWithSlowJob();
    if (HasFatalFailure()) return;
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));

    // A run to its end: start, cycle done, the clear's steps in their order, run end.
    size_t mark = pendant.count();
    size_t calls0 = callCount();
    runJobToItsEnd(pendant, "MAIN", mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitCall("run end", calls0, 10000));
    EXPECT_TRUE(inOrder(calls(), calls0,
                        {"job start", "cycle done", "weld.stopWelding", "laserCut.stop", "spray.stop", "clear cameras",
                         "clear run status", "run end"}));
    // No conveyor flag of the job: the conveyor is not ended.
    EXPECT_EQ(countOf(calls(), calls0, "clear conveyor"), 0);
    // The failing craft's step is logged with its name; the steps after it still ran.
    EXPECT_TRUE(waitForLog("testCraft: clear cameras failed (-7)", 5000)) << logSinceLaunch();

    // Pause and resume of the slow job, then its clear.
    calls0 = callCount();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})"));
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(1), 20000)) << logSinceLaunch();
    // The start of a paused job resumes it (once the start before it is handled).
    ASSERT_TRUE(waitFor(
        [&] {
            (void)pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})");
            return waitCall("restart", calls0, 1000);
        },
        20000))
        << logSinceLaunch();
    EXPECT_TRUE(inOrder(calls(), calls0, {"weld.stopWelding", "laserCut.stop", "spray.stop", "pause", "restart"}));
    size_t restartAt = calls0;
    const std::vector<std::string> sofar = calls();
    for (size_t i = calls0; i < sofar.size(); ++i)
        if (sofar[i] == "restart") restartAt = i;
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    ASSERT_TRUE(waitInOrder(restartAt, {"weld.stopWelding", "laserCut.stop", "spray.stop", "clear cameras"}, 30000))
        << logSinceLaunch();
    EXPECT_TRUE(waitForLog("testCraft: clear cameras threw: test craft failure", 5000)) << logSinceLaunch();

    // The pendant's stop of every process (type 5): welding and laser cutting first, then
    // the robot's stop and clear.
    calls0 = callCount();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":5})"));
    EXPECT_TRUE(waitInOrder(calls0, {"stopWeldingAndLaserCut", "weld.stopWelding", "clear cameras"}, 10000));
    stopDaemon();
}

TEST_F(CraftDaemon, AResumeTakesTheCraftsOnAtThePauseUpAgainAndTheClearEndsTheConveyorAndTheTracker)
{
    prepareWithSlowJob();
    if (HasFatalFailure()) return;
    // The pause finds an arc, a laser cut, a laser seam tracking, a conveyor check and a weld
    // restart on.
    ASSERT_TRUE(
        testsupport::writeFile(path("craft_job_flags"), "arcOn weldRestart laserOn seamTracking conveyorCheck"));
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));
    runModeServoOn(pendant, pendant.count(), RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };

    size_t mark = pendant.count();
    const size_t calls0 = callCount();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(1), 20000)) << logSinceLaunch();
    // With the arc on the resume is the weld's restart task, which waits for the robot at rest.
    mark = pendant.count();
    ASSERT_TRUE(waitFor(
        [&] {
            (void)pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})");
            return waitCall("continueRunCraftDeal", calls0, 1000);
        },
        30000))
        << logSinceLaunch();
    // The resume's craft steps in their order, after the pause's.
    EXPECT_TRUE(
        inOrder(calls(), calls0,
                {"weld.stopWelding", "laserCut.stop", "spray.stop", "pause", "restart", "weld.restartCondition",
                 "tracker.holdOff", "weld.checkIsFlyArc", "weld.arcOn", "laserCut.laserOn", "continueRunCraftDeal"}));
    // No restart condition: no restart request.
    EXPECT_EQ(countOf(calls(), calls0, "weld.requestRestart"), 0);
    EXPECT_TRUE(waitForLog("robot1 its_RobotJob->craftRunFlag.weldRun.runFlag", 5000)) << logSinceLaunch();
    // The struck arc and the laser let the job go on.
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 20000)) << logSinceLaunch();

    // The clear ends the conveyor check (the job's flag is set) and puts the laser tracker on
    // hold, past the failing camera step.
    const size_t clearFrom = callCount();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    ASSERT_TRUE(waitCall("tracker.holdOn", clearFrom, 30000)) << logSinceLaunch();
    EXPECT_TRUE(inOrder(
        calls(), clearFrom,
        {"clear conveyor", "weld.stopWelding", "laserCut.stop", "spray.stop", "clear cameras", "tracker.holdOn"}));
    stopDaemon();
}

// The test daemon leaves the synchronised moves' planners out: a laser circle, which only they
// plan, is refused and ends the job with the robot where it stood, the line after it unplanned
// and the log saying what is not built. (robotd cuts it: the laser-circle test of the arc and
// spline moves.)
TEST_F(CraftDaemon, WithoutTheSynchronisedPlannersALaserCircleEndsTheJobWhereTheRobotStands)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const auto job = [](const char* name, const char* lines) {
        return std::string("//DIR\n//JOB\n//NAME ") + name +
               "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
               "P002 = 0,0,0,0,0,0,0,10,20,30,0,40,0,0\n"
               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
               lines + "END\n";
    };
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/GO.JBR"), job("GO", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/CUT.JBR"),
                                       job("CUT",
                                           "LASER_CIRCLE P001 R = 10 V = 50 mm/s ACC = 20 DEC = 20 M = 1.5 0\n"
                                           "MOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "GO", mark);
    if (HasFatalFailure()) return;
    const auto joints = [&] { return pendant.ask(0x2f07, R"({"robot":1,"coord":0})", 0x2f08)["pos"]; };
    const Json::Value before = joints();
    ASSERT_GE(before.size(), 6u) << logSinceLaunch();

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"CUT","suffixname":".JBR","line":1,"index":1})"));
    const auto status = [](int s) {
        return [s](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == s; };
    };
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, status(2), 20000)) << logSinceLaunch();
    // The stop that counts comes after the report of this run.
    const std::vector<pendanttest::Frame> frames = pendant.frames();
    size_t after = mark;
    while (after < frames.size() && !(frames[after].command == 0x3d03 && status(2)(parse(frames[after].data)))) ++after;
    EXPECT_TRUE(pendant.waitFrame(0x3d03, after, status(0), 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("RobotJob::startTeachMoveSync: the synchronised moves", 10000)) << logSinceLaunch();
    const Json::Value end = joints();
    ASSERT_GE(end.size(), 6u) << logSinceLaunch();
    for (Json::ArrayIndex k = 0; k < 6; ++k) EXPECT_NEAR(end[k].asDouble(), before[k].asDouble(), 0.01) << k;
    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find("启动LaserArc计算任务"), std::string::npos) << log;
    // Only the first job's move was planned.
    EXPECT_EQ(daemontest::occurrences(log, "机器人1作业文件开始计算指令MOVJ"), 1) << log;
    stopDaemon();
}

TEST_F(CraftDaemon, AQuickStopInputReachesThePressLineOnce)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Quick stop 1 on input 18 of the simulated board, whose output 18 feeds it.
    ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
    Json::Value global;
    ASSERT_TRUE(readJson(path("config/global.json"), global));
    Json::Value& stop = global["safe"][0]["quickStop"];
    stop["enable"] = true;
    stop["port1"] = 18;
    stop["value1"] = 1;
    stop["port2"] = 19;
    stop["value2"] = 1;
    ASSERT_TRUE(writeJson(path("config/global.json"), global));
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));
    ASSERT_TRUE(waitCall("startDragIOTask", 0, 10000));
    EXPECT_EQ(countOf(calls(), 0, "press.quickStop"), 0);

    const size_t from = callCount();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":18,"status":1})"));
    ASSERT_TRUE(waitCall("press.quickStop", from, 10000)) << logSinceLaunch();
    // One edge, one stop, while the input stays on.
    (void)pendant.send(0x3601, R"({"port":18,"status":0})");
    stopDaemon();
    EXPECT_EQ(countOf(calls(), from, "press.quickStop"), 1);
}

// The refusal message of a request: its "param" list, or null when none came.
Json::Value refusalParams(PendantSession& pendant, size_t from, int code)
{
    Json::Value params;
    (void)pendant.waitFrame(
        0x2b03, from,
        [&](const Json::Value& m) {
            if (m["code"].asInt() != 0x63b4 || m["param"][0].asInt() != code) return false;
            params = m["param"];
            return true;
        },
        10000);
    return params;
}

Json::Value codeAndState(std::initializer_list<int> values)
{
    Json::Value list(Json::arrayValue);
    for (const int v : values) list.append(v);
    return list;
}

TEST_F(CraftDaemon, APendantCodeOfTheCraftReachesItAndItsRefusalIsTheDispatchers)
{
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));

    const size_t calls0 = callCount();
    const Json::Value reply = pendant.ask(0x4908, R"({"robot":2})", 0x4909);
    ASSERT_FALSE(reply.isNull()) << logSinceLaunch();
    EXPECT_EQ(reply["robot"].asInt(), 2);
    EXPECT_FALSE(reply["forcedLay"].asBool());
    EXPECT_TRUE(waitCall("command", calls0, 10000));

    // The craft's parameter error and a payload that is no JSON object: the dispatcher's refusals.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4908, R"({"robot":5})"));
    EXPECT_EQ(refusalParams(pendant, mark, 0x4908), codeAndState({0x4908, 0x4908, 2})) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4908, "[2]"));
    EXPECT_EQ(refusalParams(pendant, mark, 0x4908), codeAndState({0x4908, 1}));
    // A code of the same group that no craft registered stays unknown.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4905, R"({"robot":1})"));
    EXPECT_EQ(refusalParams(pendant, mark, 0x4905), codeAndState({0x4905, 3}));
    // The craft's record reaches the test through its recording thread, after the reply.
    waitFor([&] { return countOf(calls(), calls0, "command") >= 2; }, 10000);
    EXPECT_EQ(countOf(calls(), calls0, "command"), 2);
    stopDaemon();
}

class PlainDaemonCraftCodes : public RobotdEndToEnd {};

TEST_F(PlainDaemonCraftCodes, ACraftsPendantCodeWithoutTheCraftIsAnUnknownCode)
{
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(10000));
    // The refusal of a code that never had a handler, for comparison.
    const auto refusalOf = [&](int code, const char* payload) {
        const size_t mark = pendant.count();
        Json::Value message;
        if (!pendant.send(static_cast<uint16_t>(code), payload)) return message;
        (void)pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& m) {
                message = m;
                return m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == code;
            },
            10000);
        return message;
    };
    // A code in the laser-cutting craft's range that no craft of this daemon answers.
    Json::Value expected = refusalOf(0x1234, "{}");
    ASSERT_FALSE(expected.isNull()) << logSinceLaunch();
    // The same text, in the pendant's language, with the code in it.
    std::string text = expected["data"].asString();
    const size_t at = text.find("0x1234");
    ASSERT_NE(at, std::string::npos) << text;
    expected["data"] = text.replace(at, 6, "0x4415");
    expected["param"] = codeAndState({0x4415, 3});
    for (const char* payload : {R"({"robot":2})", R"({"robot":5})", "[2]"})
        EXPECT_EQ(refusalOf(0x4415, payload), expected) << payload << logSinceLaunch();
    // Answered in order: a reply of the craft's would have come before the last refusal.
    EXPECT_TRUE(pendant.framesOf(0x4603).empty());
    stopDaemon();
}

}  // namespace
}  // namespace daemontest
