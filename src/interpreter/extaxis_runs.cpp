/*
 * Starts and ends robot tasks that run beside the moves, and selects the sync group. One class
 * serves the opener and the closer of a section and tells them apart by type. The opener's check
 * does the pairing: it scans forward for the closer, tests the operands and writes each position
 * into the other entry, so that the closer's check has little more to do than look at its partner.
 * Openers therefore have to be checked before their closers. At run time the two lines only call
 * the run host and step on by one.
 */
#include "interpreter/extaxis_runs.h"

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/extaxis_commands.h"
#include "joblang/frame_commands.h"

namespace {

constexpr int T_EXTMOV = 142;
constexpr int T_ENDEXTMOV = 143;
constexpr int T_READLINEAR = 144;
constexpr int T_ENDREADLINEAR = 145;
constexpr int T_GEARIN = 146;
constexpr int T_ENDGEARIN = 148;
constexpr int T_SWITCHSYNC = 49;

constexpr int MSG_GEAR_EXT_MOTION_INSIDE = 0x1616;
constexpr int MSG_UNMATCHED_ENDEXTMOV = 0x1629;
constexpr int MSG_MISSING_ENDEXTMOV = 0x162A;
constexpr int MSG_FOLLOW_EXT_MOTION_INSIDE = 0x162B;
constexpr int MSG_UNMATCHED_ENDREADLINEAR = 0x162C;
constexpr int MSG_MISSING_ENDREADLINEAR = 0x162D;
constexpr int MSG_EXTERNAL_AXIS_RANGE = 0x162E;
constexpr int MSG_MISSING_ENDGEARIN = 0x1631;
constexpr int MSG_VIRTUAL_GEAR_MASTER = 0x1632;
constexpr int MSG_UNMATCHED_ENDGEARIN = 0x1633;
constexpr int MSG_SYNC_GROUP_RANGE = 0x166C;
constexpr int MSG_BACKGROUND_SYNC_GROUP_RANGE = 0x166D;

constexpr int kMaxExternalAxis = 5;

bool isExtAxisMotion(int t) { return t == 32 || t == 33 || t == 34; }

// The scan of an opener for its closer: the closer's position, or -1 (reported) when the list
// ends or another opener comes first. Every external-axis motion inside is reported.
struct SectionScan {
    int closer = -1;
    bool motionInside = false;
};

// With openers at 2 and 5 and a closer at 8, the scan from 2 stops at 5 and returns closer -1, as
// sections of the same kind do not nest. Openers of the other kinds are passed over, so sections
// of different kinds may overlap.
SectionScan scanSection(JobRun& run, int robot, int opener, int closer, int missingCode, int insideCode)
{
    SectionScan scan;
    // The loop has no bound of its own; it ends at the list's end because entry gives null there.
    for (int i = run.curEntry_.load() + 1;; ++i) {
        const CmdRun* e = run.entry(i);
        if (!e || e->type == opener) {
            interp::reportRunCode(missingCode, robot);
            return scan;
        }
        // A motion inside does not end the scan, so several of them are reported in one go and the
        // closer is still found. The caller decides whether motionInside makes the check fail.
        if (isExtAxisMotion(e->type)) {
            interp::reportRunCode(insideCode, robot);
            scan.motionInside = true;
        }
        if (e->type == closer) {
            scan.closer = i;
            return scan;
        }
    }
}

// Shows the current entry's line, counted from 1, and returns false so that the checks can return
// its result directly.
bool sectionFailed(JobRun& run)
{
    interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
    return false;
}

// The closer of a section passes when its opener linked it, and in teach mode always.
bool checkCloser(JobRun& run, int robot, int partner, int code)
{
    // Position 0 is a valid partner, namely an opener in the first entry, so the test is for a
    // negative value and not for zero.
    if (partner >= 0 || interp::inTeachMode(run)) return true;
    interp::reportRunCode(code, robot);
    return sectionFailed(run);
}

// The current entry must still be the opener, because its position is what the closer receives.
// When the closer's entry is not a T, only the opener's side is written.
template <typename T>
void link(JobRun& run, int closer, int& partner)
{
    partner = closer;
    if (auto* c = dynamic_cast<T*>(run.entry(closer))) c->partner = run.curEntry_.load();
}

// The end of every run of these sections: the line reported, the next entry.
void finish(JobRun& run)
{
    interp::reportLinesDone(run, 1);
    run.advance();
}

// Two limits apply: the fixed range 1 to 5 and the number of axes this robot has. Axis 3 on a
// robot with two external axes passes the first and fails the second. Without a host the axis
// counts as not set.
bool axisChecks(JobRun& run, int robot, int axis)
{
    if (axis < 1 || axis > kMaxExternalAxis) {
        interp::reportRunCode(MSG_EXTERNAL_AXIS_RANGE, robot);
        return false;
    }
    IRunHost* h = run.host();
    if (!h || axis > h->robotFacts().externalAxisNum) {
        interp::reportRunCodeInt(MSG_EXTERNAL_AXIS_NOT_SET, robot, axis);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- EXTMOV

MovFollowCmdRun::MovFollowCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const EXTMOVCommand*>(&command);
    // A command of another class leaves the defaults in place.
    if (!c) return;
    axis = c->extaxle;
    mode = c->movtype;
    // Only the operands of the chosen mode are taken over. The result of parsing the variable name
    // is dropped here because check asks isValid and can report the failure with its line.
    if (mode == 1) {
        speedKind = c->speedtype;
        if (speedKind == 1)
            (void)variable.parse(c->varname);
        else
            constantSpeed = c->handvalue;
    } else {
        followFactor = c->speedproportionfactor;
    }
}

// The link is made last, so an opener that fails leaves its closer unlinked, and outside teach
// mode the closer's own check then fails too.
bool MovFollowCmdRun::check(int robot, JobRun& run)
{
    if (type == T_ENDEXTMOV) return checkCloser(run, robot, partner, MSG_UNMATCHED_ENDEXTMOV);
    const SectionScan scan =
        scanSection(run, robot, T_EXTMOV, T_ENDEXTMOV, MSG_MISSING_ENDEXTMOV, MSG_FOLLOW_EXT_MOTION_INSIDE);
    if (scan.closer < 0 || scan.motionInside) return sectionFailed(run);
    if (mode == 1 && speedKind == 1 && !variable.isValid()) {
        interp::reportRunCode(MSG_UNKNOWN_VARIABLE, robot);
        return sectionFailed(run);
    }
    if (!axisChecks(run, robot, axis)) return sectionFailed(run);
    link<MovFollowCmdRun>(run, scan.closer, partner);
    return true;
}

void MovFollowCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    // A false prologue returns without moving the current entry, so the line is run again.
    if (!h || !interp::fullPrologue(*h)) return;
    if (type == T_ENDEXTMOV) {
        log_i("robotJob", "机器人%d作业文件开始执行指令ENDEXTMOV", robot);
        h->followEnd();
    } else if (mode == 0) {
        log_i("robotJob", "机器人%d作业文件开始执行指令EXTMOV (axis=%d,FOLLOW=%f)", robot, axis, followFactor);
        h->followStart(0, axis, followFactor);
    } else if (mode == 1 && (speedKind == 0 || speedKind == 1)) {
        // The variable is read once, when EXTMOV runs; changing it inside the section does not
        // alter the speed passed here.
        const double speed = speedKind == 1 ? interp::readVariable(run, variable) : constantSpeed;
        log_i("robotJob", "机器人%d作业文件开始执行指令EXTMOV (axis=%d,CONST=%f)", robot, axis, speed);
        // The first argument selects the kind of motion: 1 turns the axis at the given speed,
        // while the 0 above follows the robot with a factor.
        h->followStart(1, axis, speed);
    }
    finish(run);
}

// ---------------------------------------------------------------- GEARIN

GearInCmdRun::GearInCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const GEARINCommand*>(&command)) {
        masterAxis = c->mainAxle;
        followerAxis = c->followAxle;
        ratio = c->proportionfactor;
    }
}

// The two axes are tested differently: the follower has to be an external axis of this robot,
// whereas the master only needs a drive behind it.
bool GearInCmdRun::check(int robot, JobRun& run)
{
    if (type == T_ENDGEARIN) return checkCloser(run, robot, partner, MSG_UNMATCHED_ENDGEARIN);
    const SectionScan scan =
        scanSection(run, robot, T_GEARIN, T_ENDGEARIN, MSG_MISSING_ENDGEARIN, MSG_GEAR_EXT_MOTION_INSIDE);
    if (scan.closer < 0 || scan.motionInside) return sectionFailed(run);
    if (!axisChecks(run, robot, followerAxis)) return sectionFailed(run);
    // A master outside the drive map has no drive either.
    IRunHost* h = run.host();
    if (!h || h->masterServoOf(masterAxis) <= 0) {
        interp::reportRunCode(MSG_VIRTUAL_GEAR_MASTER, robot);
        return sectionFailed(run);
    }
    link<GearInCmdRun>(run, scan.closer, partner);
    return true;
}

void GearInCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    if (type == T_ENDGEARIN) {
        log_i("robotJob", "机器人%d作业文件开始执行指令ENDGEARIN", robot);
        h->gearEnd();
    } else {
        log_i("robotJob", "机器人%d作业文件开始执行指令GEARIN (main=%d,follow=%d,ratio=%f)", robot, masterAxis,
              followerAxis, ratio);
        // The host takes the follower first and then the master, the reverse of the order in the
        // log line.
        h->gearStart(followerAxis, masterAxis, ratio);
    }
    finish(run);
}

// ---------------------------------------------------------------- READLINEAR

ReadLinearVelCmdRun::ReadLinearVelCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const READLINEARCommand*>(&command)) {
        varKind = c->vartype;
        (void)variable.parse(c->varname);
    }
}

// External-axis motion inside the section does not fail this check, since only the closer's
// position is looked at.
bool ReadLinearVelCmdRun::check(int robot, JobRun& run)
{
    if (type == T_ENDREADLINEAR) return checkCloser(run, robot, partner, MSG_UNMATCHED_ENDREADLINEAR);
    const SectionScan scan = scanSection(run, robot, T_READLINEAR, T_ENDREADLINEAR, MSG_MISSING_ENDREADLINEAR, 0);
    if (scan.closer < 0) return sectionFailed(run);
    // Linked before the variable is tested, so a bad variable is reported at the opener without
    // the closer also being reported as unmatched.
    link<ReadLinearVelCmdRun>(run, scan.closer, partner);
    if (!variable.isValid()) {
        interp::reportRunCode(MSG_UNKNOWN_VARIABLE, robot);
        return sectionFailed(run);
    }
    return true;
}

void ReadLinearVelCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    if (type == T_ENDREADLINEAR) {
        log_i("robotJob", "机器人%d作业文件开始执行指令ENDREADLINEAR", robot);
        h->linearSpeedEnd();
    } else {
        log_i("robotJob", "机器人%d作业文件开始执行指令READLINEAR (varName=%s)", robot, variable.toString().c_str());
        // The variable itself is handed over, not its value, because the task writes the speed
        // into it.
        h->linearSpeedStart(variable);
    }
    finish(run);
}

// ---------------------------------------------------------------- SWITCHSYNC

SWITCHSYNCCmdRun::SWITCHSYNCCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const SWITCHSYNCCommand*>(&command)) m_syncGroup = c->syncgroup;
}

// Both tests run before the result is returned, so group 4 on a robot with two groups gives two
// messages. Group 0 passes even with no groups or no host, as 0 is not below 0.
bool SWITCHSYNCCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    const int groups = h ? h->syncGroupCount() : 0;
    bool ok = true;
    if (m_syncGroup < 0 || m_syncGroup > 3) {
        interp::reportRunCode(interp::runModeCode(run, MSG_SYNC_GROUP_RANGE, MSG_BACKGROUND_SYNC_GROUP_RANGE), robot);
        ok = false;
    }
    if (groups < m_syncGroup) {
        interp::reportRunCodeInt(
            interp::runModeCode(run, MSG_EXTERNAL_AXIS_NOT_SET, MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET), robot,
            m_syncGroup);
        ok = false;
    }
    // The line is shown for a main job only (mode_ 0); a background program gets its own message
    // codes and no line.
    if (!ok && run.mode_ == 0) interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
    return ok;
}

void SWITCHSYNCCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令SWITCHSYNCCmdRun (m_syncGroup=%d)", robot, m_syncGroup);
    // A failed selection ends the job with the current entry still on this line, and the line is
    // not reported as done.
    if (!h->selectSyncGroup(m_syncGroup)) {
        h->runState().quitJob = true;
        return;
    }
    finish(run);
}

namespace interp {

void registerExtAxisCmdRuns(void (*reg)(int, CmdRunFactory))
{
    // The opener and closer ids of a section must map to the same class, because link casts the
    // closer to the opener's class.
    for (int id : {T_EXTMOV, T_ENDEXTMOV}) reg(id, make<MovFollowCmdRun>);
    for (int id : {T_GEARIN, T_ENDGEARIN}) reg(id, make<GearInCmdRun>);
    for (int id : {T_READLINEAR, T_ENDREADLINEAR}) reg(id, make<ReadLinearVelCmdRun>);
    reg(T_SWITCHSYNC, make<SWITCHSYNCCmdRun>);
}

}  // namespace interp
