// The engine operations beside those the links use: report slave id, raw requests and their
// confirmations, write-and-read, exception replies, error recovery, the time-out and serial-mode
// accessors and the contexts that resolve a node and a service. The client's frames are read
// byte for byte on the other end of a socket pair, its answers written there beforehand.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "remote/modbus_engine.h"
#include "test_modbus_peers.h"

using mbtest::Bytes;

namespace {

int pendingBytes(int fd)
{
    int n = -1;
    ::ioctl(fd, FIONREAD, &n);
    return n;
}

// A client context of either transport on one end of a socket pair; the test is the device on
// the other end.
class EngineOps : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ctx = tcp() ? modbus_new_tcp("127.0.0.1", 502) : modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(modbus_set_slave(ctx, 9), 0);
        modbus_set_socket(ctx, fds[0]);
        modbus_set_response_timeout(ctx, 0, 300000);
        modbus_set_byte_timeout(ctx, 0, 100000);
    }
    void TearDown() override
    {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    bool tcp() const { return GetParam(); }
    // The frame of pdu as the engine sends or should receive it; TCP takes the next transaction id.
    Bytes frame(const Bytes& pdu, uint8_t slave = 9, int tidOffset = 0) const
    {
        return tcp() ? mbtest::tcpFrame(static_cast<uint16_t>(modbusPeekTransactionId() + tidOffset), pdu, slave)
                     : mbtest::rtuFrame(slave, pdu);
    }
    void answer(const Bytes& bytes) { mbtest::writeAll(fds[1], bytes); }
    Bytes sent() { return mbtest::readSome(fds[1], 1000); }

    int fds[2] = {-1, -1};
    ModbusContext* ctx = nullptr;
};

}  // namespace

TEST_P(EngineOps, ReportSlaveIdSendsFunction17AndCopiesAtMostTheRoomGiven)
{
    const Bytes id = {180, 255, 0x4C, 0x4D, 0x42, 0x33, 0x2E, 0x30, 0x2E, 0x36};
    Bytes reply = {17, 10};
    reply.insert(reply.end(), id.begin(), id.end());
    const Bytes request = frame({17});
    answer(frame(reply));
    uint8_t dest[16] = {};
    EXPECT_EQ(modbus_report_slave_id(ctx, 4, dest), 10) << modbus_strerror(errno);
    EXPECT_EQ(sent(), request);
    EXPECT_EQ(Bytes(dest, dest + 5), (Bytes{180, 255, 0x4C, 0x4D, 0}));

    // Any length is taken as the answer, so an exception answer is invalid data.
    answer(frame({0x91, 4}));
    EXPECT_EQ(modbus_report_slave_id(ctx, 16, dest), -1);
    EXPECT_EQ(errno, EMBBADDATA);
}

TEST_P(EngineOps, ARawRequestGetsTheTransportsHeaderAndItsConfirmationIsTakenUnchecked)
{
    const Bytes expected = frame({3, 0, 5, 0, 2}, 4);
    const uint8_t raw[] = {4, 3, 0, 5, 0, 2};
    EXPECT_EQ(modbus_send_raw_request(ctx, raw, sizeof raw), static_cast<int>(expected.size()));
    EXPECT_EQ(sent(), expected);

    // Any well-formed response is taken as it is, even one of another function.
    const Bytes response = frame({4, 4, 0, 1, 0, 2}, 4, -1);
    answer(response);
    uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    ASSERT_EQ(modbus_receive_confirmation(ctx, rsp), static_cast<int>(response.size()));
    EXPECT_EQ(Bytes(rsp, rsp + response.size()), response);
    EXPECT_EQ(modbus_receive_confirmation(ctx, rsp), -1);
    EXPECT_EQ(errno, ETIMEDOUT);

    Bytes tooLong(MODBUS_MAX_PDU_LENGTH + 2, 1);
    for (int length : {0, 1, static_cast<int>(tooLong.size())}) {
        EXPECT_EQ(modbus_send_raw_request(ctx, tooLong.data(), length), -1) << length;
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(pendingBytes(fds[1]), 0) << "a refused raw request sends nothing";
}

TEST_P(EngineOps, WriteAndReadWritesFirstThenReadsInOneFunction23Frame)
{
    const Bytes request = frame({23, 0, 10, 0, 2, 0, 20, 0, 3, 6, 0, 1, 0, 2, 0, 3});
    answer(frame({23, 4, 0x12, 0x34, 0xAB, 0xCD}));
    const uint16_t src[] = {1, 2, 3};
    uint16_t dest[2] = {};
    EXPECT_EQ(modbus_write_and_read_registers(ctx, 20, 3, src, 10, 2, dest), 2) << modbus_strerror(errno);
    EXPECT_EQ(sent(), request);
    EXPECT_EQ(dest[0], 0x1234);
    EXPECT_EQ(dest[1], 0xABCD);

    uint16_t many[130] = {};
    EXPECT_EQ(modbus_write_and_read_registers(ctx, 0, 122, many, 0, 1, dest), -1);
    EXPECT_EQ(errno, EMBMDATA);
    EXPECT_EQ(modbus_write_and_read_registers(ctx, 0, 1, many, 0, 126, many), -1);
    EXPECT_EQ(errno, EMBMDATA);
    EXPECT_EQ(pendingBytes(fds[1]), 0);
}

TEST_P(EngineOps, AnExceptionReplyAnswersTheRequestsFunctionWithItsCode)
{
    const Bytes request = frame({3, 0, 0, 0, 1});
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    std::memcpy(req, request.data(), request.size());
    const int length = static_cast<int>(frame({0x83, 4}).size());
    EXPECT_EQ(modbus_reply_exception(ctx, req, 4), length);
    EXPECT_EQ(sent(), frame({0x83, 4}));
    EXPECT_EQ(modbus_reply_exception(ctx, req, 12), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(pendingBytes(fds[1]), 0);
}

TEST_P(EngineOps, TheRecoveryFlagsAreTwoAndFour)
{
    for (int flags : {1, 8, -1}) {
        EXPECT_EQ(modbus_set_error_recovery(ctx, flags), -1) << flags;
        EXPECT_EQ(errno, EINVAL);
    }
    for (int flags : {0, MODBUS_ERROR_RECOVERY_LINK, MODBUS_ERROR_RECOVERY_PROTOCOL, 6})
        EXPECT_EQ(modbus_set_error_recovery(ctx, flags), 0) << flags;
}

TEST_P(EngineOps, TimeOutsReadBackAndTheSerialModeIsFixed)
{
    ASSERT_EQ(modbus_set_response_timeout(ctx, 2, 250000), 0);
    ASSERT_EQ(modbus_set_byte_timeout(ctx, 0, 7000), 0);
    uint32_t sec = 9, usec = 9;
    ASSERT_EQ(modbus_get_response_timeout(ctx, &sec, &usec), 0);
    EXPECT_EQ(sec, 2u);
    EXPECT_EQ(usec, 250000u);
    ASSERT_EQ(modbus_get_byte_timeout(ctx, &sec, &usec), 0);
    EXPECT_EQ(sec, 0u);
    EXPECT_EQ(usec, 7000u);
    EXPECT_EQ(modbus_get_response_timeout(nullptr, &sec, &usec), -1);

    EXPECT_EQ(modbus_rtu_get_serial_mode(ctx), tcp() ? -1 : 0);
    EXPECT_EQ(modbus_rtu_set_serial_mode(ctx, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(modbus_get_header_length(ctx), tcp() ? 7 : 1);
}

INSTANTIATE_TEST_SUITE_P(Transports, EngineOps, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Tcp" : "Rtu"; });

// Stray bytes after an invalid answer garble the next answer unless protocol recovery
// discards them. A socket's flush, since a serial line's needs a terminal.
TEST(ModbusEngineRecovery, ProtocolRecoveryDiscardsWhatFollowsAnInvalidAnswer)
{
    for (bool recover : {false, true}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ModbusContext* ctx = modbus_new_tcp("127.0.0.1", 502);
        modbus_set_socket(ctx, fds[0]);
        modbus_set_response_timeout(ctx, 0, 300000);
        ASSERT_EQ(modbus_set_error_recovery(ctx, recover ? MODBUS_ERROR_RECOVERY_PROTOCOL : 0), 0);
        // A single write answered with another function, then three stray bytes.
        Bytes bad = mbtest::tcpFrame(static_cast<uint16_t>(modbusPeekTransactionId()), {6, 0, 1, 0, 5}, 255);
        bad.insert(bad.end(), {1, 2, 3});
        mbtest::writeAll(fds[1], bad);
        EXPECT_EQ(modbus_write_bit(ctx, 1, 1), -1);
        EXPECT_EQ(errno, EMBBADDATA);
        (void)mbtest::readSome(fds[1], 1000);
        mbtest::writeAll(fds[1],
                         mbtest::tcpFrame(static_cast<uint16_t>(modbusPeekTransactionId()), {5, 0, 1, 0xFF, 0}, 255));
        EXPECT_EQ(modbus_write_bit(ctx, 1, 1), recover ? 1 : -1) << recover;
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

TEST(ModbusEngineBits, BytesAndBitsConvertLowestBitFirst)
{
    uint8_t bits[20] = {};
    modbus_set_bits_from_byte(bits, 2, 0xA5);
    EXPECT_EQ(Bytes(bits, bits + 11), (Bytes{0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0}));
    const uint8_t packed[] = {0x0F, 0x01};
    modbus_set_bits_from_bytes(bits, 0, 9, packed);
    EXPECT_EQ(Bytes(bits, bits + 10), (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 1, 1})) << "bit 9 as it was";
    EXPECT_EQ(modbus_get_byte_from_bits(bits, 0, 9), 0x0F) << "at most 8 bits";
    EXPECT_EQ(modbus_get_byte_from_bits(bits, 2, 3), 0x03);
}

// A context resolving node and service serves and is served on loopback, in one thread: the
// connection waits in the backlog until it is accepted.
TEST(ModbusEngineResolved, ListensAcceptsConnectsAndAnswers)
{
    ModbusContext* server = modbus_new_tcp_pi("127.0.0.1", "0");
    ASSERT_NE(server, nullptr);
    int listenFd = modbus_tcp_pi_listen(server, 1);
    ASSERT_GE(listenFd, 0) << std::strerror(errno);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);

    ModbusContext* client = modbus_new_tcp_pi("127.0.0.1", std::to_string(port).c_str());
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(modbus_connect(client), 0) << std::strerror(errno);
    ASSERT_GE(modbus_tcp_pi_accept(server, &listenFd), 0);
    modbus_set_response_timeout(server, 2, 0);
    modbus_set_response_timeout(client, 2, 0);

    ModbusMapping* map = modbus_mapping_new(0, 0, 10, 0);
    map->tabRegisters[3].store(0x4242);
    const uint8_t raw[] = {1, 3, 0, 3, 0, 1};
    ASSERT_GT(modbus_send_raw_request(client, raw, sizeof raw), 0);
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive(server, req);
    ASSERT_EQ(n, 12);
    EXPECT_GT(modbus_reply(server, req, n, map), 0);
    uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    ASSERT_EQ(modbus_receive_confirmation(client, rsp), 11);
    EXPECT_EQ(Bytes(rsp + 6, rsp + 11), (Bytes{1, 3, 2, 0x42, 0x42}));

    // Link recovery: the server drops the client; the failed request connects again.
    ASSERT_EQ(modbus_set_error_recovery(client, MODBUS_ERROR_RECOVERY_LINK), 0);
    const int before = modbus_get_socket(client);
    modbus_close(server);
    uint16_t v = 0;
    EXPECT_EQ(modbus_read_registers(client, 3, 1, &v), -1);
    EXPECT_EQ(errno, ECONNRESET);
    EXPECT_GE(modbus_get_socket(client), 0);
    EXPECT_GE(modbus_tcp_pi_accept(server, &listenFd), 0) << "the client connected again";
    (void)before;

    modbus_mapping_free(map);
    modbus_close(client);
    modbus_free(client);
    modbus_close(server);
    if (listenFd > 0) ::close(listenFd);
    modbus_free(server);
}

TEST(ModbusEngineResolved, RefusedTextsAndTheDefaultService)
{
    const std::string longNode(1025, 'a');
    EXPECT_EQ(modbus_new_tcp_pi(longNode.c_str(), "502"), nullptr);
    EXPECT_EQ(modbus_new_tcp_pi("127.0.0.1", std::string(32, '1').c_str()), nullptr);
    ModbusContext* ctx = modbus_new_tcp_pi(nullptr, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->service, "502");
    EXPECT_EQ(ctx->slave, MODBUS_TCP_SLAVE);
    EXPECT_EQ(modbus_tcp_listen(ctx, 1), -1) << "the plain listen takes no node";
    modbus_free(ctx);
    // A closed port refuses at once.
    ctx = modbus_new_tcp_pi("127.0.0.1", std::to_string(mbtest::freeTcpPort()).c_str());
    EXPECT_EQ(modbus_connect(ctx), -1);
    EXPECT_EQ(modbus_get_socket(ctx), -1);
    modbus_free(ctx);
}
