// The least-squares helpers and the joint-zero and tool calibrations, against numpy/scipy on
// synthetic teaching: pairs of joint positions that put the tool tip of an arm with known
// joint offsets and tool on one point.
#include <gtest/gtest.h>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kin_fixtures.h"
#include "kinematics/calibration_math.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

using kintest::DEG;

// ---------------------------------------------------------------- helpers of the calibrations

TEST(LinesClosestPoints, CrossingSkewAndParallelLines)
{
    {
        // The second direction has length 2, so the distance of 5 also shows that directions need
        // not be unit vectors. The lines are the x axis and a vertical through y = 5, whose
        // nearest points are the origin and (0, 5, 0).
        const double d1[3] = {1, 0, 0}, p1[3] = {0, 0, 0}, d2[3] = {0, 0, 2}, p2[3] = {0, 5, 3};
        // The outputs start with values that differ from the expected ones, so a result that was
        // not written is noticed.
        double f1[3] = {9, 9, 9}, f2[3] = {9, 9, 9}, dist = 0, dev = 1;
        calcLinesClosestPoints(d1, p1, d2, p2, f1, f2, dist, dev);
        EXPECT_NEAR(dist, 5.0, 1e-12);
        EXPECT_NEAR(dev, 0.0, 1e-12);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f1[i], 0.0, 1e-12) << i;
            EXPECT_NEAR(f2[i], i == 1 ? 5.0 : 0.0, 1e-12) << i;
        }
    }
    {
        const double d[3] = {2, 0, 0}, p1[3] = {0, 0, 0}, p2[3] = {0, 3, 0};
        double f1[3] = {9, 9, 9}, f2[3] = {8, 8, 8}, dist = 0, dev = 0;
        testing::internal::CaptureStdout();
        calcLinesClosestPoints(d, p1, d, p2, f1, f2, dist, dev);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "the two lines are parallel !! \n");
        EXPECT_NEAR(dist, 3.0, 1e-12);
        // Perpendicular lines gave 0 above and parallel ones give minus a quarter turn, so this
        // angle is measured from the perpendicular and not between the directions.
        EXPECT_NEAR(dev, -KIN_HALF_PI, 1e-12);
        // No foot points for parallel lines.
        EXPECT_EQ(f1[0], 9.0);
        EXPECT_EQ(f2[2], 8.0);
    }
}

TEST(PseudoInverse, InvertsAndDropsSingularValuesUpToTheCutoff)
{
    // The matrix is not square: its singular values 1 and 2 become 1 and 0.5 in a result of
    // swapped shape, 2 by 3.
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(3, 2);
    a(0, 0) = 1.0;
    a(1, 1) = 2.0;
    Eigen::MatrixXd p;
    RobotModel::pseudoInverse(a, p);
    ASSERT_EQ(p.rows(), 2);
    ASSERT_EQ(p.cols(), 3);
    Eigen::MatrixXd want = Eigen::MatrixXd::Zero(2, 3);
    want(0, 0) = 1.0;
    want(1, 1) = 0.5;
    EXPECT_LT((p - want).norm(), 1e-15);

    // Table: a diagonal entry and what its pseudo-inverse keeps.
    const struct {
        // The cutoff belongs to the dropped side: 1e-6 gives 0, while 2e-6 is kept and gives 1 /
        // 2e-6 = 5e5.
        double sigma, inverse;
    } cases[] = {{1e-7, 0.0}, {1e-6, 0.0}, {2e-6, 5e5}, {1e-5, 1e5}};
    for (const auto& c : cases) {
        Eigen::MatrixXd d = Eigen::MatrixXd::Identity(3, 3);
        d(2, 2) = c.sigma;
        RobotModel::pseudoInverse(d, p);
        // The tolerance scales with the expected value, so for a dropped entry it is 0 and the
        // result must be exactly zero.
        EXPECT_NEAR(p(2, 2), c.inverse, 1e-9 * c.inverse) << c.sigma;
        EXPECT_NEAR(p(0, 0), 1.0, 1e-15);
        // The dropped direction counts 0 in the rank.
        Eigen::MatrixXd r = d * p;
        EXPECT_NEAR(r.trace(), c.inverse == 0.0 ? 2.0 : 3.0, 1e-9) << c.sigma;
    }
}

// Runs the reference script on the input text; its "key values..." lines.
std::map<std::string, std::vector<double>> reference(const std::string& input)
{
    // The directory object must outlive the script run, because the input file lies inside it.
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/in.txt";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before the script opens it.
    std::ofstream(in) << input;
    // Error output is merged into the same pipe, so a failing script leaves its message in the
    // text that is shown below.
    const std::string cmd = "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) +
                            "/tests/kinematics/peers/calibration_ls.py " + in + " 2>&1";
    std::map<std::string, std::vector<double>> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[8192];
    std::string text;
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    ::pclose(p);
    std::istringstream lines(text);
    std::string line;
    // Each line is a key followed by numbers, and reading stops at the first word that is not a
    // number. A key without numbers creates no entry, so a pure error message normally leaves the
    // map empty and is reported as a failure.
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        double v;
        while (ls >> v) out[key].push_back(v);
    }
    if (out.empty()) ADD_FAILURE() << text;
    return out;
}

TEST(FitSphere, SixPointsOnTheAxesAndLeastSquaresOfTheAlgebraicResidual)
{
    Eigen::MatrixXd six(6, 3);
    // Points at distance 10 on both sides of each axis: in x² + y² + z² + s0 x + s1 y + s2 z + s3
    // = 0 the linear terms vanish and s3 is -100.
    six << 10, 0, 0, -10, 0, 0, 0, 10, 0, 0, -10, 0, 0, 0, 10, 0, 0, -10;
    JointVector s;
    RobotModel::fitSphere(six, s);
    ASSERT_EQ(s.size(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(s[i], 0.0, 1e-12) << i;
    EXPECT_NEAR(s[3], -100.0, 1e-12);

    // Noisy points round a sphere: the same s as scipy's least squares on M s - b.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-3.0, 3.0), noise(-0.5, 0.5);
    Eigen::MatrixXd pts(30, 3);
    std::string input = "sphere\n";
    for (int i = 0; i < pts.rows(); ++i) {
        // Halving the angle limits v to ±1.5, just inside a quarter turn, so it acts as a latitude
        // while u runs round. The radius varies from 79.5 to 80.5.
        const double u = angle(rng), v = angle(rng) / 2.0, r = 80.0 + noise(rng);
        pts.row(i) << 400 + r * std::cos(u) * std::cos(v), -200 + r * std::sin(u) * std::cos(v), 300 + r * std::sin(v);
        std::ostringstream l;
        // Seventeen significant digits bring a double back unchanged, so the script fits exactly
        // the same points.
        l.precision(17);
        l << pts(i, 0) << ' ' << pts(i, 1) << ' ' << pts(i, 2) << '\n';
        input += l.str();
    }
    RobotModel::fitSphere(pts, s);
    const auto ref = reference(input);
    ASSERT_EQ(ref.at("s").size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(s[i], ref.at("s")[static_cast<std::size_t>(i)], 1e-6 * std::fabs(s[i])) << i;
    // The centre is -s / 2 for the first three values, and the squared radius is the centre's
    // squared length minus s3. For the six points above this gives sqrt(0 + 100) = 10.
    const double radius = std::sqrt(s[0] * s[0] / 4 + s[1] * s[1] / 4 + s[2] * s[2] / 4 - s[3]);
    EXPECT_NEAR(radius, 80.0, 1.0);
}

// ---------------------------------------------------------------- synthetic teaching

Matrix3 rot(double ax, double ay, double az)
{
    // The product applies the x turn first, then y, then z, each about the fixed axes.
    return (Eigen::AngleAxisd(az, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(ay, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(ax, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

// Each turn has parts about all three axes, so the paired postures differ in more than one
// direction. pairRows uses them in rotation: pair index 5 takes entry 5 % 4 = 1.
std::vector<Matrix3> varied()
{
    return {rot(0.5, 0.2, 0.9), rot(-0.4, 0.5, -0.7), rot(0.3, -0.6, 1.2), rot(-0.5, -0.3, 0.4)};
}

// The arm with the true tool; readings are true joints minus the offsets.
class CalibrationTeach : public testing::Test {
protected:
    // Both models share the same geometry, but truth alone is given the tool. The calibrations run
    // on model, which has to find the tool from the readings.
    CalibrationTeach() : arm(kintest::industrial6S()), truth(kintest::makeModel(arm)), model(kintest::makeModel(arm))
    {
        const double tool[6] = {TOOL[0], TOOL[1], TOOL[2], 0, 0, 0};
        truth->updateToolTransMatrix(tool);
    }

    // True joints reaching the tip of q with the flange turned by rot (in the tool frame).
    bool sameTip(const JointVector& q, const Matrix3& rot, JointVector& out) const
    {
        // Finds a second posture by solving for the same tip position with another orientation,
        // starting near q. It returns false when either direction of the kinematics fails or the
        // solution misses the tip, so callers must check the result before using out.
        Matrix4 t;
        if (truth->calcForwardKinMatrix(q, t) != RBTINTERF_NO_ERROR) return false;
        Matrix4 target = t;
        // Multiplying from the right turns about the tool's own axes. The translation column is
        // untouched, so the tip stays where it was.
        target.block<3, 3>(0, 0) = t.block<3, 3>(0, 0) * rot;
        JointVector pose = truth->matrixToPose(target);
        out = JointVector(6, 0.0);
        if (truth->calcInverseKin_RPY(pose, q, out, IkConfig(), 1) != RBTINTERF_NO_ERROR) return false;
        Matrix4 check;
        truth->calcForwardKinMatrix(out, check);
        // The solution is run forward again and must meet the tip, which keeps an inexact solution
        // from entering the teaching data as a false error.
        return (check.block<3, 1>(0, 3) - t.block<3, 1>(0, 3)).norm() < 1e-7;
    }

    JointVector randomPosture(std::mt19937& rng) const
    {
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        // Each joint varies by up to 25 degrees round its base value, so joint 5 stays between 25
        // and 75 degrees and keeps clear of zero.
        const double base[6] = {10, 5, 5, 10, 50, 20};
        JointVector q(6);
        for (int j = 0; j < 6; ++j) q[j] = (base[j] + 25.0 * u(rng)) * DEG;
        return q;
    }

    // Rows: pairs (k, k + half) put the tip on one point; rot gives the second posture's turn.
    Eigen::MatrixXd pairRows(int pairs, const JointVector& offsets, unsigned seed,
                             const std::vector<Matrix3>& turns) const
    {
        std::mt19937 rng(seed);
        Eigen::MatrixXd rows(2 * pairs, 6);
        // The index advances after a pair was found; a rejected posture leaves k as it is, and the
        // next draw tries again for the same turn. The turn list must not be empty, because its
        // size is the divisor.
        for (int k = 0; k < pairs;) {
            const JointVector a = randomPosture(rng);
            JointVector b;
            if (!sameTip(a, turns[static_cast<std::size_t>(k) % turns.size()], b)) continue;
            for (int j = 0; j < 6; ++j) {
                // The reading is the true joint minus the offset, so the correction to be added,
                // and thus expected from the calibration, is the offset itself. Both postures of a
                // pair carry the same offsets.
                rows(k, j) = a[j] - offsets[j];
                rows(k + pairs, j) = b[j] - offsets[j];
            }
            ++k;
        }
        return rows;
    }

    std::string referenceInput(const char* mode, const Eigen::MatrixXd& rows, const JointVector& dTheta,
                               const JointVector& tool) const
    {
        // The script reads by position: the mode, then alpha, a, theta and d of each row with
        // angles in radians, then the six corrections with the tool position, and finally one line
        // per reading.
        std::ostringstream s;
        s.precision(17);
        s << mode << '\n';
        for (const kintest::DhRow& r : arm.rows)
            s << r.alphaDeg * DEG << ' ' << r.a << ' ' << r.thetaDeg * DEG << ' ' << r.d << ' ';
        s << '\n';
        for (int j = 0; j < 6; ++j) s << dTheta[j] << ' ';
        s << tool[0] << ' ' << tool[1] << ' ' << tool[2] << '\n';
        for (Eigen::Index i = 0; i < rows.rows(); ++i) {
            for (int j = 0; j < 6; ++j) s << rows(i, j) << ' ';
            s << '\n';
        }
        return s.str();
    }

    Eigen::MatrixXd twelve(const JointVector& offsets) const
    {
        Eigen::MatrixXd rows(12, 6);
        // A single pair from pairRows fills two neighbouring rows, while the four pairs below
        // place partners four rows apart. Their order matters, as the method tells the special
        // turns from the others by row number.
        rows.topRows(2) = pairRows(1, offsets, 21, {rot(0, 0, 1.0)});
        rows.middleRows(2, 2) = pairRows(1, offsets, 22, {rot(0.6, 0, 0)});
        const Eigen::MatrixXd pairs = pairRows(4, offsets, 23, varied());
        rows.bottomRows(8) = pairs;
        return rows;
    }

    static JointVector offsetsScaled(double scale)
    {
        // Joints 1 and 6 have no offset because the 12-point method leaves their corrections at
        // zero; its results can therefore be compared with these values directly. A scale of 0.5
        // turns joint 2's 0.2 degrees into 0.1.
        const double deg[6] = {0.0, 0.2, -0.15, 0.1, -0.2, 0.0};
        JointVector v(6);
        for (int j = 0; j < 6; ++j) v[j] = deg[j] * scale * DEG;
        return v;
    }

    static constexpr double TOOL[3] = {30.0, -20.0, 150.0};
    // The table is declared before the models, so it is initialised first; the constructor already
    // passes it to makeModel.
    kintest::ArmTable arm;
    std::shared_ptr<RobotModel> truth;
    std::shared_ptr<RobotModel> model;
};

// Before C++17 a static constexpr array needs this definition as soon as it is used by reference,
// as the comparison macros do with its elements.
constexpr double CalibrationTeach::TOOL[3];

TEST_F(CalibrationTeach, TwentyPointsEqualTheStackedLeastSquaresAndShrinkQuadratically)
{
    const Matrix4 toolBefore = model->toolTransMatrix();
    double gaps[2] = {0, 0};
    // The second round halves the offsets and keeps the seed, so the postures are the same and the
    // size of the error is the one thing that changes.
    for (int s = 0; s < 2; ++s) {
        const JointVector offsets = offsetsScaled(s == 0 ? 1.0 : 0.5);
        const Eigen::MatrixXd rows = pairRows(10, offsets, 11, varied());
        // The outputs are deliberately given too few elements; the call has to bring both to six.
        JointVector dTheta(3, 0.0), tool(2, 0.0);
        double distance = -1;
        ASSERT_EQ(model->calibrateWith20Points(rows, dTheta, distance, tool), 0);
        ASSERT_EQ(dTheta.size(), 6);
        ASSERT_EQ(tool.size(), 6);
        EXPECT_EQ(tool[3], 0.0);
        EXPECT_TRUE(std::isfinite(distance));
        // The live model's tool is never the calibration's.
        EXPECT_TRUE(model->toolTransMatrix() == toolBefore);

        const auto ref = reference(referenceInput("20", rows, dTheta, tool));
        // The nine unknowns are six joint corrections followed by three tool corrections. The
        // latter are added to the starting tool t0, so tool x is compared with t0[0] + x[6].
        ASSERT_EQ(ref.at("x").size(), 9u);
        const std::vector<double>& x = ref.at("x");
        const std::vector<double>& t0 = ref.at("t0");
        // The same vector to 1e-6 of its length.
        double diff = 0, len = 0;
        for (int j = 0; j < 6; ++j) {
            diff += std::pow(dTheta[j] - x[static_cast<std::size_t>(j)], 2);
            len += std::pow(x[static_cast<std::size_t>(j)], 2);
        }
        EXPECT_LT(std::sqrt(diff), 1e-6 * std::sqrt(len));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tool[i], t0[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(6 + i)],
                        1e-6 * std::fabs(tool[i]) + 1e-9)
                << i;
        EXPECT_NEAR(ref.at("res_ours")[0], ref.at("res_ref")[0], 1e-6 * ref.at("res_ref")[0] + 1e-9);
        // First order: the tip positions now meet to a small fraction of what the offsets moved them.
        EXPECT_LT(ref.at("gap_opt")[0], 1e-6);
        // Kept is the excess over the best gap the reference reports, which isolates the error
        // made by the linear step.
        gaps[s] = ref.at("gap_ours")[0] - ref.at("gap_opt")[0];
    }
    EXPECT_GT(gaps[0], 0.0);
    // A first-order correction leaves an error of second order, so half the offset should leave
    // about a quarter of the excess. The bounds 0.18 and 0.32 lie round 0.25.
    const double ratio = gaps[1] / gaps[0];
    EXPECT_GT(ratio, 0.18) << gaps[0] << " " << gaps[1];
    EXPECT_LT(ratio, 0.32) << gaps[0] << " " << gaps[1];
}

// Rows of the 12/15-point method: 1-2 turn about the tool axis, 3-4 about its x axis, then four
// pairs (5, 9) to (8, 12) of varied turns.

TEST_F(CalibrationTeach, TwelvePointsLeaveJointsOneAndSixAndEqualTheStackedLeastSquares)
{
    double gaps[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        const JointVector offsets = offsetsScaled(s == 0 ? 1.0 : 0.5);
        const Eigen::MatrixXd rows = twelve(offsets);
        // Starting from 9 makes the exact zeros below meaningful: corrections 1 and 6 and the tool
        // angles must have been written by the call.
        JointVector dTheta(6, 9.0), tool(6, 9.0);
        double distance = -1;
        testing::internal::CaptureStdout();
        ASSERT_EQ(model->calibrateWith12Or15Points(rows, dTheta, distance, tool), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("dThetaTool[0]="), std::string::npos);
        EXPECT_NE(printed.find("zTool[0]="), std::string::npos);
        EXPECT_EQ(dTheta[0], 0.0);
        EXPECT_EQ(dTheta[5], 0.0);
        for (int i = 3; i < 6; ++i) EXPECT_EQ(tool[i], 0.0) << i;
        EXPECT_TRUE(std::isfinite(distance));

        const auto ref = reference(referenceInput("12", rows, dTheta, tool));
        // Seven unknowns here: joints 2 to 5, then the tool position. That is why dTheta is read
        // with k + 1 and the tool part of x begins at 4.
        ASSERT_EQ(ref.at("x").size(), 7u);
        const std::vector<double>& x = ref.at("x");
        double diff = 0, len = 0;
        for (int k = 0; k < 4; ++k) {
            diff += std::pow(dTheta[k + 1] - x[static_cast<std::size_t>(k)], 2);
            len += std::pow(x[static_cast<std::size_t>(k)], 2);
        }
        EXPECT_LT(std::sqrt(diff), 1e-6 * std::sqrt(len));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(tool[i], ref.at("t0")[static_cast<std::size_t>(i)] + x[static_cast<std::size_t>(4 + i)],
                        1e-6 * std::fabs(tool[i]) + 1e-9)
                << i;
        EXPECT_NEAR(ref.at("res_ours")[0], ref.at("res_ref")[0], 1e-6 * ref.at("res_ref")[0] + 1e-9);
        // The found corrections must also be near the truth, not just equal to the reference:
        // joint 2 with 0.2 degrees may be off by 0.02 degrees plus a small fixed allowance.
        for (int j = 1; j < 5; ++j) EXPECT_NEAR(dTheta[j], offsets[j], 0.1 * std::fabs(offsets[j]) + 1e-5) << j;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(tool[i], TOOL[i], 0.5) << i;
        gaps[s] = ref.at("gap_ours")[0] - ref.at("gap_opt")[0];
    }
    const double ratio = gaps[1] / gaps[0];
    EXPECT_GT(ratio, 0.18) << gaps[0] << " " << gaps[1];
    EXPECT_LT(ratio, 0.32) << gaps[0] << " " << gaps[1];
}

TEST_F(CalibrationTeach, FifteenPointsGiveTheToolOrientationFromThreeTranslatedPositions)
{
    // With no offsets the readings are the true joints, so the orientation can be checked to 1e-9
    // without a remaining joint error.
    const JointVector offsets = offsetsScaled(0.0);
    Eigen::MatrixXd rows(15, 6);
    rows.topRows(12) = twelve(offsets);
    // The tool is turned against the flange; 14 lies on its +X axis, 15 in its XY plane on +Y.
    const JointVector turn{0, 0, 0, 0.1, -0.2, 0.3};
    const Matrix3 rt = model->poseToMatrix(turn).block<3, 3>(0, 0);
    const JointVector q13{5 * DEG, 10 * DEG, 5 * DEG, 0, 60 * DEG, 0};
    Matrix4 f13;
    ASSERT_EQ(model->calcForwardKinMatrix(q13, f13), RBTINTERF_NO_ERROR);
    // The second step also has an x part of 10, so it is not the y axis itself. The method must
    // use it just to fix the plane, or the angles would not match turn.
    const Eigen::Vector3d steps[2] = {Eigen::Vector3d(40, 0, 0), Eigen::Vector3d(10, 30, 0)};
    for (int j = 0; j < 6; ++j) rows(12, j) = q13[j];
    for (int k = 0; k < 2; ++k) {
        Matrix4 f = f13;
        // The step is turned from the tool frame into the flange frame by rt and then into the
        // base frame by the orientation at point 13. The orientation itself is kept, so the three
        // positions differ by translation alone.
        f.block<3, 1>(0, 3) += f13.block<3, 3>(0, 0) * rt * steps[k];
        JointVector q(6, 0.0);
        ASSERT_EQ(model->calcInverseKin_RPY(model->matrixToPose(f), q13, q, IkConfig(), 1), RBTINTERF_NO_ERROR);
        for (int j = 0; j < 6; ++j) rows(13 + k, j) = q[j];
    }
    JointVector dTheta(6), tool(6);
    double distance = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(model->calibrateWith12Or15Points(rows, dTheta, distance, tool), 0);
    testing::internal::GetCapturedStdout();
    for (int i = 3; i < 6; ++i) EXPECT_NEAR(tool[i], turn[i], 1e-9) << i;
    // Pairs that meet exactly: the accuracy figure is the fitted sphere's reach, which is finite.
    EXPECT_TRUE(std::isfinite(distance));
}

TEST_F(CalibrationTeach, RefusedAndDegenerateTeaching)
{
    JointVector dTheta(6), tool(6);
    double distance = 0;
    // One capture spans all the calls below, and the printed text is searched once at the end.
    testing::internal::CaptureStdout();
    // Row counts the methods cannot read.
    EXPECT_EQ(model->calibrateWith20Points(Eigen::MatrixXd::Zero(19, 6), dTheta, distance, tool), -1);
    EXPECT_EQ(model->calibrateWith20Points(Eigen::MatrixXd::Zero(20, 5), dTheta, distance, tool), -1);
    EXPECT_EQ(model->calibrateWith12Or15Points(Eigen::MatrixXd::Zero(11, 6), dTheta, distance, tool), -1);
    // A joint reading that is no number.
    Eigen::MatrixXd rows = pairRows(10, offsetsScaled(1.0), 3, varied());
    // One bad value among 120 is enough; the call has to return -1 instead of passing NaN on into
    // the corrections.
    rows(4, 2) = NAN;
    EXPECT_EQ(model->calibrateWith20Points(rows, dTheta, distance, tool), -1);
    // Identical pairs: nothing to correct, and the first tool estimate is the zero of a zero matrix.
    rows = pairRows(10, offsetsScaled(1.0), 3, varied());
    // Partners lie ten rows apart, so this makes the second posture of each pair equal to its
    // first. The differences are then zero, and a pseudo-inverse of a zero matrix is zero, which
    // is why exact zeros are expected.
    rows.bottomRows(10) = rows.topRows(10);
    EXPECT_EQ(model->calibrateWith20Points(rows, dTheta, distance, tool), 0);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(dTheta[j], 0.0) << j;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tool[i], 0.0) << i;
    // The 12-point estimate divides by the first pair's turn: identical rows fail.
    Eigen::MatrixXd same(12, 6);
    // With equal rows there is no turn between the first two postures, and a division by that turn
    // has no finite result.
    for (int i = 0; i < 12; ++i) same.row(i) = rows.row(0);
    EXPECT_EQ(model->calibrateWith12Or15Points(same, dTheta, distance, tool), -1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error: dTheta=NaN!!\n"), std::string::npos);
}

// Joint directions and an upside-down mounting enter the derivatives as they enter the
// positions: readings of a reversed joint are the plain arm's readings negated, and so is the
// correction found for it.
TEST_F(CalibrationTeach, ReversedJointsAndMountingGiveTheSameCorrections)
{
    const std::vector<int> dirs = {1, -1, 1, -1, -1, 1};
    const std::shared_ptr<RobotModel> reversed = kintest::makeModel(arm, R_GENERAL_6S, dirs);
    const Eigen::MatrixXd rows = pairRows(10, offsetsScaled(1.0), 11, varied());
    Eigen::MatrixXd scaled = rows;
    // Directions are ±1, so multiplying a column turns a plain reading into that of the reversed
    // joint, and the same factor turns it back.
    for (int j = 0; j < 6; ++j) scaled.col(j) *= dirs[static_cast<std::size_t>(j)];
    for (const bool upsideDown : {false, true}) {
        // Both models change mounting together while the readings stay those of the upright arm.
        // Mounting moves the whole arm as one body, so postures that shared a tip still do, and
        // the corrections are not affected.
        model->setUpsideDown(upsideDown);
        reversed->setUpsideDown(upsideDown);
        JointVector plain(6), turned(6), plainTool(6), turnedTool(6);
        double d1 = 0, d2 = 0;
        ASSERT_EQ(model->calibrateWith20Points(rows, plain, d1, plainTool), 0);
        ASSERT_EQ(reversed->calibrateWith20Points(scaled, turned, d2, turnedTool), 0);
        for (int j = 0; j < 6; ++j)
            EXPECT_NEAR(turned[j], dirs[static_cast<std::size_t>(j)] * plain[j], 1e-9) << upsideDown << " " << j;
        // The tool is fixed to the flange and has no joint sign, so it is compared without the
        // direction factor.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(turnedTool[i], plainTool[i], 1e-6) << upsideDown << " " << i;
        // The allowance grows with the value but does not fall below 1e-6, so it also works for a
        // distance near zero.
        EXPECT_NEAR(d1, d2, 1e-6 * (1.0 + std::fabs(d1))) << upsideDown;
    }
}

}  // namespace
