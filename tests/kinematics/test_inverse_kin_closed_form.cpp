#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <random>
#include <string>

#include "kin_fixtures.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

struct FamilyCase {
    const char* name;
    RobotType type;
    std::vector<DhRow> rows;
    std::vector<double> limitsDeg;  // symmetric window per joint
    std::vector<double> sampleDeg;  // joints drawn from +- these
    double pitch = 0.0;  // SCARA screw pitch, mm per turn
    // Joint 1 is the plain angle of the wrist: a wrist behind the base axis has no solution.
    bool wristInFront = false;
};

// Layouts that the closed forms invert: SCARA twists (0, 0, 180, 0) with the screw on the
// joint of its type; screw leads 10 to 20 mm per turn.
std::vector<FamilyCase> familyCases()
{
    return {
        {"scara",
         R_SCARA,
         {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 50}},
         {170, 150, 36000, 360},
         {160, 140, 3000, 170},
         20.0},
        {"scara3",
         R_SCARA_THREEAXIS,
         {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}},
         {170, 150, 36000},
         {160, 140, 3000},
         20.0},
        {"scara2", R_SCARA_TWOAXIS, {{0, 325, 0, 0}, {0, 275, 0, 0}}, {170, 150}, {160, 140}, 20.0},
        {"scara1",
         R_SCARA_1,
         {{0, 0, 0, 0}, {0, 325, 0, 0}, {180, 275, 0, 0}, {0, 0, 0, 50}},
         {36000, 170, 150, 360},
         {3000, 160, 140, 170},
         20.0},
        {"fourAxis",
         R_FOURAXIS,
         {{-90, 150, 0, 400}, {0, 600, -90, 0}, {0, 150, 0, 0}, {-90, 80, 0, 120}},
         {180, 180, 180, 360},
         {150, 60, 60, 150},
         0.0,
         true},
        {"pallet",
         R_FOURAXIS_PALLET,
         {{-90, 200, 0, 500}, {0, 1100, -90, 0}, {0, 1200, 0, 60}, {-90, 180, 0, 250}},
         {180, 180, 180, 360},
         {150, 50, 50, 150},
         0.0,
         true},
        {"pallet1",
         R_FOURAXIS_PALLET_1,
         {{0, 400, 0, 10}, {0, 300, 0, 20}, {0, 0, 0, 1}, {0, 0, 0, 0}},
         {180, 36000, 36000, 360},
         {150, 3000, 3000, 150},
         0.0,
         true},
        {"cartesian3",
         R_THREE_CARTESIAN_COORDINATE,
         {{0, 10, 0, 0}, {0, 20, 0, 0}, {0, 16, 0, 0}},
         {36000, 36000, 36000},
         {20000, 20000, 20000}},
        {"cartesian4",
         R_FOUR_CARTESIAN_COORDINATE,
         {{0, 10, 0, 0}, {0, 20, 0, 0}, {0, 16, 0, 0}, {0, 0, 0, 0}},
         {36000, 36000, 36000, 180},
         {20000, 20000, 20000, 170}},
        {"cylindrical",
         R_THREE_CARTESIAN_COORDINATE_1,
         {{0, 0, 0, 300}, {0, 10, 0, 40}, {0, 16, 0, 25}},
         {180, 36000, 36000},
         {170, 20000, 20000}},
    };
}

std::shared_ptr<RobotModel> modelOf(const FamilyCase& c, const std::vector<int>& directions = {})
{
    ArmTable arm{c.name, c.rows, 180.0};
    auto model = makeModel(arm, c.type, directions);
    for (std::size_t i = 0; i < c.limitsDeg.size(); ++i) {
        model->axisAt(static_cast<int>(i))->PosSWLimit = c.limitsDeg[i];
        model->axisAt(static_cast<int>(i))->NegSWLimit = -c.limitsDeg[i];
    }
    model->setScaraPitch(c.pitch);
    model->setPalletDynamicLimit(360.0, -360.0);
    return model;
}

JointVector sample(std::mt19937& rng, const FamilyCase& c)
{
    JointVector q(static_cast<int>(c.sampleDeg.size()));
    for (int i = 0; i < q.size(); ++i) {
        std::uniform_real_distribution<double> d(-c.sampleDeg[i] * DEG, c.sampleDeg[i] * DEG);
        q[i] = d(rng);
    }
    return q;
}

// Position error in mm, orientation error in the matrix entries.
struct ClosedFormVariant {
    bool upsideDown;
    bool reversed;  // AxisDirection -1 on every joint
};

TEST(ClosedFormInverseKin, ForwardOfInverseIsTheTargetForEveryFamily)
{
    std::mt19937 rng(27);
    for (const FamilyCase& c : familyCases()) {
        for (const ClosedFormVariant v : {ClosedFormVariant{false, false}, ClosedFormVariant{true, false},
                                          ClosedFormVariant{false, true}, ClosedFormVariant{true, true}}) {
            const int n = static_cast<int>(c.rows.size());
            auto model =
                modelOf(c, v.reversed ? std::vector<int>(static_cast<std::size_t>(n), -1) : std::vector<int>{});
            model->setUpsideDown(v.upsideDown);
            ASSERT_NE(model->inverseKinSolver(), nullptr) << c.name;
            auto plain = modelOf(c);
            for (int k = 0; k < 200; ++k) {
                const JointVector q = sample(rng, c);
                if (c.wristInFront) {
                    JointVector p(6);
                    JointVector plainQ(q);
                    if (v.reversed)
                        for (int i = 0; i < n; ++i) plainQ[i] = -q[i];
                    ASSERT_EQ(plain->calcForwardKin(plainQ, p), RBTINTERF_NO_ERROR);
                    if (p[0] * std::cos(plainQ[0]) + p[1] * std::sin(plainQ[0]) <= 0.0) continue;
                }
                Matrix4 t;
                ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR) << c.name;
                JointVector ref(q);
                // Away from zero, so that the reference never sits nearer the other elbow.
                for (int i = 0; i < n; ++i) ref[i] += std::copysign(0.01, q[i]);
                JointVector out(n, 0.0);
                Matrix4 target = t;
                const std::string what = std::string(c.name) + (v.upsideDown ? " upside down" : "") +
                                         (v.reversed ? " reversed" : "") + " sample " + std::to_string(k);
                ASSERT_EQ(model->calcInverseKinByType(target, ref, out, IkConfig(), nullptr, 0), RBTINTERF_NO_ERROR)
                    << what;
                Matrix4 back;
                ASSERT_EQ(model->calcForwardKinMatrix(out, back), RBTINTERF_NO_ERROR) << what;
                expectSamePose(back, t, what);
            }
        }
    }
}

TEST(ClosedFormInverseKin, PoseEntryChecksSizesOfEveryFamily)
{
    for (const FamilyCase& c : familyCases()) {
        const int n = static_cast<int>(c.rows.size());
        auto model = modelOf(c);
        JointVector q(n, 0.1), pose(6, 0.0), out(n, 0.0);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 0), RBTINTERF_NO_ERROR) << c.name;
        JointVector shortRef(n - 1, 0.0), shortOut(n - 1, 0.0);
        EXPECT_EQ(model->calcInverseKin_RPY(pose, shortRef, out, IkConfig(), 0), KIN_UNSUPPORTED_TYPE) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(JointVector(5, 0.0), q, out, IkConfig(), 0), KIN_UNSUPPORTED_TYPE)
            << c.name;
        Matrix4 target = Matrix4::Identity();
        const JointVector before(shortOut);
        EXPECT_EQ(model->calcInverseKinByType(target, shortRef, shortOut, IkConfig(), nullptr, 0), KIN_SIZE_MISMATCH)
            << c.name;
        EXPECT_EQ(shortOut, before) << c.name;
    }
}

FamilyCase caseNamed(const char* name)
{
    for (const FamilyCase& c : familyCases())
        if (std::string(c.name) == name) return c;
    ADD_FAILURE() << name;
    return {};
}

Matrix4 flangeAt(double x, double y, double z, double turn)
{
    // The closed-form families point the tool down (A = pi, B = 0).
    Matrix4 t = Matrix4::Identity();
    t.block<3, 3>(0, 0) =
        (Eigen::AngleAxisd(turn, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(KIN_PI, Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    t(0, 3) = x, t(1, 3) = y, t(2, 3) = z;
    return t;
}

uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out, int posture = 0,
               uint8_t flag = 0)
{
    Matrix4 t = target;
    IkConfig config;
    config.setPosture(posture);
    return model.calcInverseKinByType(t, ref, out, config, nullptr, flag);
}

TEST(ClosedFormInverseKin, ScaraEdgeCases)
{
    FamilyCase c = caseNamed("scara");
    c.limitsDeg[3] = 180.0;
    auto model = modelOf(c);
    const JointVector zero(4, 0.0);
    JointVector out(4, 0.0);

    // Tool at 200 deg next to a reference of 170 on a +-180 window: -160 only with the flag.
    Matrix4 turned;
    ASSERT_EQ(model->calcForwardKinMatrix(JointVector{0.3, 0.5, KIN_PI, 200.0 * DEG}, turned), RBTINTERF_NO_ERROR);
    JointVector toolRef(zero);
    toolRef[3] = 170.0 * DEG;
    overLimitAxis = 0;
    FailureProbe probe;
    EXPECT_EQ(solve(*model, turned, toolRef, out, 0, 0), KIN_NO_SOLUTION);
    EXPECT_EQ(probe.text(), "theta4 exceeds pos limit.\n");
    EXPECT_EQ(overLimitAxis.load(), 4);
    ASSERT_EQ(solve(*model, turned, toolRef, out, 0, 1), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[3], -160.0 * DEG, 1e-9);

    // 10 mm above dz (50) at pitch 20 is half a screw turn.
    ASSERT_EQ(solve(*model, flangeAt(400.0, 100.0, 60.0, 0.0), zero, out), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[2], KIN_PI, 1e-12);

    // Postures 1 and 2 take opposite elbows, each reaching the target.
    const Matrix4 target = flangeAt(350.0, 200.0, 80.0, 0.3);
    JointVector e1(4, 0.0), e2(4, 0.0);
    ASSERT_EQ(solve(*model, target, zero, e1, 1), RBTINTERF_NO_ERROR);
    ASSERT_EQ(solve(*model, target, zero, e2, 2), RBTINTERF_NO_ERROR);
    EXPECT_LT(e1[1], 0.0);
    EXPECT_GT(e2[1], 0.0);
    for (const JointVector* q : {&e1, &e2}) {
        Matrix4 back;
        ASSERT_EQ(model->calcForwardKinMatrix(*q, back), RBTINTERF_NO_ERROR);
        expectSamePose(back, target, "posture");
    }

    // Full stretch (lengths exact in binary): elbow 0 with a posture, the turn nearest the
    // reference elbow without.
    FamilyCase exact = c;
    exact.rows[0].a = 500.0;
    exact.rows[1].a = 250.0;
    exact.limitsDeg[1] = 720.0;
    auto stretched = modelOf(exact);
    ASSERT_EQ(solve(*stretched, flangeAt(750.0, 0.0, 60.0, 0.0), zero, out, 1), RBTINTERF_NO_ERROR);
    EXPECT_EQ(out[1], 0.0);
    JointVector turnedRef(zero);
    turnedRef[1] = KIN_TWO_PI + 0.1;
    ASSERT_EQ(solve(*stretched, flangeAt(750.0, 0.0, 60.0, 0.0), turnedRef, out), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[1], KIN_TWO_PI, 1e-12);

    // Beyond L1 + L2 and inside |L1 - L2|: the elbow fails, never a NaN joint.
    for (const double r : {601.0, 49.0}) {
        overLimitAxis = 0;
        JointVector untouched(4, 0.25);
        EXPECT_EQ(solve(*model, flangeAt(r, 0.0, 60.0, 0.0), zero, untouched), KIN_NO_SOLUTION) << r;
        EXPECT_EQ(overLimitAxis.load(), 2) << r;
        EXPECT_TRUE(allFinite(untouched));
    }

    // A target on the shoulder axis (L1 = L2) keeps the shoulder at its reference.
    FamilyCase equal = c;
    equal.rows[1].a = 325.0;
    auto folded = modelOf(equal);
    folded->axisAt(1)->PosSWLimit = 190.0;
    folded->axisAt(1)->NegSWLimit = -190.0;
    JointVector ref(zero);
    ref[0] = 0.4;
    ASSERT_EQ(solve(*folded, flangeAt(0.0, 0.0, 60.0, 0.0), ref, out), RBTINTERF_NO_ERROR);
    EXPECT_EQ(out[0], 0.4);

    // No pitch yet: the screw fails instead of an infinite joint.
    model->setScaraPitch(0.0);
    overLimitAxis = 0;
    EXPECT_EQ(solve(*model, flangeAt(400.0, 100.0, 60.0, 0.0), zero, out), KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis.load(), 3);
}

TEST(ClosedFormInverseKin, FourAxisEdgeCases)
{
    // The coupled window of joints 2 + 3 on a palletizing arm.
    auto pallet = modelOf(caseNamed("pallet"));
    JointVector q{0.3, -0.4, 0.5, 0.1};
    Matrix4 t;
    ASSERT_EQ(pallet->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
    JointVector out(4, 0.0);
    ASSERT_EQ(solve(*pallet, t, q, out), RBTINTERF_NO_ERROR);
    pallet->setPalletDynamicLimit(3.0, -3.0);  // joints 2 + 3 make 5.7 deg
    overLimitAxis = 0;
    FailureProbe probe2;
    EXPECT_EQ(solve(*pallet, t, q, out), KIN_NO_SOLUTION);
    // Counted, with no text of its own.
    EXPECT_EQ(probe2.text(), "(no text)\n");
    EXPECT_EQ(overLimitAxis.load(), 23);

    // Joint 1 is the plain angle of the target whatever the reference.
    auto fourAxis = modelOf(caseNamed("fourAxis"));
    ASSERT_EQ(fourAxis->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR);
    JointVector ref(q);
    ref[0] = 350.0 * DEG;
    ASSERT_EQ(solve(*fourAxis, t, ref, out), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out[0], 0.3, 1e-12);

    // Out of reach: joint 3 with its text.
    overLimitAxis = 0;
    FailureProbe probe3;
    EXPECT_EQ(solve(*fourAxis, flangeAt(5000.0, 0.0, 0.0, 0.0), ref, out), KIN_NO_SOLUTION);
    EXPECT_EQ(probe3.text(), "Theta3 can not be solved, so can not reach the point!\n");
    EXPECT_EQ(overLimitAxis.load(), 3);

    // One d1 of height is one turn of the vertical screw (ratio d3 = 1).
    auto pallet1 = modelOf(caseNamed("pallet1"));
    JointVector low(4, 0.0), high(4, 0.0);
    ASSERT_EQ(solve(*pallet1, flangeAt(500.0, 0.0, 450.0, 0.0), low, low), RBTINTERF_NO_ERROR);
    ASSERT_EQ(solve(*pallet1, flangeAt(500.0, 0.0, 460.0, 0.0), low, high), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(high[1] - low[1], KIN_TWO_PI, 1e-9);
}

TEST(ClosedFormInverseKin, CartesianEdgeCases)
{
    auto three = modelOf(caseNamed("cartesian3"));
    auto four = modelOf(caseNamed("cartesian4"));
    JointVector out3(3, 0.0), out4(4, 0.0);
    ASSERT_EQ(solve(*three, flangeAt(25.0, 40.0, -8.0, 0.2), JointVector(3, 0.0), out3), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out3[0], 5.0 * KIN_PI, 1e-12);
    ASSERT_EQ(solve(*four, flangeAt(25.0, 40.0, -8.0, 0.2), JointVector(4, 0.0), out4), RBTINTERF_NO_ERROR);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out4[i], out3[i], 1e-12) << i;
    EXPECT_NEAR(out4[3], -0.2, 1e-12);

    // y outside the window of joint 2: joint 1 new, joint 2 back at its reference.
    JointVector ref{1.0, 2.0, 3.0};
    overLimitAxis = 0;
    FailureProbe probe4;
    EXPECT_EQ(solve(*three, flangeAt(25.0, 5000.0, 0.0, 0.0), ref, out3), KIN_NO_SOLUTION);
    EXPECT_EQ(probe4.text(), "theta2 exceeds pos limit.\n");
    EXPECT_EQ(overLimitAxis.load(), 2);
    EXPECT_NEAR(out3[0], 5.0 * KIN_PI, 1e-12);
    EXPECT_EQ(out3[1], 2.0);

    // Cylindrical: at the foot of the radial axis the radial screw is 0; nearer is unreachable.
    auto cyl = modelOf(caseNamed("cylindrical"));
    ASSERT_EQ(solve(*cyl, flangeAt(0.0, 40.0, 0.0, 0.0), JointVector(3, 0.0), out3), RBTINTERF_NO_ERROR);
    EXPECT_NEAR(out3[1], 0.0, 1e-12);
    EXPECT_NEAR(out3[0], std::atan2(0.0, 40.0 * 40.0), 1e-12);
    overLimitAxis = 0;
    JointVector untouched(3, 0.5);
    EXPECT_EQ(solve(*cyl, flangeAt(0.0, 30.0, 0.0, 0.0), JointVector(3, 0.0), untouched), KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis.load(), 2);
    EXPECT_EQ(untouched, JointVector(3, 0.5));
}

// A joint exactly on its window's edge (the limit as degToRad converts it) is inside, the next
// value beyond is not, on either side: the quick test away from the edges must not decide there.
TEST(ClosedFormInverseKin, JointOnTheEdgeOfItsWindow)
{
    auto three = modelOf(caseNamed("cartesian3"));
    const double lead = three->axisAt(0)->a;
    const auto screwAngle = [lead](double x) { return x * KIN_TWO_PI / lead; };
    int edges = 0;
    for (double limitDeg : {30.0, 45.0, 100.5, 170.0, 359.9, 7200.0}) {
        three->axisAt(0)->PosSWLimit = limitDeg;
        three->axisAt(0)->NegSWLimit = -limitDeg;
        const double edge = degToRad(limitDeg);
        // The travel whose screw angle is the edge itself, where one exists.
        double x = edge * lead / KIN_TWO_PI;
        for (int step = 0; step < 64 && screwAngle(x) != edge; ++step)
            x = std::nextafter(x, screwAngle(x) < edge ? 1e9 : -1e9);
        if (screwAngle(x) != edge) continue;
        ++edges;
        double beyond = x;
        while (screwAngle(beyond) <= edge) beyond = std::nextafter(beyond, 1e9);
        for (double sign : {1.0, -1.0}) {
            JointVector out(3, 0.0);
            EXPECT_EQ(solve(*three, flangeAt(sign * x, 0.0, 0.0, 0.0), JointVector(3, 0.0), out), RBTINTERF_NO_ERROR)
                << limitDeg << " " << sign;
            EXPECT_EQ(out[0], sign * edge);
            FailureProbe probe5;
            EXPECT_EQ(solve(*three, flangeAt(sign * beyond, 0.0, 0.0, 0.0), JointVector(3, 0.0), out), KIN_NO_SOLUTION)
                << limitDeg << " " << sign;
            EXPECT_EQ(probe5.text(), "theta1 exceeds pos limit.\n");
        }
    }
    EXPECT_GT(edges, 2);
}

}  // namespace
