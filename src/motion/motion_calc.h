#pragma once
// The motion calculations of joint and linear moves: one call plans one motion instruction
// or teach move into the robot's segment ring and hands it to the bus cycle. They run in
// the short-lived calculation task, one per robot at a time, between the job side taking a
// free-slot token and waiting for the calculation-done semaphore; every exit posts that
// semaphore once, and every failure but an abandoned plan returns the slot token.
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "interpolation/motion_request.h"

class Robot;

// The calculation tasks wait in real time, whatever clock the process has installed.
inline void usleepMs(int ms) { usleep(static_cast<useconds_t>(ms) * 1000u); }

constexpr uint32_t CALC_NO_MOTION_LIBRARY = 0xE0060001u;
constexpr uint32_t CALC_NOTHING_TO_MOVE = 0xE0060003u;
constexpr uint32_t CALC_SERVO_NOT_ENABLED = 0xE0050003u;
constexpr uint32_t CALC_TEACH_STEP_REFUSED = 0xE0070004u;

// Text of a motion-calculation result for logs, or of an interpolation or kinematics result
// it passes through; never null (see kinStatusText).
const char* motionCalcStatusText(uint32_t code);

// What a motion calculation is told of the controller rather than reading it itself.
struct MotionCalcContext {
    // The controller is in teach mode: the move is one step, returned from only once the cycle
    // has output it.
    bool teachMode = false;
};

// The robot's control cycle and interpolation method into request, as a launcher fills them
// in once it knows the robot.
void setRobotTiming(MotionRequest& request, const Robot& robot);

// MOVJ to request.target in any of its coordinate types; limits in percent of the axes' rated
// values.
uint32_t MC_MoveDirectAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);

// MOVL: the tool centre point on a straight line to request.target; path limits in mm/s and
// the orientation set of the move.
uint32_t MC_MoveLinearAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);

// --- Arc and spline moves ---

// MOVC, MOVCA: an arc from the start through aux to request.target (both in request.coordType),
// with fullCircle the whole circle back to the start (circleMode: its orientation). Points
// that form no arc move on a line to the target, queued only once every earlier move has
// run out, with the warning 0x2622 and INTERP_NO_ARC.
uint32_t MC_MoveCircularAbsolute(Robot& robot, const JointVector& aux, const MotionRequest& request, bool fullCircle,
                                 int circleMode, const MotionCalcContext& context);

// The points of a spline: one row per point of SPLINE_POINT_COLUMNS values: seven position
// values, the coordinate type, and the angle unit (0 degrees, else radians).
constexpr int SPLINE_POINT_COLUMNS = 9;
struct SplinePointMatrix {
    std::vector<double> data;  // row-major
    int cols = SPLINE_POINT_COLUMNS;
    int rows = 0;
};

// MOVS: one spline through the points (the start put in front unless the first point is
// it; consecutive equal points dropped) at request.limits.speed; request.config is the last
// point's. Never blended with the move before it.
uint32_t MC_MoveSpline(Robot& robot, const SplinePointMatrix& points, const MotionRequest& request,
                       const MotionCalcContext& context);

// --- Streamed moves ---

// One piece of a move through a stream of timed points: from origin (joint degrees, one per
// robot axis) to target (joint values, coordType 0, or a pose, 1 base, 2 tool, 3 user frame)
// in durationMs, with the given joint speeds and accelerations at both ends. No same-position
// test: a duration under one cycle skips the point (line done, 0x2621, CALC_NOTHING_TO_MOVE).
// A planner that stores no point counts as failed (PLAN_TOO_FEW_POINTS).
struct ContinueMove {
    JointVector target, origin;
    JointVector targetSpeeds, originSpeeds;
    JointVector targetAccs, originAccs;
    int coordType = 0;
    double durationMs = 0.0;
};
uint32_t MC_MoveContinue(Robot& robot, const ContinueMove& move, const MotionCalcContext& context);
