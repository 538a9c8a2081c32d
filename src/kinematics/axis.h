#pragma once
// One joint of a kinematic model: link parameters, limits and directions, fixed once built.
#include <cstdint>

#include "kinematics/axis_limit_set.h"

// The parameters of one axis as the robot file gives them (angles in radians, lengths in mm).
struct AxisParam : AxisLimitSet {
    int axisNum = 0;
    double alpha = 0.0;
    double a = 0.0;
    double theta = 0.0;
    double d = 0.0;
    int32_t AxisDirection = 1;
    int32_t Direction = 1;
};

// Its limits are those of the parameters it is built from.
class Axis : public AxisLimitSet {
public:
    explicit Axis(const AxisParam& p);
    virtual ~Axis();

    const int axisNum;
    const double alpha;
    const double a;
    const double theta;
    const double d;
    const int32_t AxisDirection;
    const int32_t Direction;

    // Cached because every forward-kinematics link needs them.
    double cosAlpha() const { return m_cosAlpha; }
    double sinAlpha() const { return m_sinAlpha; }
    // Twists of 0, +-90 and 180 degrees make the link product sparse.
    enum Twist { TWIST_GENERAL, TWIST_ZERO, TWIST_PLUS_90, TWIST_MINUS_90, TWIST_HALF_TURN };
    Twist twist() const { return m_twist; }

private:
    double m_cosAlpha;
    double m_sinAlpha;
    Twist m_twist;
};
