// The weld-machine links without the controller: their encodings, the custom bus functions on
// the bus links' output images, and the serial link against a scripted machine on a line.
#include <dirent.h>
#include <json/reader.h>
#include <json/value.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "foundation/io/checksum.h"
#include "platform/paths.h"
#include "source_paths.h"
#include "temp_dir.h"
#include "weld/weld_comm.h"

// Each link is driven through its public calls, and the bytes it would send are compared with
// worked values. Encodings and replies are checked on links without running tasks; other tests
// start the tasks against a scripted serial machine, against missing devices or, for EtherCAT, on
// process data held in plain vectors. Started links that are never deleted keep their tasks for
// the rest of the process, so later tests must allow for them. The serial prefix is shared by the
// whole process too, and a test sets it before it starts a serial or Modbus link.
extern char** environ;

namespace {

// Builds a bit field from its first to its last byte and bit. The defaults for rw and poll make an
// item that execCustomFunction carries out; 0 for either makes it refuse.
DigitalCustomFun field(int startByte, int startBit, int endByte, int endBit, int dir, int rw = 1, int poll = 1)
{
    DigitalCustomFun f;
    f.startByte = startByte;
    f.startBit = startBit;
    f.endByte = endByte;
    f.endBit = endBit;
    f.dataByteDir = dir;
    f.readWriteType = rw;
    f.initPollType = poll;
    return f;
}

// An output image of n bytes that the custom functions write into.
struct Image {
    explicit Image(int bytes) : data(static_cast<size_t>(bytes), 0) {}
    // Bits are numbered through the whole image, lowest bit of each byte first: k = 9 is bit 1 of
    // byte 1, mask 0x02. The function has no bounds check, so writeCustomBits must refuse a field
    // beyond the bit count it is given. It captures this, so the image has to outlive it.
    std::function<void(int, bool)> setter()
    {
        return [this](int k, bool on) {
            uint8_t& b = data[static_cast<size_t>(k / 8)];
            b = static_cast<uint8_t>(on ? (b | (1U << (k % 8))) : (b & ~(1U << (k % 8))));
        };
    }
    std::vector<uint8_t> data;
};

TEST(WeldCustomFunctions, FieldsOnTheImagesOfTheTwoBusLinks)
{
    struct Case {
        const char* name;
        int bytes;  // 20 (Modbus) or 12 (EtherCAT)
        DigitalCustomFun item;
        uint32_t value;
        bool written;
        std::vector<std::pair<int, int>> expect;  // (byte, value) of the image afterwards
    };
    // With dir 0 the value fills ascending bytes, low byte first. With dir 1 the bytes run
    // downwards: 0xA55A from byte 1 to byte 0 puts 0x5A in byte 1 and 0xA5 in byte 0. A field
    // holds at most 32 bits, and a bit number above 7 is refused even where the image has room for
    // it.
    const std::vector<Case> cases = {
        {"dir 0, 32 bits", 20, field(0, 0, 3, 7, 0), 0x89ABCDEF, true, {{0, 0xEF}, {1, 0xCD}, {2, 0xAB}, {3, 0x89}}},
        {"dir 0, 33 bits", 20, field(0, 0, 4, 0, 0), 0xFFFFFFFF, false, {{0, 0}, {4, 0}}},
        {"dir 0, end before start", 20, field(1, 0, 0, 7, 0), 1, false, {{0, 0}}},
        {"dir 0, the work mode bits 2 to 4", 20, field(0, 2, 0, 4, 0), 5, true, {{0, 5 << 2}}},
        {"dir 1, one byte", 20, field(2, 1, 2, 3, 1), 7, true, {{2, 7 << 1}}},
        {"dir 1, bits reversed", 20, field(2, 3, 2, 1, 1), 7, false, {{2, 0}}},
        {"dir 1, bytes 1 down to 0", 12, field(1, 0, 0, 7, 1), 0xA55A, true, {{1, 0x5A}, {0, 0xA5}}},
        {"dir 1, upward bytes", 12, field(0, 0, 1, 7, 1), 1, false, {{0, 0}, {1, 0}}},
        {"dir 1, 40 bits", 20, field(5, 0, 1, 7, 1), 1, false, {{5, 0}}},
        {"dir 2", 20, field(0, 0, 0, 7, 2), 1, false, {{0, 0}}},
        {"last Modbus byte", 20, field(19, 0, 19, 7, 0), 0x81, true, {{19, 0x81}}},
        {"past the Modbus image", 20, field(20, 0, 20, 7, 0), 1, false, {}},
        {"last EtherCAT byte", 12, field(11, 7, 11, 7, 0), 1, true, {{11, 0x80}}},
        {"past the EtherCAT image", 12, field(12, 0, 12, 0, 0), 1, false, {}},
        {"bit 8", 20, field(0, 8, 0, 8, 0), 1, false, {{0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(c.bytes);
        // The cast to int keeps the 32-bit pattern, so 0x89ABCDEF still has to put 0x89 into byte
        // 3 although the number is negative.
        EXPECT_EQ(writeCustomBits(c.item, static_cast<int>(c.value), c.bytes * 8, image.setter()), c.written);
        for (const auto& [byte, value] : c.expect) EXPECT_EQ(image.data[static_cast<size_t>(byte)], value) << byte;
        // A refused field must leave the whole image alone, not just the listed bytes: a partly
        // written field would command something nobody asked for.
        if (!c.written) {
            for (uint8_t b : image.data) EXPECT_EQ(b, 0);
        }
    }
}

TEST(WeldModbusLink, RegisterEncodingsAndCustomFunctions)
{
    WeldCommModBusPort_AOTAI link;
    // 0 to 500 A is spread over 0 to 65535: 250 A is 32767.5, cut to 32767. Values outside the
    // range are held at its ends.
    EXPECT_EQ(WeldCommModBusPort_AOTAI::currentToRaw(250), 32767);
    EXPECT_EQ(WeldCommModBusPort_AOTAI::currentToRaw(600), 65535);
    EXPECT_EQ(WeldCommModBusPort_AOTAI::currentToRaw(-1), 0);
    // -5 to 5 is spread over the same 16 bits, so 0 lies in the middle: (0 + 5) / 10 * 65535 =
    // 32767.5, cut to 32767.
    EXPECT_EQ(WeldCommModBusPort_AOTAI::voltageToRaw(0), 32767);
    EXPECT_EQ(WeldCommModBusPort_AOTAI::voltageToRaw(-7), 0);
    EXPECT_EQ(WeldCommModBusPort_AOTAI::voltageToRaw(6), 65535);
    link.setCurrent(600);
    EXPECT_DOUBLE_EQ(link.getCommandCurrent(), 500.0);
    link.clearCurrentVoltage();
    // Clearing sets the raw value to 0, which is the bottom of the range and reads as -5, not as 0
    // V.
    EXPECT_DOUBLE_EQ(link.getCommandVoltage(), -5.0);
    EXPECT_EQ(link.commandRegister(0), 2);
    // Not connected: on-commands are not taken, off-commands are.
    link.setArcOn();
    link.setGasOn();
    EXPECT_EQ(link.commandRegister(0), 2);
    EXPECT_EQ(link.getGasState(), 0);
    EXPECT_FALSE(link.isConnected());
    EXPECT_EQ(link.getWeldingMode(), 1);

    // The work mode of the default craft file: bits 2 to 4 of register 0, set at start-up.
    DigitalCustomFun mode = field(0, 2, 0, 4, 0);
    mode.enableInit = true;
    mode.defaultValue = 3;
    // The default-constructed item in front has to leave the register as it is; only the item with
    // enableInit writes its default.
    link.initCustomFunctions({DigitalCustomFun{}, mode});
    EXPECT_EQ(link.commandRegister(0), 2 | (3 << 2));
    EXPECT_TRUE(link.execCustomFunction(mode, 1));
    // The field is replaced, not merged: 3 followed by 1 gives 1. Were the old bits kept, 3 | 1
    // would leave 3 and the register would stay at 14 instead of 6.
    EXPECT_EQ(link.commandRegister(0), 2 | (1 << 2));
    // High byte of register 9 is image byte 19.
    EXPECT_TRUE(link.execCustomFunction(field(19, 0, 19, 7, 0), 0xAB));
    EXPECT_EQ(link.commandRegister(9), 0xAB00);
    EXPECT_FALSE(link.execCustomFunction(field(0, 0, 0, 7, 0, 0), 1));  // a read item
    EXPECT_FALSE(link.execCustomFunction(field(0, 0, 0, 7, 0, 1, 0), 1));  // not polled
    EXPECT_FALSE(link.execCustomFunction(field(20, 0, 20, 7, 0), 1));
}

TEST(WeldIoLink, TwoPointMatch)
{
    struct Case {
        AnalogMatch match;
        double value;
        double volts;
    };
    // The first two numbers of a match are volts, the last two the values belonging to them. For
    // {2, 8, 100, 400} the value 600 gives 2 + (600 - 100) * 6 / 300 = 12 V, beyond the second
    // point. Two equal volts or two equal values define no line and give 0.
    const std::vector<Case> cases = {
        {{0, 10, 0, 500}, 250, 5.0}, {{2, 8, 100, 400}, 600, 12.0},  // not clamped
        {{2, 8, 100, 400}, 0, 0.0},  {{5, 5, 0, 500}, 250, 0.0},  // one point twice
        {{0, 10, 7, 7}, 250, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.match.toVolts(c.value), c.volts, 1e-12) << c.value;
    }
    const AnalogMatch m{0, 10, 0, 500};
    EXPECT_NEAR(m.toValue(5.0), 250.0, 1e-12);
    // The line itself would give -50 here; a negative voltage is answered with 0 instead.
    EXPECT_EQ(m.toValue(-1.0), 0.0);  // no such port
    EXPECT_EQ((AnalogMatch{5, 5, 0, 500}).toValue(5.0), 0.0);
}

TEST(WeldSerialLink, WriteFrameAndReplies)
{
    WeldCommSerialPort link;
    link.setCurrent(180.9);
    link.setVoltage(28.0);
    link.setGasOn();
    link.setArcOn();
    uint8_t frame[WeldCommSerialPort::WRITE_FRAME];
    link.writeFrame(frame);
    // Slave 1, function 0x10, start register 0, 4 registers, 8 data bytes. The data are 180 A
    // (0x00B4, the fraction cut off), 28.0 V in tenths (280 = 0x0118) and the control word, where
    // arc is bit 0 and gas bit 1.
    const std::vector<uint8_t> head = {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08, 0x00, 0xB4, 0x01, 0x18, 0x00, 0x03};
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 13), head);
    EXPECT_EQ(frame[13], 0);
    EXPECT_EQ(frame[14], 0);
    // The checksum covers the 15 bytes before it and goes out low byte first.
    EXPECT_EQ(frame[15] | (frame[16] << 8), crc16Modbus(frame, 15));
    // The gas state follows the command at once. The arc state stays 0 although the arc bit is
    // already in the frame.
    EXPECT_EQ(link.getGasState(), 1);
    EXPECT_EQ(link.getArcState(), 0);
    link.setVoltage(24.5);
    link.writeFrame(frame);
    EXPECT_EQ(frame[9], 0x00);
    EXPECT_EQ(frame[10], 0xF5);

    // Builds a whole 13-byte reply: slave, function 4, a length of 8, current and voltage in
    // tenths with the high byte first, the status in the last data byte, then the checksum. A
    // valid checksum for any slave number lets the address be tested by itself.
    const auto reply = [](uint8_t slave, int current, int volts10, uint8_t status) {
        std::vector<uint8_t> r = {slave,
                                  0x04,
                                  0x08,
                                  static_cast<uint8_t>(current >> 8),
                                  static_cast<uint8_t>(current),
                                  static_cast<uint8_t>(volts10 >> 8),
                                  static_cast<uint8_t>(volts10),
                                  0,
                                  0,
                                  0,
                                  status};
        const uint16_t crc = crc16Modbus(r.data(), 11);
        r.push_back(static_cast<uint8_t>(crc));
        r.push_back(static_cast<uint8_t>(crc >> 8));
        return r;
    };
    // 0x08 reports the arc, as status 8 does in the test on a line; with 0x02 added the link
    // reports a machine fault too.
    std::vector<uint8_t> good = reply(1, 300, 240, 0x08 | 0x02);
    EXPECT_TRUE(link.takeReply(good.data(), static_cast<int>(good.size())));
    EXPECT_TRUE(link.checkArcOnSuccess());
    EXPECT_FALSE(link.checkArcOffFinish());
    EXPECT_TRUE(link.isMachineFault());
    EXPECT_EQ(link.getActualCurrent(), 300.0);
    EXPECT_EQ(link.getActualVoltage(), 24.0);
    // Each bad reply has a single defect: this one comes from slave 2 but has a valid checksum,
    // the other differs from the good one only in its last checksum byte.
    std::vector<uint8_t> other = reply(2, 300, 240, 0x08);
    std::vector<uint8_t> spoilt = good;
    spoilt[12] ^= 0xFF;
    for (const std::vector<uint8_t>* bad : {&other, &spoilt}) {
        EXPECT_FALSE(link.takeReply(bad->data(), static_cast<int>(bad->size())));
        // A refused reply also clears what an earlier one reported, so an old arc or current is
        // not taken for the present state.
        EXPECT_FALSE(link.checkArcOnSuccess());
        EXPECT_EQ(link.getActualCurrent(), 0.0);
    }
    // The good reply is taken again so that there is a fault to clear; the same bytes cut to 12
    // must then be refused and clear it.
    EXPECT_TRUE(link.takeReply(good.data(), 13));
    EXPECT_FALSE(link.takeReply(good.data(), 12));
    EXPECT_FALSE(link.isMachineFault());
}

// The scripted machine of tests/weld/peers/serial_welder.py (the shared device peer) behind a
// line the link opens as its port 0.
class SerialWelder {
public:
    explicit SerialWelder(const std::string& folder) : m_folder(folder) {}
    ~SerialWelder() { stop(); }
    // Starts the script and returns true once the entry "device" appears in the folder, or false
    // if the spawn fails or 10 s pass. The status file should be written before this, so that the
    // machine has something to answer with.
    bool start()
    {
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/weld/peers/serial_welder.py";
        const std::vector<std::string> args = {"/usr/bin/python3", script, m_folder, statusFile(), recordFile()};
        // The pointers lead into the strings of args, which therefore has to stay unchanged until
        // the spawn has returned. The null pointer marks the end of the list.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        return waitFor([&] { return testsupport::fileExists(m_folder + "/device"); }, 10000);
    }
    // May be called more than once: the test stops the machine itself and the destructor calls
    // this again. waitpid collects the ended child, so it does not linger as a zombie.
    void stop()
    {
        // Without this check a kill with pid 0 would signal the test's whole process group.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    void setStatus(const std::string& json) { testsupport::writeFile(statusFile(), json); }
    // Reads the file anew on each call, so a caller can wait for the script to get somewhere. A
    // null value gives an empty string and 0, which lets such a wait begin before anything is
    // recorded.
    Json::Value record() const
    {
        Json::Value v;
        Json::Reader().parse(testsupport::readFile(recordFile()), v);
        return v;
    }
    // Asks every 10 ms until pred holds or the time is up. The steady clock keeps the limit
    // independent of changes to the system time.
    static bool waitFor(const std::function<bool()>& pred, int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One last look, for a condition that came true during the final sleep.
        return pred();
    }

private:
    std::string statusFile() const { return m_folder + "/status.json"; }
    std::string recordFile() const { return m_folder + "/record.json"; }
    std::string m_folder;
    pid_t m_pid = 0;
};

TEST(WeldSerialLink, ScriptedMachineOnALine)
{
    testsupport::TempDir dir;
    // Declared after the directory and so destroyed before it: the script is stopped while its
    // folder still exists.
    SerialWelder welder(dir.path());
    welder.setStatus(R"({"current":300,"voltage10":280,"status":8})");
    ASSERT_TRUE(welder.start());
    // Has to be set before the tasks start, since they open the port under this prefix.
    sys::paths().serialPrefix = dir.path() + "/devic";
    WeldCommSerialPort* link = new WeldCommSerialPort;  // its tasks run until the process ends
    // The link's port 0 is the prefix followed by "0": a link named so leads to the line.
    ASSERT_EQ(::symlink((dir.path() + "/device").c_str(), (dir.path() + "/devic0").c_str()), 0);
    link->weldCommTaskStart();
    EXPECT_TRUE(SerialWelder::waitFor([&] { return link->getActualVoltage() == 28.0; }, 10000));
    EXPECT_EQ(link->getActualCurrent(), 300.0);
    EXPECT_TRUE(link->checkArcOnSuccess());
    // Valid replies do not make this link count as connected; the values and the arc bit are what
    // show that the line works.
    EXPECT_FALSE(link->isConnected());
    // 28 V goes out as 280 in the register's 16 bits, with the gas bit.
    link->setVoltage(28.0);
    link->setGasOn();
    // 30 hex digits are 15 bytes, the write frame without its checksum. Digit 14 is the start of
    // byte 7, and 12 digits from there cover current 0000, voltage 0118 and control 0002. Any
    // other length gives an empty string, so the wait goes on.
    const auto written = [&] {
        const std::string hex = welder.record()["write"].asString();
        return hex.size() == 30 ? hex.substr(14, 12) : std::string();
    };
    EXPECT_TRUE(SerialWelder::waitFor([&] { return written() == "000001180002"; }, 10000))
        << welder.record().toStyledString();
    // Without a change the frame is repeated at least twice a second.
    const int writes = welder.record()["writes"].asInt();
    EXPECT_TRUE(SerialWelder::waitFor([&] { return welder.record()["writes"].asInt() >= writes + 3; }, 10000));
    // A short reply or one of another slave: no arc, no values.
    for (const char* mode : {"short", "slave"}) {
        SCOPED_TRACE(mode);
        welder.setStatus(std::string(R"({"current":300,"voltage10":280,"status":8,"mode":")") + mode + "\"}");
        EXPECT_TRUE(SerialWelder::waitFor([&] { return link->getActualCurrent() == 0.0; }, 10000));
        EXPECT_FALSE(link->checkArcOnSuccess());
        // Good replies must bring the values back before the next mode is tried; otherwise the
        // zero left by this one would satisfy its wait at once.
        welder.setStatus(R"({"current":300,"voltage10":280,"status":8})");
        EXPECT_TRUE(SerialWelder::waitFor([&] { return link->getActualCurrent() == 300.0; }, 10000));
    }
    // The machine goes silent: the status clears.
    welder.stop();
    EXPECT_TRUE(SerialWelder::waitFor([&] { return link->getActualCurrent() == 0.0; }, 10000));
    EXPECT_FALSE(link->checkArcOnSuccess());
}

// No line at all: the tasks keep their pace and the status stays empty.
TEST(WeldSerialLink, NoDevice)
{
    testsupport::TempDir dir;
    sys::paths().serialPrefix = dir.path() + "/none";
    WeldCommSerialPort* link = new WeldCommSerialPort;
    link->weldCommTaskStart();
    link->setGasOn();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(link->getActualCurrent(), 0.0);
    EXPECT_FALSE(link->checkArcOnSuccess());
    // This link takes the gas command without a line, unlike the Modbus link, which drops
    // on-commands until it is connected.
    EXPECT_EQ(link->getGasState(), 1);
}

TEST(WeldCanLink, ControlAndStatusFrames)
{
    struct Case {
        const char* name;
        bool deepower;
        int mode;
        double volts;
        uint8_t hi, lo;
        double readBack;
    };
    // In mode 1 the voltage is sent as whole volts above a lower end, -30 for MAGMEET and -100 for
    // DEEPOWER: -2.5 becomes 27.5, cut to 27 (0x1B), or 97.5, cut to 97 (0x61), and both read back
    // as -3. In mode 0 it goes out in tenths: 23.47 becomes 234 (0xEA) and reads back as 23.4.
    const std::vector<Case> cases = {
        {"MAGMEET mode 1", false, 1, -2.5, 0x00, 0x1B, -3.0},
        {"DEEPOWER mode 1", true, 1, -2.5, 0x00, 0x61, -3.0},
        {"mode 0", false, 0, 23.47, 0x00, 0xEA, 23.4},
        {"DEEPOWER mode 0", true, 0, 23.47, 0x00, 0xEA, 23.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeldCommCANPort_MAGMEET magmeet;
        WeldCommCANPort_DEEPOWER deepower;
        WeldCommCANPort_MAGMEET& link = c.deepower ? deepower : magmeet;
        // The mode comes before the voltage because it decides how the voltage is encoded.
        c.mode == 1 ? link.setWeldingMode1() : link.setWeldingMode0();
        EXPECT_EQ(link.getWeldingMode(), c.mode);
        link.setVoltage(c.volts);
        uint8_t frame[8];
        link.controlFrame(frame);
        EXPECT_EQ(frame[0], 0xFF);
        EXPECT_EQ(frame[3], c.mode == 1 ? 0x02 : 0x00);
        EXPECT_EQ(frame[6], c.hi);
        EXPECT_EQ(frame[7], c.lo);
        EXPECT_NEAR(link.getCommandVoltage(), c.readBack, 1e-9);
        link.clearCurrentVoltage();
        // Cleared means raw 0, which in mode 1 is the lower end of the machine's range and only in
        // mode 0 a voltage of 0.
        EXPECT_EQ(link.getCommandVoltage(), c.mode == 1 ? (c.deepower ? -100.0 : -30.0) : 0.0);
    }
    WeldCommCANPort_MAGMEET link;
    link.setCurrent(280.9);
    uint8_t frame[8];
    link.controlFrame(frame);
    // 280.9 is cut to 280, which is 0x0118 with the high byte first.
    EXPECT_EQ(frame[4], 0x01);
    EXPECT_EQ(frame[5], 0x18);
    EXPECT_EQ(link.getCommandCurrent(), 280.0);
    // Before the handshake is through the on-commands are lost, the off-commands are taken.
    link.setGasOn();
    link.setArcOn();
    link.controlFrame(frame);
    EXPECT_EQ(frame[2], 0);
    EXPECT_FALSE(link.isConnected());
    // The current 300 is 0x012C, and the voltage 24.0 is 240 tenths, the 0xF0 in byte 5. The frame
    // is decoded although the link is not connected.
    const uint8_t status[8] = {0, 0x06, 0x01, 0x2C, 0x01, 0xF0, 0x00, 0};
    link.takeStatus(status);
    EXPECT_EQ(link.getActualCurrent(), 300.0);
    EXPECT_EQ(link.getActualVoltage(), 24.0);
    EXPECT_TRUE(link.checkArcOnSuccess());
    EXPECT_TRUE(link.isMachineFault());
    EXPECT_TRUE(link.getSearchSign());
}

// A welder slave whose process data are plain bytes of the test.
struct WelderSlave {
    // The slave's process data entries point at the elements of out and in, so a test sees at once
    // what the link writes and can change what it reads. Both vectors get their size before the
    // pointers are taken and must not be resized afterwards, or the pointers would dangle.
    WelderSlave(const char* type, int outputs, int inputs)
        : out(static_cast<size_t>(outputs), 0), in(static_cast<size_t>(inputs), 0)
    {
        base = new Slave::SlaveBase();
        base->name = type;
        for (uint8_t& b : out) base->WeldMachine_AOTAI.writeVec.push_back(&b);
        for (uint8_t& b : in) base->WeldMachine_AOTAI.readVec.push_back(&b);
        handle = std::make_unique<SlaveHandle>(base);
    }
    // The handle was made from base, so it goes first.
    ~WelderSlave()
    {
        handle.reset();
        delete base;
    }
    std::vector<uint8_t> out;
    std::vector<uint8_t> in;
    Slave::SlaveBase* base = nullptr;
    std::unique_ptr<SlaveHandle> handle;
};

TEST(WeldEtherCatLink, SlaveChoiceAndProcessData)
{
    {
        // No welder, or too few entries: not connected, nothing written.
        WelderSlave other("KORVAL_IO_A1", 12, 16);
        WelderSlave small("WELD_AOTAI", 12, 12);
        for (WelderSlave* s : {&other, &small}) {
            WeldCommEtherCat_AOTAI link;
            link.startWith(
                {s->handle.get()}, [] { return WeldCommEtherCat_AOTAI::STATE_OP; }, false);
            EXPECT_FALSE(link.isConnected());
            link.setArcOn();
            link.setCurrent(100);
            // 0x02 is the resting value of the link's own image. The arc command was dropped, or
            // it would be 0x03, and the slave's bytes stay 0 although a current was set.
            EXPECT_EQ(link.outputByte(0), 0x02);
            EXPECT_EQ(s->out[4], 0);
        }
    }
    WelderSlave welder("WELD_AOTAI_8", 12, 16);
    // Declared before the link, which reads it through a reference; the test changes it later to
    // take the bus out of OP and back.
    int state = WeldCommEtherCat_AOTAI::STATE_OP;
    WeldCommEtherCat_AOTAI link;
    // The null entry has to be passed over to reach the welder. With false the test calls
    // checkBusState itself; the destruction test passes true and then waits for a task to appear.
    link.startWith(
        {nullptr, welder.handle.get()}, [&] { return state; }, false);
    ASSERT_TRUE(link.isConnected());
    EXPECT_EQ(welder.out[0], 0x02);  // written once at the start
    link.setCurrent(100);
    // 100 of 500 A is 65535 / 5 = 13107 = 0x3333, so both bytes are 0x33.
    EXPECT_EQ(welder.out[4], 0x33);
    EXPECT_EQ(welder.out[5], 0x33);
    link.setCurrent(500);
    EXPECT_EQ(welder.out[4], 0xFF);
    EXPECT_EQ(welder.out[5], 0xFF);
    link.setGasOn();
    link.setArcOn();
    EXPECT_EQ(welder.out[1], 0x01);
    EXPECT_EQ(welder.out[0], 0x03);
    // The inputs are copied at most every 10 ms.
    welder.in[0] = 1;
    welder.in[6] = 0x2D;  // 19661 = 0x4CCD: 300 A
    welder.in[7] = 0x4C;
    welder.in[6] = 0xCD;
    // Longer than the 10 ms limit, so that the next query copies the inputs afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Taken before the query, so the time measured from here is never shorter than the age of the
    // copy.
    const auto copied = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.checkArcOnSuccess());
    const int copies = link.inputCopies();
    // The slave drops the arc at once, yet a second query within the limit still has to answer
    // from the copy.
    welder.in[0] = 0;
    const bool again = link.checkArcOnSuccess();
    // Within 10 ms of the copy the image is not copied again (a loaded machine may take longer).
    if (std::chrono::steady_clock::now() - copied < std::chrono::milliseconds(9)) {
        EXPECT_TRUE(again);
        EXPECT_EQ(link.inputCopies(), copies);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_FALSE(link.checkArcOnSuccess());
    EXPECT_EQ(link.inputCopies(), copies + 1);
    welder.in[0] = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    // Inputs 6 and 7 form 0x4CCD, low byte first. The scale runs to 1000 A here, twice that of the
    // commanded current, and 19661 lies slightly above 300 A, hence the computed value.
    EXPECT_NEAR(link.getActualCurrent(), 19661 * 1000.0 / 65535.0, 1e-9);
    // Out of OP the welder is not connected and its stale arc bit is not read.
    state = 4;
    // The link learns of the changed bus state in this call.
    link.checkBusState();
    EXPECT_FALSE(link.isConnected());
    link.setGasOff();
    EXPECT_EQ(link.getGasState(), 0);
    EXPECT_EQ(welder.out[1], 0x01);  // the process data stay untouched
    state = WeldCommEtherCat_AOTAI::STATE_OP;
    // Back in OP the link writes its own image out, so the gas-off given in the meantime now
    // reaches the slave.
    link.checkBusState();
    EXPECT_TRUE(link.isConnected());
    EXPECT_EQ(welder.out[1], 0x00);
    // Custom functions on the 12 output bytes.
    EXPECT_TRUE(link.execCustomFunction(field(11, 0, 11, 7, 0), 0x5A));
    EXPECT_EQ(welder.out[11], 0x5A);
    EXPECT_FALSE(link.execCustomFunction(field(12, 0, 12, 7, 0), 1));
}

// No line behind the Modbus link: its tasks keep their pace, report the failed opens on the
// standard error stream (which overflowed the task table's stacks) and never connect.
TEST(WeldModbusLink, NoDevice)
{
    testsupport::TempDir dir;
    // The process number keeps test runs side by side from sharing a name.
    sys::paths().serialPrefix = "/tmp/nodev" + std::to_string(::getpid() % 1000);
    auto* link = new WeldCommModBusPort_AOTAI;  // its tasks run until the process ends
    link->setSerialParams(1, 7, 115200);
    link->weldCommTaskStart();
    // Long enough for the tasks to run for a while without a port before the state is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(link->isConnected());
    link->setGasOn();
    EXPECT_EQ(link->getGasState(), 0);
}

// The threads of this process whose name starts with prefix.
int threadsNamed(const std::string& prefix)
{
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (d == nullptr) return -1;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) ++n;
    }
    ::closedir(d);
    return n;
}

// A link that goes ends and joins its tasks before its members do: the destruction returns
// and no task of the link is left (a task left waiting on the link's condition variable hung
// the destruction, one left polling used freed members).
TEST(WeldLinks, DestructionEndsTheLinksTasks)
{
    testsupport::TempDir dir;
    sys::paths().serialPrefix = dir.path() + "/none";
    WelderSlave welder("WELD_AOTAI_8", 12, 16);
    struct Case {
        const char* name;
        std::function<WeldCommunication*()> make;
    };
    const Case cases[] = {
        {"io",
         [] {
             auto* l = new WeldCommIOPort;
             l->weldCommTaskStart();
             return l;
         }},
        {"serial",
         [] {
             auto* l = new WeldCommSerialPort;
             l->weldCommTaskStart();
             return l;
         }},
        {"modbus",
         [] {
             auto* l = new WeldCommModBusPort_AOTAI;
             l->setSerialParams(1, 3, 115200);
             l->weldCommTaskStart();
             return l;
         }},
        {"can",
         [] {
             auto* l = new WeldCommCANPort_MAGMEET;
             l->weldCommTaskStart();
             return l;
         }},
        {"ethercat",
         [&] {
             auto* l = new WeldCommEtherCat_AOTAI;
             l->startWith(
                 {welder.handle.get()}, [] { return WeldCommEtherCat_AOTAI::STATE_OP; }, true);
             return l;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Links that earlier tests left running have tasks of the same name in this process, so
        // the count is compared with this one and not with 0.
        const int before = threadsNamed("WeldComm");
        WeldCommunication* link = c.make();
        // Waits until a task really exists: a link destroyed before that would prove nothing about
        // ending its tasks.
        ASSERT_TRUE(SerialWelder::waitFor([&] { return threadsNamed("WeldComm") > before; }, 10000));
        // Destroyed in a thread of its own: a hang fails the test instead of stopping it.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> ended = done->get_future();
        std::thread([link, done] {
            delete link;
            // Reached only after the destructor has returned.
            done->set_value();
        }).detach();
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(threadsNamed("WeldComm"), before);
    }
}

}  // namespace
