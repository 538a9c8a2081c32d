// A PLC's position list moves the robot through the whole controller: pymodbus as Modbus master
// writes two joint positions into the list registers of the daemon's slave while the job waits
// at MOVCOMM; the robot moves through both with the line's own MovJ, ends at the second one and
// the job goes on to its next line.
#include <json/value.h>

#include <cmath>
#include <string>
#include <vector>

#include "../remote/test_modbus_peers.h"
#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::PendantSession;

const char kJob[] =
    "//DIR\n//JOB\n//NAME PLCMOVE\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
    "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
    "MOVCOMM  MovJ VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
    "SETDOUBLE GD040 = 7.5\n"
    "END\n";

class MovCommModbusDaemon : public daemontest::RobotdEndToEnd {
protected:
    std::vector<double> joints()
    {
        const Json::Value pos = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"];
        std::vector<double> out;
        for (const Json::Value& v : pos) out.push_back(v.asDouble());
        return out;
    }

    PendantSession pendant;
};

TEST_F(MovCommModbusDaemon, TheRobotMovesThroughAPlcListAndTheJobGoesOn)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const int port = mbtest::freeTcpPort();
    ASSERT_TRUE(daemontest::enableModbusTcpSlave(path("config/controller.json"), "127.0.0.1", port));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/PLCMOVE.JBR"), kJob));

    launchUntilStarted();
    ASSERT_TRUE(waitForLog("Modbus:开始启动Modbus模块(TCP,127.0.0.1:" + std::to_string(port) + ")", 10000))
        << logSinceLaunch();
    const std::vector<double> last{-12.5, 15, 25, -20, 30, -40};
    const std::string out = path("plc.txt");
    // Coordinate type 0: joint values in degrees.
    const pid_t pid =
        mbtest::spawnProcess({"/usr/bin/python3", mbtest::peerScript("modbus_position_list.py"), "127.0.0.1",
                              std::to_string(port), "0", "10,20,30,15,25,35", "-12.5,15,25,-20,30,-40"},
                             out);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(pendant.connect(30000));
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "PLCMOVE", mark);
    // The waits for the pendant's frames reap ended children: the script's exit may be gone.
    const int exit = mbtest::waitExit(pid, 30000);
    EXPECT_TRUE(exit == 0 || exit == -2) << exit;
    EXPECT_EQ(testsupport::readFile(out), "taken\n");
    if (HasFatalFailure()) return;

    const std::string log = logSinceLaunch();
    EXPECT_NE(log.find("机器人1的MOVCOMM指令检测到点位数据(size=2)"), std::string::npos) << log;
    // Both points, in their order, each with its own values.
    const size_t first = log.find("MOVCOMM-MOVJ tempPos=10.000000,20.000000,30.000000,,15.000000,25.000000,35.000000");
    const size_t second =
        log.find("MOVCOMM-MOVJ tempPos=-12.500000,15.000000,25.000000,,-20.000000,30.000000,-40.000000");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(second, std::string::npos) << log;
    EXPECT_LT(first, second);
    std::vector<double> at;
    const bool arrived = daemontest::waitFor(
        [&] {
            at = joints();
            // The reply carries a seventh value for an axis this robot does not have.
            if (at.size() < last.size()) return false;
            for (size_t i = 0; i < last.size(); ++i)
                if (std::fabs(at[i] - last[i]) > 0.01) return false;
            return true;
        },
        10000);
    EXPECT_TRUE(arrived) << ::testing::PrintToString(at) << logSinceLaunch();
    EXPECT_DOUBLE_EQ(pendant.ask(0x560b, R"({"varName":"GD040","varType":3})", 0x560c)["varValue"].asDouble(), 7.5);
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
