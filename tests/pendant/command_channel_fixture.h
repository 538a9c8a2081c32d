#pragma once
// The real command channel on an ephemeral loopback port with the link installed as the
// pendant port, a fake robot table, and a command handler that tests can replace. The
// default handler records each command and answers the probe PROBE_CMD with PROBE_CMD + 1,
// so a test reads "every frame sent before the probe" without waiting for a time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fake_robots.h"
#include "foundation/controller_state.h"
#include "pendant/command_channel.h"
#include "pendant_client.h"

namespace pendanttest {

constexpr uint16_t PROBE_CMD = 0x7ff0;

template <class Fake>
class CommandChannelTestT : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
        clearOfflineMessages();
        installPendantLink();
        // Nothing here waits on the settle time itself; a second per connection is most of
        // what these tests would otherwise take.
        setConnectSettleMs(kTestSettleMs);
    }

    // Starts the channel; every command is recorded, the probe answered, and the others
    // passed to inner when given.
    void startChannel(CommandHandler inner = nullptr, int linkTimeoutMs = DEFAULT_LINK_TIMEOUT_MS)
    {
        setCommandHandler([this, inner](CmdNode* node) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_commands.push_back(node->command);
            }
            if (node->command == PROBE_CMD) {
                netPushSendCmd(PROBE_CMD + 1, 0, nullptr, false);
            } else if (inner) {
                inner(node);
            }
        });
        ASSERT_TRUE(startCommandChannel(0, INADDR_LOOPBACK, linkTimeoutMs));
        ASSERT_TRUE(waitUntil([] { return netBoundPort() != 0; }, 5000));
    }

    // Connects and waits until the connect handler has injected its connected command.
    void connect(PendantClient& client)
    {
        ASSERT_TRUE(client.connectWithin(netBoundPort(), 10000));
        ASSERT_TRUE(waitUntil([&] { return commandCount(CMD_PENDANT_CONNECTED) > m_connectsSeen; }, 10000));
        ++m_connectsSeen;
    }

    int commandCount(int command)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int n = 0;
        for (int c : m_commands) n += c == command ? 1 : 0;
        return n;
    }

    // Every frame that arrives before the answer to a probe sent now.
    // The handler records every command under m_mutex, so taking it after the probe's answer
    // orders whatever the handlers did before the probe before the test's next look (the
    // socket between them is no synchronisation the race checker sees).
    std::vector<Frame> framesBeforeProbe(PendantClient& client)
    {
        std::vector<Frame> frames;
        if (!client.sendFrame(PROBE_CMD, "")) return frames;
        for (int i = 0; i < 200; ++i) {
            Frame f = client.readFrame();
            if (!f.ok || f.command == PROBE_CMD + 1) break;
            frames.push_back(f);
        }
        syncWithHandlers();
        return frames;
    }

    // Orders the test's writes before the handling of what it sends next, and the handlers'
    // writes before what it reads next.
    void syncWithHandlers() { std::lock_guard<std::mutex> lock(m_mutex); }

    void TearDown() override
    {
        stopCommandChannel();
        installPendantPort(nullptr);
        setCommandHandler(nullptr);
        setConnectSettleMs(CONNECT_SETTLE_MS);
    }

    static constexpr int kTestSettleMs = 20;

    Fake robots;
    std::mutex m_mutex;
    std::vector<int> m_commands;
    int m_connectsSeen = 0;
};

using CommandChannelTest = CommandChannelTestT<FakeRobots>;

}  // namespace pendanttest
