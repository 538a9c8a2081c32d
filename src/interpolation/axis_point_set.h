#pragma once
// The per-axis point queues of a plan: one value per axis and control cycle, robot axes
// first. Planners append to them, the motion-segment ring and the bus cycle take them over.
//
// A queue has one writer (the planner) and may be read by the bus cycle while it grows: the
// writer publishes its length with release order after storing the points, and stored
// points never move (fixed-size chunks reached through a two-level directory), so a reader
// that stays below the length it loaded sees complete values. Shrinking keeps the chunks,
// so a reader that is a little behind a truncation never touches freed memory.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

class PointQueue {
public:
    static constexpr std::size_t CHUNK_BITS = 10;
    static constexpr std::size_t CHUNK_SIZE = std::size_t(1) << CHUNK_BITS;
    static constexpr std::size_t DIR_BITS = 9;
    static constexpr std::size_t DIR_SIZE = std::size_t(1) << DIR_BITS;
    static constexpr std::size_t TOP_SIZE = 64;
    static constexpr std::size_t MAX_POINTS = TOP_SIZE * DIR_SIZE * CHUNK_SIZE;

    PointQueue() = default;
    ~PointQueue();
    PointQueue(const PointQueue&) = delete;
    PointQueue& operator=(const PointQueue&) = delete;

    // Reader side: the published length, and point i below it.
    std::size_t size() const { return m_size.load(std::memory_order_acquire); }
    bool empty() const { return size() == 0; }
    double at(std::size_t i) const { return cell(i).load(std::memory_order_relaxed); }
    double operator[](std::size_t i) const { return at(i); }
    double front() const { return at(0); }
    double back() const { return at(size() - 1); }

    // Replaces point i below the length (the cycle's corrections of the point it outputs).
    void set(std::size_t i, double value) { cell(i).store(value, std::memory_order_relaxed); }
    // Writer side. push_back fails (false) only at MAX_POINTS or when memory runs out.
    bool push_back(double value);
    void pop_back();
    // Length to n (n not above the current length); chunks stay allocated.
    void truncate(std::size_t n);
    void clear() { truncate(0); }
    // Drops the first k points, moving the rest to the front. Only for a queue whose points no
    // reader is reading at the time (its length may be read).
    void dropFront(std::size_t k);
    // Makes this queue a copy of from's points from first on, reusing its chunks. Only for a
    // queue no reader reads.
    bool assign(const PointQueue& from, std::size_t first = 0);

private:
    using Cell = std::atomic<double>;
    // Left uninitialised when allocated: a cell is stored before the length that covers it
    // is published, and zeroing every new chunk cost the planners more than the points.
    struct Chunk {
        Cell cells[CHUNK_SIZE];
    };
    struct Directory {
        Chunk* chunks[DIR_SIZE] = {};
    };

    Cell& cell(std::size_t i) const
    {
        Directory* dir = m_top[i >> (CHUNK_BITS + DIR_BITS)];
        return dir->chunks[(i >> CHUNK_BITS) & (DIR_SIZE - 1)]->cells[i & (CHUNK_SIZE - 1)];
    }

    // Allocates chunks until n points fit.
    bool reserve(std::size_t n);

    Directory* m_top[TOP_SIZE] = {};
    std::size_t m_capacity = 0;  // writer only: points covered by allocated chunks
    std::atomic<std::size_t> m_size{0};
};

using PointQueuePtr = std::shared_ptr<PointQueue>;
// What every planner fills: one queue per axis in the model's axis order.
using AxisPointSet = std::vector<PointQueuePtr>;

// n new empty queues into set; the queues it held are released, not cleared, so a consumer
// still holding one keeps its points.
void resetPointSet(AxisPointSet& set, int n);
// True when set has a queue for each of the first n axes.
bool hasQueues(const AxisPointSet& set, int n);
// to becomes a copy of from's points from first on, queue by queue. Queues of to that only to
// holds are refilled in place (their chunks are kept); the others are replaced. False when
// memory runs out.
bool copyPointSet(const AxisPointSet& from, AxisPointSet& to, std::size_t first = 0);

// One planned motion: one queue per axis, robot axes first, then external axes for a
// synchronised move. All queues have the same length; the first one's is the segment's.
struct MotionSegment {
    AxisPointSet queues;

    // n new empty queues (the old ones are released).
    void reset(int n);
    int axisCount() const { return static_cast<int>(queues.size()); }
    // Length of the first queue; 0 without queues.
    std::size_t length() const { return queues.empty() ? 0 : queues[0]->size(); }
    // The shortest queue: what a reader may take while the segment still grows.
    std::size_t readableLength() const;
    void swap(MotionSegment& other) { queues.swap(other.queues); }
};
