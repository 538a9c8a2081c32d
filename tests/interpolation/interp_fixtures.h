#pragma once
// Robots and helpers shared by the interpolation tests: a six-axis industrial arm built
// through the robot-model factory, and checks over planned point sets.
#include <cmath>
#include <memory>
#include <vector>

#include "interpolation/axis_point_set.h"
#include "interpolation/motion_request.h"
#include "interpolation/robot_model_param.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/joint_vector.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"
#include "kinematics/robot_type.h"

namespace interptest {

constexpr double DEG = KIN_PI / 180.0;

struct AxisLimits {
    double limitDeg = 180.0;
    double ratedVel = 180.0;  // degrees per second
    double maxAcc = 2.0;  // acceleration = maxAcc * ratedVel
    double maxDecel = -2.0;
    double maxRotSpeed = 1.0;
};

inline AxisParam axisParam(int id, double alphaDeg, double a, double thetaDeg, double d, const AxisLimits& lim)
{
    AxisParam p;
    p.axisNum = id;
    p.alpha = alphaDeg * DEG;
    p.a = a;
    p.theta = thetaDeg * DEG;
    p.d = d;
    p.PosSWLimit = lim.limitDeg;
    p.NegSWLimit = -lim.limitDeg;
    p.RatedVel = lim.ratedVel;
    p.DeRatedVel = -lim.ratedVel;
    p.MaxAcc = lim.maxAcc;
    p.MaxDecel = lim.maxDecel;
    p.MaxRotSpeed = lim.maxRotSpeed;
    p.MaxDeRotSpeed = lim.maxRotSpeed;
    p.RatedRotSpeed = 3000.0;
    p.RatedDeRotSpeed = -3000.0;
    return p;
}

// A mid-size six-axis arm; limits per axis may be overridden.
inline RobotModelParam industrialParam(std::vector<AxisLimits> limits = {})
{
    limits.resize(6);
    static const double dh[6][4] = {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0},
                                    {90, 0, 0, 640},   {-90, 0, 90, 0}, {0, 0, 0, 100}};
    RobotModelParam p;
    p.totalAxisCount = 6;
    p.robotAxisCount = 6;
    p.syncAxisCount = 0;
    p.robotType = R_GENERAL_6S;
    p.name = "Robot_A";
    p.eulerAngle = "XYZ";
    p.maxVel = 1000.0;
    p.maxAcc = 4.0;  // ratios to maxVel, as the model file gives them
    p.maxDec = -4.0;
    p.maxJerk = 10000.0;
    for (int i = 0; i < 6; ++i)
        p.axes.push_back(axisParam(i + 1, dh[i][0], dh[i][1], dh[i][2], dh[i][3], limits[static_cast<std::size_t>(i)]));
    return p;
}

inline std::shared_ptr<RobotModelProxy> makeProxy(const RobotModelParam& p = industrialParam())
{
    std::shared_ptr<RobotModelProxy> proxy;
    if (createRobotModelProxy(p, proxy) != 0) return nullptr;
    return proxy;
}

inline JointVector degrees(std::initializer_list<double> v)
{
    JointVector q(v);
    for (double& x : q) x *= DEG;
    return q;
}

// Joint angles (degrees) of a start pose away from the wrist singularity.
inline const JointVector START_DEG{0, 10, -10, 0, 40, 0};

inline std::size_t pointCount(const AxisPointSet& set) { return set.empty() ? 0 : set[0]->size(); }

// Joint point k of the set (axis units).
inline JointVector pointAt(const AxisPointSet& set, std::size_t k)
{
    JointVector q(static_cast<int>(set.size()));
    for (std::size_t i = 0; i < set.size(); ++i) q[static_cast<int>(i)] = set[i]->at(k);
    return q;
}

inline bool equalLengths(const AxisPointSet& set)
{
    for (const auto& q : set)
        if (q->size() != set[0]->size()) return false;
    return true;
}

// A move to target as the tests plan it (joints for the joint planner, a pose for the line):
// no jerk, no orientation set.
inline MotionRequest moveRequest(const JointVector& target, double cycleSec, double speed, double acc, double dec,
                                 int profileKind = PROFILE_QUINTIC)
{
    MotionRequest r;
    r.target = target;
    r.limits = MotionLimits{speed, acc, dec, 0.0};
    r.cycleSec = cycleSec;
    r.profileKind = profileKind;
    return r;
}

}  // namespace interptest
