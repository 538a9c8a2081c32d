// Drive target output and ramp-out: joint targets to drive values (sign factors, coupling),
// the per-axis step check, the writes to the drives and the linear ramp to rest.
#include <cmath>
#include <vector>

#include "ethercat/servo_axis.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "robot/axis_coupling.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

enum CoupleIndex { C12, C23, C32, C34, C45, C46, C56 };

int clampAxes(int n) { return n < 0 ? 0 : (n > DRIVE_OUTPUT_MAX_AXES ? DRIVE_OUTPUT_MAX_AXES : n); }

// Drive axes [from, to) against their largest step; a step of up to 111 % passes. Nothing
// is stored unless every axis passes.
bool checkAndStoreSteps(DriveOutputState& d, const double drive[], int from, int to, const char* label)
{
    for (int i = from; i < to; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double step = drive[i - from] - d.cmdMotorPos[k];
        if (std::fabs(step) - d.maxMotorStep[k] > 0.11 * d.maxMotorStep[k] || !std::isfinite(step)) {
            cycle_log_i("robot", "%s:%d,record_vel=%f,exceptionStop.velMax=%f, pos=%f, exceptionStop.pos=%f", label,
                        i - from + 1, step, d.maxMotorStep[k], drive[i - from], d.cmdMotorPos[k]);
            return false;
        }
    }
    for (int i = from; i < to; ++i) {
        const size_t k = static_cast<size_t>(i);
        d.cmdMotorVel[k] = drive[i - from] - d.cmdMotorPos[k];
        d.cmdMotorPos[k] = drive[i - from];
    }
    return true;
}

}  // namespace

void DriveOutputState::init(const RobotModelParam& param)
{
    DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    for (int i = 0; i < n && i < static_cast<int>(param.axes.size()); ++i) {
        d.direction[static_cast<size_t>(i)] = param.axes[static_cast<size_t>(i)].Direction;
        d.axisDirection[static_cast<size_t>(i)] = param.axes[static_cast<size_t>(i)].AxisDirection;
    }
    for (int k = 0; n + k < clampAxes(m_robot.totalAxisNum()) && n + k < static_cast<int>(param.axes.size()); ++k)
        d.extDirection[static_cast<size_t>(k)] = param.axes[static_cast<size_t>(n + k)].Direction;
    const auto& c = param.coupleCoe;
    d.Couple_Coe_1_2 = c[0];
    d.Couple_Coe_2_3 = c[1];
    d.Couple_Coe_3_2 = c[2];
    d.Couple_Coe_3_4 = c[3];
    d.Couple_Coe_4_5 = c[4];
    d.Couple_Coe_4_6 = c[5];
    d.Couple_Coe_5_6 = c[6];
}

void jointToMotorCoupling(SpeedCoupling kind, const CouplingCoefficients& c, double v[], int n)
{
    switch (kind) {
    case SpeedCoupling::SCARA:
        if (n < 2) return;
        v[n - 2] -= v[n - 1] * c[C34];
        v[1] -= v[0] * c[C12];
        return;
    case SpeedCoupling::NONE: return;
    case SpeedCoupling::ARM:
        if (n < 3) return;
        v[2] -= v[1] * c[C23];
        v[n - 2] -= v[n - 3] * c[C45];
        v[n - 1] -= v[n - 2] * c[C56] + v[n - 3] * c[C46];
        return;
    }
}

// On four- and five-axis arms the steps share axes (axis 2 is also n-2 or n-3), so only the
// exact reverse order, each step with the values its forward step saw, gives the joints back.
void motorToJointCoupling(SpeedCoupling kind, const CouplingCoefficients& c, double v[], int n)
{
    switch (kind) {
    case SpeedCoupling::SCARA:
        if (n < 2) return;
        v[1] += v[0] * c[C12];
        v[n - 2] += v[n - 1] * c[C34];
        return;
    case SpeedCoupling::NONE: return;
    case SpeedCoupling::ARM:
        if (n < 3) return;
        v[n - 1] += v[n - 2] * c[C56] + v[n - 3] * c[C46];
        v[n - 2] += v[n - 3] * c[C45];
        v[2] += v[1] * c[C23];
        return;
    }
}

CouplingCoefficients DriveOutputState::couplingCoefficients() const
{
    return {{Couple_Coe_1_2, Couple_Coe_2_3, Couple_Coe_3_2, Couple_Coe_3_4, Couple_Coe_4_5, Couple_Coe_4_6,
             Couple_Coe_5_6}};
}

void DriveOutputState::jointToMotorCoupling(double v[], int n) const
{
    ::jointToMotorCoupling(typeRow(m_robot.robotType()).coupling, couplingCoefficients(), v, n);
}

void DriveOutputState::motorToJointCoupling(double v[], int n) const
{
    ::motorToJointCoupling(typeRow(m_robot.robotType()).coupling, couplingCoefficients(), v, n);
}

bool DriveOutputState::update_quick_stop_param_and_check_eception_stop(const double drive[], bool allAxes)
{
    const int to = clampAxes(allAxes ? m_robot.totalAxisNum() : m_robot.robotAxisNum());
    return checkAndStoreSteps(*this, drive, 0, to, "axis");
}

bool DriveOutputState::toDriveTarget(const double target[], double out[])
{
    const DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    const int total = clampAxes(m_robot.totalAxisNum());
    for (int i = 0; i < n; ++i) {
        m_robot.m_stableJointPos.set(i, target[i]);
        out[i] = target[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    }
    jointToMotorCoupling(out, n);
    for (int k = 0; n + k < total; ++k) {
        m_robot.m_stableSyncPos.set(k, target[n + k]);
        out[n + k] = target[n + k] * d.extDirection[static_cast<size_t>(k)];
    }
    return update_quick_stop_param_and_check_eception_stop(out, true);
}

bool DriveOutputState::toDriveTargetRobot(const double target[], double out[])
{
    const DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    for (int i = 0; i < n; ++i) {
        m_robot.m_stableJointPos.set(i, target[i]);
        out[i] = target[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    }
    jointToMotorCoupling(out, n);
    return update_quick_stop_param_and_check_eception_stop(out, false);
}

bool DriveOutputState::toDriveTargetExt(const double ext[], double out[])
{
    DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    const int total = clampAxes(m_robot.totalAxisNum());
    for (int k = 0; n + k < total; ++k) {
        m_robot.m_stableSyncPos.set(k, ext[k]);
        out[k] = ext[k] * d.extDirection[static_cast<size_t>(k)];
    }
    return checkAndStoreSteps(d, out, n, total, "SyncAxis");
}

void DriveOutputState::outputTarget()
{
    DriveOutputState& d = *this;
    if (!d.rampOutRequest.load(std::memory_order_acquire)) {
        if (!d.targetPending.load(std::memory_order_acquire)) return;
        d.targetPending.store(false, std::memory_order_relaxed);
        double drive[DRIVE_OUTPUT_MAX_AXES];
        if (toDriveTarget(d.cycleTarget.data(), drive)) {
            const int total = clampAxes(m_robot.totalAxisNum());
            const std::vector<ServoAxis*>& axes = m_robot.axes();
            for (int i = 0; i < total && i < static_cast<int>(axes.size()); ++i)
                if (axes[static_cast<size_t>(i)]) axes[static_cast<size_t>(i)]->setTargetPos(drive[i]);
            if (!d.rampOutRequest.load(std::memory_order_acquire)) return;
        } else {
            // The refused target is never sent: the ramp starts from the last good step.
            d.stopKind.store(1);
            d.rampCycles.store(100);
        }
    }
    d.rampOutRequest.store(false);
    d.targetPending.store(false);
    d.rampStep.store(1);
    quick_stop_caculate_and_execute();
}

int DriveOutputState::quick_stop_caculate_and_execute()
{
    DriveOutputState& d = *this;
    const int N = d.rampCycles.load() > 0 ? d.rampCycles.load() : 1;
    const int k = d.rampStep.load();
    const int total = clampAxes(m_robot.totalAxisNum());
    const std::vector<ServoAxis*>& axes = m_robot.axes();
    for (int i = 0; i < total; ++i) {
        const size_t a = static_cast<size_t>(i);
        d.cmdMotorPos[a] += d.cmdMotorVel[a] / N * (N - k);
        if (i < static_cast<int>(axes.size()) && axes[a]) axes[a]->setTargetPos(d.cmdMotorPos[a]);
    }
    if (k < N) {
        d.rampStep.store(k + 1);
        return k;
    }

    // At rest now: a later ramp request must not move the drives by the old step again.
    for (int i = 0; i < total; ++i) d.cmdMotorVel[static_cast<size_t>(i)] = 0.0;
    m_robot.robotRunning.store(false);
    int running = RUN_RUNNING;
    m_robot.Robot_Group_State.compare_exchange_strong(running, RUN_PAUSED);
    const int n = clampAxes(m_robot.robotAxisNum());
    double joints[DRIVE_OUTPUT_MAX_AXES];
    for (int i = 0; i < n; ++i) joints[i] = d.cmdMotorPos[static_cast<size_t>(i)];
    motorToJointCoupling(joints, n);
    for (int i = 0; i < n; ++i)
        m_robot.m_stableJointPos.set(
            i, joints[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)]);
    cycle_log_e("robot", "机器人%d已快速停止", m_robot.robotNum());
    d.rampStep.store(0);
    m_robot.stopPathState().quick_stop_end_deal();
    d.stopKind.store(0);
    return k;
}

void DriveOutputState::syncCmdPosFromDrives(bool actual)
{
    DriveOutputState& d = *this;
    const std::lock_guard<std::recursive_mutex> hold(d.cycleLock);
    const int n = clampAxes(m_robot.robotAxisNum());
    const int total = clampAxes(m_robot.totalAxisNum());
    const std::vector<ServoAxis*>& axes = m_robot.axes();
    for (int i = 0; i < total; ++i) {
        ServoAxis* a = i < static_cast<int>(axes.size()) ? axes[static_cast<size_t>(i)] : nullptr;
        d.cmdMotorPos[static_cast<size_t>(i)] = a ? (actual ? a->getActPos() : a->getTargetPos()) : 0.0;
    }
    double joints[DRIVE_OUTPUT_MAX_AXES];
    for (int i = 0; i < n; ++i) joints[i] = d.cmdMotorPos[static_cast<size_t>(i)];
    motorToJointCoupling(joints, n);
    for (int i = 0; i < n; ++i)
        d.cycleTarget[static_cast<size_t>(i)] =
            joints[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    for (int k = 0; n + k < total; ++k)
        d.cycleTarget[static_cast<size_t>(n + k)] =
            d.extDirection[static_cast<size_t>(k)] * d.cmdMotorPos[static_cast<size_t>(n + k)];
}

void DriveOutputState::setPointSeqEnd() { rampOutRequest.store(true); }

void DriveOutputState::requestRampOut(int cycles)
{
    if (cycles > 0) rampCycles.store(cycles);
    rampOutRequest.store(true);
}

void DriveOutputState::setCycleTarget(const double values[])
{
    DriveOutputState& d = *this;
    for (int i = 0; i < clampAxes(m_robot.robotAxisNum()); ++i) d.cycleTarget[static_cast<size_t>(i)] = values[i];
    d.targetPending.store(true, std::memory_order_release);
}

void DriveOutputState::setCycleTargetAll(const double values[])
{
    DriveOutputState& d = *this;
    for (int i = 0; i < clampAxes(m_robot.totalAxisNum()); ++i) d.cycleTarget[static_cast<size_t>(i)] = values[i];
    d.targetPending.store(true, std::memory_order_release);
}

void DriveOutputState::setCycleTargetFor(const double values[], int n)
{
    if (n == m_robot.robotAxisNum())
        setCycleTarget(values);
    else
        setCycleTargetAll(values);
}

void DriveOutputState::setCycleTargetExt(const double values[])
{
    DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    for (int k = 0; n + k < clampAxes(m_robot.totalAxisNum()); ++k)
        d.cycleTarget[static_cast<size_t>(n + k)] = values[k];
    d.targetPending.store(true, std::memory_order_release);
}

void DriveOutputState::setCycleTargetAxis(int axis, double value)
{
    if (axis < 0 || axis >= clampAxes(m_robot.totalAxisNum())) return;
    DriveOutputState& d = *this;
    d.cycleTarget[static_cast<size_t>(axis)] = value;
    d.targetPending.store(true, std::memory_order_release);
}

void DriveOutputState::recordBreakPos(const double values[], bool withExt)
{
    DriveOutputState& d = *this;
    const int n = clampAxes(m_robot.robotAxisNum());
    for (int i = 0; i < n; ++i) d.breakPos[static_cast<size_t>(i)] = values[i];
    if (withExt)
        for (int k = 0; n + k < clampAxes(m_robot.totalAxisNum()); ++k)
            d.breakExtPos[static_cast<size_t>(k)] = values[n + k];
    d.breakHasExt = withExt;
}

void DriveOutputState::setTrackFlagCount(int value)
{
    int stored = trackFlagCount.load();
    while ((stored < 5 || stored > 200) && !trackFlagCount.compare_exchange_weak(stored, value)) {}
    cycle_log_i("debug", "setflag=%d, runflag =%d", trackFlagCount.load(), trackRunFlag.load());
}
