/*
 * Turns a weave setting into side offsets for the points of a planned path, in one of two ways.
 * For continuous travel, weaveTiming splits the path's point count into strokes, dwells and
 * periods, and ContinuousWeave hands out one offset per point through a small state machine. For a
 * torch that stops at the edges, planStopDwell cuts the path into segments with their own
 * profiles, and StopDwellPlan answers by segment and point index. Both timings divide by frequency
 * and cycle, so the parameters have to pass weaveParamsUsable first.
 */
#include "interpolation/weave.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "interpolation/interp_math.h"
#include "interpolation/interp_status.h"
#include "kinematics/units.h"

namespace {

// Cycles of a duration, truncated towards zero; 0 for anything not positive. Capped so that
// sums of a few of them stay in range (a weave that long has no period on any path).
int weaveCycles(double seconds, double cycle)
{
    constexpr double kMaxCycles = 1e8;
    const double n = seconds / cycle;
    if (!std::isfinite(n) || !(n > 0.0)) return 0;
    return static_cast<int>(std::min(n, kMaxCycles));
}

// The middle position is evaluated from the first half, so the second half starts exactly where
// the first ends. Sample Q is that shared point and is written once, which makes 2Q + 1 samples.
void constAccHalves(double p0, double v0, double vMid, double p1, double Tq, int Q, double cycle,
                    std::vector<double>& out)
{
    // First half from p0 at v0 to the middle at vMid; second half from there braking to rest.
    QuadraticCoeffs c1, c2;
    InterpMath::calcQuadraticPoly(p0, 0.0, v0, vMid, Tq, c1);
    double mid = 0.0;
    InterpMath::evalQuadraticPoly(Tq, c1, &mid);
    InterpMath::calcQuadraticPoly(mid, p1, vMid, 0.0, Tq, c2);
    out.assign(static_cast<std::size_t>(2 * Q + 1), 0.0);
    for (int j = 0; j <= Q; ++j) InterpMath::evalQuadraticPoly(j * cycle, c1, &out[static_cast<std::size_t>(j)]);
    for (int j = 1; j <= Q; ++j) InterpMath::evalQuadraticPoly(j * cycle, c2, &out[static_cast<std::size_t>(Q + j)]);
}

// The stroke lasts count - 1 cycles, so the last sample lands on the end value. A single sample
// has no duration to fit a polynomial over and is simply set to the end value.
void quinticStroke(double from, double to, std::size_t count, double cycle, std::vector<double>& out)
{
    out.assign(count, to);
    if (count < 2) return;
    QuinticCoeffs c;
    InterpMath::calcQuinticPoly(from, to, 0.0, 0.0, 0.0, 0.0, static_cast<double>(count - 1) * cycle, c);
    for (std::size_t j = 0; j < count; ++j)
        InterpMath::evalQuinticPoly(static_cast<double>(j) * cycle, c, &out[j], nullptr, nullptr, nullptr);
}

}  // namespace

WeaveMode weaveModeOf(const WeaveParams& p)
{
    if (p.weavingType == 0) return WeaveMode::SINE;
    if (!p.isMove) return WeaveMode::STOP_DWELL;
    return p.weavingType == 1 ? WeaveMode::STROKE_DWELL : WeaveMode::NONE;
}

bool weaveParamsUsable(const WeaveParams& p, double cycle)
{
    const double values[] = {p.weavingFreq,      p.weavingAmpli, p.horizontalAngle, p.verticalAngle, p.upStandingTime,
                             p.downStandingTime, cycle};
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    if (!(cycle > 0.0)) return false;
    // Above a quarter period per cycle there is no stroke left to plan.
    if (!(p.weavingFreq > 0.0) || !(p.weavingFreq < 1.0 / (4.0 * cycle))) return false;
    return p.upStandingTime >= 0.0 && p.downStandingTime >= 0.0;
}

// Compared with zero, not one, because -3 % 2 is -1 in C++ and must still select the minus side.
double weaveSide(int initDirection) { return initDirection % 2 != 0 ? -1.0 : 1.0; }

Eigen::Vector3d weaveDirection(const Eigen::Vector3d& z, const Eigen::Vector3d& d, double horizontalDeg,
                               double verticalDeg)
{
    const Eigen::Vector3d across = z.cross(d);
    // An arc asks at every point: the usual untilted weave skips the rotations.
    Eigen::Vector3d tilted = across;
    // Tilt about the travel direction first, turn about the torch axis second: the rotations do
    // not commute, so their order matters when both angles are set.
    if (verticalDeg != 0.0 && d.norm() > 0.0)
        tilted = Eigen::AngleAxisd(verticalDeg * RAD_PER_DEG, d.normalized()) * across;
    Eigen::Vector3d turned = tilted;
    if (horizontalDeg != 0.0 && z.norm() > 0.0)
        turned = Eigen::AngleAxisd(horizontalDeg * RAD_PER_DEG, z.normalized()) * tilted;
    const double len = turned.norm();
    // The negated comparison also catches a NaN length.
    if (!(len > 1e-12)) return Eigen::Vector3d::Zero();
    return turned / len;
}

// Lays the points out as one opening stroke plus N periods, and spreads the remainder over the up
// dwells so that the sum is exactly pathPoints. Without dwells, S = 63 and 1000 points give period
// 126, N = 937 / 126 = 7, rem = 55, upK = 7 and upN = 7 + 6 = 13; 63 + 6 * 133 + 139 is 1000
// again.
uint32_t weaveTiming(const WeaveParams& p, WeaveMode mode, double cycle, std::size_t pathPoints, WeaveTiming& out)
{
    WeaveTiming t;
    t.quarter = weaveCycles(0.25 / (p.weavingFreq * cycle), 1.0);
    // Clears the lowest bit and adds 1: quarters of 30 and 31 both give Q = 31.
    t.Q = (t.quarter & ~1) + 1;
    t.S = 2 * t.Q + 1;
    if (mode == WeaveMode::STROKE_DWELL) {
        t.up = weaveCycles(p.upStandingTime, cycle);
        t.down = weaveCycles(p.downStandingTime, cycle);
    }
    t.period = t.up + t.down + 2 * t.S;
    const long points = static_cast<long>(pathPoints);
    if (points < t.S) return INTERP_PROFILE_OR_SIZE;
    t.N = static_cast<int>((points - t.S) / t.period);
    if (t.N == 0) return INTERP_PROFILE_OR_SIZE;
    t.rem = static_cast<int>(points - t.S - static_cast<long>(t.N) * t.period);
    t.upK = t.up + t.rem / t.N;
    t.upN = t.upK + t.rem % t.N;
    out = t;
    return RBTINTERF_NO_ERROR;
}

ContinuousWeave::ContinuousWeave(const WeaveParams& p, WeaveMode mode, const WeaveTiming& timing, double cycle)
    : m_mode(mode), m_t(timing), m_a(p.weavingAmpli), m_sigma(weaveSide(p.initDirection))
{
    if (mode != WeaveMode::STROKE_DWELL) return;
    const double Tq = m_t.Q * cycle;
    // Mid-stroke speed: ramping up to v and down again over 2 * Tq covers v * Tq = m_a. Table B
    // goes twice as far in the same time, hence -2v below.
    const double v = m_a / Tq;
    constAccHalves(0.0, 0.0, v, m_a, Tq, m_t.Q, cycle, m_A);
    constAccHalves(m_a, 0.0, -2.0 * v, -m_a, Tq, m_t.Q, cycle, m_B);
}

// Call once per path point, in path order: the stroke mode advances m_state, m_c and m_k each
// time. State 0 is the opening stroke; each period then runs 1 (up dwell), 2 (across), 3 (down
// dwell) and 4 (back), with 5 in place of 4 in the last period.
double ContinuousWeave::next(double s)
{
    if (m_mode == WeaveMode::SINE) return m_sigma * m_a * std::sin(2.0 * KIN_PI * m_t.N * s);
    if (m_mode != WeaveMode::STROKE_DWELL) return 0.0;
    const int last = 2 * m_t.Q;
    const auto at = [](const std::vector<double>& table, int j) {
        return table[static_cast<std::size_t>(j < 0 ? 0
                                                    : (j >= static_cast<int>(table.size()) ? table.size() - 1 : j))];
    };
    double off = 0.0;
    ++m_c;
    switch (m_state) {
    case 0:
        off = at(m_A, m_c - 1);
        if (m_c >= m_t.S) {
            m_c = 0;
            // A state emits a point before it tests its count, so an empty dwell must be skipped
            // here or it would still take one point.
            m_state = upOf(m_k) == 0 ? 2 : 1;
        }
        break;
    case 1:
        off = m_a;
        if (m_c >= upOf(m_k)) {
            m_c = 0;
            m_state = 2;
        }
        break;
    case 2:
        off = at(m_B, m_c - 1);
        if (m_c >= m_t.S) {
            m_c = 0;
            m_state = m_t.down == 0 ? (m_k < m_t.N ? 4 : 5) : 3;
        }
        break;
    case 3:
        off = -m_a;
        if (m_c >= m_t.down) {
            m_c = 0;
            m_state = m_k < m_t.N ? 4 : 5;
        }
        break;
    case 4:
        off = at(m_B, last - (m_c - 1));
        if (m_c >= m_t.S) {
            m_c = 0;
            ++m_k;
            m_state = upOf(m_k) == 0 ? 2 : 1;
        }
        break;
    default:
        // The last stroke back; points past it stay on the path.
        off = -at(m_A, last - (m_c - 1));
        break;
    }
    return m_sigma * off;
}

// q, h and W share a sign, which cancels, so a negative W also runs from 0 to 1. With W = 90 and N
// = 9, q is 2.5 and h is 5; the last segment starts at 2.5 + 17 * 5 = 87.5 and ends at 90.
double StopDwellPlan::pathParam(int k, std::size_t i) const
{
    const double u = sequence(k)[i];
    if (k == 0) return q * u / W;
    const double base = q + (k - 1) * h;
    return (base + (k == 2 * N ? q : h) * u) / W;
}

// Odd segments cross from +a to -a, inner even ones read D backwards, and the last returns from -a
// to the path.
double StopDwellPlan::offset(int k, std::size_t i) const
{
    if (k == 0) return sigma * C[i];
    if (k == 2 * N) return -sigma * C[C.size() - 1 - i];
    if (k % 2 != 0) return sigma * D[i];
    return sigma * D[D.size() - 1 - i];
}

int StopDwellPlan::dwellAfter(int k) const
{
    if (k == 2 * N) return 0;
    return k % 2 != 0 ? down : up;
}

uint32_t planStopDwell(const WeaveParams& p, double cycle, std::size_t pathPoints, double W, double speed, double acc,
                       double dec, double jerk, int profileKind, StopDwellPlan& out)
{
    StopDwellPlan plan;
    const int perPeriod = weaveCycles(1.0 / (p.weavingFreq * cycle), 1.0);
    if (perPeriod <= 0 || !std::isfinite(W) || W == 0.0) return INTERP_PROFILE_OR_SIZE;
    plan.N = static_cast<int>(pathPoints / static_cast<std::size_t>(perPeriod)) + 1;
    plan.W = W;
    const double L = W / plan.N;
    plan.q = L / 4.0;
    plan.h = L / 2.0;
    const double q = std::fabs(plan.q), h = std::fabs(plan.h);
    uint32_t code =
        InterpMath::planPathVelocity(0.0, 1.0, cycle, std::fabs(speed) / q, std::fabs(acc) / q, std::fabs(dec) / q,
                                     std::fabs(jerk) / q, profileKind, plan.Pq, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    code = InterpMath::planPathVelocity(0.0, 1.0, cycle, std::fabs(speed) / h, std::fabs(acc) / h, std::fabs(dec) / h,
                                        std::fabs(jerk) / h, profileKind, plan.Ph, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    if (plan.Pq.empty() || plan.Ph.empty()) return INTERP_PROFILE_OR_SIZE;
    // Each table is as long as its parameter sequence, so one index i serves both.
    quinticStroke(0.0, p.weavingAmpli, plan.Pq.size(), cycle, plan.C);
    quinticStroke(p.weavingAmpli, -p.weavingAmpli, plan.Ph.size(), cycle, plan.D);
    plan.up = weaveCycles(p.upStandingTime, cycle);
    plan.down = weaveCycles(p.downStandingTime, cycle);
    plan.sigma = weaveSide(p.initDirection);
    out = std::move(plan);
    return RBTINTERF_NO_ERROR;
}
