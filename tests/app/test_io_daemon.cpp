// IO through the whole controller: the six drives and the IO module of the shipped set-up
// and one simulated IO board, the pendant's IO page and board list, and a job of IO lines.
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../io/fake_exio_box.h"
#include "../io/serial_peer.h"
#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

class IoDaemon : public daemontest::RobotdEndToEnd {
protected:
    void prepare(const std::string& jobBody)
    {
        prepareSixAxisRobot();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(daemontest::addSimulatedIoBoard(path("config/controller.json")));
        ASSERT_TRUE(testsupport::writeFile(
            path("job/R1/IOJOB.JBR"),
            "//DIR\n//JOB\n//NAME IOJOB\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
            "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
            "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
                jobBody + "END\n"));
    }

    // Run mode, servo on, the job started from its first line; returns when the robot reports
    // it running. mark: where the frames of the run begin.
    void startJob(PendantSession& pendant, size_t& mark)
    {
        runModeServoOn(pendant, mark, RunSpeed::Kept);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, kStartIoJob));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, runStatus(2), 10000)) << logSinceLaunch();
    }
    static std::function<bool(const Json::Value&)> runStatus(int status)
    {
        return [status](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == status; };
    }
    static constexpr const char* kStartIoJob =
        R"({"robot":1,"jobname":"IOJOB","suffixname":".JBR","line":1,"index":1})";

    // The reply of the request, or null after 10 s.
    static Json::Value ask(PendantSession& pendant, uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        Json::Value out;
        if (!pendant.send(code, data)) return out;
        pendant.waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            10000);
        return out;
    }
};

TEST_F(IoDaemon, IoPageBoardListAndAJobOfIoLines)
{
    prepare(
        "DOUT OT#(17) 1\n"  // 1: the simulated board loops its outputs back
        "WAIT (DIN17 == 1)\n"  // 2
        "DIN GI001 IN#(17)\n"  // 3
        "DOUT OT#(2) GI001\n"  // 4
        "READ_DOUT GI002 OT#(2)\n"  // 5
        "DOUT OGH#(5) 10\n"  // 6: outputs 17 to 20 of the simulated board
        "AOUT AOUT3 2.5\n"  // 7
        "AIN GD003 AIN3\n"  // 8
        "DOUT OT#(5) 1 T = 0.5\n"  // 9
        "WAIT (DIN1 == 0)\n"  // 10: an input of the module on the bus
        "WAIT (READ_DOUT2 == 1)\n");  // 11: line 4's output
    if (HasFatalFailure()) return;
    launchUntilStarted();
    {
        const std::string log = logSinceLaunch();
        const size_t io = log.find("EtherCAT IO模块已连接");
        ASSERT_NE(io, std::string::npos) << log;
        EXPECT_LT(io, log.find("创建机器人对象(1)"));
    }
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));

    const Json::Value boards = ask(pendant, 0x2f22, "", 0x2f23);
    ASSERT_EQ(boards["type"].size(), 2u) << boards.toStyledString();
    EXPECT_EQ(boards["type"][0].asString(), "IO板A1");
    EXPECT_EQ(boards["type"][1].asString(), "虚拟IO");
    EXPECT_EQ(Json::FastWriter().write(boards["portNum"]), "[[16,16,2,2],[16,16,2,2]]\n");
    EXPECT_EQ(boards["simuNum"].asInt(), 1);

    const Json::Value version = ask(pendant, 0x3402, R"({"version":"pendant-1"})", 0x3403);
    EXPECT_EQ(version["jobFileVersion"].asString(), "1.0.2");
    EXPECT_EQ(version["rtlVersion"].asString(), "20.10.0");
    EXPECT_NE(version["version"].asString().find("-3.7.1"), std::string::npos);

    // Port 17 is the simulated board's first output, read back as its first input.
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value in = ask(pendant, 0x3605, "", 0x3606)["status"];
            return in.size() == 32u && in[16].asInt() == 1;
        },
        10000));
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":1,"status":1})"));
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(pendant, 0x3602, "", 0x3603)["status"][0].asInt() == 1; }, 10000));
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":0})"));
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":1,"status":2})"));  // refused
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x63B4; }, 10000));

    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "IOJOB", mark);
    if (HasFatalFailure()) return;
    std::vector<int> lines;
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x3501) lines.push_back(parse(all[i].data)["num"].asInt());
    ASSERT_GE(lines.size(), 11u) << logSinceLaunch();
    for (int n = 1; n <= 11; ++n) EXPECT_EQ(lines[static_cast<size_t>(n - 1)], n);

    Json::Value out = ask(pendant, 0x3602, "", 0x3603)["status"];
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[1].asInt(), 1);  // DOUT OT#(2) of DIN 17's 1
    EXPECT_EQ(out[16].asInt(), 0);  // group 5 = 10: outputs 17 to 20 are 0, 1, 0, 1
    EXPECT_EQ(out[17].asInt(), 1);
    EXPECT_EQ(out[19].asInt(), 1);
    const Json::Value ao = ask(pendant, 0x3608, "", 0x3609)["value"];
    ASSERT_EQ(ao.size(), 4u);
    EXPECT_NEAR(ao[2].asDouble(), 2.5, 0.01);
    // The timed output goes back after half a second of run time.
    EXPECT_TRUE(daemontest::waitFor([&] { return ask(pendant, 0x3602, "", 0x3603)["status"][4].asInt() == 0; }, 10000));
    EXPECT_EQ(logSinceLaunch().find("0x160"), std::string::npos);

    pendant.disconnect();
    stopDaemon();
}

// A timed output counts run time only: a 4 s pause right after the DOUT line puts its reset
// about 5.5 s after the line instead of 1.5 s. The output's time leaves a loaded machine a second
// for the pause to take hold.
TEST_F(IoDaemon, TimedOutputWaitsOutAPause)
{
    prepare("DOUT OT#(5) 1 T = 1.5\nTIMER T = 3\n");
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const auto output5 = [&] { return ask(pendant, 0x3602, "", 0x3603)["status"][4].asInt(); };

    size_t mark = 0;
    startJob(pendant, mark);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(daemontest::waitFor([&] { return output5() == 1; }, 10000));
    const auto set = std::chrono::steady_clock::now();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, runStatus(1), 10000)) << logSinceLaunch();
    std::this_thread::sleep_until(set + std::chrono::seconds(4));
    EXPECT_EQ(output5(), 1);  // more than twice its time has passed, most of it paused

    ASSERT_TRUE(pendant.send(0x2501, kStartIoJob));
    ASSERT_TRUE(daemontest::waitFor([&] { return output5() == 0; }, 5000));
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - set).count();
    EXPECT_GE(after, 4.0);
    EXPECT_LT(after, 8.0);
    EXPECT_TRUE(pendant.waitFrame(0x3d03, mark, runStatus(0), 30000)) << logSinceLaunch();
    EXPECT_EQ(logSinceLaunch().find("0x160"), std::string::npos);

    pendant.disconnect();
    stopDaemon();
}

// A high-precision clock module behind the IO module: found at start-up, before the robots,
// it takes a board number without ports, so port 17 is still the simulated board's first.
TEST_F(IoDaemon, ClockModuleOnTheBus)
{
    static constexpr char kClockBus[] = "eni-tsino_R-6-korval_IO_A1-1-korval_HPClock-1-1000.xml";
    prepare("");
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["slave"]["num"] = 8;
    ctl["slave"]["type"][7] = "HIGH_PRECISION_CLOCK";
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_TRUE(
        testsupport::writeFile(path(std::string("eni/") + kClockBus),
                               testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kClockBus)));
    launchUntilStarted();
    const std::string log = logSinceLaunch();
    ASSERT_NE(log.find("伺服已连接。"), std::string::npos) << log;
    const size_t clock = log.find("检测到高精度时钟模块");
    ASSERT_NE(clock, std::string::npos) << log;
    EXPECT_LT(clock, log.find("EtherCAT IO模块已连接"));
    EXPECT_LT(clock, log.find("创建机器人对象(1)"));

    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    const Json::Value boards = ask(pendant, 0x2f22, "", 0x2f23);
    ASSERT_EQ(boards["type"].size(), 3u) << boards.toStyledString();
    EXPECT_EQ(Json::FastWriter().write(boards["portNum"]), "[[16,16,2,2],[0,0,0,0],[16,16,2,2]]\n");
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value in = ask(pendant, 0x3605, "", 0x3606)["status"];
            return in.size() == 32u && in[16].asInt() == 1;
        },
        10000));

    pendant.disconnect();
    stopDaemon();
}

// The robot status task reads the IO layer: a deadman wired to input 17 (the simulated
// board, which loops output 17 back) switches the servo in teach mode, and the bus cycle
// times are logged.
TEST_F(IoDaemon, IoDeadmanAndCycleTimes)
{
    prepare("");
    if (HasFatalFailure()) return;
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    ctl["deadmanMode"] = 1;
    ctl["deadmanPortOne"] = 17;
    ctl["deadmanPortTwo"] = 0;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000));
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":1})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 10000)) << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":17,"status":0})"));
    EXPECT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 10000)) << logSinceLaunch();

    EXPECT_TRUE(waitForLog("cycle time :curr=", 10000));
    EXPECT_EQ(logSinceLaunch().find("not wired to the robot status task"), std::string::npos);

    pendant.disconnect();
    stopDaemon();
}

// The EXIO box alone, on loopback: the board list names it, an output of the IO page goes
// out as its command, and an input the box pushes reaches the page.
TEST_F(IoDaemon, ExioBoxAloneOnTheIoPage)
{
    // The box on its fixed port, at a loopback address of this test's own.
    std::unique_ptr<iotest::FakeExioBox> box;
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
    launchUntilStarted();
    EXPECT_NE(logSinceLaunch().find("exio IO模块已连接"), std::string::npos) << logSinceLaunch();
    // The start sequence: 23 packets, the first a read of the outputs.
    ASSERT_TRUE(
        iotest::FakeExioBox::waitUntil([&] { return iotest::exioPackets(box->received()).size() >= 23; }, 10000));
    EXPECT_EQ(iotest::exioPackets(box->received())[0].first, 48);

    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    const Json::Value boards = ask(pendant, 0x2f22, "", 0x2f23);
    EXPECT_EQ(Json::FastWriter().write(boards["type"]), "[\"EXIO\"]\n") << boards.toStyledString();
    EXPECT_EQ(Json::FastWriter().write(boards["portNum"]), "[[16,20,2,4]]\n");

    box->clearReceived();
    ASSERT_TRUE(pendant.send(0x3601, R"({"port":3,"status":1})"));
    ASSERT_TRUE(iotest::FakeExioBox::waitUntil([&] { return !iotest::exioPackets(box->received()).empty(); }, 10000));
    const auto sent = iotest::exioPackets(box->received());
    EXPECT_EQ(sent[0].first, 50);
    EXPECT_EQ(sent[0].second, (std::vector<uint8_t>{0x02, 0x00, 0x01}));

    ASSERT_TRUE(box->send(iotest::exioPacket(256, {0x01, 0x80})));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            const Json::Value in = ask(pendant, 0x3605, "", 0x3606)["status"];
            return in.size() == 16u && in[0].asInt() == 1 && in[15].asInt() == 1 && in[1].asInt() == 0;
        },
        10000));
    pendant.disconnect();
    stopDaemon();
}

// Serial IO on pseudo-terminals (ROBOTD_SERIAL_PREFIX): without a bus the Modbus digital
// board against a pymodbus slave on port 1 serves the IO page; with the bus a job's PULSEOUT
// drives the pulse module on the analog line's port 2.
TEST_F(IoDaemon, SerialBoardAndPulseModuleOnPseudoTerminals)
{
    prepare("PULSEOUT RATE = 1000 SUM = 500\n");
    if (HasFatalFailure()) return;
    const std::string eni = path(std::string("eni/") + daemontest::kEniName);
    const std::string eniText = testsupport::readFile(eni);
    ASSERT_EQ(::unlink(eni.c_str()), 0);  // no bus, so the serial board is probed
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    Json::Value& io = ctl["IO"];
    io["simuIONum"] = 0;
    io["IOType"] = "serial";
    io["serial"]["type"] = "SUPER_DIGIN";
    io["serial"]["select"] = 2;
    io["serial"]["baudrate"] = 115200;
    io["pulse"]["exist"] = true;
    io["pulse"]["type"] = "XYL_PWM";
    io["analog"]["port"] = 3;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ::mkdir(path("pty").c_str(), 0700);
    iotest::SerialPeer digital(path("pty"), 1);
    iotest::SerialPeer pulse(path("pty"), 2);
    ASSERT_TRUE(digital.ok() && pulse.ok());
    ASSERT_TRUE(digital.startModbus(115200));
    pulse.startResponder([](const std::vector<uint8_t>&) { return std::vector<uint8_t>(); });
    // The slave answers once the interpreter has started it.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ::setenv("ROBOTD_SERIAL_PREFIX", path("pty/ttyS").c_str(), 1);
    launchUntilStarted();
    EXPECT_NE(logSinceLaunch().find("串口IO模块已连接(type=SUPER_DIGIN,port=1,baudRate=115200"), std::string::npos)
        << logSinceLaunch();
    {
        PendantSession pendant;
        ASSERT_TRUE(pendant.connect(30000));
        ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
        // The slave's coils 0x00F, then output 16 set from the IO page.
        ASSERT_TRUE(pendant.send(0x3601, R"({"port":16,"status":1})"));
        const auto outputs = [&] { return ask(pendant, 0x3602, "", 0x3603)["status"]; };
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                const Json::Value o = outputs();
                return o.size() == 16u && o[0].asInt() == 1 && o[3].asInt() == 1 && o[4].asInt() == 0 &&
                       o[15].asInt() == 1;
            },
            10000))
            << outputs().toStyledString();
        const Json::Value in = ask(pendant, 0x3605, "", 0x3606)["status"];
        EXPECT_EQ(Json::FastWriter().write(in), "[1,0,1,1,0,0,0,0,0,0,0,0,0,0,0,1]\n");  // 0x800D
        pendant.disconnect();
    }
    stopDaemon();

    // Without the board: the probe fails.
    digital.stopModbus();
    launchUntilStarted();
    EXPECT_NE(logSinceLaunch().find("串口IO模块未连接(type=SUPER_DIGIN"), std::string::npos) << logSinceLaunch();
    stopDaemon();

    // With the bus again: PULSEOUT RATE = 1000 SUM = 500 on the pulse module.
    ASSERT_TRUE(testsupport::writeFile(eni, eniText));
    pulse.clear();
    launchUntilStarted();
    ::unsetenv("ROBOTD_SERIAL_PREFIX");
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 20000));
    size_t mark = pendant.count();
    startJob(pendant, mark);
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, runStatus(0), 20000)) << logSinceLaunch();
    const std::vector<uint8_t> f100 = {'F', '1', '.', '0', '0'}, d050 = {'D', '0', '5', '0'},
                               d100 = {'D', '1', '0', '0'};
    // The module's reader takes the bytes from its pty on a thread of its own: on a loaded machine
    // the last bursts reach it after the job has ended, and a reader held back past the module's
    // pause reads two writes as one burst.
    const std::string wanted = "F1.00D050D100";
    std::vector<decltype(pulse.bursts())::value_type> b;
    const auto stream = [&] {
        b = pulse.bursts();
        std::string all;
        for (const auto& burst : b) all.append(burst.bytes.begin(), burst.bytes.end());
        return all;
    };
    EXPECT_TRUE(daemontest::waitFor([&] { return stream().find(wanted) != std::string::npos; }, 20000))
        << stream() << "\n"
        << logSinceLaunch();
    size_t f = 0;
    while (f < b.size() && b[f].bytes != f100) ++f;
    // The gaps are the module's 100 ms and the 500 pulses' 500 ms, stamped where the peer reads
    // them: a read that comes late on a loaded machine shortens the gaps after it, so each is
    // held to the part that no pacing at all could give (gaps near 0). Two writes read together
    // carry no gap; but the rate's and the last count's, 600 ms apart, never come as one.
    const auto gapMs = [&](size_t from, size_t to) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(b[to].at - b[from].at).count();
    };
    if (f + 2 < b.size() && b[f + 1].bytes == d050 && b[f + 2].bytes == d100) {
        EXPECT_GE(gapMs(f, f + 1), 40);
        EXPECT_GE(gapMs(f + 1, f + 2), 400);
        EXPECT_GE(gapMs(f, f + 2), 500);
    } else {
        const std::string all = stream();
        const size_t rateAt = all.find(wanted);
        ASSERT_NE(rateAt, std::string::npos);
        const size_t lastAt = rateAt + wanted.size() - d100.size();
        size_t offset = 0, rateBurst = b.size(), lastBurst = b.size();
        for (size_t i = 0; i < b.size(); offset += b[i].bytes.size(), ++i) {
            if (rateAt >= offset && rateAt < offset + b[i].bytes.size()) rateBurst = i;
            if (lastAt >= offset && lastAt < offset + b[i].bytes.size()) lastBurst = i;
        }
        ASSERT_LT(lastBurst, b.size()) << all;
        EXPECT_LT(rateBurst, lastBurst) << all;
    }
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
