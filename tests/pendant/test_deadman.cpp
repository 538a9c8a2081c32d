#include "pendant/deadman.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "command_channel_fixture.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"

using namespace pendanttest;

namespace {

class DeadmanTest : public CommandChannelTest {
protected:
    void SetUp() override
    {
        CommandChannelTest::SetUp();
        robots.addRobots(1);
        ASSERT_TRUE(DeadmanSupervisor::get().startServoOnTask());
        ASSERT_TRUE(DeadmanSupervisor::get().startServoOffTask());
    }

    // What the dispatcher does with a release event.
    static void release()
    {
        ControllerState& state = ControllerState::get();
        if (!state.m_deadmanOffArmed) return;
        state.m_deadmanOffArmed = false;
        DeadmanSupervisor::get().deadmanOffHandle();
    }

    // Presses and waits until the servo-on has completed (it is then handed to a release).
    bool pressAndWaitForServoOn()
    {
        const int before = DeadmanSupervisor::get().servoOnCount();
        deadmanOnHandle();
        return waitUntil([&] { return DeadmanSupervisor::get().servoOnCount() > before; }, 5000);
    }

    // The robot jogs (its jog not yet finished) with a job running.
    void jogWithARunningJob()
    {
        robots.at(1).jogFinished = false;
        robots.at(1).runState = 2;
        robots.at(1).motionKind = 1;
        robots.at(1).jobRunStatus = 2;
    }

    bool armed() { return ControllerState::get().deadmanPressArmed == 1 && ControllerState::get().m_deadmanOffArmed; }

    int count(const std::string& call)
    {
        int n = 0;
        for (const std::string& c : robots.callsCopy()) n += c == call ? 1 : 0;
        return n;
    }
};

TEST_F(DeadmanTest, PressAndReleaseGiveOneServoOnOneServoOffAndTheStateFrame)
{
    startChannel();
    PendantClient client;
    connect(client);
    const int offsBefore = DeadmanSupervisor::get().servoOffCount();
    for (int i = 0; i < 3; ++i) deadmanOnHandle();
    EXPECT_EQ(deadmanStateValue(), 1);
    ASSERT_TRUE(waitUntil([&] { return robots.called("manBeg(1)"); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release();
    release();
    ASSERT_TRUE(waitUntil([&] { return DeadmanSupervisor::get().servoOffCount() > offsBefore; }, 5000));
    const Frame state = client.readFrame();
    EXPECT_EQ(state.command, CMD_DEADMAN_STATE);
    EXPECT_EQ(state.data, "{\"deadman\":0}\n");
    EXPECT_TRUE(framesBeforeProbe(client).empty());
    EXPECT_EQ(count("manBeg(1)"), 1);
    EXPECT_EQ(count("manEnd(1)"), 1);
    EXPECT_TRUE(armed());
    EXPECT_EQ(deadmanStateValue(), 0);
}

TEST_F(DeadmanTest, AReleaseBeforeTheServoOnCompletedOnlyReArmsTheRelease)
{
    robots.manBegDelayMs = 400;
    // The count runs on over the tests: an earlier one's servo-on must not pass for this one.
    const int before = DeadmanSupervisor::get().servoOnCount();
    deadmanOnHandle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    release();
    EXPECT_TRUE(ControllerState::get().m_deadmanOffArmed);
    EXPECT_EQ(ControllerState::get().deadmanPressArmed, 0);
    ASSERT_TRUE(waitUntil([&] { return DeadmanSupervisor::get().servoOnCount() > before; }, 5000));
    EXPECT_FALSE(robots.called("manEnd(1)"));
    // The robot status task repeats the release: this one finds the completed servo-on.
    release();
    ASSERT_TRUE(waitUntil([&] { return robots.called("manEnd(1)"); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return armed(); }, 5000));
}

TEST_F(DeadmanTest, OutsideTeachModeQueuedRequestsAreDropped)
{
    robots.manBegDelayMs = 300;
    deadmanOnHandle();
    ASSERT_TRUE(waitUntil([&] { return robots.called("manBeg(1)"); }, 5000));
    ControllerState::get().m_teachState = 2;
    release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(robots.called("manEnd(1)"));
    // A press in run mode reaches the task, which drops it.
    ControllerState::get().deadmanPressArmed = 1;
    robots.clearCalls();
    deadmanOnHandle();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(robots.called("manBeg(1)"));
}

TEST_F(DeadmanTest, ServoOffWaitsForTheJogAndClearsARunningJob)
{
    ASSERT_TRUE(pressAndWaitForServoOn());
    jogWithARunningJob();
    robots.clearCalls();
    release();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(robots.callsCopy().empty());
    robots.at(1).jogFinished = true;
    ASSERT_TRUE(waitUntil([&] { return armed(); }, 5000));
    EXPECT_EQ(robots.callsCopy(),
              (std::vector<std::string>{"setRunState(1,1)", "manEnd(1)", "jobClear(1)", "jobClearRunStatus(1)",
                                        "setRunState(1,0)", "pauseLocalBackgroundPrograms(1)"}));
}

// A mode switch while the servo-off waits for the jog has stopped, cleared and powered off
// by itself: the servo-off leaves the robot and the job after it alone, even with teach mode
// back, and still hands the deadman back.
TEST_F(DeadmanTest, AfterAModeSwitchTheServoOffLeavesTheRobotAlone)
{
    const std::vector<std::vector<int>> switchesTo = {{2}, {2, 0}};
    for (const std::vector<int>& modes : switchesTo) {
        SCOPED_TRACE(modes.size());
        ControllerState::get().setTeachState(0);
        ASSERT_TRUE(pressAndWaitForServoOn());
        jogWithARunningJob();
        robots.clearCalls();
        const int reads = robots.statusReads;
        release();
        // In its wait for the jog.
        ASSERT_TRUE(waitUntil([&] { return robots.statusReads > reads; }, 5000));
        for (int mode : modes) ControllerState::get().setTeachState(mode);
        robots.at(1).jogFinished = true;
        ASSERT_TRUE(waitUntil([&] { return armed(); }, 5000));
        EXPECT_TRUE(robots.callsCopy().empty());
        EXPECT_EQ(robots.at(1).jobRunStatus, 2);
    }
}

TEST_F(DeadmanTest, AStoppedJobIsLeftAndAPausedRunStateStaysWithoutJobMotion)
{
    ASSERT_TRUE(pressAndWaitForServoOn());
    robots.at(1).runState = 3;
    robots.at(1).motionKind = 0;
    robots.clearCalls();
    release();
    ASSERT_TRUE(waitUntil([&] { return armed(); }, 5000));
    EXPECT_EQ(robots.callsCopy(), (std::vector<std::string>{"manEnd(1)", "pauseLocalBackgroundPrograms(1)"}));
}

TEST_F(DeadmanTest, JogKeepAliveThatRunsOutStopsTheJogOnlyWithoutARefresh)
{
    PendantJog::get().setStopped(1, false);
    ControllerState::get().resetToDefaults();
    ASSERT_NE(createTask(TaskInfos::dotMoveTimerTask, dotMoveTimerTask, nullptr), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PendantJog::get().setKeepAliveTicks(DOT_MOVE_KEEP_JOGGING);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(PendantJog::get().stopped(1));
    // The release is given before the flag is set: once the flag shows, the release is there.
    ASSERT_TRUE(waitUntil([&] { return PendantJog::get().stopped(1); }, 5000));
    EXPECT_EQ(sem_trywait(PendantJog::get().releaseSem()), 0);

    // A jog stopped from the pendant ends the task quietly.
    PendantJog::get().setStopped(1, false);
    ASSERT_NE(createTask(TaskInfos::dotMoveTimerTask, dotMoveTimerTask, nullptr), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_FALSE(PendantJog::get().stopped(1));
}

}  // namespace
