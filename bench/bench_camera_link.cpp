// The camera link: (1) from a camera's answer on loopback to its target in the link's queue,
// beside the same bytes sent over a plain connected loopback pair and received whole, in the
// same run and alternating with it: "vs_pair" is the link's median over the pair's (target
// within twice the pair plus 1 ms). (2) Parsing a 2048-byte answer of 50 frames; no peer parses
// this format, so it states the time per frame and the answer's share of the 1 ms bus cycle
// ("answer_of_cycle"), and checks that all 50 targets were queued.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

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
    benchloop::LoopbackPair pair;
    std::vector<double> ours, plain;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::send(camera.load(), kAnswer, sizeof kAnswer - 1, 0) < 0) std::abort();
        while (link->queueLength() == 0) std::this_thread::yield();
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        link->clearTargets();
        // The acknowledgement the link sends back is read so that it never fills the buffer.
        char buf[64];
        (void)::recv(camera.load(), buf, sizeof buf, MSG_DONTWAIT);
        plain.push_back(pair.oneWay(kAnswer, sizeof kAnswer - 1, true));
    }
    const double oursP50 = median(ours), plainP50 = median(plain);
    state.counters["link_p50_us"] = oursP50 * 1e6;
    state.counters["pair_p50_us"] = plainP50 * 1e6;
    state.counters["vs_pair"] = plainP50 > 0 ? oursP50 / plainP50 : 0.0;
    state.SetLabel("reference: a plain loopback pair, one way");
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
    bool parsed = true;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        parsed = link.analyzeRecvData(text, 0) && link.queueLength() == 50 && parsed;
        link.clearTargets();
    }
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / static_cast<double>(state.iterations());
    if (!parsed) {
        state.SkipWithError("the answer did not give its 50 targets");
        return;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["per_frame_ns"] = us * 1000.0 / 50.0;
    state.counters["answer_of_cycle"] = us / 1000.0;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

}  // namespace

BENCHMARK(BM_AnswerToQueuedTarget)->UseManualTime();
BENCHMARK(BM_ParseFiftyFrames);
