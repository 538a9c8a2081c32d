#pragma once
// The controller's one conveyor encoder: the raw counter of the IO layer extended beyond its
// range by counting wraps ("circles"), and direction-signed count differences between two
// readings. Shared by every conveyor of every robot; never destroyed.
//
// Any thread: a reading (raw value, wrap decision, circles) is taken under one lock; the range
// and direction are plain values read without it.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace TrackSpace {

class Encoder {
public:
    using RawSource = int (*)();

    // The process's encoder (created on the first call); null when it cannot be created.
    static Encoder* getInstance();

    // An encoder on another counter (tests); the process's reads Encoder_IO_Read_In.
    explicit Encoder(RawSource source);
    virtual ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // One reading: the raw value, with the circle count at that moment in circles.
    int64_t getCurValue(int32_t& circles);
    // The same without waiting (the bus cycle): false, nothing read, while another holds the
    // encoder. A wrap it counts is not logged.
    bool tryGetCurValue(int64_t& value, int32_t& circles);
    void setValueRange(int64_t max, int64_t min);
    void setDirection(int32_t direction);
    int32_t direction() const { return m_direction.load(); }
    int64_t maxValue() const { return m_max.load(); }
    int64_t minValue() const { return m_min.load(); }

    // Starts the circle-counting task unless it runs; one task results from racing starts.
    void startCountTask();
    // Asks the circle-counting task to end (a no-op without one).
    void terminateTask();
    bool countTaskRunning() const { return m_countRunning.load(); }
    // Counting on behalf of one user: the task runs while any user holds it, so one
    // conveyor's end does not stop another's counting. Each user holds at most once.
    void holdCounting(bool& held);
    void releaseCounting(bool& held);

    // Counts travelled from reading 1 to reading 2, signed by the direction.
    int64_t calcDelta(int64_t value1, int32_t circles1, int64_t value2, int32_t circles2) const;
    // Counts travelled from a stored reading to now.
    int64_t getDelta(int64_t value, int32_t circles);

    // Replaces the counter (tests); the next reading starts the wrap counting afresh.
    void setRawSource(RawSource source);

private:
    static void* countCircles(void* arg);
    // One reading under m_lock.
    int64_t readHeld(int32_t& circles, bool log);

    RawSource m_source;
    std::atomic<int64_t> m_max{2147483647};
    std::atomic<int64_t> m_min{-2147483647LL - 1};
    int32_t m_circles = 0;
    std::atomic<int32_t> m_direction{1};
    std::atomic<bool> m_countRunning{false};
    sem_t m_countSem{};
    std::mutex m_lock;
    std::mutex m_startLock;
    int m_holders = 0;
    bool m_havePrevious = false;
    int64_t m_previous = 0;
};

}  // namespace TrackSpace
