/*
 * Runs the flow control of main jobs and background programs. The checks turn the block structure
 * into run-list positions (partner, nextBranch, target), and the runs follow these without
 * searching, so an entry has to be checked before it is run. run serves the main job and obeys the
 * run host's state; pthreadRun serves a background program and obeys stopFlag_. UNTIL also starts
 * a watcher task that evaluates its condition while the body runs; the watcher and ENDUNTIL settle
 * the outcome through untilCut, untilTriggered, reached and endSem.
 */
#include "interpreter/flow_runs.h"

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_loop.h"
#include "interpreter/run_report.h"
#include "joblang/flow_commands.h"
#include "joblang/job_text.h"
#include "joblang/timing_commands.h"

namespace {

// The numbers must agree with the ids in registerCoreCmdRuns, which are written there as plain
// numbers.
enum FlowType {
    T_TIMER = 7,
    T_WAIT = 8,
    T_IF = 9,
    T_ELSE = 10,
    T_ELSEIF = 11,
    T_ENDIF = 12,
    T_WHILE = 13,
    T_ENDWHILE = 14,
    T_LABEL = 50,
    T_JUMP = 51,
    T_UNTIL = 85,
    T_ENDUNTIL = 86,
    T_RESTARTRUN = 117,
};

// Common entry of the job runs; false when the run is to return at once.
bool enterRun(IRunHost& h)
{
    // The stop test comes after this call, so a stop that arrived in the meantime is still seen.
    h.blockNotMoveInstruction(0);
    return !mustReturn(h);
}

void endBlending(IRunHost& h)
{
    // Clears what the last move left behind; CIL, for one, stores its time in leadTimeMs.
    h.runState().plLevel = 0;
    h.runState().leadTimeMs = 0;
}

// Outside teach mode, for a main job, shows the line of a 0-based run-list position.
void reportLineAt(JobRun& run, int position)
{
    if (interp::inTeachMode(run) || run.mode_ != 0) return;
    if (IRunHost* h = run.host()) h->sendCurrentLine(run.jobName_, position + 1);
}

// The current entry stays on the failed instruction; quitJob is what ends the job.
void conditionFailed(IRunHost& h, RunCondition& c)
{
    interp::reportRunMessage(c.message);
    h.runState().quitJob = true;
}

// Logs and evaluates a job condition; ok false when an operand could not be read.
bool evaluateLogged(RunCondition& c, int robot, JobRun& run, bool& ok)
{
    log_i("robotJob", "机器人%d作业文件开始进行条件判断 (varName=(%s),mode=(%d),addVarNum=(%f),addVarName=(%s))", robot,
          c.varName.toString().c_str(), c.mode, c.addVarNum, c.addVarName.toString().c_str());
    // An unreadable operand shows up as a message on the condition, not in the result. Callers
    // must test ok before they use the result.
    bool result = interp::evaluateCondition(c, robot, run);
    ok = !c.hasMessage;
    log_i("robotJob", "机器人%d作业文件条件判断结果为%d", robot, result ? 1 : 0);
    return result;
}

bool evaluateBackground(RunCondition& c, int robot, JobRun& run, bool& ok)
{
    // Only programs of mode 1 are logged; those of the other background mode are evaluated
    // silently.
    if (run.mode_ == 1) {
        log_i("robotJob", "机器人%d后台程序%s开始进行条件判断 (varName=(%s),mode=(%d),addVarNum=(%f),addVarName=(%s))",
              robot, run.jobName_.c_str(), c.varName.toString().c_str(), c.mode, c.addVarNum,
              c.addVarName.toString().c_str());
    }
    bool result = interp::evaluateCondition(c, robot, run);
    ok = !c.hasMessage;
    if (run.mode_ == 1)
        log_i("robotJob", "机器人%d后台程序%s条件判断结果为%d", robot, run.jobName_.c_str(), result ? 1 : 0);
    return result;
}

// A failed background condition ends the job for a local program, only itself for a global one.
void backgroundConditionFailed(JobRun& run, RunCondition& c)
{
    interp::reportRunMessage(c.message);
    if (run.jobSuffix_ == ".JBPG") {
        run.stopFlag_ = true;
    } else if (IRunHost* h = run.host()) {
        h->runState().quitJob = true;
    }
}

// Tests the condition's form before the program runs; its value is not worked out here.
bool checkCondition(RunCondition& c, JobRun& run)
{
    if (c.check()) return true;
    interp::reportRunMessage(c.message);
    interp::reportCurrentLine(run);
    return false;
}

void reportCode(JobRun& run, int robot, int jobCode, int bgCode)
{
    interp::reportRunCode(interp::runModeCode(run, jobCode, bgCode), robot);
}

// Null when the entry is missing or of another class, so callers test the pointer before they
// write a link.
template <typename T>
T* entryAs(JobRun& run, int index)
{
    return dynamic_cast<T*>(run.entry(index));
}

// Null for a command that carries no condition, an ELSE for example; setCondition then leaves the
// run's condition as constructed.
const CommandCondition* conditionOf(const Command& command)
{
    if (auto* c = dynamic_cast<const IFCommand*>(&command)) return c->condition.get();
    if (auto* c = dynamic_cast<const WHILECommand*>(&command)) return c->condition.get();
    if (auto* c = dynamic_cast<const UNTILCommand*>(&command)) return c->condition.get();
    if (auto* c = dynamic_cast<const WaitCommand*>(&command)) return c->waitCondition.get();
    if (auto* c = dynamic_cast<const JUMPCommand*>(&command)) return c->jumpCondition.get();
    return nullptr;
}

void setCondition(RunCondition& c, const Command& command)
{
    if (const CommandCondition* cc = conditionOf(command)) c.set(*cc);
}

// Scan for the partner of a block start (forward) or end (backward) by nesting count.
int matchForward(JobRun& run, int from, int open, int close)
{
    // from must be the opener itself, which brings the count to 1. With openers at 2 and 3 and
    // closers at 5 and 8, the scan from 2 counts 1, 2, drops to 1 at 5 and returns 8. An unclosed
    // block gives -1.
    int n = 0;
    for (int i = from; i < run.runSize(); ++i) {
        int t = run.entry(i)->type;
        if (t == open) {
            ++n;
        } else if (t == close) {
            if (n == 1) return i;
            --n;
        }
    }
    return -1;
}

int matchBackward(JobRun& run, int from, int open, int close)
{
    // The mirror image, starting on the closer: from 8 in the same list it counts 1, then 2 at 5,
    // drops to 1 at 3 and returns 2.
    int n = 0;
    for (int i = from; i >= 0; --i) {
        int t = run.entry(i)->type;
        if (t == close) {
            ++n;
        } else if (t == open) {
            if (n == 1) return i;
            --n;
        }
    }
    return -1;
}

// Read when the TIMER runs, so a value the program has set before then takes effect.
double timerSeconds(const TimerCmdRun& timer, JobRun& run)
{
    if (!timer.fromVariable) return timer.seconds;
    const VarName& name = timer.variable;
    return (name.global ? run.globalVar(name) : run.localVar(name)).toDouble();
}

}  // namespace

// ---------------------------------------------------------------- WHILE

WHILECmdRun::WHILECmdRun(const Command& command) : CmdRun(command) { setCondition(condition, command); }

bool WHILECmdRun::check(int robot, JobRun& run)
{
    const int cur = run.curEntry_.load();
    if (type == T_WHILE) {
        if (!checkCondition(condition, run)) return false;
        // The links survive from an earlier check, so a repeated check tests just the condition
        // and skips the scan.
        if (partner >= 0) return true;
        int end = matchForward(run, cur, T_WHILE, T_ENDWHILE);
        if (end < 0) {
            reportCode(run, robot, MSG_MISSING_ENDWHILE, MSG_BACKGROUND_MISSING_ENDWHILE);
            interp::reportCurrentLine(run);
            return false;
        }
        // Both ends are linked here, which is why the ENDWHILE normally finds its partner already
        // set.
        partner = end;
        if (auto* e = entryAs<WHILECmdRun>(run, end)) e->partner = cur;
        return true;
    }
    if (partner >= 0) return true;
    // In teach mode an unlinked ENDWHILE looks for its WHILE itself. Otherwise a missing link
    // means that no WHILE checked before it claimed this line.
    if (interp::inTeachMode(run)) {
        int start = matchBackward(run, cur, T_WHILE, T_ENDWHILE);
        if (start >= 0) {
            partner = start;
            return true;
        }
    }
    reportCode(run, robot, MSG_MISSING_WHILE, MSG_BACKGROUND_MISSING_WHILE);
    interp::reportCurrentLine(run);
    return false;
}

void WHILECmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !enterRun(*h)) return;
    const int cur = run.curEntry_.load();
    // Goes back to the WHILE, which evaluates its condition again. With the WHILE at 2 and the
    // ENDWHILE at 6, the line report moves by -4.
    if (type == T_ENDWHILE) {
        log_i("robotJob", "机器人%d作业文件开始执行指令ENDWHILE", robot);
        interp::reportLinesDone(run, partner - cur);
        run.curEntry_ = partner;
        return;
    }
    log_i("robotJob", "机器人%d作业文件开始执行指令WHILE", robot);
    bool ok = true;
    bool holds = evaluateLogged(condition, robot, run, ok);
    if (!ok) {
        conditionFailed(*h, condition);
        return;
    }
    if (holds) {
        // Called once per round of the loop. A stop may arrive during the call, so it is tested
        // again before the entry moves.
        run.throttleLoop();
        if (mustReturn(*h)) return;
        interp::reportLinesDone(run, 1);
        run.curEntry_ = cur + 1;
    } else {
        // Leaves behind the ENDWHILE, not on it, since that would jump back. WHILE at 2 and
        // ENDWHILE at 6 report 5 lines and go on at 7.
        interp::reportLinesDone(run, partner - cur + 1);
        run.curEntry_ = partner + 1;
    }
}

// Takes the same path as run but reports no lines. A stop leaves the current entry where it is.
void WHILECmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (type == T_ENDWHILE) {
        if (run.mode_ == 1) log_i("robotJob", "机器人%d后台程序%s开始执行指令ENDWHILE", robot, run.jobName_.c_str());
        run.curEntry_ = partner;
        return;
    }
    if (run.mode_ == 1) log_i("robotJob", "机器人%d后台程序%s开始执行指令WHILE", robot, run.jobName_.c_str());
    bool ok = true;
    bool holds = evaluateBackground(condition, robot, run, ok);
    if (!ok) {
        backgroundConditionFailed(run, condition);
        return;
    }
    if (holds) {
        run.throttleLoop();
        if (!run.stopFlag_.load()) run.advance();
    } else {
        run.curEntry_ = partner + 1;
    }
}

// ---------------------------------------------------------------- IF

namespace {

struct IfMatch {
    int stop = -1;  // entry whose line is shown after a failure
};

// Pairs the branches of the IF block starting at e; on success end is its ENDIF.
bool matchIfBlock(JobRun& run, int robot, int e, int& end, IfMatch& fail)
{
    // b is the branch line still waiting for its nextBranch, and depth counts the WHILE blocks
    // open inside that branch. For IF 0, ELSEIF 3, ELSE 5 and ENDIF 8 the links become 0 to 3, 3
    // to 5 and 5 to 8.
    int b = e;
    int prevKind = T_IF;
    int depth = 0;
    auto failWith = [&](int jobCode, int bgCode, int stop) {
        reportCode(run, robot, jobCode, bgCode);
        fail.stop = stop;
        return false;
    };
    for (int i = e + 1; i < run.runSize(); ++i) {
        int t = run.entry(i)->type;
        if (t == T_IF) {
            int nestedEnd = -1;
            // The inner block links itself and counts its own loops. Continuing from its ENDIF
            // keeps its ELSE lines from being taken for branches of this block; a failure inside
            // is passed up with the line to show.
            if (!matchIfBlock(run, robot, i, nestedEnd, fail)) return false;
            i = nestedEnd;
        } else if (t == T_ELSE || t == T_ELSEIF) {
            // ELSE has to be the last branch, so another ELSE or an ELSEIF behind it is refused.
            if (prevKind == T_ELSE) return failWith(MSG_UNMATCHED_ELSEIF, MSG_BACKGROUND_UNMATCHED_ELSEIF, i);
            // A loop must end in the branch that opened it; otherwise a jump to the next branch
            // would land inside the loop.
            if (depth != 0) return failWith(MSG_WHILE_COUNT_MISMATCH, MSG_BACKGROUND_WHILE_COUNT_MISMATCH, b);
            if (auto* branch = entryAs<IFCmdRun>(run, b)) branch->nextBranch = i;
            b = i;
            prevKind = t;
        } else if (t == T_ENDIF) {
            if (depth != 0) return failWith(MSG_MISSING_ENDWHILE, MSG_BACKGROUND_MISSING_ENDWHILE, i);
            if (auto* branch = entryAs<IFCmdRun>(run, b)) branch->nextBranch = i;
            // ENDIF has no next branch. The 0 just marks it as matched for check, which asks for a
            // value of at least 0; the runs of ENDIF do not follow it.
            if (auto* endif = entryAs<IFCmdRun>(run, i)) endif->nextBranch = 0;
            end = i;
            return true;
        } else if (t == T_WHILE) {
            ++depth;
        } else if (t == T_ENDWHILE) {
            // This ENDWHILE would close a loop opened before the branch, so the two blocks cross.
            if (depth == 0) return failWith(MSG_IF_MISSING_WHILE, MSG_BACKGROUND_IF_MISSING_WHILE, i);
            --depth;
        }
    }
    return failWith(MSG_MISSING_ENDIF, MSG_BACKGROUND_MISSING_ENDIF, b);
}

}  // namespace

IFCmdRun::IFCmdRun(const Command& command) : CmdRun(command) { setCondition(condition, command); }

bool IFCmdRun::check(int robot, JobRun& run)
{
    const bool teach = interp::inTeachMode(run);
    switch (type) {
    case T_IF: {
        if (!checkCondition(condition, run)) return false;
        // Already linked, either by an earlier check or by an enclosing IF whose scan went through
        // this block.
        if (nextBranch >= 0) return true;
        int end = -1;
        IfMatch fail;
        if (matchIfBlock(run, robot, run.curEntry_.load(), end, fail)) return true;
        reportLineAt(run, fail.stop);
        return false;
    }
    case T_ELSEIF:
        if (!checkCondition(condition, run)) return false;
        [[fallthrough]];
    case T_ELSE:
        // Branch lines do not search for themselves: without a link, no IF checked before them
        // reached this line.
        if (nextBranch >= 0) return true;
        if (teach) {
            reportCode(run, robot, MSG_MISSING_IF, MSG_BACKGROUND_MISSING_IF);
        } else {
            reportCode(run, robot, MSG_UNMATCHED_ELSEIF, MSG_BACKGROUND_UNMATCHED_ELSEIF);
        }
        interp::reportCurrentLine(run);
        return false;
    default:  // ENDIF
        // In teach mode an ENDIF passes without a link, as its run merely goes to the next line.
        if (nextBranch >= 0 || teach) return true;
        reportCode(run, robot, MSG_UNMATCHED_ELSEIF, MSG_BACKGROUND_UNMATCHED_ELSEIF);
        interp::reportCurrentLine(run);
        return false;
    }
}

void IFCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !enterRun(*h)) return;
    const int cur = run.curEntry_.load();
    const bool teach = interp::inTeachMode(run);
    auto jumpToNext = [&](bool clearTargetSkip) {
        interp::reportLinesDone(run, nextBranch - cur);
        run.curEntry_ = nextBranch;
        if (clearTargetSkip) {
            if (auto* next = entryAs<IFCmdRun>(run, nextBranch)) next->skip = false;
        }
    };
    switch (type) {
    case T_IF: {
        log_i("robotJob", "机器人%d作业文件开始执行指令IF", robot);
        bool ok = true;
        bool holds = evaluateLogged(condition, robot, run, ok);
        if (!ok) return conditionFailed(*h, condition);
        if (holds) {
            interp::reportLinesDone(run, 1);
            run.curEntry_ = cur + 1;
        } else {
            jumpToNext(true);
        }
        return;
    }
    case T_ELSEIF: {
        log_i("robotJob", "机器人%d作业文件开始执行指令ELSEIF", robot);
        // Kept before skip changes, because the next branch may be considered only if this one was
        // considered and its condition failed.
        const bool wasClear = !skip;
        if (wasClear) {
            bool ok = true;
            bool holds = evaluateLogged(condition, robot, run, ok);
            if (!ok) return conditionFailed(*h, condition);
            if (holds) {
                interp::reportLinesDone(run, 1);
                run.curEntry_ = cur + 1;
                // Set again for the next pass through the block; teach mode leaves the flag alone.
                if (!teach) skip = true;
                return;
            }
        }
        jumpToNext(wasClear);
        if (!teach) skip = true;
        return;
    }
    case T_ELSE:
        log_i("robotJob", "机器人%d作业文件开始执行指令ELSE", robot);
        // skip set means that an earlier branch has run, so the ELSE body is passed over.
        if (skip) {
            jumpToNext(false);
        } else {
            interp::reportLinesDone(run, 1);
            run.curEntry_ = cur + 1;
        }
        if (!teach) skip = true;
        return;
    default:
        log_i("robotJob", "机器人%d作业文件开始执行指令ENDIF", robot);
        interp::reportLinesDone(run, 1);
        run.curEntry_ = cur + 1;
        return;
    }
}

// Uses the skip flag as run does, but sets it back without asking for teach mode and reports no
// lines.
void IFCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    const int cur = run.curEntry_.load();
    const bool local = run.mode_ == 1;
    const char* name = run.jobName_.c_str();
    auto jumpToNext = [&](bool clearTargetSkip) {
        run.curEntry_ = nextBranch;
        if (clearTargetSkip) {
            if (auto* next = entryAs<IFCmdRun>(run, nextBranch)) next->skip = false;
        }
    };
    switch (type) {
    case T_IF: {
        if (local) log_i("robotJob", "机器人%d后台程序%s开始执行指令IF", robot, name);
        bool ok = true;
        bool holds = evaluateBackground(condition, robot, run, ok);
        if (!ok) return backgroundConditionFailed(run, condition);
        if (holds) {
            run.curEntry_ = cur + 1;
        } else {
            jumpToNext(true);
        }
        return;
    }
    case T_ELSEIF: {
        if (local) log_i("robotJob", "机器人%d后台程序%s开始执行指令ELSEIF", robot, name);
        const bool wasClear = !skip;
        if (wasClear) {
            bool ok = true;
            bool holds = evaluateBackground(condition, robot, run, ok);
            if (!ok) return backgroundConditionFailed(run, condition);
            if (holds) {
                run.curEntry_ = cur + 1;
                skip = true;
                return;
            }
        }
        jumpToNext(wasClear);
        skip = true;
        return;
    }
    case T_ELSE:
        if (local) log_i("robotJob", "机器人%d后台程序%s开始执行指令ELSE", robot, name);
        if (skip) {
            jumpToNext(false);
        } else {
            run.curEntry_ = cur + 1;
        }
        skip = true;
        return;
    default:
        if (local) log_i("robotJob", "机器人%d后台程序%s开始执行指令ENDIF", robot, name);
        run.curEntry_ = cur + 1;
        return;
    }
}

// ---------------------------------------------------------------- JUMP

JUMPCmdRun::JUMPCmdRun(const Command& command) : CmdRun(command)
{
    // One command class serves LABEL and JUMP: for the first, label is the name it defines, for
    // the second the name it goes to.
    if (auto* jump = dynamic_cast<const JUMPCommand*>(&command)) {
        label = jump->label;
        conditional = jump->jumpConditionFlag;
    }
    setCondition(condition, command);
}

bool JUMPCmdRun::check(int robot, JobRun& run)
{
    if (type == T_LABEL) return true;
    if (conditional && !checkCondition(condition, run)) return false;
    if (target >= 0) return true;
    int found = -1;
    // The whole list is searched, from 0 and past the first hit, so a jump may go backwards and a
    // name used twice is refused. With the label at 4 and 9, the second hit at 9 fails the check.
    // Labels that no JUMP names are not compared.
    for (int i = 0; i < run.runSize(); ++i) {
        auto* e = entryAs<JUMPCmdRun>(run, i);
        if (!e || e->type != T_LABEL || e->label != label) continue;
        if (found >= 0) {
            interp::reportRunCodeText(interp::runModeCode(run, MSG_DUPLICATE_LABEL, MSG_BACKGROUND_DUPLICATE_LABEL),
                                      robot, label);
            interp::reportCurrentLine(run);
            target = -1;
            return false;
        }
        found = i;
    }
    if (found < 0) {
        interp::reportRunCodeText(interp::runModeCode(run, MSG_LABEL_NOT_FOUND, MSG_BACKGROUND_LABEL_NOT_FOUND), robot,
                                  label);
        interp::reportCurrentLine(run);
        return false;
    }
    target = found;
    return true;
}

void JUMPCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !enterRun(*h)) return;
    const int cur = run.curEntry_.load();
    if (type == T_LABEL) {
        log_i("robotJob", "机器人%d作业文件开始执行指令LABLE (lable=%s)", robot, label.c_str());
        interp::reportLinesDone(run, 1);
        run.curEntry_ = cur + 1;
        return;
    }
    log_i("robotJob", "机器人%d作业文件开始执行指令JUMP (lable=%s)", robot, label.c_str());
    if (conditional) {
        bool ok = true;
        bool holds = evaluateLogged(condition, robot, run, ok);
        if (!ok) return conditionFailed(*h, condition);
        if (!holds) {
            interp::reportLinesDone(run, 1);
            run.curEntry_ = cur + 1;
            return;
        }
    }
    // A taken jump can form a loop just as a WHILE does, so it is throttled in the same way, and
    // the stop is tested again afterwards.
    run.throttleLoop();
    if (mustReturn(*h)) return;
    // Goes on behind the LABEL. A JUMP at 10 to a label at 3 reports 3 - 10 + 1 = -6 lines and
    // continues at 4.
    interp::reportLinesDone(run, target - cur + 1);
    run.curEntry_ = target + 1;
}

void JUMPCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (type == T_LABEL) {
        if (run.mode_ == 1) {
            log_i("robotJob", "机器人%d后台程序%s开始执行指令LABLE (lable=%s)", robot, run.jobName_.c_str(),
                  label.c_str());
            if (!run.stopFlag_.load()) run.advance();
        } else {
            run.advance();
        }
        return;
    }
    if (run.mode_ == 1) {
        log_i("robotJob", "机器人%d后台程序%s开始执行指令JUMP (lable=%s)", robot, run.jobName_.c_str(), label.c_str());
    }
    if (conditional) {
        bool ok = true;
        bool holds = evaluateBackground(condition, robot, run, ok);
        if (!ok) return backgroundConditionFailed(run, condition);
        if (!holds) {
            run.advance();
            return;
        }
    }
    run.throttleLoop();
    // When a stop arrived during the throttling, the entry stays on the JUMP.
    if (!run.stopFlag_.load()) run.curEntry_ = target + 1;
}

// ---------------------------------------------------------------- WAIT

WaitCmdRun::WaitCmdRun(const Command& command) : CmdRun(command)
{
    if (auto* wait = dynamic_cast<const WaitCommand*>(&command)) {
        timeout = wait->duration;
        now = wait->now;
    }
    setCondition(condition, command);
}

bool WaitCmdRun::check(int, JobRun& run)
{
    if (condition.check()) return true;
    interp::reportCurrentLine(run);
    interp::reportRunMessage(condition.message);
    return false;
}

// Polls the condition about every 10 ms until it holds, the time runs out, or an UNTIL cuts the
// wait. The entry moves on unless an UNTIL around it has fired.
void WaitCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    const int cur = run.curEntry_.load();
    if (now) {
        for (;;) {
            int shown = run.shownEntry_.load();
            if (!rs.stopRequest.load() && (shown == cur || shown == cur - 1)) {
                log_i("robotJob", "机器人%d开始执行wait", robot);
                break;
            }
            if (mustReturn(*h) || rs.untilCut.load()) break;
            sleepMs(10);
        }
    } else {
        rs.leadTimeMs = 0;
        h->blockNotMoveInstruction(0);
    }
    // The UNTIL around this line has already fired, so the cut is confirmed and the condition is
    // not evaluated any more.
    if (rs.untilTriggered.load()) {
        rs.untilCut = true;
        h->sendDoneMsgNoDelay(1);
        h->waitLineJumpComplete();
        return;
    }
    if (mustReturn(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令WAIT (timer=%f)(now=%d)", robot, timeout, now);
    long counter = 0;
    // Counted in rounds of 10 ms: a timeout of 1.5 gives 150 rounds. The time spent on evaluating
    // comes on top, so the real wait is somewhat longer.
    const long limit = static_cast<long>(timeout * 100);
    for (;;) {
        // A stop or a speed adjustment leaves the WAIT unfinished: it runs again afterwards
        // instead of passing as if its condition had come true.
        if (mustReturn(*h)) return;
        if (rs.untilCut.load()) break;
        // Time spent in a requested stop does not use up the timeout, because this branch skips
        // the counter.
        if (rs.stopRequest.load()) {
            sleepMs(10);
            continue;
        }
        bool ok = true;
        bool holds = evaluateLogged(condition, robot, run, ok);
        if (!ok) return conditionFailed(*h, condition);
        if (holds) break;
        sleepMs(10);
        // A timeout of 0 or less waits without limit. Running out of time counts as done, not as a
        // failure, but it ends blending.
        if (timeout > 0 && ++counter >= limit) {
            rs.plLevel = 0;
            break;
        }
    }
    h->sendDoneMsgNoDelay(1);
    h->waitLineJumpComplete();
    // After a cut the entry is left alone, so that the WAIT does not count as finished.
    if (!rs.untilCut.load() && !rs.untilTriggered.load()) run.curEntry_ = cur + 1;
}

void WaitCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (run.mode_ == 1)
        log_i("robotJob", "机器人%d后台程序%s开始执行指令WAIT (timer=%f)", robot, run.jobName_.c_str(), timeout);
    long counter = 0;
    const long limit = static_cast<long>(timeout * 100);
    for (;;) {
        // A paused program neither evaluates its condition nor uses up its timeout, and a stop
        // still gets through.
        while (run.pauseFlag_.load()) {
            sleepMs(10);
            if (run.stopFlag_.load()) return;
        }
        if (run.stopFlag_.load()) return;
        bool ok = true;
        bool holds = evaluateBackground(condition, robot, run, ok);
        if (!ok) return backgroundConditionFailed(run, condition);
        if (holds) {
            run.advance();
            return;
        }
        sleepMs(10);
        if (timeout > 0 && ++counter >= limit) {
            if (!run.stopFlag_.load()) run.advance();
            return;
        }
    }
}

// ---------------------------------------------------------------- UNTIL

namespace {

// The instruction types an UNTIL body may hold. IF, WHILE, CALL, LABEL, JUMP and a nested UNTIL
// are not among them, so the body runs straight from UNTIL to ENDUNTIL and a single watcher is
// enough.
constexpr int kUntilAllowed[] = {1,  2,  3,  4,  5,  6,  7,  8,  16, 17, 20, 21, 32, 33, 34, 35, 36,
                                 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 54, 55, 56, 57, 58, 61, 107};

bool allowedInUntil(int t)
{
    for (int a : kUntilAllowed) {
        if (a == t) return true;
    }
    return false;
}

struct UntilTaskArgs {
    // Keeps the UNTIL object, and with it the condition, alive for the watcher even if the run
    // list is rebuilt.
    std::shared_ptr<CmdRun> until;
    std::shared_ptr<JobRun> owner;  // keeps the run context alive when it is shared
    JobRun* run;
    int robot;
};

// The task owns its arguments once it has started, and it frees them here after the watcher has
// ended.
void* untilTaskEntry(void* arg)
{
    auto* args = static_cast<UntilTaskArgs*>(arg);
    if (auto* until = dynamic_cast<UNTILCmdRun*>(args->until.get()))
        interp::untilCheck(*until, args->robot, *args->run);
    delete args;
    return nullptr;
}

}  // namespace

UNTILCmdRun::UNTILCmdRun(const Command& command) : CmdRun(command)
{
    setCondition(condition, command);
    // Starts at 0, so that the take at ENDUNTIL waits until the watcher has posted.
    initSem(&endSem, 0, 0);
}

UNTILCmdRun::~UNTILCmdRun() { sem_destroy(&endSem); }

bool UNTILCmdRun::check(int robot, JobRun& run)
{
    const int cur = run.curEntry_.load();
    bool ok = false;
    if (type == T_UNTIL) {
        if (!condition.check()) {
            interp::reportRunMessage(condition.message);
        } else if (partner >= 0) {
            ok = true;
        } else {
            // The scan can end in three ways: past the list (no ENDUNTIL), on the ENDUNTIL, which
            // is then linked, or on an unsupported type, which is already reported and leaves ok
            // false.
            int i = cur + 1;
            for (; i < run.runSize(); ++i) {
                int t = run.entry(i)->type;
                if (t == T_ENDUNTIL) break;
                if (!allowedInUntil(t)) {
                    reportCode(run, robot, MSG_UNTIL_BODY_UNSUPPORTED, MSG_BACKGROUND_UNTIL_BODY_UNSUPPORTED);
                    break;
                }
            }
            if (i >= run.runSize()) {
                reportCode(run, robot, MSG_MISSING_ENDUNTIL, MSG_BACKGROUND_MISSING_ENDUNTIL);
            } else if (run.entry(i)->type == T_ENDUNTIL) {
                partner = i;
                if (auto* e = entryAs<UNTILCmdRun>(run, i)) e->partner = cur;
                ok = true;
            }
        }
    } else if (partner >= 0) {
        ok = true;
    } else {
        // In teach mode the ENDUNTIL may find its UNTIL itself; otherwise it depends on the link
        // made by the UNTIL's check.
        if (interp::inTeachMode(run)) {
            int start = matchBackward(run, cur, T_UNTIL, T_ENDUNTIL);
            if (start >= 0) {
                partner = start;
                ok = true;
            }
        }
        if (!ok) reportCode(run, robot, MSG_MISSING_UNTIL, MSG_BACKGROUND_MISSING_UNTIL);
    }
    if (!ok) interp::reportLineAnyMode(run, cur + 1);
    return ok;
}

void UNTILCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    const int cur = run.curEntry_.load();
    endBlending(*h);
    h->blockNotMoveInstruction(0);
    if (rs.untilTriggered.load()) rs.untilCut = true;
    if (mustReturn(*h)) return;

    if (type == T_UNTIL) {
        log_i("robotJob", "机器人%d作业文件开始执行指令UNTIL", robot);
        bool ok = true;
        bool holds = evaluateLogged(condition, robot, run, ok);
        if (!ok) return conditionFailed(*h, condition);
        log_i("robotJob", "机器人%d作业文件在UNTIL条件判断结果第一次为%d", robot, holds ? 1 : 0);
        // The condition holds before the body has begun, so the whole block is passed over without
        // a watcher. UNTIL at 3 and ENDUNTIL at 7 report 5 lines and go on at 8.
        if (holds) {
            interp::reportLinesDone(run, partner - cur + 1);
            run.curEntry_ = partner + 1;
            return;
        }
        if (h->curSegmentRemainPointNum() < 1) {
            h->sendDoneMsgNoDelay(1);
            h->interpState().untilInstrRestNum = partner;
            log_i("appendRun", "g_RobotJob[robotNum-1]->untilInstrRestNum = %d", partner);
        } else {
            h->sendLagDoneMsg(1);
        }
        // Cleared before the watcher starts; a flag left set from an earlier pass would end it in
        // its first round.
        if (auto* end = entryAs<UNTILCmdRun>(run, partner)) end->reached = false;
        auto* args =
            new UntilTaskArgs{run.runList_[static_cast<size_t>(cur)], run.weak_from_this().lock(), &run, robot};
        // Marked before the task starts so that its first round does not take it as ended.
        h->interpState().untilTaskHandle = args;
        TaskInfo info{"untilTask" + h->robotFacts().name, 88, 589824};
        TaskHandle task = createTask(info, untilTaskEntry, args);
        if (task) {
            h->interpState().untilTaskHandle = task;
        } else {
            // Without a task nobody else frees args, and the null handle shows that no watcher is
            // running.
            h->interpState().untilTaskHandle = nullptr;
            delete args;
        }
        run.curEntry_ = cur + 1;
        return;
    }

    h->blockNotMoveInstruction(0);
    if (mustReturn(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令ENDUNTIL", robot);
    // After a cut, the motion still buffered belongs to the body that was broken off, so it is
    // thrown away. In the normal case reached tells the watcher to finish.
    if (rs.untilCut.load() || rs.untilTriggered.load()) {
        h->clearMotionBuffers();
        rs.reStart = false;
    } else {
        reached = true;
    }
    // Waits for the watcher to post, but with a limit, so that a missing post cannot hold the job.
    // The flags are cleared only afterwards, since the watcher may still set them until then.
    takeSemMs(&endSem, 1000);
    h->sendDoneMsgNoDelay(1);
    h->waitLineJumpComplete();
    rs.untilCut = false;
    rs.untilTriggered = false;
    // The next move starts as a first motion.
    rs.firstMotionPending = true;
    run.curEntry_ = cur + 1;
}

namespace interp {

// Runs in its own task beside the job. It ends when the job is cancelled or fails, when ENDUNTIL
// is reached, or when the condition comes true; the last case is passed on through untilCut or
// untilTriggered.
void untilCheck(UNTILCmdRun& until, int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || until.partner < 0 || until.partner >= run.runSize()) return;
    // Held so that a rebuilt run list cannot take the ENDUNTIL away while the watcher runs.
    std::shared_ptr<CmdRun> endHold = run.runList_[static_cast<size_t>(until.partner)];
    auto* end = dynamic_cast<UNTILCmdRun*>(endHold.get());
    if (!end) return;
    JobRunState& rs = h->runState();
    const int cycleMs = h->runModes().controlCycleMs;
    for (;;) {
        // One round lasts ten control cycles, so a cycle of 2 ms gives 20 ms; without a known
        // cycle it is 10 ms.
        sleepMs(static_cast<unsigned>(cycleMs > 0 ? cycleMs * 10 : 10));
        if (h->cancelRobotTask() || h->interpError() || rs.quitJob.load() ||
            h->interpState().untilTaskHandle.load() == nullptr || adjustHeld(*h)) {
            break;
        }
        // While the job is stopped or restarting the condition is not looked at, so it cannot fire
        // in that time.
        if (rs.stopRequest.load() || rs.reStart.load()) continue;
        bool holds = evaluateCondition(until.condition, robot, run);
        // Tested before the result is used: once the body has finished, a condition that comes
        // true in the same round no longer cuts anything.
        if (end->reached.load()) {
            end->reached = false;
            break;
        }
        if (!holds) continue;
        const CmdRun* shown = run.shown();
        // During a TIMER or WAIT there is no motion to brake, so the cut is set directly and the
        // waiting instruction sees it.
        if (shown && (shown->type == T_TIMER || shown->type == T_WAIT)) {
            rs.untilCut = true;
            break;
        }
        // Braking is started only when enough points are buffered for it: with 50 ramp cycles at
        // least 2 * 50 + 11 = 111. With fewer, just the flag is set.
        if (h->bufferedPointNum() >= static_cast<unsigned>(2 * h->robotFacts().stopRampCycles + 11) &&
            h->enoughPointsForStop()) {
            h->manEnd();
            if (h->robotFacts().servoState == 3) {
                // Waits for the stop to show in the run state, for at most 10 * 50 = 500 ms.
                for (int i = 0; i < 10; ++i) {
                    int state = h->robotFacts().runState;
                    if (state == 1 || (state == 3 && rs.reStart.load())) break;
                    sleepMs(50);
                }
            }
            rs.untilTriggered = true;
            // Wakes a job task that waits on this semaphore. The flag is set before the post, so
            // the woken task already sees it.
            sem_post(h->freeSlotSem());
        } else {
            rs.untilTriggered = true;
        }
        break;
    }
    // Reached by every way out of the loop, as ENDUNTIL waits for it.
    sem_post(&end->endSem);
    log_i("robotJob", "untilCheck循环结束");
}

}  // namespace interp

// ---------------------------------------------------------------- TIMER

TimerCmdRun::TimerCmdRun(const Command& command) : CmdRun(command)
{
    if (auto* timer = dynamic_cast<const TimerCommand*>(&command)) {
        fromVariable = timer->desType != 0 ? 1 : 0;
        seconds = timer->duration;
        // An invalid name is not reported here; check finds it through isValid.
        if (fromVariable) variable.parse(timer->desValue);
    }
}

bool TimerCmdRun::check(int robot, JobRun& run)
{
    if (!fromVariable) return true;
    if (variable.isValid()) {
        // A truth value is no duration, so any valid variable but a BOOL passes.
        if (variable.kind != VarValue::BOOL) return true;
        reportCode(run, robot, MSG_TIMER_BOOL_VARIABLE, MSG_BACKGROUND_TIMER_BOOL_VARIABLE);
    } else if (run.mode_ == 1 || run.mode_ == 2) {
        interp::reportRunCode(MSG_BACKGROUND_UNKNOWN_VARIABLE, robot);
    } else {
        interp::reportRunCode(MSG_UNKNOWN_VARIABLE, 0);
    }
    interp::reportCurrentLine(run);
    return false;
}

void TimerCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    endBlending(*h);
    h->blockNotMoveInstruction(0);
    // The UNTIL around this line has fired already, so the time is not waited out; the cut is
    // confirmed and the entry stays.
    if (rs.untilTriggered.load()) {
        rs.untilCut = true;
        h->sendDoneMsgNoDelay(1);
        h->waitLineJumpComplete();
        return;
    }
    if (mustReturn(*h)) return;
    const int cur = run.curEntry_.load();
    log_i("robotJob", "机器人%d作业文件开始执行指令TIME (timer=%f,m_varName=%s)", robot, seconds,
          variable.toString().c_str());
    h->waitRunTime(timerSeconds(*this, run));
    h->sendDoneMsgNoDelay(1);
    h->waitLineJumpComplete();
    // If an UNTIL fires during the wait, the entry is not moved on from here.
    if (!rs.untilCut.load() && !rs.untilTriggered.load()) run.curEntry_ = cur + 1;
}

// ---------------------------------------------------------------- CALL

CallCmdRun::CallCmdRun(const Command& command) : CmdRun(command)
{
    if (auto* call = dynamic_cast<const CallCommand*>(&command)) jobName = call->jobName;
}

bool CallCmdRun::check(int robot, JobRun& run)
{
    // The program is resolved once; later checks of the same CALL keep it.
    if (called) return true;
    IRunHost* h = run.host();
    if (!h) return false;
    auto& loaded = h->loadedPrograms();
    // The last one loaded under that name is the one a call runs.
    for (const auto& program : loaded) {
        if (program && program->mode_ == 0 && program->jobName_ == jobName) called = program;
    }
    if (called) return true;
    auto program = std::make_shared<JobRun>(robot, ".JBR", 0);
    // A name that is no job name opens no file at all.
    if (!joblang::isSafeJobName(jobName) || !program->openJob(jobName)) {
        interp::reportRunCodeText(MSG_JOB_OPEN_FAILED, robot, jobName);
        const CmdRun* caller = run.current();
        if (!interp::inTeachMode(run) && caller) h->sendCurrentLine(run.jobName_, caller->seqNum);
        return false;
    }
    // Listed only after it opened, so a failed name leaves nothing behind. Another CALL of the
    // same name finds it in the list and does not open the file again.
    loaded.push_back(program);
    called = program;
    return true;
}

void CallCmdRun::run(int, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    endBlending(*h);
    h->blockNotMoveInstruction(0);
    if (mustReturn(*h)) return;
    if (!called) {
        // Never checked: nothing to run, and running on would skip the sub-program silently.
        rs.quitJob = true;
        return;
    }
    const int cur = run.curEntry_.load();
    // This extra reference keeps the sub-program alive while it runs, even if called changes in
    // the meantime.
    std::shared_ptr<JobRun> program = called;
    if (!interp::inTeachMode(run)) {
        h->waitLineJumpComplete();
        h->intoJobByCall(program);
        if (rs.quitJob.load()) return;
        program->shownEntry_ = 0;
        // jobRun also returns when a speed adjustment holds the job; the sub-program is then
        // entered again until it ends without such a hold or the task is cancelled.
        do {
            interp::jobRun(*program, 1);
        } while (adjustHeld(*h) && !h->cancelRobotTask());
        if (!h->cancelRobotTask() && !h->interpError() && !rs.quitJob.load()) h->sendDoneMsgNoDelay(1);
    } else {
        // In teach mode the sub-program is entered but not run from here.
        h->intoJobByCall(program);
    }
    run.curEntry_ = cur + 1;
}

// ---------------------------------------------------------------- PAUSERUN ...

ProgramOPCmdRun::ProgramOPCmdRun(const Command& command) : CmdRun(command)
{
    if (auto* op = dynamic_cast<const PROGRAMRUNCommand*>(&command)) {
        targetKind = op->programtype;
        programName = op->jobname;
    }
}

void ProgramOPCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !enterRun(*h)) return;
    JobRunState& rs = h->runState();
    const int cur = run.curEntry_.load();
    auto pauseMain = [&] {
        // A stop that is already requested is not requested a second time.
        if (!rs.stopRequest.load()) h->robotJobStop();
    };
    // Three times the ramp cycles, taken as milliseconds: 50 cycles give 150 ms for the robot to
    // slow down or start up.
    auto rampSleep = [&] { sleepMs(static_cast<unsigned>(3 * h->robotFacts().stopRampCycles)); };
    switch (type) {
    case T_PAUSERUN:
        log_i("robotJob", "机器人%d作业文件开始执行指令PAUSE (type=%d,jobname=%s)", robot, targetKind,
              programName.c_str());
        // Kind 0 pauses the background programs and the job, kind 1 the job alone, and kind 2 the
        // one background program of that name.
        if (targetKind == 0 || targetKind == 1) {
            if (targetKind == 0) h->pauseAllPthreads();
            pauseMain();
            rampSleep();
        } else if (targetKind == 2 && h->pauseOnePthread(global, programName)) {
            sleepMs(1);
        }
        break;
    case T_CONTINUERUN:
        log_i("robotJob", "机器人%d作业文件开始执行指令CONTINUERUN (type=%d,jobname=%s)", robot, targetKind,
              programName.c_str());
        if (targetKind == 1) {
            h->robotJobRestart();
            rampSleep();
        } else if (targetKind == 2 && h->continueOnePthread(global, programName)) {
            sleepMs(1);
        }
        break;
    case T_STOPRUN:
        log_i("robotJob", "机器人%d作业文件开始执行指令STOPRUN", robot);
        // The stop is carried out by a task of its own; this line just waits until the cancel
        // arrives or the request is gone, and it does not move the entry.
        h->startStopRunRobotJobTask();
        sleepMs(1);
        while (rs.stopRequest.load() && !h->cancelRobotTask()) sleepMs(10);
        return;
    default:
        log_i("robotJob", "机器人%d作业文件开始执行指令RESTARTRUN", robot);
        if (!interp::inTeachMode(run)) h->startRestartRunningTask();
        sleepMs(5);
        return;
    }
    // Reached by PAUSERUN and CONTINUERUN only. Moving on after a pause lets the continued job
    // resume behind the PAUSERUN instead of pausing again.
    interp::reportLinesDone(run, 1);
    run.curEntry_ = cur + 1;
}
