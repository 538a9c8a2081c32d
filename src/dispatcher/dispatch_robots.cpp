#include "dispatcher/dispatch_robots.h"

#include <atomic>

namespace {
DispatchRobots g_inert;
std::atomic<DispatchRobots*> g_robots{nullptr};
}  // namespace

void installDispatchRobots(DispatchRobots* robots)
{
    g_robots.store(robots, std::memory_order_release);
    installPendantRobots(robots);
}

DispatchRobots& dispatchRobots()
{
    DispatchRobots* robots = g_robots.load(std::memory_order_acquire);
    return robots != nullptr ? *robots : g_inert;
}
