#pragma once
// The lateral weave of the welding planners: the mode a weave set asks for, its timing against
// the path's parameter sequence, the stroke tables and the side offset of every path point.
// Nothing here outlives one plan.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include <Eigen/Core>

// One weave set as the planners take it (the weld craft's floats widened).
struct WeaveParams {
    int weavingType = 0;  // 0 sine, 1 strokes
    bool isMove = false;  // strokes: travel on during the dwells, else stop at every edge
    int initDirection = 0;  // side of the first stroke: (-1)^initDirection
    double weavingFreq = 0.0;  // Hz
    double weavingAmpli = 0.0;  // mm
    double horizontalAngle = 0.0;  // degrees, about the torch axis
    double verticalAngle = 0.0;  // degrees, about the travel direction
    double upStandingTime = 0.0;  // s, at the +side edge
    double downStandingTime = 0.0;  // s, at the -side edge
};

enum class WeaveMode {
    SINE,  // continuous travel, sinusoidal offset
    STROKE_DWELL,  // continuous travel, constant-acceleration strokes, dwells while travelling
    STOP_DWELL,  // the path cut at every edge, the torch standing during the dwells
    NONE,  // an unknown kind that travels: continuous timing, no offset
};

WeaveMode weaveModeOf(const WeaveParams& p);

// Values that would divide by zero or give no defined timing: a frequency outside
// (0, 1 / (4 * cycle)), any non-finite value, or a negative dwell.
bool weaveParamsUsable(const WeaveParams& p, double cycle);

// +1 or -1 by the parity of initDirection.
double weaveSide(int initDirection);

// The unit weave direction from the torch axis z and the travel direction d (base frame);
// zero when they span no plane.
Eigen::Vector3d weaveDirection(const Eigen::Vector3d& z, const Eigen::Vector3d& d, double horizontalDeg,
                               double verticalDeg);

// Timing of a continuous weave over a path of pathPoints points (cycles counted as in the
// planners: truncated towards zero).
struct WeaveTiming {
    int quarter = 0;  // cycles of a quarter period
    int Q = 0;  // odd: cycles of half a stroke
    int S = 0;  // points of one stroke, 2Q + 1
    int up = 0, down = 0;  // dwell points (0 in the sine mode)
    int period = 0;  // up + down + 2S
    int N = 0;  // weave periods
    int rem = 0;  // points left over
    int upK = 0;  // up-dwell of periods 1 .. N-1
    int upN = 0;  // up-dwell of period N
};

// INTERP_PROFILE_OR_SIZE when the path holds less than one period.
uint32_t weaveTiming(const WeaveParams& p, WeaveMode mode, double cycle, std::size_t pathPoints, WeaveTiming& out);

// The side offsets (mm along the weave direction, side sign included) of a continuous weave,
// one per path point in order.
class ContinuousWeave {
public:
    ContinuousWeave(const WeaveParams& p, WeaveMode mode, const WeaveTiming& timing, double cycle);
    // The offset of the next point, whose path parameter is s.
    double next(double s);

    const std::vector<double>& tableA() const { return m_A; }
    const std::vector<double>& tableB() const { return m_B; }

private:
    int upOf(int k) const { return k < m_t.N ? m_t.upK : m_t.upN; }

    WeaveMode m_mode;
    WeaveTiming m_t;
    double m_a, m_sigma;
    std::vector<double> m_A, m_B;
    int m_state = 0, m_c = 0, m_k = 1;
};

// The segments of a stop-and-dwell weave over a path of length W (signed; any unit the
// caller's parameter is linear in).
struct StopDwellPlan {
    int N = 0;  // periods
    double W = 0.0, q = 0.0, h = 0.0;  // path, quarter and half period lengths
    std::deque<double> Pq, Ph;  // segment parameter sequences
    std::vector<double> C, D;  // quintic strokes 0 -> a and a -> -a
    int up = 0, down = 0;  // dwell points
    double sigma = 1.0;

    int segments() const { return 2 * N + 1; }
    const std::deque<double>& sequence(int k) const { return (k == 0 || k == 2 * N) ? Pq : Ph; }
    // Path parameter and side offset of point i of segment k.
    double pathParam(int k, std::size_t i) const;
    double offset(int k, std::size_t i) const;
    // Dwell points after segment k.
    int dwellAfter(int k) const;
};

// The limits are those of the whole path (per path unit); they are divided by the segment
// lengths. A failure of the segment profiles is returned unchanged.
uint32_t planStopDwell(const WeaveParams& p, double cycle, std::size_t pathPoints, double W, double speed, double acc,
                       double dec, double jerk, int profileKind, StopDwellPlan& out);
