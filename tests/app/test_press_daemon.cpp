// Press tending through the running controller: the craft file created by the first link
// setting, its upgrade and its version check, the pendant's press codes, and the press-line
// link of robot 1 against a scripted neighbouring controller on loopback.
#include <json/json.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sample_cell_daemon.h"
#include "source_paths.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;

const char* const kPunchFile = "craft/punch/punch.json";
const char* const kVersion = "3.7.120.10.0";
constexpr int kServerPortRobot1 = 7100;
constexpr int kWaitMs = 20000;
// A Python peer's start: seconds on a machine loaded with real-time daemons.
constexpr int kPeerStartMs = 60000;

// The scripted neighbour of tests/app/peers/press_line_peer.py as a child process.
class PressPeer {
public:
    PressPeer(const std::string& outFile, Json::Value cfg) : m_out(outFile)
    {
        cfg["out"] = outFile;
        // The peer ends with the test: its own bound only ends one that lost it, longer than any
        // test (a peer started before the daemon waits for the daemon's start, a minute when the
        // machine is loaded, and then keeps the link through the whole test).
        if (!cfg.isMember("seconds")) cfg["seconds"] = 600;
        cfg["parent"] = static_cast<Json::Int>(::getpid());
        const std::string json = Json::FastWriter().write(cfg);
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/app/peers/press_line_peer.py";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("python3", "python3", script.c_str(), json.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~PressPeer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Once it listens, the next machine answers at the priority of the press link's task (when
    // this process may), as a neighbouring controller's link would: at a normal priority a
    // loaded machine's real-time tasks held it up past four heartbeats, which broke the link and
    // stopped the line, and past the second a run question waits, which refused the run.
    bool listening() const
    {
        Json::Value note;
        if (!waitNote("listening", note, -1, kPeerStartMs)) return false;
        (void)daemontest::setProcessPriority(m_pid, kLinkTaskPriority);
        return true;
    }
    // Holds the peer back for ms, as a loaded machine may: it answers nothing meanwhile.
    void holdBack(int ms) const
    {
        ::kill(m_pid, SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(m_pid, SIGCONT);
    }
    PressPeer(const PressPeer&) = delete;
    PressPeer& operator=(const PressPeer&) = delete;

    std::vector<Json::Value> notes() const
    {
        std::vector<Json::Value> out;
        const std::string text = testsupport::readFile(m_out);
        size_t at = 0;
        while (at < text.size()) {
            const size_t nl = text.find('\n', at);
            Json::Value v;
            if (Json::Reader().parse(text.substr(at, nl - at), v)) out.push_back(v);
            if (nl == std::string::npos) break;
            at = nl + 1;
        }
        return out;
    }
    // The first note of that event (and frame type), waiting for it.
    bool waitNote(const std::string& event, Json::Value& found, int type = -1, int timeoutMs = kWaitMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (const Json::Value& n : notes())
                if (n["event"].asString() == event && (type < 0 || n["type"].asInt() == type)) {
                    found = n;
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The first note that pred accepts, waiting for it.
    template <typename Pred>
    bool waitNoteWhere(Pred pred, int timeoutMs = kWaitMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            for (const Json::Value& n : notes())
                if (pred(n)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static constexpr int kLinkTaskPriority = 80;
    std::string m_out;
    pid_t m_pid = -1;
};

std::string hexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

class PressDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        daemontest::SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::unlink(path(kPunchFile).c_str());
    }
    void TearDown() override
    {
        peer.reset();
        daemontest::SampleCellPendantTest::TearDown();
    }
    Json::Value punchFile()
    {
        Json::Value v;
        readJson(path(kPunchFile), v);
        return v;
    }
    // The operator message codes a request caused; a yield query after it answers only once
    // the request has been handled.
    std::vector<int> messagesOf(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        ask(0x490e, R"({"robot":1})", 0x490f);
        std::vector<int> codes;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05)
                codes.push_back(parse(all[i].data)["code"].asInt());
        return codes;
    }
    // Robot 1's link settings; mode 1 with the type, or 0.
    std::vector<int> setLink(int mode, int type, const std::string& nextIp = "127.0.0.1", int nextRobot = 2)
    {
        return messagesOf(0x4901, R"({"robot":1,"nextController":0,"nextIP":")" + nextIp + R"(","nextRobotNum":)" +
                                      std::to_string(nextRobot) + R"(,"mode":)" + std::to_string(mode) + R"(,"type":)" +
                                      std::to_string(type) + "}");
    }
    // The file written by the configuration cache's save task (a short delay).
    bool waitFileValue(const char* key, int value)
    {
        return daemontest::waitFor(
            [&] {
                const Json::Value f = punchFile();
                return f["punch"][0][key].isInt() && f["punch"][0][key].asInt() == value;
            },
            kWaitMs);
    }
    Json::Value signals() { return ask(0x490b, R"({"robot":1})", 0x490c); }
    void startPeer(Json::Value cfg) { peer.reset(new PressPeer(path("peer.out"), std::move(cfg))); }
    // The daemon started, a scripted next machine listening on 7101 and robot 1 linked to it
    // as the first of a line of two, the line's net normal.
    void startLinkedToANextMachine()
    {
        ASSERT_NO_FATAL_FAILURE(start());
        Json::Value cfg;
        cfg["role"] = "next";
        cfg["port"] = 7101;
        startPeer(cfg);
        ASSERT_TRUE(peer->listening());
        ASSERT_TRUE(setLink(1, 1, "127.0.0.1", 2).empty());
        ASSERT_TRUE(daemontest::waitFor([&] { return signals()["net"]["normal"].asBool(); }, kWaitMs));
    }

    std::unique_ptr<PressPeer> peer;
};

TEST_F(PressDaemon, NoFileStartsNothingAndTheFirstLinkSettingCreatesItAndStartsTheLink)
{
    start();
    EXPECT_EQ(logSinceLaunch().find("冲压tcp网络"), std::string::npos);
    EXPECT_FALSE(testsupport::fileExists(path(kPunchFile)));

    // Robot 3 is refused and nothing is stored.
    EXPECT_EQ(messagesOf(0x4901, R"({"robot":3,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,)"
                                 R"("mode":1,"type":3})"),
              std::vector<int>{0x63a1});
    EXPECT_FALSE(testsupport::fileExists(path(kPunchFile)));

    // Robot 1 as the last machine: the file is created with its defaults and the link listens.
    EXPECT_TRUE(setLink(1, 3).empty());
    ASSERT_TRUE(waitFileValue("robotType", 3));
    const Json::Value file = punchFile();
    EXPECT_EQ(file["version"].asString(), "1.0.1");
    EXPECT_EQ(file["punch"].size(), 2u);
    EXPECT_EQ(file["punch"][0]["robotMode"].asInt(), 1);
    EXPECT_EQ(file["punch"][0]["IO"]["gripperOut"].asInt(), 1);
    EXPECT_EQ(file["punch"][1]["IO"]["lowerLimitIn"].asInt(), 6);
    EXPECT_EQ(file["punch"][0]["firstSpeed"].asInt(), 15);
    EXPECT_EQ(file["punch"][0]["escapeMaxVelPer"].asInt(), 99);
    EXPECT_EQ(file["punch"][0]["prevIP"].asString(), "127.0.0.1");
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:启动服务器监听任务(port:7100)", kWaitMs));

    // The same settings again: saved, the link not restarted (no second listen line).
    EXPECT_TRUE(setLink(1, 3).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string log = logSinceLaunch();
    const std::string listen = "启动服务器监听任务(port:7100)";
    EXPECT_EQ(log.find(listen), log.rfind(listen));

    const Json::Value link = ask(0x4902, R"({"robot":1})", 0x4903);
    EXPECT_EQ(link["mode"].asInt(), 1);
    EXPECT_EQ(link["type"].asInt(), 3);
    EXPECT_EQ(link["nextIP"].asString(), "127.0.0.1");
    EXPECT_EQ(link["nextRobotNum"].asInt(), 2);
    EXPECT_EQ(link["prevIP"].asString(), "127.0.0.1");
    EXPECT_TRUE(link["selfIP"].isString());

    // Refused settings leave the file as it is.
    const std::string before = testsupport::readFile(path(kPunchFile));
    for (const char* bad : {R"("nextIP":"1.2.3","nextRobotNum":2,"mode":1,"type":3)",
                            R"("nextIP":"127.0.0.1","nextRobotNum":0,"mode":1,"type":3)",
                            R"("nextIP":"127.0.0.1","nextRobotNum":5,"mode":1,"type":3)",
                            R"("nextIP":"127.0.0.1","nextRobotNum":2,"mode":7,"type":3)"}) {
        const std::vector<int> codes = messagesOf(0x4901, std::string(R"({"robot":1,"nextController":0,)") + bad + "}");
        EXPECT_EQ(codes.size(), 1u) << bad;
        if (!codes.empty()) {
            EXPECT_NE(codes[0], 0x63a1) << bad;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(testsupport::readFile(path(kPunchFile)), before);
}

TEST_F(PressDaemon, AnOldFileIsUpgradedAndAnotherVersionIsRefused)
{
    Json::Value old;
    old["controllerID"] = "x";
    old["version"] = "1.0.0";
    old["punch"][0]["robotMode"] = 1;
    old["punch"][0]["robotType"] = 3;
    old["punch"][0]["nextIP"] = "127.0.0.1";
    old["punch"][0]["nextRobotNum"] = 2;
    old["punch"][1]["robotMode"] = 0;
    ::mkdir(path("craft/punch").c_str(), 0755);
    ASSERT_TRUE(writeJson(path(kPunchFile), old));
    start();
    EXPECT_EQ(punchFile()["version"].asString(), "1.0.1");
    // The upgraded entry starts robot 1's link as a last machine.
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:启动服务器监听任务(port:7100)", kWaitMs));
    stopDaemon();

    Json::Value newer = punchFile();
    newer["version"] = "1.0.2";
    newer["punch"][0]["PLGrade"] = 4;
    ASSERT_TRUE(writeJson(path(kPunchFile), newer));
    const std::string before = testsupport::readFile(path(kPunchFile));
    pendant.disconnect();
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));
    // A set sent at once, maybe before the controller has done with the new connection, is
    // refused with the version message ahead of the next reply, and changes nothing. The
    // messages the start-up kept for the pendant come when the connection has settled, maybe
    // (on a slow machine) among these.
    const std::vector<int> refused = messagesOf(0x4904, R"({"robot":1,"PL":2})");
    EXPECT_NE(std::find(refused.begin(), refused.end(), 0x4003), refused.end());
    EXPECT_EQ(ask(0x4905, R"({"robot":1})", 0x4906)["PL"].asInt(), 0);
    EXPECT_EQ(logSinceLaunch().find("冲压tcp网络"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(testsupport::readFile(path(kPunchFile)), before);
}

TEST_F(PressDaemon, ProcessSettingsSwitchesAndYields)
{
    start();
    EXPECT_TRUE(messagesOf(0x4904, R"({"robot":1,"PL":3,"firstSpeed":"x","punchKeepTime":0.0015,)"
                                   R"("pickTimeout":2.5,"defaultName":"LINE","escapeMode":1})")
                    .empty());
    ASSERT_TRUE(waitFileValue("PLGrade", 3));
    Json::Value file = punchFile();
    EXPECT_EQ(file["punch"][0]["firstSpeed"].asInt(), 15);
    EXPECT_EQ(file["punch"][0]["punchKeepTime"].asDouble(), 0.0015);
    EXPECT_EQ(file["punch"][0]["defaultName"].asString(), "LINE");
    Json::Value p = ask(0x4905, R"({"robot":1})", 0x4906);
    EXPECT_EQ(p["PL"].asInt(), 3);
    EXPECT_EQ(p["firstSpeed"].asInt(), 15);
    EXPECT_DOUBLE_EQ(p["punchKeepTime"].asDouble(), 0.001);
    EXPECT_DOUBLE_EQ(p["pickTimeout"].asDouble(), 2.5);
    EXPECT_TRUE(p["escapeMode"].asBool());
    EXPECT_TRUE(messagesOf(0x4904, R"({"robot":1,"punchKeepTime":0.0009})").empty());
    EXPECT_DOUBLE_EQ(ask(0x4905, R"({"robot":1})", 0x4906)["punchKeepTime"].asDouble(), 0.0);

    // Switch type 1 is the forced lay; out-of-range type or robot is a parameter error.
    EXPECT_TRUE(messagesOf(0x4907, R"({"robot":1,"type":1,"value":1})").empty());
    const Json::Value sw = ask(0x4908, R"({"robot":1})", 0x4909);
    EXPECT_TRUE(sw["forcedLay"].asBool());
    EXPECT_FALSE(sw["forcedPick"].asBool());
    EXPECT_FALSE(sw["enable"].asBool());
    for (const char* bad : {R"({"robot":1,"type":4,"value":1})", R"({"robot":5,"type":1,"value":1})"})
        EXPECT_EQ(messagesOf(0x4907, bad).size(), 1u) << bad;

    // The target yield of a robot 0 is refused with no counts sent.
    const size_t mark = pendant.count();
    EXPECT_EQ(messagesOf(0x490d, R"({"robot":0,"target":5})").size(), 1u);
    size_t counts = 0;
    const std::vector<pendanttest::Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x490f && parse(all[i].data)["robot"].asInt() == 0) ++counts;
    EXPECT_EQ(counts, 0u);
    for (const char* bad : {R"({"robot":1,"target":-1})", R"({"robot":1,"target":"many"})"})
        EXPECT_EQ(messagesOf(0x490d, bad).size(), 1u) << bad;

    // The continue decision answers with the run status, whatever it decides.
    const Json::Value judge = ask(0x4918, R"({"robot":1,"jobfilename":"LINE","suffix":".JBCH"})", 0x4919);
    EXPECT_FALSE(judge["continueRun"].asBool());
    EXPECT_EQ(judge["status"].asInt(), 0);
    EXPECT_EQ(judge["robot"].asInt(), 1);
}

TEST_F(PressDaemon, ALastMachineAnswersTheNumberingOfAScriptedFirstMachineAndKeepsItsLink)
{
    start();
    EXPECT_TRUE(setLink(1, 3).empty());
    EXPECT_TRUE(waitForLog("启动服务器监听任务(port:7100)", kWaitMs));
    // After the numbering, the bad frames, then one valid yield order.
    Json::Value cfg;
    cfg["role"] = "prev";
    cfg["port"] = kServerPortRobot1;
    cfg["stopFile"] = path("peer.stop");
    const auto frame = [](int type, const std::string& data) {
        Json::Value item;
        item["type"] = type;
        item["data"] = data;
        return item;
    };
    Json::Value& send = cfg["send"];
    Json::Value noise;
    noise["noise"] = 1 << 20;
    Json::Value head;
    head["raw"] = hexOf("Xf") + "0000001500000000";
    Json::Value huge;
    huge["raw"] = hexOf("Nf") + "ffff0015";
    send.append(head);
    send.append(frame(21, ""));
    send.append(huge);
    send.append(noise);
    send.append(frame(29, R"({"target":0})"));
    send.append(frame(65535, R"({"target":0})"));
    send.append(frame(21, "[1,2]"));
    send.append(frame(21, R"({"param":7,"target":0})"));
    send.append(frame(21, R"({"param":{"yield":-3},"target":0})"));
    send.append(frame(2, R"({"param":{"id":"two","ver":"3.7.120.10.0"},"target":0})"));
    send.append(frame(2, R"({"param":{"id":1099511627776,"ver":"3.7.120.10.0"},"target":0})"));
    send.append(frame(2, R"({"param":{"id":1,"ver":")" + std::string(9000, 'v') + R"("},"target":0})"));
    // Nesting far deeper than any message: refused as malformed, never read into the stack.
    for (int depth : {60, 4000})
        send.append(
            frame(2, std::string(static_cast<size_t>(depth), '[') + std::string(static_cast<size_t>(depth), ']')));
    std::string deepObject = "0";
    for (int i = 0; i < 300; ++i) deepObject = R"({"a":)" + deepObject + "}";
    send.append(frame(21, R"({"target":0,"param":)" + deepObject + "}"));
    send.append(frame(21, R"({"param":{"yield":42},"target":0})"));
    startPeer(cfg);

    Json::Value answer;
    ASSERT_TRUE(peer->waitNote("frame", answer, 2)) << logSinceLaunch();
    EXPECT_EQ(answer["data"].asString(),
              std::string(R"({"param":{"end":true,"id":2,"ver":")") + kVersion + R"("},"target":1})" + "\n");
    Json::Value sent;
    ASSERT_TRUE(peer->waitNote("sent", sent));
    // Only the last, valid order took effect; the link is still up and numbered.
    EXPECT_TRUE(
        daemontest::waitFor([&] { return ask(0x490e, R"({"robot":1})", 0x490f)["target"].asInt() == 42; }, kWaitMs));
    const Json::Value sig = signals();
    EXPECT_EQ(sig["net"]["id"].asInt(), 2);
    EXPECT_EQ(sig["net"]["sum"].asInt(), 2);
    EXPECT_TRUE(sig["net"]["normal"].asBool());
    Json::Value closed;
    EXPECT_FALSE(peer->waitNote("closed", closed, -1, 200));
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:服务器接收到的命令字29不存在", kWaitMs));
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:服务器接收到的JSON数据解析失败", kWaitMs));
}

TEST_F(PressDaemon, ASilentFirstMachineIsDroppedAndTheBreakStopsTheLine)
{
    start();
    EXPECT_TRUE(setLink(1, 3).empty());
    EXPECT_TRUE(waitForLog("启动服务器监听任务(port:7100)", kWaitMs));
    Json::Value cfg;
    cfg["role"] = "prev";
    cfg["port"] = kServerPortRobot1;
    cfg["silentAfter"] = 1.5;
    startPeer(cfg);
    Json::Value closed;
    ASSERT_TRUE(peer->waitNote("closed", closed));
    // Dropped after four unanswered heartbeats: 1.0 to 1.25 s after the last answer.
    EXPECT_GE(closed["t"].asDouble(), 1.5 - 0.25 + 1.0);
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:心跳超时,服务器端口断开", kWaitMs));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            for (const pendanttest::Frame& f : pendant.frames())
                if (f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == 0x639e) return true;
            return false;
        },
        kWaitMs));
    EXPECT_FALSE(signals()["net"]["normal"].asBool());
    // The port listens again.
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:启动服务器监听任务(port:7100)", kWaitMs));
}

TEST_F(PressDaemon, LineStartsAreRefusedOnAMiddleMachineAndOnAnUnfinishedLine)
{
    start();
    // A middle machine may not start the line (its next machine is not there).
    EXPECT_TRUE(setLink(1, 2, "127.0.0.1", 4).empty());
    EXPECT_EQ(messagesOf(0x4911, R"({"robot":1,"type":1,"continue":0,"programName":"LINE"})"),
              std::vector<int>{0x6396});

    // A first machine whose next machine is a middle one that has no next: not complete.
    Json::Value cfg;
    cfg["role"] = "next";
    cfg["port"] = 7101;
    cfg["end"] = false;
    startPeer(cfg);
    Json::Value listening;
    ASSERT_TRUE(peer->waitNote("listening", listening, -1, kPeerStartMs));
    EXPECT_TRUE(setLink(1, 1, "127.0.0.1", 2).empty());
    Json::Value hello;
    ASSERT_TRUE(peer->waitNote("frame", hello, 2));
    EXPECT_EQ(hello["data"].asString(),
              std::string(R"({"param":{"id":1,"ver":")") + kVersion + R"("},"target":0})" + "\n");
    EXPECT_TRUE(daemontest::waitFor([&] { return signals()["net"]["sum"].asInt() == 2; }, kWaitMs));
    EXPECT_FALSE(signals()["net"]["normal"].asBool());
    EXPECT_EQ(messagesOf(0x4911, R"({"robot":1,"type":1,"continue":0,"programName":"LINE"})"),
              std::vector<int>{0x6394});
    // Switches of a first machine travel down the line.
    EXPECT_TRUE(messagesOf(0x4907, R"({"robot":1,"type":0,"value":1})").empty());
    Json::Value enable;
    ASSERT_TRUE(peer->waitNote("frame", enable, 27));
    EXPECT_EQ(enable["data"].asString(), std::string(R"({"param":{"flag":true},"target":1})") + "\n");
    EXPECT_TRUE(ask(0x4908, R"({"robot":1})", 0x4909)["enable"].asBool());
}

TEST_F(PressDaemon, AFirstMachinePassesTheRunSpeedDownTheLine)
{
    ASSERT_NO_FATAL_FAILURE(startLinkedToANextMachine());
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":37})"));
    Json::Value speed;
    ASSERT_TRUE(peer->waitNote("frame", speed, 26)) << logSinceLaunch();
    EXPECT_EQ(speed["data"].asString(), std::string(R"({"param":{"speed":37},"target":1})") + "\n");
}

// A next machine held back past four heartbeats is dropped; once it listens again the first
// machine reconnects (after its back-off) and the line numbers itself again.
TEST_F(PressDaemon, AFirstMachineReconnectsToANextMachineThatWasHeldBackPastItsHeartbeats)
{
    ASSERT_NO_FATAL_FAILURE(startLinkedToANextMachine());
    peer->holdBack(2000);
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:心跳超时,客户端端口断开", kWaitMs)) << logSinceLaunch();
    Json::Value closed;
    ASSERT_TRUE(peer->waitNote("closed", closed));
    const double brokeAt = closed["t"].asDouble();
    EXPECT_TRUE(peer->waitNoteWhere([brokeAt](const Json::Value& n) {
        return n["event"].asString() == "frame" && n["type"].asInt() == 2 && n["t"].asDouble() > brokeAt;
    })) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return signals()["net"]["normal"].asBool(); }, kWaitMs)) << logSinceLaunch();
}

}  // namespace

namespace {

std::string pressJob(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
           "P002 = 0,0,0,0,0,0,0,12,22,32,42,52,62,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           body + "END\n";
}

class PressJobDaemon : public daemontest::RobotdEndToEnd {
protected:
    // The start of robot 1's instruction of that name, the whole log line: the safe positions and
    // the move in of a pick or a lay are instructions whose names begin with the pick's or the
    // lay's, and a press moved at their start would meet the robot on its way in (a loaded
    // machine's job lags that far behind the test).
    bool waitForInstructionStart(const std::string& name, int timeoutMs) const
    {
        return waitForLog("机器人1作业文件开始执行指令" + name + "\r\n", timeoutMs);
    }
    std::vector<int> codesSince(size_t mark)
    {
        std::vector<int> codes;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05)
                codes.push_back(parse(all[i].data)["code"].asInt());
        return codes;
    }
    bool hasCode(size_t mark, int code)
    {
        const std::vector<int> codes = codesSince(mark);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Machine 2's reply to a run question (type 8: first run, 12: cycle run).
    static Json::Value runReply(int question, int flag)
    {
        Json::Value reply;
        reply["type"] = question + 1;
        reply["data"] = R"({"parm":{"flag":)" + std::to_string(flag) + R"(,"id":2},"target":1})";
        return reply;
    }
    // The last machine's answers to the first-run and the cycle-run questions: ready.
    static Json::Value readyForCycleRun()
    {
        Json::Value answers;
        answers["8"].append(runReply(8, 1));
        answers["12"].append(runReply(12, 1));
        return answers;
    }
    // A first machine numbered with a scripted last machine (which, on the trigger file, reports
    // the first run complete with one workpiece made, and answers the frames of answers), a
    // target yield of 10 and run mode, the robot's servo switched on; the peer first sends what
    // sends holds. defaultName: the first machine's own job, when not empty.
    void prepareLine(size_t& mark, const Json::Value& answers, const Json::Value& sends,
                     const std::string& defaultName = "")
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LINE.JBCH"), pressJob("LINE", "")));
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        Json::Value cfg;
        cfg["role"] = "next";
        cfg["port"] = 7101;
        cfg["end"] = true;
        cfg["triggerFile"] = path("peer.trigger");
        Json::Value yield;
        yield["type"] = 22;
        yield["data"] = R"({"param":{"yield":1},"target":1})";
        Json::Value done;
        done["type"] = 11;
        done["data"] = R"({"target":1})";
        cfg["onTrigger"].append(yield);
        cfg["onTrigger"].append(done);
        cfg["answers"] = answers;
        cfg["send"] = sends;
        peer.reset(new PressPeer(path("peer.out"), cfg));
        ASSERT_TRUE(peer->listening());
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,)"
                                         R"("mode":1,"type":1})"));
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return pendant.ask(0x490b, R"({"robot":1})", 0x490c)["net"]["normal"].asBool(); }, kWaitMs));
        EXPECT_EQ(pendant.ask(0x490d, R"({"robot":1,"target":10})", 0x490f)["target"].asInt(), 10);
        if (!defaultName.empty()) {
            EXPECT_TRUE(pendant.send(0x4904, R"({"robot":1,"defaultName":")" + defaultName + R"("})"));
            EXPECT_EQ(pendant.ask(0x4905, R"({"robot":1})", 0x4906)["defaultName"].asString(), defaultName);
        }
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    }
    // prepareLine, then the first run of LINE started and waiting for the line below it.
    void startFirstRun(size_t& mark, const Json::Value& answers = readyForCycleRun(),
                       const Json::Value& sends = Json::Value(Json::arrayValue))
    {
        prepareLine(mark, answers, sends);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4911, R"({"robot":1,"type":1,"continue":0,"programName":"LINE"})"));
        Json::Value note;
        ASSERT_TRUE(peer->waitNote("frame", note, 10)) << logSinceLaunch();
        Json::Value target;
        ASSERT_TRUE(peer->waitNote("frame", target, 21));
        EXPECT_EQ(target["data"].asString(), std::string(R"({"param":{"yield":10},"target":1})") + "\n");
        // The job ran once here; the first machine waits for the line below it.
        const auto waiting = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["value"].asInt() == 1; };
        ASSERT_TRUE(pendant.waitFrame(0x4914, mark, waiting, 60000)) << logSinceLaunch();
    }
    daemontest::PendantSession pendant;
    std::unique_ptr<PressPeer> peer;
};

TEST_F(PressJobDaemon, PressLinesRunInAJobAndTheirChecksRefuseBadPairs)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string cycle =
        "PUNCH_PICKSAFEPOS MovJ P002 50 1 1\nPUNCH_PICKPOS MovL P001 505 1\nPUNCH_PICK 100 1\n"
        "PUNCH_PICKSAFEPOS MovJ P002 50 1 2\nPUNCH_LAYSAFEPOS MovL P002 80 1 1\n"
        "PUNCH_LAYPOS MovJ P001 50 1\nPUNCH_LAY 100 1\nPUNCH_LAYSAFEPOS MovL P002 80 1 2\n"
        "PUNCH 1\nPUNCH_MOVE MovJ P001 50 1\n";
    struct Case {
        const char* job;
        std::string body;
        int code;
    };
    const Case cases[] = {
        {"NOMARK", "PUNCH_MOVE MovJ P002 50 0\n", 0x63a2},
        {"NOPICK", "PUNCH_PICKSAFEPOS MovJ P002 50 1 1\nPUNCH_PICKSAFEPOS MovJ P002 50 1 1\n", 0x63a3},
        {"NOLAY", "PUNCH_LAYSAFEPOS MovJ P002 50 1 1\n", 0x63a4},
    };
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/CYCLE.JBR"), pressJob("CYCLE", cycle)));
    for (const Case& c : cases)
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + c.job + ".JBR"), pressJob(c.job, c.body)));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    // A robot outside a press line runs its press lines through without waiting.
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "CYCLE", mark);
    if (HasFatalFailure()) return;
    // The log is written by its own task: its lines may come after the job's end.
    EXPECT_TRUE(waitForLog("机器人1作业文件开始计算指令PUNCH_MOVL", kWaitMs));
    EXPECT_TRUE(waitForLog("机器人1作业文件开始执行指令PUNCH_PICKSAFEPOS后处理(serial=2)", kWaitMs));
    EXPECT_TRUE(waitForLog("冲压[1]:PUNCH_PICKSAFEPOS指令提前时间为", kWaitMs));
    EXPECT_TRUE(codesSince(mark).empty());
    // Each job's end is counted in the log (which may lag): the next job starts only after it.
    const std::string ended = "cycle_running  FullEnd";
    int endsBefore = 1;
    // The run status of CYCLE's end comes before the job's own end, which the next start needs.
    ASSERT_TRUE(
        daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), ended) >= endsBefore; }, 30000));
    for (const Case& c : cases) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + c.job + R"(","suffixname":".JBR","line":1,"index":1})"));
        EXPECT_TRUE(daemontest::waitFor([&] { return hasCode(mark, c.code); }, 30000)) << c.job << "\n"
                                                                                       << logSinceLaunch();
        EXPECT_TRUE(
            daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), ended) > endsBefore; }, 30000));
        ++endsBefore;
    }
    pendant.disconnect();
}

}  // namespace

namespace {

// In teach mode a PUNCH_PICK neither closes the gripper nor waits its time: it reports its
// line and the step ends.
TEST_F(PressJobDaemon, InTeachModeAPunchPickOnlyReportsItsLine)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/TPICK.JBR"),
                                       pressJob("TPICK", "PUNCH_PICK 60000 1\nPUNCH_MOVE MovJ P001 50 1\n")));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"TPICK"})"));
    pendant.ask(0x3118, R"({"robot":1})", 0x3119);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), kWaitMs)) << logSinceLaunch();
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    std::vector<int> shown;
    for (int line = 1; line <= 2; ++line) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"TPICK","suffixname":".JBR","line":)" +
                                             std::to_string(line) + R"(,"index":0,"stepRunSum":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, kWaitMs)) << logSinceLaunch();
        // Far less than the pick's 60 s.
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 30000)) << logSinceLaunch();
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x3501) shown.push_back(parse(all[i].data)["num"].asInt());
    }
    EXPECT_TRUE(waitForLog("机器人1作业文件开始执行指令PUNCH单步指令", kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("机器人1作业文件开始执行指令PUNCH_PICK"), std::string::npos);
    // Each step's line was reported: the editor moved on to the next line.
    EXPECT_EQ(shown, (std::vector<int>{2, 3}));
    EXPECT_EQ(pendant.ask(0x3602, "", 0x3603)["status"][0].asInt(), 0);  // the gripper output
    pendant.disconnect();
}

TEST_F(PressJobDaemon, AFirstRunGoesDownTheLineAndTheCycleRunFitsTheTargetYield)
{
    size_t mark = 0;
    startFirstRun(mark);
    if (HasFatalFailure()) return;
    // The line holds the servo while this machine waits for the line below it; the line's end
    // switches it off.
    const auto servo = [&] { return pendant.ask(0x2002, R"({"robot":1})", 0x2003)["status"].asInt(); };
    EXPECT_EQ(servo(), 3);
    Json::Value note;
    ASSERT_TRUE(testsupport::writeFile(path("peer.trigger"), "1"));
    EXPECT_TRUE(daemontest::waitFor([&] { return servo() != 3; }, kWaitMs)) << logSinceLaunch();
    // The cycle-run question repeats until it is answered.
    ASSERT_TRUE(daemontest::waitFor([&] { return pendant.framesOf(0x4912).size() >= 3; }, kWaitMs));
    EXPECT_EQ(pendant.ask(0x490e, R"({"robot":1})", 0x490f)["actual"].asInt(), 1);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4913, R"({"robot":1,"value":1})"));
    // The line was asked first and said it is ready.
    Json::Value asked12;
    EXPECT_TRUE(peer->waitNote("frame", asked12, 12));
    EXPECT_EQ(asked12["data"].asString(), std::string(R"({"target":1})") + "\n");
    EXPECT_TRUE(peer->waitNote("frame", note, 14));
    EXPECT_LT(asked12["t"].asDouble(), note["t"].asDouble() + 1e-9);
    EXPECT_TRUE(waitForLog("冲压[1]:修改作业文件运行次数结果为1/9", kWaitMs)) << logSinceLaunch();
    const size_t asked = pendant.framesOf(0x4912).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(pendant.framesOf(0x4912).size(), asked);
    // The stop goes down the line as well.
    ASSERT_TRUE(pendant.send(0x4911, R"({"robot":1,"type":3})"));
    EXPECT_TRUE(peer->waitNote("frame", note, 17));
    pendant.disconnect();
}

// A line that is not ready for the cycle run does not start it: the question stays open until
// the operator answers again.
class PressCycleQuestionDaemon : public PressJobDaemon {
protected:
    void expectTheCycleRunWaits(const Json::Value& answers, const Json::Value& sends)
    {
        size_t mark = 0;
        startFirstRun(mark, answers, sends);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("peer.trigger"), "1"));
        ASSERT_TRUE(daemontest::waitFor([&] { return !pendant.framesOf(0x4912).empty(); }, kWaitMs))
            << logSinceLaunch();
        for (int round = 1; round <= 2; ++round) {
            ASSERT_TRUE(pendant.send(0x4913, R"({"robot":1,"value":1})"));
            EXPECT_TRUE(daemontest::waitFor(
                [&] {
                    return daemontest::occurrences(logSinceLaunch(), "冲压[1]:联机有机器不能开始循环运行,继续询问") >=
                           round;
                },
                kWaitMs))
                << logSinceLaunch();
            const size_t asked = pendant.framesOf(0x4912).size();
            EXPECT_TRUE(daemontest::waitFor([&] { return pendant.framesOf(0x4912).size() >= asked + 2; }, kWaitMs));
        }
        size_t questions = 0;
        for (const Json::Value& n : peer->notes()) {
            EXPECT_FALSE(n["event"].asString() == "frame" && n["type"].asInt() == 14) << n.toStyledString();
            if (n["event"].asString() == "frame" && n["type"].asInt() == 12) ++questions;
        }
        EXPECT_EQ(questions, 2u);
        EXPECT_EQ(logSinceLaunch().find("冲压[1]:修改作业文件运行次数结果为1/9"), std::string::npos);
        // Declined: the line stays idle and the question ends.
        ASSERT_TRUE(pendant.send(0x4913, R"({"robot":1,"value":0})"));
        EXPECT_TRUE(waitForLog("冲压[1]:接收到确认继续循环运行信号为0", kWaitMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const size_t asked = pendant.framesOf(0x4912).size();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(pendant.framesOf(0x4912).size(), asked);
        pendant.disconnect();
    }
};

TEST_F(PressCycleQuestionDaemon, AMachineThatIsNotReadyKeepsTheCycleRunFromStarting)
{
    Json::Value answers = readyForCycleRun();
    answers["12"][0] = runReply(12, 0);
    expectTheCycleRunWaits(answers, Json::Value(Json::arrayValue));
}

// No answer within a second is no; a ready reply sent before anyone asked counts for nothing.
TEST_F(PressCycleQuestionDaemon, AMachineThatDoesNotAnswerKeepsTheCycleRunFromStarting)
{
    Json::Value answers = readyForCycleRun();
    answers.removeMember("12");
    expectTheCycleRunWaits(answers, readyForCycleRun()["12"]);
}

// The first machine checks that its own job can start (run mode, servo, the job file), then asks
// the line whether every machine can start a first run before it orders one, and waits a second
// at most for the answers; its own job is the one the pendant names, or its "defaultName" when
// the pendant names none. A machine's first answer counts.
struct FirstRunQuestionCase {
    const char* name;
    const char* programName;
    const char* defaultName;
    std::vector<int> replies;  // the last machine's replies in turn: 1 ready, 0 not ready; none: silent
    const char* own;  // the first machine before the start: "" ready, "servoOff", "teach"
    bool asked;  // the question went down the line
    int code;  // the refusal's message code; 0: the line runs
    const char* refusal;  // part of its text
    int starts = 1;  // starts in a row, each refused alike
};

const FirstRunQuestionCase kFirstRunQuestions[] = {
    {"ready", "LINE", "", {1}, "", true, 0, ""},
    {"defaultName", "", "LINE", {1}, "", true, 0, ""},
    {"notReady", "LINE", "", {0}, "", true, 0x63ab, "联机2号机不能运行"},
    {"silent", "LINE", "", {}, "", true, 0x63ab, "联机2号机1秒内未回复"},
    {"noJobName", "", "", {1}, "", false, 0x63ab, "defaultName"},
    // The second answer races the question's wait: some starts only would show it counted.
    {"noThenYes", "LINE", "", {0, 1}, "", true, 0x63ab, "联机2号机不能运行", 8},
    {"ownServoOff", "LINE", "", {1}, "servoOff", false, 0x1001, "机器人1伺服为停止状态"},
    {"ownTeachMode", "LINE", "", {1}, "teach", false, 0x63ab, "机器人1不在运行模式"},
    {"ownJobMissing", "NOPE", "", {1}, "", false, 0x3002, "<NOPE>"},
};

class PressFirstRunQuestionDaemon : public PressJobDaemon {
protected:
    // The texts of the operator messages of that code since mark.
    std::vector<std::string> messageTexts(size_t mark, int code)
    {
        std::vector<std::string> texts;
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command < 0x2b03 || all[i].command > 0x2b05) continue;
            const Json::Value v = parse(all[i].data);
            if (v["code"].asInt() == code) texts.push_back(v["data"].asString());
        }
        return texts;
    }
    // The first machine's own state before the start, as the case asks.
    void prepareOwnState(const std::string& own)
    {
        const size_t mark = pendant.count();
        if (own == "servoOff") {
            ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":0})"));
            ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(0), kWaitMs)) << logSinceLaunch();
        } else if (own == "teach") {
            ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
            ASSERT_TRUE(pendant.waitFrame(
                0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, kWaitMs));
        }
    }
    void expectTheQuestion(const FirstRunQuestionCase& c)
    {
        SCOPED_TRACE(c.name);
        Json::Value answers = readyForCycleRun();
        answers.removeMember("8");
        for (int reply : c.replies) answers["8"].append(runReply(8, reply));
        size_t mark = 0;
        prepareLine(mark, answers, Json::Value(Json::arrayValue), c.defaultName);
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(prepareOwnState(c.own));
        // The target yield and the run speed of the preparation have reached the neighbour: what
        // it notes from here on came of the start.
        Json::Value prepared;
        ASSERT_TRUE(peer->waitNote("frame", prepared, 21));
        ASSERT_TRUE(peer->waitNote("frame", prepared, 26));
        const size_t notesBefore = peer->notes().size();
        mark = pendant.count();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(pendant.send(
            0x4911, std::string(R"({"robot":1,"type":1,"continue":0,"programName":")") + c.programName + R"("})"));
        if (c.replies.empty()) {
            // The wait for the silent machine holds no other request of the pendant.
            std::chrono::steady_clock::time_point arrived;
            const size_t before = pendant.count();
            ASSERT_TRUE(pendant.send(0x5052, ""));
            ASSERT_TRUE(pendant.waitFrame(
                0x5053, before, [](const Json::Value&) { return true; }, kWaitMs, &arrived));
            EXPECT_LT(std::chrono::duration<double>(arrived - started).count(), 0.5) << "the controller's number";
        }
        Json::Value asked;
        Json::Value ordered;
        if (c.code == 0) {
            // The job ran once here; the first machine waits for the line below it.
            const auto waiting = [](const Json::Value& v) {
                return v["robot"].asInt() == 1 && v["value"].asInt() == 1;
            };
            ASSERT_TRUE(pendant.waitFrame(0x4914, mark, waiting, 60000)) << logSinceLaunch();
            ASSERT_TRUE(peer->waitNote("frame", asked, 8)) << logSinceLaunch();
            EXPECT_EQ(asked["data"].asString(), std::string(R"({"target":1})") + "\n");
            ASSERT_TRUE(peer->waitNote("frame", ordered, 10)) << logSinceLaunch();
            EXPECT_LE(asked["t"].asDouble(), ordered["t"].asDouble());
            EXPECT_TRUE(waitForLog(",name=LINE,suffix=.JBCH,", kWaitMs)) << logSinceLaunch();
            EXPECT_TRUE(messageTexts(mark, 0x63ab).empty());
            pendant.disconnect();
            return;
        }
        std::vector<std::string> texts;
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                texts = messageTexts(mark, c.code);
                return !texts.empty();
            },
            kWaitMs))
            << logSinceLaunch();
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.refusal), std::string::npos) << texts[0];
        // A silent machine is waited for a second, not longer than the test's bound.
        if (c.replies.empty()) {
            EXPECT_GE(waited, 0.9);
        }
        const std::string start =
            std::string(R"({"robot":1,"type":1,"continue":0,"programName":")") + c.programName + R"("})";
        for (int round = 2; round <= c.starts; ++round) {
            const size_t again = pendant.count();
            ASSERT_TRUE(pendant.send(0x4911, start));
            ASSERT_TRUE(daemontest::waitFor(
                [&] {
                    texts = messageTexts(again, c.code);
                    return !texts.empty();
                },
                kWaitMs))
                << logSinceLaunch();
            EXPECT_NE(texts[0].find(c.refusal), std::string::npos) << "start " << round << ": " << texts[0];
        }
        EXPECT_EQ(peer->waitNote("frame", asked, 8, c.asked ? kWaitMs : 500), c.asked);
        // Nothing was ordered and nothing runs: neither the first run nor what goes before it.
        EXPECT_FALSE(peer->waitNote("frame", ordered, 10, 1000));
        const std::vector<Json::Value> notes = peer->notes();
        for (size_t i = notesBefore; i < notes.size(); ++i) {
            const Json::Value& n = notes[i];
            const int type = n["type"].asInt();
            EXPECT_FALSE(n["event"].asString() == "frame" && (type == 21 || type == 26 || type == 27 || type == 28))
                << n.toStyledString();
        }
        EXPECT_EQ(logSinceLaunch().find("startRobotJobTask命令("), std::string::npos) << logSinceLaunch();
        // The refusal is the only message: no job start refused it after an order.
        for (int other : {0x1001, 0x3002, 0x63ab}) {
            if (other != c.code) {
                EXPECT_TRUE(messageTexts(mark, other).empty()) << std::hex << other;
            }
        }
        EXPECT_TRUE(pendant.framesOf(0x4914).empty());
        pendant.disconnect();
    }
};

TEST_F(PressFirstRunQuestionDaemon, AReadyLineIsOrderedTheFirstRunAfterTheQuestion)
{
    expectTheQuestion(kFirstRunQuestions[0]);
}

TEST_F(PressFirstRunQuestionDaemon, WithoutAJobNameFromThePendantTheDefaultNameRuns)
{
    expectTheQuestion(kFirstRunQuestions[1]);
}

TEST_F(PressFirstRunQuestionDaemon, AMachineThatIsNotReadyKeepsTheFirstRunFromStarting)
{
    expectTheQuestion(kFirstRunQuestions[2]);
}

TEST_F(PressFirstRunQuestionDaemon, AMachineThatDoesNotAnswerIsWaitedForASecond)
{
    expectTheQuestion(kFirstRunQuestions[3]);
}

TEST_F(PressFirstRunQuestionDaemon, WithoutAnyJobNameNothingIsAskedAndThePendantIsToldTheSetting)
{
    expectTheQuestion(kFirstRunQuestions[4]);
}

TEST_F(PressFirstRunQuestionDaemon, AMachineThatAnswersNoThenYesIsNamedAsNotReady)
{
    expectTheQuestion(kFirstRunQuestions[5]);
}

// The first machine's own job cannot start: nothing is asked or ordered, its own refusal answers.
TEST_F(PressFirstRunQuestionDaemon, AFirstMachineWithItsServoOffOrdersNothing)
{
    expectTheQuestion(kFirstRunQuestions[6]);
}

TEST_F(PressFirstRunQuestionDaemon, AFirstMachineInTeachModeOrdersNothing) { expectTheQuestion(kFirstRunQuestions[7]); }

TEST_F(PressFirstRunQuestionDaemon, AFirstMachineWithoutItsJobFileOrdersNothing)
{
    expectTheQuestion(kFirstRunQuestions[8]);
}

// A last machine runs its own "defaultName" when the first machine orders a run: it says it is
// ready only with one whose job file it can read; without one it tells its pendant the setting,
// without the file it names the job, and runs nothing.
class PressLastMachineJobDaemon : public PressFirstRunQuestionDaemon {
protected:
    void expectTheLastMachinesJob(const std::string& defaultName)
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/DEF.JBCT"), pressJob("DEF", "")));
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(pendant.send(0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,)"
                                         R"("mode":1,"type":3})"));
        ASSERT_TRUE(waitForLog("启动服务器监听任务(port:7100)", kWaitMs)) << logSinceLaunch();
        if (!defaultName.empty()) {
            EXPECT_TRUE(pendant.send(0x4904, R"({"robot":1,"defaultName":")" + defaultName + R"("})"));
            EXPECT_EQ(pendant.ask(0x4905, R"({"robot":1})", 0x4906)["defaultName"].asString(), defaultName);
        }
        size_t mark = pendant.count();
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        // The scripted first machine asks, then orders the first run whatever the answer.
        Json::Value cfg;
        cfg["role"] = "prev";
        cfg["port"] = kServerPortRobot1;
        Json::Value question;
        question["type"] = 8;
        question["data"] = R"({"target":1})";
        cfg["send"].append(question);
        Json::Value order;
        order["type"] = 10;
        order["data"] = R"({"target":1})";
        cfg["answers"]["9"].append(order);
        cfg["triggerFile"] = path("peer.trigger");
        cfg["onTrigger"].append(question);
        mark = pendant.count();
        peer.reset(new PressPeer(path("peer.out"), cfg));
        const bool ready = defaultName == "DEF";
        Json::Value reply;
        ASSERT_TRUE(peer->waitNote("frame", reply, 9, kPeerStartMs)) << logSinceLaunch();
        EXPECT_EQ(reply["data"].asString(),
                  std::string(R"({"parm":{"flag":)") + (ready ? "1" : "0") + R"(,"id":2},"target":1})" + "\n");
        Json::Value done;
        if (ready) {
            // One cycle of DEF, reported complete up the line.
            ASSERT_TRUE(peer->waitNote("frame", done, 11, 60000)) << logSinceLaunch();
            EXPECT_TRUE(waitForLog(",name=DEF,suffix=.JBCT,", kWaitMs)) << logSinceLaunch();
            // The line's next first run (a declined cycle run, or a target yield of 1) finds it
            // ready again.
            ASSERT_TRUE(testsupport::writeFile(path("peer.trigger"), "1"));
            const auto replies = [&] {
                std::vector<std::string> out;
                for (const Json::Value& n : peer->notes())
                    if (n["event"].asString() == "frame" && n["type"].asInt() == 9) out.push_back(n["data"].asString());
                return out;
            };
            EXPECT_TRUE(daemontest::waitFor([&] { return replies().size() >= 2; }, kWaitMs)) << logSinceLaunch();
            for (const std::string& r : replies()) EXPECT_EQ(r, reply["data"].asString());
            EXPECT_TRUE(messageTexts(mark, 0x63ab).empty());
            EXPECT_FALSE(hasCode(mark, 0x3002));
            pendant.disconnect();
            return;
        }
        // Told once for the question and once for the order.
        std::vector<std::string> texts;
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                texts = messageTexts(mark, 0x63ab);
                return texts.size() >= 2;
            },
            kWaitMs))
            << logSinceLaunch();
        const std::string named = defaultName.empty() ? "defaultName" : "<" + defaultName + ".JBCT>";
        for (const std::string& t : texts) EXPECT_NE(t.find(named), std::string::npos) << t;
        EXPECT_TRUE(waitForLog("冲压tcp网络[1]:接收到首模运行命令", kWaitMs));
        EXPECT_FALSE(peer->waitNote("frame", done, 11, 1000));
        EXPECT_EQ(logSinceLaunch().find("startRobotJobTask命令("), std::string::npos) << logSinceLaunch();
        EXPECT_FALSE(hasCode(mark, 0x3002));
        pendant.disconnect();
    }
};

TEST_F(PressLastMachineJobDaemon, WithADefaultNameItIsReadyAndRunsThatJob) { expectTheLastMachinesJob("DEF"); }

TEST_F(PressLastMachineJobDaemon, WithoutADefaultNameItIsNotReadyRunsNothingAndNamesTheSetting)
{
    expectTheLastMachinesJob("");
}

TEST_F(PressLastMachineJobDaemon, WithoutTheDefaultNamesJobFileItIsNotReadyRunsNothingAndNamesTheJob)
{
    expectTheLastMachinesJob("NOPE");
}

TEST_F(PressJobDaemon, LeavingRunModeStopsARunningLine)
{
    size_t mark = 0;
    startFirstRun(mark);
    if (HasFatalFailure()) return;
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, kWaitMs));
    Json::Value stop;
    EXPECT_TRUE(peer->waitNote("frame", stop, 20)) << logSinceLaunch();
    EXPECT_EQ(stop["data"].asString(), std::string(R"({"target":1})") + "\n");
    // Only the run ends; the link stays up.
    EXPECT_TRUE(pendant.ask(0x490b, R"({"robot":1})", 0x490c)["net"]["normal"].asBool());
    pendant.disconnect();
}

}  // namespace

namespace {

// A last machine whose robot waits inside the previous press (its pick taken as forced, the
// robot at the pick position P001): the previous press leaves its upper limit, so the robot
// escapes to the safe position P002 it passed on the way in, tells the pendant and stops the
// whole line. Returns the escape instruction as the job took it.
class PressEscapeDaemon : public PressJobDaemon {
protected:
    // Cartesian limits of the model file: "MaxAcc" is a ratio to "MaxVel" (mm/s).
    static constexpr double kMaxVel = 4999;
    static constexpr double kMaxAccRatio = 1;
    Json::Value escapeFromThePreviousPress(int escapeMode)
    {
        Json::Value move;
        prepareSixAxisRobot();
        if (HasFatalFailure()) return move;
        Json::Value model;
        EXPECT_TRUE(readJson(path("config/Robot_A.json"), model));
        model["Decare"]["MaxVel"] = kMaxVel;
        model["Decare"]["MaxAcc"] = kMaxAccRatio;
        EXPECT_TRUE(writeJson(path("config/Robot_A.json"), model));
        EXPECT_TRUE(testsupport::writeFile(path("job/R1/LINE.JBCT"),
                                           pressJob("LINE",
                                                    "PUNCH_PICKSAFEPOS MovJ P002 50 1 1\nPUNCH_PICKPOS MovJ P001 50 1\n"
                                                    "PUNCH_PICK 60000 1\nPUNCH_PICKSAFEPOS MovJ P002 50 1 2\n")));
        launchWithPendant(pendant);
        if (HasFatalFailure()) return move;
        EXPECT_TRUE(pendant.send(0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,)"
                                         R"("mode":1,"type":3})"));
        EXPECT_TRUE(waitForLog("启动服务器监听任务(port:7100)", kWaitMs)) << logSinceLaunch();
        // Above 100 percent the escape runs at 100.
        EXPECT_TRUE(pendant.send(0x4904, R"({"robot":1,"defaultName":"LINE","escapeMaxVelPer":150,"escapeMode":)" +
                                             std::to_string(escapeMode) + "}"));
        EXPECT_TRUE(pendant.send(0x4907, R"({"robot":1,"type":2,"value":1})"));
        EXPECT_EQ(pendant.ask(0x4905, R"({"robot":1})", 0x4906)["escapeMaxVelPer"].asInt(), 150);
        size_t mark = pendant.count();
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return move;
        Json::Value cfg;
        cfg["role"] = "prev";
        cfg["port"] = kServerPortRobot1;
        cfg["triggerFile"] = path("peer.trigger");
        Json::Value atTop;
        atTop["type"] = 7;
        atTop["data"] = R"({"parm":{"flag":1},"target":0})";
        Json::Value firstRun;
        firstRun["type"] = 10;
        firstRun["data"] = R"({"target":1})";
        cfg["send"].append(atTop);
        cfg["send"].append(firstRun);
        Json::Value moving;
        moving["type"] = 7;
        moving["data"] = R"({"parm":{"flag":0},"target":0})";
        cfg["onTrigger"].append(moving);
        mark = pendant.count();
        peer.reset(new PressPeer(path("peer.out"), cfg));
        // Inside the previous press: the pick waits its 60 s there.
        EXPECT_TRUE(waitForLog("冲压[1]:模内逃跑检测模式修改为1", 60000)) << logSinceLaunch();
        EXPECT_TRUE(waitForLog("冲压[1]:启动模内逃跑检测任务", kWaitMs));
        EXPECT_TRUE(waitForInstructionStart("PUNCH_PICK", 60000)) << logSinceLaunch();
        // While the previous press stays at its upper limit nothing happens.
        EXPECT_FALSE(hasCode(mark, 0x639d));
        EXPECT_EQ(logSinceLaunch().find("触发模内逃跑"), std::string::npos);
        EXPECT_TRUE(testsupport::writeFile(path("peer.trigger"), "1"));
        EXPECT_TRUE(daemontest::waitFor([&] { return hasCode(mark, 0x639d); }, kWaitMs)) << logSinceLaunch();
        EXPECT_TRUE(waitForLog("冲压[1]:前机冲床触发模内逃跑", kWaitMs));
        EXPECT_TRUE(waitForLog("冲压[1]:开始进行模内逃跑", kWaitMs));
        // The move runs as an instruction without a job file.
        const std::string head = "FileInstruction[1] $";
        EXPECT_TRUE(waitForLog(head, kWaitMs)) << logSinceLaunch();
        const std::string log = logSinceLaunch();
        const size_t at = log.find(head);
        if (at != std::string::npos) {
            const size_t from = at + head.size();
            EXPECT_TRUE(Json::Reader().parse(log.substr(from, log.find("\\n$", from) - from), move));
        }
        Json::Value stop;
        EXPECT_TRUE(peer->waitNote("frame", stop, 20)) << logSinceLaunch();
        EXPECT_TRUE(waitForLog("冲压[1]:退出模内逃跑检测任务", kWaitMs)) << logSinceLaunch();
        pendant.disconnect();
        return move;
    }
    // The joint values of the escape's target: P002's.
    static void expectTargetIsTheSafePosition(const Json::Value& move)
    {
        const Json::Value& data = move["RobotPos"]["data"];
        EXPECT_EQ(data[0].asInt(), 0);  // joint values
        const double p002[6] = {12, 22, 32, 42, 52, 62};
        for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_EQ(data[7 + i].asDouble(), p002[i]) << i;
    }
};

TEST_F(PressEscapeDaemon, AJointEscapeRunsAtFullVelocity)
{
    const Json::Value move = escapeFromThePreviousPress(0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(move["type"].asInt(), 1);
    EXPECT_EQ(move["velocity"].asDouble(), 100.0);
    EXPECT_EQ(move["acc"].asDouble(), 100.0);
    EXPECT_EQ(move["pl"].asDouble(), 0.0);
    expectTargetIsTheSafePosition(move);
}

TEST_F(PressEscapeDaemon, ALinearEscapeRunsAtTheSpeedItsDistanceAllowsWithinTheCartesianMaximum)
{
    const Json::Value move = escapeFromThePreviousPress(1);
    if (HasFatalFailure()) return;
    EXPECT_EQ(move["type"].asInt(), 2);
    // The robot stands at P001, a few degrees per joint from P002: some ten to a few hundred
    // mm. The speed is sqrt(d x MaxAcc) (mm/s from mm and mm/s^2), which for such a d stays
    // well below "MaxVel"; d x MaxAcc would be capped at "MaxVel".
    const double v = move["velocity"].asDouble();
    const double acc = kMaxVel * kMaxAccRatio;
    EXPECT_LT(v, kMaxVel);
    const double d = v * v / acc;
    EXPECT_GT(d, 1.0) << v;
    EXPECT_LT(d, 500.0) << v;
    EXPECT_TRUE(waitForLog("冲压[1]:计算模内逃跑直线运动最大速度为", kWaitMs));
    expectTargetIsTheSafePosition(move);
}

}  // namespace

namespace {

// The first machine of a line whose last machine is scripted, its press on the simulated IO
// board, which reads its outputs 17-32 back as inputs 17-32: the test moves the press by
// switching the outputs that feed the press's limit inputs.
class PressStrokeDaemon : public PressJobDaemon {
protected:
    static constexpr int kUpperLimit = 17;
    static constexpr int kLowerLimit = 18;
    static constexpr int kPunchOut = 19;
    static constexpr int kPickSuccess = 20;
    static constexpr int kQuickStop = 21;

    void setInput(int port, int value)
    {
        ASSERT_TRUE(
            pendant.send(0x3601, R"({"port":)" + std::to_string(port) + R"(,"status":)" + std::to_string(value) + "}"));
    }
    int outputOf(int port)
    {
        return pendant.ask(0x3602, "", 0x3603)["status"][static_cast<Json::ArrayIndex>(port - 1)].asInt();
    }
    // Robot 1's entry of the craft file: a first machine linked to robot 2 on this host, with
    // the press IO above and the given settings on top.
    static Json::Value punchEntry(const Json::Value& settings)
    {
        Json::Value e;
        e["IO"]["gripperOut"] = 1;
        e["IO"]["punchOut"] = kPunchOut;
        e["IO"]["pickSuccessIn"] = kPickSuccess;
        e["IO"]["upperLimitIn"] = kUpperLimit;
        e["IO"]["lowerLimitIn"] = kLowerLimit;
        e["robotMode"] = 1;
        e["robotType"] = 1;
        e["nextController"] = 0;
        e["nextIP"] = "127.0.0.1";
        e["nextRobotNum"] = 2;
        e["prevIP"] = "127.0.0.1";
        e["PLGrade"] = 0;
        e["firstSpeed"] = 100;
        e["defaultName"] = "";
        e["escapeMode"] = 0;
        e["escapeMaxVelPer"] = 99;
        e["punchKeepTime"] = 0;
        e["useLowerLimit"] = false;
        for (const char* k : {"punchTimeout", "punchPeriod", "2ndPunchTimeout", "pickTimeout", "layTimeout"}) e[k] = 0;
        for (const std::string& k : settings.getMemberNames()) e[k] = settings[k];
        return e;
    }
    // The line numbered with the scripted last machine, run mode, the press at its upper limit
    // unless inputsOn says otherwise, and the first run of LINE (body after its first move)
    // started; a quick stop on input 21.
    void startLine(const std::string& body, const Json::Value& settings, bool punchEnable,
                   const std::vector<int>& inputsOn = {kUpperLimit}, const std::string& jobText = "")
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        Json::Value global;
        ASSERT_TRUE(readJson(path("config/global.json"), global));
        Json::Value& stop = global["safe"][0]["quickStop"];
        stop["enable"] = true;
        stop["port1"] = kQuickStop;
        stop["value1"] = 1;
        stop["port2"] = kQuickStop + 1;
        stop["value2"] = 1;
        ASSERT_TRUE(writeJson(path("config/global.json"), global));
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/LINE.JBCH"), jobText.empty() ? pressJob("LINE", body) : jobText));
        Json::Value file;
        file["version"] = "1.0.1";
        file["punch"].append(punchEntry(settings));
        ASSERT_TRUE(writeJson(path(kPunchFile), file));
        beforeLaunch();
        if (HasFatalFailure()) return;
        Json::Value cfg;
        cfg["role"] = "next";
        cfg["port"] = 7101;
        cfg["end"] = true;
        cfg["send"] = peerSends;
        cfg["answers"]["8"].append(runReply(8, 1));
        peer.reset(new PressPeer(path("peer.out"), cfg));
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        Json::Value listening;
        ASSERT_TRUE(peer->waitNote("listening", listening, -1, kPeerStartMs)) << logSinceLaunch();
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return pendant.ask(0x490b, R"({"robot":1})", 0x490c)["net"]["normal"].asBool(); }, kWaitMs))
            << logSinceLaunch();
        ASSERT_TRUE(
            pendant.send(0x4907, std::string(R"({"robot":1,"type":0,"value":)") + (punchEnable ? "1" : "0") + "}"));
        for (int port : inputsOn) setInput(port, 1);
        size_t mark = pendant.count();
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        for (int port : inputsOn) ASSERT_TRUE(daemontest::waitFor([&] { return outputOf(port) == 1; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x4911, R"({"robot":1,"type":1,"continue":0,"programName":"LINE"})"));
        Json::Value note;
        ASSERT_TRUE(peer->waitNote("frame", note, 10)) << logSinceLaunch();
    }
    // Further files of the cell, written before the launch.
    virtual void beforeLaunch() {}
    // What the last machine sends once numbered.
    Json::Value peerSends{Json::arrayValue};
    // The stop of the whole line that reached the last machine.
    bool lineStopReachedThePeer() const
    {
        Json::Value note;
        return peer->waitNote("frame", note, 20);
    }
    size_t occurrencesOfUpperLimitSignal(int flag) const
    {
        size_t n = 0;
        for (const Json::Value& note : peer->notes()) {
            Json::Value v;
            if (note["event"].asString() == "frame" && note["type"].asInt() == 7 &&
                Json::Reader().parse(note["data"].asString(), v) && v["parm"]["flag"].asInt() == flag)
                ++n;
        }
        return n;
    }
    bool upperLimitSignalSent(int flag) const
    {
        return peer->waitNoteWhere([flag](const Json::Value& n) {
            Json::Value v;
            return n["event"].asString() == "frame" && n["type"].asInt() == 7 &&
                   Json::Reader().parse(n["data"].asString(), v) && v["parm"]["flag"].asInt() == flag;
        });
    }
};

// How the simulated press misbehaves.
enum class PressFault { STAYS_AT_THE_TOP, STROKE_WITHOUT_THE_LOWER_LIMIT, GRIPPER_NOT_EMPTY };

struct PressFaultCase {
    PressFault press;
    const char* body;  // LINE after its first move
    const char* settings;
    int code;
};

const PressFaultCase kPressFaults[] = {
    // The punch output goes on, the press never leaves its upper limit.
    {PressFault::STAYS_AT_THE_TOP, "PUNCH 1\nPUNCH_PICK 60000 1\n", R"({"punchTimeout":3})", 0x6397},
    // The press goes down and comes back to its upper limit, its lower limit never on.
    {PressFault::STROKE_WITHOUT_THE_LOWER_LIMIT, "PUNCH_PICK 60000 1\n", R"({"useLowerLimit":true})", 0x639c},
    // The gripper still reads a workpiece at the pick's first safe position.
    {PressFault::GRIPPER_NOT_EMPTY,
     "PUNCH_PICKSAFEPOS MovJ P002 50 1 1\nPUNCH_PICK 100 1\nPUNCH_PICKSAFEPOS MovJ P002 50 1 2\n",
     R"({"pickTimeout":0.5})", 0x639a},
};

class PressFaultDaemon : public PressStrokeDaemon {
protected:
    // A press fault stops the whole line, tells the pendant and ends this machine's run.
    void expectTheFaultStopsTheLine(const PressFaultCase& c)
    {
        Json::Value settings;
        ASSERT_TRUE(Json::Reader().parse(c.settings, settings));
        std::vector<int> inputsOn{kUpperLimit};
        if (c.press == PressFault::GRIPPER_NOT_EMPTY) inputsOn.push_back(kPickSuccess);
        startLine(c.body, settings, true, inputsOn);
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        switch (c.press) {
        case PressFault::STAYS_AT_THE_TOP:
            EXPECT_TRUE(daemontest::waitFor([&] { return outputOf(kPunchOut) == 1; }, kWaitMs)) << logSinceLaunch();
            EXPECT_TRUE(waitForLog("冲压[1]:启动冲压执行任务", kWaitMs));
            break;
        case PressFault::STROKE_WITHOUT_THE_LOWER_LIMIT:
            EXPECT_TRUE(waitForLog("冲压[1]:启动冲床限位轮询检测任务", kWaitMs));
            ASSERT_TRUE(upperLimitSignalSent(1)) << logSinceLaunch();
            setInput(kUpperLimit, 0);
            ASSERT_TRUE(upperLimitSignalSent(0)) << logSinceLaunch();
            EXPECT_FALSE(hasCode(0, c.code));
            setInput(kUpperLimit, 1);
            break;
        case PressFault::GRIPPER_NOT_EMPTY: break;
        }
        EXPECT_TRUE(daemontest::waitFor([&] { return hasCode(0, c.code); }, kWaitMs)) << logSinceLaunch();
        EXPECT_TRUE(lineStopReachedThePeer()) << logSinceLaunch();
        EXPECT_TRUE(waitForLog("冲压[1]:作业文件完全停止", kWaitMs));
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, kWaitMs)) << logSinceLaunch();
        EXPECT_EQ(outputOf(kPunchOut), 0);
        pendant.disconnect();
    }
};

TEST_F(PressFaultDaemon, APressThatStaysAtItsUpperLimitPastThePunchTime)
{
    expectTheFaultStopsTheLine(kPressFaults[0]);
}

TEST_F(PressFaultDaemon, AStrokeThatMissesTheLowerLimitWithThePunchEnabled)
{
    expectTheFaultStopsTheLine(kPressFaults[1]);
}

TEST_F(PressFaultDaemon, AGripperThatStillHoldsAWorkpiecePastThePickTime)
{
    expectTheFaultStopsTheLine(kPressFaults[2]);
}

// Without the punch switched on a stroke that misses the lower limit is accepted. A stroke
// counts as the punch's success only when the workpiece this machine laid into the press has
// not been taken out yet: the first one, made before the lay, does not count.
TEST_F(PressStrokeDaemon, AStrokeAfterTheLayIsThePunchsSuccessAndTheLowerLimitIsOnlyWatchedWithThePunchEnabled)
{
    Json::Value settings;
    settings["useLowerLimit"] = true;
    // The next machine is out of its interference zone.
    Json::Value outside;
    outside["type"] = 4;
    outside["data"] = R"({"parm":{"flag":0},"target":0})";
    peerSends.append(outside);
    // The press is down: the lay waits for it at its first safe position.
    startLine(
        "PUNCH_LAYSAFEPOS MovJ P002 50 1 1\nPUNCH_LAY 100 1\nPUNCH_LAYSAFEPOS MovJ P002 50 1 2\n"
        "PUNCH_PICK 60000 1\n",
        settings, false, {});
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("冲压[1]:启动冲床限位轮询检测任务", kWaitMs));
    ASSERT_TRUE(upperLimitSignalSent(0)) << logSinceLaunch();
    setInput(kUpperLimit, 1);
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:向后机发送放料成功信号", kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("冲压[1]:冲压成功"), std::string::npos);
    // Out of the press again: its own press no longer makes the robot escape.
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "冲压[1]:模内逃跑检测模式修改为0") >= 2; }, kWaitMs));
    const size_t strokes = occurrencesOfUpperLimitSignal(0);
    setInput(kUpperLimit, 0);
    ASSERT_TRUE(daemontest::waitFor([&] { return occurrencesOfUpperLimitSignal(0) > strokes; }, kWaitMs))
        << logSinceLaunch();
    setInput(kUpperLimit, 1);
    EXPECT_TRUE(waitForLog("冲压[1]:冲压成功", kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("冲压tcp网络[1]:向后机发送冲压成功信号", kWaitMs)) << logSinceLaunch();
    EXPECT_FALSE(hasCode(0, 0x639c));
    ASSERT_TRUE(pendant.send(0x4911, R"({"robot":1,"type":3})"));
    Json::Value note;
    EXPECT_TRUE(peer->waitNote("frame", note, 17));
    pendant.disconnect();
}

// Two robots of one controller make a line of their own: robot 1 the first machine, robot 2
// (a robot without drives) the last, linked over loopback by robot number.
TEST_F(PressStrokeDaemon, TwoRobotsOfOneControllerNumberThemselves)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    Json::Value first;
    first["nextController"] = 1;
    Json::Value last;
    last["robotType"] = 3;
    Json::Value file;
    file["version"] = "1.0.1";
    file["punch"].append(punchEntry(first));
    file["punch"].append(punchEntry(last));
    ASSERT_TRUE(writeJson(path(kPunchFile), file));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("冲压tcp网络[2]:启动服务器监听任务(port:7101)", kWaitMs)) << logSinceLaunch();
    struct Expected {
        int robot, id;
    };
    for (const Expected& e : {Expected{1, 1}, Expected{2, 2}}) {
        const std::string robot = R"({"robot":)" + std::to_string(e.robot) + "}";
        Json::Value net;
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                net = pendant.ask(0x490b, robot, 0x490c)["net"];
                return net["normal"].asBool() && net["id"].asInt() == e.id;
            },
            kWaitMs))
            << e.robot << " " << net.toStyledString() << logSinceLaunch();
        EXPECT_EQ(net["sum"].asInt(), 2) << e.robot;
    }
    pendant.disconnect();
}

// A quick stop of the running line's robot stops the whole line.
TEST_F(PressStrokeDaemon, AQuickStopOfTheRunningLineStopsEveryMachine)
{
    startLine("PUNCH_PICK 60000 1\n", Json::Value(Json::objectValue), false);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("机器人1作业文件开始执行指令PUNCH_PICK", kWaitMs)) << logSinceLaunch();
    setInput(kQuickStop, 1);
    EXPECT_TRUE(lineStopReachedThePeer()) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("冲压[1]:作业文件完全停止", kWaitMs)) << logSinceLaunch();
    // Nothing to continue from: the line ended.
    EXPECT_FALSE(pendant.ask(0x4918, R"({"robot":1,"jobfilename":"LINE"})", 0x4919)["continueRun"].asBool());
    pendant.disconnect();
}

}  // namespace

namespace {

// The first machine's robot inside its own press: the press leaves its upper limit, so the robot
// escapes to the lay's first safe position, tells the pendant and stops the line, once.
class PressOwnEscapeDaemon : public PressStrokeDaemon {
protected:
    // LINE with a third position P003 far from P001, the lay's safe position.
    static std::string jobWithAFarSafePosition(const std::string& body)
    {
        std::string job = pressJob("LINE", body);
        const std::string npos = "///NPOS 2,";
        job.replace(job.find(npos), npos.size(), "///NPOS 3,");
        const std::string p002 = "P002 = 0,0,0,0,0,0,0,12,22,32,42,52,62,0\n";
        job.insert(job.find(p002) + p002.size(), "P003 = 0,0,0,0,0,0,0,50,60,70,80,90,100,0\n");
        return job;
    }
    Json::Value motorSpeedPeaks() { return pendant.ask(0x2a04, R"({"robot":1})", 0x2a05)["maxVel"]; }
    Json::Value joints() { return pendant.ask(0x2f07, R"({"robot":1,"coord":0})", 0x2f08)["pos"]; }
    // Runs the job until its robot lays inside the press, then moves the press; returns the
    // escape move as the job took it. peaksBefore: the motor speed peaks before the escape.
    Json::Value escapeFromTheOwnPress(const std::string& jobText, int escapeMode, int percent,
                                      Json::Value* peaksBefore = nullptr)
    {
        Json::Value move;
        Json::Value outside;
        outside["type"] = 4;
        outside["data"] = R"({"parm":{"flag":0},"target":0})";
        peerSends.append(outside);
        Json::Value settings;
        settings["escapeMode"] = escapeMode;
        settings["escapeMaxVelPer"] = percent;
        startLine("", settings, false, {kUpperLimit}, jobText);
        if (HasFatalFailure()) return move;
        const size_t mark = pendant.count();
        EXPECT_TRUE(waitForLog("冲压[1]:模内逃跑检测模式修改为2", 60000)) << logSinceLaunch();
        // The lay itself, not its move in: the escape check is armed from the move in on.
        EXPECT_TRUE(waitForInstructionStart("PUNCH_LAY", 60000)) << logSinceLaunch();
        // While the press stays up nothing happens.
        EXPECT_FALSE(hasCode(mark, 0x639d));
        EXPECT_EQ(logSinceLaunch().find("触发模内逃跑"), std::string::npos);
        if (peaksBefore) *peaksBefore = motorSpeedPeaks();
        setInput(kUpperLimit, 0);
        EXPECT_TRUE(daemontest::waitFor([&] { return hasCode(mark, 0x639d); }, kWaitMs)) << logSinceLaunch();
        EXPECT_TRUE(waitForLog("冲压[1]:本机冲床触发模内逃跑", kWaitMs));
        EXPECT_TRUE(waitForLog("冲压[1]:开始进行模内逃跑", kWaitMs));
        const std::string head = "FileInstruction[1] $";
        EXPECT_TRUE(waitForLog(head, kWaitMs)) << logSinceLaunch();
        const std::string log = logSinceLaunch();
        const size_t at = log.find(head);
        if (at != std::string::npos) {
            const size_t from = at + head.size();
            EXPECT_TRUE(Json::Reader().parse(log.substr(from, log.find("\\n$", from) - from), move));
        }
        Json::Value stop;
        EXPECT_TRUE(peer->waitNote("frame", stop, 20)) << logSinceLaunch();
        EXPECT_EQ(stop["data"].asString(), std::string(R"({"target":1})") + "\n");
        EXPECT_TRUE(waitForLog("冲压[1]:退出模内逃跑检测任务", kWaitMs)) << logSinceLaunch();
        // The stopped run's end leaves the line stop to the escape: one reaches the next machine.
        const auto lineStops = [&] {
            size_t n = 0;
            for (const Json::Value& note : peer->notes())
                if (note["event"].asString() == "frame" && note["type"].asInt() == 20) ++n;
            return n;
        };
        EXPECT_TRUE(waitForLog("冲压[1]:作业文件运行结束退出", kWaitMs)) << logSinceLaunch();
        EXPECT_EQ(lineStops(), 1u) << logSinceLaunch();
        EXPECT_FALSE(hasCode(mark, 0x3301)) << "the escape crawled at the planner's floor";
        return move;
    }
    // The robot ends at the safe position (P003, or the given joint values).
    void expectAtTheSafePosition(const std::vector<double>& p003 = {50, 60, 70, 80, 90, 100})
    {
        Json::Value pos;
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                pos = joints();
                for (Json::ArrayIndex i = 0; i < 6; ++i)
                    if (std::fabs(pos[i].asDouble() - p003[i]) > 0.01) return false;
                return true;
            },
            kWaitMs))
            << pos.toStyledString();
    }
};

// The escape runs at the percentage of "escapeMaxVelPer": at 100 faster than the job's moves
// at 50 before it, at 5 slower than them.
struct OwnEscapeSpeedCase {
    int percent;
    bool faster;
};
const OwnEscapeSpeedCase kOwnEscapeSpeeds[] = {{100, true}, {5, false}};

class PressOwnEscapeSpeedDaemon : public PressOwnEscapeDaemon {
protected:
    void expectTheEscapeSpeed(const OwnEscapeSpeedCase& c)
    {
        const std::string job = jobWithAFarSafePosition(
            "PUNCH_LAYSAFEPOS MovJ P003 50 1 1\nPUNCH_LAYPOS MovJ P001 50 1\nPUNCH_LAY 60000 1\n"
            "PUNCH_LAYSAFEPOS MovJ P003 50 1 2\n");
        Json::Value before;
        const Json::Value move = escapeFromTheOwnPress(job, 0, c.percent, &before);
        if (HasFatalFailure()) return;
        EXPECT_EQ(move["type"].asInt(), 1);
        EXPECT_EQ(move["velocity"].asDouble(), 100.0);
        expectAtTheSafePosition();
        const Json::Value after = motorSpeedPeaks();
        double fastestBefore = 0;
        double fastestAfter = 0;
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            fastestBefore = std::max(fastestBefore, std::fabs(before[i].asDouble()));
            fastestAfter = std::max(fastestAfter, std::fabs(after[i].asDouble()));
        }
        ASSERT_GT(fastestBefore, 0.0) << before.toStyledString();
        if (c.faster)
            EXPECT_GT(fastestAfter, 1.5 * fastestBefore) << before.toStyledString() << after.toStyledString();
        else
            EXPECT_EQ(fastestAfter, fastestBefore) << before.toStyledString() << after.toStyledString();
        pendant.disconnect();
    }
};

TEST_F(PressOwnEscapeSpeedDaemon, AtFullPercentageTheEscapeOutrunsTheJobsMoves)
{
    expectTheEscapeSpeed(kOwnEscapeSpeeds[0]);
}

TEST_F(PressOwnEscapeSpeedDaemon, AtAFewPercentTheEscapeStaysBelowTheJobsMoves)
{
    expectTheEscapeSpeed(kOwnEscapeSpeeds[1]);
}

// A linear escape of a robot that stands at the safe position already still gets a speed.
TEST_F(PressOwnEscapeDaemon, ALinearEscapeFromTheSafePositionItselfGetsTheCartesianMaximum)
{
    const Json::Value move = escapeFromTheOwnPress(
        pressJob("LINE", "PUNCH_LAYSAFEPOS MovL P002 200 1 1\nPUNCH_LAY 60000 1\nPUNCH_LAYSAFEPOS MovL P002 200 1 2\n"),
        1, 99);
    if (HasFatalFailure()) return;
    EXPECT_EQ(move["type"].asInt(), 2);
    EXPECT_GE(move["velocity"].asDouble(), 1.0);
    expectAtTheSafePosition({12, 22, 32, 42, 52, 62});
    pendant.disconnect();
}

}  // namespace

namespace {

// A pick that fails between the pick's two safe positions of a pallet section gives its piece
// back to the pallet: an unstacking pallet counts one piece more again.
class PressPalletDaemon : public PressStrokeDaemon {
protected:
    // Pallet 1 unstacks a row of two pieces.
    void beforeLaunch() override
    {
        const std::string file = path("craft/pallet/R1palletparameter.json");
        Json::Value pallet;
        ASSERT_TRUE(readJson(file, pallet));
        pallet["pallet"]["1"]["usePalletType"] = 1;
        pallet["pallet"]["1"]["graphic"][0]["ranks"]["numX"] = 2;
        ASSERT_TRUE(writeJson(file, pallet));
    }
    Json::Value palletStatus() { return pendant.ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c)["pallet"]; }
};

TEST_F(PressPalletDaemon, AFailedPickInsideAPalletSectionGivesThePieceBack)
{
    // The gripper reads no workpiece at the second safe position: the pick failed.
    startLine(
        "INT I001 = 1\nPUNCH_PICKSAFEPOS MovJ P002 50 1 1\nPALON ID = 1 TYPE = 1 I001 I002 I003 MULTI = 0\n"
        "PUNCH_PICK 100 1\nPUNCH_PICKSAFEPOS MovJ P002 50 1 2\nPALOFF ID = 1 GB001\n",
        Json::Value(Json::objectValue), false);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("机器人1的1号码垛ON当前已码(个数:1,", kWaitMs)) << logSinceLaunch();
    EXPECT_GE(palletStatus()["totalWpNum"].asInt(), 2);
    const size_t mark = pendant.count();
    EXPECT_TRUE(waitForLog("冲压[1]:取料安全点检测到取料失败", kWaitMs)) << logSinceLaunch();
    const auto robot1 = [](const Json::Value& v) { return v["robot"].asInt() == 1; };
    ASSERT_TRUE(pendant.waitFrame(0x4915, mark, robot1, kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(palletStatus()["curPalletedWpSum"].asInt(), 1);
    // The operator confirms the failure; the robot goes back to the first safe position.
    ASSERT_TRUE(pendant.send(0x4916, R"({"robot":1})"));
    EXPECT_TRUE(waitForLog("指令PUNCH-PALLET,1st,id:1,sum:1", kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("指令PUNCH-PALLET,2rd,id:1,sum:2", kWaitMs));
    EXPECT_EQ(palletStatus()["curPalletedWpSum"].asInt(), 2);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return daemontest::occurrences(logSinceLaunch(),
                                           "机器人1作业文件开始执行指令PUNCH_PICKSAFEPOS(serial=1)") >= 2;
        },
        kWaitMs))
        << logSinceLaunch();
    pendant.disconnect();
}

}  // namespace
