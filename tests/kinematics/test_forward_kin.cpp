/*
 * Checks the model's forward kinematics against independent results: KDL chains built from the
 * same DH rows, positions worked out by hand and written-out formulas. kdlChain reads the
 * mounting, axis directions and tool back from the model, so a test configures the model first and
 * builds the chain afterwards. Both sides then get the same joint vector, and their frames are
 * compared entry by entry. The SCARA comparison builds its own chain, because its third joint
 * translates, and also sends the pose through the inverse kinematics. Error tests put marker
 * values into some outputs to show whether a refused call wrote to them.
 */
#include <gtest/gtest.h>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <random>

#include "kin_fixtures.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// The same arm as a KDL chain: mounting, one rotational joint per DH row, then the tool.
KDL::Chain kdlChain(const RobotModel& model)
{
    KDL::Chain chain;
    // KDL::Rotation takes its nine numbers row by row, so the matrix entries are passed in reading
    // order; passing them by columns would give the inverse rotation.
    auto toFrame = [](const Matrix4& m) {
        return KDL::Frame(
            KDL::Rotation(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)),
            KDL::Vector(m(0, 3), m(1, 3), m(2, 3)));
    };
    // The half turn must be the first segment: everything added later is then expressed in the
    // turned base, so y and z of the whole arm change sign.
    if (model.upsideDown())
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), KDL::Frame(KDL::Rotation::RotX(KIN_PI))));
    for (int i = 0; i < model.axisCount(); ++i) {
        const Axis& ax = *model.axisAt(i);
        // AxisDirection is the scale of the KDL joint, so -1 turns q into -q before the link's
        // fixed theta offset is added. With direction -1, q = 0.2 and theta = 0.5 the link stands
        // at 0.3.
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ, ax.AxisDirection),
                                      KDL::Frame::DH(ax.a, ax.alpha, ax.d, ax.theta)));
    }
    chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), toFrame(model.toolTransMatrix())));
    return chain;
}

struct FkCase {
    const char* label;
    ArmTable arm;
    std::vector<int> directions;
    bool upsideDown;
    bool withTool;
};

// Holds no state of its own; each case builds a new model and chain from its FkCase.
class ForwardKinVsKdl : public ::testing::TestWithParam<FkCase> {};

TEST_P(ForwardKinVsKdl, AgreesOnRandomJointVectors)
{
    const FkCase& c = GetParam();
    auto model = makeModel(c.arm, R_GENERAL_6S, c.directions);
    model->setUpsideDown(c.upsideDown);
    if (c.withTool) {
        // Nonzero offsets and angles on all axes make a tool applied on the wrong side, or with
        // its angles in another order, show up in the comparison.
        const double tool[6] = {12.5, -40.0, 210.0, 0.3, -0.7, 1.9};
        model->updateToolTransMatrix(tool);
    }
    // Built only after mounting and tool are set, because the chain copies them; a later change to
    // the model would not reach it.
    KDL::Chain chain = kdlChain(*model);
    KDL::ChainFkSolverPos_recursive fk(chain);

    // The fixed seed makes a reported trial number reproducible with the same standard library.
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 500; ++trial) {
        const JointVector q = randomJoints(rng, 6, 2.0 * KIN_PI);
        Matrix4 t;
        ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
        KDL::JntArray jq(6);
        for (int i = 0; i < 6; ++i) jq(i) = q[i];
        KDL::Frame f;
        // KDL reports errors as negative values, so the frame is read only after a result of zero
        // or more.
        ASSERT_GE(fk.JntToCart(jq, f), 0);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(t(r, 3), f.p(r), 1e-9) << "trial " << trial;
            for (int col = 0; col < 3; ++col) EXPECT_NEAR(t(r, col), f.M(r, col), 1e-9) << "trial " << trial;
        }
        EXPECT_DOUBLE_EQ(t(3, 3), 1.0);

        // The pose form carries the same frame.
        JointVector pose(6);
        // The pose is turned back into a matrix before comparing, since different angle triples
        // can describe one rotation.
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        EXPECT_LT(maxAbsDiff(model->poseToMatrix(pose), t), 1e-9);
    }
}

// The upside-down default arm also carries the tool, and the last PUMA case adds reversed axes, so
// the order mounting, joints, tool is tested together. Labels become test names and must be unique
// and free of spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Arms, ForwardKinVsKdl,
    ::testing::Values(FkCase{"default6S", defaultGeneral6S(), {}, false, false},
                      FkCase{"default6S_tool", defaultGeneral6S(), {}, false, true},
                      FkCase{"default6S_upsideDown", defaultGeneral6S(), {}, true, true},
                      FkCase{"default6S_directions", defaultGeneral6S(), {1, -1, 1, -1, -1, 1}, false, false},
                      FkCase{"puma560", puma560(), {}, false, false},
                      FkCase{"puma560_tool_upsideDown", puma560(), {-1, 1, 1, 1, 1, -1}, true, true}),
    [](const ::testing::TestParamInfo<FkCase>& info) { return std::string(info.param.label); });

TEST(ForwardKin, SimpleChainGivesItsTranslationAtZeroJoints)
{
    // Each row reads alpha, a, theta, d, with angles in degrees. The first row lifts by d = 400
    // along z, the second reaches a = 300 along x, and with no rotation the two simply add up to
    // (300, 0, 400).
    ArmTable arm{"simple", {{0, 0, 0, 400}, {0, 300, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}};
    auto model = makeModel(arm);
    JointVector pose(6);
    ASSERT_EQ(model->calcForwardKin(JointVector(6, 0.0), pose), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(pose[0], 300.0, 1e-12);
    EXPECT_NEAR(pose[1], 0.0, 1e-12);
    EXPECT_NEAR(pose[2], 400.0, 1e-12);
}

// Hanging the arm is a half turn about the base x axis, which maps (x, y, z) to (x, -y, -z). Only
// the position is compared here; the KDL cases cover the rotation.
TEST(ForwardKin, UpsideDownWithXyzMirrorsYAndZ)
{
    auto model = makeModel(industrial6S());
    const JointVector q{0.1, 0.2, -0.3, 0.4, 0.5, 0.6};
    JointVector upright(6), hanging(6);
    ASSERT_EQ(model->calcForwardKin(q, upright), RBTINTERF_NO_ERROR);
    model->setUpsideDown(true);
    ASSERT_EQ(model->calcForwardKin(q, hanging), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(hanging[0], upright[0], 1e-9);
    EXPECT_NEAR(hanging[1], -upright[1], 1e-9);
    EXPECT_NEAR(hanging[2], -upright[2], 1e-9);
}

TEST(ForwardKin, SizeAndTypeErrorsLeaveOutputsAlone)
{
    auto model = makeModel(industrial6S());
    // The 5.0 is a marker: it must still be there after the refused call, so the size check has to
    // come before the matrix is written.
    Matrix4 t = Matrix4::Constant(5.0);
    EXPECT_EQ(model->calcForwardKinMatrix(JointVector(5, 0.0), t), KIN_JOINT_COUNT_MISMATCH);
    EXPECT_EQ(t(0, 0), 5.0);
    JointVector pose(7, 1.0);
    EXPECT_EQ(model->calcForwardKin(JointVector(6, 0.0), pose), KIN_POSE_SIZE_MISMATCH);
    EXPECT_EQ(pose[0], 1.0);

    // A one-axis arm has no kinematics: the matrix form refuses, the pose form is the identity.
    auto oneAxis = makeModel(ArmTable{"one", {{0, 100, 0, 0}}}, R_GENERAL_1S);
    EXPECT_EQ(oneAxis->calcForwardKinMatrix(JointVector(1, 0.3), t), KIN_UNSUPPORTED_TYPE);
    // Starting from 9.0 proves that the zeros of the identity pose are really written.
    JointVector p6(6, 9.0);
    ASSERT_EQ(oneAxis->calcForwardKin(JointVector(1, 0.3), p6), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(p6[i], 0.0, 1e-15);
}

// One full turn of joint 3 moves the screw by one pitch. At zero joints the screw link is lifted
// by 2 * 50 = 100 and the fourth link, pointing down, takes off 50, which leaves z = 50; a turn of
// 2 pi raises that to 70.
TEST(ForwardKin, ScrewAxisOfScaraAddsPitchAndTwiceTheFourthOffset)
{
    ArmTable arm{"scara", {{0, 300, 0, 0}, {0, 250, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 50}}};
    auto model = makeModel(arm, R_SCARA);
    model->setScaraPitch(20.0);
    Matrix4 t0, t1;
    ASSERT_EQ(model->calcForwardKinMatrix(JointVector{0, 0, 0, 0}, t0), RBTINTERF_NO_ERROR);
    ASSERT_EQ(model->calcForwardKinMatrix(JointVector{0, 0, 2 * KIN_PI, 0}, t1), RBTINTERF_NO_ERROR);
    // The link of axis 3 is turned by 180 degrees about x, so its z runs down in the base.
    EXPECT_NEAR(t0(2, 3), 2 * 50.0 - 50.0, 1e-9);
    EXPECT_NEAR(t1(2, 3) - t0(2, 3), 20.0, 1e-9);

    // A SCARA model without its fourth axis cannot form the screw link.
    ArmTable three{"scara3", {{0, 300, 0, 0}, {0, 250, 0, 0}, {180, 0, 0, 0}}};
    // Three joints match the three rows, so the joint count is accepted and the error comes from
    // the absent fourth offset that the third link needs.
    auto broken = makeModel(three, R_SCARA);
    EXPECT_EQ(broken->calcForwardKinMatrix(JointVector{0, 0, 0}, t0), KIN_SIZE_MISMATCH);
}

TEST(ForwardKin, ScaraEqualsKdlAndItsInverseReturnsTheJoints)
{
    ArmTable arm{"scara", {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 50}}, 36000.0};
    auto model = makeModel(arm, R_SCARA);
    const double pitch = 20.0;
    model->setScaraPitch(pitch);
    // The screw is a prismatic joint along z, pitch / 2 pi mm per radian, on a link lifted by
    // twice the fourth offset.
    KDL::Chain chain;
    // kdlChain cannot serve here because it makes each arm joint rotational. Mounting, tool and
    // directions are left out, as the model keeps its defaults.
    for (int i = 0; i < 4; ++i) {
        const Axis& ax = *model->axisAt(i);
        const bool screw = i == 2;
        // The scale converts radians to millimetres: with pitch 20, a joint value of pi moves the
        // link by 10 mm. The screw therefore adds no rotation to the chain.
        const KDL::Joint joint =
            screw ? KDL::Joint(KDL::Joint::TransZ, pitch / KIN_TWO_PI) : KDL::Joint(KDL::Joint::RotZ);
        // Index 3 is the fourth axis, so the screw link gets d = 2 * 50 = 100 instead of the 0 in
        // its own row.
        chain.addSegment(
            KDL::Segment(joint, KDL::Frame::DH(ax.a, ax.alpha, screw ? 2.0 * model->axisAt(3)->d : ax.d, ax.theta)));
    }
    KDL::ChainFkSolverPos_recursive fk(chain);
    std::mt19937 rng(13);
    for (int k = 0; k < 100; ++k) {
        const JointVector q = randomJoints(rng, 4, 2.5);
        Matrix4 t;
        ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
        KDL::JntArray jq(4);
        for (int i = 0; i < 4; ++i) jq(i) = q[i];
        KDL::Frame f;
        ASSERT_GE(fk.JntToCart(jq, f), 0);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(t(r, 3), f.p(r), 1e-9) << k;
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(t(r, c), f.M(r, c), 1e-9) << k;
        }
        JointVector out(4, 0.0);
        Matrix4 target = t;
        // The sampled joints also serve as the reference for the solver, so the answer expected is
        // q itself and not another joint set with the same pose. The output starts at zero, so a
        // solver that wrote nothing would fail.
        ASSERT_EQ(model->calcInverseKinByType(target, q, out, IkConfig(), nullptr, 0), RBTINTERF_NO_ERROR) << k;
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], q[i], 1e-9) << k << " joint " << i + 1;
    }
}

TEST(ForwardKin, FiveAxisArmAppendsTheVirtualSixthRotation)
{
    ArmTable five{"five", {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 0}}};
    auto model = makeModel(five, R_GENERAL_5S);
    const JointVector q{0.1, 0.2, 0.3, 0.4, 0.5};
    Matrix4 t0, t1;
    ASSERT_EQ(model->calcForwardKinMatrix(q, t0), RBTINTERF_NO_ERROR);
    model->setVirtualSixthAngle(KIN_PI / 2);
    ASSERT_EQ(model->calcForwardKinMatrix(q, t1), RBTINTERF_NO_ERROR);
    // The virtual rotation follows the fifth link, so it multiplies from the right. The equality
    // relies on the virtual angle being zero while t0 was computed.
    const Matrix4 turned = t0 * RobotModel::calcDHLinkMatrix(0, 0, KIN_PI / 2, 0);
    EXPECT_LT(maxAbsDiff(t1, turned), 1e-12);
}

TEST(ForwardKin, ClosedFormTypesAndTheirSizeChecks)
{
    ArmTable cart{"cart4", {{0, 10, 0, 1}, {0, 10, 0, 1}, {0, 10, 0, 1}, {0, 0, 0, 1}}};
    auto model = makeModel(cart, R_FOUR_CARTESIAN_COORDINATE);
    JointVector pose(6);
    // The a value of a linear axis is its travel per turn: 2 pi on the first joint gives 10 mm in
    // x.
    ASSERT_EQ(model->calcForwardKin(JointVector{2 * KIN_PI, 0, 0, 0}, pose), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(pose[0], 10.0, 1e-12);
    EXPECT_NEAR(pose[1], 0.0, 1e-12);
    EXPECT_NEAR(pose[2], 0.0, 1e-12);
    Matrix4 t;
    ASSERT_EQ(model->calcForwardKinMatrix(JointVector{2 * KIN_PI, 0, 0, 0}, t), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(t(2, 2), -1.0, 1e-12);  // A = pi, B = 0

    JointVector closed(6);
    // Calls the closed form directly: a full turn of joint 2 gives y = 10, and joint 4 passes
    // unchanged into the last angle. The zero tolerances demand exact values.
    ASSERT_EQ(model->calcFourCartesianForwardKin(JointVector{0, 2 * KIN_PI, 0, 0.5}, closed), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(closed[1], 10.0, 1e-12);
    EXPECT_NEAR(closed[3], KIN_PI, 0);
    EXPECT_NEAR(closed[5], 0.5, 0);
    EXPECT_EQ(model->calcFourCartesianForwardKin(JointVector(3, 0.0), closed), KIN_SIZE_MISMATCH);
    // The four joints are right here, so the five-element pose alone causes the refusal. The
    // assignment inside the call shrinks pose for good.
    EXPECT_EQ(model->calcPalletForwardKin(JointVector(4, 0.0), pose = JointVector(5)), KIN_SIZE_MISMATCH);

    // A closed-form model with a wrong axis count gives no pose.
    auto wrong = makeModel(cart, R_THREE_CARTESIAN_COORDINATE);
    // Four joints agree with the four rows; what does not fit is four axes in a three-axis type.
    EXPECT_EQ(wrong->calcForwardKinMatrix(JointVector(4, 0.0), t), KIN_SIZE_MISMATCH);
}

TEST(ForwardKin, PalletClosedFormMatchesItsGeometry)
{
    ArmTable pal{"pallet", {{90, 100, 0, 0}, {0, 800, 90, 0}, {90, 900, -90, 30}, {0, 50, 0, 200}}};
    auto model = makeModel(pal, R_FOURAXIS_PALLET);
    JointVector pose(6);
    // The expected numbers are x = 100 + 900 + 50 = 1050 and z = 800 - 200 = 600.
    ASSERT_EQ(model->calcPalletForwardKin(JointVector{0, 0, 0, 0.2}, pose), RBTINTERF_NO_ERROR);
    // Upper arm vertical, forearm horizontal: reach a0 + a2 + a3, height a1 - d3.
    EXPECT_NEAR(pose[0], 100 + 900 + 50, 1e-9);
    // The first link's 90 degree twist turns the later joint axes onto -y, so the third row's
    // offset of 30 appears as y = -30.
    EXPECT_NEAR(pose[1], -30, 1e-9);
    EXPECT_NEAR(pose[2], 800 - 200, 1e-9);
    EXPECT_NEAR(pose[5], 0.2, 1e-15);
}

TEST(ForwardKin, ArmAngleOnlyForSevenAxisModels)
{
    auto six = makeModel(industrial6S());
    double psi = 42.0;
    EXPECT_EQ(six->calcArmAngle(JointVector(6, 0.0), &psi), KIN_UNSUPPORTED_TYPE);
    EXPECT_EQ(psi, 42.0);

    ArmTable seven{"seven",
                   {{-90, 0, 0, 340},
                    {90, 0, 0, 0},
                    {-90, 0, 0, 400},
                    {-90, 0, -90, 0},
                    {90, 0, 0, 400},
                    {-90, 0, 90, 0},
                    {0, 0, 0, 126}}};
    auto model = makeModel(seven, R_GENERAL_7S);
    // A seven-axis pose needs seven entries; the six that suit other arms are refused further
    // down.
    JointVector pose(7);
    const JointVector q{0.2, 0.5, 0.0, -1.0, 0.3, 0.4, 0.1};
    ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
    EXPECT_TRUE(std::isfinite(pose[6]));
    EXPECT_EQ(model->calcForwardKin(q, pose = JointVector(6)), KIN_POSE_SIZE_MISMATCH);
    // A stretched arm has no elbow plane: the angle is 0, not NaN.
    ASSERT_EQ(model->calcArmAngle(JointVector(7, 0.0), &psi), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(psi, 0.0, 1e-6);
}

TEST(ForwardKin, DhHelpersAgreeWithTheChain)
{
    const Matrix4 base = RobotModel::calcDHLinkMatrix(0.3, 10, 0.2, 5);
    // The base is the last argument but stands on the left of the product: the new link is
    // appended to it.
    const Matrix4 product = RobotModel::multiplyDHLink(-1.1, 20, 0.7, -3, base);
    EXPECT_LT(maxAbsDiff(product, base * RobotModel::calcDHLinkMatrix(-1.1, 20, 0.7, -3)), 1e-15);
    // Rz(theta) Tz(d) Tx(a) Rx(alpha) applied to the origin.
    const Matrix4 a = RobotModel::calcDHLinkMatrix(KIN_PI / 2, 10, KIN_PI / 2, 5);
    // The quarter turn carries a = 10 from x to y, d = 5 stays on z, and the final twist about x
    // cannot move the origin.
    EXPECT_NEAR(a(0, 3), 0.0, 1e-12);
    EXPECT_NEAR(a(1, 3), 10.0, 1e-12);
    EXPECT_NEAR(a(2, 3), 5.0, 1e-12);
}

TEST(ForwardKin, CalibrationTermFollowsItsFormula)
{
    Matrix4 m, r, n;
    // Arbitrary entries instead of rigid transforms keep the check purely arithmetic: a shortcut
    // relying on orthogonal rotations would not match.
    m.setRandom();
    r.setRandom();
    n.setRandom();
    double out[3];
    RobotModel::calcCalibrationTerm(m, r, n, out);
    for (int i = 0; i < 3; ++i) {
        // Of n only the translation column enters, and neither the diagonal of r nor r(0, 3) is
        // used.
        const double expected = m(i, 1) * (r(1, 3) + r(1, 0) * n(0, 3)) + m(i, 2) * (r(2, 3) + r(2, 0) * n(0, 3)) +
                                m(i, 0) * (r(0, 1) * n(1, 3) + r(0, 2) * n(2, 3));
        EXPECT_DOUBLE_EQ(out[i], expected);
    }
}

}  // namespace
