// Seam-tracking sections in jobs through the whole controller: the check refuses an opener
// without its closer and a closer without its opener (outside teach mode); lines without a
// tracker pass, a closer with none selected ends the job. Through the test craft's tracker: a
// single step resets the tracker before its line, and a laser-tracked move is the tracker's.
#include <json/value.h>

#include <cstddef>
#include <sstream>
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
const char* const kStepEnded = "机器人1单步运行作业文件结束";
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

// Sections of tracker ID 0 or 100 have no tracker: their lines pass and the moves inside plan
// as plain moves. An arc section starts and ends its tracker; a laser tracker without its
// sensor's settings does not start and the job ends at its line. In teach mode a lone closer passes the check, and its run, finding no tracker
// of its kind selected, ends the job.
TEST_F(SeamTrackDaemon, LinesWithoutATrackerPassAndALoneCloserFindsNoneSelected)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::string body;
        int mode;
        int moves;  // MOVL lines planned
        const char* log;  // the run's own line (empty: none)
        int message;  // sent to the pendant (0: none)
    };
    const std::string back = "MOVL P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n";
    const std::vector<Case> cases = {
        {"NOHOLDER",
         "LASERTRACK_ON ID = 0 1 0.2\n" + kTrackMove + "LASERTRACK_OFF ID =  0\nARCTRACKON ID = 100\n" + back +
             "ARCTRACKOFF ID = 100\n",
         2, 2, "", 0},
        // The arc tracker starts without more ado; its section runs and ends tracking again.
        {"ARCSECTION", "ARCTRACKON ID = 3\n" + kTrackMove + "ARCTRACKOFF ID = 3\n", 2, 1,
         "开始执行指令ARCTRACKOFF (craftId=3)", 0},
        // A laser tracker without its sensor's settings does not start: the job ends there.
        {"LASERNOSENSOR", "LASERTRACK_ON ID = 2 1 0.2\n" + kTrackMove + "LASERTRACK_OFF ID =  2\n", 2, 0,
         "开始执行指令LASERTRACK_ON (craftId=2)", 0},
        {"TEACHOFF", "LASERTRACK_OFF ID =  1\n", 0, 0, "暂不支持该种类型激光器", 0x636c},
        {"TEACHARCOFF", "ARCTRACKOFF ID = 1\n", 0, 0, "电弧跟踪内部错误", 0},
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
        const std::string planned = "开始计算指令MOVL";
        const int movesBefore = daemontest::occurrences(logSinceLaunch(), planned.c_str());
        const auto runErrors = [&] {
            int n = 0;
            for (const char* e : {"暂不支持该种类型激光器", "电弧跟踪内部错误", "电弧跟踪开始错误"})
                n += daemontest::occurrences(logSinceLaunch(), e);
            return n;
        };
        const int errorsBefore = runErrors();
        const int logsBefore = *c.log ? daemontest::occurrences(logSinceLaunch(), c.log) : 0;
        const int ended = daemontest::occurrences(logSinceLaunch(), kTrackRunEnded);
        const size_t mark = startJob(c.name);
        EXPECT_TRUE(jobEnded(ended)) << logSinceLaunch();
        EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), planned.c_str()) - movesBefore, c.moves);
        if (*c.log) {
            EXPECT_GT(daemontest::occurrences(logSinceLaunch(), c.log), logsBefore) << logSinceLaunch();
        }
        if (c.message) {
            EXPECT_TRUE(daemontest::waitFor([&] { return messageSeen(mark, c.message); }, 30000));
        }
        // Only a closer with no tracker selected is a tracking line's error.
        EXPECT_EQ(runErrors() > errorsBefore, c.mode == 0) << logSinceLaunch();
        EXPECT_FALSE(messageSeen(mark, 0x637a));
        EXPECT_FALSE(messageSeen(mark, 0x6387));
    }
    EXPECT_EQ(logSinceLaunch().find("tracker is not built"), std::string::npos);
    pendant.disconnect();
}

// The daemon with the test craft's tracker in the seam slot: a single step while the job
// tracks drops the tracker's pending corrections before the line runs, and a move in the laser
// tracker's absolute mode is handed to the tracker, which runs it in place of the planner.
class SeamTrackCraftDaemon : public RobotdEndToEnd {
protected:
    void SetUp() override
    {
        daemontest::daemonBinary() = std::string(ROBOT_BINARY_DIR) + "/bin/robotd_testcraft";
        RobotdEndToEnd::SetUp();
    }
    void TearDown() override
    {
        RobotdEndToEnd::TearDown();
        daemontest::daemonBinary() = std::string(ROBOT_BINARY_DIR) + "/bin/robotd";
    }
    // The tracker's calls so far, "name arg" each.
    std::vector<std::string> trackerCalls() const
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(path("craft_calls.txt")));
        std::string line;
        // "name robot arg", where a job event's name has blanks of its own.
        while (std::getline(in, line)) {
            const size_t argAt = line.rfind(' ');
            const size_t robotAt = argAt == std::string::npos ? argAt : line.rfind(' ', argAt - 1);
            if (robotAt == std::string::npos || line.rfind("tracker.", 0) != 0) continue;
            out.push_back(line.substr(0, robotAt) + line.substr(argAt));
        }
        return out;
    }

    PendantSession pendant;
};

TEST_F(SeamTrackCraftDaemon, ASingleStepResetsTheTrackerFirstAndALaserTrackedMoveIsTheTrackers)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // Lines 1 MOVJ, 2 and 3 MOVL.
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/STEPS.JBR"),
        seamTrackJob("STEPS", kTrackMove + "MOVL P001 V = 200 mm/s PL = 3 ACC = 50 DEC = 50 0\n")));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"STEPS"})"));
    pendant.ask(0x3118, R"({"robot":1})", 0x3119);
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), daemontest::kWaitMs)) << logSinceLaunch();
    struct Step {
        int line;
        const char* flags;  // what the job finds on at the step's start
        std::vector<std::string> calls;  // the tracker's, in order
        const char* log;
    };
    const std::vector<Step> steps = {
        {1, "", {}, "开始计算指令MOVJ"},
        {2, "trackOnStart", {"tracker.resetPathQueue 0"}, "开始计算指令MOVL"},
        {3,
         "trackOnStart laserMoveOnStart",
         {"tracker.resetPathQueue 0", "tracker.setAbsoluteTrackParams 0", "tracker.calcMotion 3"},
         "开始计算指令MOVL-LASERTRACK"},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.line);
        ASSERT_TRUE(testsupport::writeFile(path("craft_job_flags"), st.flags));
        const size_t before = trackerCalls().size();
        const int logs = daemontest::occurrences(logSinceLaunch(), st.log);
        const int ended = daemontest::occurrences(logSinceLaunch(), kStepEnded);
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"STEPS","suffixname":".JBR","line":)" +
                                             std::to_string(st.line) + R"(,"index":0,"stepRunSum":1})"));
        ASSERT_TRUE(daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), kStepEnded) > ended; },
                                        daemontest::kWaitMs))
            << logSinceLaunch();
        EXPECT_GT(daemontest::occurrences(logSinceLaunch(), st.log), logs) << logSinceLaunch();
        // The calls reach the file within the recorder's period.
        std::vector<std::string> got;
        EXPECT_TRUE(daemontest::waitFor(
            [&] {
                const std::vector<std::string> all = trackerCalls();
                got.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
                return got.size() >= st.calls.size();
            },
            5000));
        EXPECT_EQ(got, st.calls);
    }
    pendant.disconnect();
}

}  // namespace
