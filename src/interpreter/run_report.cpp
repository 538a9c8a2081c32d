/*
 * Turns message codes into records for the pendant and the log, and supplies the small steps that
 * instruction runs share. The prologues wait for motion and then decide from the host's atomics
 * whether a run may act, which is one half of the handshake with jobRun. Failures end a run by
 * raising a flag that the loops poll, not by throwing.
 */
#include "interpreter/run_report.h"

#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "jobs/controller.h"

namespace interp {

void reportRunMessage(const MessageRecord& record)
{
    if (record.code == 0) return;
    sendMsgToTeachBox(record, false);
    ilog_msg("robotJob", record);
}

void reportRunCode(int code, int robot)
{
    MessageRecord record(code, robot);
    reportRunMessage(record);
}

void reportRunCodeText(int code, int robot, const std::string& text)
{
    MessageRecord record;
    // setMsg must come first, because the text it leaves in the record is the format for the next
    // step. A code of 0 afterwards means there is nothing to report.
    record.setMsg(code, robot);
    if (record.code == 0) return;
    formatMessage(record.text, record.text, robot, text.c_str());
    reportRunMessage(record);
}

void reportRunCodeInt(int code, int robot, int value)
{
    MessageRecord record;
    record.setMsg(code, robot);
    if (record.code == 0) return;
    formatMessage(record.text, record.text, robot, value);
    reportRunMessage(record);
}

int runModeCode(const JobRun& run, int jobCode, int bgCode)
{
    return (run.mode_ == 1 || run.mode_ == 2) ? bgCode : jobCode;
}

bool inTeachMode(const JobRun& run)
{
    IRunHost* h = run.host();
    return !h || h->runModes().operatingMode == 0;
}

void reportCurrentLine(JobRun& run)
{
    if (inTeachMode(run) || run.mode_ != 0) return;
    if (IRunHost* host = run.host()) host->sendCurrentLine(run.jobName_, run.curEntry_.load() + 1);
}

void reportLineAnyMode(JobRun& run, int position)
{
    if (inTeachMode(run)) return;
    if (IRunHost* host = run.host()) host->sendCurrentLine(run.jobName_, position);
}

void reportLinesDone(JobRun& run, int n)
{
    IRunHost* host = run.host();
    if (!host) return;
    if (host->curSegmentRemainPointNum() < 1) {
        host->sendDoneMsgNoDelay(n);
    } else {
        host->sendLagDoneMsg(n);
    }
}

bool runHeld(IRunHost& host)
{
    JobRunState& rs = host.runState();
    // Once jobRun has set adjustPointReached, a speed change alone no longer holds a run.
    return host.cancelRobotTask() || (rs.speedAdjusting.load() && !rs.adjustPointReached.load());
}

bool takeLineJump(IRunHost& host)
{
    JobRunState& rs = host.runState();
    if (!rs.untilTriggered.load()) return false;
    // jumpShowLine chooses its jump branch by untilCut, so the flag must be up before the done
    // report goes out.
    rs.untilCut = true;
    host.sendDoneMsgNoDelay(1);
    host.waitLineJumpComplete();
    return true;
}

bool fullPrologue(IRunHost& host)
{
    // The motion wait comes first, so an UNTIL triggered during that motion is still seen by the
    // next step. A pending jump is handled before the hold test.
    host.blockNotMoveInstruction(0);
    if (takeLineJump(host)) return false;
    return !runHeld(host);
}

bool shortPrologue(IRunHost& host)
{
    host.blockNotMoveInstruction(0);
    return !runHeld(host);
}

double readVariable(JobRun& run, const VarName& name)
{
    return (name.global ? Controller::getInstance()->getGlobalVarSlot(name) : run.localVar(name)).toDouble();
}

void writeVariable(JobRun& run, const VarName& name, double value)
{
    if (name.global)
        Controller::getInstance()->setGlobalVar(name, value);
    else
        run.localVar(name).assignDouble(value);
}

void failRunWith(JobRun& run, const MessageRecord& record)
{
    reportRunMessage(record);
    // mustLeave reads quitJob, so the loop ends after the current entry returns. Without a host
    // only the message is produced.
    if (IRunHost* host = run.host()) host->runState().quitJob = true;
}

void endBackgroundProgram(JobRun& run)
{
    // The suffix decides, not mode_: stopFlag_ touches this run alone, while quitJob belongs to
    // the host's state and ends the job running there.
    if (run.jobSuffix_ == ".JBPG") {
        run.stopFlag_ = true;
    } else if (IRunHost* host = run.host()) {
        host->runState().quitJob = true;
    }
}

void failBackgroundWith(JobRun& run, const MessageRecord& record)
{
    reportRunMessage(record);
    endBackgroundProgram(run);
}

bool logsBackground(const JobRun& run) { return run.mode_ == 1; }

}  // namespace interp
