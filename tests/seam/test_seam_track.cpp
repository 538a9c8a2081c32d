// The seam tracker front: which tracker a holder makes active, the holders' registry, the
// lookup the core makes through the process hooks, and the correction a periodic caller
// applies to a joint target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"
#include "robot_records.h"
#include "seam/arc_track_env.h"
#include "seam/seam_track.h"
#include "temp_dir.h"

namespace {

using SeamSpace::ITrack;
using SeamSpace::SeamTrack;

TEST(SeamTrackFront, SelectTrackFollowsTheKindOnlyWhenSetAndKeepsItOtherwise)
{
    SeamTrack holder(1, 7);
    ITrack* const laser = &holder.laser();
    ITrack* const arc = &holder.arc();
    struct Step {
        int type;
        bool set;
        ITrack* expected;  // returned, and active afterwards
    };
    const Step steps[] = {
        {1, false, nullptr},  // nothing selected yet
        {1, true, laser},    {2, false, laser},  // without set the kind is ignored
        {5, true, laser},  // an unknown kind keeps the selection
        {-1, true, laser},   {2, true, arc},     {1, false, arc},     {0, false, arc},  // kind 0 clears only when set
        {0, true, nullptr},  {5, true, nullptr}, {2, false, nullptr},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(holder.selectTrack(s.type, s.set), s.expected);
        EXPECT_EQ(holder.selectTrack(0, false), s.expected);
    }
    EXPECT_TRUE(holder.isMatched(1, 7));
    EXPECT_FALSE(holder.isMatched(7, 1));
    EXPECT_FALSE(holder.isMatched(1, 6));
}

TEST(SeamTrackFront, TheRegistryMakesOneHolderPerRobotAndTrackerWithinItsBounds)
{
    EXPECT_EQ(SeamSpace::findSeamTrack(2, 40), nullptr);
    SeamTrack* first = SeamSpace::seamTrack(2, 40);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isMatched(2, 40));
    EXPECT_EQ(SeamSpace::seamTrack(2, 40), first);
    EXPECT_EQ(SeamSpace::findSeamTrack(2, 40), first);
    // Its neighbours are holders of their own.
    EXPECT_NE(SeamSpace::seamTrack(2, 41), first);
    EXPECT_NE(SeamSpace::seamTrack(3, 40), first);

    struct Bound {
        int robot, index;
        bool held;
    };
    for (const Bound& b : {Bound{0, 0, true}, Bound{3, 98, true}, Bound{-1, 0, false}, Bound{4, 0, false},
                           Bound{0, -1, false}, Bound{0, 99, false}}) {
        SCOPED_TRACE(std::to_string(b.robot) + "," + std::to_string(b.index));
        SeamTrack* h = SeamSpace::seamTrack(b.robot, b.index);
        EXPECT_EQ(h != nullptr, b.held);
        if (h) {
            EXPECT_TRUE(h->isMatched(b.robot, b.index));
        }
    }
}

TEST(SeamTrackFront, TheCoresLookupCountsRobotAndTableFromOneAndMakesNoHolderWithoutSet)
{
    SeamSpace::SeamTrackerSource source;
    // Looking without selecting makes nothing: the bus cycle asks like that. A slot no other test
    // of this program makes: the registry test makes the last one.
    EXPECT_EQ(source.activeTracker(4, 98, 1, false), nullptr);
    EXPECT_EQ(SeamSpace::findSeamTrack(3, 97), nullptr);

    ITrack* laser = source.activeTracker(4, 98, 1, true);
    SeamTrack* holder = SeamSpace::findSeamTrack(3, 97);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(laser, &holder->laser());
    EXPECT_EQ(source.activeTracker(4, 98, 2, false), laser);
    EXPECT_EQ(source.activeTracker(4, 98, 2, true), &holder->arc());

    // Tracker IDs 0 and 100, and robots outside 1..4, have no holder.
    EXPECT_EQ(source.activeTracker(1, 0, 1, true), nullptr);
    EXPECT_EQ(source.activeTracker(1, 100, 1, true), nullptr);
    EXPECT_EQ(source.activeTracker(0, 1, 1, true), nullptr);
    EXPECT_EQ(source.activeTracker(5, 1, 1, true), nullptr);
}

// A tracker that hands out a set correction, counting the calls.
class FixedTrack : public ITrack {
public:
    int compensation(double out[7]) override
    {
        ++calls;
        for (int i = 0; i < 7; ++i) out[i] = values[i];
        return kind;
    }
    int kind = 0;
    double values[7] = {};
    int calls = 0;
};

class FixedSource : public ITrackerSource {
public:
    ITrack* activeTracker(int robot, int number, int type, bool set) override
    {
        lastRobot = robot;
        lastNumber = number;
        lastType = type;
        lastSet = set;
        return track;
    }
    ITrack* track = nullptr;
    int lastRobot = 0, lastNumber = 0, lastType = 0;
    bool lastSet = true;
};

class TrackingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

class SeamCorrection : public ::testing::Test {
protected:
    SeamCorrection()
    {
        const RobotModelParam p = testsupport::armModelParam(1);
        robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(2), p, &slaves);
        robot->setJobLink(job);
        job->state.seamTracking = true;
        job->state.seamTrackTable = 3;
        job->state.seamTrackKind = 1;
    }
    ~SeamCorrection() override
    {
        ProcessHooks::get().clear();
        ControllerState::get().resetToDefaults();
    }
    void base(const double joints[7], double out[7]) { ASSERT_TRUE(robot->posToMCS(0, joints, out, true)); }

    testsupport::TempDir dir{true};
    SlaveManager slaves;
    std::shared_ptr<TrackingJob> job = std::make_shared<TrackingJob>();
    std::shared_ptr<Robot> robot;
    const double start[7] = {10, -20, 30, 5, 40, 15, 0};
};

TEST_F(SeamCorrection, WithoutAHolderOrATrackerSelectedTheTargetStays)
{
    SeamSpace::SeamTrackerSource source;
    ProcessHooks::get().setTrackerSource(&source);
    struct Case {
        const char* name;
        int table;
        bool selectNone;  // the holder exists with nothing active
    };
    for (const Case& c : {Case{"no holder made yet", 12, false}, Case{"table outside the registry", 100, false},
                          Case{"holder with none active", 13, true}}) {
        SCOPED_TRACE(c.name);
        if (c.selectNone) {
            ASSERT_EQ(SeamSpace::seamTrack(1, c.table - 1)->selectTrack(0, true), nullptr);
        }
        job->state.seamTrackTable = c.table;
        double joints[7];
        for (int i = 0; i < 7; ++i) joints[i] = start[i];
        EXPECT_EQ(robot->applySeamTrackCorrection(joints), 0);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(joints[i], start[i]) << i;
    }
    // A selected tracker that has not started corrects nothing either.
    job->state.seamTrackTable = 14;
    ASSERT_NE(SeamSpace::seamTrack(1, 13)->selectTrack(1, true), nullptr);
    double joints[7];
    for (int i = 0; i < 7; ++i) joints[i] = start[i];
    EXPECT_EQ(robot->applySeamTrackCorrection(joints), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(joints[i], start[i]) << i;
}

TEST_F(SeamCorrection, TheKindSaysHowTheCorrectionMovesTheTarget)
{
    FixedTrack track;
    FixedSource source;
    source.track = &track;
    ProcessHooks::get().setTrackerSource(&source);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool tracking;
        int kind;
        double values[7];
        int applied;
        double baseShift[3];  // expected move of the tool centre point, base frame
    };
    const Case cases[] = {
        {"base offset", true, 2, {3, -4, 5, 9, 9, 9, 9}, 2, {3, -4, 5}},
        {"tool offset along the tool's z", true, 1, {0, 0, 6, 0, 0, 0, 0}, 1, {0, 0, 0}},
        {"none this cycle", true, 0, {3, 4, 5, 0, 0, 0, 0}, 0, {0, 0, 0}},
        {"a zero base offset", true, 2, {0, 0, 0, 9, 9, 9, 9}, 0, {0, 0, 0}},
        {"a zero tool offset", true, 1, {0, 0, 0, 0, 0, 0, 9}, 0, {0, 0, 0}},
        {"unknown kind", true, 7, {3, 4, 5, 0, 0, 0, 0}, 0, {0, 0, 0}},
        {"not a number", true, 2, {nan, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0}},
        {"tracking off", false, 2, {3, 4, 5, 0, 0, 0, 0}, 0, {0, 0, 0}},
    };
    double before[7];
    base(start, before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job->state.seamTracking = c.tracking;
        track.kind = c.kind;
        for (int i = 0; i < 7; ++i) track.values[i] = c.values[i];
        const int calls = track.calls;
        double joints[7];
        for (int i = 0; i < 7; ++i) joints[i] = start[i];
        EXPECT_EQ(robot->applySeamTrackCorrection(joints), c.applied);
        EXPECT_EQ(track.calls - calls, c.tracking ? 1 : 0);
        if (c.applied == 0) {
            for (int i = 0; i < 7; ++i) EXPECT_EQ(joints[i], start[i]) << i;
            continue;
        }
        EXPECT_EQ(source.lastRobot, 2);
        EXPECT_EQ(source.lastNumber, 3);
        EXPECT_EQ(source.lastType, 1);
        EXPECT_FALSE(source.lastSet);
        double after[7];
        base(joints, after);
        if (c.kind == 2) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(after[i], before[i] + c.baseShift[i], 1e-6) << i;
            for (int i = 3; i < 6; ++i) EXPECT_NEAR(after[i], before[i], 1e-6) << i;
        } else {
            // 6 mm along the tool's own axis: the orientation stays, the point moves 6 mm.
            const double d = std::sqrt(std::pow(after[0] - before[0], 2) + std::pow(after[1] - before[1], 2) +
                                       std::pow(after[2] - before[2], 2));
            EXPECT_NEAR(d, 6.0, 1e-6);
            for (int i = 3; i < 6; ++i) EXPECT_NEAR(after[i], before[i], 1e-6) << i;
        }
    }
}

// The stop path of a pause follows the seam: its three points are corrected as the cycle
// would have corrected them, each with the correction of its own call.
TEST_F(SeamCorrection, TheStopPathRunsThroughCorrectedPoints)
{
    FixedTrack track;
    FixedSource source;
    source.track = &track;
    ProcessHooks::get().setTrackerSource(&source);
    track.kind = 2;
    const double offset[7] = {2, -3, 4, 0, 0, 0, 0};
    for (int i = 0; i < 7; ++i) track.values[i] = offset[i];

    StopPathState& s = robot->stopPathState();
    s.stopAxisCount = 6;
    for (int i = 0; i < 6; ++i) {
        const size_t k = static_cast<size_t>(i);
        s.stopStart[k] = start[i];
        s.stopMiddle[k] = start[i] + 0.5;
        s.stopEnd[k] = start[i] + 1.0;
        s.vel_stop[k] = 0.01;
        s.vel_start[k] = 0.01;
    }
    double middle[7] = {}, end[7] = {};
    for (int i = 0; i < 6; ++i) {
        middle[i] = s.stopMiddle[static_cast<size_t>(i)];
        end[i] = s.stopEnd[static_cast<size_t>(i)];
    }
    double middleBase[7], endBase[7];
    base(middle, middleBase);
    base(end, endBase);

    s.suddenlyCalculate();
    EXPECT_EQ(track.calls, 3);
    ASSERT_TRUE(s.stopPathReady.load());
    double stopAt[7] = {}, restartAt[7] = {};
    for (int i = 0; i < 6; ++i) {
        stopAt[i] = s.stopPath[static_cast<size_t>(i)]->back();
        restartAt[i] = s.restartPath[static_cast<size_t>(i)]->back();
    }
    double stopBase[7], restartBase[7];
    base(stopAt, stopBase);
    base(restartAt, restartBase);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(stopBase[i], middleBase[i] + offset[i], 1e-6) << i;
        EXPECT_NEAR(restartBase[i], endBase[i] + offset[i], 1e-6) << i;
    }
}

// The arc tracker takes the side of a weaving seam from the planned point being output. A planner
// hands a slot over joint by joint while the cycle already outputs it; a joint not handed over
// yet read as 0 and turned the pose, and one correction step went the wrong way. No pose until
// every joint holds the point; at the end of a slot handed over whole, its last point.
TEST_F(SeamCorrection, TheOutputPointIsReadOnlyOnceEveryJointHoldsIt)
{
    ASSERT_EQ(robot->robotAxisNum(), 6);
    installRobot(1, robot);
    struct Uninstall {
        ~Uninstall() { installRobot(1, nullptr); }
    } uninstall;
    const std::shared_ptr<SeamSpace::ArcTrackEnv> env = SeamSpace::robotArcTrackEnv(0);
    const auto point = [&](int k, int j) { return start[j] + 0.5 * k; };
    MotionSegment& seg = robot->beginPlannedSegment();
    ASSERT_EQ(seg.axisCount(), 6);
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j) seg.queues[static_cast<size_t>(j)]->push_back(point(k, j));
    ASSERT_TRUE(robot->commitPlannedSegment());
    robot->sumNum.store(4);
    const auto expected = [&](int k, double out[7]) {
        double joints[7] = {};
        for (int j = 0; j < 6; ++j) joints[j] = point(k, j);
        base(joints, out);
    };
    struct Step {
        const char* name;
        int jointSixPoints;  // joint 6's points handed over so far
        int popNum;
        int pointRead;  // -1: none
    };
    const Step steps[] = {
        {"joint 6 has none yet", 0, 1, -1},
        {"joint 6 not yet at the point output", 2, 2, -1},
        {"joint 6 holds the point output", 2, 1, 1},
        {"every joint has every point", 4, 2, 2},
        {"past the end of a slot handed over whole", 4, 6, 3},
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(c.name);
        PointQueue& six = *seg.queues[5];
        while (static_cast<int>(six.size()) < c.jointSixPoints) six.push_back(point(static_cast<int>(six.size()), 5));
        robot->popNum.store(c.popNum);
        if (c.popNum >= 4) robot->sumNum.store(c.popNum + 1);
        double pose[7] = {};
        const bool read = env->outputPointPose(pose);
        ASSERT_EQ(read, c.pointRead >= 0);
        if (!read) continue;
        double want[7];
        expected(c.pointRead, want);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(pose[i], want[i], 1e-9) << i;
    }
}

}  // namespace
