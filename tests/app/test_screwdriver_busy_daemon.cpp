// Requests beyond what a screwdriver's queue holds, behind a device that hangs each program
// read: they are refused at once as the device being busy, not as a failed exchange with it,
// and the queued ones are still answered in turn.
#include <json/value.h>

#include <string>
#include <vector>

#include "screwdriver_cell_daemon.h"

namespace screwbusy {

using daemontest::parse;
using pendanttest::Frame;

constexpr int kRefused = 0x63b4;
constexpr int kDeviceFailed = 0x63a8;
constexpr int kParamError = 2;
// What the screwdriver's task holds: the one running and those waiting behind it.
constexpr int kQueued = 16;
constexpr int kAsked = 20;

class ScrewdriverBusyDaemon : public daemontest::ScrewdriverCellTest {
protected:
    std::vector<Json::Value> messages()
    {
        std::vector<Json::Value> out;
        for (const Frame& f : pendant.frames())
            if (f.command >= 0x2b03 && f.command <= 0x2b05) out.push_back(parse(f.data));
        return out;
    }
    int replies()
    {
        int n = 0;
        for (const Frame& f : pendant.frames())
            if (f.command == 0x5733) ++n;
        return n;
    }
};

TEST_F(ScrewdriverBusyDaemon, RequestsBeyondTheQueueAreRefusedAsBusyNotAsADeviceFailure)
{
    startScrewdriverPeer(R"({"stuck": true})");
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("Screwdriver:开始启动Modbus主站模块(TCP,127.0.0.1:" + std::to_string(m_port) + ")", 10000));

    for (int i = 0; i < kAsked; ++i) ASSERT_TRUE(pendant.send(0x5732, R"({"proNum":3})"));
    const auto refusalsOf5732 = [&] {
        std::vector<Json::Value> out;
        for (const Json::Value& m : messages()) {
            const Json::Value& p = m["param"];
            if (m["code"].asInt() == kRefused && p.isArray() && !p.empty() && p[0].asInt() == 0x5732) out.push_back(m);
        }
        return out;
    };
    const auto busy = [&] {
        std::vector<Json::Value> out;
        for (const Json::Value& m : refusalsOf5732())
            if (m["param"][m["param"].size() - 1].asInt() != kParamError) out.push_back(m);
        return out;
    };
    // The requests the queue cannot take are answered long before the first read's time-out.
    // Each wait keeps the link alive, as a pendant showing requests under way does: the link's
    // watchdog ends a link that sends nothing for 20 s, and its answers with it.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            pendant.keepAlive();
            return refusalsOf5732().size() >= kAsked - kQueued;
        },
        20000))
        << logSinceLaunch();
    const std::vector<Json::Value> told = busy();
    ASSERT_EQ(told.size(), static_cast<size_t>(kAsked - kQueued)) << logSinceLaunch();
    for (const Json::Value& m : told) EXPECT_NE(m["data"].asString().find("请稍候"), std::string::npos) << m["data"];

    // The device answers again: the queued requests are answered in turn, each either with its
    // program or, for the one that hung, with the device's failure.
    ASSERT_TRUE(testsupport::writeFile(path("screw_control.json"), "{}"));
    const auto failed = [&] { return static_cast<int>(refusalsOf5732().size() - busy().size()); };
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            pendant.keepAlive();
            return replies() + failed() == kQueued;
        },
        120000))
        << replies() << " replies, " << failed() << " failures\n"
        << logSinceLaunch();
    EXPECT_GE(replies(), kQueued - 1);
    int deviceFailures = 0;
    for (const Json::Value& m : messages())
        if (m["code"].asInt() == kDeviceFailed) ++deviceFailures;
    EXPECT_EQ(deviceFailures, failed()) << "a device failure told for no exchange";
    EXPECT_EQ(busy().size(), told.size());
}

}  // namespace screwbusy
