#pragma once
// The arc tracker's fixed queues between the bus cycle and its tasks.
#include <atomic>
#include <cstddef>

namespace SeamSpace {

// One writer thread and one reader thread, neither blocking nor allocating. A full ring drops
// the new value and counts it. Positions count up without end; unsigned wrap keeps the
// differences right.
template <class T, unsigned N>
class ArcRing {
    static_assert(N > 0 && (N & (N - 1)) == 0, "capacity a power of two");

public:
    // Writer side.
    bool push(const T& value)
    {
        const unsigned head = m_head.load(std::memory_order_relaxed);
        if (head - m_tail.load(std::memory_order_acquire) >= N) {
            // Only the writer counts: no read-modify-write on the cycle.
            m_dropped.store(m_dropped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return false;
        }
        m_slots[head & (N - 1)] = value;
        m_head.store(head + 1, std::memory_order_release);
        return true;
    }
    // Reader side.
    bool pop(T& value)
    {
        unsigned tail = m_tail.load(std::memory_order_relaxed);
        const unsigned mark = m_clearTo.load(std::memory_order_acquire);
        if (static_cast<int>(mark - tail) > 0) tail = mark;
        if (tail == m_head.load(std::memory_order_acquire)) {
            m_tail.store(tail, std::memory_order_release);
            return false;
        }
        value = m_slots[tail & (N - 1)];
        m_tail.store(tail + 1, std::memory_order_release);
        return true;
    }
    // Any thread: what is queued now is dropped at the reader's next turn.
    void clear() { m_clearTo.store(m_head.load(std::memory_order_acquire), std::memory_order_release); }
    // Any thread; the reader's view is exact.
    bool empty() const
    {
        const unsigned head = m_head.load(std::memory_order_acquire);
        const unsigned mark = m_clearTo.load(std::memory_order_acquire);
        return head == m_tail.load(std::memory_order_acquire) || head == mark;
    }
    unsigned long dropped() const { return m_dropped.load(std::memory_order_relaxed); }
    static constexpr unsigned capacity() { return N; }

private:
    T m_slots[N]{};
    std::atomic<unsigned> m_head{0};
    std::atomic<unsigned> m_tail{0};
    std::atomic<unsigned> m_clearTo{0};
    std::atomic<unsigned long> m_dropped{0};
};

// A correction of one channel as its speed profile: the sampled travel s(i) of control cycle
// i, accelerating, at constant speed, then decelerating; the cycle moves by s(i) - s(i - 1)
// along dir.
struct CompenProfile {
    double dir[3] = {0, 0, 0};
    double a = 0;  // mm/s²
    double vmax = 0;  // mm/s
    double dt = 0;  // s
    long long accSamples = 0;  // t = 0, dt, ... up to the acceleration time
    long long uniformSamples = 0;
    long long decSamples = 0;
    double accDistance = 0;  // s at the last acceleration sample
    double uniformDistance = 0;  // s at the last constant-speed sample (accDistance without one)
    long long count() const { return accSamples + uniformSamples + decSamples; }
    double distance(long long i) const;
};

// The profile of a correction of dev mm at acceleration a up to speed vmax, cycle dt; also
// the acceleration and constant-speed times. a, vmax and dt above 0.
CompenProfile planCompenProfile(double dev, double a, double vmax, double dt, double& accTime, double& uniformTime);

}  // namespace SeamSpace
