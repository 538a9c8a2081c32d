// The engine's server side over a stream that carries several requests at once or one request
// in pieces: every request is answered in order, a flush discards what was read ahead, and a
// frame refused as too long takes from the stream only its header.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "remote/modbus_engine.h"
#include "test_modbus_peers.h"

using mbtest::Bytes;

namespace {

Bytes readRequest(uint16_t tid, uint16_t address)
{
    return {static_cast<uint8_t>(tid >> 8),     static_cast<uint8_t>(tid),     0, 0, 0, 6, 1, 3,
            static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1};
}

Bytes readReply(uint16_t tid, uint16_t value)
{
    return {static_cast<uint8_t>(tid >> 8),   static_cast<uint8_t>(tid),  0, 0, 0, 5, 1, 3, 2,
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

Bytes join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A server context on one end of a socket pair, holding register k = 100 + k; the test is the
// master on the other end.
class EngineStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        map = modbus_mapping_new(0, 0, 300, 0);
        for (int k = 0; k < 300; ++k) map->tabRegisters[k].store(static_cast<uint16_t>(100 + k));
        ctx = modbus_new_tcp("127.0.0.1", 502);
        modbus_set_socket(ctx, fds[0]);
        modbus_set_response_timeout(ctx, 0, 200000);
        modbus_set_byte_timeout(ctx, 0, 200000);
    }
    void TearDown() override
    {
        modbus_set_socket(ctx, -1);
        modbus_free(ctx);
        modbus_mapping_free(map);
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // One request taken and answered; its length, or -1 with errno.
    int serveOne()
    {
        uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
        const int n = modbus_receive(ctx, req);
        if (n > 0) {
            EXPECT_GT(modbus_reply(ctx, req, n, map), 0);
        }
        return n;
    }
    void send(const Bytes& bytes) { mbtest::writeAll(fds[1], bytes); }
    Bytes replies() { return mbtest::readSome(fds[1], 1000); }

    int fds[2] = {-1, -1};
    ModbusMapping* map = nullptr;
    ModbusContext* ctx = nullptr;
};

}  // namespace

TEST_F(EngineStream, RequestsSentTogetherOrInPiecesAreAnsweredInOrder)
{
    send(join({readRequest(1, 0), readRequest(2, 5), readRequest(3, 9)}));
    const Bytes fourth = readRequest(4, 299);
    send(Bytes(fourth.begin(), fourth.begin() + 5));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(serveOne(), 12);
    send(Bytes(fourth.begin() + 5, fourth.end()));
    EXPECT_EQ(serveOne(), 12);
    EXPECT_EQ(replies(), join({readReply(1, 100), readReply(2, 105), readReply(3, 109), readReply(4, 399)}));
    // Nothing left: the next request is waited for.
    EXPECT_EQ(serveOne(), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
}

TEST_F(EngineStream, AFlushDiscardsTheRequestsReadAhead)
{
    send(join({readRequest(1, 0), readRequest(2, 1), readRequest(3, 2)}));
    EXPECT_EQ(serveOne(), 12);
    EXPECT_EQ(modbus_flush(ctx), 24);
    EXPECT_EQ(serveOne(), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(replies(), readReply(1, 100));
}

// Function 16 announcing 255 data bytes: refused after its header and count, the bytes after
// them are the next request.
TEST_F(EngineStream, ATooLongFrameTakesOnlyItsHeader)
{
    const Bytes tooLong = {0, 9, 0, 0, 1, 6, 1, 16, 0, 0, 0, 127, 255};
    send(join({tooLong, readRequest(5, 7)}));
    EXPECT_EQ(serveOne(), -1);
    EXPECT_EQ(errno, EMBBADDATA);
    EXPECT_EQ(serveOne(), 12);
    EXPECT_EQ(replies(), readReply(5, 107));
}
