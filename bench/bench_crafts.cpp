// The screwdriver's program read (program number, command handshake, three block reads: six
// Modbus TCP exchanges) against a device that answers at once: a Modbus TCP server in this
// process on loopback with the screwdriver's register map (the command register clears as it
// is written), so that the clients' own costs are what is measured. Beside ours in the same run
// and on the same device: pymodbus's own client issuing the same function 3 and 6 sequence
// (bench/peers/screwdriver_program_client.py), and a plain blocking socket sending the same six
// frames, the least any client can take. "vs_pymodbus" is pymodbus's time per read over ours
// (target at least 0.8: not slower than pymodbus by more than a fifth); "vs_plain_socket" our
// time per read over the plain socket's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "crafts/screwdriver.h"
#include "foundation/controller_state.h"
#include "loopback_pair.h"
#include "source_paths.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kReads = 200;

bool sendAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool recvAll(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::recv(fd, data, n, 0);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void putWord(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// The screwdriver as a Modbus TCP slave with functions 3 and 6: holding 192 selects a program,
// 3 written to 193 loads it into 128-191 and 193 reads 0 again at once.
class FastDevice {
public:
    FastDevice()
    {
        m_listen = benchloop::listenLoopback(m_port);
        for (int i = 0; i < 64; ++i) m_program[i] = static_cast<uint16_t>(i * 7 + 1);
        m_accept = std::thread([this] { acceptLoop(); });
    }
    ~FastDevice()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        m_accept.join();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_serving) t.join();
        for (int fd : m_connections) ::close(fd);
        ::close(m_listen);
    }
    FastDevice(const FastDevice&) = delete;
    FastDevice& operator=(const FastDevice&) = delete;
    int port() const { return m_port; }

private:
    void acceptLoop()
    {
        while (!m_stopping.load()) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) break;
            benchloop::setNoDelay(fd);
            std::lock_guard<std::mutex> guard(m_lock);
            m_connections.push_back(fd);
            m_serving.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        uint8_t in[260], out[260];
        while (recvAll(fd, in, 7)) {
            const uint16_t length = word(in + 4);
            if (length < 2 || length > 253 || !recvAll(fd, in + 7, length - 1u)) break;
            std::memcpy(out, in, 7);
            const uint8_t function = in[7];
            const uint16_t address = word(in + 8), value = word(in + 10);
            size_t pdu = 0;
            std::lock_guard<std::mutex> guard(m_lock);
            if (function == 3 && value >= 1 && value <= 125 && address + value <= 256) {
                out[7] = 3;
                out[8] = static_cast<uint8_t>(2 * value);
                for (int i = 0; i < value; ++i) putWord(out + 9 + 2 * i, m_holding[address + i]);
                pdu = 2u + 2u * value;
            } else if (function == 6 && address < 256) {
                m_holding[address] = value;
                if (address == 193 && value == 3) {
                    std::memcpy(m_holding + 128, m_program, sizeof m_program);
                    m_holding[193] = 0;
                }
                std::memcpy(out + 7, in + 7, 5);
                pdu = 5;
            } else {
                out[7] = static_cast<uint8_t>(function | 0x80);
                out[8] = 2;
                pdu = 2;
            }
            putWord(out + 4, static_cast<uint16_t>(pdu + 1));
            if (!sendAll(fd, out, 7 + pdu)) break;
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    uint16_t m_holding[256] = {};
    uint16_t m_program[64] = {};
    std::vector<int> m_connections;
    std::vector<std::thread> m_serving;
    std::thread m_accept;
};

// One exchange of a plain blocking socket; false on a short or exception reply.
bool plainExchange(int fd, uint16_t id, uint8_t function, uint16_t address, uint16_t value, uint16_t* words)
{
    uint8_t frame[12];
    putWord(frame, id);
    putWord(frame + 2, 0);
    putWord(frame + 4, 6);
    frame[6] = 1;
    frame[7] = function;
    putWord(frame + 8, address);
    putWord(frame + 10, value);
    uint8_t reply[260];
    if (!sendAll(fd, frame, sizeof frame) || !recvAll(fd, reply, 7)) return false;
    const uint16_t length = word(reply + 4);
    if (length < 2 || length > 253 || !recvAll(fd, reply + 7, length - 1u) || reply[7] != function) return false;
    if (function == 3)
        for (int i = 0; i < value; ++i) words[i] = word(reply + 9 + 2 * i);
    return true;
}

// The program read's six exchanges over a plain socket.
bool plainProgramRead(int fd, uint16_t& id, uint16_t image[64])
{
    uint16_t command = 1;
    return plainExchange(fd, ++id, 6, 192, 3, nullptr) && plainExchange(fd, ++id, 6, 193, 3, nullptr) &&
           plainExchange(fd, ++id, 3, 193, 1, &command) && command == 0 && plainExchange(fd, ++id, 3, 128, 32, image) &&
           plainExchange(fd, ++id, 3, 160, 16, image + 32) && plainExchange(fd, ++id, 3, 176, 16, image + 48);
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    benchloop::setNoDelay(fd);
    return fd;
}

std::string peer(const char* name) { return std::string(ROBOT_SOURCE_DIR) + "/bench/peers/" + name; }

void BM_ScrewdriverProgramRead(benchmark::State& state)
{
    FastDevice device;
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
    double ours = 0, plainSeconds = 0, theirs = 0;
    bool failed = !up || plain < 0;
    uint16_t id = 0;
    for (auto _ : state) {
        if (failed) break;
        const auto t0 = Clock::now();
        for (int i = 0; i < kReads && !failed; ++i) failed = !sd.readProgram(3);
        const auto t1 = Clock::now();
        uint16_t image[64] = {};
        for (int i = 0; i < kReads && !failed; ++i) failed = !plainProgramRead(plain, id, image);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        const std::string out = dir + "/client.txt";
        const pid_t client = benchchild::spawnQuiet({"/usr/bin/python3", peer("screwdriver_program_client.py"),
                                                     std::to_string(device.port()), std::to_string(kReads)},
                                                    out);
        int status = 0;
        if (client <= 0 || ::waitpid(client, &status, 0) != client || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failed = true;
            break;
        }
        double perSecond = 0;
        std::ifstream in(out);
        if (!(in >> perSecond) || perSecond <= 0) failed = true;
        theirs += 1.0 / perSecond * kReads;
    }
    sd.reset();
    if (plain >= 0) ::close(plain);
    std::filesystem::remove_all(dir);
    if (failed) {
        state.SkipWithError("a program read failed");
        return;
    }
    const double n = static_cast<double>(state.iterations()) * kReads;
    const double oursUs = ours / n * 1e6, plainUs = plainSeconds / n * 1e6, theirsUs = theirs / n * 1e6;
    state.counters["read_us"] = oursUs;
    state.counters["pymodbus_client_us"] = theirsUs;
    state.counters["plain_socket_us"] = plainUs;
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
