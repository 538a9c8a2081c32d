// The self-correcting laser sensor's link: its two frames byte by byte, the receiver that cuts
// whole replies out of what arrives, the small TCP client against a loopback listener, and the
// sensor object against a scripted sensor that answers or misbehaves.
#include <arpa/inet.h>
#include <json/value.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "foundation/config/json_file.h"
#include "seam/laser_search_hb.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"
#include "seam/tcp_client.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace {

using SeamSpace::HB_FROM_LASER_SIZE;
using SeamSpace::HB_TO_LASER_SIZE;

// Builds the value from single bytes, so the result does not depend on the host's byte order. Each
// byte is widened to uint32_t before the shift, because shifting a promoted int into the sign bit
// is not portable. Bytes 04 03 02 01 give 0x01020304, and FB FF FF FF give -5. The caller must
// have at + 3 inside the buffer.
int32_t hbIntAt(const uint8_t* bytes, size_t at)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
                                static_cast<uint32_t>(bytes[at + 2]) << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
}

float hbFloatAt(const uint8_t* bytes, size_t at)
{
    const auto u = static_cast<uint32_t>(hbIntAt(bytes, at));
    float f = 0;
    // Copies the bit pattern; a numeric cast would convert the integer, and reading it through a
    // float pointer would break the aliasing rules.
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// The offsets are checked with the readers above and not just by packing and unpacking again: a
// field misplaced the same way in both directions would survive a round trip.
TEST(HBFrames, EveryFieldLiesAtItsOffsetLittleEndianAndTheRestIsZero)
{
    SeamSpace::HBToLaser to;
    to.cmd = 21;
    // Each element differs, 1.5 to 6.5 and -10.25 to -15.25, so a swapped index or array shows.
    // These values are exact in a float, which is why EXPECT_EQ works on them below.
    for (int i = 0; i < 6; ++i) {
        to.fPosAct[i] = 1.5f + static_cast<float>(i);
        to.fBase[i] = -10.25f - static_cast<float>(i);
    }
    to.part = 4;
    to.task = -5;
    to.program = 3;
    to.point = 0x01020304;
    to.pointA = 7;
    to.pointB = 8;
    to.pointC = 9;
    // Not initialised, so the check for zeros from byte 80 on relies on packToLaser clearing the
    // tail itself.
    uint8_t out[HB_TO_LASER_SIZE];
    SeamSpace::packToLaser(to, out);
    // 0x01020304 goes out least significant byte first.
    EXPECT_EQ(out[64], 0x04);
    EXPECT_EQ(out[67], 0x01);
    const struct {
        size_t offset;
        int32_t value;
    } ints[] = {{0, 21}, {52, 4}, {56, -5}, {60, 3}, {64, 0x01020304}, {68, 7}, {72, 8}, {76, 9}};
    for (const auto& c : ints) EXPECT_EQ(hbIntAt(out, c.offset), c.value) << c.offset;
    // Six floats from 4 fill bytes 4 to 27 and six from 28 fill 28 to 51, so the integer at 52
    // follows without a gap.
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(hbFloatAt(out, 4 + 4 * i), to.fPosAct[i]) << i;
        EXPECT_EQ(hbFloatAt(out, 28 + 4 * i), to.fBase[i]) << i;
    }
    for (size_t i = 80; i < HB_TO_LASER_SIZE; ++i) EXPECT_EQ(out[i], 0) << i;
    const SeamSpace::HBToLaser back = SeamSpace::unpackToLaser(out);
    EXPECT_EQ(back.point, to.point);
    EXPECT_EQ(back.fBase[5], to.fBase[5]);

    SeamSpace::HBFromLaser from;
    from.cmd = 31;
    from.errid = -3;
    for (int i = 0; i < 6; ++i) {
        from.corrUCS[i] = 10.0f * static_cast<float>(i + 1);
        from.sensorTcp[i] = 0.5f * static_cast<float>(i + 1);
    }
    uint8_t reply[HB_FROM_LASER_SIZE];
    SeamSpace::packFromLaser(from, reply);
    EXPECT_EQ(hbIntAt(reply, 0), 31);
    // errid takes bytes 52 to 55, which makes 56 the first reserved byte overwritten below.
    EXPECT_EQ(hbIntAt(reply, 52), -3);
    EXPECT_EQ(hbFloatAt(reply, 4), 10.0f);
    // 28 + 20 is element 5 of sensorTcp: 0.5 * 6 = 3.
    EXPECT_EQ(hbFloatAt(reply, 28 + 20), 3.0f);
    // Reserved bytes of a reply are not read.
    std::memset(reply + 56, 0xAB, HB_FROM_LASER_SIZE - 56);
    const SeamSpace::HBFromLaser got = SeamSpace::unpackFromLaser(reply);
    EXPECT_EQ(got.cmd, 31);
    EXPECT_EQ(got.errid, -3);
    EXPECT_EQ(got.corrUCS[5], 60.0f);
    EXPECT_EQ(got.sensorTcp[0], 0.5f);
}

TEST(HBFrames, RepliesAreCutWholeHoweverTheyArrive)
{
    // Three replies back to back, 360 bytes at 120 each. Reply k carries cmd k and errid 100 * k,
    // so a lost, repeated or reordered one is noticed.
    std::vector<uint8_t> stream;
    for (int k = 1; k <= 3; ++k) {
        SeamSpace::HBFromLaser f;
        f.cmd = k;
        f.errid = 100 * k;
        uint8_t bytes[HB_FROM_LASER_SIZE];
        SeamSpace::packFromLaser(f, bytes);
        stream.insert(stream.end(), bytes, bytes + HB_FROM_LASER_SIZE);
    }
    struct Case {
        const char* name;
        // The sum must not exceed the 360 bytes of the stream, since the feeding loop does not
        // check it.
        std::vector<size_t> chunks;  // sizes the socket delivers, in order
        int whole;
        // Bytes still waiting for the rest of their reply: 120 + 120 + 119 = 359 makes two whole
        // replies and leaves 119.
        size_t left;
    };
    const Case cases[] = {
        {"one read a reply", {120, 120, 120}, 3, 0},          {"halves", {60, 60, 60, 60, 60, 60}, 3, 0},
        {"joined and split", {200, 100, 60}, 3, 0},           {"byte by byte", std::vector<size_t>(360, 1), 3, 0},
        {"the last one incomplete", {120, 120, 119}, 2, 119},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeamSpace::HBFrameCutter cutter;
        std::vector<SeamSpace::HBFromLaser> got;
        size_t at = 0;
        for (size_t n : c.chunks) {
            cutter.feed(stream.data() + at, n);
            at += n;
            // Drained after each chunk, as a chunk may complete a reply or just add to one. With
            // 200, 100, 60 the first chunk yields one reply and leaves 80, the second makes 180,
            // yields one and leaves 60, and the third completes the last.
            for (SeamSpace::HBFromLaser f; cutter.next(f);) got.push_back(f);
        }
        ASSERT_EQ(static_cast<int>(got.size()), c.whole);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].cmd, static_cast<int>(i) + 1);
            EXPECT_EQ(got[i].errid, 100 * (static_cast<int>(i) + 1));
        }
        EXPECT_EQ(cutter.pending(), c.left);
        cutter.drop();
        EXPECT_EQ(cutter.pending(), 0u);
    }
}

// A loopback listener of the test; port 0 lets the kernel choose.
class HBListener {
public:
    // A failing step returns early with m_port still 0, so a test has to check port() > 0 before
    // using the listener. getsockname must come after bind, as it overwrites the address with the
    // port the kernel chose.
    HBListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~HBListener() { ::close(m_fd); }
    int port() const { return m_port; }
    // Blocks until a client has connected. The returned descriptor belongs to the caller, who
    // closes it. The kernel completes a connect from the backlog, so one thread can connect first
    // and accept afterwards.
    int accept() const { return ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Two listeners run at once, so that it can be seen which of them a connection reaches after the
// endpoint was changed.
TEST(SensorTcpClient, ConnectSendReceiveAndCloseFollowTheConnectionState)
{
    HBListener server;
    HBListener other;
    ASSERT_GT(server.port(), 0);
    ASSERT_GT(other.port(), 0);
    SeamSpace::TcpClient client("127.0.0.1", server.port());
    EXPECT_FALSE(client.isConnected());
    uint8_t buf[16] = {};
    // Closed: nothing goes out and nothing comes in.
    EXPECT_EQ(client.send("x", 1), -1);
    EXPECT_EQ(client.recieve(buf, sizeof buf), -1);
    client.close();

    ASSERT_EQ(client.connect(), 0);
    EXPECT_TRUE(client.isConnected());
    const int peer = server.accept();
    ASSERT_GE(peer, 0);
    // Connecting while connected reports success and keeps the link: the hello below still arrives
    // at the peer accepted before.
    EXPECT_EQ(client.connect(), 0);
    // A new endpoint is for the next connect: the open connection stays with the first server.
    client.setAddress("127.0.0.1", other.port());
    EXPECT_EQ(client.send("hello", 5), 5);
    // Zero-filled and longer than the five bytes received, so the text is terminated for
    // EXPECT_STREQ.
    char got[8] = {};
    EXPECT_EQ(::recv(peer, got, sizeof got, 0), 5);
    EXPECT_STREQ(got, "hello");
    EXPECT_EQ(::send(peer, "abc", 3, 0), 3);
    // Returns the 3 bytes that are there and does not wait for the buffer of 16 to fill.
    EXPECT_EQ(client.recieve(buf, sizeof buf), 3);
    // The peer closes: the receive fails, the client still counts as connected until closed.
    ::close(peer);
    // The same -1 as on a client that was never connected, so the result alone does not tell the
    // two apart; isConnected() does.
    EXPECT_EQ(client.recieve(buf, sizeof buf), -1);
    EXPECT_TRUE(client.isConnected());
    client.close();
    EXPECT_FALSE(client.isConnected());
    client.close();
    EXPECT_EQ(client.send("x", 1), -1);

    // The next connect goes to the new endpoint.
    ASSERT_EQ(client.connect(), 0);
    // Accepting on the second listener is the proof: had the client gone back to the first server,
    // no connection would be waiting here.
    const int second = other.accept();
    EXPECT_GE(second, 0);
    client.close();
    ::close(second);

    // Nobody listens: the attempt fails and leaves the client closed.
    const int freePort = mbtest::freeTcpPort();
    client.setAddress("127.0.0.1", freePort);
    EXPECT_EQ(client.connect(), -1);
    EXPECT_FALSE(client.isConnected());
    // The port is one that has a listener, so the failure comes from the address text.
    client.setAddress("not an address", server.port());
    EXPECT_EQ(client.connect(), -1);
}

// The scripted sensor (tests/seam/peers/hb_sensor_peer.py) in MODE.
class HBPeer {
public:
    // Only starts the process. The script reports through the status file, so waitPort() has to
    // succeed before port() is used.
    HBPeer(const std::string& status, const std::string& mode, const std::string& corr = "10,0,0,0,0,0.5")
        : m_status(status)
    {
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/hb_sensor_peer.py", status, mode,
             corr, "1,2,3,0,0,90"},
            status + ".out");
    }
    ~HBPeer() { mbtest::stopProcess(m_pid); }
    int port() const
    {
        // Reads the file anew on each call and gives -1 until a line starting with "port " is
        // there. rfind with position 0 matches at the start of the line only, so "port 5020" gives
        // 5020.
        std::istringstream in(testsupport::readFile(m_status));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("port ", 0) == 0) return std::stoi(line.substr(5));
        return -1;
    }
    bool waitPort() const
    {
        return testsupport::waitFor([&] { return port() > 0; }, 30000);
    }
    // The "recv ..." lines, one per command received.
    std::vector<std::string> commands() const
    {
        // Keeps the order of the file, so index i is the i-th command. The list grows over
        // reconnects and is not reset by a new start.
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(m_status));
        for (std::string line; std::getline(in, line);)
            if (line.rfind("recv ", 0) == 0) out.push_back(line);
        return out;
    }

private:
    std::string m_status;
    pid_t m_pid = 0;
};

// Sensor settings numbers 1.. of robot 1 on the peers' ports, reply time-out timeLimit ms. The
// file is read once a process, into a cache: each sensor is also handed its settings the way the
// pendant sets them, or a test after another would run on the first one's.
void writeHBSettings(const std::vector<int>& ports, double timeLimitMs)
{
    Json::Value root;
    root["version"] = "1.0.8";
    // Settings are numbered from 1 in the file and in the request, objects from 0: i = 0 is key
    // "1", fileNum 1 and seamObject(0, 0).
    for (size_t i = 0; i < ports.size(); ++i) {
        Json::Value& l = root["robot1"][std::to_string(i + 1)]["laserParam"];
        l["vendor"] = "锐博视";
        l["ip"] = "127.0.0.1";
        l["port"] = ports[i];
        l["devid"] = 1;
        l["timePeriod"] = 50;
        l["timeLimit"] = timeLimitMs;
        l["scaleFactor"] = 0.1;
        l["responseTimeout"] = 0.3;
    }
    ::mkdir("craft", 0755);
    ::mkdir("craft/seamtrack", 0755);
    // A failing ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(testsupport::writeFile("craft/seamtrack/lasertrack.json", root.toStyledString()));
    for (size_t i = 0; i < ports.size(); ++i) {
        SeamSpace::LaserSensor* sensor = SeamSpace::seamObject<SeamSpace::LaserSensor>(0, static_cast<int>(i));
        ASSERT_NE(sensor, nullptr);
        Json::Value request;
        request["robot"] = 1;
        request["fileNum"] = static_cast<int>(i + 1);
        request["laserParam"] = root["robot1"][std::to_string(i + 1)]["laserParam"];
        sensor->setLaserParam(request);
        ASSERT_EQ(sensor->settings().port, ports[i]);
        ASSERT_EQ(sensor->settings().timeLimit, timeLimitMs);
    }
}

// Matches a whole field: the spaces on both sides keep "cmd=2" from being found in "cmd=21", and
// the one appended to the line lets the last field match. The first word of a line is not found,
// which here is "recv".
bool hasField(const std::string& line, const std::string& field)
{
    return (line + " ").find(" " + field + " ") != std::string::npos;
}

TEST(HBSensorLink, CommandsCarryTheirFieldsAndRepliesInPartsAreTakenWhole)
{
    // Declared before the peers and therefore destroyed after them, so the processes are stopped
    // first.
    testsupport::TempDir dir(true);
    HBPeer plain("plain.txt", "ok");
    HBPeer split("split.txt", "split");
    ASSERT_TRUE(plain.waitPort());
    ASSERT_TRUE(split.waitPort());
    writeHBSettings({plain.port(), split.port()}, 2000);
    const HBPeer* peers[] = {&plain, &split};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        SeamSpace::LaserSearchHB* hb = SeamSpace::laserSearchHBOf(0, n);
        ASSERT_NE(hb, nullptr);
        EXPECT_EQ(hb, SeamSpace::laserSearchHBOf(0, n));
        // Not yet connected: the commands that need the link refuse.
        EXPECT_EQ(hb->measure(1, 1, 1), -14);
        EXPECT_EQ(hb->correct(1, 2, 3), -14);
        EXPECT_EQ(hb->calibrate(1, 1, 1, 9), -14);
        ASSERT_EQ(hb->start(3, true), 0);
        EXPECT_TRUE(hb->isConnected());
        // 2000 ms of the settings.
        EXPECT_DOUBLE_EQ(hb->replyTimeout(), 2.0);
        EXPECT_EQ(hb->measure(2, 4, 5), 0);
        EXPECT_EQ(hb->correct(6, 7, 8), 0);
        EXPECT_EQ(hb->end(), 1);
        EXPECT_FALSE(hb->isConnected());
        // Three commands for start, measure and correct; end() closes the link without sending
        // one.
        const std::vector<std::string> sent = peers[n]->commands();
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_TRUE(hasField(sent[0], "cmd=1") && hasField(sent[0], "program=3")) << sent[0];
        EXPECT_TRUE(hasField(sent[1], "cmd=21") && hasField(sent[1], "point=2") && hasField(sent[1], "part=4") &&
                    hasField(sent[1], "task=5") && hasField(sent[1], "program=0"))
            << sent[1];
        EXPECT_TRUE(hasField(sent[2], "cmd=31") && hasField(sent[2], "a=6") && hasField(sent[2], "b=7") &&
                    hasField(sent[2], "c=8") && hasField(sent[2], "point=0"))
            << sent[2];

        // Without the correction mode a measure is 20 and a correction sends nothing.
        ASSERT_EQ(hb->start(1, false), 0);
        EXPECT_EQ(hb->measure(1, 1, 1), 0);
        EXPECT_EQ(hb->correct(1, 2, 3), 0);
        EXPECT_EQ(hb->end(), 1);
        const std::vector<std::string> again = peers[n]->commands();
        // The three from before plus a start and a measure. The correction returned 0 but added no
        // line, so index 4 is the measure.
        ASSERT_EQ(again.size(), 5u);
        EXPECT_TRUE(hasField(again[4], "cmd=20")) << again[4];
    }
}

// Must stay different from the real results in the table, which are 0, -10 and -15.
constexpr int HB_NOT_RUN = 99;

struct HBFaultCase {
    const char* mode;
    int startResult;
    int measureResult;  // HB_NOT_RUN: no measure
    // The link is closed by itself afterwards.
    bool closes;
    int restartResult;  // a start after the close; HB_NOT_RUN: none
};

TEST(HBSensorLink, ASensorThatDoesNotAnswerProperlyFailsTheCommandWithinItsTimeLimit)
{
    testsupport::TempDir dir(true);
    // The start is a peer's first command and the measure its second. With silence@2 the start
    // succeeds and the measure fails; with silence#2 only one reply is missing, so the resend
    // succeeds. In the garbage, mismatch and error rows the measure gives -10 and not -14, because
    // the link stays open after the failed start.
    const HBFaultCase cases[] = {
        {"silence", -15, HB_NOT_RUN, true, -15},
        {"garbage", -15, -10, false, HB_NOT_RUN},
        {"mismatch", -15, -10, false, HB_NOT_RUN},
        {"error", -15, -10, false, HB_NOT_RUN},
        {"nan", 0, 0, false, HB_NOT_RUN},
        {"disconnect", -15, HB_NOT_RUN, true, HB_NOT_RUN},
        {"silence@2", 0, -10, true, HB_NOT_RUN},
        // One reply lost: the resend within the time limit gets the answer.
        {"silence#2", 0, 0, false, HB_NOT_RUN},
        // The sensor drops the link; the next start connects again with new tasks.
        {"disconnect#2", 0, -10, true, 0},
    };
    // Held by pointer because the destructor of HBPeer stops its process: a growing vector of
    // plain objects would copy them and destroy the originals, killing peers still in use.
    std::vector<std::unique_ptr<HBPeer>> peers;
    std::vector<int> ports;
    for (const HBFaultCase& c : cases) {
        // The size before the push numbers the status files, fault0.txt onwards, so that no two
        // peers share one.
        peers.push_back(std::make_unique<HBPeer>(std::string("fault") + std::to_string(peers.size()) + ".txt", c.mode));
        ASSERT_TRUE(peers.back()->waitPort());
        ports.push_back(peers.back()->port());
    }
    writeHBSettings(ports, 300);
    for (size_t i = 0; i < peers.size(); ++i) {
        const HBFaultCase& c = cases[i];
        SCOPED_TRACE(c.mode);
        SeamSpace::LaserSearchHB* hb = SeamSpace::laserSearchHBOf(0, static_cast<int>(i));
        ASSERT_NE(hb, nullptr);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(hb->start(1, true), c.startResult);
        // 300 ms as seconds, not 300 s.
        EXPECT_DOUBLE_EQ(hb->replyTimeout(), 0.3);
        // A wide bound for slow machines that still catches a limit of 300 taken as seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        if (c.measureResult != HB_NOT_RUN) {
            EXPECT_EQ(hb->measure(1, 1, 1), c.measureResult);
        }
        if (c.closes) {
            EXPECT_TRUE(testsupport::waitFor([&] { return !hb->isConnected(); }, 30000));
            // Once closed, the answer is -14 for no link, no longer the -10 of a failed measure.
            EXPECT_EQ(hb->measure(1, 1, 1), -14);
        }
        if (c.restartResult != HB_NOT_RUN) {
            EXPECT_EQ(hb->start(1, true), c.restartResult);
            if (c.restartResult == 0) {
                EXPECT_EQ(hb->measure(1, 1, 1), 0);
            }
        }
        // end() gives 1 even when the link has already closed by itself, as in the disconnect row.
        EXPECT_EQ(hb->end(), 1);
        EXPECT_FALSE(hb->isConnected());
    }
    // A non-finite corrected frame is refused: the correction times out.
    SeamSpace::LaserSearchHB* nan = SeamSpace::laserSearchHBOf(0, 4);
    // Index 4 is the position of the nan row in the table, so a row inserted before it would shift
    // this. The start and measure of that row succeed; only the correction fails.
    ASSERT_EQ(nan->start(1, true), 0);
    EXPECT_EQ(nan->correct(1, 2, 3), -15);
    EXPECT_EQ(nan->end(), 1);
}

}  // namespace
