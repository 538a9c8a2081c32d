#pragma once
// A channel on an ephemeral loopback port with a stand-in for the command channel's
// handlers: the connect handler starts the connection tasks and arms the watchdog, every
// request re-arms it and is echoed under command + 1, the break handler tears the send side
// down as the command channel does.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pendant/socket_connection.h"
#include "pendant_client.h"

namespace pendanttest {

struct Received {
    int command;
    std::string data;
    bool operator==(const Received& o) const { return command == o.command && data == o.data; }
};

class ChannelTest : public ::testing::Test {
protected:
    void startChannel(int linkTimeoutMs = DEFAULT_LINK_TIMEOUT_MS, int port = 0)
    {
        channel = std::make_unique<SocketConnection>("net", port);
        channel->setAddress(INADDR_LOOPBACK, port);
        channel->linkTimeoutMs = linkTimeoutMs;
        channel->relink = 1;
        SocketConnection* ch = channel.get();
        channel->onConnect = [this, ch] {
            ch->startConnectionTasks();
            ch->armLinkWatchdog();
            ++connects;
        };
        channel->onBreak = [this, ch] {
            ch->disarmLinkWatchdog();
            ch->resetSendQueue();
            ch->stop = true;
            ++breaks;
        };
        channel->onCommand = [this, ch](CmdNode* node) {
            const std::string data(node->data.get(), static_cast<size_t>(node->length));
            if (ch->connected) ch->armLinkWatchdog();
            if (beforeHandling) beforeHandling(node->command);
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back({node->command, data});
            }
            if (echo) ch->pushSendCmd(node->command + 1, static_cast<uint16_t>(data.size()), data.data(), false);
        };
        ASSERT_TRUE(channel->start());
        if (port == 0) {
            ASSERT_TRUE(waitUntil([&] { return channel->boundPort() != 0; }, 5000));
        }
    }

    int port() const { return channel->boundPort(); }

    std::vector<Received> receivedCopy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }
    size_t receivedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }

    // Connects and waits until the channel ran its connect handler.
    void connectClient(PendantClient& client)
    {
        const int before = connects;
        ASSERT_TRUE(client.connectWithin(port(), 10000));
        ASSERT_TRUE(waitUntil([&] { return connects > before; }, 5000));
    }

    void TearDown() override { channel.reset(); }

    std::mutex mutex;
    std::vector<Received> received;
    std::atomic<int> connects{0};
    std::atomic<int> breaks{0};
    std::atomic<bool> echo{true};
    std::function<void(int)> beforeHandling;
    // Last member: destroyed first, while the handlers' state still exists.
    std::unique_ptr<SocketConnection> channel;
};

}  // namespace pendanttest
