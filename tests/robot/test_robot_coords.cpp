// Coordinate conversions of the robot between joint values, the base frame, tools and user
// frames, checked against each other and against frames whose effect is known.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "arm_robot_fixture.h"
#include "fixed_solver.h"
#include "kinematics/ik_config.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/robot.h"

namespace {

using robottest::ArmRobotTest;
using robottest::configOf;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Degrees, with a seventh place that a six-axis arm leaves unused. Poses in these tests are in
// millimetres and radians.
const double kJoints[7] = {10, 20, -30, 40, 50, 60, 0};

// The arm is placed at kJoints before each test, so conversions that take the drives' position as
// reference have a known one and pick this posture among the possible solutions.
class RobotCoordsTest : public ArmRobotTest {
protected:
    void SetUp() override
    {
        robot = arm();
        placeJoints(*robot, std::vector<double>(kJoints, kJoints + 6));
    }

    // The expected base pose comes from the robot's own forward conversion, so tests built on it
    // check that conversions agree with each other, not the arm's geometry.
    std::vector<double> baseOfJoints() const
    {
        std::vector<double> pose(7, 0.0);
        robot->ACStoMCS(kJoints, pose.data(), true);
        return pose;
    }

    static void expectNear(const double* got, const double* want, int n, double tol, const std::string& what)
    {
        for (int i = 0; i < n; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " [" << i << "]";
    }

    std::shared_ptr<Robot> robot;
};

TEST_F(RobotCoordsTest, ConversionCases)
{
    struct Case {
        const char* label;
        std::function<void(Robot&)> check;
    };
    // Computed once and captured by reference in the cases. They run in order on one robot, and
    // frames set by one case are still there in the next.
    const std::vector<double> base = baseOfJoints();
    const Case cases[] = {
        {"0 to 0 with raw in and not raw out returns the input",
         [](Robot& r) {
             // Seven different values show that the copy includes the seventh place. With equal
             // types the differing raw flags change nothing.
             const double in[7] = {1, 2, 3, 4, 5, 6, 7};
             double out[7];
             EXPECT_TRUE(r.convertPosCoord(0, in, 0, out, IkConfig(), true, false));
             for (int i = 0; i < 7; ++i) EXPECT_EQ(out[i], in[i]);
         }},
        {"1 to 3 of an unreachable pose is false and writes nothing",
         [](Robot& r) {
             const double in[7] = {5000, 0, 0, KIN_PI, 0, 0, 0};
             // The nines are markers: a failed conversion must leave the caller's array untouched.
             double out[7] = {9, 9, 9, 9, 9, 9, 9};
             EXPECT_FALSE(r.convertPosCoord(1, in, 3, out, IkConfig(), false, false));
             for (double v : out) EXPECT_EQ(v, 9.0);
         }},
        {"NaN in the unused seventh place fails a Cartesian target",
         [](Robot& r) {
             for (int to : {1, 2, 3}) {
                 // Input and output are the same array, so a conversion must also cope with
                 // overlapping arguments. The record is rebuilt for each target type because a
                 // call may have written to it.
                 double rec[7] = {10, 20, -30, 40, 50, 60, kNaN};
                 EXPECT_FALSE(r.convertPosCoord(0, rec, to, rec, IkConfig(), true, true)) << to;
             }
         }},
        {"user frame 0 gives the input",
         [&base](Robot& r) {
             // setFrame counts from 0 while the conversions count from 1, so this fills user frame
             // 1. Number 0 means no frame, and the shift of 100 must not appear.
             r.getUserFrames().setFrame(0, FrameValues{100, 0, 0, 0, 0, 0});
             double out[7] = {0, 0, 0, 0, 0, 0, 0};
             r.UCStoMCS(base.data(), 0, out);
             expectNear(out, base.data(), 6, 1e-9, "UCStoMCS 0");
             r.MCStoUCS(base.data(), 0, out);
             expectNear(out, base.data(), 6, 1e-9, "MCStoUCS 0");
         }},
        {"user frame n: shifts by the frame, and back",
         [&base](Robot& r) {
             // Index 4 is user frame 5. The frame has no rotation, so the user values are just the
             // base values less (100, -20, 5).
             r.getUserFrames().setFrame(4, FrameValues{100, -20, 5, 0, 0, 0});
             double user[7] = {0, 0, 0, 0, 0, 0, 0};
             r.MCStoUCS(base.data(), 5, user);
             EXPECT_NEAR(user[0], base[0] - 100, 1e-9);
             EXPECT_NEAR(user[1], base[1] + 20, 1e-9);
             EXPECT_NEAR(user[2], base[2] - 5, 1e-9);
             double back[7] = {0, 0, 0, 0, 0, 0, 0};
             r.UCStoMCS(user, 5, back);
             expectNear(back, base.data(), 6, 1e-9, "round trip");
             double fromJoints[7] = {0, 0, 0, 0, 0, 0, 0};
             r.ACStoUCS(kJoints, 5, fromJoints, true);
             expectNear(fromJoints, user, 6, 1e-9, "ACStoUCS");
         }},
        {"equal tools give the input; from tool 0 the flange pose moves to the tool",
         [&base](Robot& r) {
             // Index 2 is tool 3, a tool 150 mm long along the flange's z.
             r.getToolFrames().setFrame(2, FrameValues{0, 0, 150, 0, 0, 0});
             double pose[6];
             std::copy(base.begin(), base.begin() + 6, pose);
             r.changePosTool(3, 3, pose);
             expectNear(pose, base.data(), 6, 1e-9, "same tool");
             r.changePosTool(3, 0, pose);
             const Matrix4 flange = r.poseToMatrix(JointVector{base[0], base[1], base[2], base[3], base[4], base[5]});
             // The trailing 1 makes the matrix apply its translation as well as its rotation,
             // giving the tool tip in base coordinates. The angles stay the same because the tool
             // is not tilted.
             const Eigen::Vector4d tip = flange * Eigen::Vector4d(0, 0, 150, 1);
             for (int i = 0; i < 3; ++i) EXPECT_NEAR(pose[i], tip[i], 1e-9) << i;
             for (int i = 3; i < 6; ++i) EXPECT_NEAR(pose[i], base[static_cast<size_t>(i)], 1e-9) << i;
         }},
        {"equal offset and position types just add",
         [](Robot& r) {
             const double in[7] = {1, 2, 3, 4, 5, 6, 0};
             // Angles are added one by one like positions, without multiplying rotations, so 4 +
             // 0.1 is expected exactly. The seventh place comes out as 0.
             const double off[6] = {10, 20, 30, 0.1, 0.2, 0.3};
             double out[7];
             EXPECT_TRUE(r.convertTargetCoord(1, off, 1, in, out));
             for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], in[i] + off[i]) << i;
             EXPECT_EQ(out[6], 0.0);
         }},
        {"a base offset on a joint target moves the pose by it",
         [&base](Robot& r) {
             double in[7];
             std::copy(kJoints, kJoints + 7, in);
             const double off[6] = {10, -20, 30, 0, 0, 0};
             double out[7];
             // The joints become a base pose, the offset is added there, and the inverse solution
             // turns the sum back into joints; the check below converts them forward again.
             ASSERT_TRUE(r.convertTargetCoord(1, off, 0, in, out));
             double moved[7] = {0, 0, 0, 0, 0, 0, 0};
             r.ACStoMCS(out, moved, false);
             for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], base[static_cast<size_t>(i)] + off[i], 1e-6) << i;
             for (int i = 3; i < 6; ++i) EXPECT_NEAR(moved[i], base[static_cast<size_t>(i)], 1e-9) << i;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.check(*robot);
    }
}

TEST_F(RobotCoordsTest, AFailedStepOfATargetOffsetNamesBothTypes)
{
    // The two rows fail at different steps, yet both messages must name the base type first and
    // the joint type second.
    struct Case {
        int offsetType, posType;
        double dx;
        const char* from;
        const char* to;
    } cases[] = {
        {1, 0, 5000, "直角", "关节"},  // joints to base succeeds, the pose with the offset is out of reach
        {0, 1, 0, "直角", "关节"},  // the base pose itself is out of reach
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + c.to);
        double in[7];
        if (c.posType == 0) {
            std::copy(kJoints, kJoints + 7, in);
        } else {
            const double far[7] = {6000, 0, 0, KIN_PI, 0, 0, 0};
            std::copy(far, far + 7, in);
        }
        const double off[6] = {c.dx, 0, 0, 0, 0, 0};
        double out[7] = {9, 9, 9, 9, 9, 9, 9};
        // Taken before the call, so that exactly one new message can be expected from it.
        const size_t before = pendant.codes().size();
        EXPECT_FALSE(robot->convertTargetCoord(c.offsetType, off, c.posType, in, out));
        for (double v : out) EXPECT_EQ(v, 9.0);
        ASSERT_EQ(codesFrom(before), std::vector<int>({0x2623}));
        const std::string text = pendant.messages().back().record.text;
        // The text reads "Cartesian converted to joints" in Chinese, built from the names in the
        // row.
        EXPECT_NE(text.find(std::string(c.from) + "转换到" + c.to), std::string::npos) << text;
        EXPECT_EQ(pendant.messages().back().record.robot, 1);
    }
}

TEST_F(RobotCoordsTest, GeneralConversionRoundTripsThroughEveryType)
{
    // Three non-zero angles, so that a wrong rotation order or a missed inverse cannot go
    // unnoticed.
    FrameValues user{200, -100, 50, 0.1, -0.2, 0.3};
    robot->updateUserTransMatrix(user);
    const std::vector<double> base = baseOfJoints();
    double inUser[7] = {0, 0, 0, 0, 0, 0, 0};
    robot->MCStoCurUCS(base.data(), inUser);

    struct Case {
        int to;
        const double* expected;
        double tol;
    } cases[] = {{1, base.data(), 1e-9}, {2, base.data(), 1e-9}, {3, inUser, 1e-9}, {0, kJoints, 1e-9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        double out[7] = {0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(robot->convertPosCoord(0, kJoints, c.to, out, IkConfig(), true, true));
        expectNear(out, c.expected, 6, c.tol, "from joints");
        // And back to joints: the reference is the drives' position, which is this one.
        double back[7] = {0, 0, 0, 0, 0, 0, 0};
        ASSERT_TRUE(robot->convertPosCoord(c.to, out, 0, back, IkConfig(), true, true));
        expectNear(back, kJoints, 6, 1e-6, "back to joints");
    }
    double viaUser[7] = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(robot->posToMCS(3, inUser, viaUser, false));
    expectNear(viaUser, base.data(), 6, 1e-9, "posToMCS 3");
    double out[7];
    EXPECT_FALSE(robot->posToMCS(4, inUser, out, false));
    // Only types 0 to 3 are accepted. A wrong source and a wrong target are both refused,
    // including the negative one.
    EXPECT_FALSE(robot->convertPosCoord(4, kJoints, 0, out, IkConfig(), true, true));
    EXPECT_FALSE(robot->convertPosCoord(0, kJoints, -1, out, IkConfig(), true, true));
}

TEST_F(RobotCoordsTest, InverseKinematicsReferencesAndUnreachablePoses)
{
    const std::vector<double> base = baseOfJoints();
    double joints[7] = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(robot->MCStoACSByCurrent(base.data(), joints, true, IkConfig()));
    expectNear(joints, kJoints, 6, 1e-6, "by current");
    // With zero as the reference, the solver may settle on another posture than kJoints. The
    // joints are therefore judged by the pose they reach, not by their values.
    ASSERT_TRUE(robot->MCStoACS(base.data(), joints, false));
    double again[7] = {0, 0, 0, 0, 0, 0, 0};
    robot->ACStoMCS(joints, again, false);
    expectNear(again, base.data(), 6, 1e-6, "zero reference solution reaches the pose");
    EXPECT_TRUE(robot->MCStoACS(base.data(), nullptr, false));  // no output: nothing written

    const double far[7] = {6000, 0, 0, KIN_PI, 0, 0, 0};
    // One marked array serves the four inverse calls, so a write by any of them shows in the loop
    // below.
    double untouched[7] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(robot->MCStoACS(far, untouched, false));
    EXPECT_FALSE(robot->MCStoACSByRef(far, untouched));
    EXPECT_FALSE(robot->MCStoACSByCurrent(far, untouched, false, IkConfig()));
    EXPECT_FALSE(robot->UCStoACSNoNeedSwitch(far, 0, untouched, false, IkConfig()));
    for (double v : untouched) EXPECT_EQ(v, 9.0);

    // UCStoACSNoNeedSwitch uses the frame it is given, not the model's current one.
    robot->getUserFrames().setFrame(1, FrameValues{50, 60, 70, 0, 0, 0.2});
    double user[7] = {0, 0, 0, 0, 0, 0, 0};
    robot->MCStoUCS(base.data(), 2, user);
    ASSERT_TRUE(robot->UCStoACSNoNeedSwitch(user, 2, joints, true, IkConfig()));
    expectNear(joints, kJoints, 6, 1e-6, "user frame 2");
    // Still the identity, so the call did not switch the model to frame 2 on its way.
    EXPECT_TRUE(robot->model()->userTransMatrix().isIdentity());
}

TEST_F(RobotCoordsTest, ToolOffsetIsAppliedAlongTheCurrentTool)
{
    const std::vector<double> base = baseOfJoints();
    double pos[7];
    std::copy(base.begin(), base.end(), pos);
    const double none[6] = {0, 0, 0, 0, 0, 0};
    robot->toolFrameOffsetPos(1, pos, none);
    expectNear(pos, base.data(), 6, 1e-6, "zero offset");

    const double along[6] = {0, 0, 25, 0, 0, 0};
    EXPECT_TRUE(robot->toolFrameOffsetPos(1, pos, along));
    const Matrix4 t = robot->poseToMatrix(JointVector{base[0], base[1], base[2], base[3], base[4], base[5]});
    // The point 25 mm along the tool's own z, carried into base coordinates. An offset wrongly
    // applied along the base's z would miss it, since the arm stands tilted.
    const Eigen::Vector4d tip = t * Eigen::Vector4d(0, 0, 25, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pos[i], tip[i], 1e-6) << i;

    // Joints whose shifted pose is out of reach stay as they were.
    const double far[6] = {0, 0, 1e6, 0, 0, 0};
    double joints[7];
    // Joints are made from the base pose so that the failing call starts from a position known to
    // be reachable; only the offset of 1e6 can make it fail.
    ASSERT_TRUE(robot->convertPosCoord(1, base.data(), 0, joints, IkConfig(), true, true));
    double before[7];
    std::copy(joints, joints + 7, before);
    EXPECT_FALSE(robot->toolFrameOffsetPos(0, joints, far));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(joints[i], before[i]) << i;
}

TEST_F(RobotCoordsTest, UserFrameProductIsStoredInTheFrameFile)
{
    robot->getUserFrames().writeFrame(0, FrameValues{100, 0, 0, 0, 0, KIN_HALF_PI}, 0);
    robot->getUserFrames().writeFrame(1, FrameValues{10, 0, 0, 0, 0, 0}, 0);
    robot->getUserFrames().readFrames();
    // Frame 1 turns by 90 degrees, so frame 2's 10 along x becomes 10 along y: (100, 0) + (0, 10)
    // = (100, 10). In the opposite order the product would be (110, 0), so the check also fixes
    // the order of the factors.
    robot->UCSTransformation(1, 2, 3);
    const FrameValues c = robot->getUserFrames().getFrame(2);
    EXPECT_NEAR(c.x, 100.0, 1e-9);
    EXPECT_NEAR(c.y, 10.0, 1e-9);
    EXPECT_NEAR(c.C, KIN_HALF_PI, 1e-9);
    EXPECT_NEAR(robot->getUserFrames().readOneFrame(2).y, 10.0, 1e-9);  // from the file

    robot->UCSTransformation(3, 1, 0);  // no frame 0 or 1000: nothing written
    robot->UCSTransformation(3, 1, 1000);
    // Frames 1 and 3 still hold their earlier values, so the refused targets did not spill into
    // stored ones.
    EXPECT_NEAR(robot->getUserFrames().getFrame(0).x, 100.0, 1e-12);
    EXPECT_NEAR(robot->getUserFrames().getFrame(2).y, 10.0, 1e-9);
}

TEST_F(RobotCoordsTest, ScrewJointOfAScaraInMillimetresUnlessRaw)
{
    std::shared_ptr<Robot> scara = build(configOf("B", 2, "R_SCARA", 2, 4), nullptr);
    // The screw travels 20 mm per turn, so 1 mm is 18 degrees.
    scara->setScaraPitch(20.0);
    const int screw = typeRow(R_SCARA).screwAxis();
    // The solver gives fixed joints whatever the pose, which leaves the unit conversion as the
    // only thing tested.
    const FixedSolver solver({0.1, 0.2, KIN_PI, 0.3});  // the screw half a turn
    scara->model()->setInverseKinSolver(&solver);
    ASSERT_EQ(scara->robotAxisNum(), 4);
    ASSERT_EQ(scara->model()->axisCount(), 4);
    const double pose[7] = {300, 0, 100, KIN_PI, 0, 0, 0};
    double joints[7] = {0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(scara->MCStoACS(pose, joints, false));
    // Half a turn of a 20 mm screw is 10 mm; the raw call below keeps the 180 degrees. The other
    // joints are in degrees either way.
    EXPECT_NEAR(joints[screw], 180.0 * 20.0 / 360.0, 1e-9);
    EXPECT_NEAR(joints[0], radToDeg(0.1), 1e-9);
    ASSERT_TRUE(scara->MCStoACS(pose, joints, true));
    EXPECT_NEAR(joints[screw], 180.0, 1e-9);

    // The other way: millimetres of the screw are its degrees times 360 / pitch.
    double inMm[7] = {0, 0, 10, 0, 0, 0, 0};
    // 10 mm * 360 / 20 = 180 degrees, so both arrays describe the same screw position.
    double inDeg[7] = {0, 0, 180, 0, 0, 0, 0};
    double a[7] = {0, 0, 0, 0, 0, 0, 0}, b[7] = {0, 0, 0, 0, 0, 0, 0};
    scara->ACStoMCS(inMm, a, false);
    scara->ACStoMCS(inDeg, b, true);
    expectNear(a, b, 6, 1e-9, "screw units");
    double c[7] = {0, 0, 0, 0, 0, 0, 0};
    scara->ACStoMCS(inMm, c, true);  // 10 degrees, not 10 mm
    // Read as degrees, 10 moves the screw only 10 * 20 / 360 = 0.56 mm, so the heights must
    // differ.
    EXPECT_GT(std::fabs(c[2] - a[2]), 1e-3);
    // The model holds a pointer to the local solver, which is destroyed before the robot; clearing
    // it keeps the model from pointing at a dead object.
    scara->model()->setInverseKinSolver(nullptr);
}

TEST(VectorAngle, ProductsJustBeyondOneAreClampedAndNaNStays)
{
    const double x[3] = {1, 0, 0};
    const double y[3] = {0, 1, 0};
    // 1 + 1e-15 is still above 1 in a double, and acos of it would be NaN. Clamping to 1 gives
    // exactly 0 degrees, and -1 - 1e-15 gives 180 in the same way.
    const double nearX[3] = {1.0 + 1e-15, 0, 0};  // a unit vector a rounding step long
    const double minusX[3] = {-1.0 - 1e-15, 0, 0};
    const double bad[3] = {kNaN, 0, 0};
    EXPECT_NEAR(Robot::calcVectorAngleDeg(x, y), 90.0, 1e-12);
    EXPECT_EQ(Robot::calcVectorAngleDeg(x, nearX), 0.0);
    EXPECT_NEAR(Robot::calcVectorAngleDeg(x, minusX), 180.0, 1e-12);
    // The clamp must let NaN through: turned into 1 or -1 it would look like a valid angle of 0 or
    // 180 degrees.
    EXPECT_TRUE(std::isnan(Robot::calcVectorAngleDeg(x, bad)));
}

}  // namespace
