// The robot's follow flags and queues, the drive-vendor query, and the TCP linear-speed
// measurement with its two tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"
#include "joblang/var_value.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

// A job link that keeps what the robot's tasks write into global variables.
class VarRecordingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    // The robot's task thread writes here while the test thread polls wrote(), so both take the
    // mutex. A later write to the same name replaces the earlier one, so a test can assert the
    // latest value but not the history.
    bool setGlobalVar(const VarName& name, double value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        written[name.toString()] = value;
        return true;
    }
    // A name not written yet gives false, which lets waitFor poll it. Exact comparison is enough,
    // since 12.5 and 30.0 have exact binary forms and are copied, not computed.
    bool wrote(const std::string& name, double value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = written.find(name);
        return it != written.end() && it->second == value;
    }

    JobRunState state;
    std::mutex mutex;
    std::map<std::string, double> written;
};

using testsupport::waitFor;

// The controller state, the startup status and the robot table are shared by the whole process, so
// the destructor puts them back for the next test.
class RobotFollowTest : public ::testing::Test {
protected:
    RobotFollowTest() { ControllerState::get().m_controlCycleMs = 1; }
    ~RobotFollowTest() override
    {
        // Members are destroyed after this body, so the table has dropped its reference to the
        // robot before slaves, whose address the robot was given, goes away.
        installRobot(1, nullptr);
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    // Afterwards both the table and the caller hold a reference to the robot. Tests that count
    // references therefore take their baseline after this call.
    std::shared_ptr<Robot> robotInTable()
    {
        const RobotModelParam p = testsupport::simpleModelParam();
        auto robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves);
        robot->setJobLink(job);
        installRobot(1, robot);
        return robot;
    }

    testsupport::TempDir m_dir{true};
    SlaveManager slaves;
    std::shared_ptr<VarRecordingJob> job = std::make_shared<VarRecordingJob>();
};

TEST_F(RobotFollowTest, EndRequestOnlyWhileTheFollowRuns)
{
    std::shared_ptr<Robot> robot = robotInTable();
    FollowState& s = robot->followState();
    // A request made while no follow runs has to be dropped, not kept for a later one.
    robot->requestFollowEnd();
    EXPECT_FALSE(s.followEndRequest.load());
    s.followRunning = true;
    robot->requestFollowEnd();
    EXPECT_TRUE(s.followEndRequest.load());
}

TEST_F(RobotFollowTest, ClearFollowBuffersEmptiesAllSixQueues)
{
    std::shared_ptr<Robot> robot = robotInTable();
    FollowState& s = robot->followState();
    std::deque<double>* queues[] = {&s.followStartA, &s.followRunA, &s.followStopA,
                                    &s.followStartB, &s.followRunB, &s.followStopB};
    for (std::deque<double>* q : queues) q->assign(500, 1.5);
    // Filling the queues directly does not touch this separate counter, so it is set by hand to 6
    // x 500 = 3000.
    s.followPointCount = 3000;
    robot->clearFollowBuffers();
    for (std::deque<double>* q : queues) EXPECT_TRUE(q->empty());
    EXPECT_EQ(s.followPointCount.load(), 0);
}

TEST_F(RobotFollowTest, GiveSemFollowPostsOnce)
{
    std::shared_ptr<Robot> robot = robotInTable();
    robot->giveSemFollow();
    // The second give finds the semaphore at 1 and must not raise it to 2, or one event would
    // release two waits.
    robot->giveSemFollow();
    EXPECT_EQ(robot->semValue(semFollow), 1);
}

TEST_F(RobotFollowTest, HasDriveOfVendorLooksAtEachAxisFirstDrive)
{
    // Six drives of the 0x748 (1864) catalogue rows bound to the six axes.
    ASSERT_TRUE(slaves.setSlaveTypeVec_Ec(std::vector<std::string>(6, "DYNATRON_SERVO_R")));
    const RobotModelParam p = testsupport::simpleModelParam();
    Robot real(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves);
    ASSERT_TRUE(real.setAxisServoMap({1, 2, 3, 4, 5, 6}));
    // Simulated drives (map 0).
    Robot simulated(createRobotModel(p), testsupport::simpleRobotConfig(2), p, &slaves);
    ASSERT_TRUE(simulated.setAxisServoMap(std::vector<int>(6, 0)));
    // Read from the axis instead of written down, so the last two cases hold whatever number the
    // simulated drives report.
    const uint32_t simulatedVendor = simulated.axis(0)->getVendorID();

    struct Case {
        const Robot* robot;
        uint32_t vendor;
        bool expected;
    } cases[] = {{&real, 1864, true},
                 {&real, 153, false},
                 {&simulated, simulatedVendor, true},
                 {&simulated, 1864, simulatedVendor == 1864}};
    for (const Case& c : cases) EXPECT_EQ(c.robot->hasDriveOfVendor(c.vendor), c.expected) << c.vendor;
}

TEST(LinearVelTest, SamplesPrimeThenMeasure)
{
    // The rows share s and prev, so their order matters. 3-4-0 mm is 5 mm in 10 ms, 500 mm/s, and
    // the acceleration is (500 - 0) / 10 = 50 mm/s per ms. With an unchanged clock there is no
    // interval to divide by, so both values stay, yet the new position is taken over: otherwise
    // the next row would see 5 mm in 5 ms, 1000 mm/s, instead of 0. Teach mode zeroes the speed
    // but leaves the acceleration.
    struct Step {
        const char* what;
        bool measuring;
        LinearVelSample now;
        double vel;  // expected afterwards
        double acc;
    } steps[] = {
        {"teach mode reads 0", false, {true, 0, 0, 0, 1000}, 0.0, 0.0},
        {"first sample only primes", true, {true, 0, 0, 0, 1000}, 0.0, 0.0},
        {"3-4-0 mm in 10 ms", true, {true, 3, 4, 0, 1010}, 500.0, 50.0},
        {"clock stands still: kept", true, {true, 6, 8, 0, 1010}, 500.0, 50.0},
        {"standing in 5 ms", true, {true, 6, 8, 0, 1015}, 0.0, -100.0},
        {"teach mode again", false, {}, 0.0, -100.0},
        {"after teach mode: primes only", true, {true, 100, 0, 0, 2000}, 0.0, -100.0},
        {"z 2 mm in 4 ms", true, {true, 100, 0, 2, 2004}, 500.0, 125.0},
    };
    FollowState s;
    // Starts away from 0 so that the first row proves that teach mode writes the zero.
    s.linearVel = 77.0;
    LinearVelSample prev;
    for (const Step& st : steps) {
        updateLinearVel(s, prev, st.measuring, st.now);
        EXPECT_DOUBLE_EQ(s.linearVel.load(), st.vel) << st.what;
        EXPECT_DOUBLE_EQ(s.linearAcc.load(), st.acc) << st.what;
    }
}

TEST_F(RobotFollowTest, CalcLinearVelTaskReadsZeroInTeachModeAndEndsOnItsFlag)
{
    std::shared_ptr<Robot> robot = robotInTable();
    FollowState& s = robot->followState();
    ControllerState::get().m_teachState = MODE_TEACH;
    // With the job marked as running, teach mode alone has to make the speed read 0.
    job->state.programRunStatus = JOB_RUNNING;
    s.linearVel = 12.0;
    const long idleUses = robot.use_count();
    robot->startCalcLinearVelTask();
    // Checked without waiting, so the start call itself has to set the flag and not leave it to
    // the new task.
    EXPECT_TRUE(s.linearVelRunning.load());
    EXPECT_TRUE(waitFor([&] { return s.linearVel.load() == 0.0; }));
    EXPECT_EQ(robot.use_count(), idleUses + 1);  // the task holds the robot
    robot->startCalcLinearVelTask();  // runs already: no second task
    // Gives a wrongly started second task time to show up in the reference count.
    sleepMs(20);
    EXPECT_EQ(robot.use_count(), idleUses + 1);
    // Clearing the flag is the stop signal. The task gives up its reference as it ends, so the
    // count returns to the baseline.
    s.linearVelRunning = false;
    EXPECT_TRUE(waitFor([&] { return robot.use_count() == idleUses; }));
}

TEST_F(RobotFollowTest, SetLinearVelToVarCopiesTheSpeedUntilItsFlagClears)
{
    std::shared_ptr<Robot> robot = robotInTable();
    FollowState& s = robot->followState();
    s.linearVel = 12.5;
    const long idleUses = robot.use_count();
    robot->startSetLinearVelToVarTask(VarName("GD007"));
    EXPECT_TRUE(waitFor([&] { return job->wrote("GD007", 12.5); }));
    // A second value shows that the task keeps copying and does not stop after one write.
    s.linearVel = 30.0;
    EXPECT_TRUE(waitFor([&] { return job->wrote("GD007", 30.0); }));
    s.linearVelToVarRunning = false;
    EXPECT_TRUE(waitFor([&] { return robot.use_count() == idleUses; }));
}

TEST_F(RobotFollowTest, TasksEndWhenTheRobotLeavesTheTable)
{
    std::shared_ptr<Robot> robot = robotInTable();
    const long idleUses = robot.use_count();
    robot->startCalcLinearVelTask();
    robot->startSetLinearVelToVarTask(VarName("GD001"));
    EXPECT_EQ(robot.use_count(), idleUses + 2);
    installRobot(1, nullptr);
    // The baseline includes the table's reference. Removing the robot drops that one and makes
    // both tasks give up theirs, which leaves one less than the baseline.
    EXPECT_TRUE(waitFor([&] { return robot.use_count() == idleUses - 1; }));
    // Read as soon as the count has fallen, so the tasks must clear their flags before they
    // release the robot.
    EXPECT_FALSE(robot->followState().linearVelRunning.load());
    EXPECT_FALSE(robot->followState().linearVelToVarRunning.load());
}

TEST_F(RobotFollowTest, RobotOutsideTheTableStartsNoTask)
{
    const RobotModelParam p = testsupport::simpleModelParam();
    auto robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves);
    robot->startCalcLinearVelTask();
    robot->startSetLinearVelToVarTask(VarName("GD001"));
    EXPECT_FALSE(robot->followState().linearVelRunning.load());
    EXPECT_FALSE(robot->followState().linearVelToVarRunning.load());
    // Only the test's own reference is left, so neither start call kept the robot.
    EXPECT_EQ(robot.use_count(), 1);
}

}  // namespace
