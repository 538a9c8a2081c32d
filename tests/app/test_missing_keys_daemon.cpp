// Core pendant requests that lack a required key, or whose content their handler cannot read,
// are answered with the parameter error as every other refused request is.
#include <json/value.h>

#include <string>

#include "sample_cell_daemon.h"

namespace daemontest {
namespace {

constexpr int kCommandRefused = 0x63b4;
constexpr int kParameterError = 2;

class MissingKeysDaemon : public SampleCellPendantTest {};

TEST_F(MissingKeysDaemon, EachIsAnsweredWithTheParameterError)
{
    start();
    if (HasFatalFailure()) return;
    struct Case {
        uint16_t code;
        const char* data;
        const char* what;
    };
    const Case cases[] = {
        {0x3001, R"({"robot":1})", "a no-file instruction without its instruction"},
        {0x3001, R"({"robot":1,"type":"NO_SUCH_INSTRUCTION"})", "a no-file instruction of no known type"},
        {0x50b4, R"({})", "an append-run batch without \"data\""},
        {0x50b4, R"({"data":{"type":"MOVJ"}})", "an append-run batch whose \"data\" is no list"},
        {0x560b, R"({"varType":2})", "a global variable query without \"varName\""},
        {0x560b, R"({"varName":"GI001"})", "a global variable query without \"varType\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.code, c.data));
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, mark,
            [&](const Json::Value& m) {
                const Json::Value& param = m["param"];
                return m["code"].asInt() == kCommandRefused && param[0].asInt() == c.code && param.size() >= 2 &&
                       param[param.size() - 1].asInt() == kParameterError;
            },
            kWaitMs))
            << std::hex << c.code << " " << c.data;
    }
    // A request it can read is still taken: the variable's value comes back.
    EXPECT_TRUE(ask(0x560b, R"({"varName":"GI001","varType":2})", 0x560c).isMember("varValue"));
}

}  // namespace
}  // namespace daemontest
