/*
 * Keeps the pointer through which the command groups reach the robots, and gives the
 * operating-mode role its default bodies over ControllerState. Until an implementation is
 * installed, dispatchRobots() hands out the inert object, so callers need no null check.
 */
#include "dispatcher/dispatch_robots.h"

#include <atomic>

#include "foundation/controller_state.h"

namespace {
DispatchRobots g_inertDispatch;
std::atomic<DispatchRobots*> g_robots{nullptr};
}  // namespace

ControllerModes IOperatingModes::controllerModes()
{
    const ControllerState& s = ControllerState::get();
    return ControllerModes{s.m_robotSum.load(),   s.m_robotNumber.load(),    s.m_robotMode.load(),
                           s.m_teachState.load(), s.m_reverseStepRun.load(), s.m_runModeAutoManBegFlag.load()};
}

void IOperatingModes::setTeachState(int mode) { ControllerState::get().setTeachState(mode); }

void IOperatingModes::setRequestedTeachState(int mode) { ControllerState::get().m_requestedTeachState = mode; }

void IOperatingModes::setReverseStepRun(bool on) { ControllerState::get().m_reverseStepRun = on; }

void installDispatchRobots(DispatchRobots* robots)
{
    // The release pairs with the acquire in dispatchRobots(): a thread that sees the pointer also
    // sees the finished object.
    g_robots.store(robots, std::memory_order_release);
    installPendantRobots(robots);
}

DispatchRobots& dispatchRobots()
{
    DispatchRobots* robots = g_robots.load(std::memory_order_acquire);
    return robots != nullptr ? *robots : g_inertDispatch;
}
