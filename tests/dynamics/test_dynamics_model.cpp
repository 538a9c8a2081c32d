// The base regressor against an independent Newton-Euler peer, the collision test and the
// matrix helpers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "dynamics/dynamics_base.h"
#include "dynamics/matrix_helpers.h"
#include "kinematics/joint_vector.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The rows go to the peer unchanged, so the order of the columns is part of the request format as
// well as of betaOf.
struct StdParams {
    // Per link XX, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M; per joint Ia, Fv, Fc, Off, Fq.
    double link[6][10];
    double joint[6][5];
};

// These are the column indices of StdParams::link and must keep its order.
enum { XX, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M };

// Base parameters of the column table from standard parameters (1-based links).
// literal17: column 17 of R_GENERAL_6S as first written, with d4 * MY4 and the link-4 mass
// divided by 125; the model is exact only with 2 * d4 * MY4 and the whole mass.
Eigen::VectorXd betaOf(const StdParams& p, bool type6S1, const double a[6], const double d[6], bool literal17 = false)
{
    // The accessors take 1-based link and joint numbers, as in the formulas, while the result b is
    // indexed from 0 by regressor column.
    auto L = [&](int i, int k) { return p.link[i - 1][k]; };
    auto J = [&](int i, int k) { return p.joint[i - 1][k]; };
    auto Ia = [&](int i) { return J(i, 0); };
    const double a1 = a[0], a2 = a[1], a3 = a[2], d2 = d[1], d4 = d[3], d5 = d[4], d6 = d[5];
    // Masses further out act on link 2 as if placed at its end, so they are summed once. With a2 =
    // 0.5 and five masses of 1, b(9) is MX2 + 0.5 * 5 = MX2 + 2.5.
    const double m2to6 = L(2, M) + L(3, M) + L(4, M) + L(5, M) + L(6, M);
    const double m3to6 = L(3, M) + L(4, M) + L(5, M) + L(6, M);
    const double m4to6 = L(4, M) + L(5, M) + L(6, M);
    Eigen::VectorXd b = Eigen::VectorXd::Zero(64);
    // Viscous friction, Coulomb friction and offset of a joint sit side by side. The rotor inertia
    // has its own column only from joint 3 on; for joints 1 and 2 it is merged into b(0) and b(8).
    b(1) = J(1, 1), b(2) = J(1, 2), b(3) = J(1, 3);
    b(4) = L(2, XX) - L(2, YY) + a2 * a2 * m2to6;
    b(5) = L(2, XY);
    b(7) = L(2, YZ);
    b(8) = L(2, ZZ) + Ia(2) - a2 * a2 * m2to6;
    b(9) = L(2, MX) + a2 * m2to6;
    b(10) = L(2, MY);
    b(11) = J(2, 1), b(12) = J(2, 2), b(13) = J(2, 3);
    b(21) = Ia(3), b(22) = J(3, 1), b(23) = J(3, 2), b(24) = J(3, 3);
    b(32) = Ia(4), b(33) = J(4, 1), b(34) = J(4, 2), b(35) = J(4, 3);
    // Link 6 is moved onto link 5 over the distance d6, by the parallel axis rule. With d6 = 0.1,
    // MZ6 = 0.5 and M6 = 1 the shift adds 0.1 + 0.01 = 0.11. The same sum goes into b(39), so the
    // two must change together.
    b(36) = L(5, XX) - L(5, ZZ) + L(6, YY) + 2 * d6 * L(6, MZ) + d6 * d6 * L(6, M);
    b(37) = L(5, XY), b(38) = L(5, XZ);
    b(39) = L(5, YY) + L(6, YY) + 2 * d6 * L(6, MZ) + d6 * d6 * L(6, M);
    b(40) = L(5, YZ), b(41) = L(5, MX);
    b(42) = L(5, MZ) + L(6, MZ) + d6 * L(6, M);
    b(43) = Ia(5), b(44) = J(5, 1), b(45) = J(5, 2), b(46) = J(5, 3);
    b(47) = L(6, XX) - L(6, YY);
    b(48) = L(6, XY), b(49) = L(6, XZ), b(50) = L(6, YZ), b(51) = L(6, ZZ), b(52) = L(6, MX), b(53) = L(6, MY);
    b(54) = Ia(6), b(55) = J(6, 1), b(56) = J(6, 2), b(57) = J(6, 3);
    // The quadratic friction values come after all the others, one column per joint, 58 to 63.
    for (int i = 0; i < 6; ++i) b(58 + i) = p.joint[i][4];
    // Only columns 0, 6, 14 to 20, 25, 28 and 31 depend on the type. Both branches must fill all
    // of them, since one left out would stay 0 without any error.
    if (type6S1) {
        b(0) = L(1, YY) + Ia(1) + 2 * a1 * L(1, MX) + a1 * a1 * L(1, M) + L(2, YY) + L(3, YY) + L(4, ZZ) +
               2 * d2 * (L(2, MZ) + L(3, MZ) + L(4, MY)) + (a1 * a1 - a2 * a2 + d2 * d2) * L(2, M) +
               (a1 * a1 - a2 * a2 - a3 * a3 + d2 * d2) * m3to6;
        b(6) = L(2, XZ) - a2 * (L(2, MZ) + L(3, MZ) + L(4, MY));
        b(14) = L(3, XX) - L(3, YY) + a3 * a3 * m3to6;
        b(15) = L(3, XY);
        b(16) = L(3, XZ) - a3 * (L(3, MZ) + L(4, MY));
        b(17) = L(3, YZ);
        b(18) = L(3, ZZ) - a3 * a3 * m3to6;
        b(19) = L(3, MX) + a3 * m3to6;
        b(20) = L(3, MY);
        b(25) = L(4, XX) - L(4, ZZ) + L(5, ZZ) - 2 * d5 * L(5, MY) + d5 * d5 * (L(5, M) + L(6, M));
        b(28) = L(4, YY) + L(5, ZZ) - 2 * d5 * L(5, MY) + d5 * d5 * (L(5, M) + L(6, M));
        b(31) = L(4, MZ) - L(5, MY) + d5 * (L(5, M) + L(6, M));
    } else {
        b(0) = L(1, YY) + Ia(1) + 2 * a1 * L(1, MX) + a1 * a1 * L(1, M) + L(2, YY) + L(3, ZZ) +
               (a1 * a1 - a2 * a2) * L(2, M) + (a1 * a1 - a2 * a2 - a3 * a3) * m3to6;
        b(6) = L(2, XZ) - a2 * (L(2, MZ) + L(3, MY));
        b(14) = L(3, XX) - L(3, ZZ) + L(4, ZZ) + 2 * d4 * L(4, MY) + a3 * a3 * L(3, M) + (a3 * a3 + d4 * d4) * m4to6;
        b(15) = L(3, XY) - a3 * L(3, MY);
        b(16) = L(3, XZ);
        b(17) = L(3, YY) + L(4, ZZ) + 2 * d4 * L(4, MY) - a3 * a3 * L(3, M) + (d4 * d4 - a3 * a3) * m4to6;
        // Replaces column 17 alone, so a difference from the peer can come from nothing else. With
        // d4 = 0.6 and a3 = 0.1 the factor of M4 drops from 0.35 to 0.0028.
        if (literal17)
            b(17) = L(3, YY) + L(4, ZZ) + d4 * L(4, MY) - a3 * a3 * L(3, M) + (d4 * d4 - a3 * a3) * L(4, M) / 125 +
                    (d4 * d4 - a3 * a3) * (L(5, M) + L(6, M));
        b(18) = L(3, YZ);
        b(19) = L(3, MX) + a3 * m3to6;
        b(20) = L(3, MZ) + L(4, MY) + d4 * m4to6;
        b(25) = L(4, XX) - L(4, ZZ) + L(5, ZZ);
        b(28) = L(4, YY) + L(5, ZZ);
        b(31) = L(4, MZ) - L(5, MY);
    }
    b(26) = L(4, XY), b(27) = L(4, XZ), b(29) = L(4, YZ), b(30) = L(4, MX);
    return b;
}

// Angles are in degrees. They go only to the peer; the regressor gets just the flag that picks its
// formulas, so the comparison also checks that those formulas belong to this geometry.
struct TypeChain {
    bool type6S1;
    double alpha[6];
    double offset[6];
};

const TypeChain kType7{true, {90, 0, 0, 90, -90, 0}, {0, 90, -90, 90, 90, 0}};
const TypeChain kType1{false, {90, 0, 90, 90, -90, 0}, {0, 90, 0, 0, 90, 0}};

// Starting from an explicit array value keeps the result an array even for n = 0, where a default
// Json::Value would be null. The scale turns degrees into radians: 90 * pi / 180 = 1.5708.
Json::Value arrayOf(const double* v, int n, double scale = 1.0)
{
    Json::Value out(Json::arrayValue);
    for (int i = 0; i < n; ++i) out.append(v[i] * scale);
    return out;
}

// Runs the peer on the cases; the torques per case, empty on failure.
std::vector<std::vector<double>> peerTorques(const Json::Value& request)
{
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/request.json";
    const std::string out = dir.path() + "/reply.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // request before the peer opens it.
    std::ofstream(in) << request;
    const std::string cmd =
        std::string("/usr/bin/python3 ") + ROBOT_SOURCE_DIR + "/tests/dynamics/rne_peer.py < " + in + " > " + out;
    // A failed run gives an empty result, which the caller reports as a wrong number of cases.
    if (std::system(cmd.c_str()) != 0) return {};
    Json::Value reply;
    std::ifstream(out) >> reply;
    std::vector<std::vector<double>> tau;
    for (const Json::Value& row : reply["tau"]) {
        std::vector<double> t;
        for (const Json::Value& v : row) t.push_back(v.asDouble());
        tau.push_back(t);
    }
    return tau;
}

// The largest relative difference between Y * beta and the peer's torques over 200 random cases.
double worstAgainstPeer(const TypeChain& type, unsigned seed, bool literal17 = false)
{
    // A fixed seed makes a failure repeatable. Adding or reordering draws in the loop changes the
    // numbers of every later case.
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    const int cases = 200;
    std::vector<Eigen::VectorXd> model;
    // All cases go into one request, so Python starts once per call and not 200 times.
    Json::Value request;
    request["cases"] = Json::Value(Json::arrayValue);
    for (int c = 0; c < cases; ++c) {
        dynamicsBase dyn;
        double a[6] = {}, d[6] = {};
        for (int i = 0; i < 6; ++i) {
            // The lengths lie between 0.1 and 0.6, never near 0, so a term that depends on a
            // length cannot vanish by chance. All twelve are set here, including those the type
            // should ignore: if the regressor read one of them, it would differ from the peer,
            // which gets 0 there.
            dyn.m_a[i] = 0.1 + 0.5 * std::fabs(uni(gen));
            dyn.m_d[i] = 0.1 + 0.5 * std::fabs(uni(gen));
        }
        // The peer gets only the lengths the type uses.
        a[0] = dyn.m_a[0], a[1] = dyn.m_a[1], a[2] = dyn.m_a[2];
        if (type.type6S1) {
            d[1] = dyn.m_d[1], d[4] = dyn.m_d[4], d[5] = dyn.m_d[5];
        } else {
            d[3] = dyn.m_d[3], d[5] = dyn.m_d[5];
        }
        JointVector q(6);
        double dq[6], ddq[6];
        for (int i = 0; i < 6; ++i) {
            q[i] = kPi * uni(gen);
            dq[i] = 2.0 * uni(gen);
            ddq[i] = 5.0 * uni(gen);
        }
        StdParams p{};
        // Values between -1 and 1 need not describe a real body; masses may be negative. That is
        // fine here because the torques are linear in the parameters, so the equality must hold
        // for any values.
        for (auto& link : p.link)
            for (double& v : link) v = uni(gen);
        for (auto& joint : p.joint)
            for (double& v : joint) v = uni(gen);
        // The terms must be calculated first: the build call gets only the output matrix and takes
        // the state from what the object holds.
        if (type.type6S1)
            dyn.calcRegressorTerms6S1(q, dq, ddq), dyn.buildRegressor6S1(dyn.m_regressor);
        else
            dyn.calcRegressorTerms6S(q, dq, ddq), dyn.buildRegressor6S(dyn.m_regressor);
        // emplace_back constructs a VectorXd, so the product is evaluated now, into six torques,
        // while dyn and its regressor still exist.
        model.emplace_back(dyn.m_regressor * betaOf(p, type.type6S1, a, d, literal17));
        Json::Value one;
        one["alpha"] = arrayOf(type.alpha, 6, kPi / 180.0);
        one["offset"] = arrayOf(type.offset, 6, kPi / 180.0);
        one["a"] = arrayOf(a, 6);
        one["d"] = arrayOf(d, 6);
        one["q"] = arrayOf(q.data(), 6);
        one["dq"] = arrayOf(dq, 6);
        one["ddq"] = arrayOf(ddq, 6);
        for (int i = 0; i < 6; ++i) {
            // The first append turns the null member into an array; each row keeps the column
            // order of StdParams.
            one["links"].append(arrayOf(p.link[i], 10));
            one["joints"].append(arrayOf(p.joint[i], 5));
        }
        request["cases"].append(one);
    }
    const auto tau = peerTorques(request);
    EXPECT_EQ(tau.size(), static_cast<size_t>(cases));
    // EXPECT does not stop the function, so it returns before indexing missing rows. The value 1.0
    // fails the tests that want a small difference; for the one that wants a large difference, the
    // EXPECT above reports the failure.
    if (tau.size() != static_cast<size_t>(cases)) return 1.0;
    double worst = 0.0;
    for (int c = 0; c < cases; ++c) {
        EXPECT_EQ(tau[c].size(), 6u);
        // Bounded by the row's own length as well, so a short row is reported without reading past
        // its end.
        for (int j = 0; j < 6 && j < static_cast<int>(tau[c].size()); ++j) {
            // Relative for torques above 1 and absolute below, so values near 0 do not inflate the
            // error. A torque of 50 that is off by 5e-8 counts as 1e-9.
            const double scale = std::max(1.0, std::fabs(tau[c][j]));
            worst = std::max(worst, std::fabs(model[c](j) - tau[c][j]) / scale);
        }
    }
    return worst;
}

TEST(DynamicsRegressor, MatchesNewtonEulerPeerOfBothTypes)
{
    EXPECT_LT(worstAgainstPeer(kType7, 7), 1e-9);
    EXPECT_LT(worstAgainstPeer(kType1, 1), 1e-9);
}

TEST(DynamicsRegressor, ColumnSeventeenOfTypeOneHoldsTheWholeLinkFourMass)
{
    // Shows that the comparison is sharp enough to notice one wrong column: at least one of the
    // 1200 torques must be off by more than 1e-3.
    EXPECT_GT(worstAgainstPeer(kType1, 17, true), 1e-3);
}

}  // namespace

namespace {

// Y of one type at one state.
Eigen::MatrixXd regressorAt(bool type6S1, const JointVector& q, const double* dq, const double* ddq, const double a[6],
                            const double d[6])
{
    // A new object for each call, so the result depends on the arguments alone and two calls can
    // be compared.
    dynamicsBase dyn;
    for (int i = 0; i < 6; ++i) dyn.m_a[i] = a[i], dyn.m_d[i] = d[i];
    if (type6S1)
        dyn.calcRegressorTerms6S1(q, dq, ddq), dyn.buildRegressor6S1(dyn.m_regressor);
    else
        dyn.calcRegressorTerms6S(q, dq, ddq), dyn.buildRegressor6S(dyn.m_regressor);
    return dyn.m_regressor;
}

TEST(DynamicsRegressor, ColumnsOfTheStoredOrder)
{
    const double a[6] = {0.15, 0.57, 0.13, 0.2, 0.3, 0.4};
    const double d[6] = {0.45, 0.1, 0.2, 0.64, 0.05, 0.1};
    const JointVector q{0.3, -0.7, 1.1, 0.4, -0.9, 2.0};
    const double rest[6] = {};
    for (bool type6S1 : {true, false}) {
        SCOPED_TRACE(type6S1 ? "6S_1" : "6S");
        const Eigen::MatrixXd y = regressorAt(type6S1, q, rest, rest, a, d);
        // At rest the inertia and friction terms vanish and gravity has no moment about joint 1,
        // which leaves its offset in column 3 with the factor 1.
        for (int k = 0; k < 64; ++k) EXPECT_NEAR(y(0, k), k == 3 ? 1.0 : 0.0, 1e-12) << "joint 1 at rest, column " << k;
        for (int k = 0; k < 64; ++k) {
            // Gravity reaches joint 6 only through MX and MY of link 6, columns 52 and 53; column
            // 57 is its offset.
            if (k != 52 && k != 53 && k != 57) {
                EXPECT_NEAR(y(5, k), 0.0, 1e-12) << "joint 6 at rest, column " << k;
            }
        }

        // Joint 2 moves backwards and joint 3 stands still, the two cases where the sign handling
        // of the friction terms shows.
        const double dq[6] = {0.5, -2.0, 0.0, 1.5, -0.3, 0.8};
        const double ddq[6] = {1.0, -0.5, 2.0, 0.3, 0.7, -1.2};
        const Eigen::MatrixXd moving = regressorAt(type6S1, q, dq, ddq, a, d);
        // Fc and Fq of joint 2 at -2 rad/s; joint 3 standing: both 0.
        EXPECT_EQ(moving(1, 12), -1.0);
        // The quadratic term keeps the sign of the speed: -2 * |-2| = -4, where a plain square
        // would give +4.
        EXPECT_EQ(moving(1, 59), -4.0);
        EXPECT_EQ(moving(2, 23), 0.0);
        EXPECT_EQ(moving(2, 60), 0.0);
        // Quadratic friction acts on its own joint only, so column k may be non-zero in row k - 58
        // alone.
        for (int k = 58; k < 64; ++k) {
            for (int j = 0; j < 6; ++j) {
                if (j != k - 58) {
                    EXPECT_EQ(moving(j, k), 0.0) << j << " " << k;
                }
            }
        }
        for (int k = 0; k < 64; ++k) {
            // Columns 47 to 53 belong to link 6, 54 to 57 and 63 to joint 6 itself. Columns 36 and
            // 39, which also contain link 6 values, are let through here and compared with each
            // other below.
            const bool allowed = k == 36 || k == 39 || (k >= 47 && k <= 57) || k == 63;
            if (!allowed) {
                EXPECT_NEAR(moving(5, k), 0.0, 1e-12) << "joint 6, column " << k;
            }
        }
        EXPECT_NEAR(moving(5, 36), moving(5, 39), 1e-12);

        // q1, d1 and the lengths the type does not use leave Y alone.
        JointVector turned = q;
        turned[0] = -2.5;
        double a2[6], d2[6];
        for (int i = 0; i < 6; ++i) a2[i] = a[i], d2[i] = d[i];
        // 9.0 is far from the lengths in use, so any influence on Y would clearly exceed the
        // tolerance.
        a2[3] = a2[4] = a2[5] = 9.0;
        d2[0] = d2[2] = 9.0;
        // The unused entries of d differ by type and match the lengths that worstAgainstPeer
        // leaves at 0 for the peer: 6S_1 uses d2, d5 and d6, the other type d4 and d6.
        if (type6S1)
            d2[3] = 9.0;
        else
            d2[1] = d2[4] = 9.0;
        EXPECT_LT((regressorAt(type6S1, turned, dq, ddq, a2, d2) - moving).norm(), 1e-12);
    }
}

}  // namespace
