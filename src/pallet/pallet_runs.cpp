/*
 * Turns the pallet instructions of a job file into runnable steps: one class changes the pallet's
 * state (on, gripper, clear, off), the other plans moves to the entry, shift and work points. Both
 * reach the robot's shared PalletRun by robot number and pallet ID, so a move finds its points
 * there after a PALON has switched the pallet on. The check passes pair instructions and look for
 * neighbouring moves; run then uses the stored index. Pallet points are in the pallet's user
 * frame, so the calculations run while that frame and tool are switched in.
 */
#include "pallet/pallet_runs.h"

#include <memory>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/pal_commands.h"
#include "pallet/pallet_run.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

// Compared with CmdRun::type and used as keys in registerPalletRuns, so a changed number must
// match the type the parsed commands carry.
constexpr int T_MOVJ = 1;
constexpr int T_MOVL = 2;
constexpr int T_MOVC = 3;
constexpr int T_MOVS = 6;
constexpr int T_TIMER = 7;
constexpr int T_WAIT = 8;
constexpr int T_DOUT = 16;
constexpr int T_PALON = 69;
constexpr int T_PALGRIPPER = 70;
constexpr int T_PALENTER = 72;
constexpr int T_PALSHIFT = 73;
constexpr int T_PALREAL = 74;
constexpr int T_PALCLEAR = 75;
constexpr int T_PALOFF = 76;
constexpr int MSG_NOT_ON = 0x6311;
constexpr int MSG_ALREADY_ON = 0x6312;
constexpr int MSG_FINISHED = 0x6313;
constexpr int MSG_BAD_COUNT = 0x6314;
constexpr int MSG_TYPE_UNSET = 0x6315;
constexpr int MSG_BAD_GRIPPER = 0x6316;
// This code and the next two go out as warnings from the move's run: the move still continues to
// its entry point.
constexpr int MSG_XY_FAILED = 0x6321;
constexpr int MSG_Z_FAILED = 0x6322;
constexpr int MSG_NO_NEXT_MOVE = 0x6323;
constexpr int MSG_NO_PALOFF = 0x6333;
constexpr int MSG_NO_PALON = 0x6334;
constexpr int MSG_NO_MOVC = 0x6335;

const PALCommand* palCommand(const Command& c) { return dynamic_cast<const PALCommand*>(&c); }

// Robot numbers start at 1 and run indexes at 0, so robot 1 gets index 0. Numbers outside 1 to 4
// give null, which callers test for.
PalletRun* palletRunOf(int robot) { return getPalletRun(robot - 1); }

// Fails the run but does not leave the caller; callers return straight after it, so the job does
// not advance past the failed instruction.
void palletError(JobRun& run, int code, int robot, int pallet)
{
    MessageRecord record(code, robot, pallet);
    interp::failRunWith(run, record);
}

// Takes no JobRun, so it reports the message without failing the job.
void palletWarning(int code, int robot, int pallet)
{
    MessageRecord record(code, robot, pallet);
    interp::reportRunMessage(record);
}

// The pallet's user frame and the tool of its gripper while a pallet operation runs; the
// robot's own come back when it goes out of scope.
class PalletFrames {
public:
    PalletFrames(IRunHost& h, int robot, PalletRun& pr, int pallet) : m_h(h)
    {
        std::shared_ptr<Robot> r = robotOfNumber(robot);
        if (r) {
            m_user = r->curUserNum();
            m_tool = r->curToolNum();
            // Set when the old numbers were really read; the destructor restores nothing without
            // it, as 0 and 0 would not be the robot's own frames.
            m_active = true;
        }
        (void)m_h.switchFrame(true, pr.getUserCoord(pallet));
        (void)m_h.switchFrame(false, pr.getToolNum(pallet));
    }
    ~PalletFrames()
    {
        if (!m_active) return;
        (void)m_h.switchFrame(true, m_user);
        (void)m_h.switchFrame(false, m_tool);
    }
    // A copy would switch the old frames back a second time, possibly in the middle of another
    // pallet operation.
    PalletFrames(const PalletFrames&) = delete;
    PalletFrames& operator=(const PalletFrames&) = delete;

private:
    IRunHost& m_h;
    int m_user = 0;
    int m_tool = 0;
    bool m_active = false;
};

bool skippedBetweenMoves(int type) { return type == T_TIMER || type == T_WAIT || type == T_DOUT; }

// The base-frame pose of a move's target, then in the current user frame.
bool moveTargetInUser(IRunHost& h, Robot& r, MoveCmdRun& move, int robot, JobRun& run, double user[7])
{
    double target[14] = {};
    if (!move.getPosition(robot, run, target)) return false;
    // Slot 0 holds the coordinate type, slot 1 the angle unit and slots 7 to 13 the values.
    const int coordType = static_cast<int>(target[0]);
    double values[7];
    for (int i = 0; i < 7; ++i) {
        double x = target[7 + i];
        // Only the three angles of a non-joint target given in degrees are converted: 90 becomes
        // about 1.5708. Joint values (type 0) and targets already in radians pass unchanged.
        if (coordType != 0 && i >= 3 && i < 6 && static_cast<int>(target[1]) == 0) x *= 3.14159265358979323846 / 180.0;
        values[i] = x;
    }
    double base[7] = {};
    if (!h.posToMCS(coordType, values, base)) return false;
    r.MCStoCurUCS(base, user);
    return true;
}

}  // namespace

// Instruction codes and fields.

PALCmdRun::PALCmdRun(const Command& command) : CmdRun(command)
{
    if (const PALCommand* c = palCommand(command)) {
        ID = c->ID;
        STACKTYPE = c->STACKTYPE;
        // PALOFF keeps its variable in another field of the command. It lands in PalVar too, and
        // run hands it to endPalletWork as the finished variable.
        PalVar.parse(type == T_PALOFF ? c->VARNAME : c->PalVar);
        PalLevel.parse(c->PalLevel);
        PalNumber.parse(c->PalNumber);
        MULTIPAL = c->MULTIPAL != 0;
        tool = c->tool;
    }
}

// Pairs PALON with its PALOFF. The PALON's check fills in the partner on both sides, so it has to
// run before the PALOFF's check, which merely tests that a partner was set. A PALOFF alone is
// accepted in teach mode.
bool PALCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (h && h->interpState().noFileRun.load()) return true;
    const int cur = run.curEntry_.load();
    if (type == T_PALON) {
        for (int i = cur + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            // A second PALON ends the search, so pairs can't nest. With PALON at entry 3 and
            // PALOFF at 9, the partners become 9 and 3; another PALON at 5 would make the check of
            // entry 3 fail.
            if (!e || e->type == T_PALON) break;
            if (e->type == T_PALOFF) {
                auto* off = dynamic_cast<PALCmdRun*>(e);
                if (off) off->partner = cur;
                partner = i;
                return true;
            }
        }
        interp::reportRunCode(MSG_NO_PALOFF, robot);
        // Entries count from 0 and reported lines from 1.
        interp::reportLineAnyMode(run, cur + 1);
        return false;
    }
    if (type == T_PALOFF && partner < 0 && !interp::inTeachMode(run)) {
        interp::reportRunCode(MSG_NO_PALON, robot);
        interp::reportLineAnyMode(run, cur + 1);
        return false;
    }
    return true;
}

void PALCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    PalletRun* pr = palletRunOf(robot);
    if (!h || !pr) return;
    h->blockNotMoveInstruction(0);
    // Asked after the block and before the pallet is touched, so a run that must return leaves the
    // count and variables as they were.
    if (mustReturn(*h)) return;
    // Bound before the switch because starting and ending pallet work writes job variables, and
    // without this run's local ones the writes reach global variables only.
    pr->setJobVariables(&run);
    switch (type) {
    case T_PALON: {
        log_i("robotJob", "机器人%d作业文件开始执行指令PALON (id=%d,type=%d,var=%s,%s,%s,mult=%d)", robot, ID,
              STACKTYPE, PalVar.toString().c_str(), PalLevel.toString().c_str(), PalNumber.toString().c_str(),
              MULTIPAL ? 1 : 0);
        int r = 0;
        {
            PalletFrames frames(*h, robot, *pr, ID);
            r = pr->startPalletWork(ID, STACKTYPE, PalVar, PalLevel, PalNumber, MULTIPAL);
        }
        // Indexed by PalletWorkResult, so the order must follow that enum: result 3, PAL_FINISHED,
        // picks MSG_FINISHED. A 0 means no error is raised. A new result needs a new place here
        // and a higher bound in the test below.
        const int codes[] = {0, MSG_ALREADY_ON, 0, MSG_FINISHED, MSG_BAD_COUNT, MSG_TYPE_UNSET};
        if (r > 0 && r <= 5 && codes[r] != 0) {
            palletError(run, codes[r], robot, ID);
            return;
        }
        break;
    }
    case T_PALOFF: {
        log_i("robotJob", "机器人%d作业文件开始执行指令PALOFF (id=%d,var=%s)", robot, ID, PalVar.toString().c_str());
        const int r = pr->endPalletWork(ID, PalVar);
        const int code = r == PAL_NOT_ON       ? MSG_NOT_ON
                         : r == PAL_FINISHED   ? MSG_FINISHED
                         : r == PAL_TYPE_UNSET ? MSG_TYPE_UNSET
                                               : 0;
        if (code != 0) {
            palletError(run, code, robot, ID);
            return;
        }
        break;
    }
    case T_PALGRIPPER:
        log_i("robotJob", "机器人%d作业文件开始执行指令PALGRIPPER (id=%d,tool=%d)", robot, ID, tool);
        if (!pr->selectGripper(ID, tool)) {
            palletError(run, MSG_BAD_GRIPPER, robot, ID);
            return;
        }
        break;
    case T_PALCLEAR:
        log_i("robotJob", "机器人%d作业文件开始执行指令PALCLEAR (id=%d)", robot, ID);
        pr->clearPalletStatus(ID);
        break;
    default: break;
    }
    // Reached on success alone; the error branches return earlier and leave the current entry on
    // the failed instruction.
    interp::reportLinesDone(run, 1);
    run.advance();
}

// Pallet moves.

PALMOVCmdRun::PALMOVCmdRun(const Command& command) : CmdRun(command)
{
    if (const PALCommand* c = palCommand(command)) {
        ID = c->ID;
        // Any other text gives 0, which passes check but makes run quit the job.
        moveType = c->moveType == "MovJ" ? 1 : c->moveType == "MovL" ? 2 : c->moveType == "MovC" ? 3 : 0;
        V = c->V;
        ACC = c->ACC;
        DEC = c->DEC;
        PL = c->PL;
        xyOpt = c->xyOpt != 0;
        zOpt = c->zOpt != 0;
        time = c->time;
    }
    // The kind passed to getCurrentPos: 0 entry, 1 shift, 2 work position.
    posKind = type == T_PALENTER ? 0 : type == T_PALSHIFT ? 1 : 2;
}

// Finds the move that belongs to this one and, for an arc, makes sure the following entry supplies
// its end point.
bool PALMOVCmdRun::check(int robot, JobRun& run)
{
    const int cur = run.curEntry_.load();
    const auto isMotion = [](int t) {
        return t == T_MOVJ || t == T_MOVL || t == T_MOVC || t == T_MOVS || t == T_PALSHIFT || t == T_PALREAL;
    };
    refIndex = -1;
    if (type == T_PALENTER) {
        // Looks at no more than six entries, so from entry 10 it reads 11 to 16. Timers, waits and
        // outputs are stepped over; anything else that is not a listed motion ends the search,
        // including another PALENTER.
        for (int i = cur + 1; i <= cur + 6 && i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (!e) break;
            if (isMotion(e->type)) {
                refIndex = i;
                break;
            }
            if (!skippedBetweenMoves(e->type)) break;
        }
    } else if (type == T_PALREAL) {
        // The nearest shift before the work move wins; the forward loop runs only if this one
        // found none.
        for (int i = cur - 1; i >= cur - 6 && i >= 0; --i) {
            CmdRun* e = run.entry(i);
            if (!e) break;
            if (e->type == T_PALSHIFT) {
                refIndex = i;
                break;
            }
            if (!skippedBetweenMoves(e->type)) break;
        }
        for (int i = cur + 1; refIndex < 0 && i <= cur + 6 && i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (!e) break;
            if (e->type == T_PALSHIFT) {
                refIndex = i;
                break;
            }
            if (!skippedBetweenMoves(e->type)) break;
        }
    }
    if (moveType != 3) return true;
    CmdRun* next = run.entry(cur + 1);
    if (next && next->type == T_MOVC) {
        // An arc takes two entries, so the check moves onto the second one here and tests its
        // target directly.
        run.advance();
        auto* movc = dynamic_cast<MoveCmdRun*>(next);
        return movc && interp::checkMotionTarget(*movc, robot, run);
    }
    auto* pal = dynamic_cast<PALMOVCmdRun*>(next);
    // Two pallet moves form an arc only if both are MovC and name the same pallet.
    if (pal && pal->moveType == 3 && pal->ID == ID) {
        run.advance();
        return true;
    }
    interp::reportRunCode(MSG_NO_MOVC, robot);
    interp::reportLineAnyMode(run, cur + 1);
    return false;
}

bool PALMOVCmdRun::getJointTarget(int robot, JobRun& run, double target[14])
{
    PalletRun* pr = palletRunOf(robot);
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!pr || !r) return false;
    if (!pr->isPalletOn(ID)) {
        palletError(run, MSG_NOT_ON, robot, ID);
        return false;
    }
    // The pallet's point lies in its user frame; the arc takes it as a base-frame pose.
    double user[7] = {};
    pr->getCurrentPos(ID, posKind, user);
    // The seventh value is carried over from the pallet point before the conversion.
    double base[7] = {0, 0, 0, 0, 0, 0, user[6]};
    r->UCStoMCS(user, pr->getUserCoord(ID), base);
    for (int i = 0; i < 14; ++i) target[i] = 0.0;
    target[0] = 1;  // base frame
    target[1] = 1;  // radians
    for (int i = 0; i < 7; ++i) target[7 + i] = base[i];
    return true;
}

// Plans in two stages: it works out the points in the pallet's frames, waits for a slot with the
// robot's own frames restored, then switches back to calculate. The job advances only once a
// calculation has been booked.
void PALMOVCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    PalletRun* pr = palletRunOf(robot);
    std::shared_ptr<Robot> robotPtr = robotOfNumber(robot);
    if (!h || !pr || !robotPtr) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    if (!pr->isPalletOn(ID)) {
        h->blockNotMoveInstruction(0);
        if (mustReturn(*h)) return;
        palletError(run, MSG_NOT_ON, robot, ID);
        return;
    }
    Robot& rb = *robotPtr;
    double S[7] = {};
    double T[7] = {};
    double M[7] = {};
    const bool arc = moveType == 3;
    bool asLine = false;
    // The points are taken in the pallet's frames; the robot's own are back before the wait
    // for a ring slot, which a stopped job may never leave.
    {
        PalletFrames frames(*h, robot, *pr, ID);
        {
            double base[7] = {};
            rb.getLastPlannedPos(base, true, true);
            // The pallet's user frame is current here, so the start becomes comparable with the
            // pallet's points.
            rb.MCStoCurUCS(base, S);
            S[6] = 0.0;
        }
        bool optimised = false;
        rs.lastMotionType = type;
        rs.leadTimeMs = time;
        pr->getCurrentPos(ID, posKind, T);
        if (type == T_PALENTER && (xyOpt || zOpt)) {
            if (refIndex < 0) {
                palletWarning(MSG_NO_NEXT_MOVE, robot, ID);
            } else {
                CmdRun* ref = run.entry(refIndex);
                double E[7] = {};
                auto* palRef = dynamic_cast<PALMOVCmdRun*>(ref);
                auto* moveRef = dynamic_cast<MoveCmdRun*>(ref);
                bool haveEnd = false;
                if (palRef) {
                    pr->getCurrentPos(palRef->ID, palRef->posKind, E);
                    haveEnd = true;
                } else if (moveRef) {
                    log_d("debug", "PALENTER posStart=%f,%f,%f,,,%f,%f,%f", S[0], S[1], S[2], S[3], S[4], S[5]);
                    // For an ordinary move the roles are swapped: the last planned position
                    // becomes E and the move's target becomes S. If the target can't be had,
                    // haveEnd stays false and T is left alone.
                    for (int i = 0; i < 7; ++i) E[i] = S[i];
                    double next[7] = {};
                    if (moveTargetInUser(*h, rb, *moveRef, robot, run, next)) {
                        for (int i = 0; i < 7; ++i) S[i] = next[i];
                        haveEnd = true;
                    }
                }
                if (haveEnd) {
                    log_i("pallet", "PALENTER轨迹优Start=%f,%f,%f,,%f,%f,%f", S[0], S[1], S[2], S[3], S[4], S[5]);
                    log_i("pallet", "PALENTER轨迹优化Target=%f,%f,%f,,%f,%f,%f", T[0], T[1], T[2], T[3], T[4], T[5]);
                    log_i("pallet", "PALENTER轨迹优化End=%f,%f,%f,,%f,%f,%f", E[0], E[1], E[2], E[3], E[4], E[5]);
                    if (xyOpt) {
                        if (PalletRun::optimizeEnterPathXY(S, T, E)) {
                            log_i("pallet", "PALENTER轨迹优XY=%f,%f,%f,,%f,%f,%f", T[0], T[1], T[2], T[3], T[4], T[5]);
                            optimised = true;
                        } else {
                            palletWarning(MSG_XY_FAILED, robot, ID);
                            optimised = false;
                        }
                    }
                    if (zOpt) {
                        // Runs after the XY step and on the same T, so it builds on that result. A
                        // failure here keeps the flag a successful XY step has set.
                        if (PalletRun::optimizeEnterPathZ(S, T, E)) {
                            log_i("pallet", "PALENTER轨迹优Z=%f,%f,%f,,%f,%f,%f", T[0], T[1], T[2], T[3], T[4], T[5]);
                            optimised = true;
                        } else {
                            palletWarning(MSG_Z_FAILED, robot, ID);
                        }
                    }
                }
            }
        }
        log_i("pallet", "码垛运动指令目标点=%f,%f,%f,,%f,%f,%f", T[0], T[1], T[2], T[3], T[4], T[5]);
        if (h->cancelRobotTask()) {
            rs.firstMotionPending = false;
            return;
        }
        if (moveType == 1) {
            // May turn the pose in T before the joint move; the entry point is left out and keeps
            // its attitude.
            if (type != T_PALENTER) pr->caclAttitudeAutoRotation(ID, T);
            h->limitMoveSpeed(V, ACC, DEC, 0);
            rs.moveShape = 0;
        } else if (moveType == 2 || arc) {
            if (arc) {
                CmdRun* next = run.entry(run.curEntry_.load() + 1);
                auto* palNext = dynamic_cast<PALMOVCmdRun*>(next);
                auto* moveNext = dynamic_cast<MoveCmdRun*>(next);
                if (palNext) {
                    pr->getCurrentPos(palNext->ID, palNext->posKind, M);
                } else if (!moveNext || !moveTargetInUser(*h, rb, *moveNext, robot, run, M)) {
                    rs.quitJob = true;
                    return;
                }
                h->limitMoveSpeed(V, ACC, DEC, 1);
                // An arc may become a line only when its middle point was moved by an
                // optimisation; an untouched arc is never flattened.
                asLine = optimised && PalletRun::checkArcToLine(S, T, M);
            }
            rs.moveShape = arc ? 2 : 1;
        } else {
            rs.quitJob = true;
            rs.firstMotionPending = false;
            return;
        }
    }
    if (!interp::takeMoveSlot(*h)) {
        rs.firstMotionPending = false;
        return;
    }
    const double r = rs.speedRatio.load();
    const RunRobotFacts facts = h->robotFacts();
    const MoveWords words;
    // The calculation reads the targets in the robot's current frame and tool.
    PalletFrames frames(*h, robot, *pr, ID);
    if (!interp::mayStartMoveCalculation(*h)) {
        rs.firstMotionPending = false;
        return;
    }
    if (moveType == 1) {
        log_i("robotJob", "机器人%d作业文件开始计算指令PAL_MOVJ", robot);
        // Speeds are scaled by the run's ratio: V 40 and ACC 80 at ratio 0.5 give 20 and 40.
        const SpeedSet joint{V * r, ACC * r, DEC * r, V * r};
        if (interp::runMoveCalculation(
                *h, [&] { return h->startTeachMoveDirectTask(T, facts.cartesianNum, joint, 3, 1, words); })) {
            rs.lastMoveShape = 0;
            rs.plLevel = PL;
            // The ratio would cancel out, so it is left out: ACC 80 over V 40 gives 2. A zero V
            // gives 0 instead of a division by zero.
            rs.blendValue = V != 0 ? ACC / V : 0.0;
            run.advance();
        }
    } else {
        // V is an absolute speed, while ACC and DEC are percentages of the limits: with a limit of
        // 5000, ratio 0.5 and ACC 50, the acceleration is 5000 / 100 * 0.5 * 50 = 1250.
        const SpeedSet cart{r * V, rs.maxCartAcc.load() / 100 * r * ACC, is.maxCartDec.load() / 100 * r * DEC,
                            is.maxCartJerk.load() / 100 * r * V};
        const double lineBlend = V != 0 ? (ACC / 100 * rs.maxCartSpeed.load()) / V : 0.0;
        bool booked = false;
        if (!arc || asLine) {
            log_i("robotJob",
                  asLine ? "机器人%d作业文件开始计算指令PAL_MOVC -> PAL_MOVL" : "机器人%d作业文件开始计算指令PAL_MOVL",
                  robot);
            // A flattened arc goes straight to its end point M; the middle point T is dropped.
            const double* to = asLine ? M : T;
            booked = interp::runMoveCalculation(*h, [&] {
                return h->startTeachMoveLinearTask(to, 6, cart, SpeedSet{20, 50, 50, 360}, 3, 1, words);
            });
        } else {
            log_i("robotJob", "机器人%d作业文件开始计算指令PAL_MOVC", robot);
            booked = interp::runMoveCalculation(*h, [&] {
                return h->startTeachMoveArcTask(T, M, 6, cart, SpeedSet{30, 60, 60, 10000}, 3, 1, false, 0, words);
            });
        }
        if (booked) {
            rs.plLevel = PL;
            rs.lastMoveShape = (!arc || asLine) ? 1 : 2;
            rs.blendValue = lineBlend;
            // An arc uses up two entries even when it was run as a line, because the second entry
            // supplied the end point and must not run again.
            run.advance(arc ? 2 : 1);
        }
    }
    // Cleared whether or not the calculation was booked, as on the early returns after the slot
    // wait.
    rs.firstMotionPending = false;
}

namespace Pallet {

// One class serves several types, since the constructors and run choose by type. A pallet type
// missing from both lists would get no run object from here.
void registerPalletRuns()
{
    for (int t : {T_PALON, T_PALGRIPPER, T_PALCLEAR, T_PALOFF}) interp::registerCmdRun(t, interp::make<PALCmdRun>);
    for (int t : {T_PALENTER, T_PALSHIFT, T_PALREAL}) interp::registerCmdRun(t, interp::make<PALMOVCmdRun>);
}

}  // namespace Pallet
