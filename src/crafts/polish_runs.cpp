/*
 * Checks and runs the polishing instructions of a job. The checks pair the lines: an edge must be
 * followed by a POLISH_OFF of the same craft, with further passes allowed in between, and the
 * edge's position is noted in that POLISH_OFF, whose own check relies on it. At run time an
 * instruction waits for the queued motion, selects the craft on the robot's polishing object and
 * hands the work to it. The job's polishActive flag goes up before grinding starts and comes down
 * when a start fails or the edge is ended.
 */
#include "crafts/polish_runs.h"

#include "crafts/polish.h"
#include "foundation/log/elog.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/polish_commands.h"

namespace {

constexpr int T_POLISH_EDGE = 107;
constexpr int T_ENDUNTIL = 86;
constexpr int POLISH_BASE_FRAME = 1;
constexpr int MSG_POLISH_VAR_UNDEFINED = 0x1612;
constexpr int MSG_POLISH_BG_VAR_UNDEFINED = 0x1613;
constexpr int MSG_NO_POLISH_OFF = 0x638D;
constexpr int MSG_POLISH_ID_MISMATCH = 0x638E;
constexpr int MSG_FIRST_MOTION_EDGE = 0x638F;
constexpr int MSG_NO_POLISH_OBJECT = 0x6390;
constexpr int MSG_NO_POLISH_EDGE_LINE = 0x6391;
constexpr int MSG_FIRST_MOTION_CONTINUE = 0x6392;
constexpr int MSG_TRAJECTORY_PARAM = 0x63A7;
constexpr double POLISH_RUN_PI = 3.14159265358979323846;

// Finds the entry by identity, not by line number. An object that is not in the run falls back to
// the current entry.
int polishPositionOf(const JobRun& run, const CmdRun* self)
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == self) return i;
    return run.curEntry_.load();
}

// The edge and the other two instructions have unrelated run classes, so both are tried. An entry
// of neither class gives 0.
int polishIdOf(const CmdRun* e)
{
    if (const auto* edge = dynamic_cast<const POLISHEDGECmdRun*>(e)) return edge->polishID;
    if (const auto* p = dynamic_cast<const POLISHCmdRun*>(e)) return p->polishID;
    return 0;
}

// A check's failure: its message with (robot, craft) and, outside teach mode, its line.
bool polishCheckFails(JobRun& run, const CmdRun& self, int code, int robot, int craft)
{
    interp::reportRunCodeInt(code, robot, craft);
    interp::reportLineAnyMode(run, self.seqNum);
    return false;
}

// From the entry after `from` on: the first POLISH_OFF of the craft becomes the partner of
// `edgePosition`; a POLISH_CONTINUE of the craft is passed over.
bool closeEdge(JobRun& run, const CmdRun& self, int from, int edgePosition, int robot, int craft)
{
    // The search ends at the next edge, an empty entry or the end of the run, each of which means
    // the POLISH_OFF is missing. Edge 1, continue 1, off 1 closes, while edge 1, off 2 is a
    // mismatch.
    for (int i = from + 1; i < run.runSize(); ++i) {
        CmdRun* e = run.entry(i);
        if (!e || e->type == T_POLISH_EDGE) break;
        if (e->type != POLISHCommand::POLISH_CONTINUE && e->type != POLISHCommand::POLISH_OFF) continue;
        if (polishIdOf(e) != craft) return polishCheckFails(run, self, MSG_POLISH_ID_MISMATCH, robot, craft);
        if (e->type == POLISHCommand::POLISH_OFF) {
            // For a POLISH_CONTINUE the search starts at its own line, yet the partner noted is
            // still the edge's position.
            if (auto* off = dynamic_cast<POLISHCmdRun*>(e)) off->partner = edgePosition;
            return true;
        }
    }
    return polishCheckFails(run, self, MSG_NO_POLISH_OFF, robot, craft);
}

// The first motion of a run may be a polishing move only right after an ENDUNTIL.
bool firstMotionRefused(JobRun& run, IRunHost& h)
{
    if (!h.runState().firstMotionPending.load()) return false;
    // On the first entry there is no line before it, so the move is refused.
    const int cur = run.curEntry_.load();
    const CmdRun* before = cur > 0 ? run.entry(cur - 1) : nullptr;
    return !before || before->type != T_ENDUNTIL;
}

// The run does not advance after this: quitJob ends the job at the failing line.
void polishFail(IRunHost& h, int code, int robot, int craft)
{
    interp::reportRunCodeInt(code, robot, craft);
    h.runState().quitJob = true;
}

// Waits for the queued motion; false when a stop or a held speed change ends the run.
bool polishEntry(IRunHost& h)
{
    h.blockNotMoveInstruction(0);
    return !interp::runHeld(h);
}

void polishDone(JobRun& run)
{
    interp::reportLinesDone(run, 1);
    run.advance();
}

// A position block (coordinate type, unit, ..., seven values) as a base-frame pose.
bool polishBasePose(IRunHost& h, const double target[14], PolishSpace::PolishPose& base)
{
    // Type 0 is handed on in degrees, the other types with A, B and C in radians. With type 1 and
    // unit 0 an A of 90 becomes 1.5708; with type 0 and unit 1 a value of 1.5708 becomes 90. For
    // types other than 0, x, y, z and the seventh value pass unchanged.
    const int coordType = static_cast<int>(target[0]);
    const int unit = static_cast<int>(target[1]);
    double values[7];
    for (int i = 0; i < 7; ++i) {
        double x = target[7 + i];
        if (coordType != 0 && i >= 3 && i < 6 && unit == 0) x *= POLISH_RUN_PI / 180.0;
        if (coordType == 0 && unit != 0) x *= 180.0 / POLISH_RUN_PI;
        values[i] = x;
    }
    // Cleared first, so a value that posToMCS does not fill in reads as 0.
    base.fill(0.0);
    return h.posToMCS(coordType, values, base.data());
}

}  // namespace

// A position named with 'G' must exist as a global one, and without a host it counts as undefined.
// The pass limit is tested here, before the run, because the whole path is later held in memory.
bool POLISHEDGECmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (posLetter == 'G' && (!h || !h->hasGlobalPosition(m_moveCmdPosName))) {
        interp::reportRunCodeText(interp::runModeCode(run, MSG_POLISH_VAR_UNDEFINED, MSG_POLISH_BG_VAR_UNDEFINED),
                                  robot, m_moveCmdPosName);
        interp::reportLineAnyMode(run, seqNum);
        return false;
    }
    if (polish > PolishSpace::POLISH_MAX_PASSES)
        return polishCheckFails(run, *this, MSG_TRAJECTORY_PARAM, robot, polishID);
    const int self = polishPositionOf(run, this);
    return closeEdge(run, *this, self, self, robot, polishID);
}

// Any failure leaves without advancing. A refused first motion is reported before the wait for the
// queued motion, so it does not wait for nothing.
void POLISHEDGECmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    if (firstMotionRefused(run, *h)) {
        polishFail(*h, MSG_FIRST_MOTION_EDGE, robot, polishID);
        return;
    }
    if (!polishEntry(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令POLISH_EDGE", robot);
    rs.leadTimeMs = time;
    PolishSpace::PolishPose current{};
    // Read after the wait, so that it is the pose where the earlier moves ended; it becomes the
    // start of the edge.
    if (!h->currentPosition(POLISH_BASE_FRAME, current.data())) {
        rs.quitJob = true;
        return;
    }
    log_d("debug", "currPosMCS = %f,%f,%f,%f,%f,%f", current[0], current[1], current[2], current[3], current[4],
          current[5]);
    double block[14] = {};
    PolishSpace::PolishPose target{};
    if (!getPosition(robot, run, block) || !polishBasePose(*h, block, target)) {
        rs.quitJob = true;
        return;
    }
    log_d("debug", "tempPosMid = %f,%f,%f,%f,%f,%f", target[0], target[1], target[2], target[3], target[4], target[5]);
    // Robots count from 1 in a job, the polishing objects from 0.
    PolishSpace::Polish* obj = PolishSpace::polishOf(robot - 1);
    if (!obj) {
        polishFail(*h, MSG_NO_POLISH_OBJECT, robot, polishID);
        return;
    }
    // Raised before the start so that it is already up when the moves begin; a failed start takes
    // it down again.
    rs.polishActive = true;
    // The object takes one less than the instruction's number: polishID 1 selects 0. The reset
    // comes before the new passes, tilt and end poses are entered, and startGrinding comes last
    // because it works from them.
    obj->setCraftNum(polishID - 1);
    obj->resetAlgorithm();
    obj->setEdgeParam(polish, polishAngle);
    obj->setTrackPos(current, target);
    const int result = obj->startGrinding(velocity, acc, dec);
    if (result != 0) {
        rs.polishActive = false;
        // Only -1 ends the job. Any other failure code leaves the run on this line without setting
        // quitJob.
        if (result == -1) rs.quitJob = true;
        return;
    }
    interp::reportLinesDone(run, 1);
    rs.lastMotionType = T_POLISH_EDGE;
    run.advance();
    // Cleared only after a successful start, so a failed one still counts as no motion made.
    rs.firstMotionPending = false;
}

// A command of another class leaves the defaults: craft 1, no passes, no tilt.
POLISHCmdRun::POLISHCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const POLISHCommand*>(&command)) {
        polishID = c->polishID;
        times = c->times;
        angle = c->angle;
        time = c->time;
    }
}

// A POLISH_CONTINUE looks back for its edge, passing over other continues and giving up at a
// POLISH_OFF, then looks ahead for the end of that edge. A POLISH_OFF needs only the partner noted
// by the check of an earlier line, so the lines have to be checked in order; teach mode accepts it
// without one.
bool POLISHCmdRun::check(int robot, JobRun& run)
{
    const int self = polishPositionOf(run, this);
    if (type == POLISHCommand::POLISH_CONTINUE) {
        if (times > PolishSpace::POLISH_MAX_PASSES)
            return polishCheckFails(run, *this, MSG_TRAJECTORY_PARAM, robot, polishID);
        for (int i = self - 1; i >= 0; --i) {
            CmdRun* e = run.entry(i);
            if (!e || e->type == POLISHCommand::POLISH_OFF) break;
            if (e->type != T_POLISH_EDGE) continue;
            if (polishIdOf(e) != polishID) return polishCheckFails(run, *this, MSG_POLISH_ID_MISMATCH, robot, polishID);
            return closeEdge(run, *this, self, i, robot, polishID);
        }
        return polishCheckFails(run, *this, MSG_NO_POLISH_EDGE_LINE, robot, polishID);
    }
    if (partner < 0 && !interp::inTeachMode(run))
        return polishCheckFails(run, *this, MSG_NO_POLISH_EDGE_LINE, robot, polishID);
    return true;
}

void POLISHCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !polishEntry(*h)) return;
    JobRunState& rs = h->runState();
    if (type == POLISHCommand::POLISH_CONTINUE) {
        if (firstMotionRefused(run, *h)) {
            polishFail(*h, MSG_FIRST_MOTION_CONTINUE, robot, polishID);
            return;
        }
        log_i("robotJob", "机器人%d作业文件开始计算指令POLISH_CONTINUE", robot);
        rs.leadTimeMs = time;
        PolishSpace::Polish* polish = PolishSpace::polishOf(robot - 1);
        if (!polish) {
            polishFail(*h, MSG_NO_POLISH_OBJECT, robot, polishID);
            return;
        }
        rs.polishActive = true;
        polish->setCraftNum(polishID - 1);
        // There is no reset here, unlike at an edge: the further passes go on from the state the
        // last path left in the object.
        polish->setEdgeParam(times, angle);
        const int result = polish->continueGrinding();
        rs.lastMotionType = POLISHCommand::POLISH_CONTINUE;
        if (result != 0) {
            rs.polishActive = false;
            if (result == -1) rs.quitJob = true;
            return;
        }
        polishDone(run);
        return;
    }
    log_i("robotJob", "机器人%d作业文件开始执行指令POLISH_OFF", robot);
    PolishSpace::Polish* polish = PolishSpace::polishOf(robot - 1);
    if (!polish) {
        polishFail(*h, MSG_NO_POLISH_OBJECT, robot, polishID);
        return;
    }
    // The craft is selected again, so that the edge is ended with the parameters of this line's
    // craft.
    polish->setCraftNum(polishID - 1);
    // A refusal has sent its own message.
    if (polish->terminateGrinding())
        rs.polishActive = false;
    else
        rs.quitJob = true;
    polishDone(run);
}

namespace PolishSpace {

// Continue and off share one class, which tells them apart by its type.
void registerPolishRuns()
{
    interp::registerCmdRun(T_POLISH_EDGE, interp::make<POLISHEDGECmdRun>);
    interp::registerCmdRun(POLISHCommand::POLISH_CONTINUE, interp::make<POLISHCmdRun>);
    interp::registerCmdRun(POLISHCommand::POLISH_OFF, interp::make<POLISHCmdRun>);
}

}  // namespace PolishSpace
