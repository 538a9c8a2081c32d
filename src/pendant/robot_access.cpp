#include "pendant/robot_access.h"

#include <atomic>

#include "foundation/controller_state.h"

namespace {
PendantRobots g_inert;
std::atomic<PendantRobots*> g_robots{nullptr};
}  // namespace

void installPendantRobots(PendantRobots* robots) { g_robots.store(robots, std::memory_order_release); }

PendantRobots& pendantRobots()
{
    PendantRobots* robots = g_robots.load(std::memory_order_acquire);
    return robots != nullptr ? *robots : g_inert;
}

int currentRobotNumber() { return ControllerState::get().m_robotNumber.load(); }
