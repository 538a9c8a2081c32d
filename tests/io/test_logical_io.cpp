// Routing of logical ports and groups to boards and channels, the custom tables, and the
// start-up checkout that builds the map.
#include <gtest/gtest.h>

#include <string>

#include "ethercat/slave_base.h"
#include "foundation/log/elog.h"
#include "io/logical_io.h"
#include "io_fixture.h"

namespace {

using iotest::IoLayerTest;
using iotest::korval;
using iotest::Module;

using LogicalIo = IoLayerTest;

TEST_F(LogicalIo, PortsRunOnAcrossBoards)
{
    auto a = korval();
    auto b = korval();
    checkout({a.get(), b.get()});
    struct {
        // Each board brings 16 ports, so port 17 is channel 1 of board 2 and port 32 its last.
        int port, board, channel;
    } rows[] = {{1, 1, 1}, {16, 1, 16}, {17, 2, 1}, {32, 2, 16}};
    for (const auto& r : rows) {
        IoPortEntry e;
        ASSERT_TRUE(IO_Find_Port(IO_KIND_DO, r.port, e)) << r.port;
        EXPECT_EQ(e.source, IO_SOURCE_ETHERCAT);
        EXPECT_EQ(e.board, r.board) << r.port;
        EXPECT_EQ(e.channel, r.channel) << r.port;
    }
    EXPECT_EQ(Dig_IO_Out(17, 1), 1);
    EXPECT_EQ(b->outWord(), 1u);
    EXPECT_EQ(a->outWord(), 0u);
    EXPECT_EQ(Dig_IO_Read_Out(17), 1);
    // 33 is the first port past 2 * 16, and the huge number must be refused before it is used as
    // an index. Writes fail with 0 and reads with -1, since 0 is a valid reading.
    for (int port : {0, -1, 33, 1 << 30}) {
        EXPECT_EQ(Dig_IO_Out(port, 1), 0) << port;
        EXPECT_EQ(Dig_IO_Read_Out(port), -1) << port;
        EXPECT_EQ(Dig_IO_Read_In(port), -1) << port;
        EXPECT_EQ(Ana_IO_Read_In(port), -1) << port;
        EXPECT_EQ(Ana_IO_Out(port, 1.0), 0) << port;
    }
    a->setInWord(0x0004);
    EXPECT_EQ(Dig_IO_Read_In(3), 1);
    // Port 19 is the same channel as port 3, but on the second board, so it must not see the input
    // set on the first.
    EXPECT_EQ(Dig_IO_Read_In(19), 0);
    // Each board has two analog outputs, so port 3 is the first on board 2. The board gets raw
    // 2048 for 5.0, where the EXIO box gets 2047.
    EXPECT_EQ(Ana_IO_Out(3, 5.0), 1);  // board 2 channel 1
    EXPECT_EQ(b->anaOut(1), 2048);
    EXPECT_DOUBLE_EQ(Ana_IO_Read_Out(3), 5.0);
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_DO), 2);
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_AI), 2);
}

struct GroupRoute {
    int width, group;
    bool found;
    int board, inBoard;
};

// The table is taken by reference so that its size is deduced, and each test can pass a different
// number of rows.
template <size_t N>
void expectRoutes(const GroupRoute (&rows)[N])
{
    for (const GroupRoute& r : rows) {
        int source = 0, board = 0, inBoard = 0;
        EXPECT_EQ(IO_Find_Group(IO_KIND_DO, r.width, r.group, source, board, inBoard), r.found)
            << r.width << "/" << r.group;
        // For a route that does not exist the outputs have no meaning, so the zeros in such rows
        // are fillers and are not compared.
        if (!r.found) continue;
        EXPECT_EQ(board, r.board) << r.width << "/" << r.group;
        EXPECT_EQ(inBoard, r.inBoard) << r.width << "/" << r.group;
    }
}

TEST_F(LogicalIo, GroupsOfTwoBoardsInTurn)
{
    auto a = korval();
    auto b = korval();
    checkout({a.get(), b.get()});
    // Width 1 means groups of four, four to a board; width 2 means groups of eight, two to a
    // board. So group 5 of width 1 starts board 2, and group 5 of width 2 is past the end.
    const GroupRoute rows[] = {{1, 1, true, 1, 1},  {1, 4, true, 1, 4}, {1, 5, true, 2, 1}, {1, 8, true, 2, 4},
                               {1, 9, false, 0, 0}, {2, 3, true, 2, 1}, {2, 5, false, 0, 0}};
    expectRoutes(rows);
    EXPECT_EQ(Dig_IO_Group_Out(1, 5, 0x9), 1);
    EXPECT_EQ(b->outWord(), 0x9u);
    EXPECT_EQ(Dig_IO_Group_Out(1, 9, 0xF), 0);
    EXPECT_EQ(a->outWord(), 0u);
}

TEST_F(LogicalIo, GroupsCountPerBoard)
{
    auto a = korval();
    auto clock = std::make_unique<Module>("HIGH_PRECISION_CLOCK", Module::NONE);  // 0 DO, one group number
    auto b = korval();
    checkout({a.get(), clock.get(), b.get()});
    // For width 1 the boards hold groups 1 to 4, 5, and 6 to 9. For width 2 they hold 1 to 2, 3,
    // and 4 to 5. Widths other than 1 and 2 have no groups.
    const GroupRoute rows[] = {{1, 1, true, 1, 1},  {1, 4, true, 1, 4},  {1, 5, true, 2, 1},
                               {1, 6, true, 3, 1},  {1, 9, true, 3, 4},  {1, 10, false, 0, 0},
                               {2, 2, true, 1, 2},  {2, 3, true, 2, 1},  {2, 4, true, 3, 1},
                               {2, 6, false, 0, 0}, {1, 0, false, 0, 0}, {1, -3, false, 0, 0},
                               {3, 1, false, 0, 0}, {0, 1, false, 0, 0}, {1, 1 << 30, false, 0, 0}};
    expectRoutes(rows);
    // The clock module's group addresses nothing.
    EXPECT_EQ(Dig_IO_Group_Out(1, 5, 0xF), 0);
    EXPECT_EQ(a->outWord() | b->outWord(), 0u);
    EXPECT_EQ(Dig_IO_Group_Out(1, 6, 0x5), 1);
    EXPECT_EQ(b->outWord(), 0x5u);
    EXPECT_EQ(Dig_IO_Group_Out(2, 2, 0xAB), 1);
    // Group 2 of width 2 is ports 9 to 16, so 0xAB lands in the upper byte of the word.
    EXPECT_EQ(a->outWord(), 0xAB00u);
    int bits = -1;
    EXPECT_EQ(Dig_IO_Group_Read_Out(2, 2, bits), 8);
    EXPECT_EQ(bits, 0xAB);
    bits = -1;
    EXPECT_EQ(Dig_IO_Group_Read_Out(1, 10, bits), 0);
    EXPECT_EQ(bits, -1);  // untouched
    for (int bad : {0, -1, 1 << 30}) EXPECT_EQ(Dig_IO_Group_Out(1, bad, 1), 0) << bad;
    EXPECT_EQ(Dig_IO_Group_Out(3, 1, 1), 0);
    a->setInWord(0x0030);
    // 0x0030 sets inputs 5 and 6, the two lowest of the second group of four, so the group reads
    // 0x3.
    EXPECT_EQ(Dig_IO_Group_Read_In(1, 2, bits), 4);
    EXPECT_EQ(bits, 0x3);
}

TEST_F(LogicalIo, AbsentByteOfAGroupReadsAsOnes)
{
    auto bytes = std::make_unique<Module>("KORVAL_IO_A2B", Module::BYTES, 2);
    checkout({bytes.get()});
    // The type table gives the board its port counts; its second byte is unmapped.
    bytes->base.IoOut_8Bit[1] = nullptr;
    int bits = 0;
    // Without more than eight ports in the map the read below would fail for lack of a group and
    // not reach the missing byte.
    ASSERT_GT(ioLayerState().map.entries[IO_KIND_DO].size(), 8u);
    EXPECT_EQ(Dig_IO_Group_Read_Out(2, 2, bits), 8);
    EXPECT_EQ(bits, 0xFF);
}

TEST_F(LogicalIo, CustomTablesOnlyInCustomMode)
{
    // The tables belong to the caller and are written in place, so they have to live as long as
    // they are registered.
    int outputs[10] = {0};
    int inputs[4] = {0, 3, 0, 2};
    checkout({});
    // The tables are refused with -103 outside custom mode. In custom mode, -101 stands for a zero
    // count or a null table.
    EXPECT_EQ(setCustomIoOutputs(10, outputs), -103);
    resetIoLayer();
    StartupStatus::get().ioLayer.ioKind = SERIAL_IO_CUSTOM;
    checkout({});
    EXPECT_EQ(setCustomIoOutputs(0, outputs), -101);
    EXPECT_EQ(setCustomIoOutputs(10, nullptr), -101);
    ASSERT_EQ(setCustomIoOutputs(10, outputs), 0);
    ASSERT_EQ(setCustomIoInputs(4, inputs), 0);

    EXPECT_EQ(Dig_IO_Out(10, 7), 1);
    EXPECT_EQ(outputs[9], 7);  // stored unchanged
    EXPECT_EQ(Dig_IO_Read_Out(10), 1);  // lowest bit
    EXPECT_EQ(Dig_IO_Out(11, 1), 0);
    // Inputs follow the lowest bit as well: the 3 at port 2 reads as 1, and the 2 at port 4 reads
    // as 0.
    EXPECT_EQ(Dig_IO_Read_In(2), 1);
    EXPECT_EQ(Dig_IO_Read_In(4), 0);
    EXPECT_EQ(Dig_IO_Read_In(5), -1);
    // Group 2 of width 2 would be ports 9 to 16, but the table ends at 10. The write still
    // succeeds for the ports that exist, and port 8 stays untouched.
    EXPECT_EQ(Dig_IO_Group_Out(2, 2, 0xFF), 1);  // ports 9 and 10 only
    EXPECT_EQ(outputs[7], 0);
    EXPECT_EQ(outputs[8], 1);
    EXPECT_EQ(outputs[9], 1);
    EXPECT_EQ(Dig_IO_Group_Out(2, 3, 0xFF), 0);  // no port of the group exists
    // Times eight this group number is 2 to the power of 32, which does not fit an int. It must be
    // refused and not wrap round to a low port.
    EXPECT_EQ(Dig_IO_Group_Out(2, 1 << 29, 0xFF), 0);
    int bits = 0;
    EXPECT_EQ(Dig_IO_Group_Read_In(1, 1, bits), 4);
    // The lowest bits of 0, 3, 0, 2 are 0, 1, 0, 0, so only bit 1 is set.
    EXPECT_EQ(bits, 0x2);
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_DI), 1);
    std::vector<int> all;
    EXPECT_EQ(Dig_IO_Read_BatchOut(1, all), 10);
}

TEST_F(LogicalIo, BatchReadsStayInsideTheBoardList)
{
    auto a = korval();
    checkout({a.get()});
    std::vector<int> d;
    std::vector<double> v;
    // Boards count from 1, so 0 is as invalid as 2 with a single board. A refused read returns 0
    // and leaves the list empty.
    for (int board : {0, 2, -1, 1 << 30}) {
        EXPECT_EQ(Dig_IO_Read_BatchOut(board, d), 0) << board;
        EXPECT_EQ(Dig_IO_Read_BatchIn(board, d), 0) << board;
        EXPECT_EQ(Ana_IO_Read_BatchOut(board, v), 0) << board;
        EXPECT_EQ(Ana_IO_Read_BatchIn(board, v), 0) << board;
    }
    EXPECT_TRUE(d.empty());
    EXPECT_EQ(Dig_IO_Read_BatchIn(1, d), 16);
    EXPECT_EQ(Ana_IO_Read_BatchOut(1, v), 2);
}

TEST_F(LogicalIo, WithoutCheckoutEveryPortResolvesToNothing)
{
    EXPECT_EQ(Dig_IO_Out(1, 1), 0);
    EXPECT_EQ(Dig_IO_Read_In(1), -1);
    // For digital outputs the count is 1 even with no board mapped, so it cannot be used to tell
    // whether IO is present.
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_DO), 1);
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_AO), 0);
    EXPECT_EQ(IO_Get_BoardNum(7), 0);
}

using IoCheckout = IoLayerTest;

TEST_F(IoCheckout, SimulatedBoardsWithTheBusDown)
{
    // The handles are owned here and passed on as plain pointers, so this list must outlive the
    // port calls below.
    std::vector<std::unique_ptr<SlaveHandle>> simu;
    std::vector<SlaveHandle*> handles;
    for (int i = 0; i < 2; ++i) {
        simu.emplace_back(new SlaveHandle(new Slave::SimuSlave()));
        handles.push_back(simu.back().get());
    }
    IO_Extension_Checkout(handles, false, 2);
    const IoLayerState& s = ioLayerState();
    EXPECT_TRUE(s.ethercatIoPresent);
    EXPECT_TRUE(ControllerState::get().m_ioModuleConnected.load());
    EXPECT_EQ(s.map.entries[IO_KIND_DI].size(), 32u);
    EXPECT_EQ(s.map.entries[IO_KIND_DO].size(), 32u);
    EXPECT_EQ(s.map.boardPorts[IO_KIND_AI], (std::vector<int>{2, 2}));
    EXPECT_EQ(s.map.boardPorts[IO_KIND_AO], (std::vector<int>{2, 2}));
    // A simulated board echoes its outputs as inputs.
    EXPECT_EQ(Dig_IO_Out(20, 1), 1);
    // Port 20 is channel 4 of the second board. Port 4 is the same channel on the first and stays
    // 0, so the echo remains within its board.
    EXPECT_EQ(Dig_IO_Read_In(20), 1);
    EXPECT_EQ(Dig_IO_Read_In(4), 0);
}

struct PresenceCase {
    const char* name;
    int boards;  // simulated boards in the list
    bool busUp;
    // The configured count is compared with the number of boards in the list.
    int simuIONum;
    bool present;
};

class IoCheckoutPresence : public IoLayerTest, public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(IoCheckoutPresence, FollowsTheBusAndTheConfiguredCount)
{
    const PresenceCase& c = GetParam();
    std::vector<std::unique_ptr<SlaveHandle>> simu;
    std::vector<SlaveHandle*> handles;
    for (int i = 0; i < c.boards; ++i) {
        simu.emplace_back(new SlaveHandle(new Slave::SimuSlave()));
        handles.push_back(simu.back().get());
    }
    IO_Extension_Checkout(handles, c.busUp, c.simuIONum);
    EXPECT_EQ(ioLayerState().ethercatIoPresent, c.present);
    // Without presence the map must stay empty even if boards are in the list; otherwise each
    // board adds its 16 outputs.
    EXPECT_EQ(ioLayerState().map.entries[IO_KIND_DO].size(), c.present ? 16u * static_cast<unsigned>(c.boards) : 0u);
    EXPECT_EQ(ControllerState::get().m_ioModuleConnected.load(), c.present);
}

// With the bus down, two of two boards count as present and ten of twelve do not. With the bus up
// the same ten do. An empty list is not present even when none are configured.
INSTANTIATE_TEST_SUITE_P(Table, IoCheckoutPresence,
                         ::testing::Values(PresenceCase{"twoOfTwo", 2, false, 2, true},
                                           PresenceCase{"noneConfigured", 0, false, 0, false},
                                           PresenceCase{"tenOfTwelveBusDown", 10, false, 12, false},
                                           PresenceCase{"tenOfTwelveBusUp", 10, true, 12, true}),
                         [](const ::testing::TestParamInfo<PresenceCase>& i) { return i.param.name; });

TEST_F(IoCheckout, ClockModuleTakesABoardNumberWithoutPorts)
{
    auto io = korval();
    auto clock = std::make_unique<Module>("HIGH_PRECISION_CLOCK", Module::NONE);
    checkout({clock.get(), io.get()});
    EXPECT_EQ(IO_Get_ClockModule(), clock->handle.get());
    // The clock keeps its place in the list with 0 ports, so port 1 belongs to board 2. Board
    // numbers follow the list and not the boards that have ports.
    EXPECT_EQ(ioLayerState().map.boardPorts[IO_KIND_DO], (std::vector<int>{0, 16}));
    IoPortEntry e;
    ASSERT_TRUE(IO_Find_Port(IO_KIND_DO, 1, e));
    EXPECT_EQ(e.board, 2);
    EXPECT_EQ(Dig_IO_Out(1, 1), 1);
    EXPECT_EQ(io->outWord(), 1u);
}

TEST_F(IoCheckout, HuataiCountsFromItsProcessData)
{
    // Three bytes in each direction give 3 * 8 = 24 digital ports, and the last argument gives one
    // analog port each way.
    auto huatai = std::make_unique<Module>("HUATAI", Module::BYTES, 3, 1);
    checkout({huatai.get()});
    const IoPortMap& m = ioLayerState().map;
    EXPECT_EQ(m.boardPorts[IO_KIND_DI], std::vector<int>{24});
    EXPECT_EQ(m.boardPorts[IO_KIND_DO], std::vector<int>{24});
    EXPECT_EQ(m.boardPorts[IO_KIND_AI], std::vector<int>{1});
    EXPECT_EQ(m.boardPorts[IO_KIND_AO], std::vector<int>{1});
    EXPECT_EQ(Dig_IO_Out(17, 1), 1);
    // Port 17 is the first bit of the third byte, since two bytes cover ports 1 to 16. The bytes
    // count from 1 here.
    EXPECT_EQ(huatai->outByte(3), 1);
}

}  // namespace
