// Offset and frame lines through the whole controller: the linear move inside a TOFFSETON
// section ends 10 mm above the end of the same move without it, the job file is unchanged, and
// a TOOLFRAME_SET line reaches the robot's tool-frame file.
#include <json/value.h>

#include <cmath>
#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::readJson;
using daemontest::RobotdEndToEnd;

// Builds a job text whose NPOS header announces the two points listed. The section goes between
// the opening MOVJ and END, so each of its lines must bring its own newline. That MOVJ to P001
// gives every job the same starting point, wherever the previous one left the robot.
std::string job(const std::string& name, const std::string& section)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
           "P002 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           section + "END\n";
}

// Asks for the pose and returns the pos array of the newest reply. A failed send, no reply in 10
// seconds or a reply without pos gives a null value of size 0, so callers check the size before
// they index.
Json::Value basePose(PendantSession& pendant)
{
    // Taken before the request, so an older 0x2a03 frame cannot pass for the answer.
    const size_t mark = pendant.count();
    Json::Value at;
    if (!pendant.send(0x2a02, R"({"robot":1,"coord":1})")) return at;
    pendant.waitFrame(
        0x2a03, mark, [](const Json::Value&) { return true; }, 10000);
    for (size_t i = mark; i < pendant.frames().size(); ++i)
        if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
    return at["pos"];
}

TEST_F(RobotdEndToEnd, AMoveInsideAnOffsetSectionEndsShiftedByTheOffset)
{
    prepareSixAxisRobot();
    // A fatal assertion inside a helper leaves only that helper, so the test has to stop itself.
    if (HasFatalFailure()) return;
    const std::string move = "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string plain = job("PLAIN", move);
    const std::string shifted = job("SHIFT", "TOFFSETON BF 0 0 10 0 0 0 0\n" + move + "TOFFSETOFF\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/PLAIN.JBR"), plain));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SHIFT.JBR"), shifted));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "PLAIN", mark);
    if (HasFatalFailure()) return;
    const Json::Value taught = basePose(pendant);
    // Taken anew so that the second run starts counting after the frames of the first.
    mark = pendant.count();
    runJobToItsEnd(pendant, "SHIFT", mark);
    if (HasFatalFailure()) return;
    const Json::Value moved = basePose(pendant);
    const std::string log = logSinceLaunch();
    ASSERT_GE(taught.size(), 6u) << log;
    ASSERT_GE(moved.size(), 6u) << log;
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        // Only index 2, the height, may differ: if PLAIN ends at 400, SHIFT must end between
        // 509.95 and 510.05 minus 100, that is 409.95 to 410.05, while the other five values stay
        // within 0.05 of PLAIN's.
        const double expected = taught[i].asDouble() + (i == 2 ? 10.0 : 0.0);
        EXPECT_NEAR(moved[i].asDouble(), expected, 0.05) << i << "\n" << log;
    }
    EXPECT_TRUE(waitForLog("作业文件开始执行指令TOFFSETON coord=(1)", 5000));
    EXPECT_EQ(testsupport::readFile(path("job/R1/SHIFT.JBR")), shifted);
    pendant.disconnect();
}

TEST_F(RobotdEndToEnd, AToolFrameSetLineReachesTheToolFrameFile)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/TOOLSET.JBR"), job("TOOLSET", "TOOLFRAME_SET ID = 2 TZ 55.5\n")));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "TOOLSET", mark);
    if (HasFatalFailure()) return;
    // Polls because the file may change only after the job has ended. An unreadable file or a
    // missing entry, which reads as 0, just means another try. ID 2 in the job line is index 2 of
    // the data array.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            Json::Value v;
            return readJson(path("config/toolFrame_A.json"), v) &&
                   std::fabs(v["Tool"]["data"][2]["z"].asDouble() - 55.5) < 1e-9;
        },
        10000))
        << logSinceLaunch();
    // The log counts axes from one, so z is axis 3.
    EXPECT_TRUE(waitForLog("工具坐标2的3轴的值修改为55.500000", 5000));
    pendant.disconnect();
}

}  // namespace
