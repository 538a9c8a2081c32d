#pragma once
// One joint of a kinematic model: link parameters, limits and directions, fixed once built.
#include <cstdint>

// The parameters of one axis as the robot file gives them (angles in radians, lengths in mm).
struct AxisParam {
    int axisNum = 0;
    double alpha = 0.0;
    double a = 0.0;
    double theta = 0.0;
    double d = 0.0;
    double PosSWLimit = 0.0;
    double NegSWLimit = 0.0;
    double RatedVel = 0.0;
    double DeRatedVel = 0.0;
    double MaxAcc = 0.0;
    double MaxDecel = 0.0;
    double MaxRotSpeed = 0.0;
    double MaxDeRotSpeed = 0.0;
    double RatedRotSpeed = 0.0;
    double RatedDeRotSpeed = 0.0;
    int32_t AxisDirection = 1;
    int32_t Direction = 1;
};

class Axis {
public:
    explicit Axis(const AxisParam& p);
    virtual ~Axis();

    const int axisNum;
    const double alpha;
    const double a;
    const double theta;
    const double d;
    const double PosSWLimit;
    const double NegSWLimit;
    const double RatedVel;
    const double DeRatedVel;
    const double MaxAcc;
    const double MaxDecel;
    const double MaxRotSpeed;
    const double MaxDeRotSpeed;
    const double RatedRotSpeed;
    const double RatedDeRotSpeed;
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
