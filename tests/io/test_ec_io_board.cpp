// The board classes on module fixtures: which bit, byte or word a channel reaches, the
// analog scale and its limits, and what a module without a variable gives.
#include <gtest/gtest.h>

#include "foundation/messages/message_codes.h"
#include "io/ec_io_board.h"
#include "io_fixture.h"

namespace {

using iotest::Module;

TEST(EcIoBoard, ByteBoardSetsOneBitOfItsByte)
{
    Module m("KORVAL_IO_A2B", Module::BYTES, 2);
    // Bit 7 is set beforehand so that a write of the whole byte would show.
    m.image.setByte(1, 0x80);
    auto b = GPIO::createEcIoBoard("KORVAL_IO_A2B", 0, m.handle.get());
    b->setDO(9, 1);
    EXPECT_EQ(m.outByte(2), 0x82);  // bit 1 of byte 2, bit 7 kept
    EXPECT_EQ(b->getDO(9), 1);
    b->setDO(9, 2);  // anything but 1 clears
    EXPECT_EQ(m.outByte(2), 0x80);
    EXPECT_EQ(b->getDO(-1), -1);
    EXPECT_EQ(b->getDO(16), -1);  // byte 3 is absent
    b->setDO(16, 1);
    // Eight bytes are compared, up to where the inputs start, so a stray write past the second
    // byte would show. 0x8000 is the 0x80 left in byte 2, read low byte first.
    EXPECT_EQ(m.image.value(0, 8), 0x8000u);
}

// width counts nibbles and group is the field's index in units of that width, so the field starts
// at bit 4 * width * group: width 1, group 3 is bits 12-15. before and after are the first four
// bytes of the image.
struct GroupCase {
    const char* name;
    const char* type;
    Module::Layout layout;
    int width, group, bits;
    uint64_t before, after;
};

class EcIoBoardGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(EcIoBoardGroups, WriteTheirFieldOnly)
{
    const GroupCase& c = GetParam();
    Module m(c.type, c.layout, 2);
    // Four bytes are set and compared even for 16-bit boards, so that a write beyond the word is
    // caught.
    m.image.setValue(0, 4, c.before);
    GPIO::createEcIoBoard(c.type, 0, m.handle.get())->setDOGroup(c.width, c.group, c.bits);
    EXPECT_EQ(m.image.value(0, 4), c.after);
}

// Excess bits are dropped (0x1AB writes 0xAB), and a group outside the word, a negative group or a
// width of 3 changes nothing. Each name becomes part of a test's name, so it must be unique and
// hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, EcIoBoardGroups,
    ::testing::Values(GroupCase{"byteHighNibble", "KORVAL_IO_A2B", Module::BYTES, 1, 3, 0x5, 0x0000FFFF, 0x00005FFF},
                      GroupCase{"byteWhole", "ITEGVA", Module::BYTES, 2, 1, 0x1AB, 0x00000000, 0x0000AB00},
                      GroupCase{"wordByte", "KORVAL_IO_A1", Module::WORD16, 2, 1, 0xAB, 0x000000FF, 0x0000ABFF},
                      GroupCase{"wordNibble", "GPG_16DI_16DO", Module::WORD16, 1, 3, 0xF, 0, 0xF000},
                      GroupCase{"wordOutsideWord", "KORVAL_IO_A1", Module::WORD16, 1, 4, 0xF, 0x1234, 0x1234},
                      GroupCase{"wordNegativeGroup", "KORVAL_IO_A1", Module::WORD16, 2, -1, 0xFF, 0x1234, 0x1234},
                      GroupCase{"wordBadWidth", "KORVAL_IO_A1", Module::WORD16, 3, 0, 0xFFF, 0x1234, 0x1234},
                      GroupCase{"mecatHighByte", "MECAT1000", Module::WORD32, 2, 3, 0x81, 0, 0x81000000}),
    [](const ::testing::TestParamInfo<GroupCase>& i) { return i.param.name; });

TEST(EcIoBoard, BatchReadsListChannelsLowestFirst)
{
    Module word("KORVAL_IO_A1", Module::WORD16);
    word.setInWord(0x8001);
    std::vector<int> in;
    auto b = GPIO::createEcIoBoard("KORVAL_IO_A1", 0, word.handle.get());
    EXPECT_EQ(b->readAllDI(in), 16);
    ASSERT_EQ(in.size(), 16u);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[15], 1);
    EXPECT_EQ(in[1], 0);

    // A Mecat board lists only inputs 1-16 although its word has 32.
    Module mecat("MECAT1000", Module::WORD32);
    // Bit 20 is beyond the batch list, yet getDI() still reaches it.
    mecat.setInWord(0x00100000, 4);
    auto mb = GPIO::createEcIoBoard("MECAT1000", 0, mecat.handle.get());
    std::vector<int> mi;
    EXPECT_EQ(mb->readAllDI(mi), 16);
    EXPECT_EQ(mi.size(), 16u);
    EXPECT_EQ(mb->getDI(20), 1);

    // A byte board whose second byte is absent lists eight -1 for it.
    Module bytes("KORVAL_IO_A2B", Module::BYTES, 2);
    // A null entry keeps its place in the list, so the count below stays 16 rather than 8.
    bytes.base.IoOut_8Bit[1] = nullptr;
    std::vector<int> out;
    EXPECT_EQ(GPIO::createEcIoBoard("KORVAL_IO_A2B", 0, bytes.handle.get())->readAllDO(out), 16);
    EXPECT_EQ(std::vector<int>(out.begin() + 8, out.end()), std::vector<int>(8, -1));

    // A word board without its output word lists nothing.
    Module none("KORVAL_IO_A1", Module::NONE);
    std::vector<int> empty;
    EXPECT_EQ(GPIO::createEcIoBoard("KORVAL_IO_A1", 0, none.handle.get())->readAllDO(empty), 0);
    EXPECT_TRUE(empty.empty());
}

// channel counts from 0 but entry, the module's analog output, from 1, so channel 1 is entry 2.
// counts is the value's share of a full scale at 10.0: 5.0 of 4096 gives 2048, while XILING_EJ1861
// has 4000 there.
struct AnalogCase {
    const char* name;
    const char* type;
    int channel;
    double value;
    int entry;
    uint16_t counts;
    int message;  // 0 none
};

class EcIoBoardAnalog : public ::testing::TestWithParam<AnalogCase> {};

TEST_P(EcIoBoardAnalog, ScalesAndClamps)
{
    const AnalogCase& c = GetParam();
    testsupport::PendantRecorder pendant;
    Module m(c.type, Module::WORD16, 2, 2);
    auto b = GPIO::createEcIoBoard(c.type, 0, m.handle.get());
    b->setAO(c.channel, c.value);
    EXPECT_EQ(m.anaOut(c.entry), c.counts);
    const auto sent = pendant.messages();
    if (c.message == 0) {
        EXPECT_TRUE(sent.empty());
        return;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.code, c.message);
    // The message's robot field carries the channel, counted from 1.
    EXPECT_EQ(sent[0].record.robot, c.channel + 1);
    // The parameter is the requested value before clamping, cut to an integer: 12.5 is reported as
    // 12.
    EXPECT_EQ(sent[0].record.param, std::vector<int>{static_cast<int>(c.value)});
    EXPECT_FALSE(sent[0].keep);
}

// 10.0 itself is within the limit and sends no message; 12.5 and -1 are clamped to the nearer end
// and reported.
INSTANTIATE_TEST_SUITE_P(Table, EcIoBoardAnalog,
                         ::testing::Values(AnalogCase{"aboveTen", "KORVAL_IO_A1", 0, 12.5, 1, 4096, MSG_AO_ABOVE_LIMIT},
                                           AnalogCase{"belowZero", "KORVAL_IO_A1", 0, -1, 1, 0, MSG_AO_BELOW_LIMIT},
                                           AnalogCase{"half", "KORVAL_IO_A1", 1, 5.0, 2, 2048, 0},
                                           AnalogCase{"xilingTen", "XILING_EJ1861", 0, 10.0, 1, 4000, 0},
                                           AnalogCase{"yanweiTen", "YANWEI_CATIOA", 0, 10.0, 1, 4096, 0}),
                         [](const ::testing::TestParamInfo<AnalogCase>& i) { return i.param.name; });

TEST(EcIoBoard, AnalogReadsAndAbsentEntries)
{
    testsupport::PendantRecorder pendant;
    Module m("KORVAL_IO_A1", Module::WORD16, 2, 2);
    // Entry 2 is channel 1, and 2048 / 4096 * 10 gives 5.0. Channel 2 would need a third entry, so
    // it reads -1.
    m.setAnaIn(2, 2048);
    auto k = GPIO::createEcIoBoard("KORVAL_IO_A1", 0, m.handle.get());
    EXPECT_DOUBLE_EQ(k->getAI(1), 5.0);
    EXPECT_EQ(k->getAI(2), -1);
    k->setAO(2, 3.0);  // no third entry: nothing, and no message
    EXPECT_TRUE(pendant.messages().empty());
    std::vector<double> ai;
    EXPECT_EQ(k->readAllAI(ai), 2);

    // XiLing has analog outputs only.
    auto x = GPIO::createEcIoBoard("XILING_EJ1861", 0, m.handle.get());
    // The module's second input still holds 2048, so this -1 comes from the board type and not
    // from a missing variable.
    EXPECT_EQ(x->getAI(1), -1);
    std::vector<double> none;
    EXPECT_EQ(x->readAllAI(none), 0);
    x->setAO(0, 10);
    // Reading back uses the same 4000-count scale; with 4096 the result would be about 9.77.
    EXPECT_DOUBLE_EQ(x->getAO(0), 10.0);

    // The clock module and unknown types are boards without IO.
    for (const char* type : {"HIGH_PRECISION_CLOCK", "SOMETHING_ELSE"}) {
        // The type given here picks the behaviour, not the module, which is still a KORVAL_IO_A1
        // with its variables mapped.
        auto b = GPIO::createEcIoBoard(type, 0, m.handle.get());
        EXPECT_EQ(b->getDO(0), -1) << type;
        EXPECT_EQ(b->getDI(0), -1) << type;
        EXPECT_EQ(b->getAO(0), -1) << type;
        b->setDO(0, 1);
        EXPECT_EQ(m.outWord(), 0u) << type;
    }
}

}  // namespace
