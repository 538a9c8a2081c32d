// Values of an ARCBUILTIN the pendant inserts or replaces: the line keeps every value it is
// given, none at all included, and writes each so that it reads back as it was; a value that
// is no list of numbers is answered as a parameter error and leaves the job file as it was.
#include <json/value.h>

#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::StartedPendantTest;
using pendanttest::Frame;

class JobEditValuesDaemon : public StartedPendantTest {
protected:
    // The codes of the refusals of this request (0x63b4 naming it), waited for through the
    // main-program query answered after it.
    std::vector<int> refusals(uint16_t code, const std::string& data)
    {
        std::vector<int> out;
        for (const Frame& f : pendant.sendThenQuery(code, data, 0x3118, R"({"robot":1})", 0x3119,
                                                    [](const Json::Value&) { return true; })) {
            if (f.command != 0x2b03) continue;
            const Json::Value m = parse(f.data);
            if (m["code"].asInt() == 0x63b4 && m["param"][0].asInt() == code) out.push_back(m["code"].asInt());
        }
        return out;
    }
    std::string job() { return testsupport::readFile(path("job/R1/V.JBR")); }
};

TEST_F(JobEditValuesDaemon, AnArcBuiltinFromThePendantKeepsEveryValueItIsGiven)
{
    EXPECT_TRUE(refusals(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"V"})").empty());
    std::string forty;
    std::string fortyLine = "ARCBUILTIN ID = 4";
    for (int i = 1; i <= 40; ++i) {
        forty += (i > 1 ? "," : "") + std::to_string(i);
        fortyLine += " " + std::to_string(i);
    }
    struct Case {
        uint16_t code;  // insert or replace of line 1
        std::string value;  // the "Value" member, or nothing
        std::string line;  // the line the job then holds; empty: refused
    };
    const Case cases[] = {
        {0x3121, R"(,"Value":[7])", "ARCBUILTIN ID = 4 7"},
        {0x3122, R"(,"Value":[65535,-100,0.5,3,4])", "ARCBUILTIN ID = 4 65535 -100 0.5 3 4"},
        // No value: the run takes 0.
        {0x3121, R"(,"Value":[])", "ARCBUILTIN ID = 4"},
        {0x3122, "", "ARCBUILTIN ID = 4"},
        // More than a job line reads back: all are written, the run takes the first.
        {0x3122, R"(,"Value":[1,2,3,4,5,6])", "ARCBUILTIN ID = 4 1 2 3 4 5 6"},
        {0x3121, R"(,"Value":[)" + forty + "]", fortyLine},
        // Values written in full, so that they read back as they were given.
        {0x3122, R"(,"Value":[2147483647,-2147483648])", "ARCBUILTIN ID = 4 2147483647 -2147483648"},
        {0x3122, R"(,"Value":[2147483648,-2147483649])", "ARCBUILTIN ID = 4 2147483648.0 -2147483649.0"},
        {0x3122, R"(,"Value":[1234567,0.00001234,1234567.5])", "ARCBUILTIN ID = 4 1234567 0.00001234 1234567.5"},
        // No list of numbers.
        {0x3121, R"(,"Value":7)", ""},
        {0x3121, R"(,"Value":["7"])", ""},
        {0x3122, R"(,"Value":[1,null])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.value.substr(0, 40));
        const std::string before = job();
        const size_t logMark = logSinceLaunch().size();
        const std::string request =
            R"({"robot":1,"pos":1,"paraFlag":2,"time":"T1","cmd":{"type":168,"logout":false,"ID":4)" + c.value + "}}";
        const std::vector<int> got = refusals(c.code, request);
        if (!c.line.empty()) {
            EXPECT_TRUE(got.empty());
            // Each insert or replace is of line 1.
            EXPECT_NE(job().find("\nNOP\n" + c.line + "\n"), std::string::npos) << job();
        } else {
            EXPECT_EQ(got, std::vector<int>{0x63b4});
            EXPECT_EQ(job(), before);
            EXPECT_TRUE(daemontest::waitFor([&] { return occurrencesSince(logMark, "作业指令被拒绝:") == 1; }, kWaitMs))
                << logSinceLaunch().substr(logMark);
        }
    }
}

// A job file's values beyond six digits are saved again as they stood when the job is edited.
TEST_F(JobEditValuesDaemon, AJobLinesLargeValuesAreSavedAgainUnchanged)
{
    // A job the editor made is the pattern of one it has not opened yet.
    EXPECT_TRUE(refusals(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"V"})").empty());
    std::string text = job();
    const size_t name = text.find("//NAME V\n");
    const size_t end = text.find("\nEND\n");
    ASSERT_NE(name, std::string::npos) << text;
    ASSERT_NE(end, std::string::npos) << text;
    text.insert(end, "\nARCBUILTIN ID = 2 1234567 2147483647 0.00001234\nTIMER T = 1234567");
    text.replace(name, 9, "//NAME L\n");
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/L.JBR"), text));
    EXPECT_TRUE(refusals(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"L"})").empty());
    // Any change saves the whole job.
    EXPECT_TRUE(
        refusals(0x3121, R"({"robot":1,"pos":1,"time":"T2","cmd":{"type":168,"logout":false,"ID":1}})").empty());
    const std::string saved = testsupport::readFile(path("job/R1/L.JBR"));
    EXPECT_NE(saved.find("\nARCBUILTIN ID = 1\nARCBUILTIN ID = 2 1234567 2147483647 0.00001234\nTIMER T = 1234567\n"),
              std::string::npos)
        << saved;
}

}  // namespace
