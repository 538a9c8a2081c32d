// Starting the external-axis follow task and what the follow instructions do on the robot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"
#include "joblang/var_value.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "motion/follow_output.h"
#include "motion/follow_task.h"
#include "pendant_recorder.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "test_robot_step_support.h"
#include "wait_for.h"

namespace {

using testsupport::waitFor;

// Exercises the follow task at two depths. The first fixture checks when a task may start and how
// the follow instructions set, wait on and clear the flags in FollowState. The second adds a
// thread in the role of the control cycle, which takes the points the task has queued and records
// the external axis target, so that whole speed curves can be checked. Tasks run on threads of
// their own, so results are polled with waitFor instead of read at once. Both fixtures put the
// robot into the robot table, and on teardown wait for the tasks to let go of it before the
// members are destroyed.
class FollowTaskTest : public ::testing::Test {
protected:
    FollowTaskTest()
    {
        // At 1 ms per cycle, a wait counted in control cycles lasts as many milliseconds: 200
        // cycles are 200 ms.
        ControllerState::get().m_controlCycleMs = 1;
        robot->setJobLink(job);
        // A follow task starts only for a robot that is in the table.
        installRobot(1, robot);
    }
    ~FollowTaskTest() override
    {
        // No task may outlive the drives the robot is bound to.
        follow().linearVelRunning = false;
        follow().linearVelToVarRunning = false;
        // The table gives up its reference first; otherwise the count awaited below could not fall
        // to 1.
        installRobot(1, nullptr);
        // A count of 1 means that only the fixture still holds the robot, so no task is left using
        // it.
        waitFor([&] { return robot.use_count() == 1 && !follow().followRunning.load(); });
        ControllerState::get().resetToDefaults();
    }

    FollowState& follow() { return robot->followState(); }
    // The follow task has ended: nothing queued, both drained flags set.
    bool endedAsStopped()
    {
        const FollowState& s = follow();
        // followRunning is tested first, so the queues are not looked at while the flag still
        // reports a task.
        return !s.followRunning.load() && !s.followEndRequest.load() && s.followDrainedA.load() &&
               s.followDrainedB.load() && s.followStartA.empty() && s.followStartB.empty();
    }

    // Declared before robot, which is built on it, so that it is destroyed after the robot.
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
        // Raised by hand with no task behind it, so the loop also has to lower it by hand at its
        // end.
        s.followRunning = c.running;
        s.followDrainedA = false;  // a started task sets it when it ends
        robot->setServoState(c.servoState);
        EXPECT_EQ(startFollowTask(*robot, 0, 0.0, 0, 1.0), c.started) << c.what;
        if (c.started) {
            EXPECT_TRUE(waitFor([&] { return endedAsStopped(); })) << c.what;
        } else {
            // Gives a wrongly started task time to show itself: on ending it would set
            // followDrainedA, which is checked below.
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
    // A refused start must not leave the flag up, because a raised flag blocks later starts.
    EXPECT_FALSE(follow().followRunning.load());
}

// The first number of each instruction is the follow axis counted from 1, and it is stored less
// one: GEARIN with 1 and 2 gives group 0.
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
        // Lowered so that endedAsStopped can become true only through the task started in this
        // pass.
        follow().followDrainedB = false;
        c.start(*robot);
        EXPECT_EQ(follow().followGroup.load(), c.group) << c.what;
        EXPECT_TRUE(waitFor([&] { return endedAsStopped(); })) << c.what;
    }
    follow().linearVelRunning = false;  // EXTMOV FOLLOW started the speed measurement
}

// With no task to take it, a stored end request would simply stay up.
TEST_F(FollowTaskTest, EndGearInWithoutATaskLeavesTheEndRequestClear)
{
    gearInEnd(*robot);
    EXPECT_FALSE(follow().followEndRequest.load());
    EXPECT_EQ(robot->semValue(semFollow), 1);
    // While a task runs the request is set.
    follow().followRunning = true;
    gearInEnd(*robot);
    EXPECT_TRUE(follow().followEndRequest.load());
    // No task exists to lower the flag, and the destructor waits for it to fall.
    follow().followRunning = false;
}

TEST_F(FollowTaskTest, EndExtMovWaitsForTheDrainedQueues)
{
    FollowState& s = follow();
    s.linearVelRunning = true;
    s.followDrainedA = false;
    std::atomic<bool> returned{false};
    // extMovEnd blocks until the queues are drained, so it runs on its own thread while the test
    // plays the cycle side.
    std::thread end([&] {
        extMovEnd(*robot);
        returned = true;
    });
    sleepMs(300);  // beyond the 200 control cycles of the first wait
    EXPECT_FALSE(returned.load());
    // The speed measurement is stopped before the wait for the queues, not after it.
    EXPECT_FALSE(s.linearVelRunning.load());
    s.followDrainedA = true;  // the cycle side has output the queues
    EXPECT_TRUE(waitFor([&] { return returned.load(); }));
    // The checks above are EXPECT, so the join is reached even when one fails; destroying a
    // joinable std::thread would end the process.
    end.join();
}

// followDrainedB stays false throughout, so extMovEnd can return only because it gives up. Each
// pass assigns all three flags, leaving exactly one raised.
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
    // Counts the references of the fixture and the table. The speed tasks hold further ones, so a
    // return to this number shows that they have ended, whereas the cleared flags show only that
    // they were asked to.
    const long idleUses = robot.use_count();
    readLinearStart(*robot, VarName("GD002"));
    EXPECT_TRUE(follow().linearVelRunning.load());
    EXPECT_TRUE(follow().linearVelToVarRunning.load());
    readLinearEnd(*robot);
    EXPECT_TRUE(waitFor([&] { return robot.use_count() == idleUses; }));
}

}  // namespace

namespace {

// A robot with one external axis that follows; the cycle's follow output runs on a thread
// of its own, one value per millisecond.
class ParamRobot : public Robot {
public:
    using Robot::Robot;
    // Opens the protected parameters so that the fixture can set the speed range of the external
    // axis.
    RobotParams& mutableParams() { return m_params; }
};

// Counts the calls and stops nothing. The counters are atomic because the follow task calls from
// its own thread while the test polls them.
class StopCountingJob : public steptest::CountingJob {
public:
    int robotJobStop() override { return ++stops; }
    void jobClear() override { ++clears; }
    std::atomic<int> stops{0}, clears{0};
};

// The cycle thread is not started by the constructor: tests that end in the task itself, before
// any output matters, run without it.
class FollowRunTest : public ::testing::Test {
protected:
    FollowRunTest()
    {
        ControllerState::get().m_controlCycleMs = 1;
        const RobotModelParam p = testsupport::simpleModelParam(6, 1);
        robot =
            std::make_shared<ParamRobot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 1), p, &slaves);
        // The robot is constructed directly to get a ParamRobot, so its drive output is
        // initialised here by hand.
        robot->driveOutput().init(p);
        // Six robot axes and one external axis, all without a drive, so the actual position stays
        // at 0.
        robot->setAxisServoMap(std::vector<int>(7, 0));
        JointParam& lim = robot->mutableParams().externalAxes[0].joint;
        // The range lets the speed of 100 used for the curves pass and makes 600 too fast.
        lim.RatedVel = 500;
        lim.DeRatedVel = -500;
        robot->setJobLink(job);
        installRobot(1, robot);
        job->state.programRunStatus = JOB_RUNNING;
    }
    ~FollowRunTest() override
    {
        job->state.programRunStatus = JOB_STOPPED;
        robot->requestFollowEnd();
        // The cycle thread is stopped only after this wait, so queued points can still be output
        // while the task winds down.
        waitFor([&] { return !robot->followState().followRunning.load(); });
        stopCycle();
        installRobot(1, nullptr);
        waitFor([&] { return robot.use_count() == 1; });
        ControllerState::get().resetToDefaults();
    }
    void startCycle()
    {
        m_cycle = std::thread([this] {
            while (!m_stop) {
                outputFollowValue(*robot, false);
                // Takes the target and clears the mark in one step, so a target is recorded once
                // and a cycle without a new one adds nothing.
                if (robot->driveOutput().targetPending.exchange(false)) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    // Index 6 is the first external axis, behind the six robot axes.
                    m_values.push_back(robot->driveOutput().cycleTarget[6]);
                }
                sleepMs(1);
            }
        });
    }
    void stopCycle()
    {
        m_stop = true;
        // Tests that never started the cycle have no thread to join.
        if (m_cycle.joinable()) m_cycle.join();
    }
    // Returns a copy, so a test can index it while the cycle thread goes on appending.
    std::vector<double> values()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_values;
    }
    bool valuesAtLeast(size_t n)
    {
        return waitFor([&] { return values().size() >= n; }, 10000);
    }

    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::shared_ptr<ParamRobot> robot;
    std::shared_ptr<StopCountingJob> job = std::make_shared<StopCountingJob>();
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<double> m_values;
    std::thread m_cycle;
};

TEST_F(FollowRunTest, ConstantSpeedRampsUpInItsFirstBlockThenAdvancesBlockByBlock)
{
    startCycle();
    ASSERT_TRUE(startMoveFollow(*robot, 100.0));
    ASSERT_TRUE(valuesAtLeast(400));
    const std::vector<double> v = values();
    // From rest at acceleration 1 per ms: 100^2 / (2 * 1 * 1000) = 5 in the first block, then
    // 100 * 100 * 0.001 = 10 per block, one value per cycle and no step back.
    EXPECT_NEAR(v[99], 5.0, 1e-9);
    EXPECT_NEAR(v[199], 15.0, 1e-9);
    EXPECT_NEAR(v[299], 25.0, 1e-9);
    for (size_t k = 1; k < 400; ++k) {
        EXPECT_GE(v[k], v[k - 1]) << k;
        // The blocks' ramps overshoot the follow speed a little where they join.
        EXPECT_LT(v[k] - v[k - 1], 0.11) << k;
    }
    // Taken in the middle of the third block, away from the joins, where the step is exactly 100 *
    // 0.001 = 0.1.
    EXPECT_NEAR(v[250] - v[249], 0.1, 1e-9);
    // A second start while it runs does nothing.
    EXPECT_FALSE(startMoveFollow(*robot, 50.0));
}

TEST_F(FollowRunTest, PauseRampsDownToRestAndTheResumeStartsFromTheActualPosition)
{
    startCycle();
    ASSERT_TRUE(startMoveFollow(*robot, 100.0));
    // 250 values are two and a half blocks, so the pause comes at full speed, well after the
    // starting ramp.
    ASSERT_TRUE(valuesAtLeast(250));
    // Raised before the status changes, so that a task that sees the pause can find the request as
    // well.
    robot->followState().followDecelRequest = true;
    job->state.programRunStatus = JOB_PAUSED;
    // The ramp is output and the queues dropped.
    ASSERT_TRUE(waitFor([&] {
        const FollowState& s = robot->followState();
        // Held while the queues are read, because the task and the cycle thread both change them.
        std::lock_guard<std::mutex> lock(robot->followState().queueLock);
        return s.followPointCount.load() == 0 && s.followStartB.empty() && s.followStopB.empty();
    }));
    // Lets the last values arrive before the length is taken: n is used below as the index of the
    // first value after the resume.
    sleepMs(50);
    const std::vector<double> v = values();
    ASSERT_GT(v.size(), 280u);
    const size_t n = v.size();
    // At rest at the end of the ramp, and it only slowed down on the way.
    EXPECT_NEAR(v[n - 1], v[n - 2], 1e-3);
    // Compares neighbouring steps: none may be larger than the one before it, apart from rounding.
    for (size_t k = n - 30; k < n; ++k) EXPECT_LE(v[k] - v[k - 1], v[k - 1] - v[k - 2] + 1e-9) << k;
    // The task lives through the pause, so setting the job status back is enough to resume.
    EXPECT_TRUE(robot->followState().followRunning.load());
    // Resumed: a first block from where the axis stands (0 on this robot without drives).
    job->state.programRunStatus = JOB_RUNNING;
    ASSERT_TRUE(valuesAtLeast(n + 100));
    const std::vector<double> w = values();
    // The curve starts again near 0 instead of continuing from where the ramp ended.
    EXPECT_LT(std::fabs(w[n]), 0.01);
    // One full block after the resume, with the same ramp from rest as at the first start: 100^2 /
    // (2 * 1 * 1000) = 5.
    EXPECT_NEAR(w[n + 99], 5.0, 1e-9);
}

TEST_F(FollowRunTest, ASpeedBeyondTheAxisStopsAndClearsTheJob)
{
    // The start itself succeeds, since the speed is checked only inside the task.
    ASSERT_TRUE(startMoveFollow(*robot, 600.0));
    // The task ends its run before it stops and clears the job.
    ASSERT_TRUE(waitFor([&] {
        return !robot->followState().followRunning.load() && job->stops.load() >= 1 && job->clears.load() >= 1;
    }));
    EXPECT_EQ(job->stops.load(), 1);
    EXPECT_EQ(job->clears.load(), 1);
    EXPECT_EQ(speedLimit.load(), 0xE0080006u + 6u);
    // Named as axis 7, the first external axis.
    int reports = 0;
    for (const testsupport::SentMessage& m : pendant.messages()) {
        // Other messages may be recorded too; only this code is counted.
        if (m.record.code != 0x2613) continue;
        ++reports;
        EXPECT_EQ(m.record.robot, 1);
        EXPECT_EQ(m.record.param, std::vector<int>{7});
    }
    EXPECT_EQ(reports, 1);
    // A global that the fixture does not restore, so it would carry over into later tests.
    speedLimit = SPEED_NOOVERLIMIT;
}

// Bad arguments do not make the start fail: the task starts, finds them and ends without queuing a
// point. With one external axis only group 0 is valid.
TEST_F(FollowRunTest, BadFollowArgumentsEndTheTaskAtOnce)
{
    struct Case {
        const char* what;
        int mode;
        double value;
        int group;  // follow axis
    } cases[] = {
        {"mode 3", 3, 10.0, 0},
        {"mode -1", -1, 10.0, 0},
        {"follow axis beyond the external axes", 1, 10.0, 1},
        {"NaN speed", 1, std::nan(""), 0},
    };
    for (const Case& c : cases) {
        robot->followState().followGroup = c.group;
        ASSERT_TRUE(startFollowTask(*robot, c.mode, c.value, 0, 1.0)) << c.what;
        // Also needed before the next pass, since a start is refused while a task runs.
        EXPECT_TRUE(waitFor([&] { return !robot->followState().followRunning.load(); })) << c.what;
        EXPECT_EQ(robot->followState().followPointCount.load(), 0) << c.what;
    }
    robot->followState().followGroup = 0;
}

}  // namespace
