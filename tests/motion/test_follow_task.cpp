// Starting the external-axis follow task and what the follow instructions do on the robot.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"
#include "joblang/var_value.h"
#include "motion/follow_task.h"
#include "robot/follow_state.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "test_robot_step_support.h"
#include "wait_for.h"

namespace {

using testsupport::waitFor;

class FollowTaskTest : public ::testing::Test {
protected:
    FollowTaskTest()
    {
        ControllerState::get().m_controlCycleMs = 1;
        robot->setJobLink(job);
        installRobot(1, robot);
    }
    ~FollowTaskTest() override
    {
        // No task may outlive the drives the robot is bound to.
        follow().linearVelRunning = false;
        follow().linearVelToVarRunning = false;
        installRobot(1, nullptr);
        waitFor([&] { return robot.use_count() == 1 && !follow().followRunning.load(); });
        ControllerState::get().resetToDefaults();
    }

    FollowState& follow() { return robot->followState(); }
    // The follow task has ended: nothing queued, both drained flags set.
    bool endedAsStopped()
    {
        const FollowState& s = follow();
        return !s.followRunning.load() && !s.followEndRequest.load() && s.followDrainedA.load() &&
               s.followDrainedB.load() && s.followStartA.empty() && s.followStartB.empty();
    }

    SlaveManager slaves;
    std::shared_ptr<Robot> robot = steptest::makeRobot(slaves);
    std::shared_ptr<steptest::CountingJob> job = std::make_shared<steptest::CountingJob>();
};

TEST_F(FollowTaskTest, StartsOnlyWhenIdleAndTheServoIsNotInError)
{
    struct Case {
        const char* what;
        bool running;
        int servoState;
        bool started;
    } cases[] = {
        {"idle, servo on", false, 3, true},
        {"idle, servo off", false, 0, true},
        {"follow runs", true, 3, false},
        {"servo error", false, 2, false},
    };
    for (const Case& c : cases) {
        FollowState& s = follow();
        s.followRunning = c.running;
        s.followDrainedA = false;  // a started task sets it when it ends
        robot->setServoState(c.servoState);
        EXPECT_EQ(startFollowTask(*robot, 0, 0.0, 0, 1.0), c.started) << c.what;
        if (c.started) {
            EXPECT_TRUE(waitFor([&] { return endedAsStopped(); })) << c.what;
        } else {
            sleepMs(30);
            EXPECT_EQ(s.followRunning.load(), c.running) << c.what;
            EXPECT_FALSE(s.followDrainedA.load()) << c.what;
        }
        s.followRunning = false;
    }
}

TEST_F(FollowTaskTest, RobotOutsideTheTableStartsNoTask)
{
    installRobot(1, nullptr);
    EXPECT_FALSE(startMoveFollow(*robot, 10.0));
    EXPECT_FALSE(follow().followRunning.load());
}

TEST_F(FollowTaskTest, InstructionStartsSetTheGroupAndStartTheTask)
{
    struct Case {
        const char* what;
        void (*start)(Robot&);
        int group;  // 0-based, as stored
    } cases[] = {
        {"EXTMOV CONST", [](Robot& r) { extMovConstStart(r, 2, 30.0); }, 1},
        {"EXTMOV FOLLOW", [](Robot& r) { extMovFollowStart(r, 3, 0.5); }, 2},
        {"GEARIN", [](Robot& r) { gearInStart(r, 1, 2, 1.5); }, 0},
    };
    for (const Case& c : cases) {
        follow().followDrainedB = false;
        c.start(*robot);
        EXPECT_EQ(follow().followGroup.load(), c.group) << c.what;
        EXPECT_TRUE(waitFor([&] { return endedAsStopped(); })) << c.what;
    }
    follow().linearVelRunning = false;  // EXTMOV FOLLOW started the speed measurement
}

TEST_F(FollowTaskTest, EndGearInWithoutATaskLeavesTheEndRequestClear)
{
    gearInEnd(*robot);
    EXPECT_FALSE(follow().followEndRequest.load());
    EXPECT_EQ(robot->semValue(semFollow), 1);
    // While a task runs the request is set.
    follow().followRunning = true;
    gearInEnd(*robot);
    EXPECT_TRUE(follow().followEndRequest.load());
    follow().followRunning = false;
}

TEST_F(FollowTaskTest, EndExtMovWaitsForTheDrainedQueues)
{
    FollowState& s = follow();
    s.linearVelRunning = true;
    s.followDrainedA = false;
    std::atomic<bool> returned{false};
    std::thread end([&] {
        extMovEnd(*robot);
        returned = true;
    });
    sleepMs(300);  // beyond the 200 control cycles of the first wait
    EXPECT_FALSE(returned.load());
    EXPECT_FALSE(s.linearVelRunning.load());
    s.followDrainedA = true;  // the cycle side has output the queues
    EXPECT_TRUE(waitFor([&] { return returned.load(); }));
    end.join();
}

TEST_F(FollowTaskTest, EndExtMovGivesUpOnCancelOrJobStop)
{
    struct Case {
        const char* what;
        bool cancel;
        bool stopRequest;
        bool speedChangePending;
    } cases[] = {{"tasks cancelled", true, false, false},
                 {"job stopping", false, true, false},
                 {"speed change waiting", false, false, true}};
    for (const Case& c : cases) {
        follow().followDrainedB = false;
        robot->cancelRobotTask = c.cancel;
        job->state.stopRequest = c.stopRequest;
        job->state.speedAdjusting = c.speedChangePending;
        const int64_t t0 = getTimeMs();
        extMovEnd(*robot);
        EXPECT_LT(getTimeMs() - t0, 2000) << c.what;
    }
    robot->cancelRobotTask = false;
    job->state.stopRequest = false;
    job->state.speedAdjusting = false;
}

TEST_F(FollowTaskTest, EndReadLinearClearsBothSpeedTasks)
{
    FollowState& s = follow();
    s.linearVelRunning = true;
    s.linearVelToVarRunning = true;
    readLinearEnd(*robot);
    EXPECT_FALSE(s.linearVelRunning.load());
    EXPECT_FALSE(s.linearVelToVarRunning.load());
    EXPECT_EQ(robot->semValue(semFollow), 1);
}

TEST_F(FollowTaskTest, ReadLinearStartsBothSpeedTasks)
{
    const long idleUses = robot.use_count();
    readLinearStart(*robot, VarName("GD002"));
    EXPECT_TRUE(follow().linearVelRunning.load());
    EXPECT_TRUE(follow().linearVelToVarRunning.load());
    readLinearEnd(*robot);
    EXPECT_TRUE(waitFor([&] { return robot.use_count() == idleUses; }));
}

}  // namespace
