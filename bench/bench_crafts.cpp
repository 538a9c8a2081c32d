// The screwdriver's program read (program number, command handshake, three block reads)
// against the pymodbus device, beside the same function 3 and 6 sequence issued by pymodbus's
// own client in the same run: the ratio of our reads per second to the client's (target 0.8).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crafts/screwdriver.h"
#include "foundation/controller_state.h"
#include "source_paths.h"

namespace {

// A loopback port the kernel just handed out, free again for the device to take.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    (void)::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string peer(const char* dir, const char* name) { return std::string(ROBOT_SOURCE_DIR) + dir + name; }

void BM_ScrewdriverProgramRead(benchmark::State& state)
{
    const int port = freePort();
    const std::string dir = "/tmp/bench_crafts_" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const pid_t device =
        benchchild::spawnQuiet({"/usr/bin/python3", peer("/tests/crafts/peers/", "screwdriver_peer.py"), "tcp",
                                std::to_string(port), dir + "/control.json", dir + "/log.json"},
                               "/dev/null");
    ModbusSetting s;
    s.enable = true;
    s.role = 0;
    s.linkType = 2;
    s.ipAddress = "127.0.0.1";
    s.tcpPort = port;
    Screwdriver& sd = Screwdriver::getInstance();
    sd.setMasterParam(s);
    (void)sd.start();
    // The device starts listening within a few seconds.
    for (int i = 0; i < 200 && !sd.readProgram(3); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int count = 50;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        int done = 0;
        for (int i = 0; i < count; ++i) done += sd.readProgram(3) ? 1 : 0;
        const double s1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours = done / s1;
        const std::string out = dir + "/client.txt";
        const pid_t client =
            benchchild::spawnQuiet({"/usr/bin/python3", peer("/bench/peers/", "screwdriver_program_client.py"),
                                    std::to_string(port), std::to_string(count)},
                                   out);
        int status = 0;
        ::waitpid(client, &status, 0);
        std::ifstream in(out);
        in >> theirs;
    }
    sd.reset();
    benchchild::stopChild(device);
    std::filesystem::remove_all(dir);
    state.counters["ours_reads_per_s"] = ours;
    state.counters["pymodbus_client_reads_per_s"] = theirs;
    const double ratio = theirs > 0 ? ours / theirs : 0;
    state.counters["ratio"] = ratio;
    std::printf("program read: ours %.1f/s, pymodbus client %.1f/s, ratio %.2f (target 0.8) %s\n", ours, theirs, ratio,
                ratio >= 0.8 ? "met" : "NOT met");
}
BENCHMARK(BM_ScrewdriverProgramRead)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
