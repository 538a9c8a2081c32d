// The slave process-data handle over a plain in-memory process image, and the simulated
// slave behind the same interface.
#include "ethercat/slave_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "process_image.h"

using ectest::ProcessImage;
using Slave::SimuSlave;
using Slave::SlaveBase;

namespace {

// One single (non-list) variable: how the mapping would point it into the image, and its
// accessors.
struct SingleVar {
    // Taken from the macro argument by stringizing, so it equals the member name; the SimuSlave
    // start test compares it with literal names to decide which variables should be absent.
    const char* name;
    // Drives the mask and the position of the guard byte behind the entry, so it has to be the
    // size of the mapped type.
    size_t width;  // bytes
    bool output;
    std::function<void(SlaveBase&, ProcessImage&, size_t)> map;
    std::function<bool(const SlaveBase&)> isNull;
    // Widening to 64 bits lets one comparison serve unsigned and signed getters: a 16-bit 0xFFFF
    // arrives as 65535, while a 32-bit 0xFFFFFFFF arrives as -1.
    std::function<int64_t(const SlaveBase&)> get;
    std::function<void(SlaveBase&, int32_t)> set;  // empty for inputs
};

// Token pasting ties the pointer member, isNull and get together by one name, so a variable fits
// the table only if all three exist. The nullptr at the end leaves `set` empty, which callers must
// test before calling.
#define IN_VAR(Var, T)                                                   \
    SingleVar                                                            \
    {                                                                    \
#Var, sizeof(T), false,                                                \
              [](SlaveBase& s, ProcessImage& img, size_t off) { s.Var = img.at<T>(off); }, \
              [](const SlaveBase& s) { return s.isNull##Var(); },                    \
              [](const SlaveBase& s) { return static_cast<int64_t>(s.get##Var()); }, nullptr \
    }
// Adds the setter to what IN_VAR builds. The value goes in as int32_t whatever the entry's width,
// so narrowing to 8 or 16 bits is left to the setter under test.
#define OUT_VAR(Var, T)                                                  \
    SingleVar                                                            \
    {                                                                    \
#Var, sizeof(T), true,                                                 \
              [](SlaveBase& s, ProcessImage& img, size_t off) { s.Var = img.at<T>(off); }, \
              [](const SlaveBase& s) { return s.isNull##Var(); },                    \
              [](const SlaveBase& s) { return static_cast<int64_t>(s.get##Var()); }, \
              [](SlaveBase& s, int32_t v) { s.set##Var(v); } \
    }

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. The 64-bit clock and the indexed list variables don't fit this shape and have tests
// of their own.
const std::vector<SingleVar>& singleVars()
{
    // A variable added here enters the absent, write, read and SimuSlave start loops at once. If
    // the simulated slave lacks it, its name must also go into the list of absent names in that
    // last test.
    static const std::vector<SingleVar> vars = {
        IN_VAR(StatusWord, uint16_t),
        IN_VAR(ActPosition, uint32_t),
        IN_VAR(ErrorCode, uint16_t),
        IN_VAR(TorqueActualValue, uint16_t),
        IN_VAR(MotorRatedTorque, uint32_t),
        IN_VAR(CurrentActualValue, uint16_t),
        IN_VAR(MotorRatedCurrent, uint32_t),
        IN_VAR(AccumulatedMotorOverload, uint16_t),
        IN_VAR(ActVelocity, uint32_t),
        IN_VAR(IoIn_32Bit, uint32_t),
        IN_VAR(IoIn_16Bit, uint16_t),
        IN_VAR(EncodorValue_16Bit, uint16_t),
        IN_VAR(EncodorValue_32Bit, uint32_t),
        IN_VAR(HighPrecisionClock_TXCNT, uint32_t),
        OUT_VAR(ControlWord, uint16_t),
        OUT_VAR(TargetPosition, uint32_t),
        OUT_VAR(TargetTorq, uint16_t),
        OUT_VAR(TorqOffset, uint16_t),
        OUT_VAR(VelLimitTorqControl, uint16_t),
        OUT_VAR(ModerOfOperation, uint8_t),
        OUT_VAR(HomingMethod, uint8_t),
        OUT_VAR(TorqueCompensationValue, uint32_t),
        OUT_VAR(CollisionThreshold, uint16_t),
        OUT_VAR(SpeedLimit, uint32_t),
        OUT_VAR(IoOut_32Bit, uint32_t),
        OUT_VAR(IoOut_16Bit, uint16_t),
        OUT_VAR(PWM_Period, uint16_t),
        OUT_VAR(PWM_Duty, uint16_t),
        OUT_VAR(PulseOutEnable, uint8_t),
        OUT_VAR(PulseOutFreq, uint32_t),
    };
    return vars;
}

// Differs from zero and from the bytes of the written test patterns, so a stray write to a
// neighbouring byte shows up.
constexpr uint8_t kSentinel = 0xEE;
// The master promises no alignment: natural, off alignment inside one 64-bit word, and
// spread over two words (the image itself is 8-byte aligned).
constexpr size_t kOffsets[] = {3, 8, 2, 6, 7};

// Fills just the fields that the constructor test reads back; the rest keep the defaults of
// SlaveInfo.
SlaveInfo makeInfo(uint32_t vendor, int32_t slaveIndex, int32_t firstAxis)
{
    SlaveInfo info("SOME_TYPE");
    info.kind = SLAVE_KIND_SERVO;
    info.vendorId = vendor;
    info.productCode = 0x42;
    info.slaveIndex = slaveIndex;
    info.firstAxisIndex = firstAxis;
    return info;
}

}  // namespace

// An unmapped handle must be usable without checks by the caller: getters give 0 and setters do
// nothing.
TEST(SlaveBase, DefaultHandleHasEveryVariableAbsent)
{
    SlaveBase s;
    EXPECT_EQ(s.kind, SLAVE_KIND_NONE);
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.vendorId, 0u);
    EXPECT_EQ(s.productCode, 0u);
    EXPECT_EQ(s.axisIndex, 0);
    EXPECT_EQ(s.useCount, 0);
    EXPECT_EQ(s.objectStride, 0x800);
    for (const SingleVar& v : singleVars()) {
        SCOPED_TRACE(v.name);
        EXPECT_TRUE(v.isNull(s));
        EXPECT_EQ(v.get(s), 0);
        if (v.set) v.set(s, 0x1234);  // null pointer: nothing written, no crash
    }
    EXPECT_TRUE(s.isNullHighPrecisionClock_DCTIME());
    EXPECT_EQ(s.getHighPrecisionClock_DCTIME(), 0u);
    // With empty lists, 0 lies below the one-based range and 1 and 2 lie beyond its end, so both
    // bounds are exercised.
    for (int i : {0, 1, 2}) {
        EXPECT_TRUE(s.isNullIoIn_8Bit(i));
        EXPECT_TRUE(s.isNullIoAnaIn(i));
        EXPECT_TRUE(s.isNullIoOut_8Bit(i));
        EXPECT_TRUE(s.isNullIoAnaOut(i));
        EXPECT_EQ(s.getIoOut_8Bit(i), 0);
        s.setIoOut_8Bit(i, 1);
        s.setIoAnaOut(i, 1);
    }
}

TEST(SlaveBase, BusConstructorTakesIdentityPositionAndStride)
{
    struct Case {
        uint32_t vendor;
        int axis;
        uint16_t stride;
    };
    // The stride depends on the vendor and not on the axis: vendor 9 gives 0x100 for axis 0 and
    // for axis 2, while the other two vendor values give 0x800.
    const Case cases[] = {{9, 0, 0x100}, {9, 2, 0x100}, {0x748, 0, 0x800}, {0x748, 1, 0x800}, {0, 0, 0x800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        SlaveBase s(c.axis, makeInfo(c.vendor, 4, 7));
        EXPECT_EQ(s.kind, SLAVE_KIND_SERVO);
        EXPECT_EQ(s.name, "SOME_TYPE");
        EXPECT_EQ(s.vendorId, c.vendor);
        EXPECT_EQ(s.productCode, 0x42u);
        EXPECT_EQ(s.slaveIndex, 4);
        EXPECT_EQ(s.firstAxisIndex, 7);
        // The axis within the drive comes from the first constructor argument, whereas
        // firstAxisIndex is copied from the record and stays 7 for whichever axis is built.
        EXPECT_EQ(s.axisIndex, c.axis);
        EXPECT_EQ(s.objectStride, c.stride);
        EXPECT_EQ(s.useCount, 0);
        // Construction carries over the identity only; the process-data pointers stay null until
        // something maps them.
        EXPECT_TRUE(s.isNullControlWord());
    }
}

TEST(SlaveBase, OutputsWriteTheLowBitsLittleEndianAndNothingBeyond)
{
    // The entry's width decides which case an offset gives. Four bytes at 3 cover 3 to 6 inside
    // one word, and at 6 they cover 6 to 9 over two. The smallest offset is 2, so the guard byte
    // at offset - 1 exists.
    for (size_t offset : kOffsets) {
        for (const SingleVar& v : singleVars()) {
            if (!v.output) continue;
            SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(offset));
            ProcessImage img;
            // The highest byte checked is 12, the guard behind a four-byte entry at offset 8, so
            // filling 24 bytes is enough.
            for (size_t i = 0; i < 24; ++i) img.setByte(i, kSentinel);
            SlaveBase s;
            v.set(s, 0x11223344);  // absent: the image stays as it is
            EXPECT_EQ(img.byte(offset), kSentinel);

            v.map(s, img, offset);
            EXPECT_FALSE(v.isNull(s));
            // Four different bytes with the top bit set reveal a wrong byte order, a wrong
            // truncation and a wrong sign extension.
            v.set(s, static_cast<int32_t>(0xA1B2C3D4u));
            // For width 2 the mask is 0xFFFF and the image must hold 0xC3D4; for width 1 it is
            // 0xFF and leaves 0xD4.
            const uint64_t mask = v.width == 4 ? 0xFFFFFFFFull : (1ull << (8 * v.width)) - 1;
            EXPECT_EQ(img.value(offset, v.width), 0xA1B2C3D4u & mask);
            EXPECT_EQ(img.byte(offset - 1), kSentinel);
            EXPECT_EQ(img.byte(offset + v.width), kSentinel);
            // Read back: 8/16 bits zero-extended, 32 bits as stored (signed).
            const int64_t expected =
                v.width == 4 ? static_cast<int32_t>(0xA1B2C3D4u) : static_cast<int64_t>(0xA1B2C3D4u & mask);
            // The same bits read back as 212 from 8 bits, 50132 from 16 bits and -1582119980 from
            // 32 bits.
            EXPECT_EQ(v.get(s), expected);
        }
    }
}

TEST(SlaveBase, InputsReadZeroExtendedOr32BitsAsStored)
{
    for (size_t offset : kOffsets) {
        // Outputs are included because their getters read the image cell too; setters play no part
        // here.
        for (const SingleVar& v : singleVars()) {
            SCOPED_TRACE(std::string(v.name) + " at " + std::to_string(offset));
            ProcessImage img;
            for (size_t i = 0; i < 24; ++i) img.setByte(i, kSentinel);
            SlaveBase s;
            v.map(s, img, offset);
            img.setValue(offset, v.width, 0xFFFFFFFFull);
            // All ones give 255 for one byte, 65535 for two and -1 for four.
            EXPECT_EQ(v.get(s), v.width == 4 ? -1 : static_cast<int64_t>((1ull << (8 * v.width)) - 1));
            // The image changes behind an already mapped handle, so the getter has to read the
            // cell again instead of returning a remembered value.
            img.setValue(offset, v.width, 0x01);
            EXPECT_EQ(v.get(s), 1);
        }
    }
}

// Control word and target position side by side, as drives map them: writing one keeps the
// other, whichever way the two share a 64-bit word.
TEST(SlaveBase, NeighbouringEntriesKeepEachOther)
{
    // The target takes bytes 2 to 5 at offset 0, inside the first word; 6 to 9 at offset 4 and 7
    // to 10 at offset 5, across both words; and 8 to 11 at offset 6, wholly in the second word
    // while the control word ends the first.
    for (size_t offset : {size_t(0), size_t(4), size_t(5), size_t(6)}) {
        SCOPED_TRACE(offset);
        ProcessImage img;
        SlaveBase s;
        s.ControlWord = img.at<uint16_t>(offset);
        s.TargetPosition = img.at<uint32_t>(offset + 2);
        s.ModerOfOperation = img.at<uint8_t>(offset + 6);
        // Sets nearly all bits of the target first (0xFFFFFFFE), so the later write must clear
        // bits as well as set them; merging by OR alone would fail.
        s.setTargetPosition(-2);
        s.setControlWord(0x0F);
        s.setModerOfOperation(8);
        // Written again after both neighbours hold values, which checks that this write preserves
        // them in turn.
        s.setTargetPosition(0x12345678);
        EXPECT_EQ(s.getControlWord(), 0x0F);
        EXPECT_EQ(s.getTargetPosition(), 0x12345678);
        EXPECT_EQ(s.getModerOfOperation(), 8);
        // Read from the top byte down: 08 is the mode, 12345678 the target and 000F the control
        // word at the lowest address.
        EXPECT_EQ(img.value(offset, 7), 0x0812345678000Full);
    }
}

TEST(SlaveBase, ClockTimeIsUnsigned64Bit)
{
    ProcessImage img;
    SlaveBase s;
    // Eight bytes from offset 5 reach byte 12, so the value is put together from two 64-bit words.
    s.HighPrecisionClock_DCTIME = img.at<uint64_t>(5);
    img.setValue(5, 8, 0xF123456789ABCDEFull);
    EXPECT_FALSE(s.isNullHighPrecisionClock_DCTIME());
    EXPECT_EQ(s.getHighPrecisionClock_DCTIME(), 0xF123456789ABCDEFull);
}

TEST(SlaveBase, ListVariablesAreOneBasedAndBoundsChecked)
{
    ProcessImage img;
    SlaveBase s;
    s.IoOut_8Bit = {img.at<uint8_t>(10), nullptr, img.at<uint8_t>(11)};
    s.IoAnaOut = {img.at<uint16_t>(21)};
    s.IoIn_8Bit = {img.at<uint8_t>(30)};
    // Odd offsets put these 16-bit entries off their natural alignment, at bytes 41 to 42 and 43
    // to 44.
    s.IoAnaIn = {img.at<uint16_t>(41), img.at<uint16_t>(43)};
    img.setByte(30, 0xFE);
    img.setValue(43, 2, 0xBEEF);

    struct Case {
        int i;
        bool absent;
    };
    // Element 2 of IoOut_8Bit is in the list but null.
    const Case outCases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {4, true}, {-1, true}};
    for (const Case& c : outCases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(s.isNullIoOut_8Bit(c.i), c.absent);
        s.setIoOut_8Bit(c.i, 0x1A5);  // low 8 bits only
        EXPECT_EQ(s.getIoOut_8Bit(c.i), c.absent ? 0 : 0xA5);
    }
    EXPECT_EQ(img.byte(10), 0xA5);
    EXPECT_EQ(img.byte(11), 0xA5);
    // Byte 12 lies right behind the last mapped element; it would change if index 4 were let
    // through as the next cell.
    EXPECT_EQ(img.byte(12), 0);

    s.setIoAnaOut(1, 0x12345);
    EXPECT_EQ(img.value(21, 2), 0x2345u);
    s.setIoAnaOut(2, 7);
    // Index 2 is past the one-element list, so the two bytes after the mapped entry keep their
    // initial zero.
    EXPECT_EQ(img.value(23, 2), 0u);
    EXPECT_EQ(s.getIoIn_8Bit(1), 0xFE);
    EXPECT_EQ(s.getIoIn_8Bit(0), 0);
    EXPECT_TRUE(s.isNullIoIn_8Bit(0));
    EXPECT_EQ(s.getIoAnaIn(2), 0xBEEF);
    EXPECT_EQ(s.getIoAnaIn(3), 0);
    EXPECT_TRUE(s.isNullIoAnaIn(3));
}

TEST(SlaveBase, DriveWithoutTargetTorqueLeavesTheImageUntouched)
{
    ProcessImage img;
    SlaveBase s;
    s.ControlWord = img.at<uint16_t>(0);
    s.TargetPosition = img.at<uint32_t>(2);
    // Writing to an unmapped variable must not create storage for it, and must not land in the
    // neighbouring entries that are mapped.
    s.setTargetTorq(500);
    EXPECT_TRUE(s.isNullTargetTorq());
    for (uint8_t b : img.bytes()) EXPECT_EQ(b, 0);
}

TEST(SlaveBase, PulseOutputsAreAbsentOnBusAndSimulatedSlaves)
{
    SlaveBase bus(0, makeInfo(0x748, 0, 0));
    SimuSlave simu;
    // Going through base pointers makes the simulated slave answer by its own overrides, if it has
    // some, just as callers with a SlaveBase pointer see it.
    for (const SlaveBase* s : {static_cast<const SlaveBase*>(&bus), static_cast<const SlaveBase*>(&simu)}) {
        EXPECT_TRUE(s->isNullPulseOutEnable());
        EXPECT_TRUE(s->isNullPulseOutFreq());
    }
}

namespace {
// A handle that maps TargetPosition but declares it absent: the base's setter must ask.
class HidesTarget : public SlaveBase {
public:
    // Both pointers are valid in the test below, so a setter that looked at the pointer and not at
    // isNull would write to the image.
    bool isNullTargetPosition() const override { return true; }
    bool isNullIoOut_8Bit(int) const override { return true; }
};
}  // namespace

TEST(SlaveBase, SettersAskIsNullThroughTheVirtualTable)
{
    ProcessImage img;
    HidesTarget s;
    s.TargetPosition = img.at<uint32_t>(0);
    s.IoOut_8Bit = {img.at<uint8_t>(8)};
    s.setTargetPosition(1234);
    s.setIoOut_8Bit(1, 0x55);
    for (uint8_t b : img.bytes()) EXPECT_EQ(b, 0);
}

TEST(SlaveBase, CopyPointsIntoTheSameImage)
{
    ProcessImage img;
    SlaveBase s;
    s.ControlWord = img.at<uint16_t>(0);
    s.IoOut_8Bit = {img.at<uint8_t>(4)};
    // The copy duplicates pointers and the list that holds them, not the cells behind them, so a
    // write through either handle is visible through both.
    SlaveBase copy = s;
    copy.setControlWord(0x0F);
    copy.setIoOut_8Bit(1, 9);
    EXPECT_EQ(s.getControlWord(), 0x0F);
    EXPECT_EQ(s.getIoOut_8Bit(1), 9);
}

TEST(SimuSlave, StartsReadyToSwitchOnWithKindNoneAndNameNull)
{
    SimuSlave s;
    EXPECT_EQ(s.kind, SLAVE_KIND_NONE);
    EXPECT_EQ(s.name, "NULL");
    EXPECT_EQ(s.getStatusWord(), 1);
    for (const SingleVar& v : singleVars()) {
        SCOPED_TRACE(v.name);
        const std::string n = v.name;
        // Besides these six, the table's variables have a cell in the simulated slave, so their
        // setters store a value.
        const bool absent = n == "TargetTorq" || n == "TorqOffset" || n == "VelLimitTorqControl" ||
                            n == "PulseOutEnable" || n == "PulseOutFreq" || n == "HighPrecisionClock_TXCNT";
        EXPECT_EQ(v.isNull(s), absent);
        // The status word is left out because it starts at 1; the other variables read 0, whether
        // present or absent.
        if (n != "StatusWord") {
            EXPECT_EQ(v.get(s), 0);
        }
    }
    EXPECT_TRUE(s.isNullHighPrecisionClock_DCTIME());
    EXPECT_FALSE(s.isNullIoIn_8Bit(2));
    // The simulated lists have two elements, so index 2 is the last valid one.
    EXPECT_TRUE(s.isNullIoIn_8Bit(3));
    EXPECT_FALSE(s.isNullIoAnaOut(2));
}

TEST(SimuSlave, ControlWordDrivesStatusBitsOneAndTwo)
{
    struct Case {
        int32_t control;
        int32_t status;
    };
    // From status 1 on: bit 1 follows control bit 0, bit 2 follows control bit 3.
    const Case steps[] = {{0x0F, 7}, {0x06, 1}, {0x01, 3}, {0x08, 5}, {0x00, 1}, {0xFFFF0F, 7}};
    // One slave runs through all steps, so status bits must also fall again: after 7, control 0x06
    // has to bring back 1.
    SimuSlave s;
    for (const Case& c : steps) {
        SCOPED_TRACE(c.control);
        s.setControlWord(c.control);
        // Status bit 0 stays set throughout: control 0x01 gives 1 + 2 = 3, and 0x08 gives 1 + 4 =
        // 5.
        EXPECT_EQ(s.getStatusWord(), c.status);
        // The cell has 16 bits, so 0xFFFF0F reads back as 0xFF0F.
        EXPECT_EQ(s.getControlWord(), c.control & 0xFFFF);
    }
}

TEST(SimuSlave, CommandsLoopBackToFeedback)
{
    SimuSlave s;
    s.setTargetPosition(12345);
    EXPECT_EQ(s.getActPosition(), 12345);
    EXPECT_EQ(s.getTargetPosition(), 12345);
    s.setTargetPosition(-7);
    EXPECT_EQ(s.getActPosition(), -7);

    // The top bit is set, to show that the loopback keeps the full 32-bit pattern, read back as a
    // negative number.
    s.setIoOut_32Bit(static_cast<int32_t>(0xCAFEBABEu));
    EXPECT_EQ(s.getIoIn_32Bit(), static_cast<int32_t>(0xCAFEBABEu));
    s.setIoOut_16Bit(0x12345);
    EXPECT_EQ(s.getIoIn_16Bit(), 0x2345);

    s.setIoOut_8Bit(2, 0xA5);
    EXPECT_EQ(s.getIoIn_8Bit(2), 0xA5);
    EXPECT_EQ(s.getIoIn_8Bit(1), 0);
    // Indices 3 and 0 lie just outside the two elements. Element 1 must stay 0, which would fail
    // if a bad index were clamped or wrapped onto it.
    s.setIoOut_8Bit(3, 0x11);
    s.setIoOut_8Bit(0, 0x11);
    EXPECT_EQ(s.getIoIn_8Bit(1), 0);
    EXPECT_EQ(s.getIoOut_8Bit(1), 0);

    s.setIoAnaOut(1, 0xBEEF);
    EXPECT_EQ(s.getIoAnaIn(1), 0xBEEF);
    s.setIoAnaOut(3, 1);
    EXPECT_EQ(s.getIoAnaIn(2), 0);

    // Other outputs are stored but not looped back.
    s.setModerOfOperation(8);
    EXPECT_EQ(s.getModerOfOperation(), 8);
    s.setSpeedLimit(1000);
    EXPECT_EQ(s.getSpeedLimit(), 1000);
    // Unlike the two outputs above, this one has no cell in the simulated slave, so the 5 is
    // dropped.
    s.setTargetTorq(5);
    EXPECT_EQ(s.getTargetTorq(), 0);
}

namespace {
// Adds nothing, so that only its dynamic type sets it apart from SimuSlave.
class DerivedSimu : public SimuSlave {};
}  // namespace

TEST(SimuSlave, SimulatedMeansExactlyThatDynamicType)
{
    SimuSlave simu;
    DerivedSimu derived;
    SlaveBase base;
    EXPECT_TRUE(Slave::isSimuSlave(&simu));
    // Needs an exact type comparison; a dynamic_cast to SimuSlave would accept the derived object
    // too.
    EXPECT_FALSE(Slave::isSimuSlave(&derived));
    EXPECT_FALSE(Slave::isSimuSlave(&base));
    EXPECT_FALSE(Slave::isSimuSlave(nullptr));
}
