// Where the robot is: joint values read back from the drives through the signs and the
// mechanical coupling, the current position of every coordinate kind, and the external axes.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "arm_robot_fixture.h"
#include "ethercat/servo_axis.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"

namespace {

using robottest::ArmRobotTest;
using robottest::configOf;

// One encoder count of a 17-bit drive on a 1:1 gear, in degrees.
constexpr double kCount = 360.0 / 131072.0;

// The tests here set drive targets, directly or with placeJoints(), and read them back as actual
// positions. The optional callback of arm() edits the model file's JSON before the robot uses it.
class RobotPositionsTest : public ArmRobotTest {};

// A round trip: joints placed through the signs and coupling of the drive output must come back
// unchanged when the reading undoes them. The last case mixes both signs with three couplings, so
// an undo in the wrong order would show.
TEST_F(RobotPositionsTest, ActualJointsUndoTheSignsAndTheCouplingOfTheDriveOutput)
{
    struct Case {
        const char* label;
        int direction[6];
        int axisDirection[6];
        double couple23, couple45, couple56;
    } cases[] = {
        {"plain", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, 0, 0, 0},
        {"direction", {1, -1, 1, 1, 1, -1}, {1, 1, 1, 1, 1, 1}, 0, 0, 0},
        {"signs and coupling", {-1, 1, 1, 1, 1, 1}, {1, 1, -1, 1, -1, 1}, 0.5, 0.25, -0.2},
    };
    const std::vector<double> target = {10, -20, 30, 40, -50, 60};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<Robot> robot = arm([&](Json::Value& v) {
            for (Json::ArrayIndex i = 0; i < 6; ++i) {
                v["Joint"][i]["Direction"] = c.direction[i];
                v["Joint"][i]["AxisDirection"] = c.axisDirection[i];
            }
            v["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_2_3"] = c.couple23;
            v["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_4_5"] = c.couple45;
            v["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_5_6"] = c.couple56;
        });
        placeJoints(*robot, target);
        JointVector joints;
        robot->getActualJointPos(joints);
        ASSERT_EQ(joints.size(), 6);
        double pos[7];
        ASSERT_TRUE(robot->getCurrentPos(pos, 0));
        for (int i = 0; i < 6; ++i) {
            // One count is about 0.0027 degrees. Two are allowed, because a coupled joint is
            // worked out from more than one rounded drive reading.
            EXPECT_NEAR(joints[i], target[static_cast<size_t>(i)], 2 * kCount) << i;
            EXPECT_NEAR(pos[i], target[static_cast<size_t>(i)], 2 * kCount) << i;
        }
        EXPECT_EQ(pos[6], 0.0);
    }
}

// The target goes straight to the drive, past the output conversion, so only the reading side is
// tested: 10 * -1 = -10. A sign wrong in both directions would cancel out in the round trip.
TEST_F(RobotPositionsTest, DirectionOfOneAxisTurnsTheSignOfItsReading)
{
    std::shared_ptr<Robot> robot = arm([](Json::Value& v) { v["Joint"][0]["Direction"] = -1; });
    robot->axis(0)->setTargetPos(10.0);  // drive side
    JointVector joints;
    robot->getActualJointPos(joints);
    EXPECT_NEAR(joints[0], -10.0, kCount);
}

// Kind 1 and kind 2 both give the base pose, and kind 3 gives the pose in the current user frame.
TEST_F(RobotPositionsTest, CurrentPositionOfEachKind)
{
    std::shared_ptr<Robot> robot = arm();
    const std::vector<double> target = {10, 20, -30, 40, 50, 60};
    placeJoints(*robot, target);
    FrameValues user;
    user.x = 100.0;
    user.y = -50.0;
    user.z = 20.0;
    user.C = 0.5;
    robot->updateUserTransMatrix(user);

    JointVector joints;
    // The expected poses start from the joints as read, not from the targets. Encoder rounding is
    // then the same on both sides, and 1e-9 can be asked for.
    robot->getActualJointPos(joints);
    double base[7] = {0, 0, 0, 0, 0, 0, 0};
    robot->ACStoMCS(joints.data(), base, true);
    double inUser[7] = {0, 0, 0, 0, 0, 0, 0};
    robot->MCStoCurUCS(base, inUser);

    double pos[7];
    struct Case {
        int kind;
        const double* expected;
    } cases[] = {{1, base}, {2, base}, {3, inUser}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(robot->getCurrentPos(pos, c.kind));
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(pos[i], c.expected[i], 1e-9) << i;
        EXPECT_EQ(pos[6], 0.0);
    }
    // A user frame shifts the position by its offset (rotation aside).
    EXPECT_GT(std::fabs(inUser[0] - base[0]) + std::fabs(inUser[1] - base[1]), 1.0);

    // An unknown kind is no failure: the call returns true and writes seven zeros. The 7.0 put in
    // beforehand shows that the buffer is really overwritten.
    for (int kind : {4, 5, -1}) {
        SCOPED_TRACE(kind);
        for (double& v : pos) v = 7.0;
        EXPECT_TRUE(robot->getCurrentPos(pos, kind));
        for (double v : pos) EXPECT_EQ(v, 0.0);
    }
}

// Forward kinematics of zero joints leaves tiny remainders, for instance from the cosine of 90
// degrees. Readings must be exactly zero or at least 0.0001 in size, so such noise does not reach
// the display values.
TEST_F(RobotPositionsTest, ValuesBelowATenThousandthReadZero)
{
    std::shared_ptr<Robot> robot = arm();
    placeJoints(*robot, {0, 0, 0, 0, 0, 0});
    for (int kind = 0; kind < 4; ++kind) {
        double pos[7];
        ASSERT_TRUE(robot->getCurrentPos(pos, kind));
        for (double v : pos) EXPECT_TRUE(v == 0.0 || std::fabs(v) >= 0.0001) << kind << " " << v;
    }
    // All-zero joints of this arm: the flange straight ahead of the base.
    double pos[7];
    ASSERT_TRUE(robot->getCurrentPos(pos, 1));
    EXPECT_EQ(pos[1], 0.0);
}

TEST_F(RobotPositionsTest, ScrewAxisReadsMillimetresOfItsPitch)
{
    std::shared_ptr<Robot> robot = build(configOf("A", 1, "R_SCARA", 2, 4), nullptr);
    robot->setScaraPitch(20.0);
    // A type without a screw axis would give a negative number, so the assertion comes before it
    // is used as an index.
    const int screw = typeRow(R_SCARA).screwAxis();
    ASSERT_GE(screw, 0);
    std::vector<double> joints(4, 0.0);
    joints[1] = 30.0;
    joints[static_cast<size_t>(screw)] = 90.0;  // degrees of the screw
    placeJoints(*robot, joints);
    double pos[7];
    ASSERT_TRUE(robot->getCurrentPos(pos, 0));
    EXPECT_NEAR(pos[1], 30.0, 2 * kCount);
    // 90 degrees of a 20 mm pitch are a quarter turn, 90 * 20 / 360 = 5 mm. The other joints stay
    // in degrees.
    EXPECT_NEAR(pos[screw], 90.0 * 20.0 / 360.0, 2 * kCount);
    for (int i = 4; i < 7; ++i) EXPECT_EQ(pos[i], 0.0) << i;
}

// The call gives up on a reading that never becomes a number: it returns false and leaves zeros,
// so a caller that ignores the result does not get NaN.
TEST_F(RobotPositionsTest, AReadingThatStaysNotANumberGivesZerosAfterAFewCycles)
{
    std::shared_ptr<Robot> robot = arm();
    AxisData broken = robot->axis(0)->getAxisData(0);
    broken.singleTurn = std::nan("");  // every reading of joint 1 is not a number
    ASSERT_TRUE(robot->axis(0)->setAxisData(0, broken));
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        double pos[7] = {1, 1, 1, 1, 1, 1, 1};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(robot->getCurrentPos(pos, kind));
        // The time limit shows that the wait for a good reading is bounded.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        for (double v : pos) EXPECT_EQ(v, 0.0);
    }
}

// The size of the vector passed in decides the size that comes back: an empty one grows to seven,
// one of the external axis count keeps its size, and one of seven has its unused tail cleared.
TEST_F(RobotPositionsTest, ExternalAxesWithTheirDirectionPaddedToSeven)
{
    std::shared_ptr<Robot> robot =
        arm([](Json::Value& v) { v["SyncPositioner"]["Joint"][0][1]["Direction"] = -1; }, 2, {{2, 0, 0}}, 1);
    ASSERT_EQ(robot->externalAxisNum(), 2);
    // Axis numbers run on after the arm, so 6 and 7 are external axes 0 and 1. Only the second one
    // is reversed: 25 reads as -25.
    robot->axis(6)->setTargetPos(15.0);
    robot->axis(7)->setTargetPos(25.0);

    JointVector any;  // empty: seven values
    robot->getExternalJointPos(any);
    ASSERT_EQ(any.size(), 7);
    EXPECT_NEAR(any[0], 15.0, kCount);
    EXPECT_NEAR(any[1], -25.0, kCount);
    for (int k = 2; k < 7; ++k) EXPECT_EQ(any[k], 0.0) << k;

    JointVector sized(2, 9.0);  // the external axis count: kept
    robot->getExternalJointPos(sized);
    ASSERT_EQ(sized.size(), 2);
    EXPECT_NEAR(sized[1], -25.0, kCount);

    JointVector seven(7, 9.0);
    robot->getExternalJointPos(seven);
    for (int k = 2; k < 7; ++k) EXPECT_EQ(seven[k], 0.0) << k;
}

TEST_F(RobotPositionsTest, ScaledExternalPositionOfATrackIsMillimetres)
{
    std::shared_ptr<Robot> robot = arm(nullptr, 1, {{3, 0, 0}}, 1);
    ASSERT_EQ(robot->externalAxisNum(), 1) << file(0)["SyncPositioner"].toStyledString();
    TrackParam track;
    track.enabled = true;
    track.axis = 0;
    // At 90 degrees of the drive the scaled position is 90 * 720 / 360 = 180 mm, while the raw one
    // stays 90.
    track.ratio[1] = 720.0;  // mm per 360 degrees of the drive
    robot->setSyncTrackParam(track);
    robot->axis(6)->setTargetPos(90.0);
    JointVector raw, scaled;
    robot->getExternalJointPos(raw);
    robot->getExternalJointPosScaled(scaled);
    EXPECT_NEAR(raw[0], 90.0, kCount);
    EXPECT_NEAR(scaled[0], 180.0, 2 * kCount);
}

// The zeros do not come from kinematics: a real arm with its joints at zero still has a base pose
// away from the origin. The call succeeds all the same.
TEST_F(RobotPositionsTest, ASimulatedRobotIsAlwaysAtZero)
{
    std::shared_ptr<Robot> robot = createVirtualRobot(configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
    ASSERT_TRUE(robot->isVirtual());
    double pos[7] = {1, 1, 1, 1, 1, 1, 1};
    EXPECT_TRUE(robot->getCurrentPos(pos, 1));
    for (double v : pos) EXPECT_EQ(v, 0.0);
}

}  // namespace
