/*
 * Drives the robot configuration query and change commands through the dispatcher, with a
 * controller file on disk and faked robots behind it. A change goes through three stages: its
 * format is checked, then the encoder undervoltage flags in the robots' model files, and only then
 * is the controller file written and the robots recreated. The tests tell a blocked change from a
 * saved one by comparing the file's text before and after and by looking for the recreate call in
 * the fake's record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/config/controller_file.h"

using namespace dsptest;

namespace {

// A well-formed change for a single robot without external axes. The saved cases expect the file's
// text to differ afterwards, so this must not match what createControllerFile writes.
const char* kChange =
    "{\"sum\":1,\"robot\":[{\"robotType\":\"R_GENERAL_1S\",\"servoMap\":[1],\"syncSum\":0,\"syncGroupSum\":0,"
    "\"syncType\":[]}]}";

class RobotConfigTest : public DispatcherTest {
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        ::mkdir("config", 0755);
        createControllerFile(CONTROLLER_FILE_PATH);
        // Different counts on purpose: external index 1 lies beyond robot 1's single axis but is
        // the second of robot 2's two.
        robots.at(1).externalAxisNum = 1;
        robots.at(2).externalAxisNum = 2;
    }
};

TEST_F(RobotConfigTest, QueryAnswersFromTheControllerFileOnlyWhenItReads)
{
    const std::vector<Frame> answer = replies(exchange({0x2e15, ""}));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].command, 0x2e16);
    EXPECT_TRUE(parse(answer[0].data).isMember("robot"));
    ::unlink(CONTROLLER_FILE_PATH);
    // Without the file the query sends nothing at all, not even a message.
    EXPECT_TRUE(exchange({0x2e15, ""}).empty());
}

// One flag to raise and the outcome expected. Robots are numbered from 1, with 0 raising no flag;
// axis is an index from 0 into the list that external selects.
struct UndervoltageCase {
    const char* name;
    int robot;
    bool external;
    int axis;
    int messageRobot;  // 0: the change is saved
};

class UndervoltageTest : public RobotConfigTest, public ::testing::WithParamInterface<UndervoltageCase> {};

TEST_P(UndervoltageTest, AnEncoderUndervoltageFlagOnAnExaminedAxisBlocksTheChange)
{
    const UndervoltageCase& c = GetParam();
    // Clears both robots' flags, six arm axes and three external ones each, so the flag raised
    // next is the only one set.
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i) robots.modelFiles[r]["encoderUndervoltage"][i] = false;
        for (int k = 0; k < 3; ++k) robots.modelFiles[r]["SyncPositioner"]["encoderUndervoltageSync"][k] = false;
    }
    if (c.robot > 0) {
        Json::Value& file = robots.modelFiles[static_cast<size_t>(c.robot - 1)];
        if (c.external) {
            file["SyncPositioner"]["encoderUndervoltageSync"][c.axis] = true;
        } else {
            file["encoderUndervoltage"][c.axis] = true;
        }
    }
    const std::string before = testsupport::readFile(CONTROLLER_FILE_PATH);
    const std::vector<Frame> frames = exchange({0x2e14, kChange});
    if (c.messageRobot != 0) {
        const std::vector<int> codes = messageCodes(frames);
        ASSERT_EQ(codes, std::vector<int>{0x63b6});
        EXPECT_EQ(parse(frames[0].data)["robot"].asInt(), c.messageRobot);
        // A blocked change must leave no trace: same file text and no robot recreated.
        EXPECT_EQ(testsupport::readFile(CONTROLLER_FILE_PATH), before);
        EXPECT_FALSE(robots.called("recreateAllRobots(0)"));
    } else {
        EXPECT_TRUE(messageCodes(frames).empty());
        EXPECT_NE(testsupport::readFile(CONTROLLER_FILE_PATH), before);
        EXPECT_TRUE(robots.called("recreateAllRobots(0)"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, UndervoltageTest,
                         ::testing::Values(UndervoltageCase{"none", 0, false, 0, 0},
                                           UndervoltageCase{"robotAxis", 1, false, 5, 1},
                                           UndervoltageCase{"externalAxisOfRobot2", 2, true, 1, 2},
                                           // Flags beyond the robot's axis counts are not examined.
                                           UndervoltageCase{"beyondExternalAxes", 1, true, 1, 0}),
                         [](const ::testing::TestParamInfo<UndervoltageCase>& info) {
                             // GoogleTest makes this part of the test's name, so each case name
                             // must be unique and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

TEST_F(RobotConfigTest, AnInvalidChangeIsRefusedBeforeAnythingIsChecked)
{
    // The body breaks off after "sum": and cannot be parsed.
    EXPECT_EQ(refusal(exchange({0x2e14, "{\"sum\":"})), "Command [0x2E14]Format error");
    EXPECT_FALSE(robots.called("recreateAllRobots(0)"));
}

}  // namespace
