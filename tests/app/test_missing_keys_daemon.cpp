// Core pendant requests that lack a required key, hold a key of the wrong JSON kind or out of
// its range, or whose content their handler cannot read, are answered with the parameter
// error as every other refused request is, and nothing of them is kept.
#include <json/value.h>

#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace daemontest {
namespace {

constexpr int kCommandRefused = 0x63b4;
constexpr int kParameterError = 2;

// A joint move of the stopped robot outside any job, with key set to the JSON text value (the
// key left out when value is empty).
std::string noFileMove(const std::string& key, const std::string& value)
{
    Json::Value move;
    move["robot"] = 1;
    move["type"] = 1;
    move["velocity"] = 10;
    move["vUnit"] = 2;
    move["acc"] = 10;
    move["dec"] = 10;
    move["pl"] = 0;
    move["RobotPos"]["key"] = ('P' << 16) | 1;
    move["RobotPos"]["ctype"] = 'P';
    move["RobotPos"]["data"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 21; ++i) move["RobotPos"]["data"].append(0.0);
    if (value.empty()) {
        move.removeMember(key);
    } else {
        Json::Value v;
        EXPECT_TRUE(Json::Reader().parse(value, v)) << value;
        move[key] = v;
    }
    return compactOf(move);
}

class MissingKeysDaemon : public SampleCellPendantTest {
protected:
    static bool refusal(const Json::Value& m, int code, int state)
    {
        const Json::Value& param = m["param"];
        return m["code"].asInt() == kCommandRefused && param.size() >= 2 && param[0].asInt() == code &&
               param[param.size() - 1].asInt() == state;
    }
    // The request is answered by the parameter error. A code that nothing handles follows it:
    // its report comes behind the request's own on the same road.
    void expectRefused(uint16_t code, const std::string& data)
    {
        constexpr int kNoSuchCode = 0x1234;
        constexpr int kUnknownCode = 3;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, data));
        ASSERT_TRUE(pendant.send(kNoSuchCode, ""));
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark, [&](const Json::Value& m) { return refusal(m, kNoSuchCode, kUnknownCode); }, kWaitMs));
        int refused = 0;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03 && refusal(parse(all[i].data), code, kParameterError)) ++refused;
        EXPECT_EQ(refused, 1) << std::hex << code << " " << data;
    }
};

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
        {0x3001, R"({"robot":1,"type":1.5})", "a no-file instruction whose type is no integer"},
        {0x3001, R"({"robot":1,"type":true})", "a no-file instruction whose type is a bool"},
        {0x50b4, R"({})", "an append-run batch without \"data\""},
        {0x50b4, R"({"data":{"type":"MOVJ"}})", "an append-run batch whose \"data\" is no list"},
        {0x50b4, R"({"data":[1]})", "an append-run batch of no instruction"},
        {0x50b4, R"({"data":[{"type":1,"velocity":"fast"}]})", "an append-run batch with a text for a number"},
        {0x560b, R"({"varType":2})", "a global variable query without \"varName\""},
        {0x560b, R"({"varName":"GI001"})", "a global variable query without \"varType\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectRefused(c.code, c.data);
    }
    // The variable's name and type of every other JSON kind.
    for (const char* value : {"null", "1", "1.5", "9223372036854775808", "-1", "[]", "[\"GI001\"]", "true"}) {
        SCOPED_TRACE(value);
        expectRefused(0x560b, std::string(R"({"varType":2,"varName":)") + value + "}");
        if (std::string(value) != "1" && std::string(value) != "-1")
            expectRefused(0x560b, std::string(R"({"varName":"GI001","varType":)") + value + "}");
    }
    // A request it can read is still taken: the variable's value comes back.
    EXPECT_TRUE(ask(0x560b, R"({"varName":"GI001","varType":2})", 0x560c).isMember("varValue"));
}

TEST_F(MissingKeysDaemon, ANoFileMoveOfAWrongKindOrOutOfRangeIsRefusedAndNotKept)
{
    start();
    if (HasFatalFailure()) return;
    struct Case {
        const char* key;
        std::vector<const char*> values;
    };
    const Case cases[] = {
        {"velocity", {"null", "\"10\"", "[10]", "true", "-1"}},
        {"acc", {"null", "\"10\"", "[10]", "true", "-1"}},
        {"dec", {"null", "\"10\"", "[10]", "true", "-1"}},
        {"pl", {"null", "\"0\"", "[0]", "true", "-1", "9223372036854775808"}},
        {"vUnit", {"6", "-1", "1.5", "true", "\"%\"", "9223372036854775808"}},
        {"RobotPos", {"null", "\"P001\"", "[]"}},
        {"logout", {"\"no\"", "null"}},
    };
    const size_t logFrom = logSinceLaunch().size();
    for (const Case& c : cases) {
        for (const char* value : c.values) {
            const std::string data = noFileMove(c.key, value);
            SCOPED_TRACE(data);
            expectRefused(0x3001, data);
        }
    }
    // What the move's own reader takes: a fraction of a speed or a level, a speed beyond the
    // run's limit (the run caps it), a key left out (read as 0, raised by the run with its
    // warning), the other units.
    const std::vector<std::string> taken = {
        noFileMove("velocity", "1.5"), noFileMove("pl", "1.5"), noFileMove("velocity", "9223372036854775808"),
        noFileMove("velocity", ""),    noFileMove("acc", ""),   noFileMove("vUnit", "0"),
        noFileMove("vUnit", "1"),
    };
    for (const std::string& data : taken) {
        SCOPED_TRACE(data);
        const std::vector<Frame> frames = exchange(0x3001, data);
        for (const Frame& f : frames) EXPECT_NE(f.command, 0x2b03) << f.data;
    }
    // Those reached the robot's list of instructions run without a job, and none of the
    // refused ones did (the log keeps the order the requests came in).
    const int kept = static_cast<int>(taken.size());
    EXPECT_TRUE(waitFor([&] { return occurrencesSince(logFrom, "FileInstruction[1]") >= kept; }, kWaitMs));
    EXPECT_EQ(occurrencesSince(logFrom, "FileInstruction[1]"), kept) << logSinceLaunch();
}

TEST_F(MissingKeysDaemon, AWellFormedNameOfNoVariableStaysSilent)
{
    start();
    if (HasFatalFailure()) return;
    for (const char* name : {"GI000", "PI001", "GX001", "", "G"}) {
        SCOPED_TRACE(name);
        const std::vector<Frame> frames = exchange(0x560b, std::string(R"({"varType":2,"varName":")") + name + "\"}");
        EXPECT_TRUE(frames.empty());
    }
    // A type that names no kind answers without a value.
    const Json::Value reply = ask(0x560b, R"({"varName":"GI001","varType":-1})", 0x560c);
    EXPECT_FALSE(reply.isMember("varValue"));
    EXPECT_EQ(reply["varType"].asInt(), -1);
}

TEST_F(MissingKeysDaemon, TheQueueReportListsAnEmptyQueue)
{
    start();
    if (HasFatalFailure()) return;
    const Json::Value reply = ask(0x2f1b, R"({"robot":1})", 0x2f1c);
    EXPECT_EQ(reply["robot"].asInt(), 1) << reply;
    EXPECT_TRUE(reply["current"].isObject()) << reply;
    ASSERT_TRUE(reply["queue"].isArray()) << reply;
    EXPECT_EQ(reply["queue"].size(), 0u);
}

}  // namespace
}  // namespace daemontest
