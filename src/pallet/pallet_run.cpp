/*
 * Keeps the running state of each robot's pallets and works out the poses a job moves to.
 * startPalletWork settles the piece count, lets updateCurrentPalletData compute the entry, shift
 * and work poses in the current user frame and turns the section on; endPalletWork counts the
 * piece and turns it off. In between, the job can fetch the poses and have
 * caclAttitudeAutoRotation turn one until the robot reaches it. State is guarded by m_lock, which
 * is taken before the configuration set's own lock and never after it. The path functions at the
 * end work on the arrays they are given and use no state.
 */
#include "pallet/pallet_run.h"

#include <Eigen/LU>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "foundation/log/elog.h"
#include "interpolation/robot_model_proxy.h"
#include "interpreter/job_run.h"
#include "interpreter/run_report.h"
#include "jobs/controller.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "pallet/pallet_config.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {
constexpr const char* RUN_TAG = "pallet";
constexpr double RUN_PI = 3.14159265358979323846;
constexpr double DEG = RUN_PI / 180.0;

// One slot per robot index, empty until getPalletRun first fills it. A filled slot is not emptied
// again, so the pointers handed out stay valid.
std::array<std::atomic<PalletRun*>, 4> g_runs{};

// Folds an angle in radians into -pi to pi by whole turns: 3.5 becomes about -2.783. It expects a
// finite angle of few turns, as the search below gives it.
double foldPi(double a)
{
    while (a > RUN_PI) a -= 2 * RUN_PI;
    while (a < -RUN_PI) a += 2 * RUN_PI;
    return a;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The inverse kinematics of the orientation search. MCStoACSByRef answers every failed pose
// with its refinement and a printed line, a hundred closed forms' worth: every pose is asked of
// the silent closed form first (the turned ones built on the user frame found once), and only
// its yes (which the ordinary solve takes at once) and its undecided answers go the ordinary way.
class RotationSearch {
public:
    RotationSearch(Robot& r, const double* userPose) : m_robot(r), m_n(r.cartesianNum())
    {
        RobotModelProxy* lib = r.modelProxy();
        m_model = lib ? lib->getRobotModel().get() : nullptr;
        // Without a model there is nothing to prepare, and reaches sends every pose to the
        // ordinary solve.
        if (!m_model) return;
        double base[7] = {0, 0, 0, 0, 0, 0, userPose[6]};
        r.UCStoMCS(userPose, r.curUserNum(), base);
        const Matrix4 taught = m_model->poseToMatrix(poseOf(userPose));
        // The same pose is known in the user frame and in the base frame, so the base matrix times
        // the inverse of the user one is the user frame itself. It holds for every turned pose,
        // because the frame does not change during a search.
        m_frame = m_model->poseToMatrix(poseOf(base)) * taught.inverse();
        // Where the pose's convention turns the rotation about Z first or last, a turned pose is
        // the taught one turned about the frame's or its own Z: one sine and cosine a try instead
        // of the whole conversion.
        m_taughtRz = userPose[5];
        m_taughtRotation = taught.topLeftCorner<3, 3>();
        // Turning the piece changes only its orientation, so this position serves all the tries.
        m_basePosition = (m_frame * taught).block<3, 1>(0, 3);
        double turned[7];
        std::copy(userPose, userPose + 7, turned);
        // A trial turn of 0.5 rad shows how the model builds its rotation. If the result equals a
        // Z turn multiplied from the left, the turn is about the frame's Z; if from the right,
        // about the pose's own Z. If neither fits, m_turn stays at CONVERT and each pose is
        // converted in full.
        turned[5] += 0.5;
        const Matrix3 got = m_model->poseToMatrix(poseOf(turned)).topLeftCorner<3, 3>();
        auto same = [&](const Matrix3& m) { return (got - m).cwiseAbs().maxCoeff() < 1e-12; };
        if (same(turnAboutZ(0.5) * m_taughtRotation))
            m_turn = Turn::FIXED_Z;
        else if (same(m_taughtRotation * turnAboutZ(0.5)))
            m_turn = Turn::OWN_Z;
        // The last planned position is in degrees and the solver's reference in radians, so it is
        // converted once for the whole search.
        const JointVector& deg = r.lastPlannedPos();
        m_ref = JointVector(deg.size(), 0.0);
        for (int i = 0; i < deg.size(); ++i) m_ref[i] = degToRad(deg[i]);
        m_joints = JointVector(r.robotAxisNum(), 0.0);
    }

    // first: the pose as taught, asked on the base pose the ordinary solve gets, so that a yes
    // at a joint's very limit is the same yes.
    bool reaches(const double* userPose, bool first)
    {
        if (!m_model) return reachesFully(userPose);
        uint32_t code;
        if (first) {
            double base[7] = {0, 0, 0, 0, 0, 0, userPose[6]};
            m_robot.UCStoMCS(userPose, m_robot.curUserNum(), base);
            code = m_model->calcInverseKinQuick_RPY(poseOf(base), m_ref, m_joints, IkConfig(), 1);
        } else {
            Matrix4 target;
            if (m_turn != Turn::CONVERT) {
                // The turn is measured from the taught angle and not from the previous try, so
                // rounding does not add up over the tries.
                const Matrix3 z = turnAboutZ(userPose[5] - m_taughtRz);
                target.setIdentity();
                target.topLeftCorner<3, 3>() =
                    m_frame.topLeftCorner<3, 3>() *
                    (m_turn == Turn::FIXED_Z ? Matrix3(z * m_taughtRotation) : Matrix3(m_taughtRotation * z));
                target.block<3, 1>(0, 3) = m_basePosition;
            } else {
                target = m_frame * m_model->poseToMatrix(poseOf(userPose));
            }
            code = m_model->calcInverseKinQuickFrame(target, m_n, m_n == 7 ? userPose[6] : 0.0, m_ref, m_joints,
                                                     IkConfig(), 1);
        }
        // Only a definite no ends the question here. Any other code leaves the decision to the
        // ordinary solve.
        if (code == KIN_NO_SOLUTION) return false;
        return reachesFully(userPose);
    }

private:
    static Matrix3 turnAboutZ(double a)
    {
        const double c = std::cos(a), sn = std::sin(a);
        Matrix3 m;
        m << c, -sn, 0, sn, c, 0, 0, 0, 1;
        return m;
    }

    // Copies as many values as the robot has Cartesian ones; p must hold at least that many, and
    // the callers here pass seven.
    JointVector poseOf(const double* p) const
    {
        JointVector v(m_n, 0.0);
        for (int i = 0; i < m_n; ++i) v[i] = p[i];
        return v;
    }

    bool reachesFully(const double* userPose)
    {
        // The seventh value is filled in beforehand, as it is an axis value and not part of the
        // frame conversion.
        double base[7] = {0, 0, 0, 0, 0, 0, userPose[6]};
        m_robot.UCStoMCS(userPose, m_robot.curUserNum(), base);
        double joints[10] = {};
        return m_robot.MCStoACSByRef(base, joints);
    }

    Robot& m_robot;
    const int m_n;
    RobotModel* m_model = nullptr;
    Matrix4 m_frame = Matrix4::Identity();
    double m_taughtRz = 0.0;
    Matrix3 m_taughtRotation = Matrix3::Identity();
    Eigen::Vector3d m_basePosition = Eigen::Vector3d::Zero();
    enum class Turn { CONVERT, FIXED_Z, OWN_Z } m_turn = Turn::CONVERT;
    JointVector m_ref;
    JointVector m_joints;
};
}  // namespace

PalletRun* getPalletRun(int robotIndex)
{
    if (robotIndex < 0 || robotIndex > 3) return nullptr;
    std::atomic<PalletRun*>& slot = g_runs[static_cast<size_t>(robotIndex)];
    PalletRun* run = slot.load(std::memory_order_acquire);
    if (run) return run;
    auto* fresh = new PalletRun(robotIndex);
    // Two threads may both find the slot empty and create an object. Only one exchange succeeds;
    // the other thread deletes its own object and returns the winner's, which the failed exchange
    // has put into run.
    if (!slot.compare_exchange_strong(run, fresh)) {
        delete fresh;
        return run;
    }
    return fresh;
}

// getPalletRun has already limited the index to 0 to 3, the range in which the configuration set
// is not null.
PalletRun::PalletRun(int robotIndex) : m_set(getPalletConfigSet(robotIndex)), m_robotIndex(robotIndex) {}

// The job's variables are borrowed and not owned, so dropJobVariables has to be called before the
// JobRun goes away.
void PalletRun::setJobVariables(JobRun* run)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_vars = run;
}

void PalletRun::dropJobVariables(const JobRun* run)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A job that names itself removes only its own variables and cannot take away those of a job
    // set after it. Without an argument, whichever are set are dropped.
    if (!run || m_vars == run) m_vars = nullptr;
}

// Gives null both for a number out of range and for a pallet that has had no status yet; it does
// not create one.
PalletStatus* PalletRun::findStatus(int n)
{
    if (n < 1 || n > PALLETS) return nullptr;
    return m_status[static_cast<size_t>(n - 1)].get();
}

PalletStatus* PalletRun::ensureStatus(int n)
{
    if (n < 1 || n > PALLETS) return nullptr;
    std::unique_ptr<PalletStatus>& slot = m_status[static_cast<size_t>(n - 1)];
    if (!slot) {
        slot = std::make_unique<PalletStatus>();
        // A new status takes the unit's user frame and the tool of gripper 1. These are copies: a
        // later change of the unit shows here only after clearPalletStatus, and the tool also
        // changes with selectGripper.
        m_set->withUnit(n, [&](PalletUnit& u) {
            slot->userNum = u.getUserNum();
            slot->toolNum = u.getGripperTool(1);
        });
    }
    return slot.get();
}

void PalletRun::writeVariable(const VarName& name, double value)
{
    // An unbound name is skipped, and a local one is dropped without notice while no job's
    // variables are set.
    if (!name.isValid()) return;
    if (name.global) {
        Controller::getInstance()->setGlobalVar(name, value);
    } else if (m_vars) {
        m_vars->localVar(name).assignDouble(value);
    }
}

void PalletRun::writeBoundVariables(const PalletStatus& s)
{
    writeVariable(s.countVar, s.count);
    writeVariable(s.layerVar, s.layer);
    writeVariable(s.layerCountVar, s.layerCount);
    writeVariable(s.finishedVar, s.finished ? 1 : 0);
}

int PalletRun::updateCurrentPalletData(int n, PalletStatus& s)
{
    const int robot = m_robotIndex + 1;
    int result = PAL_OK;
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    // The set's mutex is not recursive, so nothing inside this function may call the set again, or
    // the thread would block itself.
    m_set->withUnit(n, [&](PalletUnit& u) {
        const int total = u.getTotalWpNum();
        // A negative count means that none is set yet. Type 1 takes pieces off and starts from the
        // full pallet, the other type builds it up from 0.
        if (s.count < 0) s.count = s.type == 1 ? total : 0;
        u.getWorkpieceLocation(s.count, s.layer, s.layerCount);
        // Lifts an old finished mark once the count has moved away from its end: with 20 pieces, a
        // count of 12 is unfinished in both directions.
        if ((s.type == 0 && s.count < total) || (s.type != 0 && s.count != 0)) s.finished = false;
        log_i(RUN_TAG, "机器人%d的%d号码垛ON当前已码(个数:%d,层数:%d,层个数:%d,结束:%d)", robot, n, s.count, s.layer,
              s.layerCount, s.finished ? 1 : 0);
        if (s.finished) {
            result = PAL_FINISHED;
            return;
        }
        if (u.getUsePalletType() == 2) {
            result = PAL_TYPE_UNSET;
            return;
        }
        // The count tells how many pieces lie on the pallet. Building up with 19 placed goes for
        // piece 20, while taking off with 20 present goes for piece 20 itself.
        const int piece = s.type == 1 ? s.count : s.count + 1;
        // A start count of 20 on a pallet of 20 would ask for piece 21 when building up, and is
        // refused here unless the pallet is already marked finished.
        if (piece <= 0 || piece > total) {
            result = PAL_BAD_COUNT;
            return;
        }
        PalletPos* outs[] = {&s.enterPos, &s.shiftPos, &s.realPos};
        for (int kind = 0; kind < 3; ++kind) {
            const PalletPos taught = u.getPalletPos(kind);
            double user[7] = {taught[0], taught[1], taught[2], taught[3], taught[4], taught[5], taught[6]};
            // The taught point is a base-frame pose and the offset counts in the user frame, so
            // the conversion has to come before the addition.
            if (r) r->MCStoCurUCS(taught.data(), user);
            PalletPos offset{};
            (void)u.getWorkpiecePos(piece, s.type, kind, offset);
            for (size_t i = 0; i < 7; ++i) (*outs[kind])[i] = user[i] + offset[i];
            // The seventh value is a robot's seventh axis: not converted.
            (*outs[kind])[6] = taught[6] + offset[6];
        }
        log_i(RUN_TAG,
              "机器人%d的%d号码垛第%d个工件位置(入口:%f,%f,%f,,%f,%f,%f;辅助:%f,%f,%f,,%f,%f,%f;工件:%f,%f,%f,,%f,%f,%"
              "f;)",
              robot, n, piece, s.enterPos[0], s.enterPos[1], s.enterPos[2], s.enterPos[3], s.enterPos[4], s.enterPos[5],
              s.shiftPos[0], s.shiftPos[1], s.shiftPos[2], s.shiftPos[3], s.shiftPos[4], s.shiftPos[5], s.realPos[0],
              s.realPos[1], s.realPos[2], s.realPos[3], s.realPos[4], s.realPos[5]);
    });
    return result;
}

int PalletRun::startPalletWork(int n, int type, const VarName& countVar, const VarName& layerVar,
                               const VarName& layerCountVar, bool multi)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    if (!s) return PAL_BAD_COUNT;
    // Refused before anything is changed, so a second start without an end does not disturb the
    // running piece.
    if (s->palletOn) return PAL_ALREADY_ON;
    s->type = type == 0 ? 0 : 1;
    s->countVar = countVar;
    s->layerVar = layerVar;
    s->layerCountVar = layerCountVar;
    s->multi = multi;
    if (countVar.isValid()) {
        double v = 0.0;
        bool have = false;
        if (countVar.global) {
            v = Controller::getInstance()->getGlobalVar(countVar.kind, countVar.number).toDouble();
            have = true;
        } else if (m_vars) {
            v = m_vars->localVar(countVar).toDouble();
            have = true;
        }
        // A variable of 7.9 starts at 7, and -1 counts as not set, so updateCurrentPalletData
        // begins at 0 or at the full pallet. NaN and infinity are ignored and the count of the
        // previous work goes on.
        if (have && std::isfinite(v)) {
            // Truncated toward zero; a value beyond an int's range is no start count.
            s->count = std::fabs(v) < 2.0e9 ? static_cast<int>(std::trunc(v)) : -2;
            if (s->count == -2) return PAL_BAD_COUNT;
        }
    }
    const int r = updateCurrentPalletData(n, *s);
    // On failure the section stays off and the job's variables are not written, but the count and
    // the bindings taken above remain in the status.
    if (r != PAL_OK) return r;
    writeBoundVariables(*s);
    s->palletOn = true;
    return PAL_OK;
}

// Only sets the mark and never removes it. Removing it is left to updateCurrentPalletData and
// clearPalletStatus.
void PalletRun::markFinished(PalletStatus& s, int total)
{
    if ((s.type == 0 && s.count == total) || (s.type != 0 && s.count == 0)) s.finished = true;
}

int PalletRun::endPalletWork(int n, const VarName& finishedVar)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    if (!s || !s->palletOn) return PAL_NOT_ON;
    if (s->finished) return PAL_FINISHED;
    int result = PAL_OK;
    m_set->withUnit(n, [&](PalletUnit& u) {
        if (u.getUsePalletType() == 2) {
            result = PAL_TYPE_UNSET;
            return;
        }
        // This variable is bound at the end of a section, so the first start of a pallet has no
        // finished variable to write.
        s->finishedVar = finishedVar;
        const int total = u.getTotalWpNum();
        // With 20 pieces, building up goes from 19 to 20 and taking off from 1 to 0; both reach
        // their end here, and markFinished notes it.
        s->count += s->type == 0 ? 1 : -1;
        markFinished(*s, total);
        u.getWorkpieceLocation(s->count, s->layer, s->layerCount);
    });
    // Without a use type the count is unchanged and the section stays on.
    if (result != PAL_OK) return result;
    log_i(RUN_TAG, "机器人%d的%d号码垛OFF当前已码(个数:%d,层数:%d,层个数:%d,结束:%d)", m_robotIndex + 1, n, s->count,
          s->layer, s->layerCount, s->finished ? 1 : 0);
    writeBoundVariables(*s);
    s->palletOn = false;
    return PAL_OK;
}

bool PalletRun::selectGripper(int n, int gripper)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    if (!s) return false;
    bool ok = false;
    m_set->withUnit(n, [&](PalletUnit& u) {
        // Grippers are numbered from 1. A number out of range keeps the tool chosen before, and
        // the call returns false.
        if (gripper <= 0 || gripper > u.getGripperNum()) return;
        s->toolNum = u.getGripperTool(gripper);
        ok = true;
    });
    return ok;
}

void PalletRun::clearPalletStatus(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = findStatus(n);
    if (!s) return;
    // With -1 the next start begins afresh, at 0 or at the full pallet. The bound count variable
    // receives the same -1 below, so a start that reads it back comes to the same result.
    s->count = s->layer = s->layerCount = -1;
    s->finished = false;
    s->palletOn = false;
    s->enterPos = s->shiftPos = s->realPos = PalletPos{};
    s->multi = false;
    m_set->withUnit(n, [&](PalletUnit& u) {
        s->userNum = u.getUserNum();
        s->toolNum = u.getGripperTool(1);
    });
    writeBoundVariables(*s);
}

void PalletRun::clearPalletOnFlags()
{
    // Only the section marks go. Counts, layers and finished marks stay, so a pallet can be
    // continued where it stood.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (auto& s : m_status)
        if (s) s->palletOn = false;
}

// Asks without creating a status, so a pallet that was never used is simply off.
bool PalletRun::isPalletOn(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = findStatus(n);
    return s && s->palletOn;
}

// The frame number copied into the status, not a fresh look at the unit; 1 for a pallet number out
// of range.
int PalletRun::getUserCoord(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->userNum : 1;
}

int PalletRun::getToolNum(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->toolNum : 1;
}

void PalletRun::getCurrentPos(int n, int kind, double out[7])
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    // For a wrong pallet number or kind, out is left as the caller filled it. Otherwise it
    // receives the pose in the user frame, as the last successful computation left it.
    if (!s || kind < 0 || kind > 2) return;
    const PalletPos& p = kind == 0 ? s->enterPos : kind == 1 ? s->shiftPos : s->realPos;
    for (size_t i = 0; i < 7; ++i) out[i] = p[i];
}

void PalletRun::caclAttitudeAutoRotation(int n, double pose[7])
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Reset before the early returns, so that a call without a search shows 0 tries.
    m_lastTries = 0;
    bool rotate = false;
    int total = 0;
    m_set->withUnit(n, [&](PalletUnit& u) {
        rotate = u.isPoseAutorotation();
        total = u.getTotalWpNum();
    });
    if (!rotate) return;
    PalletStatus* s = ensureStatus(n);
    if (!s || s->count < 0) return;
    // The first piece is the one at the full count when taking off and the one at 0 when building
    // up.
    const bool first = s->type == 1 ? s->count == total : s->count == 0;
    // The first piece starts from its own angle. Later ones start from the angle found for the
    // piece before, so the pieces keep one orientation as long as the robot reaches it.
    if (first)
        s->savedRz = pose[5];
    else
        pose[5] = s->savedRz;
    std::shared_ptr<Robot> r = robotOfNumber(m_robotIndex + 1);
    if (r) {
        RotationSearch search(*r, pose);
        // The steps grow by one degree and change sign, which swings the pose around its start:
        // +1, -2, +3, -4 lead to 1, -1, 2, -2 degrees from it. The nearest reachable angle is thus
        // found first, and 360 tries cover the full circle in steps of one degree.
        for (int i = 0;; ++i) {
            ++m_lastTries;
            if (search.reaches(pose, i == 0)) break;
            if (i >= 359) break;
            pose[5] = foldPi(pose[5] + ((i % 2 == 0) ? 1.0 : -1.0) * (i + 1) * DEG);
        }
    }
    // Kept as the starting angle of the next piece.
    s->savedRz = pose[5];
    log_i(RUN_TAG, "机器人%d的%d号码垛姿态自动旋转结果为%f,%f,%f,,%f,%f,%f", m_robotIndex + 1, n, pose[0], pose[1],
          pose[2], pose[3], pose[4], pose[5]);
}

// Gives 0, the type that builds up, for a pallet number out of range, so the answer alone does not
// prove that the pallet exists.
int PalletRun::getPalletType(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->type : 0;
}

// Gives -1 for a number out of range as well as for a cleared pallet. The piece hook relies on
// this to report that there is no count.
int PalletRun::getCurrentCount(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->count : -1;
}

int PalletRun::getCurrentLayer(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->layer : -1;
}

int PalletRun::getCurrentLayerCount(int n)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    return s ? s->layerCount : -1;
}

void PalletRun::setCurrentCount(int n, int count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    if (!s) return;
    m_set->withUnit(n, [&](PalletUnit& u) {
        s->count = count;
        // Layer and place in the layer are worked out from the new count, so the three values
        // written to the job's variables agree.
        u.getWorkpieceLocation(count, s->layer, s->layerCount);
        markFinished(*s, u.getTotalWpNum());
    });
    writeBoundVariables(*s);
}

void PalletRun::setCurrentLayerStatus(int n, int layer, int layerCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PalletStatus* s = ensureStatus(n);
    if (!s) return;
    m_set->withUnit(n, [&](PalletUnit& u) {
        s->layer = layer;
        s->layerCount = layerCount;
        // The reverse of setCurrentCount: layer and place are given and the count follows from
        // them.
        s->count = u.getWorkpieceNum(layer, layerCount);
        markFinished(*s, u.getTotalWpNum());
    });
    writeBoundVariables(*s);
}

// Moves the entry point E towards the line from start S to target T. Three replacements are
// compared: the line's point at E's x, the one at E's y, both at E's height, and E's projection
// onto the line. With T at the origin, S (100, 50, 0) and E (20, 30, 40) they are (20, 10, 40),
// (60, 30, 40) and (28, 14, 0), with products 2500, 7500 and 3500, so the first is taken.
bool PalletRun::optimizeEnterPathXY(const double S[7], double E[7], const double T[7])
{
    const double u[3] = {S[0] - T[0], S[1] - T[1], S[2] - T[2]};
    struct Candidate {
        bool exists;
        double d[3];
    };
    Candidate c[3] = {};
    // A start and end of equal x (or y) have no point of the line at the entry's x (or y).
    if (T[0] != S[0]) {
        const double P[3] = {E[0], S[1] + (T[1] - S[1]) * (E[0] - S[0]) / (T[0] - S[0]), E[2]};
        c[0] = {true, {P[0] - T[0], P[1] - T[1], P[2] - T[2]}};
    }
    if (T[1] != S[1]) {
        const double P[3] = {S[0] + (T[0] - S[0]) * (E[1] - S[1]) / (T[1] - S[1]), E[1], E[2]};
        c[1] = {true, {P[0] - T[0], P[1] - T[1], P[2] - T[2]}};
    }
    const double uu = dot3(u, u);
    // Start and target at the same point have no direction to project on, and the division would
    // fail.
    if (uu > 0.0) {
        const double et[3] = {E[0] - T[0], E[1] - T[1], E[2] - T[2]};
        const double k = dot3(et, u) / uu;
        c[2] = {true, {k * u[0], k * u[1], k * u[2]}};
    }
    int best = -1;
    double bestDot = 0.0;
    for (int i = 0; i < 3; ++i) {
        if (!c[i].exists) continue;
        const double d = dot3(c[i].d, u);
        // Keeps only points on the start's side of the target; written this way, the test also
        // drops a NaN. Of the rest, the smallest product is the one least far along the way back
        // to the start.
        if (!(d > 0.0)) continue;
        if (best < 0 || d < bestDot) {
            best = i;
            bestDot = d;
        }
    }
    if (best < 0) return false;
    // The orientation and the seventh axis come from the target, so the tool is already aligned at
    // the entry. Without a candidate E has not been touched.
    for (int i = 0; i < 7; ++i) E[i] = T[i];
    for (int i = 0; i < 3; ++i) E[i] = T[i] + c[best].d[i];
    return true;
}

bool PalletRun::optimizeEnterPathZ(const double S[7], double E[7], const double T[7])
{
    // An entry point below the target gives no approach from above, so E stays as it is.
    if (T[2] > E[2]) return false;
    // A start no higher than the target needs no descent, and the entry is lowered to the target's
    // height.
    if (S[2] <= T[2]) {
        E[2] = T[2];
        return true;
    }
    // With the start between target and entry height, climbing above the start would be a detour,
    // so the entry comes down to it.
    if (E[2] >= S[2]) {
        E[2] = S[2];
        return true;
    }
    const double a = std::hypot(E[0] - T[0], E[1] - T[1]);
    const double b = std::hypot(E[0] - S[0], E[1] - S[1]);
    if (a + b > 0.0) {
        // The start is higher than the entry here. The height is interpolated between target and
        // start by horizontal distance and only ever raises E: target z 0, start z 300, distances
        // 100 and 200 give 100, so an entry at 50 goes up to 100 and one at 150 stays.
        const double h = T[2] + (S[2] - T[2]) * a / (a + b);
        if (h > E[2]) E[2] = h;
    }
    return true;
}

bool PalletRun::checkArcToLine(const double S[7], const double M[7], const double E[7])
{
    const double a[3] = {M[0] - S[0], M[1] - S[1], M[2] - S[2]};
    const double b[3] = {E[0] - M[0], E[1] - M[1], E[2] - M[2]};
    const double la = std::sqrt(dot3(a, a));
    const double lb = std::sqrt(dot3(b, b));
    // Points this close together give no dependable direction, so the arc is kept.
    if (la < 0.1 || lb < 0.1) return false;
    // Rounding can push the quotient just past 1 for parallel legs, and acos would then return
    // NaN.
    const double c = std::clamp(dot3(a, b) / (la * lb), -1.0, 1.0);
    // Compares the change of direction at M, in radians. A path that turns back at M gives about
    // pi and is therefore not taken for a line.
    return std::fabs(std::acos(c)) < 0.0017453292519943296;
}
