// The IO layer's holder of one slave: simulated boards and real modules behind one interface.
#include "ethercat/slave_handle.h"

#include <gtest/gtest.h>

#include "ethercat/slave_base.h"
#include "process_image.h"

using ectest::ProcessImage;

TEST(SlaveHandle, SimulatedBoardLoopsOutputsBackAndHasNoName)
{
    // The slave is handed over as a bare new and the test keeps no pointer to it, so its lifetime
    // is left to the holder, unlike the stack modules in the tests below.
    SlaveHandle h(new Slave::SimuSlave());
    EXPECT_TRUE(h.isSimu());
    // The type name is the holder's own text for simulated boards; the slave's name, "NULL", is
    // not passed on.
    EXPECT_EQ(h.getTypeName(), "SimuIO");
    EXPECT_EQ(h.getName(), "");
    EXPECT_EQ(h.getIoIn_8BitNum(), 2);
    EXPECT_EQ(h.getIoAnaInNum(), 2);
    EXPECT_EQ(h.getIoOut_8BitNum(), 2);
    EXPECT_EQ(h.getIoAnaOutNum(), 2);
    EXPECT_EQ(h.getReadVecNum(), 0);
    EXPECT_TRUE(h.isNullHighPrecisionClock_DCTIME());
    EXPECT_TRUE(h.isNullHighPrecisionClock_TXCNT());
    EXPECT_TRUE(h.isNullPulseOutEnable());

    h.setIoOut_16Bit(0x1234);
    EXPECT_EQ(h.getIoIn_16Bit(), 0x1234);
    h.setIoOut_32Bit(-2);
    EXPECT_EQ(h.getIoIn_32Bit(), -2);
    h.setIoOut_8Bit(1, 0x5A);
    EXPECT_EQ(h.getIoIn_8Bit(1), 0x5A);
    h.setIoAnaOut(2, 999);
    EXPECT_EQ(h.getIoAnaIn(2), 999);
    h.setPWM_Period(100);
    h.setPWM_Duty(50);
    EXPECT_EQ(h.getPWM_Period(), 100);
    EXPECT_EQ(h.getPWM_Duty(), 50);
    h.setPulseOutFreq(1000);  // absent: nothing
    EXPECT_EQ(h.getPulseOutFreq(), 0);
}

TEST(SlaveHandle, RealModuleForwardsToItsSlaveAndOutlivesNothing)
{
    ProcessImage img;
    {
        // The nested scopes destroy the holder first, so the module can be examined afterwards
        // while it still exists.
        Slave::SlaveBase module;
        module.kind = SLAVE_KIND_IO;
        module.name = "HUATAI";
        module.IoOut_8Bit = {img.at<uint8_t>(0), img.at<uint8_t>(1)};
        module.IoIn_8Bit = {img.at<uint8_t>(8)};
        {
            SlaveHandle h(&module);
            EXPECT_FALSE(h.isSimu());
            EXPECT_EQ(h.getTypeName(), "HUATAI");
            EXPECT_EQ(h.getName(), "HUATAI");
            EXPECT_EQ(h.getIoOut_8BitNum(), 2);
            // Element numbers start at 1, so element 2 is the pointer to image byte 1.
            h.setIoOut_8Bit(2, 0x81);
            h.setIoOut_8Bit(3, 0x7F);  // beyond the module: nothing
            EXPECT_EQ(img.byte(1), 0x81);
            EXPECT_EQ(img.byte(2), 0);
            // Changed after the holder was made, to show that reads go through to the image.
            img.setByte(8, 0x3C);
            EXPECT_EQ(h.getIoIn_8Bit(1), 0x3C);
            EXPECT_TRUE(h.isNullIoIn_16Bit());
        }
        // The holder of a real module leaves it alone.
        EXPECT_EQ(module.name, "HUATAI");
        EXPECT_EQ(module.IoOut_8Bit.size(), 2u);
    }
}

TEST(SlaveHandle, WelderByteListsAreTheSlavesOwn)
{
    ProcessImage img;
    Slave::SlaveBase welder;
    welder.kind = SLAVE_KIND_OTHER;
    welder.name = "WELD_AOTAI_8";
    for (size_t i = 0; i < 12; ++i) {
        // Read pointers cover image bytes 0 to 11 and write pointers bytes 32 to 43, so mixing up
        // the two lists would show.
        welder.WeldMachine_AOTAI.readVec.push_back(img.at<uint8_t>(i));
        welder.WeldMachine_AOTAI.writeVec.push_back(img.at<uint8_t>(32 + i));
    }
    SlaveHandle h(&welder);
    EXPECT_EQ(h.getReadVecNum(), 12);
    EXPECT_EQ(h.getWriteVecNum(), 12);
    *h.getWriteVec()[11] = 0x77;
    // The raw lists are indexed from 0, unlike the numbered IO accessors: element 11 is byte 32 +
    // 11 = 43.
    EXPECT_EQ(img.byte(43), 0x77);
    // Comparing addresses proves that the holder returns a reference to the slave's list and not a
    // copy.
    EXPECT_EQ(&h.getReadVec(), &welder.WeldMachine_AOTAI.readVec);
}

TEST(SlaveHandle, HolderWithoutSlaveReadsAbsent)
{
    // A null slave is a valid state: the holder counts as not simulated, reads 0 and empty, and
    // ignores writes.
    SlaveHandle h(nullptr);
    EXPECT_FALSE(h.isSimu());
    EXPECT_EQ(h.getTypeName(), "");
    EXPECT_TRUE(h.isNullIoOut_16Bit());
    EXPECT_EQ(h.getIoIn_8Bit(1), 0);
    h.setIoOut_16Bit(1);
    EXPECT_EQ(h.getReadVecNum(), 0);
    EXPECT_TRUE(h.getWriteVec().empty());
}
