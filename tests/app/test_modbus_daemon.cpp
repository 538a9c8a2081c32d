// The Modbus slave of the running daemon: pymodbus as master on loopback reads the robot count,
// the heartbeat and the state registers; bad settings leave the start-up going; the pendant's
// extern program and Modbus commands; a PLC starting, pausing and stopping a job.
#include <json/value.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "sample_cell.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

// The heartbeat flips about every 200 ms: over 2 s some eight to twelve changes.
void expectHeartbeat(const std::string& text)
{
    std::istringstream lines(text);
    std::string word;
    int ms = 0;
    int value = 0;
    int last = -1;
    int changes = 0;
    int firstChange = -1;
    int lastChange = -1;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        if (!(in >> word >> ms >> value) || word != "beat") continue;
        if (last >= 0 && value != last) {
            ++changes;
            if (firstChange < 0) firstChange = ms;
            lastChange = ms;
        }
        last = value;
    }
    ASSERT_GE(changes, 4) << text;
    const double period = static_cast<double>(lastChange - firstChange) / (changes - 1);
    EXPECT_GT(period, 150.0) << text;
    EXPECT_LT(period, 320.0) << text;
}

void expectState(const std::string& text)
{
    EXPECT_NE(text.find("robotSum 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("current 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mode 0\n"), std::string::npos) << text;  // teach mode after start-up
    EXPECT_NE(text.find("servo 0 0 0 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("run 0 0 0 0\n"), std::string::npos) << text;
}

// Milliseconds of the day of the first log line holding text ("[YYYY-MM-DD HH:MM:SS.mmm]" in
// front of it), -1 when there is none.
long long modbusLogLineMs(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const size_t open = log.find('[', lineStart);
    if (open == std::string::npos || open > at) return -1;
    int hour = 0, minute = 0, second = 0, milli = 0;
    if (std::sscanf(log.c_str() + open, "[%*d-%*d-%*d %d:%d:%d.%d]", &hour, &minute, &second, &milli) != 4) return -1;
    return ((hour * 60LL + minute) * 60 + second) * 1000 + milli;
}

class ModbusDaemon : public daemontest::DaemonTest {
protected:
    // Writes the default files, then switches the Modbus slave on with the given TCP settings.
    void prepare(const Json::Value& ip, const Json::Value& port)
    {
        launchUntilStarted();
        if (HasFatalFailure()) return;
        stopDaemon();
        ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), ip, port));
    }
    // Runs a pymodbus peer script against the slave; its exit code, its output into out.
    int runPeer(const std::string& script, int port, const std::vector<std::string>& args, std::string& out)
    {
        std::vector<std::string> argv = {"/usr/bin/python3", mbtest::peerScript(script), "127.0.0.1",
                                         std::to_string(port)};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string file = path("peer.txt");
        const int rc = mbtest::waitExit(mbtest::spawnProcess(argv, file), 60000);
        out = testsupport::readFile(file);
        return rc;
    }
    // A pendant connects and switches to remote mode, where the PLC's run commands act.
    void enterRemoteMode(PendantSession& pendant)
    {
        ASSERT_TRUE(pendant.connect(30000));
        ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 1; }, 10000))
            << logSinceLaunch();
    }
};

TEST_F(ModbusDaemon, PymodbusMasterReadsRobotSumHeartbeatAndState)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:" + std::to_string(port) + ")", 10000))
        << logSinceLaunch();

    const std::string out = path("reader.txt");
    const pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_state_reader.py"), "127.0.0.1", std::to_string(port), "2.5"},
        out);
    ASSERT_EQ(mbtest::waitExit(pid, 60000), 0) << testsupport::readFile(out);
    const std::string text = testsupport::readFile(out);
    expectState(text);
    expectHeartbeat(text);
    EXPECT_NE(logSinceLaunch().find("Modbus:主站已连接(127.0.0.1:"), std::string::npos) << logSinceLaunch();
    stopDaemon();
}

TEST_F(ModbusDaemon, PymodbusMasterOverRtuOnAPseudoTerminal)
{
    mbtest::PtyPair pty(1);
    ASSERT_TRUE(pty.ok());
    prepare("127.0.0.1", 502);
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["modbus"]["type"] = "RTU";
    ctl["modbus"]["RTU"]["slaveId"] = 7;
    ctl["modbus"]["RTU"]["port"] = 2;  // 1-based in the file: device 1
    ctl["modbus"]["RTU"]["baudrate"] = 38400;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_EQ(::setenv("ROBOTD_SERIAL_PREFIX", pty.prefix().c_str(), 1), 0);
    launchUntilStarted();
    ::unsetenv("ROBOTD_SERIAL_PREFIX");
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(RTU,id=7,port=1,rate=38400)", 10000)) << logSinceLaunch();
    const std::string out = path("reader.txt");
    const pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_state_reader.py"), "rtu", pty.peer(), "38400", "7", "2.5"},
        out);
    ASSERT_EQ(mbtest::waitExit(pid, 60000), 0) << testsupport::readFile(out);
    const std::string text = testsupport::readFile(out);
    expectState(text);
    expectHeartbeat(text);
    stopDaemon();
}

// With a pendant in teach mode only the state task serves the PLC; the run task takes over
// once the pendant has gone.
TEST_F(ModbusDaemon, PendantInTeachModeKeepsTheRunTaskWaiting)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    const std::string out = path("reader.txt");
    const pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_state_reader.py"), "127.0.0.1", std::to_string(port), "40"},
        out);
    ASSERT_TRUE(waitForLog("modbusRobotState:modbus已连接", 10000)) << logSinceLaunch();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(logSinceLaunch().find("modbusRobotRun:modbus已连接"), std::string::npos) << logSinceLaunch();
    pendant.disconnect();
    ASSERT_TRUE(waitForLog("socket网络已断开。", 30000)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("modbusRobotRun:modbus已连接", 30000)) << logSinceLaunch();
    // The take-over within 100 ms of the pendant leaving, by the daemon's own log clock: the
    // watcher looks every 100 ms, so 20 ms are left for its wake and the log on a loaded machine.
    const std::string log = logSinceLaunch();
    const long long left = modbusLogLineMs(log, "socket网络已断开。");
    const long long taken = modbusLogLineMs(log, "modbusRobotRun:modbus已连接");
    ASSERT_GE(left, 0) << log;
    ASSERT_GE(taken, 0) << log;
    std::printf("run task woken %lld ms after the pendant left\n", taken - left);
    EXPECT_LE(taken - left, 120) << log;
    EXPECT_GE(taken - left, 0) << log;
    const std::string text = testsupport::readFile(out);
    expectState(text);
    // Waiting for the log may have reaped the reader already.
    ::kill(pid, SIGTERM);
    (void)mbtest::waitExit(pid, 10000);
    stopDaemon();
}

// A master that connects and says nothing, and one that sends half a request, keep no other
// out: four masters read at once beside them, one of them leaves and a new one is served, and
// both are dropped once the idle time-out of the controller file has passed.
TEST_F(ModbusDaemon, SilentMastersKeepNoOtherOutAndAreDroppedAfterTheIdleTimeOut)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["modbus"]["TCP"]["idleTimeout"] = 3;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    launchUntilStarted();
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:", 10000)) << logSinceLaunch();

    int silent = -1;
    ASSERT_TRUE(daemontest::waitFor([&] { return (silent = mbtest::connectLoopback(port)) >= 0; }, 10000));
    const int half = mbtest::connectLoopback(port);
    ASSERT_GE(half, 0);
    mbtest::writeAll(half, {0, 1, 0, 0, 0, 6, 1, 4});  // MBAP header and function code, no address yet
    const auto opened = std::chrono::steady_clock::now();

    std::string out;
    ASSERT_EQ(runPeer("modbus_masters_at_once.py", port, {"4", "5"}, out), 0) << out << logSinceLaunch();
    size_t reads = 0;
    for (size_t at = out.find("value "); at != std::string::npos; at = out.find("value ", at + 1)) ++reads;
    EXPECT_EQ(reads, 20u) << out;
    EXPECT_NE(out.find("rejoined "), std::string::npos) << out;

    // Each silent socket reads its end once the slave has dropped it.
    for (int fd : {silent, half}) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 20000), 1) << logSinceLaunch();
        char byte = 0;
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "closed, nothing answered";
        ::close(fd);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(2500)) << "not before its time";
    EXPECT_TRUE(waitForLog("Modbus:主站空闲超时，已断开(127.0.0.1:", 5000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("不完整请求)", 5000)) << logSinceLaunch();
    stopDaemon();
}

// Holding registers at the addresses of values the controller computes ("3x" rows, where no
// "4x" row lies), and the outputs' row while the PLC may not set outputs, answer exception 2 and
// keep their values; the PLC's rows and unused registers take writes as before.
TEST_F(ModbusDaemon, WritesToTheControllersValuesAnswerException2AndChangeNothing)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:", 10000)) << logSinceLaunch();
    // Protocol address a - 1 for register a: 1 is the heartbeat, 9 robotSum (both "3x" only),
    // 8 unused, 501 the first GI variable, 801 the first output, 900 gDoutCanSet, 2000 unused.
    std::string out;
    ASSERT_EQ(runPeer("modbus_holding_writes.py", port,
                      {"w:8:77", "r:8:1", "w:0:1", "r:0:1", "W:7:5,6", "r:7:2", "w:7:3", "w:500:12", "r:500:1",
                       "w:800:1", "r:800:1", "W:1999:5", "w:899:1", "w:800:1"},
                      out),
              0)
        << out;
    const char* expected[] = {
        "w:8:77 exception 2\n",  "r:8:1 values 0\n",      "w:0:1 exception 2\n", "r:0:1 values 0\n",
        "W:7:5,6 exception 2\n", "r:7:2 values 0 0\n",    "w:7:3 ok\n",          "w:500:12 ok\n",
        "r:500:1 values 12\n",   "w:800:1 exception 2\n", "r:800:1 values 0\n",  "W:1999:5 ok\n",
        "w:899:1 ok\n"};
    for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.rfind("w:800:1 ok\n"), out.size() - std::string("w:800:1 ok\n").size()) << out;
    stopDaemon();
}

TEST_F(ModbusDaemon, SettingsNoListenerCanTakeReportTheParameterErrorAndStartUpGoesOn)
{
    struct Case {
        const char* name;
        Json::Value ip;
        Json::Value port;
    };
    const Case cases[] = {
        {"port 0", "127.0.0.1", 0},
        {"port 70000", "127.0.0.1", 70000},
        {"port as text", "127.0.0.1", "502"},
        {"no address", "controller", mbtest::freeTcpPort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.ip, c.port);
        if (HasFatalFailure()) return;
        launchUntilStarted();
        EXPECT_NE(logSinceLaunch().find("Modbus参数错误，无法启动！"), std::string::npos) << logSinceLaunch();
        EXPECT_EQ(logSinceLaunch().find("Modbus:开始启动Modbus模块"), std::string::npos);
        stopDaemon();
    }
}

// Overlapping rows in the address file: the slave does not start and the function is switched
// off in the controller file, so that the next start-up does not try again.
TEST_F(ModbusDaemon, ConflictingAddressFileSwitchesModbusOff)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();  // creates config/modbusAddr.json
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块", 10000)) << logSinceLaunch();
    stopDaemon();
    Json::Value addr;
    ASSERT_TRUE(readJson(path("config/modbusAddr.json"), addr));
    ASSERT_EQ(addr["modbusAddr"].size(), 112u);
    for (Json::Value& e : addr["modbusAddr"])
        if (e["cName"] == "robotSelect") e["addr"] = 10;
    ASSERT_TRUE(writeJson(path("config/modbusAddr.json"), addr));
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("Modbus:地址码冲突检测 (选择机器人)(10)(1) (全部机器人：程序启停)(10)(1)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Modbus地址码冲突,无法使用Modbus功能!"), std::string::npos);
    EXPECT_EQ(log.find("Modbus:开始启动Modbus模块"), std::string::npos);
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(ctl["modbus"]["enable"], false);
    stopDaemon();
}

// The pendant's switch stops and restarts only the polling task: the image stays.
TEST_F(ModbusDaemon, SwitchingOffAndOnKeepsTheRegisters)
{
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    auto access = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"/usr/bin/python3", mbtest::peerScript("modbus_register_rw.py"), "127.0.0.1",
                                         std::to_string(port), "1998"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string out = path("rw.txt");
        (void)mbtest::waitExit(mbtest::spawnProcess(args, out), 30000);
        return testsupport::readFile(out);
    };
    EXPECT_NE(access({"4321"}).find("value 4321\n"), std::string::npos);
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5714, R"({"enable":false})"));
    ASSERT_TRUE(pendant.send(0x5718, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5719, mark, [](const Json::Value& v) { return v["ModbusConnect"] == false; }, 10000));
    EXPECT_NE(access({}).find("no connection\n"), std::string::npos);
    ASSERT_TRUE(pendant.send(0x5714, R"({"enable":true})"));
    EXPECT_NE(access({}).find("value 4321\n"), std::string::npos);
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    EXPECT_EQ(ctl["modbus"]["enable"], true);
    pendant.disconnect();
    stopDaemon();
}

TEST_F(ModbusDaemon, ExternProgramSlotsAndModbusCommands)
{
    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    ASSERT_TRUE(pendant.send(0x5701, R"({"robot":1,"programid":300,"jobname":"LAST"})"));
    ASSERT_TRUE(pendant.send(0x5701, R"({"robot":1,"programid":291,"jobname":"P291"})"));
    for (const char* refused :
         {R"({"robot":1,"programid":301,"jobname":"X"})", R"({"robot":1,"programid":0,"jobname":"X"})",
          R"({"robot":1,"programid":5,"jobname":"../X"})", R"({"robot":1,"programid":"5","jobname":"X"})"})
        ASSERT_TRUE(pendant.send(0x5701, refused));
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5702, R"({"robot":1,"startprogramid":291,"num":10})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x5703, mark,
        [](const Json::Value& v) {
            return v["jobnamelist"].size() == 10 && v["jobnamelist"][0] == "P291" && v["jobnamelist"][9] == "LAST" &&
                   v["startprogramid"] == 291;
        },
        10000))
        << logSinceLaunch();
    Json::Value file;
    ASSERT_TRUE(readJson(path("config/externProgram.json"), file));
    EXPECT_EQ(file["externProgram"][0][299].asString(), "LAST");
    EXPECT_EQ(file["externProgram"][0][4].asString(), "");
    EXPECT_EQ(file["externProgram"][0].size(), 300u);

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5702, R"({"robot":1,"startprogramid":291,"num":11})"));
    ASSERT_TRUE(pendant.send(0x5718, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5719, mark, [](const Json::Value& v) { return v["ModbusConnect"] == false; }, 10000));
    EXPECT_TRUE(pendant.framesOf(0x5703).size() == 1);

    // Settings written and read back; "master-slave" other than 0 is stored as "slave".
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x5711, R"({"type":"RTU","master-slave":2,"TCP":{"IP":"127.0.0.1","port":1502},)"
                                     R"("RTU":{"slaveId":3,"port":2,"baudrate":38400}})"));
    ASSERT_TRUE(pendant.send(0x5712, ""));
    ASSERT_TRUE(pendant.waitFrame(
        0x5713, mark,
        [](const Json::Value& v) {
            return v["type"] == "RTU" && v["master-slave"] == 1 && v["TCP"]["port"] == 1502 &&
                   v["RTU"]["baudrate"] == 38400;
        },
        10000))
        << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

// A PLC runs the sample cell's looping job: remote mode from the pendant, the servo, the job
// choice, start, pause and stop, the reset move and the current and all-robot rows through the
// run registers, each command back to idle.
TEST_F(ModbusDaemon, PymodbusMasterStartsPausesAndStopsAJobOfTheSampleCell)
{
    ASSERT_TRUE(samplecell::seed(m_root));
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    Json::Value programs;
    ASSERT_TRUE(readJson(path("config/externProgram.json"), programs));
    programs["externProgram"][0][0] = "DEMO";
    ASSERT_TRUE(writeJson(path("config/externProgram.json"), programs));
    launchUntilStarted();
    PendantSession pendant;
    enterRemoteMode(pendant);
    if (HasFatalFailure()) return;

    const std::string out = path("plc.txt");
    const pid_t pid = mbtest::spawnProcess(
        {"/usr/bin/python3", mbtest::peerScript("modbus_run_control.py"), "127.0.0.1", std::to_string(port)}, out);
    const int rc = mbtest::waitExit(pid, 240000);
    const std::string text = testsupport::readFile(out);
    EXPECT_EQ(rc, 0) << text << logSinceLaunch();
    EXPECT_EQ(text,
              "idle\nservo ready\njob 1 DEMO\nsingle 1 back 64\nstatus 2\naway from reset\n"
              "single 2 back 64\nstatus 1\nsingle 0 back 64\nstatus 0\nat reset\n"
              "current 1 back 64\nstatus 2\nall 0 back 64\nstatus 0\n")
        << logSinceLaunch();
    // The log writer may lag behind the registers.
    for (const char* line : {"modbus控制:机器人1作业文件更改为1(name=DEMO)", "modbus控制:机器人1触发start",
                             "modbus控制:机器人1触发pause", "modbus控制:机器人1触发stop", "modbus控制:机器人1触发复位",
                             "modbus控制:当前机器人1触发start", "modbus控制:触发全部机器人stop"})
        EXPECT_TRUE(waitForLog(line, 10000)) << line;
    pendant.disconnect();
    stopDaemon();
}

// Working together with the IO remote control: the job names are its stations' and the run
// commands go through its start and stop.
TEST_F(ModbusDaemon, WithTheIoRemoteControlThePlcRunsItsStations)
{
    ASSERT_TRUE(samplecell::seed(m_root));
    const int port = mbtest::freeTcpPort();
    prepare("127.0.0.1", port);
    if (HasFatalFailure()) return;
    launchUntilStarted();  // creates config/modbusAddr.json
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块", 10000)) << logSinceLaunch();
    stopDaemon();
    Json::Value addr;
    ASSERT_TRUE(readJson(path("config/modbusAddr.json"), addr));
    addr["config"]["coexistIOControl"] = true;
    ASSERT_TRUE(writeJson(path("config/modbusAddr.json"), addr));
    Json::Value global;
    ASSERT_TRUE(readJson(path("config/global.json"), global));
    global["RemoteIO"][0]["program"][0]["name"] = "DEMO";
    ASSERT_TRUE(writeJson(path("config/global.json"), global));
    launchUntilStarted();
    PendantSession pendant;
    enterRemoteMode(pendant);
    if (HasFatalFailure()) return;
    // The IO remote control takes over within its check period of the mode change, forgetting
    // the triggers raised before: the PLC starts once it has.
    ASSERT_TRUE(waitForLog("退出远程IO控制监控任务", 10000)) << logSinceLaunch();

    const std::string out = path("plc.txt");
    const pid_t pid = mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_run_control.py"),
                                            "127.0.0.1", std::to_string(port), "start-stop"},
                                           out);
    const int rc = mbtest::waitExit(pid, 240000);
    const std::string text = testsupport::readFile(out);
    EXPECT_EQ(rc, 0) << text << logSinceLaunch();
    EXPECT_EQ(text, "idle\nservo ready\njob 1 DEMO\nsingle 1 back 64\nstatus 2\nsingle 0 back 64\nstatus 0\n")
        << logSinceLaunch();
    for (const char* line : {"远程IO控制：机器人1运行作业文件<DEMO>", "远程IO控制：机器人1触发stop。"})
        EXPECT_TRUE(waitForLog(line, 10000)) << line << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
