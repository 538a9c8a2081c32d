// The message channels: the framing of one read, the settings file and its checks, and a
// channel against a device on loopback whose texts become variables and positions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/config/json_file.h"
#include "jobs/controller.h"
#include "temp_dir.h"
#include "vision/msg_channel.h"
#include "vision/msg_param.h"
#include "vision/msg_protocol.h"
#include "wait_for.h"

namespace {

using VisionSpace::BrevantProtocol;
using VisionSpace::MsgFrameFormat;
using VisionSpace::SockParam;
using VisionSpace::TCPCommunication;

// Each frame is the text between header and terminator, closed with a separator, and the frames of
// one read are joined by ##. So xx@1,2,3!@4,5!yy gives 1,2,3,##4,5, and the bytes outside the
// frames are dropped.
TEST(MsgFraming, OneReadGivesItsFramesJoined)
{
    struct Row {
        const char* header;
        const char* separator;
        const char* terminator;
        // A std::string, since one row has a zero byte inside its text and a C string would end
        // there.
        std::string received;
        const char* delivered;
        bool reported;
    };
    // The rows fix these rules: a separator already at the end is not doubled, and a frame without
    // its terminator is dropped. With no terminator set, the next header or the end of the read
    // closes a frame. A terminator written as backslash escapes matches the real control bytes. A
    // stray header or terminator inside a frame stays in the text and is reported.
    const Row rows[] = {
        {"@", ",", "!", "xx@1,2,3!@4,5!yy", "1,2,3,##4,5,", false},
        {"@", ",", "!", "@10,20!", "10,20,", false},
        {"@", ",", "!", "@10,20,!", "10,20,", false},
        {"@", ",", "!", "@1!@2!@3!", "1,##2,##3,", false},
        {"@", ",", "!", "zz@7!zz", "7,", false},
        {"@", ",", "!", "@1,2", "", false},
        {"@", ",", "!", "@1,2!@3,4", "1,2,", false},
        {"@", ",", "!", "1,2,3!", "", false},
        {"@", ";;;", "!", "@12!", "12;;;", false},
        {"@", ",", "", "@1,2@3,4", "1,2,##3,4,", false},
        {"", ",", "!", "1,2!3,4!", "1,2,##3,4,", false},
        {"", ",", "", "1,2\n", "1,2,", false},
        {"@", ",", "\\r\\n", "@1\r\n@2\r\n", "1,##2,", false},
        {"", ",", "\\r\\n", "1,2\r\n3,4\r\n", "1,2,##\n3,4,", false},
        {"@", ",", "!", "@1,@2!", "1,@2,", true},
        {"", ",", "!", "!abc!", "!abc,", true},
        // A zero byte ends the text; what follows it is not read.
        {"@", ",", "!", std::string("@5!\0@6!", 7), "5,", false},
        {"@", ",", "!", std::string(5000, 'z'), "", false},
    };
    for (const Row& r : rows) {
        MsgFrameFormat format;
        format.frameHeader = r.header;
        format.separator = r.separator;
        format.terminator = r.terminator;
        // Framing needs no channel, so the owner is null. A new object per row keeps one row from
        // affecting the next.
        BrevantProtocol protocol(nullptr, format);
        bool reported = false;
        EXPECT_EQ(protocol.frame(r.received, r.received.size(), reported), r.delivered) << r.received;
        EXPECT_EQ(reported, r.reported) << r.received;
    }
}

// Gives each test a fresh settings file in a directory of its own.
class MsgSettings : public ::testing::Test {
protected:
    MsgSettings() : dir(true) { SockParam::createConfigFile(VisionSpace::MSG_FILE); }
    // Reads from disk at each call, so a test sees what was stored and not what an object holds in
    // memory.
    static Json::Value file()
    {
        Json::Value v;
        jsonutil::readJsonFile(VisionSpace::MSG_FILE, v);
        return v;
    }
    testsupport::TempDir dir;
};

TEST_F(MsgSettings, OneObjectPerChannelWhateverTheRobot)
{
    std::shared_ptr<SockParam> first = SockParam::getInstance(2, 4);
    ASSERT_TRUE(first);
    // Only the channel selects the object. The robot of the first call stays in it, so m_robot is
    // still 2 after the call with 0.
    EXPECT_EQ(SockParam::getInstance(0, 4), first);
    EXPECT_EQ(first->m_robot, 2);
    // Both indexes count from 0. Robot 4 and channel 9 are the first values out of range and give
    // null.
    EXPECT_FALSE(SockParam::getInstance(4, 0));
    EXPECT_FALSE(SockParam::getInstance(0, 9));
    const Json::Value f = file();
    EXPECT_EQ(f["version"].asString(), "1.0.3");
    EXPECT_EQ(f["commParm"][4]["client"]["port"].asInt(), 9000);
}

// setParam() takes a side whole or not at all: a single bad field must leave both the file and the
// object as they were.
TEST_F(MsgSettings, ASideIsCheckedWholeBeforeItIsStored)
{
    struct Row {
        const char* side;
        bool stored;
    };
    // The first row is valid and is stored. Each later one breaks one thing: the type or range of
    // the port, an incomplete address, an overlong header, a separator that is no text, an unknown
    // or missing number system, a bad allowed peer, or a side that is no object.
    const Row rows[] = {
        {R"({"ip":"127.0.0.1","port":9100,"frameHeader":"@","separator":",","terminator":"!","numberSystem":1})", true},
        {R"({"ip":"127.0.0.1","port":"abc","frameHeader":"@","separator":",","terminator":"!","numberSystem":0})",
         false},
        {R"({"ip":"127.0.0.1","port":0,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0})", false},
        {R"({"ip":"127.0.0.1","port":65536,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0})",
         false},
        {R"({"ip":"1.2.3","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0})", false},
        {R"({"ip":"127.0.0.1","port":9000,"frameHeader":"@@@@@@@@@@@@@@@@@","separator":",","terminator":"!","numberSystem":0})",
         false},
        {R"({"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":1,"terminator":"!","numberSystem":0})", false},
        {R"({"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":2})",
         false},
        {R"({"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!"})", false},
        {R"({"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0,"allowedPeer":"x"})",
         false},
        {R"([1,2])", false},
    };
    std::shared_ptr<SockParam> p = SockParam::getInstance(0, 6);
    ASSERT_TRUE(p);
    for (const Row& r : rows) {
        // Taken anew for each row, so a rejected row is compared with the file as the last
        // accepted one left it.
        const Json::Value before = file();
        Json::Value request;
        request["robot"] = 1;
        // The request counts from 1: craft 7 is the channel fetched with index 6, and robot 1 is
        // index 0.
        request["craft"] = 7;
        request["type"] = 1;
        Json::Reader().parse(r.side, request["client"]);
        EXPECT_EQ(p->setParam(request), r.stored) << r.side;
        if (!r.stored) {
            EXPECT_EQ(file(), before) << r.side;
        }
    }
    // Index 1 is the client side, like type 1 in the request. The values are still those of the
    // first row, so the ten rejected rows did not change the object either.
    EXPECT_EQ(p->m_endpoint[1].port, 9100);
    EXPECT_EQ(p->m_frame[1].numberSystem, 1);
    // A type that is not a number is refused, even with no side given.
    Json::Value typeText;
    typeText["type"] = "x";
    EXPECT_FALSE(p->setParam(typeText));
}

// A device the channel connects to; the test writes its bytes.
class Device {
public:
    // Listens at once, so a client can connect before accept() is called. The port stays 0 if a
    // step fails.
    Device()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 1) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~Device()
    {
        if (m_conn >= 0) ::close(m_conn);
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Blocks until a client connects, so the channel has to be opened first.
    bool accept()
    {
        m_conn = ::accept(m_listen, nullptr, nullptr);
        return m_conn >= 0;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a signal that
    // would end the test program.
    void send(const std::string& bytes) { (void)::send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void leave()
    {
        ::close(m_conn);
        // Marks the connection as closed, so the destructor does not close the same descriptor
        // twice.
        m_conn = -1;
    }

private:
    int m_listen = -1;
    int m_conn = -1;
    int m_port = 0;
};

// Runs real channels over loopback. In these tests m_linkState is 0 for a closed channel, 1 while
// it is connecting or listening, and 2 once connected. The channel changes it in the background,
// so tests poll for it.
class MsgChannel : public MsgSettings {
protected:
    // Channel 9 as a client of the device, with the number system given.
    std::shared_ptr<TCPCommunication> connect(Device& device, int numberSystem, const char* separator = ",")
    {
        std::shared_ptr<SockParam> p = SockParam::getInstance(0, 8);
        Json::Value request;
        request["type"] = 1;
        // A reference into the request, so the assignments below fill its client part.
        Json::Value& side = request["client"];
        side["ip"] = "127.0.0.1";
        side["port"] = device.port();
        side["frameHeader"] = "@";
        side["separator"] = separator;
        side["terminator"] = "!";
        side["numberSystem"] = numberSystem;
        EXPECT_TRUE(p && p->setParam(request));
        // This call counts robot and channel from 1, while SockParam counts from 0: (1, 9) here is
        // the channel whose settings were stored above under (0, 8).
        std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(1, 9);
        EXPECT_TRUE(c);
        if (!c) return nullptr;
        c->m_silent = true;
        // The device already listens, so the connection can be made before accept() picks it up.
        // In the other order accept() would block the test for good.
        EXPECT_TRUE(c->openConnection());
        EXPECT_TRUE(device.accept());
        EXPECT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() == 2; }, 10000));
        return c;
    }
    // Waits until the text matches exactly. That holds only if the bytes arrive in a read of their
    // own, because the received text is what one read's framing gave.
    static bool receives(TCPCommunication& c, Device& device, const std::string& bytes, const std::string& text)
    {
        device.send(bytes);
        return testsupport::waitFor([&] { return c.receivedText() == text; }, 5000);
    }
    // In the tests below, kind 2 goes with names starting GI and kind 3 with GD.
    static double global(int kind, int number)
    {
        return Controller::getInstance()->getGlobalVar(kind, number).toDouble();
    }
    // Runs before the base class is torn down, so the channel is gone before its directory is.
    ~MsgChannel() override { TCPCommunication::deleteInstance(9); }
};

TEST_F(MsgChannel, NumbersGoIntoConsecutiveGlobalVariables)
{
    Device device;
    auto c = connect(device, 0);
    ASSERT_TRUE(c);
    ASSERT_TRUE(receives(*c, device, "xx@12,-3.5!@4,5!yy", "12,-3.5,##4,5,"));
    VarName first("GD010");
    c->parseMsgToNum(first, 0);
    // Only the last frame is used: 4 and 5 go into variables 10 and 11, and the 12 and -3.5 of the
    // earlier frame are passed over.
    EXPECT_EQ(global(3, 10), 4.0);
    EXPECT_EQ(global(3, 11), 5.0);
    // Kept without the clear flag; taken with it.
    EXPECT_EQ(c->receivedText(), "12,-3.5,##4,5,");
    ASSERT_TRUE(receives(*c, device, "@1,a,,-.5,+1,1e3,7!", "1,a,,-.5,+1,1e3,7,"));
    c->parseMsgToNum(VarName("GD020"), 1);
    EXPECT_EQ(global(3, 20), 1.0);
    // Fields that are no plain decimal number are skipped without using up a variable: a, the
    // empty field, +1 and 1e3 drop out, so 1, -0.5 and 7 land in 20, 21 and 22.
    EXPECT_EQ(global(3, 21), -0.5);
    EXPECT_EQ(global(3, 22), 7.0);
    EXPECT_EQ(c->receivedText(), "");
    // Past number 999 nothing is stored.
    ASSERT_TRUE(receives(*c, device, "@1,2,3!", "1,2,3,"));
    // Three numbers starting at 998 fill 998 and 999; the third has no variable left.
    c->parseMsgToNum(VarName("GI998"), 1);
    EXPECT_EQ(global(2, 998), 1.0);
    EXPECT_EQ(global(2, 999), 2.0);

    // Garbage, a zero byte and a split frame: the channel keeps receiving.
    device.send(std::string(5000, '\x7f'));
    // The explicit length of 6 keeps the bytes after the zero; without it the string would end at
    // @8.
    device.send(std::string("@8\0,9!", 6));
    device.send("@1,2");
    // Sent again until a read of its own brings it (one read may hold the bytes before it).
    ASSERT_TRUE(testsupport::waitFor([&] { return receives(*c, device, "@3,4!", "3,4,"); }, 20000));

    // The device leaves: the link reads closed at once.
    device.leave();
    EXPECT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() != 2; }, 10000));
    c->closeConnection(false);
}

TEST_F(MsgChannel, HexadecimalNumbers)
{
    Device device;
    auto c = connect(device, 1);
    ASSERT_TRUE(c);
    // Number system 1 reads fields as hexadecimal with or without the prefix: 0x1F is 31 and ff is
    // 255. The prefix without digits and zz leave nothing but 0 in variable 102.
    ASSERT_TRUE(receives(*c, device, "@0x1F,ff,0x,zz!", "0x1F,ff,0x,zz,"));
    c->parseMsgToNum(VarName("GI100"), 1);
    EXPECT_EQ(global(2, 100), 31.0);
    EXPECT_EQ(global(2, 101), 255.0);
    EXPECT_EQ(global(2, 102), 0.0);
    c->closeConnection(false);
}

TEST_F(MsgChannel, PositionsAreCountedAndConverted)
{
    Device device;
    auto c = connect(device, 0);
    ASSERT_TRUE(c);
    struct Row {
        std::string frame;
        size_t records;
    };
    // A frame is a count followed by 14 numbers per record, the first two being the coordinate
    // type and the angle unit. A count that does not fit the fields, is no number or overflows
    // gives no record, and neither does one bad field.
    const Row rows[] = {
        {"@1,1,0,0,0,0,0,0,10,20,30,40,50,60,0!", 1},
        {"@1,0,1,0,0,0,0,0,3.141592653589793,0,0,0,0,0,0!", 1},
        {"@2,1,1,0!", 0},
        {"@x,1,1,0!", 0},
        {"@99999999999999999999,1!", 0},
        {"@1,1,0,0,0,0,0,0,1,2,3,nonsense,5,6,0!", 0},
    };
    std::vector<std::vector<std::array<double, 14>>> taken;
    for (const Row& r : rows) {
        device.send(r.frame);
        ASSERT_TRUE(testsupport::waitFor([&] { return !c->receivedText().empty(); }, 10000)) << r.frame;
        std::vector<std::array<double, 14>> out;
        // The return value and the size of the list must agree, for the refused frames too.
        EXPECT_EQ(c->parseMsgToPos(out), static_cast<int>(r.records)) << r.frame;
        EXPECT_EQ(out.size(), r.records) << r.frame;
        // Always taken.
        EXPECT_EQ(c->receivedText(), "");
        // Kept by row number, so taken[0] and taken[1] are the two valid frames checked below.
        taken.push_back(out);
    }
    // Coordinate type 1 in degrees: the angles to radians; type 0 in radians: to degrees.
    EXPECT_NEAR(taken[0][0][10], 40 * M_PI / 180, 1e-12);
    // Element 7 is a length for this coordinate type, so it passes through unconverted while the
    // angle in element 10 becomes radians.
    EXPECT_EQ(taken[0][0][7], 10.0);
    EXPECT_NEAR(taken[1][0][7], 180.0, 1e-9);
    c->closeConnection(false);
}

TEST_F(MsgChannel, ALostClientLinkRetriesSilentlyUntilClosed)
{
    // Held by pointer so the test can destroy it midway. That closes the listening socket as well,
    // so later attempts find nobody there.
    auto device = std::make_unique<Device>();
    auto c = connect(*device, 0);
    ASSERT_TRUE(c);
    // The device goes away for good: the channel keeps trying, opening.
    device.reset();
    ASSERT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() == 1; }, 10000));
    // Attempts fail in turn without ending it.
    EXPECT_FALSE(testsupport::waitFor([&] { return c->m_linkState.load() == 0; }, 1500));
    // A close while it tries is refused; the next failed attempt ends the channel.
    EXPECT_TRUE(testsupport::waitFor([&] { return !c->closeConnection(true) || c->m_linkState.load() == 0; }, 5000));
    // Polled because closeConnection() may have been refused while an attempt was running.
    EXPECT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() == 0; }, 10000));
    // Closed for good: no attempt follows.
    EXPECT_FALSE(testsupport::waitFor([&] { return c->m_linkState.load() != 0; }, 1500));
}

// The send has to run in a thread of its own, since it blocks until the close frees it.
TEST_F(MsgChannel, AStuckSendIsSeenAndTheCloseEndsIt)
{
    Device device;
    auto c = connect(device, 0);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isSendBusy());
    // The device reads nothing: a long text fills the buffers and the send blocks.
    std::thread sender([&] { c->sendMsg(std::string(64 << 20, 'x')); });
    EXPECT_TRUE(testsupport::waitFor([&] { return c->isSendBusy(); }, 10000));
    // Has to come before the join: the device never reads, so the sender would otherwise not
    // return and the join would wait forever.
    EXPECT_TRUE(c->closeConnection(true));
    sender.join();
    EXPECT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() == 0; }, 10000));
    EXPECT_FALSE(c->isSendBusy());
}

// Connects from the loopback address given to 127.0.0.1:port; the descriptor, -1 on failure.
int connectFrom(const char* source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(MsgChannel, AServerServesOnlyTheAllowedPeer)
{
    int port = 0;
    {
        // Used only to find a free port. It is destroyed at the end of the block, so the channel
        // can listen there itself.
        Device probe;
        port = probe.port();
    }
    std::shared_ptr<SockParam> p = SockParam::getInstance(0, 8);
    Json::Value request;
    // Type 0 is the server side, read from the server part of the request.
    request["type"] = 0;
    Json::Value& side = request["server"];
    side["ip"] = "127.0.0.1";
    side["port"] = port;
    side["frameHeader"] = "@";
    side["separator"] = ",";
    side["terminator"] = "!";
    side["numberSystem"] = 0;
    side["allowedPeer"] = "127.0.0.2";
    ASSERT_TRUE(p && p->setParam(request));
    std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(1, 9);
    ASSERT_TRUE(c);
    c->m_silent = true;
    c->openConnection();
    // Another address is turned away: its connection ends, the channel still listens.
    int other = -1;
    // Tried repeatedly, since the channel may not be listening yet when openConnection() returns.
    // A failed try gives -1 and leaves nothing open.
    ASSERT_TRUE(testsupport::waitFor([&] { return (other = connectFrom("127.0.0.1", port)) >= 0; }, 10000));
    char byte = 0;
    // A result of 0 means that the channel closed the connection in order, without sending
    // anything first.
    EXPECT_EQ(::recv(other, &byte, 1, 0), 0);
    ::close(other);
    EXPECT_EQ(c->m_linkState.load(), 1);
    // One try is enough here, as the connection before it showed that the channel is listening.
    const int allowed = connectFrom("127.0.0.2", port);
    ASSERT_GE(allowed, 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return c->m_linkState.load() == 2; }, 10000));
    (void)::send(allowed, "@5!", 3, MSG_NOSIGNAL);
    EXPECT_TRUE(testsupport::waitFor([&] { return c->receivedText() == "5,"; }, 10000));
    c->closeConnection(false);
    ::close(allowed);
}

}  // namespace
