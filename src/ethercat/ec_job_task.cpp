/*
 * Runs the bus cycle: each timer wake-up processes received frames, calls the cyclic callback once
 * the bus is operational, sends cyclic frames, runs the master timer and sends acyclic frames.
 * Sending follows the callback, so outputs it writes can leave in the same cycle. JobTimeMeasure
 * times the steps in tenths of a microsecond, and the wake-to-wake time is copied to atomics for
 * other threads. Print and reset requests wait as a flag until the end of a cycle.
 */
#include "ethercat/ec_job_task.h"

#include <cstdio>

#include "ethercat/ec_app.h"
#include "platform/ecat/cycle_timer.h"
#include "platform/ecat/ecat_master.h"
#include "platform/os_thread.h"

std::atomic<bool> busOperational{false};

namespace {

// Indexed by slot number, so the order must match the JT_ constants; a missing entry would hand a
// null to %s. Padding to 22 characters keeps the printed columns aligned.
const char* const kSlotNames[JT_SLOT_COUNT] = {
    "JOB_ProcessAllRxFrames", "JOB_SendAllCycFrames  ", "JOB_MasterTimer       ", "JOB_SendAcycFrames    ",
    "Cycle Time            ", "myAppWorkPd           ", "Write DCM logfile     ",
};

std::atomic<int> s_curr{0}, s_min{0}, s_max{0}, s_avg{0};

constexpr int kLossStep = 10;
constexpr int kOverloadAt = 50;

void logJobError(const char* format, uint32_t r)
{
    char text[256];
    std::snprintf(text, sizeof text, format, ecat::errorText(r), static_cast<unsigned long>(r));
    ecatLogError(text);
}

// Turns tenths of a microsecond into whole ones: 10005 gives 1000. avgScaled carries a further
// factor of 160, hence 1600. The four stores are separate, so a reader may see values of two
// cycles mixed.
void publish(const JobTimeSlotStats& s)
{
    s_curr = static_cast<int>(s.last / 10);
    s_min = static_cast<int>(s.min / 10);
    s_max = static_cast<int>(s.max / 10);
    s_avg = static_cast<int>(s.avgScaled / 1600);
}

}  // namespace

// A loss adds 10 and a good cycle takes 1 off, so one loss in eleven cycles holds the weight level
// and more frequent ones raise it. From 0, five losses in a row give 10, 20, 30, 40 and 50, and
// the fifth returns the overload text.
const char* FrameLossCounter::onReceive(bool allFramesProcessed)
{
    if (allFramesProcessed) {
        if (m_weight > 0) --m_weight;
        return nullptr;
    }
    m_weight += kLossStep;
    return m_weight < kOverloadAt
               ? "eUsrJob_ProcessAllRxFrames - not all previously sent frames are received/processed (frame loss)!"
               : "Error: System overload: Cycle time too short or huge jitter!";
}

void JobTimeMeasure::reset()
{
    for (JobTimeSlotStats& s : m_slots) s = JobTimeSlotStats();
    for (int64_t& t : m_startNs) t = 0;
}

void JobTimeMeasure::start(int slot)
{
    if (m_enabled) startAt(slot, ecat::monotonicNs());
}

void JobTimeMeasure::stop(int slot)
{
    if (m_enabled) stopAt(slot, ecat::monotonicNs());
}

void JobTimeMeasure::startAt(int slot, int64_t ns)
{
    if (m_enabled && slot >= 0 && slot < JT_SLOT_COUNT) m_startNs[slot] = ns;
}

void JobTimeMeasure::stopAt(int slot, int64_t ns)
{
    // A start mark of 0 means not started since the last reset, so no sample is taken. Dividing by
    // 100 gives tenths of a microsecond: 1234567 ns become 12345, or 1234.5 µs.
    if (!m_enabled || slot < 0 || slot >= JT_SLOT_COUNT || m_startNs[slot] == 0) return;
    add(slot, static_cast<uint32_t>((ns - m_startNs[slot]) / 100));
}

int64_t JobTimeMeasure::now() const { return m_enabled ? ecat::monotonicNs() : 0; }

void JobTimeMeasure::add(int slot, uint32_t tenthsUs)
{
    if (slot < 0 || slot >= JT_SLOT_COUNT) return;
    JobTimeSlotStats& s = m_slots[slot];
    s.last = tenthsUs;
    if (s.samples == 0) {
        s.min = s.max = tenthsUs;
        s.avgScaled = 160 * tenthsUs;
    } else {
        if (tenthsUs < s.min) s.min = tenthsUs;
        if (tenthsUs > s.max) s.max = tenthsUs;
        // Moving average in which a new sample weighs 1/128 and +64 rounds to nearest; the factor
        // 160 keeps fractions that tenths would lose. With avgScaled 16000 (10.0 µs) and a sample
        // of 228 (22.8 µs), 2068544 / 128 gives 16160, or 10.1 µs. The ULL factors keep the
        // products from overflowing 32 bits.
        s.avgScaled = static_cast<uint32_t>((127ULL * s.avgScaled + 160ULL * tenthsUs + 64) / 128);
    }
    ++s.samples;
}

JobTimeSlotStats JobTimeMeasure::stats(int slot) const
{
    return slot >= 0 && slot < JT_SLOT_COUNT ? m_slots[slot] : JobTimeSlotStats();
}

void JobTimeMeasure::print(bool force)
{
    const int64_t now = ecat::monotonicNs();
    if (!force && m_lastPrintNs != 0 && now - m_lastPrintNs < 2000LL * 1000000) return;
    m_lastPrintNs = now;
    ecatLogMessage("==========================================================================");
    for (int i = 0; i < JT_SLOT_COUNT; ++i) {
        const JobTimeSlotStats& s = m_slots[i];
        if (s.samples == 0) continue;
        const uint32_t avg = s.avgScaled / 160;
        char text[160];
        std::snprintf(text, sizeof text, "PerfMsmt '%s' (min/avg/max) [usec]: %4d.%d/%4d.%d/%4d.%d\n", kSlotNames[i],
                      s.min / 10, s.min % 10, avg / 10, avg % 10, s.max / 10, s.max % 10);
        ecatLogMessage(text);
    }
}

// A pending request only rises: a plain print (1) arriving after print-and-reset (2) ends the loop
// without a store, so the reset is not lost. A failed exchange reloads cur and the test runs
// again.
void JobTimeMeasure::requestPrint(bool thenReset)
{
    int want = thenReset ? 2 : 1;
    int cur = m_request.load();
    while (cur < want && !m_request.compare_exchange_weak(cur, want)) {}
}

void JobTimeMeasure::serviceRequests()
{
    const int r = m_request.exchange(0);
    if (r == 0) return;
    print(true);
    // The start marks are cleared too, so the next wake-up's cycle stop finds 0 and the interval
    // across the reset adds no sample.
    if (r == 2) reset();
}

JobTimes ecatGetJobTimes()
{
    JobTimes t;
    t.curr = s_curr.load();
    t.min = s_min.load();
    t.max = s_max.load();
    t.avg = s_avg.load();
    return t;
}

void ecatResetJobTimes() { s_curr = s_min = s_max = s_avg = 0; }

namespace {
// Read by the cycle's slow companion, the robot status task, which runs beside it.
std::atomic<int> s_jobTaskCpu{-1};
}  // namespace

int ecatJobTaskCpu() { return s_jobTaskCpu.load(std::memory_order_relaxed); }

void* ecatJobTask(void* arg)
{
    EcJobTaskParams* p = static_cast<EcJobTaskParams*>(arg);
    if (!os::Thread::bindAllowedCpu(p->cpuIndex)) {
        char text[96];
        std::snprintf(text, sizeof text, "Error: Set job task affinitiy, invalid CPU index %d\n", p->cpuIndex);
        ecatLogError(text);
        return nullptr;
    }
    s_jobTaskCpu.store(p->cpuIndex >= 0 ? os::allowedCpu(p->cpuIndex) : -1);
    ecat::Master* m = p->master;
    JobTimeMeasure* jt = p->measure;
    JobTimeMeasure none;
    if (!jt) jt = &none;
    FrameLossCounter frameLoss;
    ecat::CycleTimer timer(p->cycleUs);
    timer.start();
    p->running = 1;
    bool first = true;
    while (true) {
        timer.wait();
        // The wake-up's own clock read starts the cycle; each step's end starts the next,
        // unless an error line was written in between.
        const int64_t woke = timer.lastWakeNs();
        if (!first) {
            jt->stopAt(JT_CYCLE, woke);
            if (jt->enabled()) publish(jt->stats(JT_CYCLE));
        }
        first = false;
        jt->startAt(JT_CYCLE, woke);
        jt->startAt(JT_RX_FRAMES, woke);
        bool allProcessed = true;
        uint32_t r = m ? m->execJob(ecat::Job::PROCESS_ALL_RX_FRAMES, &allProcessed) : ecat::ERR_INVALID_STATE;
        int64_t t = jt->now();
        jt->stopAt(JT_RX_FRAMES, t);
        // Frame loss is judged only after a successful job, as allProcessed may otherwise still
        // hold its initial true. Invalid state and a lost link stay silent, since they could
        // repeat a line every cycle; a null master counts as invalid state.
        if (r == ecat::RES_OK) {
            if (const char* text = frameLoss.onReceive(allProcessed)) {
                ecatLogError(text);
                // A fresh clock read keeps the time spent writing the log line out of the next
                // slot.
                t = jt->now();
            }
        } else if (r != ecat::ERR_INVALID_STATE && r != ecat::ERR_LINK_DISCONNECTED) {
            logJobError("ERROR: ecatExecJob( eUsrJob_ProcessAllRxFrames): %s (0x%lx)", r);
            t = jt->now();
        }

        // The simulated master keeps no DCM log; the slot stays empty.
        jt->startAt(JT_APP_WORK, t);
        if (m && m->processImageOut() && busOperational.load()) {
            if (EcCyclicCallback cyclic = ecatCyclicCallback()) cyclic();
        }
        t = jt->now();
        jt->stopAt(JT_APP_WORK, t);

        jt->startAt(JT_SEND_CYC, t);
        r = m ? m->execJob(ecat::Job::SEND_ALL_CYC_FRAMES) : ecat::ERR_INVALID_STATE;
        t = jt->now();
        jt->stopAt(JT_SEND_CYC, t);
        if (r != ecat::RES_OK && r != ecat::ERR_INVALID_STATE && r != ecat::ERR_LINK_DISCONNECTED) {
            logJobError("ecatExecJob( eUsrJob_SendAllCycFrames,    EC_NULL ): %s (0x%lx)", r);
            t = jt->now();
        }

        jt->startAt(JT_MASTER_TIMER, t);
        r = m ? m->execJob(ecat::Job::MASTER_TIMER) : ecat::ERR_INVALID_STATE;
        t = jt->now();
        jt->stopAt(JT_MASTER_TIMER, t);
        if (r != ecat::RES_OK && r != ecat::ERR_INVALID_STATE) {
            logJobError("ecatExecJob(eUsrJob_MasterTimer, EC_NULL): %s (0x%lx)", r);
            t = jt->now();
        }

        jt->startAt(JT_SEND_ACYC, t);
        r = m ? m->execJob(ecat::Job::SEND_ACYC_FRAMES) : ecat::ERR_INVALID_STATE;
        jt->stop(JT_SEND_ACYC);
        if (r != ecat::RES_OK && r != ecat::ERR_INVALID_STATE && r != ecat::ERR_LINK_DISCONNECTED)
            logJobError("ecatExecJob(eUsrJob_SendAcycFrames, EC_NULL): %s (0x%lx)", r);

        jt->serviceRequests();
        // Tested after the last send, so a stop request lets the current cycle finish; even one
        // set before the start runs a single cycle.
        if (p->shutdown.load()) {
            if (jt->enabled()) jt->print(true);
            break;
        }
    }
    s_jobTaskCpu.store(-1);
    // Stored last: after it the task touches neither p nor the master.
    p->running = 0;
    return nullptr;
}
