#pragma once
// A fixed ring of small records that any number of threads may fill and empty without a lock
// and without allocating: each slot carries a sequence number that tells a writer it is free
// and a reader that it holds a record. A full ring refuses the record.
#include <array>
#include <atomic>
#include <cstddef>

template <class T, size_t N>
class BoundedRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "the ring size is a power of two");

public:
    BoundedRing()
    {
        for (size_t i = 0; i < N; ++i) m_slots[i].seq.store(i, std::memory_order_relaxed);
    }
    BoundedRing(const BoundedRing&) = delete;
    BoundedRing& operator=(const BoundedRing&) = delete;

    bool push(const T& value)
    {
        size_t pos = m_tail.load(std::memory_order_relaxed);
        for (;;) {
            Slot& s = m_slots[pos & (N - 1)];
            const size_t seq = s.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos);
            if (diff == 0) {
                if (m_tail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    s.value = value;
                    s.seq.store(pos + 1, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = m_tail.load(std::memory_order_relaxed);
            }
        }
    }

    bool pop(T& out)
    {
        size_t pos = m_head.load(std::memory_order_relaxed);
        for (;;) {
            Slot& s = m_slots[pos & (N - 1)];
            const size_t seq = s.seq.load(std::memory_order_acquire);
            const auto diff = static_cast<std::ptrdiff_t>(seq) - static_cast<std::ptrdiff_t>(pos + 1);
            if (diff == 0) {
                if (m_head.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
                    out = s.value;
                    s.seq.store(pos + N, std::memory_order_release);
                    return true;
                }
            } else if (diff < 0) {
                return false;
            } else {
                pos = m_head.load(std::memory_order_relaxed);
            }
        }
    }

    // Records in the ring at this moment (approximate while others push or pop).
    size_t size() const
    {
        const size_t tail = m_tail.load(std::memory_order_acquire);
        const size_t head = m_head.load(std::memory_order_acquire);
        return tail > head ? tail - head : 0;
    }

private:
    struct Slot {
        std::atomic<size_t> seq{0};
        T value{};
    };
    std::array<Slot, N> m_slots;
    alignas(64) std::atomic<size_t> m_tail{0};
    alignas(64) std::atomic<size_t> m_head{0};
};
