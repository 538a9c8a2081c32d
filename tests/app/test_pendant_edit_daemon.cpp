// tools/pendant.py against the sample cell's daemon: a taught job is replaced only when asked
// for in so many words, an existing job is opened and changed where the operator says, and a
// move to a point never recorded is refused.
#include <string>
#include <vector>

#include "daemon_fixture.h"
#include "pendant_tool.h"
#include "sample_cell.h"

namespace pendantedittest {
namespace {

using daemontest::DaemonTest;

// The lines of a job file from NOP to END.
std::vector<std::string> instructionLines(const std::string& job)
{
    std::vector<std::string> lines;
    bool in = false;
    size_t start = 0;
    while (start < job.size()) {
        const size_t end = job.find('\n', start);
        const std::string line = job.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line == "NOP") in = true;
        if (in) lines.push_back(line);
        if (line == "END") break;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The text of point line P<n> ("P002 = ..."), empty when the job has none.
std::string pointLine(const std::string& job, const std::string& point)
{
    const size_t at = job.find("\n" + point + " = ");
    return at == std::string::npos ? std::string() : job.substr(at + 1, job.find('\n', at + 1) - at - 1);
}

class PendantEditDaemon : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(samplecell::seed(m_root));
        launchUntilStarted();
    }
    pendanttool::Result pendant(const std::vector<std::string>& actions)
    {
        std::vector<std::string> args{"--timeout", "15", "--connect-timeout", "30"};
        args.insert(args.end(), actions.begin(), actions.end());
        return pendanttool::run(args, 120000);
    }
    std::string job(const std::string& name) { return testsupport::readFile(path("job/R1/" + name + ".JBR")); }
    void expectOneLineFailure(const pendanttool::Result& r, const std::string& says)
    {
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
        EXPECT_EQ(daemontest::occurrences(r.err, "\n"), 1) << r.err;
        EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
    }
};

TEST_F(PendantEditDaemon, NewRefusesATaughtJobAndReplaceEmptiesItOnlyWhenAskedFor)
{
    const std::string demo = job("DEMO");
    ASSERT_NE(demo.find("\nMOVJ P001 "), std::string::npos) << demo;

    const pendanttool::Result refused = pendant({"teach", "servo-on", "new", "DEMO"});
    expectOneLineFailure(refused, "job DEMO exists");
    EXPECT_EQ(job("DEMO"), demo) << "the taught job stays byte for byte";

    const pendanttool::Result replaced = pendant({"replace", "DEMO"});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err << replaced.out;
    EXPECT_EQ(instructionLines(job("DEMO")), (std::vector<std::string>{"NOP", "END"})) << job("DEMO");
    EXPECT_EQ(pointLine(job("DEMO"), "P001"), "") << job("DEMO");

    // A name robot 1 has no job of is created as before.
    const pendanttool::Result created = pendant({"new", "FRESH"});
    ASSERT_EQ(created.exitCode, 0) << created.err << created.out;
    EXPECT_EQ(instructionLines(job("FRESH")), (std::vector<std::string>{"NOP", "END"}));
    stopDaemon();
}

TEST_F(PendantEditDaemon, AnOpenedJobGetsItsPointReRecordedAndTheMovesAfterItsLastLine)
{
    const std::string before = job("DEMO");
    const std::vector<std::string> lines = instructionLines(before);
    ASSERT_GE(lines.size(), 3u) << before;

    const pendanttool::Result r = pendant({"teach", "servo-on", "jog", "1", "1", "open", "DEMO", "point", "2", "movj",
                                           "2", "movl", "1", "50", "servo-off"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const std::string after = job("DEMO");
    // P002 holds the pose after the jog; P001 and P003 stay as taught.
    EXPECT_NE(pointLine(after, "P002"), pointLine(before, "P002")) << after;
    EXPECT_EQ(pointLine(after, "P001"), pointLine(before, "P001")) << after;
    EXPECT_EQ(pointLine(after, "P003"), pointLine(before, "P003")) << after;
    // The job's lines stay, the two moves follow its last one.
    std::vector<std::string> expected(lines.begin(), lines.end() - 1);
    const std::vector<std::string> now = instructionLines(after);
    ASSERT_EQ(now.size(), lines.size() + 2) << after;
    EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + static_cast<long>(expected.size())), expected)
        << after;
    EXPECT_EQ(now[now.size() - 3].rfind("MOVJ P002 VJ = 20 % ", 0), 0u) << after;
    EXPECT_EQ(now[now.size() - 2].rfind("MOVL P001 V = 50 mm/s ", 0), 0u) << after;
    EXPECT_EQ(now.back(), "END");
    stopDaemon();
}

TEST_F(PendantEditDaemon, MovesToPointsNeverRecordedAndJobsThatAreNotThereAreRefused)
{
    const std::string demo = job("DEMO");
    struct Case {
        const char* what;
        std::vector<std::string> actions;
        const char* says;
    };
    const Case cases[] = {
        {"movj of a point the new job never recorded", {"new", "TYPO", "movj", "5"}, "P005 is not recorded"},
        {"movl of a point the opened job does not hold", {"open", "DEMO", "movl", "9"}, "P009 is not recorded"},
        {"open of a job robot 1 does not have", {"open", "NOSUCHJOB"}, "no job NOSUCHJOB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectOneLineFailure(pendant(c.actions), c.says);
    }
    EXPECT_EQ(instructionLines(job("TYPO")), (std::vector<std::string>{"NOP", "END"})) << job("TYPO");
    EXPECT_EQ(pointLine(job("TYPO"), "P005"), "") << job("TYPO");
    EXPECT_EQ(job("DEMO"), demo);
    EXPECT_FALSE(daemontest::exists(path("job/R1/NOSUCHJOB.JBR")));

    // A point recorded in the same call is taken.
    const pendanttool::Result r = pendant({"teach", "servo-on", "new", "TAUGHT", "point", "5", "movj", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(job("TAUGHT").find("\nMOVJ P005 VJ = 20 % "), std::string::npos) << job("TAUGHT");
    stopDaemon();
}

// A job the controller's list leaves out (its name begins with a digit) is neither emptied nor
// taken for a new one; a name no file can have is told as too long by the client, and by the
// controller as a bad parameter rather than a full disk.
TEST_F(PendantEditDaemon, JobsTheListLeavesOutAreNeverEmptiedAndTooLongNamesAreToldSo)
{
    const std::string taught = job("DEMO");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/1JOB.JBR"), taught));
    const std::string tooLong(300, 'A');
    struct Case {
        std::vector<std::string> actions;
        const char* says;
    };
    const Case cases[] = {
        {{"teach", "servo-on", "new", "1JOB"}, "job name 1JOB begins with '1'"},
        {{"teach", "servo-on", "replace", "1JOB"}, "job name 1JOB begins with '1'"},
        {{"open", "1JOB"}, "job name 1JOB begins with '1'"},
        {{"new", "9NEW"}, "job name 9NEW begins with '9'"},
        {{"new", tooLong}, "job name too long: 300 bytes, at most 251"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.actions[c.actions.size() - 2] + " " + c.actions.back().substr(0, 12));
        expectOneLineFailure(pendant(c.actions), c.says);
        EXPECT_EQ(job("1JOB"), taught) << "the job stays byte for byte";
    }
    EXPECT_FALSE(daemontest::exists(path("job/R1/9NEW.JBR")));

    const auto create = [](const std::string& name) {
        return std::vector<std::string>{
            "raw", "0x3113",
            R"({"robot":1,"time":"2026.01.01 00:00:00","suffixname":".JBR","jobName":")" + name + "\"}"};
    };
    const pendanttool::Result refused = pendant(create(tooLong));
    expectOneLineFailure(refused, "the controller refused 0x3113");
    for (const Json::Value& m : refused.dataOf("0x2b03")) EXPECT_NE(m["code"].asInt(), 0x3008) << refused.out;
    // The longest name a file can have is created and saved.
    const std::string longest(251, 'L');
    const pendanttool::Result created = pendant({"new", longest});
    ASSERT_EQ(created.exitCode, 0) << created.err << created.out;
    EXPECT_TRUE(created.dataOf("0x2b03").empty()) << created.out;
    EXPECT_EQ(instructionLines(job(longest)), (std::vector<std::string>{"NOP", "END"}));
    stopDaemon();
}

}  // namespace
}  // namespace pendantedittest
