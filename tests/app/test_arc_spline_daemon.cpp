// A job of joint, circular, spline and linear moves with PL runs through the daemon onto the
// simulated drives: its lines are reported in order and the robot ends at the last target.
#include <json/value.h>

#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;
using pendanttest::Frame;

TEST_F(RobotdEndToEnd, JobOfArcsSplineAndLineWithPlRunsToItsLastTarget)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/MAIN.JBR"),
                               "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 8,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
                               "P003 = 0,0,0,0,0,0,0,20,20,30,0,40,0,0\n"
                               "P004 = 0,0,0,0,0,0,0,25,24,26,0,40,0,0\n"
                               "P005 = 0,0,0,0,0,0,0,30,20,30,5,40,0,0\n"
                               "P006 = 0,0,0,0,0,0,0,35,18,32,0,40,0,0\n"
                               "P007 = 0,0,0,0,0,0,0,40,20,30,0,40,0,0\n"
                               "P008 = 0,0,0,0,0,0,0,40,25,35,0,40,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVC P002 V = 200 mm/s PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVC P003 V = 200 mm/s PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVS P004 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P005 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P006 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P007 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVL P008 V = 200 mm/s PL = 2 ACC = 50 DEC = 50 0\nEND\n"));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "MAIN", mark);
    if (HasFatalFailure()) return;

    std::vector<int> lines;
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x3501) lines.push_back(parse(all[i].data)["num"].asInt());
    const std::string log = logSinceLaunch();
    ASSERT_FALSE(lines.empty()) << log;
    EXPECT_EQ(lines.front(), 1);
    // In order up to the last line; the display may go back to the first line at the end.
    int highest = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k + 1 == lines.size() && lines[k] == 1) break;
        EXPECT_GE(lines[k], highest) << "report " << k;
        highest = std::max(highest, lines[k]);
    }
    EXPECT_EQ(highest, 8) << log;
    EXPECT_NE(log.find("作业文件开始计算指令MOVC"), std::string::npos);
    EXPECT_NE(log.find("作业文件开始计算指令MOVS"), std::string::npos);

    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2a02, R"({"robot":1,"coord":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2a03, mark, [](const Json::Value&) { return true; }, 10000));
    Json::Value at;
    for (size_t i = mark; i < pendant.frames().size(); ++i)
        if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
    const double target[6] = {40, 25, 35, 0, 40, 0};
    ASSERT_GE(at["pos"].size(), 6u);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(at["pos"][i].asDouble(), target[i], 0.01) << i;
    pendant.disconnect();
}

// A MOVC without its partner is refused by the job's check, which runs before the start: the
// pendant never sees the job running.
TEST_F(RobotdEndToEnd, AJobWhoseCheckFailsNeverShowsAsRunning)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/ISO.JBR"),
                               "//DIR\n//JOB\n//NAME ISO\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,20,20,30,0,40,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVC P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Kept);
    if (HasFatalFailure()) return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"ISO","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x161c; }, 10000))
            << logSinceLaunch();
        // The status task reports a change within a few cycles; its answer to a query comes
        // after any report it had to send.
        const Json::Value status = pendant.ask(0x3d02, R"({"robot":1})", 0x3d03);
        EXPECT_EQ(status["status"].asInt(), 0);
        for (const Frame& f : pendant.frames()) {
            if (f.command == 0x3d03) {
                EXPECT_NE(parse(f.data)["status"].asInt(), 2) << f.data;
            }
        }
        EXPECT_EQ(logSinceLaunch().find("作业文件开始计算指令"), std::string::npos);
        // The refused run winds down before the next start.
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束") > attempt; }, 10000));
    }
    pendant.disconnect();
}

}  // namespace
