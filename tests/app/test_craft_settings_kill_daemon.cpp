// Craft settings the pendant changed survive a kill of the controller right after the answer
// (as a power cut would end it): each setting is on disk before the request is answered.
#include <json/value.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::compact;
using daemontest::kWaitMs;
using daemontest::parse;

// One craft setting: the request that sets it in round n, and the inquiry whose answer (which
// the controller sends only once the setting was handled) shows it.
struct CraftSetting {
    const char* name;
    int kills;
    uint16_t code;
    std::function<Json::Value(int)> request;
    uint16_t inquiry;
    const char* inquiryRequest;
    uint16_t reply;
    std::function<bool(const Json::Value&, int)> holds;
};

Json::Value laserSettings(int n)
{
    Json::Value r = parse(R"({"robot":1,"fileNum":1,"laserParam":{"vendor":"通用","devid":2,"ip":"127.0.0.1",)"
                          R"("timePeriod":40,"timeLimit":400,"scaleFactor":0.1,"responseTimeout":0.5}})");
    r["laserParam"]["port"] = 1500 + n;
    return r;
}

Json::Value touchSettings(int n)
{
    Json::Value r = parse(R"({"robot":1,"craftid":5,"touchSearch":{"baseFlag":true,"isChangePose":false,"vel":15,)"
                          R"("deviationLimit":500,"compensation":-1000,"autoReturn":true,"autoDistance":20,)"
                          R"("autoVel":100,"2ndSwitchon":false,"2ndDistance":50,"2ndVel":10,"2ndDeviationLimit":500,)"
                          R"("2ndAutoReturn":true,"2ndAutoDistance":20,"2ndAutoVel":100}})");
    r["touchSearch"]["distance"] = 100 + n;
    return r;
}

Json::Value messageChannelSettings(int n)
{
    Json::Value r = parse(R"({"robot":1,"craft":3,"type":1,"client":{"ip":"127.0.0.1","frameHeader":"@",)"
                          R"("separator":",","terminator":"!","numberSystem":0}})");
    r["client"]["port"] = 9100 + n;
    return r;
}

const std::vector<CraftSetting>& craftSettings()
{
    static const std::vector<CraftSetting> settings = {
        {"press-line process setting", 10, 0x4904,
         [](int n) {
             Json::Value r = parse(R"({"robot":1})");
             r["defaultName"] = "LINE" + std::to_string(n);
             return r;
         },
         0x4905, R"({"robot":1})", 0x4906,
         [](const Json::Value& r, int n) { return r["defaultName"].asString() == "LINE" + std::to_string(n); }},
        {"laser sensor setting", 10, 0x4130, laserSettings, 0x4131, R"({"robot":1,"fileNum":1})", 0x4132,
         [](const Json::Value& r, int n) { return r["laserParam"]["port"] == Json::Value(1500 + n); }},
        {"touch search setting", 4, 0x4160, touchSettings, 0x4161, R"({"robot":1,"craftid":5})", 0x4162,
         [](const Json::Value& r, int n) { return r["touchSearch"]["distance"] == Json::Value(100.0 + n); }},
        {"arc tracking setting", 4, 0x4150,
         [](int n) {
             Json::Value r = parse(R"({"robot":1,"craftid":1,"sampling":{"dataType":1}})");
             r["sampling"]["period"] = n;
             return r;
         },
         0x4151, R"({"robot":1,"craftid":1})", 0x4152,
         [](const Json::Value& r, int n) { return r["sampling"]["period"] == Json::Value(n); }},
        {"message channel setting", 4, 0x4180, messageChannelSettings, 0x4181, R"({"robot":1,"craft":3,"type":2})",
         0x4182, [](const Json::Value& r, int n) { return r["client"]["port"] == Json::Value(9100 + n); }},
    };
    return settings;
}

class CraftSettingsKillDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Sends the setting and its inquiry on a link of its own and kills the controller the
    // moment the inquiry's answer is read (no poll in between).
    void setAndKill(const CraftSetting& s, int n)
    {
        pendanttest::PendantClient link;
        ASSERT_TRUE(link.connectWithin(daemontest::kCommandPort, 30000));
        ASSERT_TRUE(link.sendFrame(s.code, compact(s.request(n))));
        ASSERT_TRUE(link.sendFrame(s.inquiry, s.inquiryRequest));
        // Reads time out after 5 s each: a loaded machine gets several.
        Json::Value answer;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no answer";
            const pendanttest::Frame f = link.readFrame();
            if (!f.ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a closed link fails at once
            if (!f.ok || f.command != s.reply) continue;
            answer = parse(f.data);
            break;
        }
        const pid_t pid = daemonPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(s.holds(answer, n)) << compact(answer);
        link.close();
        ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::processesIn(m_root).empty(); }, 15000));
    }
};

TEST_F(CraftSettingsKillDaemon, AnAnsweredCraftSettingIsOnDiskWhenTheControllerIsKilled)
{
    launchUntilStarted();
    for (const CraftSetting& s : craftSettings()) {
        SCOPED_TRACE(s.name);
        int lost = 0;
        for (int n = 1; n <= s.kills; ++n) {
            setAndKill(s, n);
            if (HasFatalFailure()) return;
            launchUntilStarted();
            daemontest::PendantSession again;
            ASSERT_TRUE(again.connect(30000));
            const size_t mark = again.count();
            ASSERT_TRUE(again.send(s.inquiry, s.inquiryRequest));
            Json::Value shown;
            ASSERT_TRUE(again.waitFrame(
                s.reply, mark,
                [&](const Json::Value& v) {
                    shown = v;
                    return true;
                },
                kWaitMs));
            if (!s.holds(shown, n)) {
                ++lost;
                ADD_FAILURE() << "kill " << n << " lost the setting: " << compact(shown);
            }
            again.disconnect();
        }
        EXPECT_EQ(lost, 0) << "of " << s.kills << " kills";
    }
}

}  // namespace
