/*
 * Stores planned axis values in queues that grow by fixed chunks, and handles sets of such queues,
 * one per axis. Appending fills a cell first and publishes the new length afterwards; shrinking
 * only lowers the length, so the allocated chunks serve later points. The set functions replace or
 * refill whole queues, depending on who else still holds them.
 */
#include "interpolation/axis_point_set.h"

#include <new>

PointQueue::~PointQueue()
{
    for (Directory* dir : m_top) {
        if (!dir) continue;
        for (Chunk* chunk : dir->chunks) delete chunk;
        delete dir;
    }
}

bool PointQueue::push_back(double value)
{
    const std::size_t n = m_size.load(std::memory_order_relaxed);
    if (n >= MAX_POINTS) return false;
    // Capacity grows by whole chunks, so n equals it here: n = 1024 needs chunk 1 of directory 0,
    // n = 524288 chunk 0 of directory 1. A failed allocation leaves the capacity unchanged, so a
    // later call can try again.
    if (n >= m_capacity) {
        const std::size_t top = n >> (CHUNK_BITS + DIR_BITS);
        if (!m_top[top]) {
            m_top[top] = new (std::nothrow) Directory();
            if (!m_top[top]) return false;
        }
        Chunk*& chunk = m_top[top]->chunks[(n >> CHUNK_BITS) & (DIR_SIZE - 1)];
        chunk = new (std::nothrow) Chunk;
        if (!chunk) return false;
        m_capacity += CHUNK_SIZE;
    }
    cell(n).store(value, std::memory_order_relaxed);
    m_size.store(n + 1, std::memory_order_release);
    return true;
}

bool PointQueue::reserve(std::size_t n)
{
    if (n > MAX_POINTS) return false;
    while (m_capacity < n) {
        const std::size_t top = m_capacity >> (CHUNK_BITS + DIR_BITS);
        if (!m_top[top]) {
            m_top[top] = new (std::nothrow) Directory();
            if (!m_top[top]) return false;
        }
        Chunk*& chunk = m_top[top]->chunks[(m_capacity >> CHUNK_BITS) & (DIR_SIZE - 1)];
        // Chunks a truncation left allocated are used again.
        if (!chunk) chunk = new (std::nothrow) Chunk;
        if (!chunk) return false;
        m_capacity += CHUNK_SIZE;
    }
    return true;
}

bool PointQueue::assign(const PointQueue& from, std::size_t first)
{
    const std::size_t total = from.size();
    const std::size_t n = first < total ? total - first : 0;
    // On failure the old length and points are still in place, because reserving only adds chunks.
    if (!reserve(n)) return false;
    for (std::size_t i = 0; i < n; ++i) cell(i).store(from.at(first + i), std::memory_order_relaxed);
    m_size.store(n, std::memory_order_release);
    return true;
}

void PointQueue::pop_back()
{
    const std::size_t n = m_size.load(std::memory_order_relaxed);
    if (n > 0) m_size.store(n - 1, std::memory_order_release);
}

void PointQueue::truncate(std::size_t n)
{
    if (n < m_size.load(std::memory_order_relaxed)) m_size.store(n, std::memory_order_release);
}

void resetPointSet(AxisPointSet& set, int n)
{
    AxisPointSet fresh;
    fresh.reserve(n > 0 ? static_cast<std::size_t>(n) : 0);
    for (int i = 0; i < n; ++i) fresh.push_back(std::make_shared<PointQueue>());
    // The swap comes last, so set keeps its old queues if an allocation throws; they are released
    // when fresh goes out of scope.
    set.swap(fresh);
}

bool hasQueues(const AxisPointSet& set, int n)
{
    if (n < 0 || set.size() < static_cast<std::size_t>(n)) return false;
    for (int i = 0; i < n; ++i)
        if (!set[static_cast<std::size_t>(i)]) return false;
    return true;
}

bool copyPointSet(const AxisPointSet& from, AxisPointSet& to, std::size_t first)
{
    to.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) {
        // A queue someone else holds must not change under its reader, so it is replaced instead
        // of refilled.
        if (!to[i] || to[i].use_count() != 1) to[i] = std::make_shared<PointQueue>();
        if (!from[i]) {
            to[i]->clear();
            continue;
        }
        if (!to[i]->assign(*from[i], first)) return false;
    }
    return true;
}

void MotionSegment::reset(int n) { resetPointSet(queues, n); }

std::size_t MotionSegment::readableLength() const
{
    if (queues.empty()) return 0;
    std::size_t n = queues[0]->size();
    // Axes are appended one after another, so lengths of 10, 10 and 9 mean only 9 complete points.
    for (std::size_t i = 1; i < queues.size(); ++i) {
        const std::size_t m = queues[i]->size();
        if (m < n) n = m;
    }
    return n;
}

void PointQueue::dropFront(std::size_t k)
{
    const std::size_t n = size();
    if (k >= n) {
        truncate(0);
        return;
    }
    // Ascending order reads each source before it is overwritten: with n = 5 and k = 3, points 3
    // and 4 move to 0 and 1.
    for (std::size_t i = 0; i + k < n; ++i)
        cell(i).store(cell(i + k).load(std::memory_order_relaxed), std::memory_order_relaxed);
    truncate(n - k);
}
