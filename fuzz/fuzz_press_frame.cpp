// Fuzzes the press-line link's reading of its neighbours' frames through the link itself, in
// its own task with its own stack, over loopback. The first byte picks the neighbour: the
// configured previous machine (a connection to the listening link of a last machine) or the
// next one (a fresh link of a first machine per input, which connects to this harness's
// listener). The rest arrives on that connection as 'N' 'f' frames (a type and the data the
// input gives, with a good checksum, or raw bytes). The connection is closed once sent; the
// link must see the close, so every frame before it was read. No input may crash the link,
// hang it or leak.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/log/elog.h"
#include "press/punch_comm.h"

namespace {

class LastMachine : public press::IPunchCommOwner {
public:
    int robotNumber() const override { return 1; }
    int lineMode() const override { return 3; }
};

class FirstMachine : public press::IPunchCommOwner {
public:
    int robotNumber() const override { return 1; }
    int lineMode() const override { return 1; }
};

press::PunchComm* g_link = nullptr;
// The next machine's listener of this harness, and the first ports of the two links.
int g_nextListener = -1;
int g_nextBasePort = 0;
constexpr int kNextRobot = 2;

// Every type either side handles, and some neither does.
const uint16_t kTypes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                           16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 300};

std::string frame(uint16_t type, const std::string& data)
{
    std::string body;
    const size_t n = std::min<size_t>(data.size(), 0xffff);
    body += static_cast<char>(n >> 8);
    body += static_cast<char>(n & 0xff);
    body += static_cast<char>(type >> 8);
    body += static_cast<char>(type & 0xff);
    body.append(data, 0, n);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    std::string out = "Nf" + body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xff);
    return out;
}

bool waitUntil(bool (*done)(), int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The link listens again only after it has dropped the last connection: a refused connect
// is tried again for a bounded time.
int connectToLink()
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(g_link->serverPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
        if (fd >= 0) ::close(fd);
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "fuzz_press_frame: no connection to port %d\n", g_link->serverPort());
            std::abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Sends the bytes, closes the sending side and waits until the link has closed its side, which
// it does once it has read up to the close.
void sendAndAwaitClose(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the link closed it: a refused frame
        sent += static_cast<size_t>(w);
    }
    ::shutdown(fd, SHUT_WR);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char sink[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t r = ::recv(fd, sink, sizeof sink, 0);
            if (r == 0 || (r < 0 && errno != EINTR)) break;
        }
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "fuzz_press_frame: the link did not close the connection\n");
            std::abort();
        }
    }
    ::close(fd);
}

// Connections the links made to the next machine's listener that were not taken.
void dropWaitingConnections()
{
    for (;;) {
        const int fd = ::accept4(g_nextListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        ::close(fd);
    }
}

// A first machine's link is started for the input; it connects to the next machine at once.
void toFirstMachine(const std::string& bytes)
{
    static FirstMachine owner;
    dropWaitingConnections();
    auto link = std::make_unique<press::PunchComm>(owner, g_nextBasePort);
    link->set_next_controller(true);
    link->set_next_robot_num(kNextRobot);
    link->start_network_connect();
    // libFuzzer's time-out alarm interrupts the wait: it goes on up to its own bound.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd p{g_nextListener, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, 100)) <= 0 && std::chrono::steady_clock::now() < end)
        if (ready < 0 && errno != EINTR) break;
    if (ready != 1) {
        std::fprintf(stderr, "fuzz_press_frame: the first machine did not connect (running %d, connected %d)\n",
                     link->running() ? 1 : 0, link->clientConnected() ? 1 : 0);
        std::abort();
    }
    const int fd = ::accept4(g_nextListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) std::abort();
    // The listener does not wait; the connection does.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
    sendAndAwaitClose(fd, bytes);
    link->stop_network_connect();
    link.reset();
    dropWaitingConnections();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/fuzz_press_frame.XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
    elog_set_output_on(false);
    static LastMachine owner;
    // Ports of their own per process: FUZZ_PRESS_BASE_PORT, else ones between 20000 and 32000 by
    // process id, below the ephemeral ports that the connections' own ends take.
    const char* base = std::getenv("FUZZ_PRESS_BASE_PORT");
    const int basePort = base != nullptr ? std::atoi(base) : 20000 + 16 * static_cast<int>(::getpid() % 750);
    // The next machine's listener, on ports above the last machine's.
    g_nextBasePort = basePort + 10;
    g_nextListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(g_nextBasePort + kNextRobot));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (g_nextListener < 0 || ::setsockopt(g_nextListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(g_nextListener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(g_nextListener, 8) != 0) {
        std::fprintf(stderr, "fuzz_press_frame: no listener on port %d\n", g_nextBasePort + kNextRobot);
        std::abort();
    }
    static press::PunchComm link(owner, basePort);
    link.set_prev_ip("127.0.0.1");
    g_link = &link;
    link.start_network_connect();
    // The listener is up once a connection is taken.
    for (int tries = 0; tries < 200; ++tries) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(link.serverPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        if (fd >= 0) ::close(fd);
        if (up) return waitUntil([] { return !g_link->serverConnected(); }, 10000) ? 0 : (std::abort(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 12000) return 0;
    const bool fromNext = (data[0] & 1) != 0;
    std::string bytes;
    size_t at = 1;
    // Steps: a kind byte (raw bytes, or a frame of one of the types), a length byte (in units of
    // 16 bytes for raw, 64 for frames), the bytes.
    while (at + 2 <= size) {
        const uint8_t kind = data[at];
        const size_t n = std::min<size_t>(size - at - 2, static_cast<size_t>(data[at + 1]) * (kind & 1 ? 16 : 64));
        const std::string part(reinterpret_cast<const char*>(data + at + 2), n);
        at += 2 + n;
        bytes += (kind & 1) ? part : frame(kTypes[(kind >> 1) % (sizeof kTypes / sizeof kTypes[0])], part);
    }
    if (fromNext) {
        toFirstMachine(bytes);
        return 0;
    }
    sendAndAwaitClose(connectToLink(), bytes);
    if (!waitUntil([] { return !g_link->serverConnected(); }, 10000)) std::abort();
    return 0;
}
