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
#include "loopback_pair.h"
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

void BM_LoopbackPair(benchmark::State& state) { benchloop::timeLoopbackPair(state, kAnswer, sizeof kAnswer - 1, true); }

void BM_AnswerToQueuedTarget(benchmark::State& state)
{
    enterScratch();
    int port = 0;
    const int lfd = benchloop::listenLoopback(port);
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
    benchloop::setNoDelay(camera.load());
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

void BM_FindPass(benchmark::State& state) { benchloop::timeFindPass(state, fiftyFrames(), '$'); }

}  // namespace

BENCHMARK(BM_LoopbackPair)->UseManualTime();
BENCHMARK(BM_AnswerToQueuedTarget)->UseManualTime();
BENCHMARK(BM_ParseFiftyFrames);
BENCHMARK(BM_FindPass);
