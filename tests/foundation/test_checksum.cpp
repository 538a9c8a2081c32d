/*
 * Checks the CRC functions, the MD5 class, the file digest and the UTF-8 to UTF-16 converter
 * against known vectors, zlib, the md5sum tool and hand-worked bytes. Random inputs use fixed
 * seeds, so a failure repeats with the same data. Besides correct results, the tests pin what bad
 * input gives, which differs by function: 0xFFFF, 0, the digest of no data, an empty string or -1.
 */
#include "foundation/io/checksum.h"

#include <sys/stat.h>
#include <zlib.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

// The array also holds a terminating zero, so callers pass 9 rather than its size of 10.
const char kCheck[] = "123456789";

}  // namespace

TEST(Crc16Modbus, PublishedCheckValueInBothForms)
{
    EXPECT_EQ(crc16Modbus(kCheck, 9), 0x4B37);
    // The same CRC with its two bytes swapped: 4B 37 becomes 37 4B.
    EXPECT_EQ(crc16ModbusHiFirst(kCheck, 9), 0x374B);
}

TEST(Crc16Modbus, ReadHoldingRegisterRequestGivesTheWireBytes)
{
    // Station 1, function 3, start address 0, one register.
    const auto req = bytes({0x01, 0x03, 0x00, 0x00, 0x00, 0x01});
    const uint16_t standard = crc16Modbus(req.data(), 6);
    const uint16_t hiFirst = crc16ModbusHiFirst(req.data(), 6);
    EXPECT_EQ(standard, 0x0A84);
    EXPECT_EQ(hiFirst, 0x840A);
    // Low byte first for the standard form, high byte first for the other: same wire bytes 84 0A.
    EXPECT_EQ(standard & 0xFF, 0x84);
    EXPECT_EQ(hiFirst >> 8, 0x84);
}

TEST(Crc16Modbus, NoBytesOrNoBufferGivesTheInitialValue)
{
    // The start value comes back untouched, and as both its bytes are FF the two forms agree here.
    EXPECT_EQ(crc16Modbus(kCheck, 0), 0xFFFF);
    EXPECT_EQ(crc16ModbusHiFirst(kCheck, 0), 0xFFFF);
    EXPECT_EQ(crc16Modbus(nullptr, 10), 0xFFFF);
    EXPECT_EQ(crc16ModbusHiFirst(nullptr, 10), 0xFFFF);
}

TEST(Crc32, PublishedCheckValue) { EXPECT_EQ(crc32(kCheck, 9), 0xCBF43926u); }

TEST(Crc32, LengthBelowOneOrNoBufferGivesZero)
{
    EXPECT_EQ(crc32(kCheck, 0), 0u);
    // The length is signed; a negative one must not turn into a huge unsigned count.
    EXPECT_EQ(crc32(kCheck, -5), 0u);
    EXPECT_EQ(crc32(nullptr, 100), 0u);
}

TEST(Crc32, MatchesZlibForEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    // The spare 64 bytes cover the worst case: offset 7 plus the longest length ends 12 bytes past
    // 1 MiB.
    std::vector<uint8_t> data((1 << 20) + 64);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Lengths around the 8- and 16-byte blocks and the three-lane split of long inputs, at
    // every start offset modulo 8.
    for (int offset = 0; offset < 8; ++offset) {
        for (int len : {1,  2,    7,    8,    9,    15,   16,   17,   31,    33,    63,           64,
                        65, 1000, 3071, 3072, 3073, 3095, 3096, 4096, 10007, 65536, (1 << 20) + 5}) {
            const uint8_t* p = data.data() + offset;
            // The three-argument call selects zlib's function, while the two-argument one below is
            // the code being tested.
            const uint32_t ref = static_cast<uint32_t>(::crc32(0L, p, static_cast<uInt>(len)));
            ASSERT_EQ(crc32(p, len), ref) << "offset " << offset << " length " << len;
        }
    }
}

TEST(Crc32, PendantFramesCarryTheirChecksum)
{
    // CRC-32 over length, command and data (offsets 2 .. 5+L), stored big-endian at the end.
    const std::vector<std::vector<uint8_t>> frames = {
        bytes({0x4E, 0x66, 0x00, 0x00, 0x72, 0x78, 0x62, 0x93, 0x3D, 0x66}),
        bytes({0x4E, 0x66, 0x00, 0x0E, 0x23, 0x03, 0x7B, 0x22, 0x64, 0x65, 0x61, 0x64,
               0x6D, 0x61, 0x6E, 0x22, 0x3A, 0x30, 0x7D, 0x0A, 0x64, 0xD4, 0xC5, 0x55}),
    };
    for (const auto& f : frames) {
        // Two leading bytes and the four of the checksum are left out. The first frame has 10
        // bytes, so 4 are covered; the second has 24, so 18 are: length, command and 14 data
        // bytes.
        const int covered = static_cast<int>(f.size()) - 6;
        const size_t end = f.size();
        // Widened before the shift, because as a plain int a top byte of 0x80 or more would be
        // moved into the sign bit.
        const uint32_t stored =
            static_cast<uint32_t>(f[end - 4]) << 24 | f[end - 3] << 16 | f[end - 2] << 8 | f[end - 1];
        EXPECT_EQ(crc32(f.data() + 2, covered), stored);
    }
}

TEST(Md5, Rfc1321TestSuite)
{
    // MD5 appends at least 9 bytes and works in 64-byte blocks. The 62-character text therefore
    // spills into a second block through padding alone, the 80-character one through its own
    // length.
    const struct {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5(std::string(c.text)).hexDigest(), c.digest) << '"' << c.text << '"';
}

TEST(Md5, PiecewiseInputGivesTheSameDigestAsOneBlock)
{
    std::string text(1000, '\0');
    // The byte pattern repeats only after 256 positions, so neighbouring 64-byte blocks differ and
    // a mix-up would change the digest.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 31);
    const std::string whole = Md5(text.data(), text.size()).hexDigest();
    // Steps sit around 56, where the length field of a last block starts, and 64, the block size.
    // The final piece may be shorter: steps of 65 end with 25 bytes.
    for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
        Md5 md5;
        for (size_t pos = 0; pos < text.size(); pos += step)
            md5.update(text.data() + pos, std::min(step, text.size() - pos));
        EXPECT_EQ(md5.hexDigest(), whole) << "step " << step;
    }
}

TEST(Md5, DigestIsFixedOnceTaken)
{
    Md5 md5(std::string("abc"));
    const std::string first = md5.hexDigest();
    // Taking the digest closes the calculation, so input that arrives afterwards is ignored.
    md5.update("more", 4);
    EXPECT_EQ(md5.hexDigest(), first);
    // A null buffer counts as no data whatever length is given, hence the digest of the empty
    // text.
    Md5 none(nullptr, 10);
    EXPECT_EQ(none.hexDigest(), "d41d8cd98f00b204e9800998ecf8427e");
}

namespace {
// Gives the first 32 characters the tool prints, which are the digest; the file name follows them.
// If the tool cannot run the text is shorter, which the caller checks.
std::string md5sumOf(const std::string& path)
{
    const std::string cmd = "md5sum '" + path + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    const size_t n = std::fread(buf, 1, 32, p);
    ::pclose(p);
    return std::string(buf, n);
}
}  // namespace

TEST(GetFileMd5, MatchesMd5sumAcrossBlockBoundaries)
{
    testsupport::TempDir dir;
    std::mt19937 rng(42);
    // 55 bytes is the most that fits one block with padding (55 + 1 + 8 = 64), and 56 needs a
    // second. The larger sizes reach far beyond single blocks, the last by one odd byte over 1
    // MiB.
    for (size_t size :
         {size_t(0), size_t(1), size_t(55), size_t(56), size_t(64), size_t(65536), size_t(1024 * 1024 + 1)}) {
        std::string content(size, '\0');
        for (auto& c : content) c = static_cast<char>(rng());
        const std::string path = dir.file("f" + std::to_string(size));
        ASSERT_TRUE(testsupport::writeFile(path, content));
        const std::string expected = md5sumOf(path);
        ASSERT_EQ(expected.size(), 32u) << "md5sum did not run";
        EXPECT_EQ(getFileMd5(path), expected) << size << " bytes";
    }
}

TEST(GetFileMd5, MissingPathGivesEmptyTextUnreadableGivesDigestOfNothing)
{
    testsupport::TempDir dir;
    // Empty text means there is no such path, which keeps it apart from a path that exists but
    // yields no data.
    EXPECT_EQ(getFileMd5(dir.file("missing")), "");
    EXPECT_EQ(getFileMd5(""), "");
    // A directory exists but reads nothing; a FIFO without writer must not block.
    EXPECT_EQ(getFileMd5(dir.path()), "d41d8cd98f00b204e9800998ecf8427e");
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(getFileMd5(fifo), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Utf8ToUtf16, ConvertsOneToThreeByteSequences)
{
    // The result counts bytes without the terminator, and units are stored low byte first. E4 B8
    // AD carries the bits 4, 38 and 2D, which join to 4E2D and are stored as 2D 4E.
    const struct {
        const char* text;
        int result;
        std::vector<uint8_t> out;  // bytes before the two terminating zeros
    } cases[] = {
        {"", 0, {}},
        {"A", 2, {0x41, 0x00}},
        {"\xC3\xA9", 2, {0xE9, 0x00}},
        {"\xE4\xB8\xAD", 2, {0x2D, 0x4E}},
        {"a\xC3\xA9\xE4\xB8\xAD", 6, {0x61, 0x00, 0xE9, 0x00, 0x2D, 0x4E}},
    };
    for (const auto& c : cases) {
        uint8_t dest[64];
        // Filled with a non-zero byte, so the terminating zeros checked below must have been
        // written by the call.
        std::memset(dest, 0xAA, sizeof dest);
        ASSERT_EQ(utf8ToUtf16(c.text, dest, sizeof dest), c.result) << c.text;
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(dest[i], c.out[i]) << c.text << " byte " << i;
        EXPECT_EQ(dest[c.out.size()], 0);
        EXPECT_EQ(dest[c.out.size() + 1], 0);
    }
}

TEST(Utf8ToUtf16, MalformedOrFourByteSequencesFail)
{
    // Four-byte sequences stand for code points above U+FFFF, which would need two UTF-16 units;
    // they get the same -1 as broken text.
    const char* bad[] = {
        "\xF0\x9F\x98\x80",  // four-byte sequence
        "\x80",  // continuation without lead
        "\xC3",  // lead at the end of the text
        "\xC3\x41",  // lead without continuation
        "\xE4\xB8",  // three-byte lead, one continuation
        "\xE4\x41\xAD",
        "\xFF",
    };
    for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
        uint8_t dest[32];
        EXPECT_EQ(utf8ToUtf16(bad[i], dest, sizeof dest), -1) << "case " << i;
    }
    // Units before the fault stay in the buffer.
    uint8_t dest[32];
    std::memset(dest, 0xAA, sizeof dest);
    EXPECT_EQ(utf8ToUtf16("ab\x80", dest, sizeof dest), -1);
    // Each ASCII letter takes two bytes, so the second one starts at index 2.
    EXPECT_EQ(dest[0], 'a');
    EXPECT_EQ(dest[2], 'b');
}

TEST(Utf8ToUtf16, RefusesMissingOrShortBuffers)
{
    uint8_t dest[6];
    EXPECT_EQ(utf8ToUtf16(nullptr, dest, sizeof dest), -1);
    EXPECT_EQ(utf8ToUtf16("ab", nullptr, 100), -1);
    EXPECT_EQ(utf8ToUtf16("abc", dest, sizeof dest), -1);  // needs 8 bytes
    // An exact fit is accepted: two units and the terminator fill all 6 bytes, and the 4 returned
    // leaves the terminator out.
    EXPECT_EQ(utf8ToUtf16("ab", dest, sizeof dest), 4);
}
