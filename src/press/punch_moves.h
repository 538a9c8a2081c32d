#pragma once
// The speeds of a press-tending move: a linear move accelerates and decelerates with a tenth
// of its speed, kept within 10 to 100 percent; a joint move with its speed. And the speeds
// of the move that takes the robot out of a press.
namespace press {

struct PunchMoveSpeeds {
    double v;
    double a;
    double d;
};

PunchMoveSpeeds punchMoveSpeeds(bool linear, unsigned speed);

// The acceleration-to-speed ratio a move leaves on the job for the blending of the next one,
// as a joint or linear move instruction leaves it: a / v, or for a linear move its
// acceleration in mm/s^2 (a percent of maxCartSpeed) over v. 0 for a speed of 0.
double punchAccRatio(bool linear, double v, double a, double maxCartSpeed);

// The escape move's speed in percent: at least 1, at most 100.
unsigned escapeSpeedPercent(unsigned setting);

// The linear escape speed (mm/s) over a distance d (mm): the highest speed a move that
// accelerates over half the way and brakes over the other half reaches, sqrt(d * maxAcc)
// with maxAcc in mm/s^2, but at most maxVel (mm/s). Never negative.
double escapeLinearVelocity(double d, double maxAcc, double maxVel);
// The linear escape move's velocity: escapeLinearVelocity, but where that is below 1 mm/s (the
// robot at the safe position already, or no acceleration limit) maxVel, since the distance
// limits nothing there and a speed near 0 would crawl at the planner's floor; 100 when maxVel
// is not set either.
double escapeMoveVelocity(double d, double maxAcc, double maxVel);

}  // namespace press
