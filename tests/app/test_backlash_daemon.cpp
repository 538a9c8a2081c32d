// Backlash compensation through the daemon: one-line joint moves on an axis with play, the
// reversing one taken one play further.
#include <json/value.h>

#include <cstdio>
#include <string>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;
using daemontest::writeJson;

std::string oneMoveJob(const char* name, double axisOne)
{
    char point[160];
    std::snprintf(point, sizeof point, "P001 = 0,0,0,0,0,0,0,%.3f,20,30,0,40,0,0\n", axisOne);
    return std::string("//DIR\n//JOB\n//NAME ") + name + "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" +
           point +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nEND\n";
}

TEST_F(RobotdEndToEnd, JointMovesOnAnAxisWithPlayTakeTheReversalOnePlayFurther)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    model["Joint"][0]["BackLash"] = 0.05;
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));
    const char* names[] = {"B1", "B2", "B3", "B4"};
    const double targets[] = {10, 20, 15, 12};
    const double reached[] = {10, 20, 14.95, 12};
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("job/R1/") + names[k] + ".JBR"), oneMoveJob(names[k], targets[k])));

    launchUntilStarted();
    PendantSession pendant;
    ASSERT_TRUE(pendant.connect(30000));
    ASSERT_TRUE(waitForLog("socket网络已连接。", 10000));
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(names[k]);
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, names[k], mark);
        if (HasFatalFailure()) return;
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2a02, R"({"robot":1,"coord":0})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2a03, mark, [](const Json::Value&) { return true; }, 10000));
        Json::Value at;
        for (size_t i = mark; i < pendant.frames().size(); ++i)
            if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
        ASSERT_GE(at["pos"].size(), 6u);
        EXPECT_NEAR(at["pos"][0].asDouble(), reached[k], 0.01);
        EXPECT_NEAR(at["pos"][1].asDouble(), 20.0, 0.01);
    }
    pendant.disconnect();
    stopDaemon();
}

}  // namespace
