#include "pendant/cmd_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/io/cycle_buffer.h"
#include "frame_bytes.h"

using pendanttest::Bytes;
using pendanttest::concat;
using pendanttest::frameBytes;

namespace {

Bytes packed(int command, const std::string& data)
{
    CmdData record;
    record.PackData(command, static_cast<uint16_t>(data.size()), data.empty() ? nullptr : data.data());
    return Bytes(record.frame, record.frame + record.frameLength);
}

void feed(CycleBuffer& buffer, const Bytes& bytes)
{
    ASSERT_EQ(buffer.write(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
}

TEST(FrameCodec, BuildsTheTwoReferenceFramesByteForByte)
{
    EXPECT_EQ(packed(0x7278, ""), (Bytes{0x4E, 0x66, 0x00, 0x00, 0x72, 0x78, 0x62, 0x93, 0x3D, 0x66}));
    EXPECT_EQ(packed(0x2303, "{\"deadman\":0}\n"),
              (Bytes{0x4E, 0x66, 0x00, 0x0E, 0x23, 0x03, 0x7B, 0x22, 0x64, 0x65, 0x61, 0x64,
                     0x6D, 0x61, 0x6E, 0x22, 0x3A, 0x30, 0x7D, 0x0A, 0x64, 0xD4, 0xC5, 0x55}));
}

TEST(FrameCodec, BuildMatchesTheWireLayoutAndKeepsOnlyTheLowCommandBits)
{
    const std::string data(300, 'x');
    EXPECT_EQ(packed(0x2b03, data), frameBytes(0x2b03, data));
    EXPECT_EQ(packed(0x12b03, data), frameBytes(0x2b03, data));
    CmdData record;
    record.PackData(0x2b03, 0, nullptr);
    EXPECT_EQ(record.frame[4], 0x2B);
    EXPECT_EQ(record.frame[5], 0x03);
    EXPECT_EQ(record.crc, pendanttest::referenceCrc(record.frame + 2, 4));
}

// Frames up to 1023 bytes stay inline; one byte more moves to a heap buffer of exact size.
TEST(FrameCodec, StorageSwitchesAtTheInlineLimitForBuildAndParse)
{
    struct Case {
        int length;
        bool inlineStorage;
    };
    for (const Case& c : {Case{0, true}, Case{1013, true}, Case{1014, false}, Case{65535, false}}) {
        SCOPED_TRACE(c.length);
        const std::string data(static_cast<size_t>(c.length), 'a');
        CmdData built;
        built.PackData(0x1234, static_cast<uint16_t>(c.length), data.data());
        EXPECT_EQ(built.frameLength, c.length + 10);
        EXPECT_EQ(built.frame == built.inlineBuf, c.inlineStorage);
        EXPECT_EQ(built.heapBuf != nullptr, !c.inlineStorage);
        EXPECT_EQ(Bytes(built.frame, built.frame + built.frameLength), frameBytes(0x1234, data));

        CycleBuffer buffer(70000);
        feed(buffer, frameBytes(0x1234, data));
        CmdData parsed;
        ASSERT_EQ(AnalysisData(parsed, buffer, true), 1);
        EXPECT_EQ(parsed.frame == parsed.inlineBuf, c.inlineStorage);
        EXPECT_EQ(parsed.length, c.length);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed.payload()), static_cast<size_t>(c.length)), data);
        EXPECT_TRUE(buffer.isEmpty());
    }
}

TEST(FrameCodec, ParsesTheReferenceFrameAndConsumesItsCrc)
{
    CycleBuffer buffer(64);
    feed(buffer, Bytes{0x4E, 0x66, 0x00, 0x00, 0x72, 0x78, 0x62, 0x93, 0x3D, 0x66});
    CmdData record;
    ASSERT_EQ(AnalysisData(record, buffer, true), 1);
    EXPECT_EQ(record.command, 0x7278);
    EXPECT_EQ(record.length, 0);
    EXPECT_EQ(record.frameLength, 10);
    EXPECT_EQ(record.crc, 0x62933D66u);
    EXPECT_EQ(buffer.getDataLen(), 0);
}

// A stream and the results AnalysisData gives, call after call, until the buffer is drained
// below one frame head or a 0 ends the sequence.
struct StreamCase {
    const char* name;
    Bytes stream;
    bool checkCrc;
    std::vector<int> results;
    std::vector<uint16_t> commands;  // of the frames taken, in order
    int leftOver;
};

Bytes badCrc(Bytes frame)
{
    frame.back() ^= 0x01;
    return frame;
}

class FrameStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameStream, GivesTheExpectedResults)
{
    const StreamCase& c = GetParam();
    CycleBuffer buffer(4096);
    feed(buffer, c.stream);
    CmdData record;
    std::vector<int> results;
    std::vector<uint16_t> commands;
    for (int guard = 0; guard < 100 && buffer.getDataLen() >= 10; ++guard) {
        const int r = AnalysisData(record, buffer, c.checkCrc);
        results.push_back(r);
        if (r == 1) commands.push_back(record.command);
        if (r == 0) break;
    }
    EXPECT_EQ(results, c.results);
    EXPECT_EQ(commands, c.commands);
    EXPECT_EQ(buffer.getDataLen(), c.leftOver);
}

const Bytes kFrameA = frameBytes(0x2001, "{\"a\":1}\n");
const Bytes kFrameB = frameBytes(0x2b03, "");

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStream,
    ::testing::Values(
        StreamCase{"ThreeGarbageBytesThenAFrame",
                   concat({Bytes{0x01, 0x4E, 0x00}, kFrameA}),
                   true,
                   {-1, -1, -1, 1},
                   {0x2001},
                   0},
        StreamCase{"DoubledHeadByteIsSkippedOnce", concat({Bytes{0x4E}, kFrameA}), true, {-1, 1}, {0x2001}, 0},
        StreamCase{"CrcErrorDropsTheWholeFrameOnly", concat({badCrc(kFrameA), kFrameB}), true, {-1, 1}, {0x2b03}, 0},
        StreamCase{"CrcCheckOffTakesABadFrame", badCrc(kFrameA), false, {1}, {0x2001}, 0},
        StreamCase{"TwoFramesInOrder", concat({kFrameA, kFrameB}), true, {1, 1}, {0x2001, 0x2b03}, 0},
        StreamCase{"IncompleteFrameConsumesNothing",
                   Bytes(kFrameA.begin(), kFrameA.end() - 1),
                   true,
                   {0},
                   {},
                   static_cast<int>(kFrameA.size()) - 1},
        StreamCase{
            "LengthIsBigEndian", concat({Bytes{0x4E, 0x66, 0x01, 0x00, 0x00, 0x01}, Bytes(10, 0)}), true, {0}, {}, 16}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

TEST(FrameCodec, ReceivedCrcIsKeptWhenTheCheckIsOff)
{
    CycleBuffer buffer(64);
    Bytes frame = badCrc(kFrameB);
    feed(buffer, frame);
    CmdData record;
    ASSERT_EQ(AnalysisData(record, buffer, false), 1);
    EXPECT_EQ(record.crc, static_cast<uint32_t>(frame[6]) << 24 | frame[7] << 16 | frame[8] << 8 | frame[9]);
}

TEST(FrameCodec, SplitFrameIsTakenOnceItsLastByteArrives)
{
    const Bytes frame = frameBytes(0x3402, std::string(1500, 'q'));
    CycleBuffer buffer(4096);
    CmdData record;
    size_t pos = 0;
    int taken = 0;
    for (size_t piece : {3u, 7u, 700u, 790u, 9u, 1u}) {
        feed(buffer, Bytes(frame.begin() + static_cast<long>(pos), frame.begin() + static_cast<long>(pos + piece)));
        pos += piece;
        if (buffer.getDataLen() < 10) continue;
        const int r = AnalysisData(record, buffer, true);
        EXPECT_EQ(r, pos == frame.size() ? 1 : 0) << pos;
        taken += r == 1;
    }
    ASSERT_EQ(pos, frame.size());
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(record.command, 0x3402);
}

// One record parses any number of frames, small and large mixed, releasing the old storage.
TEST(FrameCodec, RecordIsReusableAcrossSizes)
{
    CycleBuffer buffer(8192);
    CmdData record;
    for (int length : {2000, 5, 3000, 0, 1014}) {
        const std::string data(static_cast<size_t>(length), static_cast<char>('a' + length % 26));
        feed(buffer, frameBytes(0x4000, data));
        ASSERT_EQ(AnalysisData(record, buffer, true), 1);
        EXPECT_EQ(record.frameLength, length + 10);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.payload()), static_cast<size_t>(length)), data);
    }
}

// Fewer bytes than a head must not be read from stale ring slots.
TEST(FrameCodec, ShortBufferIsLeftAlone)
{
    CycleBuffer buffer(16);
    CmdData record;
    EXPECT_EQ(AnalysisData(record, buffer, true), 0);
    feed(buffer, Bytes{0x4E});
    EXPECT_EQ(AnalysisData(record, buffer, true), 0);
    EXPECT_EQ(buffer.getDataLen(), 1);
}

}  // namespace
