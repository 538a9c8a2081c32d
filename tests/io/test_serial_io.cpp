// The serial IO boards, the pulse module and the PLC on pseudo-terminal lines: the Modbus
// boards against a pymodbus RTU slave, frames and bad answers against a scripted responder,
// and the serial branches of the IO layer's start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/io/checksum.h"
#include "foundation/messages/message_codes.h"
#include "io/pulse_io.h"
#include "io/serial_io.h"
#include "io_fixture.h"
#include "platform/paths.h"
#include "serial_peer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using iotest::SerialPeer;

Bytes withCrc(Bytes frame)
{
    const uint16_t crc = crc16Modbus(frame.data(), static_cast<uint16_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Both lines on serial port 1 of a scratch directory.
class SerialIo : public iotest::IoLayerTest {
protected:
    SerialIo()
    {
        m_oldPrefix = sys::paths().serialPrefix;
        sys::paths().serialPrefix = m_dir.path() + "/ttyS";
        IoLayerSettings& s = StartupStatus::get().ioLayer;
        s.serialPortIndex = 1;
        s.serialBaudRate = 115200;
        s.serialDataBits = 8;
        s.serialStopBits = 1;
        s.serialParity = 0;
        s.serialBoardType = "SUPER_DIGIN";
        s.analogPortIndex = 1;
        s.analogBaudRate = 115200;
        s.analogBoardType = "SUPER_ANAIO";
        resetSerialIoImages();
    }
    ~SerialIo() override
    {
        peer.reset();
        sys::paths().serialPrefix = m_oldPrefix;
        resetSerialIoImages();
    }
    void SetUp() override
    {
        peer = std::make_unique<SerialPeer>(m_dir.path(), 1);
        ASSERT_TRUE(peer->ok());
    }
    // The pymodbus slave, once it answers.
    void startModbus()
    {
        ASSERT_TRUE(peer->startModbus(115200));
        uint32_t bits = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (SuperDigin_ReadDI(bits) != 16) ASSERT_LT(std::chrono::steady_clock::now(), end) << "no Modbus peer";
    }
    std::vector<Bytes> requests() const
    {
        std::vector<Bytes> out;
        for (const auto& b : peer->bursts()) out.push_back(b.bytes);
        return out;
    }
    // Every request's bytes in a row: commands written back to back can reach the peer in one
    // burst (it splits them at 3 ms of silence, which a loaded machine need not leave).
    Bytes sentBytes() const
    {
        Bytes all;
        for (const Bytes& b : requests()) all.insert(all.end(), b.begin(), b.end());
        return all;
    }

    testsupport::TempDir m_dir;
    std::string m_oldPrefix;
    std::unique_ptr<SerialPeer> peer;
};

TEST_F(SerialIo, ModbusBoardsAgainstARtuSlave)
{
    startModbus();
    uint32_t bits = 0;
    EXPECT_EQ(SuperDigin_ReadDI(bits), 16);
    EXPECT_EQ(bits, 0x800Du);
    EXPECT_EQ(SuperDigin_ProbeDI(1), 1);
    EXPECT_EQ(SuperDigin_ProbeDI(2), 0);
    // Masked write over the coils 0x00F: read, merge, write.
    SuperDigin_SetDOMasked(0x0F0, 0x050);
    ASSERT_EQ(SuperDigin_ReadDO(bits), 16);
    EXPECT_EQ(bits, 0x05Fu);
    // The same through a group of four outputs of the IO layer (DOUT OGH#(2) 5).
    ioLayerState().serialIoMode = SERIAL_IO_DIGITAL;
    SuperDigin_SetDO(6, 0);
    SuperDigin_SetDO(5, 0);
    EXPECT_EQ(Dig_IO_Group_Out(1, 2, 0x5), 1);
    ASSERT_EQ(SuperDigin_ReadDO(bits), 16);
    EXPECT_EQ(bits, 0x05Fu);
    EXPECT_EQ(Dig_IO_Out(16, 1), 1);
    EXPECT_EQ(Dig_IO_Out(17, 1), 0);

    // Analog outputs: limits reported, then written at the limit.
    IO_Extension_Tty_Super_anaOut(1, 12.5);
    EXPECT_DOUBLE_EQ(SuperAnaio_ReadAO(1), 10.0);  // register 1 = 50000
    IO_Extension_Tty_Super_anaOut(2, 2.5);
    EXPECT_DOUBLE_EQ(SuperAnaio_ReadAO(2), 2.5);
    EXPECT_DOUBLE_EQ(SuperAnaio_ReadAI(3), 3.0);  // 15000
    DacAnaio_SetAO(0, -1);
    EXPECT_DOUBLE_EQ(SuperAnaio_ReadAO(0), 0.0);
    const auto sent = pendant.messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record.code, 5137);
    EXPECT_EQ(sent[0].record.robot, 2);
    EXPECT_EQ(sent[0].record.param, std::vector<int>{12});
    EXPECT_EQ(sent[1].record.code, 5138);
    EXPECT_EQ(sent[1].record.robot, 1);
    EXPECT_FALSE(sent[1].keep);
    EXPECT_DOUBLE_EQ(DacAnaio_ReadReg(1), 50.0);  // register 3

    // Image reads: 16, 4/8, the DAC board 2/0.
    SerialIoImages& img = serialIoImages();
    SuperDigin_ReadImage(img);
    EXPECT_EQ(img.doCount.load(), 16);
    EXPECT_EQ(img.diCount.load(), 16);
    SuperAnaio_ReadImage(img);
    EXPECT_EQ(img.aoCount.load(), 4);
    EXPECT_EQ(img.aiCount.load(), 8);
    EXPECT_DOUBLE_EQ(img.ai[7].load(), 7.0);
    DacAnaio_ReadImage(img);
    EXPECT_EQ(img.aoCount.load(), 2);
    EXPECT_EQ(img.aiCount.load(), 0);

    // The IO layer reads the images; a stopped slave makes the counts 0 and the reads -1.
    SuperDigin_ReadImage(img);
    EXPECT_EQ(Dig_IO_Read_Out(16), 1);
    StartupStatus::get().ioLayer.serialExtension = true;
    EXPECT_EQ(Dig_IO_Read_In(16), 1);
    peer->stopModbus();
    SuperDigin_ReadImage(img);
    EXPECT_EQ(img.doCount.load(), 0);
    EXPECT_EQ(Dig_IO_Read_Out(1), -1);
    EXPECT_EQ(Dig_IO_Read_In(1), -1);
    EXPECT_EQ(SuperAnaio_ReadAO(0), -1);
}

TEST_F(SerialIo, ModbusFramesAndBadAnswers)
{
    Bytes reply;
    peer->startResponder([&reply](const Bytes&) { return reply; });
    SuperDigin_SetDO(1, 1);
    SuperDigin_SetDO(1, 2);
    reply = withCrc({0x01, 0x02, 0x02, 0x01, 0x00});
    EXPECT_EQ(SuperDigin_ProbeDI(1), 1);
    reply.clear();
    EXPECT_EQ(DacAnaio_ReadReg(0), -1);
    std::vector<Bytes> r = requests();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0], (Bytes{0x01, 0x05, 0x00, 0x00, 0xFF, 0x00, 0x8C, 0x3A}));
    EXPECT_EQ(r[1], withCrc({0x01, 0x05, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(r[2], (Bytes{0x01, 0x02, 0x00, 0x00, 0x00, 0x10, 0x79, 0xC6}));
    EXPECT_EQ(r[3], (Bytes{0x01, 0x03, 0x00, 0x02, 0x00, 0x01, 0x25, 0xCA}));

    // Answers with a wrong address, function, byte count or CRC give the failure value.
    struct Case {
        const char* name;
        Bytes answer;
    };
    Bytes badCrc = withCrc({0x01, 0x02, 0x02, 0x01, 0x00});
    badCrc.back() ^= 1;
    const Case cases[] = {
        {"address", withCrc({0x02, 0x02, 0x02, 0x01, 0x00})},
        {"function", withCrc({0x01, 0x01, 0x02, 0x01, 0x00})},
        {"byte count", withCrc({0x01, 0x02, 0x03, 0x01, 0x00})},
        {"crc", badCrc},
        {"short", Bytes{0x01, 0x02, 0x02}},
    };
    for (const Case& c : cases) {
        reply = c.answer;
        EXPECT_EQ(SuperDigin_ProbeDI(1), -1) << c.name;
    }

    // An echo that differs in byte 5: three attempts on one opened line.
    peer->clear();
    reply = withCrc({0x01, 0x06, 0x00, 0x00, 0x61, 0x00});
    IO_Extension_Tty_Super_anaOut(0, 5.0);  // 25000 = 0x61A8
    EXPECT_EQ(peer->bursts().size(), 3u);
    // Channels beyond the boards send nothing.
    peer->clear();
    IO_Extension_Tty_Super_anaOut(4, 5.0);
    DacAnaio_SetAO(2, 5.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(peer->bursts().empty());
}

TEST_F(SerialIo, PortBoards)
{
    IoLayerSettings& s = StartupStatus::get().ioLayer;
    s.serialBoardType = "8_port";
    Bytes reply;
    // Answers a burst that ends in a read request (the write before it may share the burst).
    peer->startResponder(
        [&reply](const Bytes& b) { return b.size() >= 6 && b[b.size() - 3] == 0x0D ? reply : Bytes(); });
    PortBoard_SetDO(3, 1);
    reply = {0xCC, 0xDD, 0x01, 0x05, 0x81, 0x30};
    EXPECT_EQ(PortBoard_GetDI(8), 1);
    EXPECT_EQ(PortBoard_GetDI(2), 0);
    EXPECT_EQ(PortBoard_GetDO(3), 1);
    SerialIoImages& img = serialIoImages();
    PortBoard_ReadImage(img);
    EXPECT_EQ(img.doBits.load(), 0x05u);
    EXPECT_EQ(img.diBits.load(), 0x81u);
    EXPECT_EQ(img.diCount.load(), 8);
    reply.back() = 0x31;  // bad checksum: -1, the image kept
    EXPECT_EQ(PortBoard_GetDI(8), -1);
    PortBoard_ReadImage(img);
    EXPECT_EQ(img.diBits.load(), 0x81u);
    EXPECT_EQ(img.diCount.load(), 8);
    const size_t before = peer->bursts().size();
    EXPECT_EQ(PortBoard_GetDI(9), -1);  // no exchange
    EXPECT_EQ(requests().size(), before);
    const Bytes sent = sentBytes();
    const Bytes writeThenRead = {0xAA, 0xBB, 0x01, 0x03, 0x01, 0x6A, 0xAA, 0xBB, 0x01, 0x0D, 0x01, 0x74};
    ASSERT_GE(sent.size(), writeThenRead.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 12), writeThenRead);

    s.serialBoardType = "12_port";
    reply = {0xCC, 0xDD, 0x01, 0x0F, 0x00, 0x00, 0x00, 0xB9};
    peer->clear();
    EXPECT_EQ(PortBoard_SetDOMasked(0x0F0, 0x050), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sentBytes(), (Bytes{0xAA, 0xBB, 0x01, 0x0D, 0x01, 0x74, 0xAA, 0xBB, 0x01, 0xCC, 0x5F, 0x91, 0xAA, 0xBB,
                                  0x01, 0xCD, 0x00, 0x33}));
}

TEST(XylPulseModule, FrequencyCommands)
{
    const std::pair<unsigned, const char*> cases[] = {
        {50, "F050"},     {999, "F999"},    {1000, "F1.00"},    {1234, "F1.23"},    {9999, "F9.99"},
        {10000, "F10.0"}, {99999, "F99.9"}, {100000, "F1.0.0"}, {123456, "F1.2.3"}, {1000000, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(xylFrequencyCommand(c.first), c.second) << c.first;
}

TEST_F(SerialIo, PulseOutOnThePulseModuleAndThePlc)
{
    StartupStatus::get().ioLayer.pulseKind = "XYL_PWM";
    peer->startResponder([](const Bytes&) { return Bytes(); });
    EXPECT_EQ(IO_Extension_Tty_XY_LPWM_setPWMDuty(150), 1);
    EXPECT_EQ(IO_Extension_Tty_XY_LPWM_setPWMDuty(5), 1);
    // The peer sees the second command when the line has carried it: wait for it, bounded.
    for (int i = 0; i < 100 && sentBytes().size() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(sentBytes(), text("D100D005"));
    peer->clear();
    // PULSEOUT RATE = 1000 SUM = 500: the frequency, 100 ms later on, 500 ms later off.
    IO_Pulse_Out(1000, 500);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto b = peer->bursts();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0].bytes, text("F1.00"));
    EXPECT_EQ(b[1].bytes, text("D050"));
    EXPECT_EQ(b[2].bytes, text("D100"));
    const auto onFor = std::chrono::duration_cast<std::chrono::milliseconds>(b[2].at - b[1].at).count();
    EXPECT_GE(onFor, 480);
    EXPECT_LT(onFor, 700);
    peer->stopResponder();

    // The PLC: a request per train, answered when it is done; a rejection is sent again.
    std::vector<Bytes> replies;
    peer->startResponder([&replies](const Bytes&) {
        if (replies.empty()) return Bytes();
        Bytes r = replies.front();
        replies.erase(replies.begin());
        return r;
    });
    peer->clear();
    replies = {{0x55, 0x0A, 0x02, 0x0F}};
    EXPECT_EQ(plcOutputPWM(1000, 500), 1);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(requests()[0], (Bytes{0x0A, 0x01, 0x01, 0x03, 0xE8, 0x01, 0xF4, 0x0F}));
    peer->clear();
    replies = {{0x0A, 0x03, 0x0F}, {0x0A, 0x02, 0x0F}};
    EXPECT_EQ(plcOutputPWM(1000, 10), 1);
    EXPECT_EQ(requests().size(), 2u);
    peer->clear();
    replies = {{0x0A, 0x03, 0x0F}, {0x0A, 0x03, 0x0F}, {0x0A, 0x03, 0x0F}, {0x0A, 0x03, 0x0F}};
    EXPECT_EQ(plcOutputPWM(1000, 10), 0);  // the retry cap
    EXPECT_EQ(requests().size(), static_cast<size_t>(PLC_PWM_MAX_SENDS));
    peer->clear();
    EXPECT_EQ(plcOutputPWM(70000, 10), -1);
    EXPECT_EQ(plcOutputPWM(1000, 65536), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(requests().empty());
    // A silent PLC: the train's time plus 5 s, then a visible failure.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(plcOutputPWM(1000, 1), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST_F(SerialIo, StartUpProbesTheSerialBoards)
{
    IoLayerSettings& s = StartupStatus::get().ioLayer;
    s.ioKind = SERIAL_IO_DIGITAL;
    s.serialExtension = true;
    s.analogEnable = true;
    startModbus();
    checkout({}, false, 0);
    EXPECT_EQ(ioLayerState().serialIoMode, SERIAL_IO_DIGITAL);
    EXPECT_TRUE(ioLayerState().serialAnalogConnected);
    EXPECT_TRUE(pendant.codes().empty());
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_AO), 1);
    // The image task fills the images within a pass or two.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (serialIoImages().aiCount.load() != 8 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_DOUBLE_EQ(Ana_IO_Read_In(2), 1.0);
    EXPECT_EQ(Ana_IO_Out(1, 4.0), 1);
    EXPECT_DOUBLE_EQ(SuperAnaio_ReadAO(0), 4.0);

    // Without the board: mode 0 and message 0x2023, not kept.
    peer->stopModbus();
    resetIoLayer();
    s.analogEnable = false;
    checkout({}, false, 0);
    EXPECT_EQ(ioLayerState().serialIoMode, SERIAL_IO_NONE);
    ASSERT_EQ(pendant.codes(), std::vector<int>{MSG_SERIAL_IO_BOARD_FAILED});
    EXPECT_FALSE(pendant.messages()[0].keep);
    EXPECT_EQ(Dig_IO_Out(1, 1), 0);
}

TEST_F(SerialIo, UnopenableDeviceStillReleasesTheBoard)
{
    StartupStatus::get().ioLayer.serialPortIndex = 7;  // no such device
    uint32_t bits = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SuperDigin_ReadDI(bits), 0);
    EXPECT_EQ(sem_trywait(modbusBoardSem()), 0);
    sem_post(modbusBoardSem());
}

}  // namespace
