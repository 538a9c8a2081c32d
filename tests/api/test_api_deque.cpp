// The message deque and its notify slot as the controller's tasks and a linked program use them
// at once: adders on several threads, a reader that reads, pops and swaps the callback.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/zylAPI.h"
#include "foundation/messages/message_record.h"

namespace {

std::atomic<int> g_dequeNotified{0};
void countDequeNotify() { ++g_dequeNotified; }
void countDequeNotifyToo() { ++g_dequeNotified; }

TEST(ApiDequeRaces, AddersReadersAndACallbackSwapShareTheDeque)
{
    Zyl_ClearMsgDeque();
    g_dequeNotified = 0;
    ASSERT_EQ(Zyl_SetMsgNotifyCallback(countDequeNotify), 0);
    constexpr int kAdders = 3;
    constexpr int kAddsEach = 400;
    std::atomic<int> adding{kAdders};
    std::vector<std::thread> adders;
    for (int t = 0; t < kAdders; ++t)
        adders.emplace_back([&adding, t] {
            for (int i = 0; i < kAddsEach; ++i) {
                MessageRecord r;
                r.code = 200 + t;
                r.text = "race";
                (void)Zyl_AddMsgToDeque(r);
            }
            --adding;
        });
    int swaps = 0;
    for (int i = 0; adding.load() > 0; ++i) {
        const int size = Zyl_GetMsgDequeSize();
        EXPECT_LE(size, 32);
        Zyl_MsgData out;
        if (size > 0 && Zyl_GetMsgFromDeque(1, out) == 0) {
            EXPECT_EQ(out.text, "race");
        }
        if (i % 5 == 0) (void)Zyl_PopNewestMsg();
        if (i % 11 == 0) (void)Zyl_PopOldestMsg();
        // The program may change its callback while tasks notify.
        if (i % 13 == 0) {
            (void)Zyl_SetMsgNotifyCallback((swaps++ % 2) ? countDequeNotify : countDequeNotifyToo);
        }
    }
    for (std::thread& t : adders) t.join();
    EXPECT_LE(Zyl_GetMsgDequeSize(), 32);
    EXPECT_LE(g_dequeNotified.load(), kAdders * kAddsEach);
    // A null callback is refused and the one in place stays.
    EXPECT_EQ(Zyl_SetMsgNotifyCallback(nullptr), -101);
    const int before = g_dequeNotified.load();
    MessageRecord last;
    last.code = 299;
    (void)Zyl_AddMsgToDeque(last);
    EXPECT_EQ(g_dequeNotified.load(), before + 1);
    Zyl_ClearMsgDeque();
    EXPECT_EQ(Zyl_GetMsgDequeSize(), 0);
}

}  // namespace
