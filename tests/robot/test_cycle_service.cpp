// What the bus cycle hands off: the fixed ring between threads, the kept log records, the
// helper task's requests, and the cycle's own view of the robot table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/controller_state.h"
#include "robot/bounded_ring.h"
#include "robot/cycle_service.h"
#include "robot/robot_table.h"

namespace {

// --- Ring ---

TEST(BoundedRing, KeepsTheOrderAndRefusesWhenFull)
{
    BoundedRing<int, 4> ring;
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(99));
    EXPECT_EQ(ring.size(), 4u);
    int v = -1;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(ring.pop(v));
    // Round the ring several times: the slots are reused.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(ring.push(i));
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, i);
    }
}

struct Tagged {
    int writer = 0;
    int seq = 0;
};

TEST(BoundedRing, EveryRecordOfSeveralWritersArrivesOnceAndInEachWritersOrder)
{
    constexpr int WRITERS = 4;
    constexpr int EACH = 20000;
    BoundedRing<Tagged, 64> ring;
    // A reader that gives up (or finds a fault) releases the writers, which would otherwise
    // wait for room for ever; a writer preempted mid-push on a busy machine only slows it.
    std::atomic<bool> giveUp{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&ring, &giveUp, w] {
            for (int i = 0; i < EACH && !giveUp.load(); ++i)
                while (!ring.push(Tagged{w, i}) && !giveUp.load()) std::this_thread::yield();
        });
    std::vector<int> next(WRITERS, 0);
    int received = 0;
    bool inOrder = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < WRITERS * EACH && inOrder && std::chrono::steady_clock::now() < deadline) {
        Tagged t;
        if (!ring.pop(t)) {
            std::this_thread::yield();
            continue;
        }
        inOrder = t.writer >= 0 && t.writer < WRITERS && t.seq == next[static_cast<size_t>(t.writer)];
        EXPECT_TRUE(inOrder) << "writer " << t.writer << " record " << t.seq;
        if (inOrder) ++next[static_cast<size_t>(t.writer)];
        ++received;
    }
    giveUp = true;
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(received, WRITERS * EACH);
}

// --- Kept log records ---

TEST(CycleLog, ArgumentsComeBackWithTheirTypes)
{
    const char* text = "name";
    EXPECT_EQ(cyclelog::fromArg<int>(cyclelog::toArg(-7)), -7);
    EXPECT_EQ(cyclelog::fromArg<long>(cyclelog::toArg(-1234567890123L)), -1234567890123L);
    EXPECT_EQ(cyclelog::fromArg<size_t>(cyclelog::toArg(static_cast<size_t>(1) << 40)), static_cast<size_t>(1) << 40);
    EXPECT_EQ(cyclelog::fromArg<double>(cyclelog::toArg(0.125)), 0.125);
    EXPECT_EQ(cyclelog::fromArg<const char*>(cyclelog::toArg(text)), text);
}

TEST(CycleLog, AFullRingDropsAndCountsTheRest)
{
    drainCycleLog();
    const uint64_t before = droppedCycleLogLines();
    int kept = 0;
    for (int i = 0; i < 1100; ++i) kept += cycle_log_i("test", "line %d of %s, %f", i, "cycle", 0.5) ? 1 : 0;
    EXPECT_EQ(kept, 1024);
    EXPECT_EQ(droppedCycleLogLines() - before, 1100u - 1024u);
    EXPECT_EQ(drainCycleLog(), 1024);
    EXPECT_EQ(drainCycleLog(), 0);
}

// --- Helper task ---

struct Served {
    std::vector<int> values;
    std::thread::id thread;
};

void record(void* target, const void* detail, int value)
{
    auto* s = static_cast<Served*>(target);
    EXPECT_EQ(std::strcmp(static_cast<const char*>(detail), "detail"), 0);
    s->values.push_back(value);
    s->thread = std::this_thread::get_id();
}

TEST(CycleService, RequestsAreServedInOrderOffThePostingThreadAndAFlushWaitsForThem)
{
    startCycleService();
    static const char detail[] = "detail";
    Served served;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(postCycleRequest(record, &served, detail, i));
    flushCycleRequests();
    ASSERT_EQ(served.values.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(served.values[static_cast<size_t>(i)], i);
    EXPECT_NE(served.thread, std::this_thread::get_id());
}

// --- The cycle's view of the table ---

TEST(CycleRobotTable, AWithdrawalWaitsForThePassThatMaySeeTheOldRobot)
{
    // The table only hands the pointer on.
    static char storage;
    const std::shared_ptr<Robot> robot(reinterpret_cast<Robot*>(&storage), [](Robot*) {});
    installRobot(2, robot);
    EXPECT_EQ(cycleRobot(1), robot.get());
    EXPECT_EQ(cycleRobot(0), nullptr);
    EXPECT_EQ(cycleRobot(MAX_ROBOT_NUM), nullptr);

    std::atomic<bool> inPass{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> withdrawn{false};
    std::thread cycle([&] {
        enterCyclePass();
        inPass = true;
        while (!leave.load()) std::this_thread::yield();
        leaveCyclePass();
    });
    while (!inPass.load()) std::this_thread::yield();
    std::thread remover([&] {
        withdrawFromCycle(2);
        withdrawn = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(withdrawn.load());  // the pass may still use the robot
    EXPECT_EQ(cycleRobot(1), nullptr);  // a pass from now on skips it
    leave = true;
    cycle.join();
    remover.join();
    EXPECT_TRUE(withdrawn.load());
    // Still in the table; back in the cycle with the next installation.
    EXPECT_EQ(robotOfNumber(2), robot);
    installRobot(2, robot);
    EXPECT_EQ(cycleRobot(1), robot.get());
    installRobot(2, nullptr);
    EXPECT_EQ(cycleRobot(1), nullptr);
}

}  // namespace
