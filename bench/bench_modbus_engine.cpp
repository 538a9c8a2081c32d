// Modbus server throughput: the engine's receive and reply on each accepted loopback
// connection (no link pause), beside pymodbus's TCP server and a bare request/response pair,
// driven by one load generator written from the MBAP layout (function 3, 10 registers). The
// generator keeps "depth" requests outstanding per connection: 1 is a PLC waiting for each
// reply, where the round trip through the loopback stack bounds every server alike; with more
// in flight the servers' own cost per request decides. RTU: the engine and pymodbus's serial
// server on a socat pseudo-terminal with the same raw client. Printed beside, without targets:
// pymodbus's own client against both TCP servers (the client, not the server, bounds those
// figures). The daemon's slave link, which serves every master from one polling task, against
// pymodbus's server with one and eight masters polling. A summary after the table gives every
// ratio with its target and whether it was met.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "remote/modbus_engine.h"
#include "remote/modbus_link.h"
#include "source_paths.h"

extern char** environ;

namespace {

constexpr double kSeconds = 2.0;

// True when the child exited with status 0 within limitMs; one still running then is stopped.
bool waitExitOk(pid_t pid, int limitMs)
{
    if (pid <= 0) return false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    benchchild::stopChild(pid);
    return false;
}

int listenLoopback(int& port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s, 16);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}

int connectLoopback(int port, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

bool readExactly(int fd, uint8_t* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return false;
        const ssize_t r = ::read(fd, buf + got, n - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

constexpr size_t kRequestLength = 12;
constexpr size_t kResponseLength = 9 + 20;

// One MBAP request of function 3 for 10 registers at 0.
void mbapRequest(uint16_t tid, uint8_t* out)
{
    const uint8_t f[kRequestLength] = {
        static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0, 0, 6, 1, 3, 0, 0, 0, 10};
    std::copy(f, f + kRequestLength, out);
}

// One connection of the load: depth requests in flight; each wake takes every whole response
// that has come and sends as many new requests in one write. Reads wait at most 2 s.
void driveConnection(int fd, int depth, const std::atomic<bool>& run, std::atomic<long>& answered)
{
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::vector<uint8_t> out(kRequestLength * static_cast<size_t>(depth));
    std::vector<uint8_t> in(kResponseLength * static_cast<size_t>(depth));
    uint16_t tid = 0;
    auto send = [&](int n) {
        for (int i = 0; i < n; ++i) mbapRequest(++tid, out.data() + kRequestLength * static_cast<size_t>(i));
        const size_t bytes = kRequestLength * static_cast<size_t>(n);
        return ::send(fd, out.data(), bytes, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes);
    };
    if (!send(depth)) return;
    size_t have = 0;
    while (run.load(std::memory_order_relaxed)) {
        const ssize_t r = ::recv(fd, in.data() + have, in.size() - have, 0);
        if (r <= 0) return;
        have += static_cast<size_t>(r);
        const size_t whole = have / kResponseLength;
        for (size_t k = 0; k < whole; ++k) {
            // Function 3 with 20 bytes: an exception or a short answer ends the connection.
            const uint8_t* rsp = in.data() + k * kResponseLength;
            if (rsp[7] != 3 || rsp[8] != 20) return;
        }
        answered.fetch_add(static_cast<long>(whole), std::memory_order_relaxed);
        have -= whole * kResponseLength;
        std::copy(in.begin() + static_cast<std::ptrdiff_t>(whole * kResponseLength),
                  in.begin() + static_cast<std::ptrdiff_t>(whole * kResponseLength + have), in.begin());
        if (whole > 0 && !send(static_cast<int>(whole))) return;
    }
}

// The answered requests per second over kSeconds.
double runLoad(int port, int connections, int depth)
{
    std::vector<int> fds;
    for (int i = 0; i < connections; ++i) {
        const int fd = connectLoopback(port, 20000);
        if (fd < 0) return 0;
        fds.push_back(fd);
    }
    std::atomic<long> answered{0};
    std::atomic<bool> run{true};
    std::vector<std::thread> threads;
    threads.reserve(fds.size());
    for (int fd : fds) threads.emplace_back([&, fd] { driveConnection(fd, depth, run, answered); });
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    run = false;
    const long total = answered.load();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (std::thread& t : threads) t.join();
    for (int fd : fds) ::close(fd);
    return static_cast<double>(total) / elapsed;
}

// A server that runs body(socket) for every accepted connection until the listener closes.
template <typename Body>
struct LoopbackServer {
    explicit LoopbackServer(Body body)
    {
        listenFd = listenLoopback(port);
        acceptor = std::thread([this, body] {
            for (;;) {
                const int fd = ::accept(listenFd, nullptr, nullptr);
                if (fd < 0) return;
                int on = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                workers.emplace_back([fd, body] {
                    body(fd);
                    ::close(fd);
                });
            }
        });
    }
    ~LoopbackServer()
    {
        ::shutdown(listenFd, SHUT_RDWR);
        ::close(listenFd);
        acceptor.join();
        for (std::thread& t : workers) t.join();
    }
    int listenFd = -1;
    int port = 0;
    std::thread acceptor;
    std::vector<std::thread> workers;
};

ModbusMapping* image()
{
    static ModbusMapping* map = modbus_mapping_new(0, 0, 2000, 2000);
    return map;
}

void engineConnection(int fd)
{
    ModbusContext* ctx = modbus_new_tcp("127.0.0.1", 502);
    modbus_set_socket(ctx, fd);
    // A client may sit idle while the other connections of its load come up.
    modbus_set_response_timeout(ctx, 10, 0);
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        const int n = modbus_receive(ctx, req);
        if (n < 0) break;
        (void)modbus_reply(ctx, req, n, image());
    }
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
}

void bareConnection(int fd)
{
    uint8_t req[kRequestLength];
    uint8_t rsp[kResponseLength] = {0, 0, 0, 0, 0, 23, 1, 3, 20};
    while (readExactly(fd, req, sizeof req)) {
        rsp[0] = req[0];
        rsp[1] = req[1];
        // Replies still owed when the load closes its end must not end the benchmark.
        if (::send(fd, rsp, sizeof rsp, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof rsp)) break;
    }
}

std::string peer(const char* name) { return std::string(ROBOT_SOURCE_DIR) + "/tests/remote/peers/" + name; }

// One ratio of the summary: ours over theirs, met when it reaches the target.
struct Comparison {
    std::string name;
    double ours = 0;
    double theirs = 0;
    double target = 0;
    double ratio() const { return theirs > 0 ? ours / theirs : 0; }
    bool met() const { return ratio() >= target; }
};

// A figure printed beside the ratios, without a target.
struct Beside {
    std::string name;
    double perSecond = 0;
};

std::vector<Comparison>& comparisons()
{
    static std::vector<Comparison> all;
    return all;
}

std::vector<Beside>& besides()
{
    static std::vector<Beside> all;
    return all;
}

void report(benchmark::State& state, const std::string& counter, const Comparison& c)
{
    state.counters[counter] = c.ratio();
    state.counters[counter + "_target"] = c.target;
    state.counters[counter + "_met"] = c.met() ? 1.0 : 0.0;
    comparisons().push_back(c);
}

constexpr double kVsBareTarget = 0.5;
constexpr double kRtuTarget = 2.0;

double vsPymodbusTarget(int connections) { return connections >= 8 ? 10.0 : 1.5; }

std::string tcpCase(int connections, int depth)
{
    return "TCP " + std::to_string(connections) + (connections == 1 ? " connection, " : " connections, ") +
           std::to_string(depth) + " in flight";
}

// The free loopback port of a listener opened and closed at once, for a server in another
// process or one that opens its own listener.
int freePort()
{
    int port = 0;
    ::close(listenLoopback(port));
    return port;
}

void BM_ModbusTcpServers(benchmark::State& state)
{
    const int connections = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    for (auto _ : state) {
        double bare = 0;
        double engine = 0;
        double pymodbus = 0;
        {
            LoopbackServer<void (*)(int)> server(bareConnection);
            bare = runLoad(server.port, connections, depth);
        }
        {
            LoopbackServer<void (*)(int)> server(engineConnection);
            engine = runLoad(server.port, connections, depth);
        }
        {
            const int port = freePort();
            const pid_t pid = benchchild::spawnQuiet(
                {"/usr/bin/python3", peer("modbus_server_peer.py"), "tcp", std::to_string(port)});
            pymodbus = runLoad(port, connections, depth);
            benchchild::stopChild(pid);
        }
        state.counters["bare_reads_per_s"] = bare;
        state.counters["engine_reads_per_s"] = engine;
        state.counters["pymodbus_reads_per_s"] = pymodbus;
        const std::string name = tcpCase(connections, depth);
        report(state, "engine_vs_pymodbus",
               {name + ": engine vs pymodbus server", engine, pymodbus, vsPymodbusTarget(connections)});
        report(state, "engine_vs_bare", {name + ": engine vs bare pair", engine, bare, kVsBareTarget});
    }
}
BENCHMARK(BM_ModbusTcpServers)
    ->ArgNames({"connections", "depth"})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({1, 8})
    ->Args({8, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

uint16_t crc16(const uint8_t* d, size_t n) { return modbusCrc16(d, n); }

// The raw RTU client on the peer end of a pty pair: requests answered per second.
double runRtuLoad(const std::string& device)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 0;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B115200);
    ::tcsetattr(fd, TCSANOW, &t);
    uint8_t req[8] = {1, 3, 0, 0, 0, 10};
    const uint16_t c = crc16(req, 6);
    req[6] = static_cast<uint8_t>(c);
    req[7] = static_cast<uint8_t>(c >> 8);
    uint8_t rsp[25];
    long answered = 0;
    // The server needs a moment to open its end: the first answer may take a while.
    for (int i = 0; i < 100; ++i) {
        (void)!::write(fd, req, sizeof req);
        if (readExactly(fd, rsp, sizeof rsp)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::tcflush(fd, TCIFLUSH);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(kSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (::write(fd, req, sizeof req) != 8 || !readExactly(fd, rsp, sizeof rsp)) break;
        ++answered;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    return static_cast<double>(answered) / elapsed;
}

void BM_ModbusRtuServers(benchmark::State& state)
{
    for (auto _ : state) {
        char dir[] = "/tmp/XXXXXX";
        if (::mkdtemp(dir) == nullptr) {
            state.SkipWithError("no folder");
            return;
        }
        const std::string line = std::string(dir) + "/S1";
        const std::string client = std::string(dir) + "/p1";
        const pid_t socat =
            benchchild::spawnQuiet({"socat", "pty,raw,echo=0,link=" + line, "pty,raw,echo=0,link=" + client});
        for (int i = 0; i < 200 && ::access(client.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        double engine = 0;
        {
            ModbusContext* ctx = modbus_new_rtu(line.c_str(), 115200, 'N', 8, 1);
            modbus_set_slave(ctx, 1);
            modbus_set_response_timeout(ctx, 0, 200000);
            modbus_set_byte_timeout(ctx, 0, 10000);
            std::atomic<bool> run{true};
            std::thread server;
            if (modbus_connect(ctx) == 0) {
                server = std::thread([&] {
                    uint8_t req[MODBUS_RTU_MAX_ADU_LENGTH];
                    while (run.load()) {
                        const int n = modbus_receive(ctx, req);
                        if (n > 0) (void)modbus_reply(ctx, req, n, image());
                    }
                });
                engine = runRtuLoad(client);
            }
            run = false;
            if (server.joinable()) server.join();
            modbus_close(ctx);
            modbus_free(ctx);
        }
        const pid_t py =
            benchchild::spawnQuiet({"/usr/bin/python3", peer("modbus_server_peer.py"), "rtu", line, "115200"});
        const double pymodbus = runRtuLoad(client);
        benchchild::stopChild(py);
        benchchild::stopChild(socat);
        ::unlink(line.c_str());
        ::unlink(client.c_str());
        ::rmdir(dir);
        state.counters["engine_reads_per_s"] = engine;
        state.counters["pymodbus_reads_per_s"] = pymodbus;
        report(state, "engine_vs_pymodbus", {"RTU on a pty: engine vs pymodbus server", engine, pymodbus, kRtuTarget});
    }
}
BENCHMARK(BM_ModbusRtuServers)->Iterations(1)->Unit(benchmark::kSecond);

std::string loadScript(const char* name) { return std::string(ROBOT_SOURCE_DIR) + "/bench/peers/" + name; }

constexpr double kClientSeconds = 2.0;

// pymodbus's own client, one process per connection, against the server on port: the reads
// answered per second, 0 when the load failed or did not end in time.
double runPymodbusClients(int port, int connections)
{
    char path[] = "/tmp/modbus_clients_XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return 0;
    ::close(fd);
    const pid_t pid =
        benchchild::spawnQuiet({"/usr/bin/python3", loadScript("modbus_client_load.py"), std::to_string(port),
                                std::to_string(connections), std::to_string(kClientSeconds)},
                               path);
    double rate = 0;
    if (waitExitOk(pid, 90000)) {
        std::ifstream in(path);
        std::string key;
        if (!(in >> key >> rate) || key != "reads_per_s") rate = 0;
    }
    ::unlink(path);
    return rate;
}

void BM_ModbusPymodbusClients(benchmark::State& state)
{
    const int connections = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double engine = 0;
        double pymodbus = 0;
        {
            LoopbackServer<void (*)(int)> server(engineConnection);
            engine = runPymodbusClients(server.port, connections);
        }
        {
            const int port = freePort();
            const pid_t pid = benchchild::spawnQuiet(
                {"/usr/bin/python3", peer("modbus_server_peer.py"), "tcp", std::to_string(port)});
            pymodbus = runPymodbusClients(port, connections);
            benchchild::stopChild(pid);
        }
        state.counters["engine_reads_per_s"] = engine;
        state.counters["pymodbus_reads_per_s"] = pymodbus;
        const std::string name = "pymodbus clients, " + tcpCase(connections, 1);
        besides().push_back({name + ": engine server", engine});
        besides().push_back({name + ": pymodbus server", pymodbus});
    }
}
BENCHMARK(BM_ModbusPymodbusClients)->ArgNames({"connections"})->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

double vsPymodbusSlaveTarget(int masters) { return masters >= 8 ? 5.0 : 1.0; }

// The daemon's own slave link (one polling task for every master) against pymodbus's server at
// the same load: masters connections, one request in flight each, as PLCs poll.
void BM_ModbusSlaveLink(benchmark::State& state)
{
    const int masters = static_cast<int>(state.range(0));
    for (auto _ : state) {
        double link = 0;
        {
            ModbusSlave slave("Bench", true, 2000, 2000, 0, 0);
            slave.setTcpParam("127.0.0.1", freePort());
            if (slave.startPolling()) link = runLoad(slave.tcpPort, masters, 1);
            slave.stop();
        }
        double pymodbus = 0;
        {
            const int port = freePort();
            const pid_t pid = benchchild::spawnQuiet(
                {"/usr/bin/python3", peer("modbus_server_peer.py"), "tcp", std::to_string(port)});
            pymodbus = runLoad(port, masters, 1);
            benchchild::stopChild(pid);
        }
        state.counters["link_reads_per_s"] = link;
        state.counters["pymodbus_reads_per_s"] = pymodbus;
        report(state, "link_vs_pymodbus",
               {"daemon slave link, " + std::to_string(masters) + (masters == 1 ? " master" : " masters") +
                    ": vs pymodbus server",
                link, pymodbus, vsPymodbusSlaveTarget(masters)});
    }
}
BENCHMARK(BM_ModbusSlaveLink)->ArgNames({"masters"})->Arg(1)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int width = 20;
    for (const Comparison& c : comparisons()) width = std::max(width, static_cast<int>(c.name.size()));
    for (const Beside& b : besides()) width = std::max(width, static_cast<int>(b.name.size()));
    int missed = 0;
    std::printf("\n%-*s %10s %10s %8s %8s\n", width, "reads/s", "engine", "other", "ratio", "target");
    for (const Comparison& c : comparisons()) {
        std::printf("%-*s %10.0f %10.0f %7.2fx %7.1fx %s\n", width, c.name.c_str(), c.ours, c.theirs, c.ratio(),
                    c.target, c.met() ? "met" : "MISSED");
        missed += c.met() ? 0 : 1;
    }
    std::printf("%d of %zu targets met\n", static_cast<int>(comparisons().size()) - missed, comparisons().size());
    if (!besides().empty()) std::printf("\n%-*s %10s\n", width, "beside, no target", "per second");
    for (const Beside& b : besides()) std::printf("%-*s %10.1f\n", width, b.name.c_str(), b.perSecond);
    return 0;
}
