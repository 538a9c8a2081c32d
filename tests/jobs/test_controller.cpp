/*
 * Exercises a Controller with a fake robot table and a recorder in place of the pendant, each case
 * in its own temporary directory. Global variables live both as slots in memory and in
 * variant/variant.json, which is read through a process-wide cache; the cases compare the two
 * sides after loads, stores, rewrites and single-value writes. loadGlobalVariables() has to run
 * before anything can be written to the file. The parameterised cases set the shared
 * ControllerState, request a robot switch and check the resulting state together with what reached
 * the pendant. The last cases cover the request that makes a backup fall due.
 */
#include "jobs/controller.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include <map>

#include "../upgrade/message_recorder.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/tasks/sem.h"
#include "temp_dir.h"

namespace {

// Stands in for the robot table. A number being a key of m_servo is what makes the robot exist, so
// a case describes robots and servo states with one map.
class FakeRoster : public IRobotRoster {
public:
    bool robotExists(int number) override { return m_servo.count(number) != 0; }
    // operator[] adds an absent number with state 0, and robotExists() would then report it, so
    // existence has to be asked first.
    int servoState(int number) override { return m_servo[number]; }
    void selectCurrent(int number) override { m_current = number; }

    std::map<int, int> m_servo;  // robot number -> servo state
    int m_current = 1;
};

class ControllerTest : public ::testing::Test {
protected:
    // ControllerState is shared by the whole process; without the reset, the mode and robot number
    // set by one case would carry over into the next.
    void SetUp() override
    {
        ControllerState::get().resetToDefaults();
        mkdir("variant", 0777);
        m_controller.setRobotRoster(&m_roster);
    }
    // The cache outlives the fixture and every case uses the same path, so a leftover entry would
    // hand the next case this one's content.
    void TearDown() override { CfgFileBuff::getInstance()->deleteFileID(VARIANT_FILE_PATH, 0); }

    Json::Value cachedFile()
    {
        Json::Value file;
        // EXPECT rather than ASSERT, because the fatal form can't be used in a function that
        // returns a value.
        EXPECT_GT(m_controller.readGlobalVarFile(file), 0);
        return file;
    }

    testsupport::TempDir m_dir{true};
    MessageRecorder m_pendant;
    // Declared before m_controller and therefore destroyed after it, as the controller is given a
    // pointer to it.
    FakeRoster m_roster;
    Controller m_controller;
};

TEST_F(ControllerTest, MissingVariablesFileIsCreatedWithDefaults)
{
    m_controller.loadGlobalVariables();
    ASSERT_EQ(m_pendant.messages().size(), 1u);
    EXPECT_EQ(m_pendant.messages()[0].record.code, 0x4001);
    EXPECT_NE(m_pendant.messages()[0].record.text.find("variant/variant.json"), std::string::npos);
    for (int kind = 1; kind <= 3; ++kind) EXPECT_EQ(m_controller.getGlobalVarMaxIndex(kind), 100);
    const Json::Value file = cachedFile();
    EXPECT_EQ(file["version"].asString(), "1.0.4");
    // Element 99 is variable 100, the last default. The JSON type has to match as well: varType[0]
    // is kind 1 (bool), [1] is kind 2 (int) and [2] is kind 3 (double).
    EXPECT_TRUE(file["varType"][0]["varValue"][99].isBool());
    EXPECT_TRUE(file["varType"][1]["varValue"][99].isInt());
    EXPECT_TRUE(file["varType"][2]["varValue"][99].isDouble());
}

TEST_F(ControllerTest, TenElementFileLoadsTenAndClearsTheRest)
{
    // Builds three groups of ten equal values with notes "n1" to "n10". The j and k tests put a
    // comma before every element but the first.
    std::string text = R"({"version":"1.0.4","varType":[)";
    const char* values[] = {"true", "7", "2.5"};
    for (int k = 0; k < 3; ++k) {
        text += std::string(k ? "," : "") + R"({"varValue":[)";
        for (int j = 0; j < 10; ++j) text += std::string(j ? "," : "") + values[k];
        text += R"(],"varNote":[)";
        for (int j = 0; j < 10; ++j) text += std::string(j ? "," : "") + "\"n" + std::to_string(j + 1) + "\"";
        text += "]}";
    }
    text += "]}";
    ASSERT_TRUE(testsupport::writeFile("variant/variant.json", text));
    // Numbers beyond the file must not keep what was there before.
    m_controller.setGlobalVar(VarName("GI050"), 9);
    m_controller.loadGlobalVariables();
    EXPECT_TRUE(m_pendant.messages().empty());
    for (int kind = 1; kind <= 3; ++kind) EXPECT_EQ(m_controller.getGlobalVarMaxIndex(kind), 10);
    EXPECT_TRUE(m_controller.getGlobalVar(1, 10).toBool());
    EXPECT_EQ(m_controller.getGlobalVar(2, 10).toInt(), 7);
    EXPECT_DOUBLE_EQ(m_controller.getGlobalVar(3, 10).toDouble(), 2.5);
    EXPECT_EQ(m_controller.getGlobalVarNote(2, 10), "n10");
    EXPECT_EQ(m_controller.getGlobalVar(2, 11).toInt(), 0);
    EXPECT_EQ(m_controller.getGlobalVar(2, 50).toInt(), 0);
    EXPECT_EQ(m_controller.getGlobalVarNote(2, 11), "");
    // The last slot keeps its kind although the file ends at ten; clearing resets the value, not
    // the type.
    EXPECT_EQ(m_controller.getGlobalVar(2, 999).kind, VarValue::INT);
}

TEST_F(ControllerTest, WrongTypesInTheFileReadAsDefaults)
{
    // The groups are damaged in different ways: a string in place of the value array, an array
    // with mixed types, and a number in place of the whole group. In the int group, true reads as
    // 1, the string "3" as 0 and 2.9 as 2, so one bad element does not spoil its neighbours.
    ASSERT_TRUE(testsupport::writeFile(
        "variant/variant.json",
        R"({"version":"1.0.4","varType":[{"varValue":"x","varNote":[1]},{"varValue":[true,"3",2.9]},7]})"));
    m_controller.loadGlobalVariables();
    EXPECT_EQ(m_controller.getGlobalVarMaxIndex(1), 0);
    EXPECT_EQ(m_controller.getGlobalVarNote(1, 1), "");
    EXPECT_EQ(m_controller.getGlobalVar(2, 1).toInt(), 1);
    EXPECT_EQ(m_controller.getGlobalVar(2, 2).toInt(), 0);
    EXPECT_EQ(m_controller.getGlobalVar(2, 3).toInt(), 2);
    EXPECT_EQ(m_controller.getGlobalVarMaxIndex(3), 0);
    // The writer repairs the layout rather than failing on it.
    EXPECT_TRUE(m_controller.setGlobalVar(VarName("GB001"), 1));
    EXPECT_TRUE(m_controller.updateGlobalVarFile(0));
    EXPECT_TRUE(cachedFile()["varType"][0]["varValue"][0].asBool());
}

TEST_F(ControllerTest, StoresConvertToTheSlotKind)
{
    struct Case {
        const char* name;
        double value;
        double expected;
    };
    // Ints are cut towards zero, so -2.9 gives -2 and not -3. For bools any value other than zero
    // is true: 0.5 gives 1, where cutting to an int first would give 0.
    const Case cases[] = {
        {"GI001", 2.9, 2}, {"GI002", -2.9, -2}, {"GB001", 0.5, 1}, {"GB002", 0.0, 0}, {"GD001", 2.9, 2.9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VarName name(c.name);
        ASSERT_TRUE(m_controller.setGlobalVar(name, c.value));
        EXPECT_DOUBLE_EQ(m_controller.getGlobalVarSlot(name).toDouble(), c.expected);
    }
}

TEST_F(ControllerTest, InvalidNamesReachTheScratchValue)
{
    EXPECT_FALSE(m_controller.setGlobalVar(VarName(), 1));
    EXPECT_FALSE(m_controller.setGlobalVarNote(VarName(), "x"));
    // getGlobalVar() returns a reference, so a bad kind or number still needs an object to refer
    // to. Comparing addresses shows that kinds 0 and 4, number 1000 and an empty name all end at
    // the same one, outside the real slots.
    VarValue& scratch = m_controller.getGlobalVar(0, 1);
    EXPECT_EQ(&scratch, &m_controller.getGlobalVar(4, 1));
    EXPECT_EQ(&scratch, &m_controller.getGlobalVar(1, 1000));
    EXPECT_EQ(&scratch, &m_controller.getGlobalVarSlot(VarName()));
}

TEST_F(ControllerTest, Gd999RaisesTheMaxIndexAndTheRewriteHasAllElements)
{
    m_controller.loadGlobalVariables();
    ASSERT_TRUE(m_controller.setGlobalVar(VarName("GD999"), 1.5));
    // A note raises the highest index just as a value does: GI120 takes kind 2 from 100 to 120
    // without a value being stored.
    ASSERT_TRUE(m_controller.setGlobalVarNote(VarName("GI120"), "count"));
    EXPECT_EQ(m_controller.getGlobalVarMaxIndex(3), 999);
    EXPECT_EQ(m_controller.getGlobalVarMaxIndex(2), 120);
    ASSERT_TRUE(m_controller.updateGlobalVarFile(0));
    const Json::Value file = cachedFile();
    // Arrays start at 0, so GD999 is element 998 and GI120 is element 119. The bool group was not
    // touched and keeps its 100 elements.
    EXPECT_EQ(file["varType"][2]["varValue"].size(), 999u);
    EXPECT_DOUBLE_EQ(file["varType"][2]["varValue"][998].asDouble(), 1.5);
    EXPECT_EQ(file["varType"][1]["varNote"][119].asString(), "count");
    EXPECT_EQ(file["varType"][0]["varValue"].size(), 100u);
    EXPECT_EQ(m_controller.globalVarFileUpdates(), 1u);
}

TEST_F(ControllerTest, FileOfAnotherVersionIsLeftAlone)
{
    ASSERT_TRUE(testsupport::writeFile("variant/variant.json", R"({"version":"1.0.3","varType":[]})"));
    m_controller.loadGlobalVariables();
    // A refused version closes the file in both directions, yet the slots in memory still take and
    // return values.
    m_controller.setGlobalVar(VarName("GI001"), 3);
    EXPECT_FALSE(m_controller.updateGlobalVarFile(0));
    Json::Value file;
    EXPECT_EQ(m_controller.readGlobalVarFile(file), -1);
    EXPECT_TRUE(file.isNull());
    EXPECT_EQ(m_controller.getGlobalVar(2, 1).toInt(), 3);
}

TEST_F(ControllerTest, UnregisteredFileIsNotWritten)
{
    // loadGlobalVariables() was not called, so no file is registered and both ways of writing
    // return false.
    EXPECT_FALSE(m_controller.updateGlobalVarFile(0));
    EXPECT_FALSE(m_controller.writeGlobalVarValueToFile(VarName("GI001"), 1, 0));
}

TEST_F(ControllerTest, SingleValueWritesFillTheGapAndReloadReadsThemBack)
{
    m_controller.loadGlobalVariables();
    // GI105 lies beyond the 100 defaults, so the array grows to 105 elements. GI101 to GI104 are
    // filled with the kind's default; values[102] is GI103 and holds an int 0.
    ASSERT_TRUE(m_controller.writeGlobalVarValueToFile(VarName("GI105"), 42, 0));
    ASSERT_TRUE(m_controller.writeGlobalVarNoteToFile(VarName("GI105"), "parts", 0));
    EXPECT_FALSE(m_controller.writeGlobalVarValueToFile(VarName(), 1, 0));
    const Json::Value file = cachedFile();
    const Json::Value& values = file["varType"][1]["varValue"];
    ASSERT_EQ(values.size(), 105u);
    EXPECT_TRUE(values[102].isInt());
    EXPECT_EQ(values[102].asInt(), 0);
    EXPECT_DOUBLE_EQ(values[104].asDouble(), 42.0);
    EXPECT_EQ(file["varType"][1]["varNote"][103].asString(), "");
    // The value and note went to the file; reloading brings them from there into the slot.
    m_controller.reloadGlobalVar(VarName("GI105"));
    EXPECT_EQ(m_controller.getGlobalVar(2, 105).toInt(), 42);
    EXPECT_EQ(m_controller.getGlobalVarNote(2, 105), "parts");
}

struct SwitchCase {
    const char* name;
    int robotMode;
    int teachState;
    std::map<int, int> servo;  // robots present and their servo states
    int mode;
    int number;
    int expectedMode;
    int expectedNumber;
    bool refused;  // message 0x63ad
    bool replied;  // 0x5003 sent
};

class RobotSwitch : public ControllerTest, public ::testing::WithParamInterface<SwitchCase> {};

// A refusal and a reply are checked separately. A switch refused for its servo state is still
// answered, with the unchanged mode and robot, while a request for an unusable robot gets neither
// message nor reply.
TEST_P(RobotSwitch, FollowsModeServoAndRobotTable)
{
    const SwitchCase& c = GetParam();
    ControllerState& state = ControllerState::get();
    state.m_robotSum = 3;
    state.m_robotMode = c.robotMode;
    state.m_robotNumber = 1;
    state.m_teachState = c.teachState;
    m_roster.m_servo = c.servo;
    m_controller.setRobotModeAndNumber(c.mode, c.number);
    EXPECT_EQ(m_controller.getRobotMode(), c.expectedMode);
    EXPECT_EQ(m_controller.getRobotNumber(), c.expectedNumber);
    const auto sent = m_pendant.messages();
    EXPECT_EQ(sent.size(), c.refused ? 1u : 0u);
    if (c.refused) {
        EXPECT_EQ(sent[0].record.code, 0x63ad);
    }
    const auto frames = m_pendant.frames();
    // Fatal on purpose, since frames[0] is read next. A frame is the decimal code, a space, the
    // JSON text and a newline, for example 20483 {"mode":0,"robot":2}.
    ASSERT_EQ(frames.size(), c.replied ? 1u : 0u);
    if (c.replied) {
        EXPECT_EQ(frames[0], std::to_string(0x5003) + " {\"mode\":" + std::to_string(c.expectedMode) +
                                 ",\"robot\":" + std::to_string(c.expectedNumber) + "}\n");
    }
}

// Servo state 3 blocks a switch in teach state 0 but not in teach state 2. In single mode robot 1,
// the one being left, is enough to block it; going from multi to single, robot 3 blocks it
// although robot 2 was asked for. Leaving multi mode also needs every robot up to the sum of 3 to
// exist. NumberAboveSum has a robot 4 in the table, so the sum alone rules it out. An unknown mode
// changes nothing but is answered.
const SwitchCase kSwitchCases[] = {
    {"SingleTeachServoOff", 0, 0, {{1, 0}, {2, 0}}, 0, 2, 0, 2, false, true},
    {"SingleTeachServoOn", 0, 0, {{1, 3}, {2, 0}}, 0, 2, 0, 1, true, true},
    {"SingleRunServoOn", 0, 2, {{1, 3}, {2, 0}}, 1, 2, 1, 2, false, true},
    {"NumberAboveSum", 0, 0, {{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 0, 4, 0, 1, false, false},
    {"NoRobotObject", 0, 0, {{1, 0}}, 0, 2, 0, 1, false, false},
    {"MultiToSingleServoOnTeach", 1, 0, {{1, 0}, {2, 0}, {3, 3}}, 0, 2, 1, 1, true, true},
    {"MultiToSingleServoOnRun", 1, 2, {{1, 0}, {2, 0}, {3, 3}}, 0, 2, 0, 2, false, true},
    {"MultiToSingleMissingRobot", 1, 0, {{1, 0}, {2, 0}}, 0, 2, 1, 1, false, false},
    {"MultiStaysMulti", 1, 0, {{1, 3}, {2, 3}, {3, 3}}, 1, 3, 1, 3, false, true},
    {"MultiUnknownMode", 1, 0, {{1, 0}, {2, 0}, {3, 0}}, 5, 2, 1, 1, false, true},
};

// The row's name becomes part of the test name, so it has to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RobotSwitch, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.name; });

TEST_F(ControllerTest, RobotModeWithoutPendantLinkSendsNothing)
{
    installPendantPort(nullptr);
    EXPECT_EQ(m_controller.sendRobotMode(), 0);
}

TEST_F(ControllerTest, BackUpClockAtOnceFallsDueSoon)
{
    // Without the "at once" flag the item is noted but does not fall due within 200 ms. The second
    // request replaces the item and falls due, and the successful wait uses it up.
    m_controller.FileBackUpClock("param", false);
    EXPECT_EQ(m_controller.backUpItem(), "param");
    EXPECT_FALSE(m_controller.waitBackUpDue(200));
    m_controller.FileBackUpClock("reboot", true);
    EXPECT_EQ(m_controller.backUpItem(), "reboot");
    EXPECT_TRUE(m_controller.waitBackUpDue(1000));
    EXPECT_FALSE(m_controller.waitBackUpDue(20)) << "one request, one backup";
}

TEST_F(ControllerTest, ConfigChangesReachTheBackUpClock)
{
    // The change is reported through the hook alone; nothing here calls FileBackUpClock()
    // directly.
    FoundationHooks::onConfigChanged("startup", true);
    EXPECT_EQ(m_controller.backUpItem(), "startup");
    EXPECT_TRUE(m_controller.waitBackUpDue(1000));
}

}  // namespace
