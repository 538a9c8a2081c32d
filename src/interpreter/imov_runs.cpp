#include "interpreter/imov_runs.h"

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"

namespace {

constexpr double DEG_TO_RAD = 3.14159265358979323846 / 180.0;
// Targets handed over are base-frame poses with angles in radians.
constexpr int BASE_COORD = 1;
constexpr int RADIANS = 1;

using Mat = double[16];

void multiply(const double* a, const double* b, double* out)
{
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

// A rigid transform's inverse: transposed rotation, rotated negative translation.
void invertRigid(const double* m, double* out)
{
    double r[16] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 4 + j] = m[j * 4 + i];
    for (int i = 0; i < 3; ++i) r[i * 4 + 3] = -(r[i * 4 + 0] * m[3] + r[i * 4 + 1] * m[7] + r[i * 4 + 2] * m[11]);
    r[15] = 1.0;
    for (int i = 0; i < 16; ++i) out[i] = r[i];
}

bool teachMode(IRunHost& h) { return h.runModes().operatingMode == 0; }

}  // namespace

void interp::imovTarget(IRunHost& h, int coordType, int unit, const double* offset, const double* start, int n,
                        bool scaled, double* target)
{
    if (coordType == 0) {
        for (int i = 0; i < n; ++i) target[i] = offset[i] + start[i] * (scaled ? h.jointScale(i) : 1.0);
        return;
    }
    double off[6];
    for (int i = 0; i < 6; ++i) off[i] = (i >= 3 && unit == 0) ? offset[i] * DEG_TO_RAD : offset[i];
    Mat ts, to, tn;
    h.poseToMatrix(start, ts);
    h.poseToMatrix(off, to);
    if (coordType == 1) {
        multiply(to, ts, tn);
        for (int i = 0; i < 3; ++i) tn[i * 4 + 3] = ts[i * 4 + 3] + to[i * 4 + 3];
    } else if (coordType == 2) {
        multiply(ts, to, tn);
    } else {
        Mat u, ui, a;
        h.userFrameMatrix(u);
        invertRigid(u, ui);
        multiply(u, to, a);
        multiply(a, ui, a);
        multiply(a, ts, tn);
    }
    h.matrixToPose(tn, target);
    if (n == 7) target[6] = start[6] + offset[6];
}

bool IMOVCmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

void IMOVCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    interp::resetMoveBlending(rs);
    rs.leadTimeMs = time;
    const RunRobotFacts facts = h->robotFacts();
    const int n = facts.cartesianNum;
    const int coordType = posSettings[0];
    const bool cartesian = coordType != 0;
    const bool teach = teachMode(*h);
    double start[7] = {};
    if (!h->lastPlannedPos(start, cartesian, !teach && !rs.firstMotionPending.load())) {
        rs.quitJob = true;
        return;
    }
    if (!teach)
        log_i("robotJob", "机器人%d作业文件开始计算指令IMOV=pos=m_coord=%d=%f,%f,%f,%f,%f,%f", robot, coordType,
              start[0], start[1], start[2], start[3], start[4], start[5]);
    if (cartesian)
        log_i("robotJob", "机器人%d作业文件开始计算指令IMOV=posMCS_Offset=%f,%f,%f,%f,%f,%f", robot, posValues[0],
              posValues[1], posValues[2], posValues[3], posValues[4], posValues[5]);
    double target[7] = {};
    interp::imovTarget(*h, coordType, posSettings[1], posValues, start, n, true, target);
    log_i("robotJob", "机器人%d作业文件开始计算指令IMOV=angle=%f,%f,%f,%f,%f,%f", robot, target[0], target[1],
          target[2], target[3], target[4], target[5]);
    rs.moveShape = cartesian ? 1 : 0;
    if (!interp::takeMoveSlot(*h)) return;
    if (!interp::mayStartMoveCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令IMOV", robot);
    const MoveWords words = interp::moveWordsOf(posSettings + 2, 3);
    const double r = rs.speedRatio.load();
    bool booked;
    if (cartesian) {
        h->limitMoveSpeed(velocity, acc, dec, 1);
        const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                            is.maxCartJerk.load() / 100 * r * velocity};
        booked = interp::runMoveCalculation(*h, [&] {
            return h->startTeachMoveLinearTask(target, n, cart, SpeedSet{20, 50, 50, 360}, BASE_COORD, RADIANS, words);
        });
    } else {
        h->limitMoveSpeed(velocity, acc, dec, 0);
        const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
        booked = interp::runMoveCalculation(
            *h, [&] { return h->startTeachMoveDirectTask(target, facts.axisNum, joint, 0, posSettings[1], words); });
    }
    if (!booked) return;
    rs.lastMotionType = 5;
    rs.plLevel = pl;
    if (velocity == 0) {
        rs.blendValue = 0.0;
    } else {
        rs.blendValue = cartesian ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : acc / velocity;
    }
    rs.lastMoveShape = 1;
    run.advance();
    rs.firstMotionPending = false;
}

void IMOVCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    const int n = 6;
    const int coordType = posSettings[0];
    const bool cartesian = coordType != 0;
    double start[7] = {};
    if (!h->lastPlannedPos(start, cartesian, !teachMode(*h) && !rs.firstMotionPending.load())) {
        interp::endBackgroundProgram(run);
        return;
    }
    double target[7] = {};
    interp::imovTarget(*h, coordType, posSettings[1], posValues, start, n, false, target);
    rs.moveShape = cartesian ? 1 : 0;
    if (!interp::takeMoveSlot(*h, &run.stopFlag_)) return;
    if (run.stopFlag_.load()) {
        // The slot taken goes back: nothing will plan into it.
        interp::giveMoveSlot(*h);
        return;
    }
    is.pthreadMoveBusy = true;
    log_i("robotJob", "机器人%d后台程序(%s)开始计算指令IMOV", robot, run.jobName_.c_str());
    log_d("robotJob", "tempPos=%f,%f,%f,,%f,%f,%f", target[0], target[1], target[2], target[3], target[4], target[5]);
    const MoveWords words = interp::moveWordsOf(posSettings + 2, 3);
    const double r = rs.speedRatio.load();
    int started;
    if (cartesian) {
        h->limitMoveSpeed(velocity, acc, dec, 1);
        const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                            is.maxCartJerk.load() / 100 * r * velocity};
        started = h->startTeachMoveLinearTask(target, n, cart, SpeedSet{20, 50, 50, 360}, BASE_COORD, RADIANS, words);
    } else {
        h->limitMoveSpeed(velocity, acc, dec, 0);
        const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
        started = h->startTeachMoveDirectTask(target, h->robotFacts().axisNum, joint, 0, posSettings[1], words);
    }
    if (started != 0) {
        interp::giveMoveSlot(*h);
        is.pthreadMoveBusy = false;
        interp::endBackgroundProgram(run);
        return;
    }
    sleepMs(1);
    interp::waitMoveCalcDone(*h);
    if (run.stopFlag_.load()) {
        is.pthreadMoveBusy = false;
        return;
    }
    const CmdRun* next = run.entry(run.curEntry_.load() + 1);
    if (interp::blendsIntoNext(next ? next->type : 0, next == nullptr)) {
        rs.plLevel = pl;
        if (velocity == 0) {
            rs.blendValue = 0.0;
        } else {
            rs.blendValue = cartesian ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : acc / velocity;
        }
    } else {
        rs.plLevel = 0;
        rs.blendValue = 0;
    }
    rs.lastMoveShape = 1;
    h->blockNotMoveInstruction(0);
    is.pthreadMoveBusy = false;
    run.advance();
    rs.firstMotionPending = false;
}
