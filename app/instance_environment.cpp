/*
 * Turns environment variables into this controller's ports and log object names.
 * readInstanceEnvironment does the parsing through a lookup function and changes none of the
 * statics here, so it can run on made-up settings; applyInstanceEnvironment feeds it getenv,
 * prints the complaints and publishes the result. Until that has run, the three port getters
 * return the built-in defaults.
 */
#include "app/instance_environment.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "pendant/file_transfer.h"
#include "pendant/socket_connection.h"
#include "platform/log_shm.h"
#include "remote/host_computer_service.h"

namespace {

int s_commandPort = PENDANT_COMMAND_PORT;
int s_filePort = PENDANT_FILE_PORT;
int s_hostPort = HostServiceSpace::HOST_SERVICE_PORT;

// The whole text must be a number: "6000x" leaves end at the x and fails, a lone "-" consumes
// nothing and fails, and a value too large for long long sets errno.
bool wholeNumber(const char* text, int base, long long& out)
{
    // No leading blanks or '+': what strtoll would pass over is not part of a setting.
    if (text == nullptr || !((*text >= '0' && *text <= '9') || *text == '-')) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(text, &end, base);
    return errno == 0 && end != text && *end == '\0';
}

// The name becomes a file under /dev/shm: one plain component, an optional leading '/'.
bool semaphoreName(const std::string& name)
{
    const size_t start = !name.empty() && name[0] == '/' ? 1 : 0;
    if (name.size() <= start || name.size() - start > 200) return false;
    for (size_t i = start; i < name.size(); ++i) {
        const char c = name[i];
        // A dot may not come first, which rules out "." and ".."; a second '/' fails as well, so
        // "/a/b" is refused.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i > start);
        if (!plain) return false;
    }
    return true;
}

void refuse(std::string& complaints, const char* name, const char* value)
{
    complaints += std::string(name) + "=\"" + value + "\" ignored, the default is kept\n";
}

}  // namespace

InstanceEnvironment readInstanceEnvironment(const std::function<const char*(const char*)>& lookup,
                                            std::string& complaints)
{
    // The defaults come from a fresh LogShm, not from sys::logShm(), which
    // applyInstanceEnvironment overwrites.
    const sys::LogShm defaults;
    InstanceEnvironment env{PENDANT_COMMAND_PORT, PENDANT_FILE_PORT, HostServiceSpace::HOST_SERVICE_PORT,
                            defaults.noticeName, defaults.fileLockKey};
    long long n = 0;
    for (auto [name, port] : {std::pair<const char*, int*>{"ROBOTD_COMMAND_PORT", &env.commandPort},
                              std::pair<const char*, int*>{"ROBOTD_FILE_PORT", &env.filePort},
                              std::pair<const char*, int*>{"ROBOTD_HOST_PORT", &env.hostPort}}) {
        const char* v = lookup(name);
        if (v == nullptr) continue;
        // "-5" and "70000" parse as numbers but fail the range here, as does 0; the port then
        // keeps its default.
        if (wholeNumber(v, 10, n) && n >= 1 && n <= 65535)
            *port = static_cast<int>(n);
        else
            refuse(complaints, name, v);
    }
    if (const char* v = lookup("ROBOTD_LOG_NOTICE")) {
        if (semaphoreName(v))
            env.logNotice = v;
        else
            refuse(complaints, "ROBOTD_LOG_NOTICE", v);
    }
    if (const char* v = lookup("ROBOTD_LOG_LOCK_KEY")) {
        // 0 is IPC_PRIVATE: the controller and its writer would each get a lock of their own.
        if (wholeNumber(v, 0, n) && n != 0 && n >= INT32_MIN && n <= INT32_MAX)
            env.logLockKey = static_cast<int>(n);
        else
            refuse(complaints, "ROBOTD_LOG_LOCK_KEY", v);
    }
    return env;
}

void applyInstanceEnvironment()
{
    std::string complaints;
    const InstanceEnvironment env =
        readInstanceEnvironment([](const char* name) { return std::getenv(name); }, complaints);
    if (!complaints.empty()) std::fputs(complaints.c_str(), stderr);
    s_commandPort = env.commandPort;
    s_filePort = env.filePort;
    s_hostPort = env.hostPort;
    setHostServicePort(env.hostPort);
    sys::LogShm& shm = sys::logShm();
    shm.noticeName = env.logNotice;
    shm.fileLockKey = env.logLockKey;
}

int instanceCommandPort() { return s_commandPort; }
int instanceFilePort() { return s_filePort; }
int instanceHostPort() { return s_hostPort; }
