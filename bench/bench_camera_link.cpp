// The camera link: (1) from a camera's answer on loopback to its target in the link's queue,
// against a bare loopback send and receive of the same bytes; it must stay within twice the
// bare pair plus 1 ms. (2) Parsing a 2048-byte answer of 50 frames, against one pass of
// std::string::find over it; at most 20 times the pass.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <json/json.h>

#include "foundation/config/json_file.h"
#include "foundation/log/elog.h"
#include "vision/camera_link.h"
#include "vision/vision.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kAnswer[] = "123.5,234.5,12.5$";

void enterScratch()
{
    static bool done = false;
    if (done) return;
    done = true;
    char dir[] = "/tmp/bench_camera_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
    elog_set_output_on(false);
}

int listenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void noDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void BM_LoopbackPair(benchmark::State& state)
{
    int port = 0;
    const int lfd = listenLoopback(port);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    const int server = ::accept(lfd, nullptr, nullptr);
    noDelay(client);
    noDelay(server);
    char buf[64];
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::send(server, kAnswer, sizeof kAnswer - 1, 0) < 0) std::abort();
        size_t got = 0;
        while (got < sizeof kAnswer - 1) {
            const ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) std::abort();
            got += static_cast<size_t>(n);
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    ::close(client);
    ::close(server);
    ::close(lfd);
}

void BM_AnswerToQueuedTarget(benchmark::State& state)
{
    enterScratch();
    int port = 0;
    const int lfd = listenLoopback(port);
    VisionSpace::createConfigFile(VisionSpace::VISION_FILE);
    Json::Value file;
    jsonutil::readJsonFile(VisionSpace::VISION_FILE, file);
    file["vision"][0u]["socket"]["IP"] = "127.0.0.1";
    file["vision"][0u]["socket"]["portOne"] = port;
    jsonutil::writeJsonFile(VisionSpace::VISION_FILE, file);
    VisionSpace::getVisionParam(0, 0)->reload();
    auto link = std::dynamic_pointer_cast<VisionSpace::CameraLink>(VisionSpace::createVisionObj(0, 0));
    std::atomic<int> camera{-1};
    std::thread accept([&] { camera = ::accept(lfd, nullptr, nullptr); });
    link->initVision();
    accept.join();
    if (link->getLinkState() != 2 || camera.load() < 0) {
        state.SkipWithError("camera link not connected");
        return;
    }
    noDelay(camera.load());
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::send(camera.load(), kAnswer, sizeof kAnswer - 1, 0) < 0) std::abort();
        while (link->queueLength() == 0) {}
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        link->clearTargets();
        // The acknowledgement the link sends back is read so that it never fills the buffer.
        char buf[64];
        (void)::recv(camera.load(), buf, sizeof buf, MSG_DONTWAIT);
    }
    link->closeSocket();
    ::close(camera.load());
    ::close(lfd);
}

std::string fiftyFrames()
{
    std::string text;
    for (int i = 0; i < 50; ++i) {
        char frame[48];
        std::snprintf(frame, sizeof frame, "%07.2f,%07.2f,%05.1f%*s$", 100.0 + i, 200.0 + i, 10.0 + i, 15, "");
        text += frame;
    }
    text.resize(2047, ' ');
    text += '$';
    return text;
}

void BM_ParseFiftyFrames(benchmark::State& state)
{
    enterScratch();
    VisionSpace::VisionParam param(1, 1);
    VisionSpace::CameraLink link(&param);
    const std::string text = fiftyFrames();
    for (auto _ : state) {
        benchmark::DoNotOptimize(link.analyzeRecvData(text, 0));
        link.clearTargets();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_FindPass(benchmark::State& state)
{
    const std::string text = fiftyFrames();
    for (auto _ : state) {
        size_t n = 0;
        for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + 1)) ++n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

}  // namespace

BENCHMARK(BM_LoopbackPair)->UseManualTime();
BENCHMARK(BM_AnswerToQueuedTarget)->UseManualTime();
BENCHMARK(BM_ParseFiftyFrames);
BENCHMARK(BM_FindPass);
