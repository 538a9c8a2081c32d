// The controller's resident memory with every craft link open: the nine message channels
// connected to loopback peers and a photo taken from a scripted camera. The controller locks
// its memory, so every thread's stack counts in full.
#include <json/value.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "camera_peer_process.h"
#include "pendant_tool.h"
#include "sample_cell_daemon.h"
#include "vision_cell_daemon.h"

namespace {

using daemontest::compact;
using daemontest::readJson;
using daemontest::VisionCellPendantTest;

constexpr int kLinkWaitMs = 20000;
constexpr long kResidentLimitKb = 60 * 1024;
constexpr int kChannels = 9;

// A loopback listener that takes every connection and holds it until it ends.
class HoldingListener {
public:
    HoldingListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int conn = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (conn >= 0) m_held.push_back(conn);
            }
        });
    }
    ~HoldingListener()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        for (int fd : m_held) ::close(fd);
        if (m_fd >= 0) ::close(m_fd);
    }
    HoldingListener(const HoldingListener&) = delete;
    HoldingListener& operator=(const HoldingListener&) = delete;

    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;  // the accepting thread's only
    std::thread m_thread;
};

class LinkMemoryDaemon : public VisionCellPendantTest {
protected:
    // VmRSS of the controller in kB, -1 when it cannot be read.
    long residentKb()
    {
        const std::string status = testsupport::readFile("/proc/" + std::to_string(daemonPid()) + "/status");
        const size_t at = status.find("VmRSS:");
        return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
    }
    void openChannels(int port)
    {
        for (int craft = 1; craft <= kChannels; ++craft) {
            Json::Value r;
            r["robot"] = 1;
            r["craft"] = craft;
            r["type"] = 1;
            r["client"] = daemontest::parse(R"({"ip":"127.0.0.1","frameHeader":"@","separator":",",)"
                                            R"("terminator":"!","numberSystem":0})");
            r["client"]["port"] = port;
            ASSERT_FALSE(reply(send(0x4180, compact(r)), 0x4182).isNull()) << craft;
            send(0x4183, R"({"robot":1,"craft":)" + std::to_string(craft) + "}");
        }
        for (int craft = 1; craft <= kChannels; ++craft) {
            const std::string inquiry = R"({"robot":1,"craft":)" + std::to_string(craft) + R"(,"type":2})";
            EXPECT_TRUE(daemontest::waitFor([&] { return reply(send(0x4181, inquiry), 0x4182)["netState"].asBool(); },
                                            kLinkWaitMs))
                << "channel " << craft << " did not connect\n"
                << logSinceLaunch();
        }
    }
    void takePhoto(int cameraPort)
    {
        send(0x4102, R"({"robot":1,"visionNum":0})");
        Json::Value file;
        ASSERT_TRUE(readJson(path("craft/vision/vision.json"), file));
        Json::Value vision = file["vision"][0];
        vision["socket"]["IP"] = "127.0.0.1";
        vision["socket"]["portOne"] = cameraPort;
        vision["protocol"]["timeOut"] = 20;
        Json::Value request;
        request["robot"] = 1;
        request["visionNum"] = 0;
        request["vision"] = vision;
        request["cameraType"] = "customize";
        send(0x4101, compact(request));
        // Teach mode with the servo on: a photo triggers.
        size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), kLinkWaitMs)) << logSinceLaunch();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4112, R"({"robot":1,"visionNum":0})"));
        Json::Value shot;
        ASSERT_TRUE(pendant.waitFrame(
            0x4113, mark,
            [&](const Json::Value& v) {
                shot = v;
                return true;
            },
            kLinkWaitMs))
            << logSinceLaunch();
        EXPECT_EQ(shot["cameraData"].asString(), "100,50,30$");
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    }
};

TEST_F(LinkMemoryDaemon, NineOpenMessageChannelsAndACameraPhotoKeepTheResidentMemorySmall)
{
    HoldingListener peers;
    ASSERT_NE(peers.port(), 0);
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    Json::Value answer(Json::arrayValue);
    answer.append("100,50,30$");
    s["replies"].append(answer);
    testsupport::CameraPeerProcess camera(path("cam"), s);
    const std::vector<int> cameraPorts = camera.ports();
    ASSERT_FALSE(cameraPorts.empty());
    start();
    if (HasFatalFailure()) return;
    const long started = residentKb();
    openChannels(peers.port());
    if (HasFatalFailure()) return;
    const long channelsOpen = residentKb();
    takePhoto(cameraPorts[0]);
    if (HasFatalFailure()) return;
    const long afterPhoto = residentKb();
    RecordProperty("resident_kb_started", static_cast<int>(started));
    RecordProperty("resident_kb_channels_open", static_cast<int>(channelsOpen));
    RecordProperty("resident_kb_after_photo", static_cast<int>(afterPhoto));
    ASSERT_GT(started, 0);
    EXPECT_LT(channelsOpen, kResidentLimitKb) << "started at " << started << " kB";
    EXPECT_LT(afterPhoto, kResidentLimitKb)
        << "started at " << started << " kB, " << channelsOpen << " kB with the channels open";
    // The controller still answers.
    EXPECT_FALSE(reply(send(0x4181, R"({"robot":1,"craft":1,"type":2})"), 0x4182).isNull());
}

}  // namespace
