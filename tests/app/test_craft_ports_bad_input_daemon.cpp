// Bad input at every port a craft of the sample cell opens for its peers: random bytes, half
// frames, huge lengths, deep nesting, a silent peer, a thousand connections, a peer that goes
// mid-frame and a flood. After each the controller still answers and runs a job, its threads,
// open files and resident memory are flat, and the log keeps its oldest file.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "sample_cell_daemon.h"

namespace craftports {

constexpr int kPressServerPortRobot1 = 7100;
constexpr int kCaseMs = 2500;

// An 'N' 'f' press-line frame: length, command, data and the CRC-32 of the three, big-endian.
std::string nfFrame(uint16_t command, const std::string& data)
{
    std::string body;
    body += static_cast<char>((data.size() >> 8) & 0xff);
    body += static_cast<char>(data.size() & 0xff);
    body += static_cast<char>(command >> 8);
    body += static_cast<char>(command & 0xff);
    body += data;
    const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    std::string out = "Nf" + body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xff);
    return out;
}

std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A loopback connection to port, or -1.
int connectTo(int port, bool blocking = true)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && (blocking || errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether something listens on the TCP port (read from the kernel's table: a probe connection
// would take the single peer a craft server serves).
bool listening(int port)
{
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        char local[64];
        char remote[64];
        char state[8];
        if (std::sscanf(line.c_str(), "%*s %63s %63s %7s", local, remote, state) != 3) continue;
        const std::string address = local;
        if (address.size() > 5 && address.compare(address.size() - 5, 5, wanted) == 0 && std::string(state) == "0A")
            return true;
    }
    return false;
}

// Sends bytes, as much as the peer takes within ms; what comes back is read and dropped.
void sendFor(int fd, const std::string& bytes, int ms, bool repeat)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    size_t at = 0;
    char sink[4096];
    while (std::chrono::steady_clock::now() < end) {
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
        if (at == bytes.size()) {
            if (!repeat) return;
            at = 0;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) return;
        if (n > 0) at += static_cast<size_t>(n);
    }
}

// Holds the connection for ms, reading, unless the controller closes it first.
void holdFor(int fd, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char sink[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
}

// The frames of one craft port's protocol the cases are built from.
struct Door {
    const char* name;
    std::string halfFrame;  // the start of a frame, never finished
    std::string hugeLength;  // a frame that announces (or runs to) far more than any message
    std::string deepNesting;  // a frame whose content nests far deeper than any message
    std::string badFrames;  // well-framed messages the controller refuses, for the flood
    std::string taken;  // the log line of a peer taken in
};

struct Case {
    const char* name;
    std::function<void(int port, const Door& door)> run;
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"random bytes",
         [](int port, const Door&) {
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             sendFor(fd, randomBytes(256 * 1024, 86), kCaseMs, false);
             holdFor(fd, 300);
             ::close(fd);
         }},
        {"half frame",
         [](int port, const Door& door) {
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             sendFor(fd, door.halfFrame, kCaseMs, false);
             holdFor(fd, kCaseMs);
             ::close(fd);
         }},
        {"huge length",
         [](int port, const Door& door) {
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             sendFor(fd, door.hugeLength, kCaseMs, false);
             holdFor(fd, 500);
             ::close(fd);
         }},
        {"deep nesting",
         [](int port, const Door& door) {
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             sendFor(fd, door.deepNesting, kCaseMs, false);
             holdFor(fd, 500);
             ::close(fd);
         }},
        {"silent peer",
         [](int port, const Door&) {
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             holdFor(fd, kCaseMs);
             ::close(fd);
         }},
        {"a thousand connections",
         [](int port, const Door&) {
             std::vector<int> fds;
             for (int i = 0; i < 1000; ++i) {
                 const int fd = connectTo(port, false);
                 if (fd >= 0) fds.push_back(fd);
             }
             EXPECT_GT(fds.size(), 900u);
             std::this_thread::sleep_for(std::chrono::milliseconds(kCaseMs));
             for (int fd : fds) ::close(fd);
         }},
        {"closed mid-frame",
         [](int port, const Door& door) {
             for (int i = 0; i < 20; ++i) {
                 const int fd = connectTo(port);
                 if (fd < 0) {
                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                     continue;
                 }
                 sendFor(fd, door.badFrames.substr(0, door.badFrames.size() / 2 + 1), 200, false);
                 ::close(fd);
             }
         }},
        {"flood",
         [](int port, const Door& door) {
             std::string burst;
             while (burst.size() < 16384) burst += door.badFrames;
             const int fd = connectTo(port);
             ASSERT_GE(fd, 0);
             sendFor(fd, burst, kCaseMs, true);
             ::close(fd);
         }},
    };
    return all;
}

class CraftPortsBadInputDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // A thousand connections need a thousand descriptors.
        rlimit files{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
            files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        writeJob("ALIVE", "TIMER T = 0.2\n");
        // An old rotated log file: a rotation storm would push it out.
        ::mkdir(path("log").c_str(), 0755);
        ASSERT_TRUE(testsupport::writeFile(path("log/logInfo.1"), "oldest history\n"));
    }

    struct Usage {
        long threads = 0;
        long files = 0;
        long residentKb = 0;
    };
    Usage usage() const
    {
        Usage u;
        const std::string proc = "/proc/" + std::to_string(daemonPid());
        std::ifstream status(proc + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
            if (line.rfind("VmRSS:", 0) == 0) u.residentKb = std::stol(line.substr(6));
        }
        if (DIR* d = ::opendir((proc + "/fd").c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.') ++u.files;
            ::closedir(d);
        }
        return u;
    }
    // The inode of the oldest log file, found again however often it was renamed.
    ino_t oldestLogInode() const
    {
        struct stat st {};
        return ::stat(path("log/logInfo.1").c_str(), &st) == 0 ? st.st_ino : 0;
    }
    bool logFileThere(ino_t inode) const
    {
        for (int n = 0; n < 1000; ++n) {
            struct stat st {};
            if (::stat(path("log/logInfo." + std::to_string(n)).c_str(), &st) == 0 && st.st_ino == inode) return true;
        }
        return false;
    }
    std::string logTail() const
    {
        const std::string log = logSinceLaunch();
        return log.size() > 6000 ? log.substr(log.size() - 6000) : log;
    }
    void runModeServoOn()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
    }
    void answersAndRunsAJob(const std::string& what)
    {
        ASSERT_FALSE(ask(0x5052, "", 0x5053).isNull()) << what << "\n" << logTail();
        runModeServoOn();
        if (HasFatalFailure()) return;
        const size_t run = startJob("ALIVE");
        ASSERT_TRUE(jobStatusSeen(run, 2, daemontest::kWaitMs)) << what << "\n" << logTail();
        // Its end is the first after its start: the end of the job before it is logged before it is
        // told, and that status came after the request at times (the next job was then refused,
        // this one still running).
        ASSERT_TRUE(jobStatusSeen(statusFrameAfter(run, 2) + 1, 0, 60000)) << what << "\n" << logTail();
    }
    // The index of the first job status frame of robot 1 after mark telling status.
    size_t statusFrameAfter(size_t mark, int status)
    {
        const std::vector<pendanttest::Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x3d03) continue;
            const Json::Value v = daemontest::parse(all[i].data);
            if (v["robot"].asInt() == 1 && v["status"].asInt() == status) return i;
        }
        return all.size();
    }

    // Every case at the door; ready() opens it again (if it closed) and waits until it listens.
    // A door open only while a job runs is measured closed (openForBaseline false).
    void throwEveryCase(int port, const Door& door, const std::function<void()>& ready, bool openForBaseline = true)
    {
        if (openForBaseline) ready();
        if (HasFatalFailure()) return;
        answersAndRunsAJob("before");
        if (HasFatalFailure()) return;
        const Usage base = usage();
        const ino_t oldest = oldestLogInode();
        ASSERT_NE(oldest, 0u);
        for (const Case& c : cases()) {
            const std::string what = std::string(door.name) + ", " + c.name;
            SCOPED_TRACE(what);
            ready();
            if (HasFatalFailure()) return;
            const size_t taken = logCount(door.taken);
            c.run(port, door);
            if (HasFatalFailure()) return;
            // The case reached the craft, not only the kernel's queue.
            EXPECT_TRUE(daemontest::waitFor([&] { return logCount(door.taken) > taken; }, daemontest::kWaitMs))
                << what << ": no peer taken in";
            ASSERT_GT(daemonPid(), 0) << what << "\n" << logSinceLaunch().substr(0, 4000);
            answersAndRunsAJob(what);
            if (HasFatalFailure()) return;
            // Connection tasks end a moment after their peer: waited for, within a bound.
            Usage now;
            const bool flat = daemontest::waitFor(
                [&] {
                    now = usage();
                    return now.threads <= base.threads + 2 && now.files <= base.files + 4 &&
                           now.residentKb <= base.residentKb + 8 * 1024;
                },
                15000);
            EXPECT_TRUE(flat) << what << ": threads " << base.threads << " -> " << now.threads << ", files "
                              << base.files << " -> " << now.files << ", resident " << base.residentKb << " -> "
                              << now.residentKb << " KB";
            EXPECT_TRUE(logFileThere(oldest)) << what << ": the oldest log file is gone";
        }
    }

    // Robot 1 as the last machine of a press line: its server on 7100 takes the previous machine.
    void openPressServer()
    {
        ASSERT_TRUE(pendant.send(
            0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,"mode":1,"type":3})"));
        ASSERT_TRUE(waitForLog("冲压tcp网络[1]:启动服务器监听任务(port:7100)", daemontest::kWaitMs));
    }
    // Camera unit 1 of robot 1 listening on port for the camera at 127.0.0.1.
    void listenForCamera(int port)
    {
        (void)ask(0x4102, R"({"robot":1,"visionNum":0})", 0x4103);
        Json::Value file;
        ASSERT_TRUE(daemontest::readJson(path("craft/vision/vision.json"), file));
        Json::Value request;
        request["robot"] = 1;
        request["visionNum"] = 0;
        request["vision"] = file["vision"][0u];
        request["vision"]["socket"]["server"] = false;
        request["vision"]["socket"]["IP"] = "127.0.0.1";
        request["vision"]["socket"]["portOne"] = port;
        request["cameraType"] = "customize";
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4101, Json::FastWriter().write(request)));
        (void)ask(0x5052, "", 0x5053);
        EXPECT_TRUE(messagesOf(mark, 0x63b4).empty());
    }
    // Robot 1's message channel craft 1 as a server on 127.0.0.1:port ("@" header, "!" end).
    void setServerChannel(int port)
    {
        for (const char* side : {R"("type":1,"client")", R"("type":0,"server")"}) {
            const std::string request = std::string(R"({"robot":1,"craft":1,)") + side +
                                        R"(:{"ip":"127.0.0.1","port":)" + std::to_string(port) +
                                        R"(,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})";
            EXPECT_FALSE(ask(0x4180, request, 0x4182).isNull()) << request;
        }
    }
};

}  // namespace craftports

using craftports::CraftPortsBadInputDaemon;

TEST_F(CraftPortsBadInputDaemon, ThePressLineServer)
{
    start();
    if (HasFatalFailure()) return;
    openPressServer();
    if (HasFatalFailure()) return;
    const std::string ok = craftports::nfFrame(21, R"({"param":{"yield":42},"target":0})");
    const craftports::Door door{
        "press-line server",
        ok.substr(0, ok.size() - 5),
        std::string("Nf\xff\xff\x00\x15", 6) + std::string(4096, 'x'),
        craftports::nfFrame(2, craftports::nested(4000)),
        craftports::nfFrame(99, R"({"target":1})") + craftports::nfFrame(4, "{not json") + craftports::nfFrame(5, "") +
            craftports::nfFrame(21, R"({"param":{"yield":-3},"target":0})") + std::string(64, 'x'),
        "冲压tcp网络[1]:检测到服务器绑定端口"};
    throwEveryCase(craftports::kPressServerPortRobot1, door, [&] {
        // A dropped peer's port listens again by itself.
        ASSERT_TRUE(daemontest::waitFor([] { return craftports::listening(craftports::kPressServerPortRobot1); },
                                        daemontest::kWaitMs))
            << logSinceLaunch();
    });
}

TEST_F(CraftPortsBadInputDaemon, TheMessageChannelServer)
{
    const int port = mbtest::freeTcpPort();
    ASSERT_NE(port, 0);
    start();
    if (HasFatalFailure()) return;
    setServerChannel(port);
    const craftports::Door door{"message-channel server",
                                "@1,2,3,4",
                                "@" + std::string(1 << 20, '7'),
                                "@" + craftports::nested(30000) + "!",
                                "@1,2,3!" + std::string("@,,,,!") + "@abc,def!" + std::string(64, 'x') + "!!@@",
                                "网络通讯1服务器接受来自127.0.0.1"};
    throwEveryCase(port, door, [&] {
        if (craftports::listening(port)) return;
        // One peer per open: a channel whose peer went is opened again.
        (void)exchange(0x4184, R"({"robot":1,"craft":1})");
        ASSERT_TRUE(pendant.send(0x4183, R"({"robot":1,"craft":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return craftports::listening(port); }, daemontest::kWaitMs))
            << logSinceLaunch();
    });
}

// A close of the message channel that runs late (held here at the test gate once begun) ends the
// link it was asked to close, not the listener of the open asked after it: the channel listens
// again and takes the next peer.
TEST_F(CraftPortsBadInputDaemon, AnOpenAfterALateCloseLeavesTheMessageChannelListening)
{
    const int port = mbtest::freeTcpPort();
    ASSERT_NE(port, 0);
    const std::string gate = path("launch_gate");
    ASSERT_TRUE(testsupport::writeFile(gate, "\n"));
    ASSERT_EQ(::setenv("ROBOTD_TEST_GATE", gate.c_str(), 1), 0);
    start();
    ::unsetenv("ROBOTD_TEST_GATE");
    if (HasFatalFailure()) return;
    setServerChannel(port);
    const char* const channel = R"({"robot":1,"craft":1})";
    const char* const taken = "网络通讯1服务器接受来自127.0.0.1";
    ASSERT_TRUE(pendant.send(0x4183, channel));
    ASSERT_TRUE(daemontest::waitFor([&] { return craftports::listening(port); }, daemontest::kWaitMs))
        << logSinceLaunch();
    const int peer = craftports::connectTo(port);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(waitForLog(taken, daemontest::kWaitMs)) << logSinceLaunch();

    ASSERT_TRUE(testsupport::writeFile(gate, "msgClose\n"));
    ASSERT_TRUE(pendant.send(0x4184, channel));
    ASSERT_TRUE(waitForLog("测试闸门:机器人1停在msgClose", daemontest::kWaitMs)) << logSinceLaunch();
    // The link goes while its close is held: its check task ends without a reconnect.
    ::close(peer);
    ASSERT_TRUE(waitForLog("网络通讯1守护线程退出", daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x4183, channel));
    // The open has reached the channel: it listens already, or waits for the close asked before it.
    ASSERT_TRUE(
        daemontest::waitFor([&] { return craftports::listening(port) || logCount("网络通讯1打开等待之前的关闭") > 0; },
                            daemontest::kWaitMs))
        << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(gate, "\n"));
    ASSERT_TRUE(waitForLog("网络通讯1关闭完成", daemontest::kWaitMs)) << logSinceLaunch();

    ASSERT_TRUE(daemontest::waitFor([&] { return craftports::listening(port); }, daemontest::kWaitMs))
        << logSinceLaunch();
    const size_t before = logCount(taken);
    const int next = craftports::connectTo(port);
    ASSERT_GE(next, 0) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return logCount(taken) > before; }, daemontest::kWaitMs)) << logSinceLaunch();
    ::close(next);
}

TEST_F(CraftPortsBadInputDaemon, TheCameraListener)
{
    const int port = mbtest::freeTcpPort();
    ASSERT_NE(port, 0);
    // The unit listens while the job runs: from its start to its end.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/LOOK.JBR"),
        daemontest::jobWithoutPositions("LOOK", "VISION_RUN ID = 1\nTIMER T = 4\nVISION_END ID = 1\n")));
    start();
    if (HasFatalFailure()) return;
    listenForCamera(port);
    if (HasFatalFailure()) return;
    const craftports::Door door{"camera listener",
                                "100.5,200",
                                std::string(1 << 20, '7'),
                                craftports::nested(30000) + "$",
                                "abc$,,,$1e999,NaN,x$" + std::string(64, 'x') + "$$",
                                "视觉服务器：相机已连接:127.0.0.1"};
    throwEveryCase(
        port, door,
        [&] {
            runModeServoOn();
            if (HasFatalFailure()) return;
            // Running before the case: the job after the case waits for its end.
            const size_t run = startJob("LOOK");
            ASSERT_TRUE(jobStatusSeen(run, 2, daemontest::kWaitMs)) << logTail();
            ASSERT_TRUE(daemontest::waitFor([&] { return craftports::listening(port); }, daemontest::kWaitMs))
                << logSinceLaunch();
        },
        false);
}
