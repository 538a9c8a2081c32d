#pragma once
// The limits of one axis: the kinematic model's axes and the robot's joint parameters keep
// the same ten, in this order.

struct AxisLimitSet {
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
};
