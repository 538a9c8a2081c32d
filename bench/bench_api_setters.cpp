// A queued robot-parameter setter of the programming interface against the same command from a
// loopback pendant, in one controller started in this process on the sample cell.
// BM_QueuedSetterLatency: Zyl_SetJogRectParam, which returns once the dispatcher has rebuilt
//   robot 1, against the pendant's 0x2607 frame until the same rebuild is seen; medians of
//   alternating samples. "ratio" = api median over (2 x pendant median + 5 ms), target at most 1.
#include <benchmark/benchmark.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/pendant/pendant_client.h"
#include "api/zylAPI.h"
#include "api_controller.h"
#include "foundation/controller_state.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<Robot> benchRobot()
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->getRobot() : nullptr;
}

// Until robot 1 is another object than old and stands ready; false after 5 s.
bool awaitRebuild(const std::weak_ptr<Robot>& old)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::shared_ptr<Robot> now = benchRobot();
        if (now && (old.owner_before(now) || now.owner_before(old)) && StartupStatus::get().robotsReady.load())
            return true;
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_QueuedSetterLatency(benchmark::State& state)
{
    pendanttest::PendantClient pendant;
    if (!benchapi::startWithPendant(state, 0x59000000, pendant)) return;
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        while (!stop) (void)pendant.readFrame();
    });
    std::vector<double> apiMs;
    std::vector<double> pendantMs;
    int step = 0;
    for (auto _ : state) {
        const double speed = 150.0 + (step++ % 2);
        Clock::time_point t0 = Clock::now();
        if (Zyl_SetJogRectParam(speed, 2500) != 0) {
            state.SkipWithError("setter refused");
            break;
        }
        apiMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

        const std::weak_ptr<Robot> old = benchRobot();
        t0 = Clock::now();
        const std::string frame = "{\"MaxAcc\":2500.0,\"MaxSpeed\":" + std::to_string(speed + 2) + "}";
        (void)pendant.sendFrame(0x2607, frame);
        if (!awaitRebuild(old)) {
            state.SkipWithError("pendant command not carried out");
            break;
        }
        pendantMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    stop = true;
    pendant.shutdownBoth();
    drain.join();
    if (!apiMs.empty() && !pendantMs.empty()) {
        state.counters["api_median_ms"] = median(apiMs);
        state.counters["pendant_median_ms"] = median(pendantMs);
        state.counters["ratio"] = median(apiMs) / (2 * median(pendantMs) + 5.0);
    }
}
BENCHMARK(BM_QueuedSetterLatency)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
