#pragma once
// The trajectory interpolator of one robot model: joint and straight-line moves, one point per
// axis and control cycle into the per-axis point queues. Keeps nothing between calls but the
// model; every plan starts from its arguments.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"

class RobotModel;
struct WeaveParams;

// The three joint points (axis units) on each side of a blend: A the last kept before it, B and
// C one and two cycles earlier; D the first kept after it, E and F one and two cycles later.
struct FlybyEnds {
    JointVector A, B, C, D, E, F;
};

// Spline point matrices beyond this many points are refused before anything is allocated.
constexpr long MAX_SPLINE_POINTS = 100000;
// The spline's control-point system has no solution (a zero pivot).
constexpr uint32_t PLAN_SINGULAR_SPLINE = 0xE002000Du;

class Interpolation : public InterpMath {
public:
    explicit Interpolation(std::shared_ptr<RobotModel> model);
    ~Interpolation() override;

    const std::shared_ptr<RobotModel>& getModel() const { return model; }

    // Straight line of the tool centre point (MOVL) from start to request.target (a base-frame
    // pose); request.coordType is not read. With start.appendToBuffers unset the queues start
    // anew, else the points go behind those already in buffers (which must hold one queue per
    // axis). poses, when given, receives the pose of every stored point.
    uint32_t calcLineInterp(const MotionRequest& request, const PathStart& start, AxisPointSet& buffers,
                            std::deque<JointVector>* poses = nullptr);

    // Point-to-point move in joint space (MOVJ) from start to request.target (joints, in the
    // axes' units, degrees); request.limits are percent of the axes' rated values (jerk not used),
    // request.coordType and request.config are not read. All axes start and arrive together.
    uint32_t calcJointInterp(const MotionRequest& request, const JointStart& start, AxisPointSet& buffers);

    // Arc from start through mid to request.target (base-frame poses), or with fullCircle the
    // whole circle through the three back to the start; circleMode 0 keeps the start
    // orientation, 1 carries the tool round without its turn about its own axis, 2 turns it
    // rigidly. Points that form no arc give a line to the target and INTERP_NO_ARC once it
    // is planned. The queues start anew.
    uint32_t calcCircleInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                              bool fullCircle, int circleMode, AxisPointSet& buffers,
                              std::deque<JointVector>* poses = nullptr);
    // True when start, mid and end are far enough apart and off one line to span an arc.
    static bool isUsableArc(const JointVector& start, const JointVector& mid, const JointVector& end);

    // The laser hole around the start pose (base frame): a half-circle lead-in of radius / 2 from
    // the centre through (r/2, r/2, 0) of the start frame to (r, 0, 0), then the circle of the
    // radius from there through (0, -r, 0), once round and on by overlap (mm of arc), ending at
    // rest; the start orientation throughout. mode is the ramp kind (0 quintic, 1 constant
    // acceleration). INTERP_NO_ARC for a radius too small to span the lead-in; the queues start
    // anew.
    uint32_t calcLaserCircleInterp(const JointVector& startPose, const JointVector& startJointsRad, double radius,
                                   double overlap, double cycle, double speed, double acc, double dec, int mode,
                                   AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);

    // The saddle seam of the model's pipe-intersection workpiece from start.pose past mid to
    // request.target (base-frame poses): the angle about the branch axis sweeps from the start's
    // through the mid's to the end's, the path speed holding on the start's distance from the
    // axis; orientation a quadratic blend of the three. The start's offset from the seam turns
    // with the seam frame. endJointsRad receives the last joints on success; the queues start anew.
    uint32_t calcCylinderWeldingInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                                       JointVector& endJointsRad, AxisPointSet& buffers,
                                       std::deque<JointVector>* poses = nullptr);

    // A straight weld from start to request.target (base-frame poses) with the weave laid
    // across the seam; the queues start anew (start.appendToBuffers, speed and acc are not
    // read). Speeds run at 98 %; a move of 0.2 mm or less only turns the tool, paced by the
    // joint that turns most. The stop-and-dwell weave repeats the standing points, in poses too.
    uint32_t calcLineWeldingInterp(const MotionRequest& request, const PathStart& start, const WeaveParams& weave,
                                   AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);
    // The same on the arc from start through mid to request.target, or with fullCircle the whole
    // circle (circleMode as calcCircleInterp); points that form no arc give the straight weld
    // to the target and INTERP_NO_ARC once it is planned.
    uint32_t calcArcWeldingInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                                  bool fullCircle, int circleMode, const WeaveParams& weave, AxisPointSet& buffers,
                                  std::deque<JointVector>* poses = nullptr);

    // Cubic spline through the taught joints (one row per axis, one column per point,
    // radians), chord-length parameters of the tool positions, zero end tangents; run at a
    // constant parameter rate so the tool covers the taught polyline at speed.
    uint32_t calcSplineInterp(const Eigen::MatrixXd& taught, double speed, double cycle, AxisPointSet& buffers);
    // Length of the tool polyline through the taught points / scale; status, when given,
    // receives a forward-kinematics failure (length 0 then).
    double calcSplinePathLength(const Eigen::MatrixXd& taught, double scale, uint32_t* status = nullptr) const;
    // Knots (point count + 6) and control points (one column each, point count + 2).
    uint32_t calcSplineControlPoints(const Eigen::MatrixXd& taught, std::vector<double>& knots,
                                     Eigen::MatrixXd& control) const;
    static std::size_t findKnotSpan(double u, const std::vector<double>& knots);
    static void calcBasisFuns(std::size_t span, double u, const std::vector<double>& knots, double N[4]);
    static void calcSplinePoint(const std::vector<double>& knots, const Eigen::MatrixXd& control, double u,
                                JointVector& out);

    // One piece of a continuous move (see ContinuePiece), appended behind the contents of
    // buffers (one queue per axis; nothing is resized): trunc(duration / cycle) points, the
    // start not among them, each passing the checks of a joint move's points. A duration
    // under one cycle gives INTERP_NOTHING_TO_MOVE; a non-finite or overlong one, or a
    // non-finite value, is refused (INTERP_PROFILE_OR_SIZE) before any point is stored.
    uint32_t calcContinueInterp(const ContinuePiece& piece, AxisPointSet& buffers);

    // The transition from ends.A to ends.D in joint space, appended to buffers (one queue per
    // axis): requestedCount cycles, capped by what pl allows, then D itself. Tests nothing.
    uint32_t calcFlybyInterp(const FlybyEnds& ends, double cycle, int pl, int requestedCount, AxisPointSet& buffers);

private:
    std::shared_ptr<RobotModel> model;
};
