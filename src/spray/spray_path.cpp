/*
 * Generates the moves of a layered spraying raster from a trajectory's four stored points. The
 * Spray methods fetch trajectory n and shift it to begin at the current pose; after a size check,
 * the plane or space raster computes each layer's poses through the pose maker and hands the moves
 * one by one to a sink, which ends the walk by returning false. Building a list is the same walk
 * with a sink that appends.
 */
#include "spray/spray_path.h"

namespace {

struct SprayLayerPose {
    double v[7];
};

// Moves base by the fraction t along dir, while the angles come unchanged from elements 3 to 5 of
// orient. The seventh value is cleared after the pose maker has run, so whatever it writes there
// is dropped.
SprayLayerPose makeSprayPose(const SprayPoseMaker& pose, const double* base, const double* dir, double t,
                             const double* orient)
{
    double xyz[3];
    for (int k = 0; k < 3; ++k) xyz[k] = base[k] + t * dir[k];
    SprayLayerPose out{};
    pose(xyz, orient + 3, out.v);
    out.v[6] = 0;
    return out;
}

SprayPathPoint sprayLine(const SprayLayerPose& to)
{
    SprayPathPoint p;
    p.moveType = 0;
    for (int k = 0; k < 7; ++k) p.first[k] = to.v[k];
    return p;
}

// For an arc, first is the point passed through and second the end point; a line uses first alone.
SprayPathPoint sprayArc(const SprayLayerPose& via, const SprayLayerPose& to)
{
    SprayPathPoint p;
    p.moveType = 1;
    for (int k = 0; k < 7; ++k) {
        p.first[k] = via.v[k];
        p.second[k] = to.v[k];
    }
    return p;
}

// Straight passes between a start edge from P1 and an end edge from P2 to P3. Kinds 3 and 4 run
// the start edge towards P4, so the edges may differ in length or direction; otherwise both follow
// P2 to P3.
bool planeRaster(const Trajectory& t, const SprayTargetSink& emit, const SprayPoseMaker& pose)
{
    const int L = t.layerNum, A = t.append;
    const double* P1 = t.pos[0];
    const double* P2 = t.pos[1];
    const double* P3 = t.pos[2];
    const double* P4 = t.pos[3];
    double e[3], d[3];
    for (int k = 0; k < 3; ++k) {
        e[k] = P3[k] - P2[k];
        d[k] = (t.kind == 3 || t.kind == 4) ? P4[k] - P1[k] : e[k];
    }
    // Layers include both ends of the edge: 3 layers lie at 0, 0.5 and 1. A single layer stays at
    // 0 and avoids dividing by zero.
    const double step = L >= 2 ? 1.0 / (L - 1) : 0.0;
    for (int i = 0; i < L; ++i) {
        const double ti = i * step;
        const SprayLayerPose S = makeSprayPose(pose, P1, d, ti, P1);
        const SprayLayerPose E = makeSprayPose(pose, P2, e, ti, P2);
        for (int k = 0; k <= A + 1; ++k) {
            int index = -1;
            // Odd kinds start a layer on the side where the previous one ended, even kinds on the
            // opposite side. With A = 0, kind 1 gives S E, then E S; kind 2 gives S E, then S E.
            // Other kinds leave index at -1 and emit nothing.
            if (t.kind == 1 || t.kind == 3)
                index = (((A + 1) % 2) * (i % 2) + k) % 2;
            else if (t.kind == 2 || t.kind == 4)
                index = ((A % 2) * (i % 2) + k) % 2;
            if (index < 0) break;
            if (!emit(sprayLine(index == 0 ? S : E))) return false;
        }
    }
    return true;
}

// Arc passes from Ai through Bi to Ci and back, with the whole arc shifted along P3 to P4 for each
// layer.
bool spaceRaster(const Trajectory& t, const SprayTargetSink& emit, const SprayPoseMaker& pose)
{
    const int L = t.layerNum, A = t.append;
    const double* P1 = t.pos[0];
    const double* P2 = t.pos[1];
    const double* P3 = t.pos[2];
    const double* P4 = t.pos[3];
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = P4[k] - P3[k];
    const double step = L >= 2 ? 1.0 / (L - 1) : 0.0;
    for (int i = 0; i < L; ++i) {
        const double ti = i * step;
        const SprayLayerPose Ai = makeSprayPose(pose, P1, v, ti, P1);
        const SprayLayerPose Bi = makeSprayPose(pose, P2, v, ti, P2);
        const SprayLayerPose Ci = makeSprayPose(pose, P3, v, ti, P3);
        // Via point for kind 2's arc from the previous layer to the opposite side of this one,
        // half a step back: with 3 layers, layer 1 uses 0.25. Layer 0's lies before the edge, but
        // forEachSprayTarget drops that move.
        const SprayLayerPose Di = makeSprayPose(pose, P2, v, (i - 0.5) * step, P2);
        const auto end = [&](int index) -> const SprayLayerPose& { return index == 0 ? Ai : Ci; };
        if (t.kind == 1) {
            const int first = ((A + 1) % 2) * (i % 2);
            if (!emit(sprayLine(end(first)))) return false;
            for (int k = 1; k <= A + 1; ++k)
                if (!emit(sprayArc(Bi, end((first + k) % 2)))) return false;
        } else if (t.kind == 2) {
            const int first = (A % 2) * (i % 2);
            if (!emit(sprayArc(Di, end(first)))) return false;
            for (int k = 1; k <= A + 1; ++k)
                if (!emit(sprayArc(Bi, end((first + k) % 2)))) return false;
        } else {
            return true;
        }
    }
    return true;
}

}  // namespace

void sprayPlainPose(const double xyz[3], const double angles[3], double out[7])
{
    for (int k = 0; k < 3; ++k) {
        out[k] = xyz[k];
        out[k + 3] = angles[k];
    }
    out[6] = 0;
}

// P1 takes the whole current pose, while the other points move by the same offset and keep their
// orientation. If P1 has x = 100 and the robot stands at 130, a P2 at 400 becomes 430.
Trajectory shiftedTrajectory(const Trajectory& t, const double current[7])
{
    Trajectory s = t;
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = current[k] - t.pos[0][k];
    for (int k = 0; k < 7; ++k) s.pos[0][k] = current[k];
    for (int p = 1; p < 4; ++p)
        for (int k = 0; k < 3; ++k) s.pos[p][k] += d[k];
    return s;
}

// Counts append + 2 moves per layer, including the first one that the sink never gets: 5 layers
// with append 1 count 15 and deliver 14. Widening before the multiplication keeps large settings
// from overflowing int.
long long sprayMoveCount(const Trajectory& t)
{
    if (t.layerNum <= 0 || t.append < 0) return 0;
    return static_cast<long long>(t.layerNum) * (static_cast<long long>(t.append) + 2);
}

bool sprayTrajectoryFits(const Trajectory& t) { return t.layerNum > 0 && sprayMoveCount(t) <= SPRAY_MAX_MOVES; }

// False means only that the size was refused; a walk cut short by the sink still returns true.
bool forEachSprayTarget(const Trajectory& t, const SprayPoseMaker& pose, const SprayTargetSink& sink)
{
    if (!sprayTrajectoryFits(t)) return false;
    // Negative extra passes would index before a layer's first point: nothing is generated.
    if (t.append < 0) return true;
    // The raster's first point is where the robot stands.
    bool first = true;
    // Returning true for the dropped move keeps the raster going. Two plane layers of kind 1 with
    // append 0 make S0 E0 E1 S1, and the sink receives the last three.
    const SprayTargetSink afterFirst = [&](const SprayPathPoint& p) {
        if (first) {
            first = false;
            return true;
        }
        return sink(p);
    };
    if (t.type == 0)
        (void)planeRaster(t, afterFirst, pose);
    else if (t.type == 1)
        (void)spaceRaster(t, afterFirst, pose);
    return true;
}

bool calcSprayTrajectory(const Trajectory& t, std::deque<SprayPathPoint>& list, const SprayPoseMaker& pose)
{
    // Checked before clearing, so a refused trajectory leaves the caller's list as it was.
    if (!sprayTrajectoryFits(t)) return false;
    list.clear();
    return forEachSprayTarget(t, pose, [&](const SprayPathPoint& p) {
        list.push_back(p);
        return true;
    });
}

bool Spray::getSprayMoveTarget(int n, const double current[7], std::deque<SprayPathPoint>& list,
                               const SprayPoseMaker& pose) const
{
    return calcSprayTrajectory(shiftedTrajectory(getTrajectory(n), current), list, pose);
}

bool Spray::forEachSprayMoveTarget(int n, const double current[7], const SprayPoseMaker& pose,
                                   const SprayTargetSink& sink) const
{
    return forEachSprayTarget(shiftedTrajectory(getTrajectory(n), current), pose, sink);
}

// Keeps the current position and takes the remaining values from the stored, unshifted P1, giving
// a turn on the spot into the trajectory's starting orientation.
void Spray::getSprayPoseTarget(int n, const double current[7], double target[7]) const
{
    const Trajectory t = getTrajectory(n);
    for (int k = 0; k < 3; ++k) target[k] = current[k];
    for (int k = 3; k < 7; ++k) target[k] = t.pos[0][k];
}
