// The PWM and CAN ports of the in-house IO boards on the simulated bus: the shipped set-ups
// are brought to OP, the IO layer is checked out over the bus slaves, and the front
// functions reach the boards' process data and their CAN object 0x8000 by SDO.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../ethercat/sim_bus_session.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "io/pulse_io.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

int idleCycle() { return 0; }

class BoardPortsBus : public ::testing::Test {
protected:
    BoardPortsBus() : m_bus(m_session.bus)
    {
        ControllerState::get().resetToDefaults();
        ControllerState::get().m_controlCycleMs = 1;
        resetIoLayer();
        resetPulseIo();
    }
    ~BoardPortsBus() override
    {
        resetIoLayer();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }

    // The set-up at OP and the IO layer over its IO slaves.
    void startBus(const char* file, const std::vector<std::string>& types)
    {
        testsupport::writeFile(std::string("eni/") + file,
                               testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + file));
        StartupStatus::get().slaveTypeNames = types;
        ASSERT_EQ(startEcMaster(), 0);
        ASSERT_EQ(ControllerState::get().m_startupError.load(), 0);
        IO_Extension_Checkout();
        ASSERT_TRUE(ioLayerState().ethercatIoPresent);
    }
    int64_t object(size_t position, uint16_t index, uint8_t sub)
    {
        int64_t v = -1;
        m_bus.getObject(position, index, sub, v);
        return v;
    }

    testsupport::TempDir m_dir{true};
    ectest::SimBusSession m_session{&idleCycle};
    ecat::SimBus& m_bus;
};

TEST_F(BoardPortsBus, PwmBoardTakesPeriodAndDutyThroughTheCycle)
{
    startBus("eni-korval_IO_A1_PWM-1-1000.xml", {"KORVAL_IO_A1_PWM"});
    IO_PWM_Out_Duty(50);
    IO_PWM_Out_Freq(1000);
    EXPECT_TRUE(
        testsupport::waitFor([this] { return object(0, 0x7014, 0) == 1000 && object(0, 0x7015, 0) == 500; }, 10000))
        << object(0, 0x7014, 0) << " " << object(0, 0x7015, 0);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 1000);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Duty(), 50);
    IO_PWM_Out_Freq(3000);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 3003);
    EXPECT_TRUE(
        testsupport::waitFor([this] { return object(0, 0x7014, 0) == 333 && object(0, 0x7015, 0) == 166; }, 10000));
    // No CAN on this board.
    EXPECT_FALSE(IoBoard_CAN_Available());
}

TEST_F(BoardPortsBus, CanPortOfTheA1BoardBySdo)
{
    startBus("eni-tsino_R-6-korval_IO_A1-1-1000.xml",
             {"DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "DYNATRON_SERVO_R",
              "DYNATRON_SERVO_R", "KORVAL_IO_A1"});
    const size_t board = 6;
    ASSERT_TRUE(IoBoard_CAN_Available());
    IO_CAN_SetBaudRate(125000);
    EXPECT_EQ(object(board, 0x8000, 2), 0x18650);
    IO_CAN_SetID(0x181, 0x201);
    EXPECT_EQ(object(board, 0x8000, 1), 0x1810201);

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    IO_CAN_Write(8, data);
    EXPECT_EQ(object(board, 0x8000, 3), 8);
    EXPECT_EQ(object(board, 0x8000, 5), 0x04030201);
    EXPECT_EQ(object(board, 0x8000, 6), 0x08070605);
    EXPECT_EQ(object(board, 0x8000, 4), 1);
    // The send counter wraps at 0xFFFFF; the board's receive counter stays.
    ASSERT_TRUE(m_bus.setObject(board, 0x8000, 4, 0x070FFFFF));
    IoBoard_CAN_Trigger();
    EXPECT_EQ(object(board, 0x8000, 4), 0x07000000);
    EXPECT_EQ(IO_CAN_GetRecvCount(), 7);
    ASSERT_TRUE(m_bus.setObject(board, 0x8000, 7, 0x44332211));
    ASSERT_TRUE(m_bus.setObject(board, 0x8000, 8, 0x88776655));
    uint8_t got[8] = {};
    IO_CAN_Read(got);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[7], 0x88);

    // With the box present CAN never touches the board; with the bus down neither.
    ioLayerState().exioPresent = true;
    IO_CAN_SetBaudRate(500000);
    EXPECT_EQ(object(board, 0x8000, 2), 0x18650);
    ioLayerState().exioPresent = false;
    ControllerState::get().m_startupError = 1;
    IO_CAN_SetBaudRate(500000);
    EXPECT_EQ(IO_CAN_GetRecvCount(), 0);
    EXPECT_EQ(object(board, 0x8000, 2), 0x18650);
    ControllerState::get().m_startupError = 0;
    IO_CAN_SetBaudRate(500000);
    EXPECT_EQ(object(board, 0x8000, 2), 0x6650);
}

}  // namespace
