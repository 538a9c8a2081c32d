/*
 * Runs the READ instruction, which receives a list of positions from a Modbus or Ethernet link and
 * stores them under consecutive position numbers. execute does the work for jobs and background
 * programs alike: it fetches the list, writes its length to the count variable and stores the
 * entries one by one. Its Outcome tells run and pthreadRun whether to advance, to end the run, or
 * to stay on the same entry after an interruption. Waiting and storing both watch for such an
 * interruption, so a stop does not have to wait for the link.
 */
#include "interpreter/readcomm_run.h"

#include <array>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/message_commands.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"

namespace {

constexpr int MSG_READ_WAITING_FOR_POSITIONS = 0x1602;
// Pause between two looks at the queue, in milliseconds, and so roughly the longest delay before a
// stop is noticed while waiting.
constexpr int kPollMs = 10;
constexpr uint32_t kLastPositionNumber = 999;
constexpr int kModbus = 1;

using PositionList = std::vector<std::array<double, 14>>;

// A job's run yields to a stop or a speed change, a background program to its stop.
bool interrupted(JobRun& run, bool background)
{
    // A job without a host counts as interrupted, which ends the wait instead of polling on.
    if (background) return run.stopFlag_.load();
    IRunHost* h = run.host();
    return !h || interp::runHeld(*h);
}

// Looks in the run's positions first and then among the global ones, by name only; no values are
// read.
bool definedPosition(JobRun& run, const std::string& name)
{
    if (run.positionVars_.count(name) != 0) return true;
    IRunHost* h = run.host();
    return h && h->hasGlobalPosition(name);
}

// The PLC may be slower than the job: the wait is announced once, then the queue is polled
// until a list comes or the run is interrupted (false, nothing taken).
bool takeModbusList(int robot, JobRun& run, bool background, PositionList& list)
{
    // A list that is already there is taken at once, without the waiting message.
    if (remoteHooks().popCommPosVec(list)) return true;
    MessageRecord record(MSG_READ_WAITING_FOR_POSITIONS, robot);
    interp::reportRunMessage(record);
    for (;;) {
        (void)sleepMs(kPollMs);
        // Tested before the queue, so a list arriving together with a stop stays queued for a
        // later run instead of being taken and dropped.
        if (interrupted(run, background)) return false;
        if (remoteHooks().popCommPosVec(list)) return true;
    }
}

// A global name is written through the job manager (which saves it), any other into the
// run's positions; false when there is no such position.
bool storePosition(JobRun& run, char letter, const std::string& name, const std::array<double, 14>& values)
{
    // The letter alone decides the destination; the run's positions are not searched for a G name.
    if (letter == 'G') {
        IRunHost* h = run.host();
        return h && h->setGlobalPosition(name, values.data());
    }
    // Uses find instead of operator[], which would create the missing position and hide the error.
    auto it = run.positionVars_.find(name);
    if (it == run.positionVars_.end()) return false;
    it->second = values;
    return true;
}

}  // namespace

ReadCommCmdRun::ReadCommCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const READCOMMCommand*>(&command);
    if (!c) return;
    channel = c->id;
    commType = c->commType;
    // Letter and first number are kept apart because execute counts the number up and builds a new
    // name for each entry. Key 0 leaves firstName empty.
    letter = static_cast<unsigned char>(joblang::positionKeyLetter(c->positionId));
    firstNumber = joblang::positionKeyNumber(c->positionId);
    (void)countVariable.parse(c->varName);
    if (c->positionId != 0) firstName = interp::makePositionName(c->positionId);
}

bool ReadCommCmdRun::check(int robot, JobRun& run)
{
    bool ok = true;
    if (!countVariable.isValid()) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        // The position is looked at only when the variable is valid, so one error at most is
        // reported. Only the first position is tested, as the length of the list is not known yet;
        // execute finds out about the others when it stores them.
        ok = false;
    } else if (!definedPosition(run, firstName)) {
        interp::reportRunCodeText(interp::runModeCode(run, MSG_VARIABLE_UNDEFINED, MSG_BACKGROUND_VARIABLE_UNDEFINED),
                                  robot, firstName);
        ok = false;
    }
    if (!ok && run.mode_ == 0 && !interp::inTeachMode(run)) run.host()->sendCurrentLine(run.jobName_, seqNum);
    return ok;
}

void ReadCommCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    // Only DONE advances. After INTERRUPTED nothing is reported and the run stays on this entry;
    // after FAILED the line is shown and the job is left.
    switch (execute(robot, run, false)) {
    case Outcome::DONE:
        interp::reportLinesDone(run, 1);
        run.advance();
        break;
    case Outcome::FAILED:
        h->sendCurrentLine(run.jobName_, seqNum);
        h->runState().quitJob = true;
        break;
    case Outcome::INTERRUPTED: break;
    }
}

void ReadCommCmdRun::pthreadRun(int robot, JobRun& run)
{
    // A stopped program leaves before execute, so it takes no list from the link.
    if (run.stopFlag_.load()) return;
    switch (execute(robot, run, true)) {
    case Outcome::DONE: run.advance(); break;
    case Outcome::FAILED:
        if (IRunHost* h = run.host()) h->runState().quitJob = true;
        // A global program does not look at the job's quit: left running, it would take the
        // PLC's next list on the same line and fail again.
        if (run.jobSuffix_ == ".JBPG") run.stopFlag_ = true;
        break;
    case Outcome::INTERRUPTED: break;
    }
}

ReadCommCmdRun::Outcome ReadCommCmdRun::execute(int robot, JobRun& run, bool background)
{
    const char* link = commType == kModbus ? "modbus" : "ethernet";
    const std::string count = countVariable.toString();
    if (!background)
        log_i("robotJob", "机器人%d作业文件开始执行指令READ(%s TO %s,%s)", robot, link, firstName.c_str(),
              count.c_str());
    else if (interp::logsBackground(run))
        log_i("pthreadRun", "机器人%d后台程序%s开始执行指令READ(%s TO %s,%s)", robot, run.jobName_.c_str(), link,
              firstName.c_str(), count.c_str());

    PositionList list;
    // With a link type other than these two the list stays empty: 0 is written to the count
    // variable and the instruction counts as done.
    if (commType == kModbus) {
        if (!takeModbusList(robot, run, background, list)) return Outcome::INTERRUPTED;
    } else if (commType == 0) {
        // Only 0 goes on to the storing below. 1 means interrupted and a negative value failed;
        // with any other value the count variable keeps its old content.
        const int rc = ProcessHooks::get().readChannelPositions(robot, channel, list);
        if (rc == 1) return Outcome::INTERRUPTED;
        if (rc < 0) return Outcome::FAILED;
        // A channel that does not exist: nothing stored, the job goes on.
        if (rc != 0) return Outcome::DONE;
    }

    const int sum = static_cast<int>(list.size());
    // Written before the first position is stored, so the variable holds the length of the
    // received list even if storing stops partway.
    interp::writeVariable(run, countVariable, sum);
    log_d(background ? "pthreadRun" : "robotJob",
          background ? "后台READ指令，posVarName:%s, sum:%d" : "posVarName:%s, sum:%d", firstName.c_str(), sum);

    const char l = static_cast<char>(letter);
    for (size_t k = 0; k < list.size(); ++k) {
        // Entry k goes to firstNumber + k. With P998 as first name and three entries, P998 and
        // P999 are stored, then number 1000 is past the limit and the run fails with P1000 in the
        // message. That name is put together by hand only for the report.
        const uint32_t number = firstNumber + static_cast<uint32_t>(k);
        const std::string name = number <= kLastPositionNumber
                                     ? joblang::positionKeyText(joblang::makePositionKey(l, number))
                                     : std::string(1, l) + std::to_string(number);
        // The first entry that cannot be stored ends the instruction; those before it keep their
        // new values.
        if (number > kLastPositionNumber || !storePosition(run, l, name, list[k])) {
            interp::reportRunCodeText(background ? MSG_BACKGROUND_VARIABLE_UNDEFINED : MSG_VARIABLE_UNDEFINED, robot,
                                      name);
            return Outcome::FAILED;
        }
        // Tested between entries, so each position is handed over whole before the run yields.
        if (interrupted(run, background)) return Outcome::INTERRUPTED;
    }
    return Outcome::DONE;
}

namespace interp {

namespace {

// Creates the object with new and returns a plain pointer, so whoever calls the factory has to
// take ownership.
CmdRun* makeReadComm(const Command& command) { return new ReadCommCmdRun(command); }

}  // namespace

void registerReadCommCmdRun(void (*reg)(int, CmdRunFactory)) { reg(108, makeReadComm); }

}  // namespace interp
