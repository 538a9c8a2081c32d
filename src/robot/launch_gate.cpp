/*
 * Stops a launch at the step named by the test gate and can keep the bus cycle out meanwhile.
 * Counted arms the robot's gate, later steps compare themselves with the armed step, and hold
 * waits, disarms and lets the cycle in again. The planner side writes the per-robot atomics, which
 * holdsCycle reads.
 */
#include "robot/launch_gate.h"

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/test_gate.h"
#include "robot/robot.h"

namespace launchgate {

namespace {

constexpr int kRobots = 8;
// Indexed by Step, so the order must match the enum.
constexpr const char* kNames[] = {"counted", "planned", "committed", "firstCycle", "jogPass", "stopPath"};
constexpr int kSteps = static_cast<int>(sizeof kNames / sizeof kNames[0]);
// A cycle kept out by a plan that never reached its commit is let go by itself.
constexpr int64_t kCycleHoldLimitMs = 10000;
constexpr int64_t kFirstPointWaitMs = 3000;

struct Gate {
    std::atomic<int> armed{-1};
    std::atomic<bool> cycleHeld{false};
    std::atomic<int64_t> cycleHeldSince{0};
};

Gate s_gates[kRobots];

Gate* gateOf(int robotNum) { return robotNum >= 1 && robotNum <= kRobots ? &s_gates[robotNum - 1] : nullptr; }

// The step the file names, -1 for none.
int namedStep()
{
    const std::string word = testgate::named();
    for (int i = 0; i < kSteps; ++i)
        if (word == kNames[i]) return i;
    return -1;
}

void holdCycle(Gate& g, bool on)
{
    g.cycleHeldSince.store(getTimeMs());
    g.cycleHeld.store(on);
}

void wait(const Robot& robot, int step) { testgate::holdWhileNamed("robot", robot.robotNum(), kNames[step]); }

void hold(const Robot& robot, Gate& g, int step)
{
    wait(robot, step);
    g.armed.store(-1);
    holdCycle(g, false);
}

}  // namespace

void at(Robot& robot, Step step)
{
    if (!testgate::enabled()) return;
    Gate* g = gateOf(robot.robotNum());
    if (g == nullptr) return;
    const int s = static_cast<int>(step);
    // Not a launch's: it leaves a launch's hold alone.
    if (step == Step::StopPath) {
        // The file is read directly here, because a stop path has no Counted step to arm it.
        if (namedStep() == s) wait(robot, s);
        return;
    }
    // The name is read once per launch: one written after this point takes effect with the next
    // motion.
    if (step == Step::Counted) {
        const int named = namedStep();
        g->armed.store(named);
        // The cycle must not see the points before the hold.
        if (named == static_cast<int>(Step::Planned) || named == static_cast<int>(Step::Committed)) holdCycle(*g, true);
    }
    if (g->armed.load() != s) return;
    // Waits until a point has been output, the queue is empty or 3 seconds have passed; holding
    // the cycle earlier would keep that first point from coming out.
    if (step == Step::FirstCycle) {
        const int64_t until = getTimeMs() + kFirstPointWaitMs;
        while (robot.popNum.load() == 0 && robot.getMotionSegmentCount() > 0 && getTimeMs() < until) sleepMs(1);
        holdCycle(*g, true);
    }
    hold(robot, *g, s);
}

// Without this, a plan that failed after Counted would leave the cycle held until the time limit.
void abandon(const Robot& robot)
{
    if (!testgate::enabled()) return;
    if (Gate* g = gateOf(robot.robotNum())) {
        g->armed.store(-1);
        holdCycle(*g, false);
    }
}

void atJogPass(Robot& robot)
{
    if (!testgate::enabled()) return;
    Gate* g = gateOf(robot.robotNum());
    const int s = static_cast<int>(Step::JogPass);
    if (g != nullptr && namedStep() == s) hold(robot, *g, s);
}

bool holdsCycle(int robotNum)
{
    if (!testgate::enabled()) return false;
    Gate* g = gateOf(robotNum);
    if (g == nullptr || !g->cycleHeld.load(std::memory_order_relaxed)) return false;
    // A hold begun at 5000 ms stops counting at 15000 ms, even if nobody cleared the flag.
    return getTimeMs() - g->cycleHeldSince.load(std::memory_order_relaxed) < kCycleHoldLimitMs;
}

}  // namespace launchgate
