/*
 * Plans a joint-space cubic B-spline through taught points, one column per point and one row per
 * axis, in radians. Forward kinematics gives the tool positions, whose chord lengths set both the
 * duration at the wanted speed and the knots; a banded solve then yields the control points.
 * calcSplineInterp runs these steps in that order, evaluates the curve once per cycle, checks each
 * point against the limits and appends it in degrees. When a check fails, the reason is left in
 * overLimitAxis, rectLimit or speedLimit.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

bool allFinite(const Eigen::MatrixXd& m)
{
    for (Eigen::Index c = 0; c < m.cols(); ++c)
        for (Eigen::Index r = 0; r < m.rows(); ++r)
            if (!std::isfinite(m(r, c))) return false;
    return true;
}

}  // namespace

// Sums the straight chords between tool positions, not the arc length of the spline: positions at
// x = 0, 100 and 250 give 250 with scale 1. Zero is returned both for fewer than two points and
// for failed kinematics, so only status tells them apart; it may be null.
double Interpolation::calcSplinePathLength(const Eigen::MatrixXd& taught, double scale, uint32_t* status) const
{
    if (status) *status = RBTINTERF_NO_ERROR;
    const Eigen::Index m = taught.cols();
    if (m < 2) return 0.0;
    double length = 0.0;
    Eigen::Vector3d prev = Eigen::Vector3d::Zero();
    for (Eigen::Index j = 0; j < m; ++j) {
        JointVector q(static_cast<int>(taught.rows()));
        for (Eigen::Index i = 0; i < taught.rows(); ++i) q[static_cast<int>(i)] = taught(i, j);
        JointVector pose(6);
        const uint32_t code = model->calcForwardKin(q, pose);
        if (code != RBTINTERF_NO_ERROR) {
            std::printf("NUBRSVec:calcForwardKin(posACS, posMCS))\n");
            if (status) *status = code;
            return 0.0;
        }
        const Eigen::Vector3d p(pose[0], pose[1], pose[2]);
        if (j > 0) length += (p - prev).norm();
        prev = p;
    }
    return length / scale;
}

// For m points this gives m + 6 knots and m + 2 control columns. At least one point is required,
// because the chord array is sized m - 1. On a singular system the knots have already been
// overwritten while control is still as it was.
uint32_t Interpolation::calcSplineControlPoints(const Eigen::MatrixXd& taught, std::vector<double>& knots,
                                                Eigen::MatrixXd& control) const
{
    const Eigen::Index m = taught.cols();
    const Eigen::Index n = taught.rows();
    std::vector<Eigen::Vector3d> X(static_cast<std::size_t>(m));
    for (Eigen::Index j = 0; j < m; ++j) {
        JointVector q(static_cast<int>(n));
        for (Eigen::Index i = 0; i < n; ++i) q[static_cast<int>(i)] = taught(i, j);
        JointVector pose(6);
        const uint32_t code = model->calcForwardKin(q, pose);
        if (code != RBTINTERF_NO_ERROR) {
            std::printf("NUBRSVec:calcForwardKin(posACS, posMCS))\n");
            return code;
        }
        X[static_cast<std::size_t>(j)] = Eigen::Vector3d(pose[0], pose[1], pose[2]);
    }
    double total = 0.0;
    std::vector<double> h(static_cast<std::size_t>(m - 1));
    for (Eigen::Index j = 0; j + 1 < m; ++j) {
        h[static_cast<std::size_t>(j)] = (X[static_cast<std::size_t>(j + 1)] - X[static_cast<std::size_t>(j)]).norm();
        total += h[static_cast<std::size_t>(j)];
    }
    // Taught points that do not move the tool (wrist-only) have no chord parameters.
    if (!(total > 0.0)) return INTERP_NOTHING_TO_MOVE;
    const std::size_t M = static_cast<std::size_t>(m);
    knots.assign(M + 6, 0.0);
    for (std::size_t k = M + 2; k < M + 6; ++k) knots[k] = 1.0;
    double acc = 0.0;
    // Each interior taught point gets its share of the chord length as knot; the last chord is
    // left out because the end is already clamped at 1. Four points with chords 1, 2 and 1 give 0,
    // 0, 0, 0, 0.25, 0.75, 1, 1, 1, 1.
    for (std::size_t j = 0; j + 3 <= M; ++j) {
        acc += h[j];
        knots[j + 4] = acc / total;
    }

    // Rows: the start tangent, one interpolation row per taught point, the end tangent. With
    // clamped knots the first and last two rows fix the outer control points (the end
    // tangents are zero, so P0 = P1 = first point and the last two equal the last point);
    // the rest is tridiagonal and solved in its band: the control points of the dense
    // inverse at a cost linear in the point count.
    const std::size_t S = M + 2;
    auto d1 = [&](std::size_t i) { return knots[i + 1] - knots[i]; };
    auto d2 = [&](std::size_t i) { return knots[i + 2] - knots[i]; };
    auto d3 = [&](std::size_t i) { return knots[i + 3] - knots[i]; };
    std::vector<double> lo(S, 0.0), di(S, 0.0), up(S, 0.0);
    // Row j holds the three cubic basis values that are non-zero at knot j + 2, the parameter of
    // taught column j - 1. They sum to one, which gives the diagonal. With the knots 0.25 and 0.75
    // above, row 2 is 0.444, 0.472, 0.083. Where coinciding points make a denominator zero the
    // numerator is zero too, so the term is set to 0 instead of NaN.
    for (std::size_t j = 2; j + 2 <= M + 1; ++j) {
        const double den1 = d3(j) * d2(j + 1), den2 = d2(j + 1) * d3(j + 1);
        const double a = den1 != 0.0 ? d1(j + 2) * d1(j + 2) / den1 : 0.0;
        const double c = den2 != 0.0 ? d1(j + 1) * d1(j + 1) / den2 : 0.0;
        lo[j] = a;
        up[j] = c;
        di[j] = 1.0 - a - c;
    }
    std::vector<double> diag(S, 0.0), factor(S, 0.0);
    // The elimination depends only on the knots, so it is done once and its factors serve every
    // axis below.
    for (std::size_t j = 2; j + 2 <= M + 1; ++j) {
        factor[j] = j > 2 ? lo[j] / diag[j - 1] : 0.0;
        diag[j] = di[j] - (j > 2 ? factor[j] * up[j - 1] : 0.0);
        if (diag[j] == 0.0 || !std::isfinite(diag[j])) {
            std::printf("There is no inverse matrix!\n");
            return PLAN_SINGULAR_SPLINE;
        }
    }
    control.resize(n, static_cast<Eigen::Index>(S));
    std::vector<double> rhs(S, 0.0), cp(S, 0.0);
    for (Eigen::Index k = 0; k < n; ++k) {
        const double first = taught(k, 0), last = taught(k, m - 1);
        cp[0] = cp[1] = first;
        cp[M] = cp[M + 1] = last;
        for (std::size_t j = 2; j + 2 <= M + 1; ++j) rhs[j] = taught(k, static_cast<Eigen::Index>(j - 1));
        // The outer control points are already known, so their terms move to the right-hand side.
        // This must happen before the forward sweep, which carries rhs[2] into the later rows.
        rhs[2] -= lo[2] * first;
        rhs[M - 1] -= up[M - 1] * last;
        for (std::size_t j = 3; j + 2 <= M + 1; ++j) rhs[j] -= factor[j] * rhs[j - 1];
        for (std::size_t j = M - 1; j >= 2; --j)
            cp[j] = (rhs[j] - (j + 1 <= M - 1 ? up[j] * cp[j + 1] : 0.0)) / diag[j];
        for (std::size_t i = 0; i < S; ++i) control(k, static_cast<Eigen::Index>(i)) = cp[i];
    }
    return RBTINTERF_NO_ERROR;
}

// Finds s with knots[s] <= u < knots[s + 1] by bisection. The ends are handled first, since u = 1
// lies in no half-open span. With the ten knots of four points, u = 0.5 gives 4, and 0.9 and 1
// both give 5.
std::size_t Interpolation::findKnotSpan(double u, const std::vector<double>& knots)
{
    const std::size_t last = knots.size() - 5;  // m + 1
    if (u >= knots[last + 1]) return last;
    std::size_t lo = 3, hi = last + 1;
    if (u <= knots[lo]) return lo;
    std::size_t mid = (lo + hi) / 2;
    while (u < knots[mid] || u >= knots[mid + 1]) {
        if (u < knots[mid])
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    return mid;
}

// Raises the degree from 0 to 3 in place; saved carries the part of each weight that belongs to
// the next one. N[r] weights control column span - 3 + r, and in a span of non-zero width the four
// sum to one. Knots 0, 0, 0, 0, 0.25, 0.75, 1, 1, 1, 1 with u = 0.5 and span 4 give 0.056, 0.444,
// 0.444, 0.056.
void Interpolation::calcBasisFuns(std::size_t span, double u, const std::vector<double>& knots, double N[4])
{
    double left[4], right[4];
    N[0] = 1.0;
    for (int j = 1; j <= 3; ++j) {
        left[j] = u - knots[span + 1 - static_cast<std::size_t>(j)];
        right[j] = knots[span + static_cast<std::size_t>(j)] - u;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double den = right[r + 1] + left[j - r];
            const double temp = den != 0.0 ? N[r] / den : 0.0;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

void Interpolation::calcSplinePoint(const std::vector<double>& knots, const Eigen::MatrixXd& control, double u,
                                    JointVector& out)
{
    const std::size_t span = findKnotSpan(u, knots);
    double N[4];
    calcBasisFuns(span, u, knots, N);
    out.resize(static_cast<int>(control.rows()));
    for (Eigen::Index k = 0; k < control.rows(); ++k) {
        double v = 0.0;
        for (std::size_t j = 0; j < 4; ++j) v += N[j] * control(k, static_cast<Eigen::Index>(span - 3 + j));
        out[static_cast<int>(k)] = v;
    }
}

// The input checks run before resetPointSet, so refused input leaves the buffers alone. A failure
// or stop inside the loop leaves the points appended so far, and the caller must not take them for
// a complete move.
uint32_t Interpolation::calcSplineInterp(const Eigen::MatrixXd& taught, double speed, double cycle,
                                         AxisPointSet& buffers)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    if (taught.rows() != n) return PLAN_JOINT_COUNT;
    if (taught.cols() < 4) return PLAN_TOO_FEW_POINTS;
    if (taught.cols() > MAX_SPLINE_POINTS) return INTERP_PROFILE_OR_SIZE;
    // The negated comparisons also refuse NaN. A NaN joint would otherwise slip through the limit
    // test below, where both comparisons are false for it.
    if (!allFinite(taught) || !(speed > 0.0) || !std::isfinite(speed) || !(cycle > 0.0) || !std::isfinite(cycle))
        return INTERP_PROFILE_OR_SIZE;
    std::vector<double> posLim(static_cast<std::size_t>(n)), negLim(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        posLim[static_cast<std::size_t>(i)] = m.axisAt(i)->PosSWLimit;
        negLim[static_cast<std::size_t>(i)] = m.axisAt(i)->NegSWLimit;
    }
    if (m.stopPlanFlag()) return PLAN_STOPPED;
    resetPointSet(buffers, n);
    uint32_t code;
    const double L = calcSplinePathLength(taught, 1.0, &code);
    if (code != RBTINTERF_NO_ERROR) return code;
    if (m.stopPlanFlag()) return PLAN_STOPPED;
    std::vector<double> knots;
    Eigen::MatrixXd control;
    if ((code = calcSplineControlPoints(taught, knots, control)) != RBTINTERF_NO_ERROR) return code;

    const double T = L / speed;
    // The 0.1 keeps rounding from losing a cycle: 499.9999 cycles become 500. The size is tested
    // before the cast because converting an out-of-range double to long is undefined, and the
    // negated form catches NaN too.
    const double steps = T / cycle + 0.1;
    if (!(steps < static_cast<double>(PointQueue::MAX_POINTS))) return INTERP_PROFILE_OR_SIZE;
    const long N = static_cast<long>(steps);
    // A path shorter than one cycle plans nothing: the caller must not queue an empty slot.
    if (N < 1) return INTERP_NOTHING_TO_MOVE;

    JointVector prev(n), q(n), pose(n > 6 ? 7 : 6);
    const std::size_t lastSpan = knots.size() - 5;
    std::size_t span = 3;
    for (int i = 0; i < n; ++i) prev[i] = taught(i, 0);
    // The last whole cycle may fall short of the end of the spline: one more point on the
    // end, less than a cycle later, so that the move ends on its last taught point.
    const bool endShort = N * cycle / T < 1.0;
    for (long k = 1; k <= N + (endShort ? 1 : 0); ++k) {
        // The parameter grows evenly with time, without ramps. For 500.5 cycles N is 500 and the
        // extra point lands on u = 1; for 500.95 N is 501 and min holds the last one at 1.
        const double u = k > N ? 1.0 : std::min(1.0, k * cycle / T);
        // The parameter only grows: the span moves forward from the last one.
        while (span < lastSpan && u >= knots[span + 1]) ++span;
        double basis[4];
        calcBasisFuns(span, u, knots, basis);
        for (int i = 0; i < n; ++i) {
            double v = 0.0;
            for (std::size_t j = 0; j < 4; ++j) v += basis[j] * control(i, static_cast<Eigen::Index>(span - 3 + j));
            q[i] = v;
        }
        for (int i = 0; i < n; ++i) {
            const double d = q[i] * DEG_PER_RAD;
            // The software limits are compared in degrees, while q stays in radians for the
            // kinematics and speed checks. The stored axis number is 1-based.
            if (d > posLim[static_cast<std::size_t>(i)] || d < negLim[static_cast<std::size_t>(i)]) {
                overLimitAxis.store(static_cast<uint8_t>(i + 1), std::memory_order_relaxed);
                std::printf("beyond jointLimit:INVERSE_KIN_NOT_REACHABLE=%d!!\n", i + 1);
                return KIN_NO_SOLUTION;
            }
        }
        if ((code = m.calcForwardKin(q, pose)) != RBTINTERF_NO_ERROR) {
            std::printf("NUBRSVec:calcForwardKin(posACS, posMCS))\n");
            return code;
        }
        code = m.checkRectLimit(pose);
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        if (m.isJ2J3SumOverLimit(q, true)) {
            overLimitAxis.store(23, std::memory_order_relaxed);
            return KIN_NO_SOLUTION;
        }
        code = m.checkJointSpeed(prev, q, cycle, n);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        // Appending only after all checks gives every axis queue the same number of values. The
        // first taught point itself is not appended; it only serves as prev for the first speed
        // check.
        for (int i = 0; i < n; ++i) buffers[static_cast<std::size_t>(i)]->push_back(q[i] * DEG_PER_RAD);
        std::swap(prev, q);
        if (m.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}
