#pragma once
// Frames written from the wire layout alone, with zlib's crc32 as the reference CRC, so the
// tests never check the codec against itself.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pendanttest {

using Bytes = std::vector<uint8_t>;

inline uint32_t referenceCrc(const uint8_t* data, size_t length)
{
    return static_cast<uint32_t>(::crc32(::crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

inline Bytes frameBytes(uint16_t command, const std::string& data)
{
    Bytes out(data.size() + 10);
    out[0] = 0x4E;
    out[1] = 0x66;
    out[2] = static_cast<uint8_t>(data.size() >> 8);
    out[3] = static_cast<uint8_t>(data.size() & 0xFF);
    out[4] = static_cast<uint8_t>(command >> 8);
    out[5] = static_cast<uint8_t>(command & 0xFF);
    for (size_t i = 0; i < data.size(); ++i) out[6 + i] = static_cast<uint8_t>(data[i]);
    const uint32_t crc = referenceCrc(out.data() + 2, data.size() + 4);
    for (int i = 0; i < 4; ++i) out[6 + data.size() + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace pendanttest
