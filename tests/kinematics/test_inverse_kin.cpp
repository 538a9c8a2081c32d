#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <random>

#include "kin_fixtures.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

IkConfig posture(int p)
{
    IkConfig c;
    c.setPosture(p);
    return c;
}

// Inside (-90, 90) degrees after bringing the angle into one turn: a solution chosen next to a
// multi-turn reference keeps its posture only modulo full turns.
bool inside(double q)
{
    const double w = std::remainder(q, 2 * KIN_PI);
    return w > -KIN_PI / 2 && w < KIN_PI / 2;
}

// Translation error in mm and rotation error (largest matrix entry difference).
struct PoseError {
    double position;
    double rotation;
};

PoseError poseError(const RobotModel& model, const JointVector& q, const Matrix4& target)
{
    Matrix4 t;
    EXPECT_EQ(model.calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
    return {(t.block<3, 1>(0, 3) - target.block<3, 1>(0, 3)).norm(),
            (t.topLeftCorner<3, 3>() - target.topLeftCorner<3, 3>()).cwiseAbs().maxCoeff()};
}

struct IkCase {
    friend void PrintTo(const IkCase& c, std::ostream* os) { *os << c.label; }
    const char* label;
    ArmTable arm;
    std::vector<int> directions;
    bool upsideDown;
    bool withTool;
    const char* euler;
    double positionTolerance;  // mm
    // rad, solution from a reference next to the joints of the pose; 0: not compared (an offset
    // wrist's refinement may end on another solution next to a singularity).
    double jointTolerance;
    // Share of solves that must succeed. A shoulder offset lets a far reference pick the other
    // shoulder, which may not reach; the fixed-point refinement of an offset wrist can stall
    // (next to a stretched elbow or the wrist singularity). Those report KIN_NO_SOLUTION, never
    // a wrong pose.
    double minSuccessRate;
};

class InverseKinRoundTrip : public ::testing::TestWithParam<IkCase> {
protected:
    void SetUp() override
    {
        const IkCase& c = GetParam();
        model = makeModel(wideWindowsOf(c.arm), R_GENERAL_6S, c.directions, c.euler);
        model->setUpsideDown(c.upsideDown);
        if (c.withTool) {
            const double tool[6] = {20.0, -15.0, 180.0, 0.1, 0.4, -0.8};
            model->updateToolTransMatrix(tool);
        }
    }
    std::shared_ptr<RobotModel> model;
};

// Every random pose is solved in its own posture from a near, a zero and a random reference;
// the solution reproduces the pose and keeps the posture of joints 1 and 3.
TEST_P(InverseKinRoundTrip, SolvesRandomPosesInTheirPosture)
{
    const IkCase& c = GetParam();
    std::mt19937 rng(2024);
    // Small enough that the nearest elbow solution is that of q, also close to a stretched elbow.
    std::uniform_real_distribution<double> noise(-1e-4, 1e-4);
    int seenPosture[9] = {0};
    const int trials = 300;
    int solves = 0, solved = 0, nearSolved = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const JointVector q = randomJoints(rng, 6, KIN_PI - 0.01);
        JointVector pose(6);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        const Matrix4 target = model->poseToMatrix(pose);
        const int p = postureOf(q);
        ++seenPosture[p];

        JointVector nearRef(q);
        for (int i = 0; i < 6; ++i) nearRef[i] += noise(rng);
        const JointVector refs[3] = {nearRef, JointVector(6, 0.0), randomJoints(rng, 6, KIN_PI)};
        for (int r = 0; r < 3; ++r) {
            JointVector out(6, 0.0);
            testing::internal::CaptureStdout();
            const uint32_t code = model->calcInverseKin_RPY(pose, refs[r], out, posture(p), 1);
            testing::internal::GetCapturedStdout();
            ++solves;
            ASSERT_TRUE(allFinite(out));
            if (code != RBTINTERF_NO_ERROR) {
                EXPECT_EQ(code, KIN_NO_SOLUTION);
                EXPECT_LT(c.minSuccessRate, 1.0) << "trial " << trial << " reference " << r;
                continue;
            }
            ++solved;
            const PoseError e = poseError(*model, out, target);
            EXPECT_LT(e.position, c.positionTolerance) << "trial " << trial << " ref " << r;
            EXPECT_LT(e.rotation, 1e-9) << "trial " << trial << " ref " << r;
            EXPECT_EQ(inside(out[0]), inside(q[0])) << "trial " << trial << " ref " << r;
            // Joint 3's side is that of q when the shoulder is; a shoulder offset or an offset
            // wrist can land on the other shoulder with the same joint-1 side.
            const bool sameShoulder = std::fabs(std::remainder(out[0] - q[0], 2 * KIN_PI)) < 0.01;
            if (sameShoulder) {
                EXPECT_EQ(inside(out[2]), inside(q[2])) << "trial " << trial << " ref " << r;
            }
            if (r == 0 && sameShoulder) {
                ++nearSolved;
                for (int i = 0; i < 6 && c.jointTolerance > 0; ++i)
                    EXPECT_NEAR(out[i], q[i], c.jointTolerance) << "trial " << trial << " joint " << i;
            }
        }
    }
    for (int p = 1; p <= 8; ++p) EXPECT_GT(seenPosture[p], 0) << "posture " << p << " never drawn";
    EXPECT_GE(static_cast<double>(solved) / solves, c.minSuccessRate);
    EXPECT_GE(static_cast<double>(nearSolved) / trials, c.minSuccessRate);
    RecordProperty("solved", std::to_string(solved) + "/" + std::to_string(solves));
}

// Asking for any posture either gives a solution of the pose or an error, never a wrong pose.
TEST_P(InverseKinRoundTrip, EveryRequestedPostureSolvesOrFails)
{
    const IkCase& c = GetParam();
    std::mt19937 rng(77);
    int solvedOther = 0;
    for (int trial = 0; trial < 150; ++trial) {
        const JointVector q = randomJoints(rng, 6, KIN_PI - 0.01);
        JointVector pose(6);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        const Matrix4 target = model->poseToMatrix(pose);
        for (int p = 0; p <= 9; ++p) {
            JointVector out(6, 0.0);
            const uint32_t code = model->calcInverseKin_RPY(pose, JointVector(6, 0.0), out, posture(p), 1);
            if (code == RBTINTERF_NO_ERROR) {
                const PoseError e = poseError(*model, out, target);
                EXPECT_LT(e.position, c.positionTolerance) << "trial " << trial << " posture " << p;
                EXPECT_LT(e.rotation, 1e-9) << "trial " << trial << " posture " << p;
                if (p >= 1 && p <= 8 && p != postureOf(q)) ++solvedOther;
            } else {
                EXPECT_EQ(code, KIN_NO_SOLUTION);
            }
            EXPECT_TRUE(allFinite(out)) << "trial " << trial << " posture " << p;
        }
    }
    EXPECT_GT(solvedOther, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Arms, InverseKinRoundTrip,
    ::testing::Values(
        IkCase{"default6S", defaultGeneral6S(), {}, false, false, "XYZ", 1e-8, 1e-6, 1.0},
        IkCase{"default6S_upsideDown", defaultGeneral6S(), {}, true, false, "XYZ", 1e-8, 1e-6, 1.0},
        IkCase{"default6S_directions", defaultGeneral6S(), {-1, 1, -1, 1, -1, -1}, false, true, "XYZ", 1e-8, 1e-6, 1.0},
        IkCase{"industrial_upsideDown_directions_zyz",
               industrial6S(),
               {1, -1, 1, -1, 1, -1},
               true,
               true,
               "zyz",
               1e-9,
               1e-6,
               1.0},
        IkCase{"shoulderOffset", shoulderOffset6S(), {}, false, true, "ZYX", 1e-9, 1e-6, 0.95},
        IkCase{"shoulderOffset_upsideDown",
               shoulderOffset6S(),
               {-1, -1, -1, -1, -1, -1},
               true,
               false,
               "XYZ",
               1e-9,
               1e-6,
               0.95},
        // An offset wrist is solved by refinement, which ends on the target as well.
        IkCase{"offsetWrist", offsetWrist6S(), {}, false, true, "XYZ", 1e-6, 0, 0.85},
        IkCase{"offsetWrist_upsideDown_directions",
               offsetWrist6S(),
               {1, 1, -1, 1, -1, 1},
               true,
               false,
               "XYZ",
               1e-6,
               0,
               0.85}),
    [](const ::testing::TestParamInfo<IkCase>& info) { return std::string(info.param.label); });

class InverseKinGeneral : public ::testing::Test {
protected:
    void SetUp() override { overLimitAxis = 0; }

    // Target of a joint position of the model, and the solver's answer from reference ref.
    uint32_t solve(RobotModel& m, const JointVector& q, const JointVector& ref, JointVector& out, int p = 0,
                   uint8_t flag = 1)
    {
        JointVector pose(6);
        EXPECT_EQ(m.calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        return m.calcInverseKin_RPY(pose, ref, out, posture(p), flag);
    }
};

TEST_F(InverseKinGeneral, WristOnTheBaseAxisKeepsTheReferenceJoint1)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    // Flange straight down with the wrist centre on the base axis.
    Matrix4 target = Matrix4::Identity();
    target.topLeftCorner<3, 3>() = model->eulerToRotMatrix(KIN_PI, 0.0, 0.3);
    const double d6 = 100.0;
    target.block<3, 1>(0, 3) = Eigen::Vector3d(0, 0, 900) + d6 * target.block<3, 1>(0, 2);
    const JointVector pose = model->matrixToPose(target);
    for (double ref1 : {0.0, 0.7, -2.0}) {
        JointVector out(6);
        ASSERT_EQ(model->calcInverseKin_RPY(pose, JointVector{ref1, 0, 0, 0, 0, 0}, out, IkConfig(), 1),
                  RBTINTERF_NO_ERROR);
        EXPECT_EQ(out[0], ref1);
        const PoseError e = poseError(*model, out, target);
        EXPECT_LT(e.position, 1e-9);
        EXPECT_LT(e.rotation, 1e-9);
    }
}

TEST_F(InverseKinGeneral, SingularWristKeepsTheReferenceJoint4)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    // Axis 5 offset 90 degrees: axes 4 and 6 line up at joint 5 = -90 degrees.
    const JointVector q{0.3, 0.2, -0.4, 0.6, -KIN_PI / 2, 0.9};
    JointVector pose(6);
    ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    const Matrix4 target = model->poseToMatrix(pose);
    for (double ref4 : {0.0, 1.2, 5.0}) {
        JointVector out(6);
        const JointVector ref{0.3, 0.2, -0.4, ref4, -1.5, 0.9};
        ASSERT_EQ(model->calcInverseKin_RPY(pose, ref, out, IkConfig(), 1), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(allFinite(out));
        const PoseError e = poseError(*model, out, target);
        EXPECT_LT(e.position, 1e-9);
        EXPECT_LT(e.rotation, 1e-9);
    }
    // Close to the singularity the split between joints 4 and 6 is arbitrary, the pose is not.
    for (double eps : {1e-6, 1e-9, 1e-12}) {
        const JointVector qn{0.3, 0.2, -0.4, 0.6, -KIN_PI / 2 + eps, 0.9};
        JointVector out(6);
        ASSERT_EQ(solve(*model, qn, JointVector(6, 0.0), out), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(allFinite(out));
        Matrix4 t;
        ASSERT_EQ(model->calcForwardKinMatrix(qn, t), RBTINTERF_NO_ERROR);
        const PoseError e = poseError(*model, out, t);
        EXPECT_LT(e.position, 1e-8) << eps;
        EXPECT_LT(e.rotation, 1e-8) << eps;
    }
}

TEST_F(InverseKinGeneral, PostureTakesTheCandidateAsItIsNearestFollowsMultiTurnReference)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    const JointVector q{0.1, 0.2, -0.3, 0.4, 0.5, 0.6};
    const JointVector ref{0.1 - 2 * KIN_PI, 0.2, -0.3, 0.4, 0.5, 0.6};
    JointVector out(6);
    ASSERT_EQ(solve(*model, q, ref, out, 0), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[0], 0.1 - 2 * KIN_PI, 1e-9);
    // Posture 8 asks for joint 1 inside (-90, 90): the candidate itself, not its turn.
    ASSERT_EQ(solve(*model, q, ref, out, 8), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[0], 0.1, 1e-9);
    // Posture 1 asks for joint 1 outside: the shoulder turns round.
    ASSERT_EQ(solve(*model, q, ref, out, 1), RBTINTERF_NO_ERROR);
    EXPECT_FALSE(inside(out[0]));
    EXPECT_LT(poseError(*model, out,
                        [&] {
                            Matrix4 t;
                            model->calcForwardKinMatrix(q, t);
                            return t;
                        }())
                  .position,
              1e-9);
    // Without the use-posture flag the posture word is ignored.
    ASSERT_EQ(solve(*model, q, ref, out, 1, 0), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[0], 0.1 - 2 * KIN_PI, 1e-9);
}

// The elbow candidates atan2(d4, a3) +- atan2(sqrt(delta), K) can lie beyond half a turn; the
// one a posture picks must still be the angle inside the window, not the same angle + 2 pi.
TEST_F(InverseKinGeneral, PostureElbowCandidateStaysWithinOneTurn)
{
    ArmTable arm = industrial6S();
    arm.limitDeg = 170.0;
    auto model = makeModel(arm);
    const JointVector q{0.3, -0.2, -150 * DEG, 0.4, 0.5, 0.6};
    JointVector out(6);
    ASSERT_EQ(solve(*model, q, q, out, postureOf(q)), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[2], -150 * DEG, 1e-9);
    ASSERT_EQ(solve(*model, q, JointVector(6, 0.0), out, postureOf(q)), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[2], -150 * DEG, 1e-9);
}

TEST_F(InverseKinGeneral, Joint6FollowsTheReferenceAndShiftsIntoItsWindow)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    const JointVector q{0.1, 0.2, -0.3, 0.4, 0.5, -5 * DEG};
    JointVector out(6);
    ASSERT_EQ(solve(*model, q, JointVector{0.1, 0.2, -0.3, 0.4, 0.5, 350 * DEG}, out), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[5], 355 * DEG, 1e-9);

    auto narrow = makeModel(industrial6S());  // windows +-180 degrees
    const JointVector q2{0.1, 0.2, -0.3, 0.4, 0.5, -100 * DEG};
    const JointVector ref{0.1, 0.2, -0.3, 0.4, 0.5, 300 * DEG};
    ASSERT_EQ(solve(*narrow, q2, ref, out, 0, 1), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[5], -100 * DEG, 1e-9);
    EXPECT_EQ(solve(*narrow, q2, ref, out, 0, 0), KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis, 6);
}

TEST_F(InverseKinGeneral, UnreachableTargetsFailWithTheirJoint)
{
    auto model = makeModel(industrial6S());
    JointVector out(6, 0.25);
    JointVector far{5000, 0, 800, KIN_PI, 0, 0};
    FailureProbe probe;
    EXPECT_EQ(model->calcInverseKin_RPY(far, JointVector(6, 0.0), out, IkConfig(), 1), KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "Theta3 can not be solved, so can not reach the point!\n");
    EXPECT_EQ(overLimitAxis, 3);
    EXPECT_TRUE(allFinite(out));
    EXPECT_EQ(out[1], 0.25);  // joints after the failing one stay untouched

    // Wrist centre inside the cylinder of the shoulder offset d2.
    auto offset = makeModel(shoulderOffset6S());
    Matrix4 target = Matrix4::Identity();
    target.topLeftCorner<3, 3>() = offset->eulerToRotMatrix(KIN_PI, 0.0, 0.0);
    target.block<3, 1>(0, 3) = Eigen::Vector3d(10, 0, 900) + 120.0 * target.block<3, 1>(0, 2);
    FailureProbe offsetProbe;
    EXPECT_EQ(offset->calcInverseKin_RPY(offset->matrixToPose(target), JointVector(6, 0.0), out, IkConfig(), 1),
              KIN_NO_SOLUTION);
    EXPECT_EQ(offsetProbe.text(), "Theta1 can not be solved, so can not reach the point!\n");
    EXPECT_EQ(overLimitAxis, 1);
}

TEST_F(InverseKinGeneral, JointOutsideItsWindowFailsWithItsNumber)
{
    ArmTable arm = industrial6S();
    auto model = std::make_shared<RobotModel>("Robot_A", "XYZ", R_GENERAL_6S, 1, 1, 1, 1);
    model->setInverseKinSolver(inverseKinSolverFor(model->row()));
    for (int i = 0; i < 6; ++i) {
        AxisParam p = axisParam(i + 1, arm.rows[i], 170.0, i == 1 ? -1 : 1);
        if (i == 1) {
            p.PosSWLimit = 10.0;  // window of the scaled joint: [-10, 5] degrees
            p.NegSWLimit = -5.0;
        }
        model->addAxis(std::make_shared<Axis>(p), i + 1);
    }
    JointVector out(6);
    // Axis value 8 degrees is inside [-5, 10]; -8 degrees is not.
    EXPECT_EQ(
        solve(*model, JointVector{0.1, 8 * DEG, -0.3, 0.4, 0.5, 0.6}, JointVector{0.1, 0, -0.3, 0.4, 0.5, 0.6}, out),
        RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[1], 8 * DEG, 1e-9);
    FailureProbe probe;
    EXPECT_EQ(
        solve(*model, JointVector{0.1, -8 * DEG, -0.3, 0.4, 0.5, 0.6}, JointVector{0.1, 0, -0.3, 0.4, 0.5, 0.6}, out),
        KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "theta2 exceeds pos limit.\n");
    EXPECT_EQ(overLimitAxis, 2);
}

TEST_F(InverseKinGeneral, OffsetWristReportsUnreachableAndOutOfWindowTargets)
{
    auto model = makeModel(offsetWrist6S());
    JointVector out(6, 0.0);
    // Beyond the reach of the arm the refinement clamps; that must not be a solution.
    testing::internal::CaptureStdout();
    EXPECT_EQ(
        model->calcInverseKin_RPY(JointVector{5000, 0, 800, KIN_PI, 0, 0}, JointVector(6, 0.0), out, IkConfig(), 1),
        KIN_NO_SOLUTION);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(overLimitAxis, 3);
    EXPECT_TRUE(allFinite(out));

    // A converged solution outside a window is refused too.
    ArmTable arm = offsetWrist6S();
    arm.limitDeg = 20.0;
    auto narrow = makeModel(arm);
    FailureProbe probe;
    EXPECT_EQ(solve(*narrow, JointVector{0.1, 0.2, 0.9, 0.1, 0.1, 0.1}, JointVector(6, 0.0), out), KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "theta3 exceeds pos limit.\n");
    EXPECT_EQ(overLimitAxis, 3);
}

TEST_F(InverseKinGeneral, BadInputsNeverGiveNotANumberAsASolution)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    testing::internal::CaptureStdout();
    for (const JointVector& pose : {JointVector{nan, 0, 800, KIN_PI, 0, 0}, JointVector{1000, 0, 800, nan, 0, 0},
                                    JointVector{inf, 0, 800, KIN_PI, 0, 0}}) {
        JointVector out(6, 0.0);
        EXPECT_EQ(model->calcInverseKin_RPY(pose, JointVector(6, 0.0), out, IkConfig(), 1), KIN_NO_SOLUTION);
    }
    // A reference joint that is not a number cannot lead to a solution either.
    JointVector out(6, 0.0);
    const JointVector q{0.1, 0.2, -0.3, 0.4, 0.5, 0.6};
    EXPECT_EQ(solve(*model, q, JointVector{0.1, nan, -0.3, 0.4, 0.5, 0.6}, out), KIN_NO_SOLUTION);
    // An arm without an upper arm has no elbow solution (the closed form divides by it).
    ArmTable arm = industrial6S();
    arm.rows[1].a = 0.0;
    auto noUpperArm = makeModel(arm);
    EXPECT_EQ(solve(*noUpperArm, q, q, out), KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis, 3);
    // The same arm with an offset wrist.
    arm.rows[4].d = 25.0;
    auto offsetNoUpperArm = makeModel(arm);
    EXPECT_EQ(solve(*offsetNoUpperArm, q, q, out), KIN_NO_SOLUTION);
    testing::internal::GetCapturedStdout();
}

TEST_F(InverseKinGeneral, NullTypeHasClosedWindows)
{
    auto model = makeModel(industrial6S(), R_NULL);
    JointVector out(6, 0.0);
    FailureProbe probe;
    EXPECT_EQ(
        model->calcInverseKin_RPY(JointVector{0, 500, 800, KIN_PI, 0, 0}, JointVector(6, 0.0), out, IkConfig(), 1),
        KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "theta1 exceeds pos limit.\n");
    EXPECT_EQ(overLimitAxis, 1);
}

TEST_F(InverseKinGeneral, FiveAxisArmCarriesTheSixthAngleInTheModel)
{
    ArmTable five{
        "five", {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 0}}, 360.0};
    auto model = makeModel(five, R_GENERAL_5S);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> sixth(-KIN_PI, KIN_PI);
    for (int trial = 0; trial < 100; ++trial) {
        const JointVector q = randomJoints(rng, 5, KIN_PI - 0.01);
        const double virtualAngle = sixth(rng);
        model->setVirtualSixthAngle(virtualAngle);
        JointVector pose(6);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        Matrix4 target;
        ASSERT_EQ(model->calcForwardKinMatrix(q, target), RBTINTERF_NO_ERROR);
        model->setVirtualSixthAngle(0.0);
        JointVector out(5);
        JointVector ref(q);
        ref[3] += 0.01;
        ASSERT_EQ(
            model->calcInverseKin_RPY(pose, ref, out, posture(postureOf(JointVector{q[0], q[1], q[2], q[3], q[4]})), 1),
            RBTINTERF_NO_ERROR);
        EXPECT_LE(std::fabs(model->virtualSixthAngle()), KIN_PI + 1e-12);
        const PoseError e = poseError(*model, out, target);
        EXPECT_LT(e.position, 1e-9);
        EXPECT_LT(e.rotation, 1e-9);
    }
}

TEST_F(InverseKinGeneral, SizesOfTheSolverAndOfTheEntry)
{
    auto model = makeModel(industrial6S());
    JointVector out(6, 0.0);
    IkConfig cfg;
    EXPECT_EQ(model->calcInverseKinGeneral(Matrix4::Identity(), JointVector(5, 0.0), out, &cfg, 1), KIN_SIZE_MISMATCH);
    JointVector out5(5, 0.0);
    EXPECT_EQ(model->calcInverseKin_RPY(JointVector(6, 0.0), JointVector(6, 0.0), out5, cfg, 1), KIN_UNSUPPORTED_TYPE);
    EXPECT_EQ(model->calcInverseKin_RPY(JointVector(7, 0.0), JointVector(6, 0.0), out, cfg, 1), KIN_UNSUPPORTED_TYPE);
}

// What a solution must meet: the tool of the answer on the target.
constexpr double REACH_MM = 1e-6;
constexpr double REACH_RAD = 1e-9;

// Position (mm) and rotation angle (rad) from the tool at q to target.
PoseError reachError(const RobotModel& m, const JointVector& q, const Matrix4& target)
{
    Matrix4 t;
    EXPECT_EQ(m.calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
    const Eigen::AngleAxisd turn(Matrix3(target.topLeftCorner<3, 3>() * t.topLeftCorner<3, 3>().transpose()));
    return {(t.block<3, 1>(0, 3) - target.block<3, 1>(0, 3)).norm(), std::fabs(turn.angle())};
}

TEST(InverseKinCoverage, TheFirstRowOutsideTheClosedFormsLayoutIsNamed)
{
    auto changed = [](ArmTable arm, int row, DhRow to) {
        arm.rows[static_cast<std::size_t>(row - 1)] = to;
        return arm;
    };
    const ArmTable five{
        "five", {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 0}}, 180.0};
    struct Case {
        const char* label;
        ArmTable arm;
        RobotType type;
        int row;
    };
    const Case cases[] = {
        {"default", defaultGeneral6S(), R_GENERAL_6S, 0},
        {"industrial", industrial6S(), R_GENERAL_6S, 0},
        {"shoulder offset, joint 5 offset 0", shoulderOffset6S(), R_GENERAL_6S, 0},
        {"offset wrist", offsetWrist6S(), R_GENERAL_6S, 0},
        {"PUMA lengths in the covered layout", pumaLike6S(), R_GENERAL_6S, 0},
        {"five-axis", five, R_GENERAL_5S, 0},
        {"textbook PUMA 560", puma560(), R_GENERAL_6S, 2},
        {"twist of axis 3 reversed", changed(industrial6S(), 3, {-90, 130, 0, 0}), R_GENERAL_6S, 3},
        {"joint offset on axis 1", changed(industrial6S(), 1, {90, 150, 10, 450}), R_GENERAL_6S, 1},
        {"joint 5 offset neither 0 nor 90", changed(industrial6S(), 5, {-90, 0, 45, 0}), R_GENERAL_6S, 5},
        {"offset d3", changed(industrial6S(), 3, {90, 130, 0, 5}), R_GENERAL_6S, 3},
        {"length a4", changed(industrial6S(), 4, {90, 5, 0, 640}), R_GENERAL_6S, 4},
        {"length a6", changed(industrial6S(), 6, {0, 5, 0, 100}), R_GENERAL_6S, 6},
        {"no upper arm", changed(industrial6S(), 2, {0, 0, 90, 0}), R_GENERAL_6S, 2},
        {"five-axis with an axis-5 offset", changed(five, 5, {-90, 0, 90, 25}), R_GENERAL_5S, 5},
        // Solved with zero lengths whatever the table holds.
        {"no type chosen", puma560(), R_NULL, 0},
    };
    for (const Case& c : cases) {
        auto model = makeModel(c.arm, c.type);
        EXPECT_EQ(model->inverseKinSolver()->uncoveredLinkRow(*model), c.row) << c.label;
    }
}

// A table the closed form was not derived for (a model given the solver anyway) gets either
// the target or a refusal: the solver's own answers for the textbook PUMA are mostly wrong.
TEST(InverseKinGeneralReach, NoAnswerMissesTheTargetOnATableTheClosedFormDoesNotCover)
{
    auto model = makeModel(puma560());
    std::mt19937 rng(560);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    int refused = 0;
    const int trials = 500;
    FailureProbe probe;
    for (int trial = 0; trial < trials; ++trial) {
        const JointVector q = randomJoints(rng, 6, KIN_PI - 0.05);
        JointVector pose(6);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        JointVector ref(q);
        for (int i = 0; i < 6; ++i) ref[i] += noise(rng);
        JointVector out(6, 0.0);
        overLimitAxis = 0;
        const uint32_t code = model->calcInverseKin_RPY(pose, ref, out, posture(postureOf(q)), 1);
        if (code != RBTINTERF_NO_ERROR) {
            EXPECT_EQ(code, KIN_NO_SOLUTION);
            ++refused;
            continue;
        }
        const PoseError e = reachError(*model, out, model->poseToMatrix(pose));
        EXPECT_LE(e.position, REACH_MM) << "trial " << trial;
        EXPECT_LE(e.rotation, REACH_RAD) << "trial " << trial;
    }
    EXPECT_GT(refused, trials / 2);
    // Each refusal is counted once.
    EXPECT_EQ(probe.failures(), static_cast<uint64_t>(refused));
    EXPECT_NE(probe.text(), "");
}

// Within a few degrees of the stretched or folded elbow the nearest elbow candidate can be the
// other one, whose joints leave their windows, and the closed form's rounding grows; every such
// pose is still reached from a reference next to its joints, in its posture. (The PUMA's folded
// elbow brings the wrist onto the shoulder, where joint 2 is undetermined, and the offset wrist's
// refinement does not reach the folded elbow: stretched only.)
TEST(InverseKinGeneralReach, PosesNextToTheElbowSingularityAreReached)
{
    struct Case {
        ArmTable arm;
        bool folded;
    };
    for (const Case& c : {Case{defaultGeneral6S(), true}, Case{pumaLike6S(), false}, Case{industrial6S(), true},
                          Case{offsetWrist6S(), false}}) {
        const ArmTable& arm = c.arm;
        auto model = makeModel(arm);
        const double a3 = arm.rows[2].a, d4 = arm.rows[3].d;
        const double singular = std::atan2(d4, a3);
        std::mt19937 rng(44);
        std::uniform_real_distribution<double> noise(-0.1, 0.1);
        std::uniform_real_distribution<double> nearElbow(-4.4 * DEG, 4.4 * DEG);
        std::bernoulli_distribution folded(c.folded ? 0.5 : 0.0);
        int refused = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            JointVector q = randomJoints(rng, 6, KIN_PI - 0.1);
            q[2] = std::remainder(singular + (folded(rng) ? -KIN_PI : 0.0) + nearElbow(rng), 2 * KIN_PI);
            JointVector pose(6);
            ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
            JointVector ref(q);
            for (int i = 0; i < 6; ++i) ref[i] += noise(rng);
            JointVector out(6, 0.0);
            FailureProbe probe;
            const uint32_t code = model->calcInverseKin_RPY(pose, ref, out, posture(postureOf(q)), 1);
            const std::string printed = probe.text();
            if (code != RBTINTERF_NO_ERROR) {
                ++refused;
                ADD_FAILURE() << arm.name << " trial " << trial << ": " << printed;
                continue;
            }
            const PoseError e = reachError(*model, out, model->poseToMatrix(pose));
            EXPECT_LE(e.position, REACH_MM) << arm.name << " trial " << trial;
            EXPECT_LE(e.rotation, REACH_RAD) << arm.name << " trial " << trial;
            EXPECT_EQ(inside(out[0]), inside(q[0])) << arm.name << " trial " << trial;
            EXPECT_EQ(inside(out[2]), inside(q[2])) << arm.name << " trial " << trial;
        }
        EXPECT_EQ(refused, 0) << arm.name;
    }
}

TEST(NearestAngle, ContinuesTheReferenceAndPicksTheCloserCandidate)
{
    EXPECT_NEAR(RobotModel::nearestAngle(350 * DEG, -5 * DEG, -5 * DEG), 355 * DEG, 1e-12);
    EXPECT_NEAR(RobotModel::nearestAngle(4 * KIN_PI + 0.1, 0.3, -2.0), 4 * KIN_PI + 0.3, 1e-12);
    EXPECT_NEAR(RobotModel::nearestAngle(0.0, 3.0, -3.0), 3.0, 1e-12);  // tie keeps candidate 1
    EXPECT_NEAR(RobotModel::nearestAngle(3.0, -3.0, 2.0), 2 * KIN_PI - 3.0, 1e-12);
    EXPECT_NEAR(RobotModel::fartherAngle(0.0, 0.2, 1.0), 1.0, 1e-12);
    EXPECT_NEAR(RobotModel::fartherAngle(0.0, 1.0, 0.2), 1.0, 1e-12);
    EXPECT_NEAR(RobotModel::fartherAngle(0.0, 0.5, -0.5), -0.5, 1e-12);  // tie takes candidate 2
    // Huge or non-finite values terminate and stay non-finite.
    EXPECT_TRUE(std::isnan(RobotModel::nearestAngle(0.0, std::numeric_limits<double>::infinity(),
                                                    std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isfinite(RobotModel::nearestAngle(0.0, 1e300, 1e300)));
    // The solvers learn which candidate was taken, and a single candidate is the pair of it.
    struct Choice {
        double reference, c1, c2;
        bool second;
    };
    for (const Choice& c : {Choice{0.0, 3.0, -3.0, false}, Choice{3.0, -3.0, 2.0, false}, Choice{3.0, 2.0, -3.0, true},
                            Choice{4 * KIN_PI + 0.1, 0.3, -2.0, false}, Choice{-7.0, 1.0, -1.0, true}}) {
        bool second = !c.second;
        EXPECT_EQ(kinangle::nearest(c.reference, c.c1, c.c2, second),
                  RobotModel::nearestAngle(c.reference, c.c1, c.c2));
        EXPECT_EQ(second, c.second) << c.reference << " " << c.c1 << " " << c.c2;
        EXPECT_EQ(kinangle::nearest(c.reference, c.c1), RobotModel::nearestAngle(c.reference, c.c1, c.c1));
    }
}

}  // namespace

// The silent closed-form answer that searches ask many times: a yes is the full solve's yes
// with the same joints, and neither a yes nor a no prints or marks a joint. Windows narrower
// than the random joints put many poses just outside a limit.
TEST(InverseKinQuick, AYesIsTheFullSolvesAnswerAndNothingIsPrinted)
{
    struct Case {
        ArmTable arm;
        std::vector<int> directions;
        bool upsideDown;
        // An offset wrist's fixed point lands within 0.01 mm, which the full solve refines:
        // the closed form alone never decides a yes there.
        bool closedFormDecides = true;
    };
    ArmTable narrowIndustrial = industrial6S();
    narrowIndustrial.limitDeg = 100.0;
    ArmTable narrowOffset = offsetWrist6S();
    narrowOffset.limitDeg = 120.0;
    const Case cases[] = {
        {narrowIndustrial, {}, false},
        {narrowIndustrial, {1, -1, 1, 1, -1, 1}, true},
        {narrowOffset, {}, false, false},
        {pumaLike6S(), {}, false},
    };
    for (const Case& c : cases) {
        auto model = makeModel(c.arm, R_GENERAL_6S, c.directions);
        model->setUpsideDown(c.upsideDown);
        std::mt19937 rng(66);
        std::uniform_real_distribution<double> noise(-0.2, 0.2);
        int quickYes = 0, undecided = 0, fullYes = 0;
        for (int trial = 0; trial < 400; ++trial) {
            const JointVector q = randomJoints(rng, 6, (c.arm.limitDeg + 20.0) * DEG);
            JointVector pose(6);
            ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
            JointVector ref(q);
            for (int i = 0; i < 6; ++i) ref[i] += noise(rng);
            overLimitAxis = 0;
            JointVector quick(6, 0.0);
            FailureProbe probe;
            const uint32_t quickCode = model->calcInverseKinQuick_RPY(pose, ref, quick, IkConfig(), 1);
            EXPECT_EQ(probe.text(), "") << c.arm.name << " trial " << trial;
            EXPECT_EQ(overLimitAxis, 0) << c.arm.name << " trial " << trial;
            JointVector full(6, 0.0);
            testing::internal::CaptureStdout();
            const uint32_t fullCode = model->calcInverseKin_RPY(pose, ref, full, IkConfig(), 1);
            (void)testing::internal::GetCapturedStdout();
            if (fullCode == RBTINTERF_NO_ERROR) ++fullYes;
            if (quickCode == KIN_QUICK_UNDECIDED) ++undecided;
            if (quickCode != RBTINTERF_NO_ERROR) {
                EXPECT_TRUE(quickCode == KIN_NO_SOLUTION || quickCode == KIN_QUICK_UNDECIDED)
                    << c.arm.name << " trial " << trial;
                continue;
            }
            ++quickYes;
            EXPECT_EQ(fullCode, RBTINTERF_NO_ERROR) << c.arm.name << " trial " << trial;
            EXPECT_EQ(quick, full) << c.arm.name << " trial " << trial;
        }
        // Away from singularities the closed form alone answers as the full solve does.
        const int decided = c.closedFormDecides ? quickYes : undecided;
        EXPECT_GT(decided, 0) << c.arm.name;
        EXPECT_GE(decided, fullYes * 9 / 10) << c.arm.name;
        if (!c.closedFormDecides) {
            EXPECT_EQ(quickYes, 0) << c.arm.name;
        }
        EXPECT_LT(fullYes, 400) << c.arm.name;  // some poses lie outside a window
    }
}

TEST(InverseKinQuick, OutOfReachIsASilentNoAndOtherFamiliesHaveNoQuickForm)
{
    auto model = makeModel(industrial6S());
    overLimitAxis = 0;
    JointVector out(6, 0.25);
    FailureProbe probe;
    EXPECT_EQ(model->calcInverseKinQuick_RPY(JointVector{5000, 0, 800, KIN_PI, 0, 0}, JointVector(6, 0.0), out,
                                             IkConfig(), 1),
              KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "");
    EXPECT_EQ(overLimitAxis, 0);
    EXPECT_TRUE(allFinite(out));

    ArmTable scaraArm = industrial6S();
    scaraArm.rows.resize(4);
    auto scara = makeModel(scaraArm, R_SCARA);
    JointVector out4(4, 0.0);
    EXPECT_EQ(scara->calcInverseKinQuick_RPY(JointVector{300, 0, 0, 0, 0, 0}, JointVector(4, 0.0), out4, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
    // Size checks as for the full solve.
    EXPECT_EQ(model->calcInverseKinQuick_RPY(JointVector(7, 0.0), JointVector(6, 0.0), out, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
}
