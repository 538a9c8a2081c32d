// The run speed of a job: the effective ratio by mode, the clamping of each move, the checks
// before a running job's speed may change, the speed limits read from the model file, and
// the self-start at power-up with its failures.
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/messages/message_table.h"
#include "interpreter/job_run.h"
#include "interpreter/var_runs.h"
#include "job_test_support.h"
#include "joblang/clock_commands.h"
#include "robot/robot.h"
#include "robot/robot_model_file.h"

namespace {

using jobtest::JobFixture;

// The robot's model file with the members given (JSON text without its braces).
bool writeModelFile(const std::string& members)
{
    ::mkdir("config", 0755);
    // The members are spliced in after the version and a comma, so the text passed must hold at
    // least one member or the result is not valid JSON. The path is relative to the working
    // directory. The result of mkdir is ignored because the directory may already exist from an
    // earlier call.
    return testsupport::writeFile("config/Robot_A.json",
                                  std::string(R"({"version":")") + ROBOT_MODEL_FILE_VERSION + "\"," + members + "}");
}

class SpeedLimits : public JobFixture {
protected:
    std::vector<int> codes() { return pendant.codes(); }
};

// Each row goes through limitMoveSpeed with its own mode and maximum-velocity share and lists the
// clamped profile and the message codes in the order they are reported. The floors come before the
// caps: in the linear NaN row acc 0.1 is reported as too low, yet ends at 0.3 x 0.5 = 0.15, below
// the 0.5 that a zero joint acc is raised to. In the teach row all three values shrink by 30 / 80,
// so dec 40 becomes 15.
TEST_F(SpeedLimits, EachMoveIsClampedToTheFloorTheRobotsLimitsAndItsSpeed)
{
    // Ordered comparisons with NaN are false, so a plain "less than the floor" test would let it
    // through. The row using it demands the floor value and the same code as a speed that is too
    // low.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int mode;
        int linear;
        double share;  // maximum-velocity share
        double speed, acc, dec;
        double wantSpeed, wantAcc, wantDec;
        std::vector<int> codes;
    } cases[] = {
        {"speed below the floor", MODE_RUN, 0, 1.0, 0.3, 1, 1, 0.5, 1, 1, {0x3301}},
        {"no acc and dec", MODE_RUN, 0, 1.0, 10, 0, 0, 10, 0.5, 0.5, {0x3302, 0x3303}},
        {"NaN is below the floor", MODE_RUN, 1, 1.0, nan, 0.1, 0.1, 0.5, 0.15, 0.15, {0x3301, 0x3302, 0x3303}},
        {"teach mode keeps the profile's shape at the step speed", MODE_TEACH, 0, 1.0, 80, 80, 40, 30, 30, 15, {}},
        {"linear acc at most 0.3 x speed", MODE_RUN, 1, 1.0, 100, 50, 20, 100, 30, 20, {}},
        {"joint acc at most 3 x speed", MODE_RUN, 0, 1.0, 10, 50, 40, 10, 30, 30, {}},
        {"joint speed capped at the share", MODE_RUN, 0, 1.0, 150, 150, 150, 100, 150, 150, {}},
        {"a share above 1 reports the cap", MODE_RUN, 0, 1.2, 150, 150, 150, 120, 150, 150, {0x3304}},
        {"linear speed capped at share x MaxVel", MODE_RUN, 1, 0.5, 800, 100, 100, 500, 100, 100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ControllerState::get().m_teachState = c.mode;
        job->speedLimit[0].store(c.share);
        // The recorder keeps the codes of all earlier rows, so the count before the call marks
        // where this row's own codes begin.
        const size_t before = codes().size();
        // limitMoveSpeed changes its arguments in place; working on copies leaves the constant
        // table row untouched.
        double speed = c.speed, acc = c.acc, dec = c.dec;
        job->limitMoveSpeed(speed, acc, dec, c.linear);
        EXPECT_DOUBLE_EQ(speed, c.wantSpeed);
        EXPECT_DOUBLE_EQ(acc, c.wantAcc);
        EXPECT_DOUBLE_EQ(dec, c.wantDec);
        // codes() returns a new vector on each call, so both iterators below must come from this
        // one copy.
        const std::vector<int> all = codes();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.codes);
    }
}

// A savedSpeedRatio other than 0 stands for an arc being on. In run and remote mode the update
// then goes to the saved ratio and leaves the effective one alone; in teach mode it is the other
// way round. With the run speed at 50 %, the command at 0.8 and the press factor at 0.5, run mode
// gives 0.2 without an arc, while with one the saved ratio becomes 0.4, without the press factor.
TEST_F(SpeedLimits, TheRatioFollowsTheModesPercentageAndGoesToTheSavedOneWhileAnArcIsOn)
{
    robot->setRunSpeedStage(50);
    robot->jogState().jogSpeedStage.store(30);
    job->commandSpeed.store(0.8f);
    job->pressLineSpeedFactor.store(0.5f);
    struct Case {
        int mode;
        double saved;
        double wantRatio, wantSaved;
    } cases[] = {
        {MODE_RUN, 0, 0.5 * 0.8 * 0.5, 0},  // press factor in run mode only
        {MODE_REMOTE, 0, 0.8 * 0.5, 0},    {MODE_TEACH, 0, 0.8 * 0.3, 0},     {MODE_RUN, 1.0, 7, 0.8 * 0.5},
        {MODE_REMOTE, 1.0, 7, 0.8 * 0.5},  {MODE_TEACH, 1.0, 0.8 * 0.3, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " saved " << c.saved);
        ControllerState::get().m_teachState = c.mode;
        // No row can compute 7, so finding it afterwards proves that the effective ratio was not
        // written.
        job->m_state.speedRatio = 7;
        job->m_state.savedSpeedRatio = c.saved;
        job->updateSpeedRatio();
        // The command speed and the press factor are stored as floats, and 0.8 has no exact float
        // value, hence the tolerance.
        EXPECT_NEAR(job->m_state.speedRatio.load(), c.wantRatio, 1e-6);
        EXPECT_NEAR(job->m_state.savedSpeedRatio.load(), c.wantSaved, 1e-6);
    }
}

// SPEED sets the commanded ratio; the effective one is that share of the mode's speed, or
// only the parked ratio while an arc is on.
TEST_F(SpeedLimits, TheSpeedInstructionScalesTheRunSpeed)
{
    robot->setRunSpeedStage(80);
    ControllerState::get().m_teachState = MODE_REMOTE;
    SysSettingCommand speed;
    speed.speed = 50;
    SysSettingCmdRun step(speed);
    auto run = std::make_shared<JobRun>(1, ".JBR", 0);
    step.run(1, *run);
    EXPECT_NEAR(job->commandSpeed.load(), 0.5, 1e-6);
    // 50 % commanded of the 80 % run speed gives 0.5 x 0.8 = 0.4.
    EXPECT_NEAR(job->m_state.speedRatio.load(), 0.4, 1e-6);
    EXPECT_EQ(run->curEntry_.load(), 1);

    // From here on a saved ratio above 0 marks an arc as on. SPEED 25 must then put 0.25 x 0.8 =
    // 0.2 into the saved ratio and leave the effective one at 1.0.
    job->m_state.savedSpeedRatio = 1.0;
    job->m_state.speedRatio = 1.0;
    speed.speed = 25;
    SysSettingCmdRun duringArc(speed);
    duringArc.run(1, *run);
    EXPECT_NEAR(job->m_state.speedRatio.load(), 1.0, 1e-6);
    EXPECT_NEAR(job->m_state.savedSpeedRatio.load(), 0.2, 1e-6);
}

TEST_F(SpeedLimits, ACraftInProgressRefusesTheSpeedChangeOfARunningJob)
{
    JobRunState& s = job->m_state;
    struct Case {
        const char* what;
        // Null for the rows that are set up through weldKind alone, and for the row with nothing
        // active.
        std::atomic<bool>* flag;
        int weldKind;
        int want;
        std::vector<int> codes;
    } cases[] = {
        {"arc on", &s.arcOn, 0, 0, {0x330c}},
        {"TIG welding", nullptr, 2, 0, {0x330c}},
        {"weaving", nullptr, 1, 1, {}},
        {"seam tracking", &s.seamTracking, 0, 0, {0x330d}},
        {"conveyor", &s.conveyorTrack, 0, 0, {0x330e}},
        {"nothing", nullptr, 0, 1, {}},
    };
    // The whole table runs twice. While the job runs, each craft gives its own answer and code;
    // once it is stopped, the same states must all allow the change without any message.
    for (const int status : {JOB_RUNNING, JOB_STOPPED}) {
        s.programRunStatus = status;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " status " << status);
            if (c.flag) c.flag->store(true);
            s.weldKind = c.weldKind;
            const size_t before = codes().size();
            const bool stopped = status == JOB_STOPPED;
            EXPECT_EQ(job->checkSpeedModifiable(), stopped ? 1 : c.want);
            const std::vector<int> all = codes();
            EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()),
                      stopped ? std::vector<int>{} : c.codes);
            // Both settings are undone after each row, otherwise the next row would be refused for
            // this row's craft.
            if (c.flag) c.flag->store(false);
            s.weldKind = 0;
        }
    }
}

// The flag set by hand stands for a change that is still under way. The second request must report
// 0x3310, send one 0x2603 frame and start no task, and it must leave the flag set, since that
// belongs to the first change.
TEST_F(SpeedLimits, AChangeWhileOneIsUnderWayIsRefusedAndTheSpeedShownAgain)
{
    ControllerState::get().m_teachState = MODE_RUN;
    job->m_state.programRunStatus = JOB_RUNNING;
    job->m_state.speedAdjusting = true;
    job->startAdjustSpeedTask();
    EXPECT_EQ(codes(), std::vector<int>{0x3310});
    EXPECT_EQ(frames(0x2603).size(), 1u);
    EXPECT_FALSE(job->adjustSpeedTask.busy());
    EXPECT_TRUE(job->speedAdjustInProgress());
}

// No move is queued, so there is nothing to cut or plan again. The task must still run to its end
// and reset its flags and the adjust type, because a flag left set would have the next change
// refused as already under way.
TEST_F(SpeedLimits, AChangeWithTheRobotAtRestEndsWithEveryFlagCleared)
{
    ControllerState::get().m_teachState = MODE_RUN;
    job->m_state.programRunStatus = JOB_RUNNING;
    job->startAdjustSpeedTask();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(job->adjustSpeedTask.busy());
    EXPECT_FALSE(job->m_state.speedAdjusting.load());
    EXPECT_FALSE(job->m_state.adjustPointReached.load());
    EXPECT_EQ(job->m_state.speedAdjustType.load(), 0);
    EXPECT_TRUE(codes().empty());

    // A stopped job takes the new speed at its next start: no task.
    job->m_state.programRunStatus = JOB_STOPPED;
    job->startAdjustSpeedTask();
    EXPECT_FALSE(job->adjustSpeedTask.busy());
}

TEST_F(SpeedLimits, LimitsMissingFromTheModelFileKeepTheirInitialValues)
{
    ASSERT_TRUE(writeModelFile(R"("speedLimit":{"stepMaxJogSpeed":20})"));
    job->readSpeedLimitParam();
    EXPECT_DOUBLE_EQ(job->getSpeedLimit(0), 1.0);
    EXPECT_DOUBLE_EQ(job->getSpeedLimit(5), 20.0);
    EXPECT_DOUBLE_EQ(job->getSpeedLimit(6), 300.0);
    // This file has no speedLimit object at all, so all seven limits checked below have to come
    // from the job itself.
    ASSERT_TRUE(writeModelFile(R"("Decare":{})"));
    job->readSpeedLimitParam();
    const double initial[] = {1.0, 1000, 3000, 3000, 10000, 20, 300};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(job->getSpeedLimit(i), initial[i]) << i;
}

// The robot-side states of the self-start, set by the test; the job start is recorded.
class SelfStartJob : public jobtest::TestJob {
public:
    using TestJob::TestJob;
    // Both checks pass by default, so a test only changes the one it wants to fail.
    bool mapValid = true;
    bool typeChosen = true;
    std::vector<std::string> started;

protected:
    bool servoMapValid() override { return mapValid; }
    bool robotTypeChosen() override { return typeChosen; }
    // A short poll keeps the cases that wait for a state which does not come from slowing the
    // test.
    int selfStartPollMs() override { return 1; }
    // Only the name is recorded and no job runs, so the tests can tell whether the self-start got
    // as far as starting one.
    void startSelfStartJob(const JobStartRequest& request) override { started.push_back(request.jobName); }
};

// The robot's settings as its parameter refresh leaves them.
struct SettingsOf : Robot {
    // A protected member can be named through the derived class, and the resulting member pointer
    // belongs to the base. It therefore applies to a plain Robot, with no cast of the object to
    // SettingsOf.
    static RobotSettings& of(Robot& robot) { return robot.*(&SettingsOf::m_settings); }
};

class SelfStart : public JobFixture {
protected:
    // The robot and the self-start job are linked in both directions in place of the fixture's own
    // job. Run speed 5 is the known value that shows later whether the self-start changed it.
    SelfStart()
    {
        selfJob = std::make_shared<SelfStartJob>(1);
        selfJob->setRobot(robot);
        robot->setJobLink(selfJob);
        robot->setRunSpeedStage(5);
    }
    // This runs before the base fixture is torn down, so the robot is linked to the fixture's own
    // job again by then and selfJob no longer refers to the robot.
    ~SelfStart() override
    {
        robot->setJobLink(job);
        selfJob->setRobot(nullptr);
    }
    // The parameter job hides the fixture's member of the same name; here it is the name of the
    // job to start.
    void setting(bool enable, int runCount, int speed, const std::string& job)
    {
        RobotSettings& s = SettingsOf::of(*robot);
        s.selfStartEnable = enable;
        s.selfStartRunCount = runCount;
        s.selfStartSpeed = speed;
        s.selfStartJob = job;
    }
    std::shared_ptr<SelfStartJob> selfJob;
};

// Each row breaks exactly one condition and keeps the others good; servo state 1 is the one that
// passes. Whatever fails, the message must be marked to be kept, no job may start and the run
// speed must stay at 5, so the settings are not applied before all checks have passed.
TEST_F(SelfStart, FailuresAreKeptForThePendantWithTheirReason)
{
    struct Case {
        const char* what;
        bool mapValid, typeChosen;
        int servo;
        bool safe;
        int mode;
        int code;
        int reason;  // 0 none
    } cases[] = {
        {"servo map invalid", false, true, 1, true, MODE_RUN, 0x2012, 0},
        {"no robot type", true, false, 1, true, MODE_RUN, 0x3308, 57},
        {"servo stopped", true, true, 0, true, MODE_RUN, 0x3308, 58},
        {"servo error", true, true, 2, true, MODE_RUN, 0x3308, 58},
        {"not at the safe position", true, true, 1, false, MODE_RUN, 0x3308, 59},
        {"run mode not reached", true, true, 1, true, MODE_TEACH, 0x3308, 60},
    };
    setting(true, 2, 30, "MAIN");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        selfJob->mapValid = c.mapValid;
        selfJob->typeChosen = c.typeChosen;
        robot->servo = c.servo;
        selfJob->safePos = c.safe;
        ControllerState::get().m_teachState = c.mode;
        // The messages of earlier rows stay in the recorder. Without this count, a row that sends
        // nothing would be judged by the previous row's last message.
        const size_t before = pendant.messages().size();
        selfJob->runSelfStartProgram();
        const std::vector<testsupport::SentMessage> sent = pendant.messages();
        ASSERT_GT(sent.size(), before);
        const testsupport::SentMessage& m = sent.back();
        EXPECT_EQ(m.record.code, c.code);
        EXPECT_TRUE(m.keep);
        if (c.reason != 0) {
            EXPECT_NE(m.record.text.find(getStatusText(c.reason)), std::string::npos) << m.record.text;
        }
        EXPECT_TRUE(selfJob->started.empty());
        EXPECT_EQ(robot->params().runSpeedStage, 5);
    }
}

// A run count of 2 or 0 is taken over as the cycle count, while -1 leaves the count at 1. Speed
// 100 is accepted, but 0 and 150 are out of range and leave the run speed at 5, and the job still
// starts. With the self-start disabled nothing changes and nothing starts.
TEST_F(SelfStart, ASetUpRobotTakesItsSpeedAndCyclesAndStartsItsJob)
{
    ControllerState::get().m_teachState = MODE_RUN;
    robot->servo = 1;
    struct Case {
        bool enable;
        int runCount, speed;
        int wantSpeed;
        int wantCycles;
        std::vector<std::string> started;
    } cases[] = {
        {true, 2, 30, 30, 2, {"MAIN"}},  {true, 0, 100, 100, 0, {"MAIN"}}, {true, -1, 0, 5, 1, {"MAIN"}},
        {true, -1, 150, 5, 1, {"MAIN"}}, {false, 2, 30, 5, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << " " << c.runCount << " " << c.speed);
        setting(c.enable, c.runCount, c.speed, "MAIN");
        // Speed, cycle count and recorded starts are reset for each row, since a value left by the
        // previous one would hide that this row wrote nothing.
        robot->setRunSpeedStage(5);
        selfJob->m_state.cycleIndex = 1;
        selfJob->started.clear();
        selfJob->runSelfStartProgram();
        EXPECT_EQ(robot->params().runSpeedStage, c.wantSpeed);
        EXPECT_EQ(selfJob->m_state.cycleIndex.load(), c.wantCycles);
        EXPECT_EQ(selfJob->started, c.started);
        EXPECT_TRUE(pendant.messages().empty());
    }
}

// The requests the self-start queues as if from the pendant; a run-mode request is served at
// once, as the dispatcher would.
class RequestRecorder : public testsupport::PendantRecorder {
public:
    void pushRecvCmd(int code, int len, const char* data, bool) override
    {
        // The text is built from the given length, and trailing newlines are dropped so that the
        // expected strings need none.
        std::string text(data, static_cast<size_t>(len));
        while (!text.empty() && text.back() == '\n') text.pop_back();
        // The code is written in decimal: 0x2101 appears as 8449 and 0x5001 as 20481.
        requests.push_back(std::to_string(code) + " " + text);
        // The mode changes within the call itself, so the self-start finds run mode when it next
        // looks and does not end with the "run mode not reached" failure.
        if (code == 0x2101) ControllerState::get().m_teachState = MODE_RUN;
    }
    std::vector<std::string> requests;
};

// The mode request is expected only when the controller is not yet in run mode, and the robot
// request only with more than one robot. When both are needed, the mode comes first.
TEST_F(SelfStart, RunModeAndTheCurrentRobotAreRequestedAsFromThePendant)
{
    robot->servo = 1;
    setting(true, 2, 30, "MAIN");
    struct Case {
        int mode, robots;
        std::vector<std::string> requests;
    } cases[] = {
        {MODE_TEACH, 1, {"8449 {\"mode\":2}"}},
        {MODE_RUN, 1, {}},
        {MODE_TEACH, 2, {"8449 {\"mode\":2}", "20481 {\"mode\":1,\"robot\":1}"}},
        {MODE_RUN, 2, {"20481 {\"mode\":1,\"robot\":1}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " robots " << c.robots);
        ControllerState::get().m_teachState = c.mode;
        ControllerState::get().m_robotSum = c.robots;
        selfJob->started.clear();
        {
            RequestRecorder link;
            selfJob->runSelfStartProgram();
            EXPECT_EQ(link.requests, c.requests);
            EXPECT_TRUE(link.messages().empty());
        }
        // The recorder of this row is destroyed at the end of the inner block, so the fixture's
        // own one is installed again before anything else is sent.
        installPendantPort(&pendant);
        EXPECT_EQ(selfJob->started, std::vector<std::string>{"MAIN"});
        EXPECT_EQ(robot->params().runSpeedStage, 30);
    }
    // The controller state is shared by all tests in the process, so the robot count must not stay
    // at 2. The checks above do not return early, so a failed row still reaches this line.
    ControllerState::get().m_robotSum = 1;
}

}  // namespace
