#pragma once
// The application side of the master's notifications: every notification becomes a log
// line, the all-slaves-operational flag is kept for the supervision loop, and a slave
// mismatch found by the bus scan is deferred to a job ring that the master task works off
// (ProcessNotificationJobs), where an unexpected slave is blocked.
//
// The callback runs in any master thread and only logs, sets flags and writes the ring;
// the ring has one writer and one reader (the master task) and needs no lock.
#include <semaphore.h>

#include <atomic>
#include <cstdint>

#include "platform/ecat/ecat_types.h"

namespace ecat {
class Master;
}

class NotificationHandler {
public:
    static constexpr int kRingSlots = 20;
    static constexpr uint32_t kJobDataBytes = 1512;
    // Throttled notifications, one repeat counter each.
    enum Throttled { THR_WKC = 0, THR_FRAME_RESPONSE, THR_NOT_ALL_OP, THR_LINK, THR_SLAVE_ERROR, THR_COUNT };

    NotificationHandler(ecat::Master* master, int verbosity);
    ~NotificationHandler();
    NotificationHandler(const NotificationHandler&) = delete;
    NotificationHandler& operator=(const NotificationHandler&) = delete;

    uint32_t notify(uint32_t code, const ecat::NotifyParams& params);
    // true when at least one mismatch job was handled.
    bool processJobs();

    bool enqueueJob(uint32_t code, const void* data, uint32_t length);
    bool dequeueJob(uint32_t& code, uint8_t* data, uint32_t& length);

    bool allSlavesOperational() const { return m_allOperational.load(); }
    bool slaveBlocked() const { return m_slaveBlocked.load(); }
    uint32_t clientId() const { return m_clientId.load(); }
    void setClientId(uint32_t id) { m_clientId = id; }
    // Repeat count of a throttled kind in the current 5 s window.
    uint32_t repeatCount(Throttled kind) const { return m_repeat[kind].load(); }
    // The supervision's sleep: until a notification it must answer (slaves left OP, a job was
    // queued) or ms have passed; true when one came.
    bool waitForWork(int ms);

private:
    struct Slot {
        uint32_t code = 0;
        uint32_t length = 0;
        uint8_t data[kJobDataBytes];
    };
    // true when the kind is to be logged (first in its window).
    bool throttle(Throttled kind);
    void endOfNotification();
    void info(const char* text);
    void error(const char* text);
    void handleMismatch(uint32_t code, const ecat::MismatchNotify& m);
    // Never blocks: the cycle task may be the notifier.
    void wakeSupervision();

    ecat::Master* m_master;
    int m_verbosity;
    std::atomic<uint32_t> m_repeat[THR_COUNT];
    std::atomic<int64_t> m_throttleUntilMs{0};
    Slot m_ring[kRingSlots];
    std::atomic<int> m_read{0};
    std::atomic<int> m_write{0};
    std::atomic<bool> m_allOperational{false};
    std::atomic<uint32_t> m_clientId{0};
    std::atomic<bool> m_slaveBlocked{false};
    sem_t m_work{};
};

// Registered with the master (context: the handler). 0x9811000b without a handler;
// application codes (0x80000..0x8FFFF) answer 0x98110000.
uint32_t ecatNotifyCallback(uint32_t code, const ecat::NotifyParams& params);
bool ProcessNotificationJobs(NotificationHandler* handler);
