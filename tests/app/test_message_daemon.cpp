// The text message channels of the running sample cell: craft/msg_comm/msg_comm.json on first
// use, the pendant's settings, open and close codes, and jobs exchanging framed text with a
// scripted device on loopback.
#include <arpa/inet.h>
#include <json/value.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "camera_peer_process.h"
#include "pendant_tool.h"
#include "sample_cell_daemon.h"
#include "source_paths.h"
#include "vision_cell_daemon.h"

namespace {

using daemontest::compact;
using daemontest::parse;
using daemontest::readJson;
using daemontest::VisionCellPendantTest;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr int kMsgRefused = 0x63b4;
constexpr int kMsgWaitMs = 20000;

// Out of the ephemeral range, so that no client connection holds it when the channel binds it.
int unusedLoopbackPort() { return mbtest::freeTcpPort(); }

// tests/support/msg_peer.py as a child process in its own folder.
class MsgPeer {
public:
    MsgPeer(const std::string& folder, Json::Value settings) : m_folder(folder)
    {
        ::mkdir(folder.c_str(), 0755);
        settings["folder"] = folder;
        settings["portFile"] = folder + "/peer.port";
        settings["logFile"] = folder + "/peer.log";
        settings["stopFile"] = folder + "/peer.stop";
        const std::string json = compact(settings);
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/support/msg_peer.py";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("python3", "python3", script.c_str(), json.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~MsgPeer()
    {
        testsupport::writeFile(m_folder + "/peer.stop", "");
        for (int i = 0; i < 250; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    MsgPeer(const MsgPeer&) = delete;
    MsgPeer& operator=(const MsgPeer&) = delete;

    int port()
    {
        daemontest::waitFor([&] { return testsupport::fileExists(m_folder + "/peer.port"); }, kMsgWaitMs);
        const std::string text = testsupport::readFile(m_folder + "/peer.port");
        return text.empty() ? 0 : std::stoi(text);
    }
    // The bytes go out in one write once a connection is there.
    void send(const std::string& bytes)
    {
        testsupport::writeFile(m_folder + "/send" + std::to_string(++m_sent) + ".tmp", bytes);
        ::rename((m_folder + "/send" + std::to_string(m_sent) + ".tmp").c_str(),
                 (m_folder + "/send" + std::to_string(m_sent)).c_str());
    }
    void leave() { testsupport::writeFile(m_folder + "/leave", ""); }
    bool sent() const
    {
        for (int n = 1; n <= m_sent; ++n)
            if (testsupport::fileExists(m_folder + "/send" + std::to_string(n))) return false;
        return true;
    }
    std::string received() const
    {
        std::string out;
        const std::string text = testsupport::readFile(m_folder + "/peer.log");
        size_t at = 0;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            out += parse(text.substr(at, nl - at))["text"].asString();
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return out;
    }

private:
    std::string m_folder;
    pid_t m_pid = -1;
    int m_sent = 0;
};

class MessageDaemon : public VisionCellPendantTest {
protected:
    // Waits for a message after mark (whatever its kind's frame).
    bool waitMessage(size_t mark, int code, const std::string& text)
    {
        return daemontest::waitFor([&] { return hasMessage(framesFrom(mark), code, text); }, kMsgWaitMs);
    }
    std::vector<Frame> framesFrom(size_t mark)
    {
        const std::vector<Frame> all = pendant.frames();
        return std::vector<Frame>(all.begin() + static_cast<long>(std::min(mark, all.size())), all.end());
    }
    Json::Value file()
    {
        Json::Value v;
        readJson(path("craft/msg_comm/msg_comm.json"), v);
        return v;
    }
    static std::string side(const std::string& ip, int port, const std::string& extra = "")
    {
        return R"({"ip":")" + ip + R"(","port":)" + std::to_string(port) +
               R"(,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0)" + extra + "}";
    }
    // Channel craft of robot 1 as a client of 127.0.0.1:port (or a server on it, whose device
    // address is then 127.0.0.1 too).
    void setChannel(int craft, int type, int port, const std::string& extra = "")
    {
        if (type == 0) setChannel(craft, 1, port);
        const std::string request = R"({"robot":1,"craft":)" + std::to_string(craft) + R"(,"type":)" +
                                    std::to_string(type) + (type == 0 ? R"(,"server":)" : R"(,"client":)") +
                                    side("127.0.0.1", port, extra) + "}";
        EXPECT_FALSE(reply(send(0x4180, request), 0x4182).isNull()) << request;
    }
    Json::Value variable(const std::string& name, int type)
    {
        return reply(send(0x560b, R"({"varName":")" + name + R"(","varType":)" + std::to_string(type) + "}"), 0x560c);
    }
    void runModeServoOn()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kMsgWaitMs));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    }
    // Runs the job in run mode with the servo on, to its end.
    void runJob(const std::string& name)
    {
        runModeServoOn();
        if (HasFatalFailure()) return;
        // A start while the last run is still ending is refused.
        waitForJobsEnded();
        const size_t mark = pendant.count();
        ASSERT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    }
    // Runs the job to its end again and again until done() holds (false once the wait runs
    // out): what a peer sent is in the daemon's socket once the peer has sent it, but its
    // receive task takes it from there when it next runs, and nothing tells when that was.
    bool runJobUntil(const std::string& name, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMsgWaitMs);
        for (;;) {
            runJob(name);
            if (HasFatalFailure()) return false;
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
        }
    }
    bool linkUp(int craft)
    {
        return reply(send(0x4181, R"({"robot":1,"craft":)" + std::to_string(craft) + R"(,"type":2})"),
                     0x4182)["netState"]
            .asBool();
    }
};

TEST_F(MessageDaemon, FirstUseWritesTheDefaultFileAndTheSettingsAreCheckedBeforeTheyAreStored)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path("etc/network") + "'").c_str()), 0);
    ASSERT_TRUE(testsupport::writeFile(path("etc/network/interfaces"),
                                       "auto lo\niface lo inet loopback\n"
                                       "auto eth0\niface eth0 inet static\n    address 10.1.0.1\n"
                                       "auto eth1\niface eth1 inet static\n    address 10.1.0.2\n"
                                       "auto eth2\niface eth2 inet static\n    address 10.1.0.3\n"));
    start();
    std::vector<Frame> frames = send(0x4181, R"({"robot":1,"craft":1,"type":2})");
    const Json::Value shown = reply(frames, 0x4182);
    EXPECT_EQ(shown["type"].asInt(), 1) << compact(shown);
    EXPECT_EQ(shown["client"]["port"].asInt(), 9000);
    EXPECT_EQ(shown["client"]["frameHeader"].asString(), "@");
    EXPECT_EQ(shown["client"]["separator"].asString(), ",");
    EXPECT_EQ(shown["client"]["terminator"].asString(), "!");
    EXPECT_FALSE(shown["netState"].asBool());
    EXPECT_TRUE(hasMessage(frames, 0x4001, "网络通讯"));
    const Json::Value f = file();
    EXPECT_EQ(f["version"].asString(), "1.0.3");
    ASSERT_EQ(f["commParm"].size(), 9u);
    for (Json::ArrayIndex k = 0; k < 9; ++k) {
        EXPECT_EQ(f["commParm"][k]["vendor"].asString(), "brevant");
        EXPECT_EQ(f["commParm"][k]["type"].asInt(), 1);
        EXPECT_EQ(f["commParm"][k]["server"]["port"].asInt(), 9001);
        EXPECT_EQ(f["commParm"][k]["server"]["ip"].asString(), "10.1.0.1");
        EXPECT_EQ(f["commParm"][k]["client"]["numberSystem"].asInt(), 0);
    }

    // Refused before anything is written.
    const std::string longText(1000, 'h');
    const char* const bad[] = {
        R"({"robot":1,"craft":1,"type":1,"client":{"ip":"127.0.0.1","port":"abc","frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})",
        R"({"robot":1,"craft":1,"type":1,"client":{"ip":"127.0.0.1","port":70000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})",
        R"({"robot":1,"craft":1,"type":1,"client":{"ip":"1.2.3","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})",
        R"({"robot":1,"craft":1,"type":"x","client":{"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})",
        R"({"robot":1,"craft":1,"type":0,"server":[1,2]})",
        R"({"robot":1,"craft":1,"type":1,"client":{"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":2}})",
        R"({"robot":1,"craft":0,"type":1,"client":{"ip":"127.0.0.1","port":9000,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})",
        R"({"robot":1,"craft":10,"type":2})",
        R"({"robot":5,"craft":1,"type":2})",
    };
    for (const char* request : bad) {
        frames = send(std::string(request).find("\"type\":2") != std::string::npos ? 0x4181 : 0x4180, request);
        EXPECT_TRUE(hasMessage(frames, kMsgRefused)) << request;
        EXPECT_TRUE(reply(frames, 0x4182).isNull()) << request;
    }
    frames =
        send(0x4180, std::string(R"({"robot":1,"craft":1,"type":1,"client":{"ip":"127.0.0.1","port":9000,)") +
                         R"("frameHeader":")" + longText + R"(","separator":",","terminator":"!","numberSystem":0}})");
    EXPECT_TRUE(hasMessage(frames, kMsgRefused));
    EXPECT_EQ(file(), f);
    // Open and close of a channel that does not exist do nothing.
    for (const char* request : {R"({"robot":5,"craft":1})", R"({"robot":1,"craft":10})"}) {
        EXPECT_FALSE(hasMessage(send(0x4183, request), 0x434A)) << request;
        EXPECT_FALSE(hasMessage(send(0x4184, request), 0x434A)) << request;
    }

    // One side of one channel changes; the vendor is forced, unknown keys are dropped.
    frames = send(0x4180, R"({"robot":1,"craft":4,"type":0,"vendor":"other","server":)" +
                              side("10.1.0.2", 9100, R"(,"extra":1)") + "}");
    const Json::Value stored = reply(frames, 0x4182);
    EXPECT_EQ(stored["craft"].asInt(), 4) << compact(stored);
    // The stored address leads the controller's list.
    EXPECT_EQ(stored["server"]["ip"].asString(), "10.1.0.2 10.1.0.1 10.1.0.3");
    const Json::Value after = file();
    EXPECT_EQ(after["commParm"][3]["type"].asInt(), 0);
    EXPECT_EQ(after["commParm"][3]["server"]["port"].asInt(), 9100);
    EXPECT_FALSE(after["commParm"][3]["server"].isMember("extra"));
    EXPECT_EQ(after["commParm"][3]["vendor"].asString(), "brevant");
    EXPECT_EQ(after["commParm"][3]["client"], f["commParm"][3]["client"]);
    for (Json::ArrayIndex k : {0u, 1u, 2u, 4u, 8u}) EXPECT_EQ(after["commParm"][k], f["commParm"][k]);
    // Closing the closed channel reports its state.
    EXPECT_TRUE(hasMessage(send(0x4184, R"({"robot":1,"craft":4})"), 0x434A, "已关闭"));
}

// A newer file: its upgrade from an older version is the start-up's.
TEST_F(MessageDaemon, AnotherVersionIsNotLoaded)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path("craft/msg_comm") + "'").c_str()), 0);
    ASSERT_TRUE(testsupport::writeFile(path("craft/msg_comm/msg_comm.json"),
                                       R"({"version":"9.0.0","commParm":[{"type":1,"vendor":"brevant",)"
                                       R"("client":{"ip":"127.0.0.1","port":9999}}]})"));
    start();
    const std::vector<Frame> frames = send(0x4181, R"({"robot":1,"craft":1,"type":2})");
    EXPECT_TRUE(hasMessage(frames, 0x4003, "网络通讯"));
    EXPECT_NE(reply(frames, 0x4182)["client"]["port"].asInt(), 9999);
}

class MessageJobDaemon : public MessageDaemon {};

TEST_F(MessageJobDaemon, AJobExchangesFramedTextWithAClientChannelsPeer)
{
    MsgPeer peer(path("peer"), Json::Value(Json::objectValue));
    const int port = peer.port();
    ASSERT_NE(port, 0);
    start();
    setChannel(1, 1, port);
    send(0x5607, R"({"varName":"GI001","varValue":7})");
    send(0x5607, R"({"varName":"GD001","varValue":1.5})");
    // Sent once the channel has connected.
    peer.send("xx@12,-3.5!@4,5!yy");
    // The open waits a moment for the link, which a loaded machine may take longer to set up:
    // the job that uses the link runs once the status reads it.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/OPEN.JBR"), daemontest::jobWithoutPositions("OPEN", "OPENMSG ID = 1\nMSG_CONN_ST 1 GB001\n")));
    EXPECT_TRUE(runJobUntil("OPEN", [&] { return variable("GB001", 1)["varValue"].asInt() == 1; })) << logSinceLaunch();
    if (HasFatalFailure()) return;
    // The job's open stays quiet on the pendant; the inquiry sees the link.
    EXPECT_TRUE(linkUp(1));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/TALK.JBR"), daemontest::jobWithoutPositions("TALK", "SENDMSG ID = 1 #@$GI001,$.2GD001!#\n")));
    runJob("TALK");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor([&] { return peer.received().find("@7,1.50!") != std::string::npos; }, kMsgWaitMs))
        << peer.received() << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.sent(); }, kMsgWaitMs));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/PARSE.JBR"),
        daemontest::jobWithoutPositions("PARSE", "TIMER T = 0.2\nPARSEMSG ID = 1 GD010 CLEARCACHE = 1\n")));
    EXPECT_TRUE(runJobUntil("PARSE", [&] { return variable("GD010", 3)["varValue"].asDouble() == 4.0; }))
        << logSinceLaunch();
    if (HasFatalFailure()) return;
    EXPECT_EQ(variable("GD011", 3)["varValue"].asDouble(), 5.0);

    // Positions over the channel; a count that does not match stores nothing.
    peer.send("@1,1,1,0,0,0,0,0,100,200,300,0,0,0,0!");
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.sent(); }, kMsgWaitMs));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/READ.JBR"),
        daemontest::jobWithoutPositions("READ", "TIMER T = 0.2\nREADCOMM ID = 1 EHTERNET TO G002 GI004\n")));
    EXPECT_TRUE(runJobUntil("READ", [&] { return variable("GI004", 2)["varValue"].asInt() == 1; })) << logSinceLaunch();
    if (HasFatalFailure()) return;
    const Json::Value g = reply(send(0x5605, R"({"robot":1,"posName":"G002"})"), 0x5606);
    EXPECT_EQ(g["posValue"][7].asDouble(), 100.0) << compact(g);
    EXPECT_EQ(g["posValue"][9].asDouble(), 300.0);
    const size_t mark = pendant.count();
    peer.send("@2,1,1,0!");
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.sent(); }, kMsgWaitMs));
    send(0x5607, R"({"varName":"GI004","varValue":9})");
    EXPECT_TRUE(runJobUntil("READ", [&] { return hasMessage(framesFrom(mark), 0x4349); })) << logSinceLaunch();
    if (HasFatalFailure()) return;
    EXPECT_EQ(variable("GI004", 2)["varValue"].asInt(), 9);

    // Closed: the status reads 0, a send is only logged and the job goes on.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/SHUT.JBR"), daemontest::jobWithoutPositions("SHUT", "CLOSEMSG ID = 1\n")));
    runJob("SHUT");
    if (HasFatalFailure()) return;
    // The close runs as a task of its own: the next job comes after it.
    ASSERT_TRUE(waitForLog("网络通讯1关闭完成", kMsgWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/LATE.JBR"),
        daemontest::jobWithoutPositions("LATE", "MSG_CONN_ST 1 GB001\nSENDMSG ID = 1 #late#\nSETBOOL GB002 = 1\n")));
    runJob("LATE");
    if (HasFatalFailure()) return;
    EXPECT_EQ(variable("GB001", 1)["varValue"].asInt(), 0);
    EXPECT_EQ(variable("GB002", 1)["varValue"].asInt(), 1);
    EXPECT_TRUE(waitForLog("机器人1通讯1未连接！", kMsgWaitMs));
    EXPECT_EQ(peer.received().find("late"), std::string::npos);
}

// Connects from the loopback address given to 127.0.0.1:port; the descriptor, -1 on failure.
int peerConnectFrom(const char* source, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A read that the daemon never ends still ends the test.
    const timeval bound{20, 0};
    if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(MessageJobDaemon, AServerWithoutAllowedPeerServesOnlyTheDeviceAddress)
{
    const int port = unusedLoopbackPort();
    ASSERT_NE(port, 0);
    start();
    // The device address is 127.0.0.1; another loopback address is turned away and logged.
    setChannel(5, 0, port);
    size_t mark = pendant.count();
    send(0x4183, R"({"robot":1,"craft":5})");
    ASSERT_TRUE(waitMessage(mark, 0x434A, "正在等待连接")) << logSinceLaunch();
    int other = -1;
    ASSERT_TRUE(daemontest::waitFor([&] { return (other = peerConnectFrom("127.0.0.2", port)) >= 0; }, kMsgWaitMs));
    char byte = 0;
    EXPECT_EQ(::recv(other, &byte, 1, 0), 0);
    ::close(other);
    EXPECT_TRUE(waitForLog("网络通讯5拒绝来自127.0.0.2的连接", kMsgWaitMs)) << logSinceLaunch();
    // The channel goes on listening for its device.
    mark = pendant.count();
    const int device = peerConnectFrom("127.0.0.1", port);
    ASSERT_GE(device, 0);
    EXPECT_TRUE(waitMessage(mark, 0x434A, "连接成功")) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("服务器接受来自127.0.0.1", kMsgWaitMs));
    send(0x4184, R"({"robot":1,"craft":5})");
    EXPECT_TRUE(waitForLog("网络通讯5关闭完成", kMsgWaitMs));
    ::close(device);
}

TEST_F(MessageJobDaemon, AServerServesOnePeerAndAFailedOpenIsReported)
{
    const int port = unusedLoopbackPort();
    ASSERT_NE(port, 0);
    start();
    setChannel(2, 0, port);
    size_t mark = pendant.count();
    send(0x4183, R"({"robot":1,"craft":2})");
    ASSERT_TRUE(waitMessage(mark, 0x434A, "正在等待连接")) << logSinceLaunch();
    Json::Value settings;
    settings["mode"] = "client";
    settings["port"] = port;
    mark = pendant.count();
    auto peer = std::make_unique<MsgPeer>(path("peer"), settings);
    ASSERT_TRUE(waitMessage(mark, 0x434A, "连接成功")) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("服务器接受来自127.0.0.1", kMsgWaitMs));
    // A second peer finds nobody listening.
    const int second = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(second, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(second);

    // The peer leaves: the link reads closed at once and the channel listens again.
    mark = pendant.count();
    peer.reset();
    EXPECT_TRUE(waitForLog("网络通讯2接收失败", kMsgWaitMs));
    EXPECT_TRUE(waitMessage(mark, 0x434A, "正在等待连接")) << logSinceLaunch();
    mark = pendant.count();
    send(0x4184, R"({"robot":1,"craft":2})");
    EXPECT_TRUE(waitMessage(mark, 0x434B, "接受连接失败")) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("网络通讯2关闭完成", kMsgWaitMs));

    // A client whose device is down: reported, with the settings report, and closed.
    setChannel(3, 1, unusedLoopbackPort());
    mark = pendant.count();
    send(0x4183, R"({"robot":1,"craft":3})");
    ASSERT_TRUE(waitMessage(mark, 0x434C, "连接服务器失败")) << logSinceLaunch();
    Json::Value down;
    ASSERT_TRUE(pendant.waitFrame(
        0x4182, mark,
        [&](const Json::Value& v) {
            down = v;
            return v["craft"].asInt() == 3;
        },
        kMsgWaitMs));
    EXPECT_FALSE(down["netState"].asBool());
    EXPECT_EQ(down["client"]["ip"].asString(), "127.0.0.1");
    EXPECT_FALSE(reply(send(0x4181, R"({"robot":1,"craft":3,"type":2})"), 0x4182)["netState"].asBool());
}

TEST_F(MessageJobDaemon, BadInstructionsAreRefusedAtTheCheck)
{
    start();
    struct Case {
        const char* line;
        int code;
    };
    const Case cases[] = {
        {"SENDMSG ID = 1 #$#", 0x1669},
        {"SENDMSG ID = 1 #$xD001#", 0x1669},
        {"SENDMSG ID = 1 #$1234I001#", 0x1669},
        {"MSG_CONN_ST 1 I001", 0x166b},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "BAD" + std::to_string(++n);
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/" + name + ".JBR"),
            daemontest::jobWithoutPositions(name, std::string(c.line) + "\nSETBOOL GB003 = 1\n")));
        // Started again while the refused run before it is still ending.
        runModeServoOn();
        const size_t mark = pendant.count();
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                (void)pendant.send(0x2501,
                                   R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})");
                return daemontest::waitFor([&] { return hasMessage(framesFrom(mark), c.code); }, 1000);
            },
            kMsgWaitMs))
            << c.line << logSinceLaunch();
        EXPECT_EQ(variable("GB003", 1)["varValue"].asInt(), 0) << c.line;
    }
}

TEST_F(MessageJobDaemon, ABackgroundProgramTalksOnAChannelToo)
{
    MsgPeer peer(path("peer"), Json::Value(Json::objectValue));
    const int port = peer.port();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/BGM.JBPG"),
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\nDOUBLEROBOT = [NoCooperative]\n"
        "PROVERSION = [1.0.2]\nNOP\nOPENMSG ID = 5\nMSG_CONN_ST 5 GB005\nSENDMSG ID = 5 #bg$GI001#\n"
        "CLOSEMSG ID = 5\nEND\n"));
    start();
    setChannel(5, 1, port);
    send(0x5607, R"({"varName":"GI001","varValue":7})");
    // Teach mode with the servo on, as background programs run.
    const size_t mark = pendant.count();
    teachModeServoOn(mark, kMsgWaitMs);
    if (HasFatalFailure()) return;
    startBackgroundProgram("BGM");
    EXPECT_TRUE(daemontest::waitFor([&] { return peer.received().find("bg7") != std::string::npos; }, kMsgWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(variable("GB005", 1)["varValue"].asInt(), 1);
    EXPECT_TRUE(waitForLog("网络通讯5关闭完成", kMsgWaitMs));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
}

// A server channel's open waits for its peer: four of them held every pendant request for
// half a second each. The opens report as before, and the settings query after them answers
// after their reports.
TEST_F(MessageDaemon, OpeningChannelsThatWaitForTheirPeersHoldsNoOtherRequest)
{
    start();
    if (HasFatalFailure()) return;
    for (int craft = 1; craft <= 4; ++craft) setChannel(craft, 0, unusedLoopbackPort());
    const size_t mark = pendant.count();
    for (int craft = 1; craft <= 4; ++craft)
        ASSERT_TRUE(pendant.send(0x4183, R"({"robot":1,"craft":)" + std::to_string(craft) + "}"));
    const auto sent = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point arrived;
    ASSERT_TRUE(pendant.send(0x5052, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5053, mark, [](const Json::Value&) { return true; }, kMsgWaitMs, &arrived));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(arrived - sent).count(), 1000);
    send(0x4181, R"({"robot":1,"craft":4,"type":0})");
    int waiting = 0;
    for (const Frame& f : framesFrom(mark))
        if (hasMessage({f}, 0x434A, "正在等待连接")) ++waiting;
    EXPECT_GE(waiting, 4) << logSinceLaunch();
    for (int craft = 1; craft <= 4; ++craft) send(0x4184, R"({"robot":1,"craft":)" + std::to_string(craft) + "}");
}

// A background program's first use of a channel or a vision unit loads its settings file on the
// program's own task. In a LOCAL and in a GLOBAL program, each instruction in a controller of its
// own (the first row without the channels' file, the later ones with it): the controller runs on,
// the main job that started the program ends, and no task used more than half its stack. The
// channel the program opens and its vision units reach peers on loopback: left at their default
// addresses they went off the machine, and a camera not reached stops the main job.
std::string backgroundProgram(const std::string& lines)
{
    return "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           lines + "END\n";
}

class BackgroundFirstUseDaemon : public MessageJobDaemon {
protected:
    // The settings files as the earlier rows' controllers wrote them, their channel 3 a client of
    // the peer on loopback port channelPort and vision units 1 and 2 clients of the camera on
    // cameraPort; a file not written yet is left to its first use.
    void pointAtLoopback(int channelPort, int cameraPort)
    {
        Json::Value channels;
        if (readJson(path("craft/msg_comm/msg_comm.json"), channels)) {
            Json::Value& c = channels["commParm"][2];
            c["type"] = 1;
            c["client"]["ip"] = "127.0.0.1";
            c["client"]["port"] = channelPort;
            ASSERT_TRUE(writeJson(path("craft/msg_comm/msg_comm.json"), channels));
        }
        Json::Value vision;
        if (readJson(path("craft/vision/vision.json"), vision)) {
            for (Json::ArrayIndex unit : {0u, 1u}) {
                Json::Value& socket = vision["vision"][unit]["socket"];
                socket["server"] = true;
                socket["IP"] = "127.0.0.1";
                socket["portNum"] = 1;
                socket["portOne"] = cameraPort;
            }
            ASSERT_TRUE(writeJson(path("craft/vision/vision.json"), vision));
        }
    }
    void firstUses(const std::string& kind)
    {
        // For as long as the rows may take on a loaded machine.
        Json::Value device;
        device["seconds"] = 600;
        MsgPeer peer(path("peer"), device);
        const int channelPort = peer.port();
        ASSERT_NE(channelPort, 0);
        ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
        Json::Value camera = device;
        camera["mode"] = "server";
        testsupport::CameraPeerProcess cameraPeer(path("cam"), camera);
        const std::vector<int> cameraPorts = cameraPeer.ports();
        ASSERT_FALSE(cameraPorts.empty());
        const char* const rows[] = {
            "SENDMSG ID = 3 #hello#",
            "MSG_CONN_ST 3 GB013",
            "OPENMSG ID = 3",
            "PARSEMSG ID = 1 GI005",
            "CLOSEMSG ID = 2",
            "READCOMM ID = 4 EHTERNET TO G012 GI006",
            "VISION_RUN ID = 1\nVISION_END ID = 1",
            "VISION_RUN ID = 2\nVISION_POSNUM ID = 2 GI007\nVISION_CLEAR ID = 2\nVISION_END ID = 2",
        };
        const std::string suffix = kind == "LOCAL" ? ".JBP" : ".JBPG";
        int row = 0;
        for (const char* line : rows) {
            SCOPED_TRACE(line);
            ++row;
            ASSERT_TRUE(testsupport::writeFile(
                path("job/R1/MS.JBR"), daemontest::jobWithoutPositions(
                                           "MS", "PTHREAD_START [$BGS$] " + kind +
                                                     "\nTIMER T = 1\nSETINT GI040 = " + std::to_string(row) + "\n")));
            std::remove(path("job/R1/BGS.JBP").c_str());
            std::remove(path("job/R1/BGS.JBPG").c_str());
            ASSERT_TRUE(
                testsupport::writeFile(path("job/R1/BGS" + suffix), backgroundProgram(std::string(line) + "\n")));
            pointAtLoopback(channelPort, cameraPorts[0]);
            if (HasFatalFailure()) return;
            // The instructions that connect find their settings written.
            const std::string text = line;
            if (text.find("OPENMSG") != std::string::npos) {
                ASSERT_TRUE(testsupport::fileExists(path("craft/msg_comm/msg_comm.json")));
            }
            if (text.find("VISION_RUN") != std::string::npos) {
                ASSERT_TRUE(testsupport::fileExists(path("craft/vision/vision.json")));
            }
            start();
            if (HasFatalFailure()) return;
            // Run again while the variable does not show the row: on two loaded cores a start sent
            // while the servo still comes up is refused, and its stopped status ends the wait.
            EXPECT_TRUE(runJobUntil("MS", [&] { return variable("GI040", 2)["varValue"].asInt() == row; }))
                << logSinceLaunch();
            if (HasFatalFailure()) return;
            EXPECT_TRUE(waitForLog("后台任务BGS栈使用", kMsgWaitMs)) << logSinceLaunch();
            pendant.disconnect();
            stopDaemon();
            if (HasFatalFailure()) return;
            bool reported = false;
            for (const StackUse& use : stackUses()) reported = reported || use.name == "pthreadRunBGS";
            EXPECT_EQ(reported, kStacksReported) << outputSinceLaunch();
        }
    }
};

TEST_F(BackgroundFirstUseDaemon, ALocalProgramsFirstChannelOrVisionInstructionKeepsTheControllerRunning)
{
    firstUses("LOCAL");
}

TEST_F(BackgroundFirstUseDaemon, AGlobalProgramsFirstChannelOrVisionInstructionKeepsTheControllerRunning)
{
    firstUses("GLOBAL");
}

// A template may ask for any precision: a background program's value of 38 digits formatted with
// 999 decimals is shown with 64, on the pendant and through a channel, and the controller runs on.
TEST_F(MessageJobDaemon, AHighPrecisionTemplateOfABackgroundProgramIsShownBounded)
{
    double value = 2147483647.0;
    value *= value;
    value *= value;
    char expected[256];
    std::snprintf(expected, sizeof expected, "%.64f", value);
    MsgPeer peer(path("peer"), Json::Value(Json::objectValue));
    const int port = peer.port();
    ASSERT_NE(port, 0);
    const std::string square = "SETDOUBLE GD001 = 2147483647\nMUL GD001 GD001\nMUL GD001 GD001\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/BGP.JBPG"), backgroundProgram(square + "PRINTMSG #$.999GD001#\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/BGC.JBPG"),
                                       backgroundProgram(square + "OPENMSG ID = 5\nMSG_CONN_ST 5 GB005\n"
                                                                  "SENDMSG ID = 5 #<$.999GD001>#\n"
                                                                  "CLOSEMSG ID = 5\n")));
    start();
    setChannel(5, 1, port);
    // Teach mode with the servo on, as background programs run.
    const size_t mark = pendant.count();
    teachModeServoOn(mark, kMsgWaitMs);
    if (HasFatalFailure()) return;
    startBackgroundProgram("BGP");
    EXPECT_TRUE(waitMessage(mark, 0x166f, expected)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("后台任务BGP栈使用", kMsgWaitMs)) << logSinceLaunch();
    startBackgroundProgram("BGC");
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return peer.received().find(std::string("<") + expected + ">") != std::string::npos; }, kMsgWaitMs))
        << peer.received() << logSinceLaunch();
    EXPECT_TRUE(waitForLog("网络通讯5关闭完成", kMsgWaitMs));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    pendant.disconnect();
    stopDaemon();
    size_t reported = 0;
    for (const StackUse& use : stackUses()) reported += use.name == "pthreadRunBGP" || use.name == "pthreadRunBGC";
    EXPECT_EQ(reported, kStacksReported ? 2u : 0u) << outputSinceLaunch();
}

}  // namespace
