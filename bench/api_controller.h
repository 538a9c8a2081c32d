#pragma once
// The controller the programming-interface benchmarks start inside their own process, on the
// sample cell in a scratch folder, once per process.
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "../tests/app/sample_cell.h"
#include "../tests/pendant/pendant_client.h"
#include "api/zylAPI.h"

namespace benchapi {

inline int& logLockKeyBase()
{
    static int base = 0;
    return base;
}

inline int logLockKey() { return logLockKeyBase() | (::getpid() & 0xFFFFFF); }

inline void endControllerProcess()
{
    // The controller's tasks run on: the process ends without the destructors they would race.
    ::sem_unlink(("/robotd-bench-" + std::to_string(::getpid())).c_str());
    const int lock = ::semget(logLockKey(), 0, 0);
    if (lock >= 0) ::semctl(lock, 0, IPC_RMID);
    std::fflush(nullptr);
    std::_Exit(EXIT_SUCCESS);
}

// Starts the controller on the first call (its log lock keyed from keyBase and the pid); whether
// it runs.
inline bool startController(int keyBase)
{
    static const bool started = [keyBase] {
        static testsupport::TempDir dir;
        if (!samplecell::seed(dir.path()) || ::chdir(dir.path().c_str()) != 0) return false;
        logLockKeyBase() = keyBase;
        ::setenv("ROBOTD_LOG_NOTICE", ("/robotd-bench-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("ROBOTD_LOG_LOCK_KEY", std::to_string(logLockKey()).c_str(), 1);
        std::atexit(endControllerProcess);
        return zylStartController(0) == 0;
    }();
    return started;
}

// The controller started and pendant linked to its command port; false after marking the
// benchmark skipped.
inline bool startWithPendant(benchmark::State& state, int keyBase, pendanttest::PendantClient& pendant)
{
    if (!startController(keyBase)) {
        state.SkipWithError("controller not started");
        return false;
    }
    if (!pendant.connectWithin(zylCommandPort(), 30000)) {
        state.SkipWithError("pendant not connected");
        return false;
    }
    return true;
}

}  // namespace benchapi
