// A PLC's position list through the whole controller: pymodbus as Modbus master writes two
// positions into the list registers of the daemon's slave once the robot runs its job, which
// waits for them at READCOMM; the job stores them into its P positions and their count into a
// global variable, which the pendant reads back with values the job took from the positions.
#include <json/value.h>

#include <string>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::writeJson;

const char kPlcListJob[] =
    "//DIR\n//JOB\n//NAME PLCLIST\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
    "P010 = 0,0,0,0,0,0,0,1,1,1,1,1,1,0\n"
    "P011 = 0,0,0,0,0,0,0,1,1,1,1,1,1,0\n"
    "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
    "READCOMM ID = 1 MODBUS TO P010 GI030\n"
    "READPOS GD031 P010 RF 1\n"
    "READPOS GD032 P011 RF 6\n"
    "END\n";

class ReadCommDaemon : public daemontest::RobotdEndToEnd {
protected:
    Json::Value variable(const char* name, int type)
    {
        const size_t mark = pendant.count();
        Json::Value out;
        if (!pendant.send(0x560b,
                          std::string(R"({"varName":")") + name + R"(","varType":)" + std::to_string(type) + "}"))
            return out;
        pendant.waitFrame(
            0x560c, mark,
            [&](const Json::Value& v) {
                out = v["varValue"];
                return true;
            },
            10000);
        return out;
    }

    PendantSession pendant;
};

TEST_F(ReadCommDaemon, APlcListReachesTheJobsPositionsAndCount)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const int port = mbtest::freeTcpPort();
    ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", port));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/PLCLIST.JBR"), kPlcListJob));

    launchUntilStarted();
    const std::string at = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP," + at + ")", 10000)) << logSinceLaunch();
    // The controller file's reader handed the settings over, before the bus and the robots.
    const std::string log = logSinceLaunch();
    const size_t taken = log.find("Modbus:读取控制器文件的Modbus参数(enable=1,type=2,role=1," + at + ",");
    ASSERT_NE(taken, std::string::npos) << log;
    EXPECT_LT(taken, log.find("startEcMasterOver"));
    EXPECT_LT(taken, log.find("Modbus:开始启动Modbus模块"));

    const std::string out = path("plc.txt");
    const pid_t pid =
        mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_position_list.py"), "127.0.0.1",
                              std::to_string(port), "0", "12.5,2,3,4,5,6", "7,8,9,10,11,-66.25"},
                             out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(pendant.connect(30000));
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "PLCLIST", mark);
    // The waits for the pendant's frames reap ended children: the script's exit may be gone.
    const int exit = mbtest::waitExit(pid, 30000);
    EXPECT_TRUE(exit == 0 || exit == -2) << exit;
    EXPECT_EQ(testsupport::readFile(out), "taken\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(variable("GI030", 2), Json::Value(2));
    EXPECT_DOUBLE_EQ(variable("GD031", 3).asDouble(), 12.5);
    EXPECT_DOUBLE_EQ(variable("GD032", 3).asDouble(), -66.25);
    EXPECT_TRUE(waitForLog("机器人1作业文件开始执行指令READ(modbus TO P010,GI030)", 10000));
    // The first start of the slave created its address file and says so: not an error of the job.
    constexpr int MSG_FILE_CREATED = 0x4001;
    std::vector<int> errors;
    const std::vector<pendanttest::Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i) {
        const int code = daemontest::parse(all[i].data)["code"].asInt();
        if (all[i].command == 0x2b03 && code != MSG_FILE_CREATED) errors.push_back(code);
    }
    EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors) << logSinceLaunch();
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
