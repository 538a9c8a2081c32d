// A pipe-intersection workpiece from three taught points on each pipe's cross-section circle.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot_file_fixture.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

// Degrees become radians through this constant; the calibrated angle in param[3] is in radians as
// well, so the tests compare it with radian values.
constexpr double CYL_PI = 3.141592653589793;

// Each row is one taught point and the columns are its base x, y and z, so a row can be handed
// over directly as a three-element position.
struct TaughtPipes {
    double a[3][3];  // branch circle
    double b[3][3];  // main circle
};

// Three points at the given angles (degrees) on the circle of radius rho around centre in the
// plane spanned by e1, e2.
void circlePoints(const Eigen::Vector3d& centre, const Eigen::Vector3d& e1, const Eigen::Vector3d& e2, double rho,
                  const double deg[3], double out[3][3])
{
    // e1 and e2 must be perpendicular unit vectors, otherwise the points lie on an ellipse. With
    // centre (0, 0, 150), e1 = -x, e2 = -y, rho 40 and 10 degrees, the point is about (-39.39,
    // -6.95, 150).
    for (int k = 0; k < 3; ++k) {
        const double t = deg[k] * CYL_PI / 180.0;
        const Eigen::Vector3d p = centre + rho * (std::cos(t) * e1 + std::sin(t) * e2);
        for (int i = 0; i < 3; ++i) out[k][i] = p[i];
    }
}

// A main pipe of radius 100 along base y through the origin and a branch of radius 40 along
// branchAxis through branchFoot, each circle taught at three angles.
TaughtPipes saddle(const Eigen::Vector3d& branchFoot, const Eigen::Vector3d& branchAxis)
{
    static const double kAngles[3] = {10, 130, 250};
    TaughtPipes t{};
    const Eigen::Vector3d za = branchAxis.normalized();
    // The branch axis must not be parallel to base y: the cross product would be zero and give no
    // direction in the circle's plane. For a branch along +z, ea is -x and za.cross(ea) is -y.
    const Eigen::Vector3d ea = za.cross(Eigen::Vector3d::UnitY()).normalized();
    circlePoints(branchFoot + 150 * za, ea, za.cross(ea), 40, kAngles, t.a);
    // The circle is centred 80 below the origin along y, away from where the axes meet, so a
    // result that took the circle's centre for a point of the intersection would not match. z
    // cross x is +y, the pipe's axis.
    circlePoints(Eigen::Vector3d(0, -80, 0), Eigen::Vector3d::UnitZ(), Eigen::Vector3d::UnitX(), 100, kAngles, t.b);
    return t;
}

class CylinderIntersectCalibrationTest : public robottest::RobotFileTest {
protected:
    void SetUp() override
    {
        robot = createRobot(robottest::configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
        ASSERT_TRUE(robot);
    }
    int calibrate(const TaughtPipes& t, JointVector& frame, double param[4])
    {
        // The branch circle goes in first, yet the results start with the main pipe: param holds
        // main radius, branch radius, offset between the axes, and the angle by which they miss a
        // right angle.
        return robot->calibrateCylinderIntersectParam(t.a[0], t.a[1], t.a[2], t.b[0], t.b[1], t.b[2], frame, param);
    }
    std::shared_ptr<Robot> robot;
};

TEST_F(CylinderIntersectCalibrationTest, RadiiOffsetAngleAndFrame)
{
    const double tilt = 10 * CYL_PI / 180;
    const struct {
        const char* name;
        Eigen::Vector3d foot, axis;
        double e, absDelta;
    } cases[] = {
        {"crossing axes", {0, 0, 0}, {0, 0, 1}, 0, 0},
        {"offset 5 sideways", {5, 0, 0}, {0, 0, 1}, 5, 0},
        {"tilted 10 degrees along the main axis", {0, 0, 0}, {0, std::sin(tilt), std::cos(tilt)}, 0, tilt},
    };
    // The expected frame has z along the branch and its origin at the branch foot, which in all
    // three cases is the point of the branch axis nearest the main axis.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointVector frame;
        double param[4] = {};
        ASSERT_EQ(calibrate(saddle(c.foot, c.axis), frame, param), 0);
        EXPECT_NEAR(param[0], 100, 1e-9);
        EXPECT_NEAR(param[1], 40, 1e-9);
        EXPECT_NEAR(param[2], c.e, 1e-9);
        // Only the size of the angle is checked here: a 10 degree tilt must give about 0.1745 in
        // either sign.
        EXPECT_NEAR(std::fabs(param[3]), c.absDelta, 1e-12);
        // The size is asserted first because a default-constructed frame is empty until the
        // calibration fills it.
        ASSERT_EQ(frame.size(), 6);
        const Matrix4 m = robot->model()->poseToMatrix(frame);
        const Eigen::Vector3d z = c.axis.normalized();
        const Eigen::Vector3d y = z.cross(Eigen::Vector3d::UnitY()).normalized();
        const Eigen::Vector3d expected[4] = {y.cross(z), y, z, c.foot};
        for (int col = 0; col < 4; ++col) EXPECT_LT((m.col(col).head<3>() - expected[col]).norm(), 1e-9) << m;
    }
    // The right-angle case in words: frame z = +z, y = -x, x = +y.
    JointVector frame;
    double param[4];
    ASSERT_EQ(calibrate(saddle({0, 0, 0}, {0, 0, 1}), frame, param), 0);
    const Matrix4 m = robot->model()->poseToMatrix(frame);
    Eigen::Matrix3d axes;
    axes << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    EXPECT_LT((m.topLeftCorner<3, 3>() - axes).norm(), 1e-12) << m;
}

TEST_F(CylinderIntersectCalibrationTest, SwappedSecondAndThirdPointsGiveTheSameResult)
{
    // Offset and tilt are both nonzero (5 and atan(0.2), about 0.197), so a sign that depended on
    // the point order would show in the signed comparison below.
    const TaughtPipes t = saddle({5, 0, 0}, {0, 0.2, 1});
    TaughtPipes s = t;
    // Exchanging points two and three reverses the sense of travel round each circle, and with it
    // the normal that a cross product of the chords would give.
    for (int i = 0; i < 3; ++i) {
        std::swap(s.a[1][i], s.a[2][i]);
        std::swap(s.b[1][i], s.b[2][i]);
    }
    JointVector f1, f2;
    double p1[4], p2[4];
    ASSERT_EQ(calibrate(t, f1, p1), 0);
    ASSERT_EQ(calibrate(s, f2, p2), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(f1[i], f2[i], 1e-9) << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(p1[i], p2[i], 1e-9) << i;
}

TEST_F(CylinderIntersectCalibrationTest, UnusablePointsGiveMinusOneAndLeaveTheOutputs)
{
    const TaughtPipes good = saddle({0, 0, 0}, {0, 0, 1});
    const struct {
        const char* name;
        bool branch;  // which circle is spoilt
        double p[3][3];
    } cases[] = {
        {"first within 0.1 mm of the second", true, {{0, 0, 0}, {0.05, 0, 0}, {0, 50, 0}}},
        {"first within 0.1 mm of the third", false, {{0, 0, 0}, {0, 0, 50}, {0, 0.09, 0}}},
        {"first at an end of a near line", true, {{0, 0, 0}, {10, 0, 0}, {20, 0.01, 0}}},
        {"first between the other two on a line", true, {{10, 0, 0}, {0, 0, 0}, {20, 0, 0}}},
        {"not a number", false, {{NAN, 0, 0}, {0, 0, 50}, {50, 0, 0}}},
        {"infinite", true, {{INFINITY, 0, 0}, {0, 50, 0}, {50, 0, 0}}},
    };
    // One circle is spoilt at a time and the other stays good, so the refusal can only come from
    // the spoilt one. In the near-line case the two directions from the first point differ by just
    // 0.01 / 20 = 0.0005 rad; with the first point in the middle they are opposite.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TaughtPipes t = good;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) (c.branch ? t.a : t.b)[k][i] = c.p[k][i];
        // The sevens are markers: exact equality afterwards shows that a refused call wrote to
        // neither output.
        JointVector frame(6);
        for (int i = 0; i < 6; ++i) frame[i] = 7;
        double param[4] = {7, 7, 7, 7};
        EXPECT_EQ(calibrate(t, frame, param), -1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(frame[i], 7);
        for (double v : param) EXPECT_EQ(v, 7);
    }
}

TEST_F(CylinderIntersectCalibrationTest, ParallelPipesAreRefused)
{
    // Both circles in planes normal to z: the axes never cross.
    TaughtPipes t = saddle({0, 0, 0}, {0, 0, 1});
    const double deg[3] = {0, 100, 200};
    // This circle is valid in itself, so the refusal comes from the direction of the axes and not
    // from the points.
    circlePoints(Eigen::Vector3d(300, 0, 0), Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY(), 100, deg, t.b);
    JointVector frame;
    double param[4] = {};
    EXPECT_EQ(calibrate(t, frame, param), -1);
    EXPECT_EQ(frame.size(), 0);
}

// The least-squares reference of tests/robot/peers on the points; its "key values..." lines.
std::map<std::string, std::vector<double>> pipeReference(const TaughtPipes& t)
{
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/points.txt";
    {
        std::ofstream f(in);
        // Seventeen significant digits carry a double through text unchanged, so both calculations
        // start from the same points. The enclosing block closes the file before the script reads
        // it.
        f.precision(17);
        for (const auto* circle : {t.a, t.b})
            for (int k = 0; k < 3; ++k) f << circle[k][0] << ' ' << circle[k][1] << ' ' << circle[k][2] << '\n';
    }
    const std::string cmd =
        "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) + "/tests/robot/peers/pipe_intersection.py " + in + " 2>&1";
    std::map<std::string, std::vector<double>> out;
    // If the pipe can't be opened the map comes back empty, and the caller's size assertions fail
    // the test.
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::string text;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    ::pclose(p);
    std::istringstream lines(text);
    std::string line;
    // A key is stored only when a number follows it. Error text, merged in by 2>&1, therefore
    // normally adds no entries, and the count of three below then reports the whole output.
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        double v;
        while (ls >> v) out[key].push_back(v);
    }
    if (out.size() != 3) ADD_FAILURE() << text;
    return out;
}

TEST_F(CylinderIntersectCalibrationTest, SkewPipesAgreeWithALeastSquaresReference)
{
    // Neither axis along a base axis, and they miss each other.
    const double kAngles[2][3] = {{17, 141, 263}, {-40, 75, 200}};
    const Eigen::Vector3d zb = Eigen::Vector3d(0.12, 1, 0.2).normalized();
    const Eigen::Vector3d za = Eigen::Vector3d(0.2, -0.1, 1).normalized();
    // The main axis is close to base y, so x serves as the helper direction here, while the
    // branch, close to z, uses y.
    const Eigen::Vector3d eb = zb.cross(Eigen::Vector3d::UnitX()).normalized();
    const Eigen::Vector3d ea = za.cross(Eigen::Vector3d::UnitY()).normalized();
    TaughtPipes t{};
    circlePoints(Eigen::Vector3d(300, -20, 400) + 60 * zb, eb, zb.cross(eb), 87.5, kAngles[1], t.b);
    circlePoints(Eigen::Vector3d(312, -10, 395) + 140 * za, ea, za.cross(ea), 33, kAngles[0], t.a);
    JointVector frame;
    double param[4] = {};
    ASSERT_EQ(calibrate(t, frame, param), 0);
    // The map is kept non-const because operator[] inserts an empty vector for an absent key,
    // which the size assertions then catch before any element is read.
    auto ref = pipeReference(t);
    ASSERT_EQ(ref["R"].size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(param[i], ref["R"][static_cast<std::size_t>(i)], 1e-7) << i;
    // The points given on the two axes differ by (12, 10, -5); projected on the common
    // perpendicular that is about 11.96, so the offset is clearly not zero.
    EXPECT_GT(param[2], 1.0);  // the axes miss each other
    const Matrix4 m = robot->model()->poseToMatrix(frame);
    ASSERT_EQ(ref["origin"].size(), 3u);
    ASSERT_EQ(ref["z"].size(), 3u);
    // Column 3 of the pose matrix is the origin and column 2 the z axis; the unit vector is held
    // to a tighter tolerance than the position.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m(i, 3), ref["origin"][static_cast<std::size_t>(i)], 1e-7) << i;
        EXPECT_NEAR(m(i, 2), ref["z"][static_cast<std::size_t>(i)], 1e-9) << i;
    }
}

}  // namespace
