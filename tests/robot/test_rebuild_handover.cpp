// Holding the robots for a rebuild returns only after a cycle or status pass that was under
// way has ended; passes that begin later find robotsReady cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/controller_state.h"
#include "robot/robot_table.h"

namespace {

struct PassKind {
    const char* name;
    void (*enter)();
    void (*leave)();
};

TEST(RebuildHandover, AHoldWaitsForThePassUnderWay)
{
    for (const PassKind& k :
         {PassKind{"cycle", enterCyclePass, leaveCyclePass}, PassKind{"status", enterStatusPass, leaveStatusPass}}) {
        SCOPED_TRACE(k.name);
        StartupStatus::get().robotsReady = true;
        k.enter();
        std::atomic<bool> held{false};
        std::thread rebuild([&] {
            holdRobotsForRebuild();
            held = true;
        });
        // The flag is cleared at once; the hold itself waits for the pass.
        for (int i = 0; i < 1000 && StartupStatus::get().robotsReady.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_FALSE(StartupStatus::get().robotsReady.load());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(held.load());
        k.leave();
        rebuild.join();
        EXPECT_TRUE(held.load());
    }
    // Without a pass under way the hold returns at once.
    StartupStatus::get().robotsReady = true;
    holdRobotsForRebuild();
    EXPECT_FALSE(StartupStatus::get().robotsReady.load());
    StartupStatus::get().resetToDefaults();
}

}  // namespace
