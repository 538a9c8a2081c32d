// A single step backwards (teach mode, reverse switch on): the robot goes to the target of the
// shown line by the path it left it on, the motion kind of the next motion after that line,
// and the line before is shown. The moves are the ordinary run objects; their targets are
// replaced for the step and put back afterwards, whatever way the step ends. They run in a
// run context of their own, so the job's run list, which the line reports and the UNTIL
// watcher read, never changes under them.
#include <json/json.h>

#include <memory>
#include <utility>
#include <vector>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/flow_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/command.h"
#include "joblang/job_text.h"
#include "joblang/robot_pos.h"

namespace {

constexpr int T_IMOV = 5;
constexpr int T_MOVS = 6;
constexpr int T_MOVJEXT = 32;
constexpr int T_MOVJDOUBLE = 54;
constexpr int T_SAMOV = 58;
constexpr int T_POLISH_EDGE = 107;

bool isCircleType(int t) { return t == 3 || t == 4 || t == 34 || t == 56 || t == 57; }

using Entries = std::vector<std::shared_ptr<CmdRun>>;

// What a reverse step moves between motion run objects.
struct TargetData {
    std::string posName;
    char letter = 0;
    int coordType = 0;
    int unit = 0;
    double values[14] = {};
};

TargetData targetOf(const MoveCmdRun& m)
{
    TargetData d;
    d.posName = m.m_moveCmdPosName;
    d.letter = m.posLetter;
    d.coordType = m.posSettings[0];
    d.unit = m.posSettings[1];
    for (int i = 0; i < 14; ++i) d.values[i] = m.posValues[i];
    return d;
}

void setTarget(MoveCmdRun& m, const TargetData& d)
{
    m.m_moveCmdPosName = d.posName;
    m.posLetter = d.letter;
    m.posSettings[0] = d.coordType;
    m.posSettings[1] = d.unit;
    for (int i = 0; i < 14; ++i) m.posValues[i] = d.values[i];
}

MoveCmdRun* asMove(const std::shared_ptr<CmdRun>& e) { return dynamic_cast<MoveCmdRun*>(e.get()); }

// The targets a step changed, put back when it ends, the first saved last.
class SavedTargets {
public:
    SavedTargets() = default;
    SavedTargets(const SavedTargets&) = delete;
    SavedTargets& operator=(const SavedTargets&) = delete;
    ~SavedTargets()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) setTarget(*asMove(it->first), it->second);
    }
    void save(const std::shared_ptr<CmdRun>& e) { m_saved.emplace_back(e, targetOf(*asMove(e))); }

private:
    std::vector<std::pair<std::shared_ptr<CmdRun>, TargetData>> m_saved;
};

// The call stack and the run context being stepped.
struct ReverseStep {
    JobRun& run;
    std::vector<std::shared_ptr<JobRun>> stack;
    SavedTargets saved;
    // Run contexts of called jobs opened for the search; their entries live in the list.
    std::vector<std::shared_ptr<JobRun>> opened;

    int stackIndex(const JobRun& r) const
    {
        for (size_t i = 0; i < stack.size(); ++i) {
            if (stack[i].get() == &r) return static_cast<int>(i);
        }
        return -1;
    }
    // The main job is the bottom of the call stack (a run outside a call stack is its own).
    bool isMain(const JobRun& r) const { return stack.empty() || stack.front().get() == &r; }
};

bool findFirstMotion(ReverseStep& step, Entries& list, const Entries& entries, size_t from);

bool searchCalledJob(ReverseStep& step, Entries& list, const std::string& name)
{
    auto called = std::make_shared<JobRun>(step.run.robotNum_, ".JBR", 0);
    if (!joblang::isSafeJobName(name) || !called->openJob(name)) {
        interp::reportRunCodeText(MSG_JOB_OPEN_FAILED, step.run.robotNum_, name);
        return false;
    }
    step.opened.push_back(called);
    return findFirstMotion(step, list, called->runList_, 0);
}

bool findFirstMotion(ReverseStep& step, Entries& list, const Entries& entries, size_t from)
{
    size_t found = entries.size();
    for (size_t i = from; i < entries.size(); ++i) {
        const std::shared_ptr<CmdRun>& e = entries[i];
        const int t = e->type;
        if (asMove(e) && t != T_IMOV && t != T_SAMOV && t != T_POLISH_EDGE) {
            found = i;
            break;
        }
        if (t == T_CALL) {
            auto* call = dynamic_cast<CallCmdRun*>(e.get());
            if (!call || !searchCalledJob(step, list, call->jobName)) return false;
            if (!list.empty()) return true;
        }
    }
    if (found == entries.size()) return true;
    const std::shared_ptr<CmdRun>& first = entries[found];
    step.saved.save(first);
    list.push_back(first);
    const int t = first->type;
    if (isCircleType(t)) {
        if (found + 1 < entries.size() && entries[found + 1]->type == t) {
            const std::shared_ptr<CmdRun>& next = entries[found + 1];
            step.saved.save(next);
            setTarget(*asMove(next), targetOf(*asMove(first)));
            list.push_back(next);
        }
    } else if (t == T_MOVS) {
        // The spline is run backwards: the first entry takes the last point, each later one
        // the point before it.
        for (size_t i = found + 1; i < entries.size() && entries[i]->type == T_MOVS; ++i) {
            step.saved.save(entries[i]);
            const TargetData a = targetOf(*asMove(first));
            setTarget(*asMove(first), targetOf(*asMove(entries[i])));
            setTarget(*asMove(entries[i]), a);
            list.push_back(entries[i]);
        }
    }
    return true;
}

bool collectNextMotions(ReverseStep& step, JobRun& run, Entries& list, int b)
{
    // The first entry of the search must be saved before anything changes it.
    const bool ok = findFirstMotion(step, list, run.runList_, static_cast<size_t>(b + 1));
    run.shownEntry_ = b;
    if (ok && list.empty() && !step.isMain(run)) {
        const int k = step.stackIndex(run);
        if (k > 0) {
            JobRun& caller = *step.stack[static_cast<size_t>(k - 1)];
            return collectNextMotions(step, caller, list, caller.shownEntry_.load());
        }
    }
    return ok;
}

// The default reverse move: a joint move at low speed to the shown line's target.
std::shared_ptr<CmdRun> defaultReverseMove(char letter)
{
    Json::Value json;
    json["type"] = 1;
    json["velocity"] = 10.0;
    json["vUnit"] = 2;
    json["acc"] = 20.0;
    json["dec"] = 20.0;
    json["pl"] = 0.0;
    json["pos"] = 1;
    json["positionId"] = 5242881;
    json["noFile"] = true;
    Json::Value pos;
    pos["ctype"] = 80;
    pos["key"] = 5242881;
    Json::Value data(Json::arrayValue);
    for (int i = 0; i < kRobotPosValues; ++i) data.append(0.0);
    pos["data"] = data;
    json["RobotPos"] = pos;
    std::unique_ptr<Command> command(joblang::createCommandFromJson(json, nullptr));
    if (!command) return nullptr;
    if (letter != 'P') command->type = ControllerState::get().m_cooperative.load() ? T_MOVJDOUBLE : T_MOVJEXT;
    return std::shared_ptr<CmdRun>(interp::createCmdRun(*command));
}

bool buildReverseStep(ReverseStep& step, Entries& temp, int i)
{
    Entries found;
    if (!collectNextMotions(step, step.run, found, i)) return false;
    MoveCmdRun* shown = asMove(step.run.runList_[static_cast<size_t>(i)]);
    if (found.empty()) {
        std::shared_ptr<CmdRun> move = defaultReverseMove(shown ? shown->posLetter : 'P');
        if (!move || !asMove(move)) return false;
        found.push_back(move);
    }
    step.saved.save(found.front());
    if (shown) setTarget(*asMove(found.front()), targetOf(*shown));
    temp = std::move(found);
    return true;
}

// The line at 1-based position n of a job: shown and recorded as the run position.
void showLine(IRunHost& h, JobRun& job, int n)
{
    CmdRun* e = job.entry(n - 1);
    if (!e) return;
    job.shownEntry_ = n - 1;
    h.showRunLine(job.jobName_, e->seqNum);
}

void leaveCalls(IRunHost& h, int c)
{
    for (int k = 0; k < c; ++k) (void)h.quitJobFromCall();
}

}  // namespace

void JobRun::reverseOrderRun(int seqNum)
{
    log_i("robotJob", "机器人%d单步倒序运行作业文件", robotNum_);
    IRunHost* h = host();
    if (!h || !h->servoReady() || h->cancelRobotTask()) return;
    while (h->runState().stopRequest.load() && !h->cancelRobotTask()) sleepMs(100);
    if (h->cancelRobotTask()) return;

    int idx = -1;
    for (int k = 0; k < runSize(); ++k) {
        if (runList_[static_cast<size_t>(k)]->seqNum == seqNum) {
            idx = k;
            break;
        }
    }
    if (idx < 0) {
        MessageRecord record(MSG_NO_SUCH_COMMAND, robotNum_);
        record.robot = 0;
        interp::reportRunMessage(record);
        h->runState().quitJob = true;
        return;
    }
    const int pos = idx + 1;
    shownEntry_ = idx;
    ReverseStep step{*this, h->callStack(), {}, {}};

    // The line shown afterwards: position n of job t, after leaving c call levels.
    JobRun* t = this;
    int n = pos - 1;
    int c = 0;
    if (pos == 1) {
        // A run context that is not on the call stack is stepped as a main job.
        if (step.isMain(*this) || step.stackIndex(*this) < 1) {
            n = runSize();
        } else {
            int k = step.stackIndex(*this) - 1;
            c = 1;
            JobRun* caller = step.stack[static_cast<size_t>(k)].get();
            n = caller->shownEntry_.load();
            while (n == 0 && k > 0) {
                --k;
                ++c;
                caller = step.stack[static_cast<size_t>(k)].get();
                n = caller->shownEntry_.load();
            }
            if (n == 0) n = caller->runSize();
            t = caller;
        }
    }

    std::shared_ptr<CmdRun> shown = runList_[static_cast<size_t>(idx)];
    JobRunState& rs = h->runState();
    if (asMove(shown) && shown->type != T_IMOV) {
        if (pos > 1) {
            const CmdRun* before = entry(idx - 1);
            if (isCircleType(shown->type) && before && before->type == shown->type) {
                n -= 1;
            } else if (shown->type == T_MOVS && before && before->type == T_MOVS) {
                int k = idx - 1;
                while (k > 0 && entry(k - 1)->type == T_MOVS) --k;
                n = k;  // 1-based position of the entry before the spline
            }
            if (n == 0) n = runSize();
        }
        Entries temp;
        if (!buildReverseStep(step, temp, idx)) return;
        // The moves run in a context of their own with this job's values.
        auto moves = std::make_shared<JobRun>(robotNum_, jobSuffix_, mode_);
        moves->jobName_ = jobName_;
        moves->jobPath_ = jobPath_;
        moves->positionVars_ = positionVars_;
        for (int k = 0; k < kVarKinds; ++k) {
            for (int v = 0; v < kVarsPerKind; ++v) moves->localVars_[k][v] = localVars_[k][v];
        }
        moves->runList_ = temp;
        moves->curEntry_ = 0;
        std::shared_ptr<CmdRun> first = temp.front();
        if (first->check(robotNum_, *moves)) {
            moves->curEntry_ = 0;
            first->run(robotNum_, *moves);
            h->blockNotMoveInstruction(1);
            if (!h->interpError() && !rs.quitJob.load()) {
                leaveCalls(*h, c);
                showLine(*h, *t, n);
            }
        }
        return;
    }
    if (shown->type == T_CALL) {
        auto* call = dynamic_cast<CallCmdRun*>(shown.get());
        curEntry_ = idx;
        if (call && call->check(robotNum_, *this) && call->called && call->called->runSize() > 0 &&
            h->intoJobByCall(call->called)) {
            JobRun& callee = *call->called;
            showLine(*h, callee, callee.runSize());
        }
        return;
    }
    leaveCalls(*h, c);
    showLine(*h, *t, n);
}
