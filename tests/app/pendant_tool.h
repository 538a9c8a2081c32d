#pragma once
// Runs the command-line pendant tools/pendant.py under /usr/bin/python3 with a bounded
// time, collecting its exit status, its JSON lines and its standard error.
#include <fcntl.h>
#include <json/reader.h>
#include <json/value.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>
#include "source_paths.h"

namespace pendanttool {

struct Result {
    int exitCode = -1;  // -1 when killed or not run
    bool timedOut = false;
    std::string out;
    std::string err;

    // The frames printed, as {"code": "0x....", "data": ...} objects.
    std::vector<Json::Value> frames() const
    {
        std::vector<Json::Value> all;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            Json::Value v;
            if (Json::Reader().parse(line, v) && v.isObject()) all.push_back(v);
        }
        return all;
    }
    std::vector<Json::Value> dataOf(const std::string& code) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& f : frames())
            if (f["code"].asString() == code) out.push_back(f["data"]);
        return out;
    }
};

inline std::string scriptPath() { return std::string(ROBOT_SOURCE_DIR) + "/tools/pendant.py"; }

// Where the client's standard output goes: the pipe read into Result::out, no descriptor at
// all, or a device that refuses every write (a full disk).
enum class Output { Collected, Closed, Full };

// Runs the client with args; after limitMs it is killed and timedOut set.
inline Result run(const std::vector<std::string>& args, int limitMs, Output output = Output::Collected)
{
    Result r;
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0) return r;
    if (::pipe(errPipe) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return r;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // Last: a descriptor opened after the close would take its number.
        if (output == Output::Full) {
            const int full = ::open("/dev/full", O_WRONLY);
            if (full >= 0) ::dup2(full, STDOUT_FILENO);
        }
        if (output == Output::Closed) ::close(STDOUT_FILENO);
        std::vector<std::string> argv{"/usr/bin/python3", scriptPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(&a[0]);
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (child < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return r;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) ::close(f.fd);
    int status = 0;
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status) && !r.timedOut) r.exitCode = WEXITSTATUS(status);
    return r;
}

}  // namespace pendanttool
