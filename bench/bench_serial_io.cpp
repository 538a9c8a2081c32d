// Modbus board reads through the controller's full transaction (semaphore, open, request,
// answer, close) against a pymodbus RTU slave on a socat pseudo-terminal pair, beside
// pymodbus's own serial client on the same slave and line. "ratio" is the controller's reads
// per second over the client's (target at least 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "../tests/io/serial_peer.h"
#include "foundation/controller_state.h"
#include "io/serial_io.h"
#include "platform/paths.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kReads = 200;

struct Line {
    testsupport::TempDir dir;
    std::unique_ptr<iotest::SerialPeer> peer;
    bool ready = false;

    Line()
    {
        sys::paths().serialPrefix = dir.path() + "/ttyS";
        IoLayerSettings& s = StartupStatus::get().ioLayer;
        s.serialPortIndex = 1;
        s.serialBaudRate = kBaud;
        s.serialDataBits = 8;
        s.serialStopBits = 1;
        s.serialParity = 0;
        peer = std::make_unique<iotest::SerialPeer>(dir.path(), 1);
        if (!peer->ok() || !peer->startModbus(kBaud)) return;
        uint32_t bits = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(ready = SuperDigin_ReadDI(bits) == 16) && std::chrono::steady_clock::now() < end) {}
    }
};

Line& line()
{
    static Line l;
    return l;
}

// The client in its own process: the seconds its reads took, or 0.
double clientSeconds()
{
    const std::string command = "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) +
                                "/tests/io/peers/modbus_rtu_client.py " + line().dir.path() + "/ttyS1 " +
                                std::to_string(kBaud) + " " + std::to_string(kReads);
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return 0;
    double seconds = 0;
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = 0;
    ::pclose(p);
    return seconds;
}

// One run: kReads controller reads, then kReads client reads; the time is the controller's.
void BM_ModbusReadAgainstPymodbusClient(benchmark::State& state)
{
    if (!line().ready) {
        state.SkipWithError("no Modbus peer");
        return;
    }
    for (auto _ : state) {
        uint32_t bits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kReads; ++i)
            if (SuperDigin_ReadDI(bits) != 16) state.SkipWithError("read failed");
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double theirs = clientSeconds();
        if (theirs <= 0) {
            state.SkipWithError("the client failed");
            return;
        }
        state.SetIterationTime(ours / kReads);
        state.counters["reads_per_s"] = kReads / ours;
        state.counters["client_reads_per_s"] = kReads / theirs;
        state.counters["ratio"] = theirs / ours;
    }
}
BENCHMARK(BM_ModbusReadAgainstPymodbusClient)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace
