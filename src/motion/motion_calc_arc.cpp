// The circular and spline move calculations in the frame of every motion calculation.
#include <semaphore.h>
#include <unistd.h>

#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_blend.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

using namespace calcframe;

// Plans a move through three Cartesian poses (start, aux, target) and queues it. enterPathMove
// supplies the start both as joint values and as a pose, pointPose converts the two given points,
// and the planner fills a local point set that reaches the ring slot only on success. The result
// is zero for an arc, INTERP_NO_ARC when a line was queued in its place, or a failure code.
uint32_t MC_MoveCircularAbsolute(Robot& robot, const JointVector& aux, const MotionRequest& request, bool fullCircle,
                                 int circleMode, const MotionCalcContext& context)
{
    const int coordType = request.coordType;
    CalcFrame f(robot, context.teachMode);
    JointVector startRad, startPose;
    uint32_t st = enterPathMove(f, request, startRad, startPose);
    if (st != 0) return st;

    // The target is converted only if aux succeeded, so st names the first point that failed. A
    // wrong size and a kinematics error end through different failure paths.
    JointVector auxPose, endPose;
    st = pointPose(f, aux, coordType, auxPose);
    if (st == RBTINTERF_NO_ERROR) st = pointPose(f, request.target, coordType, endPose);
    if (st == INTERP_PROFILE_OR_SIZE) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);

    f.lib->resetInterpolation();
    MotionSegment& slot = robot.beginPlannedSegment();
    AxisPointSet planned;
    // The planner gets a copy whose target is already a pose; queuedMotion below still needs the
    // caller's request for its limits.
    MotionRequest arc = request;
    arc.target = endPose;
    st = f.lib->calcCircleInterp(auxPose, arc, PathStart{startPose, startRad}, fullCircle, circleMode, planned);
    if (st == INTERP_NOTHING_TO_MOVE) {
        log_i("robotCacl", "lRet=%x\n", st);
        return noDisplacement(f, MSG_POINTS_FORM_NO_CIRCLE);
    }
    // INTERP_NO_ARC passes as a success here: the point set then holds a straight line, which is
    // queued like an arc.
    if (st != RBTINTERF_NO_ERROR && st != INTERP_NO_ARC) {
        if (!f.teach) log_i("robotCacl", "11111CANCELCALTASK=%x\n", st);
        return plannerFailure(f, st);
    }
    const bool line = st == INTERP_NO_ARC;
    if (line) {
        log_i("robotCacl", "lRet=%x\n", st);
        // Teach mode skips the wait because queuedMotion returns there before its blending step.
        if (!f.teach) {
            // A line in place of the arc is never blended: it waits until it is the only
            // queued move (its own count).
            while (robot.semValue(semAglSeqPtrInfo) > 1 && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag())
                usleepMs(10);
        }
    }
    storeInSlot(slot, planned);
    // The poses outlive this call: queuedMotion copies them into the robot, where the blends at
    // both ends of the arc take their tangent directions from them.
    ArcKeep keep{{startPose, auxPose, endPose}};
    // The warning runs after the slot is committed, and cancel and stop are read again because
    // either may have been set during the wait above.
    const uint32_t done = queuedMotion(f, "MOVC", PathBlendKind::ARC, &keep, request, [&] {
        if (line && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag())
            sendRobotMessage(robot, MSG_POINTS_FORM_NO_CIRCLE, "robotCacl", false);
    });
    return done == RBTINTERF_NO_ERROR ? st : done;
}

// ---------------------------------------------------------------- spline

uint32_t MC_MoveSpline(Robot& robot, const SplinePointMatrix& points, const MotionRequest& request,
                       const MotionCalcContext& context)
{
    const IkConfig& config = request.config;
    CalcFrame f(robot, context.teachMode);
    if (!motionLibrary(robot)) return enter(f);
    // Checked before enter, so this branch posts both semaphores itself. Three rows are refused
    // and four accepted; the count is that of the given rows, before repeated points are dropped.
    if (points.rows <= 3) {
        robot.interpError.store(true);
        sem_post(robot.ringSem(semCalcDone));
        sem_post(robot.ringSem(semFreeSegments));
        sendRobotMessage(robot, MSG_MOVS_TOO_FEW_POINTS, "robotCacl", false);
        log_e("robotCacl", "机器人%iMOVS输入点个数小于4", robot.robotNum());
        return PLAN_TOO_FEW_POINTS;
    }
    // A matrix whose shape does not match its data is never read.
    const bool shapeOk = points.cols == SPLINE_POINT_COLUMNS && points.rows <= MAX_SPLINE_POINTS &&
                         points.data.size() == static_cast<size_t>(points.rows) * SPLINE_POINT_COLUMNS;
    if (const uint32_t st = enter(f)) return st;
    robot.setHandSystem(f.start);
    // ref is the joint position handed to the inverse kinematics as its reference. It begins at
    // the current axes in radians.
    JointVector start(f.n, 0.0), ref(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) start[i] = ref[i] = f.start[i] * RAD_PER_DEG;
    if (!shapeOk) return rowSizeFailure(f);

    // One column per point and one row per axis, in the order the points were given.
    Eigen::MatrixXd J(f.n, points.rows);
    const double* row = points.data.data();
    for (int r = 0; r < points.rows; ++r, row += SPLINE_POINT_COLUMNS) {
        // Column 7 holds the row's coordinate type and column 8 its unit flag, so joint and
        // Cartesian rows, in degrees or radians, can be mixed in one spline.
        const int coordType = static_cast<int>(row[7]);
        const bool radians = row[8] != 0.0;
        if (r == points.rows - 1) {
            if (!robot.checkMoveHandSystem(coordType, config.words[0], false) ||
                !robot.checkPosCoordMatch(config, coordType))
                return INTERP_PROFILE_OR_SIZE;
        }
        if (coordType == 0) {
            for (int k = 0; k < f.n; ++k)
                J(k, r) =
                    (radians ? row[k] : row[k] * RAD_PER_DEG) * robot.params().robotAxes[static_cast<size_t>(k)].u;
            continue;
        }
        if (coordType < 1 || coordType > 3) return rowSizeFailure(f);
        JointVector pose(f.m, 0.0);
        // The first three values are positions and stay unscaled; from index 3 on they are angles,
        // so 90 becomes about 1.571 unless the row is flagged as radians.
        for (int k = 0; k < f.m; ++k) pose[k] = (k >= 3 && !radians) ? row[k] * RAD_PER_DEG : row[k];
        JointVector base;
        if (!cartesianTarget(f, pose, coordType, base)) return rowSizeFailure(f);
        JointVector out(f.n, 0.0);
        const uint32_t st = f.lib->calcInverseKin_RPY(base, ref, out, config);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
        for (int k = 0; k < f.n; ++k) J(k, r) = out[k];
        // The next Cartesian row is solved with this solution as its reference, so the rows must
        // be handled in path order.
        ref = out;
    }

    const double tol = robot.settings().absolutePosResolution;
    auto differs = [&](const Eigen::VectorXd& a, const Eigen::VectorXd& b) {
        // One axis at or beyond the tolerance is enough. The negated comparison also makes a NaN
        // count as different.
        for (int k = 0; k < f.n; ++k)
            if (!(std::fabs(a[k] - b[k]) < tol)) return true;
        return false;
    };
    Eigen::VectorXd s(f.n);
    for (int k = 0; k < f.n; ++k) s[k] = start[k];
    // The path has to begin where the robot stands, so the start becomes column 0 unless the first
    // point already matches it: four points then give five columns.
    if (differs(J.col(0), s)) {
        Eigen::MatrixXd withStart(f.n, J.cols() + 1);
        withStart.col(0) = s;
        withStart.rightCols(J.cols()) = J;
        J.swap(withStart);
    }
    // Each column is compared with its direct neighbour, so columns A, A, B, B keep indices 0 and
    // 2, while A, B, A keeps all three.
    std::vector<Eigen::Index> keep{0};
    for (Eigen::Index c = 1; c < J.cols(); ++c)
        if (differs(J.col(c), J.col(c - 1))) keep.push_back(c);
    if (static_cast<Eigen::Index>(keep.size()) != J.cols()) {
        Eigen::MatrixXd kept(f.n, static_cast<Eigen::Index>(keep.size()));
        for (size_t c = 0; c < keep.size(); ++c) kept.col(static_cast<Eigen::Index>(c)) = J.col(keep[c]);
        J.swap(kept);
        sendRobotMessage(robot, MSG_MOVS_DUPLICATE_POINTS, "robotCacl", false);
        log_w("robotCacl", "机器人%i发现MOVS输入连续相同点，已经忽略", robot.robotNum());
    }

    MotionSegment& slot = robot.beginPlannedSegment();
    AxisPointSet planned;
    const uint32_t st = f.lib->calcSplineInterp(J, request.limits.speed, robot.cycleSec(), planned);
    // A failed plan may leave no axis queues at all, hence the test before the first one is read.
    const size_t len = planned.empty() ? 0 : planned[0]->size();
    if (st != RBTINTERF_NO_ERROR) {
        if (!f.teach) log_i("debug", "MOVS Snap_AglSeqPtrVirtualTrack size=%d", static_cast<int>(len));
        // Wrist-only points, or a path shorter than a cycle: nothing to move, never an empty
        // slot in the ring.
        if (st == INTERP_NOTHING_TO_MOVE) return noDisplacement(f, MSG_POINTS_TOO_CLOSE);
        return plannerFailure(f, st, /*logResult=*/false);
    }
    storeInSlot(slot, planned);
    if (!f.teach) {
        log_i("debug", "MOVS Snap_AglSeqPtrVirtualTrack size=%d", static_cast<int>(len));
        // Logs at most the first five points, and only with six or more axes, since the format
        // reads planned[0] to planned[5].
        for (size_t k = 0; k < len && k < 5 && planned.size() >= 6; ++k)
            log_i("debug", "MOVS aaaa Snap_pos(%d), originPosACS=%f,%f,%f ,%f,%f,%f  ", static_cast<int>(k),
                  planned[0]->at(k), planned[1]->at(k), planned[2]->at(k), planned[3]->at(k), planned[4]->at(k),
                  planned[5]->at(k));
    }
    // The spline queues without blending.
    return queuedMotion(f, "MOVS", PathBlendKind::NONE, nullptr, request, nullptr);
}
