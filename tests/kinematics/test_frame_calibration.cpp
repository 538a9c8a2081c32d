// User frames from three taught points and tool frames from seven taught flange positions.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>
#include <limits>
#include <string>

#include "kin_fixtures.h"

using namespace kintest;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Expected rotations come from Eigen, independent of the model's own angle conversion.
Matrix3 rotZ(double t) { return Eigen::AngleAxisd(t, Eigen::Vector3d::UnitZ()).toRotationMatrix(); }
Matrix3 rotX(double t) { return Eigen::AngleAxisd(t, Eigen::Vector3d::UnitX()).toRotationMatrix(); }

// The input is the origin o, a point x on the positive X axis and a point q that fixes the side of
// the XY plane. The expected origin is given after rounding, so it can differ from o.
struct ThreePointCase {
    const char* name;
    double o[3], x[3], q[3];
    int result;
    double origin[3];
    Matrix3 rotation;
};

class UserFrameTest : public ::testing::TestWithParam<ThreePointCase> {};

TEST_P(UserFrameTest, FrameFromOriginXPointAndPlanePoint)
{
    const ThreePointCase& c = GetParam();
    const auto model = makeModel(industrial6S());
    double frame[6];
    ASSERT_EQ(model->calibrateUserFrameBy3Points(c.o, c.x, c.q, frame), c.result);
    // The frame is judged by its rebuilt rotation first, which does not depend on which of several
    // equal angle triples was returned.
    const Matrix4 m = model->poseToMatrix(JointVector{frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(frame[i], c.origin[i], 1e-12) << i;
    EXPECT_LT((m.topLeftCorner<3, 3>() - c.rotation).cwiseAbs().maxCoeff(), 1e-12) << m;
    // The angles are the model's own reading of that rotation.
    Matrix4 expected = Matrix4::Identity();
    expected.topLeftCorner<3, 3>() = c.rotation;
    // Only the angles of this pose are used. The loop below applies the calibration's rounding to
    // them, so a reading of 0.0004 counts as 0, and takes differences modulo a full turn.
    const JointVector angles = model->matrixToPose(expected);
    // (+pi and -pi are the same angle.)
    for (int i = 3; i < 6; ++i)
        EXPECT_NEAR(std::remainder(frame[i] - (std::fabs(angles[i]) < 0.001 ? 0.0 : angles[i]), KIN_TWO_PI), 0.0, 1e-12)
            << i;
}

// In the quarter turn, x - o = (0, 100, 0) gives X along base y and q - o = (-100, 0, 0) gives Y
// along base -x, so Z stays up. The small-value case pins the rounding limit: 0.0009 becomes 0
// while 0.001 is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserFrameTest,
    ::testing::Values(
        ThreePointCase{"identity", {0, 0, 0}, {100, 0, 0}, {0, 100, 0}, 0, {0, 0, 0}, Matrix3::Identity()},
        ThreePointCase{
            "quarterTurnAboutZ", {10, 20, 30}, {10, 120, 30}, {-90, 20, 30}, 0, {10, 20, 30}, rotZ(KIN_HALF_PI)},
        // The plane point below the X axis turns the frame upside down: nothing normalises the side.
        ThreePointCase{"planePointOnMinusY", {0, 0, 0}, {100, 0, 0}, {0, -100, 0}, 0, {0, 0, 0}, rotX(KIN_PI)},
        // Only the direction from the origin counts, not the distance, nor where Q lies along X.
        ThreePointCase{"planePointOffTheAxes", {5, 5, 5}, {505, 5, 5}, {905, 7, 5}, 0, {5, 5, 5}, Matrix3::Identity()},
        ThreePointCase{"smallValuesRoundToZero",
                       {0.0009, -0.0009, 0.001},
                       {100.0009, -0.0009, 0.001},
                       {0.0009, 99.9991, 0.001},
                       0,
                       {0, 0, 0.001},
                       Matrix3::Identity()}),
    [](const ::testing::TestParamInfo<ThreePointCase>& info) { return std::string(info.param.name); });

struct DegenerateCase {
    const char* name;
    double o[3], x[3], q[3];
};

class DegenerateUserFrameTest : public ::testing::TestWithParam<DegenerateCase> {};

// Points that span no plane give a finite pose with zero axes: no frame, so no success.
TEST_P(DegenerateUserFrameTest, PointsWithoutAPlaneFailTheCalibrationOnly)
{
    const DegenerateCase& c = GetParam();
    const auto model = makeModel(industrial6S());
    double frame[6];
    // The failing call must still fill the frame: the array starts uninitialised, and the next
    // checks read finite values and the taught origin from it.
    EXPECT_EQ(model->calibrateUserFrameBy3Points(c.o, c.x, c.q, frame), -1);
    for (double v : frame) EXPECT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(frame[0], c.o[0]);
    // The unchecked calculation reports success for the same points, so its result code says
    // nothing about whether a plane exists.
    EXPECT_EQ(model->calcFrameByThreePoints(c.o, c.x, c.q, frame), 0);
}

// The cases remove the plane in different ways: no directions at all, no X direction, no second
// direction, and two parallel ones. In the last case q is off the line by about 8e-11 over a
// length of 520, a sine near 1.6e-13, which still counts as collinear.
INSTANTIATE_TEST_SUITE_P(
    Cases, DegenerateUserFrameTest,
    ::testing::Values(DegenerateCase{"coincident", {10, 20, 30}, {10, 20, 30}, {10, 20, 30}},
                      DegenerateCase{"xOnOrigin", {10, 20, 30}, {10, 20, 30}, {10, 120, 30}},
                      DegenerateCase{"planePointOnOrigin", {10, 20, 30}, {110, 20, 30}, {10, 20, 30}},
                      DegenerateCase{"collinear", {10, 20, 30}, {110, 20, 30}, {210, 20, 30}},
                      DegenerateCase{"collinearWithin1e-12", {0, 0, 0}, {100, 100, 100}, {300, 300, 300.0000000001}}),
    [](const ::testing::TestParamInfo<DegenerateCase>& info) {
        // Test names may hold only letters, digits and underscores, so collinearWithin1e-12
        // becomes collinearWithin1e_12.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

TEST(UserFrame, APlanePointJustOffTheAxisStillGivesTheFrame)
{
    const auto model = makeModel(industrial6S());
    // The counterpart to the collinear limit: 0.01 over 2000 is a sine of 5e-6, small but enough
    // for a plane. Only the part of q perpendicular to X sets Y, so the frame is exactly aligned
    // with the base.
    const double o[3] = {0, 0, 0}, x[3] = {1000, 0, 0}, q[3] = {2000, 0.01, 0};
    double frame[6];
    EXPECT_EQ(model->calibrateUserFrameBy3Points(o, x, q, frame), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(frame[i], 0.0, 1e-12) << i;
}

TEST(UserFrame, NonFiniteValuesFailOnlyTheCheckedCalibration)
{
    const auto model = makeModel(industrial6S());
    const double o[3] = {0, 0, 0};
    const double x[3] = {100, NaN, 0};
    const double q[3] = {0, 100, 0};
    const double huge[3] = {std::numeric_limits<double>::infinity(), 0, 0};
    double frame[6];
    EXPECT_EQ(model->calibrateUserFrameBy3Points(o, x, q, frame), -1);
    // Must follow the first call directly, because the later calls overwrite frame. The NaN
    // reaches the angles even though the calibration reports failure.
    EXPECT_TRUE(std::isnan(frame[3]) || std::isnan(frame[4]) || std::isnan(frame[5]));
    EXPECT_EQ(model->calibrateUserFrameBy3Points(huge, x, q, frame), -1);
    // The unchecked form passes NaN and infinity through with result 0, so a caller has to test
    // the values itself.
    EXPECT_EQ(model->calcFrameByThreePoints(o, x, q, frame), 0);
    EXPECT_EQ(model->calcFrameByThreePoints(huge, x, q, frame), 0);
}

// A tool and the seven flange positions an operator would teach with it.
struct ToolCase {
    const char* name;
    // The convention in which the model reads and returns the three angles; the same numbers under
    // another convention are another tool.
    const char* euler;
    double tool[6];  // x y z mm, A B C radians
};

// Entries 0 to 3 are flange positions with the tip on one reference point; entries 4 to 6 are a
// start, a point along tool X and a point in the tool's XY plane. Only 0 and 4 carry angles, the
// others keep zeros there.
struct Taught {
    double p[7][6] = {};
};

void setPose(const RobotModel& model, const Matrix4& flange, double out[6])
{
    const JointVector pose = model.matrixToPose(flange);
    for (int i = 0; i < 3; ++i) out[i] = pose[i];
    // Taught poses hold degrees, whereas the model's poses and the calibrated tool use radians.
    // Dropping this conversion would distort the two orientations the calibration relies on.
    for (int i = 3; i < 6; ++i) out[i] = radToDeg(pose[i]);
}

void setPosition(const Eigen::Vector3d& p, double out[6])
{
    for (int i = 0; i < 3; ++i) out[i] = p[i];
}

Taught teach(const RobotModel& model, const double toolPose[6])
{
    const Matrix4 tool =
        model.poseToMatrix(JointVector{toolPose[0], toolPose[1], toolPose[2], toolPose[3], toolPose[4], toolPose[5]});
    const Eigen::Vector3d reference(820, -140, 410);
    // The four orientations differ so that the flange positions do not fall into one plane. They
    // all lie on a sphere around the reference whose radius is the length of the tool offset, 150
    // mm for the straight tool, and its centre is the tip.
    const double orientations[4][3] = {{0.1, 0.2, 0.3}, {0.7, -0.1, 0.2}, {-0.3, 0.6, -0.5}, {0.2, -0.5, 1.4}};
    Taught t;
    for (int k = 0; k < 4; ++k) {
        Matrix4 flange =
            model.poseToMatrix(JointVector{0, 0, 0, orientations[k][0], orientations[k][1], orientations[k][2]});
        // The flange where the tip touches the reference point.
        flange.topRightCorner<3, 1>() = reference - flange.topLeftCorner<3, 3>() * tool.topRightCorner<3, 1>();
        // One orientation is enough for the offset: it turns the vector from the first flange
        // position to the sphere centre back into flange axes.
        if (k == 0)
            setPose(model, flange, t.p[0]);
        else
            setPosition(flange.topRightCorner<3, 1>(), t.p[k]);
    }
    const Matrix4 f5 = model.poseToMatrix(JointVector{600, 200, 500, 0.4, -0.3, 0.9});
    setPose(model, f5, t.p[4]);
    // Only the axes of this frame are used. The moves start from the flange origin, because a pure
    // translation shifts flange and tip by the same amount.
    const Matrix4 frame = f5 * tool;
    const Eigen::Vector3d at = f5.topRightCorner<3, 1>();
    setPosition(at + 60.0 * frame.block<3, 1>(0, 0), t.p[5]);
    // The 25 mm along X shows that the last point need not lie on the Y axis; any point on the +Y
    // side of the plane gives the same frame.
    setPosition(at + 25.0 * frame.block<3, 1>(0, 0) + 45.0 * frame.block<3, 1>(0, 1), t.p[6]);
    return t;
}

int calibrate(const RobotModel& model, const Taught& t, double out[6])
{
    return model.calibrateToolFrame(t.p[0], t.p[1], t.p[2], t.p[3], t.p[4], t.p[5], t.p[6], out);
}

class ToolFrameTest : public ::testing::TestWithParam<ToolCase> {};

// A round trip: teach derives flange positions from a known tool, and calibrate has to recover
// offset and angles from those positions alone.
TEST_P(ToolFrameTest, FlangePositionsTaughtWithAToolGiveThatToolBack)
{
    const ToolCase& c = GetParam();
    const auto model = makeModel(industrial6S(), R_GENERAL_6S, {}, c.euler);
    double out[6];
    ASSERT_EQ(calibrate(*model, teach(*model, c.tool), out), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[i], c.tool[i], 1e-9) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolFrameTest,
                         ::testing::Values(ToolCase{"straightTool", "XYZ", {0, 0, 150, 0, 0, 0}},
                                           ToolCase{"bentTool", "XYZ", {12.5, -40, 180, 0.3, -0.2, 1.1}},
                                           ToolCase{"bentToolZYX", "ZYX", {-30, 25, 220, -0.6, 0.4, 0.25}},
                                           ToolCase{"bentToolZYZ", "ZYZ", {8, 0, 95, 0.5, 0.7, -0.4}}),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

TEST(ToolFrame, CoplanarReferencePositionsFail)
{
    const auto model = makeModel(industrial6S());
    const double tool[6] = {0, 0, 150, 0, 0, 0};
    // Starts from a valid set and replaces only the first four positions, so the orientation
    // points cannot be the cause of the failure.
    Taught t = teach(*model, tool);
    // All four positions in the plane z = 400: no sphere centre.
    const double flat[4][3] = {{700, 0, 400}, {800, 0, 400}, {700, 100, 400}, {810, 90, 400}};
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) t.p[k][i] = flat[k][i];
    double out[6];
    EXPECT_EQ(calibrate(*model, t, out), -1);
}

TEST(ToolFrame, OrientationPointsWithoutAPlaneFail)
{
    const auto model = makeModel(industrial6S());
    const double tool[6] = {0, 0, 150, 0, 0, 0};
    double out[6];
    Taught onTheAxis = teach(*model, tool);
    // Puts the last point at start + 2 * 60 mm along tool X, on the line through the other two, so
    // no Y direction can be formed.
    for (int i = 0; i < 3; ++i) onTheAxis.p[6][i] = 2 * onTheAxis.p[5][i] - onTheAxis.p[4][i];
    EXPECT_EQ(calibrate(*model, onTheAxis, out), -1);
    Taught notMoved = teach(*model, tool);
    // With no move from the start point there is no X direction either.
    for (int i = 0; i < 3; ++i) notMoved.p[5][i] = notMoved.p[4][i];
    EXPECT_EQ(calibrate(*model, notMoved, out), -1);
}

TEST(ToolFrame, UntaughtPointsOfZerosFail)
{
    const auto model = makeModel(industrial6S());
    // All seven points coincide at the origin, so there is neither a sphere centre nor a plane;
    // the call must report this as a failure and not return a zero tool as success.
    const Taught zeros;
    double out[6];
    EXPECT_EQ(calibrate(*model, zeros, out), -1);
}

}  // namespace
