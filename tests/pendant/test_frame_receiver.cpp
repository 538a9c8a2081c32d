#include "pendant/frame_receiver.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frame_bytes.h"
#include "pendant/socket_connection.h"

using pendanttest::Bytes;
using pendanttest::concat;
using pendanttest::frameBytes;

namespace {

// The receivers under test read this clock; each test starts it afresh.
FrameClock::time_point g_now;
FrameClock::time_point fakeNow() { return g_now; }
void advanceMs(int ms) { g_now += std::chrono::milliseconds(ms); }

struct Taken {
    int command;
    std::string data;
    bool operator==(const Taken& o) const { return command == o.command && data == o.data; }
};

class Receiver : public ::testing::Test {
protected:
    void SetUp() override { g_now = FrameClock::time_point(std::chrono::hours(1)); }

    void feed(const Bytes& bytes)
    {
        receiver.receive(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    std::vector<Taken> taken;
    FrameReceiver receiver{
        "net", RECV_RING_BYTES,
        [this](const CmdData& r) {
            taken.push_back({r.command, std::string(reinterpret_cast<const char*>(r.payload()), r.length)});
        },
        &fakeNow};
};

const Bytes kRequest = frameBytes(0x2102, "");

// A head announcing more than arrives, then a whole frame that its announced length swallows:
// nothing before the time-out, the frame right after it.
TEST_F(Receiver, StalledFrameIsDroppedAtTheTimeOutAndTheNextFrameTaken)
{
    struct Case {
        const char* name;
        Bytes stalled;
    };
    const Bytes head = {0x4E, 0x66, 0x00, 0x64, 0x21, 0x02, 'x'};  // 100 data bytes announced, one sent
    const Bytes oversized = {0x4E, 0x66, 0xFF, 0xF0, 0x21, 0x02, 0, 0, 0, 0};  // more than the ring holds
    for (const Case& c :
         {Case{"short", head}, Case{"headOnly", Bytes(head.begin(), head.begin() + 3)}, Case{"oversized", oversized}}) {
        SCOPED_TRACE(c.name);
        taken.clear();
        feed(c.stalled);
        advanceMs(10);
        feed(kRequest);
        EXPECT_TRUE(receiver.pending());
        advanceMs(FRAME_TIMEOUT_MS - 20);
        receiver.expire();
        EXPECT_TRUE(taken.empty());
        advanceMs(10);
        receiver.expire();
        // A skipped oversized frame has swallowed the request; a held one gives it back.
        if (c.stalled != oversized) {
            EXPECT_EQ(taken, (std::vector<Taken>{{0x2102, ""}}));
        }
        EXPECT_FALSE(receiver.pending());
        feed(kRequest);
        EXPECT_EQ(taken.back(), (Taken{0x2102, ""}));
    }
}

// The time-out runs from the first byte of the frame at the front, not from the connection's
// last frame: a frame trickled in within it is taken, and one behind it gets its own time.
TEST_F(Receiver, FrameCompletedInTimeIsTakenAndTheNextGetsItsOwnTime)
{
    const Bytes a = frameBytes(0x2001, std::string(40, 'a'));
    const Bytes b = frameBytes(0x2003, "b");
    feed(Bytes(a.begin(), a.begin() + 20));
    advanceMs(FRAME_TIMEOUT_MS - 50);
    receiver.expire();
    feed(concat({Bytes(a.begin() + 20, a.end()), Bytes(b.begin(), b.begin() + 5)}));
    ASSERT_EQ(taken.size(), 1u);
    advanceMs(FRAME_TIMEOUT_MS - 50);
    receiver.expire();
    feed(Bytes(b.begin() + 5, b.end()));
    EXPECT_EQ(taken, (std::vector<Taken>{{0x2001, std::string(40, 'a')}, {0x2003, "b"}}));
    EXPECT_FALSE(receiver.pending());
}

TEST(FrameFaultLog, FirstFaultOfABurstIsTheCallersAndTheRestAreCounted)
{
    g_now = FrameClock::time_point(std::chrono::hours(1));
    FrameFaultLog log(&fakeNow);
    EXPECT_TRUE(log.count(1, false));
    EXPECT_FALSE(log.count(1, false));
    EXPECT_FALSE(log.count(30, true));
    EXPECT_EQ(log.summaryLines(), 0);
    advanceMs(1000);
    EXPECT_FALSE(log.count(1, false));
    EXPECT_EQ(log.summaryLines(), 1);
    log.endBurst();
    EXPECT_EQ(log.summaryLines(), 1);  // nothing counted since that line
    EXPECT_TRUE(log.count(1, false));
    EXPECT_FALSE(log.count(1, false));
    log.endBurst();
    EXPECT_EQ(log.summaryLines(), 2);
}

// Random bytes take every path of the parser (bad heads, CRC errors, heads announcing too
// much); a megabyte arriving over 3 s is reported in a handful of lines, and the frame after
// it is taken once its time-out has let go of whatever stalled.
TEST_F(Receiver, GarbageBurstIsLoggedOncePerSecondAndTheFrameAfterItIsTaken)
{
    std::mt19937 random(7);
    Bytes chunk(2176);
    constexpr int kChunks = (1 << 20) / 2176;
    for (int i = 0; i < kChunks; ++i) {
        for (uint8_t& b : chunk) b = static_cast<uint8_t>(random());
        feed(chunk);
        advanceMs(6);
        receiver.expire();
    }
    EXPECT_GE(receiver.faults().summaryLines(), 1);
    EXPECT_LE(receiver.faults().summaryLines(), 3);
    feed(kRequest);
    advanceMs(FRAME_TIMEOUT_MS);
    receiver.expire();
    feed(kRequest);
    ASSERT_FALSE(taken.empty());
    EXPECT_EQ(taken.back(), (Taken{0x2102, ""}));
    EXPECT_LE(receiver.faults().summaryLines(), 4);
}

}  // namespace
