/*
 * Checks how the dispatcher takes in a request, finds its handler and answers when something is
 * wrong. The first tests call the process-wide Dispatcher directly with hand-built nodes; the
 * later ones go through the channel, so refusals are checked as the frames a pendant receives.
 * Handlers come from the dispatcher's own groups, from user command slots and from the craft
 * table. These registrations outlive a single test, which is why tests free the user slots they
 * fill and the craft fixture empties its table before and after.
 */
#include "dispatcher/cmd_parsing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "pendant/cmd_list.h"
#include "robot/craft_commands.h"

using namespace dsptest;

namespace {

// Builds a node as the channel would hand it over. The extra byte is not set, so length alone
// tells where the text ends.
CmdNode node(int command, const std::string& data)
{
    CmdNode n;
    n.command = command;
    n.length = static_cast<int>(data.size());
    n.data.reset(new char[data.size() + 1]);
    std::memcpy(n.data.get(), data.data(), data.size());
    return n;
}

// The lengths 1022 and 1023 sit on both sides of the limit. The final case of 10 bytes follows one
// of 5000 and must return to the fixed area, which last held 1022 characters: a missing terminator
// would show as extra text.
TEST(DispatcherPayload, FixedAreaHoldsUpTo1022BytesAndLongerPayloadsGoToTheHeap)
{
    Dispatcher& d = Dispatcher::get();
    const struct {
        size_t length;
        bool heap;
    } cases[] = {{0, false}, {1022, false}, {1023, true}, {5000, true}, {10, false}};
    for (const auto& c : cases) {
        const std::string data(c.length, 'x');
        d.dispatch(node(0x1234, data));
        EXPECT_EQ(d.payloadOnHeap(), c.heap) << c.length;
        EXPECT_EQ(d.payloadLength(), static_cast<int>(c.length));
        EXPECT_EQ(std::string(d.payload()), data);
        // The code has no handler, so the payload is checked exactly as it was stored, with
        // nothing having worked on it.
        EXPECT_EQ(d.parseState, PARSE_UNKNOWN_COMMAND);
    }
}

// Dispatcher is one object for all requests, so a member left in replyJson would otherwise leak
// into the next answer.
TEST(DispatcherPayload, StateOfAPreviousRequestIsGoneAtTheNext)
{
    Dispatcher& d = Dispatcher::get();
    d.dispatch(node(0x2e05, ""));
    d.replyJson["left"] = 1;
    d.dispatch(node(0x2002, "{\"robot\":1}"));
    EXPECT_FALSE(d.replyJson.isMember("left"));
    EXPECT_EQ(d.requestJson["robot"].asInt(), 1);
}

TEST_F(DispatcherTest, UnknownCodeGivesOneRefusalMessageAndNoReply)
{
    const std::vector<Frame> frames = exchange({0x1234, "{}"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0x2b03);
    const Json::Value m = parse(frames[0].data);
    EXPECT_EQ(m["data"].asString(), "Command [0x1234]do not exist");
    // 4660 is 0x1234 in decimal, followed by the state number for an unknown command.
    EXPECT_EQ(m["param"], parse("[4660,3]"));
    EXPECT_EQ(m["kind"].asInt(), 2);
    EXPECT_EQ(m["robot"].asInt(), 0);
}

// state is the second kind of evidence beside the text: 1 for a format error and 2 for a parameter
// error, sent as the last entry of param.
struct RefusalCase {
    const char* data;
    const char* text;
    int state;
};

// Several numbers would name an existing robot if they were narrowed carelessly: 1.5 truncates to
// 1, and 4294967297 is 2^32 + 1, whose low 32 bits are 1. An array at the top level is valid JSON
// but still a format error, since an object is needed.
TEST_F(DispatcherTest, BadRequestsAreRefusedWithTheirStateAndNothingIsDone)
{
    // 0x2311 presses the deadman of the named robot; robot 1 and 2 exist.
    const RefusalCase cases[] = {
        {"{\"robot\":0}", "Param error", 2},
        {"{\"robot\":3}", "Param error", 2},
        {"{\"robot\":-1}", "Param error", 2},
        {"{}", "Param error", 2},
        {"{\"robot\":\"1\"}", "Param error", 2},
        {"{\"robot\":1.5}", "Param error", 2},
        {"{\"robot\":1e12}", "Param error", 2},
        {"{\"robot\":[1]}", "Param error", 2},
        {"{\"robot\":null}", "Param error", 2},
        {"{\"robot\":4294967297}", "Param error", 2},
        // Beyond 32 bits, beyond 63 and beyond 64 (read as a real): refused, never thrown.
        {"{\"robot\":2147483648}", "Param error", 2},
        {"{\"robot\":1099511627776}", "Param error", 2},
        {"{\"robot\":9223372036854775808}", "Param error", 2},
        {"{\"robot\":-9223372036854775809}", "Param error", 2},
        {"{\"robot\":18446744073709551616}", "Param error", 2},
        {"{\"robot\":1e300}", "Param error", 2},
        {"not json", "Format error", 1},
        {"[1]", "Format error", 1},
        {"", "Format error", 1},
        {"{\"robot\":1", "Format error", 1},
    };
    for (const RefusalCase& c : cases) {
        const std::vector<Frame> frames = exchange({0x2311, c.data});
        ASSERT_EQ(frames.size(), 1u) << c.data;
        const Json::Value m = parse(frames[0].data);
        EXPECT_EQ(m["data"].asString(), std::string("Command [0x2311]") + c.text) << c.data;
        // 8977 is 0x2311. A parameter error lists the code twice before the state, a format error
        // only once.
        const Json::Value expected = c.state == 2 ? parse("[8977,8977,2]") : parse("[8977,1]");
        EXPECT_EQ(m["param"], expected) << c.data;
    }
    // Checked once after the loop, so it covers all the cases: none of them reached the robot
    // table.
    EXPECT_TRUE(robots.callsCopy().empty());
    // The dispatcher still serves.
    EXPECT_TRUE(exchange({0x2311, "{\"robot\":2}"}).empty());
    EXPECT_EQ(robots.callsCopy(), (std::vector<std::string>{"manBeg(2)"}));
}

// 2^63 is one more than a signed 64-bit integer can hold, so JsonCpp throws from the conversion.
void throwsJsonError(Dispatcher&) { (void)Json::Value(Json::UInt64{1} << 63).asInt64(); }
void throwsRuntimeError(Dispatcher&) { throw std::runtime_error("handler failed"); }
// An int is not a std::exception, so catching that type alone would let this one through.
void throwsUserCommand(const std::string&) { throw 42; }

// Three kinds of exception and two kinds of registration must end in the same refusal. The request
// after the loop shows that the dispatcher still runs.
TEST_F(DispatcherTest, AHandlerThatThrowsIsRefusedAsAParameterErrorAndTheDispatcherGoesOn)
{
    Dispatcher& d = Dispatcher::get();
    d.addHandler(0x1ff0, throwsJsonError);
    d.addHandler(0x1ff1, throwsRuntimeError);
    ASSERT_EQ(registerUserCommand(0x920a, throwsUserCommand), 0);
    for (const int code : {0x1ff0, 0x1ff1, 0x920a}) {
        const std::vector<Frame> frames = exchange({code, "{}"});
        ASSERT_EQ(frames.size(), 1u) << code;
        const Json::Value m = parse(frames[0].data);
        char text[40];
        std::snprintf(text, sizeof text, "Command [0x%04X]Param error", code);
        EXPECT_EQ(m["data"].asString(), text);
        Json::Value expected(Json::arrayValue);
        for (const int p : {code, code, 2}) expected.append(p);
        EXPECT_EQ(m["param"], expected);
    }
    // A null handler frees the slot, which would otherwise keep the throwing function after this
    // test.
    EXPECT_EQ(registerUserCommand(0x920a, nullptr), 0);
    EXPECT_TRUE(exchange({0x2311, "{\"robot\":2}"}).empty());
    EXPECT_EQ(robots.callsCopy(), (std::vector<std::string>{"manBeg(2)"}));
}

std::string g_userPayload;
int g_userCalls = 0;
// Stores the payload as it arrived and counts the calls, so a test can tell a silent slot from a
// handler that ran without replying.
void userHandler(const std::string& payload)
{
    g_userPayload = payload;
    ++g_userCalls;
}

// The two refused codes lie on either side of the slots in use: 0x91FF below them and 0x920F
// above. An empty slot is known but has nothing to run, so unlike an unknown code it causes no
// refusal.
TEST_F(DispatcherTest, UserCommandsRunTheirRegisteredHandlerAndEmptySlotsStaySilent)
{
    EXPECT_EQ(registerUserCommand(0x91FF, userHandler), -101);
    EXPECT_EQ(registerUserCommand(0x920F, userHandler), -101);
    EXPECT_TRUE(exchange({0x9203, "{\"a\":1}"}).empty());
    EXPECT_EQ(g_userCalls, 0);
    ASSERT_EQ(registerUserCommand(0x9203, userHandler), 0);
    EXPECT_TRUE(exchange({0x9203, "not parsed"}).empty());
    EXPECT_EQ(g_userCalls, 1);
    // Text that is no JSON arrives unchanged: user commands get the raw payload, without the
    // format check the dispatcher's own commands apply.
    EXPECT_EQ(g_userPayload, "not parsed");
    EXPECT_EQ(registerUserCommand(0x9203, nullptr), 0);
}

TEST_F(DispatcherTest, RepliesToQueriesComeBackAsCompactJson)
{
    const std::vector<Frame> frames = exchange({0x2e05, ""});
    ASSERT_EQ(frames.size(), 1u);
    // The reply code is the request code plus one.
    EXPECT_EQ(frames[0].command, 0x2e06);
    // The sum is the robot count the fixture put into ControllerState; the newline at the end is
    // part of the frame's text.
    EXPECT_EQ(frames[0].data, "{\"sum\":2}\n");
}

// A craft's handler of one code that does what the case asks.
class FakeCraftCommand : public ICraftCommand {
public:
    enum Mode { REPLY, FORMAT, PARAM, THROW, MESSAGE };
    CraftCommandResult handle(ICraftRequest& request) override
    {
        // Counted before anything can return or throw, so failing requests are included in the
        // total.
        ++calls;
        const Json::Value* json = request.json();
        switch (mode) {
        case REPLY:
            // The null pointer stands for a payload that could not be parsed. The handler is still
            // called in that case and has to report the error itself.
            if (json == nullptr) return CraftCommandResult::FORMAT_ERROR;
            request.reply(request.code() + 1, *json);
            return CraftCommandResult::OK;
        case FORMAT: return CraftCommandResult::FORMAT_ERROR;
        case PARAM: return CraftCommandResult::PARAM_ERROR;
        case THROW: throw std::runtime_error("craft failed");
        case MESSAGE: request.sendMsg(MSG_JOB_RUNNING, 1); return CraftCommandResult::OK;
        }
        return CraftCommandResult::OK;
    }
    Mode mode = REPLY;
    int calls = 0;
};

// The craft table is the process's: each test leaves it empty.
class CraftCommandTest : public DispatcherTest {
protected:
    void SetUp() override
    {
        // Emptied before the base fixture starts the channel, so no request can meet a
        // registration left by another test.
        CraftCommands::get().clear();
        DispatcherTest::SetUp();
    }
    void TearDown() override
    {
        DispatcherTest::TearDown();
        CraftCommands::get().clear();
    }
};

// One craft object goes through a reply, four refusals and a message of its own. The refusals must
// look the same as those of built-in commands; 18696 in the expected params is 0x4908.
TEST_F(CraftCommandTest, ACraftsCodeReachesItsHandlerAndItsRefusalsAreAnsweredAsTheDispatchersOwn)
{
    FakeCraftCommand craft;
    ASSERT_TRUE(CraftCommands::get().add(0x4908, "fakeCraft", &craft));

    std::vector<Frame> frames = exchange({0x4908, R"({"robot":2})"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0x4909);
    EXPECT_EQ(frames[0].data, "{\"robot\":2}\n");

    const struct {
        FakeCraftCommand::Mode mode;
        const char* data;
        const char* text;
        const char* param;
    } refusals[] = {
        {FakeCraftCommand::REPLY, "not json", "Format error", "[18696,1]"},
        {FakeCraftCommand::FORMAT, "{}", "Format error", "[18696,1]"},
        {FakeCraftCommand::PARAM, R"({"robot":5})", "Param error", "[18696,18696,2]"},
        {FakeCraftCommand::THROW, "{}", "Param error", "[18696,18696,2]"},
    };
    for (const auto& c : refusals) {
        craft.mode = c.mode;
        frames = exchange({0x4908, c.data});
        ASSERT_EQ(frames.size(), 1u) << c.data;
        const Json::Value m = parse(frames[0].data);
        EXPECT_EQ(m["code"].asInt(), MSG_COMMAND_REFUSED);
        EXPECT_EQ(m["data"].asString(), std::string("Command [0x4908]") + c.text) << c.mode;
        EXPECT_EQ(m["param"], parse(c.param)) << c.mode;
    }

    craft.mode = FakeCraftCommand::MESSAGE;
    frames = exchange({0x4908, "{}"});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(parse(frames[0].data)["code"].asInt(), MSG_JOB_RUNNING);
    // One reply, four refusals and one message make six calls, which also shows that the
    // unparsable payload reached the handler.
    EXPECT_EQ(craft.calls, 6);

    // Another code of the same craft group that no craft registered, and the table emptied:
    // refused as unknown, the same frame as before any craft.
    const std::vector<Frame> unknown = exchange({0x1234, "{}"});
    for (const int code : {0x4905, 0x4908}) {
        // The first code was never registered and the second is removed here, so both ways of
        // being unknown are covered.
        if (code == 0x4908) CraftCommands::get().clear();
        frames = exchange({code, "{}"});
        ASSERT_EQ(frames.size(), 1u) << code;
        const Json::Value m = parse(frames[0].data);
        char text[40];
        std::snprintf(text, sizeof text, "Command [0x%04X]do not exist", code);
        EXPECT_EQ(m["data"].asString(), text);
        EXPECT_EQ(m["param"], parse("[" + std::to_string(code) + ",3]"));
        ASSERT_EQ(unknown.size(), 1u);
        // Starts from a true unknown-command message and swaps only the two fields that depend on
        // the code, so the rest, such as kind and robot, must match exactly.
        Json::Value same = parse(unknown[0].data);
        same["data"] = text;
        same["param"] = m["param"];
        EXPECT_EQ(m, same) << code;
    }
    EXPECT_EQ(craft.calls, 6);
}

// The table itself refuses duplicates, zero, codes beyond 16 bits and null handlers. It does not
// know the dispatcher's own codes, so those are accepted first and withdrawn by a separate check.
TEST_F(CraftCommandTest, RegistrationsThatAreNoNewCodeAreRefused)
{
    FakeCraftCommand craft;
    CraftCommands& table = CraftCommands::get();
    ASSERT_TRUE(table.add(0x4908, "fakeCraft", &craft));
    EXPECT_FALSE(table.add(0x4908, "otherCraft", &craft));
    EXPECT_FALSE(table.add(0, "fakeCraft", &craft));
    EXPECT_FALSE(table.add(0x10000, "fakeCraft", &craft));
    EXPECT_FALSE(table.add(0x4907, "fakeCraft", nullptr));
    const char* owner = nullptr;
    // The failed second registration must leave both the handler and the first owner name in
    // place.
    EXPECT_EQ(table.find(0x4908, &owner), &craft);
    EXPECT_STREQ(owner, "fakeCraft");

    // Codes of the dispatcher's own (a group's, a user command's), registered after its
    // construction (whose check would withdraw them): it keeps answering them itself, and its
    // check withdraws the registrations.
    (void)Dispatcher::get();
    ASSERT_TRUE(table.add(0x2e05, "fakeCraft", &craft));
    ASSERT_TRUE(table.add(0x9201, "fakeCraft", &craft));
    const std::vector<Frame> frames = exchange({0x2e05, ""});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].command, 0x2e06);
    // 0x9201 is a user command slot with no handler, so it stays silent and does not fall through
    // to the craft.
    EXPECT_TRUE(exchange({0x9201, "{}"}).empty());
    EXPECT_EQ(craft.calls, 0);
    // Returns how many registrations were withdrawn. The second call further down gives 0, and
    // 0x4908 survives because it is not one of the dispatcher's codes.
    EXPECT_EQ(Dispatcher::get().refuseCraftCoreCodes(), 2);
    EXPECT_EQ(table.find(0x2e05), nullptr);
    EXPECT_EQ(table.find(0x9201), nullptr);
    EXPECT_EQ(table.find(0x4908), &craft);
    EXPECT_EQ(Dispatcher::get().refuseCraftCoreCodes(), 0);
}

using InjectedTest = pendanttest::CommandChannelTestT<FakeDispatch>;

// No client connects, so there are no frames to wait for; the recorded call is polled with a time
// limit instead.
TEST_F(InjectedTest, InjectedCommandsRunWithoutAPendant)
{
    robots.addRobots(1);
    startChannel(cmdParsing);
    // 11 is the length of the text in bytes, without its terminator.
    netPushRecvCmd(0x2311, 11, "{\"robot\":1}", false);
    EXPECT_TRUE(pendanttest::waitUntil([&] { return robots.called("manBeg(1)"); }, 5000));
}

}  // namespace

namespace {

using WatchdogTest = pendanttest::CommandChannelTestT<FakeDispatch>;

// Ten rounds with pauses of 300 ms last about 3000 ms, twice the 1500 given to startChannel, so
// the link could not survive on the initial connection alone.
TEST_F(WatchdogTest, EveryRequestKeepsTheLinkAliveAndSilenceEndsIt)
{
    robots.addRobots(1);
    ControllerState::get().m_teachState = 2;  // a break then leaves the robots alone
    startChannel(
        [](CmdNode* node) {
            if (node->command != CMD_PENDANT_CONNECTED) cmdParsing(node);
        },
        1500);
    PendantClient client;
    connect(client);
    // Requests every 300 ms for well over the time-out keep the link.
    for (int i = 0; i < 10; ++i) {
        // The reply is read in each round, so the link is known to be in use and not merely still
        // marked as connected.
        ASSERT_TRUE(client.sendFrame(0x2e05, ""));
        const Frame reply = client.readFrame();
        ASSERT_TRUE(reply.ok) << i;
        EXPECT_EQ(reply.command, 0x2e06);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(ControllerState::get().m_teachBoxConnected);
    // Silence: the watchdog ends the link.
    EXPECT_TRUE(pendanttest::waitUntil([] { return !ControllerState::get().m_teachBoxConnected.load(); }, 10000));
    // Besides the state flag, the socket itself must have been closed from the controller's side.
    EXPECT_TRUE(client.closedByPeer());
}

}  // namespace
