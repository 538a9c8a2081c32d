// Polynomial ramps, geometry helpers, orientation interpolation and the path velocity profile.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "interpolation/interp_math.h"
#include "interpolation/interp_status.h"
#include "interpolation/slerp.h"
#include "kinematics/kin_math.h"

namespace {

// From 0 to 1 in unit time, at rest at both ends, the ramp is 10t³ - 15t⁴ + 6t⁵. At 0.5 that is
// 1.25 - 0.9375 + 0.1875 = 0.5, with a speed of 7.5 - 7.5 + 1.875 = 1.875.
TEST(QuinticPoly, UnitRampHasTheTextbookCoefficients)
{
    QuinticCoeffs c;
    InterpMath::calcQuinticPoly(0, 1, 0, 0, 0, 0, 1, c);
    EXPECT_NEAR(c.c3, 10.0, 1e-12);
    EXPECT_NEAR(c.c4, -15.0, 1e-12);
    EXPECT_NEAR(c.c5, 6.0, 1e-12);
    double p, v, a;
    // Outputs that are not wanted may be null, here the last one.
    InterpMath::evalQuinticPoly(0.5, c, &p, &v, &a, nullptr);
    EXPECT_NEAR(p, 0.5, 1e-12);
    EXPECT_NEAR(v, 1.875, 1e-12);
    EXPECT_NEAR(a, 0.0, 1e-12);
}

// Every ramp meets the boundary conditions it is built for, for arbitrary data.
TEST(Polynomials, MeetTheirBoundaryConditions)
{
    // The fixed seed repeats the same data on every run, so a failing trial can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    // Durations stay away from 0, because the coefficients divide by powers of T.
    std::uniform_real_distribution<double> dur(0.05, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        const double p0 = u(rng), p1 = u(rng), v0 = u(rng), v1 = u(rng), a0 = u(rng), a1 = u(rng), T = dur(rng);
        double p, v, a, j;

        QuinticCoeffs q;
        InterpMath::calcQuinticPoly(p0, p1, v0, v1, a0, a1, T, q);
        InterpMath::evalQuinticPoly(0, q, &p, &v, &a, &j);
        EXPECT_NEAR(p, p0, 1e-9);
        EXPECT_NEAR(v, v0, 1e-9);
        EXPECT_NEAR(a, a0, 1e-9);
        InterpMath::evalQuinticPoly(T, q, &p, &v, &a, &j);
        // The tolerances are wider at T than at 0. At 0 the low coefficients are read back
        // directly, while at T all terms are summed, and dividing by T⁵ makes them large: 0.05⁵ is
        // about 3e-7.
        EXPECT_NEAR(p, p1, 1e-7);
        EXPECT_NEAR(v, v1, 1e-7);
        EXPECT_NEAR(a, a1, 1e-6);

        QuarticCoeffs r;
        // A quartic has five coefficients, so it can meet five conditions. This variant fixes the
        // start completely plus the end speed and acceleration, and the end position follows from
        // them.
        InterpMath::calcQuarticPolyVel(p0, v0, v1, a0, a1, T, r);
        InterpMath::evalQuarticPoly(T, r, nullptr, &v, &a, nullptr);
        EXPECT_NEAR(v, v1, 1e-7);
        EXPECT_NEAR(a, a1, 1e-6);
        InterpMath::evalQuarticPoly(0, r, &p, &v, &a, nullptr);
        EXPECT_NEAR(p, p0, 1e-9);
        EXPECT_NEAR(v, v0, 1e-9);
        EXPECT_NEAR(a, a0, 1e-9);

        // Here the end position is given in place of the end speed, so the speed reached at T is
        // left unchecked.
        InterpMath::calcQuarticPolyPos(p0, p1, v0, a0, a1, T, r);
        InterpMath::evalQuarticPoly(T, r, &p, nullptr, &a, nullptr);
        EXPECT_NEAR(p, p1, 1e-7);
        EXPECT_NEAR(a, a1, 1e-6);

        QuadraticCoeffs s;
        // The end position is p0 plus the mean speed times T, whatever p1 is. With p0 0, speeds 1
        // and 3 and T 2 it is 4, so a caller must not expect p1 to be reached.
        InterpMath::calcQuadraticPoly(p0, p1, v0, v1, T, s);
        InterpMath::evalQuadraticPoly(T, s, &p);
        EXPECT_NEAR(p, p0 + (v0 + v1) / 2.0 * T, 1e-9);
    }
}

TEST(QuarticPoly, StopFromSpeedTwoCoversOne)
{
    QuarticCoeffs c;
    // The speed falls from 2 to 0 in 1 s with no acceleration at either end. By symmetry its mean
    // is 1, so the ramp covers 1 and ends at 3 + 1 = 4.
    InterpMath::calcQuarticPolyVel(3.0, 2.0, 0.0, 0.0, 0.0, 1.0, c);
    double p, v;
    InterpMath::evalQuarticPoly(1.0, c, &p, &v, nullptr, nullptr);
    EXPECT_NEAR(v, 0.0, 1e-12);
    EXPECT_NEAR(p, 4.0, 1e-12);
}

TEST(Signs, DeadbandAndSignOf)
{
    struct Case {
        double x;
        int deadband;
        int sign;
    };
    // The two functions differ near 0. signDeadband gives 0 up to and including 0.01 on either
    // side. signOf has no zero result and counts values down to -0.0001 as positive, so -0.00011
    // is the first case here to give -1.
    const Case cases[] = {{0.01, 0, 1},      {0.0100001, 1, 1}, {-0.02, -1, -1}, {-0.0001, 0, 1},
                          {-0.00011, 0, -1}, {0.0, 0, 1},       {-0.01, 0, -1},  {-0.0100001, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(InterpMath::signDeadband(c.x), c.deadband) << c.x;
        EXPECT_EQ(InterpMath::signOf(c.x), c.sign) << c.x;
    }
    // NaN counts as positive, so the result cannot be used to detect it.
    EXPECT_EQ(InterpMath::signOf(std::nan("")), 1);
}

TEST(Geometry, CircleCentreAndUnitNormal)
{
    // p1 and p3 are opposite ends of a diameter, so the centre is their midpoint, the origin.
    const double p1[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, p3[3] = {-1, 0, 0};
    double c[3];
    InterpMath::calcCircleCenter(p1, p2, p3, c);
    for (double x : c) EXPECT_NEAR(x, 0.0, 1e-12);

    // A tilted circle off the origin: every point is equally far from the centre, which lies
    // in their plane.
    const double q1[3] = {110, 20, 30}, q2[3] = {100, 35, 42}, q3[3] = {90, 18, 33};
    InterpMath::calcCircleCenter(q1, q2, q3, c);
    auto dist = [&](const double* q) {
        return std::sqrt((q[0] - c[0]) * (q[0] - c[0]) + (q[1] - c[1]) * (q[1] - c[1]) + (q[2] - c[2]) * (q[2] - c[2]));
    };
    EXPECT_NEAR(dist(q1), dist(q2), 1e-9);
    EXPECT_NEAR(dist(q1), dist(q3), 1e-9);
    const double u[3] = {q2[0] - q1[0], q2[1] - q1[1], q2[2] - q1[2]};
    const double w[3] = {q3[0] - q1[0], q3[1] - q1[1], q3[2] - q1[2]};
    double n[3];
    InterpMath::calcUnitNormal(u, w, n);
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12);
    // Equal distances hold for every point on the line through the centre along the normal. This
    // product being 0 picks out the one in the plane of the three points.
    EXPECT_NEAR(n[0] * (c[0] - q1[0]) + n[1] * (c[1] - q1[1]) + n[2] * (c[2] - q1[2]), 0.0, 1e-9);

    // b is twice a, so the cross product is 0 and has no direction. The result must be exact zeros
    // and not the NaN that 0 / 0 would give.
    const double a[3] = {1, 2, 3}, b[3] = {2, 4, 6};
    InterpMath::calcUnitNormal(a, b, n);
    for (double x : n) EXPECT_EQ(x, 0.0);
}

TEST(SlerpLongArc, TurnsTheOtherWayThroughTheComplementaryAngle)
{
    const Eigen::Quaterniond q0 = Eigen::Quaterniond::Identity();
    const Eigen::Quaterniond q1(Eigen::AngleAxisd(KIN_PI / 2, Eigen::Vector3d::UnitZ()));
    const Eigen::AngleAxisd shortArc(q0.slerp(0.5, q1));
    // The angle of an AngleAxis built from a quaternion is unsigned. The direction of turn is in
    // the axis, so the sign is taken from its z part.
    EXPECT_NEAR(shortArc.angle() * (shortArc.axis().z() > 0 ? 1 : -1), KIN_PI / 4, 1e-12);

    // The short way is +90 degrees, the long way -270, and half of that is -135.
    const Eigen::Quaterniond mid = slerpLongArc(q0, 0.5, q1);
    EXPECT_NEAR(mid.norm(), 1.0, 1e-12);
    const Eigen::Matrix3d expected = Eigen::AngleAxisd(-3 * KIN_PI / 4, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    EXPECT_LT((mid.toRotationMatrix() - expected).cwiseAbs().maxCoeff(), 1e-12);

    // Ends: q0 and the rotation of q1; the same holds when the dot product is negative.
    for (const Eigen::Quaterniond& b : {q1, Eigen::Quaterniond(-q1.coeffs())}) {
        // At 0 the coefficients themselves are compared, sign included. Elsewhere the matrices
        // are, since q and -q are the same rotation and either may be returned.
        EXPECT_LT((slerpLongArc(q0, 0.0, b).coeffs() - q0.coeffs()).norm(), 1e-12);
        EXPECT_LT((slerpLongArc(q0, 1.0, b).toRotationMatrix() - q1.toRotationMatrix()).cwiseAbs().maxCoeff(), 1e-12);
        EXPECT_LT((slerpLongArc(q0, 0.5, b).toRotationMatrix() - expected).cwiseAbs().maxCoeff(), 1e-12);
    }
}

// ---------------------------------------------------------------------------------------------
// Path velocity profile

struct ProfileRun {
    uint32_t code;
    std::deque<double> z;
};

// The default cycle of 1/256 s is exact in binary, so ramp times such as 0.75 s make whole cycle
// counts (192) without rounding error. s1 is the path length and vs the speed at its start.
ProfileRun plan(double V, double A, double D, int kind, double vs = 0.0, double s1 = 1.0, double T = 1.0 / 256)
{
    ProfileRun r;
    r.code = InterpMath::planPathVelocity(0.0, s1, T, V, A, D, 0.0, kind, r.z, vs, 0.0);
    return r;
}

TEST(PathVelocity, BothKindsGiveTheExpectedPhases)
{
    // The fifth-order ramps are timed on their peak acceleration (1.5 times the mean): 0.75 s
    // each, leaving 0.25 s of cruise; the constant-acceleration ramps take 0.5 s.
    struct Case {
        // At speed 1 the two fifth-order ramps cover 0.375 each, which leaves 0.25 for 64 cruise
        // cycles, 449 values in all. The constant-acceleration ramps cover 0.25 each, which leaves
        // 0.5 for 128 cycles, 385 values in all.
        int kind;
        std::size_t ramp, cruise;
    };
    for (const Case& c : {Case{PROFILE_QUINTIC, 192, 64}, Case{PROFILE_CONST_ACC, 128, 128}}) {
        const int kind = c.kind;
        const ProfileRun r = plan(1.0, 2.0, 2.0, kind);
        ASSERT_EQ(r.code, RBTINTERF_NO_ERROR);
        ASSERT_EQ(r.z.size(), 2 * c.ramp + 1 + c.cruise) << kind;
        EXPECT_EQ(r.z.front(), 0.0);
        EXPECT_NEAR(r.z.back(), 1.0, 1e-12);
        // Cruise values 1/256 apart.
        for (std::size_t k = c.ramp + 1; k <= c.ramp + c.cruise; ++k)
            EXPECT_NEAR(r.z[k] - r.z[k - 1], 1.0 / 256, 1e-12) << kind << " " << k;
        // The peak acceleration stays within A.
        for (std::size_t k = 2; k < r.z.size(); ++k)
            EXPECT_LE(std::fabs(r.z[k] - 2 * r.z[k - 1] + r.z[k - 2]) * 256 * 256, 2.0 * 1.001) << kind << " " << k;
        // Never backwards.
        for (std::size_t k = 1; k < r.z.size(); ++k) EXPECT_GE(r.z[k], r.z[k - 1]);
        if (kind == PROFILE_CONST_ACC) {
            // Half of A times t², with A 2 and t = k / 256.
            for (std::size_t k = 0; k <= 128; ++k) EXPECT_NEAR(r.z[k], (k / 256.0) * (k / 256.0), 1e-12);
        }
    }
}

TEST(PathVelocity, ShortPathDropsTheCruiseAndStillEndsAtTheEnd)
{
    // tF = 0.1 s against ramps of 0.75 s each.
    const ProfileRun r = plan(1.0, 2.0, 2.0, PROFILE_QUINTIC, 0.0, 0.1);
    ASSERT_EQ(r.code, RBTINTERF_NO_ERROR);
    // The ramps keep their 192 cycles and the peak speed is lowered instead. The two together
    // cover 0.75 V', so V' is 0.1 / 0.75, about 0.133.
    EXPECT_EQ(r.z.size(), 192u + 1 + 192);
    EXPECT_NEAR(r.z.back(), 0.1, 1e-12);
    // Peak speed V' well below V: the step in the middle is below V * T.
    EXPECT_LT(r.z[193] - r.z[192], 1.0 / 256 * 0.5);
}

TEST(PathVelocity, DecelerationBelowOneCycleEndsAtCruiseSpeed)
{
    // The deceleration ramp would last 1.5 * 1 / 1000 = 0.0015 s, less than the cycle of about
    // 0.0039 s.
    const ProfileRun r = plan(1.0, 2.0, 1000.0, PROFILE_QUINTIC);
    ASSERT_EQ(r.code, RBTINTERF_NO_ERROR);
    EXPECT_NEAR(r.z.back(), 1.0, 1e-12);
    const std::size_t n = r.z.size();
    // Equal last steps show that no slowing down was planned, so whoever runs these values still
    // moves at full speed at the final one.
    EXPECT_NEAR(r.z[n - 1] - r.z[n - 2], r.z[n - 2] - r.z[n - 3], 1e-12);
}

TEST(PathVelocity, StartSpeedShortensTheRamp)
{
    const ProfileRun rest = plan(1.0, 2.0, 2.0, PROFILE_QUINTIC);
    const ProfileRun moving = plan(1.0, 2.0, 2.0, PROFILE_QUINTIC, 0.5);
    ASSERT_EQ(moving.code, RBTINTERF_NO_ERROR);
    EXPECT_EQ(moving.z.front(), 0.0);
    EXPECT_GT(moving.z[1], rest.z[1]);
    // The first step is close to the start speed times one cycle, 0.5 / 256, about 0.00195, so the
    // motion goes on without a jump in speed.
    EXPECT_NEAR(moving.z[1], 0.5 / 256, 1e-4);
    // Only 0.5 of speed is left to gain and not 1, so fewer cycles are spent on the first ramp.
    EXPECT_LT(moving.z.size(), rest.z.size());
    EXPECT_NEAR(moving.z.back(), 1.0, 1e-12);
}

TEST(PathVelocity, Errors)
{
    struct Case {
        const char* label;
        double V, A, D, s1, T;
        int kind;
        uint32_t code;
        bool keepsOut;
    };
    // Invalid numbers leave the output as it was. An unknown kind reports no error and empties it,
    // so a caller who passes the kind on unchecked must also test for an empty result.
    const Case cases[] = {
        {"speed 0", 0.0, 2.0, 2.0, 1.0, 0.001, 0, INTERP_PROFILE_OR_SIZE, true},
        {"nothing to move", 1.0, 2.0, 2.0, 0.0, 0.001, 0, INTERP_NOTHING_TO_MOVE, true},
        {"acceleration 0", 1.0, 0.0, 2.0, 1.0, 0.001, 0, INTERP_PROFILE_OR_SIZE, true},
        {"deceleration 0", 1.0, 2.0, 0.0, 1.0, 0.001, 0, INTERP_PROFILE_OR_SIZE, true},
        {"cycle 0", 1.0, 2.0, 2.0, 1.0, 0.0, 0, INTERP_PROFILE_OR_SIZE, true},
        {"infinite speed", INFINITY, 2.0, 2.0, 1.0, 0.001, 0, INTERP_PROFILE_OR_SIZE, true},
        {"unknown kind", 1.0, 2.0, 2.0, 1.0, 0.001, 7, RBTINTERF_NO_ERROR, false},
    };
    for (const Case& c : cases) {
        // The single 42 is a marker that tells an untouched output from a cleared one.
        std::deque<double> out{42.0};
        const uint32_t code = InterpMath::planPathVelocity(0.0, c.s1, c.T, c.V, c.A, c.D, 0.0, c.kind, out, 0, 0);
        EXPECT_EQ(code, c.code) << c.label;
        if (c.keepsOut)
            EXPECT_EQ(out, std::deque<double>{42.0}) << c.label;
        else
            EXPECT_TRUE(out.empty()) << c.label;
    }
}

TEST(RestToRest, ReachesTheTargetAtRest)
{
    std::deque<double> positions(300, 9.0);  // surplus values are cut
    double p = -1, v = -1, a = -1;
    // p0 = 0 (the case the profile is made for), 1 s at 10 ms: 50 + 50 + 1 values.
    InterpMath::planRestToRest(0.0, 10.0, 0.01, 1.0, positions, &p, &v, &a, nullptr);
    ASSERT_EQ(positions.size(), 101u);
    EXPECT_NEAR(positions.back(), 10.0, 1e-9);
    EXPECT_NEAR(p, 10.0, 1e-9);
    EXPECT_NEAR(v, 0.0, 1e-9);
    EXPECT_NEAR(a, 0.0, 1e-7);
    // Index 49 holds the halfway value at 0.5 s, the fiftieth cycle, so the first value lies one
    // cycle into the motion and not at p0.
    EXPECT_NEAR(positions[49], 5.0, 1e-9);
    for (std::size_t k = 1; k < positions.size(); ++k) EXPECT_GE(positions[k], positions[k - 1] - 1e-12);

    // Shorter than two cycles: no first part, the values still end at the target.
    std::deque<double> shortRun;
    InterpMath::planRestToRest(0.0, 1.0, 0.01, 0.015, shortRun, &p, nullptr, nullptr, nullptr);
    // 0.015 s at 0.01 s per cycle leaves two values, and the outputs that are not wanted may be
    // null.
    ASSERT_EQ(shortRun.size(), 2u);
    EXPECT_NEAR(p, 1.0, 1e-9);
}

}  // namespace
