// The daemon started from the sample cell as a new user meets it, driven through the
// command-line pendant: the looping job runs cycle after cycle on the simulated bus with
// its done lines in order, the once-through job ends by itself, the controller logs no
// error, and the run leaves every file of the cell as it was.
#include <json/value.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "pendant_tool.h"
#include "sample_cell.h"

namespace {

using daemontest::DaemonTest;

// The lines of DEMO: 1 WHILE, 2 MOVJ P001, 3 MOVL P002, 4 TIMER, 5 IF, 6 MOVJ P003, 7 ENDIF,
// 8 ENDWHILE.
constexpr int kDemoFirstMove = 2;
const std::vector<int> kDemoMoves{2, 3, 6};

class SampleCellDaemon : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(samplecell::seed(m_root));
        samplecell::snapshot(m_root, m_seeded);
    }

    // The client with a connection time that covers the controller's start and re-listen.
    pendanttool::Result pendant(const std::vector<std::string>& actions, int limitMs = 60000)
    {
        std::vector<std::string> args{"--timeout", "15", "--connect-timeout", "30"};
        args.insert(args.end(), actions.begin(), actions.end());
        return pendanttool::run(args, limitMs);
    }

    // Done-line numbers of a job, in arrival order.
    static std::vector<int> doneLines(const pendanttool::Result& r, const std::string& job)
    {
        std::vector<int> lines;
        for (const Json::Value& d : r.dataOf("0x3501"))
            if (d["jobname"].asString() == job) lines.push_back(d["num"].asInt());
        return lines;
    }

    // Error messages to the pendant but the refusal of the link's own connection notice.
    static std::vector<std::string> errorMessages(const pendanttool::Result& r)
    {
        std::vector<std::string> texts;
        for (const Json::Value& d : r.dataOf("0x2b03"))
            if (!(d["code"].asInt() == 0x63b4 && d["param"][0].asInt() == 0x7278))
                texts.push_back(d["data"].asString());
        return texts;
    }

    // Error lines of the log, less those the controller logs at error level in a run that
    // goes well: none of them says anything about the cell.
    std::vector<std::string> errorLines() const
    {
        static const char* const kExpected[] = {
            "控制器系统ip出错",  // the machine has no network configuration file
            "网络接收:接收错误",  // a pendant left
            "循环运行作业文件即将退出",  // a run loop ends
            "robot_sync=",  // a jog is planned
            "指令[0x7278]不存在",  // the link's own connection notice finds no handler
        };
        std::vector<std::string> errors;
        const std::string log = testsupport::readFile(path("log/logInfo.0"));
        for (size_t at = 0; at < log.size();) {
            const size_t end = std::min(log.find('\n', at), log.size());
            const std::string line = log.substr(at, end - at);
            at = end + 1;
            if (line.rfind("E/", 0) != 0) continue;
            bool expected = false;
            for (const char* e : kExpected) expected = expected || line.find(e) != std::string::npos;
            if (!expected) errors.push_back(line);
        }
        return errors;
    }

    // Files of the seed that differ after the run, and files the run added outside the
    // log, the output file, the bus master's log folder, the controller's own backups and the
    // lock file that holds its PID.
    void expectCellUnchanged() const
    {
        std::map<std::string, std::string> now;
        samplecell::snapshot(m_root, now, {"log", "robotd.out", "ecmasterlog", "backUp", "robotd.lock"});
        for (const auto& f : m_seeded) {
            const auto it = now.find(f.first);
            EXPECT_TRUE(it != now.end() && it->second == f.second) << f.first << " changed";
        }
        for (const auto& f : now) EXPECT_TRUE(m_seeded.count(f.first)) << f.first << " added";
    }

    // Runs TOUR in run mode until its run status is back to stopped.
    pendanttool::Result runTour()
    {
        pendanttool::Result r = pendant({"run", "servo-on", "start", "TOUR", "watch", "40"}, 120000);
        EXPECT_EQ(r.exitCode, 0) << r.err << logSinceLaunch();
        bool ended = false;
        for (const Json::Value& d : r.dataOf("0x3d03"))
            ended = ended || (d["robot"].asInt() == 1 && d["status"].asInt() == 0);
        EXPECT_TRUE(ended) << r.out;
        return r;
    }

    std::map<std::string, std::string> m_seeded;
};

TEST_F(SampleCellDaemon, TheLoopingJobRunsTenCyclesWithItsDoneLinesInOrderAndChangesNoFile)
{
    launchUntilStarted();
    ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();

    const pendanttool::Result started = pendant({"run", "servo-on", "start", "DEMO", "watch", "60"}, 120000);
    ASSERT_EQ(started.exitCode, 0) << started.err << logSinceLaunch();
    EXPECT_EQ(errorMessages(started), std::vector<std::string>{});
    const std::vector<int> lines = doneLines(started, "DEMO");
    const std::vector<int> moves = [&] {
        std::vector<int> out;
        for (int l : lines)
            if (std::find(kDemoMoves.begin(), kDemoMoves.end(), l) != kDemoMoves.end()) out.push_back(l);
        return out;
    }();
    EXPECT_GE(std::count(moves.begin(), moves.end(), kDemoFirstMove), 10) << started.out;
    // Each cycle's moves come in program order: MOVJ P001, MOVL P002, MOVJ P003, again.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), kDemoFirstMove);
    for (size_t i = 1; i < moves.size(); ++i) {
        const size_t prev =
            static_cast<size_t>(std::find(kDemoMoves.begin(), kDemoMoves.end(), moves[i - 1]) - kDemoMoves.begin());
        ASSERT_EQ(moves[i], kDemoMoves[(prev + 1) % kDemoMoves.size()]) << "done line " << i << " of " << started.out;
    }

    const pendanttool::Result stopped = pendant({"stop", "watch", "2"});
    EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
    EXPECT_TRUE(waitForLog("执行robotJobStop命令", 15000)) << logSinceLaunch();

    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    stopDaemon();
    expectCellUnchanged();
}

TEST_F(SampleCellDaemon, TheTourJobRunsThroughOnceAndEnds)
{
    launchUntilStarted();
    const pendanttool::Result r = runTour();
    if (HasFailure()) return;
    const std::vector<int> lines = doneLines(r, "TOUR");
    ASSERT_FALSE(lines.empty()) << r.out;
    // Neither the IF branch's MOVJ P002 (line 9) nor the one the jump passes over (line 22)
    // runs; the moves at lines 4 and 5, the ELSEIF branch's move (11) and the label's (24) do.
    for (int skipped : {9, 22}) EXPECT_EQ(std::count(lines.begin(), lines.end(), skipped), 0) << skipped << r.out;
    for (int done : {4, 5, 11, 24}) EXPECT_GE(std::count(lines.begin(), lines.end(), done), 1) << done << r.out;
    EXPECT_EQ(errorMessages(r), std::vector<std::string>{});
    EXPECT_EQ(errorLines(), std::vector<std::string>{});
    stopDaemon();
    expectCellUnchanged();
}

// The tour ends with MOVJ P001: at rest, every drive is within one encoder count of it.
TEST_F(SampleCellDaemon, TheDrivesComeToRestOnTheTourJobsLastTarget)
{
    launchUntilStarted();
    runTour();
    if (HasFailure()) return;
    const pendanttool::Result r = pendant({"pos"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<Json::Value> replies = r.dataOf("0x2a03");
    ASSERT_EQ(replies.size(), 1u) << r.out;
    const Json::Value& pos = replies[0]["pos"];
    const double p001[6] = {0, 10, 20, 0, 30, 0};
    // Degrees of one count: 17-bit encoders behind the gears of the cell's model file.
    const double gear[6] = {80, 90, 80, 45, 50, 30};
    for (Json::ArrayIndex i = 0; i < 6; ++i)
        EXPECT_NEAR(pos[i].asDouble(), p001[i], 360.0 / 131072.0 / gear[i] * 1.0001) << "axis " << i + 1;
    stopDaemon();
}

// The README's jog: axis 1 turns while the deadman is held, the others stay.
TEST_F(SampleCellDaemon, AJogOfAxisOneMovesJointOneOnly)
{
    launchUntilStarted();
    const pendanttool::Result r = pendant({"teach", "servo-on", "pos", "jog", "1", "2", "pos"});
    ASSERT_EQ(r.exitCode, 0) << r.err << logSinceLaunch();
    const std::vector<Json::Value> replies = r.dataOf("0x2a03");
    ASSERT_EQ(replies.size(), 2u) << r.out;
    const Json::Value& before = replies[0]["pos"];
    const Json::Value& after = replies[1]["pos"];
    EXPECT_GT(after[0].asDouble() - before[0].asDouble(), 0.1) << r.out << logSinceLaunch();
    for (Json::ArrayIndex i = 1; i < 6; ++i) EXPECT_NEAR(after[i].asDouble(), before[i].asDouble(), 1e-6) << i;
    EXPECT_EQ(errorMessages(r), std::vector<std::string>{});
    stopDaemon();
}

}  // namespace
