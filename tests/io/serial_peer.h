#pragma once
// A serial line for the serial IO boards' tests: a socat pseudo-terminal pair whose
// controller end is <dir>/ttyS<port> (reached through sys::paths().serialPrefix) and whose
// other end serves either a pymodbus RTU slave (tests/io/peers/modbus_rtu_peer.py) or a
// scripted responder that records every request burst and answers it.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "source_paths.h"
#include "temp_dir.h"

extern char** environ;

namespace iotest {

class SerialPeer {
public:
    using Bytes = std::vector<uint8_t>;
    using Answer = std::function<Bytes(const Bytes&)>;

    SerialPeer(const std::string& dir, int port)
        : m_line(dir + "/ttyS" + std::to_string(port)), m_peer(dir + "/peer" + std::to_string(port))
    {
        const std::string a = "pty,raw,echo=0,link=" + m_line;
        const std::string b = "pty,raw,echo=0,link=" + m_peer;
        m_socat = spawn({"socat", a, b});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(testsupport::fileExists(m_line) && testsupport::fileExists(m_peer)) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Held open, so that the controller closing its end after each exchange never hangs
        // the pair up.
        m_hold = ::open(m_line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~SerialPeer()
    {
        stopModbus();
        stopResponder();
        if (m_hold >= 0) ::close(m_hold);
        stop(m_socat);
    }
    SerialPeer(const SerialPeer&) = delete;
    SerialPeer& operator=(const SerialPeer&) = delete;

    bool ok() const { return m_socat > 0 && m_hold >= 0; }
    // The relay between the two ends at a real-time priority, when this process may: a peer
    // that stands for a device of its own must not wait behind a loaded machine's tasks.
    void raisePriority(int priority) const
    {
        sched_param param{};
        param.sched_priority = priority;
        if (m_socat > 0) (void)sched_setscheduler(m_socat, SCHED_FIFO, &param);
    }

    // Returns once the slave is about to serve (false if it never got there within 30 s).
    bool startModbus(int baud)
    {
        const std::string ready = m_peer + ".ready";
        ::unlink(ready.c_str());
        m_modbus = spawn({"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/io/peers/modbus_rtu_peer.py",
                          m_peer, std::to_string(baud), ready});
        if (m_modbus <= 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!testsupport::fileExists(ready)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    void stopModbus() { stop(m_modbus); }

    // Answers each request burst (bytes until 3 ms of silence) with answer(burst).
    void startResponder(Answer answer)
    {
        m_answer = std::move(answer);
        m_fd = ::open(m_peer.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(m_fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_fd, TCSANOW, &t);
        m_run = true;
        m_thread = std::thread([this] { respond(); });
    }
    void stopResponder()
    {
        m_run = false;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    struct Burst {
        Bytes bytes;
        std::chrono::steady_clock::time_point at;  // when its first bytes came
    };
    std::vector<Burst> bursts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bursts;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bursts.clear();
    }

private:
    static pid_t spawn(const std::vector<std::string>& args)
    {
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : 0;
    }
    static void stop(pid_t& pid)
    {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = 0;
    }
    void respond()
    {
        Bytes burst;
        // A burst's time is that of its first bytes: the 3 ms of silence that end it, and how late
        // a loaded machine notices them, are not the sender's.
        std::chrono::steady_clock::time_point began;
        while (m_run) {
            pollfd p = {m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 3);
            if (r > 0 && (p.revents & POLLIN)) {
                uint8_t buf[256];
                const ssize_t n = ::read(m_fd, buf, sizeof buf);
                if (n > 0) {
                    if (burst.empty()) began = std::chrono::steady_clock::now();
                    burst.insert(burst.end(), buf, buf + n);
                }
                continue;
            }
            if (burst.empty()) continue;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bursts.push_back({burst, began});
            }
            const Bytes answer = m_answer ? m_answer(burst) : Bytes();
            if (!answer.empty()) (void)!::write(m_fd, answer.data(), answer.size());
            burst.clear();
        }
    }

    std::string m_line;
    std::string m_peer;
    pid_t m_socat = 0;
    pid_t m_modbus = 0;
    int m_hold = -1;
    int m_fd = -1;
    Answer m_answer;
    std::atomic<bool> m_run{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Burst> m_bursts;
};

}  // namespace iotest
