// Fuzzes the press-line link's reading of its neighbours' frames through the link itself: one
// link of a last machine listens on loopback, in its own task with its own stack, and each
// input arrives on a fresh connection from the configured previous machine as 'N' 'f' frames
// (a type and the data the input gives, with a good checksum, or raw bytes). The connection
// is closed once sent; the link must see the close, so every frame before it was read. No
// input may crash the link, hang it or leak.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

press::PunchComm* g_link = nullptr;

const uint16_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 9, 13, 21, 22, 23, 25, 26, 27, 28, 29};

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/fuzz_press_frame.XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
    elog_set_output_on(false);
    static LastMachine owner;
    // A port of its own per process: FUZZ_PRESS_BASE_PORT, else one above 40000 by process id.
    const char* base = std::getenv("FUZZ_PRESS_BASE_PORT");
    const int basePort = base != nullptr ? std::atoi(base) : 40000 + static_cast<int>(::getpid() % 20000);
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
    if (size > 12000) return 0;
    std::string bytes;
    size_t at = 0;
    // Steps: a kind byte (raw bytes, or a frame of one of the types), a length byte (in units of
    // 16 bytes for raw, 64 for frames), the bytes.
    while (at + 2 <= size) {
        const uint8_t kind = data[at];
        const size_t n = std::min<size_t>(size - at - 2, static_cast<size_t>(data[at + 1]) * (kind & 1 ? 16 : 64));
        const std::string part(reinterpret_cast<const char*>(data + at + 2), n);
        at += 2 + n;
        bytes += (kind & 1) ? part : frame(kTypes[(kind >> 1) % (sizeof kTypes / sizeof kTypes[0])], part);
    }
    const int fd = connectToLink();
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t w = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (w <= 0) break;  // the link closed it: a refused frame
        sent += static_cast<size_t>(w);
    }
    ::shutdown(fd, SHUT_WR);
    // The link closes its side once it has read up to the close: every frame was handled.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char sink[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0) break;
        if (std::chrono::steady_clock::now() > end) {
            std::fprintf(stderr, "fuzz_press_frame: the link did not close the connection\n");
            std::abort();
        }
    }
    ::close(fd);
    if (!waitUntil([] { return !g_link->serverConnected(); }, 10000)) std::abort();
    return 0;
}
