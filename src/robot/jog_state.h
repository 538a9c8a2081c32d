#pragma once
// Per-robot state of a jog: the point buffers between the jog calculation and the bus cycle,
// and the flags of the hand-over between them. What the pendant's jog adds, for the whole
// process (the active flag per robot, the keep-alive and the release signal), is PendantJog
// (foundation/tasks/pendant_jog.h).
//
// The points travel through five buffers (one queue per jogged axis each): the calculation
// fills jogChunk and jogStopNext, the hand-over moves them on by swapping queue pointers per
// axis, the bus cycle reads jogOutput from the front and pulls jogStandby in when it runs
// dry. PointQueue is append-only, so every buffer keeps a read cursor per axis; a swap moves
// a queue together with its cursor.
//
// Pointer swaps happen on three threads (calculation, hand-over, bus cycle). Every swap and
// every read of a buffer's queue pointers by another side holds the swap guard: the tasks
// take it with lockSwap() (a few pointer swaps, never held across a wait), the bus cycle with
// tryLockSwap() and, when that fails, simply repeats its last target for that one cycle.
#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include "interpolation/axis_point_set.h"

// One jog buffer: queues by axis and the index of each queue's next unread point.
struct JogBuffer {
    AxisPointSet queues;
    std::vector<std::size_t> readPos;

    int axisCount() const { return static_cast<int>(queues.size()); }
    // Points of axis i not yet taken (0 for a missing axis).
    std::size_t remaining(int i) const
    {
        if (i < 0 || i >= axisCount() || !queues[static_cast<std::size_t>(i)]) return 0;
        const std::size_t n = queues[static_cast<std::size_t>(i)]->size();
        const std::size_t p = readPos[static_cast<std::size_t>(i)];
        return n > p ? n - p : 0;
    }
    // The rule of the cycle side: a buffer is empty when its first axis has nothing left.
    bool frontEmpty() const { return remaining(0) == 0; }
    // Next unread value of axis i, and moves the cursor past it; call only when remaining(i).
    double popFront(int i)
    {
        const std::size_t k = static_cast<std::size_t>(i);
        return queues[k]->at(readPos[k]++);
    }
    // Sized to total entries; each of the first n gets a new empty queue (the rest none).
    void renew(int total, int n)
    {
        queues.assign(static_cast<std::size_t>(total > 0 ? total : 0), nullptr);
        readPos.assign(queues.size(), 0);
        for (int i = 0; i < n && i < total; ++i) queues[static_cast<std::size_t>(i)] = std::make_shared<PointQueue>();
    }
    // Exchanges the queues (with their cursors) of the first n axes with other.
    void swapAxes(JogBuffer& other, int n)
    {
        for (int i = 0; i < n && i < axisCount() && i < other.axisCount(); ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            queues[k].swap(other.queues[k]);
            std::swap(readPos[k], other.readPos[k]);
        }
    }
};

struct JogState {
    JogBuffer jogOutput;  // being output by the cycle side
    JogBuffer jogStandby;  // next for the cycle side, pulled in when jogOutput runs empty
    JogBuffer jogChunk;  // newest chunk of the calculation
    JogBuffer jogStopNext;  // stop ramp computed with the newest chunk
    JogBuffer jogStopReady;  // stop ramp starting where the last handed-over chunk ends

    // Operator input, written by the pendant and the 3D mouse, read once per pass.
    std::vector<std::atomic<double>> jogCommand = std::vector<std::atomic<double>>(32);
    std::atomic<int> jogSpeedStage{10};  // percent 1..100
    std::atomic<int> microDotSpeed{0};  // >= 0 continuous; -1, -2, -3 inching steps

    // Hand-over flags.
    std::atomic<bool> comeon{false};
    std::atomic<int> JogSegIdx{0};
    std::atomic<int> jogChunkCount{0};
    std::atomic<bool> jogContinue{false};
    // A stop asked for while the jog runs (a mode change with the servo in error); the
    // hand-over ends the jog on it as on a release.
    std::atomic<bool> jogStopRequest{false};
    // Set when the calculation aborted the jog (a limit reached): no new pendant jog until
    // the operator has let go of the key or pressed the deadman again.
    std::atomic<bool> jogBlocked{false};
    // Set when the output of a continuous jog ran dry (the calculation fell behind the cycle)
    // and ended it with nobody asking: the pendant's key may still be held, and its next
    // repeat starts the jog again, as the press did.
    std::atomic<bool> ranDry{false};
    std::atomic<bool> jogFinishing{false};
    std::atomic<int> jogHandoverCount{0};
    std::atomic<bool> jogDone{false};
    std::atomic<bool> manEndSeen{false};
    // Jog of the external axes (set by the jog task before it starts the calculation).
    std::atomic<bool> jogSync{false};
    // Hand-over tasks started and not yet returned.
    std::atomic<int> handoverTasks{0};

    // Swap guard of the five buffers (see the file comment).
    void lockSwap()
    {
        while (m_swapBusy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    }
    bool tryLockSwap() { return !m_swapBusy.exchange(true, std::memory_order_acquire); }
    void unlockSwap() { m_swapBusy.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_swapBusy{false};
};

// Holds the swap guard for a scope (task side).
class JogSwapGuard {
public:
    explicit JogSwapGuard(JogState& s) : m_s(s) { m_s.lockSwap(); }
    ~JogSwapGuard() { m_s.unlockSwap(); }
    JogSwapGuard(const JogSwapGuard&) = delete;
    JogSwapGuard& operator=(const JogSwapGuard&) = delete;

private:
    JogState& m_s;
};
