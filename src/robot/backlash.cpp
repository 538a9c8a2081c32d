// Backlash compensation of motion targets: an axis whose target reverses its direction of
// motion is sent one "BackLash" further, so that its gears take up their play on the way.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "kinematics/ik_config.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"

namespace {

int signOf(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// One axis's step: the target as handed on, with the direction followed in dir.
double compensateAxis(std::atomic<int>& dir, double& given, double& handedOn, double value, double actual, double play,
                      double resolution)
{
    // dir is 0 until a direction is known, then 1 or -1. given keeps the last target before
    // compensation, handedOn the last value passed on.
    const int s = dir.load(std::memory_order_relaxed);
    if (s == 0) {
        // Not yet known: learnt from where the axis stands, never compensated.
        if (value != actual) dir.store(signOf(value - actual), std::memory_order_relaxed);
        given = value;
        handedOn = value;
        return value;
    }
    // Measured between uncompensated targets, so that play added earlier is not taken for motion.
    const double d = value - given;
    given = value;
    // With s = 1, given and handedOn at 10, play 0.1 and a new target of 8, d is -2 and 10 - 2.1 =
    // 7.9 is handed on. A further target of 7 keeps the direction and passes unchanged. A reversal
    // to 9 instead starts from 7.9 and gives 7.9 + 1.1 = 9, so the play does not add up. A step
    // back within resolution does not count as a reversal.
    if (s * d < 0.0 && std::fabs(d) > resolution) {
        dir.store(-s, std::memory_order_relaxed);
        handedOn += -s * (std::fabs(d) + play);
        return handedOn;
    }
    handedOn = value;
    return value;
}

}  // namespace

void Robot::compensateBacklash(double* target, int coordType, bool withExternalAxes)
{
    compensateBacklash(target, coordType, withExternalAxes, IkConfig());
}

void Robot::compensateBacklash(double* target, int coordType, bool withExternalAxes, const IkConfig& posture)
{
    AxisMonitorState& m = monitorState();
    AxisMonitorState::BacklashTargets& last = m.backlashTargets;
    std::lock_guard<std::mutex> guard(last.lock);
    // backlashPlanStarted sets fresh. The first target after it saves the state before changing
    // anything; later targets leave that snapshot alone, so a withdrawal goes back past all of
    // them.
    if (last.fresh) {
        last.savedGiven = last.given;
        last.savedHandedOn = last.handedOn;
        last.savedSyncGiven = last.syncGiven;
        last.savedSyncHandedOn = last.syncHandedOn;
        for (size_t i = 0; i < last.savedDirections.size(); ++i)
            last.savedDirections[i] = m.backlashDirections[i].load(std::memory_order_relaxed);
        last.fresh = false;
    }
    const double resolution = settings().absolutePosResolution;
    const int n = std::min(m_robotAxisNum, POS_VALUES);

    double J[POS_VALUES];
    // Play belongs to the joints, so the target is converted to joint values, compensated there
    // and converted back. If this conversion fails, the robot axes' target and their memory stay
    // untouched.
    if (convertPosCoord(coordType, target, 0, J, posture, true, true)) {
        JointVector actual;
        getActualJointPos(actual);
        for (int i = 0; i < n; ++i) {
            const double a = i < actual.size() ? actual[i] : 0.0;
            J[i] = compensateAxis(m.backlashDirections[static_cast<size_t>(i)], last.given[static_cast<size_t>(i)],
                                  last.handedOn[static_cast<size_t>(i)], J[i], a,
                                  m_params.robotAxes[static_cast<size_t>(i)].backlash, resolution);
        }
        // Starts as a copy of the target, so a value the conversion does not write keeps what it
        // had.
        double out[POS_VALUES];
        for (int i = 0; i < POS_VALUES; ++i) out[i] = target[i];
        if (convertPosCoord(0, J, coordType, out, IkConfig(), true, true))
            for (int i = 0; i < POS_VALUES; ++i) target[i] = out[i];
    }
    if (!withExternalAxes) return;
    // External axes need no conversion. Their targets follow the first POS_VALUES entries, while
    // their directions follow the robot's own axes: with six robot axes the first external one
    // uses direction 6 but entry 0 of syncGiven.
    JointVector actual;
    getExternalJointPos(actual);
    for (int j = 0; j < m_externalAxisNum && m_robotAxisNum + j < AXIS_TABLE_SIZE; ++j) {
        const size_t k = static_cast<size_t>(j);
        target[POS_VALUES + j] = compensateAxis(
            m.backlashDirections[static_cast<size_t>(m_robotAxisNum + j)], last.syncGiven[k], last.syncHandedOn[k],
            target[POS_VALUES + j], j < actual.size() ? actual[j] : 0.0, m_params.externalAxes[k].backlash, resolution);
    }
}

void Robot::backlashPlanStarted()
{
    AxisMonitorState::BacklashTargets& last = monitorState().backlashTargets;
    std::lock_guard<std::mutex> guard(last.lock);
    // Between two calls fresh is cleared only by a compensated target. If none came, there is
    // nothing to withdraw and armed stays false.
    last.armed = !last.fresh;
    last.fresh = true;
}

void Robot::withdrawBacklashTargets()
{
    AxisMonitorState& m = monitorState();
    AxisMonitorState::BacklashTargets& last = m.backlashTargets;
    std::lock_guard<std::mutex> guard(last.lock);
    // One snapshot is put back once at most; a second withdrawal would overwrite directions and
    // targets recorded since.
    if (!last.armed) return;
    last.armed = false;
    last.given = last.savedGiven;
    last.handedOn = last.savedHandedOn;
    last.syncGiven = last.savedSyncGiven;
    last.syncHandedOn = last.savedSyncHandedOn;
    for (size_t i = 0; i < last.savedDirections.size(); ++i)
        m.backlashDirections[i].store(last.savedDirections[i], std::memory_order_relaxed);
}
