/*
 * Rounds the corner between the segment just committed and the one before it by turning
 * acceleration ratios into point counts, fitting those counts to the points that exist and
 * replacing what is cut with a planned transition. The main routine picks the two slots, measures
 * how far the output has got and then either edits the previous segment in place or builds the
 * result on a copy that is published last. The motion cycle may be reading the ring meanwhile, so
 * on the copy path the output position is checked again before the transition is planned. A flag
 * on the robot marks the time in which this runs.
 */
#include "sync/sync_blend.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/circle_center.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "motion/blend_geometry.h"
#include "motion/motion_calc_blend.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace {

constexpr int SYNC_RING = SEGMENT_RING_SIZE;
// Points kept between the output and a blend into the segment being output.
constexpr int SYNC_OUTPUT_MARGIN = 100;
// Points the cycle may still output between the check before publishing a copy and its swap.
constexpr int SYNC_SWAP_MARGIN = 5;

// A count from a floating-point quotient, truncated; 0 for one that is no count at all.
int syncCount(double v) { return std::isfinite(v) && std::fabs(v) < 1e9 ? static_cast<int>(v) : 0; }

// Guards the divisors of the cut formulas, where zero or a non-finite value would leave no
// meaningful count.
bool syncRatioUsable(double v) { return std::isfinite(v) && v != 0.0; }

// Collects sample k of count neighbouring axes. The robot axes start at from = 0 and the external
// axes follow them in the same segment.
JointVector syncPointAt(const MotionSegment& seg, std::size_t k, int from, int count)
{
    JointVector q(count);
    for (int i = 0; i < count; ++i) q[i] = seg.queues[static_cast<std::size_t>(from + i)]->at(k);
    return q;
}

double syncAngleDeg(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    const double la = a.norm(), lb = b.norm();
    // The negated test also catches a NaN length. 180 is the value of a path that goes straight
    // on.
    if (!(la > 0.0) || !(lb > 0.0)) return 180.0;
    // Rounding can push the cosine of parallel vectors just past 1, where acos returns NaN, hence
    // the clamp.
    return std::acos(std::max(-1.0, std::min(1.0, a.dot(b) / (la * lb)))) * DEG_PER_RAD;
}

// The direction at a blend end: into the corner for the incoming move, back towards it for the
// outgoing one. neighbour is the point next to the end away from the corner (joint moves).
Eigen::Vector3d syncDirection(int shape, const std::array<JointVector, 3>& arc, RobotModelProxy& lib,
                              const Eigen::Vector3d& corner, const Eigen::Vector3d& at, const JointVector& neighbour)
{
    Eigen::Vector3d chord = blendUnit(corner - at);
    if (shape == static_cast<int>(SyncShape::ARC)) return blendArcDirection(arc, at, corner, chord);
    // A joint move has no straight tool path, so its tangent comes from two adjacent points. R2
    // lies before R1 and R4 after R3, so at - f points towards the corner on both sides; the chord
    // serves when the neighbour has no tool point.
    if (shape == static_cast<int>(SyncShape::JOINT)) {
        bool ok = false;
        const Eigen::Vector3d f = blendToolPoint(lib, neighbour, ok);
        if (!ok) return chord;
        return blendUnit(at - f);
    }
    return chord;
}

// Spreads 210 ms per PL level over the cycle time: a 4 ms cycle gives 210 / 4 = 52 points. A cycle
// that rounds to 0 ms would divide by zero and gets 210 instead.
int blendPointsPerLevel(const Robot& robot)
{
    const int cycleMs = static_cast<int>(std::lround(robot.cycleSec() * 1000.0));
    return cycleMs > 0 ? 210 / cycleMs : 210;
}

// The axis with the smallest acceleration decides: limits of 200 and 500 give 1 / 200 = 0.005.
// Zero limits are skipped, and without a model or a non-zero limit the result is 0, which makes
// both cuts 0 but still usable.
double largestReciprocal(const RobotModel* model, bool joint)
{
    if (!model) return 0.0;
    if (!joint) {
        const double a = std::fabs(model->maxAcc());
        return a > 0.0 ? 1.0 / a : 0.0;
    }
    double best = 0.0;
    for (int i = 0; i < model->axisCount(); ++i) {
        const double a = std::fabs(model->axisAt(i)->MaxAcc);
        if (a > 0.0) best = std::max(best, 1.0 / a);
    }
    return best;
}

}  // namespace

// The new move's acc / speed is taken relative to the Cartesian limits. With pl 2, factor 52,
// cartAccRecip 0.5 and prevScale 1, prev is 52; an acc / speed of 4 against a limit ratio of 2
// gives ratio 2 and fresh 26.
SyncBlendCuts syncPathCuts(int pl, int factor, double cartAccRecip, double prevScale, double speed, double acc,
                           double maxCartAcc, double maxCartSpeed)
{
    SyncBlendCuts c;
    if (!syncRatioUsable(prevScale) || !syncRatioUsable(speed) || !syncRatioUsable(maxCartSpeed)) return c;
    const double limitRatio = maxCartAcc / maxCartSpeed;
    const double ratio = (acc / speed) / limitRatio;
    if (!syncRatioUsable(limitRatio) || !syncRatioUsable(ratio)) return c;
    const double k = static_cast<double>(pl) * factor;
    c.prev = syncCount(k * cartAccRecip / prevScale);
    c.fresh = syncCount(k * cartAccRecip / ratio);
    c.usable = true;
    return c;
}

// Here acc / speed is used as it is, without relating it to limits. With pl 3, factor 52 and
// jointAccRecip 0.5, k is 78; prevScale 2 gives prev 39, and acc / speed 4 gives 19.5, truncated
// to 19.
SyncBlendCuts syncJointCuts(int pl, int factor, double jointAccRecip, double prevScale, double speed, double acc)
{
    SyncBlendCuts c;
    if (!syncRatioUsable(prevScale) || !syncRatioUsable(speed)) return c;
    const double ratio = acc / speed;
    if (!syncRatioUsable(ratio)) return c;
    const double k = static_cast<double>(pl) * factor * jointAccRecip;
    c.prev = syncCount(k / prevScale);
    c.fresh = syncCount(k / ratio);
    c.usable = true;
    return c;
}

SyncBlendRoom syncBlendRoom(const SyncBlendCuts& cuts, int L, int newSize, bool newIsRead)
{
    SyncBlendRoom room;
    if (!cuts.usable) return room;
    if (L <= 9 || newIsRead) {
        room.tooShort = true;
        return room;
    }
    // At least 10 points of L stay uncut when the wanted cut does not fit: L = 50 with cuts.prev =
    // 45 gives 40.
    room.cutPrev = L > cuts.prev + 9 ? cuts.prev : L - 10;
    room.cutNew = cuts.fresh;
    // Keeps the cut below half of the new segment, leaving its other half for a blend at its far
    // end. 40 points with a wanted cut of 30 give 15; very short segments go negative here and are
    // raised to 0 below.
    if (2 * room.cutNew + 10 > newSize) room.cutNew = newSize / 2 - 5;
    room.cutPrev = std::max(room.cutPrev, 0);
    room.cutNew = std::max(room.cutNew, 0);
    // The transition reads two points at the new segment's cut start.
    if (newSize < room.cutNew + 3) {
        room.tooShort = true;
        return room;
    }
    room.blend = true;
    return room;
}

bool syncBlendOnCopy(int queued, int readLeft, bool prevIsRead)
{
    return prevIsRead || queued == 2 || (queued == 3 && readLeft <= 19);
}

SyncBlendResult blendSyncWithPrevious(Robot& robot, const JointVector& corner, const char* kind, bool joint,
                                      double speed, double acc)
{
    RobotModelProxy* lib = motionLibrary(robot);
    IRobotJob* job = robot.jobLink();
    if (!lib || !job) return SyncBlendResult::NONE;
    SegmentRing& ring = robot.segmentRing();
    const int w = robot.writeIndex();
    // The ring size is added before the modulo so that a write index of 0 or 1 wraps to the last
    // slots instead of going negative.
    const int prev = (w + SYNC_RING - 2) % SYNC_RING, fresh = (w + SYNC_RING - 1) % SYNC_RING;
    MotionSegment& prevSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(prev)];
    MotionSegment& newSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(fresh)];
    JobRunState& rs = job->mutableJobRunState();
    // Cuts and transition pair the axes by index, so segments with different axis counts cannot be
    // joined.
    if (prevSeg.axisCount() != newSeg.axisCount()) {
        rs.plLevel = 0;
        return SyncBlendResult::NONE;
    }
    const int pl = rs.plLevel.load();
    if (pl < 1) return SyncBlendResult::NONE;
    const int q = robot.semValue(semAglSeqPtrInfo);
    const int readIdx = robot.readIndex();
    const MotionSegment& readSeg = ring.Snap_AglSeqPtr[static_cast<std::size_t>(readIdx)];
    log_i("robotCacl", "%s PL=%d, sem=%d, size=%d,%d,%d,%d", kind, pl, q, static_cast<int>(readSeg.length()),
          static_cast<int>(prevSeg.length()), static_cast<int>(newSeg.length()),
          static_cast<int>(robot.getBufferedPointNum()));
    if (q <= 1) return SyncBlendResult::NONE;
    if (rs.stopRequest.load() && !robot.checkBufferedPointsOverLimit(true)) return SyncBlendResult::NONE;

    const RobotModel* model = lib->getRobotModel().get();
    const double recip = largestReciprocal(model, joint);
    const double prevScale = rs.blendValue.load();
    const int factor = blendPointsPerLevel(robot);
    const SyncBlendCuts cuts =
        joint ? syncJointCuts(pl, factor, recip, prevScale, speed, acc)
              : syncPathCuts(pl, factor, recip, prevScale, speed, acc, rs.maxCartAcc.load(), rs.maxCartSpeed.load());
    if (!cuts.usable) return SyncBlendResult::NONE;

    robot.blendInProgress.store(true);
    // Clears the flag in its destructor, so each of the early returns below leaves it reset.
    struct Done {
        Robot& r;
        ~Done() { r.blendInProgress.store(false); }
    } done{robot};

    const bool prevIsRead = readIdx == prev;
    // The read slot's own length: the cycle refreshes sumNum only at its next step, and a
    // segment planned just before this one may not have been counted yet (it read 0).
    const int readLeft = static_cast<int>(readSeg.length()) - robot.popNum.load();
    const bool onCopy = syncBlendOnCopy(q, readLeft, prevIsRead);
    // With 500 points and 300 already output, readLeft is 200 and L is 100. The cut is then at
    // most 90, so the transition starts at index 409, well ahead of the output.
    const int L = prevIsRead ? readLeft - SYNC_OUTPUT_MARGIN : static_cast<int>(prevSeg.length());
    const SyncBlendRoom room = syncBlendRoom(cuts, L, static_cast<int>(newSeg.length()), readIdx == fresh);
    if (room.tooShort) return SyncBlendResult::TOO_SHORT;
    if (!room.blend) return SyncBlendResult::NONE;

    MotionSegment& target = onCopy ? ring.blendSegments[static_cast<std::size_t>(prev)] : prevSeg;
    if (onCopy) {
        if (!copyPointSet(prevSeg.queues, target.queues)) return SyncBlendResult::NONE;
        log_i("robotCacl", "%s pl  curInstr=%d, seqSize=%d, seqLen=%d", kind, prev, target.axisCount(),
              static_cast<int>(target.length()));
    }
    const int n = target.axisCount();
    const int nr = std::min(robot.robotAxisNum(), n);
    const int ne = n - nr;
    const std::size_t len = target.length();
    // Two points must remain before the cut, otherwise i1 - 1 would wrap around as an unsigned
    // index. For len = 200 and cutPrev = 40, i1 is 159 and R2 is read at 158.
    if (len < static_cast<std::size_t>(room.cutPrev) + 2) return SyncBlendResult::NONE;
    // R1/E1 is the last point the cut leaves, R2/E2 the one before; the previous segment ends on
    // R2 and the transition starts on R1. R3/E3 is the first point after the new cut, R4/E4 the
    // next, on which the new segment then starts.
    const std::size_t i1 = len - static_cast<std::size_t>(room.cutPrev) - 1;
    const std::size_t i3 = static_cast<std::size_t>(room.cutNew);
    const JointVector R1 = syncPointAt(target, i1, 0, nr), E1 = syncPointAt(target, i1, nr, ne);
    const JointVector R2 = syncPointAt(target, i1 - 1, 0, nr), E2 = syncPointAt(target, i1 - 1, nr, ne);
    const JointVector R3 = syncPointAt(newSeg, i3, 0, nr), E3 = syncPointAt(newSeg, i3, nr, ne);
    const JointVector R4 = syncPointAt(newSeg, i3 + 1, 0, nr), E4 = syncPointAt(newSeg, i3 + 1, nr, ne);

    JointVector cornerRobot(nr);
    for (int i = 0; i < nr && i < corner.size(); ++i) cornerRobot[i] = corner[i];
    bool okK = false, okP = false, okX = false;
    const Eigen::Vector3d K = blendToolPoint(*lib, cornerRobot, okK);
    const Eigen::Vector3d P = blendToolPoint(*lib, R1, okP);
    const Eigen::Vector3d X = blendToolPoint(*lib, R3, okX);
    const Eigen::Vector3d dIn = syncDirection(rs.lastMoveShape.load(), robot.prevArcPoints, *lib, K, P, R2);
    const Eigen::Vector3d dOut = syncDirection(rs.moveShape.load(), robot.arcPoints, *lib, K, X, R4);
    // Both point towards the corner: a path that goes straight on has them opposite (180).
    robot.blendAngle = (okK && okP && okX) ? syncAngleDeg(dIn, dOut) : 180.0;
    JointVector C1(3), C2(3);
    // Control points of the transition: on a straight path C1 lies 60 % of the way from P to the
    // corner and C2 halfway from X to it.
    for (int i = 0; i < 3; ++i) {
        C1[i] = P[i] + 0.6 * (K - P).norm() * dIn[i];
        C2[i] = X[i] + 0.5 * (K - X).norm() * dOut[i];
    }

    if (onCopy) {
        // Published only while the output is still before the transition's start.
        if (robot.readIndex() == prev && robot.popNum.load() + SYNC_SWAP_MARGIN >= static_cast<int>(i1))
            return SyncBlendResult::NONE;
        // Besides prev, only the slot directly before it may be in output. Any other read index
        // means that the output is not where the copy was planned for.
        if (robot.readIndex() != prev && robot.readIndex() != (prev + SYNC_RING - 1) % SYNC_RING)
            return SyncBlendResult::NONE;
    }
    // Planned aside: a refused transition leaves both segments as planned.
    AxisPointSet transition;
    resetPointSet(transition, n);
    const uint32_t st = lib->calcSyncFlybyInterp(R1, R2, E1, E2, C1, C2, R3, R4, E3, E4, robot.cycleSec(),
                                                 robot.blendAngle, pl, (room.cutPrev + room.cutNew) / 2, transition);
    if (st != RBTINTERF_NO_ERROR || transition.empty() || transition[0]->empty()) {
        log_i("robotCacl", "%s pl transition refused %x", kind, st);
        return SyncBlendResult::NONE;
    }
    const std::size_t count = transition[0]->size();
    // Keeps indices 0 to i1 - 1; the transition's own points then take over from i1.
    for (auto& qu : target.queues) qu->truncate(i1);
    for (int i = 0; i < n; ++i) {
        PointQueue& dst = *target.queues[static_cast<std::size_t>(i)];
        const PointQueue& src = *transition[static_cast<std::size_t>(i)];
        for (std::size_t k = 0; k < count && k < src.size(); ++k) dst.push_back(src.at(k));
    }
    // In place, the new segment loses its first i3 + 1 points here. On the copy path that count is
    // handed to the publishing call instead, and a failure there is reported as no blend.
    if (!onCopy) {
        for (auto& qu : newSeg.queues) qu->dropFront(i3 + 1);
        return SyncBlendResult::BLENDED;
    }
    return publishBlendCopy(robot, prev, i1, i3 + 1, kind) ? SyncBlendResult::BLENDED : SyncBlendResult::NONE;
}
