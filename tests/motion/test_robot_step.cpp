// The per-cycle step: ring points to the simulated drives one per cycle, segment ends, the
// end of all motion, blend swaps, error stops, ramps, and the jog output.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "motion/follow_output.h"
#include "motion/robot_step.h"
#include "pendant_recorder.h"
#include "robot/follow_state.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

using namespace steptest;

namespace {

// Fixture that sets the process-wide controller state, builds one robot on the simulated drives
// and links it to a counting job. Tests fill ring or jog buffers and call stepRobot by hand, so
// one call is one control cycle and point counts can be checked exactly.
class RobotStepTest : public ::testing::Test {
protected:
    // The argument goes into m_teachState. The default of 2 is what the tests here run under; a
    // derived fixture passes 0 to get the teach-mode behaviour at the end of a motion.
    explicit RobotStepTest(int mode = 2) : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = mode;
        robot = makeRobot(slaves);
        // The job is a member of the fixture, so the shared_ptr gets a deleter that does nothing.
        // With the default deleter the last reference would delete an object that is not on the
        // heap.
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        robot->Robot_Group_State = RUN_STOPPED;
    }
    ~RobotStepTest() override
    {
        // The fixture's robot reference is dropped before the global state goes back to its
        // defaults, and while the job and the slaves it was given still exist.
        robot.reset();
        ControllerState::get().resetToDefaults();
    }
    DriveOutputState& out() { return robot->driveOutput(); }
    int ramp() const { return 4 * robot->halfStopCycles(); }  // points that start a motion

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    CountingJob job;
    std::shared_ptr<Robot> robot;
};

TEST_F(RobotStepTest, CycleHeldByThePowerTaskIsSkippedAndTheDrivesKeepTheirTarget)
{
    // On axis 0 the points are 1.0 + 0.05 * k, so three cycles leave the target at 1.10 and the
    // next point due is 1.15.
    planSegment(*robot, 20, 1.0, 0.05);
    for (int c = 0; c < 3; ++c) stepRobot(*robot);
    const double held = driveTarget(*robot, 0);
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    // The lock has to be held by another thread: cycleLock is recursive, so this thread would
    // simply enter it again and the step would not find it busy.
    std::thread power([&] {
        const std::lock_guard<std::recursive_mutex> hold(out().cycleLock);
        locked = true;
        while (!release.load()) std::this_thread::yield();
    });
    while (!locked.load()) std::this_thread::yield();
    // The lock is certainly held here because the flag was awaited first. The four cycles return
    // without waiting and take no point, so popNum stays at 3.
    for (int c = 0; c < 4; ++c) stepRobot(*robot);
    EXPECT_EQ(robot->popNum.load(), 3);
    EXPECT_EQ(driveTarget(*robot, 0), held);
    release = true;
    power.join();
    stepRobot(*robot);
    EXPECT_EQ(robot->popNum.load(), 4);
    // Point 3 follows directly after the held cycles (1.0 + 0.05 * 3 = 1.15). Skipped cycles delay
    // the path but drop nothing from it.
    EXPECT_NEAR(driveTarget(*robot, 0), pointValue(1.0, 0.05, 3, 0), COUNT_DEG);
}

TEST_F(RobotStepTest, QueuedSegmentIsPlayedOutOnePointPerCycle)
{
    const size_t n = 50;
    planSegment(*robot, n, 1.0, 0.05);
    ASSERT_TRUE(robot->robotRunning.load());
    for (size_t k = 0; k < n; ++k) {
        stepRobot(*robot);
        for (int i = 0; i < 6; ++i) {
            ASSERT_NEAR(driveTarget(*robot, i), pointValue(1.0, 0.05, k, i), COUNT_DEG) << k << " " << i;
            ASSERT_NEAR(driveActual(*robot, i), driveTarget(*robot, i), 1e-9) << k << " " << i;
        }
        // The cycle that outputs the last point also ends the segment, so the pop counter is
        // compared only up to the point before it.
        if (k + 1 < n) {
            ASSERT_EQ(robot->popNum.load(), static_cast<int>(k + 1));
        }
    }
    // The slot went back to the planner and the motion ended.
    EXPECT_EQ(robot->readIndex(), 1);
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    // No queued segment is left to count, and the free count above is back at its full value, so
    // the planner can fill the slot again.
    EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_EQ(job.doneReports.load(), 1);
    // Idle: nothing more is sent.
    const double last = driveTarget(*robot, 0);
    for (int c = 0; c < 5; ++c) stepRobot(*robot);
    EXPECT_EQ(driveTarget(*robot, 0), last);
}

TEST_F(RobotStepTest, ConsecutiveSegmentsFollowWithoutGapAndReportEachEnd)
{
    planSegment(*robot, 10, 0.0, 0.1);
    planSegment(*robot, 10, 1.0, 0.1);
    planSegment(*robot, 10, 2.0, 0.1);
    std::vector<double> axis0;
    // Forty cycles for thirty points: the last ten find the ring empty and hold the target.
    for (int c = 0; c < 40; ++c) {
        const double before = driveTarget(*robot, 0);
        stepRobot(*robot);
        // Only changed targets are recorded. The first cycle is taken regardless, because its
        // point 0.0 equals the position the drives start from and would not show as a change.
        if (driveTarget(*robot, 0) != before || c == 0) axis0.push_back(driveTarget(*robot, 0));
    }
    ASSERT_EQ(axis0.size(), 30u);
    // The segments start at 0.0, 1.0 and 2.0 with ten steps of 0.1 each, so a clean handover gives
    // one straight line: index 10 is 1.0, the first point of the second segment.
    for (size_t k = 0; k < 30; ++k) EXPECT_NEAR(axis0[k], 0.1 * static_cast<double>(k), COUNT_DEG) << k;
    EXPECT_EQ(job.doneReports.load(), 3);
    EXPECT_EQ(robot->readIndex(), 3);
}

TEST_F(RobotStepTest, SuppressedSegmentEndSendsNoReport)
{
    // The flag holds back only the report to the job; the slot is still released and the read
    // index moves on.
    job.state.suppressDoneReport = true;
    planSegment(*robot, 3);
    for (int c = 0; c < 3; ++c) stepRobot(*robot);
    EXPECT_EQ(job.doneReports.load(), 0);
    EXPECT_EQ(robot->readIndex(), 1);
}

TEST_F(RobotStepTest, FirstSegmentStartsOnlyAtFourRampLengths)
{
    // The state is set by hand instead of through planSegment, because the slot must be counted as
    // queued while it is not yet committed. That is the only situation in which the start
    // threshold can be seen.
    robot->Robot_Group_State = RUN_RUNNING;
    robot->MotionState = 1;
    robot->startMark = true;
    sem_post(robot->ringSem(semAglSeqPtrInfo));  // counted and being planned
    MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[0];
    // One point short of the threshold, so the next step must neither start the motion nor take a
    // point.
    for (int k = 0; k < ramp() - 1; ++k)
        for (auto& q : seg.queues) q->push_back(0.001 * k);
    stepRobot(*robot);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->popNum.load(), 0);
    // This point brings the slot to exactly ramp() points. The step after it clears startMark and
    // outputs the first point in the same cycle.
    for (auto& q : seg.queues) q->push_back(0.001 * ramp());
    stepRobot(*robot);
    EXPECT_TRUE(robot->robotRunning.load());
    EXPECT_FALSE(robot->startMark.load());
    EXPECT_EQ(robot->popNum.load(), 1);
    // Output follows the growing slot but never ends it while the planner still holds it.
    for (int c = 0; c < 2 * ramp(); ++c) stepRobot(*robot);
    // More cycles ran than there are points. The counter stops at the slot's length, and the read
    // index stays at 0 because the slot is not committed.
    EXPECT_EQ(robot->popNum.load(), ramp());
    EXPECT_TRUE(robot->robotRunning.load());
    EXPECT_EQ(robot->readIndex(), 0);
}

TEST_F(RobotStepTest, SlotOutputToItsEndWhileGrowingIsEndedOnceCommitted)
{
    // The cycle catches up with the planner: every point of the growing slot is out.
    sem_trywait(robot->ringSem(semFreeSegments));
    robot->setRunStateRunning();
    // The slot is begun but not committed, so its length is not final for the output side.
    MotionSegment& seg = robot->beginPlannedSegment();
    const size_t n = static_cast<size_t>(ramp());
    for (size_t k = 0; k < n; ++k)
        for (int i = 0; i < 6; ++i) seg.queues[static_cast<size_t>(i)]->push_back(pointValue(0.0, 0.01, k, i));
    // The five extra cycles find no further point. They must wait on the slot rather than treat it
    // as finished or as a fault.
    for (size_t c = 0; c < n + 5; ++c) stepRobot(*robot);
    ASSERT_EQ(robot->popNum.load(), ramp());
    ASSERT_EQ(robot->readIndex(), 0);
    // Committed without a further point, with the next segment queued behind it.
    robot->commitPlannedSegment();
    // The second segment starts at 0.01 * n, which is where the first one would have continued, so
    // a lost or repeated point at the join shows in the targets.
    planSegment(*robot, 10, 0.01 * static_cast<double>(n), 0.01);
    stepRobot(*robot);
    // This cycle only closes the used-up slot and reports it. With another segment queued the
    // motion stays on and no stop ramp begins; the first point of the next slot goes out one cycle
    // later.
    EXPECT_EQ(robot->readIndex(), 1);
    EXPECT_EQ(job.doneReports.load(), 1);
    EXPECT_TRUE(robot->robotRunning.load());
    EXPECT_EQ(robot->MotionState.load(), 1);
    EXPECT_EQ(out().rampStep.load(), 0);
    for (size_t k = 0; k < 10; ++k) {
        stepRobot(*robot);
        ASSERT_NEAR(driveTarget(*robot, 0), pointValue(0.0, 0.01, n + k, 0), COUNT_DEG) << k;
    }
    EXPECT_EQ(job.doneReports.load(), 2);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
}

TEST_F(RobotStepTest, BlendReplacementIsSwappedInAtTheSamePoint)
{
    planSegment(*robot, 20, 0.0, 0.1);
    for (int c = 0; c < 5; ++c) stepRobot(*robot);
    MotionSegment& blend = robot->segmentRing().blendSegments[0];
    blend.reset(6);
    // The copy has 30 points against the slot's 20 and is shifted by 100 from point 5 on, so the
    // target shows at once which of the two paths was used.
    for (int k = 0; k < 30; ++k)
        for (int i = 0; i < 6; ++i) blend.queues[static_cast<size_t>(i)]->push_back(0.1 * k + i + 100.0 * (k >= 5));
    robot->segmentRing().blendStart[0] = 5;
    // Set last, once the copy and its start index are in place, since this flag is what makes the
    // next step look at them.
    robot->segmentRing().swapPending[0] = true;
    // The blended path starts at the same point as the old one; from point 5 on it differs.
    out().maxMotorStep.fill(1000.0);
    // Points 0 to 4 are out, so this cycle swaps and outputs point 5 of the copy: 0.1 * 5 + 100 =
    // 100.5. The raised step limit keeps the jump from causing an error stop.
    stepRobot(*robot);
    EXPECT_FALSE(robot->segmentRing().swapPending[0].load());
    EXPECT_EQ(robot->sumNum.load(), 30);
    EXPECT_NEAR(driveTarget(*robot, 0), 100.5, COUNT_DEG);
    // Points 6 to 29 of the copy. The last is 2.9 + 100 = 102.9, and it ends the segment at the
    // new length, not at the old one.
    for (int c = 0; c < 24; ++c) stepRobot(*robot);
    EXPECT_EQ(robot->readIndex(), 1);
    EXPECT_NEAR(driveTarget(*robot, 0), 102.9, 2 * COUNT_DEG);
}

// A copy published late (its planner stalled) against how far the output has got: taken with
// the next slot's trimmed start while the output is before the copy's first changed point,
// refused once it is past it, and then both slots run as planned.
TEST_F(RobotStepTest, BlendCopyIsTakenOnlyBeforeItsStartWithTheNextSlotsTrim)
{
    struct Case {
        const char* label;
        int outputBefore;  // points of the slot output when the copy is published
        int blendStart;
        bool taken;
    };
    // With a start of 10 the first changed point is 11. After 10 output points the next is 10,
    // equal on both paths, so the copy can still be taken; after 11 points the output is already
    // past the start and it is refused.
    const Case cases[] = {
        {"wellBefore", 3, 10, true},
        {"onTheStart", 10, 10, true},
        {"justPast", 11, 10, false},
        {"stalledFar", 18, 10, false},
    };
    out().maxMotorStep.fill(1000.0);
    SegmentRing& ring = robot->segmentRing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The ring keeps turning from case to case, two slots per case, so the slot comes from the
        // read index and its successor wraps at the ring size.
        const size_t slot = static_cast<size_t>(robot->readIndex()), next = (slot + 1) % SEGMENT_RING_SIZE;
        planSegment(*robot, 20, 0.0, 0.1);
        planSegment(*robot, 20, 2.0, 0.1);
        for (int k = 0; k < c.outputBefore; ++k) stepRobot(*robot);
        ASSERT_EQ(robot->popNum.load(), c.outputBefore);
        MotionSegment& copy = ring.blendSegments[slot];
        copy.reset(6);
        for (int k = 0; k < 25; ++k)
            for (int i = 0; i < 6; ++i)
                copy.queues[static_cast<size_t>(i)]->push_back(pointValue(0.0, 0.1, static_cast<size_t>(k), i) +
                                                               (k > c.blendStart ? 0.01 : 0.0));
        // The trimmed version of the next slot leaves out its first four points, which makes 16 of
        // 20. It belongs to the copy: both are taken or neither is.
        MotionSegment& lead = ring.leadSegments[next];
        lead.reset(6);
        for (int k = 4; k < 20; ++k)
            for (int i = 0; i < 6; ++i)
                lead.queues[static_cast<size_t>(i)]->push_back(pointValue(2.0, 0.1, static_cast<size_t>(k), i));
        ring.blendStart[slot] = c.blendStart;
        ring.leadPending[slot] = true;
        // Cleared before publishing, so that the verdict read after the step comes from this case
        // and not from an earlier use of the slot.
        ring.blendVerdict[slot] = BLEND_NONE;
        ring.swapPending[slot] = true;
        stepRobot(*robot);
        EXPECT_FALSE(ring.swapPending[slot].load());
        EXPECT_EQ(ring.blendVerdict[slot].load(), c.taken ? BLEND_TAKEN : BLEND_REFUSED);
        EXPECT_EQ(ring.Snap_AglSeqPtr[slot].length(), c.taken ? 25u : 20u);
        EXPECT_EQ(ring.Snap_AglSeqPtr[next].length(), c.taken ? 16u : 20u);
        // The point just output is the one after those before, on either path: no jump.
        EXPECT_NEAR(driveTarget(*robot, 0), pointValue(0.0, 0.1, static_cast<size_t>(c.outputBefore), 0), COUNT_DEG);
        // A refused copy is not taken later either.
        stepRobot(*robot);
        EXPECT_EQ(ring.Snap_AglSeqPtr[slot].length(), c.taken ? 25u : 20u);
        // Plays out both slots so the next case starts with an empty ring. The bound of 200 cycles
        // ends the loop even if the motion gets stuck.
        for (int k = 0; k < 200 && robot->semValue(semAglSeqPtrInfo) > 0; ++k) stepRobot(*robot);
        ASSERT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
    }
}

TEST_F(RobotStepTest, TooLargeStepStopsTheRobotWithTheErrorStopMessage)
{
    job.state.programRunStatus = 2;
    planSegment(*robot, 200, 0.0, 0.5);
    for (int c = 0; c < 10; ++c) stepRobot(*robot);
    const double before = driveTarget(*robot, 0);
    // A jump of 12 on axis 2 at point 10 against a limit of 10.
    MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[0];
    // The jump is brought in through the blend swap. Ten points are out and the copy starts at 10,
    // so the next step takes it and meets the jump at once.
    MotionSegment fresh;
    fresh.reset(6);
    for (size_t k = 0; k < 200; ++k)
        for (int i = 0; i < 6; ++i)
            fresh.queues[static_cast<size_t>(i)]->push_back(seg.queues[static_cast<size_t>(i)]->at(k) +
                                                            (i == 2 && k >= 10 ? 12.0 : 0.0));
    robot->segmentRing().blendSegments[0].swap(fresh);
    robot->segmentRing().blendStart[0] = 10;
    robot->segmentRing().swapPending[0] = true;
    stepRobot(*robot);
    EXPECT_EQ(out().stopKind.load(), 1);
    // Axis 2 goes on from point 9 by 99 % of its last step of 0.5, which is 0.495. The point
    // holding the jump is not sent to the drive.
    EXPECT_NEAR(driveTarget(*robot, 2), pointValue(0.0, 0.5, 9, 2) + 0.5 * 0.99, COUNT_DEG);  // ramp, not the jump
    EXPECT_NEAR(driveTarget(*robot, 0), before + 0.5 * 0.99, COUNT_DEG);
    // Enough cycles to play out the whole ramp and leave some at rest.
    for (int c = 0; c < 150; ++c) stepRobot(*robot);
    flushCycleRequests();  // the helper task sends the message
    EXPECT_EQ(pendant.codes(), std::vector<int>{0x2421});
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(job.state.programRunStatus.load(), 1);
    // At rest: the drives keep their target.
    const double rest = driveTarget(*robot, 0);
    for (int c = 0; c < 5; ++c) stepRobot(*robot);
    EXPECT_EQ(driveTarget(*robot, 0), rest);
    // The ramp shrinks the last step by a hundredth per cycle: 0.99 + 0.98 + ... + 0.01 = 49.5
    // steps of 0.5, so every axis without the jump travels another 24.75 before it rests.
    EXPECT_NEAR(rest, before + 0.5 * 49.5, COUNT_DEG);
}

TEST_F(RobotStepTest, RampAfterAStopBringsTheDrivesToRestAndOutputsNothingElse)
{
    planSegment(*robot, 500, 0.0, 0.2);
    for (int c = 0; c < 20; ++c) stepRobot(*robot);
    out().rampCycles = 40;
    // Requests the stop; the ramp itself begins in the next step and uses the 40 cycles set above.
    robot->driveOutput().setPointSeqEnd();
    std::vector<double> moves;
    double prev = driveTarget(*robot, 3);
    for (int c = 0; c < 40; ++c) {
        if (c == 10) {
            out().quickStopActive = 1;  // a quick stop during the ramp changes nothing
            robot->driveOutput().setCycleTargetAxis(0, 77.0);
        }
        stepRobot(*robot);
        moves.push_back(driveTarget(*robot, 3) - prev);
        prev = driveTarget(*robot, 3);
    }
    EXPECT_EQ(out().rampStep.load(), 0);
    ASSERT_EQ(moves.size(), 40u);
    // The last step of 0.2 fades linearly: 0.195 in the first ramp cycle, 0.005 in the 39th and 0
    // in the 40th. The target set in the middle of the ramp must leave no trace in these
    // differences.
    for (size_t k = 0; k < moves.size(); ++k)
        EXPECT_NEAR(moves[k], 0.2 * (39.0 - static_cast<double>(k)) / 40.0, 2 * COUNT_DEG) << k;
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->popNum.load(), 21);  // the point of the ramp's first cycle was discarded
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(driveActual(*robot, i), driveTarget(*robot, i), 1e-9);
}

TEST_F(RobotStepTest, QuickStopWhileRunningRampsInTheSameCycle)
{
    planSegment(*robot, 500, 0.0, 0.2);
    for (int c = 0; c < 20; ++c) stepRobot(*robot);
    const double before = driveTarget(*robot, 0);
    out().quickStopActive = 1;
    stepRobot(*robot);
    EXPECT_EQ(out().stopKind.load(), 2);
    // The step counter already stands at 2 after this cycle, so the first ramp step was output in
    // the cycle that saw the quick stop and not one later.
    EXPECT_EQ(out().rampStep.load(), 2);
    EXPECT_NEAR(driveTarget(*robot, 0) - before, 0.2 * 0.99, COUNT_DEG);  // the ring point was discarded
    EXPECT_EQ(robot->popNum.load(), 21);
}

TEST_F(RobotStepTest, MissingPointEndsTheMotionWithARamp)
{
    planSegment(*robot, 10, 0.0, 0.1);
    for (int c = 0; c < 3; ++c) stepRobot(*robot);
    // A slot whose length says more than its queues hold.
    robot->segmentRing().Snap_AglSeqPtr[0].queues[4]->truncate(3);
    // Axis 4 has no point 3 while the other axes do. The cycle must not output a partial point; it
    // ends the motion and outputs the first ramp step instead.
    stepRobot(*robot);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_EQ(out().rampStep.load(), 2);
}

TEST_F(RobotStepTest, VirtualRobotIsNotStepped)
{
    RobotConfig c = simpleRobotConfig(2, 1, 6, 0);
    std::shared_ptr<Robot> v = createVirtualRobot(c, &slaves);
    ASSERT_TRUE(v->isVirtual());
    v->driveOutput().setCycleTargetAxis(0, 5.0);
    stepRobot(*v);
    // The target is still pending after the step, so the step left the virtual robot alone.
    EXPECT_TRUE(v->driveOutput().targetPending.load());
}

class TeachModeStepTest : public RobotStepTest {
protected:
    TeachModeStepTest() : RobotStepTest(0) {}
};

TEST_F(TeachModeStepTest, LastPointOfTheLastSegmentPostsMotionDoneOnce)
{
    job.state.cycleEndStop = false;
    planSegment(*robot, 5);
    planSegment(*robot, 5, 1.0);
    // Nine of the ten points. The end of the first segment falls within them and must not post,
    // because another segment follows.
    for (int c = 0; c < 9; ++c) stepRobot(*robot);
    EXPECT_EQ(robot->semValue(semMotionDone), 0);
    stepRobot(*robot);
    EXPECT_EQ(robot->semValue(semMotionDone), 1);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    // Idle cycles after the end must not post again, or a waiter would see a second end of motion.
    for (int c = 0; c < 5; ++c) stepRobot(*robot);
    EXPECT_EQ(robot->semValue(semMotionDone), 1);
}

// --- Jog output ---

class JogStepTest : public RobotStepTest {
protected:
    // Puts the robot into a running jog without the segment ring: MotionState 2 and the two jog
    // buffers, sized for the axes that are jogged. With external set, the buffers hold only the
    // external axes.
    void startJog(bool external, int axes)
    {
        JogState& j = robot->jogState();
        j.jogSync = external;
        j.jogOutput.renew(axes, axes);
        j.jogStandby.renew(axes, axes);
        robot->MotionState = 2;
        robot->Robot_Group_State = RUN_STOPPED;
        robot->robotRunning = true;
    }
    // The value depends on the running index k, so a second block filled from where the first
    // stopped continues the same line and a gap or repeat at the swap is visible.
    static void fill(JogBuffer& b, int axes, int from, int count)
    {
        for (int k = from; k < from + count; ++k)
            for (int i = 0; i < axes; ++i) b.queues[static_cast<size_t>(i)]->push_back(0.1 * k + i);
    }
};

TEST_F(JogStepTest, NextBlockTakenOverWithoutGapOrRepeat)
{
    startJog(false, 6);
    fill(robot->jogState().jogOutput, 6, 0, 4);
    fill(robot->jogState().jogStandby, 6, 4, 4);
    for (int k = 0; k < 8; ++k) {
        stepRobot(*robot);
        for (int i = 0; i < 6; ++i) ASSERT_NEAR(driveTarget(*robot, i), 0.1 * k + i, COUNT_DEG) << k;
        // Point 3 empties the first block. The standby block is taken over in this same cycle,
        // which raises comeon to ask for more and keeps the jog running.
        if (k == 3) {
            EXPECT_TRUE(robot->jogState().comeon.load());
            EXPECT_TRUE(robot->robotRunning.load());
        }
    }
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->MotionState.load(), 0);
    // Posted once for the whole jog, at its end; the change of blocks does not post.
    EXPECT_EQ(robot->semValue(semJogStep), 1);
}

TEST_F(JogStepTest, JogEndsInTheCycleThatTakesTheLastPoint)
{
    startJog(false, 6);
    fill(robot->jogState().jogOutput, 6, 0, 3);
    for (int c = 0; c < 3; ++c) stepRobot(*robot);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_EQ(robot->semValue(semJogStep), 1);
    // With an empty standby block there is nothing to take over, so the jog ends without raising
    // comeon.
    EXPECT_FALSE(robot->jogState().comeon.load());
    const double last = driveTarget(*robot, 5);
    stepRobot(*robot);
    EXPECT_EQ(driveTarget(*robot, 5), last);
}

TEST_F(JogStepTest, ExternalJogWritesOnlyTheExternalEntries)
{
    // Replaces the fixture's robot with one that has two external axes, which makes eight target
    // entries. The job link belonged to the old robot and has to be set again.
    robot = makeRobot(slaves, 1, 1, 6, 2);
    robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
    const double start[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    robot->driveOutput().setCycleTargetAll(start);
    stepRobot(*robot);
    startJog(true, 2);
    // Buffer queues 0 and 1 go to target entries 6 and 7. Point 0 is 0.0 and 1.0, point 1 is 0.1
    // and 1.1, while entries 0 to 5 keep their start values.
    fill(robot->jogState().jogOutput, 2, 0, 2);
    stepRobot(*robot);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out().cycleTarget[static_cast<size_t>(i)], start[i]) << i;
    EXPECT_NEAR(driveTarget(*robot, 6), 0.0, COUNT_DEG);
    EXPECT_NEAR(driveTarget(*robot, 7), 1.0, COUNT_DEG);
    stepRobot(*robot);
    EXPECT_NEAR(driveTarget(*robot, 6), 0.1, COUNT_DEG);
    EXPECT_NEAR(driveTarget(*robot, 7), 1.1, COUNT_DEG);
    EXPECT_NEAR(driveTarget(*robot, 0), 1.0, COUNT_DEG);
}

TEST_F(JogStepTest, BusySwapGuardRepeatsTheLastTarget)
{
    startJog(false, 6);
    fill(robot->jogState().jogOutput, 6, 0, 3);
    stepRobot(*robot);
    // Held across a whole step, as when the other side is exchanging buffers. The step must not
    // wait for it; it repeats the target and takes no point, so the following step gives 0.1 and
    // not 0.2.
    robot->jogState().lockSwap();
    stepRobot(*robot);
    robot->jogState().unlockSwap();
    EXPECT_NEAR(driveTarget(*robot, 0), 0.0, COUNT_DEG);
    stepRobot(*robot);
    EXPECT_NEAR(driveTarget(*robot, 0), 0.1, COUNT_DEG);
}

// --- Planner and cycle on their own threads ---

TEST_F(RobotStepTest, PlannerThreadAndCycleHandOverEveryPointInOrder)
{
    constexpr int SEGMENTS = 40;
    constexpr size_t POINTS = 300;
    out().maxMotorStep.fill(1e6);
    std::atomic<bool> plannerDone{false};
    std::thread planner([&] {
        for (int s = 0; s < SEGMENTS; ++s) {
            // Unlike the single-threaded tests this waits for a free slot, so the planner is held
            // back whenever the ring is full and goes on as the cycle releases slots.
            sem_wait(robot->ringSem(semFreeSegments));
            robot->setRunStateRunning();
            MotionSegment& seg = robot->beginPlannedSegment();
            for (size_t k = 0; k < POINTS; ++k)
                for (auto& q : seg.queues) q->push_back(static_cast<double>(s * POINTS + k) * 1e-3);
            robot->commitPlannedSegment();
        }
        plannerDone = true;
    });
    // The first point equals the drives' start (0), so it shows no change.
    const size_t expected = static_cast<size_t>(SEGMENTS) * POINTS - 1;
    std::vector<double> seen;
    seen.reserve(expected);
    double last = 0.0;
    // Runs until all 40 * 300 - 1 = 11999 changes and all 40 end reports are in. The upper bound
    // turns a stalled handover into a failed check instead of an endless loop.
    for (long c = 0; c < 20000000 && (seen.size() < expected || job.doneReports.load() < SEGMENTS); ++c) {
        stepRobot(*robot);
        // Read from the commanded position and not from the drive, so the values can be compared
        // as exact doubles without the rounding to drive counts.
        const double t = out().cmdMotorPos[0];
        if (t != last) {
            seen.push_back(t);
            last = t;
        }
        if (c % 64 == 0) std::this_thread::yield();
    }
    planner.join();
    EXPECT_TRUE(plannerDone.load());
    ASSERT_EQ(seen.size(), expected);
    for (size_t k = 0; k < seen.size(); ++k) ASSERT_DOUBLE_EQ(seen[k], static_cast<double>(k + 1) * 1e-3) << k;
    EXPECT_EQ(job.doneReports.load(), SEGMENTS);
}

// A robot with one external axis, the follow axis.
class FollowAxisStepTest : public RobotStepTest {
protected:
    // The base class has already built a robot without external axes. The new one needs its own
    // job link and stopped state.
    FollowAxisStepTest()
    {
        robot = makeRobot(slaves, 1, 1, 6, 1);
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        robot->Robot_Group_State = RUN_STOPPED;
    }
    FollowState& follow() { return robot->followState(); }
    // Queues a robot-axes segment the way the motion calculations do.
    void planRobotAxes(size_t n)
    {
        sem_trywait(robot->ringSem(semFreeSegments));
        robot->setRunStateRunning();
        MotionSegment& seg = robot->beginPlannedSegment();
        // The planned slot has six queues although the robot has seven axes; the external axis
        // gets its values from the follow queues instead.
        ASSERT_EQ(seg.axisCount(), 6);
        for (size_t k = 0; k < n; ++k)
            for (int i = 0; i < 6; ++i) seg.queues[static_cast<size_t>(i)]->push_back(pointValue(0.0, 0.01, k, i));
        robot->commitPlannedSegment();
    }
};

TEST_F(FollowAxisStepTest, PlannedRobotMovesRunAndTheRunningFollowDrivesTheExternalAxis)
{
    const size_t n = static_cast<size_t>(ramp()) + 20;
    {
        std::lock_guard<std::mutex> lock(follow().queueLock);
        // Start block 0.1 to 0.5, next block 0.6 to 0.8. Together they form one line, so the swap
        // between the queues must not show in the output.
        for (int k = 1; k <= 5; ++k) follow().followStartA.push_back(0.1 * k);
        for (int k = 6; k <= 8; ++k) follow().followRunA.push_back(0.1 * k);
    }
    // Cleared so that finding it set at the end proves that the output drained the queues.
    follow().followDrainedA = false;
    planRobotAxes(n);
    std::vector<double> external;
    for (size_t c = 0; c < n + 5; ++c) {
        stepRobot(*robot);
        // Recording begins with the first ring point, because a running follow advances together
        // with the ring output.
        if (robot->popNum.load() > 0 && external.size() < 10) external.push_back(driveTarget(*robot, 6));
    }
    // The whole segment went out on the robot axes and reported its end.
    EXPECT_NEAR(driveTarget(*robot, 0), pointValue(0.0, 0.01, n - 1, 0), COUNT_DEG);
    EXPECT_EQ(job.doneReports.load(), 1);
    // One follow value per ring point, the next block swapped in after the first.
    ASSERT_GE(external.size(), 8u);
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(external[k], 0.1 * static_cast<double>(k + 1), COUNT_DEG) << k;
    EXPECT_TRUE(follow().followDrainedA.load());
    EXPECT_NEAR(follow().followPos[0].load(), 0.8, 1e-12);
}

TEST_F(FollowAxisStepTest, IdleFollowTakesTheRestartQueueOnlyWhileTheRestartFlagIsSet)
{
    struct Case {
        bool restartFlag;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {true, {1, 2, 50, 51, 52}},  // the restart values come first
        {false, {1, 2, 10, 11, 12}},  // the next block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restartFlag);
        // Each case starts from empty queues, so values left by the one before cannot mix in.
        robot->clearFollowBuffers();
        {
            std::lock_guard<std::mutex> lock(follow().queueLock);
            follow().followStartB = {1, 2};
            follow().followRunB = {10, 11, 12};
            follow().followRestartB = {50, 51, 52};
        }
        follow().followRestart = c.restartFlag;
        std::vector<double> seen;
        for (int k = 0; k < 5; ++k) {
            // Called directly with false, the idle case, which reads the B queues; the running
            // motion in the test above reads the A queues.
            outputFollowValue(*robot, false);
            seen.push_back(robot->driveOutput().cycleTarget[6]);
        }
        EXPECT_EQ(seen, c.expected);
        std::lock_guard<std::mutex> lock(follow().queueLock);
        // Without the flag the restart values stay untouched in their queue, ready for a later
        // restart.
        EXPECT_EQ(follow().followRestartB.size(), c.restartFlag ? 0u : 3u);
    }
    follow().followRestart = false;
    // The second case left three restart values behind, so this shows that clearing empties the
    // restart queue as well.
    robot->clearFollowBuffers();
    EXPECT_TRUE(follow().followRestartB.empty());
}

}  // namespace
