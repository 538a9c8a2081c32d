// The press-line link on loopback: lines of two and three links number themselves, a silent
// or broken neighbour is dropped and reported, the server takes only the configured previous
// machine, and frames cut, joined, spoilt or malformed are handled without losing the link.
#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "foundation/io/cycle_buffer.h"
#include "pendant/cmd_data.h"
#include "press/punch_comm.h"
#include "wait_for.h"

namespace {

using press::PressLineEvent;
using press::PunchComm;
using testsupport::waitFor;

// Upper bound for waits that are expected to succeed; they return as soon as their condition
// holds, so a long bound costs time only on failure.
constexpr int kWaitMs = 8000;

// Gives the link a fixed robot number and line mode. The tests use mode 1 for the first machine, 2
// for a middle one, 3 for the last and 0 for a robot without a line.
class FakeOwner : public press::IPunchCommOwner {
public:
    FakeOwner(int robot, int mode) : m_robot(robot), m_mode(mode) {}
    int robotNumber() const override { return m_robot; }
    int lineMode() const override { return m_mode; }

private:
    int m_robot;
    int m_mode;
};

// A first port whose four robot ports are free now.
int freeBasePort()
{
    // Process id and time are mixed so that test processes running side by side try different
    // ports.
    std::mt19937 rng(static_cast<unsigned>(::getpid()) ^ static_cast<unsigned>(time(nullptr)));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + static_cast<int>(rng() % 30000);
        bool ok = true;
        for (int n = 1; n <= 4 && ok; ++n) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + n));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // Binding is enough to learn whether the port is free. The socket is closed at once
            // because the link has to bind the same port itself. With base 20000 the ports tried
            // are 20001 to 20004, one per robot number.
            ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
        }
        if (ok) return base;
    }
    // No real base is 0, so SetUp can tell this from a found one.
    return 0;
}

// One machine of a line: the owner, its link and the events the link delivered.
struct Machine {
    Machine(int robot, int mode, int base) : owner(robot, mode), comm(owner, base)
    {
        // The events are filled by the link while the test thread reads them, so both sides take
        // the mutex.
        comm.set_notify_callback([this](const PressLineEvent& e) {
            std::lock_guard<std::mutex> lock(m);
            events.push_back(e);
        });
        // Every machine shares the loopback address; only the port, base plus robot number, tells
        // them apart.
        comm.set_next_ip("127.0.0.1");
    }
    // The link is stopped while all members still exist. m and events are declared after comm and
    // so are destroyed before it, yet the callback uses both.
    ~Machine() { comm.stop_network_connect(); }
    bool hasEvent(int code, int a, int b)
    {
        std::lock_guard<std::mutex> lock(m);
        for (const PressLineEvent& e : events)
            if (e.code == code && e.a == a && e.b == b) return true;
        return false;
    }
    // Lets a test demand exactly one delivery, where hasEvent would also accept repeats.
    int count(int code)
    {
        std::lock_guard<std::mutex> lock(m);
        int n = 0;
        for (const PressLineEvent& e : events) n += e.code == code ? 1 : 0;
        return n;
    }
    FakeOwner owner;
    PunchComm comm;
    std::mutex m;
    std::vector<PressLineEvent> events;
};

// A hand-driven previous or next machine: raw frames in and out.
class RawPeer {
public:
    ~RawPeer()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Retries every 20 ms, since the link may not be listening yet, with a new socket for each try
    // because one whose connect failed cannot be relied on for another. True means only that TCP
    // connected; the link may still close the connection afterwards.
    bool connectTo(int port, int limitMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        do {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            ::close(m_fd);
            m_fd = -1;
            sleepMs(20);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // Packs with the same CmdData the link's frames use, but returns plain bytes so that a test
    // can cut, join or spoil them before sending. The length is passed along because a frame may
    // contain zero bytes.
    static std::string frame(uint16_t type, const std::string& data)
    {
        CmdData d;
        d.PackData(type, static_cast<uint16_t>(data.size()), data.data());
        return std::string(reinterpret_cast<const char*>(d.frame), static_cast<size_t>(d.frameLength));
    }
    void sendRaw(const std::string& bytes)
    {
        // With MSG_NOSIGNAL a connection closed by the link fails this assertion instead of ending
        // the test process with SIGPIPE.
        ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send(uint16_t type, const std::string& data) { sendRaw(frame(type, data)); }
    // Reads for up to limitMs; every frame kept; false when the peer closed.
    bool pump(int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            // The short poll keeps the deadline checked while nothing arrives.
            if (::poll(&p, 1, 10) != 1) continue;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            m_ring.write(buf, static_cast<int>(n));
            CmdData d;
            // One read may hold several frames or part of one. A result of 0 waits for more bytes,
            // a negative one tries again on what is left, and a positive one has filled d. An
            // incomplete frame stays in m_ring for the next pump.
            while (m_ring.getDataLen() > 9) {
                const int r = AnalysisData(d, m_ring, true);
                if (r == 0) break;
                if (r < 0) continue;
                frames.push_back({d.command, std::string(reinterpret_cast<const char*>(d.payload()), d.length)});
            }
        }
        return true;
    }
    // Waits for a frame of that type; its data.
    bool waitType(uint16_t type, std::string& data, int limitMs = kWaitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        size_t seen = 0;
        while (std::chrono::steady_clock::now() < end) {
            for (; seen < frames.size(); ++seen)
                if (frames[seen].first == type) {
                    data = frames[seen].second;
                    // Everything up to and including the match is removed, so frames of other
                    // types that came earlier are lost: with 1, 1, 2 queued, waiting for 2 empties
                    // the list.
                    frames.erase(frames.begin(), frames.begin() + static_cast<long>(seen) + 1);
                    return true;
                }
            if (!pump(20)) return false;
        }
        return false;
    }
    // Answers heartbeats while it waits.
    void answerHeartbeats(int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pump(20);
            for (const auto& f : frames)
                if (f.first == 1) send(1, "");
            // Clearing after each round keeps a heartbeat from being answered twice; frames of
            // other types are discarded with them.
            frames.clear();
        }
    }
    // Reads but never sends, so heartbeats arriving meanwhile stay unanswered. The silence test
    // depends on that.
    bool closedByPeer(int limitMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end)
            if (!pump(20)) return true;
        return false;
    }
    int fd() const { return m_fd; }
    // Type and data of the received frames, in order of arrival, until a reader removes them.
    std::vector<std::pair<uint16_t, std::string>> frames;

private:
    int m_fd = -1;
    CycleBuffer m_ring{65536};
};

Json::Value parseJson(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// The text of a type 2 frame, with which a machine tells its neighbour its own position in the
// line and its version.
std::string onlineId(int id, const std::string& ver)
{
    return R"({"param":{"id":)" + std::to_string(id) + R"(,"ver":")" + ver + R"("},"target":0})";
}

class PunchCommLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = freeBasePort();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with base 0.
        ASSERT_NE(base, 0);
    }
    int base = 0;
};

TEST_F(PunchCommLine, ThreeMachinesNumberThemselvesAndABreakIsReportedBothWays)
{
    Machine first(1, 1, base);
    Machine middle(2, 2, base);
    Machine last(3, 3, base);
    // The next robot's number selects the port to connect to: 2 means base + 2. The last machine
    // has no next one and gets none.
    first.comm.set_next_robot_num(2);
    middle.comm.set_next_robot_num(3);
    // Started from the far end, so each machine's successor has been started before it tries to
    // connect.
    last.comm.start_network_connect();
    middle.comm.start_network_connect();
    first.comm.start_network_connect();
    ASSERT_TRUE(waitFor([&] { return first.comm.get_online_normal() && middle.comm.get_online_normal(); }, kWaitMs));
    EXPECT_TRUE(last.comm.get_online_normal());
    EXPECT_EQ(first.comm.get_online_id(), 1);
    EXPECT_EQ(middle.comm.get_online_id(), 2);
    EXPECT_EQ(last.comm.get_online_id(), 3);
    for (Machine* m : {&first, &middle, &last}) {
        EXPECT_EQ(m->comm.get_online_sum(), 3);
        EXPECT_TRUE(m->comm.get_version_match());
    }

    // A line-wide order travels down, a stop-everything from the middle reaches both ends once.
    first.comm.order_online_first_run();
    EXPECT_TRUE(waitFor([&] { return middle.count(1) == 1 && last.count(1) == 1; }, kWaitMs));
    middle.comm.order_all_online_program_stop();
    EXPECT_TRUE(waitFor([&] { return first.count(4) == 1 && last.count(4) == 1; }, kWaitMs));
    // A neighbour signal goes one hop only.
    last.comm.send_in_interfere(0, 0);
    EXPECT_TRUE(waitFor([&] { return !middle.comm.nextInterfere(); }, kWaitMs));
    EXPECT_TRUE(first.comm.nextInterfere());

    // The middle machine's server side goes: both it and the last machine report (1, 2).
    first.comm.stop_network_connect();
    // Code 19 names the two positions on either side of the break. Machine 3 is not next to it and
    // still has to report 1 and 2, not its own connection.
    EXPECT_TRUE(waitFor([&] { return middle.hasEvent(19, 1, 2) && last.hasEvent(19, 1, 2); }, kWaitMs));
    EXPECT_FALSE(middle.comm.get_online_normal());
    EXPECT_FALSE(last.comm.get_online_normal());
    // Leaves time for a late or repeated stop to show up; the counts must still be the single one
    // from the order above.
    sleepMs(300);
    EXPECT_EQ(last.count(4), 1);
    EXPECT_EQ(first.count(4), 1);
}

TEST_F(PunchCommLine, TwoMachinesAndAVersionMismatch)
{
    Machine first(1, 1, base);
    // The last machine is scripted: it answers the numbering with another version.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(base + 2));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This socket stands in for robot 2, so it must be listening before the first machine starts
    // to connect.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    first.comm.set_next_robot_num(2);
    first.comm.start_network_connect();
    pollfd p{fd, POLLIN, 0};
    // Waiting with a limit before accept turns a link that never connects into a failure instead
    // of a hang.
    ASSERT_EQ(::poll(&p, 1, kWaitMs), 1);
    const int conn = ::accept(fd, nullptr, nullptr);
    ::close(fd);
    ASSERT_GE(conn, 0);
    CycleBuffer ring(65536);
    std::string data;
    // Skips frames of other types, such as heartbeats, and leaves the wanted frame's text in data.
    // 400 idle polls of 20 ms make 8 s, the same limit as kWaitMs.
    auto readFrame = [&](uint16_t type) {
        CmdData d;
        for (int k = 0; k < 400; ++k) {
            pollfd q{conn, POLLIN, 0};
            if (::poll(&q, 1, 20) == 1) {
                char buf[2048];
                const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
                if (n <= 0) return false;
                ring.write(buf, static_cast<int>(n));
            }
            while (ring.getDataLen() > 9) {
                const int r = AnalysisData(d, ring, true);
                if (r == 0) break;
                if (r > 0 && d.command == type) {
                    data.assign(reinterpret_cast<const char*>(d.payload()), d.length);
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(readFrame(2));
    const Json::Value hello = parseJson(data);
    EXPECT_EQ(hello["param"]["id"].asInt(), 1);
    EXPECT_EQ(hello["param"]["ver"].asString(), press::pressLineVersion());
    EXPECT_EQ(hello["target"].asInt(), 0);
    // The end mark with id 2 finishes the numbering, so the first machine must arrive at a line of
    // two.
    const std::string answer = RawPeer::frame(2, R"({"param":{"end":true,"id":2,"ver":"9.9.9"},"target":1})");
    ASSERT_EQ(::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
    EXPECT_TRUE(waitFor([&] { return first.comm.get_online_normal(); }, kWaitMs));
    EXPECT_EQ(first.comm.get_online_sum(), 2);
    // Another version does not keep the line from coming online; it clears the match flag and is
    // reported once, as event 18.
    EXPECT_FALSE(first.comm.get_version_match());
    EXPECT_TRUE(waitFor([&] { return first.count(18) == 1; }, kWaitMs));
    ::close(conn);
}

TEST_F(PunchCommLine, ASilentPreviousMachineIsDroppedAtTheFifthTickAndThePortListensAgain)
{
    Machine last(2, 3, base);
    last.comm.start_network_connect();
    RawPeer prev;
    ASSERT_TRUE(prev.connectTo(base + 2));
    // The scripted machine calls itself 1, so the link must take the next number, 2, and mark
    // itself as the end.
    prev.send(2, onlineId(1, press::pressLineVersion()));
    std::string data;
    ASSERT_TRUE(prev.waitType(2, data));
    EXPECT_EQ(parseJson(data)["param"]["end"].asBool(), true);
    EXPECT_EQ(parseJson(data)["param"]["id"].asInt(), 2);
    EXPECT_TRUE(last.comm.get_online_normal());
    // While it answers, the link holds.
    prev.answerHeartbeats(1500);
    // The 1500 ms of answering are longer than a silent neighbour is tolerated, so the link can
    // have survived only through the answers.
    EXPECT_TRUE(last.comm.serverConnected());
    // No second previous machine while one is connected: the server is not listening.
    // Silent from now: dropped after four unanswered heartbeats (1.0 to 1.25 s).
    const auto silentFrom = std::chrono::steady_clock::now();
    RawPeer second;
    // The 300 ms limit ends well before the silent machine is dropped, so the port cannot be
    // listening again yet.
    EXPECT_FALSE(second.connectTo(base + 2, 300));
    EXPECT_TRUE(prev.closedByPeer(3000));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentFrom).count();
    // The lower bound catches a drop that comes too early, after fewer missed heartbeats; it is a
    // little under 1.0 s to allow for timing.
    EXPECT_GE(ms, 900);
    EXPECT_TRUE(waitFor([&] { return last.hasEvent(19, 1, 2); }, kWaitMs));
    EXPECT_FALSE(last.comm.get_online_normal());
    RawPeer again;
    EXPECT_TRUE(again.connectTo(base + 2));
}

TEST_F(PunchCommLine, OnlyTheConfiguredPreviousMachineIsAccepted)
{
    Machine last(1, 3, base);
    last.comm.set_prev_ip("127.0.0.9");
    last.comm.start_network_connect();
    RawPeer stranger;
    // The connect itself succeeds because TCP completes it before the link looks at the address;
    // the refusal shows as a close.
    ASSERT_TRUE(stranger.connectTo(base + 1));
    EXPECT_TRUE(stranger.closedByPeer(kWaitMs));
    EXPECT_FALSE(last.comm.serverConnected());
    // The permitted address is changed while the link is stopped, and the new start must then
    // accept the same kind of connection it refused before.
    last.comm.stop_network_connect();
    last.comm.set_prev_ip("127.0.0.1");
    last.comm.start_network_connect();
    RawPeer prev;
    ASSERT_TRUE(prev.connectTo(base + 1));
    EXPECT_TRUE(waitFor([&] { return last.comm.serverConnected(); }, kWaitMs));
}

// Each case is sent to a numbered last machine, then a valid order proves the link alive and
// that nothing of the bad frame was kept.
TEST_F(PunchCommLine, BadFramesAreDroppedAndTheLinkStays)
{
    Machine last(1, 3, base);
    last.comm.start_network_connect();
    RawPeer prev;
    ASSERT_TRUE(prev.connectTo(base + 1));
    const std::string ver = press::pressLineVersion();
    std::string bigVer(10000, 'v');
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Several buffers of garbage: enough to resynchronise through many false frame heads, small
    // enough that an instrumented build parses it well inside the heartbeat time-out.
    std::string noise(1 << 16, '\0');
    // A fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& c : noise) c = static_cast<char>(rng() & 0xFF);
    std::string badCrc = RawPeer::frame(21, R"({"param":{"yield":7},"target":1})");
    // XOR with a nonzero value always changes the byte, so the check at the frame's end cannot
    // match by chance.
    badCrc.back() = static_cast<char>(badCrc.back() ^ 0x55);
    std::string zeroLength = RawPeer::frame(21, "");
    // The explicit size is needed because the bytes contain a zero that would end a C string. The
    // header announces 65535 bytes that never follow, and the link must not swallow the next order
    // while waiting for them.
    const std::string hugeLength("Nf\xff\xff\x00\x15", 6);
    // The first five cases break the framing itself. The others are correctly framed, so they pass
    // the frame parser and have to be rejected by their type or by the content of their text.
    const Case cases[] = {
        {"bad head", "Xy" + RawPeer::frame(21, R"({"param":{"yield":3},"target":1})").substr(2)},
        {"bad CRC", badCrc},
        {"length 0", zeroLength},
        {"length 65535", hugeLength},
        {"noise", noise},
        {"type 29", RawPeer::frame(29, R"({"target":1})")},
        {"type 65535", RawPeer::frame(65535, R"({"target":1})")},
        {"not an object", RawPeer::frame(21, R"([1,2,3])")},
        {"param a number", RawPeer::frame(21, R"({"param":5,"target":1})")},
        {"id a text", RawPeer::frame(2, R"({"param":{"id":"one","ver":")" + ver + R"("},"target":0})")},
        {"id 2^40", RawPeer::frame(2, R"({"param":{"id":1099511627776,"ver":")" + ver + R"("},"target":0})")},
        {"ver 10 kB", RawPeer::frame(2, R"({"param":{"id":1,"ver":")" + bigVer.substr(0, 9000) + R"("},"target":0})")},
        {"negative yield", RawPeer::frame(21, R"({"param":{"yield":-4},"target":1})")},
        {"speed 0", RawPeer::frame(26, R"({"param":{"speed":0},"target":1})")},
        {"speed 101", RawPeer::frame(26, R"({"param":{"speed":101},"target":1})")},
    };
    for (const Case& c : cases) {
        prev.sendRaw(c.bytes);
        // A valid order must still come through, and after the noise the frame starts clean.
        prev.send(21, R"({"param":{"yield":11},"target":1})");
        // No bad frame carries a yield of 11, so this event can only come from the valid order.
        EXPECT_TRUE(waitFor([&] { return last.hasEvent(8, 11, 0); }, kWaitMs)) << c.what;
        {
            // The block releases the mutex before the next hasEvent, which locks it again;
            // std::mutex must not be locked twice by one thread.
            std::lock_guard<std::mutex> lock(last.m);
            for (const PressLineEvent& e : last.events)
                EXPECT_TRUE(e.code == 8 && e.a == 11) << c.what << " left event " << e.code << "," << e.a;
            // Without this the next case would find the old yield of 11 and pass before its own
            // order arrived.
            last.events.clear();
        }
        // Whatever heartbeats came meanwhile are answered, so the link stays.
        for (const auto& f : prev.frames)
            if (f.first == 1) prev.send(1, "");
        // Sending does not read, so heartbeats waiting in the socket are fetched here and answered
        // before the list is cleared.
        prev.pump(10);
        for (const auto& f : prev.frames)
            if (f.first == 1) prev.send(1, "");
        prev.frames.clear();
        EXPECT_TRUE(last.comm.serverConnected()) << c.what;
    }
    // An empty text after a full one does not replay the earlier parameters: it is dropped.
    prev.send(21, "");
    prev.send(23, R"({"param":{"workpiece":5},"target":1})");
    EXPECT_TRUE(waitFor([&] { return last.hasEvent(10, 5, 0); }, kWaitMs));
    // Declared after last, so it is released before the Machine's destructor stops the link.
    std::lock_guard<std::mutex> lock(last.m);
    // The workpiece order alone may have left an event; a second one would mean the empty frame
    // was acted on.
    EXPECT_EQ(last.events.size(), 1u);
}

TEST_F(PunchCommLine, JoinedAndSplitFramesAreBothParsed)
{
    Machine last(1, 3, base);
    last.comm.start_network_connect();
    RawPeer prev;
    ASSERT_TRUE(prev.connectTo(base + 1));
    const std::string a = RawPeer::frame(21, R"({"param":{"yield":1},"target":0})");
    const std::string b = RawPeer::frame(21, R"({"param":{"yield":2},"target":0})");
    const std::string c = RawPeer::frame(21, R"({"param":{"yield":3},"target":0})");
    // Two whole frames and the first seven bytes of a third go out in one send, so the link has to
    // take both and keep the remainder.
    prev.sendRaw(a + b + c.substr(0, 7));
    EXPECT_TRUE(waitFor([&] { return last.hasEvent(8, 1, 0) && last.hasEvent(8, 2, 0); }, kWaitMs));
    // Gives an event wrongly raised from the partial frame time to appear before its absence is
    // checked.
    sleepMs(50);
    EXPECT_FALSE(last.hasEvent(8, 3, 0));
    prev.sendRaw(c.substr(7));
    EXPECT_TRUE(waitFor([&] { return last.hasEvent(8, 3, 0); }, kWaitMs));
}

TEST_F(PunchCommLine, StopAndStartAgainReusesTheLinkAndResetsTheOnlineState)
{
    Machine first(1, 1, base);
    Machine last(2, 3, base);
    first.comm.set_next_robot_num(2);
    last.comm.start_network_connect();
    first.comm.start_network_connect();
    ASSERT_TRUE(waitFor([&] { return first.comm.get_online_normal(); }, kWaitMs));
    first.comm.stop_network_connect();
    EXPECT_FALSE(first.comm.running());
    EXPECT_FALSE(first.comm.get_online_normal());
    // The version flag is true again after a stop, as for a link that has not yet compared
    // versions.
    EXPECT_TRUE(first.comm.get_version_match());
    first.comm.start_network_connect();
    // The last machine was never stopped, so this also needs its server to take the new connection
    // after losing the old one.
    EXPECT_TRUE(waitFor([&] { return first.comm.get_online_normal(); }, kWaitMs));
    // The sum is 2 again: the second numbering starts afresh and does not add to the first.
    EXPECT_EQ(first.comm.get_online_sum(), 2);
    // A mode-0 link starts no loop and stops at once.
    Machine alone(3, 0, base);
    alone.comm.start_network_connect();
    alone.comm.stop_network_connect();
    EXPECT_FALSE(alone.comm.running());
}

}  // namespace
