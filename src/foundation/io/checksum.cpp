#include "foundation/io/checksum.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// ---- CRC-16/MODBUS: reflected 0x8005 (0xA001), initial 0xFFFF ----

struct Crc16Table {
    uint16_t t[256];
    constexpr Crc16Table() : t()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            t[i] = c;
        }
    }
};
constexpr Crc16Table kCrc16;

uint16_t crc16Standard(const void* data, uint16_t length)
{
    uint16_t crc = 0xFFFF;
    if (!data) return crc;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint16_t i = 0; i < length; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16.t[(crc ^ p[i]) & 0xFF]);
    return crc;
}

// ---- CRC-32: reflected 0x04C11DB7 (0xEDB88320), table slicing ----

// Table s gives the CRC contribution of a byte followed by s zero bytes, so 16 bytes are
// folded in per step with independent lookups.
struct Crc32Tables {
    uint32_t t[16][256];
    constexpr Crc32Tables() : t()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[0][i] = c;
        }
        for (int s = 1; s < 16; ++s)
            for (int i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
constexpr Crc32Tables kCrc32;

inline uint64_t loadLe64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint32_t loadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t step8(uint32_t crc, const uint8_t* p)
{
    const auto& t = kCrc32.t;
    const uint64_t v = loadLe64(p) ^ crc;
    return t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^ t[4][(v >> 24) & 0xFF] ^
           t[3][(v >> 32) & 0xFF] ^ t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56];
}

// Product of two polynomials modulo the CRC polynomial, reflected (bit 31 is x^0).
uint32_t multModP(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m; m >>= 1) {
        if (a & m) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// The raw CRC register moved on over len zero bytes: crc × x^(8 len).
uint32_t shiftZeros(uint32_t crc, std::size_t len)
{
    uint32_t power = 1u << 23;  // x^8
    uint32_t factor = 1u << 31;  // x^0
    for (; len; len >>= 1) {
        if (len & 1) factor = multModP(power, factor);
        power = multModP(power, power);
    }
    return multModP(factor, crc);
}

// Raw register over n bytes, 16 at a time with one lookup per byte.
uint32_t crc32Raw(uint32_t crc, const uint8_t* p, std::size_t n)
{
    const auto& t = kCrc32.t;
    while (n >= 16) {
        const uint64_t lo = loadLe64(p) ^ crc;
        const uint64_t hi = loadLe64(p + 8);
        crc = t[15][lo & 0xFF] ^ t[14][(lo >> 8) & 0xFF] ^ t[13][(lo >> 16) & 0xFF] ^ t[12][(lo >> 24) & 0xFF] ^
              t[11][(lo >> 32) & 0xFF] ^ t[10][(lo >> 40) & 0xFF] ^ t[9][(lo >> 48) & 0xFF] ^ t[8][lo >> 56] ^
              t[7][hi & 0xFF] ^ t[6][(hi >> 8) & 0xFF] ^ t[5][(hi >> 16) & 0xFF] ^ t[4][(hi >> 24) & 0xFF] ^
              t[3][(hi >> 32) & 0xFF] ^ t[2][(hi >> 40) & 0xFF] ^ t[1][(hi >> 48) & 0xFF] ^ t[0][hi >> 56];
        p += 16;
        n -= 16;
    }
    while (n--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

}  // namespace

uint16_t crc16Modbus(const void* data, uint16_t length) { return crc16Standard(data, length); }

uint16_t crc16ModbusHiFirst(const void* data, uint16_t length)
{
    const uint16_t crc = crc16Standard(data, length);
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}

uint32_t crc32(const void* data, int length)
{
    if (length < 1 || !data) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t n = static_cast<std::size_t>(length);
    uint32_t crc = 0xFFFFFFFFu;
    // Long inputs: three interleaved lanes keep three independent lookup chains in flight;
    // the CRC is linear, so the lane registers are joined by shifting over the lane length.
    if (n >= 3072) {
        const std::size_t lane = (n / 3) & ~static_cast<std::size_t>(7);
        const uint8_t* a = p;
        const uint8_t* b = p + lane;
        const uint8_t* c = p + 2 * lane;
        uint32_t ca = crc, cb = 0, cc = 0;
        for (std::size_t i = 0; i < lane; i += 8) {
            ca = step8(ca, a + i);
            cb = step8(cb, b + i);
            cc = step8(cc, c + i);
        }
        crc = shiftZeros(shiftZeros(ca, lane) ^ cb, lane) ^ cc;
        p += 3 * lane;
        n -= 3 * lane;
    }
    return crc32Raw(crc, p, n) ^ 0xFFFFFFFFu;
}

// ---- MD5 (RFC 1321) ----

namespace {

inline uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

constexpr uint32_t kMd5K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kMd5Shift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                               14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                               4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

}  // namespace

Md5::Md5() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

Md5::Md5(const std::string& text) : Md5() { update(text.data(), text.size()); }

Md5::Md5(const void* data, std::size_t length) : Md5() { update(data, length); }

void Md5::transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLe32(block + 4 * i);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) & 15;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        const uint32_t next = b + rotl(a + f + kMd5K[i] + x[g], kMd5Shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
}

void Md5::update(const void* data, std::size_t length)
{
    if (m_finalized || !data || length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    std::size_t used = (m_count[0] >> 3) & 63;
    const uint64_t bits = (static_cast<uint64_t>(m_count[1]) << 32 | m_count[0]) + (static_cast<uint64_t>(length) << 3);
    m_count[0] = static_cast<uint32_t>(bits);
    m_count[1] = static_cast<uint32_t>(bits >> 32);
    if (used) {
        const std::size_t take = std::min<std::size_t>(64 - used, length);
        std::memcpy(m_buffer + used, p, take);
        used += take;
        p += take;
        length -= take;
        if (used < 64) return;
        transform(m_buffer);
    }
    for (; length >= 64; p += 64, length -= 64) transform(p);
    std::memcpy(m_buffer, p, length);
}

void Md5::finalize()
{
    uint8_t lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = static_cast<uint8_t>(m_count[0] >> (8 * i));
        lengthBytes[4 + i] = static_cast<uint8_t>(m_count[1] >> (8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    const std::size_t used = (m_count[0] >> 3) & 63;
    update(kPadding, used < 56 ? 56 - used : 120 - used);
    update(lengthBytes, 8);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) m_digest[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (8 * k));
    m_finalized = true;
}

std::string Md5::hexDigest()
{
    if (!m_finalized) finalize();
    static const char kHex[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kHex[m_digest[i] >> 4];
        text[2 * i + 1] = kHex[m_digest[i] & 15];
    }
    return text;
}

std::string getFileMd5(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return {};
    Md5 md5;
    // Non-blocking open: a FIFO must not hang the caller. Only the size known at the start is
    // read, in blocks rather than one allocation of the whole file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat fst;
        off_t left = ::fstat(fd, &fst) == 0 ? fst.st_size : 0;
        // On the heap: a block this size is the whole stack of a small task.
        std::vector<uint8_t> block(65536);
        while (left > 0) {
            const std::size_t want =
                left < static_cast<off_t>(block.size()) ? static_cast<std::size_t>(left) : block.size();
            const ssize_t n = ::read(fd, block.data(), want);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            md5.update(block.data(), static_cast<std::size_t>(n));
            left -= n;
        }
        ::close(fd);
    }
    return md5.hexDigest();
}

// ---- UTF-8 to UTF-16LE ----

int utf8ToUtf16(const char* text, uint8_t* dest, std::size_t destSize)
{
    if (!text || !dest) return -1;
    const std::size_t length = std::strlen(text);
    if (destSize < 2 * length + 2) return -1;
    std::memset(dest, 0, 2 * length);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    auto isCont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
    int written = 0;
    std::size_t i = 0;
    while (i < length) {
        const uint8_t b = s[i];
        uint32_t unit;
        if (b < 0x80) {
            unit = b;
            i += 1;
        } else if ((b & 0xE0) == 0xC0 && isCont(s[i + 1])) {
            unit = (b & 0x1Fu) << 6 | (s[i + 1] & 0x3Fu);
            i += 2;
        } else if ((b & 0xF0) == 0xE0 && isCont(s[i + 1]) && isCont(s[i + 2])) {
            unit = (b & 0x0Fu) << 12 | (s[i + 1] & 0x3Fu) << 6 | (s[i + 2] & 0x3Fu);
            i += 3;
        } else {
            return -1;
        }
        dest[written++] = static_cast<uint8_t>(unit & 0xFF);
        dest[written++] = static_cast<uint8_t>(unit >> 8);
    }
    dest[written] = 0;
    dest[written + 1] = 0;
    return written;
}
