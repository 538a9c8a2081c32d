// File channel: one download packet pulled by a client that acks each one (0x5524 out, 0x5521
// back) through the real FileTransfer on loopback, against a command-channel request round trip
// through the same socket layer in the same run (target: a packet at most 1.5x a round trip).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "pendant/cmd_data.h"
#include "pendant/file_transfer.h"
#include "pendant/socket_connection.h"
#include "temp_dir.h"

#include "echo_channel.h"
#include "loopback_client.h"

namespace {

using benchclient::connectWithin;
using benchclient::readExactly;
using benchclient::readFrame;

// Hands the median of BM_CommandRoundTrip to BM_DownloadPacket, which is registered after it. It
// stays 0 when the round trip was filtered out or took no sample, and "vs_round_trip" is then left
// out instead of dividing by zero.
std::atomic<double> g_roundTripP50Us{0.0};

void waitPort(const std::function<int()>& port)
{
    // Gives up after 500 polls of 10 ms, about 5 s, without telling the caller whether a port was
    // bound.
    for (int i = 0; i < 500 && port() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

bool sendFrame(int fd, uint16_t command, const std::string& data)
{
    CmdData frame;
    frame.PackData(command, static_cast<uint16_t>(data.size()), data.data());
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process; a partial send counts as a failure too.
    return ::send(fd, frame.frame, static_cast<size_t>(frame.frameLength), MSG_NOSIGNAL) == frame.frameLength;
}

double percentile(std::vector<double>& v, size_t per)
{
    std::sort(v.begin(), v.end());
    // The index is rounded down: 200 samples at 99 give index 198. The min keeps 100 per cent on
    // the last element. The caller's vector stays sorted afterwards.
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * per / 100)];
}

void BM_CommandRoundTrip(benchmark::State& state)
{
    benchclient::EchoChannel echo;
    const int fd = connectWithin(echo.port(), 5000);
    if (fd < 0) {
        state.SkipWithError("cannot connect to the channel");
        return;
    }
    echo.waitConnected();
    const std::string request = "{\"robot\":1}\n";
    std::vector<uint8_t> reply;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!sendFrame(fd, 0x2001, request) || readFrame(fd, reply) != 0x2002) {
            state.SkipWithError("round trip failed");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    ::close(fd);
    const double p50 = percentile(micros, 50);
    g_roundTripP50Us = p50;
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = percentile(micros, 99);
}
// Real time, because most of a round trip may be spent waiting for the other thread, which this
// thread's CPU time would miss.
BENCHMARK(BM_CommandRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DownloadPacket(benchmark::State& state)
{
    testsupport::TempDir dir(true);
    // 8 MB: about 4100 packets per pass.
    if (!testsupport::writeFile("data.bin", std::string(8u << 20, 'd'))) {
        state.SkipWithError("cannot write the file");
        return;
    }
    // Port 0 lets the system pick a free port, so the number has to be read back from boundPort()
    // before connecting.
    FileTransfer transfer(0, INADDR_LOOPBACK);
    transfer.start();
    waitPort([&] { return transfer.boundPort(); });
    const int fd = connectWithin(transfer.boundPort(), 5000);
    if (fd < 0) {
        state.SkipWithError("cannot connect to the file channel");
        return;
    }
    std::vector<uint8_t> frame;
    // Also used to start the file again once it has been read to its end, so one connection serves
    // any number of iterations.
    auto open = [&] { return sendFrame(fd, 0x5504, R"({"name":"data.bin"})") && readFrame(fd, frame) == 0x5505; };
    if (!open()) {
        state.SkipWithError("download refused");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The same empty frame acknowledges the last packet and pulls the next; right after an
        // open it only pulls the first.
        if (!sendFrame(fd, 0x5524, "")) {
            state.SkipWithError("send failed");
            break;
        }
        const int code = readFrame(fd, frame);
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (code == 0x5522) {
            state.PauseTiming();
            // The sample was stored before the code was looked at; an end-of-file answer carries
            // no packet, so it must not enter the percentiles.
            micros.pop_back();
            const bool again = sendFrame(fd, 0x5523, R"({"finish":true})") && open();
            state.ResumeTiming();
            if (!again) {
                state.SkipWithError("download could not be reopened");
                break;
            }
        } else if (code != 0x5521) {
            state.SkipWithError("unexpected frame");
            break;
        }
    }
    sendFrame(fd, 0x5525, "");
    ::close(fd);
    const double p50 = percentile(micros, 50);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = percentile(micros, 99);
    // Bytes per microsecond equal MB per second: 2000 bytes in 20 us would give 100.
    state.counters["MB_per_s"] = p50 > 0 ? FILE_PACKET_DATA_BYTES / p50 : 0;
    if (g_roundTripP50Us.load() > 0) state.counters["vs_round_trip"] = p50 / g_roundTripP50Us.load();
}
BENCHMARK(BM_DownloadPacket)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
