/*
 * Plans joint moves as one position in degrees per axis and cycle and appends them to the axis
 * queues. A full move gets ramp times common to all axes, cut to whole cycles, and then a speed
 * per axis that fits them, so the joints start and arrive together; a continue piece is one
 * polynomial per axis between two given states. Both pass their points in time order through one
 * local checker, which judges each point against the one before it. The first failing point ends
 * the plan with its code, and the points stored before it stay in the queues.
 */
#include <cmath>
#include <vector>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

// The checks every planned joint point passes before it is stored, and its storage.
class JointPointSink {
public:
    // Keeps references to the model and the queues, so both must outlive the sink. The start,
    // given in degrees, becomes the previous point in radians: the first stored point is thereby
    // speed-checked as a step away from the start.
    JointPointSink(RobotModel& model, double cycle, AxisPointSet& buffers, const JointVector& start)
        : m_model(model),
          m_n(model.axisCount()),
          m_cycle(cycle),
          m_buffers(buffers),
          m_prev(m_n),
          m_cur(m_n),
          m_pose(m_n > 6 ? 7 : 6, 0.0)
    {
        // The limits are copied here, so a limit changed in the model while a plan runs does not
        // affect that plan.
        for (int i = 0; i < m_n; ++i) {
            m_pos[0].push_back(model.axisAt(i)->PosSWLimit);
            m_pos[1].push_back(model.axisAt(i)->NegSWLimit);
            m_prev[i] = start[i] * RAD_PER_DEG;
        }
    }

    // Takes degrees; the forward kinematics and the speed check get radians. The queues are
    // touched only after the last check has passed, so they all grow by the same number of points
    // and a refused point leaves no trace in them.
    uint32_t store(const JointVector& p)
    {
        for (int i = 0; i < m_n; ++i) {
            if (p[i] > m_pos[0][static_cast<std::size_t>(i)] || p[i] < m_pos[1][static_cast<std::size_t>(i)]) {
                // The cell counts axes from 1: a hit at i = 2 is stored as 3. It is written only
                // on a hit, so a point that passes does not clear an older entry.
                overLimitAxis.store(static_cast<uint8_t>(i + 1), std::memory_order_relaxed);
                return KIN_NO_SOLUTION;
            }
        }
        if (m_model.isJ2J3SumOverLimit(p, false)) {
            overLimitAxis.store(23, std::memory_order_relaxed);
            return KIN_NO_SOLUTION;
        }
        for (int i = 0; i < m_n; ++i) m_cur[i] = p[i] * RAD_PER_DEG;
        uint32_t code = m_model.calcForwardKin(m_cur, m_pose);
        if (code != RBTINTERF_NO_ERROR) return code;
        code = m_model.checkRectLimit(m_pose);
        // Written for good results too, so the cell shows the verdict on the latest point that got
        // this far; the speed cell below works the same way.
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        code = m_model.checkJointSpeed(m_prev, m_cur, m_cycle, m_n);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        for (int i = 0; i < m_n; ++i) m_buffers[static_cast<std::size_t>(i)]->push_back(p[i]);
        // The accepted point becomes the reference for the next speed check. The old one left in
        // m_cur is overwritten for every axis before it is read again.
        std::swap(m_prev, m_cur);
        // Asked after storing, so on PLAN_STOPPED the current point is already in the queues.
        if (m_model.stopPlanFlag()) return PLAN_STOPPED;
        return RBTINTERF_NO_ERROR;
    }

private:
    RobotModel& m_model;
    int m_n;
    double m_cycle;
    AxisPointSet& m_buffers;
    std::vector<double> m_pos[2];  // upper, lower joint limits, read once
    JointVector m_prev;
    JointVector m_cur;
    JointVector m_pose;
};

}  // namespace

// Timing comes first, then the points: acceleration ramp, cruise, deceleration ramp. Positions and
// speeds are in degrees, the ratios in percent. Only the target and start sizes are checked; start
// speeds and accelerations are read through valueOr0 instead.
uint32_t Interpolation::calcJointInterp(const MotionRequest& request, const JointStart& from, AxisPointSet& buffers)
{
    const JointVector& target = request.target;
    const JointVector& start = from.joints;
    const JointVector& startSpeeds = from.speeds;
    const JointVector& startAccs = from.accs;
    const double cycle = request.cycleSec;
    const double speedRatio = request.limits.speed;
    const double accRatio = request.limits.acc;
    const double decRatio = request.limits.dec;
    const int mode = request.profileKind;
    const bool appendToBuffers = from.appendToBuffers;
    RobotModel& m = *model;
    const int n = m.axisCount();
    // A model without axes has nothing the values could belong to.
    if (n == 0 || target.size() != n || start.size() != n) return PLAN_JOINT_COUNT;
    const std::size_t nz = static_cast<std::size_t>(n);

    std::vector<double> D(nz), A(nz), B(nz), V(nz), E(nz), s(nz);
    for (int i = 0; i < n; ++i) {
        D[static_cast<std::size_t>(i)] = target[i] - start[i];
        s[static_cast<std::size_t>(i)] = valueOr0(startSpeeds, i);
    }

    // The smooth ramp accelerates at 1.5 times its average rate at mid-ramp: it is made that
    // much longer so that its peak, not its average, stays within the file's limit.
    const double rampStretch = mode == PROFILE_QUINTIC ? 1.5 : 1.0;
    double rv = speedRatio / 100.0;
    double ra = accRatio / 100.0;
    double rd = decRatio / 100.0;
    double tA = 0.0, tB = 0.0, cruise = 0.0;
    // Each round times the move at the current ratios. Scaling speed and acceleration alike leaves
    // the from-rest ramp times unchanged, while the travel time grows by 1/0.98, so the cruise
    // time rises towards zero. Example: 1 degree at 100 degrees/s needs 0.01 s; with two ramps of
    // 0.2 s the speed must fall to 5 %, which takes 149 rounds.
    for (;;) {
        for (std::size_t i = 0; i < nz; ++i) {
            const Axis& ax = *m.axisAt(static_cast<int>(i));
            const double v = signOf(D[i]) * rv * ax.RatedVel;
            // MaxAcc counts in rated speeds per second. With RatedVel 180, MaxAcc 2, rv 0.5 and ra
            // 1, going from 0 to 90 degrees/s at 360 degrees/s² takes 0.25 s, or 0.375 s for the
            // quintic ramp.
            A[i] = rampStretch * std::fabs(v - s[i]) / (ra * ax.MaxAcc * ax.RatedVel);
            const double fromRest = rampStretch * rv / (std::fabs(ax.MaxAcc) * ra);
            // The from-rest time is the ceiling. In the example above, a start at -90 degrees/s
            // would ask for 0.5 s and is held to 0.25 s.
            if (fromRest < A[i]) A[i] = fromRest;
            B[i] = rampStretch * rv / (std::fabs(ax.MaxDecel) * rd);
            if (appendToBuffers) {
                const double full = rv * ax.RatedVel;
                // The right-hand side is the distance v²/(2a) needed to reach full speed from
                // rest. An appended axis with less travel than that gets a ramp of one cycle.
                if (std::fabs(D[i]) < full * full / (2.0 * ra * ax.MaxAcc * ax.RatedVel)) A[i] = cycle;
            }
        }
        auto moving = [&](std::size_t i) { return std::fabs(D[i]) > 0.1; };
        // Axis 0 seeds both times even if it hardly moves. The first pass goes down to the
        // shortest ramp, skipping one-cycle acceleration ramps, and the second goes up to the
        // longest among the moving axes. With B = 0.3 (idle axis 0), 0.2 and 0.25, tB becomes 0.2
        // and then 0.25, so the idle axis has no say. An appended move skips the upward step for
        // tA and so keeps a short acceleration ramp.
        tA = A[0];
        tB = B[0];
        if (n >= 2) {
            for (std::size_t i = 1; i < nz; ++i) {
                if (!moving(i)) continue;
                if (A[i] > cycle && (A[i] < tA || tA < 2.0 * cycle)) tA = A[i];
                if (B[i] < tB) tB = B[i];
            }
        }
        for (std::size_t i = 0; i < nz; ++i) {
            if (!moving(i)) continue;
            if (B[i] > tB) tB = B[i];
            if (!appendToBuffers && A[i] > tA) tA = A[i];
        }
        // Zero or unusable ramps (a ratio or a limit of 0 in the file) would never give a
        // cruise time: the move cannot be timed.
        if (tA == 0.0 || tB == 0.0 || !std::isfinite(tA) || !std::isfinite(tB)) return INTERP_RAMP_TIME_ZERO;

        double tC = 0.0;
        for (std::size_t i = 0; i < nz; ++i) {
            const Axis& ax = *m.axisAt(static_cast<int>(i));
            double divisor = ax.RatedVel * rv;
            if (rv > 0.998 && ax.MaxRotSpeed < 1.05) divisor *= 0.998;
            // The travel time as if the axis ran at full speed throughout, less the half ramp that
            // the start speed already covers. The slowest axis sets the time for all.
            const double C = std::fabs(D[i] - 0.5 * A[i] * s[i]) / divisor;
            if (C > tC) tC = C;
        }
        if (tC == 0.0) return INTERP_NOTHING_TO_MOVE;
        if (!std::isfinite(tC)) return INTERP_RAMP_TIME_ZERO;
        // A ramp from or to rest covers as much as half its time at full speed, so half of each
        // ramp is taken off. With tC = 1.0, tA = 0.2 and tB = 0.3 the cruise lasts 0.75 s.
        cruise = tC - tA / 2.0 - tB / 2.0;
        if (cruise >= 0.0) break;
        // Too short for its ramps: slow everything down by 2 % and time it again.
        rv *= 0.98;
        ra *= 0.98;
        rd *= 0.98;
    }

    long NA = static_cast<long>(tA / cycle);
    // The acceleration ramp needs at least one cycle, since its polynomial is built over tA1. The
    // other two parts may have none.
    if (NA == 0) NA = 1;
    const long NC = static_cast<long>(cruise / cycle);
    const long NB = static_cast<long>(tB / cycle);
    const double tA1 = NA * cycle;
    const double tB1 = NB * cycle;
    const double T = tA1 / 2.0 + NC * cycle + tB1 / 2.0;
    for (std::size_t i = 0; i < nz; ++i) {
        // Cutting to whole cycles changed the times, so the speed is worked out again to make the
        // three parts add up to D. Example: D = 10, s = 0, ramps of 0.2 s and a cruise of 0.8 s
        // give T = 1.0 and V = 10; the parts then cover 1, 8 and 1 degrees.
        V[i] = (D[i] - s[i] * tA1 / 2.0) / T;
        E[i] = start[static_cast<int>(i)] + (V[i] + s[i]) * tA1 / 2.0;
    }

    // The returns above leave the caller's queues as they were; from here on a new move has
    // emptied them.
    if (!appendToBuffers) {
        resetPointSet(buffers, n);
    } else {
        // Points for an axis without a queue would be lost or written out of bounds.
        if (!hasQueues(buffers, n)) return PLAN_JOINT_COUNT;
    }
    if (mode != PROFILE_QUINTIC && mode != PROFILE_CONST_ACC) return RBTINTERF_NO_ERROR;

    JointPointSink sink(m, cycle, buffers, start);
    JointVector P(n);
    uint32_t code;

    if (mode == PROFILE_QUINTIC) {
        std::vector<QuinticCoeffs> up(nz);
        for (std::size_t i = 0; i < nz; ++i)
            calcQuinticPoly(start[static_cast<int>(i)], E[i], s[i], V[i], valueOr0(startAccs, static_cast<int>(i)), 0.0,
                            tA1, up[i]);
        // Starts at k = 0, so the start position itself is the first stored point, also when
        // appending. With NA = 25, NC = 100 and NB = 25 the move has 151 points.
        for (long k = 0; k <= NA; ++k) {
            for (std::size_t i = 0; i < nz; ++i)
                evalQuinticPoly(k * cycle, up[i], &P[static_cast<int>(i)], nullptr, nullptr, nullptr);
            if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
        }
    } else {
        std::vector<QuadraticCoeffs> up(nz);
        for (std::size_t i = 0; i < nz; ++i)
            calcQuadraticPoly(start[static_cast<int>(i)], E[i], s[i], V[i], tA1, up[i]);
        for (long k = 0; k <= NA; ++k) {
            for (std::size_t i = 0; i < nz; ++i) evalQuadraticPoly(k * cycle, up[i], &P[static_cast<int>(i)]);
            if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
        }
    }

    for (long k = 1; k <= NC; ++k) {
        // P still holds the last ramp point and is carried on by adding steps. The deceleration
        // ramp then starts from this summed P, so rounding in the sum makes no jump between the
        // parts.
        for (int i = 0; i < n; ++i) P[i] += cycle * V[static_cast<std::size_t>(i)];
        if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
    }

    // Without a deceleration ramp T contains no share for it, so the cruise alone ends on the
    // target, apart from rounding.
    if (NB > 0) {
        if (mode == PROFILE_QUINTIC) {
            std::vector<QuinticCoeffs> down(nz);
            for (std::size_t i = 0; i < nz; ++i)
                calcQuinticPoly(P[static_cast<int>(i)], target[static_cast<int>(i)], V[i], 0.0, 0.0, 0.0, tB1, down[i]);
            // k = 0 would repeat the last point already stored.
            for (long k = 1; k <= NB; ++k) {
                for (std::size_t i = 0; i < nz; ++i)
                    evalQuinticPoly(k * cycle, down[i], &P[static_cast<int>(i)], nullptr, nullptr, nullptr);
                if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
            }
        } else {
            std::vector<QuadraticCoeffs> down(nz);
            for (std::size_t i = 0; i < nz; ++i)
                calcQuadraticPoly(P[static_cast<int>(i)], target[static_cast<int>(i)], V[i], 0.0, tB1, down[i]);
            for (long k = 1; k <= NB; ++k) {
                for (std::size_t i = 0; i < nz; ++i) evalQuadraticPoly(k * cycle, down[i], &P[static_cast<int>(i)]);
                if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
            }
        }
    }
    return RBTINTERF_NO_ERROR;
}

// Appends one piece between two given states, without limits or ramps of its own. All arguments
// are checked before the first point is stored.
uint32_t Interpolation::calcContinueInterp(const ContinuePiece& piece, AxisPointSet& buffers)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    // All six vectors need one finite value per axis, the accelerations too, although mode 1 does
    // not use them.
    const JointVector* vectors[] = {&piece.target,      &piece.start,   &piece.endSpeeds,
                                    &piece.startSpeeds, &piece.endAccs, &piece.startAccs};
    for (const JointVector* v : vectors)
        if (n == 0 || v->size() != n) return PLAN_JOINT_COUNT;
    for (const JointVector* v : vectors)
        for (int i = 0; i < n; ++i)
            if (!std::isfinite((*v)[i])) return INTERP_PROFILE_OR_SIZE;
    const double cycle = piece.cycleSec;
    const double duration = piece.durationSec;
    if (!std::isfinite(cycle) || !(cycle > 0.0) || !std::isfinite(duration) || duration > MAX_CONTINUE_PIECE_SEC)
        return INTERP_PROFILE_OR_SIZE;
    // Also catches zero and negative durations; past this line at least one cycle fits.
    if (!(duration >= cycle)) return INTERP_NOTHING_TO_MOVE;
    // Points for an axis without a queue would be lost or written out of bounds.
    if (!hasQueues(buffers, n)) return PLAN_JOINT_COUNT;
    const long N = static_cast<long>(duration / cycle);
    if (N == 0) return INTERP_NOTHING_TO_MOVE;
    if (piece.mode != 0 && piece.mode != 1) return RBTINTERF_NO_ERROR;

    const std::size_t nz = static_cast<std::size_t>(n);
    JointPointSink sink(m, cycle, buffers, piece.start);
    JointVector P(n);
    uint32_t code;
    if (piece.mode == 0) {
        // Planned over the whole cycles it has, so that its last point is the target.
        const double T = static_cast<double>(N) * cycle;
        std::vector<QuinticCoeffs> c(nz);
        for (int i = 0; i < n; ++i)
            calcQuinticPoly(piece.start[i], piece.target[i], piece.startSpeeds[i], piece.endSpeeds[i],
                            piece.startAccs[i], piece.endAccs[i], T, c[static_cast<std::size_t>(i)]);
        // Starts at k = 1 because the start counts as already sent. With a cycle of 0.004 s and a
        // duration of 0.021 s there are 5 points, and T is 0.020 s.
        for (long k = 1; k <= N; ++k) {
            for (int i = 0; i < n; ++i)
                evalQuinticPoly(static_cast<double>(k) * cycle, c[static_cast<std::size_t>(i)], &P[i], nullptr, nullptr,
                                nullptr);
            if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
        }
    } else {
        // Built over the full duration, not the whole cycles: in the example above the last point
        // is taken at 0.020 s of 0.021 s.
        std::vector<QuadraticCoeffs> c(nz);
        for (int i = 0; i < n; ++i)
            calcQuadraticPoly(piece.start[i], piece.target[i], piece.startSpeeds[i], piece.endSpeeds[i], duration,
                              c[static_cast<std::size_t>(i)]);
        for (long k = 1; k <= N; ++k) {
            for (int i = 0; i < n; ++i)
                evalQuadraticPoly(static_cast<double>(k) * cycle, c[static_cast<std::size_t>(i)], &P[i]);
            if ((code = sink.store(P)) != RBTINTERF_NO_ERROR) return code;
        }
    }
    return RBTINTERF_NO_ERROR;
}
