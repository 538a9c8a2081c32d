/*
 * Tests the frame loss counter and the time measurement on their own, then the cyclic job task on
 * a simulated bus. The fixture starts the task with a parameter block that both threads share: the
 * task reports through running, and the test ends it through shutdown. The busOperational flag
 * decides whether the cyclic callback is called. What the task does is seen through the callback
 * count, the published times and the captured log, which are polled because the task runs at its
 * own pace.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ethercat/ec_job_task.h"
#include "foundation/tasks/task.h"
#include "test_ec_support.h"

namespace {

using ectest::countLog;
using ectest::takeLog;

const char* const kLoss = "not all previously sent frames are received/processed (frame loss)!";
const char* const kOverload = "Error: System overload";

// Shortens a report to one character. An unknown text becomes '?', which no expected string
// contains, so it fails the comparison.
std::string kindOf(const char* text)
{
    if (!text) return "-";
    if (std::strstr(text, kLoss)) return "L";
    if (std::strstr(text, kOverload)) return "O";
    return "?";
}

// 'x' lossy cycle, '.' clean cycle; the report of each cycle ('-' none, 'L' loss, 'O' overload).
TEST(FrameLoss, LossyCyclesTurnIntoOverloadAndCleanCyclesTakeItBack)
{
    struct Case {
        const char* name;
        std::string cycles;
        std::string reports;
    };
    // Cycles and reports line up character by character. In the fourth row five lossy cycles give
    // LLLLO, eleven clean ones give eleven dashes, and the last lossy cycle is a plain loss again;
    // with ten clean cycles it would still be an overload.
    const std::vector<Case> cases = {
        {"one lossy cycle", "x", "L"},
        {"fifth lossy cycle in a row", "xxxxx", "LLLLO"},
        {"ten clean cycles after overload are not enough", "xxxxx..........x", "LLLLO----------O"},
        {"eleven clean cycles after overload", "xxxxx...........x", "LLLLO-----------L"},
        {"clean cycles do not go below zero", "....x", "----L"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameLossCounter counter;
        std::string reports;
        for (char cycle : c.cycles) reports += kindOf(counter.onReceive(cycle == '.'));
        EXPECT_EQ(reports, c.reports);
    }
}

// The average is kept as 160 times the value and each new sample enters with weight 1/128. The
// first sample sets it to 16000; the second gives (127 * 16000 + 160 * 200 + 64) / 128 = 16125 in
// whole numbers, about 100.8 unscaled. The 64 is half the divisor and rounds the division.
TEST(JobTimeMeasure, AverageIsSmoothedAndScaled)
{
    JobTimeMeasure m;
    m.add(JT_CYCLE, 100);
    EXPECT_EQ(m.stats(JT_CYCLE).avgScaled, 160u * 100);
    m.add(JT_CYCLE, 200);
    const JobTimeSlotStats s = m.stats(JT_CYCLE);
    EXPECT_EQ(s.avgScaled, (127u * 16000 + 160u * 200 + 64) / 128);
    EXPECT_EQ(s.min, 100u);
    EXPECT_EQ(s.max, 200u);
    EXPECT_EQ(s.last, 200u);
    m.add(JT_CYCLE, 50);
    EXPECT_EQ(m.stats(JT_CYCLE).min, 50u);
    // A slot that got no samples stays at 0, so the slots do not share their counts.
    EXPECT_EQ(m.stats(JT_APP_WORK).samples, 0u);
    m.reset();
    EXPECT_EQ(m.stats(JT_CYCLE).samples, 0u);
}

// Atomic because the task's thread counts while the test's thread reads.
std::atomic<int> g_calls{0};
int countCall()
{
    ++g_calls;
    return 0;
}

// Polls every 5 ms until the predicate holds or the time is used up. The predicate is evaluated
// once more for the return value, even after it has been true, so one that empties the log must
// collect the lines outside itself.
template <typename Pred>
bool waitUntil(Pred pred, int ms = 10000)
{
    for (int i = 0; i < ms / 5 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pred();
}

// Owns the bus and the parameter block that the task works on, so the task must have ended before
// the members are destroyed.
class JobTask : public ::testing::Test {
protected:
    JobTask() : m_bus({ecattest::drive(1001)})
    {
        ecatOpenLogContext("");
        ecatSetCyclicCallback(&countCall);
        busOperational = false;
        ecatResetJobTimes();
        g_calls = 0;
    }
    ~JobTask() override
    {
        // First of all, while the callback, the log and the bus used by the task are still in
        // place.
        stop();
        ecatSetCyclicCallback(nullptr);
        ecatCloseLogContext();
        busOperational = false;
    }
    void start(JobTimeMeasure* measure, int cpu = -1)
    {
        m_params.master = &m_bus.bus;
        m_params.cycleUs = 1000;
        m_params.cpuIndex = cpu;
        m_params.measure = measure;
        // A failed assertion leaves only this function. m_started then stays false and stop() has
        // nothing to wait for.
        ASSERT_NE(createTask(TaskInfo{"tEcJobTask", 98, 16384}, &ecatJobTask, &m_params), nullptr);
        m_started = true;
    }
    void stop()
    {
        // Also covers a second call: after a test has stopped the task itself, running is 0 and
        // the destructor's call returns here.
        if (!m_started || !m_params.running.load()) return;
        m_params.shutdown = 1;
        EXPECT_TRUE(waitUntil([this] { return m_params.running.load() == 0; }));
        // The task touches nothing after clearing running but its own return.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    ectest::AppBus m_bus;
    EcJobTaskParams m_params;
    bool m_started = false;
};

TEST_F(JobTask, CyclicCallbackRunsOnlyOnceTheBusIsOperational)
{
    ASSERT_TRUE(m_bus.ok);
    start(nullptr);
    ASSERT_TRUE(waitUntil([this] { return m_params.running.load() == 1; }));
    // State changes travel in the task's jobs: reaching OP proves the jobs run.
    ASSERT_TRUE(m_bus.walkTo(ecat::STATE_OP));
    EXPECT_EQ(g_calls.load(), 0);
    busOperational = true;
    EXPECT_TRUE(waitUntil([] { return g_calls.load() >= 10; }));
    stop();
    EXPECT_EQ(m_params.running.load(), 0);
    // The count is taken after the stop and must not move during the next 20 ms.
    const int after = g_calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_calls.load(), after);
    // Without a measurement nothing is published.
    const JobTimes t = ecatGetJobTimes();
    EXPECT_EQ(t.curr + t.min + t.max + t.avg, 0);
}

TEST_F(JobTask, MeasuredCycleTimesArePublished)
{
    JobTimeMeasure measure;
    measure.enable(true);
    start(&measure);
    ASSERT_TRUE(waitUntil([] { return ecatGetJobTimes().max > 0; }));
    // Stopped before the times are read, so that they all come from a task that no longer
    // publishes.
    stop();
    const JobTimes t = ecatGetJobTimes();
    // A 1 ms cycle: generous bounds for a loaded machine.
    EXPECT_GT(t.max, 100);
    EXPECT_LE(t.min, t.max);
    EXPECT_GT(t.avg, 100);
}

TEST_F(JobTask, FrameLossIsLoggedButLinkLossAndUnconfiguredJobsAreNot)
{
    ASSERT_TRUE(m_bus.ok);
    start(nullptr);
    ASSERT_TRUE(waitUntil([this] { return m_params.running.load() == 1; }));
    ASSERT_TRUE(m_bus.walkTo(ecat::STATE_OP));
    // Drops the lines of the start and the walk to OP, which are not part of the check.
    takeLog();
    m_bus.bus.setLinkConnected(false);
    // About 50 cycles of 1 ms pass without a link, and none of them may be reported as a failed
    // job.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_bus.bus.setLinkConnected(true);
    std::vector<ectest::LogLine> log = takeLog();
    EXPECT_EQ(countLog(log, "ecatExecJob"), 0u);

    // A single lost frame is below the five in a row that count as overload. Each poll empties the
    // captured log, so the lines are gathered in log for the second check.
    m_bus.bus.injectFrameLoss(1);
    EXPECT_TRUE(waitUntil([&log] {
        for (ectest::LogLine& l : takeLog()) log.push_back(l);
        return countLog(log, kLoss) > 0;
    }));
    EXPECT_EQ(countLog(log, kOverload), 0u);
}

TEST_F(JobTask, RefusedCpuBindingEndsTheTaskWithoutReportingRunning)
{
    // A CPU index beyond the size of the CPU set cannot be bound. The log line is the sign to wait
    // for, since running is not expected to become 1.
    start(nullptr, CPU_SETSIZE + 1);
    std::vector<ectest::LogLine> log;
    EXPECT_TRUE(waitUntil([&log] {
        for (ectest::LogLine& l : takeLog()) log.push_back(l);
        return countLog(log, "Error: Set job task affinitiy, invalid CPU index") > 0;
    }));
    EXPECT_EQ(m_params.running.load(), 0);
}

}  // namespace
