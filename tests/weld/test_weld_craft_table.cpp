// The weld crafts are read by the job's thread (the check before the run, ARCON, a fly arc)
// while the pendant's craft requests set them: every read sees a craft whole or not at all.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "weld/weld.h"

namespace {

WeldCraftParm craftOf(float current)
{
    WeldCraftParm p;
    p.arcOnCur = current;
    p.weldingCur = current;
    p.arcOffCur = current;
    return p;
}

TEST(WeldCraftTable, ReadsWhileCraftsAreSetSeeEachCraftWhole)
{
    Weld& weld = Weld::get();
    constexpr int kFirst = 60, kLast = 90;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 1; round <= 200; ++round)
            for (int num = kFirst; num <= kLast; ++num) {
                weld.setWeldCraftParm(num, craftOf(static_cast<float>(round)));
                weld.setCraftNote(num, std::string(static_cast<size_t>(round % 40 + 1), 'n'));
            }
        done = true;
    });
    int torn = 0;
    while (!done.load()) {
        for (int num = kFirst; num <= kLast; ++num) {
            const bool known = weld.hasWeldCraftParm(num);
            const WeldCraftParm p = weld.getWeldCraftParm(num);
            if (known && (p.arcOnCur != p.weldingCur || p.weldingCur != p.arcOffCur || p.arcOnCur < 1.0F)) ++torn;
            const std::string note = weld.craftNote(num);
            if (note.find_first_not_of('n') != std::string::npos) ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    for (int num = kFirst; num <= kLast; ++num) {
        EXPECT_TRUE(weld.hasWeldCraftParm(num));
        EXPECT_EQ(weld.getWeldCraftParm(num).weldingCur, 200.0F);
    }
}

}  // namespace
