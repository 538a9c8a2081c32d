// The robot's safety inputs and outputs on logical IO ports (the custom IO tables stand for
// the boards): IO quick-stop sources, their fault reset, the safety screen's state, the
// interference-zone outputs, the external-axis guard after an exception stop, and the
// per-robot safety settings of config/global.json.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "arm_robot_fixture.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "io/logical_io.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/safety_checks.h"
#include "robot/stop_path_state.h"

namespace {

// The job values the robot reads: PL, speed ratio, main program and current run.
class FakeJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    std::string mainProgramName() const override { return mainName; }
    ContinueRunRecord continueRunRecord() const override
    {
        ContinueRunRecord r;
        r.currentJob = current;
        return r;
    }
    JobRunState state;
    std::string mainName, current;
};

class SafetyIoTest : public robottest::ArmRobotTest {
protected:
    SafetyIoTest()
    {
        StartupStatus::get().robotsReady = true;
        ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
        setCustomIoOutputs(16, outputs);
        setCustomIoInputs(16, inputs);
    }
    ~SafetyIoTest() override
    {
        installRobot(1, nullptr);
        resetIoLayer();
    }
    std::shared_ptr<Robot> robot(int syncAxes = 0)
    {
        std::shared_ptr<Robot> r = readyRobot(robottest::configOf(
            "A", 1, "R_GENERAL_6S", 1, 6, syncAxes, {{syncAxes > 0 ? 1 : 0, 0, 0}}, syncAxes > 0 ? 1 : 0));
        r->getRobotPara();
        return r;
    }
    // Source 1 on input 3 (active 1) with alarm output 5 (active 1); source 2 on input 4.
    static void configure(Robot& r)
    {
        const Robot::IoStopSettings stops[2] = {{3, 1, 5, 1}, {4, 0, 6, 0}};
        r.setQuickStopIOParam(true, stops, 100, 30);
    }

    int outputs[16] = {};
    int inputs[16] = {};
};

TEST_F(SafetyIoTest, AnInputAtItsActiveValueTriggersUnlessTheSourceIsShielded)
{
    std::shared_ptr<Robot> r = robot();
    configure(*r);
    inputs[2] = 1;
    inputs[3] = 1;
    EXPECT_TRUE(r->ioStopTriggered(1));
    EXPECT_FALSE(r->ioStopTriggered(2));  // active 0
    QuickStopSource* src = r->stopPathState().findSource("iostop1");
    ASSERT_NE(src, nullptr);
    src->triggered = true;
    EXPECT_TRUE(r->stopPathState().isQuickStopTriggered());
    r->setQuickStopShield(1, true);
    EXPECT_EQ(r->getQuickStopShield(1), 1);
    EXPECT_EQ(r->getQuickStopShield(2), 0);
    EXPECT_EQ(r->getQuickStopShield(3), 0);
    EXPECT_FALSE(r->stopPathState().isQuickStopTriggered());
}

TEST_F(SafetyIoTest, FaultResetReportsATriggeredSourceAgainAndResetsTheOutputOfAReleasedOne)
{
    std::shared_ptr<Robot> r = robot();
    configure(*r);
    r->ioStopAlarmOutput(1, 1);
    EXPECT_EQ(outputs[4], 1);
    r->stopPathState().findSource("iostop1")->triggered = true;
    outputs[5] = 0;  // source 2 released: its output goes to the complement of 0
    const size_t before = pendant.messages().size();
    r->quickStopFaultReset();
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x2401}));
    EXPECT_EQ(outputs[4], 1);  // still set
    EXPECT_EQ(outputs[5], 1);
    // Reports: triggered, after a shielding, released.
    r->ioStopReport(2, 1, 1);
    r->ioStopReport(2, 0, 0);
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x2401, 0x2402, 0x2403}));
}

TEST_F(SafetyIoTest, SafetyScreenStateNamesTheFirstTrippedInput)
{
    std::shared_ptr<Robot> r = robot();
    const struct {
        bool enable, first, second;
        int state;
    } cases[] = {{true, true, true, 1}, {true, false, true, 2}, {true, false, false, 0}, {false, true, true, 0}};
    for (const auto& c : cases) {
        r->setSafeScreenParam(c.enable, 1, 1, 2, 1);
        r->safetyChecks().active[0] = c.first;
        r->safetyChecks().active[1] = c.second;
        EXPECT_EQ(r->getSafeScreenState(), c.state) << c.enable << c.first << c.second;
    }
    r->setSafeScreenParam(true, 1, 1, 2, 1);  // new settings clear the tripped flags
    EXPECT_EQ(r->getSafeScreenState(), 0);
}

TEST_F(SafetyIoTest, ZoneOutputsFollowTheFlangeAndAreWrittenOnChangeOnly)
{
    // Zone 1 holds every point, zone 2 none; zone 3's port does not exist.
    const struct {
        int port;
        const char* max;
        const char* min;
    } zones[] = {{7, "1000000", "-1000000"}, {8, "-100000", "-1000000"}, {40, "-100000", "-1000000"}};
    std::shared_ptr<Robot> r = arm([&](Json::Value& v) {
        for (Json::ArrayIndex i = 0; i < 3; ++i) {
            Json::Value& z = v["Range"]["interferRange"][i];
            z["enable"] = true;
            z["port"] = zones[i].port;
            z["value"] = 1;
            for (const char* k : {"maxX", "maxY", "maxZ"}) z[k] = zones[i].max;
            for (const char* k : {"minX", "minY", "minZ"}) z[k] = zones[i].min;
        }
    });
    r->loadInterferRanges();
    ASSERT_TRUE(r->interferRange(0).enable);
    outputs[7] = 1;  // zone 2's output on while the flange is outside: cleared
    r->updateInterferRangeOutputs();
    EXPECT_EQ(outputs[6], 1);
    EXPECT_EQ(outputs[7], 0);
    // Unchanged states are not written again (a write would store the plain 0 or 1).
    outputs[6] = 3;
    outputs[7] = 2;
    r->updateInterferRangeOutputs();
    EXPECT_EQ(outputs[6], 3);
    EXPECT_EQ(outputs[7], 2);
}

TEST_F(SafetyIoTest, AnExternalAxisSteppingPastItsLargestStepFailsAndKeepsTheRecord)
{
    std::shared_ptr<Robot> r = robot(1);
    const double limit = r->maxStepPerCycle(r->robotAxisNum());
    ASSERT_GT(limit, 0.0);
    double pos[1] = {limit};
    EXPECT_TRUE(r->checkExceptionStopSync(pos));
    pos[0] = limit + 1.12 * limit;
    EXPECT_FALSE(r->checkExceptionStopSync(pos));
    pos[0] = limit + 1.1 * limit;  // measured from the kept record
    EXPECT_TRUE(r->checkExceptionStopSync(pos));
    std::shared_ptr<Robot> plain = robot(0);
    EXPECT_TRUE(plain->checkExceptionStopSync(pos));
}

TEST_F(SafetyIoTest, GlobalFileSettingsReachTheRobotAndTheSafetyReply)
{
    std::shared_ptr<Robot> r = robot();
    installRobot(1, r);
    Json::Value g;
    createGlobalFile(GLOBAL_FILE_PATH);
    ASSERT_GT(jsonutil::readJsonFile(GLOBAL_FILE_PATH, g), 0);
    Json::Value& safe = g["safe"][0];
    safe["quickStop"]["enable"] = true;
    safe["quickStop"]["port1"] = 3;
    safe["quickStop"]["value1"] = 1;
    safe["safeScreen"]["enable"] = true;
    safe["teachBoxState"]["teachBoxStateOut"] = 9;
    safe["teachBoxState"]["teachBoxStateOutValue"] = 0;
    safe["outPort"]["mainJobFirstLine"] = 11;
    ASSERT_GT(jsonutil::writeJsonFile(GLOBAL_FILE_PATH, g), 0);

    readIOControlData();
    inputs[2] = 1;
    EXPECT_TRUE(r->ioStopTriggered(1));
    EXPECT_EQ(r->teachBoxStateOutValue(true), 0);
    r->outputTeachBoxState(false);
    EXPECT_EQ(outputs[8], 1);
    r->setQuickStopShield(2, true);
    Json::Value request, reply;
    request["robot"] = 1;
    ASSERT_TRUE(sendIOSafeCheck(request, reply));
    EXPECT_EQ(reply["quickStop"]["port1"].asInt(), 3);
    EXPECT_TRUE(reply["safeScreen"]["enable"].asBool());
    EXPECT_FALSE(reply["quickStop"]["shieldFlag1"].asBool());
    EXPECT_TRUE(reply["quickStop"]["shieldFlag2"].asBool());
    request["robot"] = 2;  // one robot configured
    EXPECT_FALSE(sendIOSafeCheck(request, reply));

    auto job = std::make_shared<FakeJob>();
    job->mainName = "MAIN";
    r->setJobLink(job);
    r->mainProgramFirstLineIoOutput("MAIN", 1);
    EXPECT_EQ(outputs[10], 1);  // the port of "outPort"."mainJobFirstLine"
}

TEST_F(SafetyIoTest, StopTimeComesFromThePlAndSpeedTheJobLeft)
{
    std::shared_ptr<Robot> r = robot();
    EXPECT_EQ(r->calcStopTimeMS(), 0);  // no job linked
    auto job = std::make_shared<FakeJob>();
    r->setJobLink(job);
    job->state.plLevel = 3;
    job->state.speedRatio = 0.5;
    const int expected = r->calcStopTimeMS();
    EXPECT_GT(expected, 0);
    job->state.speedRatio = 0.25;  // half the speed, twice the time
    EXPECT_NEAR(r->calcStopTimeMS(), 2 * expected, 1);
    job->state.plLevel = 0;  // a non-motion instruction leaves both 0
    EXPECT_EQ(r->calcStopTimeMS(), 0);
    job->state.plLevel = 3;
    job->state.speedRatio = 0.0;
    EXPECT_EQ(r->calcStopTimeMS(), 0);
}

TEST_F(SafetyIoTest, FirstLineOutputOnlyForTheMainProgramAtItsStart)
{
    std::shared_ptr<Robot> r = robot();
    auto job = std::make_shared<FakeJob>();
    r->setJobLink(job);
    r->setMainJobFirstLineOut(7);
    struct Case {
        const char* mainName;
        const char* current;
        const char* job;
        int line;
        int mode;
        int expected;
    };
    const Case cases[] = {
        {"MAIN", "MAIN", "MAIN", 1, MODE_TEACH, 1},
        {"MAIN", "MAIN", "MAIN", 1, MODE_RUN, 1},
        {"MAIN", "MAIN", "MAIN", 4, MODE_TEACH, 0},  // further on in the main program
        {"MAIN", "SUB", "MAIN", 4, MODE_TEACH, 1},  // another job runs now
        {"MAIN", "MAIN", "SUB", 1, MODE_TEACH, 0},
        {"MAIN", "MAIN", "MAIN", 1, MODE_REMOTE, 0},
        {"", "", "", 1, MODE_TEACH, 0},  // no main program: always 0
        {"", "MAIN", "MAIN", 1, MODE_TEACH, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mainName) + "/" + c.current + "/" + c.job + ":" + std::to_string(c.line) + " mode " +
                     std::to_string(c.mode));
        job->mainName = c.mainName;
        job->current = c.current;
        ControllerState::get().m_teachState = c.mode;
        outputs[6] = -1;
        r->mainProgramFirstLineIoOutput(c.job, c.line);
        EXPECT_EQ(r->mainProgramFirstLineState(), c.expected);
        EXPECT_EQ(outputs[6], c.expected);
    }
    ControllerState::get().m_teachState = MODE_TEACH;
}

}  // namespace
