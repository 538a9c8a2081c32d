// The screwdriver's program read (program number, command handshake, three block reads: six
// Modbus TCP exchanges) against a device that answers at once: a Modbus TCP server in this
// process on loopback with the screwdriver's register map (the command register clears as it
// is written), so that the clients' own costs are what is measured. Beside ours in the same run
// and on the same device: pymodbus's own client issuing the same function 3 and 6 sequence
// (bench/peers/screwdriver_program_client.py), and a plain blocking socket sending the same six
// frames, the least any client can take; ours and the plain socket take turns read by read.
// Medians: "vs_pymodbus" is pymodbus's time per read over ours (target at least 0.8: not slower
// than pymodbus by more than a fifth); "vs_plain_socket" our time per read over the plain
// socket's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crafts/screwdriver.h"
#include "foundation/controller_state.h"
#include "modbus_fast_device.h"
#include "source_paths.h"

namespace {

using namespace benchmodbus;
using Clock = std::chrono::steady_clock;

constexpr int kReads = 200;

// The program read's six exchanges over a plain socket.
bool plainProgramRead(int fd, uint16_t& id, uint16_t image[64])
{
    uint16_t command = 1;
    return plainExchange(fd, ++id, 6, 192, 3, nullptr) && plainExchange(fd, ++id, 6, 193, 3, nullptr) &&
           plainExchange(fd, ++id, 3, 193, 1, &command) && command == 0 && plainExchange(fd, ++id, 3, 128, 32, image) &&
           plainExchange(fd, ++id, 3, 160, 16, image + 32) && plainExchange(fd, ++id, 3, 176, 16, image + 48);
}

double median(std::vector<double> v)
{
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

std::string peer(const char* name) { return std::string(ROBOT_SOURCE_DIR) + "/bench/peers/" + name; }

void BM_ScrewdriverProgramRead(benchmark::State& state)
{
    // Holding 192 selects a program; 3 written to 193 loads it into 128-191 and 193 reads 0
    // again at once.
    FastDevice device([](uint16_t* holding, uint16_t address, uint16_t value) {
        if (address != 193 || value != 3) return;
        for (int i = 0; i < 64; ++i) holding[128 + i] = static_cast<uint16_t>(i * 7 + holding[192]);
        holding[193] = 0;
    });
    ModbusSetting s;
    s.enable = true;
    s.role = 0;
    s.linkType = 2;
    s.ipAddress = "127.0.0.1";
    s.tcpPort = device.port();
    Screwdriver& sd = Screwdriver::getInstance();
    sd.setMasterParam(s);
    (void)sd.start();
    // The link connects in the background.
    bool up = false;
    for (int i = 0; i < 200 && !(up = sd.readProgram(3)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int plain = connectTo(device.port());
    const std::string dir = "/tmp/bench_crafts_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    std::vector<double> ours, plainTimes, theirs;
    bool failed = !up || plain < 0;
    uint16_t id = 0;
    for (auto _ : state) {
        if (failed) break;
        // One read of each client in turn, so that both meet the same load.
        uint16_t image[64] = {};
        for (int i = 0; i < kReads && !failed; ++i) {
            const auto t0 = Clock::now();
            failed = !sd.readProgram(3);
            const auto t1 = Clock::now();
            failed = !plainProgramRead(plain, id, image) || failed;
            const auto t2 = Clock::now();
            ours.push_back(std::chrono::duration<double>(t1 - t0).count());
            plainTimes.push_back(std::chrono::duration<double>(t2 - t1).count());
        }
        const std::string out = dir + "/client.txt";
        const pid_t client = benchchild::spawnQuiet({"/usr/bin/python3", peer("screwdriver_program_client.py"),
                                                     std::to_string(device.port()), std::to_string(kReads)},
                                                    out);
        int status = 0;
        if (client <= 0 || ::waitpid(client, &status, 0) != client || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
            break;
        }
        double medianUs = 0;
        std::ifstream in(out);
        if (!(in >> medianUs) || medianUs <= 0) failed = true;
        theirs.push_back(medianUs * 1e-6);
    }
    sd.reset();
    if (plain >= 0) ::close(plain);
    std::filesystem::remove_all(dir);
    if (failed) {
        state.SkipWithError("a program read failed");
        return;
    }
    const double oursUs = median(ours) * 1e6, plainUs = median(plainTimes) * 1e6, theirsUs = median(theirs) * 1e6;
    state.counters["read_p50_us"] = oursUs;
    state.counters["pymodbus_client_p50_us"] = theirsUs;
    state.counters["plain_socket_p50_us"] = plainUs;
    state.counters["vs_pymodbus"] = theirsUs / oursUs;
    state.counters["vs_plain_socket"] = oursUs / plainUs;
    state.SetLabel("reference: pymodbus's client and a plain socket on the same in-process device");
    std::printf(
        "program read: ours %.1f us, pymodbus client %.1f us (%.2fx ours, target 0.8 %s), plain socket %.1f us "
        "(ours %.2fx)\n",
        oursUs, theirsUs, theirsUs / oursUs, theirsUs / oursUs >= 0.8 ? "met" : "NOT met", plainUs, oursUs / plainUs);
}
BENCHMARK(BM_ScrewdriverProgramRead)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
