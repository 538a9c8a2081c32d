// The run speed on simulated drives with the bus cycle running: a move runs at the product of
// its own speed and the robot's run speed; a run-speed change during a long straight line cuts
// the queued line ahead of the output and plans the rest at the new speed, with the drives
// staying on the line without a jump or a stop, in run mode as in a teach step, and for
// blended lines too; a change with the robot at rest applies from the next move; a robot with
// backlash refuses the change.
#include <algorithm>
#include <functional>

#include "jobs/job_edit.h"
#include "test_job_pause_fixture.h"

namespace {

using pausetest::PauseFixture;

using pausetest::expectAt;
using pausetest::kP1;
using pausetest::kP2;
using pausetest::kP3;
constexpr double kCycleSec = 0.002;
// Under a sanitizer the re-plan may take longer than the robot's way to the cut point: the
// run then waits there; only the path and the end are checked.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

class SpeedChange : public PauseFixture {
protected:
    explicit SpeedChange(int mode = 2) : PauseFixture(mode) {}

    // Largest joint speed (degrees per second) between two samples a cycle apart.
    static double peakJointSpeed(const std::vector<std::vector<double>>& s, size_t from, size_t to)
    {
        double peak = 0;
        for (size_t k = from + 1; k < to && k < s.size(); ++k)
            for (size_t i = 0; i < s[k].size(); ++i) peak = std::max(peak, std::fabs(s[k][i] - s[k - 1][i]));
        return peak / kCycleSec;
    }

    // Largest joint difference (degrees).
    static double jointGap(const std::vector<double>& a, const std::vector<double>& b)
    {
        double gap = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) gap = std::max(gap, std::fabs(a[i] - b[i]));
        return gap;
    }
    // Index of the first sample from `from` on within (arrives) or beyond (leaves) deg of p;
    // the sample count when there is none.
    static size_t arrives(const std::vector<std::vector<double>>& s, size_t from, const std::vector<double>& p,
                          double deg)
    {
        for (size_t k = from; k < s.size(); ++k)
            if (jointGap(s[k], p) < deg) return k;
        return s.size();
    }
    static size_t leaves(const std::vector<std::vector<double>>& s, size_t from, const std::vector<double>& p,
                         double deg)
    {
        for (size_t k = from; k < s.size(); ++k)
            if (jointGap(s[k], p) > deg) return k;
        return s.size();
    }
    // Runs the line from P001 to P002 (begin starts it), halves the speed (halve) when a
    // quarter of it is behind the robot and asks for the change: the line is cut ahead and
    // planned again, and the drives stay on it without a jump or a stop.
    void changeDuringTheLine(const std::function<void()>& begin, const std::function<void()>& halve)
    {
        startSampling();
        begin();
        ASSERT_TRUE(jobtest::waitFor([&] { return jointGap(drives(), kP1) < 0.01; }));
        ASSERT_TRUE(jobtest::waitFor([&] { return flangeDistance(drives(), kP1) > 15.0; }));
        const std::vector<std::vector<double>> before = stopSampling();
        startSampling();
        halve();
        job->startAdjustSpeedTask();
        ASSERT_TRUE(idle());
        const std::vector<std::vector<double>> after = stopSampling();
        // Ten cycles of the line at its first speed, as the drives show them (single cycles carry
        // the drives' count steps).
        ASSERT_GT(before.size(), 110u);
        const double fullTen = flangeDistance(before[before.size() - 1], before[before.size() - 101]) / 10;
        ASSERT_GT(fullTen, 0.0);
        expectAt(drives(), kP2);
        EXPECT_FALSE(job->m_state.speedAdjusting.load());
        EXPECT_FALSE(job->adjustSpeedTask.busy());
        const size_t arrive = arrives(after, 0, kP2, 0.01);
        ASSERT_GT(arrive, 0u);
        ASSERT_LT(arrive, after.size());
        // Until the line ends: on the line, never faster than at the first speed (no jump), and
        // never standing (each 10 cycles cover ground).
        for (size_t k = 0; k < arrive; ++k) {
            EXPECT_LT(offLine(after[k], kP1, kP2), 0.05) << k;
            if (k < 10) continue;
            const double ten = flangeDistance(after[k], after[k - 10]);
            EXPECT_LT(ten, fullTen * 1.1) << "jump at " << k;
            if (kTimed && flangeDistance(after[k], kP2) > 2.0) {
                EXPECT_GT(ten, fullTen * 0.2) << "standing at " << k;
            }
        }
        // Past the re-plan's own ramp the line runs at half its speed.
        ASSERT_GT(arrive, 1000u);
        const double late = flangeDistance(after[arrive - 300], after[arrive - 800]) / 500;
        EXPECT_NEAR(late * 10 / fullTen, 0.5, 0.05);
    }

    // Where the second of two moves from P001 begins.
    static size_t secondMove(const std::vector<std::vector<double>>& s)
    {
        return leaves(s, arrives(s, 0, kP1, 0.01), kP1, 0.01);
    }
};

class TeachSpeedChange : public SpeedChange {
protected:
    TeachSpeedChange() : SpeedChange(0) {}
};

TEST_F(SpeedChange, AJointMoveRunsAtItsOwnSpeedTimesTheRunSpeed)
{
    putJob("MOVJ P001 VJ = 40 % PL = 0 ACC = 50 DEC = 50 0\nMOVJ P003 VJ = 40 % PL = 0 ACC = 50 DEC = 50 0\n");
    robot->setRunSpeedStage(50);
    startSampling();
    start();
    ASSERT_TRUE(idle());
    const std::vector<std::vector<double>> s = stopSampling();
    expectAt(drives(), kP3);
    // Rated 100 degrees per second: 40 % of it at 50 % (the drives' counts add a few percent).
    const size_t second = secondMove(s);
    ASSERT_LT(second, s.size());
    EXPECT_NEAR(peakJointSpeed(s, 0, second), 20.0, 1.0);
    EXPECT_NEAR(peakJointSpeed(s, second, s.size()), 20.0, 1.0);
}

TEST_F(SpeedChange, AChangeDuringALongLineReplansItAtTheNewSpeedWithoutAJumpOrAStop)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    changeDuringTheLine([&] { start(); }, [&] { robot->setRunSpeedStage(50); });
    EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
}

// A teach step runs the line on its own: the jog speed's change cuts it as in run mode.
TEST_F(TeachSpeedChange, AChangeDuringATeachStepReplansItAtTheNewSpeed)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    ASSERT_EQ(JobEdit::getJobEdit(1)->openJob("main", ".JBR"), JobEdit::OPEN_DONE);
    const auto step = [&](int line) {
        JobStartRequest r(1, "main", ".JBR");
        r.line = line;
        r.stepRunSum = 1;
        ctl.startRobotJobTask(r);
    };
    step(seq[0]);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(atRest());
    changeDuringTheLine([&] { step(seq[1]); }, [&] { robot->jogState().jogSpeedStage.store(50); });
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);
}

// Two blended lines, P001 to P002 and on to P003: a change while much of the first line is
// left cuts it (kind 3); one near its end keeps it and plans the second line again at once
// (kind 4). Either way the drives stay on the lines, without a jump or a stop, and reach P003.
class BlendedSpeedChange : public SpeedChange {
protected:
    const char* blendJob =
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVL P002 V = 20 mm/s PL = 3 ACC = 50 DEC = 50 0\n"
        "MOVL P003 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "TIMER T = 0.01\n";

    // Runs the job, changes the run speed to 50 % once when is reached, and checks the
    // path; returns the samples from the change on.
    std::vector<std::vector<double>> runAndChange(const std::function<bool()>& when)
    {
        putJob(blendJob);
        const std::vector<int> seq = seqNums();
        startSampling();
        start();
        EXPECT_TRUE(jobtest::waitFor([&] { return jointGap(drives(), kP1) < 0.01; }));
        EXPECT_TRUE(jobtest::waitFor(when, 20000));
        const std::vector<std::vector<double>> before = stopSampling();
        startSampling();
        robot->setRunSpeedStage(50);
        job->startAdjustSpeedTask();
        EXPECT_TRUE(idle());
        std::vector<std::vector<double>> after = stopSampling();
        expectAt(drives(), kP3);
        EXPECT_FALSE(job->m_state.speedAdjusting.load());
        EXPECT_EQ(job->m_state.speedAdjustType.load(), 0);
        EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[3], seq[0]}));
        if (before.size() < 110 || after.size() < 20) {
            ADD_FAILURE() << "too few samples";
            return after;
        }
        const double fullTen = flangeDistance(before[before.size() - 1], before[before.size() - 101]) / 10;
        // Single windows of 10 cycles carry the drives' count steps: the fastest one at the
        // first speed bounds them.
        double peakTen = 0;
        for (size_t k = before.size() - 100; k < before.size(); ++k)
            peakTen = std::max(peakTen, flangeDistance(before[k], before[k - 10]));
        const size_t arrive = arrives(after, 0, kP3, 0.01);
        EXPECT_LT(arrive, after.size());
        for (size_t k = 0; k < arrive && k < after.size(); ++k) {
            // On one of the lines, or inside a blend around P002 (the drives' count steps take
            // the second line up to 0.08 mm off without a change).
            const double off = std::min(offLine(after[k], kP1, kP2), offLine(after[k], kP2, kP3));
            if (flangeDistance(after[k], kP2) > 8.0) {
                EXPECT_LT(off, 0.1) << k;
            }
            if (k < 10) continue;
            const double ten = flangeDistance(after[k], after[k - 10]);
            EXPECT_LT(ten, peakTen * 1.05) << "jump at " << k;
            // Standing only where the lines meet at a slow corner and at the end.
            if (kTimed && flangeDistance(after[k], kP3) > 2.0 && flangeDistance(after[k], kP2) > 2.0) {
                EXPECT_GT(ten, fullTen * 0.2) << "standing at " << k;
            }
        }
        // The end of the second line runs at half the speed.
        if (arrive > 800 && arrive < after.size()) {
            const double late = flangeDistance(after[arrive - 300], after[arrive - 800]) / 500;
            EXPECT_NEAR(late * 10 / fullTen, 0.5, 0.05);
        } else {
            ADD_FAILURE() << "second line too short: " << arrive;
        }
        return after;
    }
    // The first sample within 1 mm of P002; the sample count when there is none.
    size_t atCorner(const std::vector<std::vector<double>>& s)
    {
        for (size_t k = 0; k < s.size(); ++k)
            if (flangeDistance(s[k], kP2) < 1.0) return k;
        return s.size();
    }
};

TEST_F(BlendedSpeedChange, AChangeEarlyInABlendedLineCutsItAndReplansItAtTheNewSpeed)
{
    const std::vector<std::vector<double>> after = runAndChange([&] { return flangeDistance(drives(), kP1) > 15.0; });
    // The first line already slows: its last 119 mm take some 12 s instead of 6.
    const size_t corner = atCorner(after);
    ASSERT_LT(corner, after.size());
    EXPECT_GT(corner, 4500u);
}

TEST_F(BlendedSpeedChange, AChangeNearTheEndOfABlendedLineReplansTheNextOneAtOnce)
{
    const std::vector<std::vector<double>> after = runAndChange([&] {
        const int left = robot->sumNum.load() - robot->popNum.load();
        return flangeDistance(drives(), kP1) > 30.0 && left > 230 && left < 290;
    });
    // The first line ends at its own speed: the corner comes within its remaining points.
    const size_t corner = atCorner(after);
    ASSERT_LT(corner, after.size());
    EXPECT_LT(corner, 300u);
}

TEST_F(SpeedChange, AChangeWithTheRobotAtRestAppliesFromTheNextMove)
{
    putJob(
        "MOVJ P001 VJ = 40 % PL = 0 ACC = 50 DEC = 50 0\n"
        "TIMER T = 0.6\n"
        "MOVJ P003 VJ = 40 % PL = 0 ACC = 50 DEC = 50 0\n");
    const std::vector<int> seq = seqNums();
    startSampling();
    start();
    ASSERT_TRUE(jobtest::waitFor([&] {
        const std::vector<int> shown = shownLines();
        return !shown.empty() && shown.back() == seq[1];
    }));
    robot->setRunSpeedStage(50);
    job->startAdjustSpeedTask();
    ASSERT_TRUE(idle());
    const std::vector<std::vector<double>> s = stopSampling();
    expectAt(drives(), kP3);
    const size_t second = secondMove(s);
    ASSERT_LT(second, s.size());
    const double first = peakJointSpeed(s, 0, second);
    EXPECT_NEAR(first, 40.0, 2.0);
    EXPECT_NEAR(peakJointSpeed(s, second, s.size()) / first, 0.5, 0.02);
    EXPECT_FALSE(job->adjustSpeedTask.busy());
    EXPECT_FALSE(job->m_state.speedAdjusting.load());
}

TEST_F(SpeedChange, ARobotWithBacklashRefusesTheChangeInRunMode)
{
    robot->mutableParams().robotAxes[2].backlash = 0.05;
    job->m_state.programRunStatus = JOB_RUNNING;
    job->startAdjustSpeedTask();
    EXPECT_EQ(pendant.codes(), std::vector<int>{0x330f});
    EXPECT_FALSE(job->adjustSpeedTask.busy());
    job->m_state.programRunStatus = JOB_STOPPED;
    job->startAdjustSpeedTask();
    EXPECT_EQ(pendant.codes().size(), 1u);
}

}  // namespace
