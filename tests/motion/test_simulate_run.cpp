// The bus-cycle entry: which robots are stepped and in which order, the dynamics hooks, and
// the simulated-drive task that runs the cycle without a bus.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "motion/cycle.h"
#include "pendant_recorder.h"
#include "platform/os_clock.h"
#include "robot/robot_table.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

using namespace steptest;

namespace {

class CycleEntryTest : public ::testing::Test {
protected:
    CycleEntryTest() : m_dir(true)
    {
        // Mode 2 is run mode, and the 2 ms control cycle is what the simulated task is timed
        // against. Robots-ready is the gate that the first test closes.
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        StartupStatus::get().robotsReady = true;
    }
    ~CycleEntryTest() override
    {
        // Global pointers are cleared before the members go: the dynamics object lives on a test's
        // stack, and the robots in the table use the fixture's drives and jobs.
        installCycleDynamics(nullptr);
        for (int n = 1; n <= MAX_ROBOT_NUM; ++n) installRobot(n, nullptr);
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }
    std::shared_ptr<Robot> addRobot(int number, int type = 1)
    {
        std::shared_ptr<Robot> r = makeRobot(slaves, number, type);
        // The fixture owns the jobs, so the shared pointer gets a deleter that does nothing. Robot
        // number n uses jobs[n - 1], so numbers run from 1 to MAX_ROBOT_NUM.
        r->setJobLink(std::shared_ptr<IRobotJob>(&jobs[number - 1], [](IRobotJob*) {}));
        r->Robot_Group_State = RUN_STOPPED;
        installRobot(number, r);
        return r;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    CountingJob jobs[MAX_ROBOT_NUM];
};

// Each stepped robot sends its pending target: a target left pending marks a skipped robot.
bool stepped(Robot& r) { return !r.driveOutput().targetPending.load(); }

TEST_F(CycleEntryTest, RobotsReadyClearStepsNothing)
{
    ControllerState::get().m_robotSum = 1;
    std::shared_ptr<Robot> r = addRobot(1);
    r->driveOutput().setCycleTargetAxis(0, 1.0);
    StartupStatus::get().robotsReady = false;
    EXPECT_EQ(robotCycleCallback(), 0);
    EXPECT_FALSE(stepped(*r));
    EXPECT_NEAR(driveTarget(*r, 0), 0.0, COUNT_DEG);
    StartupStatus::get().robotsReady = true;
    robotCycleCallback();
    EXPECT_TRUE(stepped(*r));
    // The drive holds whole encoder counts and 1 degree is about 364.09 of them, hence a tolerance
    // of one count instead of equality.
    EXPECT_NEAR(driveTarget(*r, 0), 1.0, COUNT_DEG);
}

TEST_F(CycleEntryTest, UnusableSlotsAreSkippedAndTheOthersStepped)
{
    ControllerState::get().m_robotSum = 4;
    std::shared_ptr<Robot> plain = addRobot(1);
    std::shared_ptr<Robot> unbound = addRobot(2);
    ASSERT_FALSE(unbound->setAxisServoMap({}));  // not every axis has a drive
    std::shared_ptr<Robot> noJob = addRobot(3);
    noJob->setJobLink(nullptr);
    // Robot 4 is usable and stands after the two unusable slots, so it shows that a skipped robot
    // does not end the loop.
    std::shared_ptr<Robot> last = addRobot(4);
    for (auto* r : {plain.get(), unbound.get(), noJob.get(), last.get()}) r->driveOutput().setCycleTargetAxis(0, 1.0);
    robotCycleCallback();
    EXPECT_TRUE(stepped(*plain));
    EXPECT_FALSE(stepped(*unbound));
    EXPECT_FALSE(stepped(*noJob));
    EXPECT_TRUE(stepped(*last));
}

TEST_F(CycleEntryTest, OnlyTheConfiguredRobotCountIsVisited)
{
    ControllerState::get().m_robotSum = 1;
    std::shared_ptr<Robot> first = addRobot(1);
    std::shared_ptr<Robot> second = addRobot(2);
    first->driveOutput().setCycleTargetAxis(0, 1.0);
    second->driveOutput().setCycleTargetAxis(0, 1.0);
    robotCycleCallback();
    EXPECT_TRUE(stepped(*first));
    EXPECT_FALSE(stepped(*second));
}

// Records the hook calls; answers from its settings.
class FakeDynamics : public CycleDynamics {
public:
    int recordingMode() const override { return recording; }
    bool collisionDetect() const override { return collision; }
    bool collisionRestart() const override { return restart; }
    bool torqueFeedback() const override { return torque; }
    bool identificationRunning() const override { return identification; }
    bool dragTeaching() const override { return drag; }
    void recordCycleData() override { calls.push_back("record"); }
    // Keeps a count per window, which sampleCount hands back to the cycle; the velocity estimate
    // depends on it. w must lie in 0 to 2, the size of counts.
    void sampleJointPos(int w) override
    {
        calls.push_back("sample" + std::to_string(w));
        ++counts[w];
    }
    int sampleCount(int w) const override { return counts[w]; }
    void calcJointVelAcc() override { calls.push_back("velacc"); }

    int recording = 0;
    bool collision = false, restart = false, torque = false, identification = false, drag = false;
    int counts[3] = {0, 0, 0};
    std::vector<std::string> calls;
};

struct HookCase {
    const char* name;
    // 0 is teach, 1 is remote and 2 is run.
    int mode;  // operating mode
    // 2 is running and 1 is paused; the drag rows use 0.
    int jobStatus;  // of the current job
    int recording;
    bool collision, restart, torque, identification, drag;
    std::vector<std::string> calls;
};

// Window 0 is sampled for collision detection outside teach mode, and for torque feedback or
// identification in teach mode; window 1 for a restart while the job is paused, outside teach
// mode; window 2 for dragging in teach mode. Recording takes place in teach mode but not in run
// mode. A row expects the calls of one cycle, so none reaches the three samples that bring velacc.
const HookCase hookCases[] = {
    {"TeachCollisionOnlyNotSampled", 0, 2, 0, true, false, false, false, false, {}},
    {"RunCollisionSampled", 2, 2, 0, true, false, false, false, false, {"sample0"}},
    {"RemoteCollisionSampled", 1, 2, 0, true, false, false, false, false, {"sample0"}},
    {"TeachIdentificationSampled", 0, 2, 0, false, false, false, true, false, {"sample0"}},
    {"TeachTorqueFeedbackSampled", 0, 2, 0, false, false, true, false, false, {"sample0"}},
    {"TeachRecording", 0, 2, 1, false, false, false, false, false, {"record"}},
    {"RunRecordingNotRecorded", 2, 2, 1, false, false, false, false, false, {}},
    {"PausedRestartWindow", 2, 1, 0, false, true, false, false, false, {"sample1"}},
    {"PausedRestartNeverInTeach", 0, 1, 0, false, true, false, false, false, {}},
    {"RunningRestartNotSampled", 2, 2, 0, false, true, false, false, false, {}},
    {"TeachDragWindow", 0, 0, 0, false, false, false, false, true, {"sample2"}},
    {"RunNoDragWindow", 2, 0, 0, false, false, false, false, true, {}},
};

class DynamicsHookTest : public CycleEntryTest, public ::testing::WithParamInterface<HookCase> {};

TEST_P(DynamicsHookTest, WindowsFollowModeAndJobStatus)
{
    const HookCase& c = GetParam();
    ControllerState::get().m_teachState = c.mode;
    ControllerState::get().m_robotSum = 1;
    ControllerState::get().m_robotNumber = 1;
    std::shared_ptr<Robot> r = addRobot(1);
    jobs[0].state.programRunStatus = c.jobStatus;
    FakeDynamics dyn;
    dyn.recording = c.recording;
    dyn.collision = c.collision;
    dyn.restart = c.restart;
    dyn.torque = c.torque;
    dyn.identification = c.identification;
    dyn.drag = c.drag;
    installCycleDynamics(&dyn);
    // The first cycle runs with every setting in place but robotRunning still false. The same call
    // after setting it must give the row's list, so the flag is what opens the hooks.
    robotCycleCallback();
    EXPECT_TRUE(dyn.calls.empty()) << "not running: no hooks";
    r->robotRunning = true;
    robotCycleCallback();
    EXPECT_EQ(dyn.calls, c.calls);
}

// The row's name becomes part of the test name, so it has to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, DynamicsHookTest, ::testing::ValuesIn(hookCases),
                         [](const ::testing::TestParamInfo<HookCase>& i) { return std::string(i.param.name); });

TEST_F(CycleEntryTest, VelocityIsEstimatedWhenTheWindowHoldsThreeSamples)
{
    ControllerState::get().m_robotSum = 1;
    std::shared_ptr<Robot> r = addRobot(1);
    jobs[0].state.programRunStatus = 2;
    FakeDynamics dyn;
    dyn.collision = true;
    installCycleDynamics(&dyn);
    r->robotRunning = true;
    for (int c = 0; c < 4; ++c) robotCycleCallback();
    // counts 1, 2, 3, 4: only the third sample is followed by the estimate
    EXPECT_EQ(dyn.calls, (std::vector<std::string>{"sample0", "sample0", "sample0", "velacc", "sample0"}));
}

// The dynamics serve robot 1: one sample per cycle however many robots are stepped, taken
// only while robot 1 outputs motion, with robot 1's job.
TEST_F(CycleEntryTest, DynamicsHooksRunOncePerCycleForRobotOne)
{
    ControllerState::get().m_teachState = 2;
    ControllerState::get().m_robotSum = 2;
    ControllerState::get().m_robotNumber = 2;
    std::shared_ptr<Robot> r1 = addRobot(1);
    std::shared_ptr<Robot> r2 = addRobot(2);
    jobs[0].state.programRunStatus = 2;
    // Robot 2's job is paused and restart is on, so using its job instead of robot 1's would give
    // sample1. The current robot number is 2 for the same reason: it must not choose the robot
    // that is served.
    jobs[1].state.programRunStatus = 1;
    FakeDynamics dyn;
    dyn.collision = true;
    dyn.restart = true;
    installCycleDynamics(&dyn);
    r2->robotRunning = true;
    robotCycleCallback();
    EXPECT_TRUE(dyn.calls.empty()) << "robot 2 alone moves: no samples";
    r1->robotRunning = true;
    robotCycleCallback();
    robotCycleCallback();
    // Two cycles with both robots moving give two samples; sampling per stepped robot would give
    // four.
    EXPECT_EQ(dyn.calls, (std::vector<std::string>{"sample0", "sample0"}));
}

TEST_F(CycleEntryTest, SimulatedTaskPlaysASegmentAtTheControlCycle)
{
    ControllerState::get().m_robotSum = 2;
    std::shared_ptr<Robot> r1 = addRobot(1);
    std::shared_ptr<Robot> r2 = addRobot(2);
    // Point 29 is the last, so axis 0 ends at 0.0 + 0.1 x 29 = 2.9 on robot 1 and at 5.0 + 2.9 =
    // 7.9 on robot 2.
    planSegment(*r1, 30, 0.0, 0.1);
    planSegment(*r2, 30, 5.0, 0.1);
    os::VirtualClock clock;
    // The clock is installed before the thread starts and removed after it has joined, because the
    // task runs on it and it is local to this test.
    os::installClock(&clock);
    const int64_t start = clock.monotonicMs();
    std::atomic<bool> stop{false};
    std::thread task([&] { simulateRobotRunLoop(&stop); });
    // This wait is in real time and ends after 20000 sleeps of 1 ms, at least 20 s, so a segment
    // that never finishes fails the assertions below instead of waiting forever.
    for (int i = 0; i < 20000 && (jobs[0].doneReports.load() == 0 || jobs[1].doneReports.load() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    task.join();
    os::installClock(nullptr);
    // These assertions can leave the test early, so they come after the join: destroying a thread
    // that is still joinable ends the program.
    ASSERT_EQ(jobs[0].doneReports.load(), 1);
    ASSERT_EQ(jobs[1].doneReports.load(), 1);
    EXPECT_NEAR(driveActual(*r1, 0), 2.9, COUNT_DEG);
    EXPECT_NEAR(driveActual(*r2, 0), 7.9, COUNT_DEG);
    // One cycle per control cycle of virtual time: 30 points took at least 30 x 2 ms.
    EXPECT_GE(clock.monotonicMs() - start, 60);
}

}  // namespace
