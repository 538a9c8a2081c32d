#pragma once
// Crash dumps: on a fatal signal one dump file (signal, fault address, backtrace) is
// written into the dump folder, the callback is told its path, and the process then dies
// of the same signal with the default action.
#include <string>

namespace sys {

// Called from the signal handler after the dump was attempted: only async-signal-safe
// work belongs here (no locks, no heap). succeeded is false when the file could not be
// written completely. The result is not used: the process dies either way.
using DumpCallback = bool (*)(const char* dumpPath, void* context, bool succeeded);

class CrashHandler {
public:
    virtual ~CrashHandler() = default;
    // Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT; once per
    // process. 0 on success, -1 when already installed or the set-up failed.
    virtual int install(const std::string& dumpDir, DumpCallback callback, void* context) = 0;
};

// The real handler: alternate signal stack of the installing thread, no allocation
// while handling.
class SignalCrashHandler : public CrashHandler {
public:
    int install(const std::string& dumpDir, DumpCallback callback, void* context) override;
};

// Test double: records the installs and touches no signal.
class RecordingCrashHandler : public CrashHandler {
public:
    int install(const std::string& dumpDir, DumpCallback callback, void* context) override;

    int installCount = 0;
    std::string dumpDir;
    DumpCallback callback = nullptr;
    void* context = nullptr;
};

// The handler start-up installs; the real one unless a test set another (null restores it).
CrashHandler& crashHandler();
void setCrashHandler(CrashHandler* handler);

}  // namespace sys
