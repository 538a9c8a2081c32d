// The command-line pendant against peers of its own on loopback: it frames requests as the
// link expects them, prints the replies as JSON lines, and ends every failure (refused
// connection, silence, a closed link, a malformed or refused reply) with one line on
// standard error and status 1, within its time-out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../pendant/frame_bytes.h"
#include "pendant_tool.h"

namespace {

using pendanttest::Bytes;
using pendanttest::frameBytes;

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A listener on a free loopback port that serves one connection with a behaviour.
class Peer {
public:
    using Behaviour = std::function<void(int fd, std::string& received)>;

    explicit Peer(Behaviour behaviour)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_listen, 1) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, behaviour] {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20000) != 1) return;
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            behaviour(fd, m_received);
            ::close(fd);
        });
    }
    ~Peer()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return m_port; }
    // What the client sent; valid once the peer has finished (after join in the destructor
    // or once the client has ended and the behaviour has returned).
    std::string received()
    {
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_received;
};

// Reads what arrives until the client closes or 15 s pass.
void readAll(int fd, std::string& received)
{
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 15000) == 1) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        received.append(buf, static_cast<size_t>(n));
    }
}

void sendText(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

// Sends bytes once the first request has arrived, then reads on.
Peer::Behaviour answerWith(const std::string& bytes)
{
    return [bytes](int fd, std::string& received) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) received.append(buf, static_cast<size_t>(n));
        sendText(fd, bytes);
        readAll(fd, received);
    };
}

int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                       ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    if (s >= 0) ::close(s);
    // Nothing listens on a port that was just bound and closed again.
    return bound ? ntohs(addr.sin_port) : 1;
}

std::vector<std::string> clientArgs(int port, const std::vector<std::string>& actions)
{
    std::vector<std::string> args{"--port", std::to_string(port), "--timeout", "1", "--connect-timeout", "1"};
    args.insert(args.end(), actions.begin(), actions.end());
    return args;
}

void expectOneLineFailure(const pendanttool::Result& r, const std::string& says)
{
    EXPECT_FALSE(r.timedOut) << "the client hung";
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(PendantTool, ARefusedConnectionIsOneLineAndStatusOne)
{
    const auto started = std::chrono::steady_clock::now();
    const pendanttool::Result r = pendanttool::run(clientArgs(freePort(), {"status"}), 20000);
    expectOneLineFailure(r, "connection refused");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // A host name that is no text is not even looked up.
    std::vector<std::string> args = clientArgs(freePort(), {"status"});
    args.insert(args.begin(), {"--host", "\xff"});
    expectOneLineFailure(pendanttool::run(args, 20000), "not a host name");
}

struct BadPeerCase {
    const char* name;
    std::function<std::string()> reply;  // sent after the first request; empty: nothing
    bool closeAtOnce;
    const char* says;
};

void PrintTo(const BadPeerCase& c, std::ostream* os) { *os << c.name; }

class PendantToolBadPeer : public ::testing::TestWithParam<BadPeerCase> {};

TEST_P(PendantToolBadPeer, EndsWithOneLineWithinItsTimeOut)
{
    const BadPeerCase& c = GetParam();
    Peer peer(c.closeAtOnce ? Peer::Behaviour([](int, std::string&) {}) : answerWith(c.reply()));
    ASSERT_GT(peer.port(), 0);
    const auto started = std::chrono::steady_clock::now();
    const pendanttool::Result r = pendanttool::run(clientArgs(peer.port(), {"status"}), 20000);
    expectOneLineFailure(r, c.says);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

const BadPeerCase kBadPeers[] = {
    {"Silence", [] { return std::string(); }, false, "no servo state within 1.0 s"},
    {"ClosedAtOnce", nullptr, true, "connection closed by the controller"},
    {"Garbage", [] { return std::string("HTTP/1.1 400 Bad Request\r\n\r\n"); }, false, "bad frame head"},
    {"BadCrc",
     [] {
         Bytes f = frameBytes(0x2003, "{\"robot\":1,\"status\":0}\n");
         f.back() ^= 0xFF;
         return text(f);
     },
     false, "CRC mismatch in frame 0x2003"},
    {"NoJson", [] { return text(frameBytes(0x2003, "robot=1")); }, false, "frame 0x2003 carries no JSON"},
    {"Refusal",
     [] {
         return text(frameBytes(
             0x2b03,
             R"({"code":25524,"data":"Command [0x2002]Param error","kind":2,"param":[8194,8194,2],"robot":0})"));
     },
     false, "the controller refused 0x2002: Command [0x2002]Param error"},
};

INSTANTIATE_TEST_SUITE_P(Peers, PendantToolBadPeer, ::testing::ValuesIn(kBadPeers),
                         [](const ::testing::TestParamInfo<BadPeerCase>& info) {
                             return std::string(info.param.name);
                         });

// A peer that answers the three status queries as the controller does; the client's bytes
// are checked against frames built from the wire layout with zlib's CRC.
TEST(PendantTool, StatusSendsFramedQueriesAndPrintsEachReplyAsAJsonLine)
{
    const std::string queries[] = {text(frameBytes(0x2002, "{\"robot\":1}\n")), text(frameBytes(0x2102, "")),
                                   text(frameBytes(0x2602, "{\"robot\":1}\n"))};
    const std::string replies[] = {text(frameBytes(0x2003, "{\"robot\":1,\"status\":1}\n")),
                                   text(frameBytes(0x2103, "{\"mode\":0}\n")),
                                   text(frameBytes(0x2603, "{\"robot\":1,\"speed\":10}\n"))};
    Peer peer([&](int fd, std::string& received) {
        // An unsolicited message first, as the controller sends on connection.
        sendText(fd, text(frameBytes(0x2b05, R"({"code":8193,"data":"伺服已连接","kind":0,"robot":0})")));
        for (int i = 0; i < 3; ++i) {
            const size_t want = received.size() + queries[i].size();
            char buf[4096];
            pollfd p{fd, POLLIN, 0};
            while (received.size() < want && ::poll(&p, 1, 5000) == 1) {
                const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - received.size()), 0);
                if (n <= 0) return;
                received.append(buf, static_cast<size_t>(n));
            }
            sendText(fd, replies[i]);
        }
        readAll(fd, received);
    });
    const pendanttool::Result r = pendanttool::run(clientArgs(peer.port(), {"status"}), 20000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(peer.received(), queries[0] + queries[1] + queries[2]);
    const std::vector<Json::Value> frames = r.frames();
    ASSERT_EQ(frames.size(), 4u) << r.out;
    EXPECT_EQ(frames[0]["code"].asString(), "0x2b05");
    EXPECT_EQ(frames[0]["data"]["data"].asString(), "伺服已连接");
    EXPECT_EQ(frames[1]["code"].asString(), "0x2003");
    EXPECT_EQ(frames[1]["data"]["status"].asInt(), 1);
    EXPECT_EQ(frames[2]["data"]["mode"].asInt(), 0);
    EXPECT_EQ(frames[3]["data"]["speed"].asInt(), 10);
}

// A standard output that takes no line: closed before the start (nothing is asked of the
// controller then) or a full disk at the first reply.
TEST(PendantTool, AClosedOrFullStandardOutputIsOneLineAndStatusOne)
{
    const pendanttool::Result closed =
        pendanttool::run(clientArgs(freePort(), {"status"}), 20000, pendanttool::Output::Closed);
    expectOneLineFailure(closed, "standard output closed");
    EXPECT_EQ(closed.err.find("Traceback"), std::string::npos) << closed.err;

    Peer peer(answerWith(text(frameBytes(0x2003, "{\"robot\":1,\"status\":1}\n"))));
    ASSERT_GT(peer.port(), 0);
    const pendanttool::Result full =
        pendanttool::run(clientArgs(peer.port(), {"status"}), 20000, pendanttool::Output::Full);
    expectOneLineFailure(full, "standard output closed (No space left on device)");
    EXPECT_EQ(full.err.find("Traceback"), std::string::npos) << full.err;
}

// A bad command line: one line and status 2, whatever is wrong with it (a code or a payload
// that no frame holds, a time no socket takes, a port that is none).
TEST(PendantTool, ABadCommandLineIsRefusedBeforeConnecting)
{
    for (const std::vector<std::string>& actions : std::vector<std::vector<std::string>>{
             {"fly"},
             {"jog", "7", "1"},
             {"jog", "1"},
             {"watch", "-1"},
             {"raw", "0x2002", "{bad"},
             {"raw", "0x10000", "{}"},
             {"raw", "-1", "{}"},
             {"raw", "0x2002", "\"" + std::string(70000, 'x') + "\""},
             {"jog", "1", "inf"},
             {"watch", "nan"},
             {"--timeout", "inf", "status"},
             {"--connect-timeout", "1e300", "status"},
             {"--port", "70000", "status"},
             {"--file-port", "0", "status"},
             // Bytes that are no UTF-8 text, in a name or a payload.
             {"new", "\xff"},
             {"start", "A\xff"},
             {"raw", "0x2002", "\"\xff\""},
         }) {
        SCOPED_TRACE(actions[0] + " " + (actions.size() > 1 ? actions[1].substr(0, 20) : ""));
        const pendanttool::Result r = pendanttool::run(clientArgs(freePort(), actions), 20000);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
    }
}

// A job name that the controller's job list leaves out (a leading digit or ".") could not be
// told from a new job, and new or replace would empty the job of that name; one longer than a
// file name holds is told as such. Refused before anything is sent.
TEST(PendantTool, AJobNameTheControllerWouldNotListIsRefusedBeforeConnecting)
{
    struct Case {
        std::vector<std::string> actions;
        const char* says;
    };
    const Case cases[] = {
        {{"new", "1JOB"}, "begins with '1'"},
        {{"replace", "1JOB"}, "begins with '1'"},
        {{"open", "9NEW"}, "begins with '9'"},
        {{"new", ".hidden"}, "begins with '.'"},
        {{"open", ""}, "job name is empty"},
        {{"teach", "servo-on", "new", "PICK", "new", "0X"}, "begins with '0'"},
        {{"new", std::string(300, 'A')}, "job name too long: 300 bytes, at most 251"},
        // 126 two-byte letters: 252 bytes.
        {{"replace",
          [] {
              std::string s;
              for (int i = 0; i < 126; ++i) s += "é";
              return s;
          }()},
         "job name too long: 252 bytes, at most 251"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions[0] + " " + c.actions.back().substr(0, 12));
        // A port nothing listens on: a client that tried to connect would say so instead.
        expectOneLineFailure(pendanttool::run(clientArgs(freePort(), c.actions), 20000), c.says);
    }
}

}  // namespace
