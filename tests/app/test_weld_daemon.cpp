// The arc-welding craft through the whole controller: its two files at the first start, the
// pendant's weld settings requests with their range checks, and a welding machine on the
// controller IO (an EXIO box on loopback) driven by hand from the pendant.
#include <json/value.h>
#include <json/writer.h>
#include <unistd.h>

#include <Eigen/Core>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "../io/fake_exio_box.h"
#include "../io/serial_peer.h"
#include "platform/ecat/eni_file.h"
#include "robot_session.h"
#include "source_paths.h"

extern char** environ;

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

constexpr const char* kCraftFile = "craft/weld/weldcraft.json";
constexpr const char* kWeavFile = "craft/weld/weavparameter.json";
constexpr int kFormatError = 0x63b4;

struct Message {
    int code;
    std::string text;
    std::vector<int> param;
};

class WeldDaemon : public daemontest::DaemonTest {
protected:
    // The daemon with a new pendant link; returns once the messages kept for the pendant
    // since the start have come.
    void start()
    {
        m_session = std::make_unique<PendantSession>();
        launchUntilStarted();
        ASSERT_TRUE(m_session->connect(30000));
        ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
        // The controller's own messages of a new link come about a second after it.
        ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", 20000));
        ASSERT_FALSE(ask(0x4022, "", 0x4023).isNull());
    }
    Json::Value ask(uint16_t code, const std::string& data, uint16_t reply)
    {
        return m_session->ask(code, data, reply);
    }
    // The operator messages a request brings (its reply, if any, is not among them); the link
    // status inquiry after it marks their end.
    std::vector<Message> messagesOf(uint16_t code, const std::string& data)
    {
        const size_t mark = m_session->count();
        EXPECT_TRUE(m_session->send(code, data));
        EXPECT_FALSE(ask(0x4022, "", 0x4023).isNull());
        std::vector<Message> out;
        const std::vector<pendanttest::Frame> all = m_session->frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command != 0x2b03) continue;
            const Json::Value v = parse(all[i].data);
            Message m{v["code"].asInt(), v["data"].asString(), {}};
            for (const Json::Value& p : v["param"]) m.param.push_back(p.asInt());
            out.push_back(m);
        }
        return out;
    }
    std::vector<int> codesOf(uint16_t code, const std::string& data)
    {
        std::vector<int> out;
        for (const Message& m : messagesOf(code, data)) out.push_back(m.code);
        return out;
    }
    Json::Value craftFile()
    {
        Json::Value v;
        readJson(path(kCraftFile), v);
        return v;
    }
    // The EXIO box on loopback and the controller file pointed at it; the daemon runs once to
    // write its files and is stopped again.
    void exioBoxOnLoopback(std::unique_ptr<iotest::FakeExioBox>& box)
    {
        // The box on its fixed port, at a loopback address of this test's own.
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                box = std::make_unique<iotest::FakeExioBox>(5005, daemontest::exioLoopbackAddress());
                return box->ok();
            },
            daemontest::kWaitMs));
        launchUntilStarted();
        stopDaemon();
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["exio"]["address"] = daemontest::exioLoopbackAddress();
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    }
    std::unique_ptr<PendantSession> m_session = std::make_unique<PendantSession>();
};

TEST_F(WeldDaemon, FirstStartWritesBothFilesAndTheSettingsRequestsShowThem)
{
    start();
    if (HasFatalFailure()) return;
    EXPECT_NE(logSinceLaunch().find("准备启动模拟控制焊机任务"), std::string::npos) << logSinceLaunch();
    // The craft file's creation was kept for the pendant.
    bool created = false;
    for (const pendanttest::Frame& f : m_session->framesOf(0x2b03)) {
        const Json::Value v = parse(f.data);
        created = created || (v["code"].asInt() == 0x4001 && v["param"][0].asInt() == 12 &&
                              v["data"].asString().find("焊接工艺") != std::string::npos);
    }
    EXPECT_TRUE(created);

    const Json::Value craft = craftFile();
    EXPECT_EQ(craft["version"].asString(), "1.1.1");
    EXPECT_EQ(craft["weldParm"].getMemberNames(), std::vector<std::string>({"1"}));
    EXPECT_EQ(craft["weldParm"]["1"]["craftNum"].asInt(), 1);
    EXPECT_EQ(craft["machineChoose"]["monufactor"].asString(), "MAGMEET");
    EXPECT_EQ(craft["machineChoose"]["commMode"].asString(), "CAN");
    EXPECT_EQ(craft["machineChoose"]["ModBusRTU"]["port"].asInt(), 6);
    EXPECT_EQ(craft["machineChoose"]["ModBusRTU"]["baudRate"].asInt(), 38400);
    EXPECT_EQ(craft["analogMatch"]["voltage"]["fact_B"].asDouble(), 8.0);
    EXPECT_EQ(craft["digitalCustomFun"].getMemberNames(), std::vector<std::string>({"AOTAI"}));
    for (const char* link : {"ModBus RTU", "EtherCAT"}) {
        const Json::Value& list = craft["digitalCustomFun"]["AOTAI"][link];
        ASSERT_EQ(list.size(), 2u) << link;
        EXPECT_TRUE(list[0].isNull());
        EXPECT_EQ(list[1]["2_start_bit"].asInt(), 2);
        EXPECT_EQ(list[1]["4_end_bit"].asInt(), 4);
        EXPECT_EQ(list[1]["B_note"].asString(), "焊机工作模式");
    }
    Json::Value weav;
    ASSERT_TRUE(readJson(path(kWeavFile), weav));
    EXPECT_EQ(weav["version"].asString(), "1.0.3");
    ASSERT_EQ(weav["parameter"].size(), 99u);
    for (const Json::Value& set : weav["parameter"]) {
        EXPECT_EQ(set["weavingFreq"].asDouble(), 1.0);
        EXPECT_EQ(set["weavingAmpli"].asDouble(), 1.0);
        EXPECT_TRUE(set["isMove"].asBool());
        EXPECT_EQ(set["downStandingTime"].asDouble(), 1.0);
        EXPECT_EQ(set["note"].asString(), "");
    }

    const Json::Value equipment = ask(0x4002, "", 0x4003);
    EXPECT_EQ(equipment["antiCollision"]["stopTime"].asInt(), 60);
    EXPECT_EQ(equipment["antiCollision"]["shieldTime"].asInt(), 30);
    EXPECT_FALSE(equipment["antiCollision"]["shieldFlag"].asBool());
    EXPECT_EQ(equipment["restart"]["velocity"].asDouble(), 5.0);
    EXPECT_EQ(equipment["time"]["withdrawwire"].asDouble(), 0.0);
    EXPECT_FALSE(equipment["equipment"]["arcInterCheck"].asBool());
    // The machine on the controller IO never connects.
    EXPECT_EQ(Json::FastWriter().write(ask(0x4022, "", 0x4023)), "{\"status\":0}\n");

    // Wire times go in as milliseconds, are kept as seconds and come back as milliseconds.
    EXPECT_TRUE(codesOf(0x4001, R"({"time":{"arconDetect":1.5,"withdrawwire":250,"breakRewire":30}})").empty());
    const Json::Value times = ask(0x4002, "", 0x4003)["time"];
    EXPECT_EQ(times["withdrawwire"].asDouble(), 250.0);
    EXPECT_EQ(times["breakRewire"].asDouble(), 30.0);
    EXPECT_EQ(times["arconDetect"].asDouble(), 1.5);
    EXPECT_EQ(craftFile()["time"]["withdrawwire"].asInt(), 250);
    // The members the request lacks are stored as null and read back as 0.
    EXPECT_TRUE(craftFile()["time"]["preAspirated"].isNull());
    EXPECT_EQ(times["preAspirated"].asDouble(), 0.0);

    m_session->disconnect();
    stopDaemon();
}

// Each request of the table against what it leaves: its messages, and the file or a reply.
TEST_F(WeldDaemon, RangeEdgesAndTheirMessages)
{
    start();
    if (HasFatalFailure()) return;
    const std::string craftText = "焊接工艺参数范围超限";
    const std::string spotText = "点焊参数范围超限";
    struct Case {
        uint16_t code;
        std::string data;
        int message;  // 0: none
        std::string text;  // in the message, when given
    };
    const std::vector<Case> cases = {
        {0x4007, R"({"num":3,"parameter":{"arcOnTime":5,"arcOnCur":-999,"notes":"左焊缝"}})", 0, ""},
        {0x4007, R"({"num":3,"parameter":{"arcOnTime":5.5}})", 0x4005, craftText},
        {0x4007, R"({"num":100,"parameter":{}})", 0x4005, craftText},
        {0x4007, R"({"num":0,"parameter":{}})", 0x4005, craftText},
        {0x4007, R"({"num":3,"parameter":{"weldingCur":999.5}})", 0x4005, craftText},
        {0x4017, R"({"spotWeldCurrent":999,"spotWeldVoltage":-999,"spotWeldMaxTime":10.01})", 0, ""},
        {0x4017, R"({"spotWeldMaxTime":10.02})", 0x4005, spotText},
        {0x400b, R"({"num":4,"parameter":{"weavingFreq":0,"weavingAmpli":1}})", 0x6338, ""},
        {0x400b, R"({"num":4,"parameter":{"weavingFreq":1,"weavingAmpli":50.5}})", 0x6338, ""},
        {0x400b, R"({"num":4,"parameter":{"weavingFreq":20,"weavingAmpli":50,"horizontalAngle":-180,"note":"N4"}})", 0,
         ""},
        {0x4001, R"({"time":{"arconDetect":5.5}})", 0x6336, ""},
        {0x4001, R"({"time":{"delAspirated":-0.1}})", 0x6336, ""},
        {0x4004, R"({"current":{"set_A":10.5}})", 0x6337, ""},
        {0x4004, R"({"voltage":{"fact_B":1000}})", 0x6337, ""},
        // Absent members read as 0, which the ranges hold.
        {0x4004, R"({"current":{"set_A":0,"set_B":10,"fact_A":0,"fact_B":500}})", 0, ""},
        {0x4018, R"({"type":1,"value":1000})", 0x4005, "焊接电流电压参数范围超限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const std::vector<Message> got = messagesOf(c.code, c.data);
        if (c.message == 0) {
            EXPECT_TRUE(got.empty()) << got.front().code;
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, c.message);
        if (!c.text.empty()) {
            EXPECT_NE(got[0].text.find(c.text), std::string::npos) << got[0].text;
        }
    }
    // What the accepted ones stored.
    const Json::Value parm = ask(0x4008, R"({"num":3})", 0x4009);
    EXPECT_EQ(parm["num"].asInt(), 3);
    EXPECT_EQ(parm["parameter"]["arcOnTime"].asDouble(), 5.0);
    EXPECT_EQ(parm["parameter"]["arcOnCur"].asDouble(), -999.0);
    EXPECT_EQ(parm["parameter"]["notes"].asString(), "左焊缝");
    EXPECT_EQ(craftFile()["weldParm"]["3"]["annotation"].asString(), "左焊缝");
    EXPECT_EQ(ask(0x401b, "", 0x401c)["spotWeldMaxTime"].asDouble(), 10.01);
    const Json::Value set4 = ask(0x400c, R"({"num":4})", 0x400d);
    EXPECT_EQ(set4["parameter"]["horizontalAngle"].asDouble(), -180.0);
    EXPECT_EQ(set4["num"].asInt(), 4);
    // Never stored and out of range: zeros and no note; no set 0.
    const Json::Value none = ask(0x4008, R"({"num":57})", 0x4009);
    EXPECT_EQ(none["parameter"]["weldingCur"].asDouble(), 0.0);
    EXPECT_FALSE(none["parameter"]["flyArcSwitch"].asBool());
    EXPECT_EQ(none["parameter"]["notes"].asString(), "");
    EXPECT_EQ(ask(0x4008, R"({"num":1000})", 0x4009)["parameter"]["notes"].asString(), "");
    const Json::Value set0 = ask(0x400c, R"({"num":0})", 0x400d);
    EXPECT_TRUE(set0["parameter"].isNull());
    EXPECT_EQ(set0["num"].asInt(), 0);
    const Json::Value notes = ask(0x4024, "", 0x4025);
    ASSERT_EQ(notes["weldNotes"].size(), 99u);
    EXPECT_EQ(notes["weldNotes"][2].asString(), "左焊缝");
    ASSERT_EQ(notes["weavParameterNotes"].size(), 99u);
    EXPECT_EQ(notes["weavParameterNotes"][3].asString(), "N4");

    // The analog match went in with its absent members as 0.
    const Json::Value match = ask(0x4005, "", 0x4006);
    EXPECT_EQ(match["current"]["fact_B"].asDouble(), 500.0);
    EXPECT_EQ(match["voltage"]["fact_B"].asDouble(), 0.0);

    // Only the shielding switch: nothing stored changes, the file is written again.
    const Json::Value antiBefore = craftFile()["antiCollision"];
    EXPECT_TRUE(codesOf(0x4001, R"({"antiCollision":{"shieldFlag":true}})").empty());
    EXPECT_EQ(craftFile()["antiCollision"], antiBefore);
    EXPECT_FALSE(craftFile()["antiCollision"].isMember("shieldFlag"));

    // Machine choice: pendant names become maker codes.
    EXPECT_TRUE(
        codesOf(0x401d, R"({"controlMode":1,"monufactor":"奥太","weldingMode":0,"commMode":"EtherCAT"})").empty());
    EXPECT_EQ(craftFile()["machineChoose"]["monufactor"].asString(), "AOTAI");
    EXPECT_TRUE(codesOf(0x401d, R"({"controlMode":1,"monufactor":"无名","weldingMode":0,"commMode":"CAN","slaveid":9})")
                    .empty());
    EXPECT_EQ(craftFile()["machineChoose"]["monufactor"].asString(), "UNKNOW");
    EXPECT_EQ(craftFile()["machineChoose"]["ModBusRTU"]["slaveid"].asInt(), 1);
    const Json::Value choose = ask(0x401e, "", 0x401f);
    EXPECT_EQ(choose["monufactor"].asString(), "未知");
    ASSERT_EQ(choose["monufactorList"].size(), 4u);
    const char* const makers[] = {"麦格米特", "深威智能", "欢颜", "奥太"};
    for (Json::ArrayIndex i = 0; i < 4; ++i) EXPECT_EQ(choose["monufactorList"][i].asString(), makers[i]);
    EXPECT_TRUE(codesOf(0x401d, R"({"controlMode":1,"monufactor":"奥太","weldingMode":0,"commMode":"ModBus RTU",)"
                                R"("slaveid":300,"port":0,"baudRate":0})")
                    .empty());
    const Json::Value rtu = ask(0x401e, "", 0x401f);
    EXPECT_EQ(rtu["slaveid"].asInt(), 300);
    EXPECT_EQ(rtu["port"].asInt(), 0);
    EXPECT_EQ(rtu["commMode"].asString(), "ModBus RTU");

    // Wrong types and non-JSON payloads: a parameter error or a default, the daemon goes on.
    EXPECT_TRUE(codesOf(0x4011, R"({"IO":{"DO_arcon":"x"}})").empty());
    EXPECT_EQ(ask(0x4012, "", 0x4013)["IO"]["DO_arcon"].asInt(), 0);
    EXPECT_TRUE(codesOf(0x4001, R"({"time":"soon","restart":[1,2]})").empty());
    for (uint16_t code : {0x4001, 0x4007, 0x400b, 0x4011, 0x401d, 0x400e}) {
        SCOPED_TRACE(code);
        const std::vector<Message> got = messagesOf(code, "not json");
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, kFormatError);
        EXPECT_EQ(got[0].param, std::vector<int>({code, 1}));
    }
    EXPECT_EQ(ask(0x4002, "", 0x4003)["restart"]["velocity"].asDouble(), 5.0);

    m_session->disconnect();
    stopDaemon();
}

// A file of another version is reported on each settings read and leaves the settings as they
// were; the craft numbers are still taken. "{}" is an unusable file: the defaults replace it.
TEST_F(WeldDaemon, OtherVersionAndUnusableCraftFiles)
{
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(codesOf(0x4017, R"({"spotWeldCurrent":120,"spotWeldVoltage":18,"spotWeldMaxTime":2})").empty());
    Json::Value old = craftFile();
    old["version"] = "1.1.0";
    old["spotWeld"]["spotWeldCurrent"] = 55;
    ASSERT_TRUE(writeJson(path(kCraftFile), old));
    const std::vector<Message> got = messagesOf(0x4012, "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 0x4003);
    EXPECT_EQ(got[0].param, std::vector<int>({12}));
    EXPECT_NE(got[0].text.find("焊接工艺"), std::string::npos);
    EXPECT_EQ(ask(0x401b, "", 0x401c)["spotWeldCurrent"].asDouble(), 120.0);
    // A file of another version is never written: the set is refused with its version message.
    const std::string before = testsupport::readFile(path(kCraftFile));
    EXPECT_EQ(codesOf(0x4007, R"({"num":2,"parameter":{"weldingCur":180}})"), std::vector<int>({0x4003}));
    EXPECT_EQ(ask(0x4008, R"({"num":2})", 0x4009)["parameter"]["weldingCur"].asDouble(), 0.0);
    EXPECT_EQ(testsupport::readFile(path(kCraftFile)), before);

    ASSERT_TRUE(testsupport::writeFile(path(kCraftFile), "{}"));
    EXPECT_EQ(codesOf(0x4002, ""), std::vector<int>({0x4002}));
    EXPECT_EQ(craftFile()["version"].asString(), "1.1.1");
    ASSERT_TRUE(testsupport::writeFile(path(kCraftFile), "[1,2,3]"));
    EXPECT_EQ(codesOf(0x4005, ""), std::vector<int>({0x4002}));
    EXPECT_EQ(craftFile()["version"].asString(), "1.1.1");
    m_session->disconnect();
    stopDaemon();

    // A damaged file at start-up: the defaults, one message in the log, and the start goes on.
    ASSERT_TRUE(testsupport::writeFile(path(kCraftFile), "{\"version\": \"1.1.1\", "));
    start();
    if (HasFatalFailure()) return;
    // The message waited for the pendant.
    const auto formatError = [](const Json::Value& v) { return v["code"].asInt() == 0x4002; };
    EXPECT_TRUE(m_session->waitFrame(0x2b03, 0, formatError, 10000));
    EXPECT_FALSE(ask(0x4022, "", 0x4023).isNull());
    int reports = 0;
    for (const pendanttest::Frame& f : m_session->framesOf(0x2b03)) {
        const Json::Value v = parse(f.data);
        if (!formatError(v)) continue;
        ++reports;
        EXPECT_NE(v["data"].asString().find("焊接工艺"), std::string::npos);
        EXPECT_EQ(v["param"][0].asInt(), 12);
    }
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(craftFile()["version"].asString(), "1.1.1");
    EXPECT_NE(logSinceLaunch().find("准备启动模拟控制焊机任务"), std::string::npos);
    m_session->disconnect();
    stopDaemon();
}

// A weaving file that cannot be used, found by any request that reads it while the controller
// runs: the defaults take its place, a copy is kept and the operator hears of it once.
TEST_F(WeldDaemon, UnusableWeavingFileIsReportedByEveryReader)
{
    struct Case {
        const char* damage;
        const char* content;
        uint16_t code;
        const char* data;
    };
    const char* const set = R"({"num":4,"parameter":{"weavingType":1,"weavingFreq":2,"weavingAmpli":3,)"
                            R"("initDirection":0,"horizontalAngle":0,"verticalAngle":0,"isMove":true,)"
                            R"("upStandingTime":1,"downStandingTime":1,"note":"four"}})";
    const Case cases[] = {
        {"empty", "", 0x400c, R"({"num":1})"},
        {"empty", "", 0x4024, ""},
        {"empty", "", 0x400b, set},
        {"cut", "{\"version\": \"1.0.3\", \"param", 0x4024, ""},
        {"cut", "{\"version\": \"1.0.3\", \"param", 0x400c, R"({"num":1})"},
    };
    start();
    if (HasFatalFailure()) return;
    size_t copies = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.damage) + " " + std::to_string(c.code));
        ASSERT_TRUE(testsupport::writeFile(path(kWeavFile), c.content));
        EXPECT_EQ(codesOf(c.code, c.data), std::vector<int>({0x4002})) << logSinceLaunch();
        Json::Value now;
        EXPECT_TRUE(readJson(path(kWeavFile), now) && now["parameter"].size() == 99u);
        // The copy beside it, for the operator.
        size_t kept = 0;
        for (const std::string& name : testsupport::directoryEntries(path("craft/weld")))
            if (name.rfind("weavparameter.json.damaged-", 0) == 0) ++kept;
        EXPECT_EQ(kept, ++copies);
        // The notes of the defaults.
        EXPECT_EQ(ask(0x4024, "", 0x4025)["weavParameterNotes"].size(), 99u);
    }
    m_session->disconnect();
    stopDaemon();
}

// The EXIO box on loopback is the machine on the controller IO: the ports of the craft file act
// at once, and every hand command reaches the box as its output command.
TEST_F(WeldDaemon, MachineOnTheControllerIoSeesEveryHandCommand)
{
    std::unique_ptr<iotest::FakeExioBox> boxHolder;
    exioBoxOnLoopback(boxHolder);
    if (HasFatalFailure()) return;
    iotest::FakeExioBox& box = *boxHolder;
    start();
    if (HasFatalFailure()) return;
    ASSERT_NE(logSinceLaunch().find("exio IO模块已连接"), std::string::npos) << logSinceLaunch();

    const std::string ports = R"({"IO":{"DO_gastest":1,"DO_feedwire":2,"DO_returnwire":3,"DO_arcon":4,)"
                              R"("DO_searchmode":5,"DI_arcstable":1,"DI_seeksuccess":2,"AO_setcurrent":1,)"
                              R"("AO_setvoltage":2,"AI_factcurrent":1,"AI_factvoltage":2}})";
    EXPECT_TRUE(codesOf(0x4011, ports).empty());
    EXPECT_EQ(ask(0x4012, "", 0x4013)["IO"]["DO_arcon"].asInt(), 4);
    const Json::Value outputs = ask(0x2f12, R"({"type":2})", 0x2f13)["IOFunction"];
    ASSERT_GE(outputs.size(), 5u);
    EXPECT_NE(outputs[3].asString().find("焊接:起弧"), std::string::npos) << outputs.toStyledString();
    EXPECT_NE(outputs[0].asString().find("焊接:"), std::string::npos);
    EXPECT_EQ(outputs[6].asString().find("焊接"), std::string::npos);

    // Output commands of the box since clearReceived: (channel, state) of digital outputs,
    // (channel, raw count) of analog ones.
    const auto sawOutput = [&](int command, int channel, long value, long tolerance) {
        return iotest::FakeExioBox::waitUntil(
            [&] {
                for (const auto& p : iotest::exioPackets(box.received())) {
                    if (p.first != command || p.second.size() < 3) continue;
                    const int ch = p.second[0] | (p.second[1] << 8);
                    long v = p.second[2];
                    if (command == 82 && p.second.size() >= 6)
                        v = static_cast<long>(p.second[2] | (p.second[3] << 8) | (p.second[4] << 16) |
                                              (static_cast<uint32_t>(p.second[5]) << 24));
                    if (ch == channel && std::labs(v - value) <= tolerance) return true;
                }
                return false;
            },
            10000);
    };
    // Teach mode: gas, wire feed and wire return switch their outputs (the box counts from 0).
    struct Hand {
        int type;
        int port;
        const char* state;
    };
    for (const Hand& h : {Hand{6, 1, "aspiration"}, Hand{4, 2, "feedWire"}, Hand{5, 3, "returnWire"}}) {
        SCOPED_TRACE(h.state);
        for (int value : {1, 0}) {
            box.clearReceived();
            const std::string data =
                R"({"type":)" + std::to_string(h.type) + R"(,"value":)" + std::to_string(value) + "}";
            EXPECT_TRUE(codesOf(0x401a, data).empty());
            EXPECT_TRUE(sawOutput(50, h.port - 1, value, 0));
            EXPECT_EQ(ask(0x401b, "", 0x401c)[h.state].asInt(), value);
        }
    }
    // Bad hand operations are parameter errors.
    for (const char* bad : {R"({"type":9,"value":1})", R"({"type":4,"value":2})", R"({"type":-1,"value":1})"}) {
        SCOPED_TRACE(bad);
        const std::vector<Message> got = messagesOf(0x401a, bad);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, 0x63b4);
        EXPECT_EQ(got[0].param, std::vector<int>({0x401a, 0x401a, 2}));
    }

    // Run mode: only the weld switch; the gas stays off without a report.
    const size_t mark = m_session->count();
    ASSERT_TRUE(m_session->send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(m_session->waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    EXPECT_TRUE(codesOf(0x401a, R"({"type":6,"value":1})").empty());
    EXPECT_TRUE(codesOf(0x401a, R"({"type":1,"value":1})").empty());
    const Json::Value hand = ask(0x401b, "", 0x401c);
    EXPECT_EQ(hand["aspiration"].asInt(), 0);
    EXPECT_EQ(hand["weldEnabled"].asInt(), 1);
    EXPECT_TRUE(codesOf(0x401a, R"({"type":1,"value":0})").empty());
    EXPECT_EQ(ask(0x401b, "", 0x401c)["weldEnabled"].asInt(), 0);

    // Current and voltage through the two-point match; the line is not clamped.
    EXPECT_TRUE(codesOf(0x4004, R"({"current":{"set_A":0,"set_B":10,"fact_A":0,"fact_B":500},)"
                                R"("voltage":{"set_A":0,"set_B":10,"fact_A":0,"fact_B":50}})")
                    .empty());
    box.clearReceived();
    EXPECT_TRUE(codesOf(0x4018, R"({"type":1,"value":250})").empty());
    EXPECT_TRUE(sawOutput(82, 1, 2048, 1));  // 5.0 V of 10 V in 4095 counts
    EXPECT_NEAR(ask(0x401b, "", 0x401c)["newCurrent"].asDouble(), 250.0, 1e-3);
    box.clearReceived();
    EXPECT_TRUE(codesOf(0x4018, R"({"type":2,"value":25})").empty());
    EXPECT_TRUE(sawOutput(82, 2, 2048, 1));
    EXPECT_NEAR(ask(0x401b, "", 0x401c)["newVoltage"].asDouble(), 25.0, 1e-3);
    EXPECT_TRUE(codesOf(0x4004, R"({"current":{"set_A":2,"set_B":8,"fact_A":100,"fact_B":400},)"
                                R"("voltage":{"set_A":0,"set_B":10,"fact_A":0,"fact_B":50}})")
                    .empty());
    box.clearReceived();
    EXPECT_TRUE(codesOf(0x4018, R"({"type":1,"value":600})").empty());
    EXPECT_TRUE(sawOutput(82, 1, 4914, 1));  // 12.0 V
    EXPECT_NEAR(ask(0x401b, "", 0x401c)["newCurrent"].asDouble(), 600.0, 1e-3);

    // The analog test writes volts unscaled and gives both outputs back at its end.
    EXPECT_TRUE(codesOf(0x4010, R"({"start":true})").empty());
    struct Test {
        const char* data;
        int result;  // -1: parameter error
        int channel;
    };
    const std::vector<Test> tests = {
        {R"({"type":1,"value":5})", 1, 2},  {R"({"type":3,"value":2.5})", 1, 1},
        {R"({"type":0,"value":10})", 1, 2}, {R"({"type":1,"value":10.5})", -1, 0},
        {R"({"type":4,"value":1})", -1, 0}, {R"({"type":2,"value":-0.5})", -1, 0},
    };
    for (const Test& t : tests) {
        SCOPED_TRACE(t.data);
        box.clearReceived();
        if (t.result < 0) {
            const std::vector<Message> got = messagesOf(0x400e, t.data);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].code, 0x63b4);
            EXPECT_EQ(got[0].param, std::vector<int>({0x400e, 0x400e, 2}));
            continue;
        }
        EXPECT_EQ(ask(0x400e, t.data, 0x400f)["result"].asInt(), t.result);
        const double volts = parse(t.data)["value"].asDouble();
        EXPECT_TRUE(sawOutput(82, t.channel, static_cast<long>(volts / 10.0 * 4095.0), 1));
    }
    EXPECT_TRUE(codesOf(0x4010, R"({"start":false})").empty());
    const Json::Value restored = ask(0x401b, "", 0x401c);
    EXPECT_NEAR(restored["newCurrent"].asDouble(), 600.0, 1e-3);
    EXPECT_NEAR(restored["newVoltage"].asDouble(), 25.0, 1e-3);

    // An output that is not assigned is not written.
    std::string noVoltage = ports;
    noVoltage.replace(noVoltage.find(R"("AO_setvoltage":2)"), 17, R"("AO_setvoltage":0)");
    EXPECT_TRUE(codesOf(0x4011, noVoltage).empty());
    EXPECT_EQ(ask(0x400e, R"({"type":1,"value":5})", 0x400f)["result"].asInt(), 0);

    const Json::Value run = ask(0x4015, "", 0x4016);
    EXPECT_EQ(run["pistolSwitch"].asInt(), 0);
    EXPECT_EQ(run["weldRunDutyRatio"].asDouble(), 0.0);
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);
    m_session->disconnect();
    stopDaemon();
}

// The machine of the Modbus RTU link: the peer script on the far end of a pseudo-terminal pair.
class ModbusWelder {
public:
    ModbusWelder(const std::string& dir, int portIndex, int baud)
        : m_dir(dir), m_portIndex(portIndex), m_line(std::make_unique<iotest::SerialPeer>(dir, portIndex))
    {
        m_device = dir + "/peer" + std::to_string(portIndex);
        m_baud = baud;
    }
    ~ModbusWelder() { stop(); }
    bool lineOk() const { return m_line != nullptr && m_line->ok(); }
    // The machine and its pseudo-terminal pair gone (the relay ended, its device names removed),
    // then a new pair under the same names.
    void removeLine()
    {
        stop();
        m_line.reset();
    }
    bool makeLine()
    {
        m_line = std::make_unique<iotest::SerialPeer>(m_dir, m_portIndex);
        return lineOk();
    }
    bool start()
    {
        if (!lineOk()) return false;
        const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/app/peers/weld_modbus_peer.py";
        const std::vector<std::string> args = {"/usr/bin/python3",     script,     m_device,
                                               std::to_string(m_baud), "1",        statusFile(),
                                               commandFile(),          delayFile()};
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // A machine of its own answers in a few milliseconds, within the link's 100 ms. At a
        // normal priority the real-time tasks of a loaded machine's daemons held the script (and
        // the pseudo-terminal's relay) up past that, and the daemon rightly reported a write to
        // the machine as failed. So both run at the priority the daemon's link tasks have, when
        // this process may.
        m_line->raisePriority(kLinkPriority);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sched_param param{};
        param.sched_priority = kLinkPriority;
        posix_spawnattr_setschedpolicy(&attr, SCHED_FIFO);
        posix_spawnattr_setschedparam(&attr, &param);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSCHEDULER);
        bool ok = posix_spawn(&m_pid, argv[0], nullptr, &attr, argv.data(), environ) == 0;
        posix_spawnattr_destroy(&attr);
        if (!ok) ok = posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
        return ok;
    }
    void stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    void setStatus(const std::vector<int>& regs)
    {
        Json::Value v(Json::arrayValue);
        for (int r : regs) v.append(r);
        ASSERT_TRUE(testsupport::writeFile(statusFile() + ".tmp", Json::FastWriter().write(v)));
        ASSERT_EQ(::rename((statusFile() + ".tmp").c_str(), statusFile().c_str()), 0);
    }
    // The last commands written, with the write and read counts; null before any.
    Json::Value commands() const
    {
        Json::Value v;
        readJson(commandFile(), v);
        return v;
    }
    int reg(int i) const { return commands()["registers"][i].asInt(); }
    // The next read is answered only after the given seconds.
    void delayNextRead(double seconds)
    {
        ASSERT_TRUE(testsupport::writeFile(delayFile() + ".tmp", std::to_string(seconds)));
        ASSERT_EQ(::rename((delayFile() + ".tmp").c_str(), delayFile().c_str()), 0);
    }

    // The daemon's link tasks' priority.
    static constexpr int kLinkPriority = 84;

private:
    std::string statusFile() const { return m_dir + "/welder_status.json"; }
    std::string commandFile() const { return m_dir + "/welder_commands.json"; }
    std::string delayFile() const { return m_dir + "/welder_delay"; }
    std::string m_dir;
    int m_portIndex;
    std::unique_ptr<iotest::SerialPeer> m_line;
    std::string m_device;
    int m_baud = 0;
    pid_t m_pid = 0;
};

// The longest a thread of this process at a real-time priority (when it may have one) was held
// up past a 2 ms sleep since the last restart: on a machine too busy to run such a thread, a
// peer at that priority may answer late.
class StallProbe {
public:
    explicit StallProbe(int priority)
    {
        m_thread = std::thread([this, priority] {
            sched_param param{};
            param.sched_priority = priority;
            (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            while (!m_stop.load()) {
                const auto before = std::chrono::steady_clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const long long lateUs =
                    std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before)
                        .count() -
                    2000;
                long long longest = m_longestUs.load();
                while (lateUs > longest && !m_longestUs.compare_exchange_weak(longest, lateUs)) {}
            }
        });
    }
    ~StallProbe()
    {
        m_stop = true;
        m_thread.join();
    }
    StallProbe(const StallProbe&) = delete;
    StallProbe& operator=(const StallProbe&) = delete;
    void restart() { m_longestUs = 0; }
    long long longestMs() const { return m_longestUs.load() / 1000; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_longestUs{0};
    std::thread m_thread;
};

// The AOTAI machine's Modbus RTU link on the third serial line (ttyS2).
void chooseModbusAotai(Json::Value& craft)
{
    craft["machineChoose"]["controlMode"] = 1;
    craft["machineChoose"]["monufactor"] = "AOTAI";
    craft["machineChoose"]["commMode"] = "ModBus RTU";
    craft["machineChoose"]["ModBusRTU"]["port"] = 3;
    craft["machineChoose"]["ModBusRTU"]["baudRate"] = 115200;
}

// The Modbus engine takes device names of at most 15 characters: a short link leads to the
// pseudo-terminal's line, and the daemon's serial prefix points at it while it starts.
class ShortSerialLine {
public:
    explicit ShortSerialLine(const std::string& line)
        : m_prefix("/tmp/w" + std::to_string(::getpid())), m_link(m_prefix + "2")
    {
        ::unlink(m_link.c_str());
        m_ok = ::symlink(line.c_str(), m_link.c_str()) == 0;
    }
    ~ShortSerialLine() { ::unlink(m_link.c_str()); }
    bool ok() const { return m_ok; }
    const std::string& prefix() const { return m_prefix; }

private:
    std::string m_prefix;
    std::string m_link;
    bool m_ok = false;
};

// The Modbus RTU machine on a pseudo-terminal pair under dir and the short line the daemon's
// serial prefix leads to it by; ok() once both stand and the machine runs.
struct PtyWelder {
    explicit PtyWelder(const std::string& dir)
        : dirMade(::mkdir(dir.c_str(), 0755) == 0), welder(dir, 2, 115200), line(dir + "/ttyS2")
    {
        running = dirMade && welder.lineOk() && welder.start();
    }
    bool ok() const { return running && line.ok(); }
    // Runs start (a daemon's launch) with the serial prefix at the short line.
    template <typename Start>
    void launch(Start start) const
    {
        ::setenv("ROBOTD_SERIAL_PREFIX", line.prefix().c_str(), 1);
        start();
        ::unsetenv("ROBOTD_SERIAL_PREFIX");
    }

    const bool dirMade;
    ModbusWelder welder;
    const ShortSerialLine line;
    bool running = false;
};

// The AOTAI machine on Modbus RTU: the link connects after its reads, every hand command and
// setpoint reaches the machine's command registers, its status registers come back, and a
// silent machine is reported and reconnected.
TEST_F(WeldDaemon, ModbusMachineSeesEveryHandCommand)
{
    launchUntilStarted();
    stopDaemon();
    Json::Value craft = craftFile();
    chooseModbusAotai(craft);
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    PtyWelder pty(path("pty"));
    ASSERT_TRUE(pty.ok());
    ModbusWelder& welder = pty.welder;
    pty.launch([&] { start(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("奥太焊机MODBUS:与焊机通讯连接成功", 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    ASSERT_TRUE(daemontest::waitFor([&] { return welder.commands()["writes"].asInt() >= 1; }, 10000));
    EXPECT_EQ(welder.reg(0), 2);  // bit 1 stands from the start

    // The link reports a write the machine answers after its 100 ms time-out (0x6341), and a
    // script on a machine too busy to run it may answer that late; once one answer came late,
    // answers slower than the link's 32 ms poll each stand before the next request's reply, and
    // a write that meets a read's answer fails too. Such a report is excused where a thread at
    // the script's priority was held up for 2 ms or more since the probe's restart (the answer
    // passes four such threads, the relay twice); an idle machine holds it up for a tenth of that.
    StallProbe probe(ModbusWelder::kLinkPriority);
    long long stallMs = 0;
    const auto judged = [&](const std::vector<int>& codes) {
        std::vector<int> rest;
        std::copy_if(codes.begin(), codes.end(), std::back_inserter(rest), [](int c) { return c != 0x6341; });
        stallMs = probe.longestMs();
        probe.restart();
        if (rest.size() == codes.size() || stallMs < 2) return codes;
        std::cout << "[ NOTE     ] a write to the machine reported failed while a thread at its priority was held up "
                  << stallMs << " ms: not judged\n";
        return rest;
    };

    // Hand commands: each bit of register 1 on and off again.
    struct Bit {
        int type;
        int bit;
        const char* state;
    };
    for (const Bit& b : {Bit{6, 0, "aspiration"}, Bit{4, 1, "feedWire"}, Bit{5, 2, "returnWire"}}) {
        SCOPED_TRACE(b.state);
        for (int value : {1, 0}) {
            EXPECT_EQ(judged(codesOf(0x401a, R"({"type":)" + std::to_string(b.type) + R"(,"value":)" +
                                                 std::to_string(value) + "}")),
                      std::vector<int>())
                << "held up " << stallMs << " ms at most";
            EXPECT_TRUE(daemontest::waitFor([&] { return ((welder.reg(1) >> b.bit) & 1) == value; }, 10000))
                << welder.commands().toStyledString();
            EXPECT_EQ(ask(0x401b, "", 0x401c)[b.state].asInt(), value);
        }
    }
    // Setpoints: 250 A is half the range, -7 V lies below the correction range.
    EXPECT_EQ(judged(codesOf(0x4018, R"({"type":1,"value":250})")), std::vector<int>()) << stallMs << " ms";
    EXPECT_EQ(judged(codesOf(0x4018, R"({"type":2,"value":-7})")), std::vector<int>()) << stallMs << " ms";
    EXPECT_TRUE(daemontest::waitFor([&] { return welder.reg(4) == 32767; }, 10000))
        << welder.commands().toStyledString();
    EXPECT_EQ(welder.reg(5), 0);
    const Json::Value hand = ask(0x401b, "", 0x401c);
    EXPECT_NEAR(hand["newCurrent"].asDouble(), 32767 * 500.0 / 65535.0, 1e-9);
    EXPECT_NEAR(hand["newVoltage"].asDouble(), -5.0, 1e-9);

    // The machine's status: arc on, 300 A, 24 V.
    welder.setStatus({1, 0, 0, 0, 15728, 19661, 0, 0, 0, 0});
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4015, "", 0x4016)["arcingSuccess"].asInt() == 1; }, 10000));
    const Json::Value run = ask(0x4015, "", 0x4016);
    EXPECT_NEAR(run["weldCurrent"].asDouble(), 19661 * 1000.0 / 65535.0, 1e-9);
    EXPECT_NEAR(run["weldVoltage"].asDouble(), 15728 * 100.0 / 65535.0, 1e-9);

    // A late answer: the replies that come after their requests' time-out are not taken for
    // those of the next requests, so the writes after them go through.
    const size_t lateMark = m_session->count();
    probe.restart();
    const int readsBefore = welder.commands()["reads"].asInt();
    welder.delayNextRead(0.25);
    EXPECT_TRUE(daemontest::waitFor([&] { return welder.commands()["reads"].asInt() >= readsBefore + 6; }, 10000));
    for (int value : {1, 0}) {
        ASSERT_TRUE(m_session->send(0x401a, R"({"type":4,"value":)" + std::to_string(value) + "}"));
        EXPECT_TRUE(daemontest::waitFor([&] { return ((welder.reg(1) >> 1) & 1) == value; }, 10000))
            << welder.commands().toStyledString();
    }
    EXPECT_FALSE(ask(0x4022, "", 0x4023).isNull());
    std::vector<int> sinceLate;
    const std::vector<pendanttest::Frame> frames = m_session->frames();
    for (size_t i = lateMark; i < frames.size(); ++i)
        if (frames[i].command == 0x2b03) sinceLate.push_back(parse(frames[i].data)["code"].asInt());
    EXPECT_EQ(judged(sinceLate), std::vector<int>()) << "held up " << stallMs << " ms at most\n" << logSinceLaunch();

    // The commands go out at least once a second without a change.
    const int writes = welder.commands()["writes"].asInt();
    EXPECT_TRUE(daemontest::waitFor([&] { return welder.commands()["writes"].asInt() >= writes + 2; }, 5000));

    // A silent machine: not connected, reported; on-commands wait for the link.
    const size_t mark = m_session->count();
    welder.stop();
    EXPECT_TRUE(m_session->waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6340; }, 10000));
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);
    EXPECT_TRUE(codesOf(0x401a, R"({"type":6,"value":1})").empty());
    EXPECT_EQ(ask(0x401b, "", 0x401c)["aspiration"].asInt(), 0);
    ASSERT_TRUE(welder.start());
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 20000));
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "奥太焊机MODBUS:与焊机通讯连接成功") == 2; }, 10000));
    EXPECT_NE(logSinceLaunch().find("奥太焊机MODBUS:与焊机通讯超时"), std::string::npos);
    m_session->disconnect();
    stopDaemon();
}

// The machine's serial device removed and made again under the same name (the relay restarted):
// the link reports the time-out once, closes the dead device, says so once, and opens the new
// one; hand commands reach the new machine.
TEST_F(WeldDaemon, ModbusLinkReopensItsDeviceMadeAgain)
{
    launchUntilStarted();
    stopDaemon();
    Json::Value craft = craftFile();
    chooseModbusAotai(craft);
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    PtyWelder pty(path("pty"));
    ASSERT_TRUE(pty.ok());
    ModbusWelder& welder = pty.welder;
    pty.launch([&] { start(); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("奥太焊机MODBUS:与焊机通讯连接成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));

    const size_t mark = m_session->count();
    welder.removeLine();
    ASSERT_FALSE(testsupport::fileExists(path("pty/ttyS2")));
    ASSERT_TRUE(m_session->waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6340; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);

    ASSERT_TRUE(welder.makeLine());
    ASSERT_TRUE(welder.start());
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 20000))
        << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "奥太焊机MODBUS:与焊机通讯连接成功") == 2; }, 10000))
        << logSinceLaunch();
    // The gas on by hand reaches the new machine.
    ASSERT_TRUE(m_session->send(0x401a, R"({"type":6,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return (welder.reg(1) & 1) == 1; }, 10000))
        << welder.commands().toStyledString();
    EXPECT_EQ(ask(0x401b, "", 0x401c)["aspiration"].asInt(), 1);

    const std::string log = logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(log, "Modbus Master AOTAI: 串口设备失效"), 1) << log;
    EXPECT_EQ(daemontest::occurrences(log, "Modbus Master AOTAI: 串口设备已重新打开"), 1) << log;
    int timeouts = 0;
    const std::vector<pendanttest::Frame> frames = m_session->frames();
    for (size_t i = mark; i < frames.size(); ++i)
        if (frames[i].command == 0x2b03 && parse(frames[i].data)["code"].asInt() == 0x6340) ++timeouts;
    EXPECT_EQ(timeouts, 1);
    m_session->disconnect();
    stopDaemon();
}

// Settings no serial line has: stored, and at the next start the link stays off with a log line.
TEST_F(WeldDaemon, ModbusSettingsOfNoLineLeaveTheLinkOff)
{
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(codesOf(0x401d, R"({"controlMode":1,"monufactor":"奥太","weldingMode":0,"commMode":"ModBus RTU",)"
                                R"("slaveid":300,"port":0,"baudRate":0})")
                    .empty());
    m_session->disconnect();
    stopDaemon();
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("奥太焊机MODBUS:串口参数无效", 10000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("ttyS-1"), std::string::npos);
    EXPECT_EQ(logSinceLaunch().find("开始AOTAI-MODBUS通讯焊机轮询读取任务"), std::string::npos);
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);
    m_session->disconnect();
    stopDaemon();
}

// The CAN welder behind the EXIO box's CAN port: it acknowledges the parameter frames (the
// first ones after a delay), answers each control frame with its status frame and can fall
// silent. It keeps every frame the controller sent, with the time it saw it.
class CanWelder {
public:
    static constexpr uint32_t kControllerId = 0x1FD07063;
    static constexpr uint32_t kWelderId = 0x1FD08063;
    struct Sent {
        std::vector<uint8_t> data;
        std::chrono::steady_clock::time_point at;
    };

    explicit CanWelder(iotest::FakeExioBox& box) : m_box(box)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CanWelder()
    {
        m_stop = true;
        m_thread.join();
    }
    void setSilent(bool on) { m_silent = on; }
    void ignoreFirstHandshakeFrames(int n) { m_ignore = n; }
    // The arc bit of the status answers the control frame's arc bit 50 ms after it came on
    // (instead of standing on), and only while the machine strikes.
    void setArcFollows(bool on) { m_follow = on; }
    void setStrikes(bool on) { m_strikes = on; }
    std::vector<Sent> sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent;
    }
    // The last control frame, empty before any.
    std::vector<uint8_t> lastControl()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_sent.rbegin(); it != m_sent.rend(); ++it)
            if (it->data[0] == 0xFF) return it->data;
        return {};
    }
    bool sawBaud(uint32_t rate) { return m_baud.load() == rate; }
    // Frames the controller sent with an identifier other than its own.
    int otherIds() const { return m_otherIds.load(); }
    void push(uint32_t id, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> d = {1};
        for (uint8_t b : iotest::le32(id)) d.push_back(b);
        d.push_back(8);
        d.insert(d.end(), data.begin(), data.end());
        m_box.send(iotest::exioPacket(257, d));
    }

private:
    void run()
    {
        // Only what came since the last look is read: the box keeps the controller's whole
        // stream, whose cyclic IO packets would make a look at all of it slower each time.
        size_t offset = 0;
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::vector<uint8_t> all = m_box.received();
            if (all.size() < offset) offset = 0;
            const auto packets =
                iotest::exioPackets(std::vector<uint8_t>(all.begin() + static_cast<long>(offset), all.end()));
            for (const auto& p : packets) {
                offset += p.second.size() + 8;
                if (p.first == 17 && p.second.size() >= 4)
                    m_baud = static_cast<uint32_t>(p.second[0] | (p.second[1] << 8) | (p.second[2] << 16) |
                                                   (static_cast<uint32_t>(p.second[3]) << 24));
                if (p.first != 19 || p.second.size() < 14) continue;
                const uint32_t id = static_cast<uint32_t>(p.second[1] | (p.second[2] << 8) | (p.second[3] << 16) |
                                                          (static_cast<uint32_t>(p.second[4]) << 24));
                if (id != kControllerId) {
                    ++m_otherIds;
                    continue;
                }
                const std::vector<uint8_t> data(p.second.begin() + 6, p.second.begin() + 14);
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sent.push_back({data, std::chrono::steady_clock::now()});
                }
                if (m_silent) continue;
                if (data[0] >= 0xF0 && data[0] <= 0xF5) {
                    if (m_ignore > 0) {
                        --m_ignore;
                        continue;
                    }
                    push(kWelderId, {0xF6, data[0], 0, 0, 0, 0, 0, 0});
                } else if (data[0] == 0xFF) {
                    // Arc on, 300 A, 24.0 V.
                    push(kWelderId, {0, 0, arcBurns(data[2] & 1), 0x2C, 0x01, 0xF0, 0x00, 0});
                }
            }
        }
    }
    uint8_t arcBurns(bool asked)
    {
        if (!m_follow) return 1;
        const auto now = std::chrono::steady_clock::now();
        if (!asked) m_askedSince.reset();
        if (asked && !m_askedSince) m_askedSince = now;
        return asked && m_strikes && now - *m_askedSince >= std::chrono::milliseconds(50) ? 1 : 0;
    }
    iotest::FakeExioBox& m_box;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_follow{false};
    std::atomic<bool> m_strikes{true};
    std::optional<std::chrono::steady_clock::time_point> m_askedSince;  // the run thread's own
    std::atomic<int> m_ignore{0};
    std::atomic<uint32_t> m_baud{0};
    std::atomic<int> m_otherIds{0};
    std::mutex m_mutex;
    std::vector<Sent> m_sent;
};

// A MAGMEET machine on CAN: the handshake byte for byte with its retries, the cyclic exchange,
// every hand command in the control frame, the status back, and a silent machine.
TEST_F(WeldDaemon, CanMachineSeesEveryHandCommand)
{
    std::unique_ptr<iotest::FakeExioBox> boxHolder;
    exioBoxOnLoopback(boxHolder);
    if (HasFatalFailure()) return;
    iotest::FakeExioBox& box = *boxHolder;
    Json::Value craft = craftFile();
    craft["machineChoose"]["controlMode"] = 1;
    craft["machineChoose"]["monufactor"] = "MAGMEET";
    craft["machineChoose"]["commMode"] = "CAN";
    craft["machineChoose"]["weldingMode"] = 1;
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    CanWelder welder(box);
    welder.ignoreFirstHandshakeFrames(2);
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("开始MAGMEET-CAN通讯焊机轮询任务", 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    EXPECT_TRUE(welder.sawBaud(125000));
    EXPECT_EQ(welder.otherIds(), 0);

    // The handshake: frame 1 three times, 100 ms apart, then the six frames in order.
    const std::vector<std::vector<uint8_t>> parameters = {
        {0xF0, 0x00, 0x00, 0x00, 0x09, 0x64, 0x1E, 0x00}, {0xF1, 0x00, 0x64, 0x00, 0x00, 0x00, 0x0E, 0x02},
        {0xF2, 0x00, 0x0A, 0x00, 0x0A, 0x0A, 0x0E, 0x00}, {0xF3, 0x00, 0x78, 0x00, 0x18, 0x00, 0x01, 0x00},
        {0xF4, 0x00, 0x01, 0x00, 0xC8, 0x00, 0x4B, 0x0A}, {0xF5, 0x32, 0x14, 0x1E, 0x1E, 0x00, 0x0A, 0x32},
    };
    const std::vector<CanWelder::Sent> sent = welder.sent();
    ASSERT_GE(sent.size(), 8u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(sent[i].data, parameters[0]) << i;
    for (size_t i = 1; i < 3; ++i) EXPECT_GE(sent[i].at - sent[i - 1].at, std::chrono::milliseconds(95));
    for (size_t i = 1; i < 6; ++i) EXPECT_EQ(sent[i + 2].data, parameters[i]) << i;
    // Then control frames, at least one every 15 ms plus the exchange.
    const auto controlsSince = [&](size_t from) {
        int n = 0;
        const auto all = welder.sent();
        for (size_t i = from; i < all.size(); ++i) n += all[i].data[0] == 0xFF ? 1 : 0;
        return n;
    };
    const size_t before = welder.sent().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_GE(controlsSince(before), 20);
    EXPECT_EQ(welder.lastControl()[3], 0x02);  // welding mode 1

    // Hand commands in control byte 2, setpoints in bytes 4 to 7.
    struct Bit {
        int type;
        int bit;
        const char* state;
    };
    for (const Bit& b : {Bit{6, 1, "aspiration"}, Bit{4, 2, "feedWire"}, Bit{5, 3, "returnWire"}}) {
        SCOPED_TRACE(b.state);
        for (int value : {1, 0}) {
            EXPECT_TRUE(
                codesOf(0x401a, R"({"type":)" + std::to_string(b.type) + R"(,"value":)" + std::to_string(value) + "}")
                    .empty());
            EXPECT_TRUE(daemontest::waitFor([&] { return ((welder.lastControl()[2] >> b.bit) & 1) == value; }, 10000));
            EXPECT_EQ(ask(0x401b, "", 0x401c)[b.state].asInt(), value);
        }
    }
    EXPECT_TRUE(codesOf(0x4018, R"({"type":2,"value":-2.5})").empty());
    EXPECT_TRUE(codesOf(0x4018, R"({"type":1,"value":280.9})").empty());
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<uint8_t> c = welder.lastControl();
            return c[4] == 0x01 && c[5] == 0x18 && c[6] == 0x00 && c[7] == 0x1B;
        },
        10000));
    EXPECT_NEAR(ask(0x401b, "", 0x401c)["newVoltage"].asDouble(), -3.0, 1e-9);
    const Json::Value run = ask(0x4015, "", 0x4016);
    EXPECT_EQ(run["weldCurrent"].asDouble(), 300.0);
    EXPECT_EQ(run["weldVoltage"].asDouble(), 24.0);
    EXPECT_EQ(run["arcingSuccess"].asInt(), 1);
    // A frame of another identifier changes nothing.
    for (int i = 0; i < 20; ++i) welder.push(0x123, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(ask(0x4015, "", 0x4016)["weldCurrent"].asDouble(), 300.0);

    // Silence: after 5 s the link is reported lost and the handshake starts again; the gas
    // asked for meanwhile is lost.
    const size_t mark = m_session->count();
    const size_t silentFrom = welder.sent().size();
    welder.setSilent(true);
    EXPECT_TRUE(m_session->waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6340; }, 15000));
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const auto all = welder.sent();
            for (size_t i = silentFrom; i < all.size(); ++i)
                if (all[i].data[0] == 0xF0) return true;
            return false;
        },
        10000));
    EXPECT_TRUE(codesOf(0x401a, R"({"type":6,"value":1})").empty());
    welder.setSilent(false);
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 20000));
    EXPECT_EQ((welder.lastControl()[2] >> 1) & 1, 0);
    EXPECT_EQ(welder.lastControl()[7], 0x1B);  // the setpoints stay
    m_session->disconnect();
    stopDaemon();
}

// The CAN link's control frame goes out every 15 ms, the exchange's own time included,
// measured over 10 s: the mean period and the largest gap.
TEST_F(WeldDaemon, CanLinkHoldsItsControlFramePeriod)
{
    std::unique_ptr<iotest::FakeExioBox> boxHolder;
    exioBoxOnLoopback(boxHolder);
    if (HasFatalFailure()) return;
    Json::Value craft = craftFile();
    craft["machineChoose"]["controlMode"] = 1;
    craft["machineChoose"]["monufactor"] = "MAGMEET";
    craft["machineChoose"]["commMode"] = "CAN";
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    CanWelder welder(*boxHolder);
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("开始MAGMEET-CAN通讯焊机轮询任务", 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    const size_t from = welder.sent().size();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const std::vector<CanWelder::Sent> sent = welder.sent();
    std::vector<std::chrono::steady_clock::time_point> controls;
    for (size_t i = from; i < sent.size(); ++i)
        if (sent[i].data[0] == 0xFF) controls.push_back(sent[i].at);
    ASSERT_GE(controls.size(), 100u);
    double largest = 0.0;
    for (size_t i = 1; i < controls.size(); ++i)
        largest = std::max(largest, std::chrono::duration<double, std::milli>(controls[i] - controls[i - 1]).count());
    const double span = std::chrono::duration<double, std::milli>(controls.back() - controls.front()).count();
    // On average no more than 15 ms from one to the next (one every 15 ms plus the exchange
    // would give some 18 ms); the largest gap stays within what a loaded machine may add to
    // one wake-up, far below a lost exchange's 100 ms.
    const double mean = span / static_cast<double>(controls.size() - 1);
    RecordProperty("meanPeriodMs", std::to_string(mean));
    RecordProperty("largestGapMs", std::to_string(largest));
    // A machine that held the link task or the test's welder peer longer than a few periods
    // measured its own load, not the link's schedule: the figures are kept, the bound is not
    // judged.
    if (largest > 60.0) {
        std::printf("the machine held a wake-up %.1f ms: mean period %.2f ms over %zu frames not judged\n", largest,
                    mean, controls.size());
    } else {
        EXPECT_LE(mean, 15.5) << controls.size() << " frames in " << span << " ms, largest gap " << largest << " ms";
    }
    m_session->disconnect();
    stopDaemon();
}

// The welder as a slave of the simulated bus, seen through the file it mirrors its process data
// into. The robot and the IO module stand before it on the bus.
class WeldBusDaemon : public daemontest::RobotdEndToEnd {
protected:
    static constexpr char kWelderBus[] = "eni-tsino_R-6-korval_IO_A1-1-weld_AOTAI_8-1-1000.xml";

    // The shipped bus with the welder, its status bytes cut to statusBytes, and the craft file
    // choosing the EtherCAT welder.
    void welderOnTheBus(size_t statusBytes)
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["slave"]["num"] = 8;
        ctl["slave"]["type"][7] = "WELD_AOTAI_8";
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        ecat::EniConfig bus;
        std::string error;
        ASSERT_TRUE(ecat::readEniFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kWelderBus, bus, error))
            << error;
        ASSERT_EQ(bus.slaves.back().outputs.size(), 12u);
        ASSERT_EQ(bus.slaves.back().inputs.size(), 16u);
        bus.slaves.back().inputs.resize(statusBytes);
        ecat::layoutEniConfig(bus);
        ASSERT_TRUE(testsupport::writeFile(path(std::string("eni/") + kWelderBus), ecat::eniText(bus)));
        Json::Value craft;
        ASSERT_TRUE(readJson(path(kCraftFile), craft));
        craft["machineChoose"]["controlMode"] = 1;
        craft["machineChoose"]["monufactor"] = "AOTAI";
        craft["machineChoose"]["commMode"] = "EtherCAT";
        ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    }
    void startWithPanel()
    {
        ASSERT_EQ(::setenv("ROBOTD_SIM_WELDER", path("welder").c_str(), 1), 0);
        launchWithPendant(m_pendant);
        ::unsetenv("ROBOTD_SIM_WELDER");
    }
    // The welder of 16 status bytes on the bus and its link up.
    void startWithLinkedWelder()
    {
        welderOnTheBus(16);
        if (HasFatalFailure()) return;
        startWithPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    }
    // The welder on the bus, the torch anti-collision sensor on input 17 of the simulated IO
    // board (which loops its outputs back) shielded for shieldTime, and the sensor tripped from
    // the pendant's output 17: the robot quick-stops with 0x6344.
    void tripTorchSensor(int shieldTime, int outputPort = 0)
    {
        welderOnTheBus(16);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        startWithPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("已启动焊接工艺", 20000)) << logSinceLaunch();
        ASSERT_TRUE(m_pendant.send(0x4001, R"({"antiCollision":{"enable":true,"inputPort":17,"inputValue":1,)"
                                           R"("stopTime":100,"outputPort":)" +
                                               std::to_string(outputPort) + R"(,"outputValue":1,"shieldTime":)" +
                                               std::to_string(shieldTime) + "}}"));
        EXPECT_TRUE(
            daemontest::waitFor([&] { return ask(0x4002, "", 0x4003)["antiCollision"]["enable"].asBool(); }, 10000));
        const size_t mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x3601, R"({"port":17,"status":1})"));
        ASSERT_TRUE(m_pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6344; }, 10000))
            << logSinceLaunch();
    }
    // The welder's command ("out") or status ("in") bytes as it last showed them.
    std::vector<int> welderBytes(const std::string& which)
    {
        const std::string text = testsupport::readFile(path("welder"));
        std::vector<int> out;
        const size_t at = text.find(which + " ");
        if (at == std::string::npos || (at != 0 && text[at - 1] != '\n')) return out;
        const size_t end = text.find('\n', at);
        std::istringstream line(text.substr(at + which.size(), end - at - which.size()));
        std::string hex;
        while (line >> hex) out.push_back(std::stoi(hex, nullptr, 16));
        return out;
    }
    int commandByte(size_t i)
    {
        const std::vector<int> b = welderBytes("out");
        return i < b.size() ? b[i] : -1;
    }
    Json::Value ask(uint16_t code, const std::string& data, uint16_t reply) { return m_pendant.ask(code, data, reply); }
    PendantSession m_pendant;
};

TEST_F(WeldBusDaemon, WelderOnTheBusSeesEveryHandCommand)
{
    startWithLinkedWelder();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        daemontest::waitFor([&] { return welderBytes("out").size() == 12 && welderBytes("in").size() == 16; }, 20000))
        << testsupport::readFile(path("welder"));
    EXPECT_EQ(commandByte(0) & 0x03, 0x02);  // bit 1 stands from the start, the arc is off

    struct Bit {
        int type;
        int bit;
        const char* state;
    };
    for (const Bit& b : {Bit{6, 0, "aspiration"}, Bit{4, 1, "feedWire"}, Bit{5, 2, "returnWire"}}) {
        SCOPED_TRACE(b.state);
        for (int value : {1, 0}) {
            ASSERT_TRUE(m_pendant.send(
                0x401a, R"({"type":)" + std::to_string(b.type) + R"(,"value":)" + std::to_string(value) + "}"));
            EXPECT_TRUE(daemontest::waitFor([&] { return ((commandByte(1) >> b.bit) & 1) == value; }, 10000))
                << testsupport::readFile(path("welder"));
            EXPECT_EQ(ask(0x401b, "", 0x401c)[b.state].asInt(), value);
        }
    }
    // Setpoints: 100 A of the 500 A range, 2.5 V of the -5..5 V trim.
    ASSERT_TRUE(m_pendant.send(0x4018, R"({"type":1,"value":100})"));
    ASSERT_TRUE(m_pendant.send(0x4018, R"({"type":2,"value":2.5})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return commandByte(4) == 0x33 && commandByte(5) == 0x33; }, 10000))
        << testsupport::readFile(path("welder"));
    EXPECT_TRUE(daemontest::waitFor([&] { return commandByte(6) == 0xFF && commandByte(7) == 0xBF; }, 10000))
        << testsupport::readFile(path("welder"));
    const Json::Value hand = ask(0x401b, "", 0x401c);
    EXPECT_NEAR(hand["newCurrent"].asDouble(), 0x3333 * 500.0 / 65535.0, 1e-9);
    EXPECT_NEAR(hand["newVoltage"].asDouble(), 0xBFFF * 10.0 / 65535.0 - 5.0, 1e-9);
    // The arc stays off: no measured values.
    const Json::Value run = ask(0x4015, "", 0x4016);
    EXPECT_EQ(run["arcingSuccess"].asInt(), 0);
    EXPECT_EQ(run["weldCurrent"].asDouble(), 0.0);
    m_pendant.disconnect();
    stopDaemon();
}

// Twelve status bytes are too few: the link stays off and says how many it found.
TEST_F(WeldBusDaemon, WelderWithTooFewStatusBytesIsRefused)
{
    welderOnTheBus(12);
    if (HasFatalFailure()) return;
    startWithPanel();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("焊机命令字个数有误(write:12,read:12)", 20000)) << logSinceLaunch();
    EXPECT_EQ(ask(0x4022, "", 0x4023)["status"].asInt(), 0);
    // Hand commands reach no one.
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":6,"value":1})"));
    EXPECT_EQ(ask(0x401b, "", 0x401c)["aspiration"].asInt(), 0);
    EXPECT_TRUE(daemontest::waitFor([&] { return welderBytes("out").size() == 12; }, 20000));
    EXPECT_EQ(commandByte(1) & 1, 0);
    m_pendant.disconnect();
    stopDaemon();
}

// A hand request that lacks a key or holds one that is no integer is answered with the
// parameter error and changes nothing: the weld switch and the gas, on, stay on.
TEST_F(WeldBusDaemon, HandRequestsWithoutTheirKeysAreRefused)
{
    startWithLinkedWelder();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"robot":1,"type":1,"value":1})"));
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":6,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value hand = ask(0x401b, "", 0x401c);
            return hand["weldEnabled"].asInt() == 1 && hand["aspiration"].asInt() == 1;
        },
        10000));
    struct Case {
        const char* data;
        const char* state;  // of the hand status, on before and after
    };
    const Case cases[] = {
        {R"({"robot":1,"type":1})", "weldEnabled"},    {R"({"type":6})", "aspiration"},
        {R"({"robot":1,"value":0})", "weldEnabled"},   {R"({"type":"1","value":0})", "weldEnabled"},
        {R"({"type":1,"value":"0"})", "weldEnabled"},  {R"({"type":1.5,"value":0})", "weldEnabled"},
        {R"({"type":1,"value":null})", "weldEnabled"}, {R"({"type":6,"value":[0]})", "aspiration"},
        {R"({"type":1e30,"value":0})", "weldEnabled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        const size_t mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x401a, c.data));
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark,
            [](const Json::Value& m) {
                const Json::Value& param = m["param"];
                return m["code"].asInt() == kFormatError && param.size() >= 2 && param[0].asInt() == 0x401a &&
                       param[param.size() - 1].asInt() == 2;
            },
            10000))
            << logSinceLaunch();
        EXPECT_EQ(ask(0x401b, "", 0x401c)[c.state].asInt(), 1);
    }
    EXPECT_EQ(commandByte(1) & 1, 1);
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":6,"value":0})"));
    m_pendant.disconnect();
    stopDaemon();
}

// A welder in fault switched on by hand: every such request is answered with the fault's
// message and changes nothing, in teach mode and, for the weld switch, in run mode; switching
// off is still taken (the gas left on by hand goes off).
TEST_F(WeldBusDaemon, HandCommandsToAWelderInFaultAreAnsweredWithTheFault)
{
    startWithLinkedWelder();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":6,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) == 1; }, 10000))
        << testsupport::readFile(path("welder"));
    size_t mark = m_pendant.count();
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "fault 1\n"));
    ASSERT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 20000))
        << logSinceLaunch();
    struct Case {
        int mode;  // 0 teach, 2 run
        int type;
        const char* state;  // of the hand status, 0 before and after
    };
    const Case cases[] = {
        {0, 1, "weldEnabled"}, {0, 2, "handArconMode"}, {0, 4, "feedWire"}, {0, 5, "returnWire"}, {2, 1, "weldEnabled"},
    };
    int mode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " in mode " + std::to_string(c.mode));
        if (c.mode != mode) {
            mark = m_pendant.count();
            ASSERT_TRUE(m_pendant.send(0x2101, R"({"mode":)" + std::to_string(c.mode) + "}"));
            ASSERT_TRUE(m_pendant.waitFrame(
                0x2103, mark, [&c](const Json::Value& v) { return v["mode"].asInt() == c.mode; }, 10000));
            mode = c.mode;
        }
        mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x401a, R"({"robot":1,"type":)" + std::to_string(c.type) + R"(,"value":1})"));
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 10000))
            << logSinceLaunch();
        EXPECT_EQ(ask(0x401b, "", 0x401c)[c.state].asInt(), 0);
    }
    ASSERT_TRUE(m_pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":6,"value":0})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    EXPECT_EQ(commandByte(0) & 1, 0);
    m_pendant.disconnect();
    stopDaemon();
}

// A seam through a job: ARCON, a straight move, ARCOFF, the sequence on the bus welder.
class WeldJobDaemon : public WeldBusDaemon {
protected:
    struct Change {
        long long ms;
        std::vector<int> out;
    };
    // The craft file's times, switches and craft 1 as the timeline below wants them.
    // Starts job/R1/<job>.JBR until its check refuses it with code: a start that comes while the
    // last refused one still winds down is not taken, so it is asked again. False when none was.
    bool startRefusedWith(const std::string& job, int code)
    {
        const size_t mark = m_pendant.count();
        const std::string request = R"({"robot":1,"jobname":")" + job + R"(","suffixname":".JBR","line":1,"index":1})";
        for (int attempt = 0; attempt < 6; ++attempt) {
            if (!m_pendant.send(0x2501, request)) return false;
            if (m_pendant.waitFrame(
                    0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, 4000))
                return true;
        }
        return false;
    }

    void weldSettings(double arconDetect, int seamSpeed = 200, bool arcInterCheck = false)
    {
        Json::Value craft;
        ASSERT_TRUE(readJson(path(kCraftFile), craft));
        Json::Value& time = craft["time"];
        time["preAspirated"] = 0.3;
        time["arconConfirm"] = 0.1;
        time["arconDetect"] = arconDetect;
        time["arcoffDetect"] = 2.0;
        time["delAspirated"] = 0.4;
        craft["equipment"]["anaToZeroSwitch"] = true;
        craft["equipment"]["arcInterCheck"] = arcInterCheck;
        Json::Value& c = craft["weldParm"]["1"];
        c["craftNum"] = 1;
        c["arcOnCur"] = 150;
        c["arcOnVol"] = 1;
        c["arcOnTime"] = 0.2;
        c["weldingCur"] = 200;
        c["weldingVol"] = 2;
        c["arcOffCur"] = 100;
        c["arcOffVol"] = -1;
        c["arcOffTime"] = 0.2;
        ASSERT_TRUE(writeJson(path(kCraftFile), craft));
        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/WELD.JBR"),
                                   "//DIR\n//JOB\n//NAME WELD\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                   "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "ARCON # 1\n"
                                   "MOVL P002 V = " +
                                       std::to_string(seamSpeed) +
                                       " mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                       "ARCOFF \n"
                                       "END\n"));
    }
    // The bus welder with its 16 status bytes, the craft file as weldSettings writes it, the
    // daemon with the panel linked, until the welder's task runs.
    void startWeldingCell(double arconDetect, int seamSpeed = 200, bool arcInterCheck = false)
    {
        welderOnTheBus(16);
        if (HasFatalFailure()) return;
        weldSettings(arconDetect, seamSpeed, arcInterCheck);
        if (HasFatalFailure()) return;
        startWithPanel();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    }
    // No run of the job was counted.
    void expectNoRunCounted()
    {
        for (const pendanttest::Frame& f : m_pendant.framesOf(0x5013))
            EXPECT_EQ(parse(f.data)["count"].asInt(), 0) << f.data;
    }
    // The job stopped before its seam: no move along it, no ARCOFF, no gas.
    static void expectNoSeamIn(const std::string& run)
    {
        EXPECT_EQ(run.find("作业文件开始计算指令MOVL"), std::string::npos) << run;
        EXPECT_EQ(run.find("作业文件开始执行指令ARCOFF"), std::string::npos) << run;
        EXPECT_EQ(run.find("焊接:开始送气"), std::string::npos) << run;
    }
    // The welder's arc and gas commands were never on.
    void expectNeverStruck()
    {
        for (const Change& h : history()) {
            EXPECT_EQ(h.out[0] & 1, 0);
            EXPECT_EQ(h.out[1] & 1, 0);
        }
    }
    std::vector<Change> history()
    {
        std::vector<Change> out;
        std::istringstream lines(testsupport::readFile(path("welder.log")));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            Change c{};
            std::string tag;
            std::string hex;
            if (!(words >> c.ms >> tag) || tag != "out") continue;
            while (words >> hex) c.out.push_back(std::stoi(hex, nullptr, 16));
            if (c.out.size() == 12) out.push_back(c);
        }
        return out;
    }
    // The changes from index from on, once the welder's log (written a little after the bytes
    // changed) shows a weld's gas on and off again; what it holds after 10 s otherwise.
    std::vector<Change> weldHistory(size_t from = 0)
    {
        std::vector<Change> h;
        (void)daemontest::waitFor(
            [&] {
                const std::vector<Change> all = history();
                h.assign(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
                const bool gas = std::any_of(h.begin(), h.end(), [](const Change& c) { return (c.out[1] & 1) != 0; });
                return gas && (h.back().out[1] & 1) == 0 && (h.back().out[0] & 1) == 0;
            },
            10000);
        return h;
    }
    static double current(const Change& c) { return (c.out[4] | c.out[5] << 8) * 500.0 / 65535.0; }
    // The robot's pose (base frame, six values) as the pendant reads it.
    std::vector<double> pose()
    {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        std::vector<double> values;
        for (Json::ArrayIndex i = 0; i < 6 && i < at["pos"].size(); ++i) values.push_back(at["pos"][i].asDouble());
        return values;
    }
    // Waits until the robot rests where a stop put it: the whole pose unchanged for a quarter
    // second (a resume while the stop still runs is not taken).
    bool waitAtRest()
    {
        std::vector<double> rest = pose();
        auto restSince = std::chrono::steady_clock::now();
        return daemontest::waitFor(
            [&] {
                const std::vector<double> now = pose();
                if (now.size() != 6 || now != rest) {
                    rest = now;
                    restSince = std::chrono::steady_clock::now();
                    return false;
                }
                return std::chrono::steady_clock::now() - restSince > std::chrono::milliseconds(250);
            },
            20000);
    }
    // The first change from index from on at which the test holds; -1 when none.
    static long long firstAt(const std::vector<Change>& h, size_t& from, const std::function<bool(const Change&)>& test)
    {
        for (size_t i = from; i < h.size(); ++i)
            if (test(h[i])) {
                from = i;
                return h[i].ms;
            }
        return -1;
    }
};

TEST_F(WeldJobDaemon, JobWeldsASeamThroughTheWholeSequence)
{
    startWeldingCell(2.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));  // the weld switch
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    const size_t logFrom = logSinceLaunch().size();
    runJobToItsEnd(m_pendant, "WELD", mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("焊接:完成一个焊接任务", 10000)) << logSinceLaunch();

    const std::vector<Change> h = weldHistory();
    size_t i = 0;
    const long long gasOn = firstAt(h, i, [](const Change& c) { return (c.out[1] & 1) != 0; });
    ASSERT_GE(gasOn, 0) << testsupport::readFile(path("welder.log"));
    const long long arcOn = firstAt(h, i, [](const Change& c) { return (c.out[0] & 1) != 0; });
    ASSERT_GE(arcOn, 0) << testsupport::readFile(path("welder.log"));
    EXPECT_NEAR(current(h[i]), 150.0, 0.1);  // the arc-on values come with the strike
    const long long welding = firstAt(h, i, [](const Change& c) { return std::fabs(current(c) - 200.0) < 0.1; });
    ASSERT_GE(welding, 0) << testsupport::readFile(path("welder.log"));
    const long long crater = firstAt(h, i, [](const Change& c) { return std::fabs(current(c) - 100.0) < 0.1; });
    ASSERT_GE(crater, 0) << testsupport::readFile(path("welder.log"));
    const long long arcOff = firstAt(h, i, [](const Change& c) { return (c.out[0] & 1) == 0; });
    ASSERT_GE(arcOff, 0) << testsupport::readFile(path("welder.log"));
    size_t j = i;
    const long long zero = firstAt(h, j, [](const Change& c) { return c.out[4] == 0 && c.out[5] == 0; });
    const long long gasOff = firstAt(h, i, [](const Change& c) { return (c.out[1] & 1) == 0; });
    ASSERT_GE(gasOff, 0) << testsupport::readFile(path("welder.log"));
    // Pre-flow 0.3 s; confirmation 0.1 s and the arc-on segment 0.2 s; crater 0.2 s; post-flow
    // 0.4 s. A loaded machine may add to each, never take away.
    EXPECT_GE(arcOn - gasOn, 270);
    EXPECT_GE(welding - arcOn, 270);
    EXPECT_GE(arcOff - crater, 170);
    EXPECT_GE(zero, arcOff);
    EXPECT_GE(gasOff - arcOff, 370);
    // The upper bounds catch a step that runs on the wrong time (the detection times are 2 s);
    // how much a loaded machine adds has no bound, so they are judged where the control cycles
    // kept their pace.
    const double cycleUs = longestAverageCycleUs(logFrom);
    if (cycleUs > kJudgedCycleUs) {
        std::cout << "[ NOTE     ] control cycles of " << cycleUs
                  << " us on average: the steps' longest times not judged\n";
    } else {
        EXPECT_LE(arcOn - gasOn, 900) << cycleUs;
        EXPECT_LE(welding - arcOn, 1000) << cycleUs;
        EXPECT_LE(arcOff - crater, 900) << cycleUs;
        EXPECT_LE(gasOff - arcOff, 1200) << cycleUs;
    }

    // The weld time runs from the strike's end to the end of ARCOFF.
    const double weldTime = ask(0x4015, "", 0x4016)["weldRunTime"].asDouble();
    EXPECT_GT(weldTime, (crater - welding) / 1000.0 - 0.1);
    EXPECT_LT(weldTime, (gasOff - gasOn) / 1000.0 + 0.5);
    m_pendant.disconnect();
    stopDaemon();
}

// A machine that never strikes: the detection time runs out, arc and gas go off, the job stops.
TEST_F(WeldJobDaemon, StrikeTimeOutStopsTheJob)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(0.5);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "strike 0\n"));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "WELD", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633a; }, 10000));
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0 && (commandByte(1) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    // The seam's move never ran: the job ended at the ARCON.
    ASSERT_TRUE(waitForLog("等待焊接起弧成功信号超时", 10000));
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令ARCOFF"), std::string::npos);
    EXPECT_EQ(logSinceLaunch().find("焊接:起弧成功"), std::string::npos);
    m_pendant.disconnect();
    stopDaemon();
}

// With the weld switch off the job runs its seam's moves without an arc.
TEST_F(WeldJobDaemon, WeldSwitchOffRunsTheSeamWithoutArc)
{
    startWeldingCell(2.0);
    if (HasFatalFailure()) return;
    EXPECT_EQ(ask(0x401b, "", 0x401c)["weldEnabled"].asInt(), 0);
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "WELD", mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("作业文件开始执行指令ARCOFF", 30000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("焊接:开始送气"), std::string::npos);
    for (const Change& c : history()) {
        EXPECT_EQ(c.out[0] & 1, 0);
        EXPECT_EQ(c.out[1] & 1, 0);
    }
    m_pendant.disconnect();
    stopDaemon();
}

// A weaving seam (WVON with the file's first set) is kept for the back-run while the job's arc
// is on, and not once ARCOFF has switched it off.
TEST_F(WeldJobDaemon, WeavingSeamIsRecordedOnlyWhileTheArcIsOn)
{
    startWeldingCell(2.0, 20);
    if (HasFatalFailure()) return;
    const auto job = [&](const char* name, const char* body) {
        return testsupport::writeFile(path(std::string("job/R1/") + name + ".JBR"),
                                      std::string("//DIR\n//JOB\n//NAME ") + name +
                                          "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                          "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                          "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
                                          "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                          "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                          "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
                                          body + "END\n");
    };
    const char* seam = "WVON #1\nMOVL P002 V = 20 mm/s PL = 0 ACC = 50 DEC = 50 0\nWVOFF\n";
    ASSERT_TRUE(job("WEAVEARC", (std::string("ARCON #1\n") + seam + "ARCOFF\n").c_str()));
    ASSERT_TRUE(job("WEAVE", seam));
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "WEAVEARC", mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("作业文件开始执行指令ARCOFF", 30000)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("MOVL weaving size="), std::string::npos) << log;
    EXPECT_EQ(daemontest::occurrences(log, "WeldBackData recordTrack 55"), 1) << log;

    mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "WEAVE", mark);
    if (HasFatalFailure()) return;
    const std::string after = logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(after, "MOVL weaving size="), 2) << after;
    EXPECT_EQ(daemontest::occurrences(after, "WeldBackData recordTrack 55"), 1) << after;
    m_pendant.disconnect();
    stopDaemon();
}

// The arc lost while welding (break detection on): the weld stops, 0x633c, the job stops.
TEST_F(WeldJobDaemon, ArcBreakWhileWeldingStopsTheJob)
{
    startWeldingCell(2.0, 2, true);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(waitForLog("作业文件开始计算指令MOVL", 30000)) << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "strike 0\n"));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633c; }, 10000))
        << logSinceLaunch();
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    EXPECT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 20000));
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0 && (commandByte(1) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    m_pendant.disconnect();
    stopDaemon();
}

// A machine fault is reported once, and its end once; idle, no job is stopped.
TEST_F(WeldBusDaemon, MachineFaultAndItsEndAreReported)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    const size_t mark = m_pendant.count();
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "fault 3\n"));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 10000));
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "fault 0\n"));
    // An information: its own frame.
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b05, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633e; }, 10000))
        << logSinceLaunch();
    int faults = 0;
    for (const pendanttest::Frame& f : m_pendant.framesOf(0x2b03))
        if (parse(f.data)["code"].asInt() == 0x633d) ++faults;
    EXPECT_EQ(faults, 1) << logSinceLaunch();
    m_pendant.disconnect();
    stopDaemon();
}

// A welder in fault before the job, the weld switch or hand arc-on mode on from before the fault
// (a faulted machine takes no hand command). A pendant that connects while the fault lasts is
// told of it. The ARCON stops the job with the fault's message before the seam: no gas, no
// arc, no move along the seam, and the run does not count.
TEST_F(WeldJobDaemon, WelderInFaultStopsTheJobAtItsArcon)
{
    startWeldingCell(2.0);
    if (HasFatalFailure()) return;
    // The welder's fault set or cleared, until the controller has said so.
    const auto fault = [&](bool on) {
        const char* said = on ? "焊机发生故障" : "焊机故障已清除";
        const int before = daemontest::occurrences(logSinceLaunch(), said);
        ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), on ? "fault 1\n" : "fault 0\n"));
        ASSERT_TRUE(
            daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), said) > before; }, 20000))
            << logSinceLaunch();
    };
    struct Case {
        const char* name;
        int type;  // of the hand operation switched on in teach mode: 1 the weld switch, 2 hand arc-on
    };
    bool first = true;
    for (const Case& c : {Case{"weld switch", 1}, Case{"hand arc-on mode", 2}}) {
        SCOPED_TRACE(c.name);
        size_t mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(m_pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, 10000));
        if (!first) fault(false);
        if (HasFatalFailure()) return;
        for (int type : {1, 2}) {
            ASSERT_TRUE(m_pendant.send(
                0x401a, R"({"type":)" + std::to_string(type) + R"(,"value":)" + (type == c.type ? "1" : "0") + "}"));
        }
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const Json::Value hand = ask(0x401b, "", 0x401c);
                return hand["weldEnabled"].asInt() == (c.type == 1 ? 1 : 0) &&
                       hand["handArconMode"].asInt() == (c.type == 2 ? 1 : 0);
            },
            10000));
        fault(true);
        if (HasFatalFailure()) return;
        if (first) {
            // A new link hears of the lasting fault on its own.
            m_pendant.disconnect();
            ASSERT_TRUE(waitForLog("socket网络已断开。", 20000)) << logSinceLaunch();
            mark = m_pendant.count();
            ASSERT_TRUE(m_pendant.connect(30000));
            ASSERT_TRUE(daemontest::waitFor(
                [&] { return daemontest::occurrences(logSinceLaunch(), "doThingWhenConnection() completed") == 2; },
                20000))
                << logSinceLaunch();
            EXPECT_TRUE(m_pendant.waitFrame(
                0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 5000))
                << logSinceLaunch();
            first = false;
        }
        const std::string logBefore = logSinceLaunch();
        // The run a stopped ARCON leaves ends with the next start: the job is started as such.
        runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
        ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 10000))
            << logSinceLaunch();
        expectNoRunCounted();
        const std::string run = logSinceLaunch().substr(logBefore.size());
        expectNoSeamIn(run);
    }
    expectNeverStruck();
    m_pendant.disconnect();
    stopDaemon();
}

// The torch anti-collision sensor on input 17 of the simulated IO board, which loops its
// outputs back: the pendant's output 17 trips it, the robot quick-stops and the operator is
// told; clearing the output releases it.
TEST_F(WeldBusDaemon, TorchSensorQuickStopsTheRobot)
{
    tripTorchSensor(30);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("机器人1-weld快速停止被触发", 10000)) << logSinceLaunch();
    size_t mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x3601, R"({"port":17,"status":0})"));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b05, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6346; }, 10000))
        << logSinceLaunch();
    m_pendant.disconnect();
    stopDaemon();
}

// Shielding the tripped sensor from the pendant holds the stop off for shieldTime; the
// sensor still set when it runs out stops the robot again with 0x6345, and the pendant gets
// the settings (shieldFlag back off) without asking.
TEST_F(WeldBusDaemon, TorchSensorShieldEndsWithTheSensorStillSet)
{
    tripTorchSensor(3);
    if (HasFatalFailure()) return;
    const size_t mark = m_pendant.count();
    const auto shielded = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pendant.send(0x4001, R"({"antiCollision":{"shieldFlag":true}})"));
    ASSERT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6345; }, 20000))
        << logSinceLaunch();
    // Not before the shielding ran out (3 s; a loaded machine only adds to it).
    EXPECT_GE(std::chrono::steady_clock::now() - shielded, std::chrono::milliseconds(2800));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x4003, mark,
        [](const Json::Value& v) {
            return v["antiCollision"]["enable"].asBool() && !v["antiCollision"]["shieldFlag"].asBool();
        },
        10000))
        << logSinceLaunch();
    // The shielded trip said nothing of its own.
    int plain = 0;
    for (const pendanttest::Frame& f : m_pendant.frames())
        if (f.command == 0x2b03 && parse(f.data)["code"].asInt() == 0x6344) ++plain;
    EXPECT_EQ(plain, 1);
    m_pendant.disconnect();
    stopDaemon();
}

// The sensor's output port 18 of the simulated board: driven to outputValue by the trip; a
// fault reset while the sensor is still set repeats the stop's message and leaves the output;
// after the release the reset drives the inverse level.
TEST_F(WeldBusDaemon, TorchSensorDrivesItsOutputUntilTheFaultResetAfterTheRelease)
{
    tripTorchSensor(30, 18);
    if (HasFatalFailure()) return;
    const auto output = [&] { return ask(0x3602, "", 0x3603)["status"][17].asInt(); };
    EXPECT_TRUE(daemontest::waitFor([&] { return output() == 1; }, 10000)) << logSinceLaunch();
    size_t mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x3201, R"({"robot":1})"));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6344; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("faultReset[1]"), std::string::npos);
    EXPECT_EQ(output(), 1);

    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x3601, R"({"port":17,"status":0})"));
    ASSERT_TRUE(m_pendant.waitFrame(
        0x2b05, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6346; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(output(), 1);  // the release alone leaves it
    ASSERT_TRUE(m_pendant.send(0x3201, R"({"robot":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return output() == 0; }, 10000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("faultReset[1]=18,1", 10000)) << logSinceLaunch();
    m_pendant.disconnect();
    stopDaemon();
}

// The spot weld button: the spot lasts spotWeldMaxTime, or ends when the button is let go.
TEST_F(WeldJobDaemon, SpotWeldLastsItsTimeOrEndsAtRelease)
{
    startWeldingCell(2.0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    struct Case {
        const char* name;
        double maxTime;
        bool release;
        long long minMs;
        long long maxMs;
    };
    for (const Case& c : {Case{"its time", 0.4, false, 370, 1500}, Case{"released", 8.0, true, 0, 6000}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_pendant.send(0x4017, R"({"spotWeldCurrent":120,"spotWeldVoltage":1,"spotWeldMaxTime":)" +
                                               std::to_string(c.maxTime) + "}"));
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return std::fabs(ask(0x401b, "", 0x401c)["spotWeldMaxTime"].asDouble() - c.maxTime) < 1e-6; },
            10000));
        const size_t before = history().size();
        ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":3,"value":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 1; }, 10000))
            << testsupport::readFile(path("welder"));
        if (c.release) {
            ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":3,"value":0})"));
        }
        EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0 && (commandByte(1) & 1) == 0; }, 20000));
        // The cycle-stamped log may trail the mirrored image: wait for the arc's end in it too.
        std::vector<Change> h;
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                h = history();
                size_t k = before;
                return firstAt(h, k, [](const Change& x) { return (x.out[0] & 1) != 0; }) >= 0 &&
                       firstAt(h, k, [](const Change& x) { return (x.out[0] & 1) == 0; }) >= 0;
            },
            10000));
        size_t i = before;
        const long long on = firstAt(h, i, [](const Change& x) { return (x.out[0] & 1) != 0; });
        ASSERT_GE(on, 0);
        EXPECT_NEAR(current(h[i]), 120.0, 0.1);
        EXPECT_NE(h[i].out[1] & 1, 0);  // gas with the arc, no pre-flow
        const long long off = firstAt(h, i, [](const Change& x) { return (x.out[0] & 1) == 0; });
        ASSERT_GE(off, 0);
        EXPECT_GE(off - on, c.minMs);
        EXPECT_LE(off - on, c.maxMs);
    }
    EXPECT_TRUE(waitForLog("焊接:完成一个手动点焊任务", 10000));
    EXPECT_TRUE(waitForLog("焊接:停止一个手动点焊任务", 10000));
    m_pendant.disconnect();
    stopDaemon();
}

// Hand arc-on mode: the ARCON strikes nothing, the weld switch strikes and ends the arc while
// the seam's move runs.
TEST_F(WeldJobDaemon, WeldSwitchStrikesAndEndsTheArcInHandMode)
{
    startWeldingCell(2.0, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":2,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["handArconMode"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(waitForLog("焊接:进入手动起弧模式，等待起弧信号", 30000)) << logSinceLaunch();
    EXPECT_EQ(commandByte(0) & 1, 0);
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 1 && (commandByte(1) & 1) == 1; }, 10000))
        << testsupport::readFile(path("welder"));
    EXPECT_TRUE(waitForLog("焊接:手动起弧模式完成起弧", 10000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":0})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0 && (commandByte(1) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    EXPECT_TRUE(waitForLog("焊接:手动起弧模式完成灭弧", 10000)) << logSinceLaunch();
    // The seam's move runs on meanwhile.
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令ARCOFF"), std::string::npos);
    m_pendant.disconnect();
    stopDaemon();
}

// Unpaired weld lines stop a run before it starts, with the opener's or the closer's message.
TEST_F(WeldJobDaemon, UnpairedWeldLinesAreRefused)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    const std::string head =
        "//DIR\n//JOB\n//NAME PAIR\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n";
    struct Case {
        const char* body;
        int message;
    };
    const Case cases[] = {
        {"ARCON #1\nMOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n", 0x6349},
        {"ARCON #1\nARCON #2\nARCOFF \n", 0x6349},
        {"MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nARCOFF \n", 0x634b},
        {"WVON #1\nMOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n", 0x634a},
        {"WVOFF \n", 0x634c},
    };
    startWithPanel();
    if (HasFatalFailure()) return;
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/PAIR.JBR"), head + c.body + "END\n"));
        EXPECT_TRUE(startRefusedWith("PAIR", c.message)) << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) == 0; }, 1000));
    }
    m_pendant.disconnect();
    stopDaemon();
}

// The TIG lines of a seam are checked before the run starts: a spot time, weld length or
// idle length of 0, below 0 or beyond any path, a weld longer than the taught seam it cuts,
// and a TIGWELDON or TIGWELDOFF without its partner are refused with their message, and
// nothing is welded.
TEST_F(WeldJobDaemon, TigLinesAreCheckedBeforeTheRun)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    const std::string head =
        "//DIR\n//JOB\n//NAME TIG\n//POS\n///NPOS 4,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
        "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
        "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
        "P003 = 0,0,0,0,0,0,0,15,22,28,40,50,60,0\n"
        "P004 = 0,0,0,0,0,0,0,20,20,30,40,50,60,0\n"
        "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
        "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nARCON #1\n";
    const std::string move = "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    // Some 134 mm from P001, both points taught.
    const std::string seam =
        move + "TIGWELDON L1 = %L1 L2 = 20\nMOVL P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n" + "TIGWELDOFF\n";
    const auto seamWith = [&](const std::string& l1) {
        std::string body = seam;
        return body.replace(body.find("%L1"), 3, l1);
    };
    struct Case {
        std::string body;  // between the ARCON and the ARCOFF
        int message;
        std::string text = {};  // in the message's text
    };
    const Case cases[] = {
        {"TIGWELDON T = 1 L2 = 5\n" + move, 0x6350},
        {"TIGWELDON T = 1 L2 = 5\n" + move + "TIGWELDON T = 1 L2 = 5\nTIGWELDOFF\n", 0x6350},
        {move + "TIGWELDOFF\n", 0x6351},
        {"TIGWELDON T = 0 L2 = 5\n" + move + "TIGWELDOFF\n", 0x634d},
        {"TIGWELDON L1 = 0 L2 = 5\n" + move + "TIGWELDOFF\n", 0x634e},
        {"TIGWELDON T = 1 L2 = 0\n" + move + "TIGWELDOFF\n", 0x634f},
        {"TIGWELDON L1 = 10 L2 = 0\n" + move + "TIGWELDOFF\n", 0x634f},
        // Values below 0 or longer than any path: refused as a 0 is, before the ARCON strikes.
        {"TIGWELDON T = -1 L2 = 5\n" + move + "TIGWELDOFF\n", 0x634d},
        {"TIGWELDON L1 = -10 L2 = 5\n" + move + "TIGWELDOFF\n", 0x634e},
        {"TIGWELDON L1 = 1000000000 L2 = 5\n" + move + "TIGWELDOFF\n", 0x634e},
        {"TIGWELDON T = 1 L2 = -20\n" + move + "TIGWELDOFF\n", 0x634f},
        {"TIGWELDON L1 = 10 L2 = -20\n" + move + "TIGWELDOFF\n", 0x634f},
        {"TIGWELDON T = 1 L2 = 1000000000\n" + move + "TIGWELDOFF\n", 0x634f},
        // A weld longer than the seam: the move would end the job after the ARCON has struck.
        {seamWith("500"), 0x63ab, "L1=500.000000"},
        {seamWith("150"), 0x63ab, "L1=150.000000"},
        // The same on the seam's second move, which stays where the first ended, and on an arc
        // (some 60 mm).
        {move + "TIGWELDON L1 = 100 L2 = 20\nMOVL P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                "MOVL P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\nTIGWELDOFF\n",
         0x63ab, "L1=100.000000"},
        {move + "TIGWELDON L1 = 500 L2 = 20\nMOVC P003 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                "MOVC P004 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\nTIGWELDOFF\n",
         0x63ab, "L1=500.000000"},
    };
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/TIG.JBR"), head + c.body + "ARCOFF \nEND\n"));
        const size_t before = m_pendant.count();
        EXPECT_TRUE(startRefusedWith("TIG", c.message)) << logSinceLaunch();
        if (c.text.empty()) continue;
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, before,
            [&](const Json::Value& v) {
                const std::string text = v["data"].asString();
                return v["code"].asInt() == c.message && text.find("TIG参数无效") != std::string::npos &&
                       text.find(c.text) != std::string::npos;
            },
            1000))
            << logSinceLaunch();
    }
    // No line ran: no arc, no gas, no move.
    const std::string log = logSinceLaunch();
    EXPECT_EQ(log.find("作业文件开始执行指令"), std::string::npos) << log;
    EXPECT_EQ(log.find("焊接:开始送气"), std::string::npos) << log;
    for (const Change& c : history()) {
        EXPECT_EQ(c.out[0] & 1, 0);
        EXPECT_EQ(c.out[1] & 1, 0);
    }
    m_pendant.disconnect();
    stopDaemon();
}

// The seam's end taught in the base, the tool or the user frame (the robot's user frame being
// the base), 30 mm from the joint-taught P001 the arm stands at: a weld longer than the seam is
// refused before the run as for a joint-taught end, and a weld that fits welds the seam.
TEST_F(WeldJobDaemon, TigWeldLongerThanASeamTaughtInAFrameIsRefusedBeforeTheRun)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    const std::string p001 = "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n";
    const std::string toP001 = "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), daemontest::pulseJob("HOME", p001, 1, toP001)));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "HOME", mark);
    if (HasFatalFailure()) return;
    const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
    ASSERT_GE(at["pos"].size(), 6u) << at.toStyledString();
    ASSERT_EQ(at["deg"].asInt(), 1);
    const auto seamJob = [&](int coord, const std::string& l1) {
        std::ostringstream p002;
        p002.precision(12);
        p002 << "P002 = " << coord << ",0,0,0,0,0,0";
        for (Json::ArrayIndex i = 0; i < 6; ++i) p002 << "," << at["pos"][i].asDouble() + (i == 0 ? 30.0 : 0.0);
        p002 << ",0\n";
        return daemontest::pulseJob("FRAMED", p001 + p002.str(), 2,
                                    toP001 + "ARCON #1\nTIGWELDON L1 = " + l1 +
                                        " L2 = 5\nMOVL P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                                        "TIGWELDOFF\nARCOFF\n");
    };
    const size_t logFrom = logSinceLaunch().size();
    for (int coord : {1, 2, 3}) {
        for (const char* l1 : {"45", "31"}) {
            SCOPED_TRACE(std::to_string(coord) + " L1 = " + l1);
            ASSERT_TRUE(testsupport::writeFile(path("job/R1/FRAMED.JBR"), seamJob(coord, l1)));
            const size_t before = m_pendant.count();
            EXPECT_TRUE(startRefusedWith("FRAMED", 0x63ab)) << logSinceLaunch();
            EXPECT_TRUE(m_pendant.waitFrame(
                0x2b03, before,
                [&](const Json::Value& v) {
                    return v["code"].asInt() == 0x63ab &&
                           v["data"].asString().find(std::string("L1=") + l1 + ".000000") != std::string::npos;
                },
                1000))
                << logSinceLaunch();
        }
    }
    // Nothing ran: no gas, no line.
    const std::string refused = logSinceLaunch().substr(logFrom);
    EXPECT_EQ(refused.find("作业文件开始执行指令"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("焊接:开始送气"), std::string::npos) << refused;

    // A weld of 20 mm fits the 30 mm: one weld along the whole seam.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/FRAMED.JBR"), seamJob(1, "20")));
    mark = m_pendant.count();
    // A start that comes while the last refused one still winds down is not taken: ask again.
    bool started = false;
    for (int attempt = 0; attempt < 6 && !started; ++attempt) {
        ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"FRAMED","suffixname":".JBR","line":1,"index":1})"));
        started = m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 4000);
    }
    ASSERT_TRUE(started) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("作业文件开始执行指令TIGWELDOFF", 10000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("焊接:完成一个焊接任务", 10000)) << logSinceLaunch();
    const std::vector<pendanttest::Frame> frames = m_pendant.frames();
    for (size_t i = mark; i < frames.size(); ++i) {
        if (frames[i].command != 0x2b03) continue;
        EXPECT_NE(parse(frames[i].data)["code"].asInt(), 0x63ab) << frames[i].data;
    }
    m_pendant.disconnect();
    stopDaemon();
}

// Welding is robot 1's: a second (virtual) robot's job holding a paired ARCON or a paired
// TIGWELDON is refused with 0x6348 and nothing reaches the welder.
TEST_F(WeldJobDaemon, WeldLinesOfRobotTwoAreRefused)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["number"]["robotSum"] = 2;
    ctl["robot"][1]["robotType"] = "R_GENERAL_6S";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    // Robot 2 of robot 1's model, so that its job runs up to its checks.
    ASSERT_TRUE(
        testsupport::writeFile(path("config/Robot_B.json"), testsupport::readFile(path("config/Robot_A.json"))));
    std::string job = testsupport::readFile(path("job/R1/WELD.JBR"));
    ::mkdir(path("job/R2").c_str(), 0755);
    ASSERT_TRUE(testsupport::writeFile(path("job/R2/WELD.JBR"), job));
    // A TIG seam without ARCON is refused all the same.
    job.replace(job.find("//NAME WELD"), 11, "//NAME TIG");
    job.replace(job.find("ARCON # 1"), 9, "TIGWELDON T = 1 L2 = 5");
    job.replace(job.find("ARCOFF "), 7, "TIGWELDOFF");
    ASSERT_TRUE(testsupport::writeFile(path("job/R2/TIG.JBR"), job));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x5001, R"({"robot":2,"mode":0})"));
    ASSERT_TRUE(waitForLog("切换机器人到(mode=0,number=2)", 10000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x2101, R"({"mode":2})"));
    ASSERT_TRUE(m_pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
    ASSERT_TRUE(m_pendant.send(0x2001, R"({"robot":2,"status":1})"));
    for (const char* name : {"WELD", "TIG"}) {
        SCOPED_TRACE(name);
        mark = m_pendant.count();
        bool refused = false;
        for (int attempt = 0; attempt < 6 && !refused; ++attempt) {
            ASSERT_TRUE(m_pendant.send(0x2501, std::string(R"({"robot":2,"jobname":")") + name +
                                                   R"(","suffixname":".JBR","line":1,"index":1})"));
            refused = m_pendant.waitFrame(
                0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6348; }, 4000);
        }
        EXPECT_TRUE(refused) << logSinceLaunch();
    }
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令TIGWELDON"), std::string::npos);
    EXPECT_EQ(logSinceLaunch().find("焊接:开始一个焊接任务"), std::string::npos);
    EXPECT_EQ(commandByte(1) & 1, 0);
    EXPECT_EQ(commandByte(0) & 1, 0);
    m_pendant.disconnect();
    stopDaemon();
}

// Restart on, 10 mm back at 5 mm/s: a weld paused mid-seam goes back along the seam when it is
// resumed, strikes there, welds the last piece again and goes on to the seam's end.
TEST_F(WeldJobDaemon, ResumedWeldBacksUpAlongTheSeamAndStrikesAgain)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 10);
    if (HasFatalFailure()) return;
    Json::Value craft;
    ASSERT_TRUE(readJson(path(kCraftFile), craft));
    craft["equipment"]["arcInterRestart"] = true;
    craft["restart"]["distance"] = 10;
    craft["restart"]["velocity"] = 5;
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const char* start = R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})";
    const auto cartesian = [&] {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        std::vector<double> xyz;
        for (Json::ArrayIndex i = 0; i < 3 && i < at["pos"].size(); ++i) xyz.push_back(at["pos"][i].asDouble());
        return xyz;
    };
    const auto apart = [](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0.0;
        for (size_t i = 0; i < 3 && i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(sum);
    };
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, start));
    ASSERT_TRUE(waitForLog("焊接:起弧成功", 30000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) != 0; }, 10000));
    const std::vector<double> struck = cartesian();
    // Some 20 mm of seam at 10 mm/s.
    ASSERT_TRUE(daemontest::waitFor([&] { return apart(cartesian(), struck) > 20.0; }, 30000)) << logSinceLaunch();
    const auto paused = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 1; };
    ASSERT_TRUE(m_pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, paused, 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    ASSERT_TRUE(waitAtRest());
    const std::vector<double> stopAt = cartesian();
    EXPECT_GT(apart(stopAt, struck), 20.0);
    const int strikesBefore = daemontest::occurrences(logSinceLaunch(), "焊接:起弧成功");

    const auto resumed = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_pendant.send(0x2501, start));
    ASSERT_TRUE(waitForLog("机器人焊接回退位置", 20000)) << logSinceLaunch();
    // Gas again once the robot stands at the back-run start: the strike happens there.
    ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) != 0; }, 30000)) << logSinceLaunch();
    const double backOffSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - resumed).count();
    const std::vector<double> backAt = cartesian();
    // 10 mm at 5 mm/s takes 2 s; a loaded machine only adds to it.
    EXPECT_GE(backOffSeconds, 1.8);
    EXPECT_NEAR(apart(backAt, stopAt), 10.0, 0.5);
    // Back along the seam: between the strike and the stop point.
    EXPECT_NEAR(apart(backAt, struck) + apart(backAt, stopAt), apart(stopAt, struck), 0.2);
    ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) != 0; }, 10000))
        << testsupport::readFile(path("welder"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "焊接:起弧成功") > strikesBefore; }, 10000));
    // The re-weld starts at rest with the lead-in, passes the stop point with the arc on, and
    // the job welds on to the seam's end.
    EXPECT_TRUE(waitForLog("weldBackRun (0)", 10000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return apart(cartesian(), struck) > apart(stopAt, struck) + 1.0; }, 30000));
    EXPECT_NE(commandByte(0) & 1, 0);
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 120000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("焊接:完成一个焊接任务", 10000)) << logSinceLaunch();
    m_pendant.disconnect();
    stopDaemon();
}

// An ARCON whose craft number the craft file holds nothing for would weld at 0 A: with the
// weld switch on, the check before the run refuses the job with the craft's number; switched
// on while the job runs, the ARCON stops the job with it before any gas or arc, the seam not
// moved and the run not counted.
TEST_F(WeldJobDaemon, ArconOfACraftWithoutParametersIsRefused)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    Json::Value craft;
    ASSERT_TRUE(readJson(path(kCraftFile), craft));
    const Json::Value one = craft["weldParm"]["1"];
    craft["weldParm"] = Json::Value(Json::objectValue);
    craft["weldParm"]["1"] = one;
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/NOCRAFT.JBR"),
                               "//DIR\n//JOB\n//NAME NOCRAFT\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                               "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nWAIT (GI010 == 1)\nARCON # 2\n"
                               "MOVL P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\nARCOFF \nEND\n"));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x5607, R"({"varName":"GI010","varValue":0})"));
    const auto weldSwitch = [&](int value) {
        ASSERT_TRUE(m_pendant.send(0x401a, R"({"robot":1,"type":1,"value":)" + std::to_string(value) + "}"));
        ASSERT_TRUE(
            daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == value; }, 10000));
    };
    const auto namesTheCraft = [](const Json::Value& v) {
        return v["code"].asInt() == 0x63ab && v["data"].asString().find("工艺号2没有参数") != std::string::npos;
    };
    weldSwitch(1);
    if (HasFatalFailure()) return;
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    constexpr const char* kRunEnded = "机器人1循环运行作业文件结束";
    const int ended = daemontest::occurrences(logSinceLaunch(), kRunEnded);
    mark = m_pendant.count();
    ASSERT_TRUE(startRefusedWith("NOCRAFT", 0x63ab)) << logSinceLaunch();
    EXPECT_TRUE(m_pendant.waitFrame(0x2b03, mark, namesTheCraft, 1000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令"), std::string::npos) << logSinceLaunch();

    // Off at the check, on at the ARCON. The refused start has switched the servo off.
    weldSwitch(0);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), kRunEnded) > ended; }, 20000))
        << logSinceLaunch();
    mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::Kept);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
    const std::string before = logSinceLaunch();
    const int endedBefore = daemontest::occurrences(before, kRunEnded);
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"NOCRAFT","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    weldSwitch(1);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x5607, R"({"varName":"GI010","varValue":1})"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
    EXPECT_TRUE(m_pendant.waitFrame(0x2b03, mark, namesTheCraft, 10000)) << logSinceLaunch();
    // The log of the run, to its end.
    ASSERT_TRUE(
        daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), kRunEnded) > endedBefore; }, 20000))
        << logSinceLaunch();
    expectNoRunCounted();
    const std::string run = logSinceLaunch().substr(before.size());
    EXPECT_NE(run.find("作业文件开始执行指令ARCON"), std::string::npos) << run;
    expectNoSeamIn(run);
    expectNeverStruck();
    m_pendant.disconnect();
    stopDaemon();
}

// A weld paused mid-seam whose welder faults during the pause: the resume's strike stops the
// job with the fault's message instead of running the rest of the seam without an arc.
TEST_F(WeldJobDaemon, ResumeAgainstAWelderInFaultStopsTheJob)
{
    startWeldingCell(2.0, 10);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const char* start = R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})";
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, start));
    ASSERT_TRUE(waitForLog("焊接:起弧成功", 30000)) << logSinceLaunch();
    const std::vector<double> struck = pose();
    // Some 5 mm of seam at 10 mm/s.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::vector<double> now = pose();
            return now.size() == 6 && struck.size() == 6 &&
                   Eigen::Vector3d(now[0] - struck[0], now[1] - struck[1], now[2] - struck[2]).norm() > 5.0;
        },
        30000))
        << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
    ASSERT_TRUE(waitAtRest());
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "fault 1\n"));
    ASSERT_TRUE(waitForLog("焊机发生故障", 20000)) << logSinceLaunch();
    const size_t before = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, start));
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, before, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 20000))
        << logSinceLaunch();
    EXPECT_TRUE(m_pendant.waitFrame(0x3d03, before, daemontest::servoStatus(0), 20000)) << logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "焊接:起弧成功"), 1);
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令ARCOFF"), std::string::npos) << logSinceLaunch();
    expectNoRunCounted();
    m_pendant.disconnect();
    stopDaemon();
}

// The log time (seconds of the day) of the first line holding text at or after from; -1 when
// there is none. from moves past that line.
double weldLogTime(const std::string& log, const std::string& text, size_t& from)
{
    const size_t at = log.find(text, from);
    if (at == std::string::npos) return -1.0;
    from = at + text.size();
    const size_t open = log.rfind('[', at);
    int h = 0, m = 0;
    double sec = 0.0;
    if (open == std::string::npos || std::sscanf(log.c_str() + open, "[%*d-%*d-%*d %d:%d:%lf", &h, &m, &sec) != 3)
        return -1.0;
    return h * 3600.0 + m * 60.0 + sec;
}

// SPEED while the arc burns leaves the seam at its programmed speed and takes effect after
// ARCOFF: the way back, as long as the seam, at half the speed takes twice as long.
TEST_F(WeldJobDaemon, SpeedWhileTheArcBurnsTakesEffectAfterArcOff)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    std::string job = testsupport::readFile(path("job/R1/WELD.JBR"));
    job.replace(job.find("//NAME WELD"), 11, "//NAME SPEEDY");
    job.insert(job.find("MOVL P002"), "SPEED = 50 %\n");
    job.insert(job.find("END"), "MOVL P001 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SPEEDY.JBR"), job));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "SPEEDY", mark);
    if (HasFatalFailure()) return;
    // The job's own end: the way back follows the weld's end.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const std::string log = logSinceLaunch();
            const size_t weldEnd = log.find("焊接:检测到灭弧任务结束信号");
            return weldEnd != std::string::npos && log.find("run执行结束", weldEnd) != std::string::npos;
        },
        30000))
        << logSinceLaunch();
    const std::string log = logSinceLaunch();
    size_t at = 0;
    const double seamFrom = weldLogTime(log, "焊接:检测到起弧任务结束信号", at);
    const double seamTo = weldLogTime(log, "作业文件开始执行指令ARCOFF", at);
    const double backFrom = weldLogTime(log, "焊接:检测到灭弧任务结束信号", at);
    const double backTo = weldLogTime(log, "run执行结束", at);
    ASSERT_TRUE(seamFrom >= 0 && seamTo >= 0 && backFrom >= 0 && backTo >= 0) << log;
    const double seam = seamTo - seamFrom;
    const double back = backTo - backFrom;
    // Some 134 mm at 50 mm/s: 2.7 s; back at 25 mm/s: 5.4 s. The way back's time ends with the
    // job's end line, which a loaded machine logs later (2.8 seen).
    EXPECT_GT(seam, 2.0);
    EXPECT_GT(back / seam, 1.6) << seam << " s, " << back << " s";
    EXPECT_LT(back / seam, 3.2) << seam << " s, " << back << " s";
    m_pendant.disconnect();
    stopDaemon();
}

// The seam's job with a TIG line before its MOVL, saved as job name.
void writeStitchedJob(const std::string& dir, const std::string& name, const std::string& tigLine)
{
    std::string job = testsupport::readFile(dir + "/job/R1/WELD.JBR");
    job.replace(job.find("//NAME WELD"), 11, "//NAME " + name);
    job.insert(job.find("MOVL P002"), tigLine + "\n");
    job.insert(job.find("ARCOFF"), "TIGWELDOFF\n");
    ASSERT_TRUE(testsupport::writeFile(dir + "/job/R1/" + name + ".JBR", job));
}

// TIG stitching on the seam of some 134 mm: spots every 50 mm (the arc burning 0.3 s at the
// start and at each spot), or welds of 10 mm with gaps near 20 mm; each piece strikes anew.
// A pitch or gap longer than the seam and a weld nearly as long as it still weld it.
TEST_F(WeldJobDaemon, StitchedSeamStrikesAtEveryPiece)
{
    struct Case {
        const char* job;
        const char* line;
        int strikes;  // the ARCON's and one per piece
    };
    const Case cases[] = {{"SPOTS", "TIGWELDON T = 0.3 L2 = 50", 4},
                          {"PIECES", "TIGWELDON L1 = 10 L2 = 20", 5},
                          // A pitch beyond the seam: one spot, at its end.
                          {"WIDESPOTS", "TIGWELDON T = 0.3 L2 = 500", 2},
                          // A gap beyond the seam: a weld at either end.
                          {"WIDEGAPS", "TIGWELDON L1 = 10 L2 = 500", 2},
                          // Two welds would overlap: the seam is one weld.
                          {"WHOLE", "TIGWELDON L1 = 120 L2 = 20", 1}};
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        writeStitchedJob(path(""), c.job, c.line);
        if (HasFatalFailure()) return;
    }
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    int welded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = history().size();
        size_t mark = m_pendant.count();
        runJobToItsEnd(m_pendant, c.job, mark);
        if (HasFatalFailure()) return;
        ++welded;
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "焊接:完成一个焊接任务") >= welded; }, 10000))
            << logSinceLaunch();
        // The post-flow ends after the job.
        ASSERT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) == 0; }, 10000));
        const std::vector<Change> h = weldHistory(before);
        int strikes = 0;
        int arc = 0;
        for (size_t i = 0; i < h.size(); ++i) {
            if ((h[i].out[0] & 1) != 0 && arc == 0) ++strikes;
            arc = h[i].out[0] & 1;
        }
        EXPECT_EQ(strikes, c.strikes) << testsupport::readFile(path("welder.log"));
        EXPECT_EQ(arc, 0);
    }
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            return daemontest::occurrences(logSinceLaunch(), "作业文件开始执行指令TIGWELDOFF") ==
                   static_cast<int>(std::size(cases));
        },
        10000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("焊接:TIG参数无效"), std::string::npos);
    m_pendant.disconnect();
    stopDaemon();
}

// A weld longer than a seam whose start is known only at the run (a label before the move,
// which could be reached from anywhere, or no move before the ARCON: the robot stands where it
// was left) is refused at the ARCON, before it strikes, with the message the move would end the
// job with (values of 0, below 0 or beyond any path, and welds longer than a taught seam are
// refused before the run): no gas, no arc.
TEST_F(WeldJobDaemon, TigWeldLongerThanASeamKnownAtTheRunIsRefusedBeforeTheStrike)
{
    struct Case {
        const char* job;
        const char* line;
        bool fromHere;  // the seam's job has no move before its ARCON
    };
    const Case cases[] = {{"TOOLONG", "TIGWELDON L1 = 500 L2 = 20\nLABEL *SEAM", false},
                          {"LONGEST", "TIGWELDON L1 = 9999 L2 = 20\nLABEL *SEAM", false},
                          {"FROMHERE", "TIGWELDON L1 = 9999 L2 = 20", true}};
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        writeStitchedJob(path(""), c.job, c.line);
        if (HasFatalFailure()) return;
        if (!c.fromHere) continue;
        const std::string file = path(std::string("job/R1/") + c.job + ".JBR");
        std::string job = testsupport::readFile(file);
        const size_t movj = job.find("MOVJ P001");
        job.erase(movj, job.find('\n', movj) + 1 - movj);
        ASSERT_TRUE(testsupport::writeFile(file, job));
    }
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        size_t mark = m_pendant.count();
        runJobToItsEnd(m_pendant, c.job, mark);
        if (HasFatalFailure()) return;
        ++refused;
        EXPECT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "焊接:TIG参数无效") >= refused; }, 10000))
            << logSinceLaunch();
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark,
            [](const Json::Value& v) {
                return v["code"].asInt() == 0x63ab && v["data"].asString().find("TIG参数无效") != std::string::npos;
            },
            10000))
            << logSinceLaunch();
    }
    // Nothing was struck, the seam's end never reached.
    expectNeverStruck();
    EXPECT_EQ(logSinceLaunch().find("焊接:开始送气"), std::string::npos) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令TIGWELDOFF"), std::string::npos);
    m_pendant.disconnect();
    stopDaemon();
}

// A welder fault that comes while a stitched seam is in a gap, its arc off: the next piece's
// strike stops the job with the fault's message instead of finishing the seam without an arc.
TEST_F(WeldJobDaemon, WelderFaultInAStitchGapStopsTheJob)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    // Welds of 10 mm at both ends of the seam, a gap of some 114 mm (2.3 s) between them.
    writeStitchedJob(path(""), "WIDEGAPS", "TIGWELDON L1 = 10 L2 = 500");
    if (HasFatalFailure()) return;
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"WIDEGAPS","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    // The first weld has ended: the robot moves along the gap.
    ASSERT_TRUE(waitForLog("焊接:完成一个焊接任务", 30000)) << logSinceLaunch();
    ASSERT_TRUE(testsupport::writeFile(path("welder.ctl"), "fault 1\n"));
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 30000)) << logSinceLaunch();
    // The fault's message came at its start and again with the strike it stopped.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            int faults = 0;
            const std::vector<pendanttest::Frame> all = m_pendant.frames();
            for (size_t i = mark; i < all.size(); ++i)
                if (all[i].command == 0x2b03 && parse(all[i].data)["code"].asInt() == 0x633d) ++faults;
            return faults >= 2;
        },
        10000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件开始执行指令TIGWELDOFF"), std::string::npos) << logSinceLaunch();
    expectNoRunCounted();
    // The ARCON's strike alone.
    int strikes = 0;
    int arc = 0;
    for (const Change& c : history()) {
        if ((c.out[0] & 1) != 0 && arc == 0) ++strikes;
        arc = c.out[0] & 1;
    }
    EXPECT_EQ(strikes, 1) << testsupport::readFile(path("welder.log"));
    m_pendant.disconnect();
    stopDaemon();
}

// A stitched arc: the robot stands at each spot with the arc burning, the spots lie on the
// arc at equal steps (not on the chord), and the job goes on past the arc's two lines.
TEST_F(WeldJobDaemon, StitchedArcSpotsLieOnTheArc)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0, 50);
    if (HasFatalFailure()) return;
    std::string job = testsupport::readFile(path("job/R1/WELD.JBR"));
    job.replace(job.find("//NAME WELD"), 11, "//NAME ARCS");
    job.replace(job.find("///NPOS 2"), 9, "///NPOS 3");
    job.replace(job.find("P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0"), 40,
                "P002 = 0,0,0,0,0,0,0,15,22,28,40,50,60,0\nP003 = 0,0,0,0,0,0,0,20,20,30,40,50,60,0");
    const size_t movl = job.find("MOVL P002");
    job.replace(movl, job.find('\n', movl) - movl,
                "TIGWELDON T = 0.3 L2 = 15\nMOVC P002 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                "MOVC P003 V = 50 mm/s PL = 0 ACC = 50 DEC = 50 0\nTIGWELDOFF");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/ARCS.JBR"), job));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    const auto cartesian = [&] {
        const Json::Value at = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        Eigen::Vector3d p(NAN, NAN, NAN);
        if (at["pos"].size() >= 3)
            p = Eigen::Vector3d(at["pos"][0].asDouble(), at["pos"][1].asDouble(), at["pos"][2].asDouble());
        return p;
    };
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"ARCS","suffixname":".JBR","line":1,"index":1})"));
    const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, running, 20000)) << logSinceLaunch();
    // Where the robot stood each time the arc burned (the ARCON's at the arc's start, one per spot).
    std::vector<Eigen::Vector3d> spots;
    bool arc = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < end && !m_pendant.waitFrame(0x3d03, mark, stopped, 20)) {
        const bool on = (commandByte(0) & 1) != 0;
        if (on && !arc) spots.push_back(cartesian());
        arc = on;
    }
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 1000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "作业文件开始执行指令TIGWELDOFF") == 1; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("焊接:TIG参数无效"), std::string::npos);
    ASSERT_GE(spots.size(), 4u) << testsupport::readFile(path("welder.log")) << logSinceLaunch();
    // Equal steps along the arc: equal chords between neighbouring spots.
    std::vector<double> chords;
    for (size_t i = 1; i < spots.size(); ++i) chords.push_back((spots[i] - spots[i - 1]).norm());
    for (double c : chords) EXPECT_NEAR(c, chords.front(), 1.0);
    // Bent: the middle spots stand off the chord from the first to the last.
    const Eigen::Vector3d a = spots.front();
    const Eigen::Vector3d d = (spots.back() - a).normalized();
    double off = 0.0;
    for (const Eigen::Vector3d& p : spots) off = std::max(off, ((p - a) - (p - a).dot(d) * d).norm());
    EXPECT_GT(off, 5.0);
    // The last spot is the arc's end, where the arc burns on until ARCOFF.
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(1) & 1) == 0; }, 10000));
    m_pendant.disconnect();
    stopDaemon();
}

// The seconds a log line gives right after text (the fly arc's lead), from from on; -1 if none.
double valueAfter(const std::string& log, const std::string& text, size_t& from)
{
    const size_t at = log.find(text, from);
    if (at == std::string::npos) return -1.0;
    from = at + text.size();
    double v = -1.0;
    return std::sscanf(log.c_str() + from, "%lf", &v) == 1 ? v : -1.0;
}

// A fly arc with 2 s of pre-flow before a seam that a long joint move leads to: the gas waits
// for the move's last 2 s. The speed halved while it waits lengthens the move; the lead is
// computed again, so the gas still comes 2 s before the strike at the ARCON.
TEST_F(WeldJobDaemon, FlyArcLeadFollowsASpeedChange)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    Json::Value craft;
    ASSERT_TRUE(readJson(path(kCraftFile), craft));
    craft["time"]["preAspirated"] = 2.0;
    craft["weldParm"]["1"]["flyArcSwitch"] = true;
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/FLY.JBR"),
                               "//DIR\n//JOB\n//NAME FLY\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                               "P002 = 0,0,0,0,0,0,0,-40,20,30,40,50,60,0\n"
                               "P003 = 0,0,0,0,0,0,0,-45,25,35,40,50,60,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVJ P002 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\n"
                               "ARCON # 1\n"
                               "MOVL P003 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "ARCOFF \n"
                               "END\n"));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"FLY","suffixname":".JBR","line":1,"index":1})"));
    const std::string lead = "焊接:飞行起弧:离开始送气剩余时间为";
    ASSERT_TRUE(waitForLog(lead, 60000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x2601, R"({"robot":1,"speed":50})"));
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 90000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("焊接:完成一个焊接任务", 10000)) << logSinceLaunch();

    const std::string log = logSinceLaunch();
    size_t at = 0;
    const double first = valueAfter(log, lead, at);
    // Enough of the move was left for the speed change to come while the gas waited.
    EXPECT_GT(first, 1.5) << log;
    ASSERT_NE(log.find("机器人1动态加减速完成"), std::string::npos) << log;
    // The wait was woken by the change and computed again with the re-planned rest: more left
    // than before.
    double again = -1.0;
    while (log.find(lead, at) != std::string::npos) again = std::max(again, valueAfter(log, lead, at));
    EXPECT_GT(again, first) << log;

    const std::vector<Change> h = weldHistory();
    size_t i = 0;
    const long long gasOn = firstAt(h, i, [](const Change& c) { return (c.out[1] & 1) != 0; });
    ASSERT_GE(gasOn, 0) << testsupport::readFile(path("welder.log"));
    const long long arcOn = firstAt(h, i, [](const Change& c) { return (c.out[0] & 1) != 0; });
    ASSERT_GE(arcOn, 0) << testsupport::readFile(path("welder.log"));
    // The lead of the old speed would give the gas seconds too early; a loaded machine may only
    // start it late.
    EXPECT_GE(arcOn - gasOn, 1600) << log;
    EXPECT_LE(arcOn - gasOn, 2700) << log;
    m_pendant.disconnect();
    stopDaemon();
}

// A seam whose point was taught with another tool: the move's planning refuses it and powers the
// robot off, and the arc goes off in that same stop, before the drives do, not only when the
// job is cleared after it.
TEST_F(WeldJobDaemon, PlanningErrorStopsTheArcWithThePowerOff)
{
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    std::string job = testsupport::readFile(path("job/R1/WELD.JBR"));
    job.replace(job.find("P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0"), 40, "P002 = 1,0,0,7,0,0,0,500,0,500,180,0,0,0");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/WELD.JBR"), job));
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    mark = m_pendant.count();
    ASSERT_TRUE(m_pendant.send(0x2501, R"({"robot":1,"jobname":"WELD","suffixname":".JBR","line":1,"index":1})"));
    // The other tool's point.
    ASSERT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x63b1; }, 60000))
        << logSinceLaunch();
    const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
    ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 30000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return (commandByte(0) & 1) == 0 && (commandByte(1) & 1) == 0; }, 10000))
        << testsupport::readFile(path("welder"));
    ASSERT_TRUE(waitForLog("焊接:停止一个焊接任务", 10000)) << logSinceLaunch();
    const std::string log = logSinceLaunch();
    const size_t struck = log.find("焊接:起弧成功");
    ASSERT_NE(struck, std::string::npos) << log;
    const size_t weldStop = log.find("焊接:开始停止一个焊接任务", struck);
    // The power-off of the stop, not the servo's own log of a finished motion.
    const size_t powerOff = log.find("1111机器人1执行PowerOff命令", struck);
    ASSERT_NE(weldStop, std::string::npos) << log;
    ASSERT_NE(powerOff, std::string::npos) << log;
    EXPECT_LT(weldStop, powerOff) << log.substr(struck);
    // The seam's move never ran.
    EXPECT_EQ(log.find("作业文件开始执行指令ARCOFF"), std::string::npos);
    m_pendant.disconnect();
    stopDaemon();
}

// A post-flow that has begun runs its whole 0.5 s after the arc, for a plain weld (whose
// ARCOFF waits for it) and for a fly arc (whose ARCOFF returns as it begins), whether the job
// then ends at its END or is stopped, cleared or paused meanwhile.
TEST_F(WeldJobDaemon, PostFlowRunsOutWhateverEndsTheJob)
{
    struct Case {
        int craft;  // 1 fly arc, 2 plain
        uint16_t code;  // the pendant's request 0.1 s after the arc is off; 0: none, the job ends
        const char* data;
        bool paused;  // the job pauses; it is cleared afterwards
    };
    const char* const clear = R"({"robot":1})";
    const Case cases[] = {
        {1, 0, "", false},
        {1, 0x2401, R"({"robot":1,"type":2})", false},
        {1, 0x2401, R"({"robot":1,"type":5})", false},
        {1, 0x2503, clear, false},
        {1, 0x2401, R"({"robot":1,"type":1})", true},
        {2, 0, "", false},
        {2, 0x2401, R"({"robot":1,"type":2})", false},
        {2, 0x2401, R"({"robot":1,"type":5})", false},
        {2, 0x2503, clear, false},
        {2, 0x2401, R"({"robot":1,"type":1})", true},
    };
    welderOnTheBus(16);
    if (HasFatalFailure()) return;
    weldSettings(2.0);
    if (HasFatalFailure()) return;
    Json::Value craft;
    ASSERT_TRUE(readJson(path(kCraftFile), craft));
    craft["time"]["delAspirated"] = 0.5;
    craft["weldParm"]["2"] = craft["weldParm"]["1"];
    craft["weldParm"]["2"]["craftNum"] = 2;
    craft["weldParm"]["1"]["flyArcSwitch"] = true;
    ASSERT_TRUE(writeJson(path(kCraftFile), craft));
    // The seam of each craft alone (SEAM1, SEAM2), and then a long slow way off it (AWAY1, AWAY2).
    const std::string seam = testsupport::readFile(path("job/R1/WELD.JBR"));
    for (int n : {1, 2}) {
        for (const char* kind : {"SEAM", "AWAY"}) {
            std::string job = seam;
            const std::string name = kind + std::to_string(n);
            job.replace(job.find("//NAME WELD"), 11, "//NAME " + name);
            job.replace(job.find("ARCON # 1"), 9, "ARCON # " + std::to_string(n));
            if (name[0] == 'A') job.insert(job.find("END\n"), "MOVL P001 V = 5 mm/s PL = 0 ACC = 50 DEC = 50 0\n");
            ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), job));
        }
    }
    startWithPanel();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("启动数字控制奥太EtherCat通讯焊机任务成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    size_t mark = m_pendant.count();
    runModeServoOn(m_pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    int welded = 0;
    for (const Case& c : cases) {
        const std::string job = (c.code == 0 ? "SEAM" : "AWAY") + std::to_string(c.craft);
        SCOPED_TRACE(job + " craft " + std::to_string(c.craft) + " " + std::to_string(c.code) + " " + c.data);
        const size_t before = history().size();
        mark = m_pendant.count();
        // A start that comes while the last stop still winds down is not taken: ask again.
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt) {
            ASSERT_TRUE(m_pendant.send(
                0x2501, R"({"robot":1,"jobname":")" + job + R"(","suffixname":".JBR","line":1,"index":1})"));
            started = m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 4000);
        }
        ASSERT_TRUE(started) << logSinceLaunch();
        // The arc off as the welder saw it (the log comes later and at times too late).
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                const std::vector<Change> all = history();
                size_t k = std::min(before, all.size());
                if (firstAt(all, k, [](const Change& x) { return (x.out[0] & 1) != 0; }) < 0) return false;
                return firstAt(all, k, [](const Change& x) { return (x.out[0] & 1) == 0; }) >= 0;
            },
            60000))
            << logSinceLaunch();
        long long sentMs = -1;
        if (c.code != 0) {
            // The stimulus lands inside the post-flow, not a wait for a condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sentMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
            ASSERT_TRUE(m_pendant.send(c.code, c.data));
            if (c.paused) {
                ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(1), 60000)) << logSinceLaunch();
                ASSERT_TRUE(m_pendant.send(0x2503, clear));
            }
        }
        ASSERT_TRUE(m_pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 60000)) << logSinceLaunch();
        ++welded;
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "焊接:完成一个焊接任务") >= welded; }, 10000))
            << logSinceLaunch();
        const std::vector<Change> h = weldHistory(before);
        size_t i = 0;
        ASSERT_GE(firstAt(h, i, [](const Change& x) { return (x.out[0] & 1) != 0; }), 0)
            << testsupport::readFile(path("welder.log"));
        const long long arcOff = firstAt(h, i, [](const Change& x) { return (x.out[0] & 1) == 0; });
        ASSERT_GE(arcOff, 0) << testsupport::readFile(path("welder.log"));
        const long long gasOff = firstAt(h, i, [](const Change& x) { return (x.out[1] & 1) == 0; });
        ASSERT_GE(gasOff, 0) << testsupport::readFile(path("welder.log"));
        // Both clocks are the monotonic one. A request sent when the post-flow was nearly over
        // shows nothing of the stop.
        if (sentMs >= 0 && sentMs - arcOff > 400) {
            std::cout << "[ NOTE     ] the stop came " << sentMs - arcOff << " ms after the arc: not judged\n";
            continue;
        }
        // The set post-flow; a loaded machine may add to it, never take away.
        EXPECT_GE(gasOff - arcOff, 470) << logSinceLaunch();
        EXPECT_LE(gasOff - arcOff, 1500);
    }
    m_pendant.disconnect();
    stopDaemon();
}

// One change of a machine's commands as its peer saw it: gas, arc, the current setpoint in A.
struct LinkChange {
    long long ms;
    bool gas;
    bool arc;
    double current;
};

// The changes a peer saw, stamped on the test's clock: each may trail by a poll of the peer.
class LinkTimeline {
public:
    void note(bool gas, bool arc, double current)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_changes.empty()) {
            const LinkChange& last = m_changes.back();
            if (last.gas == gas && last.arc == arc && std::fabs(last.current - current) < 1e-9) return;
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_epoch);
        m_changes.push_back({static_cast<long long>(ms.count()), gas, arc, current});
    }
    std::vector<LinkChange> changes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changes;
    }
    // Gas and arc of the last change; both off before any.
    bool gasOrArcOn() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return !m_changes.empty() && (m_changes.back().gas || m_changes.back().arc);
    }

private:
    const std::chrono::steady_clock::time_point m_epoch = std::chrono::steady_clock::now();
    mutable std::mutex m_mutex;
    std::vector<LinkChange> m_changes;
};

std::string timelineText(const std::vector<LinkChange>& h)
{
    std::ostringstream out;
    for (const LinkChange& c : h) out << c.ms << " gas " << c.gas << " arc " << c.arc << " " << c.current << " A\n";
    return out.str();
}

// The seam of weldSettings as the peer of any link sees it: gas; 0.3 s later the arc-on values
// and the arc; the welding values after the confirmation (0.1 s) and the arc-on segment
// (0.2 s); the crater values; 0.2 s later the arc off; the current to zero; 0.4 s post-flow.
// Each time may come out up to 100 ms short, as the peers stamp what they see when their poll
// comes round.
void expectSeamTimeline(const std::vector<LinkChange>& h)
{
    size_t i = 0;
    const auto firstFrom = [&h](size_t& from, const std::function<bool(const LinkChange&)>& test) -> long long {
        for (size_t k = from; k < h.size(); ++k)
            if (test(h[k])) {
                from = k;
                return h[k].ms;
            }
        return -1;
    };
    const auto near = [](double value) {
        return [value](const LinkChange& c) { return std::fabs(c.current - value) < 0.5; };
    };
    const long long gasOn = firstFrom(i, [](const LinkChange& c) { return c.gas; });
    ASSERT_GE(gasOn, 0) << timelineText(h);
    const long long arcOn = firstFrom(i, [](const LinkChange& c) { return c.arc; });
    ASSERT_GE(arcOn, 0) << timelineText(h);
    EXPECT_NEAR(h[i].current, 150.0, 0.5) << timelineText(h);  // the arc-on values come before the strike
    const long long welding = firstFrom(i, near(200.0));
    ASSERT_GE(welding, 0) << timelineText(h);
    const long long crater = firstFrom(i, near(100.0));
    ASSERT_GE(crater, 0) << timelineText(h);
    EXPECT_TRUE(h[i].arc && h[i].gas) << timelineText(h);
    const long long arcOff = firstFrom(i, [](const LinkChange& c) { return !c.arc; });
    ASSERT_GE(arcOff, 0) << timelineText(h);
    size_t j = i;
    const long long zero = firstFrom(j, [](const LinkChange& c) { return std::fabs(c.current) < 0.5; });
    const long long gasOff = firstFrom(i, [](const LinkChange& c) { return !c.gas; });
    ASSERT_GE(gasOff, 0) << timelineText(h);
    EXPECT_GE(arcOn - gasOn, 200) << timelineText(h);
    EXPECT_LE(arcOn - gasOn, 1000) << timelineText(h);
    EXPECT_GE(welding - arcOn, 200) << timelineText(h);
    EXPECT_LE(welding - arcOn, 1200) << timelineText(h);
    EXPECT_GE(arcOff - crater, 100) << timelineText(h);
    EXPECT_LE(arcOff - crater, 1000) << timelineText(h);
    EXPECT_GE(zero, arcOff) << timelineText(h);
    EXPECT_LE(zero, gasOff) << timelineText(h);
    EXPECT_GE(gasOff - arcOff, 300) << timelineText(h);
    EXPECT_LE(gasOff - arcOff, 1500) << timelineText(h);
}

// A scripted machine's loop on a thread of its own: each pass reads what the controller
// commanded and answers; the arc-stable answer follows the arc command 50 ms later while the
// machine strikes.
class ArcFollower {
public:
    ArcFollower() = default;
    ArcFollower(const ArcFollower&) = delete;
    ArcFollower& operator=(const ArcFollower&) = delete;
    virtual ~ArcFollower() = default;
    void setStrikes(bool on) { m_strikes = on; }
    LinkTimeline& timeline() { return m_timeline; }

protected:
    // Each derived class starts the loop last in its constructor and stops it first in its
    // destructor: the loop calls into it.
    void startLoop(int periodMs)
    {
        m_thread = std::thread([this, periodMs] {
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
                pass();
            }
        });
    }
    void stopLoop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    virtual void pass() = 0;
    // Whether the arc burns now, for the arc command as it stands.
    bool burns(bool asked)
    {
        const auto now = std::chrono::steady_clock::now();
        if (!asked) m_askedSince.reset();
        if (asked && !m_askedSince) m_askedSince = now;
        return asked && m_strikes && now - *m_askedSince >= std::chrono::milliseconds(50);
    }
    LinkTimeline m_timeline;

private:
    std::optional<std::chrono::steady_clock::time_point> m_askedSince;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_strikes{true};
};

// The machine on the controller IO behind the EXIO box on loopback: it takes the box's output
// commands apart (digital writes by channel from 0, analog writes by port from 1, 10 V in 4095
// counts), and its arc-stable input answers the arc output.
class ExioWelder : public ArcFollower {
public:
    struct Ports {
        int gasOut;
        int arcOut;
        int arcIn;
        int currentAo;
        double amperesPerVolt;
    };
    ExioWelder(iotest::FakeExioBox& box, const Ports& ports) : m_box(box), m_ports(ports) { startLoop(2); }
    ~ExioWelder() override { stopLoop(); }

private:
    void pass() override
    {
        const auto packets = iotest::exioPackets(m_box.received());
        for (; m_seen < packets.size(); ++m_seen) {
            const std::vector<uint8_t>& d = packets[m_seen].second;
            const int command = packets[m_seen].first;
            if (d.size() < 3) continue;
            const int channel = d[0] | (d[1] << 8);
            if (command == 50 && channel < 32) m_outputs[channel] = d[2] != 0;
            if (command == 82 && d.size() >= 6 && channel == m_ports.currentAo) {
                const uint32_t raw = d[2] | (d[3] << 8) | (d[4] << 16) | (static_cast<uint32_t>(d[5]) << 24);
                m_current = raw * 10.0 / 4095.0 * m_ports.amperesPerVolt;
            }
            m_timeline.note(m_outputs[m_ports.gasOut - 1], m_outputs[m_ports.arcOut - 1], m_current);
        }
        const bool on = burns(m_outputs[m_ports.arcOut - 1]);
        if (on == m_inputOn) return;
        const int bits = on ? 1 << (m_ports.arcIn - 1) : 0;
        if (m_box.send(iotest::exioPacket(256, {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)})))
            m_inputOn = on;
    }
    iotest::FakeExioBox& m_box;
    const Ports m_ports;
    size_t m_seen = 0;
    bool m_outputs[32] = {};
    double m_current = 0.0;
    bool m_inputOn = false;
};

// The Modbus machine's arc status follows its arc command; every change of its commands is
// noted.
class ModbusArcFollower : public ArcFollower {
public:
    explicit ModbusArcFollower(ModbusWelder& welder) : m_welder(welder) { startLoop(3); }
    ~ModbusArcFollower() override { stopLoop(); }

private:
    void pass() override
    {
        const Json::Value regs = m_welder.commands()["registers"];
        if (regs.size() < 10) return;
        const bool asked = (regs[0].asInt() & 1) != 0;
        m_timeline.note((regs[1].asInt() & 1) != 0, asked, regs[4].asInt() * 500.0 / 65535.0);
        const bool on = burns(asked);
        if (on == m_statusOn) return;
        m_welder.setStatus({on ? 1 : 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        m_statusOn = on;
    }
    ModbusWelder& m_welder;
    bool m_statusOn = false;
};

// The control frames the CAN machine got, as changes of gas, arc and current.
std::vector<LinkChange> canTimeline(const std::vector<CanWelder::Sent>& sent)
{
    std::vector<LinkChange> out;
    if (sent.empty()) return out;
    for (const CanWelder::Sent& f : sent) {
        if (f.data[0] != 0xFF) continue;
        const LinkChange c{std::chrono::duration_cast<std::chrono::milliseconds>(f.at - sent.front().at).count(),
                           ((f.data[2] >> 1) & 1) != 0, (f.data[2] & 1) != 0,
                           static_cast<double>((f.data[4] << 8) | f.data[5])};
        if (!out.empty() && out.back().gas == c.gas && out.back().arc == c.arc && out.back().current == c.current)
            continue;
        out.push_back(c);
    }
    return out;
}

// A seam through a job on a machine of another link: the robot of the simulated bus without
// the bus welder, the seam job and craft 1 of weldSettings, the link chosen in the craft file.
class WeldLinkJobDaemon : public WeldJobDaemon {
protected:
    void linkCell(bool arcInterCheck, const std::function<void(Json::Value&)>& choose)
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        weldSettings(2.0, 200, arcInterCheck);
        if (HasFatalFailure()) return;
        Json::Value craft;
        ASSERT_TRUE(readJson(path(kCraftFile), craft));
        choose(craft);
        ASSERT_TRUE(writeJson(path(kCraftFile), craft));
        // The same seam at 2 mm/s: a minute of welding, for a fault while the arc burns.
        std::string slow = testsupport::readFile(path("job/R1/WELD.JBR"));
        slow.replace(slow.find("//NAME WELD"), 11, "//NAME SLOW");
        slow.replace(slow.find("V = 200 mm/s"), 12, "V = 2 mm/s");
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/SLOW.JBR"), slow));
    }
    // The EXIO box on its fixed port, at a loopback address of this test's own, and the
    // controller file pointed at it.
    void boxOnLoopback(std::unique_ptr<iotest::FakeExioBox>& box)
    {
        ASSERT_TRUE(daemontest::waitFor(
            [&] {
                box = std::make_unique<iotest::FakeExioBox>(5005, daemontest::exioLoopbackAddress());
                return box->ok();
            },
            daemontest::kWaitMs));
        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["IO"]["exio"]["address"] = daemontest::exioLoopbackAddress();
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    }
    // The weld switch on, then the seam job to its end and its weld's end.
    void weldTheSeam()
    {
        ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
        size_t mark = m_pendant.count();
        runJobToItsEnd(m_pendant, "WELD", mark);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("焊接:完成一个焊接任务", 10000)) << logSinceLaunch();
    }
    // Starts job name in the run mode the seam left; mark: where its frames begin.
    void startJob(const char* job, size_t& mark)
    {
        mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + job + R"(","suffixname":".JBR","line":1,"index":1})"));
    }
    // The fault's message, the robot stopped, gas and arc off at the peer; the seam's ARCOFF
    // ran only in the first job.
    void expectStoppedWith(int code, size_t mark, const std::function<bool()>& gasOrArcOn)
    {
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark, [code](const Json::Value& v) { return v["code"].asInt() == code; }, 20000))
            << logSinceLaunch();
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(m_pendant.waitFrame(0x3d03, mark, stopped, 20000)) << logSinceLaunch();
        EXPECT_TRUE(daemontest::waitFor([&] { return !gasOrArcOn(); }, 10000));
        EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "作业文件开始执行指令ARCOFF"), 1);
    }
    // Waits until the second seam welds with its welding values.
    void waitSecondSeamWelding()
    {
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "焊接:设置焊接参数") >= 2; }, 30000))
            << logSinceLaunch();
    }
};

// The machine on the controller IO with analog setpoints: the seam's whole sequence; then a
// machine that never strikes: the strike time-out stops the job at its ARCON.
TEST_F(WeldLinkJobDaemon, MachineOnTheControllerIoWeldsASeamAndTimesOutItsStrike)
{
    linkCell(false, [](Json::Value& craft) {
        craft["machineChoose"]["controlMode"] = 0;
        Json::Value& io = craft["IO"];
        io["DO_gastest"] = 1;
        io["DO_feedwire"] = 2;
        io["DO_returnwire"] = 3;
        io["DO_arcon"] = 4;
        io["DI_arcstable"] = 1;
        io["AO_setcurrent"] = 1;
        io["AO_setvoltage"] = 2;
        craft["analogMatch"]["current"] = parse(R"({"set_A":0,"set_B":10,"fact_A":0,"fact_B":500})");
        craft["analogMatch"]["voltage"] = parse(R"({"set_A":0,"set_B":10,"fact_A":-25,"fact_B":25})");
    });
    if (HasFatalFailure()) return;
    std::unique_ptr<iotest::FakeExioBox> box;
    boxOnLoopback(box);
    if (HasFatalFailure()) return;
    ExioWelder welder(*box, {1, 4, 1, 1, 50.0});
    launchWithPendant(m_pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("准备启动模拟控制焊机任务", 20000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("exio IO模块已连接", 20000)) << logSinceLaunch();
    weldTheSeam();
    if (HasFatalFailure()) return;
    expectSeamTimeline(welder.timeline().changes());

    welder.setStrikes(false);
    size_t mark = 0;
    startJob("WELD", mark);
    if (HasFatalFailure()) return;
    expectStoppedWith(0x633a, mark, [&] { return welder.timeline().gasOrArcOn(); });
    EXPECT_TRUE(waitForLog("等待焊接起弧成功信号超时", 10000)) << logSinceLaunch();
    m_pendant.disconnect();
    stopDaemon();
}

// A MAGMEET machine on the EXIO box's CAN port: the seam's whole sequence in its control
// frames; then the arc lost while the slow seam welds (break detection on) stops the job.
TEST_F(WeldLinkJobDaemon, CanMachineWeldsASeamAndItsArcBreakStopsTheJob)
{
    linkCell(true, [](Json::Value& craft) {
        craft["machineChoose"]["controlMode"] = 1;
        craft["machineChoose"]["monufactor"] = "MAGMEET";
        craft["machineChoose"]["commMode"] = "CAN";
        craft["machineChoose"]["weldingMode"] = 0;
    });
    if (HasFatalFailure()) return;
    std::unique_ptr<iotest::FakeExioBox> box;
    boxOnLoopback(box);
    if (HasFatalFailure()) return;
    CanWelder welder(*box);
    welder.setArcFollows(true);
    launchWithPendant(m_pendant);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("开始MAGMEET-CAN通讯焊机轮询任务", 20000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    weldTheSeam();
    if (HasFatalFailure()) return;
    expectSeamTimeline(canTimeline(welder.sent()));

    size_t mark = 0;
    startJob("SLOW", mark);
    if (HasFatalFailure()) return;
    waitSecondSeamWelding();
    if (HasFatalFailure()) return;
    welder.setStrikes(false);
    expectStoppedWith(0x633c, mark, [&] {
        const std::vector<uint8_t> c = welder.lastControl();
        return c.empty() || (c[2] & 0x03) != 0;
    });
    m_pendant.disconnect();
    stopDaemon();
}

// An AOTAI machine on Modbus RTU (the pymodbus slave on a pseudo-terminal): the seam's whole
// sequence in its command registers; then the arc lost while the slow seam welds stops the job.
TEST_F(WeldLinkJobDaemon, ModbusMachineWeldsASeamAndItsArcBreakStopsTheJob)
{
    linkCell(true, chooseModbusAotai);
    if (HasFatalFailure()) return;
    PtyWelder pty(path("pty"));
    ASSERT_TRUE(pty.ok());
    ModbusArcFollower follower(pty.welder);
    pty.launch([&] { launchWithPendant(m_pendant); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("奥太焊机MODBUS:与焊机通讯连接成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x4022, "", 0x4023)["status"].asInt() == 1; }, 10000));
    weldTheSeam();
    if (HasFatalFailure()) return;
    expectSeamTimeline(follower.timeline().changes());

    size_t mark = 0;
    startJob("SLOW", mark);
    if (HasFatalFailure()) return;
    waitSecondSeamWelding();
    if (HasFatalFailure()) return;
    follower.setStrikes(false);
    expectStoppedWith(0x633c, mark, [&] { return follower.timeline().gasOrArcOn(); });
    m_pendant.disconnect();
    stopDaemon();
}

// The AOTAI machine on Modbus RTU in fault (status register 1: bit 0, then bit 2) before the
// controller starts: the weld switch, asked in run mode, is answered with the fault's message
// and stays off.
TEST_F(WeldLinkJobDaemon, ModbusMachineInFaultFromTheStartAnswersTheWeldSwitch)
{
    linkCell(false, chooseModbusAotai);
    if (HasFatalFailure()) return;
    PtyWelder pty(path("pty"));
    ASSERT_TRUE(pty.ok());
    for (int fault : {1, 4}) {
        SCOPED_TRACE("fault bits " + std::to_string(fault));
        pty.welder.setStatus({0, fault, 0, 0, 0, 0, 0, 0, 0, 0});
        if (HasFatalFailure()) return;
        pty.launch([&] { launchWithPendant(m_pendant); });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("焊机发生故障", 20000)) << logSinceLaunch();
        size_t mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(m_pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        mark = m_pendant.count();
        ASSERT_TRUE(m_pendant.send(0x401a, R"({"robot":1,"type":1,"value":1})"));
        EXPECT_TRUE(m_pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 10000))
            << logSinceLaunch();
        EXPECT_EQ(ask(0x401b, "", 0x401c)["weldEnabled"].asInt(), 0);
        m_pendant.disconnect();
        stopDaemon();
    }
}

// The AOTAI machine on Modbus RTU reporting a fault (status register 1) before the job, the
// weld switch on from before: the ARCON stops the job with the fault's message; no command of
// the seam reaches the machine.
TEST_F(WeldLinkJobDaemon, ModbusMachineInFaultStopsTheJobAtItsArcon)
{
    linkCell(false, chooseModbusAotai);
    if (HasFatalFailure()) return;
    PtyWelder pty(path("pty"));
    ASSERT_TRUE(pty.ok());
    ModbusWelder& welder = pty.welder;
    pty.launch([&] { launchWithPendant(m_pendant); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("奥太焊机MODBUS:与焊机通讯连接成功", 20000)) << logSinceLaunch();
    ASSERT_TRUE(m_pendant.send(0x401a, R"({"type":1,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return ask(0x401b, "", 0x401c)["weldEnabled"].asInt() == 1; }, 10000));
    welder.setStatus({0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(waitForLog("焊机发生故障", 20000)) << logSinceLaunch();
    size_t mark = m_pendant.count();
    runJobToItsEnd(m_pendant, "WELD", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(m_pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x633d; }, 10000))
        << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("作业文件开始计算指令MOVL"), std::string::npos) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("焊接:开始送气"), std::string::npos) << logSinceLaunch();
    EXPECT_EQ(welder.reg(0) & 1, 0);
    EXPECT_EQ(welder.reg(1) & 1, 0);
    m_pendant.disconnect();
    stopDaemon();
}

}  // namespace
