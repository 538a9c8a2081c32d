// The host service's query replies: nine channels, each with every item but the detailed
// motion records, built and sent to a connected loopback client (drained by a thread of its
// own), against a six-axis robot; the detailed-motion read of 1000 records apart. Counters:
// p50 and p99 of one reply in microseconds (the target is 100 us at p99, 1 % of a 10 ms
// period), and the loop thread's CPU share with the nine channels periodic at 10 ms.
#include <arpa/inet.h>
#include <json/json.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "io/logical_io.h"
#include "pendant/cmd_data.h"
#include "platform/paths.h"
#include "remote/host_computer_service.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

namespace {

using HostServiceSpace::HostComputerService;

const char* const kAllItems =
    R"(["serialNum","realPosACS","realPosMCS","realPosPCS","realPosUCS","axisVel","axisAcc","torque","electric",)"
    R"("numGVar","IO","ShenTuoTorqueSensor"])";

struct HostBench {
    HostBench()
    {
        char dirName[] = "/tmp/bench_host_XXXXXX";
        if (mkdtemp(dirName)) m_dir = dirName;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) m_oldCwd = cwd;
        if (!m_dir.empty() && chdir(m_dir.c_str()) != 0) m_dir.clear();
        mkdir("config", 0755);
        // The sensor poller finds no line here and never writes to a serial port of this machine.
        sys::paths().serialPrefix = m_dir + "/ttyS";
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_robotSum = 1;
        StartupStatus::get().robotsReady = true;
        RobotConfig c;
        c.letter = "A";
        c.number = 1;
        c.typeName = "R_GENERAL_6S";
        c.robotType = R_GENERAL_6S;
        c.axisNum = 6;
        StartupStatus::get().robotConfigs[0] = c;
        StartupStatus::get().robotServoMaps[0] = std::vector<int>(6, 0);
        createRobot(c, &slaves);
        robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
        installRobot(1, robot);

        service = new HostComputerService;  // its loop task keeps it for the process
        service->socketType = 0;
        if (!service->start(0)) return;
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(service->boundPort()));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        drain = std::thread([this] {
            char buf[65536];
            while (::recv(client, buf, sizeof buf, 0) > 0) received += 1;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // accepted by the loop
        const char* only = std::getenv("BENCH_HOST_ITEMS");
        for (int ch = 1; ch <= 9; ++ch) service->cmdParsing(0x9512, request(ch, 0, 1000, only));
        ready = true;
    }
    ~HostBench()
    {
        ::shutdown(client, SHUT_RDWR);
        if (drain.joinable()) drain.join();
        ::close(client);
        installRobot(1, nullptr);
        robot.reset();
        if (!m_oldCwd.empty() && chdir(m_oldCwd.c_str()) != 0) return;
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    void sendRequest(const std::string& text)
    {
        CmdData frame;
        frame.PackData(0x9512, static_cast<uint16_t>(text.size()), text.data());
        (void)::send(client, frame.frame, static_cast<size_t>(frame.frameLength), MSG_NOSIGNAL);
    }
    static std::string request(int channel, int mode, int interval, const char* items = nullptr)
    {
        return R"({"channel":)" + std::to_string(channel) + R"(,"robot":1,"mode":)" + std::to_string(mode) +
               R"(,"interval":)" + std::to_string(interval) + R"(,"queryType":)" + (items ? items : kAllItems) +
               R"(,"typeCfg":{"numGVar":["GI001","GD002","GB003"],"IO":["DI1","DO2","AI1","AO1"],)"
               R"("ShenTuoTorqueSensor":[1,2]}})";
    }

    SlaveManager slaves;
    std::shared_ptr<Robot> robot;
    HostComputerService* service = nullptr;
    int client = -1;
    std::thread drain;
    std::atomic<long> received{0};
    bool ready = false;
    std::string m_dir, m_oldCwd;
};

HostBench& bench()
{
    static HostBench b;
    return b;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Nine replies, one per channel, as the loop builds them when the channels fall due together.
void BM_NineChannelReplies(benchmark::State& state)
{
    HostBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no service");
        return;
    }
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        for (int ch = 0; ch < 9; ++ch) {
            const auto t0 = std::chrono::steady_clock::now();
            b.service->replyQueryData(ch);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
    state.SetItemsProcessed(static_cast<int64_t>(us.size()));
}
BENCHMARK(BM_NineChannelReplies)->Unit(benchmark::kMicrosecond);

// Over-counts the loop thread: the drain thread and the sensor poller are in it too.
double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The nine channels periodic at 10 ms on the loop for one second: the process's CPU share
// while the benchmark thread only sleeps (the loop and the drain thread).
void BM_NineChannelsPeriodicCpu(benchmark::State& state)
{
    HostBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no service");
        return;
    }
    double share = 0;
    long replies = 0;
    for (auto _ : state) {
        // Through the socket: timers are added on the loop's own thread.
        for (int ch = 1; ch <= 9; ++ch) b.sendRequest(HostBench::request(ch, 1, 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long before = b.received.load();
        const double cpu0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        share = (processCpuSeconds() - cpu0) / wall;
        replies = b.received.load() - before;
        for (int ch = 1; ch <= 9; ++ch) b.sendRequest(R"({"channel":)" + std::to_string(ch) + R"(,"stop":1})");
    }
    state.counters["cpu_share"] = share;
    state.counters["recv_calls_per_s"] = static_cast<double>(replies);
}
BENCHMARK(BM_NineChannelsPeriodicCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// One read of 1000 detailed-motion records (the buffer full).
void BM_DetailedMotionRead1000(benchmark::State& state)
{
    HostBench& b = bench();
    std::vector<Robot::DetailedMotionPos> out(1000);
    const double joints[7] = {1, 2, 3, 4, 5, 6, 0};
    (void)b.robot->readDetailedMotionPos(nullptr, 0);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1032; ++i) b.robot->recordDetailedMotionPos(joints);
        state.ResumeTiming();
        benchmark::DoNotOptimize(b.robot->readDetailedMotionPos(out.data(), 1000));
    }
}
BENCHMARK(BM_DetailedMotionRead1000)->Unit(benchmark::kMicrosecond);

}  // namespace
