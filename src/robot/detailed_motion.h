/*
 * Three indices move over one ring: each write advances the write index and the oldest readable
 * index, and pushes the read index out of the reserve if it has fallen in. A read starts at the
 * read index and stops at the write index. The indices are plain ints, so the caller must keep
 * writes, reads and flushes from overlapping.
 */
#pragma once
// Cyclic buffer in which the writer has priority: it never waits and overwrites the oldest
// records; a reserve of slots ahead of the writer is never readable, so a reader never
// takes a slot being rewritten.
#include <algorithm>
#include <vector>

template <typename T>
class CycleBufferWritePriority {
public:
    CycleBufferWritePriority(int maxRead, int reserve)
        : m_reserve(reserve),
          m_maxRead(maxRead),
          m_capacity(maxRead + reserve),
          m_buffer(static_cast<size_t>(maxRead + reserve))
    {}
    virtual ~CycleBufferWritePriority() = default;

    void write(const T& record)
    {
        if (m_write == m_capacity) {
            m_buffer[0] = record;
            m_write = 1;
        } else {
            m_buffer[static_cast<size_t>(m_write)] = record;
            ++m_write;
        }
        const int space = m_capacity - m_write;
        // This is m_write + m_reserve wrapped at the capacity. With 1000 readable and 32 reserved,
        // m_write 500 gives 532, and m_write 1010 leaves a space of 22 and gives 10.
        m_oldest = m_reserve < space ? m_write + m_reserve : m_reserve - space;
        const int r = m_read, w = m_write, o = m_oldest;
        if (w < r && w >= o)
            m_read = o;
        else if (w >= r && w < o)
            m_read = r;
        else
            m_read = std::max(r, o);
    }

    int read(T* dest, int count)
    {
        // A null dest still advances the read index, which flush() relies on.
        if (count < 0) return 0;
        const int m = std::min(m_maxRead, count);
        int s = start();
        const int w = m_write;
        int k = 0;
        if (w >= s) {
            k = std::min(m, w - s);
            if (dest != nullptr) std::copy_n(m_buffer.begin() + s, k, dest);
            m_read = s + k;
            return k;
        }
        while (k < m && s < m_capacity) {
            if (dest != nullptr) dest[k] = m_buffer[static_cast<size_t>(s)];
            ++k;
            ++s;
        }
        // A read that stopped exactly at the end continues at slot 0.
        if (s == m_capacity) s = 0;
        while (k < m && s < w) {
            if (dest != nullptr) dest[k] = m_buffer[static_cast<size_t>(s)];
            ++k;
            ++s;
        }
        m_read = s;
        return k;
    }

    // No more than m_maxRead records are ever readable, so one read skips them all.
    void flush() { (void)read(nullptr, std::min(m_capacity, m_maxRead)); }

private:
    int start() const
    {
        const int r = m_read, o = m_oldest, w = m_write;
        if (w < r) return w >= o ? o : std::max(r, o);
        return w >= o ? std::max(r, o) : r;
    }

    int m_reserve;
    int m_maxRead;
    int m_capacity;
    std::vector<T> m_buffer;
    int m_read = 0;
    int m_oldest = 0;
    int m_write = 0;
};
