/*
 * Holds one atomic host pointer per robot, robot 1 in slot 0; numbers outside 1 to 4 are ignored
 * on setting and give null on lookup.
 */
#include "interpreter/run_host.h"

#include <atomic>

namespace interp {

namespace {
std::atomic<IRunHost*> g_hosts[4] = {{nullptr}, {nullptr}, {nullptr}, {nullptr}};
}

void setRunHost(int robot, IRunHost* host)
{
    if (robot >= 1 && robot <= 4) g_hosts[robot - 1].store(host);
}

IRunHost* runHost(int robot)
{
    if (robot < 1 || robot > 4) return nullptr;
    return g_hosts[robot - 1].load();
}

}  // namespace interp
