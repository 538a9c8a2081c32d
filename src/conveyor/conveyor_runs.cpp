// The conveyor lines of jobs: CONVEYOR_CHECKPOS and CONVEYOR_CHECKEND start and end the
// workpiece detection; CONVEYOR_ON and CONVEYOR_OFF bracket the tracking.
#include "conveyor/conveyor_runs.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "conveyor/conveyor.h"
#include "conveyor/track_pos_handler.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/conveyor_commands.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace TrackSpace {

namespace {

constexpr int T_CONVEYOR_ON = 103;
constexpr int T_CONVEYOR_OFF = 104;
constexpr int T_CONVEYOR_CHECKPOS = 105;
constexpr int T_CONVEYOR_CHECKEND = 106;
constexpr int kRobots = 4;

std::atomic<int>* detectionTable()
{
    // Never destroyed: the job tasks may end a detection at exit.
    static auto* const table = new std::atomic<int>[kRobots]();
    return table;
}

std::atomic<int>* detectionSlot(int robot)
{
    if (robot < 1 || robot > kRobots) return nullptr;
    return &detectionTable()[robot - 1];
}

void reportCheck(int code, int robot, int conveyor) { interp::reportRunMessage(MessageRecord(code, robot, conveyor)); }

}  // namespace

ConveyorCmdRun::ConveyorCmdRun(const Command& command) : CmdRun(command)
{
    const auto& c = static_cast<const CONYTRACKCommand&>(command);
    V = c.V;
    ACC = c.ACC;
    posType = c.m_postype;
    conveyorNum = c.ID;
    if (type == T_CONVEYOR_ON && posType == 0) {
        posName = interp::makePositionName(static_cast<uint32_t>(c.m_positionId));
        posLetter = posName.empty() ? '\0' : posName[0];
    }
}

bool ConveyorCmdRun::check(int robot, JobRun& run)
{
    if (interp::inTeachMode(run)) {
        interp::reportRunCode(0x4389, robot);
        return false;
    }
    const int self = indexOf(run);
    bool ok = true;
    switch (type) {
    case T_CONVEYOR_CHECKPOS: ok = pairForward(robot, run, self, T_CONVEYOR_CHECKEND, 0x438a); break;
    case T_CONVEYOR_CHECKEND:
    case T_CONVEYOR_OFF:
        if (pairPartner < 0) {
            reportCheck(type == T_CONVEYOR_OFF ? 0x438d : 0x438b, robot, conveyorNum);
            ok = false;
        }
        break;
    case T_CONVEYOR_ON:
        if (checkPartner < 0) {
            reportCheck(0x438b, robot, conveyorNum);
            ok = false;
        } else if (!pairForward(robot, run, self, T_CONVEYOR_OFF, 0x438c)) {
            ok = false;
        } else if (posType == 0 && !isPositionDefined(robot, run, posName)) {
            ok = false;
        }
        break;
    default: break;
    }
    if (!ok) {
        if (IRunHost* h = run.host()) h->sendCurrentLine(run.jobName_, self + 1);
    }
    return ok;
}

void ConveyorCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    JobRunState& state = h->runState();
    if (state.untilTriggered.load()) state.untilCut = true;
    if (mustReturn(*h)) return;
    switch (type) {
    case T_CONVEYOR_CHECKPOS:
        if (!state.conveyorCheck.load()) startDetection(robot, state);
        break;
    case T_CONVEYOR_CHECKEND:
        if (state.conveyorCheck.load()) endDetection(robot, state);
        break;
    case T_CONVEYOR_ON:
        if (!state.conveyorTrack.load()) {
            log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_ON (craftId=%d)", robot, conveyorNum);
            // The interception and following motion is not part of this build: the job
            // stops here rather than running on past an untracked workpiece.
            logStandInOnce("conveyor tracking motion", "is not built");
            state.quitJob = true;
            return;
        }
        break;
    case T_CONVEYOR_OFF:
        log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_OFF(craftId=%d),(conveyorTrack=%d)", robot, conveyorNum,
              state.conveyorTrack.load() ? 1 : 0);
        if (!state.conveyorTrack.load() && (state.untilCut.load() || state.untilTriggered.load())) {
            state.untilCut = false;
            state.untilTriggered = false;
        }
        break;
    default: break;
    }
    interp::reportLinesDone(run, 1);
    h->waitLineJumpComplete();
    state.untilCut = false;
    state.untilTriggered = false;
    if (type == T_CONVEYOR_OFF) state.conveyorTrack = false;
    run.advance();
}

int ConveyorCmdRun::indexOf(JobRun& run) const
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == this) return i;
    return -1;
}

// From the next entry up to the next entry of this one's kind: the first closer of the
// same conveyor pairs both ways; CONVEYOR_ON entries passed by a CHECKPOS learn it.
bool ConveyorCmdRun::pairForward(int robot, JobRun& run, int self, int closer, int missingCode)
{
    for (int i = self + 1; i < run.runSize(); ++i) {
        auto* other = dynamic_cast<ConveyorCmdRun*>(run.entry(i));
        if (!other) continue;
        if (other->type == type) break;
        if (type == T_CONVEYOR_CHECKPOS && other->type == T_CONVEYOR_ON) other->checkPartner = self;
        if (other->type == closer && other->conveyorNum == conveyorNum) {
            pairPartner = i;
            other->pairPartner = self;
            return true;
        }
    }
    reportCheck(missingCode, robot, conveyorNum);
    return false;
}

bool ConveyorCmdRun::isPositionDefined(int robot, JobRun& run, const std::string& name)
{
    IRunHost* h = run.host();
    if (run.positionVars_.count(name) != 0 || (h && h->hasGlobalPosition(name))) return true;
    interp::reportRunCodeText(0x1612, robot, name);
    return false;
}

void ConveyorCmdRun::startDetection(int robot, JobRunState& state) const
{
    log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_CHECKPOS(craftId=%d)", robot, conveyorNum);
    TrackPosHandler* handler = getTrackPosHandler(robot, conveyorNum);
    std::atomic<int>* slot = detectionSlot(robot);
    if (!handler || !slot) return;
    handler->checkWorkpiecePos();
    slot->store(conveyorNum);
    state.conveyorCheck = true;
}

void ConveyorCmdRun::endDetection(int robot, JobRunState& state) const
{
    log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_CHECKEND(craftId=%d)", robot, conveyorNum);
    if (TrackPosHandler* handler = getTrackPosHandler(robot, conveyorNum)) handler->terminateCheck();
    if (Conveyor* c = getConveyor(robot, conveyorNum)) c->closeTask();
    if (std::atomic<int>* slot = detectionSlot(robot)) slot->store(0);
    state.conveyorCheck = false;
}

void endConveyorDetection(int robot)
{
    std::atomic<int>* slot = detectionSlot(robot);
    if (!slot) return;
    const int conveyor = slot->exchange(0);
    if (conveyor == 0) return;
    if (Conveyor* c = getConveyor(robot, conveyor)) c->closeTask();
    if (TrackPosHandler* handler = getTrackPosHandler(robot, conveyor)) handler->terminateCheck();
}

bool ConveyorCmdRun::checkPosFrames(int robot, int coordType, int tool, int user, int curTool, int curUser)
{
    if (coordType == 0) return true;
    int code = 0;
    int pos = 0;
    int cur = 0;
    if (tool != 0 && tool != curTool) {
        code = 0x63b1;
        pos = tool;
        cur = curTool;
    }
    if (coordType == 3 && user != 0 && user != curUser) {
        code = 0x63b2;
        pos = user;
        cur = curUser;
    }
    if (code == 0) return true;
    MessageRecord record;
    record.setMsgParam(code, robot, pos);
    formatMessage(record.text, record.text, robot, pos, cur);
    sendMsgToTeachBox(record, false);
    ilog_msg("robotCacl", record);
    return false;
}

bool ConveyorCmdRun::checkPosFrames(int robot, int coordType, int tool, int user)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    return checkPosFrames(robot, coordType, tool, user, r->curToolNum(), r->curUserNum());
}

void registerConveyorRuns()
{
    for (int t = T_CONVEYOR_ON; t <= T_CONVEYOR_CHECKEND; ++t) interp::registerCmdRun(t, interp::make<ConveyorCmdRun>);
}

}  // namespace TrackSpace
