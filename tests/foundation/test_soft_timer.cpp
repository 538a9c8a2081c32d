/*
 * Checks the soft timer table: adding, starting, polling, disabling and deleting timers. Callbacks
 * run inside pollSoftTimers, on the test's own thread, and record appends their arguments to
 * g_calls, which poll clears and returns. Time comes from a virtual clock that moves only when a
 * test advances it, so expiry can be checked to the millisecond. A timer is registered first and
 * counts only after startSoftTimer. The fixture collects the handles and deletes them at the end.
 */
#include "foundation/tasks/soft_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/tasks/ms_clock.h"
#include "platform/os_clock.h"

namespace {

// Global, because the callback is a plain function that receives nothing but its number.
std::vector<uint32_t> g_calls;
void record(uint32_t arg) { g_calls.push_back(arg); }

class SoftTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::installClock(&m_clock);
        // The base is dropped after the clock is installed and taken again by getTimeMs, so it
        // comes from the virtual clock. Advancing afterwards makes the timers start from a
        // non-zero time.
        resetTimeMsBase();
        getTimeMs();
        m_clock.advanceMs(1000);
        g_calls.clear();
        initSoftTimers(m_table);
    }
    void TearDown() override
    {
        // Entries cleared by forget are null, and deleteSoftTimer refuses null with -1, so they
        // need no test here. The clock goes last, and the base is reset for whichever clock is
        // used next.
        for (int* h : m_handles) deleteSoftTimer(m_table, h);
        os::installClock(nullptr);
        resetTimeMsBase();
    }
    int* add(uint32_t arg, int maxCount)
    {
        int* h = nullptr;
        // The result is the slot index, so 0 is a success and only negative values are failures.
        EXPECT_GE(addSoftTimer(m_table, record, arg, &h, maxCount), 0);
        m_handles.push_back(h);
        return h;
    }
    // Polls n times without moving the clock; returns the callbacks' arguments.
    std::vector<uint32_t> poll(int n = 1)
    {
        g_calls.clear();
        for (int i = 0; i < n; ++i) pollSoftTimers(m_table);
        return g_calls;
    }
    // Has to follow a deletion made in a test, so that TearDown does not pass the old handle to
    // deleteSoftTimer again.
    void forget(int* h)
    {
        for (auto& p : m_handles) {
            if (p == h) p = nullptr;
        }
    }

    os::VirtualClock m_clock;
    SoftTimerTable m_table;
    std::vector<int*> m_handles;
};

using Calls = std::vector<uint32_t>;

}  // namespace

TEST(SoftTimerTable, ProcessTableStartsEmpty)
{
    // The fixture's tests work on their own table, so this one is not affected by them.
    EXPECT_EQ(getSoftTimerCount(softTimerTable), 0);
    EXPECT_EQ(findFreeSoftTimer(softTimerTable), 0);
}

TEST_F(SoftTimers, PeriodicTimerCatchesUpOnePeriodPerPoll)
{
    int* h = add(7, 0);
    ASSERT_EQ(startSoftTimer(m_table, h, 100), 0);
    EXPECT_EQ(poll(), Calls{});
    m_clock.advanceMs(99);
    EXPECT_EQ(poll(), Calls{});
    m_clock.advanceMs(1);
    // A timer is due when the elapsed time equals its interval: silent at 99 ms, fired at 100 ms.
    EXPECT_EQ(poll(), Calls{7});
    EXPECT_EQ(poll(), Calls{});
    // Three periods pass before the next poll: three successive polls fire.
    m_clock.advanceMs(300);
    EXPECT_EQ(poll(), Calls{7});
    EXPECT_EQ(poll(), Calls{7});
    EXPECT_EQ(poll(), Calls{7});
    EXPECT_EQ(poll(), Calls{});
}

TEST_F(SoftTimers, CountedTimersDisableThemselves)
{
    const struct {
        int maxCount;
        int fires;
    } cases[] = {{1, 1}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxCount);
        int* h = add(1, c.maxCount);
        ASSERT_EQ(startSoftTimer(m_table, h, 10), 0);
        // With maxCount 3, 80 ms pass and 8 polls follow, enough for 8 expiries. Only 3 callbacks
        // may come.
        m_clock.advanceMs(10 * (c.maxCount + 5));
        // Round brackets make a vector of c.fires elements, each 1. Braces would make a list of
        // two values.
        EXPECT_EQ(poll(c.maxCount + 5), Calls(c.fires, 1));
        EXPECT_EQ(isSoftTimerEnabled(m_table, h), 0);
        m_clock.advanceMs(100);
        EXPECT_EQ(poll(5), Calls{});
        // Enabling again keeps the count: still silent until started anew.
        enableSoftTimer(m_table, h);
        m_clock.advanceMs(100);
        EXPECT_EQ(poll(5), Calls{});
        // Starting anew clears the count, so even the one-shot timer fires again.
        ASSERT_EQ(startSoftTimer(m_table, h, 10), 0);
        m_clock.advanceMs(10);
        EXPECT_EQ(poll(), Calls{1});
        deleteSoftTimer(m_table, h);
        forget(h);
    }
}

TEST_F(SoftTimers, OneShotAndPeriodicHelpers)
{
    int* once = nullptr;
    int* every = nullptr;
    ASSERT_EQ(addOneShotSoftTimer(m_table, record, 1, &once), 0);
    ASSERT_EQ(addPeriodicSoftTimer(m_table, record, 2, &every), 1);
    // These timers were not made through add, so their handles are given to TearDown by hand.
    m_handles = {once, every};
    EXPECT_EQ(m_table.slots[0].maxCount, 1);
    EXPECT_EQ(m_table.slots[1].maxCount, 0);
    startSoftTimer(m_table, once, 50);
    startSoftTimer(m_table, every, 50);
    m_clock.advanceMs(50);
    EXPECT_EQ(poll(), (Calls{1, 2}));  // slot order
    m_clock.advanceMs(50);
    EXPECT_EQ(poll(), Calls{2});
}

TEST_F(SoftTimers, RegisteredTimerStaysInactiveUntilStarted)
{
    int* h = add(3, 0);
    EXPECT_EQ(isSoftTimerEnabled(m_table, h), 0);
    m_clock.advanceMs(10000);
    EXPECT_EQ(poll(3), Calls{});
    ASSERT_EQ(startSoftTimer(m_table, h, 20), 0);
    EXPECT_EQ(poll(), Calls{});  // start takes the present time
    m_clock.advanceMs(20);
    EXPECT_EQ(poll(), Calls{3});
}

TEST_F(SoftTimers, DisabledTimerKeepsItsScheduleWithoutFiring)
{
    int* h = add(4, 0);
    startSoftTimer(m_table, h, 10);
    EXPECT_EQ(disableSoftTimer(m_table, h), 0);
    // Five periods pass and five polls follow, so the schedule catches up completely. With only
    // two polls, three expiries would still be due after enabling.
    m_clock.advanceMs(50);
    EXPECT_EQ(poll(5), Calls{});  // lastMs moves on one period per poll
    enableSoftTimer(m_table, h);
    EXPECT_EQ(poll(), Calls{});  // nothing left to catch up
    m_clock.advanceMs(10);
    EXPECT_EQ(poll(), Calls{4});
    toggleSoftTimer(m_table, h);
    EXPECT_EQ(isSoftTimerEnabled(m_table, h), 0);
    toggleSoftTimer(m_table, h);
    EXPECT_EQ(isSoftTimerEnabled(m_table, h), 1);
}

TEST_F(SoftTimers, RestartPostponesTheNextExpiry)
{
    int* h = add(5, 0);
    startSoftTimer(m_table, h, 100);
    // Restarted at 80 ms, the timer is silent at 160 ms, where 80 ms have elapsed, and fires at
    // 180 ms. Without the restart it would be due at 100 ms.
    m_clock.advanceMs(80);
    restartSoftTimer(m_table, h);
    m_clock.advanceMs(80);
    EXPECT_EQ(poll(), Calls{});
    m_clock.advanceMs(20);
    EXPECT_EQ(poll(), Calls{5});
}

TEST_F(SoftTimers, TableHoldsTwentyTimers)
{
    for (int i = 0; i < SOFT_TIMER_SLOTS; ++i) {
        int* h = nullptr;
        ASSERT_EQ(addSoftTimer(m_table, record, i, &h, 0), i);
        // The handle points to the slot index, which is how the other calls find the timer.
        EXPECT_EQ(*h, i);
        m_handles.push_back(h);
    }
    EXPECT_EQ(getSoftTimerCount(m_table), 20);
    EXPECT_EQ(findFreeSoftTimer(m_table), -1);
    int* extra = nullptr;
    EXPECT_EQ(addSoftTimer(m_table, record, 99, &extra, 0), -1);
    // A failed add leaves the caller's handle pointer as it was.
    EXPECT_EQ(extra, nullptr);
    // A freed slot is reused by the next add.
    EXPECT_EQ(deleteSoftTimer(m_table, m_handles[7]), 0);
    // The pointer is passed by value, so clearing this very entry inside forget does not upset the
    // comparison.
    forget(m_handles[7]);
    EXPECT_EQ(getSoftTimerCount(m_table), 19);
    EXPECT_EQ(findFreeSoftTimer(m_table), 7);
    int* again = nullptr;
    EXPECT_EQ(addSoftTimer(m_table, record, 70, &again, 0), 7);
    m_handles.push_back(again);
    EXPECT_EQ(m_table.slots[7].intervalMs, 0);
    EXPECT_EQ(m_table.slots[7].enabled, 0);
}

TEST_F(SoftTimers, AddRefusesNullCallbackOrHandle)
{
    int* h = nullptr;
    EXPECT_EQ(addSoftTimer(m_table, nullptr, 1, &h, 0), -1);
    EXPECT_EQ(addSoftTimer(m_table, record, 1, nullptr, 0), -1);
    EXPECT_EQ(getSoftTimerCount(m_table), 0);
}

TEST_F(SoftTimers, HandleChecks)
{
    // Valid indices run from 0 to 19, so 20 is the first one past the table.
    int outside = SOFT_TIMER_SLOTS;
    int negative = -1;
    int neverAdded = 5;
    EXPECT_EQ(startSoftTimer(m_table, nullptr, 10), -1);
    EXPECT_EQ(startSoftTimer(m_table, &outside, 10), -1);
    EXPECT_EQ(disableSoftTimer(m_table, nullptr), -1);
    EXPECT_EQ(disableSoftTimer(m_table, &outside), -1);
    // A null handle reads as enabled, while an index outside the table reads as disabled. A result
    // of 1 therefore does not prove that a timer exists.
    EXPECT_EQ(isSoftTimerEnabled(m_table, nullptr), 1);
    EXPECT_EQ(isSoftTimerEnabled(m_table, &outside), 0);
    EXPECT_EQ(isSoftTimerEnabled(m_table, &negative), 0);
    EXPECT_EQ(deleteSoftTimer(m_table, nullptr), -1);
    EXPECT_EQ(deleteSoftTimer(m_table, &outside), -1);
    EXPECT_EQ(deleteSoftTimer(m_table, &negative), -1);
    // These three calls have no result checked here. They only have to leave the table alone when
    // the handle is not valid.
    restartSoftTimer(m_table, &outside);
    enableSoftTimer(m_table, nullptr);
    toggleSoftTimer(m_table, &negative);
    // Deleting a slot that was never added changes nothing.
    int* h = add(1, 0);
    // Returns 0 because the index lies in the table, although slot 5 holds no timer. The timer in
    // slot 0 must keep its handle and callback.
    EXPECT_EQ(deleteSoftTimer(m_table, &neverAdded), 0);
    EXPECT_EQ(getSoftTimerCount(m_table), 1);
    EXPECT_EQ(*h, 0);
    EXPECT_EQ(m_table.slots[0].callback, &record);
}

TEST_F(SoftTimers, DeleteFreesTheSlot)
{
    int* h = add(9, 0);
    startSoftTimer(m_table, h, 10);
    EXPECT_EQ(deleteSoftTimer(m_table, h), 0);
    forget(h);
    EXPECT_EQ(getSoftTimerCount(m_table), 0);
    const SoftTimer& slot = m_table.slots[0];
    EXPECT_EQ(slot.callback, nullptr);
    EXPECT_EQ(slot.intervalMs, 0);
    EXPECT_EQ(slot.enabled, 0);
    EXPECT_EQ(slot.handle, nullptr);
    // The deleted timer had a 10 ms interval and would be long overdue, so any callback would show
    // that polling still used the slot.
    m_clock.advanceMs(100);
    EXPECT_EQ(poll(), Calls{});
}
