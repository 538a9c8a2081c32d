/*
 * Turns one command per axis, from -1 to 1, into speed ramps, cruises and stops sampled once per
 * cycle. jogStep compares the commands with each axis's phase and lays a new quintic ramp where
 * one is needed; jogAdvance then samples a batch into the queues. Ramps start from the state
 * stored at the end of the last batch, while the work values run along inside a batch, so the two
 * calls take turns. jogStopPlan writes a common stop for all axes without changing that state.
 */
#include "interpolation/jog_interp.h"

#include <cmath>

namespace {

constexpr double DEAD_BAND = 0.01;  // of InterpMath::signDeadband

double clampCommand(double c)
{
    if (!(c == c)) return 0.0;  // NaN from outside input stops the axis
    return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
}

// Whole cycles of a ramp that changes the speed by dv at acceleration a; 0 when the change
// lies in the dead band or cannot be made (no acceleration).
unsigned rampCycles(int s, double dv, double a, double T)
{
    if (s == 0 || !(a > 0.0) || !(T > 0.0)) return 0;
    const double n = std::floor(std::fabs(dv) / a / T);
    if (!(n >= 0.0)) return 0;
    // The cap fits a 32-bit unsigned, where converting a larger double would be undefined. dv = 10
    // at a = 40 and T = 0.01 gives 25 cycles.
    return n > 4.0e9 ? 4000000000u : static_cast<unsigned>(n);
}

void evalQuintic(const QuinticCoeffs& q, double t, double& p, double& v, double& a, double& j)
{
    InterpMath::evalQuinticPoly(t, q, &p, &v, &a, &j);
}

}  // namespace

// m_axisCount sizes the vectors listed after it, so the class must declare it ahead of them:
// members are initialised in declaration order, not in the order written here. A negative n gives
// no axes.
JogInterp::JogInterp(const JointVector& start, const JointVector& maxSpeedIn, const JointVector& maxAccIn, int n,
                     double cycle)
    : position(start),
      workPosition(n > 0 ? n : 0, 0.0),
      velocity(n > 0 ? n : 0, 0.0),
      workVelocity(n > 0 ? n : 0, 0.0),
      acceleration(n > 0 ? n : 0, 0.0),
      workAcceleration(n > 0 ? n : 0, 0.0),
      jerk(n > 0 ? n : 0, 0.0),
      workJerk(n > 0 ? n : 0, 0.0),
      maxSpeed(maxSpeedIn),
      maxAcc(maxAccIn),
      targetSpeed(n > 0 ? n : 0, 0.0),
      targetAcc(n > 0 ? n : 0, 0.0),
      cycleTime(cycle),
      m_axisCount(n > 0 ? n : 0),
      phase(static_cast<size_t>(m_axisCount), JOG_AT_REST),
      ramp(static_cast<size_t>(m_axisCount)),
      rampSteps(static_cast<size_t>(m_axisCount), 0),
      rampStep(static_cast<size_t>(m_axisCount), 0)
{
    if (position.size() < m_axisCount) {
        const int old = position.size();
        position.resize(m_axisCount);
        for (int i = old; i < m_axisCount; ++i) position[i] = 0.0;
    }
    for (int i = 0; i < m_axisCount; ++i) workPosition[i] = position[i];
}

JogInterp::~JogInterp() = default;

// Speed and acceleration both scale with c, so the ramp lasts about maxSpeed / maxAcc whatever the
// command. maxSpeed 100, maxAcc 400, c = 0.5 and T = 0.01 give vt = 50, a = 200, 25 steps and a
// travel of 6.25.
void JogInterp::startFromRest(int i, double c)
{
    const double T = cycleTime;
    const double vt = c * valueOr0(maxSpeed, i);
    const double a = std::fabs(c * valueOr0(maxAcc, i));
    const int s = signDeadband(vt);
    const unsigned steps = rampCycles(s, vt, a, T);
    const double D = steps * T;
    const double p0 = position[i];
    const double p1 = p0 + 0.5 * s * a * D * D;
    const size_t k = static_cast<size_t>(i);
    if (steps > 0) calcQuinticPoly(p0, p1, 0.0, vt, 0.0, 0.0, D, ramp[k]);
    // Step 0 samples t = 0, so the first point repeats the rest position; ramps begun in motion
    // start at 1, because that point is already out.
    rampStep[k] = 0;
    rampSteps[k] = steps;
    phase[k] = JOG_RAMPING;
    targetSpeed[i] = vt;
    targetAcc[i] = c * valueOr0(maxAcc, i);
}

void JogInterp::startFromMotion(int i, double c)
{
    const double T = cycleTime;
    const double vmax = valueOr0(maxSpeed, i);
    const double vc = velocity[i];
    const double vt = c * vmax;
    const double ratio = vmax != 0.0 ? vc / vmax : 0.0;
    // A slow-down keeps the acceleration of the higher speed.
    const double f = std::fabs(c) < std::fabs(ratio) ? ratio : c;
    // Going from 0.8 of full speed to a command of 0.2, f is 0.8, so the axis slows with 0.8 of
    // maxAcc, not 0.2.
    const double a = std::fabs(f * valueOr0(maxAcc, i));
    const int s = signDeadband(vt - vc);
    const unsigned steps = rampCycles(s, vt - vc, a, T);
    const double D = steps * T;
    const double p0 = position[i];
    const double p1 = p0 + vc * D + 0.5 * s * a * D * D;
    const size_t k = static_cast<size_t>(i);
    if (steps > 0) calcQuinticPoly(p0, p1, vc, vt, acceleration[i], 0.0, D, ramp[k]);
    rampStep[k] = 1;
    rampSteps[k] = steps;
    phase[k] = JOG_RAMPING;
    targetSpeed[i] = vt;
    targetAcc[i] = c * valueOr0(maxAcc, i);
}

void JogInterp::startStop(int i)
{
    const double T = cycleTime;
    const double vmax = valueOr0(maxSpeed, i);
    const double vc = velocity[i];
    const size_t k = static_cast<size_t>(i);
    double a;
    if (phase[k] == JOG_RAMPING) {
        // In mid-ramp the larger of the present and the target speed sets the braking: an axis at
        // 0.3 on its way to 0.8 brakes with 0.8 of maxAcc.
        const double u = std::fabs(vc) > std::fabs(targetSpeed[i]) ? vc : targetSpeed[i];
        a = vmax != 0.0 ? std::fabs(u / vmax * valueOr0(maxAcc, i)) : std::fabs(valueOr0(maxAcc, i));
    } else {
        a = std::fabs(targetAcc[i]);
    }
    const int s = signDeadband(-vc);
    const unsigned steps = rampCycles(s, vc, a, T);
    const double D = steps * T;
    const double p0 = position[i];
    const double p1 = p0 + vc * D + 0.5 * s * a * D * D;
    if (steps > 0) calcQuinticPoly(p0, p1, vc, 0.0, acceleration[i], 0.0, D, ramp[k]);
    rampStep[k] = 1;
    rampSteps[k] = steps;
    phase[k] = JOG_STOPPING;
}

void JogInterp::jogStep(const std::vector<double>& command)
{
    for (int i = 0; i < m_axisCount; ++i) {
        const double c = clampCommand(static_cast<size_t>(i) < command.size() ? command[static_cast<size_t>(i)] : 0.0);
        const bool moving = std::fabs(c) > DEAD_BAND;
        switch (phase[static_cast<size_t>(i)]) {
        case JOG_AT_REST:
            if (moving) startFromRest(i, c);
            break;
        case JOG_RAMPING:
        case JOG_CRUISING: {
            if (!moving) {
                startStop(i);
                break;
            }
            const double vmax = valueOr0(maxSpeed, i);
            const double current = vmax != 0.0 ? targetSpeed[i] / vmax : 0.0;
            // Compared with the ramp's target, not the speed reached so far; with a nonzero
            // maxSpeed, a steady command therefore lets its ramp run on instead of restarting it
            // at each call.
            if (std::fabs(c - current) > DEAD_BAND) startFromMotion(i, c);
            break;
        }
        case JOG_STOPPING:
            if (moving) startFromMotion(i, c);
            break;
        default: break;
        }
    }
}

double JogInterp::advanceOne(int i)
{
    const double T = cycleTime;
    const size_t k = static_cast<size_t>(i);
    switch (phase[k]) {
    case JOG_RAMPING:
        // The ramp is over and this cycle already belongs to the cruise. A ramp of no steps begun
        // in motion comes straight here and keeps the speed it had.
        if (rampStep[k] > rampSteps[k]) {
            workPosition[i] += T * workVelocity[i];
            workAcceleration[i] = 0.0;
            workJerk[i] = 0.0;
            phase[k] = JOG_CRUISING;
        } else if (rampSteps[k] == 0) {
            // A ramp without duration is never evaluated: from rest the axis stays put.
            workVelocity[i] = 0.0;
            workAcceleration[i] = 0.0;
            workJerk[i] = 0.0;
        } else {
            evalQuintic(ramp[k], rampStep[k] * T, workPosition[i], workVelocity[i], workAcceleration[i], workJerk[i]);
            // The ramp's end state exactly, so a cruise keeps the commanded speed.
            if (rampStep[k] == rampSteps[k]) {
                workVelocity[i] = targetSpeed[i];
                workAcceleration[i] = 0.0;
            }
        }
        ++rampStep[k];
        return workPosition[i];
    case JOG_CRUISING: workPosition[i] += T * workVelocity[i]; return workPosition[i];
    case JOG_STOPPING:
        // The sample at rampStep == rampSteps is the stopping point itself; after it, or at once
        // for a stop without steps, the axis holds its position.
        if (rampStep[k] > rampSteps[k] || rampSteps[k] == 0) {
            phase[k] = JOG_AT_REST;
            workVelocity[i] = 0.0;
            workAcceleration[i] = 0.0;
            workJerk[i] = 0.0;
        } else {
            evalQuintic(ramp[k], rampStep[k] * T, workPosition[i], workVelocity[i], workAcceleration[i], workJerk[i]);
        }
        ++rampStep[k];
        return workPosition[i];
    default:
        // At rest the axis holds where it came to rest (also within this batch).
        return workPosition[i];
    }
}

void JogInterp::jogAdvance(AxisPointSet& points)
{
    for (int i = 0; i < m_axisCount; ++i) {
        PointQueue* q = static_cast<size_t>(i) < points.size() ? points[static_cast<size_t>(i)].get() : nullptr;
        for (int step = 0; step < JOG_CHUNK_POINTS; ++step) {
            // The axis advances even without a queue, so its state stays in step with the others.
            const double p = advanceOne(i);
            if (q) q->push_back(p);
        }
        // The next jogStep plans from these values; the work values carry a running ramp on into
        // the next batch.
        position[i] = workPosition[i];
        velocity[i] = workVelocity[i];
        acceleration[i] = workAcceleration[i];
        jerk[i] = workJerk[i];
    }
}

// Only appends points; phases and state stay as they are. Every axis with a queue gets the same
// number of points, set by the axis that needs longest.
void JogInterp::jogStopPlan(AxisPointSet& points) const
{
    const double T = cycleTime;
    if (!(T > 0.0)) return;
    double dmax = JOG_STOP_MIN_CYCLES * T;
    bool unbounded = false;
    for (int i = 0; i < m_axisCount; ++i) {
        if (phase[static_cast<size_t>(i)] == JOG_AT_REST) continue;
        // There is no acceleration to divide by; an axis still moving then forces the longest plan
        // allowed.
        if (targetAcc[i] == 0.0) {
            if (velocity[i] != 0.0) unbounded = true;
            continue;
        }
        const double d = std::fabs(velocity[i] / targetAcc[i]);
        if (d > dmax) dmax = d;
    }
    // The tiny offset keeps 40 x T / T from truncating to 39.
    double nd = std::floor(dmax / T + 1e-9) + 1.0;
    // The cycle added above rounds the time up: T = 0.01, speed 50 and targetAcc 200 need 25
    // cycles and get 26, unless the minimum or another axis asks for more.
    if (unbounded || !(nd < JOG_STOP_MAX_POINTS)) nd = JOG_STOP_MAX_POINTS;
    const int n = static_cast<int>(nd);
    const double D = n * T;
    for (int i = 0; i < m_axisCount; ++i) {
        PointQueue* q = static_cast<size_t>(i) < points.size() ? points[static_cast<size_t>(i)].get() : nullptr;
        if (!q) continue;
        if (phase[static_cast<size_t>(i)] == JOG_AT_REST) {
            for (int j = 0; j < n; ++j) q->push_back(position[i]);
            continue;
        }
        QuarticCoeffs c;
        // The end position is left free, so the axis stops wherever a stop within D takes it.
        // Sampling from j = 1 skips the start point, which was output before.
        calcQuarticPolyVel(position[i], velocity[i], 0.0, acceleration[i], 0.0, D, c);
        for (int j = 1; j <= n; ++j) {
            double p = 0.0;
            evalQuarticPoly(j * T, c, &p, nullptr, nullptr, nullptr);
            q->push_back(p);
        }
    }
}

bool JogInterp::isJogAtRest() const
{
    for (int p : phase)
        if (p != JOG_AT_REST) return false;
    return true;
}
