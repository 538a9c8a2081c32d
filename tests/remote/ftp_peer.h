/*
 * The constructor forks, runs the Python server with its standard output on a pipe, and blocks
 * until the first line arrives, from which port() gets its number. The destructor terminates the
 * child and reaps it.
 */
#pragma once
// A python3-pyftpdlib server on loopback in a process of its own, serving a directory of the
// test to one account for a bounded time.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include "source_paths.h"

namespace ftptest {

class FtpPeer {
public:
    FtpPeer(const std::string& root, const std::string& user, const std::string& password, int lifetimeS = 120)
    {
        int fds[2];
        if (::pipe(fds) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/remote/ftp_server.py";
            const std::string life = std::to_string(lifetimeS);
            ::execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), user.c_str(), password.c_str(),
                    life.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // With the parent's write end closed, a child that exits silently gives end of file here
        // instead of a hang.
        FILE* in = ::fdopen(fds[0], "r");
        char line[64] = {};
        if (in != nullptr && std::fgets(line, sizeof line, in) != nullptr && std::sscanf(line, "PORT %d", &m_port) != 1)
            m_port = 0;
        if (in != nullptr) std::fclose(in);
    }
    ~FtpPeer()
    {
        // A failed pipe or fork leaves -1, which kill() would take as every process it may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would signal and reap the same child twice.
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace ftptest
