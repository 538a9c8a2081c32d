// Robot mode and cycle counts through the dispatcher: the order of the mode switch's teach
// type answer and its refusal, the rebase of the cycle counters when a new cycle limit
// arrives, with the counts answered beside any refusal, and the servo-bus state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "jobs/robot_job.h"

using namespace dsptest;

namespace {

using Calls = std::vector<std::string>;

// Puts the same job in curRobotJob and in robotJobs[0], so the checks on job hold whichever of the
// two a command reaches.
class RunInfoTest : public DispatcherTest {
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        job = std::make_shared<RobotJob>(1);
        curRobotJob = job;
        robotJobs[0] = job;
    }
    void TearDown() override
    {
        // These globals outlive the fixture. Left set, they would hand this job, or the
        // multi-robot mode one test switches on, to the next test.
        curRobotJob.reset();
        robotJobs[0].reset();
        ControllerState::get().m_robotMode = 0;
        DispatcherTest::TearDown();
    }
    std::shared_ptr<RobotJob> job;
};

TEST_F(RunInfoTest, TheModeSwitchAnswersTheTeachTypeBeforeItChecksTheMode)
{
    robots.setTeachType(1, 1);
    // Drops calls recorded during the setup, so the empty list expected below speaks for the
    // exchange alone.
    robots.clearCalls();
    std::vector<Frame> frames = exchange({0x5001, R"({"mode":2,"robot":1})"});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command, 0x2106);
    EXPECT_EQ(parse(frames[0].data), parse(R"({"teachType":1})"));
    EXPECT_EQ(refusal(frames), "Command [0x5001]Param error");
    EXPECT_TRUE(robots.callsCopy().empty());

    // With a robot that is out of range, of the wrong type or absent, not even the teach type is
    // answered. The robot is therefore checked before the answer and the mode after it.
    for (const char* bad : {R"({"mode":1,"robot":5})", R"({"mode":1,"robot":"1"})", R"({"mode":1})"}) {
        frames = exchange({0x5001, bad});
        EXPECT_TRUE(replies(frames).empty()) << bad;
        EXPECT_EQ(refusal(frames), "Command [0x5001]Param error") << bad;
    }
    frames = exchange({0x5001, R"({"mode":1,"robot":2})"});
    EXPECT_EQ(replies(frames).size(), 1u);
    // The call names the robot first and the mode second. Being the sole entry since clearCalls(),
    // it also shows that the refused requests never reached the robots.
    EXPECT_EQ(robots.callsCopy(), Calls{"setRobotModeAndNumber(2,1)"});
}

TEST_F(RunInfoTest, ANewCycleLimitCountsFromTheCycleInProgress)
{
    struct Case {
        int done, counter;
        int wantDone, wantCounter;
    } cases[] = {{3, 3, 1, 1}, {3, 5, 1, 3}, {0, 4, 0, 4}};
    // A done count above 1 falls to 1, the cycle in progress, and the counter falls by the same
    // amount. So 3 and 5 become 1 and 3, keeping their distance of 2, while a done count of 0
    // leaves the counter at 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << " " << c.counter);
        job->m_state.cycleCount = c.done;
        job->m_interp.cyclesDone = c.counter;
        const std::vector<Frame> frames = exchange({0x5011, R"({"index":5})"});
        ASSERT_EQ(replies(frames).size(), 1u);
        EXPECT_EQ(replies(frames)[0].command, 0x5013);
        EXPECT_EQ(parse(replies(frames)[0].data),
                  parse(R"({"robot":1,"count":)" + std::to_string(c.wantDone) + R"(,"index":5})"));
        EXPECT_EQ(job->m_state.cycleCount.load(), c.wantDone);
        EXPECT_EQ(job->m_interp.cyclesDone.load(), c.wantCounter);
        EXPECT_EQ(job->m_state.cycleIndex.load(), 5);
    }
}

TEST_F(RunInfoTest, TheCountsAreAnsweredBesideARefusal)
{
    job->m_state.cycleCount = 2;
    job->m_interp.cyclesDone = 2;
    // The last row runs in multi-robot mode, so its request has to name the robot; the others rely
    // on the current one.
    const struct {
        int robotMode;
        const char* data;
        const char* refusal;
    } cases[] = {
        {0, "{", "Command [0x5011]Format error"},
        {0, R"({"index":-1})", "Command [0x5011]Param error"},
        {0, R"({"index":1.5})", "Command [0x5011]Param error"},
        {1, R"({"robot":1,"index":-2})", "Command [0x5011]Param error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ControllerState::get().m_robotMode = c.robotMode;
        const std::vector<Frame> frames = exchange({0x5011, c.data});
        EXPECT_EQ(refusal(frames), c.refusal);
        ASSERT_EQ(replies(frames).size(), 1u);
        // No limit has been accepted yet, so index 1 is the value the job started with.
        EXPECT_EQ(parse(replies(frames)[0].data), parse(R"({"robot":1,"count":2,"index":1})"));
    }
    // An accepted limit would have lowered this to 1, so 2 proves that the refusals did no rebase.
    EXPECT_EQ(job->m_interp.cyclesDone.load(), 2);

    // Multi-robot mode names its robot; a robot without a job manager gets no answer.
    ControllerState::get().m_robotMode = 1;
    std::vector<Frame> frames = exchange({0x5011, R"({"robot":1,"index":3})"});
    ASSERT_EQ(replies(frames).size(), 1u);
    // The same counts with a valid index: the count drops from 2 to 1 and the new limit is
    // answered.
    EXPECT_EQ(parse(replies(frames)[0].data), parse(R"({"robot":1,"count":1,"index":3})"));
    // In multi-robot mode the robot comes from the request. Text that cannot be parsed names none,
    // so only the refusal is sent.
    frames = exchange({0x5012, "{"});
    EXPECT_EQ(refusal(frames), "Command [0x5012]Format error");
    EXPECT_TRUE(replies(frames).empty());
}

// The servo-bus state is the start-up error flag: 0 after a clean start, 1 after an error.
TEST_F(RunInfoTest, TheServoBusStateIsTheStartUpErrorFlag)
{
    for (const int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        ControllerState::get().m_startupError = flag;
        const std::vector<Frame> frames = exchange({0x5042, ""});
        ASSERT_EQ(replies(frames).size(), 1u);
        EXPECT_EQ(replies(frames)[0].command, 0x5043);
        EXPECT_EQ(parse(replies(frames)[0].data), parse(flag ? R"({"servoConnect":1})" : R"({"servoConnect":0})"));
    }
    // Puts the global flag back, since the last pass leaves it at 1.
    ControllerState::get().m_startupError = 0;
}

}  // namespace
