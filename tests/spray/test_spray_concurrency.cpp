// A pendant's hand operations and a job's SPRAY_ON and SPRAY_OFF on the same robot at once:
// the records, selections and state they share stay consistent and every task ends.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../io/io_fixture.h"
#include "spray/spray.h"
#include "wait_for.h"

namespace {

using SprayRace = iotest::IoLayerTest;

TEST_F(SprayRace, HandOperationsAndJobSwitchingShareOneGun)
{
    auto board = iotest::korval();
    checkout({board.get()});
    // The process-wide object: its hand-operation task may still be ending when a call returns.
    Spray* spray = getSpray(1);
    ASSERT_NE(spray, nullptr);
    SprayGun gun;
    gun.openGun = GunSignal{1, 1, ""};
    gun.flow = GunSignal{2, 1, ""};
    gun.airPurge = GunSignal{5, 1, ""};
    gun.color[0] = GunSignal{7, 1, ""};
    spray->setGun(1, gun);
    Sequential seq;
    seq.openGun[0] = 0.02;
    spray->setSequential(1, seq);

    std::atomic<int> opened{0};
    std::thread job([&] {
        for (int i = 0; i < 40; ++i) {
            if (spray->sprayOn(1, 1, i % 2, 1.0, 2.0, 3.0)) ++opened;
            (void)spray->sprayOff(1);
            spray->setAnalogGroup(1 + i % 3, AnalogGroup{1.0 * i, 0, 0, "n"});
        }
    });
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(spray->handOperation(3 + i % 2, i % 3 == 0 ? 0 : 1));
        (void)spray->getCurrentAnalog();
        (void)spray->getCurrentColor();
    }
    job.join();
    EXPECT_TRUE(testsupport::waitFor([&] { return !spray->handOpRunning(); }, 10000));
    spray->stopSpray();
    EXPECT_EQ(spray->state(), SPRAY_IDLE);
    EXPECT_GT(opened.load(), 0);
    spray->closeAllGunOutputs(1);
    EXPECT_EQ(board->outWord(), 0u);
}

}  // namespace
