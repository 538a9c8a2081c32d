// Jobs whose lines the reader refuses, started from the pendant on the sample cell: the
// operator's message keeps its code and text and carries the refused file line, the log
// names that line and its text, and the reader's report on standard error gives the parser's
// line counter and the token it could not take, once for each open.
#include <json/value.h>

#include <algorithm>
#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::servoStatus;

constexpr int kJobOpenFailed = 0x3002;

class JobLineErrorDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Run mode and servo on, waited for: a refused open turns the servo off again.
    void servoOnInRunMode()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, servoStatus(1), kWaitMs)) << logSinceLaunch();
    }
};

TEST_F(JobLineErrorDaemon, AStartedJobWithARefusedLineNamesTheLineToTheOperatorAndInTheLog)
{
    start();
    if (HasFatalFailure()) return;
    const struct {
        const char* name;
        const char* line;
        const char* token;  // the token the parser could not take
        bool variable;  // the line stands in the variable section, else among the instructions
    } cases[] = {
        {"XOR", "LOGICAL_OP GB010 = GB011 XOR GB012", "X", false},
        {"HALF", "TIMER T = .5", ".", false},
        {"FLOAT", "FLOATV D001 = 5", "5", true},
        {"MODE", "MODE", "MODE", false},
        {"DOUT", "DOUT OT#(3) 2.5", "2.5", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = daemontest::jobWithoutPositions(
            c.name,
            std::string("TIMER T = 0.1\n") + (c.variable ? "" : std::string(c.line) + "\n") + "TIMER T = 0.1\n");
        if (c.variable) file.insert(file.find("//INSTRUCTION\n"), std::string(c.line) + "\n");
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + c.name + ".JBR"), file));
        const size_t at = file.find(std::string("\n") + c.line + "\n");
        ASSERT_NE(at, std::string::npos) << file;
        const int line = static_cast<int>(std::count(file.begin(), file.begin() + static_cast<long>(at) + 1, '\n')) + 1;

        servoOnInRunMode();
        if (HasFatalFailure()) return;
        const size_t outMark = outputSinceLaunch().size();
        const size_t mark = startJob(c.name);
        Json::Value message;
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& v) {
                message = v;
                return v["code"].asInt() == kJobOpenFailed;
            },
            kWaitMs))
            << logSinceLaunch();
        EXPECT_EQ(message["robot"].asInt(), 1);
        EXPECT_EQ(message["data"].asString(), std::string("机器人1作业文件<") + c.name + ">打开失败");
        EXPECT_EQ(message["param"], parse("[" + std::to_string(line) + "]")) << daemontest::compact(message);
        EXPECT_TRUE(waitForLog(std::string(c.name) + ".JBR, line " + std::to_string(line) + ": syntax error: " + c.line,
                               kWaitMs))
            << logSinceLaunch();
        EXPECT_TRUE(waitForLog(std::string("作业文件<") + c.name + ">打开失败(" + c.name + "), line " +
                                   std::to_string(line) + ": " + c.line,
                               kWaitMs))
            << logSinceLaunch();
        // The counter stands at the line feeds before the token: the line counted from 0. The
        // report is written before the operator's message is sent.
        const std::string report =
            "[KVLTP]Parse error:syntax error at line no: " + std::to_string(line - 1) + "\ntext : " + c.token + "\n";
        const std::string output = outputSinceLaunch().substr(outMark);
        EXPECT_EQ(daemontest::occurrences(output, report), 1) << report << output;
        EXPECT_EQ(daemontest::occurrences(output, "Parse error"), 1) << output;
    }
    // The line's own text is the log's and the operator's, not the console's (which names the
    // token only).
    const std::string console = outputSinceLaunch();
    for (const auto& c : cases) {
        if (std::string(c.line) == c.token) continue;
        EXPECT_EQ(console.find(c.line), std::string::npos) << c.line;
    }
}

}  // namespace
