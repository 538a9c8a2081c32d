/*
 * Checks how inverse kinematics is dispatched: which solver a robot type gets, which input sizes
 * are refused and how mounting and joint directions enter. The tests solve either from a pose
 * vector or from a target matrix and compare the status, the joints and the target left behind.
 * Expected joints come from a forward-kinematics round trip, so a test first turns known joints
 * into a position and then asks for them back. The solver table is also checked directly, without
 * a model.
 */
#include <gtest/gtest.h>

#include <Eigen/LU>
#include <algorithm>
#include <iterator>

#include "kin_fixtures.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// Resizing cuts the six-axis table down to its first n rows, so rowsOf(4) keeps the first four;
// rows beyond the table would be filled with the given default. The 360 degree limit replaces the
// one that came with the table.
ArmTable rowsOf(int n)
{
    ArmTable arm = industrial6S();
    arm.rows.resize(static_cast<std::size_t>(n), DhRow{0, 100, 0, 100});
    arm.limitDeg = 360.0;
    return arm;
}

// Sizes are kept per type so that the vectors fit the model, and a refusal then comes from the
// type and not from a wrong length.
struct TypeCase {
    RobotType type;
    int joints;
    int poseSize;
};

// Types without inverse kinematics (the one-axis arm, the external axes, unknown numbers).
const TypeCase kWithoutSolver[] = {
    {R_GENERAL_1S, 1, 6},
    {SYNC_AXES_MODEL_TYPE, 2, 6},
    {static_cast<RobotType>(99), 6, 6},
};

TEST(InverseKinDispatch, TypesWithoutSolverReturnUnsupportedAndWriteNoPose)
{
    for (const TypeCase& c : kWithoutSolver) {
        auto model = makeModel(rowsOf(c.joints), c.type);
        JointVector pose(c.poseSize, 0.0);
        pose[0] = 500.0;
        // 0.125 is exactly representable in binary, so the exact comparison below notices any
        // write to the output on the refused call.
        JointVector out(c.joints, 0.125);
        EXPECT_EQ(model->calcInverseKin_RPY(pose, JointVector(c.joints, 0.0), out, IkConfig(), 1), KIN_UNSUPPORTED_TYPE)
            << "type " << c.type;
        EXPECT_EQ(out, JointVector(c.joints, 0.125)) << "type " << c.type;
        Matrix4 target = Matrix4::Identity();
        EXPECT_EQ(model->calcInverseKinByType(target, JointVector(c.joints, 0.0), out, IkConfig(), nullptr, 1),
                  KIN_UNSUPPORTED_TYPE)
            << "type " << c.type;
    }
}

TEST(InverseKinDispatch, EntryChecksSizesByType)
{
    auto six = makeModel(rowsOf(6), R_GENERAL_6S);
    JointVector out6(6, 0.0);
    // Seven pose values against a six-axis type; the reference has the right length, so the pose
    // alone causes the refusal.
    EXPECT_EQ(six->calcInverseKin_RPY(JointVector(7, 0.0), JointVector(6, 0.0), out6, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
    auto scara = makeModel(rowsOf(4), R_SCARA);
    // Here a four-axis type receives pose and reference vectors sized for six.
    EXPECT_EQ(scara->calcInverseKin_RPY(JointVector(6, 0.0), JointVector(6, 0.0), out6, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
    // A model that lost an axis (duplicate id) no longer fits its type.
    auto five = makeModel(rowsOf(5), R_GENERAL_6S);
    JointVector out5(5, 0.0);
    // The reference matches the five axes the model really has, so what is refused is the model's
    // own axis count against its type.
    EXPECT_EQ(five->calcInverseKin_RPY(JointVector(6, 0.0), JointVector(5, 0.0), out5, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
    // Unchecked types still need six pose values to form a target.
    auto one = makeModel(rowsOf(1), R_GENERAL_1S);
    JointVector out1(1, 0.0);
    EXPECT_EQ(one->calcInverseKin_RPY(JointVector(3, 0.0), JointVector(1, 0.0), out1, IkConfig(), 1),
              KIN_UNSUPPORTED_TYPE);
}

TEST(InverseKinDispatch, UpsideDownTargetIsOverwrittenThroughTheMatrixEntryOnly)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    model->setUpsideDown(true);
    const JointVector q{0.2, 0.1, -0.3, 0.4, 0.5, 0.6};
    Matrix4 t;
    ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
    // The matrix entry writes to its target argument, so t keeps the original for the comparison
    // below and for the pose entry.
    Matrix4 target = t;
    JointVector out(6, 0.0);
    ASSERT_EQ(model->calcInverseKinByType(target, q, out, IkConfig(), nullptr, 1), RBTINTERF_NO_ERROR);
    Matrix4 mount = model->poseToMatrix(JointVector{0, 0, 0, 0, KIN_PI, KIN_PI});
    // After the call the target holds the position with the mounting taken off, which is the
    // mount's inverse multiplied from the left.
    EXPECT_LT(maxAbsDiff(target, mount.inverse() * t), 1e-12);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], q[i], 1e-9);

    const JointVector pose = model->matrixToPose(t);
    const JointVector before(pose);
    ASSERT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 1), RBTINTERF_NO_ERROR);
    EXPECT_EQ(pose, before);
}

TEST(InverseKinDispatch, AxisDirectionNegatesReferenceAndSolution)
{
    const std::vector<int> dirs{1, -1, 1, -1, 1, -1};
    auto plain = makeModel(wideWindowsOf(industrial6S()));
    auto flipped = makeModel(wideWindowsOf(industrial6S()), R_GENERAL_6S, dirs);
    const JointVector qPlain{0.2, 0.1, -0.3, 0.4, 0.5, 0.6};
    JointVector qFlipped(qPlain);
    // Joint 2 has direction -1, so 0.1 becomes -0.1; with its own sign applied again, the flipped
    // model must reach the same position as the plain one.
    for (int i = 0; i < 6; ++i) qFlipped[i] *= dirs[static_cast<std::size_t>(i)];
    Matrix4 t1, t2;
    ASSERT_EQ(plain->calcForwardKinMatrix(qPlain, t1), RBTINTERF_NO_ERROR);
    ASSERT_EQ(flipped->calcForwardKinMatrix(qFlipped, t2), RBTINTERF_NO_ERROR);
    EXPECT_LT(maxAbsDiff(t1, t2), 1e-12);

    // A reference that only the flipped model sees near qPlain after scaling.
    JointVector ref(qFlipped);
    // Joint 4 of the reference becomes -0.4 + 0.001 = -0.399, which the direction -1 turns into
    // 0.399, close to the plain 0.4. Unscaled it would lie about 0.8 rad away. The small shift
    // also means that returning the reference unchanged would fail the 1e-9 comparison.
    ref[3] += 0.001;
    JointVector out(6, 0.0);
    ASSERT_EQ(flipped->calcInverseKinByType(t2, ref, out, IkConfig(), nullptr, 1), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], qFlipped[i], 1e-9) << i;
}

TEST(InverseKinSolvers, EachTypeGetsTheSolverOfItsFamily)
{
    // The types the general solver answered for before solvers were chosen per family.
    const RobotType general6[] = {R_NULL, R_GENERAL_6S, R_GENERAL_5S};
    // The type without kinematics.
    const RobotType none[] = {R_GENERAL_1S};
    const InverseKinSolver* general = inverseKinSolverFor(typeRow(R_GENERAL_6S));
    ASSERT_NE(general, nullptr);
    for (int t = 0; t < ROBOT_TYPE_COUNT; ++t) {
        // The table is indexed with the type number itself, so the loop relies on row t describing
        // type t.
        const InverseKinSolver* s = inverseKinSolverFor(robotTypeTable[t]);
        if (std::find(std::begin(none), std::end(none), t) != std::end(none)) {
            EXPECT_EQ(s, nullptr) << "type " << t;
            continue;
        }
        ASSERT_NE(s, nullptr) << "type " << t;
        const bool isGeneral = std::find(std::begin(general6), std::end(general6), t) != std::end(general6);
        // Comparing two booleans checks both directions: a listed type must get the general
        // solver, and an unlisted one must get a different solver.
        EXPECT_EQ(s == general, isGeneral) << "type " << t;
        // Types of one family share one solver.
        for (int u = 0; u < ROBOT_TYPE_COUNT; ++u) {
            // Rows that are not kinematic are skipped because they may share a family number and
            // still have no solver.
            if (robotTypeTable[u].family == robotTypeTable[t].family && robotTypeTable[u].kinematic) {
                EXPECT_EQ(inverseKinSolverFor(robotTypeTable[u]), s) << "types " << t << ", " << u;
            }
        }
    }
    // These two go through typeRow and not the table index, since a number such as 99 may have no
    // row of its own.
    EXPECT_EQ(inverseKinSolverFor(typeRow(SYNC_AXES_MODEL_TYPE)), nullptr);
    EXPECT_EQ(inverseKinSolverFor(typeRow(static_cast<RobotType>(99))), nullptr);
}

TEST(InverseKinSolvers, AModelWithoutASolverSolvesNothing)
{
    auto model = makeModel(wideWindowsOf(industrial6S()));
    const JointVector q{0.1, -0.2, 0.3, 0.4, 0.5, 0.6};
    JointVector pose(6);
    ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    JointVector out(6);
    // The same call succeeds first, so the refusal after the solver is removed can have no other
    // cause.
    ASSERT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 1), RBTINTERF_NO_ERROR);
    model->setInverseKinSolver(nullptr);
    EXPECT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 1), KIN_UNSUPPORTED_TYPE);
}

}  // namespace
