// Slave handles used from several tasks at once, over a plain image and over the simulated
// bus's image while its cycle copies it: no data race, no torn entry, no lost neighbour.
#include "ethercat/slave_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "../platform/test_ecat_support.h"
#include "process_image.h"

using Slave::SimuSlave;
using Slave::SlaveBase;

namespace {

constexpr int kRounds = 20000;

// Both halves equal: a value stitched from two writes shows unequal halves.
int32_t pattern(int k) { return static_cast<int32_t>(static_cast<uint32_t>(k & 0x7FFF) * 0x10001u); }
bool whole(int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    return (u >> 16) == (u & 0xFFFF);
}

}  // namespace

// One task writes target positions, another control words right beside them, a third reads
// both; the target sits off its alignment inside one 64-bit word, or at its alignment.
TEST(SlaveBaseConcurrency, NeighboursWrittenFromTwoTasks)
{
    for (size_t offset : {size_t(0), size_t(2)}) {
        SCOPED_TRACE(offset);
        ectest::ProcessImage img;
        SlaveBase s;
        s.ControlWord = img.at<uint16_t>(offset);
        s.TargetPosition = img.at<uint32_t>(offset + 2);
        std::atomic<int> torn{0};
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop.load())
                if (!whole(s.getTargetPosition())) ++torn;
        });
        std::thread controls([&] {
            for (int k = 1; k <= kRounds; ++k) s.setControlWord(k & 0xFFFF);
        });
        for (int k = 1; k <= kRounds; ++k) s.setTargetPosition(pattern(k));
        controls.join();
        stop = true;
        reader.join();
        EXPECT_EQ(0, torn.load());
        EXPECT_EQ(s.getControlWord(), kRounds & 0xFFFF);
        EXPECT_EQ(s.getTargetPosition(), pattern(kRounds));
    }
}

// The simulated drive's command and feedback cells, written by servo power while the status
// task reads them.
TEST(SlaveBaseConcurrency, SimulatedDriveFromTwoTasks)
{
    SimuSlave s;
    std::atomic<int> bad{0};
    std::atomic<bool> stop{false};
    std::thread status([&] {
        while (!stop.load()) {
            const int32_t w = s.getStatusWord();
            if (w != 1 && w != 3 && w != 5 && w != 7) ++bad;
            if (!whole(s.getActPosition())) ++bad;
        }
    });
    for (int k = 1; k <= kRounds; ++k) {
        s.setControlWord(k % 2 ? 0x0F : 0x06);
        s.setTargetPosition(pattern(k));
    }
    stop = true;
    status.join();
    EXPECT_EQ(0, bad.load());
    EXPECT_EQ(s.getStatusWord(), 1);
    EXPECT_EQ(s.getActPosition(), pattern(kRounds));
}

// Handles over the simulated bus's output image: tasks write the drive's target position
// and control word while the cycle copies the image to the slave. The slave only ever sees
// whole targets, and the last writes arrive.
TEST(SlaveBaseConcurrency, HandlesBesideTheBusCycle)
{
    testsupport::TempDir dir;
    ecat::SimBus bus;
    ASSERT_EQ(ecat::RES_OK, bus.init(ecat::InitParams()));
    ASSERT_EQ(ecat::RES_OK, bus.configure(ecattest::writeEni(dir, {ecattest::drive(1001), ecattest::drive(1002)})));
    ecat::VarInfo out[8], in[8];
    uint32_t outCount = 0, inCount = 0;
    ASSERT_EQ(ecat::RES_OK, bus.slaveOutputVars(0xFFFF, out, 8, outCount));  // the second drive
    ASSERT_EQ(ecat::RES_OK, bus.slaveInputVars(0xFFFF, in, 8, inCount));
    ASSERT_EQ(0x6040, out[0].index);
    ASSERT_EQ(0x607A, out[1].index);
    ASSERT_EQ(0x6041, in[0].index);
    SlaveBase s;
    s.ControlWord = reinterpret_cast<uint16_t*>(bus.processImageOut() + out[0].bitOffset / 8);
    s.TargetPosition = reinterpret_cast<uint32_t*>(bus.processImageOut() + out[1].bitOffset / 8);
    s.StatusWord = reinterpret_cast<uint16_t*>(bus.processImageIn() + in[0].bitOffset / 8);

    ecattest::BusCycle cycle(bus);
    for (uint16_t st : {ecat::STATE_INIT, ecat::STATE_PREOP, ecat::STATE_SAFEOP, ecat::STATE_OP})
        ASSERT_EQ(ecat::RES_OK, bus.setMasterState(st, 5000));

    std::atomic<int> torn{0};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop.load()) {
            int64_t target = 0;
            if (bus.getObject(1, 0x607A, 0, target) && !whole(static_cast<int32_t>(target))) ++torn;
            s.getStatusWord();  // the status task's read beside the input copy
            std::this_thread::yield();
        }
    });
    std::thread power([&] {
        for (int k = 0; k < kRounds / 10; ++k) s.setControlWord(k % 2 ? 0x0F : 0x06);
        s.setControlWord(0x06);
    });
    for (int k = 1; k <= kRounds / 10; ++k) s.setTargetPosition(pattern(k));
    power.join();
    ASSERT_TRUE(cycle.waitCycles(3));
    stop = true;
    watcher.join();
    EXPECT_EQ(0, torn.load());
    int64_t target = 0, control = 0;
    ASSERT_TRUE(bus.getObject(1, 0x607A, 0, target));
    ASSERT_TRUE(bus.getObject(1, 0x6040, 0, control));
    EXPECT_EQ(target, pattern(kRounds / 10));
    EXPECT_EQ(control, 0x06);
    EXPECT_NE(s.getStatusWord(), 0);  // the drive's status came back through the input image
}
