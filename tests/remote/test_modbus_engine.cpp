// The Modbus engine and links against pymodbus (master of our server, server of our master,
// TCP and RTU over socat pseudo-terminals) and against scripted raw frames.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "remote/modbus_engine.h"
#include "remote/modbus_link.h"
#include "temp_dir.h"
#include "test_modbus_peers.h"
#include "wait_for.h"

using mbtest::Bytes;

namespace {

// Our server on a free loopback port; input register k holds k + 7.
struct TcpServer {
    // ModbusSlave is created with 2000 holding registers, 2000 input registers and the given
    // number of coils. Polling starts in the constructor, so a test that must change settings
    // before the start builds its own slave.
    explicit TcpServer(int coils = 0) : slave("Test", true, 2000, 2000, coils, 0)
    {
        port = mbtest::freeTcpPort();
        slave.setTcpParam("127.0.0.1", port);
        // The accessors count from 1 while a request's address field counts from 0:
        // inputRegister(1) holds 7 and is read at address 0, and inputRegister(2000) holds 2006
        // and is read at address 1999.
        for (int a = 1; a <= 2000; ++a) slave.inputRegister(a).store(static_cast<uint16_t>(a - 1 + 7));
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed start is therefore recorded and the test goes on.
        EXPECT_TRUE(slave.startPolling());
    }
    ~TcpServer() { slave.stop(); }
    int port = 0;
    ModbusSlave slave;
};

}  // namespace

TEST(ModbusCrc, PublishedCheckValue)
{
    // The nine digits are the customary check input for CRC algorithms; the length 9 leaves out
    // the terminating zero.
    const char* text = "123456789";
    EXPECT_EQ(modbusCrc16(reinterpret_cast<const uint8_t*>(text), 9), 0x4B37);
}

TEST(ModbusServer, PymodbusMasterOverTcp)
{
    TcpServer server;
    testsupport::TempDir dir;
    const std::string out = dir.file("out.txt");
    const pid_t pid = mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_master_check.py"), "tcp",
                                            "127.0.0.1", std::to_string(server.port)},
                                           out);
    // The registers may be examined only after the peer has exited, since its writes are then
    // complete. Its captured output is printed if the exit code is not 0.
    EXPECT_EQ(mbtest::waitExit(pid, 60000), 0) << testsupport::readFile(out);
    EXPECT_EQ(server.slave.holdingRegister(1).load(), 0xBEEF);
    // Register 2000 is address 1999, the last of the five written, so it holds the last value, 5.
    EXPECT_EQ(server.slave.holdingRegister(2000).load(), 5);  // FC 23 wrote 1..5 at 1995..1999
}

TEST(ModbusServer, PymodbusMasterOverRtu)
{
    testsupport::TempDir dir;
    // The number given to the pair is the serial port number set on the slave below; together with
    // the prefix it leads the slave to the pseudo-terminal.
    mbtest::PtyPair pty(3);
    ASSERT_TRUE(pty.ok());
    const std::string oldPrefix = sys::paths().serialPrefix;
    // The prefix is shared by the whole process, so it must be replaced before polling opens the
    // port. It is put back after the inner block has destroyed the slave.
    sys::paths().serialPrefix = pty.prefix();
    {
        ModbusSlave slave("Rtu", false, 2000, 2000, 0, 0);
        slave.setSerialParam(3, 38400, 'N', 8, 1);
        // The peer gets the same 17 and 38400 as arguments; if either side changes alone, its
        // requests go unanswered.
        slave.setSlaveId(17);
        for (int a = 1; a <= 2000; ++a) slave.inputRegister(a).store(static_cast<uint16_t>(a - 1 + 7));
        ASSERT_TRUE(slave.startPolling());
        const std::string out = dir.file("out.txt");
        const pid_t pid = mbtest::spawnProcess(
            {"/usr/bin/python3", mbtest::peerScript("modbus_master_check.py"), "rtu", pty.peer(), "38400", "17"}, out);
        EXPECT_EQ(mbtest::waitExit(pid, 120000), 0) << testsupport::readFile(out);
        slave.stop();
    }
    sys::paths().serialPrefix = oldPrefix;
}

// Frames a standard master would not send, answered (or not) as the engine specifies.
TEST(ModbusServer, RawTcpFrames)
{
    // Eight coils occupy addresses 0 to 7, which makes address 8 in the second case the first one
    // outside the image.
    TcpServer server(8);
    const int fd = mbtest::connectLoopback(server.port);
    ASSERT_GE(fd, 0);
    // Both byte lists are PDUs without the TCP header. An exception reply is the function code
    // with its top bit set, then the code: function 5 refused for a bad value gives 0x85, 3. Codes
    // 1, 2 and 3 stand for illegal function, address and value. In the byte count case two
    // registers need 4 bytes but the frame declares 3.
    struct Case {
        const char* name;
        Bytes pdu;
        Bytes reply;  // empty: no answer
    } cases[] = {
        {"coil value 0x1234", {5, 0, 1, 0x12, 0x34}, {0x85, 3}},
        {"coil beyond the image", {5, 0, 8, 0xFF, 0}, {0x85, 2}},
        {"coil on", {5, 0, 1, 0xFF, 0}, {5, 0, 1, 0xFF, 0}},
        {"function 7 silent", {7}, {}},
        {"function 8", {8, 0, 0, 0, 0}, {0x88, 1}},
        {"count 0", {3, 0, 0, 0, 0}, {0x83, 3}},
        {"count 126", {3, 0, 0, 0, 126}, {0x83, 3}},
        {"address 65535", {3, 0xFF, 0xFF, 0, 1}, {0x83, 2}},
        {"byte count off", {16, 0, 0, 0, 2, 3, 0, 1, 0, 2, 0}, {0x90, 3}},
        {"report id", {17}, {17, 10, 180, 255, 0x4C, 0x4D, 0x42, 0x33, 0x2E, 0x30, 0x2E, 0x36}},
    };
    uint16_t tid = 100;
    // The cases share one connection, so a refused or unanswered request must leave it usable for
    // the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mbtest::writeAll(fd, mbtest::tcpFrame(tid, c.pdu));
        const Bytes got = mbtest::readSome(fd, c.reply.empty() ? 300 : 2000);
        if (c.reply.empty()) {
            EXPECT_TRUE(got.empty());
        } else {
            EXPECT_EQ(got, mbtest::tcpFrame(tid, c.reply));
        }
        // A new transaction id for each case keeps a late reply to an earlier one from passing as
        // the expected frame.
        ++tid;
    }
    // Address 1 is coil 2. Only the 0xFF00 write may have set it, as the value 0x1234 was refused.
    EXPECT_EQ(server.slave.coil(2).load(), 1);
    ::close(fd);
}

TEST(ModbusServer, RtuOtherSlaveCountedButUnansweredAndBadCrcUnanswered)
{
    mbtest::PtyPair pty(4);
    ASSERT_TRUE(pty.ok());
    const std::string oldPrefix = sys::paths().serialPrefix;
    sys::paths().serialPrefix = pty.prefix();
    {
        ModbusSlave slave("Rtu", false, 2000, 2000, 0, 0);
        slave.setSerialParam(4, 115200, 'N', 8, 1);
        slave.setSlaveId(5);
        slave.holdingRegister(1).store(0x0102);
        ASSERT_TRUE(slave.startPolling());
        const int fd = pty.openPeer();
        ASSERT_GE(fd, 0);
        // Function 3, address 0, one register: it reads holdingRegister(1), so the good answer
        // carries the bytes 1 and 2 of 0x0102.
        const Bytes read1 = {3, 0, 0, 0, 1};

        // The slave has id 5, so a valid frame for 6 gets no answer, yet it shows a live master on
        // the line and turns isReceiving on.
        mbtest::writeAll(fd, mbtest::rtuFrame(6, read1));
        EXPECT_TRUE(mbtest::readSome(fd, 400).empty());
        EXPECT_TRUE(testsupport::waitFor([&] { return slave.isReceiving(); }, 2000));

        Bytes bad = mbtest::rtuFrame(5, read1);
        // The last byte of an RTU frame belongs to the CRC. Inverting all its bits makes a
        // mismatch certain while address and PDU stay valid.
        bad.back() ^= 0xFF;
        mbtest::writeAll(fd, bad);
        EXPECT_TRUE(mbtest::readSome(fd, 400).empty());

        // The line is opened again after the bad frame; a good request is then answered.
        Bytes got;
        // A request sent while the line is closed may be lost, so it is repeated up to 20 times
        // with a 300 ms read after each.
        for (int i = 0; i < 20 && got.empty(); ++i) {
            mbtest::writeAll(fd, mbtest::rtuFrame(5, read1));
            got = mbtest::readSome(fd, 300);
        }
        // Requests sent while the line was being opened again are answered one after the other.
        const Bytes answer = mbtest::rtuFrame(5, {3, 2, 1, 2});
        // Several repeated requests may have been answered by now, so got can hold more than one
        // frame and only its beginning is compared.
        ASSERT_GE(got.size(), answer.size());
        EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<long>(answer.size())), answer);
        (void)mbtest::readSome(fd, 300);
        // Slave address 0 is the broadcast address, so the write is carried out although the slave
        // has id 5. Address 1 is holdingRegister(2).
        mbtest::writeAll(fd, mbtest::rtuFrame(0, {6, 0, 1, 0, 9}));
        EXPECT_TRUE(testsupport::waitFor([&] { return slave.holdingRegister(2).load() == 9; }, 2000));
        ::close(fd);
        slave.stop();
    }
    sys::paths().serialPrefix = oldPrefix;
}

TEST(ModbusServer, SilentMasterEndsReceivingAtTheFifthPass)
{
    TcpServer server;
    const int fd = mbtest::connectLoopback(server.port);
    ASSERT_GE(fd, 0);
    mbtest::writeAll(fd, mbtest::tcpFrame(1, {3, 0, 0, 0, 1}));
    ASSERT_FALSE(mbtest::readSome(fd, 2000).empty());
    // The clock starts once the answer has been read, slightly after the server sent it and could
    // begin its first silent pass.
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(server.slave.isReceiving());
    // Four silent passes of 100 ms receive plus 100 ms wait: still receiving at 600 ms.
    std::this_thread::sleep_until(answered + std::chrono::milliseconds(600));
    EXPECT_TRUE(server.slave.isReceiving());
    EXPECT_TRUE(testsupport::waitFor([&] { return !server.slave.isReceiving(); }, 1500));
    const auto off = std::chrono::steady_clock::now();
    // Four passes of 200 ms make about 800 ms. The bound is 50 ms lower because the server's count
    // can begin before the time was taken here.
    EXPECT_GE(off - answered, std::chrono::milliseconds(750));
    ::close(fd);
}

TEST(ModbusServer, DroppedMasterListensAgainAndKeepsRegisters)
{
    TcpServer server;
    int fd = mbtest::connectLoopback(server.port);
    ASSERT_GE(fd, 0);
    // Writes 0x55AA to address 9 over the first connection; reading it back over another one shows
    // that the registers outlive the master that set them.
    mbtest::writeAll(fd, mbtest::tcpFrame(1, {6, 0, 9, 0x55, 0xAA}));
    ASSERT_FALSE(mbtest::readSome(fd, 2000).empty());
    ::close(fd);
    // The next master is accepted once the drop has been noticed.
    Bytes got;
    for (int i = 0; i < 30 && got.empty(); ++i) {
        fd = mbtest::connectLoopback(server.port);
        ASSERT_GE(fd, 0);
        mbtest::writeAll(fd, mbtest::tcpFrame(2, {3, 0, 9, 0, 1}));
        got = mbtest::readSome(fd, 300);
        // Only an unanswered connection is closed here. The one that got the answer stays open
        // until after the comparison.
        if (got.empty()) ::close(fd);
    }
    EXPECT_EQ(got, mbtest::tcpFrame(2, {3, 2, 0x55, 0xAA}));
    ::close(fd);
}

// Masters side by side: one holding half a request keeps no other waiting, requests sent
// together are answered in order, a header no request has closes only its own connection, and
// a master silent past the idle time-out is closed while the listener stays.
TEST(ModbusServer, MastersAreServedSideBySideAndEachIsClosedAlone)
{
    ModbusSlave slave("Test", true, 2000, 2000, 0, 0);
    const int port = mbtest::freeTcpPort();
    slave.setTcpParam("127.0.0.1", port);
    // Set before polling starts. The value is in milliseconds and must outlast the pauses between
    // requests in the first part of the test, or a master would be closed too early.
    slave.setIdleTimeout(1500);
    slave.inputRegister(10).store(0x0A0B);
    ASSERT_TRUE(slave.startPolling());
    int fds[3];
    for (int& fd : fds) {
        fd = mbtest::connectLoopback(port);
        ASSERT_GE(fd, 0);
    }
    // A TCP connect succeeds as soon as the connection is in the listener's backlog, so only the
    // master count shows that the server has taken all three.
    ASSERT_TRUE(testsupport::waitFor([&] { return slave.masterCount() == 3; }, 3000));
    const Bytes read10 = mbtest::tcpFrame(1, {4, 0, 9, 0, 1});
    const Bytes answer10 = mbtest::tcpFrame(1, {4, 2, 0x0A, 0x0B});
    // The request is 12 bytes long: a 7-byte header and a 5-byte PDU. The first 8 bytes end just
    // after the function code, leaving address and count for later.
    mbtest::writeAll(fds[0], Bytes(read10.begin(), read10.begin() + 8));
    mbtest::writeAll(fds[1], read10);
    EXPECT_EQ(mbtest::readSome(fds[1], 2000), answer10);
    mbtest::writeAll(fds[0], Bytes(read10.begin() + 8, read10.end()));
    EXPECT_EQ(mbtest::readSome(fds[0], 2000), answer10);

    // The write of 0x1234 to address 4 and the read of the same address go out in a single send.
    // The read can return the new value only if the write was carried out first.
    Bytes two = mbtest::tcpFrame(2, {6, 0, 4, 0x12, 0x34});
    const Bytes second = mbtest::tcpFrame(3, {3, 0, 4, 0, 1});
    two.insert(two.end(), second.begin(), second.end());
    mbtest::writeAll(fds[1], two);
    Bytes expected = mbtest::tcpFrame(2, {6, 0, 4, 0x12, 0x34});
    const Bytes readBack = mbtest::tcpFrame(3, {3, 2, 0x12, 0x34});
    expected.insert(expected.end(), readBack.begin(), readBack.end());
    Bytes got;
    // TCP keeps no message boundaries, so the two answers, 12 and 11 bytes, may come in one read
    // or several. They are gathered until 23 bytes are there.
    for (int i = 0; i < 20 && got.size() < expected.size(); ++i) {
        const Bytes more = mbtest::readSome(fds[1], 500);
        got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(got, expected);

    // The length field counts the unit id and the PDU, so no request can have 0. The end of the
    // frame cannot be found from it, and the connection is closed instead of answered.
    mbtest::writeAll(fds[2], {0, 9, 0, 0, 0, 0, 1, 3});  // MBAP length 0
    EXPECT_TRUE(mbtest::readSome(fds[2], 2000).empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return slave.masterCount() == 2; }, 2000));
    mbtest::writeAll(fds[1], read10);
    EXPECT_EQ(mbtest::readSome(fds[1], 2000), answer10);

    // Silent from now on: both are closed after the idle time-out, and a new master is served.
    const auto silentFrom = std::chrono::steady_clock::now();
    EXPECT_TRUE(testsupport::waitFor([&] { return slave.masterCount() == 0; }, 10000));
    // The count reaches 0 only when the master heard last is closed too. Its idle time began with
    // its last request, just before silentFrom, hence a bound 300 ms under the time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - silentFrom, std::chrono::milliseconds(1200));
    const int next = mbtest::connectLoopback(port);
    ASSERT_GE(next, 0);
    mbtest::writeAll(next, read10);
    EXPECT_EQ(mbtest::readSome(next, 2000), answer10);
    ::close(next);
    // The server has closed its ends, but these descriptors still belong to the test.
    for (int fd : fds) ::close(fd);
    slave.stop();
}

TEST(ModbusServer, StopWhileWaitingForAMasterReturnsSoon)
{
    TcpServer server;
    // Gives the polling thread time to reach its wait for a master, the state in which stop has to
    // interrupt it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    // The fixture's destructor calls stop again, so stop must also work on a slave that is no
    // longer polling.
    server.slave.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(server.slave.isPolling());
}

TEST(ModbusLinkSettings, RefusedValuesChangeNothing)
{
    ModbusMaster link("Set", false);
    // Only the parity is invalid, yet the port, baud rate, data bits and stop bits are not taken
    // either: the settings are accepted or refused as a whole.
    link.setSerialParam(5, 9600, 'X', 7, 2);
    EXPECT_EQ(link.serialPort, 2);
    EXPECT_EQ(link.baud, 115200);
    EXPECT_EQ(link.parity, 'N');
    EXPECT_EQ(link.dataBits, 8);
    EXPECT_EQ(link.stopBits, 1);
    // Slave ids end at 247, so 248 is the first one refused.
    link.setSlaveId(248);
    EXPECT_EQ(link.slaveId, 1);
    // The response time of 1250 ms is split into 1 s and 250000 microseconds. The byte time given
    // as 0 does not become 0: it reads 10000 microseconds afterwards.
    link.setTimeouts(1250, 0);
    EXPECT_EQ(link.responseTimeout.tv_sec, 1);
    EXPECT_EQ(link.responseTimeout.tv_usec, 250000);
    EXPECT_EQ(link.byteTimeout.tv_usec, 10000);
}

TEST(ModbusContextCreation, RefusedTexts)
{
    EXPECT_EQ(modbus_new_tcp("", 502), nullptr);
    // Sixteen characters, one more than the longest dotted IPv4 address, 255.255.255.255.
    EXPECT_EQ(modbus_new_tcp("1234567890123456", 502), nullptr);
    EXPECT_EQ(modbus_new_rtu("", 9600, 'N', 8, 1), nullptr);
    EXPECT_EQ(modbus_new_rtu("/dev/ttyS0123456789", 9600, 'N', 8, 1), nullptr);
    EXPECT_EQ(modbus_new_rtu("/dev/ttyS0", 9600, 'X', 8, 1), nullptr);
    // Creating a context opens no connection, so nothing needs to listen on port 1.
    ModbusContext* ctx = modbus_new_tcp("127.0.0.1", 1);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->slave, 255);
    EXPECT_EQ(modbus_set_slave(ctx, 248), -1);
    // 255 is accepted although it lies above 247: it is the unit id this TCP context starts with.
    EXPECT_EQ(modbus_set_slave(ctx, 255), 0);
    // Closing a context that was never connected is allowed and leaves the socket at -1. Freeing
    // it is a separate step.
    modbus_close(ctx);
    EXPECT_EQ(modbus_get_socket(ctx), -1);
    modbus_free(ctx);
}

namespace {

// Our master against a pymodbus server; checks FC 1-6, 15 and 16.
void checkMasterAgainstPymodbus(ModbusMaster& m)
{
    // The engine unpacks coils to one byte each, so four coils fill four bytes. The expected
    // values come from the peer's initial data and must be read before the writes below change
    // them.
    uint8_t bits[4] = {};
    ASSERT_TRUE(m.readBits(0, 4, bits)) << modbus_strerror(errno);
    EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{1, 1, 0, 1}));
    // Starts at 9, which no coil can have, so the check fails if the call succeeds without storing
    // a value.
    uint8_t bit = 9;
    ASSERT_TRUE(m.readInputBit(1, bit));
    EXPECT_EQ(bit, 1);
    ASSERT_TRUE(m.readInputBits(0, 4, bits));
    EXPECT_EQ(Bytes(bits, bits + 4), (Bytes{0, 1, 1, 0}));
    uint16_t regs[10] = {};
    ASSERT_TRUE(m.readRegisters(5, 10, regs));
    // The peer's holding register k starts as 100 + k, so the ten registers from 5 on hold 105 to
    // 114.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(regs[i], 105 + i);
    uint16_t one = 0;
    ASSERT_TRUE(m.readInputRegister(7, one));
    EXPECT_EQ(one, 207);
    // Coil 2 was 0 in the first read, so reading 1 afterwards proves the write.
    ASSERT_TRUE(m.writeBit(2, true));
    ASSERT_TRUE(m.readBit(2, bit));
    EXPECT_EQ(bit, 1);
    const uint8_t coils[3] = {0, 0, 1};
    ASSERT_TRUE(m.writeBits(0, 3, coils));
    ASSERT_TRUE(m.readBits(0, 3, bits));
    EXPECT_EQ(Bytes(bits, bits + 3), (Bytes{0, 0, 1}));
    ASSERT_TRUE(m.writeRegister(3, 0xABCD));
    ASSERT_TRUE(m.readRegister(3, one));
    EXPECT_EQ(one, 0xABCD);
    const uint16_t values[3] = {1, 2, 65535};
    ASSERT_TRUE(m.writeRegisters(50, 3, values));
    ASSERT_TRUE(m.readRegisters(50, 3, regs));
    EXPECT_EQ(regs[2], 65535);
    // Beyond the limit: refused before anything is sent.
    uint16_t many[126];
    // Cleared so that an error left by an earlier call cannot satisfy the text comparison. A read
    // may ask for at most 125 registers, and 126 is one too many.
    errno = 0;
    EXPECT_FALSE(m.readRegisters(0, 126, many));
    EXPECT_STREQ(modbus_strerror(errno), "Too many data");
}

}  // namespace

TEST(ModbusMaster, AgainstPymodbusTcpServer)
{
    const int port = mbtest::freeTcpPort();
    pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_server_peer.py"), "tcp", std::to_string(port)});
    // Connecting with a limit of 20 s waits until the Python process listens. The probe is closed
    // again before the master connects.
    const int probe = mbtest::connectLoopback(port, 20000);
    ASSERT_GE(probe, 0);
    ::close(probe);
    ModbusMaster m("Dev", true);
    m.setTcpParam("127.0.0.1", port);
    m.setTimeouts(1000, 100);
    m.slaveId = 9;  // a TCP master addresses unit 1 whatever this says
    checkMasterAgainstPymodbus(m);
    // A failed ASSERT inside the check returns only from that function, so the peer is still
    // stopped here.
    mbtest::stopProcess(pid);
}

TEST(ModbusMaster, AgainstPymodbusRtuServer)
{
    mbtest::PtyPair pty(6);
    ASSERT_TRUE(pty.ok());
    pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_server_peer.py"), "rtu", pty.peer(), "38400"});
    const std::string oldPrefix = sys::paths().serialPrefix;
    sys::paths().serialPrefix = pty.prefix();
    {
        ModbusMaster m("Dev", false);
        m.setSerialParam(6, 38400, 'N', 8, 1);
        m.setSlaveId(1);
        m.setTimeouts(1000, 100);
        uint16_t v = 0;
        // The server needs a moment to open its end.
        ASSERT_TRUE(testsupport::waitFor([&] { return m.readRegister(0, v); }, 20000));
        checkMasterAgainstPymodbus(m);
    }
    sys::paths().serialPrefix = oldPrefix;
    mbtest::stopProcess(pid);
}

namespace {

// A one-connection scripted server: answers each request with script(request).
struct ScriptedServer {
    // Serves one connection and only its first request, then closes it. A script that wants the
    // client to see silence instead of a closed connection must sleep before it returns.
    template <typename Script>
    explicit ScriptedServer(Script script)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves port 0, so the system picks a free port, which getsockname
        // then reports.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(listenFd, 1);
        // The socket already listens, so a client can connect as soon as the constructor returns,
        // even before accept runs. The thread holds a pointer to this object and a copy of the
        // script.
        thread = std::thread([this, script] {
            const int fd = ::accept(listenFd, nullptr, nullptr);
            // The destructor's shutdown ends a waiting accept with an error, so the thread
            // finishes even if no client ever came.
            if (fd < 0) return;
            Bytes req = mbtest::readSome(fd, 3000);
            if (!req.empty()) {
                // A connection closed without sending anything is not counted, so requests stays 0
                // for it.
                requests.fetch_add(1);
                script(fd, req);
            }
            ::close(fd);
        });
    }
    ~ScriptedServer()
    {
        ::shutdown(listenFd, SHUT_RDWR);
        ::close(listenFd);
        // Destroying a joinable std::thread ends the program, so the join is required. It also
        // waits for a script that is still sleeping.
        thread.join();
    }
    int listenFd = -1;
    int port = 0;
    std::atomic<int> requests{0};
    std::thread thread;
};

}  // namespace

TEST(ModbusMaster, ExceptionThenSilenceTimesOut)
{
    ScriptedServer server([](int fd, const Bytes& req) {
        const uint16_t tid = static_cast<uint16_t>((req[0] << 8) | req[1]);
        mbtest::writeAll(fd, mbtest::tcpFrame(tid, {0x83, 2}));
        // Holds the connection open for longer than the 300 ms response time. Closing it earlier
        // would end the read by a lost connection, not by ETIMEDOUT.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    ModbusMaster m("Dev", true);
    m.setTcpParam("127.0.0.1", server.port);
    m.setTimeouts(300, 50);
    uint16_t regs[2];
    const auto start = std::chrono::steady_clock::now();
    // The exception reply does not end the request: the master keeps waiting for a good answer
    // until the response time has passed.
    EXPECT_FALSE(m.readRegisters(0, 2, regs));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

TEST(ModbusMaster, GoodReplyInTheRemainingTimeSucceeds)
{
    ScriptedServer server([](int fd, const Bytes& req) {
        const uint16_t tid = static_cast<uint16_t>((req[0] << 8) | req[1]);
        mbtest::writeAll(fd, mbtest::tcpFrame(tid, {0x83, 2}));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mbtest::writeAll(fd,
                         mbtest::tcpFrame(static_cast<uint16_t>(tid + 1), {3, 4, 0, 1, 0, 2}));  // other transaction
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Sent about 150 ms after the request, within the 1000 ms response time. It carries 7 and
        // 8 where the foreign reply had 1 and 2, so the values show which one was taken.
        mbtest::writeAll(fd, mbtest::tcpFrame(tid, {3, 4, 0, 7, 0, 8}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    ModbusMaster m("Dev", true);
    m.setTcpParam("127.0.0.1", server.port);
    m.setTimeouts(1000, 50);
    uint16_t regs[2] = {};
    ASSERT_TRUE(m.readRegisters(0, 2, regs)) << modbus_strerror(errno);
    EXPECT_EQ(regs[0], 7);
    EXPECT_EQ(regs[1], 8);
}

TEST(ModbusMaster, ClosedPortFailsAtOnceAndCountsBeyondTheLimitSendNothing)
{
    // Nothing listens on this port, so loopback refuses the connection immediately.
    const int port = mbtest::freeTcpPort();
    ModbusMaster m("Dev", true);
    m.setTcpParam("127.0.0.1", port);
    uint16_t v = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m.readRegister(0, v));
    // Well under the 100 ms response time-out it would otherwise have waited (a sanitized build
    // on a loaded machine took 29 ms).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
    EXPECT_FALSE(m.isConnected());

    ScriptedServer server([](int, const Bytes&) {});
    ModbusContext* ctx = modbus_new_tcp("127.0.0.1", server.port);
    ASSERT_EQ(modbus_connect(ctx), 0);
    // Larger than either count asked for, so the refusals come from the protocol limits, 125
    // registers for a read and 123 for a write, and not from the buffer.
    uint16_t many[130];
    EXPECT_EQ(modbus_read_registers(ctx, 0, 126, many), -1);
    EXPECT_EQ(errno, EMBMDATA);
    EXPECT_EQ(modbus_write_registers(ctx, 0, 124, many), -1);
    EXPECT_EQ(errno, EMBMDATA);
    modbus_close(ctx);
    modbus_free(ctx);
    EXPECT_EQ(server.requests.load(), 0);
}

TEST(ModbusEngine, TransactionIdsRiseByOneAndWrapToZero)
{
    // Returns just the two transaction id bytes, too few for a header, so the read fails. The test
    // needs only the id to have been used.
    ScriptedServer server([](int fd, const Bytes& req) { mbtest::writeAll(fd, Bytes(req.begin(), req.begin() + 2)); });
    const int before = modbusPeekTransactionId();
    ModbusContext* ctx = modbus_new_tcp("127.0.0.1", server.port);
    ASSERT_EQ(modbus_connect(ctx), 0);
    modbus_set_response_timeout(ctx, 0, 200000);
    uint16_t v;
    (void)modbus_read_registers(ctx, 0, 1, &v);
    // The mask covers the wrap: from 65535 the next id is 65536 & 0xFFFF, which is 0.
    EXPECT_EQ(modbusPeekTransactionId(), (before + 1) & 0xFFFF);
    modbus_close(ctx);
    modbus_free(ctx);
}

TEST(ModbusEngine, StrerrorTexts)
{
    EXPECT_STREQ(modbus_strerror(EMBXILFUN), "Illegal function");
    EXPECT_STREQ(modbus_strerror(EMBXGTAR), "Target device failed to respond");
    EXPECT_STREQ(modbus_strerror(EMBBADCRC), "Invalid CRC");
    EXPECT_STREQ(modbus_strerror(EMBMDATA), "Too many data");
    // A code that is not one of the engine's own gets the system's text.
    EXPECT_STREQ(modbus_strerror(ETIMEDOUT), std::strerror(ETIMEDOUT));
    uint16_t regs[2];
    // 1.5f has the bit pattern 0x3FC00000. The low word goes into the first register and the high
    // word into the second, giving 0 and 0x3FC0.
    floatToRegisters(1.5f, regs);
    EXPECT_EQ(regs[0], 0);
    EXPECT_EQ(regs[1], 0x3FC0);
    // Exact comparison is right here, since the conversion back restores the same bits without
    // rounding.
    EXPECT_EQ(registersToFloat(regs), 1.5f);
}
