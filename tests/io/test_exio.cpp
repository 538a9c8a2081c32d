// The EXIO box: packet format and validation, stream cutting and dispatch into the image,
// the box operations against a fake box on loopback, the start sequence, the link's
// time-out and reconnect, and the box as board 1 of the IO layer.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_exio_box.h"
#include "foundation/io/cycle_buffer.h"
#include "io/exio.h"
#include "io/exio_cmd.h"
#include "io/exio_image.h"
#include "io/pulse_io.h"
#include "io_fixture.h"

namespace {

using iotest::exioPacket;
using iotest::exioPackets;
using iotest::FakeExioBox;
using iotest::le32;
using Bytes = std::vector<uint8_t>;

// Feeds chunks through the receive path; returns what it printed.
std::string feed(CycleBuffer& ring, ExioImage& image, const std::vector<Bytes>& chunks)
{
    // The receive path reports refusals on stdout, so the capture has to span the whole loop. Each
    // chunk goes in as a separate call, which lets a test place a packet boundary anywhere between
    // chunks.
    testing::internal::CaptureStdout();
    for (const Bytes& c : chunks) exio_feed_chunk(ring, image, c.data(), static_cast<int>(c.size()));
    return testing::internal::GetCapturedStdout();
}

// The search resumes one character after each hit, so overlapping matches would be counted too.
// The texts counted here cannot overlap themselves.
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(ExioPacket, BuildAndValidate)
{
    uint8_t out[EXIO_PACK_MAX];
    // A packet without data takes 8 bytes: two for the head, two for the length, two for the code
    // and two for the CRC.
    ASSERT_EQ(exio_pack_build(32, 2, nullptr, out), 8);
    // The length field counts the two code bytes plus the data, but neither the head nor the CRC.
    // With no data it is therefore 2, sent low byte first like the code 0x0020 after it.
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x20, 0x20, 0x02, 0x00, 0x20, 0x00, 0x9E, 0xC4}));
    // One byte above the limit is refused with 0, so a caller can tell from the size that there is
    // no packet to send.
    EXPECT_EQ(exio_pack_build(32, EXIO_LEN_MAX + 1, nullptr, out), 0);

    // This packet is 12 bytes long with a length field of 6. The variants below each damage one
    // property of it and leave the rest alone, so every error code has a single cause.
    const Bytes good = exioPacket(32, {0x01, 0x00, 0x05, 0x00});
    struct Case {
        const char* name;
        Bytes packet;
        int result;
    };
    Bytes head = good;
    head[1] = 0x21;
    // With a length of 3 the packet would end after 9 bytes and 12 are at hand, so it is the value
    // itself that is refused and not a lack of bytes.
    Bytes len3 = good;
    len3[2] = 3;
    Bytes crc = good;
    crc.back() ^= 0x01;
    Bytes oversize = good;
    oversize[2] = 0xFB;  // 1019
    oversize[3] = 0x03;
    Bytes shortOne(good.begin(), good.end() - 1);  // the CRC would run past the bytes at hand
    const Case cases[] = {
        {"valid", good, 0},         {"head 20 21", head, EXIO_ERR_PACK_HEAD},    {"length 3", len3, EXIO_ERR_DATALEN},
        {"crc", crc, EXIO_ERR_CRC}, {"length 1019", oversize, EXIO_ERR_DATALEN}, {"short", shortOne, EXIO_ERR_DATALEN},
    };
    // The refusals are also reported as text on stdout. The spaces around the error name belong to
    // that text and are compared below.
    testing::internal::CaptureStdout();
    for (const Case& c : cases)
        EXPECT_EQ(pack_valid_check(c.packet.data(), static_cast<int>(c.packet.size())), c.result) << c.name;
    const std::string out1 = testing::internal::GetCapturedStdout();
    EXPECT_NE(out1.find("pack_valid_check  EXIO_ERR_PACK_HEAD \n"), std::string::npos);
    EXPECT_NE(out1.find("pack_valid_check  EXIO_ERR_CRC \n"), std::string::npos);

    // The kind follows from the code: 1 for the CAN push 257, 2 for the DI push 256, 0 for another
    // code such as 258, and -1 when the head is wrong.
    EXPECT_EQ(exio_pack_kind(exioPacket(257, {}).data()), 1);
    EXPECT_EQ(exio_pack_kind(exioPacket(256, {}).data()), 2);
    EXPECT_EQ(exio_pack_kind(exioPacket(258, {}).data()), 0);
    EXPECT_EQ(exio_pack_kind(head.data()), -1);
    // The index counts from 0 in the order DI, DO, AI, AO, and an index past these has no ports.
    // IO_Get_FunctionList numbers its kinds from 1, so the two must not be mixed.
    EXPECT_EQ(exio_port_num(0), 16);
    EXPECT_EQ(exio_port_num(1), 20);
    EXPECT_EQ(exio_port_num(2), 2);
    EXPECT_EQ(exio_port_num(3), 4);
    EXPECT_EQ(exio_port_num(4), 0);
}

// These tests need no socket: bytes go straight into a private ring, and the results are read from
// a private image. gtest builds a new fixture for each test, so no half packet carries over.
class ExioReceive : public ::testing::Test {
protected:
    ExioReceive() { resetExioImage(image); }
    CycleBuffer ring{EXIO_RING_SIZE};
    ExioImage image;
};

TEST_F(ExioReceive, PacketsInOneChunkSplitAcrossChunksAndAfterGarbage)
{
    // Two packets in one chunk, in order: the later DI push wins.
    Bytes both = exioPacket(256, {0x01, 0x00});
    // A push has no status bytes, so its data starts with the input bits. 0x02 sets input 1 and
    // 0x80 in the second byte sets input 15. A push replaces all 16 inputs, which is why input 0
    // falls back to 0.
    const Bytes second = exioPacket(256, {0x02, 0x80});
    both.insert(both.end(), second.begin(), second.end());
    feed(ring, image, {both});
    EXPECT_EQ(image.di[0].load(), 0);
    EXPECT_EQ(image.di[1].load(), 1);
    EXPECT_EQ(image.di[15].load(), 1);

    // A counter push split over three chunks is dispatched once, when whole.
    const Bytes counters = exioPacket(259, [] {
        Bytes d;
        for (uint32_t v : {7u, 8u, 9u, 0xFFFFFFFFu}) {
            const Bytes b = le32(v);
            d.insert(d.end(), b.begin(), b.end());
        }
        return d;
    }());
    // Three bytes end in the middle of the length field, so at this point not even the packet's
    // size is known and the ring has to keep them.
    feed(ring, image, {Bytes(counters.begin(), counters.begin() + 3)});
    // Now 12 of the 24 bytes are there, including the whole first counter at offsets 6 to 9. It
    // must still read 0, because nothing may be taken from a packet before its CRC has arrived.
    feed(ring, image, {Bytes(counters.begin() + 3, counters.begin() + 12)});
    EXPECT_EQ(image.counter[0].load(), 0);
    feed(ring, image, {Bytes(counters.begin() + 12, counters.end())});
    EXPECT_EQ(image.counter[0].load(), 7);
    EXPECT_EQ(image.counter[2].load(), 9);
    // The image holds counters as signed numbers, so the raw value 0xFFFFFFFF reads as -1.
    EXPECT_EQ(image.counter[3].load(), -1);
    // An empty ring shows that the packet was removed in full, CRC included. A leftover byte would
    // shift the start of the next packet.
    EXPECT_EQ(ring.getDataLen(), 0);

    // Garbage before a packet: skipped one byte at a time, each with its text.
    Bytes garbage = {0x11, 0x22, 0x20, 0x33};
    const Bytes di = exioPacket(256, {0x04, 0x00});
    garbage.insert(garbage.end(), di.begin(), di.end());
    const std::string out = feed(ring, image, {garbage});
    // The pairs tried are 11 22, 22 20, 20 33 and 33 20, which makes four skips. A single 0x20 is
    // not a head, so the one inside the garbage must not stop the search.
    EXPECT_EQ(count(out, "解析帧头错误  buffer="), 4u) << out;
    EXPECT_NE(out.find("解析帧头错误  buffer=11,22\n"), std::string::npos);
    EXPECT_EQ(image.di[2].load(), 1);
}

TEST_F(ExioReceive, BadPacketsLeaveTheImageAndTheStreamResynchronises)
{
    // This value is a marker. The damaged packets carry raw 4095, which would turn it into 10.0,
    // so a remaining 3.0 shows that none of them reached the image.
    image.ai[0] = 3.0;
    // Length 1019: dropped by one byte; a bad CRC: the packet dropped; a bad status: ignored.
    Bytes oversize = {0x20, 0x20, 0xFB, 0x03, 0x40, 0x00};
    Bytes badCrc = exioPacket(258, {0xFF, 0x0F, 0, 0, 0, 0, 0, 0});
    badCrc.back() ^= 0xFF;
    // An answer carries two status bytes before its data, and good ones are 01 00. Here they are
    // 00 00, while the data behind them is well formed.
    const Bytes badStatus = exioPacket(64, {0x00, 0x00, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0});
    // Two data bytes are given where two analog channels take four bytes each. The CRC is right,
    // so only a check of the data size can stop this push.
    const Bytes shortPush = exioPacket(258, {0xFF, 0x0F});
    const Bytes unknown = exioPacket(260, {});
    const Bytes good = exioPacket(258, {0xFF, 0x0F, 0, 0, 0, 0, 0, 0});
    // Once the first byte of the oversize packet is gone, the pairs 20 FB, FB 03, 03 40, 40 00 and
    // 00 20 are no heads either. The search therefore arrives exactly at the head of the next
    // packet.
    Bytes stream = oversize;
    for (const Bytes* b : std::vector<const Bytes*>{&badCrc, &badStatus, &shortPush})
        stream.insert(stream.end(), b->begin(), b->end());
    const std::string out = feed(ring, image, {stream});
    EXPECT_NE(out.find("pack_valid_check  EXIO_ERR_DATALEN \n"), std::string::npos) << out;
    EXPECT_NE(out.find("pack_valid_check  EXIO_ERR_CRC \n"), std::string::npos) << out;
    EXPECT_NE(out.find("pack_valid_check  EXIO_ERR_DATA \n"), std::string::npos) << out;
    EXPECT_DOUBLE_EQ(image.ai[0].load(), 3.0);

    // An unknown code is reported in hex, 260 being 0x104, and its packet is consumed. The good
    // push that follows must still be decoded, which the values below confirm.
    const std::string out2 = feed(ring, image, {unknown, good});
    EXPECT_NE(out2.find("unkonw push msg! (0x104)\n"), std::string::npos) << out2;
    // Push 258 with raw 4095 and 0.
    EXPECT_DOUBLE_EQ(image.ai[0].load(), 10.0);
    EXPECT_DOUBLE_EQ(image.ai[1].load(), 0.0);

    // The answer to a single output write changes nothing.
    feed(ring, image, {exioPacket(50, {0x01, 0x00})});
    EXPECT_EQ(image.dout[0].load(), 0);
    // Answers with their status bytes fill DO, AO and the counters.
    Bytes ao = {0x01, 0x00};
    for (uint32_t v : {4095u, 2047u, 0u, 409u}) {
        const Bytes b = le32(v);
        ao.insert(ao.end(), b.begin(), b.end());
    }
    // After the status 01 00 come three bytes of output bits. Bit 0 of the first is output 0, and
    // bit 3 of the third is output 16 + 3 = 19.
    feed(ring, image, {exioPacket(48, {0x01, 0x00, 0x01, 0x00, 0x08}), exioPacket(80, ao)});
    EXPECT_EQ(image.dout[0].load(), 1);
    EXPECT_EQ(image.dout[19].load(), 1);
    EXPECT_DOUBLE_EQ(image.ao[0].load(), 10.0);
    // Raw 2047 of 4095 over a range of 10 gives 2047 / 4095 * 10 = 4.99878, so a midscale value
    // does not come back as exactly 5.
    EXPECT_NEAR(image.ao[1].load(), 4.9988, 1e-4);
}

TEST_F(ExioReceive, CanPushesCountOnlyForTheReceiveIdentifier)
{
    image.canRecvId = 0x181;
    // A CAN push holds the format byte, the identifier as four bytes low byte first, the data
    // length and then the data, 14 bytes in all for a full frame.
    auto frame = [](uint32_t id) {
        Bytes d = {1};
        const Bytes idBytes = le32(id);
        d.insert(d.end(), idBytes.begin(), idBytes.end());
        d.push_back(8);
        for (uint8_t i = 1; i <= 8; ++i) d.push_back(i);
        return exioPacket(257, d);
    };
    feed(ring, image, {frame(0x182)});
    // A frame with another identifier is neither counted nor stored, so the data of the last
    // accepted frame cannot be overwritten by foreign traffic.
    EXPECT_EQ(image.canRecvCount.load(), 0);
    EXPECT_EQ(image.canData[0].load(), 0);
    feed(ring, image, {frame(0x181)});
    EXPECT_EQ(image.canRecvCount.load(), 1);
    EXPECT_EQ(image.canData[7].load(), 8);
}

// The box operations and the receive task on a connection to the fake box.
class ExioLink : public iotest::IoLayerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(box.ok());
        resetExioImage(exioImage());
        // The client is connected by hand and the receive task is not started. Tests that want the
        // start sequence or the reconnect start the task themselves, and the others have the
        // answers to themselves.
        ASSERT_EQ(exioClient().setup("127.0.0.1", box.port(), 2000), 1);
        // A connect can succeed on the client's side before the box has accepted it, so the box's
        // own count is awaited before anything is sent.
        ASSERT_TRUE(box.waitConnections(1, 2000));
    }
    void TearDown() override
    {
        // The task must stop before the socket is closed. While it runs it takes a lost connection
        // as a reason to reconnect, and it would open the link again behind the next test.
        exio_stop_recv_data_task();
        exioClient().close();
        // The image behind exioImage() is shared by all tests in the process, so values left here
        // would show up in the next one.
        resetExioImage(exioImage());
    }
    // The packets the box received after the mark, once at least n arrived.
    std::vector<std::pair<int, Bytes>> packets(size_t n, int timeoutMs = 3000)
    {
        // The result of the wait is ignored on purpose: on a time-out the packets that did arrive
        // are returned, and the caller's check of the size reports the shortage. More than n may
        // come back as well.
        FakeExioBox::waitUntil([&] { return exioPackets(box.received()).size() >= n; }, timeoutMs);
        return exioPackets(box.received());
    }
    FakeExioBox box;
};

TEST_F(ExioLink, WritesSendTheirCommandAndUpdateTheImage)
{
    exio_set_do(3, 2);
    // The 11 bytes are the 8 of an empty packet plus three of data: the channel as two bytes and
    // the value as one.
    ASSERT_TRUE(box.waitReceived(11, 2000));
    EXPECT_EQ(box.received(), (Bytes{0x20, 0x20, 0x05, 0x00, 0x32, 0x00, 0x03, 0x00, 0x02, 0x8C, 0x2C}));
    // The value 2 goes out unchanged as a byte, but the image stores an output as 0 or 1, so any
    // nonzero byte reads back as 1.
    EXPECT_EQ(exio_get_do(3), 1);
    box.clearReceived();
    exio_set_do(3, 256);  // the low byte 0 goes out
    auto p = packets(1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].second, (Bytes{0x03, 0x00, 0x00}));
    EXPECT_EQ(exio_get_do(3), 0);

    box.clearReceived();
    // 5.0 of 10 is 2047.5 raw, which is cut to 2047 = 0x07FF. Analog channels count from 1 on the
    // wire and from 0 in the call, whereas digital channels count from 0 in both.
    exio_set_ao(0, 5.0f);
    p = packets(1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, 82);
    EXPECT_EQ(p[0].second, (Bytes{0x01, 0x00, 0xFF, 0x07, 0x00, 0x00}));  // channel 1, raw 2047
    // The image keeps the value asked for. Converted back from raw 2047 it would be 4.9988 and
    // this comparison would fail.
    EXPECT_FLOAT_EQ(exio_get_ao(0), 5.0f);

    box.clearReceived();
    // Width 2 stands for groups of eight and the group counts from 0 here, so group 1 covers
    // outputs 8 to 15.
    exio_set_do_group(2, 1, 0xA5);
    p = packets(1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].first, 49);
    // The command carries every output at once, so the bytes outside the group have to come from
    // the image. They are 0 because output 3 was switched off above.
    EXPECT_EQ(p[0].second, (Bytes{0x00, 0xA5, 0x00, 0x00}));
    // 0xA5 is 1010 0101 in binary. The lowest bit belongs to the lowest output, so the list reads
    // it from right to left.
    const int expected[8] = {1, 0, 1, 0, 0, 1, 0, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(exio_get_do(8 + i), expected[i]) << i;

    // Channels outside the box send nothing and touch nothing.
    box.clearReceived();
    exio_set_do(20, 1);
    exio_set_do(-1, 1);
    exio_set_ao(4, 1.0f);
    EXPECT_EQ(exio_get_di(16), 0);
    EXPECT_EQ(exio_get_counter(4), 0);

    // CAN through the front functions while the box is present.
    ioLayerState().exioPresent = true;
    // The first identifier is the one to receive and the second the one to send with, so 0x201 is
    // the one that must appear in the written frame.
    IO_CAN_SetID(0x181, 0x201);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    IO_CAN_Write(3, data);
    IO_CAN_SetBaudRate(125000);
    // Exactly two packets may be there. The received bytes were cleared before the calls with
    // channels outside the box, so a packet from one of those would arrive first and break the
    // size or the order.
    p = packets(2);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].first, 19);
    EXPECT_EQ(p[0].second, (Bytes{1, 0x01, 0x02, 0, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}));  // id 0x201, all 8 bytes
    EXPECT_EQ(p[1].first, 17);
    EXPECT_EQ(p[1].second, le32(125000));
}

TEST_F(ExioLink, StartSequenceAboutOneSecondAfterTheTaskStartsThenPushesReachTheImage)
{
    const auto start = std::chrono::steady_clock::now();
    exio_start_recv_data_task(&exioImage());
    // The whole sequence is awaited, pause included, and the default time-out of 3 seconds leaves
    // room for it.
    const auto p = packets(23);
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound lies a little under one second, so small differences between the clocks of task
    // and test do not fail it. The upper end is limited only by the wait above.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    // The order is compared exactly. In each group of report settings the mask comes first, then
    // the word and the channels, and the byte command with 1 comes last: 40 after 42 and 41, 72
    // after 74, 73 and 75, 120 after 122, 121 and 123.
    const std::vector<std::pair<int, Bytes>> expected = {
        {48, {}},
        {32, {}},
        {42, {0xFF, 0xFF, 0xFF, 0xFF}},
        {41, {1, 0}},
        {40, {1}},
        {64, {}},
        {74, {0xFF, 0xFF}},
        {73, {1, 0}},
        {75, {1, 0, 4, 0}},
        {75, {2, 0, 4, 0}},
        {72, {1}},
        {80, {}},
        {112, {}},
        {113, {1, 0}},
        {113, {2, 0}},
        {113, {3, 0}},
        {113, {4, 0}},
        {122, {0xFF, 0xFF}},
        {121, {1, 0}},
        {123, {1, 0, 1, 0}},
        {123, {2, 0, 1, 0}},
        {120, {1}},
        {24, {1}},
    };
    EXPECT_EQ(p, expected);

    Bytes raw = le32(4095);
    const Bytes zero = le32(0);
    raw.insert(raw.end(), zero.begin(), zero.end());
    ASSERT_TRUE(box.send(exioPacket(258, raw)));
    // The push is decoded on the receive task, so its effect can only be awaited. The second
    // channel comes from the same packet and needs no wait of its own.
    EXPECT_TRUE(FakeExioBox::waitUntil([] { return exio_get_ai(0) == 10.0f; }, 2000));
    EXPECT_FLOAT_EQ(exio_get_ai(1), 0.0f);

    // The box goes away: the task reconnects after its pause and reads the state again.
    box.clearReceived();
    box.dropClient();
    // The box counts connections from its start. The one from SetUp is the first, so two means one
    // reconnect.
    ASSERT_TRUE(box.waitConnections(2, 5000));
    // The bytes were cleared before the drop, so these 23 packets can only come from the new
    // connection. The settings must be sent again in full, not just the reads.
    EXPECT_EQ(packets(23).size(), 23u);
}

// Every send function of the command family puts out its own code with its request data.
TEST_F(ExioLink, EachCommandSendsItsCodeWithItsRequestData)
{
    const uint8_t can[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    const uint8_t outputs[4] = {0x0F, 0xF0, 0x0A, 0xEE};
    const uint32_t raw[4] = {1, 2, 3, 4095};
    const uint8_t block[3] = {0xAA, 0xBB, 0xCC};
    // A lambda without captures converts to a plain function pointer, so each row holds its
    // arguments inside the call. Numbers of several bytes go out low byte first: the word 0x0102
    // becomes 2, 1.
    const struct {
        int (*send)();
        int code;
        Bytes data;
    } cases[] = {
        {[] { return exio_cmd_read_text_send(); }, 1, {}},
        {[] { return exio_cmd_read_value_send(); }, 2, {}},
        {[] { return exio_cmd_reboot_send(1); }, 3, {1}},
        {[] { return exio_cmd_set_byte_send(7); }, 9, {7}},
        {[] { return exio_cmd_set_dword_send(0x01020304); }, 10, {4, 3, 2, 1}},
        {[] { return exio_cmd_can_read_values_send(); }, 16, {}},
        {[] { return exio_cmd_can_baud_send(500000); }, 17, le32(500000)},
        {[] { return exio_cmd_can_read_value_send(); }, 18, {}},
        {[] { return exio_cmd_can_read_frame_send(); }, 20, {}},
        {[] { return exio_cmd_can_report_send(1); }, 24, {1}},
        {[] { return exio_cmd_di_read_send(); }, 32, {}},
        {[] { return exio_cmd_di_report_byte_send(1); }, 40, {1}},
        {[] { return exio_cmd_di_report_word_send(0x0102); }, 41, {2, 1}},
        {[] { return exio_cmd_di_report_mask_send(0xFFFFFFFFu); }, 42, {0xFF, 0xFF, 0xFF, 0xFF}},
        {[] { return exio_cmd_do_read_send(); }, 48, {}},
        {[] { return exio_cmd_do_write_send(19, 1); }, 50, {19, 0, 1}},
        {[] { return exio_cmd_ai_read_send(); }, 64, {}},
        {[] { return exio_cmd_ai_report_byte_send(1); }, 72, {1}},
        {[] { return exio_cmd_ai_report_word_send(1); }, 73, {1, 0}},
        {[] { return exio_cmd_ai_report_mask_send(0xFFFF); }, 74, {0xFF, 0xFF}},
        {[] { return exio_cmd_ai_report_channel_send(2, 4); }, 75, {2, 0, 4, 0}},
        {[] { return exio_cmd_ao_read_send(); }, 80, {}},
        {[] { return exio_cmd_ao_write_send(4, 4095); }, 82, {4, 0, 0xFF, 0x0F, 0, 0}},
        {[] { return exio_cmd_block_size_send(); }, 96, {}},
        {[] { return exio_cmd_block_read_send(16, 8); }, 97, {16, 0, 8, 0}},
        {[] { return exio_cmd_counter_read_send(); }, 112, {}},
        {[] { return exio_cmd_counter_clear_send(3); }, 113, {3, 0}},
        {[] { return exio_cmd_counter_report_byte_send(1); }, 120, {1}},
        {[] { return exio_cmd_counter_report_word_send(1); }, 121, {1, 0}},
        {[] { return exio_cmd_counter_report_mask_send(0xFFFF); }, 122, {0xFF, 0xFF}},
        {[] { return exio_cmd_counter_report_channel_send(1, 1); }, 123, {1, 0, 1, 0}},
        {[] { return exio_cmd_di_push_send(); }, 256, {1, 0}},
        {[] { return exio_cmd_can_push_send(); }, 257, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Clearing before each send makes the first packet found the one from this row. Without it
        // every row would be compared with the packet of the first.
        box.clearReceived();
        EXPECT_EQ(c.send(), 1);
        const auto p = packets(1);
        ASSERT_EQ(p.size(), 1u);
        EXPECT_EQ(p[0].first, c.code);
        EXPECT_EQ(p[0].second, c.data);
    }
    // The records: a standard CAN frame of 8 bytes, the 20 outputs with a zero fourth byte,
    // four raw analog values, a data block.
    box.clearReceived();
    EXPECT_EQ(exio_cmd_can_write_send(0x201, can), 1);
    EXPECT_EQ(exio_cmd_do_write_all_send(outputs), 1);
    EXPECT_EQ(exio_cmd_ao_write_all_send(raw), 1);
    EXPECT_EQ(exio_cmd_block_write_send(5, block, 3), 1);
    const auto p = packets(4);
    ASSERT_EQ(p.size(), 4u);
    // The record starts with format 1, then the identifier 0x201 as four bytes, then the length 8
    // and the data.
    EXPECT_EQ(p[0], (std::pair<int, Bytes>{19, {1, 0x01, 0x02, 0, 0, 8, 9, 8, 7, 6, 5, 4, 3, 2}}));
    EXPECT_EQ(p[1], (std::pair<int, Bytes>{49, {0x0F, 0xF0, 0x0A, 0}}));
    EXPECT_EQ(p[2], (std::pair<int, Bytes>{81, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0x0F, 0, 0}}));
    // The block's start 5 and its size 3 precede the bytes, each as a 16-bit number.
    EXPECT_EQ(p[3], (std::pair<int, Bytes>{98, {5, 0, 3, 0, 0xAA, 0xBB, 0xCC}}));
    // A block larger than a packet holds is not sent.
    const std::vector<uint8_t> big(EXIO_PACK_MAX, 0);
    EXPECT_EQ(exio_cmd_block_write_send(0, big.data(), static_cast<uint16_t>(big.size())), 0);
}

// The exchange functions take the box's next packet as the answer and decode it; a status
// other than 0x01 0x00 or the answer to another command fails with -1.
TEST_F(ExioLink, ExchangesDecodeTheAnswerOrFail)
{
    // An answer is put on the wire before the exchange asks for it and waits in the socket until
    // it is read. This works only because no receive task runs here that would take it first. The
    // status is 1, 0 for a good answer and 2, 0 for a bad one.
    const auto answer = [&](int code, Bytes payload, bool ok = true) {
        Bytes data = {static_cast<uint8_t>(ok ? 1 : 2), 0};
        data.insert(data.end(), payload.begin(), payload.end());
        ASSERT_TRUE(box.send(exioPacket(code, data)));
    };
    answer(32, {0x05, 0x80});
    std::vector<int> states;
    ASSERT_EQ(exio_cmd_di_read(states), 0);
    ASSERT_EQ(states.size(), 16u);
    // 0x05 has bits 0 and 2 set, and 0x80 in the second byte is bit 7 + 8 = 15. The answer always
    // expands to one entry per input.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(states[static_cast<size_t>(i)], i == 0 || i == 2 || i == 15) << i;

    Bytes ai = le32(4095);
    const Bytes half = le32(2047);
    ai.insert(ai.end(), half.begin(), half.end());
    answer(64, ai);
    std::vector<double> volts;
    ASSERT_EQ(exio_cmd_ai_read(volts), 0);
    ASSERT_EQ(volts.size(), 2u);
    EXPECT_DOUBLE_EQ(volts[0], 10.0);
    // The exchange returns doubles, so the comparison can be much finer than for the float
    // getters.
    EXPECT_NEAR(volts[1], 2047 / 4095.0 * 10.0, 1e-12);

    Bytes counters;
    for (uint32_t c : {7u, 0u, 0xFFFFFFFFu, 12u}) {
        const Bytes b = le32(c);
        counters.insert(counters.end(), b.begin(), b.end());
    }
    answer(112, counters);
    std::vector<uint32_t> read;
    ASSERT_EQ(exio_cmd_counter_read(read), 0);
    // Here the counters stay unsigned, so 0xFFFFFFFF is returned as it is and not as the -1 of the
    // image.
    EXPECT_EQ(read, (std::vector<uint32_t>{7, 0, 0xFFFFFFFFu, 12}));

    // The text ends at the zero byte, so the x behind it must not appear. The status bytes are
    // already removed.
    answer(1, {'E', 'X', 'I', 'O', ' ', '2', 0, 'x'});
    EXPECT_EQ(exio_cmd_read_text(), "EXIO 2");
    answer(2, le32(0x12345678));
    uint32_t value = 0;
    ASSERT_EQ(exio_cmd_read_value(value), 0);
    EXPECT_EQ(value, 0x12345678u);
    // The identifier bytes 81 01 00 00 give 0x181. The length byte 3 says how many data bytes
    // belong to the frame.
    answer(20, {1, 0x81, 0x01, 0, 0, 3, 0xA, 0xB, 0xC});
    ExioCanFrame frame;
    ASSERT_EQ(exio_cmd_can_read_frame(frame), 0);
    EXPECT_EQ(frame.format, 1);
    EXPECT_EQ(frame.id, 0x181u);
    EXPECT_EQ(frame.data, (std::vector<uint8_t>{0xA, 0xB, 0xC}));
    answer(97, {1, 2, 3, 4, 5});
    std::vector<uint8_t> block;
    ASSERT_EQ(exio_cmd_block_read(0, 5, block), 0);
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // A write is answered by the status alone, so an empty payload is a full success.
    answer(50, {});
    EXPECT_EQ(exio_cmd_do_write(3, 1), 0);

    // Failures: a bad status, an answer to another command, a CAN record longer than 8.
    answer(50, {}, false);
    EXPECT_EQ(exio_cmd_do_write(3, 1), -1);
    // The status is good but the code is 48 and the read waits for 32. The code has to match too,
    // or output bits would be taken for inputs.
    answer(48, {0, 0, 0});
    EXPECT_EQ(exio_cmd_di_read(states), -1);
    // Nine bytes really follow, so the packet is consistent in itself. It is refused because a CAN
    // frame holds at most 8.
    answer(20, {1, 0, 0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(exio_cmd_can_read_frame(frame), -1);
    // Without a connection nothing is sent and the exchange fails at once.
    exioClient().close();
    // An exchange that returns text has no error code, so a failure shows there as an empty
    // string.
    EXPECT_EQ(exio_cmd_counter_clear(1), -1);
    EXPECT_EQ(exio_cmd_read_text(), "");
}

TEST(ExioConnect, SilentBoxTimesOutAndARefusedOneFailsAtOnce)
{
    // A listener whose queue is full accepts no further connection: the connect stays open.
    int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back for the
    // client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listenFd, 0), 0);
    socklen_t len = sizeof a;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    // The fillers take up the accept queue. They do not block, so their own connects return at
    // once even when the queue is already full and the handshake never ends.
    int fillers[4];
    for (int& fd : fillers) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::usleep(50000);

    ExioTcpClient client;
    testing::internal::CaptureStderr();
    // The short limit of 300 ms is what ends this attempt, because a full queue gives neither an
    // acceptance nor a refusal.
    EXPECT_EQ(client.setup("127.0.0.1", port, 300), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Connect timeout.\n"), std::string::npos) << err;
    EXPECT_FALSE(client.connected());

    ::close(listenFd);  // now refused
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    // With the listener closed, loopback refuses the connect immediately. The limit of 5 seconds
    // is far above the 2 seconds allowed below, so a client that merely waited out its time would
    // be caught.
    EXPECT_EQ(client.setup("127.0.0.1", port, 5000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("connect failed. Error"), std::string::npos);
    for (int fd : fillers) ::close(fd);
    EXPECT_EQ(client.send("x", 1), 0);  // no socket
}

// The box as board 1 of the IO layer, beside one EtherCAT board.
class ExioLayer : public iotest::IoLayerTest {
protected:
    // Only the address and the port are set here. The connection itself is made by the checkout,
    // so a test can still change the settings before calling it.
    void SetUp() override
    {
        ASSERT_TRUE(box.ok());
        resetExioImage(exioImage());
        StartupStatus::get().ioLayer.exioAddress = "127.0.0.1";
        setExioTcpPort(box.port());
    }
    void TearDown() override
    {
        exio_stop_recv_data_task();
        exioClient().close();
        // The port is a process-wide setting, and later tests must not be sent to the port of a
        // box that is gone.
        setExioTcpPort(EXIO_TCP_PORT);
        resetExioImage(exioImage());
    }
    FakeExioBox box;
};

TEST_F(ExioLayer, BoxIsBoardOneAndTheEtherCatBoardFollows)
{
    auto board = iotest::korval();
    checkout({board.get()});
    const IoLayerState& s = ioLayerState();
    ASSERT_TRUE(s.exioPresent);
    EXPECT_TRUE(ControllerState::get().m_ioModuleConnected.load());
    // The box is entered first with its 20 outputs and the board follows with 16, so the logical
    // outputs 1 to 20 are the box's and 21 to 36 the board's.
    EXPECT_EQ(s.map.boardPorts[IO_KIND_DO], (std::vector<int>{20, 16}));
    EXPECT_EQ(s.map.boardPorts[IO_KIND_AO], (std::vector<int>{4, 2}));
    EXPECT_EQ(IO_Get_BoardNum(IO_KIND_DI), 2);

    IoPortEntry e;
    ASSERT_TRUE(IO_Find_Port(IO_KIND_DO, 21, e));
    EXPECT_EQ(e.source, IO_SOURCE_ETHERCAT);
    // Port 21 is the first after the box's 20, so it is channel 1 of board 2. Channels count from
    // 1 within their board.
    EXPECT_EQ(e.board, 2);
    EXPECT_EQ(e.channel, 1);
    EXPECT_EQ(Dig_IO_Out(21, 1), 1);
    EXPECT_EQ(board->outWord(), 1u);
    // 20 + 16 makes 36 ports. Port 37 is the first that does not exist: the write returns 0 and
    // the read -1.
    EXPECT_EQ(Dig_IO_Out(37, 1), 0);
    EXPECT_EQ(Dig_IO_Read_Out(37), -1);

    // The box's start sequence follows the checkout by about a second: let it pass first, or
    // its packets land after the write's.
    ASSERT_TRUE(FakeExioBox::waitUntil([&] { return exioPackets(box.received()).size() >= 23; }, 5000));
    box.clearReceived();
    EXPECT_EQ(Dig_IO_Out(3, 1), 1);
    ASSERT_TRUE(box.waitReceived(11, 2000));
    // The last packet is checked for its code 50, the single output write. A late packet of the
    // start sequence would take this place.
    EXPECT_EQ(exioPackets(box.received()).back().first, 50);
    EXPECT_EQ(Dig_IO_Read_Out(3), 1);
    EXPECT_EQ(board->outWord(), 1u);  // the board's outputs untouched

    // Groups of 4: 1-5 on the box, 6-9 on the board, 10 none.
    int source = 0, b = 0, inBoard = 0;
    for (int g = 1; g <= 5; ++g) {
        ASSERT_TRUE(IO_Find_Group(IO_KIND_DO, 1, g, source, b, inBoard));
        EXPECT_EQ(source, IO_SOURCE_EXIO) << g;
        EXPECT_EQ(inBoard, g);
    }
    // The box has 20 / 4 = 5 groups, so group 6 is the first of the board. Its 16 outputs give
    // four more, up to group 9.
    ASSERT_TRUE(IO_Find_Group(IO_KIND_DO, 1, 6, source, b, inBoard));
    EXPECT_EQ(source, IO_SOURCE_ETHERCAT);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(inBoard, 1);
    ASSERT_TRUE(IO_Find_Group(IO_KIND_DO, 1, 9, source, b, inBoard));
    EXPECT_EQ(inBoard, 4);
    EXPECT_FALSE(IO_Find_Group(IO_KIND_DO, 1, 10, source, b, inBoard));
    EXPECT_EQ(Dig_IO_Group_Out(1, 6, 0xA), 1);
    EXPECT_EQ(board->outWord(), 0xAu);
    // Group 2 covers ports 5 to 8, and 0x5 sets the first and third of them, ports 5 and 7.
    EXPECT_EQ(Dig_IO_Group_Out(1, 2, 0x5), 1);
    EXPECT_EQ(Dig_IO_Read_Out(5), 1);
    EXPECT_EQ(Dig_IO_Read_Out(6), 0);
    int bits = 0;
    // The return value is the number of ports in the group, and the bits come back through the
    // argument.
    EXPECT_EQ(Dig_IO_Group_Read_Out(1, 2, bits), 4);
    EXPECT_EQ(bits, 0x5);

    // Analog ports 1-4 on the box; the batch reads of board 1 read the image.
    EXPECT_EQ(Ana_IO_Out(2, 2.5), 1);
    EXPECT_DOUBLE_EQ(Ana_IO_Read_Out(2), 2.5);
    std::vector<int> dout;
    EXPECT_EQ(Dig_IO_Read_BatchOut(1, dout), 20);
    std::vector<double> ao;
    EXPECT_EQ(Ana_IO_Read_BatchOut(1, ao), 4);
    // Port 2 counts from 1 and the batch list from 0, so its value is at index 1.
    EXPECT_DOUBLE_EQ(ao[1], 2.5);

    // The encoder is the box's counter 0; CAN never touches the board.
    exioImage().counter[0] = 1234;
    EXPECT_EQ(IO_Encoder_Read(), 1234);
}

TEST_F(ExioLayer, DisabledOrWithoutAnAddressTheBoxIsNotTried)
{
    // The address is still the one from SetUp, so only the switch can keep the box out. The
    // connection count proves that no attempt was made at all, not just that one failed.
    setExioEnabled(0);
    checkout({});
    EXPECT_FALSE(ioLayerState().exioPresent);
    EXPECT_EQ(box.connections(), 0);
    setExioEnabled(1);
    // The result of the first checkout is removed, so the second half tests the missing address
    // alone, with the box enabled again.
    resetIoLayer();
    StartupStatus::get().ioLayer.exioAddress.clear();
    checkout({});
    EXPECT_FALSE(ioLayerState().exioPresent);
    EXPECT_EQ(box.connections(), 0);
}

}  // namespace
