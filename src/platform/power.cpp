#include "platform/power.h"

#include <sys/reboot.h>
#include <unistd.h>

#include <cstdio>

namespace sys {

void SystemPower::sync() { ::sync(); }

void SystemPower::reboot()
{
    ::sync();
    if (::reboot(RB_AUTOBOOT) != 0) std::perror("reboot");
    // The machine goes down meanwhile; a refused reboot leaves the caller stopped here.
    ::sleep(1000);
}

void LoggingPower::sync()
{
    RecordingPower::sync();
    std::printf("sandbox: sync (not run)\n");
    std::fflush(stdout);
}

void LoggingPower::reboot()
{
    RecordingPower::reboot();
    std::printf("sandbox: reboot (not run)\n");
    std::fflush(stdout);
}

namespace {
std::atomic<Power*> g_installedPower{nullptr};
}

Power& power()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static SystemPower* systemPower = new SystemPower;
    Power* installed = g_installedPower.load();
    return installed ? *installed : *systemPower;
}

void setPower(Power* instance) { g_installedPower.store(instance); }

}  // namespace sys
