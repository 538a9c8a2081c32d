// The screwdriver and the laser-cutting head through the running controller: the screwdriver
// as Modbus master of a pymodbus device with the pendant's program, IO and result codes and
// SCREW jobs; the laser-cutting file, its pendant codes, hand operation and cut jobs on the
// simulated IO board, which loops its outputs back to its inputs.
#include <arpa/inet.h>
#include <json/value.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "sample_cell_daemon.h"
#include "screwdriver_cell_daemon.h"

namespace {

using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

constexpr int kParamError = 0x63b4;
const char* const kLaserFile = "craft/lasercut/lasercut.json";

class CraftsDaemon : public daemontest::ScrewdriverCellTest {
protected:
    Json::Value controller()
    {
        Json::Value ctl;
        EXPECT_TRUE(readJson(path("config/controller.json"), ctl));
        return ctl;
    }
    // Run mode, servo on and the job from its first line; returns once it stopped again.
    // A job whose check fails never runs: refusedCode is then awaited instead.
    void runJob(const std::string& name, size_t& mark, bool awaitEnd = true, int refusedCode = 0)
    {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        if (refusedCode != 0) {
            ASSERT_TRUE(waitCode(mark, refusedCode)) << logSinceLaunch();
            return;
        }
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        if (awaitEnd) awaitStopped(mark);
    }
    void awaitStopped(size_t mark, int timeoutMs = 60000)
    {
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, timeoutMs)) << logSinceLaunch();
    }
    std::vector<int> messageCodes(size_t mark)
    {
        std::vector<int> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) out.push_back(parse(all[i].data)["code"].asInt());
        return out;
    }
    bool hasCode(size_t mark, int code)
    {
        const std::vector<int> codes = messageCodes(mark);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    bool waitCode(size_t mark, int code, int timeoutMs = 10000)
    {
        return daemontest::waitFor([&] { return hasCode(mark, code); }, timeoutMs);
    }
    double globalVar(const char* name, int kind)
    {
        return ask(0x560b, std::string(R"({"varName":")") + name + R"(","varType":)" + std::to_string(kind) + "}",
                   0x560c)["varValue"]
            .asDouble();
    }
    // Digital outputs 1-32 as the IO page reads them back.
    Json::Value outputs() { return ask(0x3602, "", 0x3603)["status"]; }
    int output(int port) { return outputs()[port - 1].asInt(); }
    // Frames of code after mark.
    std::vector<Json::Value> framesOf(uint16_t code, size_t mark)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == code) out.push_back(parse(all[i].data));
        return out;
    }

    void screwControl(const std::string& control)
    {
        ASSERT_TRUE(testsupport::writeFile(path("screw_control.json"), control));
    }

    // The laser head on the simulated board: outputs 17-21, arrivals read from the looped
    // outputs (liftUp 18, perforate and follow 19), analog outputs 3 and 4.
    void prepareLaserCell(const std::function<void(Json::Value&)>& edit = nullptr)
    {
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        launchUntilStarted();
        stopDaemon();
        Json::Value file;
        ASSERT_TRUE(readJson(path(kLaserFile), file));
        const struct {
            const char* key;
            int port;
        } ports[] = {{"DO_backMiddle", 17},        {"DO_liftUp", 18},        {"DO_follow", 19},
                     {"DO_lightGate", 20},         {"DO_aspiration", 21},    {"DI_liftUpArrival", 18},
                     {"DI_backMiddleArrival", 17}, {"DI_followArrival", 19}, {"DI_perforateArrival", 19},
                     {"AO_pressure", 4},           {"AO_laserPower", 3}};
        for (const auto& p : ports) file["IO"][p.key] = p.port;
        file["analogMatch"]["laserPower"]["x2"] = 10;
        file["analogMatch"]["laserPower"]["y2"] = 100;
        file["cut"][0]["power"] = 50;
        file["cut"][0]["freq"] = 1000;
        file["cut"][0]["dutyRatio"] = 60;
        if (edit) edit(file);
        ASSERT_TRUE(writeJson(path(kLaserFile), file));
        start();
    }
};

TEST_F(CraftsDaemon, ScrewdriverAsModbusMasterWithItsPendantCodesAndJobs)
{
    startScrewdriverPeer(R"({"actionMs": 200})");
    if (HasFatalFailure()) return;
    writeJob("TIGHT", "SCREW ID = 2 TIGHT GI005\n");
    writeJob("FREE", "SCREW ID = 1 FREE GD003 0.5\n");
    writeJob("BADVAR", "SCREW ID = 1 TIGHT [-]\n");
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("Screwdriver:开始启动Modbus主站模块(TCP,127.0.0.1:" + std::to_string(m_port) + ")", 10000));
    EXPECT_TRUE(ask(0x5718, "{}", 0x5719)["ModbusConnect"].asBool());

    const Json::Value program = ask(0x5732, R"({"proNum":3})", 0x5733);
    EXPECT_EQ(program["proNum"].asInt(), 3);
    EXPECT_DOUBLE_EQ(program["tighten"]["targetTorque"].asDouble(), 12.5);
    EXPECT_DOUBLE_EQ(program["tighten"]["antiLimit"].asDouble(), -2.5);
    EXPECT_DOUBLE_EQ(program["tighten"]["torqueHoldTime"].asDouble(), 2.5);
    EXPECT_TRUE(program["tighten"]["antiLimitFlag"].asBool());

    // A program written from the pendant reads back; a malformed one is refused.
    Json::Value changed = program;
    changed["proNum"] = 4;
    changed["tighten"]["targetTorque"] = 8.5;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5731, Json::FastWriter().write(changed)));
    EXPECT_DOUBLE_EQ(ask(0x5732, R"({"proNum":4})", 0x5733)["tighten"]["targetTorque"].asDouble(), 8.5);
    EXPECT_FALSE(hasCode(mark, 0x63A8));
    changed["proNum"] = 99;
    ASSERT_TRUE(pendant.send(0x5731, Json::FastWriter().write(changed)));
    EXPECT_TRUE(waitCode(mark, kParamError));

    const Json::Value io = ask(0x5735, "", 0x5736);
    EXPECT_EQ(io["input"].size(), 10u);
    EXPECT_EQ(io["output"].size(), 10u);

    // A tightening that the device reports done stores 1, one reported not good 0.
    runJob("TIGHT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(globalVar("GI005", 2), 1) << logSinceLaunch();
    screwControl(R"({"actionMs": 100, "outcome": "bad"})");
    runJob("TIGHT", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(globalVar("GI005", 2), 0);

    // Free rotation passes its time in milliseconds.
    screwControl(R"({"actionMs": 0})");
    runJob("FREE", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("机器人1作业文件开始执行指令SCREW (pro=1,mode=2,var=GD003,timer=0.500000)", 5000));
    EXPECT_EQ(globalVar("GD003", 3), 1);

    // A job stop during an action the device never ends aborts it and stores 0.
    runJob("TIGHT", mark);  // 1 again first
    if (HasFatalFailure()) return;
    screwControl(R"({"actionMs": 0})");
    ASSERT_EQ(globalVar("GI005", 2), 1);
    screwControl(R"({"outcome": "never"})");
    runJob("TIGHT", mark, false);
    if (HasFatalFailure()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":5})"));
    awaitStopped(mark, 10000);
    EXPECT_TRUE(daemontest::waitFor([&] { return globalVar("GI005", 2) == 0; }, 5000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("Screwdriver:电批动作结束,结果为0", 5000));

    // The results of the actions, newest first.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5738, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5739, mark, [](const Json::Value&) { return true; }, 10000));
    const std::vector<Json::Value> results = framesOf(0x5739, mark);
    ASSERT_FALSE(results.empty());
    // Good, not good, good: a free rotation the device does not end and a stopped action leave none.
    EXPECT_EQ(results[0]["screwDriver"]["start"].asInt(), 1);
    EXPECT_EQ(results[0]["screwDriver"]["sum"].asInt(), 3);
    EXPECT_EQ(Json::FastWriter().write(results[0]["screwDriver"]["result"]), "[1,0,1]\n");

    // An unknown result variable fails the check.
    runJob("BADVAR", mark, true, 0x160D);
    if (HasFatalFailure()) return;

    // The device gone: the link says so, reads fail with the operator message.
    mbtest::stopProcess(m_peer);
    EXPECT_TRUE(daemontest::waitFor([&] { return !ask(0x5718, "{}", 0x5719)["ModbusConnect"].asBool(); }, 20000));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5735, ""));
    EXPECT_TRUE(waitCode(mark, 0x63A8, 20000));
}

// A screwdriver that accepts and closes at once: the requests that keep coming reconnect after
// longer and longer waits, not once or more each.
TEST_F(CraftsDaemon, AScrewdriverThatClosesAtOnceIsReconnectedWithBackOff)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> accepted{0};
    std::thread device([&] {
        while (!stop.load()) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 20) != 1) continue;
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            ++accepted;
            ::close(fd);
        }
    });
    struct Joined {
        std::thread& t;
        std::atomic<bool>& stop;
        int fd;
        ~Joined()
        {
            stop = true;
            t.join();
            ::close(fd);
        }
    } joined{device, stop, listener};
    screwdriverAt(ntohs(addr.sin_port));
    if (HasFatalFailure()) return;
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor([&] { return accepted.load() >= 1; }, 20000));
    // IO reads for 4 s, one after the other.
    const int first = accepted.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    int requests = 0;
    while (std::chrono::steady_clock::now() < end) {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x5735, ""));
        EXPECT_TRUE(waitCode(mark, 0x63A8, 20000));
        ++requests;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const int storm = accepted.load() - first;
    EXPECT_LE(storm, 8) << storm << " reconnects for " << requests << " requests in 4 s";
    EXPECT_GE(storm, 1) << "the link gave up";
    EXPECT_FALSE(ask(0x5052, "", 0x5053).isNull());
}

TEST_F(CraftsDaemon, ScrewdriverOverRtuOnAPseudoTerminal)
{
    mbtest::PtyPair pty(1);
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(testsupport::writeFile(path("screw_control.json"), "{}"));
    m_peer = mbtest::spawnProcess({"/usr/bin/python3",
                                   std::string(ROBOT_SOURCE_DIR) + "/tests/crafts/peers/screwdriver_peer.py", "rtu",
                                   pty.peer(), "38400", path("screw_control.json"), path("screw_log.json")});
    ASSERT_GT(m_peer, 0);
    Json::Value ctl = controller();
    ctl["modbus"]["enable"] = true;
    ctl["modbus"]["type"] = "RTU";
    ctl["modbus"]["master-slave"] = "master";
    ctl["modbus"]["RTU"]["slaveId"] = 1;
    ctl["modbus"]["RTU"]["port"] = 2;  // 1-based in the file: device 1
    ctl["modbus"]["RTU"]["baudrate"] = 38400;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_EQ(::setenv("ROBOTD_SERIAL_PREFIX", pty.prefix().c_str(), 1), 0);
    start();
    ::unsetenv("ROBOTD_SERIAL_PREFIX");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(waitForLog("Screwdriver:开始启动Modbus主站模块(RTU,id=1,port=1,rate=38400)", 10000))
        << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor([&] { return !testsupport::readFile(path("screw_log.json")).empty(); }, 20000));
    // The peer's first requests may come while it still sets up its port.
    double torque = 0;
    for (int attempt = 0; attempt < 3 && torque == 0; ++attempt)
        torque = ask(0x5732, R"({"proNum":3})", 0x5733, 10000)["tighten"]["targetTorque"].asDouble();
    EXPECT_DOUBLE_EQ(torque, 12.5);
}

TEST_F(CraftsDaemon, LaserFileItsPendantCodesAndHandOperation)
{
    // The sample cell ships its laser file: this test starts from none, as a new controller.
    ::unlink(path(kLaserFile).c_str());
    start();
    if (HasFatalFailure()) return;
    Json::Value file;
    ASSERT_TRUE(readJson(path(kLaserFile), file));
    EXPECT_EQ(file["version"].asString(), "1.0.0");
    EXPECT_EQ(file["equipment"]["waitLiftUpTime"].asDouble(), 1.0);
    EXPECT_EQ(file["equipment"]["waitFollowTime"].asDouble(), 1.0);
    EXPECT_EQ(file["shot"]["shotTime"].asDouble(), 0.1);
    EXPECT_EQ(file["cut"].size(), 9u);
    EXPECT_EQ(file["IO"]["DO_liftUp"].asInt(), 0);
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4001; }, daemontest::kWaitMs));

    // The screwdriver is not the controller's master here: its codes report the failure.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5735, ""));
    EXPECT_TRUE(waitCode(mark, 0x63A8));

    // Gas-off mode 0 is stored as a negative time.
    ASSERT_TRUE(pendant.send(0x4404,
                             R"({"equipment":{"arrivalOutLightMode":1,"preAspiratedTime":0.5,)"
                             R"("waitLiftUpTime":1.5,"waitFollowTime":2,"RetreatDistance":3,)"
                             R"("delAspiratedMode":0,"delAspiratedTime":2},)"
                             R"("perforate":{"time":0.3,"pressure":1.5,"power":40,"freq":500,"dutyRatio":30}})"));
    const Json::Value eq = ask(0x4405, "", 0x4406);
    EXPECT_EQ(eq["equipment"]["delAspiratedMode"].asInt(), 0);
    EXPECT_EQ(eq["equipment"]["delAspiratedTime"].asDouble(), 2.0);
    EXPECT_EQ(eq["equipment"]["waitLiftUpTime"].asDouble(), 1.5);
    EXPECT_EQ(eq["perforate"]["freq"].asInt(), 500);
    ASSERT_TRUE(readJson(path(kLaserFile), file));
    EXPECT_EQ(file["equipment"]["delAspiratedTime"].asDouble(), -2.0);
    EXPECT_FALSE(file["equipment"].isMember("delAspiratedMode"));

    // A cut craft outside 1-9 is refused and answered with nothing.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x440b, R"({"num":10})"));
    EXPECT_TRUE(waitCode(mark, kParamError));
    EXPECT_TRUE(framesOf(0x440c, mark).empty());
    ASSERT_TRUE(pendant.send(0x440a, R"({"num":2,"cut":{"pressure":1.25,"power":70,"freq":800,"dutyRatio":45}})"));
    const Json::Value cut = ask(0x440b, R"({"num":2})", 0x440c);
    EXPECT_EQ(cut["cut"]["pressure"].asDouble(), 1.25);
    EXPECT_EQ(cut["cut"]["dutyRatio"].asInt(), 45);

    // Requests of another shape: refused, the file still parses and keeps its values.
    for (const char* bad : {R"({"IO":{"DO_liftUp":"x"}})", R"({"num":"x","cut":{}})", R"({"num":2,"cut":5})",
                            R"({"num":2,"cut":{"power":"hot"}})"}) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(bad[2] == 'I' ? 0x4401 : 0x440a, bad));
        EXPECT_TRUE(waitCode(mark, kParamError)) << bad;
    }
    ASSERT_TRUE(readJson(path(kLaserFile), file));
    EXPECT_EQ(file["IO"]["DO_liftUp"].asInt(), 0);
    EXPECT_EQ(file["cut"][1]["power"].asInt(), 70);

    // Ports set from the pendant name their outputs in the IO function list.
    ASSERT_TRUE(pendant.send(0x4401, R"({"IO":{"DO_liftUp":5,"AO_laserPower":1}})"));
    EXPECT_EQ(ask(0x4402, "", 0x4403)["IO"]["DO_liftUp"].asInt(), 5);
    const Json::Value functions = ask(0x2f12, R"({"type":2})", 0x2f13)["IOFunction"];
    ASSERT_GE(functions.size(), 5u) << functions.toStyledString();
    EXPECT_NE(functions[4].asString().find("激光切割:抬升"), std::string::npos) << functions.toStyledString();

    // Without the simulated board the outputs do not exist; the hand operations still answer.
    ASSERT_TRUE(pendant.send(0x4411, R"({"type":4,"value":1})"));
    for (const char* bad : {R"({"type":7,"value":1})", R"({"type":3,"value":2})", R"({"type":"x","value":1})"}) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4411, bad));
        EXPECT_TRUE(waitCode(mark, kParamError)) << bad;
    }
    for (const char* bad : {R"({"type":1,"value":10.5})", R"({"type":1,"value":-0.1})", R"({"type":5,"value":1})"}) {
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x4417, bad));
        EXPECT_TRUE(waitCode(mark, kParamError)) << bad;
    }
    const Json::Value hand = ask(0x4412, "", 0x4413);
    EXPECT_EQ(hand["shotTime"].asDouble(), 0.1);

    // A file of another version is reported at the next start and not loaded.
    stopDaemon();
    ASSERT_TRUE(readJson(path(kLaserFile), file));
    file["version"] = "1.0.1";
    ASSERT_TRUE(writeJson(path(kLaserFile), file));
    pendant.disconnect();
    start();
    if (HasFatalFailure()) return;
    mark = pendant.count();
    EXPECT_EQ(ask(0x4402, "", 0x4403)["IO"]["DO_liftUp"].asInt(), 0);  // the settings before any read
    EXPECT_TRUE(waitCode(mark, 0x4003, 20000));
    ASSERT_TRUE(readJson(path(kLaserFile), file));
    EXPECT_EQ(file["version"].asString(), "1.0.1");
    EXPECT_EQ(file["IO"]["DO_liftUp"].asInt(), 5);
}

TEST_F(CraftsDaemon, HandOperationAndAnalogTestOnTheSimulatedBoard)
{
    prepareLaserCell();
    if (HasFatalFailure()) return;
    // Type 4 on: centre and follow off, lift on.
    ASSERT_TRUE(pendant.send(0x4411, R"({"type":5,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return output(17) == 1; }, 10000));
    ASSERT_TRUE(pendant.send(0x4411, R"({"type":4,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return output(18) == 1; }, 10000));
    EXPECT_EQ(output(17), 0);
    EXPECT_EQ(output(19), 0);
    ASSERT_TRUE(pendant.send(0x4411, R"({"type":3,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return output(21) == 1; }, 10000));
    ASSERT_TRUE(pendant.send(0x4411, R"({"type":6,"value":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return output(19) == 1; }, 10000));
    EXPECT_EQ(output(18), 0);
    const Json::Value hand = ask(0x4412, "", 0x4413);
    EXPECT_EQ(hand["follow"].asInt(), 1);
    EXPECT_EQ(hand["aspiration"].asInt(), 1);
    EXPECT_EQ(hand["liftUp"].asInt(), 0);
    for (const char* off : {R"({"type":6,"value":0})", R"({"type":3,"value":0})"})
        ASSERT_TRUE(pendant.send(0x4411, off));
    ASSERT_TRUE(daemontest::waitFor([&] { return output(19) == 0 && output(21) == 0; }, 10000));

    // The analog test writes the value unconverted; the status converts it by the power line.
    EXPECT_EQ(ask(0x4417, R"({"type":1,"value":10})", 0x4419)["result"].asInt(), 1);
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(0x440e, "", 0x440f)["currentPower"].asInt() == 100; }, 10000));
    EXPECT_EQ(ask(0x4417, R"({"type":3,"value":5})", 0x4419)["result"].asInt(), 1);
}

TEST_F(CraftsDaemon, AnalogTestWithoutAPressurePortAnswersZero)
{
    start();
    if (HasFatalFailure()) return;
    EXPECT_EQ(ask(0x4417, R"({"type":3,"value":5})", 0x4419)["result"].asInt(), 0);
}

TEST_F(CraftsDaemon, CutJobsSwitchTheHeadInOrderAndStopCleanly)
{
    prepareLaserCell([](Json::Value& file) {
        file["analogMatch"]["pressure"]["x2"] = 10;
        file["analogMatch"]["pressure"]["y2"] = 5;
        file["cut"][0]["pressure"] = 2.5;
        file["equipment"]["arrivalOutLightMode"] = 1;
        file["equipment"]["waitLiftUpTime"] = 0.3;
    });
    if (HasFatalFailure()) return;
    writeJob("CUT", "CRAFTLINE 3\nLASER_ON ID = 1\nLASER_OFF\n");
    writeJob("NOCRAFT", "LASER_ON ID = 10\nLASER_OFF\nDOUT OT#(32) 1\n");
    writeJob("UNPAIRED", "LASER_ON ID = 1\n");

    size_t mark = 0;
    runJob("CUT", mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("激光切割:完成一次切割任务", 10000)) << logSinceLaunch();
    const std::vector<Json::Value> lines = framesOf(0x3502, mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["robot"].asInt(), 1);
    EXPECT_EQ(lines[0]["num"].asInt(), 3);
    const std::string log = logSinceLaunch();
    const char* const order[] = {"激光切割:开始一个切割任务", "激光切割:开始送气",        "激光切割:开始跟随",
                                 "激光切割:开始切割",         "激光切割:停止送气",        "激光切割:停止出光",
                                 "激光切割:开始上抬",         "激光切割:完成一次切割任务"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << log;
        if (found != std::string::npos) at = found;
    }
    // The pressure line 0/10/0/5 writes 5 for 2.5 (analog output 4, shown as pressure 2.5).
    EXPECT_TRUE(
        daemontest::waitFor([&] { return ask(0x440e, "", 0x440f)["currentPressure"].asDouble() == 2.5; }, 10000));
    EXPECT_EQ(output(19), 0);
    EXPECT_EQ(output(21), 0);

    runJob("NOCRAFT", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(hasCode(mark, 0x6388)) << logSinceLaunch();
    EXPECT_EQ(output(32), 0);  // the job stopped at LASER_ON

    runJob("UNPAIRED", mark, true, 0x6377);
}

TEST_F(CraftsDaemon, FollowTimeoutAndAStopDuringPiercing)
{
    prepareLaserCell([](Json::Value& file) {
        file["IO"]["DI_followArrival"] = 30;
        file["equipment"]["arrivalOutLightMode"] = 1;
        file["equipment"]["waitFollowTime"] = 0.3;
        file["equipment"]["waitLiftUpTime"] = 0.3;
    });
    if (HasFatalFailure()) return;
    writeJob("CUT", "LASER_ON ID = 1\nLASER_OFF\nDOUT OT#(32) 1\n");
    // The follow arrival comes from output 30, which nothing switches on.
    size_t mark = 0;
    runJob("CUT", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(hasCode(mark, 0x6389)) << logSinceLaunch();
    EXPECT_EQ(output(19), 0);
    EXPECT_EQ(output(21), 0);
    EXPECT_EQ(output(32), 0);

    // Piercing for 5 s: a stop ends it, and the follow and the gas stay off.
    ASSERT_TRUE(pendant.send(0x4404, R"({"perforate":{"time":5,"pressure":1,"power":10,"freq":100,"dutyRatio":10}})"));
    ASSERT_EQ(ask(0x4405, "", 0x4406)["perforate"]["time"].asDouble(), 5.0);
    runJob("CUT", mark, false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("激光切割:开始穿孔", 20000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return output(21) == 1 && output(19) == 1; }, 5000));
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":5})"));
    awaitStopped(mark, 10000);
    ASSERT_TRUE(waitForLog("激光切割:停止一个切割任务", 10000)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return output(21) == 0 && output(19) == 0; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(output(19), 0);
    EXPECT_EQ(output(21), 0);
    EXPECT_EQ(output(32), 0);
    EXPECT_EQ(logSinceLaunch().find("激光切割:穿孔完成"), std::string::npos);
}

}  // namespace
