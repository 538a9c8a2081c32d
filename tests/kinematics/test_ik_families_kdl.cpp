// Every kinematic family against Orocos KDL: the forward kinematics equals a KDL chain of the
// same arm (DH links, screws as prismatic joints through their lead or pitch, the closed forms
// as the chains they describe), and the inverse kinematics returns joints whose forward
// kinematics is the target, upright and upside down, with every AxisDirection reversed.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "kdl_family_chains.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// Position within 1e-7 mm, rotation entries within 1e-9.
struct Variant {
    bool upsideDown;
    int direction;
    bool tool;
    std::string label() const
    {
        return std::string(upsideDown ? " upside down" : "") + (direction < 0 ? " reversed" : "") +
               (tool ? " tool" : "");
    }
};
const Variant kVariants[] = {{false, 1, false}, {true, 1, false}, {false, -1, false}, {true, -1, true}};

void prepare(RobotModel& model, const Variant& v)
{
    model.setUpsideDown(v.upsideDown);
    if (v.tool) {
        // The closed-form families keep the tool vertical: a tool turned about z and offset.
        const double tool[6] = {12.5, -7.0, 110.0, 0.0, 0.0, 0.4};
        model.updateToolTransMatrix(tool);
    }
}

TEST(FamiliesAgainstKdl, ForwardKinematicsEqualsTheChainOfEveryFamily)
{
    std::mt19937 rng(2701);
    for (const FamilyCase& c : families()) {
        for (const Variant& v : kVariants) {
            auto model = modelOf(c, v.direction);
            prepare(*model, v);
            for (int k = 0; k < 100; ++k) {
                const JointVector q = sample(rng, c);
                Matrix4 t;
                ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR) << c.name;
                const KDL::Frame f = kdlPose(c, *model, q);
                const std::string what = std::string(c.name) + v.label() + " sample " + std::to_string(k);
                for (int r = 0; r < 3; ++r) {
                    EXPECT_NEAR(t(r, 3), f.p(r), 1e-9) << what;
                    for (int col = 0; col < 3; ++col) EXPECT_NEAR(t(r, col), f.M(r, col), 1e-9) << what;
                }
            }
        }
    }
}

TEST(FamiliesAgainstKdl, InverseOfTheChainPoseReturnsToItForEveryFamily)
{
    std::mt19937 rng(2702);
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        for (const Variant& v : kVariants) {
            auto model = modelOf(c, v.direction);
            prepare(*model, v);
            ASSERT_NE(model->inverseKinSolver(), nullptr) << c.name;
            auto plain = modelOf(c);
            int solved = 0;
            for (int k = 0; k < 200; ++k) {
                const JointVector q = sample(rng, c);
                if (c.wristInFront) {
                    // Only targets in front of the base axis have the plain angle as joint 1.
                    JointVector p(6);
                    const JointVector plainQ = scaled(*model, q);
                    ASSERT_EQ(plain->calcForwardKin(plainQ, p), RBTINTERF_NO_ERROR);
                    if (p[0] * std::cos(plainQ[0]) + p[1] * std::sin(plainQ[0]) <= 0.0) continue;
                }
                if (c.approachInArmPlane) {
                    Matrix4 flange;
                    const JointVector plainQ = scaled(*model, q);
                    ASSERT_EQ(plain->calcForwardKinMatrix(plainQ, flange), RBTINTERF_NO_ERROR);
                    const double along = flange(0, 2) * std::cos(plainQ[0]) + flange(1, 2) * std::sin(plainQ[0]);
                    if (flange(2, 2) * flange(2, 2) + along * along < 0.01) continue;
                }
                // The target is KDL's pose of the joints.
                const KDL::Frame f = kdlPose(c, *model, q);
                Matrix4 target = Matrix4::Identity();
                for (int r = 0; r < 3; ++r) {
                    target(r, 3) = f.p(r);
                    for (int col = 0; col < 3; ++col) target(r, col) = f.M(r, col);
                }
                double psi = 0.0;
                Matrix4 t;
                ASSERT_EQ(model->calcForwardKinMatrix(q, t, &psi), RBTINTERF_NO_ERROR);
                JointVector ref(q);
                // Away from zero, so that the reference never sits nearer another branch.
                for (int i = 0; i < n; ++i) ref[i] += std::copysign(0.01, q[i]);
                JointVector out(n, 0.0);
                Matrix4 solveFor = target;
                const std::string what = std::string(c.name) + v.label() + " sample " + std::to_string(k);
                ASSERT_EQ(model->calcInverseKinByType(solveFor, ref, out, IkConfig(), &psi, 0), RBTINTERF_NO_ERROR)
                    << what;
                Matrix4 back;
                double psiBack = 0.0;
                ASSERT_EQ(model->calcForwardKinMatrix(out, back, &psiBack), RBTINTERF_NO_ERROR) << what;
                expectSamePose(back, target, what);
                // The seven-axis arm keeps the arm angle it was asked for.
                if (n == 7) {
                    EXPECT_NEAR(psiBack, psi, 1e-9) << what;
                }
                ++solved;
            }
            EXPECT_GT(solved, 50) << c.name << v.label();
        }
    }
}

const char* const kLimitText[7] = {
    "theta1 exceeds pos limit.\n",
    "theta2 exceeds pos limit.\n",
    "theta3 exceeds pos limit.\n",
    "theta4 exceeds pos limit.\n",
    "theta5 exceeds pos limit.\n",
    "theta6 exceeds pos limit.\n",
    "",
};

// A reachable joint position of the family inside every window.
JointVector reachableJoints(const FamilyCase& c)
{
    std::mt19937 rng(2703);
    auto plain = modelOf(c);
    for (;;) {
        JointVector q = sample(rng, c);
        Matrix4 t;
        JointVector p(6);
        plain->calcForwardKin(q, p);
        if (c.wristInFront && p[0] * std::cos(q[0]) + p[1] * std::sin(q[0]) <= 0.0) continue;
        bool clear = true;
        for (int i = 0; i < q.size(); ++i) clear = clear && std::fabs(q[i]) > 5.0 * DEG;
        if (clear) return q;
    }
}

TEST(FamiliesAgainstKdl, AJointOutsideItsWindowIsNamedWithItsText)
{
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        // The solver's own answer (a wrist may have two that reach the target).
        Matrix4 target;
        double psi = 0.0;
        ASSERT_EQ(modelOf(c)->calcForwardKinMatrix(reachableJoints(c), target, &psi), RBTINTERF_NO_ERROR) << c.name;
        JointVector q(n, 0.0);
        Matrix4 first = target;
        ASSERT_EQ(modelOf(c)->calcInverseKinByType(first, reachableJoints(c), q, IkConfig(), &psi, 0),
                  RBTINTERF_NO_ERROR)
            << c.name;
        for (int j = 0; j < n; ++j) {
            auto model = modelOf(c);
            // The window of joint j ends halfway to its value.
            if (q[j] > 0)
                model->axisAt(j)->PosSWLimit = radToDeg(q[j]) / 2;
            else
                model->axisAt(j)->NegSWLimit = radToDeg(q[j]) / 2;
            JointVector out(n, 0.0);
            Matrix4 t = target;
            overLimitAxis = 0;
            FailureProbe probe;
            const uint32_t code = model->calcInverseKinByType(t, q, out, IkConfig(), &psi, 0);
            const std::string text = probe.text();
            const std::string what = std::string(c.name) + " joint " + std::to_string(j + 1);
            EXPECT_EQ(code, KIN_NO_SOLUTION) << what;
            EXPECT_EQ(overLimitAxis.load(), j + 1) << what;
            // The seven-axis arm names only joints 1 and 4.
            const bool quiet = n == 7 && j != 0 && j != 3;
            EXPECT_EQ(text, quiet ? "(no text)\n" : kLimitText[j]) << what;
            EXPECT_TRUE(allFinite(out)) << what;
        }
    }
}

TEST(FamiliesAgainstKdl, WrongSizesAreRefusedByTheEntryAndByTheSolver)
{
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        auto model = modelOf(c);
        const int poseSize = n == 7 ? 7 : 6;
        const JointVector q = reachableJoints(c);
        JointVector pose(poseSize), out(n, 0.0);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 0), RBTINTERF_NO_ERROR) << c.name;
        // The entry: a reference, an output or a pose of another size.
        const JointVector longer(n + 1, 0.0);
        JointVector longOut(n + 1, 0.0);
        EXPECT_EQ(model->calcInverseKin_RPY(pose, longer, out, IkConfig(), 0), KIN_UNSUPPORTED_TYPE) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(pose, q, longOut, IkConfig(), 0), KIN_UNSUPPORTED_TYPE) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(JointVector(poseSize - 1, 0.0), q, out, IkConfig(), 0),
                  KIN_UNSUPPORTED_TYPE)
            << c.name;
        // The solver behind the dispatcher: nothing written.
        Matrix4 target = Matrix4::Identity();
        const JointVector before(longOut);
        EXPECT_EQ(model->calcInverseKinByType(target, longer, longOut, IkConfig(), nullptr, 0), KIN_SIZE_MISMATCH)
            << c.name;
        EXPECT_EQ(longOut, before) << c.name;
    }
}

// The closed forms' poses (A = pi, B = 0) become the matrix of the pose in every convention.
TEST(FamiliesAgainstKdl, ClosedFormPosesTurnIntoTheirMatrixInEveryConvention)
{
    const char* const conventions[] = {"XYZ", "xzy", "YXZ", "YZX", "ZXY", "ZYX",
                                       "XYX", "XZX", "YXY", "YZY", "ZXZ", "zyz"};
    FamilyCase c = families()[10];  // pallet1
    ASSERT_EQ(c.type, R_FOURAXIS_PALLET_1);
    const JointVector q{0.7, 3.0, -2.0, -0.4};
    for (const char* name : conventions) {
        ArmTable arm{c.name, c.rows, 360.0};
        auto model = makeModel(arm, c.type, {}, name);
        JointVector pose(6);
        ASSERT_EQ(model->calcPallet1ForwardKin(q, pose), RBTINTERF_NO_ERROR);
        Matrix4 t;
        ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
        EXPECT_LT(maxAbsDiff(t, model->poseToMatrix(pose)), 1e-12) << name;
    }
}

}  // namespace
