// Request-to-reply time of one pendant query through the whole command path: the command
// channel on loopback, the receive and explain tasks, the dispatcher and the send task.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "dispatcher/cmd_parsing.h"
#include "pendant/cmd_data.h"
#include "pendant/command_channel.h"

#include "loopback_client.h"

namespace {

using benchclient::connectWithin;
using benchclient::readFrame;

constexpr int kRobotSumQuery = 0x2e05;
constexpr int kRobotSumReply = 0x2e06;

bool sendQuery(int fd, const CmdData& request)
{
    return ::send(fd, request.frame, static_cast<size_t>(request.frameLength), MSG_NOSIGNAL) == request.frameLength;
}

void BM_RequestThroughDispatcher(benchmark::State& state)
{
    installPendantLink();
    setCommandHandler(cmdParsing);
    if (!startCommandChannel(0, INADDR_LOOPBACK)) {
        state.SkipWithError("cannot start the command channel");
        return;
    }
    for (int i = 0; i < 500 && netBoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int fd = connectWithin(netBoundPort(), 5000);
    if (fd < 0) {
        stopCommandChannel();
        state.SkipWithError("cannot connect to the channel");
        return;
    }
    CmdData request;
    request.PackData(kRobotSumQuery, 0, nullptr);
    std::vector<uint8_t> buffer;
    // The connect handler sends its own frames after a settling pause; they come before the
    // first reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_SETTLE_MS + 500));
    bool ready = sendQuery(fd, request);
    while (ready) {
        const int command = readFrame(fd, buffer);
        if (command == kRobotSumReply) break;
        ready = command >= 0;
    }
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!ready || !sendQuery(fd, request) || readFrame(fd, buffer) != kRobotSumReply) {
            state.SkipWithError("round trip failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    stopCommandChannel();
    installPendantPort(nullptr);
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RequestThroughDispatcher)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
