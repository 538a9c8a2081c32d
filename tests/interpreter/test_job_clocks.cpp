// Job clocks on a virtual clock, with the clock task following the job's run state; and
// arithmetic on one global variable from two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/clock_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/var_runs.h"
#include "job_fixture.h"
#include "joblang/clock_commands.h"
#include "joblang/var_commands.h"
#include "jobs/controller.h"
#include "platform/os_clock.h"

using namespace testsupport;

namespace {

VarValue& global(const char* name)
{
    VarName n;
    EXPECT_TRUE(n.parse(name)) << name;
    return Controller::getInstance()->getGlobalVarSlot(n);
}

// Waits in real time, so that the virtual clock moves only where the test advances it.
template <typename F>
bool waitReal(F cond)
{
    for (int i = 0; i < 3000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

class JobClocks : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        os::installClock(&m_clock);
        resetTimeMsBase();
        host.rs.programRunStatus = JOB_RUNNING;
        m_run = std::make_shared<JobRun>(1, ".JBR", 0);
        // Totals outlive a stop; each case starts from zero.
        for (int id : {1, 2, 3, 32}) reset(id);
    }
    void TearDown() override
    {
        host.rs.programRunStatus = JOB_STOPPED;
        interp::clearJobClocks(1);
        interp::clearJobClocks(2);
        EXPECT_TRUE(waitReal([] { return !interp::jobClockTaskRunning(); }));
        os::installClock(nullptr);
        resetTimeMsBase();
    }

    // Checks and runs one clock line of the given run context; the check's answer.
    bool clock(int type, int id, const char* variable = "", JobRun* run = nullptr, int robot = 1)
    {
        ClkCommand command(type);
        command.ID = id;
        command.m_varname = variable;
        command.m_vartype = variable[0] == 'G' ? 1 : 0;
        CLKCmdRun step(command);
        JobRun& r = run ? *run : *m_run;
        if (!step.check(robot, r)) return false;
        step.run(robot, r);
        return true;
    }
    bool start(int id, const char* variable, JobRun* run = nullptr, int robot = 1)
    {
        return clock(126, id, variable, run, robot);
    }
    void stop(int id) { clock(127, id); }
    void reset(int id) { clock(128, id); }

    os::VirtualClock m_clock;
    std::shared_ptr<JobRun> m_run;
};

TEST_F(JobClocks, APauseIsNotCountedAndStopAndStartContinue)
{
    ASSERT_TRUE(start(1, "GD020"));
    EXPECT_TRUE(interp::jobClockTaskRunning());
    m_clock.advanceMs(500);
    host.rs.programRunStatus = JOB_PAUSED;
    ASSERT_TRUE(waitReal([] { return interp::jobClock(1).state == 1; }));
    m_clock.advanceMs(2000);
    host.rs.programRunStatus = JOB_RUNNING;
    ASSERT_TRUE(waitReal([] { return interp::jobClock(1).state == 2; }));
    m_clock.advanceMs(300);
    // While it runs the task writes the time so far.
    ASSERT_TRUE(waitReal([] { return global("GD020").toDouble() > 0.75; }));
    stop(1);
    EXPECT_DOUBLE_EQ(global("GD020").toDouble(), 0.8);
    EXPECT_EQ(interp::jobClock(1).state, 0);

    ASSERT_TRUE(start(1, "GD020"));
    m_clock.advanceMs(200);
    stop(1);
    EXPECT_DOUBLE_EQ(global("GD020").toDouble(), 1.0);

    reset(1);
    EXPECT_DOUBLE_EQ(global("GD020").toDouble(), 0.0);
    ASSERT_TRUE(start(1, "GD020"));
    m_clock.advanceMs(100);
    stop(1);
    EXPECT_DOUBLE_EQ(global("GD020").toDouble(), 0.1);
    EXPECT_TRUE(codes().empty());
}

TEST_F(JobClocks, OpenIdsAndVariablesAreRefusedAndClearingFreesThem)
{
    FakeRunHost second(2);
    second.rs.programRunStatus = JOB_RUNNING;
    auto otherRun = std::make_shared<JobRun>(2, ".JBR", 0);

    const int64_t opened = getTimeMs();
    ASSERT_TRUE(start(1, "GD021"));
    EXPECT_TRUE(start(1, "GD022", otherRun.get(), 2));
    EXPECT_TRUE(second.rs.quitJob.load());
    EXPECT_EQ(otherRun->curEntry_.load(), 0);
    EXPECT_EQ(codes(), std::vector<int>{MSG_CLOCK_ALREADY_OPEN});

    EXPECT_TRUE(start(2, "GD021"));
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), (std::vector<int>{MSG_CLOCK_ALREADY_OPEN, MSG_CLOCK_VARIABLE_SHARED}));
    host.rs.quitJob = false;

    // The refusals paused 200 ms each (on the virtual clock too).
    m_clock.advanceMs(400);
    const int64_t cleared = getTimeMs();
    host.rs.programRunStatus = JOB_STOPPED;
    interp::clearJobClocks(1);
    EXPECT_DOUBLE_EQ(global("GD021").toDouble(), static_cast<double>(cleared - opened) / 1000.0);
    EXPECT_EQ(interp::jobClock(1).state, 0);
    EXPECT_EQ(interp::jobClock(1).robot, 0);
    ASSERT_TRUE(start(1, "GD022", otherRun.get(), 2));
    EXPECT_EQ(interp::jobClock(1).robot, 2);
    second.rs.programRunStatus = JOB_STOPPED;
    interp::clearJobClocks(2);
    // Nothing open and no job followed: the task ends.
    EXPECT_TRUE(waitReal([] { return !interp::jobClockTaskRunning(); }));
}

TEST_F(JobClocks, ChecksRefuseOtherKindsAndIdsOutsideTheTable)
{
    EXPECT_FALSE(start(1, "I001"));
    EXPECT_FALSE(start(1, "GB001"));
    EXPECT_FALSE(start(0, "D001"));
    EXPECT_FALSE(start(33, "D001"));
    EXPECT_FALSE(clock(127, 33));
    EXPECT_FALSE(start(1, "D000"));
    EXPECT_EQ(codes(), (std::vector<int>{MSG_CLOCK_NEEDS_DOUBLE, MSG_CLOCK_NEEDS_DOUBLE, MSG_UNKNOWN_VARIABLE}));
    EXPECT_TRUE(start(32, "D001"));
    stop(32);
}

// A local clock whose run context is released while it is open writes nowhere.
TEST_F(JobClocks, AReleasedRunContextIsNotWritten)
{
    auto shortLived = std::make_shared<JobRun>(1, ".JBR", 0);
    ASSERT_TRUE(start(3, "D001", shortLived.get()));
    m_clock.advanceMs(100);
    ASSERT_TRUE(waitReal([&] { return shortLived->localVar(VarName("D001")).toDouble() > 0.05; }));
    shortLived.reset();
    m_clock.advanceMs(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(interp::jobClock(3).state, 2);
    interp::clearJobClocks(1);
    EXPECT_EQ(interp::jobClock(3).state, 0);
}

// A clock of a registered global background program follows the program's pause, not the
// job's run state, and stays open when the robot's run state is cleared.
TEST_F(JobClocks, AGlobalBackgroundProgramsClockFollowsThatProgram)
{
    auto background = std::make_shared<JobRun>(1, ".JBPG", 2);
    background->jobName_ = "bg";
    host.setGlobalProgram("bg", true);
    ASSERT_TRUE(start(2, "GD023", background.get()));
    host.rs.programRunStatus = JOB_STOPPED;
    m_clock.advanceMs(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(interp::jobClock(2).state, 2);
    background->pauseFlag_ = true;
    ASSERT_TRUE(waitReal([] { return interp::jobClock(2).state == 1; }));
    EXPECT_EQ(interp::jobClock(2).totalMs, 300);
    interp::clearJobClocks(1);
    EXPECT_EQ(interp::jobClock(2).state, 1);
    host.setGlobalProgram("bg", false);
    interp::clearJobClocks(1);
    EXPECT_EQ(interp::jobClock(2).state, 0);
}

// Two threads adding to one global variable lose no update.
TEST(NumOpConcurrency, TwoThreadsOnOneGlobalVariable)
{
    FakeRunHost first(1);
    FakeRunHost second(2);
    VarName name("GI090");
    Controller::getInstance()->setGlobalVar(name, 0);
    constexpr int kAdds = 20000;
    auto adder = [&](int robot) {
        OPCommand add(42);
        add.key = "GI090";
        add.desType = 0;
        add.desValue = "1";
        OPCmdRun step(add);
        JobRun run(robot, ".JBR", 0);
        for (int i = 0; i < kAdds; ++i) step.run(robot, run);
    };
    std::thread a(adder, 1);
    std::thread b(adder, 2);
    a.join();
    b.join();
    EXPECT_EQ(Controller::getInstance()->getGlobalVarSlot(name).toInt(), 2 * kAdds);
}

}  // namespace
