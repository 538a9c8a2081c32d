#pragma once
// Arms and helpers shared by the kinematics tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kinematics/axis.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/joint_vector.h"
#include "kinematics/kin_failures.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"
#include "kinematics/robot_type.h"

namespace kintest {

// What the conversions made while it lives left behind: the failures they counted and their
// standard output, which must stay empty (conversions run in the bus cycle).
class FailureProbe {
public:
    FailureProbe() : m_before(kinFailureTally().count) { testing::internal::CaptureStdout(); }
    ~FailureProbe()
    {
        if (!m_done) (void)finish();
    }
    FailureProbe(const FailureProbe&) = delete;
    FailureProbe& operator=(const FailureProbe&) = delete;

    // Ends the probe. The last failure's text and a line end when one was counted (the line the
    // solvers once printed), "" for none, the count and the last text for several.
    std::string text()
    {
        const std::string printed = finish();
        EXPECT_EQ(printed, "") << "a conversion wrote to standard output";
        const KinFailureTally t = kinFailureTally();
        const uint64_t n = t.count - m_before;
        const std::string last = t.lastText ? t.lastText : "(no text)";
        if (n == 0) return std::string();
        if (n == 1) return last + "\n";
        return std::to_string(n) + " failures, the last: " + last + "\n";
    }
    uint64_t failures() const { return kinFailureTally().count - m_before; }

private:
    std::string finish()
    {
        m_done = true;
        return testing::internal::GetCapturedStdout();
    }
    uint64_t m_before;
    bool m_done = false;
};

constexpr double DEG = KIN_PI / 180.0;

// One DH row as a robot file writes it: degrees and millimetres.
struct DhRow {
    double alphaDeg, a, thetaDeg, d;
};

struct ArmTable {
    const char* name;
    std::vector<DhRow> rows;
    double limitDeg = 180.0;  // symmetric window of every joint
};

// Default link parameters of R_GENERAL_6S as a new robot model file holds them.
inline ArmTable defaultGeneral6S()
{
    return {
        "default6S",
        {{90, 9999, 0, 9999}, {0, 9999, 90, 0}, {90, 9999, 0, 0}, {90, 0, 0, 9999}, {-90, 0, 90, 0}, {0, 0, 0, 9999}},
        180.0};
}

// A mid-size industrial arm of the same layout.
inline ArmTable industrial6S()
{
    return {"industrial6S",
            {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 0}, {0, 0, 0, 100}},
            180.0};
}

// Same layout with a shoulder offset d2 and joint 5 offset 0.
inline ArmTable shoulderOffset6S()
{
    return {"shoulderOffset6S",
            {{90, 200, 0, 500}, {0, 700, 90, 80}, {90, 150, 0, 0}, {90, 0, 0, 800}, {-90, 0, 0, 0}, {0, 0, 0, 120}},
            180.0};
}

// Wrist with an offset along axis 5 (refined by fixed-point passes).
inline ArmTable offsetWrist6S()
{
    return {"offsetWrist6S",
            {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 25}, {0, 0, 0, 100}},
            180.0};
}

// PUMA 560, standard DH table (millimetres).
inline ArmTable puma560()
{
    return {"puma560",
            {{90, 0, 0, 0}, {0, 431.8, 0, 0}, {-90, 20.3, 0, 150.05}, {90, 0, 0, 431.8}, {-90, 0, 0, 0}, {0, 0, 0, 0}},
            180.0};
}

// The PUMA 560's lengths in the layout the general closed form covers (shoulder offset d2).
inline ArmTable pumaLike6S()
{
    return {"pumaLike6S",
            {{90, 0, 0, 0}, {0, 431.8, 90, 150.05}, {90, 20.3, 0, 0}, {90, 0, 0, 431.8}, {-90, 0, 90, 0}, {0, 0, 0, 0}},
            180.0};
}

inline ArmTable wideWindowsOf(ArmTable arm)
{
    arm.limitDeg = 360.0;
    return arm;
}

inline AxisParam axisParam(int id, const DhRow& row, double limitDeg, int direction = 1)
{
    AxisParam p;
    p.axisNum = id;
    p.alpha = row.alphaDeg * DEG;
    p.a = row.a;
    p.theta = row.thetaDeg * DEG;
    p.d = row.d;
    p.PosSWLimit = limitDeg;
    p.NegSWLimit = -limitDeg;
    p.RatedVel = 180.0;
    p.DeRatedVel = -180.0;
    p.MaxAcc = 1.0;
    p.MaxDecel = -1.0;
    p.MaxRotSpeed = 1.0;
    p.MaxDeRotSpeed = 1.0;
    p.RatedRotSpeed = 3000.0;
    p.RatedDeRotSpeed = -3000.0;
    p.AxisDirection = direction;
    p.Direction = 1;
    return p;
}

// directions: one AxisDirection per row (empty = all +1).
inline std::shared_ptr<RobotModel> makeModel(const ArmTable& arm, RobotType type = R_GENERAL_6S,
                                             const std::vector<int>& directions = {}, const char* euler = "XYZ")
{
    auto model = std::make_shared<RobotModel>("Robot_A", euler, type, 1000.0, 1.0, 1.0, 1.0);
    model->setInverseKinSolver(inverseKinSolverFor(model->row()));
    for (std::size_t i = 0; i < arm.rows.size(); ++i) {
        const int dir = directions.empty() ? 1 : directions[i];
        model->addAxis(std::make_shared<Axis>(axisParam(static_cast<int>(i) + 1, arm.rows[i], arm.limitDeg, dir)),
                       static_cast<int>(i) + 1);
    }
    return model;
}

// Posture number of a joint position (joint values in (-pi, pi]).
inline int postureOf(const JointVector& q)
{
    auto inside = [](double x) { return x > -KIN_PI / 2 && x < KIN_PI / 2; };
    return 1 + 4 * inside(q[0]) + 2 * inside(q[2]) + inside(q[4]);
}

inline JointVector randomJoints(std::mt19937& rng, int n, double limitRad)
{
    std::uniform_real_distribution<double> dist(-limitRad, limitRad);
    JointVector q(n);
    for (int i = 0; i < n; ++i) q[i] = dist(rng);
    return q;
}

inline double maxAbsDiff(const Matrix4& a, const Matrix4& b) { return (a - b).cwiseAbs().maxCoeff(); }

inline void expectSamePose(const Matrix4& a, const Matrix4& b, const std::string& what)
{
    EXPECT_LT((a.block<3, 1>(0, 3) - b.block<3, 1>(0, 3)).norm(), 1e-7) << what;
    EXPECT_LT((a.block<3, 3>(0, 0) - b.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-9) << what;
}

inline bool allFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace kintest
