#include "robot/launch_gate.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "robot/robot.h"

namespace launchgate {

namespace {

constexpr int kRobots = 8;
constexpr const char* kNames[] = {"counted", "planned", "committed", "firstCycle", "jogPass", "stopPath", "msgClose"};
constexpr int kSteps = static_cast<int>(sizeof kNames / sizeof kNames[0]);
// A hold that nobody releases ends by itself, and so does a cycle kept out by a plan that
// never reached its commit.
constexpr int64_t kHoldLimitMs = 60000;
constexpr int64_t kCycleHoldLimitMs = 10000;
constexpr int64_t kFirstPointWaitMs = 3000;

struct Gate {
    std::atomic<int> armed{-1};
    std::atomic<bool> cycleHeld{false};
    std::atomic<int64_t> cycleHeldSince{0};
};

Gate s_gates[kRobots];

const char* gateFile()
{
    static const char* const path = [] {
        const char* p = std::getenv("ROBOTD_TEST_GATE");
        return p != nullptr && *p != '\0' ? p : nullptr;
    }();
    return path;
}

Gate* gateOf(int robotNum) { return robotNum >= 1 && robotNum <= kRobots ? &s_gates[robotNum - 1] : nullptr; }

// The step the file names, -1 for none.
int namedStep()
{
    std::ifstream in(gateFile());
    std::string word;
    if (!(in >> word)) return -1;
    for (int i = 0; i < kSteps; ++i)
        if (word == kNames[i]) return i;
    return -1;
}

void holdCycle(Gate& g, bool on)
{
    g.cycleHeldSince.store(getTimeMs());
    g.cycleHeld.store(on);
}

void wait(int robotNum, int step)
{
    log_i("robot", "测试闸门:机器人%d停在%s", robotNum, kNames[step]);
    const int64_t until = getTimeMs() + kHoldLimitMs;
    while (namedStep() == step && getTimeMs() < until) sleepMs(2);
    log_i("robot", "测试闸门:机器人%d在%s放开", robotNum, kNames[step]);
}

void hold(const Robot& robot, Gate& g, int step)
{
    wait(robot.robotNum(), step);
    g.armed.store(-1);
    holdCycle(g, false);
}

}  // namespace

void at(Robot& robot, Step step)
{
    if (gateFile() == nullptr) return;
    Gate* g = gateOf(robot.robotNum());
    if (g == nullptr) return;
    const int s = static_cast<int>(step);
    // Not a launch's: it leaves a launch's hold alone.
    if (step == Step::StopPath) {
        if (namedStep() == s) wait(robot.robotNum(), s);
        return;
    }
    if (step == Step::Counted) {
        const int named = namedStep();
        g->armed.store(named);
        // The cycle must not see the points before the hold.
        if (named == static_cast<int>(Step::Planned) || named == static_cast<int>(Step::Committed)) holdCycle(*g, true);
    }
    if (g->armed.load() != s) return;
    if (step == Step::FirstCycle) {
        const int64_t until = getTimeMs() + kFirstPointWaitMs;
        while (robot.popNum.load() == 0 && robot.getMotionSegmentCount() > 0 && getTimeMs() < until) sleepMs(1);
        holdCycle(*g, true);
    }
    hold(robot, *g, s);
}

void abandon(const Robot& robot)
{
    if (gateFile() == nullptr) return;
    if (Gate* g = gateOf(robot.robotNum())) {
        g->armed.store(-1);
        holdCycle(*g, false);
    }
}

void atJogPass(Robot& robot)
{
    if (gateFile() == nullptr) return;
    Gate* g = gateOf(robot.robotNum());
    const int s = static_cast<int>(Step::JogPass);
    if (g != nullptr && namedStep() == s) hold(robot, *g, s);
}

void atChannelClose(int robotNum)
{
    const int s = static_cast<int>(Step::MsgClose);
    if (gateFile() != nullptr && namedStep() == s) wait(robotNum, s);
}

bool holdsCycle(int robotNum)
{
    if (gateFile() == nullptr) return false;
    Gate* g = gateOf(robotNum);
    if (g == nullptr || !g->cycleHeld.load(std::memory_order_relaxed)) return false;
    return getTimeMs() - g->cycleHeldSince.load(std::memory_order_relaxed) < kCycleHoldLimitMs;
}

}  // namespace launchgate
