// The weld-machine links on their own.
// IdleLinkTasks: the CPU time of each link's tasks over ROBOT_WELD_IDLE_SECONDS (default 10 s)
// of idling, as a ratio to the wall time (target: below 0.01 of one core each). The serial and
// Modbus links have no line here, the CAN link no IO board: they keep their time-outs.
// ModbusReadPeriod: the read period of the Modbus link against the welder peer on a
// pseudo-terminal at 115200 baud, as a ratio to 30 ms plus the wire time of a read request and
// its reply (target: 1.0 to 1.2).
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <json/value.h>

#include "../tests/io/serial_peer.h"
#include "platform/paths.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "weld/weld_comm.h"

extern char** environ;

namespace {

int idleSeconds()
{
    const char* s = std::getenv("ROBOT_WELD_IDLE_SECONDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 10;
}

// CPU seconds per thread name of this process.
std::map<std::string, double> threadCpu()
{
    std::map<std::string, double> out;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return out;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/stat");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t open = text.find('(');
        const size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 13 && rest >> field; ++i) {}
        unsigned long long utime = 0, stime = 0;
        rest >> utime >> stime;
        out[text.substr(open + 1, close - open - 1)] +=
            static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    ::closedir(dir);
    return out;
}

// One serial prefix for the whole run: the links' tasks read it while they run. Short, since
// the Modbus engine takes device names of at most 15 characters; no port but the Modbus
// benchmark's line exists under it.
const std::string& serialPrefix()
{
    static const std::string prefix = [] {
        std::string p = "/tmp/b" + std::to_string(::getpid());
        sys::paths().serialPrefix = p;
        return p;
    }();
    return prefix;
}

void IdleLinkTasks(benchmark::State& state)
{
    (void)serialPrefix();
    static WeldCommIOPort io;
    static WeldCommSerialPort serial;
    static WeldCommCANPort_MAGMEET can;
    static WeldCommModBusPort_AOTAI modbus;
    io.weldCommTaskStart();
    serial.weldCommTaskStart();
    can.weldCommTaskStart();
    modbus.setSerialParams(1, 3, 115200);
    modbus.weldCommTaskStart();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    for (auto _ : state) {
        const auto before = threadCpu();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds()));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const auto after = threadCpu();
        for (const auto& [name, cpu] : after) {
            if (name.rfind("WeldComm", 0) != 0) continue;
            const auto it = before.find(name);
            state.counters[name] = (cpu - (it == before.end() ? 0.0 : it->second)) / wall;
        }
    }
}
BENCHMARK(IdleLinkTasks)->Iterations(1)->Unit(benchmark::kSecond);

void ModbusReadPeriod(benchmark::State& state)
{
    testsupport::TempDir dir;
    iotest::SerialPeer line(dir.path(), 2);
    const std::string& prefix = serialPrefix();
    ::unlink((prefix + "2").c_str());
    if (!line.ok() || ::symlink((dir.path() + "/ttyS2").c_str(), (prefix + "2").c_str()) != 0) {
        state.SkipWithError("no line");
        return;
    }
    const std::string status = dir.path() + "/status.json";
    const std::string commands = dir.path() + "/commands.json";
    const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/app/peers/weld_modbus_peer.py";
    const std::string device = dir.path() + "/peer2";
    std::vector<std::string> args = {"/usr/bin/python3", script, device, "115200", "1", status, commands};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t peer = 0;
    if (posix_spawn(&peer, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        state.SkipWithError("no peer");
        return;
    }
    static WeldCommModBusPort_AOTAI link;
    link.setSerialParams(1, 2, 115200);
    link.weldCommTaskStart();
    const auto reads = [&] {
        Json::Value v;
        Json::Reader().parse(testsupport::readFile(commands), v);
        return v["reads"].asInt();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!link.isConnected() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto _ : state) {
        const int r0 = reads();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const int r1 = reads();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Request 8 bytes, reply 3 + 20 + 2, 10 bits a byte.
        const double wire = (8 + 25) * 10.0 / 115200.0;
        const double period = r1 > r0 ? wall / (r1 - r0) : 0.0;
        state.counters["period_ms"] = period * 1000.0;
        state.counters["ratio"] = period / (0.030 + wire);
    }
    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
    ::unlink((prefix + "2").c_str());
}
BENCHMARK(ModbusReadPeriod)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
