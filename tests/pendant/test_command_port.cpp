#include "pendant/socket_connection.h"

#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "pendant_client.h"

using namespace pendanttest;

namespace {

TEST(CommandPort, ChannelServesThePendantPortByDefault)
{
    SocketConnection channel("net");
    EXPECT_EQ(channel.port, 6000);
    channel.ip = INADDR_LOOPBACK;
    channel.relink = 1;
    channel.onConnect = [&] { channel.startConnectionTasks(); };
    channel.onCommand = [&](CmdNode* node) {
        channel.pushSendCmd(node->command + 1, static_cast<uint16_t>(node->length), node->data.get(), false);
    };
    ASSERT_TRUE(channel.start());
    PendantClient client;
    ASSERT_TRUE(client.connectWithin(6000, 10000));
    ASSERT_TRUE(waitUntil([&] { return channel.connected.load(); }, 5000));
    EXPECT_EQ(channel.boundPort(), 6000);
    ASSERT_TRUE(client.sendFrame(0x7278, ""));
    const Frame reply = client.readFrame();
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.command, 0x7279);
}

}  // namespace
