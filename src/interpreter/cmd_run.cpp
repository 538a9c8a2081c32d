/*
 * Maps command type ids to factories and turns a parsed command list into the run list of a job.
 * Lookups and registrations first make sure the core classes are stored, so a factory registered
 * later replaces a core one.
 */
#include "interpreter/cmd_run.h"

#include <mutex>
#include <sstream>

#include "foundation/util/text_util.h"
#include "interpreter/job_run.h"
#include "joblang/command.h"

namespace interp {

namespace {

constexpr int kMaxRunType = 171;
constexpr int kCommentType = 125;

// Written during registration, before any job is parsed (the core classes under call_once).
CmdRunFactory g_factories[kMaxRunType + 1] = {};
std::once_flag g_coreOnce;

void storeFactory(int typeId, CmdRunFactory factory)
{
    if (typeId >= 1 && typeId <= kMaxRunType) g_factories[typeId] = factory;
}

}  // namespace

// The interpreter's own classes (core_runs.cpp).
void registerCoreCmdRuns(void (*store)(int, CmdRunFactory));

namespace {
// Before any other registration, so that a later one replaces a core class and not the reverse.
void ensureCoreCmdRuns()
{
    // Passes storeFactory, not registerCmdRun: the latter would come back here and enter call_once
    // again on the same flag.
    std::call_once(g_coreOnce, [] { registerCoreCmdRuns(storeFactory); });
}
}  // namespace

}  // namespace interp

CmdRun::CmdRun(const Command& command) : logout(command.logout), seqNum(0), type(command.type) {}

CmdRun::~CmdRun() = default;

bool CmdRun::check(int, JobRun&) { return true; }
void CmdRun::pthreadRun(int, JobRun&) {}
void CmdRun::preTreatment(int, JobRun&) {}
void CmdRun::postTreatment(int, JobRun&) {}

void CMDNOTECmdRun::run(int, JobRun&) {}

namespace interp {

void registerCmdRun(int typeId, CmdRunFactory factory)
{
    ensureCoreCmdRuns();
    storeFactory(typeId, factory);
}

bool hasCmdRun(int typeId)
{
    ensureCoreCmdRuns();
    return typeId >= 1 && typeId <= kMaxRunType && g_factories[typeId] != nullptr;
}

// The caller owns the new object; a type without a factory gives null.
CmdRun* createCmdRun(const Command& command)
{
    if (!hasCmdRun(command.type)) return nullptr;
    return g_factories[command.type](command);
}

CmdRun* createCmdRun(JobRun&, const Command& command) { return createCmdRun(command); }

// Numbers also count the commands left out: with skipEnds, the list head, A, comment, B, tail
// gives A number 1 and B number 3. A list too short to lose both ends gives an empty run list and
// true. A type without a factory stops the build with false, and the entries made so far stay in
// the list.
bool buildRunList(JobRun& run, const std::list<std::unique_ptr<Command>>& commands, bool skipEnds)
{
    run.runList_.clear();
    auto first = commands.begin();
    auto last = commands.end();
    if (skipEnds) {
        if (commands.size() < 2) return true;
        ++first;
        --last;
    }
    int counter = 0;
    for (auto it = first; it != last; ++it) {
        CmdRun* made = createCmdRun(run, **it);
        if (!made) return false;
        std::shared_ptr<CmdRun> entry(made);
        entry->seqNum = ++counter;
        if (!entry->logout && entry->type != kCommentType) run.runList_.push_back(std::move(entry));
    }
    return true;
}

}  // namespace interp
