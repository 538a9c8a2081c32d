// Fuzzes the message channels' reading of a device's bytes: the first byte picks the frame
// format (header, separator, terminator, each possibly empty or escaped), the rest is one read
// through the protocol object, whose delivered text then goes through the position parser.
// No read may crash, hang or leak.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/util/text_util.h"
#include "vision/msg_channel.h"
#include "vision/msg_protocol.h"

namespace {

class BytesSocket : public VisionSpace::ISocket {
public:
    int recvData(char* buffer, size_t length, int) override
    {
        if (bytes.empty()) return -1;
        const size_t n = std::min(length, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        return static_cast<int>(n);
    }
    int sendData(const char*, size_t length) override { return static_cast<int>(length); }
    std::string bytes;
};

struct Scratch {
    Scratch()
    {
        char dir[] = "/tmp/fuzz_msg_XXXXXX";
        if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) std::abort();
        elog_set_output_on(false);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    static const char* const headers[] = {"@", "", "\\x02", "AB"};
    static const char* const separators[] = {",", " ", "\\t", ""};
    static const char* const terminators[] = {"!", "", "\\r\\n", "\\"};
    VisionSpace::MsgFrameFormat format;
    format.frameHeader = headers[pick & 3];
    format.separator = separators[(pick >> 2) & 3];
    format.terminator = terminators[(pick >> 4) & 3];
    BytesSocket socket;
    socket.bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    VisionSpace::BrevantProtocol protocol(&socket, format);
    std::unique_ptr<std::string> text;
    protocol.receive(text);
    std::vector<std::array<double, 14>> positions;
    // As the channel's parse of the last text: with its separator unescaped.
    VisionSpace::parseMsgPositions(text ? *text : socket.bytes, textutil::unescapeString(format.separator), 1,
                                   positions);
    return 0;
}
