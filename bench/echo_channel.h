#pragma once
// A command-channel stand-in for the benchmarks: the real socket layer on an ephemeral
// loopback port, every request echoed back under its code + 1.
#include <netinet/in.h>

#include <chrono>
#include <thread>

#include "pendant/socket_connection.h"

namespace benchclient {

class EchoChannel {
public:
    EchoChannel() : channel("net", 0)
    {
        channel.setAddress(INADDR_LOOPBACK, 0);
        channel.relink = 1;
        channel.onConnect = [this] { channel.startConnectionTasks(); };
        channel.onCommand = [this](CmdNode* node) {
            channel.pushSendCmd(node->command + 1, static_cast<uint16_t>(node->length), node->data.get(), false);
        };
        channel.start();
        for (int i = 0; i < 500 && channel.boundPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a client connected: until the channel has taken it.
    void waitConnected()
    {
        for (int i = 0; i < 500 && !channel.connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    int port() const { return channel.boundPort(); }

    SocketConnection channel;
};

}  // namespace benchclient
