// The seam tracker's correction of a joint target, worked on the pose as a matrix, against the
// conversions through Euler angles and degree vectors that it replaces: the same branch and
// the same joints on the sample cell's arm, and a pose out of reach left as it was.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "arm_robot_fixture.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_failures.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

namespace {

using robottest::ArmRobotTest;

class FixedTrack : public SeamSpace::ITrack {
public:
    int compensation(double out[7]) override
    {
        for (int i = 0; i < 7; ++i) out[i] = values[i];
        return kind;
    }
    int kind = 0;
    double values[7] = {};
};

class FixedSource : public ITrackerSource {
public:
    SeamSpace::ITrack* activeTracker(int, int, int, bool) override { return &track; }
    FixedTrack track;
};

class TrackingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

// The sample cell's joint windows (degrees).
constexpr double kLimits[6][2] = {{-170, 170}, {-120, 120}, {-80, 140}, {-180, 180}, {-125, 125}, {-360, 360}};

class SeamCorrectionExact : public ArmRobotTest {
protected:
    void SetUp() override
    {
        robot = arm([](Json::Value& v) {
            for (Json::ArrayIndex i = 0; i < 6; ++i) {
                v["Joint"][i]["NegSWLimit"] = kLimits[i][0];
                v["Joint"][i]["PosSWLimit"] = kLimits[i][1];
            }
        });
        ASSERT_TRUE(robot);
        robot->setJobLink(job);
        job->state.seamTracking = true;
        ProcessHooks::get().setTrackerSource(&source);
    }
    void TearDown() override { ProcessHooks::get().clear(); }

    // The conversions the correction made before: the tool-frame offset through the robot's
    // general conversion, the base-frame one through the base pose in Euler angles. Both seed
    // the inverse with the drives' position, here the point itself.
    bool oldCorrection(int kind, const double offset[7], double joints[7])
    {
        double out[7];
        for (int i = 0; i < 7; ++i) out[i] = joints[i];
        if (kind == 1) {
            if (!robot->toolFrameOffsetPos(0, out, offset)) return false;
        } else {
            double base[7] = {};
            if (!robot->posToMCS(0, joints, base, true)) return false;
            for (int i = 0; i < 3; ++i) base[i] += offset[i];
            if (!robot->convertPosCoord(1, base, 0, out, IkConfig(), true, true)) return false;
        }
        for (int i = 0; i < 6; ++i) joints[i] = out[i];
        return true;
    }

    std::shared_ptr<Robot> robot;
    std::shared_ptr<TrackingJob> job = std::make_shared<TrackingJob>();
    FixedSource source;
};

TEST_F(SeamCorrectionExact, TheMatrixFormGivesTheJointsOfTheAnglePath)
{
    // Poses inside the windows and away from the wrist and elbow singularities, with the
    // external axis' value in the seventh place.
    const double poses[][7] = {
        {10, 20, -30, 40, 50, 60, 7},    {0, 10, 10, 0, 40, 0, -3},      {-45, 30, 20, -60, -70, 120, 0},
        {90, -10, 45, 100, 30, -150, 1}, {150, 5, 60, -100, 80, 200, 2}, {-160, 40, -20, 100, -100, -200, 0},
    };
    struct Offset {
        const char* name;
        int kind;
        double values[7];
    };
    const Offset offsets[] = {
        {"tool x 0.1 mm", 1, {0.1, 0, 0, 0, 0, 0, 0}},
        {"tool x y z", 1, {3, -4, 5, 0, 0, 0, 0}},
        {"tool offset and turn", 1, {1, 2, -1.5, 0.02, -0.01, 0.015, 0}},
        {"tool turn alone", 1, {0, 0, 0, 0, 0.01, 0, 0}},
        {"base 0.1 mm", 2, {0.1, 0, 0, 9, 9, 9, 9}},
        {"base x y z", 2, {20, -10, 15, 0, 0, 0, 0}},
    };
    for (const double* pose : poses) {
        for (const Offset& o : offsets) {
            SCOPED_TRACE(std::string(o.name) + " at " + std::to_string(pose[0]) + ", " + std::to_string(pose[1]) +
                         ", " + std::to_string(pose[2]) + ", " + std::to_string(pose[3]));
            placeJoints(*robot, std::vector<double>(pose, pose + 6));
            double before[7], after[7];
            for (int i = 0; i < 7; ++i) before[i] = after[i] = pose[i];
            ASSERT_TRUE(oldCorrection(o.kind, o.values, before));
            source.track.kind = o.kind;
            for (int i = 0; i < 7; ++i) source.track.values[i] = o.values[i];
            ASSERT_EQ(robot->applySeamTrackCorrection(after), o.kind);
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], before[i], 1e-9) << i;
            EXPECT_EQ(after[6], pose[6]);
        }
    }
}

TEST_F(SeamCorrectionExact, AnOffsetOutOfReachLeavesTheTargetAndSaysSo)
{
    struct Case {
        const char* name;
        double joints[7];
        int kind;
        double values[7];
    };
    // Joint 1 at 169.9 degrees: the tool centre point 40 mm further round the base axis
    // needs it past its 170.
    const double j1 = 169.9 * M_PI / 180.0;
    const Case cases[] = {
        {"5 m away in the base frame", {10, 20, -30, 40, 50, 60, 7}, 2, {5000, 0, 0, 0, 0, 0, 0}},
        {"5 m along the tool", {10, 20, -30, 40, 50, 60, 7}, 1, {0, 0, 5000, 0, 0, 0, 0}},
        {"joint 1 past its window",
         {169.9, 20, -30, 40, 50, 60, 7},
         2,
         {-40 * std::sin(j1), 40 * std::cos(j1), 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeJoints(*robot, std::vector<double>(c.joints, c.joints + 6));
        double old[7];
        for (int i = 0; i < 7; ++i) old[i] = c.joints[i];
        EXPECT_FALSE(oldCorrection(c.kind, c.values, old));
        source.track.kind = c.kind;
        for (int i = 0; i < 7; ++i) source.track.values[i] = c.values[i];
        double joints[7];
        for (int i = 0; i < 7; ++i) joints[i] = c.joints[i];
        const uint64_t failures = kinFailureTally().count;
        EXPECT_EQ(robot->applySeamTrackCorrection(joints), -1);
        EXPECT_GT(kinFailureTally().count, failures);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(joints[i], c.joints[i]) << i;
    }
}

}  // namespace
