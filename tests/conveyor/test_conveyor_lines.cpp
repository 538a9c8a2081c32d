// The conveyor lines of jobs: they read and write back through their JSON, and a tracking
// point's tool and user frame are checked against the robot's current ones.
#include <gtest/gtest.h>

#include <json/json.h>

#include "../joblang/line_helpers.h"
#include "conveyor/conveyor_runs.h"
#include "joblang/conveyor_commands.h"
#include "pendant_recorder.h"

namespace {

using linetest::as;
using linetest::parseLine;
using testsupport::PendantRecorder;
using testsupport::SentMessage;

TEST(ConveyorLines, ReadWriteAndJsonRoundTrip)
{
    for (const char* line :
         {"CONVEYOR_ON P001 ID = 1 V = 500 mm/s ACC = 50", "CONVEYOR_ON OUTP ID = 2 V = 1.5 cm/s ACC = 20",
          "CONVEYOR_ON G012 ID = 9 V = 30 % ACC = 100", "CONVEYOR_OFF ID = 1", "CONVEYOR_CHECKPOS ID = 3",
          "CONVEYOR_CHECKEND ID = 3"})
        linetest::expectTextJsonTextIdentity(line);
}

TEST(ConveyorLines, FieldsOfTheLines)
{
    auto taught = parseLine("CONVEYOR_ON P007 ID = 2.9 V = 250 mm/s ACC = 40");
    ASSERT_TRUE(taught);
    EXPECT_EQ(taught->type, 103);
    const auto* on = as<CONYTRACKCommand>(taught);
    ASSERT_TRUE(on);
    EXPECT_EQ(on->m_positionId, ('P' << 16) | 7);
    EXPECT_EQ(on->getPositionId(), ('P' << 16) | 7);
    EXPECT_EQ(on->m_postype, 0);
    EXPECT_EQ(on->ID, 2);
    EXPECT_EQ(on->V, 250.0);
    EXPECT_EQ(on->vUnit, 1);
    EXPECT_EQ(on->ACC, 40.0);
    EXPECT_EQ(on->getRobotPos(), nullptr);  // no table while lines alone are read

    auto outer = parseLine("CONVEYOR_ON OUTP ID = 1 V = 10 cm/s ACC = 5");
    ASSERT_TRUE(outer);
    EXPECT_EQ(as<CONYTRACKCommand>(outer)->m_postype, 1);
    EXPECT_EQ(as<CONYTRACKCommand>(outer)->vUnit, 0);
    EXPECT_FALSE(outer->toJson().isMember("RobotPos"));

    const struct {
        const char* line;
        int type;
    } kinds[] = {{"CONVEYOR_OFF ID = 4", 104}, {"CONVEYOR_CHECKPOS ID = 4", 105}, {"CONVEYOR_CHECKEND ID = 4", 106}};
    for (const auto& k : kinds) {
        auto c = parseLine(k.line);
        ASSERT_TRUE(c) << k.line;
        EXPECT_EQ(c->type, k.type) << k.line;
        EXPECT_EQ(as<CONYTRACKCommand>(c)->ID, 4) << k.line;
    }
    const CONYTRACKCommand fresh(103);
    EXPECT_EQ(fresh.ID, 1);
    EXPECT_EQ(fresh.vUnit, 1);
}

TEST(ConveyorLines, MalformedLinesAndJsonAreRefused)
{
    for (const char* line : {"CONVEYOR_ON ID = 1 V = 5 mm/s ACC = 5", "CONVEYOR_ON OUTP ID = 1 ACC = 5",
                             "CONVEYOR_ON OUTP ID = 1 V = 5 ACC = 5", "CONVEYOR_ON OUTP ID = 1 V = 5 mm/s",
                             "CONVEYOR_OFF", "CONVEYOR_CHECKPOS 1"}) {
        int rc = -1;
        EXPECT_FALSE(parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
    int status = -1;
    auto wrong = linetest::fromJson(R"({"type":103,"ID":"one","V":500,"ACC":50,"m_postype":1})", &status);
    EXPECT_FALSE(wrong && status == 0) << status;
}

// The point's tool against the current one, the user frame only for user-frame points; the
// user frame's mismatch is the one reported when both differ.
TEST(ConveyorPosFrames, ToolAndUserFrameOfThePoint)
{
    const struct {
        int coord, tool, user, curTool, curUser;
        int code;  // 0: passes
        const char* text;  // in either language of the table
        const char* english;
    } cases[] = {
        {0, 2, 3, 1, 1, 0, "", ""},  // joint point: no frames
        {1, 2, 0, 1, 1, 0x63b1, "点位工具为2,实际使用工具1", "is2,actual use 1"},
        {1, 0, 0, 1, 1, 0, "", ""},  // tool 0 takes the current one
        {1, 1, 5, 1, 1, 0, "", ""},  // base point: the user frame is not compared
        {3, 1, 5, 1, 1, 0x63b2, "点位用户为5,实际使用用户1", "is5,actual use 1"},
        {3, 1, 0, 1, 2, 0, "", ""},
        {3, 2, 5, 1, 1, 0x63b2, "点位用户为5,实际使用用户1", "is5,actual use 1"},
        {2, 1, 5, 1, 1, 0, "", ""},
    };
    for (const auto& c : cases) {
        PendantRecorder pendant;
        EXPECT_EQ(TrackSpace::ConveyorCmdRun::checkPosFrames(1, c.coord, c.tool, c.user, c.curTool, c.curUser),
                  c.code == 0)
            << c.coord << " " << c.tool << " " << c.user;
        const std::vector<SentMessage> sent = pendant.messages();
        if (c.code == 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record.code, c.code);
        const std::string& text = sent[0].record.text;
        EXPECT_TRUE(text.find(c.text) != std::string::npos || text.find(c.english) != std::string::npos) << text;
    }
}

}  // namespace
