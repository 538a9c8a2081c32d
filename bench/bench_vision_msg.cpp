// The message channels: (1) framing one 2048-byte read of 200 frames through the protocol
// object; no peer frames this format, so it states the time per frame and the read's share of
// the 1 ms bus cycle ("read_of_cycle"). (2) A text sent on a channel, echoed by a device on
// loopback and available to the parse instructions, beside the same bytes sent by a plain
// socket to a one-thread echo and read back, in the same run and alternating with it:
// "vs_echo_pair" is the channel's median round trip over the plain pair's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "foundation/log/elog.h"
#include "loopback_pair.h"
#include "vision/msg_channel.h"
#include "vision/msg_param.h"
#include "vision/msg_protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// One record: its count, then 14 values.
const char kLine[] = "@1,12.5,-3,7,0,0,0,0,0,0,0,0,0,0,0!";

// Both benchmarks call this first, and the static flag lets only the first call change the
// directory. Relative paths used afterwards resolve inside the new temporary directory. If it
// cannot be made or entered the process aborts, so no benchmark goes on in the caller's directory.
void enterMsgScratch()
{
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/bench_msg_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
    elog_set_output_on(false);
}

std::string twoHundredFrames()
{
    std::string text;
    // i % 10 is a single digit and 100 + i has three, so each frame is 8 bytes: i = 0 gives
    // "@100,-0!" and i = 199 gives "@299,-9!". The 200 frames take 1600 bytes and the resize below
    // adds 448 spaces to fill the 2048-byte read.
    for (int i = 0; i < 200; ++i) text += "@" + std::to_string(100 + i) + ",-" + std::to_string(i % 10) + "!";
    text.resize(2048, ' ');
    return text;
}

// Gives the same bytes on every read.
class RepeatSocket : public VisionSpace::ISocket {
public:
    explicit RepeatSocket(std::string bytes) : m_bytes(std::move(bytes)) {}
    int recvData(char* buffer, size_t length, int) override
    {
        // Nothing is consumed: each call starts again at the first byte, so every iteration frames
        // identical input. A buffer shorter than the stored bytes gets only their beginning.
        const size_t n = std::min(length, m_bytes.size());
        std::memcpy(buffer, m_bytes.data(), n);
        return static_cast<int>(n);
    }
    int sendData(const char*, size_t length) override { return static_cast<int>(length); }

private:
    std::string m_bytes;
};

void BM_MsgFramingOneRead(benchmark::State& state)
{
    enterMsgScratch();
    RepeatSocket socket(twoHundredFrames());
    VisionSpace::MsgFrameFormat format{"@", ",", "!", 0};
    // The protocol gets the socket's address, so the socket is declared first and outlives it.
    VisionSpace::BrevantProtocol protocol(&socket, format);
    std::unique_ptr<std::string> text;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(protocol.receive(text));
        if (!text) {
            state.SkipWithError("nothing framed");
            return;
        }
    }
    // This is the mean over the whole loop, not a median, and it includes the loop's own null
    // check on the text.
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
    // The expected text shows the header dropped and the terminator turned into a separator:
    // "@100,-0!" becomes "100,-0,". Looking for the first and the last frame (299) shows that the
    // read was framed from end to end. Only the last iteration's text is checked.
    if (text->compare(0, 7, "100,-0,") != 0 || text->find("299,-9,") == std::string::npos) {
        state.SkipWithError("the frames are not the expected text");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2048);
    // With 10 us per read, this gives 50 ns per frame and the next counter gives 0.01 of the
    // cycle.
    state.counters["per_frame_ns"] = us * 1000.0 / 200.0;
    state.counters["read_of_cycle"] = us / 1000.0;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

// The vector is taken by value because nth_element reorders it. An even count gives the upper of
// the two middle values, so {1, 2, 3, 4} yields 3; an empty vector yields 0.
double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_MsgSendEchoToParse(benchmark::State& state)
{
    enterMsgScratch();
    int port = 0;
    // The socket must be listening before the settings are written, since they take the port from
    // here, and before the channel opens its connection.
    const int lfd = benchloop::listenLoopback(port);
    VisionSpace::SockParam::createConfigFile(VisionSpace::MSG_FILE);
    std::shared_ptr<VisionSpace::SockParam> settings = VisionSpace::SockParam::getInstance(0, 0);
    Json::Value request;
    request["type"] = 1;
    request["client"]["ip"] = "127.0.0.1";
    request["client"]["port"] = port;
    request["client"]["frameHeader"] = "@";
    request["client"]["separator"] = ",";
    request["client"]["terminator"] = "!";
    request["client"]["numberSystem"] = 0;
    if (!settings || !settings->setParam(request)) {
        state.SkipWithError("channel settings not stored");
        return;
    }
    std::shared_ptr<VisionSpace::TCPCommunication> channel = VisionSpace::TCPCommunication::getInstance(1, 1);
    std::atomic<bool> running{true};
    // Written by the echo thread once accept returns and read by this thread during teardown; -1
    // means no connection was accepted.
    std::atomic<int> device{-1};
    // The echo device.
    std::thread echo([&] {
        device = ::accept(lfd, nullptr, nullptr);
        benchloop::setNoDelay(device.load());
        char buf[256];
        while (running.load()) {
            // The thread blocks here between messages and sees the running flag only after a recv
            // returns, so clearing the flag alone does not end it.
            const ssize_t n = ::recv(device.load(), buf, sizeof buf, 0);
            if (n <= 0) break;
            (void)::send(device.load(), buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
    });
    channel->m_silent = true;
    channel->openConnection();
    // The wait for link state 2 lasts at most 10 s; the check after it then decides between
    // measuring and skipping.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (channel->m_linkState.load() != 2 && Clock::now() < until) std::this_thread::yield();
    if (channel->m_linkState.load() != 2) {
        state.SkipWithError("channel not connected");
    } else {
        benchloop::EchoPair pair;
        std::vector<double> channelSeconds, pairSeconds;
        bool parsed = true;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            channel->sendMsg(kLine);
            while (channel->receivedText().empty()) std::this_thread::yield();
            // The clock stops as soon as the echoed text is there. Parsing and the plain pair's
            // round trip come later, and manual timing keeps them out of the reported time.
            const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            state.SetIterationTime(seconds);
            channelSeconds.push_back(seconds);
            std::vector<std::array<double, 14>> taken;
            channel->parseMsgToPos(taken);
            // The flag stays false after one bad iteration. The record's leading 1 is its count,
            // so one position is expected, starting with 12.5 and -3.
            parsed = parsed && taken.size() == 1 && taken[0][0] == 12.5 && taken[0][1] == -3.0;
            // sizeof counts the terminating null character, so one is taken off to send only the
            // text.
            pairSeconds.push_back(pair.roundTrip(kLine, sizeof kLine - 1));
        }
        if (!parsed) {
            state.SkipWithError("the echoed text was not parsed to its position");
        } else {
            const double ours = median(channelSeconds), plain = median(pairSeconds);
            state.counters["channel_p50_us"] = ours * 1e6;
            state.counters["echo_pair_p50_us"] = plain * 1e6;
            state.counters["vs_echo_pair"] = plain > 0 ? ours / plain : 0.0;
            state.SetLabel("reference: a plain socket to a one-thread echo");
        }
    }
    running = false;
    channel->closeConnection(false);
    // The shutdown wakes a recv still blocked in the echo thread, so the join can finish. The
    // descriptor is closed only after the join, when the thread no longer uses it; the thread also
    // holds references to this function's locals.
    if (device.load() >= 0) ::shutdown(device.load(), SHUT_RDWR);
    echo.join();
    if (device.load() >= 0) ::close(device.load());
    ::close(lfd);
    channel.reset();
    VisionSpace::TCPCommunication::deleteInstance(1);
}

}  // namespace

BENCHMARK(BM_MsgFramingOneRead);
BENCHMARK(BM_MsgSendEchoToParse)->UseManualTime();
