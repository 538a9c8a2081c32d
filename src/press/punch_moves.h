#pragma once
// The speeds of a press-tending move: a linear move accelerates and decelerates with a tenth
// of its speed, kept within 10 to 100 percent; a joint move with its speed.
namespace press {

struct PunchMoveSpeeds {
    double v;
    double a;
    double d;
};

PunchMoveSpeeds punchMoveSpeeds(bool linear, unsigned speed);

}  // namespace press
