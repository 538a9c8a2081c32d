#include "pendant/frame_receiver.h"
#include "pendant/socket_connection.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "pendant_client.h"

using namespace pendanttest;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

TEST_F(ChannelTest, RequestsReachTheHandlerInOrderAndRepliesComeBack)
{
    startChannel();
    PendantClient client;
    connectClient(client);

    // Two frames in one write, then one frame split over two writes.
    ASSERT_TRUE(client.send(concat({frameBytes(0x2001, "{\"a\":1}\n"), frameBytes(0x2003, "")})));
    const Bytes split = frameBytes(0x7278, "{\"robot\":2}\n");
    ASSERT_TRUE(client.send(Bytes(split.begin(), split.begin() + 9)));
    ASSERT_TRUE(waitUntil([&] { return receivedCount() >= 2; }, 5000));
    // The half frame stays undelivered however long it waits for its rest.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(receivedCount(), 2u);
    ASSERT_TRUE(client.send(Bytes(split.begin() + 9, split.end())));

    ASSERT_TRUE(waitUntil([&] { return receivedCount() == 3; }, 5000));
    EXPECT_EQ(receivedCopy(),
              (std::vector<Received>{{0x2001, "{\"a\":1}\n"}, {0x2003, ""}, {0x7278, "{\"robot\":2}\n"}}));
    for (auto [command, data] :
         std::vector<std::pair<int, std::string>>{{0x2002, "{\"a\":1}\n"}, {0x2004, ""}, {0x7279, "{\"robot\":2}\n"}}) {
        const Frame reply = client.readFrame();
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.command, command);
        EXPECT_EQ(reply.data, data);
    }
    EXPECT_EQ(breaks, 0);
}

// A client that sends from one CPU after another, without waiting for replies, gets every
// reply once and in request order.
TEST_F(ChannelTest, RepliesKeepRequestOrderWhileTheClientSendsFromOneCpuAfterAnother)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    cpu_set_t allowed;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    constexpr int kPerBurst = 40;
    int sent = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && sent < 8 * kPerBurst; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
        Bytes burst;
        for (int i = 0; i < kPerBurst; ++i, ++sent) burst = concat({burst, frameBytes(0x2001, std::to_string(sent))});
        ASSERT_TRUE(client.send(burst));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    for (int n = 0; n < sent; ++n) {
        const Frame reply = client.readFrame();
        ASSERT_TRUE(reply.ok) << n;
        EXPECT_EQ(reply.command, 0x2002);
        EXPECT_EQ(reply.data, std::to_string(n));
    }
    EXPECT_EQ(receivedCount(), static_cast<size_t>(sent));
    EXPECT_EQ(breaks, 0);
}

TEST_F(ChannelTest, GarbageAndCrcErrorsAreSkippedAndTheLinkStaysUp)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    Bytes corrupt = frameBytes(0x2005, "{\"x\":1}\n");
    corrupt[8] ^= 0x20;
    ASSERT_TRUE(client.send(concat({Bytes{'N', 'x', 0x00, 'N'}, corrupt, frameBytes(0x2007, "ok")})));
    ASSERT_TRUE(waitUntil([&] { return receivedCount() == 1; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(receivedCopy(), (std::vector<Received>{{0x2007, "ok"}}));
    EXPECT_EQ(client.readFrame().command, 0x2008);
    EXPECT_EQ(breaks, 0);
}

// A frame longer than the receive ring could never be completed; it is dropped and the frame
// behind it is served. The largest frame that fits is received whole.
TEST_F(ChannelTest, OversizedFrameIsDroppedAndTheLinkRecovers)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    struct Case {
        int dataLength;
        bool delivered;
    };
    for (const Case& c : {Case{10231, false}, Case{RECV_RING_BYTES - 10, true}, Case{65535, false}}) {
        SCOPED_TRACE(c.dataLength);
        const size_t before = receivedCount();
        const std::string big(static_cast<size_t>(c.dataLength), 'b');
        ASSERT_TRUE(client.send(concat({frameBytes(0x2100, big), frameBytes(0x2102, "after")})));
        ASSERT_TRUE(waitUntil([&] { return receivedCount() == before + (c.delivered ? 2 : 1); }, 5000));
        std::vector<Received> got = receivedCopy();
        if (c.delivered) {
            EXPECT_EQ(got[before], (Received{0x2100, big}));
        }
        EXPECT_EQ(got.back(), (Received{0x2102, "after"}));
        if (c.delivered) {
            EXPECT_EQ(client.readFrame().data, big);
        }
        EXPECT_EQ(client.readFrame().data, "after");
    }
    EXPECT_EQ(breaks, 0);
}

// Frames close to the ring's size sent back to back: a received piece that does not fit
// behind a partial frame must wait for the frames before it, not be cut off.
TEST_F(ChannelTest, BackToBackLargeFramesAreAllDelivered)
{
    startChannel();
    echo = false;
    PendantClient client;
    connectClient(client);
    Bytes stream;
    std::vector<Received> expected;
    for (int i = 0; i < 6; ++i) {
        const std::string data(9000, static_cast<char>('k' + i));
        stream = concat({stream, frameBytes(static_cast<uint16_t>(0x2200 + i), data)});
        expected.push_back({0x2200 + i, data});
    }
    ASSERT_TRUE(client.send(stream));
    ASSERT_TRUE(waitUntil([&] { return receivedCount() == expected.size(); }, 5000));
    EXPECT_TRUE(receivedCopy() == expected);
}

// A peer that sends large requests and reads none of the replies: its requests wait in the
// socket once replies pile up, instead of the queued replies growing without bound.
TEST_F(ChannelTest, RepliesAPeerDoesNotTakeHoldItsRequestsBack)
{
    startChannel();
    PendantClient client;
    const int before = connects;
    ASSERT_TRUE(client.connect(port(), 4096));
    ASSERT_TRUE(waitUntil([&] { return connects > before; }, 5000));
    const std::string body(2000, 'r');
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        for (int i = 0; i < 20000 && client.sendFrame(0x2001, body); ++i) {}
        sending = false;
    });
    int most = 0;
    size_t handled = 0;
    auto still = Clock::now();
    while (sending && msSince(still) < 1000) {
        most = std::max(most, channel->lists.size(CmdList::SEND_LIST));
        if (receivedCount() != handled) {
            handled = receivedCount();
            still = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sending) << "every request was taken";
    EXPECT_GT(most, 100);
    EXPECT_LT(most, 1000);
    client.shutdownBoth();
    sender.join();
}

// The reply is larger than the client's socket buffers, so it leaves in several pieces.
TEST_F(ChannelTest, LargeReplyArrivesWhole)
{
    startChannel();
    echo = false;
    std::string big(65535, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    beforeHandling = [&](int) { channel->pushSendCmd(0x5001, 65535, big.data(), false); };
    PendantClient client;
    const int before = connects;
    ASSERT_TRUE(waitUntil([&] { return client.connect(port(), 4096); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return connects > before; }, 5000));
    ASSERT_TRUE(client.sendFrame(0x5000, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the send side fill up
    const Frame reply = client.readFrame();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.command, 0x5001);
    EXPECT_EQ(reply.data, big);
}

// Replies queued together leave in one gathered write that the socket takes piece by piece:
// each arrives whole and in order, a piece ending inside one frame or at its edge alike.
TEST_F(ChannelTest, QueuedLargeRepliesArriveWholeAndInOrder)
{
    startChannel();
    echo = false;
    std::vector<std::string> replies;
    for (int i = 0; i < 5; ++i) replies.emplace_back(static_cast<size_t>(20000 + 7 * i), static_cast<char>('p' + i));
    beforeHandling = [&](int) {
        for (int i = 0; i < 5; ++i)
            channel->pushSendCmd(0x5101 + i, static_cast<uint16_t>(replies[static_cast<size_t>(i)].size()),
                                 replies[static_cast<size_t>(i)].data(), false);
    };
    PendantClient client;
    const int before = connects;
    ASSERT_TRUE(waitUntil([&] { return client.connect(port(), 4096); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return connects > before; }, 5000));
    ASSERT_TRUE(client.sendFrame(0x5100, ""));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the send side fill up
    for (int i = 0; i < 5; ++i) {
        const Frame reply = client.readFrame();
        ASSERT_TRUE(reply.ok) << i;
        EXPECT_EQ(reply.command, 0x5101 + i);
        EXPECT_EQ(reply.data, replies[static_cast<size_t>(i)]);
    }
}

TEST_F(ChannelTest, SecondClientIsRefusedWhileTheFirstIsUp)
{
    startChannel();
    PendantClient first;
    connectClient(first);
    PendantClient second;
    EXPECT_FALSE(second.connect(port()));
    ASSERT_TRUE(first.sendFrame(0x2001, ""));
    EXPECT_EQ(first.readFrame().command, 0x2002);
    EXPECT_EQ(connects, 1);
}

TEST_F(ChannelTest, PeerCloseBreaksOnceAndTheChannelListensAgainAfterAPause)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    const auto closedAt = Clock::now();
    client.close();
    ASSERT_TRUE(waitUntil([&] { return breaks == 1; }, 5000));
    EXPECT_FALSE(channel->connected);

    PendantClient next;
    ASSERT_TRUE(next.connectWithin(port(), 10000));
    const long gap = msSince(closedAt);
    EXPECT_GE(gap, 1200);
    EXPECT_LT(gap, 9000);
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }, 5000));
    ASSERT_TRUE(next.sendFrame(0x2001, "again"));
    EXPECT_EQ(next.readFrame().data, "again");
    EXPECT_EQ(breaks, 1);
}

// A silent pendant loses the link after the time-out; requests keep it. The signals of the
// old link must not break the next one.
TEST_F(ChannelTest, LinkWatchdogEndsASilentLinkOnly)
{
    startChannel(1000);
    ASSERT_TRUE(channel->hasLinkWatchdog());
    PendantClient client;
    connectClient(client);
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(client.sendFrame(0x2001, ""));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(breaks, 0);
    ASSERT_TRUE(waitUntil([&] { return breaks == 1; }, 8000));
    EXPECT_TRUE(waitUntil([&] { return client.closedByPeer(); }, 6000));

    PendantClient next;
    ASSERT_TRUE(next.connectWithin(port(), 10000));
    ASSERT_TRUE(waitUntil([&] { return connects == 2; }, 5000));
    ASSERT_TRUE(next.sendFrame(0x2001, "alive"));
    const Frame reply = next.readFrame();
    EXPECT_EQ(reply.data, "alive");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(breaks, 1);
}

// Every link is watched from its connect on: after one the watchdog ended, and after one its
// peer closed with the deadline just moved. Requests keep each for several time-outs, and
// silence ends it no earlier than a time-out after the last.
TEST_F(ChannelTest, LinkWatchdogWatchesEveryLinkAfterABreak)
{
    // Well above the gaps between requests, which a loaded machine stretches.
    constexpr int kTimeoutMs = 1500;
    startChannel(kTimeoutMs);
    for (int link = 1; link <= 3; ++link) {
        SCOPED_TRACE(link);
        PendantClient client;
        connectClient(client);
        Clock::time_point lastAnswer;
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(client.sendFrame(0x2001, "keep"));
            EXPECT_EQ(client.readFrame().data, "keep");
            lastAnswer = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        EXPECT_EQ(breaks, link - 1);
        if (link == 2) {
            ASSERT_TRUE(client.sendFrame(0x2001, "last"));
            EXPECT_EQ(client.readFrame().data, "last");
            client.close();
        }
        ASSERT_TRUE(waitUntil([&] { return breaks == link; }, 8000));
        if (link != 2) {
            EXPECT_GE(msSince(lastAnswer), kTimeoutMs - 100);
        }
        EXPECT_EQ(breaks, link);
    }
}

TEST_F(ChannelTest, WithoutAClientSendsAreDroppedAndInjectedCommandsRun)
{
    startChannel();
    channel->pushSendCmd(0x2b03, 2, "{}", false);
    EXPECT_EQ(channel->lists.size(CmdList::SEND_LIST), 0);
    echo = false;
    channel->pushRecvCmd(0x7278, 0, nullptr, false);
    channel->pushRecvCmd(0x2301, 3, "abc", false);
    ASSERT_TRUE(waitUntil([&] { return receivedCount() == 2; }, 5000));
    EXPECT_EQ(receivedCopy(), (std::vector<Received>{{0x7278, ""}, {0x2301, "abc"}}));
}

TEST_F(ChannelTest, CommandsQueuedBeforeABreakAreHandledAfterIt)
{
    startChannel();
    echo = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> firstHeld{false};
    beforeHandling = [released, &firstHeld](int command) {
        if (command != 0x2001) return;
        firstHeld = true;
        released.wait_for(std::chrono::seconds(10));
    };
    PendantClient client;
    connectClient(client);
    // Both frames come in one read; the first one's handler holds the second one back.
    ASSERT_TRUE(client.send(concat({frameBytes(0x2001, "1"), frameBytes(0x2003, "2")})));
    ASSERT_TRUE(waitUntil([&] { return firstHeld.load(); }, 5000));
    client.close();
    ASSERT_TRUE(waitUntil([&] { return breaks == 1; }, 5000));
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return receivedCount() == 2; }, 5000));
    EXPECT_EQ(receivedCopy(), (std::vector<Received>{{0x2001, "1"}, {0x2003, "2"}}));
}

// A pendant that sends a request and then stops sending (a half close) gets its reply before
// the link is closed, although the handler takes a while.
TEST_F(ChannelTest, RequestThenHalfCloseIsAnsweredBeforeTheLinkCloses)
{
    startChannel();
    beforeHandling = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(200)); };
    PendantClient client;
    connectClient(client);
    ASSERT_TRUE(client.send(concat({frameBytes(0x2001, "1"), frameBytes(0x2003, "2")})));
    ASSERT_TRUE(client.shutdownWrite());
    for (const char* data : {"1", "2"}) {
        const Frame reply = client.readFrame();
        EXPECT_TRUE(reply.ok);
        EXPECT_EQ(reply.data, data);
    }
    EXPECT_TRUE(waitUntil([&] { return client.closedByPeer(); }, 6000));
    EXPECT_TRUE(waitUntil([&] { return breaks == 1; }, 5000));
}

// A head announcing more bytes than ever come holds the frames behind it only until the frame
// time-out; the link stays up.
TEST_F(ChannelTest, FrameAfterAStalledHeadIsServedWithinTheFrameTimeOut)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    const auto sentAt = Clock::now();
    ASSERT_TRUE(client.send(concat({Bytes{0x4E, 0x66, 0x00, 0x64, 0x20, 0x01, 'a', 'b'}, frameBytes(0x2001, "next")})));
    const Frame reply = client.readFrame();
    EXPECT_EQ(reply.data, "next");
    EXPECT_LT(msSince(sentAt), FRAME_TIMEOUT_MS + 1500);
    ASSERT_TRUE(client.sendFrame(0x2003, "then"));
    EXPECT_EQ(client.readFrame().data, "then");
    EXPECT_EQ(receivedCopy(), (std::vector<Received>{{0x2001, "next"}, {0x2003, "then"}}));
    EXPECT_EQ(breaks, 0);
}

TEST_F(ChannelTest, ClosingForGoodStopsListening)
{
    startChannel();
    PendantClient client;
    connectClient(client);
    channel->relink = 0;
    channel->giveLinkLost();
    ASSERT_TRUE(waitUntil([&] { return breaks == 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return client.closedByPeer(); }, 6000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    PendantClient late;
    EXPECT_FALSE(late.connect(port()));
    EXPECT_EQ(channel->getState(), 2);
}

// A port taken by someone else is retried; once it is free the channel serves on it.
TEST_F(ChannelTest, FailedBindIsRetriedUntilThePortIsFree)
{
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int taken = ntohs(addr.sin_port);

    startChannel(DEFAULT_LINK_TIMEOUT_MS, taken);
    ASSERT_TRUE(waitUntil([&] { return breaks >= 1; }, 12000));  // the failed attempt ends like a break
    EXPECT_EQ(connects, 0);
    ::close(blocker);
    PendantClient client;
    ASSERT_TRUE(waitUntil([&] { return client.connect(taken); }, 15000));
    ASSERT_TRUE(waitUntil([&] { return connects == 1; }, 5000));
    ASSERT_TRUE(client.sendFrame(0x2001, "served"));
    EXPECT_EQ(client.readFrame().data, "served");
}

}  // namespace
