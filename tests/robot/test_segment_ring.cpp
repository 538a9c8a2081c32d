// The motion-segment ring: queries, failed-plan handling, pushed sequences, error report and
// the planner/cycle hand-over across real threads.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "pendant_recorder.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

// Drives the six-slot ring of motion segments of a Robot from both ends. The planning side takes a
// free slot, opens the segment at the write index, appends one point per axis and commits it;
// takeCyclePoint() stands in for the control cycle and reads one point across the axes. Semaphores
// carry the shared state: a free slot is taken before planning and given back once its segment has
// been output, while a second count tells how many segments are planned. The last two tests run
// the ends on separate threads, and a parameterised suite checks the message made from the global
// limit cells.
class SegmentRingTest : public ::testing::Test {
protected:
    // The cycle time is in place before the robot is built, because the point counts expected
    // below rest on it: at 2 ms the stop length N is 60 points.
    explicit SegmentRingTest(int cycleMs = 2) : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = cycleMs;
        ControllerState::get().m_teachState = 2;
        const ModelFileParam p = testsupport::simpleModelParam();
        robot.reset(new Robot(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves));
    }
    ~SegmentRingTest() override
    {
        // The robot goes first, so that its destructor still runs with the controller state the
        // test used. The limit cells are process-wide and would otherwise reach the next test.
        robot.reset();
        ControllerState::get().resetToDefaults();
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
    }

    // Plans one segment of n points; point k of axis i is base + k + i * 0.25.
    void plan(size_t n, double base = 0.0, int axes = 6)
    {
        // Takes a free slot without blocking. With none left the call just fails and planning goes
        // on, so a test must not plan more segments than the ring holds.
        sem_trywait(robot->ringSem(semFreeSegments));  // as the job thread does
        // The slot stays open until the commit. It is reset only when the axis count differs,
        // since the constructor already shapes each slot for six axes.
        MotionSegment& seg = robot->beginPlannedSegment();
        if (seg.axisCount() != axes) seg.reset(axes);
        // With base 0, point 2 of axis 5 is 2 + 5 * 0.25 = 3.25, so a mixed-up axis or point shows
        // in the value.
        for (size_t k = 0; k < n; ++k)
            for (int i = 0; i < axes; ++i)
                seg.queues[static_cast<size_t>(i)]->push_back(base + static_cast<double>(k) + i * 0.25);
        robot->commitPlannedSegment();
    }

    // Sets the states directly, because setRunStateRunning() leaves a freshly built robot in
    // RUN_POWER_OFF.
    void startRunning()
    {
        robot->Robot_Group_State = RUN_RUNNING;
        robot->MotionState = 1;
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::unique_ptr<Robot> robot;
};

TEST_F(SegmentRingTest, ConstructedRingIsEmptyWithTheInitialSemaphoreCounts)
{
    // The 6 is the free-slot count: an empty ring offers all its slots, and planning a segment
    // takes one.
    const int expected[RING_SEM_COUNT] = {1, 1, 0, 0, 0, 6, 0, 0};
    for (int i = 0; i < RING_SEM_COUNT; ++i) EXPECT_EQ(robot->semValue(static_cast<RingSem>(i)), expected[i]) << i;
    EXPECT_EQ(robot->writeIndex(), 0);
    EXPECT_EQ(robot->readIndex(), 0);
    for (MotionSegment& s : robot->segmentRing().Snap_AglSeqPtr) {
        EXPECT_EQ(s.axisCount(), 6);
        EXPECT_EQ(s.length(), 0u);
    }
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
}

TEST_F(SegmentRingTest, RemainPointNumDependsOnRunningAndIndexes)
{
    EXPECT_EQ(robot->getCurSegmentRemainPointNum(), 0);
    robot->robotRunning = true;
    // Running with nothing planned gives -1, which a caller can tell from the 0 of a robot that is
    // not running.
    EXPECT_EQ(robot->getCurSegmentRemainPointNum(), -1);
    plan(10);
    startRunning();
    double out[6];
    robot->takeCyclePoint(out, 6);
    EXPECT_EQ(robot->getCurSegmentRemainPointNum(), 9);
    // The nine points are still in the ring, but the running flag is looked at first and the
    // answer is 0.
    robot->robotRunning = false;
    EXPECT_EQ(robot->getCurSegmentRemainPointNum(), 0);
}

TEST_F(SegmentRingTest, BufferedPointsCountCurrentAndNextTwoSegments)
{
    EXPECT_EQ(robot->getBufferedPointNum(), 0u);
    EXPECT_EQ(robot->bufferedCounts(), (std::array<unsigned, 3>{{0, 0, 0}}));
    EXPECT_FALSE(robot->checkBufferedPointsOverLimit(true));
    EXPECT_FALSE(robot->checkBufferedPointsOverLimit(false));

    plan(100);
    startRunning();
    double out[6];
    for (int i = 0; i < 10; ++i) robot->takeCyclePoint(out, 6);
    EXPECT_EQ(robot->getBufferedPointNum(), 90u);
    EXPECT_FALSE(robot->checkBufferedPointsOverLimit(true));
    EXPECT_FALSE(robot->checkBufferedPointsOverLimit(false));
    // The current segment has 90 points left, and the next two add 50 and 20. The 7 points of the
    // fourth segment are left out, so the sum is 160.
    plan(50);
    plan(20);
    plan(7);
    EXPECT_EQ(robot->getBufferedPointNum(), 160u);
    EXPECT_EQ(robot->bufferedCounts(), (std::array<unsigned, 3>{{90, 50, 20}}));
    // Four counted: the three cached counts make the total; the limit is 2N + 11 at PL 0.
    EXPECT_TRUE(robot->checkBufferedPointsOverLimit(true));  // 160 > 131
    // The counts are the same as in the line before; only the flag differs, and with false the
    // limit is not reported as exceeded.
    EXPECT_FALSE(robot->checkBufferedPointsOverLimit(false));
}

TEST_F(SegmentRingTest, EnoughPointsForStop)
{
    EXPECT_FALSE(robot->enoughPointsForStop());
    // A lone counted segment is enough whatever its length, so one point passes although it is far
    // below the limit of 131.
    plan(1);
    EXPECT_TRUE(robot->enoughPointsForStop());  // one counted segment, one point
    // A segment with another axis count cannot continue the current one. Its 200 points are not
    // added, which leaves 1 against 131.
    plan(200, 0.0, 7);  // different axis count
    EXPECT_FALSE(robot->enoughPointsForStop());  // only the current single point counts
    // A new robot brings back an empty ring with six-axis slots. The old one is destroyed before
    // its successor is built, so the two never share the slave manager.
    robot.reset();
    const ModelFileParam p = testsupport::simpleModelParam();
    robot.reset(new Robot(createRobotModel(p), testsupport::simpleRobotConfig(), p, &slaves));
    plan(100);
    plan(100);
    startRunning();
    double out[6];
    robot->takeCyclePoint(out, 6);
    EXPECT_TRUE(robot->enoughPointsForStop());  // 99 + 100 >= 131 with equal axis counts
}

TEST_F(SegmentRingTest, WrongStopRampsTheRunningSegment)
{
    // N = 60 at 2 ms; 1000 points, 100 already output.
    plan(1000);
    startRunning();
    double out[6];
    for (int i = 0; i < 100; ++i) robot->takeCyclePoint(out, 6);
    ASSERT_EQ(robot->popNum.load(), 100);
    // The failed plan is the slot at the write index; make it the one being output.
    MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[0];
    // wrongStop() rewrites the queues in place, so the planned path is copied first. Output points
    // stay in the queue, hence index k still means the k-th planned point after 100 have been
    // taken.
    std::vector<std::vector<double>> before(6);
    for (int i = 0; i < 6; ++i)
        for (size_t k = 0; k < 1000; ++k)
            before[static_cast<size_t>(i)].push_back(seg.queues[static_cast<size_t>(i)]->at(k));
    // Reopen the slot as the failed plan (write index back on it, one counted segment).
    robot->resetMotionCounters();
    // Stands for the count a plan in progress holds. popNum keeps its 100 through the counter
    // reset, and the lengths expected below depend on that.
    sem_post(robot->ringSem(semAglSeqPtrInfo));
    robot->wrongStop();
    EXPECT_EQ(robot->getMotionSegmentCount(), 1);
    for (int i = 0; i < 6; ++i) {
        const PointQueue& q = *seg.queues[static_cast<size_t>(i)];
        // The path is kept up to popNum + N + 10 = 170 points, the last 60 of them are dropped,
        // leaving 110, and 120 ramp points are appended: 230 in all.
        ASSERT_EQ(q.size(), 110u + 120u);
        for (size_t k = 0; k < 110; ++k) EXPECT_EQ(q.at(k), before[static_cast<size_t>(i)][k]);
        // The ramp starts exactly on the first dropped point, 110, and ends near the last dropped
        // one, 169. It covers the way of 60 points in 120, which is how the axes slow down without
        // leaving the path.
        EXPECT_DOUBLE_EQ(q.at(110), before[static_cast<size_t>(i)][110]);
        EXPECT_NEAR(q.at(229), before[static_cast<size_t>(i)][169], 0.05);
    }
}

TEST_F(SegmentRingTest, WrongStopAtTheRampThreshold)
{
    // With N = 60, 240 points are 4N and just enough for the ramp. One point fewer and the segment
    // is emptied and no longer counted.
    struct Case {
        size_t points;
        int countAfter;
    } cases[] = {{240, 1}, {239, 0}};
    for (const Case& c : cases) {
        robot->resetMotionCounters();
        // Opening the segment already counts it. It is left uncommitted on purpose, as wrongStop()
        // deals with the plan still open at the write index.
        MotionSegment& seg = robot->beginPlannedSegment();
        // Both cases start from empty queues, whatever ramp the case before left in the slot.
        seg.reset(6);
        for (size_t k = 0; k < c.points; ++k)
            for (auto& q : seg.queues) q->push_back(static_cast<double>(k));
        robot->wrongStop();
        EXPECT_EQ(robot->getMotionSegmentCount(), c.countAfter) << c.points;
        // popNum 0: kept to N + 10 = 70, N dropped, 2N appended: 130.
        EXPECT_EQ(seg.length(), c.countAfter ? 130u : 0u) << c.points;
    }
}

TEST_F(SegmentRingTest, PushedSequenceFillsTheLastFreeSlotOnly)
{
    std::vector<ExternalPoint> seq(3, ExternalPoint{{1, 2, 3, 4, 5, 6}});
    // Five plans leave one of the six slots free, so the first push fits and the second does not.
    for (int i = 0; i < 5; ++i) plan(10);
    robot->Robot_Group_State = RUN_STOPPED;
    EXPECT_TRUE(robot->pushExternalPointSeq(seq));
    EXPECT_EQ(robot->getMotionSegmentCount(), 6);
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    EXPECT_EQ(robot->MotionState.load(), 1);
    EXPECT_EQ(robot->segmentRing().Snap_AglSeqPtr[5].length(), 3u);
    // Queue 3 holds the fourth axis, whose value is 4 in each of the three pushed points.
    EXPECT_EQ(robot->segmentRing().Snap_AglSeqPtr[5].queues[3]->at(2), 4.0);
    const int w = robot->writeIndex();
    // A refused push must leave no trace: a moved write index or count would make the cycle run a
    // slot nobody filled.
    EXPECT_FALSE(robot->pushExternalPointSeq(seq));
    EXPECT_EQ(robot->writeIndex(), w);
    EXPECT_EQ(robot->getMotionSegmentCount(), 6);
}

TEST_F(SegmentRingTest, RunStateRunningOnlyFromStopped)
{
    // The robot starts in RUN_POWER_OFF, and the call must not lift it out of there.
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
    robot->setRunState(RUN_STOPPED);
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    EXPECT_EQ(robot->MotionState.load(), 1);
    EXPECT_TRUE(robot->startMark.load());
    robot->setRunState(RUN_PAUSED);
    // A paused robot is let back into running here with restartMark set.
    robot->restartMark = true;
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
}

// The job values the ring reads: the run status and the stop request of a pause.
class PausableJob : public IRobotJob {
public:
    // Hands out a reference to the test's own state, so a change to job->state is what the robot
    // sees at its next read, without linking the job again.
    const JobRunState& jobRunState() const override { return state; }
    std::string mainProgramName() const override { return {}; }
    ContinueRunRecord continueRunRecord() const override { return {}; }
    JobRunState state;
};

// A pause taken while a move is planned: the plan's count and commit must not set the robot
// running (it ran the whole move under a paused status); a stopped robot takes the motion as a
// paused one, a re-plan of a speed change leaves it alone, and once the job goes on the old
// rule holds again.
TEST_F(SegmentRingTest, AMotionPlannedUnderAPauseStaysPaused)
{
    auto job = std::make_shared<PausableJob>();
    robot->setJobLink(job);
    job->state.programRunStatus = JOB_PAUSED;
    job->state.stopRequest = true;
    // The mark that takes a paused robot back to running in the test before. Here the job's pause
    // has to win over it.
    robot->restartMark = true;

    robot->setRunState(RUN_STOPPED);
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);
    // The motion is remembered as planned instead of started, and startMark is set all the same.
    EXPECT_EQ(robot->MotionState.load(), MOTION_PLANNED);
    EXPECT_TRUE(robot->startMark.load());
    // A second call finds the robot already paused and must not push it on into running.
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);

    robot->setRunState(RUN_STOPPED);
    job->state.speedAdjustType = 4;
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    job->state.speedAdjustType = 0;

    // The ring's own end, with a plan counted meanwhile, keeps the pause as well.
    sem_trywait(robot->ringSem(semFreeSegments));
    robot->setRunState(RUN_PAUSED);
    // Only axis 0 gets its point, so the plan is caught half done: it is counted but not
    // committed.
    robot->beginPlannedSegment().queues[0]->push_back(1.0);
    EXPECT_TRUE(robot->planInProgress());
    // The open plan counts as a segment, so the ring is not empty and the motion is not ended.
    EXPECT_FALSE(robot->endMotionIfRingEmpty());
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);
    // The other five axes catch up before the commit, so that the queues of the segment are
    // equally long.
    for (int i = 1; i < 6; ++i) robot->segmentRing().Snap_AglSeqPtr[0].queues[static_cast<size_t>(i)]->push_back(1.0);
    robot->commitPlannedSegment();
    EXPECT_FALSE(robot->planInProgress());
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);

    job->state.programRunStatus = JOB_RUNNING;
    job->state.stopRequest = false;
    robot->restartMark = true;
    robot->setRunStateRunning();
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    robot->setJobLink(nullptr);
}

TEST_F(SegmentRingTest, CycleEndsTheMotionWhenTheLastSegmentIsOut)
{
    ControllerState::get().m_teachState = 0;
    plan(3);
    plan(2);
    EXPECT_EQ(robot->semValue(semFreeSegments), 4);
    startRunning();
    double out[6];
    // The cycle crosses from the first segment to the second without a gap: 3 + 2 = 5 points, then
    // a return of 0 or less ends the loop.
    int taken = 0;
    while (robot->takeCyclePoint(out, 6) > 0) ++taken;
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->semValue(semMotionDone), 1);
    // Both slots have been given back, which brings the count from 4 to 6 again.
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->readIndex(), 2);
    double last[6];
    // The end position outlives the emptied ring. It is point 1 of the second plan: 1 on axis 0
    // and 1 + 5 * 0.25 = 2.25 on axis 5.
    robot->getLastPlannedPos(last, false, true);
    EXPECT_EQ(last[0], 1.0);
    EXPECT_EQ(last[5], 1.0 + 1.25);
}

TEST_F(SegmentRingTest, BlendReplacementIsSwappedInBeforeTheNextPoint)
{
    plan(10);
    startRunning();
    double out[6];
    robot->takeCyclePoint(out, 6);
    // The replacement is built beside the running segment in the blend slot of the same index, so
    // the cycle never reads it half filled.
    MotionSegment& blend = robot->segmentRing().blendSegments[0];
    blend.reset(6);
    for (int k = 0; k < 5; ++k)
        for (auto& q : blend.queues) q->push_back(100.0 + k);
    robot->segmentRing().blendStart[0] = 1;  // the next point is the first one it changes
    // Set last, once the copy and its start are complete, because this flag is what makes the
    // cycle take them. One point is out, so the swapped queue continues at index 1, which holds
    // 101.
    robot->segmentRing().swapPending[0] = true;
    robot->takeCyclePoint(out, 6);
    EXPECT_EQ(out[0], 101.0);
    EXPECT_FALSE(robot->segmentRing().swapPending[0].load());
    EXPECT_EQ(robot->segmentRing().blendVerdict[0].load(), BLEND_TAKEN);
}

TEST_F(SegmentRingTest, BlendCopyWhoseStartWasOutputIsRefused)
{
    plan(10);
    startRunning();
    double out[6];
    for (int k = 0; k < 3; ++k) robot->takeCyclePoint(out, 6);
    const double third = out[0];
    MotionSegment& blend = robot->segmentRing().blendSegments[0];
    blend.reset(6);
    for (int k = 0; k < 5; ++k)
        for (auto& q : blend.queues) q->push_back(100.0 + k);
    // Points 0, 1 and 2 are already out, so a copy that changes the path from point 2 on comes too
    // late. Swapping it in would make the axes jump from 2 to 103.
    robot->segmentRing().blendStart[0] = 2;
    robot->segmentRing().swapPending[0] = true;
    robot->takeCyclePoint(out, 6);
    EXPECT_GT(out[0], third);  // the planned path goes on
    EXPECT_LT(out[0], 100.0);
    EXPECT_FALSE(robot->segmentRing().swapPending[0].load());
    EXPECT_EQ(robot->segmentRing().blendVerdict[0].load(), BLEND_REFUSED);
    // The planned queue is still the one in the slot; its length includes the four points already
    // output.
    EXPECT_EQ(robot->segmentRing().Snap_AglSeqPtr[0].length(), 10u);
}

// One row of the report's inputs and outcome: the three limit cells as a calculation left them,
// the expected message, and the cells afterwards.
struct ErrorCase {
    int axisCell;
    uint32_t rect;
    uint32_t speed;
    int externalAxes;
    int code;
    std::vector<int> param;
    int axisCellAfter;
    uint32_t speedAfter;
};

class MotionCalcErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Builds its own robot, since the number of external axes changes from row to row. Messages are
// counted from just before the report, so those sent while building do not matter.
TEST_P(MotionCalcErrorTest, ReportsOneMessageAndResetsItsCell)
{
    const ErrorCase& c = GetParam();
    testsupport::TempDir dir(true);
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    const ModelFileParam p = testsupport::simpleModelParam(6, c.externalAxes);
    Robot robot(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, c.externalAxes), p, &slaves);
    pendant.messages();
    overLimitAxis = static_cast<uint8_t>(c.axisCell);
    rectLimit = c.rect;
    speedLimit = c.speed;
    const size_t before = pendant.messages().size();
    robot.reportMotionCalcError();
    const auto msgs = pendant.messages();
    ASSERT_EQ(msgs.size(), before + 1);
    EXPECT_EQ(msgs.back().record.code, c.code);
    EXPECT_EQ(msgs.back().record.param, c.param);
    EXPECT_EQ(overLimitAxis.load(), c.axisCellAfter);
    EXPECT_EQ(speedLimit.load(), c.speedAfter);
    // The rectangle cell is not checked above, and the last row leaves the speed cell set. Both
    // are global and must not reach the next test.
    overLimitAxis = 0;
    rectLimit = RANGE_NOOVERLIMIT;
    speedLimit = SPEED_NOOVERLIMIT;
}

// Numbers past the six robot axes are turned into external ones: axis cell 8 becomes parameter 2,
// and a speed offset of 7 becomes 1. In the last row range and speed are both set; the range is
// reported and the speed cell stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Cells, MotionCalcErrorTest,
    ::testing::Values(ErrorCase{8, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT, 2, 0x2620, {2}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{23, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT, 0, 0x2617, {}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{3, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT, 0, 0x2611, {3}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{0, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT, 0, 0x2614, {}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{0, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT + 2, 0, 0x2613, {2}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{0, RANGE_NOOVERLIMIT, SPEED_NOOVERLIMIT + 7, 0, 0x2619, {1}, 0, SPEED_NOOVERLIMIT},
                      ErrorCase{0, 0xE0080002u, SPEED_NOOVERLIMIT + 2, 0, 0x2612, {}, 0, SPEED_NOOVERLIMIT + 2}));

// --- Producer and consumer on real threads ---

// The job thread and calculation task in one: waits for a free slot, then plans into it.
void planOnThread(Robot& robot, size_t points, double base, std::atomic<int>& planned)
{
    sem_wait(robot.ringSem(semFreeSegments));
    // The cycle may have emptied the ring and stopped the robot since the last plan, so the run
    // state is set again for each segment.
    robot.setRunStateRunning();
    // From here on the cycle can read the segment while it is still being filled.
    MotionSegment& seg = robot.beginPlannedSegment();
    for (size_t k = 0; k < points; ++k) {
        // Each axis gets the same value, which lets the reader notice a point put together from
        // two different ones.
        for (auto& q : seg.queues) q->push_back(base + static_cast<double>(k));
        if (k % 64 == 0) std::this_thread::yield();  // let the cycle catch up mid-plan
    }
    robot.commitPlannedSegment();
    // Raised after the commit, so the count covers finished plans only.
    ++planned;
}

TEST_F(SegmentRingTest, ProducerAndCycleHandOverEveryPointInOrder)
{
    // Twenty segments go round the six slots more than three times, so reuse of a slot is tested
    // too.
    constexpr int SEGMENTS = 20;
    constexpr size_t POINTS = 300;
    startRunning();
    std::atomic<int> planned{0};
    std::atomic<bool> stop{false};
    // Written by the cycle thread alone and read by the test after the join, so neither this nor
    // the flag below needs a lock.
    std::vector<double> received;
    received.reserve(SEGMENTS * POINTS);
    bool consistent = true;

    std::thread cycle([&] {
        double out[6];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop && std::chrono::steady_clock::now() < deadline) {
            if (robot->takeCyclePoint(out, 6) == 6) {
                received.push_back(out[0]);
                for (int i = 1; i < 6; ++i) consistent = consistent && out[i] == out[0];
            } else {
                std::this_thread::yield();
            }
            // The last point may be taken before its plan is committed; the segment is
            // finished by a later cycle.
            if (received.size() == SEGMENTS * POINTS && robot->getMotionSegmentCount() == 0) break;
        }
    });
    std::thread producer([&] {
        // Bases 10000 apart keep the 300-point segments from overlapping: point 5 of segment 2 is
        // 20005 and nothing else is.
        for (int s = 0; s < SEGMENTS; ++s) planOnThread(*robot, POINTS, s * 10000.0, planned);
    });
    // The cycle is joined first because its deadline bounds the wait; the producer may be blocked
    // on a free slot.
    cycle.join();
    if (received.size() != SEGMENTS * POINTS) {
        // The cycle gave up: release the producer so the failure is reported, not a hang.
        for (int i = 0; i < SEGMENTS; ++i) sem_post(robot->ringSem(semFreeSegments));
    }
    producer.join();
    stop = true;

    ASSERT_EQ(received.size(), SEGMENTS * POINTS);
    EXPECT_TRUE(consistent);
    for (int s = 0; s < SEGMENTS; ++s)
        for (size_t k = 0; k < POINTS; ++k)
            ASSERT_EQ(received[static_cast<size_t>(s) * POINTS + k], s * 10000.0 + static_cast<double>(k));
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_FALSE(robot->robotRunning.load());
}

TEST_F(SegmentRingTest, PlanningBlocksOnAFullRingUntilTheCycleFreesASlot)
{
    startRunning();
    std::atomic<int> planned{0};
    std::thread producer([&] {
        for (int s = 0; s < 7; ++s) planOnThread(*robot, 20, s * 100.0, planned);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (planned < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(planned.load(), 6);
    // Gives a seventh plan that wrongly got past the semaphore the time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(planned.load(), 6);  // the seventh waits for a free slot
    EXPECT_EQ(robot->getMotionSegmentCount(), 6);

    double out[6];
    // The slot is freed with the 20th point itself; no further cycle is needed to let the producer
    // go on.
    for (int k = 0; k < 20; ++k) ASSERT_EQ(robot->takeCyclePoint(out, 6), 6);
    producer.join();
    EXPECT_EQ(planned.load(), 7);
    EXPECT_EQ(robot->getMotionSegmentCount(), 6);
    // Seven commits in six slots put the write index back on 1, where the read index stands. Equal
    // indexes also mean an empty ring, as after construction, so only the segment count tells full
    // from empty.
    EXPECT_EQ(robot->readIndex(), 1);
    EXPECT_EQ(robot->writeIndex(), 1);
}

}  // namespace
