#pragma once
// What a motion instruction asks of the planners, built once where the instruction is launched
// and handed unchanged down to the planner, which reads nothing else of the controller; and
// where a planned path move begins. Every path planner (line, and arc and spline to come)
// takes the same pair.
#include "interpolation/interp_math.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"

// Speed, acceleration, deceleration and jerk of one motion, in the unit of the move they
// belong to (see MotionRequest).
struct MotionLimits {
    double speed = 0.0;
    double acc = 0.0;
    double dec = 0.0;
    double jerk = 0.0;
};

struct MotionRequest {
    // As the instruction gives it: joint values (degrees; coordType 0) or a pose (x y z mm,
    // A B C rad, plus the seventh value for arms of more than six axes) in base (1), tool (2)
    // or user (3) coordinates. A planner takes it as a base-frame pose.
    JointVector target;
    int coordType = 0;
    // A joint move: percent of the axes' rated values (jerk not used). A path move: mm/s,
    // mm/s^2, mm/s^3 along the path.
    MotionLimits limits;
    // The orientation set of a path move; accepted and not used by the straight line.
    MotionLimits orientation;
    IkConfig config;
    double cycleSec = 0.0;
    // PROFILE_QUINTIC or PROFILE_CONST_ACC: the robot's interpolation method.
    int profileKind = PROFILE_QUINTIC;
};

// Where a joint move begins: the joints (degrees) with their speeds and accelerations there
// (empty or short: zero), into fresh queues or behind the points already queued.
struct JointStart {
    JointVector joints;
    JointVector speeds;
    JointVector accs;
    bool appendToBuffers = false;
};

// Where a path move begins: from rest into fresh queues, or blended behind the points already
// queued, taking over the speed the path has there.
struct PathStart {
    JointVector pose;  // tool centre point, as MotionRequest::target
    JointVector jointsRad;  // the joints at that pose
    double speed = 0.0;  // along the path, mm/s and mm/s^2
    double acc = 0.0;
    bool appendToBuffers = false;
};

// One piece of a move through a stream of timed points: every axis from start to target in
// durationSec, with the given speeds and accelerations at both ends (axis units per second
// and per second squared). Mode 0 is a fifth-order piece, 1 a constant-acceleration piece
// from the start speed to the end speed (the target then is not reached exactly).
struct ContinuePiece {
    JointVector target, start;
    JointVector endSpeeds, startSpeeds;
    JointVector endAccs, startAccs;
    double cycleSec = 0.0;
    double durationSec = 0.0;
    int mode = 0;
};

// Longest piece a stream may ask for; longer ones, like non-finite ones, are refused before
// any point is stored (streams come from outside the controller).
constexpr double MAX_CONTINUE_PIECE_SEC = 60.0;
