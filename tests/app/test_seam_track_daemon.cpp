// Seam-tracking sections in jobs through the whole controller: the check refuses an opener
// without its closer and a closer without its opener (outside teach mode), and a section the
// controller cannot track stops the job instead of welding untracked.
#include <json/value.h>

#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;

std::string seamTrackJob(const std::string& name, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
           "P002 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           body + "END\n";
}

const char* const kTrackRunEnded = "机器人1循环运行作业文件结束";
const char* const kTrackRunStarted = "机器人1开始循环运行作业文件";
const std::string kTrackMove = "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n";

class SeamTrackDaemon : public RobotdEndToEnd {
protected:
    PendantSession pendant;

    static std::vector<Json::Value> framesOf(PendantSession& p, size_t mark, uint16_t command)
    {
        std::vector<Json::Value> out;
        const std::vector<daemontest::Frame> all = p.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == command) out.push_back(parse(all[i].data));
        return out;
    }
    bool messageSeen(size_t mark, int code)
    {
        for (const Json::Value& v : framesOf(pendant, mark, 0x2b03))
            if (v["code"].asInt() == code) return true;
        return false;
    }
    void writeJob(const std::string& name, const std::string& body)
    {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), seamTrackJob(name, body)));
    }
    void modeAndServo(int mode)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":)" + std::to_string(mode) + "}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [mode](const Json::Value& v) { return v["mode"].asInt() == mode; }, daemontest::kWaitMs));
        if (mode != 0) {
            ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        }
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
        if (mode != 0) return;
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), daemontest::kWaitMs));
    }
    // Starts the job once the one before has ended; returns where its frames begin.
    size_t startJob(const std::string& name)
    {
        (void)daemontest::waitFor(
            [&] {
                const std::string log = logSinceLaunch();
                return daemontest::occurrences(log, kTrackRunStarted) <= daemontest::occurrences(log, kTrackRunEnded);
            },
            30000);
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        return mark;
    }
    bool jobEnded(int endedBefore)
    {
        return daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), kTrackRunEnded) > endedBefore; }, 30000);
    }
};

TEST_F(SeamTrackDaemon, TheCheckRefusesUnpairedTrackingLinesWithTheirLine)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::string body;
        int code;
    };
    const std::vector<Case> cases = {
        {"NOOFF", "LASERTRACK_ON ID = 1 1 0.2\n" + kTrackMove, 0x6379},
        {"TWOON", "LASERTRACK_ON ID = 1 1 0.2\nLASERTRACK_ON ID = 1 1 0.2\nLASERTRACK_OFF ID =  1\n", 0x6379},
        {"LONEOFF", "LASERTRACK_OFF ID =  1\n" + kTrackMove, 0x637a},
        {"ARCNOOFF", "ARCTRACKON ID = 1\n" + kTrackMove, 0x6386},
        {"ARCTWOON", "ARCTRACKON ID = 1\nARCTRACKON ID = 2\nARCTRACKOFF ID = 2\n", 0x6386},
        {"ARCLONEOFF", "ARCTRACKOFF ID = 1\n", 0x6387},
        // A laser closer does not close an arc section.
        {"CROSSED", "ARCTRACKON ID = 1\nLASERTRACK_OFF ID =  1\n", 0x6386},
    };
    for (const Case& c : cases) writeJob(c.name, c.body);
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modeAndServo(2);
        if (HasFatalFailure()) return;
        const int ended = daemontest::occurrences(logSinceLaunch(), kTrackRunEnded);
        const size_t mark = startJob(c.name);
        EXPECT_TRUE(daemontest::waitFor([&] { return messageSeen(mark, c.code); }, 30000)) << std::hex << c.code << "\n"
                                                                                           << logSinceLaunch();
        EXPECT_TRUE(jobEnded(ended));
        // The refused line is the section's first tracking line: line 2 of the job, after NOP (0) and MOVJ.
        bool lineShown = false;
        std::string shown;
        for (const Json::Value& v : framesOf(pendant, mark, 0x3501)) {
            lineShown = lineShown || (v["jobname"].asString() == c.name && v["num"].asInt() == 2);
            shown += v.toStyledString();
        }
        EXPECT_TRUE(lineShown) << shown;
        EXPECT_EQ(logSinceLaunch().find("tracker is not built"), std::string::npos);
    }
    pendant.disconnect();
}

// Paired sections pass the check; the trackers are not in this build, so their first line
// stops the job and the move inside never runs. In teach mode a lone closer passes the check.
TEST_F(SeamTrackDaemon, PairedSectionsPassTheCheckAndStopWhereNoTrackerIsBuilt)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::string body;
        int mode;
        const char* log;
        int refusal;
    };
    const std::vector<Case> cases = {
        {"LASER", "LASERTRACK_ON ID = 1 1 0.2\n" + kTrackMove + "LASERTRACK_OFF ID =  1\n", 2,
         "the laser seam tracker is not built", 0x6379},
        {"ARC", "ARCTRACKON ID = 1\n" + kTrackMove + "ARCTRACKOFF ID = 1\n", 2, "the arc tracker is not built", 0x6386},
        {"TEACHOFF", "LASERTRACK_OFF ID =  1\n", 0, "the laser seam tracker is not built", 0x637a},
        {"TEACHARCOFF", "ARCTRACKOFF ID = 1\n", 0, "the arc tracker is not built", 0x6387},
    };
    for (const Case& c : cases) writeJob(c.name, c.body);
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    bool teachReady = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In teach mode the servo stays on with the deadman held from one stopped job to the next.
        if (c.mode != 0 || !teachReady) modeAndServo(c.mode);
        if (HasFatalFailure()) return;
        teachReady = c.mode == 0;
        const int before = daemontest::occurrences(logSinceLaunch(), c.log);
        const int ended = daemontest::occurrences(logSinceLaunch(), kTrackRunEnded);
        const size_t mark = startJob(c.name);
        EXPECT_TRUE(
            daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), c.log) > before; }, 30000))
            << logSinceLaunch();
        EXPECT_TRUE(jobEnded(ended)) << logSinceLaunch();
        EXPECT_FALSE(messageSeen(mark, c.refusal));
        EXPECT_EQ(logSinceLaunch().find("开始计算指令MOVL"), std::string::npos);
    }
    // The stand-in says so once per tracker, however often it is reached.
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "LaserTrackCmdRun::run"), 1);
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "ARCTRACKCmdRun::run"), 1);
    pendant.disconnect();
}

}  // namespace
