#pragma once
// A plain in-memory process image for the slave tests: typed pointers at any byte offset,
// as the master hands them out (no alignment promised), and little-endian byte views.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ectest {

class ProcessImage {
public:
    explicit ProcessImage(size_t size = 256) : m_bytes(size, 0) {}

    template <typename T>
    T* at(size_t offset)
    {
        return reinterpret_cast<T*>(m_bytes.data() + offset);
    }

    uint8_t byte(size_t offset) const { return m_bytes[offset]; }
    void setByte(size_t offset, uint8_t v) { m_bytes[offset] = v; }

    // Little-endian value of width bytes at offset.
    uint64_t value(size_t offset, size_t width) const
    {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(m_bytes[offset + i]) << (8 * i);
        return v;
    }
    void setValue(size_t offset, size_t width, uint64_t v)
    {
        for (size_t i = 0; i < width; ++i) m_bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace ectest
