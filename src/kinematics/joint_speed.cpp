#include <cmath>
#include <limits>

#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

uint32_t RobotModel::checkJointSpeed(const JointVector& a, const JointVector& b, double dt, int n) const
{
    return jointSpeedCheck(a, b, dt, n, 0.1, nullptr);
}

uint32_t RobotModel::checkJointSpeedScale(const JointVector& a, const JointVector& b, double& scale, double dt,
                                          int n) const
{
    return jointSpeedCheck(a, b, dt, n, 0.01, &scale);
}

uint32_t RobotModel::jointSpeedCheck(const JointVector& a, const JointVector& b, double dt, int n, double margin,
                                     double* scale) const
{
    // Never look past the vectors or the model's axes.
    if (n > a.size()) n = a.size();
    if (n > b.size()) n = b.size();
    if (n > axisCount()) n = axisCount();
    if (n <= 0) return SPEED_NOOVERLIMIT;

    // The sizes are capped at the model's axes above; a chain never has more than a vector holds
    // inline, and the copies stay on the stack.
    if (n > JointVector::INLINE_CAPACITY) n = JointVector::INLINE_CAPACITY;
    const Axis* const* axes = links();
    double x[JointVector::INLINE_CAPACITY];
    double y[JointVector::INLINE_CAPACITY];
    for (int i = 0; i < n; ++i) {
        const Axis& ax = *axes[i];
        double sign = ax.Direction;
        if (!m_row->externalAxes) sign *= ax.AxisDirection;
        x[i] = a[i] * sign;
        y[i] = b[i] * sign;
    }

    const double c12 = m_coupleCoe[0], c23 = m_coupleCoe[1], c34 = m_coupleCoe[3];
    const double c45 = m_coupleCoe[4], c46 = m_coupleCoe[5], c56 = m_coupleCoe[6];
    auto couple = [&](double* v) {
        switch (m_row->coupling) {
        case SpeedCoupling::SCARA:
            if (n >= 2) {
                v[n - 2] -= v[n - 1] * c34;
                v[1] -= v[0] * c12;
            }
            break;
        case SpeedCoupling::NONE: break;
        case SpeedCoupling::ARM:
            // The wrist terms index n - 3: an arm of fewer than three axes has no such pairs.
            if (n >= 3) {
                v[2] -= v[1] * c23;
                v[n - 2] -= v[n - 3] * c45;
                v[n - 1] -= v[n - 2] * c56 + v[n - 3] * c46;
            }
            break;
        }
    };
    couple(x);
    couple(y);

    for (int i = 0; i < n; ++i) {
        const Axis& ax = *axes[i];
        const double delta = std::fabs(x[i] - y[i]);
        // A step without positive time is infinitely fast unless nothing moves.
        double w;
        if (dt > 0.0)
            w = radToDeg(delta) / dt;
        else
            w = delta > 0.0 ? std::numeric_limits<double>::infinity() : delta;
        const double limit = ax.RatedVel * ax.MaxRotSpeed;
        // Written negated so that a not-a-number speed fails instead of passing.
        if (!(w - limit <= margin * limit)) {
            if (scale) *scale = (w / ax.RatedVel) * ax.MaxRotSpeed;
            return SPEED_AXIS_OVERLIMIT + static_cast<uint32_t>(i);
        }
    }
    return SPEED_NOOVERLIMIT;
}
