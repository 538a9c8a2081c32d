#include "pendant/command_channel.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "command_channel_fixture.h"
#include "foundation/config/json_writer.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

using namespace pendanttest;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

MessageRecord record(int kind, int code, int robot, const std::string& text, std::vector<int> param = {})
{
    MessageRecord r;
    r.kind = kind;
    r.code = code;
    r.robot = robot;
    r.text = text;
    r.param = std::move(param);
    return r;
}

TEST(MessageJson, KeysFollowTheRecordAndParamIsAbsentWithoutParameters)
{
    Json::Value plain;
    messageRecordToJson(record(2, 0x1002, 1, "t"), plain);
    EXPECT_EQ(writeFastJson(plain), "{\"code\":4098,\"data\":\"t\",\"kind\":2,\"robot\":1}\n");
    Json::Value withParams;
    messageRecordToJson(record(1, 0x63b4, 0, "x", {0x1234, 3}), withParams);
    EXPECT_EQ(withParams["param"], parse("[4660,3]"));
    Json::Value untouched(Json::objectValue);
    messageRecordToJson(record(2, 0, 1, "ignored"), untouched);
    EXPECT_TRUE(untouched.empty());
}

TEST(MessageJson, KindChoosesTheFrameCommand)
{
    const struct {
        int kind;
        int command;
    } cases[] = {{2, 0x2b03}, {1, 0x2b04}, {0, 0x2b05}, {3, 0x2b05}, {4, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(messageCommandOfKind(c.kind), c.command) << c.kind;
}

TEST_F(CommandChannelTest, KeptMessagesWaitOfflineOncePerTextAndArriveInKindOrder)
{
    startChannel();
    for (int i = 0; i < 5; ++i) sendMsgToTeachBox(record(2, 0x1002, 1, "error r1"), true);
    sendMsgToTeachBox(record(2, 0x1002, 2, "error r2"), true);
    sendMsgToTeachBox(record(0, 0x5001, 0, "info first"), true);
    sendMsgToTeachBox(record(1, 0x1004, 0, "warning"), true);
    sendMsgToTeachBox(record(3, 0x5002, 0, "info second"), true);
    sendMsgToTeachBox(record(4, 0x5003, 0, "kind four"), true);
    sendMsgToTeachBox(record(2, 0x1003, 0, "not kept"), false);
    EXPECT_EQ(offlineMessages(2).size(), 2u);
    EXPECT_EQ(offlineMessages(1).size(), 1u);
    EXPECT_EQ(offlineMessages(0).size(), 2u);

    PendantClient client;
    connect(client);
    const std::vector<std::pair<int, std::string>> expected = {{0x2b03, "error r1"},
                                                               {0x2b03, "error r2"},
                                                               {0x2b04, "warning"},
                                                               {0x2b05, "info first"},
                                                               {0x2b05, "info second"}};
    std::vector<Frame> frames = framesBeforeProbe(client);
    // The link task replays the stores while the probe is answered by another: the answer can
    // come before the last of them.
    while (frames.size() < expected.size()) {
        const Frame f = client.readFrame();
        if (!f.ok) break;
        frames.push_back(f);
    }
    std::vector<std::pair<int, std::string>> got;
    for (const Frame& f : frames) got.emplace_back(f.command, parse(f.data)["data"].asString());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(offlineMessages(2).empty());
    EXPECT_TRUE(offlineMessages(0).empty());
}

TEST_F(CommandChannelTest, ConnectionReplaysStartUpErrorAndServoReportsBeforeTheStores)
{
    robots.addRobots(2);
    robots.at(2).servoMapValid = false;
    ControllerState::get().m_robotSum = 2;
    ControllerState::get().m_startupError = 1;
    MessageRecord startupMsg = record(2, 0x4003, 0, "bad version");
    StartupStatus::get().setStartupErrorMsg(startupMsg);
    sendMsgToTeachBox(record(2, 0x1002, 1, "kept"), true);
    startChannel();

    PendantClient client;
    connect(client);
    const std::vector<Frame> frames = framesBeforeProbe(client);
    std::vector<int> codes;
    for (const Frame& f : frames) codes.push_back(parse(f.data)["code"].asInt());
    EXPECT_EQ(codes, (std::vector<int>{0x1201, 0x4003, 0x2012, 0x1002}));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(parse(frames[2].data)["robot"].asInt(), 2);
    EXPECT_TRUE(ControllerState::get().m_teachBoxConnected);
    EXPECT_EQ(robots.callsCopy(),
              (std::vector<std::string>{"checkServoMapError(1)", "checkServoMapError(2)",
                                        "reportServoNotOpOnConnect(0)", "reportServoError(1)", "reportServoError(2)"}));
}

TEST_F(CommandChannelTest, MessagesWhileConnectedGoOutAtOnceAndErrorsReachTheModbusMirror)
{
    robots.modbusConnected = true;
    startChannel();
    sendMsgToTeachBox(record(2, 0x1002, 1, "stored, not mirrored"), true);
    sendMsgToTeachBox(record(2, 0x1003, 1, "offline error"), false);
    PendantClient client;
    connect(client);
    sendMsgToTeachBox(record(1, 0x1004, 0, "warning"), true);
    sendMsgToTeachBox(record(2, 0x1005, 0, "online error"), false);
    sendMsgToTeachBox(record(4, 0x1006, 0, "kind four"), false);
    sendMsgToTeachBox(record(2, 0, 0, "code zero"), false);
    std::vector<Frame> frames = framesBeforeProbe(client);
    // The stored message is replayed by the link task on connection, beside the ones sent at once
    // from here: it may come before, between or after them (even after the probe's answer).
    while (frames.size() < 3) {
        const Frame f = client.readFrame();
        if (!f.ok) break;
        frames.push_back(f);
    }
    std::vector<std::pair<int, std::string>> got;
    int stored = 0;
    for (const Frame& f : frames) {
        const std::pair<int, std::string> m(f.command, parse(f.data)["data"].asString());
        if (m == std::make_pair(0x2b03, std::string("stored, not mirrored")))
            ++stored;
        else
            got.push_back(m);
    }
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{0x2b04, "warning"}, {0x2b03, "online error"}}));
    EXPECT_EQ(robots.modbusTexts, (std::vector<std::string>{"offline error", "online error"}));
}

TEST_F(CommandChannelTest, InjectedCommandsRunWithoutAPendantAndPortSendsAreDropped)
{
    startChannel();
    EXPECT_FALSE(isConnected());
    pushSendCmd(0x2003, 2, "{}", false);
    pushRecvCmd(0x2002, 0, nullptr, false);
    ASSERT_TRUE(waitUntil([&] { return commandCount(0x2002) == 1; }, 5000));
    PendantClient client;
    connect(client);
    EXPECT_TRUE(isConnected());
    EXPECT_TRUE(framesBeforeProbe(client).empty());
}

struct BreakCase {
    const char* name;
    int teachState;
    bool configError;
    bool jobsCleared;
};

class CommandChannelBreak : public CommandChannelTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(CommandChannelBreak, DisconnectClearsJobsAndServosOnlyInTeachMode)
{
    const BreakCase& c = GetParam();
    robots.addRobots(2);
    ControllerState::get().m_robotSum = 2;
    ControllerState::get().m_teachState = c.teachState;
    StartupStatus::get().configFileVersionMismatch = c.configError;
    startChannel();
    PendantClient client;
    connect(client);
    robots.clearCalls();
    client.close();
    ASSERT_TRUE(waitUntil([] { return !ControllerState::get().m_teachBoxConnected.load(); }, 5000));
    if (c.jobsCleared) {
        ASSERT_TRUE(waitUntil([&] { return robots.called("manEnd(2)"); }, 5000));
        EXPECT_EQ(robots.callsCopy(),
                  (std::vector<std::string>{"jobStop(1)", "jobClear(1)", "jobClearRunStatus(1)", "manEnd(1)",
                                            "jobStop(2)", "jobClear(2)", "jobClearRunStatus(2)", "manEnd(2)"}));
        // No servo-on had completed, so the release is armed again.
        EXPECT_TRUE(ControllerState::get().m_deadmanOffArmed);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(robots.callsCopy().empty());
    }
    // The channel listens again.
    PendantClient again;
    connect(again);
}

INSTANTIATE_TEST_SUITE_P(Modes, CommandChannelBreak,
                         ::testing::Values(BreakCase{"teach", 0, false, true}, BreakCase{"remote", 1, false, false},
                                           BreakCase{"run", 2, false, false}, BreakCase{"configError", 0, true, false}),
                         [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

TEST_F(CommandChannelTest, BreakWaitsForARunningJogBeforeStoppingTheRobot)
{
    robots.addRobots(1);
    startChannel();
    PendantClient client;
    connect(client);
    robots.clearCalls();
    robots.at(1).jogFinished = false;
    client.close();
    ASSERT_TRUE(waitUntil([] { return !ControllerState::get().m_teachBoxConnected.load(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(robots.called("jobStop(1)"));
    robots.at(1).jogFinished = true;
    EXPECT_TRUE(waitUntil([&] { return robots.called("manEnd(1)"); }, 5000));
}

TEST_F(CommandChannelTest, RestartLinkZeroClosesTheChannelForGood)
{
    startChannel();
    PendantClient client;
    connect(client);
    restartLink(0);
    EXPECT_TRUE(client.closedByPeer());
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    PendantClient again;
    EXPECT_FALSE(again.connect(netBoundPort()));
}

}  // namespace
