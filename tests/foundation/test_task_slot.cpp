/*
 * Checks a slot that one starter at a time can claim for a task. A claim makes the slot busy at
 * once, publishing then fills in the real handle, and a release frees the slot for the next claim.
 * The tests walk through these steps in and out of order with made-up handles, and let threads
 * race for one claim.
 */
#include "foundation/tasks/task_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Non-null and distinct for the small numbers used; the tests only compare these handles.
TaskHandle fakeHandle(int n) { return reinterpret_cast<TaskHandle>(static_cast<intptr_t>(0x1000 + n)); }

TEST(TaskSlot, OneTakerUntilReleased)
{
    TaskSlot slot;
    EXPECT_FALSE(slot.busy());
    EXPECT_EQ(slot.handle(), nullptr);
    ASSERT_TRUE(slot.tryTake());
    EXPECT_TRUE(slot.busy());
    // Already non-null before the publish, so a start under way does not read as a free slot.
    EXPECT_NE(slot.handle(), nullptr);
    EXPECT_FALSE(slot.tryTake());
    slot.publish(fakeHandle(1));
    EXPECT_EQ(slot.handle(), fakeHandle(1));
    EXPECT_FALSE(slot.tryTake());
    slot.release();
    EXPECT_FALSE(slot.busy());
    EXPECT_TRUE(slot.tryTake());
}

// A task that ends before its starter publishes the handle leaves the slot free; a
// second publish does not replace a handle already there.
TEST(TaskSlot, PublishOnlyFillsAStartUnderWay)
{
    TaskSlot slot;
    slot.publish(fakeHandle(1));
    EXPECT_FALSE(slot.busy());

    ASSERT_TRUE(slot.tryTake());
    slot.release();
    // The late handle is dropped; keeping it would leave the slot busy for a task that has already
    // released it.
    slot.publish(fakeHandle(2));
    EXPECT_FALSE(slot.busy());

    ASSERT_TRUE(slot.tryTake());
    slot.publish(fakeHandle(3));
    slot.publish(fakeHandle(4));
    EXPECT_EQ(slot.handle(), fakeHandle(3));
}

// An unconditional take marks a new start over a task already let go.
TEST(TaskSlot, TakeReplacesWhatTheSlotHolds)
{
    TaskSlot slot;
    ASSERT_TRUE(slot.tryTake());
    slot.publish(fakeHandle(1));
    slot.take();
    EXPECT_TRUE(slot.busy());
    // The old handle must be gone, or the publish below would leave it in place.
    EXPECT_NE(slot.handle(), fakeHandle(1));
    slot.publish(fakeHandle(2));
    EXPECT_EQ(slot.handle(), fakeHandle(2));
}

TEST(TaskSlot, ConcurrentTakersHaveExactlyOneWinner)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        TaskSlot slot;
        std::atomic<int> ready{0};
        std::atomic<int> winners{0};
        std::vector<std::thread> takers;
        for (int t = 0; t < kThreads; ++t) {
            takers.emplace_back([&] {
                // Holds the threads back until all 8 are running, so that their claims overlap.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                if (slot.tryTake()) winners.fetch_add(1);
            });
        }
        for (std::thread& t : takers) t.join();
        ASSERT_EQ(winners.load(), 1) << "round " << round;
    }
}

}  // namespace
