#include "weld/weld_tig.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpolation/robot_model_proxy.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/arc_commands.h"
#include "joblang/job_text.h"
#include "jobs/robot_job.h"
#include "kinematics/circle_center.h"
#include "kinematics/matrix_types.h"
#include "robot/robot.h"
#include "weld/weld.h"

namespace weldcraft {
namespace {

constexpr int T_TIGWELDON = 65;
constexpr int T_TIGWELDOFF = 66;
constexpr int MSG_ROBOT_1_ONLY = 0x6348;
constexpr int MSG_NO_SPOT_TIME = 0x634d;
constexpr int MSG_NO_WELD_LENGTH = 0x634e;
constexpr int MSG_NO_IDLE_LENGTH = 0x634f;
constexpr int MSG_NO_TIGWELDOFF = 0x6350;
constexpr int MSG_NO_TIGWELDON = 0x6351;
constexpr int MSG_TEXT_ERROR = 0x63ab;  // an error of the caller's own text
// Below this a TIG value counts as 0.
constexpr double kTigZero = 1e-8;
// Longer than any straight or arc move of one arm: a weld or idle length beyond it fits no
// path the stitching could cut.
constexpr double kLongestTigPathMm = 10000.0;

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

TigArc tigArcOf(const Eigen::Vector3d& start, const Eigen::Vector3d& aux, const Eigen::Vector3d& target)
{
    TigArc a;
    double p0[3] = {start.x(), start.y(), start.z()};
    double pa[3] = {aux.x(), aux.y(), aux.z()};
    double p1[3] = {target.x(), target.y(), target.z()};
    double c[3];
    if (!calcCircleCenterBy3Points(p0, pa, p1, c)) return a;
    a.centre = Eigen::Vector3d(c[0], c[1], c[2]);
    // The turn of the travel start -> aux -> target: rotating about it by a positive angle
    // runs through the auxiliary point, whichever of the two arcs that is.
    const Eigen::Vector3d n = (aux - start).cross(target - aux);
    const Eigen::Vector3d u0 = start - a.centre;
    const Eigen::Vector3d u1 = target - a.centre;
    a.radius = u0.norm();
    if (!(n.norm() > 0.0) || !(a.radius > 0.0)) return a;
    a.normal = n.normalized();
    double theta = std::atan2(a.normal.dot(u0.cross(u1)), u0.dot(u1));
    if (theta <= 0.0) theta += 2.0 * M_PI;
    a.theta = theta;
    a.valid = std::isfinite(a.theta) && std::isfinite(a.radius);
    return a;
}

Eigen::Vector3d tigArcPoint(const TigArc& arc, const Eigen::Vector3d& start, double angle)
{
    return arc.centre + Eigen::AngleAxisd(angle, arc.normal) * (start - arc.centre);
}

namespace {

// A piece's end and, for an arc, its auxiliary pose (base frame, 7 values).
struct TigPiece {
    double end[7] = {};
    double aux[7] = {};
};

// One TIG MOVL or MOVC of robot 1: its moves, waits and arc switching.
class TigMove {
public:
    TigMove(RobotJob& job, Robot& robot, const double speeds[4], const double* target, const double* aux)
        : m_job(job),
          m_robot(robot),
          m_weld(Weld::get()),
          m_speeds{speeds[0], speeds[1], speeds[2], speeds[3]},
          m_arc(aux != nullptr)
    {
        for (int i = 0; i < 7; ++i) {
            m_target[i] = target[i];
            m_aux[i] = aux != nullptr ? aux[i] : 0.0;
        }
    }

    // The piece at path distance s from where the robot stands; the path length left after it
    // (NaN for an arc through points on no circle). An arc's auxiliary pose becomes the middle
    // of what is left, for the next piece.
    double step(double s, TigPiece& out) { return m_arc ? arcStep(s, out) : lineStep(m_target, s, out.end); }
    // The last piece: to the instruction's target, an arc through the middle of what is left
    // (the instruction's own auxiliary point lies behind the robot by then).
    void lastPiece(TigPiece& out)
    {
        if (m_arc) (void)arcStep(0.0, out);
        for (int i = 0; i < 7; ++i) {
            out.end[i] = m_target[i];
            if (m_arc) out.aux[i] = m_aux[i];
        }
    }

    bool isArc() const { return m_arc; }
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

    double arcStep(double s, TigPiece& out)
    {
        JointVector joints;
        m_robot.getStableJointPos(joints, m_robot.settings().absolutePosResolution);
        double start[8] = {};
        m_robot.ACStoMCS(joints.data(), start, false);
        const Eigen::Vector3d p0(start[0], start[1], start[2]);
        const TigArc arc = tigArcOf(p0, Eigen::Vector3d(m_aux[0], m_aux[1], m_aux[2]),
                                    Eigen::Vector3d(m_target[0], m_target[1], m_target[2]));
        RobotModelProxy* model = m_robot.modelProxy();
        if (!arc.valid || model == nullptr) return std::nan("");
        const double length = arc.radius * arc.theta;
        const double phi = std::clamp(s / arc.radius, 0.0, arc.theta);
        const Eigen::Quaterniond q0 = orientationOf(*model, start);
        const Eigen::Quaterniond qa = orientationOf(*model, m_aux);
        const Eigen::Quaterniond q1 = orientationOf(*model, m_target);
        const auto poseAt = [&](double angle, double pose[7]) {
            const double t = angle / arc.theta;
            Matrix4 m = Matrix4::Identity();
            m.block<3, 3>(0, 0) = q0.slerp(t, qa).slerp(t, qa.slerp(t, q1)).normalized().toRotationMatrix();
            m.block<3, 1>(0, 3) = tigArcPoint(arc, p0, angle);
            const JointVector v = model->matrixToPose(m);
            for (int i = 0; i < 7; ++i) pose[i] = i < 6 && i < v.size() ? v[i] : 0.0;
        };
        poseAt(phi, out.end);
        poseAt(phi / 2.0, out.aux);
        poseAt((arc.theta + phi) / 2.0, m_aux);
        return length - s;
    }
    static Eigen::Quaterniond orientationOf(const RobotModelProxy& model, const double* pose)
    {
        JointVector v(6, 0.0);
        for (int i = 0; i < 6; ++i) v[i] = pose[i];
        return Eigen::Quaterniond(Eigen::Matrix3d(model.poseToMatrix(v).block<3, 3>(0, 0))).normalized();
    }

    // The move to the piece's end; waitFirst waits for the motion before it.
    bool moveTo(const TigPiece& piece, bool waitFirst = true)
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
        m_job.runState().moveShape = m_arc ? 2 : 1;
        const bool booked = interp::runMoveCalculation(m_job, [&] {
            if (m_arc)
                return m_job.startTeachMoveArcTask(piece.aux, piece.end, 6, m_speeds, SpeedSet{30, 60, 60, 10000}, 1, 1,
                                                   false, 0, MoveWords{});
            return m_job.startTeachMoveLinearTask(piece.end, m_robot.cartesianNum(), m_speeds,
                                                  SpeedSet{20, 50, 50, 360}, 1, 1, MoveWords{});
        });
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
    bool m_arc;
    double m_target[7];
    double m_aux[7];
};

// What the operator is told of TIG settings that cut no piece of a move.
std::string tigUnusableText(int type, double t, double l1, double l2)
{
    return std::string("焊接:TIG参数无效(type=") + std::to_string(type) + ",T=" + std::to_string(t) +
           ",L1=" + std::to_string(l1) + ",L2=" + std::to_string(l2) + ")";
}

// A job ended by the weld for a reason no message of its own names: the operator sees the text.
void tellOperator(const std::string& text)
{
    MessageRecord record(MSG_TEXT_ERROR, 0);
    record.text = text;
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

bool usable(double v) { return v > 0.0 && std::isfinite(v); }

}  // namespace

bool tigTimeUsable(double seconds) { return seconds >= kTigZero && std::isfinite(seconds); }

bool tigLengthUsable(double mm) { return mm >= kTigZero && mm <= kLongestTigPathMm; }

namespace {

bool spotStitching(TigMove& m, double pitch, double dwell)
{
    // A negative dwell would skip the spots' welds.
    if (!usable(dwell)) return false;
    TigPiece piece;
    const double length = m.step(0.0, piece);
    const TigPlan plan = tigSpotPlan(length, pitch);
    if (!plan.valid) return false;
    if (!m.dwell(dwell) || !m.arcOff()) return false;
    for (int k = 1; k <= plan.pieces; ++k) {
        // Each piece measured from where the robot stands: M / n of the whole.
        if (k < plan.pieces) {
            (void)m.step(length / plan.pieces, piece);
        } else {
            m.lastPiece(piece);
        }
        if (!m.moveTo(piece) || !m.flyPreStart() || !m.waitMoveEnd()) return false;
        if (!m.isArc()) log_i("debug", "runTIGWeldingMOVL arcOn 11 ");
        if (!m.arcOn() || !m.dwell(dwell)) return false;
        if (k < plan.pieces && !m.arcOff()) return false;
    }
    return true;
}

bool segmentStitching(TigMove& m, double weldLength, double gapLength)
{
    // A negative gap would overlap the welds.
    if (!usable(gapLength)) return false;
    TigPiece piece;
    const double length = m.step(0.0, piece);
    const TigPlan plan = tigSegmentPlan(length, weldLength, gapLength);
    if (!plan.valid) return false;
    if (plan.pieces == 0) {
        m.lastPiece(piece);
        return m.moveTo(piece, false) && m.waitMoveEnd();
    }
    (void)m.step(weldLength, piece);
    if (!m.moveTo(piece, false) || !m.waitMoveEnd() || !m.arcOff()) return false;
    for (int k = 1; k <= plan.pieces; ++k) {
        (void)m.step(plan.gap, piece);
        if (!m.moveTo(piece) || !m.flyPreStart() || !m.waitMoveEnd() || !m.arcOn()) return false;
        if (k < plan.pieces) {
            (void)m.step(weldLength, piece);
        } else {
            m.lastPiece(piece);
        }
        if (!m.moveTo(piece) || !m.waitMoveEnd()) return false;
        if (k < plan.pieces && !m.arcOff()) return false;
    }
    return true;
}

// The stitching of one move to the base-frame target (through aux for an arc); true when
// the robot reached it.
bool runStitching(RobotJob& job, Robot& robot, const double* target, const double* aux, const double speeds[4])
{
    const Weld& weld = Weld::get();
    const int type = weld.tigType;
    TigMove move(job, robot, speeds, target, aux);
    // The pieces are one job line: their segment ends report no line done.
    JobRunState& rs = job.runState();
    rs.suppressDoneReport = true;
    bool done = false;
    if (type == 1) {
        done = spotStitching(move, weld.tigL2, weld.tigT);
    } else if (type == 2) {
        done = segmentStitching(move, weld.tigL1, weld.tigL2);
    }
    rs.suppressDoneReport = false;
    if (done) job.sendDoneMsgNoDelay(1);
    if (!done && !move.stopped() && !rs.quitJob.load()) {
        // Settings or points that cut no piece (or no TIG type) end the job: nothing is
        // welded half.
        log_e("weld", "焊接:TIG参数无效(type=%d,T=%f,L1=%f,L2=%f)", type, weld.tigT, weld.tigL1, weld.tigL2);
        tellOperator(tigUnusableText(type, weld.tigT, weld.tigL1, weld.tigL2));
        rs.quitJob = true;
    }
    return done;
}

constexpr int T_MOVJ = 1;
constexpr int T_MOVL = 2;
constexpr int T_MOVC = 3;
constexpr int T_NOP = 31;
constexpr int T_LABEL = 50;
constexpr int T_NOTE = 125;

// Instructions whose effect on the moves after them lasts with no line of theirs between: a
// followed frame or seam correction, an offset section, a move that may end short.
bool shiftsPathsUnseen(int type)
{
    switch (type) {
    case 85:  // UNTIL
    case 86:  // ENDUNTIL
    case 139:  // TOFFSETON
    case 140:  // TOFFSETOFF
        return true;
    default:
        // Conveyors, followed axes and seam searches.
        return (type >= 103 && type <= 106) || (type >= 132 && type <= 137) || (type >= 142 && type <= 155);
    }
}

// Instructions after which a job point, a frame or a move's offset may be other at run time
// than the job holds, a move end short of its point, or the robot follow a moving frame.
bool mayShiftPaths(int type)
{
    switch (type) {
    case 15:  // CALL: the callee may switch frames
    case 47:  // SWITCHTOOL
    case 48:  // SWITCHUSER
    case 49:  // SWITCHSYNC
    case 90:  // READPOS
    case 91:  // POSSET, POSADD, POSSUB
    case 95:  // USERFRAME_SET
    case 96:  // TOOLFRAME_SET
    case 108:  // READCOMM
    case 115:  // USERCOORD_TRANS
    case 116:  // COPYPOS
    case 138:  // POSSETALL, POSADDALL, POSSUBALL
    case 169:  // USERDEFINE
    case 171:  // READPOSMSG
        return true;
    default: return shiftsPathsUnseen(type);
    }
}

// Instructions that may stand between two moves without moving the robot or the flow elsewhere.
bool keepsRobotInPlace(int type)
{
    switch (type) {
    case 7:  // TIMER
    case 8:  // WAIT
    case 16:  // DOUT
    case 20:  // AOUT
    case 22:  // PULSEOUT
    case 23:  // ARCON
    case 25:  // ARCSET
    case 30:  // SPEED
    case T_NOP:
    case T_TIGWELDON:
    case T_TIGWELDOFF:
    case 68:  // FEEDWIRE
    case T_NOTE: return true;
    default: return false;
    }
}

// The base-frame position of a point of the job as the robot stands at it: joint-coded or in
// the base, tool or user frame. raw: as a TIG MOVL reads its target, joints in degrees only.
bool pointPosition(JobRun& run, const MoveCmdRun& move, bool raw, Eigen::Vector3d& out)
{
    if (move.posLetter != 'P') return false;
    PositionValues v{};
    const auto found = run.positionVars_.find(move.m_moveCmdPosName);
    if (found != run.positionVars_.end()) {
        v = found->second;
    } else {
        for (int i = 0; i < 7; ++i) v[static_cast<size_t>(i)] = move.posSettings[i];
        for (int i = 0; i < 7; ++i) v[static_cast<size_t>(7 + i)] = move.posValues[i];
    }
    const int coordType = joblang::truncToInt(v[0]);
    if (coordType < 0 || coordType > 3) return false;
    double values[7];
    for (int i = 0; i < 7; ++i) values[i] = v[static_cast<size_t>(7 + i)];
    // Joints in radians; a Cartesian point's position does not depend on its angles' unit.
    if (coordType == 0 && v[1] != 0.0) {
        if (raw) return false;
        for (double& x : values) x *= 180.0 / M_PI;
    }
    IRunHost* h = run.host();
    double base[8] = {};
    if (h == nullptr || !h->posToMCS(coordType, values, base)) return false;
    out = Eigen::Vector3d(base[0], base[1], base[2]);
    return out.allFinite();
}

// The settings cut a path of this length into pieces (a path of NaN: an arc on no circle).
bool cutsSomething(const TigSettings& tig, double length)
{
    if (tig.type == 1) return tigSpotPlan(length, tig.l2).valid;
    if (tig.type == 2) return tigSegmentPlan(length, tig.l1, tig.l2).valid;
    return false;
}

// A walk along the run list, the robot's place (NaN where only the run tells it) and the TIG
// settings in force with it.
struct SeamWalk {
    Eigen::Vector3d at = Eigen::Vector3d::Constant(std::nan(""));
    TigSettings tig;
    // The first TIG move the settings cut nothing of; -1 none.
    int refused = -1;
};

// Walks the run-list entries [from, to). measure: TIG lines set the settings and each TIG move
// whose ends the walk knows is cut as the stitching would. firstPass: the flow comes to each
// entry from the one before (one pass from an ARCON), so a label keeps the robot's place as long
// as nothing before it could have sent the flow elsewhere. The walk ends at a refused move or at
// an entry after which the job's points may be other than it holds.
void walkSeam(JobRun& run, int from, int to, SeamWalk& w, bool measure, bool firstPass)
{
    const Eigen::Vector3d unknown = Eigen::Vector3d::Constant(std::nan(""));
    for (int i = from; i < to; ++i) {
        const CmdRun* e = run.entry(i);
        if (e == nullptr || mayShiftPaths(e->type)) return;
        const int type = e->type;
        if (type == T_TIGWELDON || type == T_TIGWELDOFF) {
            const auto* line = dynamic_cast<const TIGWELDCmdRun*>(e);
            if (measure) w.tig = type == T_TIGWELDON && line != nullptr ? line->settings() : TigSettings{};
            continue;
        }
        if (keepsRobotInPlace(type)) continue;
        if (type == T_LABEL) {
            if (!firstPass) w.at = unknown;
            continue;
        }
        const auto* move = dynamic_cast<const MoveCmdRun*>(e);
        const auto* arcEnd = type == T_MOVC ? dynamic_cast<const MoveCmdRun*>(run.entry(i + 1)) : nullptr;
        if (move == nullptr || (type != T_MOVJ && type != T_MOVL && type != T_MOVC) ||
            (type == T_MOVC && (arcEnd == nullptr || arcEnd->type != T_MOVC))) {
            // A branch, a jump or another kind of move: where the robot is after it, and how the
            // flow came to what follows, only the run tells.
            w.at = unknown;
            firstPass = false;
            continue;
        }
        const bool tig = measure && w.tig.type != 0 && type != T_MOVJ;
        Eigen::Vector3d end;
        Eigen::Vector3d mid;
        const bool known = pointPosition(run, type == T_MOVC ? *arcEnd : *move, tig && type == T_MOVL, end) &&
                           (type != T_MOVC || pointPosition(run, *move, false, mid));
        if (tig && known && w.at.allFinite()) {
            double length = (end - w.at).norm();
            if (type == T_MOVC) {
                const TigArc arc = tigArcOf(w.at, mid, end);
                length = arc.valid ? arc.radius * arc.theta : std::nan("");
            }
            if (!cutsSomething(w.tig, length)) {
                w.refused = i;
                return;
            }
        }
        w.at = known ? end : unknown;
        if (type == T_MOVC) ++i;
    }
}

}  // namespace

bool tigSeamFitsAtArcOn(JobRun& run, int arcOff)
{
    IRunHost* h = run.host();
    if (h == nullptr || interp::inTeachMode(run)) return true;
    for (int i = 0; i < run.runSize(); ++i) {
        const CmdRun* e = run.entry(i);
        if (e == nullptr || shiftsPathsUnseen(e->type)) return true;
    }
    SeamWalk walk;
    double joints[7] = {};
    double base[8] = {};
    if (h->lastPlannedJoints(joints, true) && h->posToMCS(0, joints, base))
        walk.at = Eigen::Vector3d(base[0], base[1], base[2]);
    if (h->runState().weldKind.load() == 2) {
        const Weld& weld = Weld::get();
        walk.tig = TigSettings{weld.tigType, weld.tigT, weld.tigL1, weld.tigL2};
    }
    const int cur = run.curEntry_.load();
    walkSeam(run, cur + 1, arcOff > cur ? arcOff : run.runSize(), walk, true, true);
    if (walk.refused < 0) return true;
    log_e("weld", "焊接:TIG参数无效(type=%d,T=%f,L1=%f,L2=%f)", walk.tig.type, walk.tig.t, walk.tig.l1, walk.tig.l2);
    tellOperator(tigUnusableText(walk.tig.type, walk.tig.t, walk.tig.l1, walk.tig.l2));
    h->runState().quitJob = true;
    return false;
}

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

bool TIGWELDCmdRun::check(int robot, JobRun& run)
{
    const auto failed = [&](int code) {
        interp::reportRunCode(code, robot);
        interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
        return false;
    };
    if (robot != 1) return failed(weldcraft::MSG_ROBOT_1_ONLY);
    const int cur = run.curEntry_.load();
    if (type == weldcraft::T_TIGWELDON) {
        // Checked here, before the ARCON ahead of the line strikes: a value the stitching
        // cannot use would end the job with the arc burning on a standing robot.
        if (tigType == 1 && !weldcraft::tigTimeUsable(t)) return failed(weldcraft::MSG_NO_SPOT_TIME);
        if (tigType == 2 && !weldcraft::tigLengthUsable(l1)) return failed(weldcraft::MSG_NO_WELD_LENGTH);
        if (!weldcraft::tigLengthUsable(l2)) return failed(weldcraft::MSG_NO_IDLE_LENGTH);
        for (int i = cur + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (e == nullptr || e->type == weldcraft::T_TIGWELDON) break;
            if (e->type == weldcraft::T_TIGWELDOFF) {
                if (auto* other = dynamic_cast<TIGWELDCmdRun*>(e)) other->partner = cur;
                partner = i;
                return weldsFit(run);
            }
        }
        return failed(weldcraft::MSG_NO_TIGWELDOFF);
    }
    if (type == weldcraft::T_TIGWELDOFF && partner < 0 && !interp::inTeachMode(run))
        return failed(weldcraft::MSG_NO_TIGWELDON);
    return true;
}

weldcraft::TigSettings TIGWELDCmdRun::settings() const
{
    weldcraft::TigSettings s;
    if (type != weldcraft::T_TIGWELDON) return s;
    s.type = tigType;
    s.t = t;
    s.l1 = l1;
    s.l2 = l2;
    return s;
}

bool TIGWELDCmdRun::weldsFit(JobRun& run) const
{
    // Outside teach mode the ARCON ahead strikes: a seam the settings cut nothing of would end
    // the job at the move with the arc burning on a standing robot. A teach step may start
    // anywhere.
    if (interp::inTeachMode(run)) return true;
    for (int i = 0; i < run.runSize(); ++i) {
        const CmdRun* e = run.entry(i);
        if (e == nullptr || weldcraft::mayShiftPaths(e->type)) return true;
    }
    const int cur = run.curEntry_.load();
    // Where the robot stands at this line, as far as the job fixes it.
    weldcraft::SeamWalk walk;
    weldcraft::walkSeam(run, 0, cur, walk, false, false);
    walk.tig = settings();
    weldcraft::walkSeam(run, cur + 1, partner, walk, true, false);
    if (walk.refused < 0) return true;
    MessageRecord record(weldcraft::MSG_TEXT_ERROR, 0);
    record.text = weldcraft::tigUnusableText(walk.tig.type, walk.tig.t, walk.tig.l1, walk.tig.l2);
    interp::reportRunMessage(record);
    interp::reportLineAnyMode(run, cur + 1);
    return false;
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
        weldcraft::tellOperator("焊接:TIG目标位置无法换算");
        job->runState().quitJob = true;
        return false;
    }
    return weldcraft::runStitching(*job, *robot, base, nullptr, speeds);
}

bool runTIGWeldingMOVC(const double* auxPose, const double* targetPose, const double speeds[4])
{
    const std::shared_ptr<RobotJob> job = getRobotJob(1);
    const std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    if (!job || !robot) return false;
    double aux[7] = {}, target[7] = {};
    for (int i = 0; i < 6; ++i) {
        aux[i] = auxPose[i];
        target[i] = targetPose[i];
    }
    return weldcraft::runStitching(*job, *robot, target, aux, speeds);
}
