// Drive target output and ramp-out: joint targets to drive values (sign factors, coupling),
// the per-axis step check, the writes to the drives and the linear ramp to rest.
#include <cmath>

#include "ethercat/servo_axis.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "interpolation/robot_model_param.h"

namespace {

int clampAxes(int n) { return n < 0 ? 0 : (n > DRIVE_OUTPUT_MAX_AXES ? DRIVE_OUTPUT_MAX_AXES : n); }

// Drive axes [from, to) against their largest step; a step of up to 111 % passes. Nothing
// is stored unless every axis passes.
bool checkAndStoreSteps(DriveOutputState& d, const double drive[], int from, int to, const char* label)
{
    for (int i = from; i < to; ++i) {
        const size_t k = static_cast<size_t>(i);
        const double step = drive[i - from] - d.cmdMotorPos[k];
        if (std::fabs(step) - d.maxMotorStep[k] > 0.11 * d.maxMotorStep[k] || !std::isfinite(step)) {
            log_i("robot", "%s:%d,record_vel=%f,exceptionStop.velMax=%f, pos=%f, exceptionStop.pos=%f", label,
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

void Robot::initDriveOutput(const RobotModelParam& param)
{
    DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    for (int i = 0; i < n && i < static_cast<int>(param.axes.size()); ++i) {
        d.direction[static_cast<size_t>(i)] = param.axes[static_cast<size_t>(i)].Direction;
        d.axisDirection[static_cast<size_t>(i)] = param.axes[static_cast<size_t>(i)].AxisDirection;
    }
    for (int k = 0; n + k < clampAxes(m_totalAxisNum) && n + k < static_cast<int>(param.axes.size()); ++k)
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

void Robot::jointToMotorCoupling(double v[], int n) const
{
    const DriveOutputState& d = *m_driveOutput;
    switch (m_robotType) {
    case 2:  // R_SCARA
        if (n < 2) return;
        v[n - 2] -= v[n - 1] * d.Couple_Coe_3_4;
        v[1] -= v[0] * d.Couple_Coe_1_2;
        return;
    case 5:
    case 8:
    case 9:
        return;
    default:
        if (n < 3) return;
        v[2] = v[2] - v[1] * d.Couple_Coe_2_3;
        v[n - 2] = v[n - 2] - v[n - 3] * d.Couple_Coe_4_5;
        v[n - 1] = v[n - 1] - v[n - 2] * d.Couple_Coe_5_6 - v[n - 3] * d.Couple_Coe_4_6;
        return;
    }
}

void Robot::motorToJointCoupling(double v[], int n) const
{
    const DriveOutputState& d = *m_driveOutput;
    switch (m_robotType) {
    case 2:
        if (n < 2) return;
        v[n - 2] += v[n - 1] * d.Couple_Coe_3_4;
        v[1] += v[0] * d.Couple_Coe_1_2;
        return;
    case 5:
    case 8:
    case 9:
        return;
    default:
        if (n < 3) return;
        v[2] = v[2] + v[1] * d.Couple_Coe_2_3;
        // The last axis was coupled with the drive value of the one before it, so it is
        // undone with that value, before that axis turns back into a joint value.
        v[n - 1] = v[n - 1] + v[n - 2] * d.Couple_Coe_5_6 + v[n - 3] * d.Couple_Coe_4_6;
        v[n - 2] = v[n - 2] + v[n - 3] * d.Couple_Coe_4_5;
        return;
    }
}

bool Robot::update_quick_stop_param_and_check_eception_stop(const double drive[], bool allAxes)
{
    const int to = clampAxes(allAxes ? m_totalAxisNum : m_robotAxisNum);
    return checkAndStoreSteps(*m_driveOutput, drive, 0, to, "axis");
}

bool Robot::toDriveTarget(const double target[], double out[])
{
    const DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    const int total = clampAxes(m_totalAxisNum);
    for (int i = 0; i < n; ++i) {
        if (i < m_stableJointPos.size()) m_stableJointPos[i] = target[i];
        out[i] = target[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    }
    jointToMotorCoupling(out, n);
    for (int k = 0; n + k < total; ++k) {
        if (k < m_stableSyncPos.size()) m_stableSyncPos[k] = target[n + k];
        out[n + k] = target[n + k] * d.extDirection[static_cast<size_t>(k)];
    }
    return update_quick_stop_param_and_check_eception_stop(out, true);
}

bool Robot::toDriveTargetRobot(const double target[], double out[])
{
    const DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    for (int i = 0; i < n; ++i) {
        if (i < m_stableJointPos.size()) m_stableJointPos[i] = target[i];
        out[i] = target[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    }
    jointToMotorCoupling(out, n);
    return update_quick_stop_param_and_check_eception_stop(out, false);
}

bool Robot::toDriveTargetExt(const double ext[], double out[])
{
    DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    const int total = clampAxes(m_totalAxisNum);
    for (int k = 0; n + k < total; ++k) {
        if (k < m_stableSyncPos.size()) m_stableSyncPos[k] = ext[k];
        out[k] = ext[k] * d.extDirection[static_cast<size_t>(k)];
    }
    return checkAndStoreSteps(d, out, n, total, "SyncAxis");
}

void Robot::outputTarget()
{
    DriveOutputState& d = *m_driveOutput;
    if (!d.rampOutRequest.load(std::memory_order_acquire)) {
        if (!d.targetPending.load(std::memory_order_acquire)) return;
        d.targetPending.store(false, std::memory_order_relaxed);
        double drive[DRIVE_OUTPUT_MAX_AXES];
        if (toDriveTarget(d.cycleTarget.data(), drive)) {
            const int total = clampAxes(m_totalAxisNum);
            for (int i = 0; i < total && i < static_cast<int>(m_axes.size()); ++i)
                if (m_axes[static_cast<size_t>(i)]) m_axes[static_cast<size_t>(i)]->setTargetPos(drive[i]);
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

int Robot::quick_stop_caculate_and_execute()
{
    DriveOutputState& d = *m_driveOutput;
    const int N = d.rampCycles.load() > 0 ? d.rampCycles.load() : 1;
    const int k = d.rampStep.load();
    const int total = clampAxes(m_totalAxisNum);
    for (int i = 0; i < total; ++i) {
        const size_t a = static_cast<size_t>(i);
        d.cmdMotorPos[a] += d.cmdMotorVel[a] / N * (N - k);
        if (i < static_cast<int>(m_axes.size()) && m_axes[a]) m_axes[a]->setTargetPos(d.cmdMotorPos[a]);
    }
    if (k < N) {
        d.rampStep.store(k + 1);
        return k;
    }

    // At rest now: a later ramp request must not move the drives by the old step again.
    for (int i = 0; i < total; ++i) d.cmdMotorVel[static_cast<size_t>(i)] = 0.0;
    robotRunning.store(false);
    int running = RUN_RUNNING;
    Robot_Group_State.compare_exchange_strong(running, RUN_PAUSED);
    const int n = clampAxes(m_robotAxisNum);
    double joints[DRIVE_OUTPUT_MAX_AXES];
    for (int i = 0; i < n; ++i) joints[i] = d.cmdMotorPos[static_cast<size_t>(i)];
    motorToJointCoupling(joints, n);
    for (int i = 0; i < n && i < m_stableJointPos.size(); ++i)
        m_stableJointPos[i] = joints[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
    log_e("robot", "机器人%d已快速停止", m_robotNum);
    d.rampStep.store(0);
    quick_stop_end_deal();
    d.stopKind.store(0);
    return k;
}

void Robot::syncCmdPosFromDrives(bool actual)
{
    DriveOutputState& d = *m_driveOutput;
    const std::lock_guard<std::recursive_mutex> hold(d.cycleLock);
    const int n = clampAxes(m_robotAxisNum);
    const int total = clampAxes(m_totalAxisNum);
    for (int i = 0; i < total; ++i) {
        ServoAxis* a = i < static_cast<int>(m_axes.size()) ? m_axes[static_cast<size_t>(i)] : nullptr;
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

void Robot::setPointSeqEnd() { m_driveOutput->rampOutRequest.store(true); }

void Robot::requestRampOut(int cycles)
{
    if (cycles > 0) m_driveOutput->rampCycles.store(cycles);
    m_driveOutput->rampOutRequest.store(true);
}

void Robot::setCycleTarget(const double values[])
{
    DriveOutputState& d = *m_driveOutput;
    for (int i = 0; i < clampAxes(m_robotAxisNum); ++i) d.cycleTarget[static_cast<size_t>(i)] = values[i];
    d.targetPending.store(true, std::memory_order_release);
}

void Robot::setCycleTargetAll(const double values[])
{
    DriveOutputState& d = *m_driveOutput;
    for (int i = 0; i < clampAxes(m_totalAxisNum); ++i) d.cycleTarget[static_cast<size_t>(i)] = values[i];
    d.targetPending.store(true, std::memory_order_release);
}

void Robot::setCycleTargetExt(const double values[])
{
    DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    for (int k = 0; n + k < clampAxes(m_totalAxisNum); ++k) d.cycleTarget[static_cast<size_t>(n + k)] = values[k];
    d.targetPending.store(true, std::memory_order_release);
}

void Robot::setCycleTargetAxis(int axis, double value)
{
    if (axis < 0 || axis >= clampAxes(m_totalAxisNum)) return;
    DriveOutputState& d = *m_driveOutput;
    d.cycleTarget[static_cast<size_t>(axis)] = value;
    d.targetPending.store(true, std::memory_order_release);
}

void Robot::recordBreakPos(const double values[], bool withExt)
{
    DriveOutputState& d = *m_driveOutput;
    const int n = clampAxes(m_robotAxisNum);
    for (int i = 0; i < n; ++i) d.breakPos[static_cast<size_t>(i)] = values[i];
    if (withExt)
        for (int k = 0; n + k < clampAxes(m_totalAxisNum); ++k) d.breakExtPos[static_cast<size_t>(k)] = values[n + k];
    d.breakHasExt = withExt;
}
