// Fuzzes the Modbus engine's server side: the first byte picks the transport (even TCP, odd
// RTU) and, for TCP, the receive step (bit 1: the slave's taking of whole requests without
// waiting), the rest arrives on the server's socket as a master would send it. Every request the
// receive step takes must fit the transport's largest frame, and the reply to it, and to the
// raw bytes as one request, must neither crash nor read or write beyond its frame.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/modbus_engine.h"

namespace {

void drain(int fd)
{
    uint8_t buf[4096];
    while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    const bool rtu = (data[0] & 1) != 0;
    const bool taking = !rtu && (data[0] & 2) != 0;
    static ModbusMapping* map = modbus_mapping_new(16, 16, 2000, 2000);
    ModbusContext* ctx = rtu ? modbus_new_rtu("/dev/null", 9600, 'N', 8, 1) : modbus_new_tcp("127.0.0.1", 502);
    if (ctx == nullptr) std::abort();
    if (rtu) modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 1000);
    modbus_set_byte_timeout(ctx, 0, 1000);
    const int maxFrame = rtu ? MODBUS_RTU_MAX_ADU_LENGTH : MODBUS_TCP_MAX_ADU_LENGTH;

    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    (void)!::write(fds[1], data + 1, size - 1);
    ::shutdown(fds[1], SHUT_WR);
    modbus_set_socket(ctx, fds[0]);

    // Exactly the frame's bytes, so a read past it is caught.
    for (int frames = 0; frames < 4096; ++frames) {
        uint8_t* req = static_cast<uint8_t*>(std::malloc(MODBUS_TCP_MAX_ADU_LENGTH));
        const int n = taking ? modbus_tcp_take_request(ctx, req) : modbus_receive(ctx, req);
        if (n > maxFrame) {
            std::fprintf(stderr, "frame of %d bytes\n", n);
            std::abort();
        }
        if (n > 0) {
            uint8_t* exact = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(n)));
            std::memcpy(exact, req, static_cast<size_t>(n));
            (void)modbus_reply(ctx, exact, n, map);
            std::free(exact);
        }
        std::free(req);
        drain(fds[1]);
        if (n < 0) break;
    }

    // The raw bytes as one request of that length.
    const size_t rawLength = size - 1 < static_cast<size_t>(maxFrame) ? size - 1 : static_cast<size_t>(maxFrame);
    if (rawLength > 0) {
        uint8_t* raw = static_cast<uint8_t*>(std::malloc(rawLength));
        std::memcpy(raw, data + 1, rawLength);
        (void)modbus_reply(ctx, raw, static_cast<int>(rawLength), map);
        std::free(raw);
        drain(fds[1]);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    modbus_set_socket(ctx, -1);
    modbus_free(ctx);
    return 0;
}
