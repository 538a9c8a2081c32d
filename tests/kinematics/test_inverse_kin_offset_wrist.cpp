// The solvers of the six-axis arms with an offset wrist and of the seven-axis arm: the second
// shoulder, the approach perpendicular to the arm plane, the reach and window failures, and the
// arm angle.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kin_fixtures.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

ArmTable offsetWristArm(double d2 = 80.0)
{
    return {"offsetWrist",
            {{90, 150, 0, 450}, {0, 600, 90, d2}, {0, 120, -90, 0}, {90, 0, 90, 0}, {-90, 0, 90, 110}, {0, 0, 0, 90}},
            360.0};
}

ArmTable sprayArm()
{
    return {"spray",
            {{90, 100, 0, 500}, {0, 700, 90, 60}, {0, 150, -90, 0}, {90, 0, 0, 0}, {90, 0, 90, 120}, {0, 0, 0, 100}},
            360.0};
}

ArmTable sevenAxisArm()
{
    return {"seven",
            {{-90, 0, 0, 340},
             {90, 0, 0, 0},
             {-90, 0, 0, 400},
             {-90, 0, -90, 0},
             {90, 0, 0, 400},
             {-90, 0, 90, 0},
             {0, 0, 0, 126}},
            360.0};
}

struct Solve {
    uint32_t code;
    std::string text;
    int axis;
};

Solve solveOffsetWrist(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out, uint8_t flag,
                       double psi = 0.0)
{
    overLimitAxis = 0;
    Matrix4 t = target;
    FailureProbe probe;
    const uint32_t code = model.calcInverseKinByType(t, ref, out, IkConfig(), &psi, flag);
    return {code, probe.text(), overLimitAxis.load()};
}

void setWindow(RobotModel& model, int joint, double lowRad, double highRad)
{
    model.axisAt(joint)->NegSWLimit = radToDeg(lowRad);
    model.axisAt(joint)->PosSWLimit = radToDeg(highRad);
}

// Two solutions on either shoulder of the same target, and a window of joint 4 that holds only
// the second.
TEST(OffsetWristInverseKin, TheFartherShoulderIsTriedOnceAndOnlyWithTheFlag)
{
    for (const RobotType type : {R_GENERAL_6S_1, R_SIXAXIS_SPRAY_QMV}) {
        SCOPED_TRACE(type);
        auto model = makeModel(type == R_GENERAL_6S_1 ? offsetWristArm() : sprayArm(), type);
        const JointVector q{0.4, 0.3, 1.2, 0.5, 0.7, -0.2};
        Matrix4 target;
        ASSERT_EQ(model->calcForwardKinMatrix(q, target), RBTINTERF_NO_ERROR);
        JointVector near(6, 0.0), far(6, 0.0);
        ASSERT_EQ(solveOffsetWrist(*model, target, q, near, 0).code, RBTINTERF_NO_ERROR);
        JointVector otherRef(q);
        otherRef[0] += KIN_PI;
        ASSERT_EQ(solveOffsetWrist(*model, target, otherRef, far, 0).code, RBTINTERF_NO_ERROR);
        ASSERT_GT(std::fabs(std::remainder(far[0] - near[0], KIN_TWO_PI)), 0.3);
        const double gap = std::fabs(far[3] - near[3]);
        ASSERT_GT(gap, 0.1);
        setWindow(*model, 3, far[3] - gap / 2, far[3] + gap / 2);

        JointVector out(6, 0.0);
        const Solve without = solveOffsetWrist(*model, target, q, out, 0);
        EXPECT_EQ(without.code, KIN_NO_SOLUTION);
        EXPECT_EQ(without.text, "theta4 exceeds pos limit.\n");
        EXPECT_EQ(without.axis, 4);

        const Solve with = solveOffsetWrist(*model, target, q, out, 1);
        ASSERT_EQ(with.code, RBTINTERF_NO_ERROR) << with.text;
        // The other shoulder's solution is no failure.
        EXPECT_EQ(with.text, "");
        EXPECT_NEAR(std::remainder(out[0] - far[0], KIN_TWO_PI), 0.0, 1e-9);
        Matrix4 back;
        ASSERT_EQ(model->calcForwardKinMatrix(out, back), RBTINTERF_NO_ERROR);
        EXPECT_LT(maxAbsDiff(back, target), 1e-7);

        // Neither shoulder fits: the retry happens once, its failure is final.
        setWindow(*model, 3, 3.0, 3.1);
        const Solve both = solveOffsetWrist(*model, target, q, out, 1);
        EXPECT_EQ(both.code, KIN_NO_SOLUTION);
        EXPECT_EQ(both.text, "theta4 exceeds pos limit.\n");
        EXPECT_EQ(both.axis, 4);
    }
}

TEST(OffsetWristInverseKin, ApproachPerpendicularToTheArmPlaneFailsWhateverTheFlag)
{
    // No shoulder offset: joint 1 points at the flange point, which lies in the x-z plane, and
    // the approach runs along y.
    auto model = makeModel(offsetWristArm(0.0), R_GENERAL_6S_1);
    Matrix4 target = Matrix4::Identity();
    target.block<3, 3>(0, 0) << 1, 0, 0, 0, 0, 1, 0, -1, 0;
    target(0, 3) = 800.0, target(1, 3) = 90.0, target(2, 3) = 600.0;
    for (const uint8_t flag : {0, 1}) {
        JointVector out(6, 0.25);
        const Solve s = solveOffsetWrist(*model, target, JointVector(6, 0.0), out, flag);
        EXPECT_EQ(s.code, KIN_NO_SOLUTION);
        EXPECT_EQ(s.text, "theta3 exceeds pos limit.5axis==90\n");
        EXPECT_EQ(s.axis, 3);
        EXPECT_TRUE(allFinite(out));
    }
}

TEST(OffsetWristInverseKin, ReachFailuresNameTheirJointAndLeaveNoNaN)
{
    struct Case {
        const char* what;
        double x, y, z;
        const char* text;
        int axis;
    };
    // Inside the shoulder offset no joint 1 exists; far out the elbow reaches neither centre.
    const Case cases[] = {
        {"inside the shoulder offset", 0.0, 30.0, 800.0, "Theta1 can not be solved, so can not reach the point!\n", 1},
        {"beyond the elbow", 3000.0, 0.0, 450.0, "theta3 exceeds pos limit.5axis==90\n", 3},
    };
    auto model = makeModel(offsetWristArm(), R_GENERAL_6S_1);
    for (const Case& c : cases) {
        Matrix4 target = Matrix4::Identity();
        target.block<3, 3>(0, 0) << 1, 0, 0, 0, -1, 0, 0, 0, -1;  // pointing down
        target(0, 3) = c.x, target(1, 3) = c.y, target(2, 3) = c.z + 90.0;
        JointVector out(6, 0.25);
        const Solve s = solveOffsetWrist(*model, target, JointVector(6, 0.0), out, 0);
        EXPECT_EQ(s.code, KIN_NO_SOLUTION) << c.what;
        EXPECT_EQ(s.text, c.text) << c.what;
        EXPECT_EQ(s.axis, c.axis) << c.what;
        EXPECT_TRUE(allFinite(out)) << c.what;
    }
    // A zero upper arm leaves no elbow: a failure, never a NaN joint.
    ArmTable broken = offsetWristArm();
    broken.rows[1].a = 0.0;
    auto zero = makeModel(broken, R_GENERAL_6S_1);
    Matrix4 target;
    ASSERT_EQ(zero->calcForwardKinMatrix(JointVector{0.4, 0.3, 1.2, 0.5, 0.7, -0.2}, target), RBTINTERF_NO_ERROR);
    JointVector out(6, 0.25);
    EXPECT_EQ(solveOffsetWrist(*zero, target, JointVector(6, 0.0), out, 1).code, KIN_NO_SOLUTION);
    EXPECT_TRUE(allFinite(out));
}

// Stretched arms: one of the two centres of joint 4 lies beyond the elbow's reach.
TEST(OffsetWristInverseKin, TargetsAtTheEdgeOfTheReachAreSolved)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> joint(-2.5, 2.5), bend(-0.01, 0.01);
    for (const RobotType type : {R_GENERAL_6S_1, R_SIXAXIS_SPRAY_QMV}) {
        auto model = makeModel(type == R_GENERAL_6S_1 ? offsetWristArm() : sprayArm(), type);
        // The stretched elbow: 90 degrees on the offset-wrist arm, 90 minus the joint offset on the
        // spray arm.
        const double stretched = type == R_GENERAL_6S_1 ? KIN_HALF_PI : KIN_HALF_PI - (-KIN_HALF_PI);
        for (int k = 0; k < 100; ++k) {
            JointVector q{joint(rng), joint(rng), stretched + bend(rng), joint(rng), joint(rng), joint(rng)};
            if (std::fabs(std::sin(q[4])) > 0.95) continue;  // approach across the arm plane
            Matrix4 target;
            ASSERT_EQ(model->calcForwardKinMatrix(q, target), RBTINTERF_NO_ERROR);
            JointVector out(6, 0.0);
            const Solve s = solveOffsetWrist(*model, target, q, out, 1);
            ASSERT_EQ(s.code, RBTINTERF_NO_ERROR) << type << " sample " << k << ": " << s.text;
            Matrix4 back;
            ASSERT_EQ(model->calcForwardKinMatrix(out, back), RBTINTERF_NO_ERROR);
            EXPECT_LT(maxAbsDiff(back, target), 1e-6) << type << " sample " << k;
        }
    }
}

TEST(OffsetWristInverseKin, ALinkTableOfAnotherLayoutGetsNoSolver)
{
    auto model = makeModel(offsetWristArm(), R_GENERAL_6S_1);
    EXPECT_EQ(model->inverseKinSolver()->uncoveredLinkRow(*model), 0);
    auto spray = makeModel(sprayArm(), R_SIXAXIS_SPRAY_QMV);
    EXPECT_EQ(spray->inverseKinSolver()->uncoveredLinkRow(*spray), 0);
    // The spray arm's joint offsets of axes 3 and 4 may move between them.
    ArmTable moved = sprayArm();
    moved.rows[2].thetaDeg = 0;
    moved.rows[3].thetaDeg = -90;
    auto movedModel = makeModel(moved, R_SIXAXIS_SPRAY_QMV);
    EXPECT_EQ(movedModel->inverseKinSolver()->uncoveredLinkRow(*movedModel), 0);

    struct Change {
        RobotType type;
        ArmTable arm;
        int row;
    };
    ArmTable general = industrial6S();
    ArmTable forearmOffset = offsetWristArm();
    forearmOffset.rows[3].d = 30;  // the closed form does not read it
    ArmTable sprayOffsets = sprayArm();
    sprayOffsets.rows[3].thetaDeg = 10;
    ArmTable sevenTwist = sevenAxisArm();
    sevenTwist.rows[4].alphaDeg = -90;
    const Change changes[] = {
        {R_GENERAL_6S_1, general, 3},           {R_SIXAXIS_SPRAY_QMV, general, 3}, {R_GENERAL_6S_1, forearmOffset, 4},
        {R_SIXAXIS_SPRAY_QMV, sprayOffsets, 4}, {R_GENERAL_7S, sevenTwist, 5},
    };
    for (const Change& c : changes) {
        auto m = makeModel(c.arm, c.type);
        EXPECT_EQ(m->inverseKinSolver()->uncoveredLinkRow(*m), c.row) << c.type << " " << c.arm.name;
    }
}

TEST(SevenAxisInverseKin, TheArmAngleForwardKinematicsReportsIsKept)
{
    auto model = makeModel(sevenAxisArm(), R_GENERAL_7S);
    // Joint 3 at zero puts the elbow above the shoulder-wrist line: arm angle 0, and the
    // solution of the reference plane.
    const JointVector q{0.3, 0.6, 0.0, -1.2, 0.4, 0.5, 0.2};
    Matrix4 target;
    double psi = 1.0;
    ASSERT_EQ(model->calcForwardKinMatrix(q, target, &psi), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(psi, 0.0, 1e-9);
    JointVector out(7, 0.0);
    ASSERT_EQ(solveOffsetWrist(*model, target, q, out, 1, 0.0).code, RBTINTERF_NO_ERROR);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[i], q[i], 1e-9) << i;

    // Any other arm angle swings the elbow about the shoulder-wrist line: the tool stays, the
    // forward kinematics reports the angle asked for.
    for (const double wanted : {0.7, -0.7, 2.5, -3.0}) {
        ASSERT_EQ(solveOffsetWrist(*model, target, q, out, 1, wanted).code, RBTINTERF_NO_ERROR) << wanted;
        Matrix4 back;
        double measured = 0.0;
        ASSERT_EQ(model->calcForwardKinMatrix(out, back, &measured), RBTINTERF_NO_ERROR);
        EXPECT_LT(maxAbsDiff(back, target), 1e-7) << wanted;
        EXPECT_NEAR(measured, wanted, 1e-9);
    }
}

TEST(SevenAxisInverseKin, ReachWindowAndSizeFailures)
{
    auto model = makeModel(sevenAxisArm(), R_GENERAL_7S);
    const JointVector ref(7, 0.1);

    // Beyond upper arm plus forearm: the elbow fails, nothing is written.
    Matrix4 far = Matrix4::Identity();
    far(0, 3) = 1500.0, far(2, 3) = 340.0;
    JointVector out(7, 0.25);
    Solve s = solveOffsetWrist(*model, far, ref, out, 1);
    EXPECT_EQ(s.code, KIN_NO_SOLUTION);
    EXPECT_EQ(s.text, "Theta4 can not be solved, so can not reach the point!\n");
    EXPECT_EQ(s.axis, 4);
    EXPECT_EQ(out, JointVector(7, 0.25));

    // Fully stretched along z: the elbow is -90 degrees from either candidate.
    Matrix4 up = Matrix4::Identity();
    up(2, 3) = 340.0 + 800.0 + 126.0;
    ASSERT_EQ(solveOffsetWrist(*model, up, ref, out, 1).code, RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[3], -KIN_HALF_PI, 1e-6);

    // The elbow outside its window keeps its reference value; joints 1 and 4 are counted with
    // their text, the others only name their joint.
    const JointVector q{0.3, 0.6, 0.2, -1.2, 0.4, 0.5, 0.2};
    Matrix4 target;
    double psi = 0.0;
    ASSERT_EQ(model->calcForwardKinMatrix(q, target, &psi), RBTINTERF_NO_ERROR);
    struct Window {
        int joint;
        const char* text;
    };
    for (const Window w : {Window{0, "theta1 exceeds pos limit.\n"}, Window{3, "theta4 exceeds pos limit.\n"},
                           Window{5, "(no text)\n"}}) {
        auto narrow = makeModel(sevenAxisArm(), R_GENERAL_7S);
        setWindow(*narrow, w.joint, q[w.joint] + 0.1, q[w.joint] + 0.2);
        JointVector o(7, 0.0);
        s = solveOffsetWrist(*narrow, target, q, o, 1, psi);
        EXPECT_EQ(s.code, KIN_NO_SOLUTION) << w.joint;
        EXPECT_EQ(s.text, w.text) << w.joint;
        EXPECT_EQ(s.axis, w.joint + 1);
        if (w.joint == 3) {
            EXPECT_EQ(o[3], q[3]);
        }
    }

    // Sizes.
    JointVector six(6, 0.0);
    Matrix4 t = target;
    EXPECT_EQ(model->calcInverseKinByType(t, JointVector(6, 0.0), six, IkConfig(), &psi, 1), KIN_SIZE_MISMATCH);
    EXPECT_EQ(model->calcInverseKin_RPY(JointVector(6, 0.0), ref, out, IkConfig(), 1), KIN_UNSUPPORTED_TYPE);
}

}  // namespace
