// Values of an ARCBUILTIN the pendant inserts or replaces: the line keeps one to five values
// its custom function can take; anything else is answered as a parameter error for the
// request and leaves the job file as it was.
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

TEST_F(JobEditValuesDaemon, AnArcBuiltinLineKeepsOneToFiveValuesItsFunctionCanTake)
{
    EXPECT_TRUE(refusals(0x3113, R"({"robot":1,"time":"T0","suffixname":".JBR","jobName":"V"})").empty());
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += (i > 1 ? "," : "") + std::to_string(i);
    struct Case {
        uint16_t code;  // insert or replace of line 1
        std::string values;
        const char* line;  // the line the job then holds; null: refused
    };
    const Case cases[] = {
        {0x3121, "[7]", "ARCBUILTIN ID = 4 7"},
        {0x3122, "[65535,-100,0.5,3,4]", "ARCBUILTIN ID = 4 65535 -100 0.5 3 4"},
        {0x3121, "[]", nullptr},
        {0x3122, "[]", nullptr},
        {0x3121, "[" + forty + "]", nullptr},
        {0x3121, "[1e300]", nullptr},
        {0x3122, "[1,2,-1e300]", nullptr},
        {0x3121, "[2147483648]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.values.substr(0, 40));
        const std::string before = job();
        const size_t logMark = logSinceLaunch().size();
        const std::string request = R"({"robot":1,"pos":1,"paraFlag":2,"time":"T1","cmd":{"type":168,"logout":false,)"
                                    R"("ID":4,"Value":)" +
                                    c.values + "}}";
        const std::vector<int> got = refusals(c.code, request);
        if (c.line != nullptr) {
            EXPECT_TRUE(got.empty());
            EXPECT_NE(job().find(std::string("\nNOP\n") + c.line + "\nEND\n"), std::string::npos) << job();
        } else {
            EXPECT_EQ(got, std::vector<int>{0x63b4});
            EXPECT_EQ(job(), before);
            EXPECT_TRUE(daemontest::waitFor([&] { return occurrencesSince(logMark, "作业指令被拒绝:") == 1; }, kWaitMs))
                << logSinceLaunch().substr(logMark);
        }
    }
}

}  // namespace
