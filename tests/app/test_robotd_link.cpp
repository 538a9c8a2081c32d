// The pendant link of the running daemon against a careless or broken pendant: a flood of
// garbage, a frame that never completes, a pendant that stops sending right after a request.
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "daemon_fixture.h"
#include "pendant/frame_receiver.h"

namespace {

constexpr uint16_t kModeQuery = 0x2102;
constexpr uint16_t kModeReply = 0x2103;

class RobotdLink : public daemontest::DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launchUntilStarted();
        ASSERT_TRUE(pendant.connectWithin(daemontest::kCommandPort, 60000)) << outputSinceLaunch();
    }

    // Reads frames until the mode reply; false when none comes within timeoutMs.
    bool modeReplyWithin(int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            const pendanttest::Frame f = pendant.readFrame();
            if (f.ok && f.command == kModeReply) return true;
            if (!f.ok && pendant.closedByPeer()) return false;
        }
        return false;
    }

    static int lineCount(const std::string& text)
    {
        int lines = 0;
        for (char c : text) lines += c == '\n';
        return lines;
    }

    pendanttest::PendantClient pendant;
};

// Every dropped byte used to write a line of its own; a burst is now a few lines, and the link
// keeps serving.
TEST_F(RobotdLink, GarbageBurstLeavesFewLogLinesAndTheDaemonAnswersAfter)
{
    // The connect handler's own lines come first.
    ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.sendFrame(kModeQuery, ""));
    ASSERT_TRUE(modeReplyWithin(10000));
    ASSERT_TRUE(waitForLog("[0x2103]", 10000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const size_t before = logSinceLaunch().size();

    std::mt19937 random(21);
    pendanttest::Bytes garbage(1 << 20);
    for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
    ASSERT_TRUE(pendant.send(garbage));
    // The tail of the garbage may hold a head whose frame swallows the next request until the
    // frame time-out, or completes with it as a CRC error: ask until answered.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        ASSERT_TRUE(pendant.sendFrame(kModeQuery, ""));
        answered = modeReplyWithin(FRAME_TIMEOUT_MS + 500);
    }
    ASSERT_TRUE(answered);
    ASSERT_TRUE(
        daemontest::waitFor([&] { return logSinceLaunch().find("[0x2103]", before) != std::string::npos; }, 10000));
    const std::string burst = logSinceLaunch().substr(before);
    // Less the requests and their replies, each logged as it should be.
    int lines = lineCount(burst);
    for (size_t at = burst.find("[0x210"); at != std::string::npos; at = burst.find("[0x210", at + 1)) --lines;
    EXPECT_LT(lines, 10) << burst;
    EXPECT_NE(burst.find("指令解析"), std::string::npos) << burst;
}

TEST_F(RobotdLink, FrameAfterAStalledHeadIsAnsweredWithinTheFrameTimeOut)
{
    // 100 data bytes announced, two sent.
    ASSERT_TRUE(pendant.send(pendanttest::concat(
        {pendanttest::Bytes{0x4E, 0x66, 0x00, 0x64, 0x21, 0x02, '{', '}'}, pendanttest::frameBytes(kModeQuery, "")})));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(modeReplyWithin(FRAME_TIMEOUT_MS + 1500));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(FRAME_TIMEOUT_MS + 1500));
}

TEST_F(RobotdLink, RequestThenHalfCloseGetsItsReply)
{
    ASSERT_TRUE(pendant.sendFrame(kModeQuery, ""));
    ASSERT_TRUE(pendant.shutdownWrite());
    EXPECT_TRUE(modeReplyWithin(5000));
    EXPECT_TRUE(daemontest::waitFor([&] { return pendant.closedByPeer(); }, 10000));
    // The daemon listens again after the break.
    pendanttest::PendantClient next;
    ASSERT_TRUE(next.connectWithin(daemontest::kCommandPort, 15000));
    ASSERT_TRUE(next.sendFrame(kModeQuery, ""));
    pendanttest::Frame f;
    for (int i = 0; i < 50 && !(f.ok && f.command == kModeReply); ++i) f = next.readFrame();
    EXPECT_EQ(f.command, kModeReply);
}

}  // namespace
