/*
 * Checks the conversions between Euler angles, rotation matrices and six-value poses that
 * RobotModel offers, for twelve axis orders. One table of conventions drives the parameterized
 * tests: angles go to a matrix, are compared with a product of KDL rotations, and come back either
 * as the same angles or, where those are not unique, as angles that rebuild the same matrix. The
 * plain tests below them cover fixed cases, names outside the table, and the tool and user frames.
 * Random generators have fixed seeds and are local to each test, so no test depends on another's
 * draws.
 */
#include <gtest/gtest.h>

#include <kdl/frames.hpp>
#include <random>
#include <string>

#include "kin_fixtures.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// The axes are listed in the order their rotations are multiplied, left to right, so the last one
// acts first on a vector.
struct Convention {
    const char* name;
    int axes[3];  // 0 x, 1 y, 2 z
};

// The first six orders use three different axes, the last six repeat the first axis at the end.
// Names must stay unique and alphanumeric because they also become test names.
const Convention kConventions[] = {
    {"xyz", {0, 1, 2}}, {"xzy", {0, 2, 1}}, {"yxz", {1, 0, 2}}, {"yzx", {1, 2, 0}},
    {"zxy", {2, 0, 1}}, {"zyx", {2, 1, 0}}, {"xyx", {0, 1, 0}}, {"xzx", {0, 2, 0}},
    {"yxy", {1, 0, 1}}, {"yzy", {1, 2, 1}}, {"zxz", {2, 0, 2}}, {"zyz", {2, 1, 2}},
};

// Tells the two families apart. With equal outer axes the middle angle lies in [0, pi] and is
// singular at both ends; otherwise it lies in [-pi/2, pi/2], again singular at the ends.
bool equalOuterAxes(const Convention& c) { return c.axes[0] == c.axes[2]; }

KDL::Rotation kdlRot(int axis, double t)
{
    switch (axis) {
    case 0: return KDL::Rotation::RotX(t);
    case 1: return KDL::Rotation::RotY(t);
    default: return KDL::Rotation::RotZ(t);
    }
}

KDL::Rotation kdlEuler(const Convention& c, double a0, double a1, double a2)
{
    return kdlRot(c.axes[0], a0) * kdlRot(c.axes[1], a1) * kdlRot(c.axes[2], a2);
}

// Shifts each character by the distance between 'a' and 'A', so the input may hold lower-case
// ASCII letters only.
std::string upper(const char* s)
{
    std::string u(s);
    for (auto& ch : u) ch = static_cast<char>(ch - 'a' + 'A');
    return u;
}

// Adds no axes and sets no solver; the conversions tested here are called on the bare model.
RobotModel modelWith(const std::string& euler) { return RobotModel("Robot_A", euler, R_GENERAL_6S, 1, 1, 1, 1); }

// Pads a rotation with zero translation, the 4x4 form that rotMatrixToEuler and maxAbsDiff take.
Matrix4 homogeneous(const Matrix3& r)
{
    Matrix4 t = Matrix4::Identity();
    t.topLeftCorner<3, 3>() = r;
    return t;
}

class EulerConvention : public ::testing::TestWithParam<Convention> {};

// An outside reference is needed here: a round trip alone would also pass if both directions
// shared the same wrong axis order.
TEST_P(EulerConvention, MatrixAgreesWithKdlInBothLetterCases)
{
    const Convention& c = GetParam();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-KIN_PI, KIN_PI);
    for (const std::string& name : {std::string(c.name), upper(c.name)}) {
        const RobotModel model = modelWith(name);
        for (int trial = 0; trial < 200; ++trial) {
            const double a0 = angle(rng), a1 = angle(rng), a2 = angle(rng);
            const Matrix3 r = model.eulerToRotMatrix(a0, a1, a2);
            const KDL::Rotation k = kdlEuler(c, a0, a1, a2);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) ASSERT_NEAR(r(i, j), k(i, j), 1e-12) << name;
        }
    }
}

TEST_P(EulerConvention, PoseMatrixPoseRoundTripKeepsCanonicalAngles)
{
    const Convention& c = GetParam();
    const RobotModel model = modelWith(c.name);
    std::mt19937 rng(11);
    // Kept 1e-6 short of ±pi, where rounding could bring an angle back at the other end, 2 pi
    // away, although the rotation is the same.
    std::uniform_real_distribution<double> outer(-KIN_PI + 1e-6, KIN_PI - 1e-6);
    // Middle angle away from its singular values.
    std::uniform_real_distribution<double> middle =
        equalOuterAxes(c) ? std::uniform_real_distribution<double>(0.01, KIN_PI - 0.01)
                          : std::uniform_real_distribution<double>(-KIN_PI / 2 + 0.01, KIN_PI / 2 - 0.01);
    for (int trial = 0; trial < 500; ++trial) {
        // A braced list evaluates its draws left to right, so each angle gets its intended
        // distribution on any compiler.
        const JointVector pose{100.0 * trial, -3.5, 2e3, outer(rng), middle(rng), outer(rng)};
        const JointVector back = model.matrixToPose(model.poseToMatrix(pose));
        ASSERT_EQ(back.size(), 6);
        for (int i = 0; i < 6; ++i) ASSERT_NEAR(back[i], pose[i], 1e-9) << c.name << " value " << i;
    }
}

// The inputs reach two full turns, so the angles read back usually differ from those put in. The
// test therefore checks their ranges and the rebuilt matrix, not the angles themselves.
TEST_P(EulerConvention, AnglesReproduceAnyRotationWithinTheirRanges)
{
    const Convention& c = GetParam();
    const RobotModel model = modelWith(c.name);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> angle(-2 * KIN_PI, 2 * KIN_PI);
    const double lo1 = equalOuterAxes(c) ? 0.0 : -KIN_PI / 2;
    const double hi1 = equalOuterAxes(c) ? KIN_PI : KIN_PI / 2;
    for (int trial = 0; trial < 500; ++trial) {
        const Matrix4 t = homogeneous(model.eulerToRotMatrix(angle(rng), angle(rng), angle(rng)));
        const Eigen::Vector3d e = model.rotMatrixToEuler(t);
        EXPECT_LE(std::fabs(e[0]), KIN_PI);
        EXPECT_LE(std::fabs(e[2]), KIN_PI);
        EXPECT_GE(e[1], lo1);
        EXPECT_LE(e[1], hi1);
        EXPECT_LT(maxAbsDiff(homogeneous(model.eulerToRotMatrix(e[0], e[1], e[2])), t), 1e-12);
    }
}

// At the singular middle angle the outer angles are not unique, but together they must still
// give the rotation: for exact matrices with signed zeros and for rounded ones.
TEST_P(EulerConvention, SingularMiddleAngleStillReproducesTheRotation)
{
    const Convention& c = GetParam();
    const RobotModel model = modelWith(c.name);
    const double singular[] = {equalOuterAxes(c) ? 0.0 : KIN_PI / 2, equalOuterAxes(c) ? KIN_PI : -KIN_PI / 2};
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(-KIN_PI, KIN_PI);
    for (double mid : singular) {
        for (int trial = 0; trial < 100; ++trial) {
            Matrix3 r = model.eulerToRotMatrix(angle(rng), mid, angle(rng));
            // Even trials clean tiny entries to zeros of either sign, odd ones replace them with
            // values from -6e-17 to 6e-17; for i = 0 and trial = 1 the factor is 1 - 2, giving
            // -3e-17. Both matter to code that takes angles from such entries: atan2(0.0, -0.0) is
            // pi, and atan2 of two noise values can be any angle.
            if (trial % 2 == 0) {
                // Entries that are zero in exact arithmetic become exact (signed) zeros.
                for (int i = 0; i < 9; ++i)
                    if (std::fabs(r(i)) < 1e-15) r(i) = (i % 3 == 0) ? -0.0 : 0.0;
            } else {
                // Noise of the size a long chain of products leaves behind.
                for (int i = 0; i < 9; ++i)
                    if (std::fabs(r(i)) < 1e-15) r(i) = 3e-17 * ((i * 7 + trial) % 5 - 2);
            }
            const Matrix4 t = homogeneous(r);
            const Eigen::Vector3d e = model.rotMatrixToEuler(t);
            EXPECT_LT(maxAbsDiff(homogeneous(model.eulerToRotMatrix(e[0], e[1], e[2])), t), 1e-9)
                << c.name << " middle " << mid << " trial " << trial;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, EulerConvention, ::testing::ValuesIn(kConventions),
                         [](const ::testing::TestParamInfo<Convention>& info) { return std::string(info.param.name); });

// Compares the angles directly, which also pins the choice between the two angle triples that
// describe one rotation. KDL normalizes the random axis, so its length does not matter.
TEST(Euler, KdlGettersAgreeForZyxAndZyz)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> angle(-3.0, 3.0);
    const RobotModel zyx = modelWith("ZYX");
    const RobotModel zyz = modelWith("zyz");
    for (int trial = 0; trial < 300; ++trial) {
        const KDL::Rotation r = KDL::Rotation::Rot(KDL::Vector(angle(rng), angle(rng), angle(rng)), angle(rng));
        Matrix4 t = Matrix4::Identity();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) t(i, j) = r(i, j);
        double a, b, g;
        r.GetEulerZYX(a, b, g);
        Eigen::Vector3d e = zyx.rotMatrixToEuler(t);
        EXPECT_NEAR(e[0], a, 1e-9);
        EXPECT_NEAR(e[1], b, 1e-9);
        EXPECT_NEAR(e[2], g, 1e-9);
        r.GetEulerZYZ(a, b, g);
        e = zyz.rotMatrixToEuler(t);
        EXPECT_NEAR(e[0], a, 1e-9);
        EXPECT_NEAR(e[1], b, 1e-9);
        EXPECT_NEAR(e[2], g, 1e-9);
    }
}

// Negating the middle angle equals a half turn on each outer one: (0.3, -0.5, 1.0) and (0.3 - pi,
// 0.5, 1.0 - pi) are the same rotation. Pi is subtracted because 0.3 + pi would leave the range.
TEST(Euler, ZyzMiddleAngleComesBackPositive)
{
    const RobotModel model = modelWith("zyz");
    const Matrix4 t = homogeneous(model.eulerToRotMatrix(0.3, -0.5, 1.0));
    const Eigen::Vector3d e = model.rotMatrixToEuler(t);
    EXPECT_NEAR(e[0], 0.3 - KIN_PI, 1e-12);
    EXPECT_NEAR(e[1], 0.5, 1e-12);
    EXPECT_NEAR(e[2], 1.0 - KIN_PI, 1e-12);
}

TEST(Euler, IdentityGivesARotationByZeroInEveryConvention)
{
    for (const Convention& c : kConventions) {
        const RobotModel model = modelWith(c.name);
        const Eigen::Vector3d e = model.rotMatrixToEuler(Matrix4::Identity());
        EXPECT_LT(maxAbsDiff(homogeneous(model.eulerToRotMatrix(e[0], e[1], e[2])), Matrix4::Identity()), 1e-15)
            << c.name;
        // With equal outer axes the identity sits on the singular angle 0, where (0.5, 0, -0.5) is
        // as valid as three zeros, so exact zeros are asked only of the other family and, below,
        // of zyz.
        if (!equalOuterAxes(c)) {
            EXPECT_EQ(e[0], 0.0) << c.name;
            EXPECT_EQ(e[1], 0.0) << c.name;
            EXPECT_EQ(e[2], 0.0) << c.name;
        }
    }
    // zyz used to read (0, 0, pi) here, a half turn about z.
    const Eigen::Vector3d zyz = modelWith("zyz").rotMatrixToEuler(Matrix4::Identity());
    EXPECT_EQ(zyz[0], 0.0);
    EXPECT_EQ(zyz[1], 0.0);
    EXPECT_EQ(zyz[2], 0.0);
}

// Mixed case and a valid name with an extra letter count as unknown too. The matrices are compared
// exactly, since the fallback must be the same convention and not merely a close result.
TEST(Euler, UnknownNamesBehaveLikeXyz)
{
    const RobotModel xyz = modelWith("XYZ");
    for (const char* name : {"abc", "", "Xyz", "xyzx"}) {
        const RobotModel other = modelWith(name);
        EXPECT_EQ(other.eulerConvention(), RobotModel::XYZ) << name;
        EXPECT_EQ(other.eulerToRotMatrix(0.2, 0.4, -1.1), xyz.eulerToRotMatrix(0.2, 0.4, -1.1));
    }
}

TEST(Euler, PoseToMatrixReadsOnlySixValues)
{
    const RobotModel model = modelWith("XYZ");
    const Matrix4 t = model.poseToMatrix(JointVector{10, 20, 30, 0, 0, 0});
    EXPECT_EQ((t.topLeftCorner<3, 3>()), Matrix3::Identity());
    EXPECT_EQ(t(0, 3), 10.0);
    EXPECT_EQ(t(1, 3), 20.0);
    EXPECT_EQ(t(2, 3), 30.0);
    EXPECT_EQ(t.row(3), (Eigen::RowVector4d(0, 0, 0, 1)));
    // The seventh value, 99, must leave no trace in the matrix.
    const JointVector seven{1, 2, 3, 0.1, 0.2, 0.3, 99};
    const JointVector six{1, 2, 3, 0.1, 0.2, 0.3};
    EXPECT_EQ(model.poseToMatrix(seven), model.poseToMatrix(six));
}

TEST(Euler, FrameSettersStoreTheTransforms)
{
    RobotModel model = modelWith("XYZ");
    EXPECT_EQ(model.toolTransMatrix(), Matrix4::Identity());
    EXPECT_EQ(model.userTransMatrix(), Matrix4::Identity());
    const double frame[6] = {1, 2, 3, 0.1, -0.2, 0.3};
    EXPECT_EQ(model.updateToolTransMatrix(frame), RBTINTERF_NO_ERROR);
    EXPECT_EQ(model.updateUserTransMatrix(frame), RBTINTERF_NO_ERROR);
    const Matrix4 expected = model.poseToMatrix(JointVector{1, 2, 3, 0.1, -0.2, 0.3});
    EXPECT_EQ(model.toolTransMatrix(), expected);
    EXPECT_EQ(model.userTransMatrix(), expected);
    // Starts from a pose equal to the tool frame itself, so taking the tool off in place must
    // leave the identity.
    Matrix4 t = expected;
    model.removeToolFrame(t);
    EXPECT_LT(maxAbsDiff(t, Matrix4::Identity()), 1e-15);
}

}  // namespace
