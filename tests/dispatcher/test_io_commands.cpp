// The IO page, the version exchange, the IO function list, the IO board list and its
// settings, and the remote-IO settings through the command channel, on two module fixtures.
#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../io/io_fixture.h"
#include "dispatcher_fixture.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/util/build_info.h"
#include "io/io_function_table.h"
#include "io/logical_io.h"
#include "robot/remote_hooks.h"

namespace {

using dsptest::Frame;
using dsptest::parse;
using dsptest::Request;

// Two boards give the tests a fixed port map: digital ports 1 to 16 and analog ports 1 and 2 lie
// on a, digital ports 17 to 32 and analog ports 3 and 4 on b.
class IoCommands : public dsptest::DispatcherTest {
protected:
    void SetUp() override
    {
        // The base fixture comes up first. The IO layer and function table are then emptied, so
        // that boards or names left by an earlier test cannot shift the port numbers.
        dsptest::DispatcherTest::SetUp();
        resetIoLayer();
        fillSlaveTypeMaps();
        clearIoFunctions();
        a = iotest::korval();
        b = std::make_unique<SlaveHandle>(new Slave::SimuSlave());
        // The order of this list decides the port numbers; swapping the two would move port 17 to
        // the other board. Only raw pointers are passed, so a and b keep ownership.
        IO_Extension_Checkout({a->handle.get(), b.get()}, true, 0);
        ::mkdir("config", 0755);
    }
    void TearDown() override
    {
        // Reset while a and b still exist: they are destroyed with the fixture, after TearDown,
        // and the layer was given raw pointers to them.
        resetIoLayer();
        clearIoFunctions();
        dsptest::DispatcherTest::TearDown();
    }

    // Returns the first frame with the code. If there is none, the result is a string value and
    // not an object, so isObject() tells a missing reply from a real one.
    static Json::Value replyOf(const std::vector<Frame>& frames, int code)
    {
        for (const Frame& f : frames)
            if (f.command == code) return parse(f.data);
        return Json::Value("no reply");
    }
    bool paramError(const Request& r) { return refusal(exchange(r)).find("Param error") != std::string::npos; }

    std::unique_ptr<iotest::Module> a;
    std::unique_ptr<SlaveHandle> b;  // a simulated board: its outputs come back as inputs
};

TEST_F(IoCommands, OutputsAreSetAndListsReadInBoardOrder)
{
    // Port 17 is bit 0 of the second board, hence its word 1; port 2 is bit 1 of the first board,
    // hence 2.
    exchange({0x3601, R"({"port":17,"status":1})"});
    exchange({0x3601, R"({"port":2,"status":1})"});
    EXPECT_EQ(b->getIoOut_16Bit(), 1);
    EXPECT_EQ(a->outWord(), 2u);
    const Json::Value out = replyOf(exchange({0x3602, ""}), 0x3603)["status"];
    // Two boards of 16 make 32 entries. The list counts from 0 and ports from 1, so port n is at
    // index n - 1.
    ASSERT_EQ(out.size(), 32u);
    EXPECT_EQ(out[1].asInt(), 1);
    EXPECT_EQ(out[16].asInt(), 1);
    EXPECT_EQ(out[0].asInt(), 0);

    // 0x8000 is bit 15, the board's last input, which is port 16 and index 15.
    a->setInWord(0x8000);
    const Json::Value in = replyOf(exchange({0x3605, ""}), 0x3606)["status"];
    ASSERT_EQ(in.size(), 32u);
    EXPECT_EQ(in[15].asInt(), 1);
    EXPECT_EQ(in[16].asInt(), 1);  // port 17's output, looped back

    // Analog port 3 is the second board's first channel. A value of 10.0 corresponds to 4096
    // counts, so 5.0 becomes 5 / 10 * 4096 = 2048.
    exchange({0x3607, R"({"port":3,"value":5.0})"});
    exchange({0x3607, R"({"port":1,"value":0})"});
    EXPECT_EQ(b->getIoAnaOut(1), 2048);
    const Json::Value ao = replyOf(exchange({0x3608, ""}), 0x3609)["value"];
    ASSERT_EQ(ao.size(), 4u);
    EXPECT_DOUBLE_EQ(ao[2].asDouble(), 5.0);
    a->setAnaIn(2, 4096);
    const Json::Value ai = replyOf(exchange({0x360a, ""}), 0x360b)["value"];
    ASSERT_EQ(ai.size(), 4u);
    EXPECT_DOUBLE_EQ(ai[1].asDouble(), 10.0);
}

TEST_F(IoCommands, BadValuesChangeNothing)
{
    // In turn: a status other than 0 or 1, a port below the first one, a missing status, and a
    // port given as a string.
    for (const char* data :
         {R"({"port":1,"status":2})", R"({"port":0,"status":1})", R"({"port":1})", R"({"port":"1","status":1})"})
        EXPECT_TRUE(paramError({0x3601, data})) << data;
    for (const char* data :
         {R"({"port":1,"value":-0.5})", R"({"port":1,"value":"5"})", R"({"port":0,"value":1})", R"({"value":1})"})
        EXPECT_TRUE(paramError({0x3607, data})) << data;
    EXPECT_NE(refusal(exchange({0x3601, "not json"})), "");
    // Several refused requests named port 1, so a value written before the check would show up
    // here.
    EXPECT_EQ(a->outWord(), 0u);
    EXPECT_EQ(b->getIoOut_16Bit(), 0);
    EXPECT_EQ(a->anaOut(1), 0);
}

TEST_F(IoCommands, ListsStopAtTheirLimits)
{
    resetIoLayer();
    // Owns the modules while handles only borrows them. It dies at the end of the test body,
    // before TearDown, so the layer has to be reset within the test.
    std::vector<std::unique_ptr<iotest::Module>> many;
    std::vector<SlaveHandle*> handles;
    for (int i = 0; i < 40; ++i) {
        many.push_back(iotest::korval());
        handles.push_back(many.back()->handle.get());
    }
    IO_Extension_Checkout(handles, true, 0);
    // 40 boards would give 40 * 16 = 640 digital outputs and 40 * 2 = 80 analog ones; the lists
    // are cut at 256 and 64.
    EXPECT_EQ(replyOf(exchange({0x3602, ""}), 0x3603)["status"].size(), 256u);
    EXPECT_EQ(replyOf(exchange({0x3608, ""}), 0x3609)["value"].size(), 64u);
    // Without boards the list key is left out.
    resetIoLayer();
    EXPECT_FALSE(replyOf(exchange({0x3605, ""}), 0x3606).isMember("status"));
}

TEST_F(IoCommands, VersionExchange)
{
    // The flag lives in a shared object that outlasts the test, so it is put back below.
    StartupStatus::get().configFileVersionMismatch = true;
    const Json::Value v = replyOf(exchange({0x3402, R"({"version":"P-1"})"}), 0x3403);
    const std::string version = v["version"].asString();
    // rfind with position 0 matches only at the start, which makes this a prefix test.
    EXPECT_EQ(version.rfind(std::string(build_info::kBuildTag) + "-", 0), 0u) << version;
    EXPECT_EQ(version.substr(version.size() - 6), "-3.7.1");
    // Build tag, a dash, 14 characters, then the 6 of "-3.7.1". Of the 14 only the number is
    // checked.
    EXPECT_EQ(version.size(), std::string(build_info::kBuildTag).size() + 1 + 14 + 6);
    EXPECT_EQ(v["jobFileVersion"].asString(), "1.0.2");
    EXPECT_EQ(v["rtlVersion"].asString(), "20.10.0");
    EXPECT_TRUE(v["configFileVersionMismatch"].asBool());
    StartupStatus::get().configFileVersionMismatch = false;
    // Not JSON: nothing at all.
    EXPECT_TRUE(exchange({0x3402, "not json"}).empty());
}

TEST_F(IoCommands, FunctionListOfAKind)
{
    // In 0x205 the high byte 2 is the kind and the low byte 5 the place in it, so the name appears
    // at index 4. It comes back with a space appended.
    setIoFunction("Weld: arc on", 0x205);
    const Json::Value v = replyOf(exchange({0x2f12, R"({"type":2})"}), 0x2f13);
    ASSERT_EQ(v["IOFunction"].size(), 32u);
    EXPECT_EQ(v["IOFunction"][4].asString(), "Weld: arc on ");
    EXPECT_EQ(v["type"].asInt(), 2);
    for (const char* data : {R"({"type":0})", R"({"type":5})", R"({})"}) EXPECT_TRUE(paramError({0x2f12, data}));
}

TEST_F(IoCommands, BoardListAndItsSettings)
{
    currentLanguage = 0;
    Json::Value ctl;
    ctl["IO"]["simuIONum"] = 1;
    ctl["IO"]["analog"]["type"] = "SUPER_ANAIO";
    ctl["IO"]["analog"]["port"] = 2;
    ctl["IO"]["analog"]["baudRate"] = 9600;
    // A key unrelated to IO, there to show that saving the settings keeps the rest of the file.
    ctl["other"] = "kept";
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", Json::StyledWriter().write(ctl)));
    Json::Value v = replyOf(exchange({0x2f22, ""}), 0x2f23);
    EXPECT_EQ(v["num"].asInt(), 2);
    EXPECT_EQ(v["type"][0].asString(), "IO板A1");
    EXPECT_EQ(v["type"][1].asString(), "虚拟IO");
    // One row per board. FastWriter ends its output with a newline, so the expected text needs one
    // too.
    EXPECT_EQ(Json::FastWriter().write(v["portNum"]), "[[16,16,2,2],[16,16,2,2]]\n");
    EXPECT_EQ(v["simuNum"].asInt(), 1);
    EXPECT_EQ(v["serialAnalog"]["baudRate"].asInt(), 9600);
    currentLanguage = 1;

    exchange({0x2f21, R"({"simuNum":3,"serialAnalog":{"type":"DAC_ANAIO","port":1,"baudRate":19200}})"});
    Json::Value after;
    ASSERT_TRUE(Json::Reader().parse(testsupport::readFile("config/controller.json"), after));
    EXPECT_EQ(after["IO"]["simuIONum"].asInt(), 3);
    EXPECT_EQ(after["IO"]["analog"]["type"].asString(), "DAC_ANAIO");
    EXPECT_EQ(after["other"].asString(), "kept");

    // Some of the bad requests below carry a valid simuNum, so comparing the whole text also
    // catches a partly applied change.
    const std::string before = testsupport::readFile("config/controller.json");
    for (const char* data :
         {R"({"simuNum":-1,"serialAnalog":{"type":"DAC_ANAIO","port":1,"baudRate":1}})",
          R"({"simuNum":"2","serialAnalog":{"type":"DAC_ANAIO","port":1,"baudRate":1}})",
          R"({"simuNum":2,"serialAnalog":{"type":5,"port":1,"baudRate":1}})",
          R"({"simuNum":2,"serialAnalog":{"type":"DAC_ANAIO","port":0,"baudRate":1}})", R"({"simuNum":2})"})
        EXPECT_TRUE(paramError({0x2f21, data})) << data;
    EXPECT_EQ(testsupport::readFile("config/controller.json"), before);

    // From here the requests are valid and only the file is unreadable, so the message must come
    // from the file access.
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", "{ broken"));
    std::vector<Frame> frames = exchange({0x2f22, ""});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
    EXPECT_EQ(replies(frames).size(), 0u);
    frames = exchange({0x2f21, R"({"simuNum":2,"serialAnalog":{"type":"DAC_ANAIO","port":1,"baudRate":1}})"});
    EXPECT_EQ(messageCodes(frames), std::vector<int>{MSG_CONFIG_FILE_RW_FAILED});
}

// A remote control that accepts or refuses every setting.
class RecordingRemote : public IRemoteHooks {
public:
    bool ioControlSetting(RemoteIoFunction f, const Json::Value& request, Json::Value& reply) override
    {
        // Recorded before the decision, so refused calls count as well.
        calls.push_back(static_cast<int>(f));
        if (accept) reply["echo"] = request;
        return accept;
    }
    bool accept = true;
    std::vector<int> calls;
};

TEST_F(IoCommands, RemoteSettingsGoToTheRemoteControl)
{
    struct Row {
        Request request;
        int reply;  // 0 none
        bool paramErrorWhenRefused;
        bool replyWhenRefused;
        // 0 means that no message is checked, not that none may be sent.
        int message;  // when refused
    } rows[] = {
        {{0x2f01, R"({"robot":1})"}, 0, true, false, 0},
        {{0x2f02, R"({"robot":1})"}, 0x2f03, true, false, 0},
        {{0x2f09, R"({"a":1})"}, 0, false, false, 0},
        {{0x2f0a, ""}, 0x2f0b, false, true, 0},
        {{0x2f15, R"({"deviation":[0,0,0,0,0,0,0],"deviationSync":[0,0,0,0,0]})"}, 0, true, false, 0x4219},
        {{0x2f32, R"({"robot":1})"}, 0x2f33, true, false, 0},
        {{0x2f4e, ""}, 0x2f4f, false, true, 0},
        {{0x2f50, R"({"n":1})"}, 0, false, false, 0},
    };
    RecordingRemote remote;
    // The hooks are installed by pointer to a local object, so they must be removed before the
    // test ends.
    installRemoteHooks(&remote);
    for (bool accept : {true, false}) {
        remote.accept = accept;
        for (const Row& r : rows) {
            SCOPED_TRACE(r.request.code);
            const std::vector<Frame> frames = exchange(r.request);
            const bool replied = r.reply != 0 && replyOf(frames, r.reply).isObject();
            // When refused, 0x2f0a must still reply, while 0x2f02 must not; a row with reply 0
            // expects none in either pass.
            EXPECT_EQ(replied, r.reply != 0 && (accept || r.replyWhenRefused));
            // Compared for equality, so an accepted request that reports a parameter error fails
            // too.
            EXPECT_EQ(refusal(frames).find("Param error") != std::string::npos, !accept && r.paramErrorWhenRefused);
            if (!accept && r.message) {
                EXPECT_EQ(messageCodes(frames).front(), r.message);
            }
        }
    }
    // 8 rows in 2 passes: each request reaches the remote control, whether it accepts or not.
    EXPECT_EQ(remote.calls.size(), 16u);
    installRemoteHooks(nullptr);
    // Without a remote control every setting is refused.
    EXPECT_TRUE(paramError({0x2f01, R"({"robot":1})"}));
    EXPECT_TRUE(paramError({0x2f17, R"({"robot":3})"}));
    EXPECT_TRUE(replies(exchange({0x2f1b, R"({"robot":1})"})).empty());
}

}  // namespace
