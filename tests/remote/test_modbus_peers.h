#pragma once
// Peers of the Modbus tests: pymodbus scripts run as child processes, socat pseudo-terminal
// pairs for RTU, raw loopback sockets and a free loopback port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "remote/modbus_engine.h"
#include "source_paths.h"
#include "temp_dir.h"

extern char** environ;

namespace mbtest {

using Bytes = std::vector<uint8_t>;

// A request or answer as it goes over TCP: MBAP header with the transaction id, unit, PDU.
inline Bytes tcpFrame(uint16_t tid, const Bytes& pdu, uint8_t unit = 1)
{
    Bytes f = {static_cast<uint8_t>(tid >> 8), static_cast<uint8_t>(tid), 0, 0, 0, 0, unit};
    const size_t len = pdu.size() + 1;
    f[4] = static_cast<uint8_t>(len >> 8);
    f[5] = static_cast<uint8_t>(len);
    f.insert(f.end(), pdu.begin(), pdu.end());
    return f;
}

// The same over a serial line: slave address, PDU, CRC low byte first.
inline Bytes rtuFrame(uint8_t slave, const Bytes& pdu)
{
    Bytes f = {slave};
    f.insert(f.end(), pdu.begin(), pdu.end());
    const uint16_t crc = modbusCrc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

inline std::string peerScript(const std::string& name)
{
    return std::string(ROBOT_SOURCE_DIR) + "/tests/remote/peers/" + name;
}

// Standard output and error go to outPath ("" = /dev/null).
inline pid_t spawnProcess(const std::vector<std::string>& args, const std::string& outPath = "")
{
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = outPath.empty() ? "/dev/null" : outPath;
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
}

// The exit code; -1 when the process did not end within limitMs (it is then killed), -2 when
// someone else has reaped it (the daemon fixture reaps every child while it waits).
inline int waitExit(pid_t pid, int limitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (got < 0 && errno == ECHILD) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

inline void stopProcess(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    (void)waitExit(pid, 3000);
    pid = 0;
}

// A port nothing holds now, for a peer to listen on. Below the kernel's ephemeral range (from
// 32768) and the daemons' ports (20000 on): an ephemeral port handed to a peer could meanwhile
// be taken as the local end of some client connection, or still be held by one in TIME_WAIT,
// and the peer's listener, bound without address reuse, would then fail. The start comes from
// the pid and each call moves on, so the test processes of one run probe places of their own.
inline int freeTcpPort()
{
    constexpr int kFirst = 10000;
    constexpr int kCount = 10000;
    static std::atomic<int> next{static_cast<int>(::getpid()) * 13 % kCount};
    for (int i = 0; i < kCount; ++i) {
        const int port = kFirst + next.fetch_add(1) % kCount;
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        // No address reuse: a socket of the port in TIME_WAIT makes it taken too.
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (free) return port;
    }
    return 0;
}

// Connects to 127.0.0.1:port, retrying for up to limitMs; -1 when nothing listens.
inline int connectLoopback(int port, int limitMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    do {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

// Whether a peer listens on 127.0.0.1:port within limitMs, asked by connecting. Not by binding
// the port: a peer binding it while a probe held it was refused, and pymodbus's server, which
// binds without address reuse, swallows that error and runs on listening nowhere.
inline bool listensWithin(int port, int limitMs)
{
    const int s = connectLoopback(port, limitMs);
    if (s < 0) return false;
    ::close(s);
    return true;
}

// Bytes that arrive on fd within waitMs (stops at the first pause of 30 ms after data).
inline Bytes readSome(int fd, int waitMs)
{
    Bytes out;
    pollfd p{fd, POLLIN, 0};
    int timeout = waitMs;
    while (::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN)) {
        uint8_t buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
        timeout = 30;
    }
    return out;
}

inline void writeAll(int fd, const Bytes& b) { (void)!::write(fd, b.data(), b.size()); }

// A socat pseudo-terminal pair in a short folder of its own (device texts hold at most 15
// characters): the controller's end prefix() + port, the peer's <dir>/p<port>.
class PtyPair {
public:
    explicit PtyPair(int port)
    {
        char dir[] = "/tmp/XXXXXX";
        if (::mkdtemp(dir) != nullptr) m_dir = dir;
        m_line = m_dir + "/S" + std::to_string(port);
        m_peer = m_dir + "/p" + std::to_string(port);
        m_socat = spawnProcess({"socat", "pty,raw,echo=0,link=" + m_line, "pty,raw,echo=0,link=" + m_peer});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(testsupport::fileExists(m_line) && testsupport::fileExists(m_peer)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PtyPair()
    {
        stopProcess(m_socat);
        ::unlink(m_line.c_str());
        ::unlink(m_peer.c_str());
        ::rmdir(m_dir.c_str());
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_socat > 0 && testsupport::fileExists(m_peer); }
    std::string prefix() const { return m_dir + "/S"; }
    const std::string& line() const { return m_line; }
    const std::string& peer() const { return m_peer; }
    // The peer end in raw mode, for scripted frames.
    int openPeer() const
    {
        const int fd = ::open(m_peer.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
        return fd;
    }

private:
    std::string m_dir;
    std::string m_line;
    std::string m_peer;
    pid_t m_socat = 0;
};

}  // namespace mbtest
