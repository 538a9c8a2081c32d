/*
 * Reads the environment switch and, on request, moves the shared path roots and swaps the shell
 * and power seams for printing ones.
 */
#include "platform/sandbox.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/paths.h"
#include "platform/power.h"
#include "platform/shell.h"

namespace sys {

namespace {
std::atomic<bool> g_sandboxed{false};
}

bool sandboxRequested()
{
    const char* value = std::getenv(SANDBOX_VARIABLE);
    // The text decides, not a number: an empty value counts as unset and "0" is off, while "00" or
    // "no" turns the sandbox on.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

void enterSandbox(const std::string& root)
{
    Paths& p = paths();
    p.sysRoot = root + "/sys";
    p.netConfigDir = root + "/etc/network";
    p.libDir = root + "/usr/lib";
    // Never destroyed: detached tasks may still use them while the process exits.
    static LoggingShell* loggingShell = new LoggingShell;
    static LoggingPower* loggingPower = new LoggingPower;
    setShell(loggingShell);
    setPower(loggingPower);
    g_sandboxed = true;
    std::printf("sandbox: roots below %s, shell and power only print\n", root.c_str());
}

bool sandboxed() { return g_sandboxed.load(); }

}  // namespace sys
