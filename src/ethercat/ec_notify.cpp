/*
 * Turns master notifications into log lines and flags, and hands bus-scan mismatches over to
 * another thread. ecatNotifyCallback filters the code and passes it to notify, which logs at once
 * or copies the payload into the ring and posts a semaphore. The supervision side sleeps in
 * waitForWork and empties the ring through ProcessNotificationJobs, which may call back into the
 * master to block a slave. Noisy kinds share one time window: the first occurrence is logged,
 * later ones are only counted until the counters are cleared.
 */
#include "ethercat/ec_notify.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ethercat/ec_app.h"
#include "platform/ecat/cycle_timer.h"
#include "platform/ecat/ecat_master.h"

namespace {

// A new window is measured from the notification that opens it, not from the end of the old one,
// so quiet periods leave no backlog of expired windows.
constexpr uint32_t kThrottleWindowMs = 5000;
constexpr uint32_t kBlockTimeoutMs = 2000;

int64_t nowMs() { return ecat::monotonicNs() / 1000000; }

const char* commandName(uint8_t cmd)
{
    // The position is the command byte itself, so the order must stay: 10 gives LRD, 12 gives LRW,
    // and 15 or more gets the error text.
    static const char* const names[] = {"NOP", "APRD", "APWR", "APRW", "FPRD", "FPWR", "FPRW", "BRD",
                                        "BWR", "BRW",  "LRD",  "LWR",  "LRW",  "ARMW", "FRMW"};
    return cmd < sizeof names / sizeof names[0] ? names[cmd] : "INVALID ECAT CMD VALUE!!!";
}

// Vendor and product names of the slave identity list are not kept here: the codes speak.
const char* identityName(uint32_t) { return "Unknown"; }

// Returns nullptr unless the payload is present and at least sizeof(T) bytes long, so a short
// notification loses its log line instead of being read past its end. A longer payload is accepted
// and its tail ignored.
template <typename T>
const T* dataAs(const ecat::NotifyParams& p)
{
    return p.data && p.size >= sizeof(T) ? static_cast<const T*>(p.data) : nullptr;
}

}  // namespace

NotificationHandler::NotificationHandler(ecat::Master* master, int verbosity)
    : m_master(master), m_verbosity(verbosity), m_throttleUntilMs(nowMs() + kThrottleWindowMs)
{
    // The first window starts with the handler, so the first repeats are already held back.
    for (auto& r : m_repeat) r = 0;
    (void)sem_init(&m_work, 0, 0);
}

// No thread may still be in waitForWork here: destroying a semaphore that is being waited on is
// undefined behaviour.
NotificationHandler::~NotificationHandler() { (void)sem_destroy(&m_work); }

void NotificationHandler::wakeSupervision()
{
    int count = 0;
    // One pending post is enough, since processJobs empties the whole ring in one call; a burst
    // does not pile up wakes. Two threads passing this check together may both post, which costs
    // one extra wake.
    if (sem_getvalue(&m_work, &count) == 0 && count > 0) return;
    (void)sem_post(&m_work);
}

bool NotificationHandler::waitForWork(int ms)
{
    timespec until{};
    (void)clock_gettime(CLOCK_MONOTONIC, &until);
    // The sum may exceed one second, so it is split again: 900000000 ns plus 250 ms gives
    // 1150000000 ns, which adds 1 s and leaves 150000000 ns.
    const long long ns = static_cast<long long>(until.tv_nsec) + static_cast<long long>(ms) * 1000000LL;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    // The deadline is absolute, so a retry after a signal waits only for the time that remains.
    // Other errors, the time-out included, count as no work.
    while (sem_clockwait(&m_work, CLOCK_MONOTONIC, &until) != 0)
        if (errno != EINTR) return false;
    return true;
}

void NotificationHandler::info(const char* text)
{
    // Verbosity 0 silences these lines. error() ignores the verbosity, so messages such as a
    // connected cable, sent through it, appear at every level.
    if (m_verbosity != 0) ecatLogMessage(text);
}

void NotificationHandler::error(const char* text) { ecatLogError(text); }

// fetch_add returns the count before the increment, so of several threads reporting one kind at
// once exactly one gets 0 and logs. Of five errors in a window, the first gets 0 and the others 1
// to 4.
bool NotificationHandler::throttle(Throttled kind) { return m_repeat[kind].fetch_add(1) == 0; }

// Runs after the switch in notify, so a repeat past the window's end is still judged by the old
// count and only then clears it. With a window ending at 5 s, an error logged at 1 s and no other
// notifications, a repeat at 6 s stays silent and the one after it is logged.
void NotificationHandler::endOfNotification()
{
    const int64_t now = nowMs();
    int64_t until = m_throttleUntilMs.load();
    // Notifications arrive from several master threads: one of them opens the new window.
    if (now >= until && m_throttleUntilMs.compare_exchange_strong(until, now + kThrottleWindowMs))
        for (auto& r : m_repeat) r = 0;
}

bool NotificationHandler::enqueueJob(uint32_t code, const void* data, uint32_t length)
{
    const int w = m_write.load(std::memory_order_relaxed);
    const int next = (w + 1) % kRingSlots;
    // One slot stays empty so that equal indices can mean an empty ring: 20 slots hold 19 jobs.
    // With m_write at 19 and m_read at 0, next wraps to 0 and the job is refused.
    if (next == m_read.load(std::memory_order_acquire)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "ERROR: Unable to enqueue %s job! Missing calls to ProcessNotificationJobs or queue too small.",
                      ecat::notifyName(code));
        error(text);
        return false;
    }
    Slot& s = m_ring[w];
    s.code = code;
    // The cut length is what gets stored, so the reader never copies more than a slot holds.
    s.length = length > kJobDataBytes ? kJobDataBytes : length;
    if (data && s.length) std::memcpy(s.data, data, s.length);
    // Release publishes the slot's contents together with the index, paired with the acquire load
    // in dequeueJob. The wake comes afterwards, so the woken thread finds the job.
    m_write.store(next, std::memory_order_release);
    wakeSupervision();
    return true;
}

// The buffer behind data needs room for kJobDataBytes, as its size is not passed in. Null skips
// the payload but still consumes the job; an empty ring leaves the outputs untouched.
bool NotificationHandler::dequeueJob(uint32_t& code, uint8_t* data, uint32_t& length)
{
    const int r = m_read.load(std::memory_order_relaxed);
    if (r == m_write.load(std::memory_order_acquire)) return false;
    const Slot& s = m_ring[r];
    code = s.code;
    length = s.length;
    if (data) std::memcpy(data, s.data, s.length);
    // The slot is given back only after the copy; moving the index earlier would let the writer
    // overwrite it while it is being read.
    m_read.store((r + 1) % kRingSlots, std::memory_order_release);
    return true;
}

uint32_t NotificationHandler::notify(uint32_t code, const ecat::NotifyParams& p)
{
    char text[320];
    switch (code) {
    case ecat::NOTIFY_STATECHANGED:
        if (const auto* d = dataAs<ecat::StateChangeNotify>(p)) {
            std::snprintf(text, sizeof text, "Master state changed from <%s> to <%s>", ecat::stateName(d->oldState),
                          ecat::stateName(d->newState));
            info(text);
            if (d->newState == ecat::STATE_OP) m_allOperational = true;
        }
        break;
    case ecat::NOTIFY_ETH_LINK_CONNECTED: error("Ethernet cable connected"); break;
    case ecat::NOTIFY_SB_STATUS:
        if (const auto* d = dataAs<ecat::ScanStatusNotify>(p)) {
            if (d->result == ecat::RES_OK) {
                std::snprintf(text, sizeof text, "Bus scan successful - %d slaves found",
                              static_cast<int>(d->slaveCount));
                info(text);
            } else {
                std::snprintf(text, sizeof text, "Scan Bus returned with error: %s (0x%x)", ecat::errorText(d->result),
                              d->result);
                error(text);
            }
        }
        break;
    case ecat::NOTIFY_DC_STATUS:
        if (const auto* d = dataAs<uint32_t>(p)) {
            if (*d != 0) {
                std::snprintf(text, sizeof text, "Error: DC Initialization failed. ErrorCode = 0x%x", *d);
                error(text);
            }
        }
        break;
    case ecat::NOTIFY_SLAVE_STATECHANGED:
        if (const auto* d = dataAs<ecat::SlaveStateNotify>(p)) {
            std::snprintf(text, sizeof text, "Slave %d: state changed to <%s>", d->stationAddress,
                          ecat::stateName(d->state));
            ecatLogMessage(text);
        }
        break;
    case ecat::NOTIFY_SLAVE_PRESENCE:
        if (const auto* d = dataAs<ecat::SlavePresenceNotify>(p)) {
            std::snprintf(text, sizeof text,
                          d->present ? "Slave with station address %d present" : "Slave with station address %d absent",
                          d->stationAddress);
            ecatLogMessage(text);
        }
        break;
    case ecat::NOTIFY_CYCCMD_WKC_ERROR:
        // The throttle is asked before any text is formatted, so a repeat costs little more than a
        // counter increment.
        if (throttle(THR_WKC)) {
            if (const auto* d = dataAs<ecat::WkcErrorNotify>(p)) {
                std::snprintf(text, sizeof text, "Cyclic command WKC error on %s - Address: 0x%x - WKC act/set=%d/%d",
                              commandName(d->command), d->address, d->wkcActual, d->wkcSet);
                error(text);
            }
        }
        break;
    case ecat::NOTIFY_FRAME_RESPONSE_ERROR:
        if (throttle(THR_FRAME_RESPONSE)) error("Frame response error: No response");
        break;
    case ecat::NOTIFY_NOT_ALL_DEVICES_OPERATIONAL:
        // Cleared before the wake, so the woken thread already reads false. Both steps happen on
        // every repeat; only the log line is throttled.
        m_allOperational = false;
        wakeSupervision();
        if (throttle(THR_NOT_ALL_OP)) error("Not all EtherCAT slave devices in operational state");
        break;
    case ecat::NOTIFY_ETH_LINK_NOT_CONNECTED:
        if (throttle(THR_LINK)) error("Ethernet cable not connected");
        break;
    case ecat::NOTIFY_STATUS_SLAVE_ERROR:
        if (throttle(THR_SLAVE_ERROR)) error("ERROR: At least one slave in error status");
        break;
    case ecat::NOTIFY_CLIENTREGISTRATION_DROPPED: {
        const auto* d = dataAs<ecat::ClientDroppedNotify>(p);
        if (d && d->reconfiguring) {
            info("Re-configuring the master");
            m_clientId = 0;
        } else {
            info("Client registration lost");
        }
        break;
    }
    case ecat::NOTIFY_ALL_DEVICES_OPERATIONAL:
        m_allOperational = true;
        error("All EtherCAT slave devices in operational state");
        break;
    case ecat::NOTIFY_MBOXRCV:
        if (const auto* d = dataAs<ecat::MailboxNotify>(p)) {
            std::snprintf(text, sizeof text, "CoE emergency: slave %d, error code 0x%04x, error register 0x%02x",
                          d->stationAddress, d->errorCode, d->errorRegister);
            error(text);
        }
        break;
    // Deferred because handleMismatch may call blockNode with a 2000 ms time-out, which must not
    // hold up the notifying thread.
    case ecat::NOTIFY_SB_MISMATCH:
    case ecat::NOTIFY_SB_DUPLICATE_HC_NODE: enqueueJob(code, p.data, p.size); break;
    default:
        std::snprintf(text, sizeof text, "ecatNotify: name = %s code = 0x%x", ecat::notifyName(code), code);
        info(text);
        break;
    }
    endOfNotification();
    return ecat::RES_OK;
}

void NotificationHandler::handleMismatch(uint32_t code, const ecat::MismatchNotify& m)
{
    char text[400];
    if (m.prevAutoIncAddress == 1) {
        std::snprintf(
            text, sizeof text,
            "Scan bus mismatch for the first slave on the bus! BUS VendorId: %s (0x%x); ProductCode: %s (0x%x).",
            identityName(m.busVendorId), m.busVendorId, identityName(m.busProductCode), m.busProductCode);
    } else {
        std::snprintf(text, sizeof text,
                      "Slave mismatch after %d, Auto-inc Address 0x%04x, port %d:", m.prevStationAddress,
                      m.prevAutoIncAddress, m.prevPort);
    }
    error(text);
    if (m.identification) {
        if (code == ecat::NOTIFY_SB_DUPLICATE_HC_NODE)
            std::snprintf(text, sizeof text,
                          "Identification value of slave %s (Auto inc. address: 0x%x) is duplicated: %d",
                          identityName(m.busProductCode), m.busAutoIncAddress, m.duplicatedIdent);
        else
            std::snprintf(text, sizeof text,
                          "Identification value of slave %s (Auto inc. address: 0x%x) is incorrect. Actual: %d -> "
                          "expected: %d",
                          identityName(m.busProductCode), m.busAutoIncAddress, m.actualIdent, m.expectedIdent);
    } else {
        std::snprintf(text, sizeof text, "CFG/BUS VendorId: %s (0x%x) / %s (0x%x); ProductCode: %s (0x%x) / %s (0x%x)",
                      identityName(m.cfgVendorId), m.cfgVendorId, identityName(m.busVendorId), m.busVendorId,
                      identityName(m.cfgProductCode), m.cfgProductCode, identityName(m.busProductCode),
                      m.busProductCode);
    }
    error(text);
    // For an address of 1, without a master or without blocking support, the two log lines are the
    // whole outcome.
    if (m.prevAutoIncAddress == 1 || m.busAutoIncAddress == 1 || !m_master || !m_master->blockingAvailable()) return;
    const uint32_t r = m_master->blockNode(m, kBlockTimeoutMs);
    if (r == ecat::RES_OK) {
        std::snprintf(text, sizeof text, "Slave blocked: %d (0x%x) port %d", m.prevStationAddress, m.prevStationAddress,
                      m.prevPort);
        ecatLogMessage(text);
        // Stays set for the rest of the handler's life, as nothing resets it.
        m_slaveBlocked = true;
    } else {
        std::snprintf(text, sizeof text, "Cannot block unexpected bus slave! (Result = %s (0x%x))", ecat::errorText(r),
                      r);
        error(text);
    }
}

bool NotificationHandler::processJobs()
{
    bool handled = false;
    uint32_t code = 0, length = 0;
    // Kept off the stack and reused between calls, so only the first length bytes belong to the
    // current job.
    static thread_local uint8_t data[kJobDataBytes];
    while (dequeueJob(code, data, length)) {
        // Such a job is dropped and does not count as handled. The length check keeps the copy
        // below from picking up bytes of an earlier job.
        if ((code != ecat::NOTIFY_SB_MISMATCH && code != ecat::NOTIFY_SB_DUPLICATE_HC_NODE) ||
            length < sizeof(ecat::MismatchNotify))
            continue;
        ecat::MismatchNotify m;
        // Copied rather than cast, because a byte buffer need not be aligned for the struct.
        std::memcpy(&m, data, sizeof m);
        handleMismatch(code, m);
        handled = true;
    }
    return handled;
}

uint32_t ecatNotifyCallback(uint32_t code, const ecat::NotifyParams& params)
{
    NotificationHandler* h = static_cast<NotificationHandler*>(params.context);
    if (!h) return ecat::ERR_INVALID_PARAM;
    // Application codes are answered here, so they never touch the handler's flags or its throttle
    // window.
    if (code >= ecat::NOTIFY_APP_FIRST && code <= 0x8FFFF) {
        if (code == 0x80001) ecatLogMessage("Application notification code=1 received\n");
        return ecat::ERR_ERROR;
    }
    return h->notify(code, params);
}

bool ProcessNotificationJobs(NotificationHandler* handler) { return handler && handler->processJobs(); }
