// The sample cell's controller with a pendant on loopback: robot mode, cycle counts and run
// information; the operating parameters and the automatic start in their files; cooperation,
// the pendant-attached state and the time echo; and a robot that starts its job at power-up.
#include <json/value.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::DaemonTest;
using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr int kWaitMs = 10000;

class RunSpeedDaemon : public daemontest::SampleCellPendantTest {
protected:
    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    // Sends the request, then a controller-ID query whose answer marks that the request has
    // been handled; the frames in between (the answer excluded).
    std::vector<Frame> exchange(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        EXPECT_TRUE(pendant.send(0x5052, ""));
        EXPECT_TRUE(pendant.waitFrame(
            0x5053, mark, [](const Json::Value&) { return true; }, kWaitMs))
            << std::hex << code;
        // Operator messages travel behind the replies: a moment for them to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Frame> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command != 0x5053) out.push_back(all[i]);
        return out;
    }
    static std::vector<uint16_t> codesOf(const std::vector<Frame>& frames)
    {
        std::vector<uint16_t> out;
        for (const Frame& f : frames) out.push_back(f.command);
        return out;
    }
    // The dispatcher's refusal of the command: parseState 1 format, 2 parameter.
    static bool refused(const std::vector<Frame>& frames, int command, int state)
    {
        for (const Frame& f : frames) {
            if (f.command != 0x2b03) continue;
            const Json::Value m = parse(f.data);
            if (m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == command && m["param"][2].asInt() == state)
                return true;
        }
        return false;
    }
    static Json::Value dataOf(const std::vector<Frame>& frames, uint16_t code)
    {
        for (const Frame& f : frames)
            if (f.command == code) return parse(f.data);
        return Json::Value();
    }
    Json::Value file(const char* name)
    {
        Json::Value v;
        EXPECT_TRUE(readJson(path(name), v)) << name;
        return v;
    }
    // Waits until the file satisfies pred (saves may be deferred).
    bool savedFile(const char* name, const std::function<bool(const Json::Value&)>& pred)
    {
        return daemontest::waitFor(
            [&] {
                Json::Value v;
                return readJson(path(name), v) && pred(v);
            },
            kWaitMs);
    }
};

TEST_F(RunSpeedDaemon, RobotModeCycleCountsAndRunInformation)
{
    start();
    if (HasFatalFailure()) return;

    std::vector<Frame> f = exchange(0x5001, R"({"mode":2,"robot":1})");
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.front().command, 0x2106);
    EXPECT_TRUE(refused(f, 0x5001, 2));
    f = exchange(0x5001, R"({"mode":0,"robot":3})");
    EXPECT_TRUE(refused(f, 0x5001, 2));
    EXPECT_TRUE(dataOf(f, 0x2106).isNull());
    EXPECT_FALSE(dataOf(exchange(0x5001, R"({"mode":0,"robot":1})"), 0x2106).isNull());

    EXPECT_EQ(dataOf(exchange(0x5011, R"({"index":5})"), 0x5013), parse(R"({"robot":1,"count":0,"index":5})"));
    EXPECT_EQ(dataOf(exchange(0x5011, "{"), 0x5013), parse(R"({"robot":1,"count":0,"index":5})"));
    for (const char* bad : {R"({"index":-1})", R"({"index":"3"})"}) {
        f = exchange(0x5011, bad);
        EXPECT_EQ(dataOf(f, 0x5013)["index"].asInt(), 5) << bad;
        EXPECT_TRUE(refused(f, 0x5011, 2)) << bad;
    }
    EXPECT_EQ(dataOf(exchange(0x5022, ""), 0x5023), parse(R"({"robot":1,"time":0})"));

    const Json::Value links = dataOf(exchange(0x5032, ""), 0x5033);
    EXPECT_EQ(links["ModbusConnect"], Json::Value(false));
    EXPECT_TRUE(links["ExternIOConnect"].isBool());
    EXPECT_EQ(dataOf(exchange(0x5042, ""), 0x5043), parse(R"({"servoConnect":0})"));
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5052, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5053, mark,
        [&](const Json::Value& v) { return v["controllerID"] == file("config/controller.json")["controllerID"]; },
        kWaitMs));

    EXPECT_TRUE(exchange(0x5092, "{").empty());
    EXPECT_EQ(codesOf(exchange(0x5092, R"({"robot":1})")), std::vector<uint16_t>{0x5093});
    EXPECT_TRUE(refused(exchange(0x5092, R"({"robot":2})"), 0x5092, 2));
}

TEST_F(RunSpeedDaemon, OperatingParametersAndTheAutomaticStartGoToTheirFiles)
{
    start();
    if (HasFatalFailure()) return;
    const Json::Value before = file("config/global.json");

    EXPECT_TRUE(exchange(0x50a1, "{}").empty());
    EXPECT_EQ(file("config/global.json"), before);

    EXPECT_TRUE(exchange(0x50a1, R"({"language":"english","defaultRunningSpeed":30,"keepStepRunFlag":1})").empty());
    Json::Value operate = file("config/global.json")["operateParam"];
    EXPECT_EQ(operate["language"].asString(), "english");
    EXPECT_EQ(operate["defaultRunningSpeed"].asInt(), 30);
    EXPECT_EQ(operate["keepStepRunFlag"], Json::Value(1));
    Json::Value running = dataOf(exchange(0x50a2, ""), 0x50a3);
    EXPECT_EQ(running["language"].asString(), "english");
    EXPECT_EQ(running["defaultRunningSpeed"].asInt(), 30);
    EXPECT_EQ(running["keepStepRunFlag"], Json::Value(true));
    // The texts switch at once.
    const std::vector<Frame> cooperation = exchange(0x7015, R"({"cooperativeRobot":1})");
    ASSERT_EQ(cooperation.size(), 1u);
    EXPECT_EQ(parse(cooperation[0].data)["data"].asString(), "One robot cannot set up dual-machine cooperation");

    EXPECT_TRUE(exchange(0x50a1, R"({"language":"English"})").empty());
    EXPECT_EQ(file("config/global.json")["operateParam"]["language"].asString(), "English");
    EXPECT_EQ(dataOf(exchange(0x50a2, ""), 0x50a3)["language"].asString(), "chinese");

    // Values later readers could not take are refused; the file stays as it is.
    const Json::Value kept = file("config/global.json");
    for (const char* bad : {R"({"defaultRunningSpeed":"fast"})", R"({"defaultRunningSpeed":150})",
                            R"({"defaultRunningSpeed":0})", R"({"keepStepRunFlag":"yes"})", R"({"language":5})"}) {
        EXPECT_TRUE(refused(exchange(0x50a1, bad), 0x50a1, 2)) << bad;
        EXPECT_EQ(file("config/global.json"), kept) << bad;
    }
    EXPECT_TRUE(exchange(0x50a1, "not json").empty());

    // isDeg is written when it changes only.
    const auto writes = [&] { return daemontest::occurrences(logSinceLaunch(), "修改全局配置参数文件"); };
    const int written = writes();
    EXPECT_TRUE(exchange(0x50a4, R"({"isDeg":true})").empty());
    EXPECT_TRUE(exchange(0x50a4, R"({"isDeg":true})").empty());
    EXPECT_EQ(file("config/global.json")["operateParam"]["isDeg"], Json::Value(true));
    EXPECT_TRUE(daemontest::waitFor([&] { return writes() == written + 1; }, kWaitMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(writes(), written + 1);
    EXPECT_TRUE(refused(exchange(0x50a4, R"({"isDeg":"yes"})"), 0x50a4, 2));

    EXPECT_TRUE(exchange(0x5081, R"({"robot":1,"enable":true,"count":2,"speed":30,"jobname":"MAIN"})").empty());
    EXPECT_TRUE(savedFile("config/Robot_A.json", [](const Json::Value& v) {
        return v["selfStart"] == parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})");
    }));
    EXPECT_EQ(dataOf(exchange(0x5082, R"({"robot":1})"), 0x5083),
              parse(R"({"enable":true,"count":2,"speed":30,"jobname":"MAIN","robot":1})"));
    for (const char* bad : {R"({"robot":2,"enable":true,"count":2,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":1,"count":2,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":-1,"speed":30,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":2,"speed":0,"jobname":"MAIN"})",
                            R"({"robot":1,"enable":true,"count":2,"speed":30,"jobname":"../MAIN"})"}) {
        EXPECT_TRUE(refused(exchange(0x5081, bad), 0x5081, 2)) << bad;
    }
    EXPECT_EQ(file("config/Robot_A.json")["selfStart"],
              parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})"));
    EXPECT_TRUE(refused(exchange(0x5082, R"({"robot":2})"), 0x5082, 2));
}

TEST_F(RunSpeedDaemon, CooperationThePendantsAttachedStateAndTheTimeEcho)
{
    Json::Value ctl = file("config/controller.json");
    ctl["teachBoxConnectState"] = false;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    start();
    if (HasFatalFailure()) return;
    // The connect handler's own request is served.
    EXPECT_TRUE(savedFile("config/controller.json",
                          [](const Json::Value& v) { return v["teachBoxConnectState"] == Json::Value(true); }));
    for (const Frame& f : pendant.frames())
        EXPECT_EQ(parse(f.data)["data"].asString().find("0x7278"), std::string::npos) << f.data;
    EXPECT_TRUE(exchange(0x7277, "").empty());
    EXPECT_EQ(file("config/controller.json")["teachBoxConnectState"], Json::Value(false));
    EXPECT_TRUE(exchange(0x7278, "").empty());
    EXPECT_EQ(file("config/controller.json")["teachBoxConnectState"], Json::Value(true));

    for (const char* value : {"123", R"("abc")", R"({"a":[1,2]})", "null"}) {
        const std::string request = std::string(R"({"time":)") + value + "}";
        EXPECT_EQ(dataOf(exchange(0x7266, request), 0x7267), parse(request)) << value;
    }
    EXPECT_EQ(dataOf(exchange(0x7266, "{}"), 0x7267), parse(R"({"time":null})"));

    const Json::Value before = file("config/controller.json");
    std::vector<Frame> f = exchange(0x7015, R"({"cooperativeRobot":1})");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(parse(f[0].data)["code"].asInt(), 0x1011);
    EXPECT_TRUE(refused(exchange(0x7015, R"({"cooperativeRobot":2})"), 0x7015, 2));
    EXPECT_TRUE(refused(exchange(0x7015, R"({"cooperativeRobot":"1"})"), 0x7015, 2));
    EXPECT_TRUE(exchange(0x7015, R"({"cooperativeRobot":0})").empty());
    EXPECT_EQ(file("config/controller.json"), before);
    EXPECT_EQ(dataOf(exchange(0x7016, ""), 0x7017), parse(R"({"cooperativeRobot":0})"));
}

// A short job of the cell's first target and a pause, run twice at 30 % after power-up.
TEST_F(RunSpeedDaemon, ARobotSetUpForItStartsItsJobAtPowerUp)
{
    const std::string tour = testsupport::readFile(path("job/R1/TOUR.JBR"));
    const size_t p1 = tour.find("\nP001 = ");
    ASSERT_NE(p1, std::string::npos);
    const std::string point = tour.substr(p1 + 1, tour.find('\n', p1 + 1) - p1);
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/MAIN.JBR"), "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
                                     point +
                                     "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                     "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                     "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nTIMER T = 0.2\nEND\n"));
    Json::Value model = file("config/Robot_A.json");
    model["selfStart"] = parse(R"({"enable":true,"runCount":2,"speed":30,"jobname":"MAIN"})");
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value counts = dataOf(exchange(0x5012, ""), 0x5013);
            return counts["count"].asInt() == 2 && counts["index"].asInt() == 2;
        },
        60000))
        << logSinceLaunch();
    EXPECT_EQ(dataOf(exchange(0x2102, ""), 0x2103), parse(R"({"mode":2})"));
    EXPECT_EQ(dataOf(exchange(0x2602, R"({"robot":1})"), 0x2603), parse(R"({"speed":30,"robot":1})"));
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("设置运行速度为30%"), std::string::npos);
    EXPECT_NE(log.find("机器人1循环次数修改为2"), std::string::npos);
    EXPECT_EQ(log.find("自启动程序失败"), std::string::npos) << log;
}

}  // namespace
