// Workpieces detected through the running controller from the two sources beside the sensor:
// a PLC that writes position lists into the daemon's Modbus slave (pymodbus on loopback) after
// a trigger in a global variable, and a scripted camera whose targets a job's photos bring.
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "camera_peer_process.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace detectiondaemon {

using daemontest::parse;
using pendanttest::Frame;

const char* const kAddress = R"("robot":1,"conveyorID":1)";
// User frame 1 of the sample cell: the base frame moved by (600, -200, 0).
constexpr double kFrameOneX = 600.0;

std::string conveyorBody(const std::string& members) { return std::string("{") + kAddress + members + "}"; }

class ConveyorDetectionDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Run mode with the servo on.
    void runModeServoOn()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
    }
    // Waits that outlast the pendant link's 20 s watchdog keep the link busy.
    bool logCountReaches(const std::string& text, size_t n, int timeoutMs = daemontest::kWaitMs)
    {
        return daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                return logCount(text) >= n;
            },
            timeoutMs);
    }
    // Sends a request and waits until a later inquiry has been answered.
    void sendSettled(uint16_t code, const std::string& data)
    {
        EXPECT_TRUE(pendant.send(code, data));
        (void)ask(0x4805, conveyorBody(""), 0x4806);
    }
    void setGlobal(const std::string& name, int value)
    {
        (void)exchange(0x5607, R"({"varName":")" + name + R"(","varValue":)" + std::to_string(value) + "}");
    }
};

// The PLC's lists: one written before the trigger is not the trigger's; the next one is, moved
// to the tracking start and CONVEYOR_ON takes its workpiece; a trigger without a list times out
// after 30 s with 0x4377, and the wait for the next trigger's list is 90 s.
TEST_F(ConveyorDetectionDaemon, PlcListsAfterTheTriggerAreTakenAndTheWaitGrowsAfterATimeOut)
{
    const int port = mbtest::freeTcpPort();
    ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", port));
    writeJob("PLCPICK",
             "CONVEYOR_CHECKPOS ID = 1\nCONVEYOR_ON OUTP ID = 1 V = 500 mm/s ACC = 50\n"
             "CONVEYOR_OFF ID = 1\nCONVEYOR_CHECKEND ID = 1\n");
    start();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:" + std::to_string(port) + ")", 10000))
        << logSinceLaunch();
    const Json::Value pose = ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03)["pos"];
    ASSERT_GE(pose.size(), 6u);
    // Triggered by GB001, positions from the PLC; the tracking starts where the robot stands.
    (void)ask(0x4804,
              conveyorBody(R"(,"detectSrc":{"type":2,"globalVar":"GB001"},)"
                           R"("identification":{"type":0,"communication":1})"),
              0x4806);
    const double startX = pose[0].asDouble() - kFrameOneX;
    sendSettled(0x4830, conveyorBody(R"(,"position":{"trackStartXPoint":)" + std::to_string(startX) +
                                     R"(,"trackRangeXMax":)" + std::to_string(startX + 2000) +
                                     R"(,"trackRangeYMin":-5000,"trackRangeYMax":5000,"trackRangeZMin":-5000,)"
                                     R"("trackRangeZMax":5000,"receLatestPos":)" +
                                     std::to_string(startX + 1000) + "}"));
    setGlobal("GB001", 0);
    runModeServoOn();
    if (HasFatalFailure()) return;
    const size_t mark = startJob("PLCPICK");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("传送带跟踪:modbus点位检测开始！", daemontest::kWaitMs)) << logSinceLaunch();

    // One list of one base-frame position: the robot's pose, X moved by dx.
    int frame = 0;
    const auto sendList = [&](double dx) {
        std::string values;
        for (Json::ArrayIndex i = 0; i < 6; ++i)
            values += (i ? "," : "") + std::to_string(pose[i].asDouble() + (i == 0 ? dx : 0.0));
        const std::string out = path("plc.txt");
        const pid_t pid =
            mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_position_list.py"), "127.0.0.1",
                                  std::to_string(port), "1", "frame=" + std::to_string(++frame), values},
                                 out);
        ASSERT_GT(pid, 0);
        const int exit = mbtest::waitExit(pid, 60000);
        EXPECT_TRUE(exit == 0 || exit == -2) << exit;
        EXPECT_EQ(testsupport::readFile(out), "taken\n");
    };
    const std::string queued = "接收跟踪点位成功！排队数:";
    const std::string triggered = "机器人1传送带1工件检测接收到触发信号";
    const std::string shifted = "偏移modbus点位到跟踪初始点(robotNum=0,usrCoord=1,axis=1,num=";
    sendList(0);
    if (HasFatalFailure()) return;
    setGlobal("GB001", 1);
    ASSERT_TRUE(logCountReaches(triggered, 1)) << logSinceLaunch();
    ASSERT_TRUE(logCountReaches("匹配跟踪工件点位编号!", 1)) << logSinceLaunch();
    sendList(50);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitForLog(queued + "1", daemontest::kWaitMs)) << logSinceLaunch();
    // The second list is the trigger's: it is moved to the tracking start.
    EXPECT_TRUE(waitForLog(shifted + "2,", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(logCount(shifted + "1,"), 0u);
    // CONVEYOR_ON takes it at once; list 1, older, is dropped from the store then. The conveyor
    // stands: the workpiece cannot be tracked, and the job waits for the next one.
    EXPECT_TRUE(waitForLog("取到工件点(编号:2)！", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x437b).empty(); }, daemontest::kWaitMs))
        << logSinceLaunch();
    setGlobal("GB001", 0);
    ASSERT_TRUE(waitForLog("机器人1传送带1工件检测到触发信号消失", daemontest::kWaitMs)) << logSinceLaunch();

    // A trigger without a list: 30 s, then the report; the trigger still held tries again at
    // once, now for 90 s.
    const auto triggeredAt = std::chrono::steady_clock::now();
    setGlobal("GB001", 1);
    ASSERT_TRUE(logCountReaches(triggered, 2)) << logSinceLaunch();
    ASSERT_TRUE(logCountReaches("匹配跟踪工件点位超时!", 1, 60000)) << logSinceLaunch();
    EXPECT_GE(std::chrono::steady_clock::now() - triggeredAt, std::chrono::seconds(29));
    ASSERT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x4377).empty(); }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(messagesOf(mark, 0x4377)[0]["param"], parse("[1]"));
    ASSERT_TRUE(logCountReaches(triggered, 3)) << logSinceLaunch();
    EXPECT_EQ(logCount(queued), 1u);
    // Past 30 s of the second wait no time-out yet; a list then is still taken.
    EXPECT_FALSE(logCountReaches("匹配跟踪工件点位超时!", 2, 35000)) << logSinceLaunch();
    sendList(100);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(logCountReaches(queued, 2)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog(shifted + "3,", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("取到工件点(编号:3)！", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(messagesOf(mark, 0x437c).size() >= 1u);
    const size_t cleared = pendant.count();
    ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
    ASSERT_TRUE(jobStatusSeen(cleared, 0, 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传送带跟踪:modbus点位检测结束！", daemontest::kWaitMs)) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

// A vision-detected conveyor refuses to start without its camera and stops the job; with the
// camera, each photo's targets are queued, a repeated target once.
TEST_F(ConveyorDetectionDaemon, CameraTargetsAreQueuedOnceAndAMissingCameraStopsTheJob)
{
    ASSERT_EQ(::mkdir(path("cam").c_str(), 0755), 0);
    Json::Value s;
    s["mode"] = "server";
    s["replies"].append("100.5,200,30$");
    s["replies"].append("100.5,200,30$");
    s["replies"].append("300,200,30$");
    testsupport::CameraPeerProcess camera(path("cam"), s);
    const std::vector<int> ports = camera.ports();
    ASSERT_FALSE(ports.empty());
    writeJob("NOCAM", "CONVEYOR_CHECKPOS ID = 1\nTIMER T = 30\nCONVEYOR_CHECKEND ID = 1\n");
    writeJob("CAMPICK",
             "VISION_RUN ID = 1\nCONVEYOR_CHECKPOS ID = 1\nWAIT (GI010 == 1)\nVISION_TRG ID = 1\n"
             "WAIT (GI010 == 2)\nVISION_TRG ID = 1\nWAIT (GI010 == 3)\nVISION_TRG ID = 1\nWAIT (GI010 == 4)\n"
             "CONVEYOR_CHECKEND ID = 1\nVISION_END ID = 1\n");
    start();
    if (HasFatalFailure()) return;
    // Unit 1 of robot 1 at the camera's port; the inquiry writes the settings file first.
    (void)ask(0x4102, R"({"robot":1,"visionNum":0})", 0x4103);
    Json::Value file;
    ASSERT_TRUE(daemontest::readJson(path("craft/vision/vision.json"), file));
    Json::Value vision = file["vision"][0u];
    vision["socket"]["IP"] = "127.0.0.1";
    vision["socket"]["portOne"] = ports[0];
    vision["protocol"]["timeOut"] = 20;
    Json::Value request;
    request["robot"] = 1;
    request["visionNum"] = 0;
    request["vision"] = vision;
    request["cameraType"] = "customize";
    (void)exchange(0x4101, daemontest::compact(request));
    (void)ask(0x4804,
              conveyorBody(R"(,"detectSrc":{"type":0,"visionID":1},)"
                           R"("identification":{"type":0,"communication":0})"),
              0x4806);
    setGlobal("GI010", 0);
    runModeServoOn();
    if (HasFatalFailure()) return;

    // No camera link yet: refused, the job stopped long before its timer ends.
    size_t mark = startJob("NOCAM");
    ASSERT_TRUE(daemontest::waitFor([&] { return !messagesOf(mark, 0x4376).empty(); }, daemontest::kWaitMs))
        << logSinceLaunch();
    const Json::Value refused = messagesOf(mark, 0x4376)[0];
    EXPECT_EQ(refused["param"], parse("[1,1]"));
    EXPECT_EQ(refused["robot"].asInt(), 1);
    EXPECT_NE(refused["data"].asString().find("视觉1"), std::string::npos) << refused["data"].asString();
    EXPECT_TRUE(jobStatusSeen(mark, 0, 15000)) << logSinceLaunch();
    EXPECT_EQ(logCount("传送带跟踪:视觉tcp点位检测开始！"), 0u);

    const std::string queued = "接收跟踪点位成功！排队数:";
    mark = startJob("CAMPICK");
    ASSERT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(waitForLog("传送带跟踪:视觉tcp点位检测开始！", daemontest::kWaitMs)) << logSinceLaunch();
    setGlobal("GI010", 1);
    ASSERT_TRUE(waitForLog(queued + "1", daemontest::kWaitMs)) << logSinceLaunch();
    // The same target again, the conveyor standing: filtered.
    setGlobal("GI010", 2);
    ASSERT_TRUE(waitForLog("过滤重复工件点！", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(logCount(queued), 1u);
    // Another target: queued.
    setGlobal("GI010", 3);
    ASSERT_TRUE(waitForLog(queued + "2", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_EQ(logCount("过滤重复工件点！"), 1u);
    EXPECT_TRUE(camera.waitTexts(3, daemontest::kWaitMs));
    setGlobal("GI010", 4);
    ASSERT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("传送带跟踪:视觉tcp点位检测结束！", daemontest::kWaitMs)) << logSinceLaunch();
    EXPECT_TRUE(waitForLog("terminateCheck() 111 bCheckEnd:1, id:0", daemontest::kWaitMs));
    pendant.disconnect();
    stopDaemon();
}

}  // namespace detectiondaemon
