// Pendant link: request-to-reply round trip through the real server on loopback with an echo
// handler (target p99 under 1 ms), and frames per second through the codec and the frame
// lists (target at least 10 000).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/io/cycle_buffer.h"
#include "pendant/cmd_data.h"
#include "pendant/cmd_list.h"
#include "pendant/socket_connection.h"

#include "echo_channel.h"
#include "loopback_client.h"

namespace {

using benchclient::connectWithin;
using benchclient::readExactly;

const std::string kRequest = "{\"robot\":1,\"speed\":15}\n";

void BM_RoundTripEcho(benchmark::State& state)
{
    benchclient::EchoChannel echo;
    const int fd = connectWithin(echo.port(), 5000);
    if (fd < 0) {
        state.SkipWithError("cannot connect to the channel");
        return;
    }
    echo.waitConnected();

    CmdData request;
    request.PackData(0x2001, static_cast<uint16_t>(kRequest.size()), kRequest.data());
    const size_t replyBytes = kRequest.size() + FRAME_OVERHEAD;
    std::vector<uint8_t> reply(replyBytes);
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (::send(fd, request.frame, static_cast<size_t>(request.frameLength), MSG_NOSIGNAL) != request.frameLength ||
            !readExactly(fd, reply.data(), replyBytes)) {
            state.SkipWithError("round trip failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    if (!micros.empty()) {
        std::sort(micros.begin(), micros.end());
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_RoundTripEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The controller's side of one exchange without the sockets: a received frame is cut out of
// the ring and queued for the dispatcher, its reply is built and queued for sending.
void BM_CodecAndLists(benchmark::State& state)
{
    CycleBuffer ring(RECV_RING_BYTES);
    CmdList lists;
    CmdData incoming;
    CmdData parsed;
    incoming.PackData(0x2001, static_cast<uint16_t>(kRequest.size()), kRequest.data());
    for (auto _ : state) {
        ring.write(incoming.frame, incoming.frameLength);
        if (AnalysisData(parsed, ring, true) != 1) {
            state.SkipWithError("parse failed");
            break;
        }
        lists.push(CmdList::RECV_LIST, reinterpret_cast<const char*>(parsed.payload()), parsed.length, parsed.command,
                   false);
        CmdNode* node = lists.front(CmdList::RECV_LIST);
        CmdData reply;
        reply.PackData(node->command + 1, static_cast<uint16_t>(node->length), node->data.get());
        reply.pushToSendList(false, lists);
        lists.pop(CmdList::RECV_LIST);
        benchmark::DoNotOptimize(lists.front(CmdList::SEND_LIST));
        lists.pop(CmdList::SEND_LIST);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_CodecAndLists);

}  // namespace
