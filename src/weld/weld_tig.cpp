#include "weld/weld_tig.h"

#include <Eigen/Geometry>
#include <cmath>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "interpolation/robot_model_proxy.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/arc_commands.h"
#include "jobs/robot_job.h"
#include "kinematics/matrix_types.h"
#include "robot/robot.h"
#include "weld/weld.h"

namespace weldcraft {
namespace {

constexpr int T_TIGWELDON = 65;
constexpr int T_TIGWELDOFF = 66;

// Half up: the integer part, one more from a fraction of 0.5; at least one piece.
int tigPieceCount(double ratio)
{
    if (!(ratio > 0.0) || !std::isfinite(ratio)) return 1;
    const double whole = std::floor(ratio);
    const int n = static_cast<int>(whole) + (ratio - whole >= 0.5 ? 1 : 0);
    return n > 0 ? n : 1;
}

}  // namespace

TigPlan tigSpotPlan(double length, double pitch)
{
    TigPlan p;
    if (!(pitch > 0.0) || !std::isfinite(length) || length < 0.0) return p;
    p.valid = true;
    p.pieces = tigPieceCount(length / pitch);
    return p;
}

TigPlan tigSegmentPlan(double length, double weldLength, double gapLength)
{
    TigPlan p;
    const double period = weldLength + gapLength;
    const double rest = length - weldLength;
    if (!(period > 0.0) || !(weldLength > 0.0) || !std::isfinite(length) || rest < 0.0) return p;
    p.valid = true;
    p.pieces = tigPieceCount(rest / period);
    p.gap = rest / p.pieces - weldLength;
    // Welds that would overlap: the whole path is one weld.
    if (p.gap <= 0.0) {
        p.pieces = 0;
        p.gap = 0.0;
    }
    return p;
}

namespace {

// One TIG MOVL of robot 1: its moves, waits and arc switching.
class TigMove {
public:
    TigMove(RobotJob& job, Robot& robot, const double speeds[4])
        : m_job(job), m_robot(robot), m_weld(Weld::get()), m_speeds{speeds[0], speeds[1], speeds[2], speeds[3]}
    {}

    bool stopped() { return m_job.cancelRobotTask(); }
    // After a finished move: also an error stop of the robot or the job.
    bool stoppedAfterMove() { return stopped() || m_robot.interpError.load() || m_job.runState().quitJob.load(); }

    // The pose at path distance s from where the robot stands towards the target (x y z, A B C
    // slerped) into out; the straight length from there to the target.
    double lineStep(const double* target, double s, double out[7])
    {
        JointVector joints;
        m_robot.getStableJointPos(joints, m_robot.settings().absolutePosResolution);
        double start[8] = {};
        m_robot.ACStoMCS(joints.data(), start, false);
        const Eigen::Vector3d p0(start[0], start[1], start[2]);
        const Eigen::Vector3d p1(target[0], target[1], target[2]);
        const double length = (p1 - p0).norm();
        const double f = length > 0.0 ? s / length : 0.0;
        for (int i = 0; i < 7; ++i) out[i] = 0.0;
        RobotModelProxy* model = m_robot.modelProxy();
        if (model == nullptr) return length;
        JointVector a(6, 0.0), b(6, 0.0);
        for (int i = 0; i < 6; ++i) {
            a[i] = start[i];
            b[i] = target[i];
        }
        const Matrix4 ta = model->poseToMatrix(a);
        const Matrix4 tb = model->poseToMatrix(b);
        const Eigen::Quaterniond qa(Eigen::Matrix3d(ta.block<3, 3>(0, 0)));
        const Eigen::Quaterniond qb(Eigen::Matrix3d(tb.block<3, 3>(0, 0)));
        Matrix4 t = Matrix4::Identity();
        t.block<3, 3>(0, 0) = qa.slerp(f, qb).normalized().toRotationMatrix();
        t.block<3, 1>(0, 3) = p0 + (p1 - p0) * f;
        const JointVector pose = model->matrixToPose(t);
        for (int i = 0; i < 6 && i < pose.size(); ++i) out[i] = pose[i];
        return length - s;
    }

    // A straight move to the base-frame pose; waitFirst waits for the motion before it.
    bool moveTo(const double pose[7], bool waitFirst = true)
    {
        if (waitFirst) {
            m_job.blockNotMoveInstruction(0);
            if (stopped()) return false;
        }
        if (!interp::takeMoveSlot(m_job)) return false;
        if (stopped()) {
            interp::giveMoveSlot(m_job);
            return false;
        }
        const SpeedSet orient{20, 50, 50, 360};
        double values[7];
        for (int i = 0; i < 7; ++i) values[i] = pose[i];
        const int count = m_robot.cartesianNum();
        const bool booked = interp::runMoveCalculation(
            m_job, [&] { return m_job.startTeachMoveLinearTask(values, count, m_speeds, orient, 1, 1, MoveWords{}); });
        return booked && !stopped();
    }
    bool waitMoveEnd()
    {
        m_job.blockNotMoveInstruction(0);
        return !stoppedAfterMove();
    }
    // With the fly arc on, the sequence starts while the move runs.
    bool flyPreStart()
    {
        if (m_weld.curCraftParm.flyArcSwitch && m_weld.preAspirated != 0.0F) (void)m_weld.arcOn();
        return !stopped();
    }
    bool arcOff()
    {
        JobRunState& rs = m_job.runState();
        rs.arcOn = false;
        m_weld.backData.clear();
        if (!m_weld.arcOff()) {
            failStop();
            return false;
        }
        return !stopped();
    }
    bool arcOn()
    {
        const bool teach = ControllerState::get().m_teachState.load() == 0;
        if (!teach && m_weld.weldHasStarted.load() && m_weld.myWeldMacStatu.load() != Weld::STATE_FAULT)
            m_job.runState().arcOn = true;
        if (!m_weld.arcOn()) {
            failStop();
            return false;
        }
        return !stopped();
    }
    bool dwell(double seconds)
    {
        if (seconds > 0.0 && std::isfinite(seconds)) m_job.waitRunTime(seconds);
        return !stopped();
    }

private:
    // As the interpreter does for a failed arc: the job stopped and cleared, the servo off;
    // then the stop is awaited.
    void failStop()
    {
        (void)m_job.robotJobStop();
        m_job.jobClear();
        m_job.manEnd();
        while (m_job.runState().stopRequest.load() && !stopped()) sleepMs(100);
    }

    RobotJob& m_job;
    Robot& m_robot;
    Weld& m_weld;
    SpeedSet m_speeds;
};

bool spotStitching(TigMove& m, const double* target, double pitch, double dwell)
{
    double piece[7];
    const double length = m.lineStep(target, 0.0, piece);
    const TigPlan plan = tigSpotPlan(length, pitch);
    if (!plan.valid) return false;
    if (!m.dwell(dwell) || !m.arcOff()) return false;
    for (int k = 1; k <= plan.pieces; ++k) {
        const double step = length / plan.pieces;
        if (k < plan.pieces) {
            (void)m.lineStep(target, step, piece);
        } else {
            for (int i = 0; i < 7; ++i) piece[i] = target[i];
        }
        if (!m.moveTo(piece) || !m.flyPreStart() || !m.waitMoveEnd()) return false;
        log_i("debug", "runTIGWeldingMOVL arcOn 11 ");
        if (!m.arcOn() || !m.dwell(dwell)) return false;
        if (k < plan.pieces && !m.arcOff()) return false;
    }
    return true;
}

bool segmentStitching(TigMove& m, const double* target, double weldLength, double gapLength)
{
    double piece[7];
    const double length = m.lineStep(target, 0.0, piece);
    const TigPlan plan = tigSegmentPlan(length, weldLength, gapLength);
    if (!plan.valid) return false;
    double end[7];
    for (int i = 0; i < 7; ++i) end[i] = target[i];
    if (plan.pieces == 0) return m.moveTo(end, false) && m.waitMoveEnd();
    (void)m.lineStep(target, weldLength, piece);
    if (!m.moveTo(piece, false) || !m.waitMoveEnd() || !m.arcOff()) return false;
    for (int k = 1; k <= plan.pieces; ++k) {
        (void)m.lineStep(target, plan.gap, piece);
        if (!m.moveTo(piece) || !m.flyPreStart() || !m.waitMoveEnd() || !m.arcOn()) return false;
        if (k < plan.pieces) {
            (void)m.lineStep(target, weldLength, piece);
        } else {
            for (int i = 0; i < 7; ++i) piece[i] = end[i];
        }
        if (!m.moveTo(piece) || !m.waitMoveEnd()) return false;
        if (k < plan.pieces && !m.arcOff()) return false;
    }
    return true;
}

}  // namespace

void registerTigRuns()
{
    for (int t : {T_TIGWELDON, T_TIGWELDOFF}) interp::registerCmdRun(t, interp::make<TIGWELDCmdRun>);
}

}  // namespace weldcraft

TIGWELDCmdRun::TIGWELDCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const TIGWeldCommand*>(&command)) {
        tigType = c->typeOFTIG;
        t = c->timeOFTIG;
        l1 = c->l1;
        l2 = c->l2;
    }
}

void TIGWELDCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (h == nullptr || !interp::shortPrologue(*h)) return;
    JobRunState& rs = h->runState();
    if (type == weldcraft::T_TIGWELDOFF || tigType == 0) {
        log_i("robotJob", "机器人%d作业文件开始执行指令TIGWELDOFF", robot);
        rs.weldKind = 0;
    } else {
        log_i("robotJob", "机器人%d作业文件开始执行指令TIGWELDON(type=%d,T=%f,L1=%f,L2=%f)", robot, tigType, t, l1, l2);
        Weld::get().setTIGWeldParm(tigType, t, l1, l2);
        rs.weldKind = 2;
    }
    interp::reportLinesDone(run, 1);
    run.advance();
}

bool runTIGWeldingMOVL(int coordType, const double* target, const double speeds[4])
{
    const std::shared_ptr<RobotJob> job = getRobotJob(1);
    const std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    if (!job || !robot) return false;
    double base[7] = {};
    if (!job->posToMCS(coordType, target, base)) {
        log_e("weld", "焊接:TIG目标位置无法换算");
        job->runState().quitJob = true;
        return false;
    }
    const Weld& weld = Weld::get();
    const int type = weld.tigType;
    weldcraft::TigMove move(*job, *robot, speeds);
    // The pieces are one job line: their segment ends report no line done.
    JobRunState& rs = job->runState();
    rs.suppressDoneReport = true;
    bool done = false;
    if (type == 1) {
        done = weldcraft::spotStitching(move, base, weld.tigL2, weld.tigT);
    } else if (type == 2) {
        done = weldcraft::segmentStitching(move, base, weld.tigL1, weld.tigL2);
    }
    rs.suppressDoneReport = false;
    if (done) job->sendDoneMsgNoDelay(1);
    if (!done && !move.stopped() && !rs.quitJob.load()) {
        // Settings that cut no piece (or no TIG type) end the job: nothing is welded half.
        log_e("weld", "焊接:TIG参数无效(type=%d,T=%f,L1=%f,L2=%f)", type, weld.tigT, weld.tigL1, weld.tigL2);
        job->runState().quitJob = true;
    }
    return done;
}
