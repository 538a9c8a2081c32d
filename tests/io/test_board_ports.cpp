// The PWM, pulse, encoder and CAN port of the in-house EtherCAT IO boards, on module
// fixtures with a recorder in place of the board's CAN object, and the front functions'
// choice of device.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "io/pulse_io.h"
#include "io_fixture.h"

namespace {

using iotest::Module;

// The CAN object of the board: every write kept in order, reads from the dictionary.
struct CanObject {
    std::vector<std::pair<int, uint32_t>> writes;
    std::map<int, uint32_t> od;
};
CanObject* g_can = nullptr;

int recordWrite(int, uint16_t index, uint8_t sub, uint32_t value)
{
    EXPECT_EQ(index, 0x8000);
    g_can->writes.emplace_back(sub, value);
    g_can->od[sub] = value;
    return 0;
}

int recordRead(int, uint16_t, uint8_t sub, uint32_t& value)
{
    value = g_can->od[sub];
    return 0;
}

class BoardPorts : public iotest::IoLayerTest {
protected:
    BoardPorts()
    {
        g_can = &can;
        setIoBoardSdo({recordWrite, recordRead});
        resetPulseIo();
    }
    ~BoardPorts() override
    {
        resetIoBoardSdo();
        resetPulseIo();
        g_can = nullptr;
    }
    // A PWM board: period and duty words after the digital and analog ones.
    std::unique_ptr<Module> pwmBoard()
    {
        auto m = iotest::korval("KORVAL_IO_A1_PWM");
        m->base.PWM_Period = m->image.at<uint16_t>(48);
        m->base.PWM_Duty = m->image.at<uint16_t>(50);
        return m;
    }
    uint16_t period(const Module& m) const { return static_cast<uint16_t>(m.image.value(48, 2)); }
    uint16_t duty(const Module& m) const { return static_cast<uint16_t>(m.image.value(50, 2)); }
    CanObject can;
};

TEST_F(BoardPorts, PwmKeepsItsDutyAcrossFrequenciesAndRefusesWhatTheCountsCannotHold)
{
    auto m = pwmBoard();
    checkout({m.get()});
    IO_PWM_Out_Duty(50);
    IO_PWM_Out_Freq(1000);
    EXPECT_EQ(period(*m), 1000);
    EXPECT_EQ(duty(*m), 500);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 1000);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Duty(), 50);
    IO_PWM_Out_Freq(3000);
    EXPECT_EQ(period(*m), 333);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 3003);
    for (double f : {0.0, -5.0, 15.0}) {
        EXPECT_EQ(IoBoard_PWM_SetFreq(0, f), 0) << f;
        EXPECT_EQ(period(*m), 333) << f;
    }
    EXPECT_EQ(IoBoard_PWM_SetFreq(0, 16.0), 1);  // 62500 us
    EXPECT_EQ(period(*m), 62500);
    // A duty above 100 % is the whole period, not a wrapped count.
    EXPECT_EQ(IoBoard_PWM_SetDuty(0, 150), 1);
    EXPECT_EQ(duty(*m), 62500);
    EXPECT_EQ(IoBoard_PWM_SetDuty(0, -3), 1);
    EXPECT_EQ(duty(*m), 0);

    // PULSEOUT on the PWM board: on at 50 %, then off.
    StartupStatus::get().ioLayer.pulseKind = "KORVAL_PWM";
    IO_Pulse_Out(1000, 20);
    EXPECT_EQ(period(*m), 1000);
    EXPECT_EQ(duty(*m), 0);
}

TEST_F(BoardPorts, PwmNeedsTheBoardAndItsVariables)
{
    auto plain = iotest::korval("KORVAL_IO_A1_PWM");  // no PWM variables mapped
    checkout({plain.get()});
    EXPECT_EQ(IoBoard_PWM_SetDuty(0, 50), 0);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 0);
    resetIoLayer();
    auto other = iotest::korval("KORVAL_IO_A2");
    checkout({other.get()});
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 0);
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Duty(), 0);
    resetIoLayer();
    checkout({});
    EXPECT_DOUBLE_EQ(IO_PWM_Get_Freq(), 0);
}

TEST_F(BoardPorts, CanOnTheA1Board)
{
    auto m = iotest::korval("KORVAL_IO_A1");
    checkout({m.get()});
    ASSERT_TRUE(IoBoard_CAN_Available());
    IO_CAN_SetID(0x181, 0x201);
    IO_CAN_SetBaudRate(125000);
    IO_CAN_SetBaudRate(500000);
    IoBoard_CAN_SetBaudRate(999);
    const std::vector<std::pair<int, uint32_t>> setup = {{1, 0x1810201u}, {2, 0x18650u}, {2, 0x6650u}};
    EXPECT_EQ(can.writes, setup);

    can.writes.clear();
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    can.od[4] = 0x03000010;
    IO_CAN_Write(9, data);  // no length for 9; data and trigger still written
    const std::vector<std::pair<int, uint32_t>> frame = {{5, 0x04030201u}, {6, 0x08070605u}, {4, 0x03000011u}};
    EXPECT_EQ(can.writes, frame);
    // The send counter wraps at 0xFFFFF, the receive counter stays.
    can.od[4] = 0x070FFFFF;
    IoBoard_CAN_Trigger();
    EXPECT_EQ(can.od[4], 0x07000000u);
    EXPECT_EQ(IO_CAN_GetRecvCount(), 7);
    can.od[7] = 0x44332211;
    can.od[8] = 0x88776655;
    uint8_t got[8] = {};
    IO_CAN_Read(got);
    EXPECT_EQ(got[0], 0x11);
    EXPECT_EQ(got[7], 0x88);

    // With the servo bus down nothing is written and reads give 0.
    can.writes.clear();
    ControllerState::get().m_startupError = 1;
    IO_CAN_SetID(1, 2);
    IO_CAN_Write(8, data);
    EXPECT_EQ(IO_CAN_GetRecvCount(), 0);
    EXPECT_TRUE(can.writes.empty());
}

TEST_F(BoardPorts, CanOnTheA4BoardRestartsItsPortAndOtherBoardsHaveNone)
{
    auto m = iotest::korval("KORVAL_IO_A4");
    checkout({m.get()});
    IO_CAN_SetID(0x181, 0x201);
    IO_CAN_SetBaudRate(125000);
    const std::vector<std::pair<int, uint32_t>> expected = {{9, 0x201u},   {10, 0x181u}, {1, 0u}, {1, 1u},
                                                            {2, 0x18650u}, {1, 0u},      {1, 1u}};
    EXPECT_EQ(can.writes, expected);
    resetIoLayer();
    can.writes.clear();
    auto a2 = iotest::korval("KORVAL_IO_A2");
    checkout({a2.get()});
    EXPECT_FALSE(IoBoard_CAN_Available());
    IO_CAN_SetID(1, 2);
    EXPECT_TRUE(can.writes.empty());
}

TEST_F(BoardPorts, EncoderByBoardType)
{
    auto a1 = iotest::korval("KORVAL_IO_A1");
    a1->base.EncodorValue_16Bit = a1->image.at<uint16_t>(52);
    a1->image.setValue(52, 2, 0xFFFE);
    checkout({a1.get()});
    EXPECT_EQ(IO_Encoder_Read(), 0xFFFE);  // zero-extended
    resetIoLayer();
    auto a4 = iotest::korval("KORVAL_IO_A4");
    a4->base.EncodorValue_32Bit = a4->image.at<uint32_t>(56);
    a4->image.setValue(56, 4, 0x12345678);
    checkout({a4.get()});
    EXPECT_EQ(IO_Encoder_Read(), 0x12345678);
    resetIoLayer();
    auto a2 = iotest::korval("KORVAL_IO_A2");
    checkout({a2.get()});
    EXPECT_EQ(IO_Encoder_Read(), 0);
}

TEST_F(BoardPorts, PulseTypesWithoutADeviceOnlyLog)
{
    for (const char* type : {"", "UNKNOWN", "HUATAI_PWM"}) {
        StartupStatus::get().ioLayer.pulseKind = type;
        IO_Pulse_Out(1000, 5);
        IO_Pulse_Out_Enable(false);
        IO_Pulse_Out(0, 5);  // refused
    }
}

}  // namespace
