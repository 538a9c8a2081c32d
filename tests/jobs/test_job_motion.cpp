// A job of joint and linear moves from its start request to the drives: the run hands each
// move to its calculation task, the planner fills the ring, the simulated-drive cycle plays it
// out, and the pendant sees the executed lines in order.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "../motion/test_motion_calc_fixture.h"
#include "ethercat/servo_axis.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/job_run.h"
#include "job_test_support.h"
#include "joblang/robot_pos.h"
#include "jobs/background_programs.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "robot/drive_output.h"
#include "robot/robot_table.h"

namespace {

// A robot on simulated drives; the job side's servo switching is left to the test.
class DriveRobot : public Robot {
public:
    using Robot::Robot;
    // A fixed value, which the test of the robot's facts reads back.
    int getServoState() const override { return 3; }
    void Man_Beg() override {}
    void Man_End() override {}
    // Opens the parameters to the fixture, which sets the joint limits after the robot is built.
    RobotParams& mutableParams() { return m_params; }
};

const char* kPositions =
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n";

// Wraps the instructions in a complete job text with both positions. Each line of the body must
// end with a newline, because END follows directly.
std::string jobFile(const std::string& body)
{
    return std::string("//DIR\n//JOB\n//NAME main\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n") +
           kPositions +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

class JobMotion : public ::testing::Test {
protected:
    // Sets up the global state, then the robot, then the job, and links the two to each other. The
    // drive thread comes last, when all it works on is in place.
    JobMotion() : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        ControllerState::get().m_robotSum = 1;
        StartupStatus::get().robotsReady = true;
        // No hardware is asked: every robot's drive state reads as enabled.
        setServoDriveStateSource([](Robot&) { return DRIVE_STATE_OPERATION_ENABLED; });
        const ModelFileParam p = motiontest::armParam();
        robot = std::make_shared<DriveRobot>(createRobotModel(p), motiontest::armConfig(), p, &slaves);
        robot->setAxisServoMap(std::vector<int>(6, 0));
        motiontest::applyJointLimits(robot->mutableParams(), p);
        // The largest step per control cycle is the axis speed times 0.002 s, the 2 ms cycle set
        // above. The two values must be changed together.
        for (size_t i = 0; i < 6; ++i)
            robot->driveOutput().maxMotorStep[i] = p.axes[i].RatedVel * p.axes[i].MaxRotSpeed * 0.002;
        robot->Robot_Group_State = RUN_STOPPED;
        // Moves run at their programmed speed.
        robot->setRunSpeedStage(100);
        installRobot(1, robot);
        job = std::make_shared<RobotJob>(1);
        job->setRobot(robot);
        robot->setJobLink(job);
        robotJobs[0] = job;
        job->createJobFolder();
        cycle = std::thread([this] { simulateRobotRunLoop(&stopCycle); });
    }
    // The cycle thread is stopped and joined before the robot is taken out, since it may still be
    // working on it. The global state then goes back to its defaults for the next test.
    ~JobMotion() override
    {
        stopCycle = true;
        cycle.join();
        robot->setJobLink(nullptr);
        job->setRobot(nullptr);
        robotJobs[0].reset();
        installRobot(1, nullptr);
        setServoDriveStateSource(nullptr);
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }

    // Starts the job and waits up to 30 seconds for it to finish; false means that the time ran
    // out.
    bool runToEnd(const std::string& name)
    {
        JobStartRequest r(1, name, ".JBR");
        r.index = 1;
        ctl.startRobotJobTask(r);
        return jobtest::waitFor(
            [this] {
                // A stopped status alone would not do, as the job is also stopped before its run
                // begins. The start task, the live tasks and the cycle task must have ended too.
                return !ctl.startJobTaskActive(1) && job->liveTasks.load() == 0 && !job->cycleRunTask.busy() &&
                       job->m_state.programRunStatus.load() == JOB_STOPPED;
            },
            30000);
    }

    // Collects the line numbers from the pendant's frames in the order they were sent. A frame is
    // a decimal code, a space and a JSON text, so the text begins after the six characters of the
    // prefix.
    std::vector<int> shownLines()
    {
        std::vector<int> out;
        for (const std::string& f : pendant.frames()) {
            if (f.compare(0, 6, "13569 ") != 0) continue;  // 0x3501
            Json::Value v;
            Json::Reader().parse(f.substr(6), v);
            out.push_back(v["num"].asInt());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the temporary directory, declared first, outlives
    // the objects that use its files.
    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    Controller ctl;
    std::shared_ptr<DriveRobot> robot;
    std::shared_ptr<RobotJob> job;
    std::atomic<bool> stopCycle{false};
    std::thread cycle;
};

}  // namespace

TEST(TeachMoveTarget, AnglesAreConvertedForTheCalculation)
{
    // Coordinate type 1 wants the last three values in radians: with unit 0, 90 becomes pi/2 and
    // the first three stay as they are, while unit 1 changes nothing. Type 0 wants degrees: with
    // unit 1, pi/2 becomes 90.
    struct Case {
        int coordType, unit;
        std::vector<double> in, out;
    } cases[] = {
        {1, 0, {100, 0, 50, 90, 0, 180}, {100, 0, 50, M_PI / 2, 0, M_PI}},
        {1, 1, {100, 0, 50, 1.5, 0, 3}, {100, 0, 50, 1.5, 0, 3}},
        {0, 0, {90, -45, 0, 0, 0, 0}, {90, -45, 0, 0, 0, 0}},
        {0, 1, {M_PI / 2, 0, 0, 0, 0, 0}, {90, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const JointVector v =
            RobotJob::makeTargetVector(c.in.data(), static_cast<int>(c.in.size()), c.coordType, c.unit);
        ASSERT_EQ(v.size(), static_cast<int>(c.out.size()));
        for (int i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i], c.out[static_cast<size_t>(i)], 1e-12) << "coord " << c.coordType << " unit " << c.unit;
    }
}

TEST_F(JobMotion, JointAndLinearMovesReachTheDrivesAndEveryLineIsShown)
{
    ASSERT_TRUE(testsupport::writeFile("job/R1/main.JBR", jobFile("MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                                  "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                                                  "TIMER T = 0.01\n")));
    ASSERT_TRUE(runToEnd("main"));

    // Every line is shown once in order, and the end of the cycle shows the first again.
    JobRun run(1, ".JBR", 0);
    ASSERT_TRUE(run.openJob("main"));
    std::vector<int> seq;
    // The expected numbers are taken from the same job file, loaded a second time, so the test
    // does not depend on how long the file's header is.
    for (int i = 0; i < run.runSize(); ++i) seq.push_back(run.entry(i)->seqNum);
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));

    // The drives stand at the last target.
    const double target[6] = {5, 25, 35, 40, 50, 60};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robot->axis(i)->getActPos(), target[i], 0.01) << "axis " << i;
    // No segment may be left over once the drives have arrived.
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);
}

TEST_F(JobMotion, RunsReadTheRobotsFactsInOneRecordAndTheDefaultsWithoutARobot)
{
    // The value 7 differs from the 120 used without a robot, so the check can tell a value read
    // from the robot from a default.
    robot->setHalfStopCycles(7);
    const RunRobotFacts facts = job->robotFacts();
    EXPECT_EQ(facts.axisNum, robot->robotAxisNum());
    EXPECT_EQ(facts.cartesianNum, robot->cartesianNum());
    EXPECT_EQ(facts.stopRampCycles, 7);
    EXPECT_EQ(facts.servoState, 3);
    EXPECT_EQ(facts.runState, RUN_STOPPED);
    EXPECT_EQ(facts.name, robot->name());

    // A job manager whose robot is gone plans for six axes and a full stop ramp.
    job->setRobot(nullptr);
    const RunRobotFacts none = job->robotFacts();
    // The facts are held in a local copy, so the robot can go back before they are checked.
    job->setRobot(robot);
    EXPECT_EQ(none.axisNum, 6);
    EXPECT_EQ(none.cartesianNum, 6);
    EXPECT_EQ(none.stopRampCycles, 120);
    EXPECT_EQ(none.servoState, 0);
    EXPECT_EQ(none.runState, RUN_POWER_OFF);
    EXPECT_TRUE(none.name.empty());
}

TEST_F(JobMotion, StreamedPieceRunsThroughItsTaskToTheDrives)
{
    ContinuePoint origin, target;
    origin.timeStamp = 1000;
    target.timeStamp = 1040;
    const double to[6] = {2, 1, -1, 0.5, 0, 1};
    // The joint values start at index 7 of the point, here and in the generated move below.
    for (int i = 0; i < 6; ++i) target.pos[7 + i] = to[i];
    // Value counts the points cannot hold are refused before a task starts.
    EXPECT_EQ(job->startTeachContinueTask(origin, target, 0), -1);
    EXPECT_EQ(job->startTeachContinueTask(origin, target, 8), -1);
    // Takes one free segment for the piece by hand. The last check of this test expects the count
    // back at 6, so the segment must be released after it is played.
    ASSERT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
    ASSERT_EQ(job->startTeachContinueTask(origin, target, 6), 0);
    // The calculation signals its end through this semaphore. The length of the segment is read
    // only after that, when it is complete.
    ASSERT_TRUE(jobtest::waitFor([this] { return sem_trywait(robot->ringSem(semCalcDone)) == 0; }, 5000));
    // 40 ms between the stamps: (40 + 0.5) / 1000 s is 20 cycles of 2 ms.
    EXPECT_EQ(robot->segmentRing().Snap_AglSeqPtr[0].length(), 20u);
    ASSERT_TRUE(jobtest::waitFor([this] { return job->liveTasks.load() == 0 && !robot->robotRunning.load(); }, 5000));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robot->axis(i)->getActPos(), to[i], 0.01) << "axis " << i;
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
}

// One generated MOVJ runs without a job file, and a job that runs refuses it.
TEST_F(JobMotion, AGeneratedMoveRunsWithoutAJobFile)
{
    RobotPos pos;
    const double to[6] = {12, 18, 33, 35, 45, 55};
    for (int i = 0; i < 6; ++i) pos.data[7 + i] = to[i];
    // The status is set to running by hand, so the first request meets a busy job and must leave
    // no generated command behind.
    job->m_state.programRunStatus = JOB_RUNNING;
    ctl.runMoveInstruction(1, 1, pos, 50, 50, 50);
    EXPECT_TRUE(job->noFileCommands.empty());
    // The start task must be over before the status goes back to stopped; otherwise it could still
    // find a stopped job and run the move that was to be refused.
    ASSERT_TRUE(jobtest::waitFor([this] { return !ctl.startJobTaskActive(1); }, 5000));
    job->m_state.programRunStatus = JOB_STOPPED;

    ctl.runMoveInstruction(1, 1, pos, 50, 50, 50);
    // First waits for the run to begin. Without this step the next wait, which looks for a stopped
    // job, could succeed before anything had moved.
    ASSERT_TRUE(jobtest::waitFor([this] { return job->m_state.programRunStatus.load() != JOB_STOPPED; }, 5000));
    ASSERT_TRUE(jobtest::waitFor(
        [this] {
            return !ctl.startJobTaskActive(1) && job->liveTasks.load() == 0 && !job->cycleRunTask.busy() &&
                   job->m_state.programRunStatus.load() == JOB_STOPPED;
        },
        30000));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robot->axis(i)->getActPos(), to[i], 0.01) << "axis " << i;
    EXPECT_TRUE(job->noFileCommands.empty());
}

// A global background program moves the robot beside an idle job; its task's stack is
// measured over MOVJ, MOVL and PRINTMSG.
TEST_F(JobMotion, ABackgroundProgramMovesTheRobotWithinItsStack)
{
    ASSERT_TRUE(testsupport::writeFile("job/R1/bg.JBPG", jobFile("MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                                                 "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                                                 "PRINTMSG #moved $GI001#\n")));
    ASSERT_TRUE(job->startOneGlobalPthread("bg"));
    ASSERT_TRUE(jobtest::waitFor([this] { return !job->hasAnyGlobalPthread() && job->liveTasks.load() == 0; }, 30000));
    // The program can end while its last moves are still being played out, so the positions are
    // read only when no segment is left.
    ASSERT_TRUE(jobtest::waitFor([this] { return robot->getMotionSegmentCount() == 0; }, 10000));
    const double target[6] = {5, 25, 35, 40, 50, 60};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robot->axis(i)->getActPos(), target[i], 0.01) << "axis " << i;
    // The pendant must get no executed lines from a background program, unlike from the main job.
    EXPECT_TRUE(shownLines().empty());
    const size_t used = interp::pthreadStackHighWater();
    std::printf("background task stack high-water mark: %zu bytes\n", used);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A value above zero shows that the stack was measured at all. The upper bound keeps at least
    // a quarter of the task's stack free.
    EXPECT_GT(used, 0u);
    EXPECT_LT(used, static_cast<size_t>(TaskInfos::pthreadRun.stackSize) * 3 / 4);
#endif
}
