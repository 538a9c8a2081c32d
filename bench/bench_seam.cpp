// The seam craft's costs beside their references in the same run: one sensor reading against
// the same register read by our Modbus master alone and by a plain blocking socket, all three on
// one loopback device that answers at once (so that the clients' costs are measured, not a
// Python sensor's), and the pendant's set
// inquiries 0x4137 and 0x4161 against 0x2102, each request to reply through the command
// channel and the dispatcher (the sets answer from memory once they exist). The ratios are
// printed at the end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "pendant/cmd_data.h"
#include "pendant/command_channel.h"
#include "remote/modbus_link.h"
#include "seam/laser_comm.h"
#include "seam/seam_craft.h"
#include "source_paths.h"
#include "temp_dir.h"

#include "loopback_client.h"
#include "modbus_fast_device.h"

extern char** environ;

namespace {

double g_seconds[5] = {};  // per iteration: read, bare pair, 0x2102, 0x4137, 0x4161
double g_idlePercent = -1.0;
double g_plainUs = 0.0;  // per read of the plain socket

// The sensor: a Modbus device in this process that answers at once, its data registers 16-19
// preset to a valid reading (X 1234 x the scale), so that the clients' costs are measured.
class Sensor {
public:
    Sensor() { m_device.setRegisters(16, {1, 0, 1234, 64969}); }
    int port() const { return m_device.port(); }

private:
    benchmodbus::FastDevice m_device;
};

testsupport::TempDir& workDir()
{
    static testsupport::TempDir dir(true);
    return dir;
}

Sensor& sensor()
{
    static Sensor s;
    return s;
}

void recordSeconds(benchmark::State& state, int slot, double seconds)
{
    if (state.iterations() > 0) g_seconds[slot] = seconds / static_cast<double>(state.iterations());
}

double median(std::vector<double>& v)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Readings, bare pairs and plain-socket reads take turns on three connections to the same
// device, so that all meet the same load; the medians are compared.
void BM_ReadSensorDataAgainstBarePair(benchmark::State& state)
{
    SeamSpace::LaserCommModbusTcp link(0, 0);
    SeamSpace::LaserSettings s;
    s.ip = "127.0.0.1";
    s.port = sensor().port();
    link.setSettings(s);
    ModbusMaster master("bench", true);
    master.setTcpParam("127.0.0.1", sensor().port());
    master.setTimeouts(300, 0);
    master.createContext();
    const int plain = benchmodbus::connectTo(sensor().port());
    const bool linked = link.connect(), mastered = master.connect();
    if (!linked || !mastered || plain < 0) {
        state.SkipWithError("no sensor");
        if (plain >= 0) ::close(plain);
        return;
    }
    SeamSpace::SeamInfo info;
    uint16_t regs[16] = {};
    uint16_t plainRegs[4] = {};
    uint16_t id = 0;
    std::vector<double> read, bare, plainTimes;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool pairOk = master.readRegisters(16, 4, regs);
        const auto t1 = std::chrono::steady_clock::now();
        const bool readOk = link.readSensorData(info);
        const auto t2 = std::chrono::steady_clock::now();
        const bool plainOk = benchmodbus::plainExchange(plain, ++id, 3, 16, 4, plainRegs);
        const auto t3 = std::chrono::steady_clock::now();
        if (!pairOk || !readOk || !plainOk || regs[2] != 1234 || plainRegs[2] != 1234 || !info.validity) {
            state.SkipWithError("read failed or gave other values");
            break;
        }
        bare.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        read.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        plainTimes.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    }
    const double bareUs = median(bare), readUs = median(read), plainUs = median(plainTimes);
    state.counters["bare_pair_us"] = bareUs;
    state.counters["read_sensor_us"] = readUs;
    state.counters["plain_socket_us"] = plainUs;
    state.SetLabel("reference: our Modbus master alone and a plain socket, same device");
    g_seconds[0] = readUs;
    g_seconds[1] = bareUs;
    g_plainUs = plainUs;
    link.disconnect();
    master.close();
    master.freeContext();
    ::close(plain);
}

// The pendant's command channel on loopback with the dispatcher behind it, started once.
int channelClient()
{
    static int fd = -1;
    if (fd >= 0) return fd;
    (void)workDir();
    SeamSpace::registerHooks();
    installPendantLink();
    setCommandHandler(cmdParsing);
    if (!startCommandChannel(0, INADDR_LOOPBACK)) return -1;
    for (int i = 0; i < 500 && netBoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = benchclient::connectWithin(netBoundPort(), 5000);
    // The connect handler's own frames come after a settling pause, before any reply.
    std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_SETTLE_MS + 500));
    return fd;
}

// One request at a time, each waiting for its reply; frames of other commands are passed over.
bool roundTrip(int fd, const CmdData& request, int replyCode, std::vector<uint8_t>& buffer)
{
    if (::send(fd, request.frame, static_cast<size_t>(request.frameLength), MSG_NOSIGNAL) != request.frameLength)
        return false;
    for (;;) {
        const int command = benchclient::readFrame(fd, buffer);
        if (command < 0) return false;
        if (command == replyCode) return true;
    }
}

void BM_Dispatch(benchmark::State& state, int slot, int code, int replyCode, const char* payload)
{
    const int fd = channelClient();
    if (fd < 0) {
        state.SkipWithError("no command channel");
        return;
    }
    CmdData request;
    request.PackData(code, static_cast<int>(std::strlen(payload)), payload);
    std::vector<uint8_t> buffer;
    // The set is built and its file written before the measurement.
    if (!roundTrip(fd, request, replyCode, buffer)) {
        state.SkipWithError("no reply");
        return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!roundTrip(fd, request, replyCode, buffer)) {
            state.SkipWithError("round trip failed");
            break;
        }
    }
    recordSeconds(state, slot, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

// A connected sensor without a job: the link has no task of its own, so the process should
// spend next to nothing while it waits.
void BM_IdleConnectedSensor(benchmark::State& state)
{
    SeamSpace::LaserCommModbusTcp link(0, 1);
    SeamSpace::LaserSettings s;
    s.ip = "127.0.0.1";
    s.port = sensor().port();
    link.setSettings(s);
    if (!link.connect()) {
        state.SkipWithError("no sensor");
        return;
    }
    for (auto _ : state) {
        const std::clock_t c0 = std::clock();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        state.counters["cpu_percent"] = cpu / 10.0 * 100.0;
        g_idlePercent = cpu / 10.0 * 100.0;
    }
    link.disconnect();
}

BENCHMARK(BM_ReadSensorDataAgainstBarePair)->Unit(benchmark::kMicrosecond)->MinTime(4.0);
BENCHMARK(BM_IdleConnectedSensor)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Dispatch, mode_0x2102, 2, 0x2102, 0x2103, "")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Dispatch, track_table_0x4137, 3, 0x4137, 0x4138, R"({"robot":1,"fileNum":1,"tableid":1})")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Dispatch, touch_search_0x4161, 4, 0x4161, 0x4162, R"({"robot":1,"craftid":1})")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stopCommandChannel();
    installPendantPort(nullptr);
    if (g_seconds[1] > 0)
        std::printf("readSensorData / bare Modbus pair: %.2f (limit 1.5)\n", g_seconds[0] / g_seconds[1]);
    if (g_plainUs > 0)
        std::printf("readSensorData / plain socket read: %.2f; bare Modbus pair / plain socket read: %.2f\n",
                    g_seconds[0] / g_plainUs, g_seconds[1] / g_plainUs);
    if (g_idlePercent >= 0) std::printf("idle connected sensor: %.3f %% of one core (limit 1)\n", g_idlePercent);
    if (g_seconds[2] > 0) {
        std::printf("0x4137 / 0x2102: %.2f (limit 3)\n", g_seconds[3] / g_seconds[2]);
        std::printf("0x4161 / 0x2102: %.2f (limit 3)\n", g_seconds[4] / g_seconds[2]);
    }
    return 0;
}
