/*
 * Forks a Python child that gets its settings as one JSON argument, then deals with it only
 * through three files in the given folder. The child's port file tells when it is listening, its
 * log is read again on each query, and creating the stop file asks it to end. A test normally
 * calls ports() before connecting, then polls the texts. Two peers need separate folders, since
 * the file names are fixed.
 */
#pragma once
// The scripted camera of tests/support/camera_peer.py as a child process: started with its
// settings, its ports read once it listens, what it received read from its log, stopped
// (and reaped) on destruction.
#include <json/json.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "source_paths.h"
#include "temp_dir.h"

namespace testsupport {

// Owns the child process. Copying is disabled because two objects would stop and reap the same
// pid.
class CameraPeerProcess {
public:
    // folder: where its port, log and stop files go.
    CameraPeerProcess(const std::string& folder, Json::Value settings) : m_folder(folder)
    {
        // The three file paths replace whatever the caller set, while a caller's own "seconds" is
        // kept.
        settings["portFile"] = folder + "/camera.port";
        settings["logFile"] = folder + "/camera.log";
        settings["stopFile"] = folder + "/camera.stop";
        if (!settings.isMember("seconds")) settings["seconds"] = 120;
        const std::string json = Json::FastWriter().write(settings);
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/support/camera_peer.py";
        // The strings are built before the fork, so the child only has to exec, and allocates
        // nothing in a copy of a possibly threaded process. If fork fails, m_pid is -1 and stop()
        // has nothing to do.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("python3", "python3", script.c_str(), json.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~CameraPeerProcess() { stop(); }
    CameraPeerProcess(const CameraPeerProcess&) = delete;
    CameraPeerProcess& operator=(const CameraPeerProcess&) = delete;

    // The listening ports (none in client mode); empty when it did not come up in time.
    std::vector<int> ports(int timeoutMs = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (fileExists(m_folder + "/camera.port")) {
                std::vector<int> out;
                const std::string text = readFile(m_folder + "/camera.port");
                size_t at = 0;
                // Ports are separated by single spaces: "5001 5002" gives 5001 from offset 0, then
                // 5002 from offset 5, where no further space ends the loop.
                while (at < text.size()) {
                    const size_t next = text.find(' ', at);
                    out.push_back(std::stoi(text.substr(at, next - at)));
                    if (next == std::string::npos) break;
                    at = next + 1;
                }
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    // Every payload received so far, in order: {"on": 1 or 2, "text": ...}.
    std::vector<Json::Value> received() const
    {
        std::vector<Json::Value> out;
        const std::string text = readFile(m_folder + "/camera.log");
        size_t at = 0;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            Json::Value v;
            // A line that doesn't parse is skipped, such as one still being written; the next call
            // reads the whole log again and can pick it up.
            if (Json::Reader().parse(text.substr(at, nl - at), v)) out.push_back(v);
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return out;
    }
    // Channel 0 takes the payloads of both channels; another value must equal the entry's "on".
    std::vector<std::string> texts(int channel = 0) const
    {
        std::vector<std::string> out;
        for (const Json::Value& v : received())
            if (channel == 0 || v["on"].asInt() == channel) out.push_back(v["text"].asString());
        return out;
    }
    // The count is the total since the log began, not the number of new texts since an earlier
    // call.
    bool waitTexts(size_t count, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (texts().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void stop()
    {
        // Covers a failed fork and a repeated call, such as the destructor after an explicit stop.
        // It also keeps -1 away from kill(), where it would address every process the user may
        // signal.
        if (m_pid <= 0) return;
        writeFile(m_folder + "/camera.stop", "");
        // Gives the child about 10 s (500 tries of 20 ms) to end by itself, reaping it as soon as
        // it does; after that it is killed and reaped.
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    std::string m_folder;
    pid_t m_pid = -1;
};

}  // namespace testsupport
