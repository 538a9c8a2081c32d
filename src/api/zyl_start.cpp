// Job starts of the library that tell the caller how they went: the start request's
// callback hands the status back, a ticket telling one caller's answer from another's.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "api/zyl_internal.h"
#include "jobs/job_start_request.h"

namespace {

constexpr uint32_t kNoAnswer = 0xFFFFFFFFu;
constexpr size_t kAnswerSlots = 16;
// A start whose job manager is still at it (the servo's start delay reaches 20 s) is waited
// for; an answer that never comes ends the wait here.
constexpr int kAnswerBoundMs = 30000;
constexpr int kPollMs = 10;

// Ticket in the high half, status in the low: one exchange both checks that the answer is
// this start's and records it, so a late answer of an earlier start never lands in a reused slot.
std::array<std::atomic<uint64_t>, kAnswerSlots> g_answers{};
std::atomic<uint32_t> g_nextTicket{0};

uint64_t pending(uint32_t ticket) { return (static_cast<uint64_t>(ticket) << 32) | kNoAnswer; }

std::atomic<uint64_t>& slotOf(uint32_t ticket) { return g_answers[ticket % kAnswerSlots]; }

void noteAnswer(int status, int /*robot*/, const std::string* /*call*/, int userArg)
{
    const auto ticket = static_cast<uint32_t>(userArg);
    uint64_t expected = pending(ticket);
    (void)slotOf(ticket).compare_exchange_strong(expected,
                                                 (static_cast<uint64_t>(ticket) << 32) | static_cast<uint32_t>(status));
}

bool answered(uint32_t ticket, int& status)
{
    const uint64_t value = slotOf(ticket).load();
    if ((value >> 32) != ticket || static_cast<uint32_t>(value) == kNoAnswer) return false;
    status = static_cast<int>(static_cast<uint32_t>(value));
    return true;
}

int awaitStartAnswer(RobotJob& job, const JobStartRequest& request)
{
    // Tickets stay positive as the callback's int carries them.
    const uint32_t ticket = g_nextTicket.fetch_add(1) % 0x7FFFFFFFu + 1;
    slotOf(ticket).store(pending(ticket));
    JobStartRequest watched = request;
    watched.callback = noteAnswer;
    watched.userArg = static_cast<int>(ticket);
    // A run that was going already says nothing about this start.
    const bool ranBefore = job.jobRunState().programRunStatus.load() == JOB_RUNNING;
    controller->startRobotJobTask(watched);
    int status = START_OK;
    for (int waited = 0; waited < kAnswerBoundMs; waited += kPollMs) {
        const bool starting = controller->startJobTaskActive(request.robot);
        if (answered(ticket, status)) return status;
        // The checks passed: the job manager shows the run before its task reports.
        if (!ranBefore && job.jobRunState().programRunStatus.load() == JOB_RUNNING) return START_OK;
        // The start task ended without a word and started nothing.
        if (!starting) return answered(ticket, status) ? status : zylint::NO_START_ANSWER;
        sleepMs(kPollMs);
    }
    return answered(ticket, status) ? status : zylint::NO_START_ANSWER;
}

}  // namespace

namespace zylint {

int startAndAwait(const JobStartRequest& request)
{
    const std::shared_ptr<RobotJob> job = job1();
    if (controller == nullptr || !job) return NO_START_ANSWER;
    const int status = awaitStartAnswer(*job, request);
    // A run is taken before its job is checked and reported as running only after: a caller
    // that polls for the stopped status at once would take it for the run's end.
    for (int waited = 0; status == START_OK && waited < kAnswerBoundMs; waited += kPollMs) {
        if (job->reportedRunStatus() != JOB_STOPPED || job->jobRunState().programRunStatus.load() == JOB_STOPPED) break;
        sleepMs(kPollMs);
    }
    return status;
}

}  // namespace zylint
