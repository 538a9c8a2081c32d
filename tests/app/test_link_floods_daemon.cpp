// Peers that flood or that accept and close at once, against the running controller: the log
// grows by a bounded amount, the pendant hears of a flood once, reconnects back off, and the
// controller still answers and runs a job.
#include <arpa/inet.h>
#include <dirent.h>
#include <json/json.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer_process.h"
#include "foundation/tasks/task_table.h"
#include "sample_cell_daemon.h"

namespace {

constexpr int kNextPortRobot1 = 7101;
// A flood lasts this long; the log may grow by this much in it (a few KB a second).
constexpr int kFloodMs = 2500;
constexpr size_t kLogBound = 64 * 1024;
// A peer that sends valid messages for half a minute; the log may grow by a few KB a second.
constexpr int kValidFloodMs = 30000;
constexpr size_t kValidFloodLogBound = 512 * 1024;
// Its pace: a burst of 8 KB of frames (some 200) every 10 ms. As fast as the socket took them,
// the link's task (real-time) ran a core flat out and a loaded machine then starved this test's
// answers to the heartbeats, or held them behind a backlog of seconds: the link, rightly, broke.
constexpr int kValidBurstMs = 10;
// The most of a flood the controller has not yet read when the next burst goes.
constexpr size_t kFloodBacklogBytes = 32 * 1024;
// A signal that changes with every message, at the same pace, for this long.
constexpr int kChatterMs = 5000;
constexpr int kPrevPortRobot1 = 7100;
const char* const kLineVersion = "3.7.120.10.0";

// An 'N' 'f' frame: length, command, data and the CRC-32 of the three, big-endian.
std::string nfFrame(uint16_t command, const std::string& data)
{
    std::string body;
    body += static_cast<char>(data.size() >> 8);
    body += static_cast<char>(data.size() & 0xff);
    body += static_cast<char>(command >> 8);
    body += static_cast<char>(command & 0xff);
    body += data;
    const uLong crc = ::crc32(0L, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    std::string out = "Nf" + body;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xff);
    return out;
}

// Whether the peer of an accepted loopback connection is a socket of process pid: other
// controllers on this machine may try the same fixed port.
bool peerOwnedBy(int fd, pid_t pid)
{
    sockaddr_in peer{};
    sockaddr_in self{};
    socklen_t length = sizeof peer;
    if (pid <= 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    length = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0) return false;
    // The daemon's end: local 127.0.0.1:its port, remote 127.0.0.1:ours (the table's words).
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X 0100007F:%04X", ntohs(peer.sin_port), ntohs(self.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string inode;
    while (std::getline(table, line)) {
        if (line.find(wanted) == std::string::npos) continue;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        char fields[10][64];
        if (std::sscanf(line.c_str(), "%63s %63s %63s %63s %63s %63s %63s %63s %63s %63s", fields[0], fields[1],
                        fields[2], fields[3], fields[4], fields[5], fields[6], fields[7], fields[8], fields[9]) == 10)
            inode = fields[9];
        break;
    }
    if (inode.empty() || inode == "0") return false;
    const std::string target = "socket:[" + inode + "]";
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        char link[128] = {};
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), link, sizeof link - 1);
        if (n > 0 && target == std::string(link, static_cast<size_t>(n))) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// A loopback listener on a fixed port (0: any free one) run by its own thread: each accepted
// connection is handed to the behaviour, which returns when the connection is done with.
class LoopbackListener {
public:
    using Serve = std::function<void(int fd, const std::atomic<bool>& stop)>;

    LoopbackListener(int port, Serve serve) : m_serve(std::move(serve))
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 16) == 0;
        socklen_t length = sizeof addr;
        if (m_ok && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
            m_port = ntohs(addr.sin_port);
        if (m_ok) m_thread = std::thread([this] { run(); });
    }
    ~LoopbackListener()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    int accepted() const { return m_accepted.load(); }
    void setServe(Serve serve)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_serve = std::move(serve);
    }
    // Connections from other processes than pid are closed and not counted.
    void onlyFrom(pid_t pid) { m_only = pid; }

private:
    void run()
    {
        while (!m_stop.load()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) continue;
            if (m_only.load() > 0 && !peerOwnedBy(conn, m_only.load())) {
                ::close(conn);
                continue;
            }
            ++m_accepted;
            Serve serve;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                serve = m_serve;
            }
            serve(conn, m_stop);
            ::close(conn);
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    int m_port = 0;
    std::mutex m_lock;
    Serve m_serve;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::atomic<pid_t> m_only{0};
    std::thread m_thread;
};

// Sends bytes again and again for ms milliseconds (or until the peer goes); what comes in is
// read and dropped.
void floodFor(int fd, const std::string& bytes, int ms, const std::atomic<bool>& stop)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char sink[4096];
    while (!stop.load() && std::chrono::steady_clock::now() < end) {
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {}
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
    }
}

// Holds the connection, reading, until the peer goes or the test ends.
void holdOpen(int fd, const std::atomic<bool>& stop)
{
    char sink[4096];
    while (!stop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) != 1) continue;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
}

// A loopback connection to port with a small send buffer, tried until timeoutMs has passed; -1
// when none came up.
int connectLoopback(int port, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small send buffer: what is answered goes out behind little else.
        const int bytes = 16384;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The commands of the whole 'N' 'f' frames at the front of in, taken out of it.
std::vector<int> takeFrameCommands(std::string& in)
{
    std::vector<int> commands;
    for (;;) {
        const size_t head = in.find("Nf");
        if (head == std::string::npos) {
            in.erase(0, in.size() > 1 ? in.size() - 1 : 0);
            return commands;
        }
        in.erase(0, head);
        if (in.size() < 6) return commands;
        const size_t length = (static_cast<unsigned char>(in[2]) << 8) | static_cast<unsigned char>(in[3]);
        const size_t whole = 6 + length + 4;
        if (in.size() < whole) return commands;
        commands.push_back((static_cast<unsigned char>(in[4]) << 8) | static_cast<unsigned char>(in[5]));
        in.erase(0, whole);
    }
}

class LinkFloodsDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Bytes in the log directory.
    size_t logBytes() const
    {
        size_t total = 0;
        const std::string dir = path("log");
        DIR* d = ::opendir(dir.c_str());
        if (!d) return 0;
        while (dirent* e = ::readdir(d)) {
            struct stat st {};
            if (::stat((dir + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                total += static_cast<size_t>(st.st_size);
        }
        ::closedir(d);
        return total;
    }
    // Robot 1 as the first machine of a line, its client toward robot 2 of this host (7101).
    void linkToNextMachine()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,"mode":1,"type":1})"));
        (void)ask(0x490e, R"({"robot":1})", 0x490f);
        EXPECT_TRUE(messagesOf(mark, 0).empty());
    }
    // Robot 1 as the last machine of a line, numbered by this test as its previous machine: the
    // connection, -1 when the link did not come up.
    int connectAsPreviousMachine()
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x4901, R"({"robot":1,"nextController":0,"nextIP":"127.0.0.1","nextRobotNum":2,"mode":1,"type":3})"));
        if (!waitForLog("启动服务器监听任务(port:7100)", daemontest::kWaitMs)) {
            ADD_FAILURE() << logSinceLaunch();
            return -1;
        }
        EXPECT_TRUE(messagesOf(mark, 0).empty());
        const int fd = connectLoopback(kPrevPortRobot1, daemontest::kWaitMs);
        if (fd < 0) {
            ADD_FAILURE() << "no connection to port " << kPrevPortRobot1;
            return -1;
        }
        const std::string hello =
            nfFrame(2, std::string(R"({"param":{"id":1,"ver":")") + kLineVersion + R"("},"target":0})");
        if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()) ||
            !daemontest::waitFor([&] { return ask(0x490b, R"({"robot":1})", 0x490c)["net"]["normal"].asBool(); },
                                 daemontest::kWaitMs)) {
            ADD_FAILURE() << logSinceLaunch();
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // The press link's own lines: why a link broke, without the flood's megabytes.
    std::string pressLinkLines() const
    {
        std::istringstream log(logSinceLaunch());
        std::string line, lines;
        while (std::getline(log, line) && lines.size() < 20000)
            if (line.find("冲压tcp网络") != std::string::npos && line.find("接收到前机") == std::string::npos)
                lines += line + "\n";
        return lines;
    }
    // The bytes the controller has not yet read of this connection (its socket's receive queue,
    // as /proc/net/tcp lists it); 0 when it cannot be told.
    static size_t unreadByPeer(int fd)
    {
        sockaddr_in mine{}, peer{};
        socklen_t length = sizeof mine;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length) != 0) return 0;
        length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return 0;
        char local[16], remote[16];
        std::snprintf(local, sizeof local, ":%04X ", ntohs(peer.sin_port));
        std::snprintf(remote, sizeof remote, ":%04X ", ntohs(mine.sin_port));
        std::ifstream table("/proc/net/tcp");
        std::string line;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, from, to, state, queues;
            if (!(fields >> slot >> from >> to >> state >> queues)) continue;
            if ((from + " ").find(local) == std::string::npos || (to + " ").find(remote) == std::string::npos) continue;
            const size_t colon = queues.find(':');
            return colon == std::string::npos ? 0 : std::stoul(queues.substr(colon + 1), nullptr, 16);
        }
        return 0;
    }
    // The bytes sent on this connection that the controller has not yet read: those still in
    // this test's socket and those in the controller's. Bytes on their way in may count twice
    // until the controller's socket acknowledges them: the pace errs only on the slow side.
    static size_t notYetReadByPeer(int fd)
    {
        int queued = 0;
        if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
        return static_cast<size_t>(queued) + unreadByPeer(fd);
    }
    struct Pumped {
        bool held = true;
        int heartbeats = 0;
        size_t sentBytes = 0;
        int64_t elapsed = 0;
        // What held this test's answers up, for a link that broke: the longest from reading a
        // heartbeat to its answer gone into the socket, the longest between two passes of the loop.
        int64_t longestAnswerMs = 0;
        int64_t longestPassMs = 0;
    };
    // The previous machine: sends the burst that burstAt gives for the time elapsed, one every
    // kValidBurstMs, for ms milliseconds (or until stop), and answers every heartbeat. The burst in
    // hand is sent whole, so that the last frame taken is a burst's last.
    static Pumped previousMachine(int fd, int ms, const std::function<const std::string&(int64_t)>& burstAt,
                                  const std::atomic<bool>& stop)
    {
        using Clock = std::chrono::steady_clock;
        const auto msSince = [](Clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
        };
        Pumped p;
        const auto from = Clock::now();
        std::string in;
        // Whole frames only: a frame cut by a full socket goes on where it was cut.
        std::string out;
        char sink[4096];
        auto nextBurst = from;
        auto lastPass = from;
        // The end of the last answer in the stream and when the first heartbeat it answers was read.
        size_t answersEnd = 0;
        auto answersReadAt = from;
        bool ending = false;
        while (p.held && !stop.load()) {
            p.longestPassMs = std::max(p.longestPassMs, static_cast<int64_t>(msSince(lastPass)));
            lastPass = Clock::now();
            p.elapsed = msSince(from);
            ending = ending || p.elapsed >= ms;
            if (ending && out.empty()) break;
            ssize_t n = 0;
            while ((n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0) in.append(sink, static_cast<size_t>(n));
            if (n == 0) p.held = false;
            for (int command : takeFrameCommands(in)) {
                if (command != 1) continue;
                ++p.heartbeats;
                if (answersEnd <= p.sentBytes) answersReadAt = Clock::now();
                out += nfFrame(1, "");
                answersEnd = p.sentBytes + out.size();
            }
            // As fast as the controller reads them: what it has not read yet goes before the
            // answers to its heartbeats, and a controller that took them late would rightly end
            // the link whose heartbeats go unanswered for a second.
            if (!ending && out.empty() && Clock::now() >= nextBurst && notYetReadByPeer(fd) < kFloodBacklogBytes) {
                out = burstAt(p.elapsed);
                // A peer held up a while goes on at its pace, not with the bursts it missed.
                nextBurst = std::max(nextBurst + std::chrono::milliseconds(kValidBurstMs),
                                     Clock::now() - std::chrono::milliseconds(50));
            }
            if (out.empty()) {
                // Until the next burst: heartbeats are read as they come.
                pollfd w{fd, POLLIN, 0};
                (void)::poll(&w, 1, 2);
                continue;
            }
            pollfd w{fd, POLLOUT, 0};
            if (::poll(&w, 1, 20) != 1) continue;
            const ssize_t sent = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                const bool answering = answersEnd > p.sentBytes;
                out.erase(0, static_cast<size_t>(sent));
                p.sentBytes += static_cast<size_t>(sent);
                if (answering && answersEnd <= p.sentBytes)
                    p.longestAnswerMs = std::max(p.longestAnswerMs, static_cast<int64_t>(msSince(answersReadAt)));
            } else if (sent < 0 && errno != EAGAIN) {
                p.held = false;
            }
        }
        return p;
    }
    // The previous machine on fd for ms milliseconds, in a thread of its own at the priority the
    // controller's link task reads it at, when this process may: a machine of its own answers its
    // heartbeats at once. At a normal priority, and behind this test's questions to the pendant,
    // a loaded machine held its answers up for over a second while the link kept time, and the
    // link rightly broke. The pendant is asked once a second meanwhile. A log grown by logLimit
    // since before ends it early: it has shown the fault, the flood need not fill the disk.
    Pumped pumpSignals(int fd, int ms, const std::function<const std::string&(int64_t)>& burstAt, size_t before,
                       size_t logLimit)
    {
        std::atomic<bool> stop{false};
        std::promise<Pumped> result;
        std::future<Pumped> done = result.get_future();
        std::thread peer([&] {
            sched_param param{};
            param.sched_priority = TaskInfos::Punch_TcpComm.priority & 0xffff;
            (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            result.set_value(previousMachine(fd, ms, burstAt, stop));
        });
        const auto from = std::chrono::steady_clock::now();
        while (done.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            if (logBytes() - before > logLimit) {
                stop = true;
                break;
            }
            EXPECT_FALSE(ask(0x490b, R"({"robot":1})", 0x490c).isNull())
                << "after "
                << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from)
                       .count()
                << " ms";
        }
        peer.join();
        return done.get();
    }
    // When the link broke, how long this test's peer held an answer or its loop at the most, and
    // the link's lines.
    std::string brokenLink(const Pumped& p) const
    {
        return "the link broke after " + std::to_string(p.elapsed) + " ms; an answer waited up to " +
               std::to_string(p.longestAnswerMs) + " ms in the peer, its loop up to " +
               std::to_string(p.longestPassMs) + " ms\n" + pressLinkLines();
    }
    // Robot 1's message channel craft as a client of 127.0.0.1:port ("@" header, "!" end).
    void setClientChannel(int craft, int port)
    {
        const std::string request = R"({"robot":1,"craft":)" + std::to_string(craft) +
                                    R"(,"type":1,"client":{"ip":"127.0.0.1","port":)" + std::to_string(port) +
                                    R"(,"frameHeader":"@","separator":",","terminator":"!","numberSystem":0}})";
        EXPECT_FALSE(ask(0x4180, request, 0x4182).isNull()) << request;
    }
    // Operator messages of that code after mark.
    size_t messageCount(size_t mark, int code) { return messagesOf(mark, code).size(); }
    // Camera unit 1 of robot 1 as a client of the camera at 127.0.0.1:port; trigger: settings
    // of its trigger group that differ from the file's.
    void pointCameraAt(int port, const Json::Value& trigger = Json::Value())
    {
        (void)ask(0x4102, R"({"robot":1,"visionNum":0})", 0x4103);
        Json::Value file;
        ASSERT_TRUE(daemontest::readJson(path("craft/vision/vision.json"), file));
        Json::Value request;
        request["robot"] = 1;
        request["visionNum"] = 0;
        request["vision"] = file["vision"][0u];
        request["vision"]["socket"]["IP"] = "127.0.0.1";
        request["vision"]["socket"]["portOne"] = port;
        for (const std::string& key : trigger.getMemberNames()) request["vision"]["trigger"][key] = trigger[key];
        request["cameraType"] = "customize";
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4101, Json::FastWriter().write(request)));
        (void)ask(0x5052, "", 0x5053);
        EXPECT_TRUE(messagesOf(mark, 0x63b4).empty());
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
    // The controller answers and runs a job to its end.
    void answersAndRunsAJob()
    {
        EXPECT_FALSE(ask(0x5052, "", 0x5053).isNull());
        runModeServoOn();
        if (HasFatalFailure()) return;
        const size_t run = startJob("ALIVE");
        ASSERT_TRUE(jobStatusSeen(run, 2, daemontest::kWaitMs)) << logSinceLaunch();
        ASSERT_TRUE(jobStatusSeen(run, 0, 60000)) << logSinceLaunch();
    }
};

}  // namespace

TEST_F(LinkFloodsDaemon, AFloodingPressNeighbourGrowsTheLogByABoundedAmount)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    // Every kind of bad message in turn: an unknown type, a broken JSON text, a type without
    // data, parameters out of range, a length beyond the ring, bytes that are no frame.
    const std::string bad = nfFrame(99, R"({"target":1})") + nfFrame(4, "{not json") + nfFrame(5, "") +
                            nfFrame(13, R"({"parm":{"flag":1,"id":5000}})") + std::string("Nf\xff\xff", 4) +
                            std::string(64, 'x');
    std::string burst;
    while (burst.size() < 16384) burst += bad;
    std::atomic<bool> flooding{true};
    LoopbackListener next(kNextPortRobot1, [&](int fd, const std::atomic<bool>& stop) {
        if (flooding.load())
            floodFor(fd, burst, kFloodMs, stop);
        else
            holdOpen(fd, stop);
    });
    ASSERT_TRUE(next.ok());
    start();
    if (HasFatalFailure()) return;
    next.onlyFrom(daemonPid());
    const size_t before = logBytes();
    linkToNextMachine();
    ASSERT_TRUE(daemontest::waitFor([&] { return next.accepted() >= 1; }, daemontest::kWaitMs));
    // The flood runs its time; then the link is held open.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFloodMs));
    flooding = false;
    ASSERT_TRUE(waitForLog("冲压tcp网络[1]:客户端接收到的命令字99不存在", daemontest::kWaitMs));
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kLogBound) << "the log grew by " << grown << " bytes";
    const std::string log = logSinceLaunch();
    EXPECT_LE(daemontest::occurrences(log, "命令字99不存在"), 2 * (kFloodMs / 1000 + 2));
    EXPECT_EQ(log.find("=${not json"), std::string::npos) << "received bytes logged by content";
    answersAndRunsAJob();
}

TEST_F(LinkFloodsDaemon, APressNeighbourThatClosesAtOnceIsReconnectedWithBackOffAndComesBack)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    LoopbackListener next(kNextPortRobot1, [](int, const std::atomic<bool>&) {});
    ASSERT_TRUE(next.ok());
    start();
    if (HasFatalFailure()) return;
    next.onlyFrom(daemonPid());
    linkToNextMachine();
    ASSERT_TRUE(daemontest::waitFor([&] { return next.accepted() >= 1; }, daemontest::kWaitMs));
    const int first = next.accepted();
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const int storm = next.accepted() - first;
    // Waits of 0.1, 0.2, 0.4, 0.8, 1.6 s... : a handful in 4 s (thousands without them).
    EXPECT_LE(storm, 8) << storm << " reconnects in 4 s";
    EXPECT_GE(storm, 2) << "the link gave up";
    // The neighbour behaves: the link comes back within the longest wait.
    next.setServe(holdOpen);
    const int seen = next.accepted();
    ASSERT_TRUE(daemontest::waitFor([&] { return next.accepted() > seen; }, 6000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - from).count();
    answersAndRunsAJob();
}

TEST_F(LinkFloodsDaemon, AFloodingMessageChannelPeerIsToldOnceAndGrowsTheLogByABoundedAmount)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    // Text without a frame header: no read frames anything.
    const std::string junk(8192, 'z');
    std::atomic<bool> flooding{true};
    LoopbackListener peer(0, [&](int fd, const std::atomic<bool>& stop) {
        if (flooding.load()) floodFor(fd, junk, kFloodMs, stop);
        holdOpen(fd, stop);
    });
    ASSERT_TRUE(peer.ok());
    start();
    if (HasFatalFailure()) return;
    setClientChannel(1, peer.port());
    const size_t before = logBytes();
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4183, R"({"robot":1,"craft":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.accepted() >= 1; }, daemontest::kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(kFloodMs));
    flooding = false;
    ASSERT_TRUE(daemontest::waitFor([&] { return messageCount(mark, 0x4349) >= 1; }, daemontest::kWaitMs));
    (void)ask(0x5052, "", 0x5053);
    EXPECT_EQ(messageCount(mark, 0x4349), 1u);
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kLogBound) << "the log grew by " << grown << " bytes";
    EXPECT_EQ(logSinceLaunch().find("zzzzzzzz"), std::string::npos) << "received bytes logged by content";
    answersAndRunsAJob();
}

TEST_F(LinkFloodsDaemon, AMessageChannelPeerThatClosesAtOnceIsReconnectedWithBackOffAndComesBack)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    LoopbackListener peer(0, [](int, const std::atomic<bool>&) {});
    ASSERT_TRUE(peer.ok());
    start();
    if (HasFatalFailure()) return;
    setClientChannel(1, peer.port());
    ASSERT_TRUE(pendant.send(0x4183, R"({"robot":1,"craft":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.accepted() >= 1; }, daemontest::kWaitMs));
    const int first = peer.accepted();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const int storm = peer.accepted() - first;
    // Waits of 0.1, 0.2, 0.4 ... 3.2 s: a handful in 8 s (16 at a fixed half second).
    EXPECT_LE(storm, 9) << storm << " reconnects in 8 s";
    EXPECT_GE(storm, 2) << "the channel gave up";
    peer.setServe(holdOpen);
    const int seen = peer.accepted();
    ASSERT_TRUE(daemontest::waitFor([&] { return peer.accepted() > seen; }, 6000)) << logSinceLaunch();
    answersAndRunsAJob();
}

TEST_F(LinkFloodsDaemon, ACameraSendingWithoutAnEndMarkIsToldOnceAndGrowsTheLogByABoundedAmount)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LOOK.JBR"),
                                       daemontest::jobWithoutPositions("LOOK",
                                                                       "VISION_RUN ID = 1\nTIMER T = 4\n"
                                                                       "VISION_END ID = 1\n")));
    const std::string endless(8192, '7');
    std::atomic<bool> flooding{true};
    LoopbackListener camera(0, [&](int fd, const std::atomic<bool>& stop) {
        if (flooding.load()) floodFor(fd, endless, kFloodMs, stop);
        holdOpen(fd, stop);
    });
    ASSERT_TRUE(camera.ok());
    start();
    if (HasFatalFailure()) return;
    pointCameraAt(camera.port());
    if (HasFatalFailure()) return;
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t before = logBytes();
    const size_t run = startJob("LOOK");
    ASSERT_TRUE(daemontest::waitFor([&] { return camera.accepted() >= 1; }, daemontest::kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(kFloodMs));
    flooding = false;
    ASSERT_TRUE(jobStatusSeen(run, 0, 60000)) << logSinceLaunch();
    (void)ask(0x5052, "", 0x5053);
    const size_t told = messageCount(run, 0x4360) + messageCount(run, 0x4361) + messageCount(run, 0x4362);
    EXPECT_LE(told, 1u) << told << " messages";
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kLogBound) << "the log grew by " << grown << " bytes";
    EXPECT_EQ(logSinceLaunch().find("77777777"), std::string::npos) << "received bytes logged by content";
    answersAndRunsAJob();
}

TEST_F(LinkFloodsDaemon, ACameraThatClosesAtOnceIsReconnectedWithBackOff)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LOOK.JBR"),
                                       daemontest::jobWithoutPositions("LOOK",
                                                                       "VISION_RUN ID = 1\nTIMER T = 5\n"
                                                                       "VISION_END ID = 1\n")));
    LoopbackListener camera(0, [](int, const std::atomic<bool>&) {});
    ASSERT_TRUE(camera.ok());
    start();
    if (HasFatalFailure()) return;
    pointCameraAt(camera.port());
    if (HasFatalFailure()) return;
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t run = startJob("LOOK");
    ASSERT_TRUE(daemontest::waitFor([&] { return camera.accepted() >= 1; }, daemontest::kWaitMs));
    const int first = camera.accepted();
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const int storm = camera.accepted() - first;
    EXPECT_LE(storm, 8) << storm << " reconnects in 4 s";
    ASSERT_TRUE(jobStatusSeen(run, 0, 60000)) << logSinceLaunch();
    answersAndRunsAJob();
}

// A previous machine of a line that sends valid signal frames, some 20 000 a second, for half a
// minute and answers every heartbeat: the link holds, each change of a signal is logged,
// the repeats are not, and the log keeps its start.
TEST_F(LinkFloodsDaemon, APreviousMachineSendingValidSignalsForHalfAMinuteLogsOnlyTheirChanges)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    start();
    if (HasFatalFailure()) return;
    const int fd = connectAsPreviousMachine();
    ASSERT_GE(fd, 0);
    // Every signal from a previous machine; a third of the time on, a third off, a third on.
    const auto burstOf = [](int flag) {
        std::string one;
        for (uint16_t type = 4; type <= 7; ++type)
            one += nfFrame(type, R"({"parm":{"flag":)" + std::to_string(flag) + R"(},"target":0})");
        std::string burst;
        while (burst.size() < 8192) burst += one;
        return burst;
    };
    const std::string bursts[2] = {burstOf(0), burstOf(1)};
    const size_t before = logBytes();
    const Pumped pumped = pumpSignals(
        fd, kValidFloodMs,
        [&](int64_t elapsed) -> const std::string& { return bursts[(elapsed * 3 / kValidFloodMs) % 2 == 0 ? 1 : 0]; },
        before, 4 * kValidFloodLogBound);
    EXPECT_TRUE(pumped.held) << brokenLink(pumped);
    EXPECT_GT(pumped.heartbeats, 0);
    // A flood: megabytes of frames, tens of thousands of messages.
    EXPECT_GT(pumped.sentBytes, 1u << 20) << pumped.sentBytes << " bytes in " << pumped.elapsed << " ms";
    // The last value reached the controller: the flood was taken, not left in the socket.
    ASSERT_TRUE(waitForLog("冲压tcp网络[1]:接收到前机上死点信号为1", daemontest::kWaitMs));
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kValidFloodLogBound) << "the log grew by " << grown << " bytes in " << pumped.elapsed << " ms";
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("控制器初始化完成。"), std::string::npos) << "the start of the log is gone";
    // Each signal's three values: one line each, a few more if the link had to be numbered again.
    for (const char* signal : {"干涉区", "放料", "冲压成功", "上死点"}) {
        const std::string text = std::string("冲压tcp网络[1]:接收到前机") + signal + "信号为";
        EXPECT_GE(daemontest::occurrences(log, text + "1"), 2) << signal;
        EXPECT_GE(daemontest::occurrences(log, text + "0"), 1) << signal;
        EXPECT_LE(daemontest::occurrences(log, text), 9) << signal;
    }
    ::close(fd);
    answersAndRunsAJob();
}

// A previous machine whose interference flag chatters, 1 and 0 in turn in every message, some
// 20 000 changes a second, heartbeats answered: its first change is logged, then a summary a
// second at most with the count and the last value; the link takes the last value.
TEST_F(LinkFloodsDaemon, AChatteringSignalOfThePreviousMachineIsLoggedAsACountASecond)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    start();
    if (HasFatalFailure()) return;
    const int fd = connectAsPreviousMachine();
    ASSERT_GE(fd, 0);
    // Each burst ends with 0: the interference signal starts at 1, so the state shows it taken.
    std::string burst;
    while (burst.size() < 8192)
        burst += nfFrame(4, R"({"parm":{"flag":1},"target":0})") + nfFrame(4, R"({"parm":{"flag":0},"target":0})");
    const size_t before = logBytes();
    const Pumped pumped = pumpSignals(
        fd, kChatterMs, [&](int64_t) -> const std::string& { return burst; }, before, 4 * kLogBound);
    EXPECT_TRUE(pumped.held) << brokenLink(pumped);
    EXPECT_GT(pumped.sentBytes, 1u << 19) << pumped.sentBytes << " bytes in " << pumped.elapsed << " ms";
    ASSERT_TRUE(daemontest::waitFor([&] { return !ask(0x490b, R"({"robot":1})", 0x490c)["prevInterfere"].asBool(); },
                                    daemontest::kWaitMs))
        << logSinceLaunch().substr(0, 20000);

    // The count of the changes since the last line is told once they stop: the last line of
    // the signal gives the last value.
    const std::string signal = "前机干涉区信号";
    const auto linesOfTheSignal = [&] {
        std::vector<std::string> lines;
        std::istringstream in(logSinceLaunch());
        for (std::string line; std::getline(in, line);)
            if (line.find(signal) != std::string::npos) lines.push_back(line);
        return lines;
    };
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<std::string> lines = linesOfTheSignal();
            return !lines.empty() && lines.back().find("last value 0") != std::string::npos;
        },
        daemontest::kWaitMs))
        << (linesOfTheSignal().empty() ? std::string("no line") : linesOfTheSignal().back());
    const std::vector<std::string> lines = linesOfTheSignal();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("冲压tcp网络[1]:接收到前机干涉区信号为1"), std::string::npos) << lines.front();
    // The first line, one a second and the last count: a few more for a late tick.
    EXPECT_LE(lines.size(), static_cast<size_t>(pumped.elapsed / 1000 + 4))
        << lines.size() << " lines in " << pumped.elapsed << " ms";
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kLogBound) << "the log grew by " << grown << " bytes in " << pumped.elapsed << " ms";
    EXPECT_NE(logSinceLaunch().find("控制器初始化完成。"), std::string::npos) << "the start of the log is gone";
    ::close(fd);
}

// A camera that answers every trigger of a continuous trigger for a job's 25 s: the results are
// not logged one by one, and the log keeps its start.
TEST_F(LinkFloodsDaemon, ACameraAnsweringEveryContinuousTriggerGrowsTheLogByABoundedAmount)
{
    writeJob("ALIVE", "TIMER T = 0.2\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LOOK.JBR"),
                                       daemontest::jobWithoutPositions("LOOK",
                                                                       "VISION_RUN ID = 1\nVISION_TRG ID = 1\n"
                                                                       "TIMER T = 25\nVISION_END ID = 1\n")));
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value settings;
    settings["mode"] = "server";
    settings["replies"].append("100,50,30$");
    settings["seconds"] = 200;
    testsupport::CameraPeerProcess camera(path("cam"), settings);
    const std::vector<int> ports = camera.ports(60000);
    ASSERT_FALSE(ports.empty());
    start();
    if (HasFatalFailure()) return;
    Json::Value trigger;
    trigger["triggerOnce"] = false;
    trigger["intervals"] = 1;
    pointCameraAt(ports[0], trigger);
    if (HasFatalFailure()) return;
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t before = logBytes();
    const size_t run = startJob("LOOK");
    ASSERT_TRUE(jobStatusSeen(run, 2, daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(jobStatusSeen(run, 0, 90000)) << logSinceLaunch();
    int triggers = 0;
    int acknowledged = 0;
    for (const std::string& t : camera.texts()) {
        triggers += daemontest::occurrences(t, "TRG");
        acknowledged += daemontest::occurrences(t, "OK");
    }
    // The camera was kept busy: hundreds of results in the job's time.
    EXPECT_GT(acknowledged, 200) << triggers << " triggers";
    const size_t grown = logBytes() - before;
    EXPECT_LT(grown, kValidFloodLogBound) << "the log grew by " << grown << " bytes for " << acknowledged << " results";
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("控制器初始化完成。"), std::string::npos) << "the start of the log is gone";
    EXPECT_TRUE(messagesOf(run, 0x435d).empty()) << "a trigger timed out";
    answersAndRunsAJob();
}
