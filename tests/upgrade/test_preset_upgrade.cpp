/*
 * Runs checkUpdate_preset on a small folder tree and checks what is left on disk, in the log, in
 * the messages to the pendant and in the startup state. Each test lays out files first, calls the
 * function, and then reads the results back. The cases cover the upgrade of servo presets from
 * 1.0.1 to 1.0.2, the default preset, files that cannot be upgraded, and the move of the robot
 * presets from presetRobot to preset/robot. The fixture provides the folders and the recorder;
 * tests that need a missing folder remove it themselves.
 */
#include "upgrade/preset_upgrade.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include "chain_test_util.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "upgrade/config_upgrade.h"
#include "upgrade_log_fixture.h"

using chaintest::expectContains;
using chaintest::parse;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PresetTest : public UpgradeLogTest {
protected:
    // A parent folder stands before its children, since a folder cannot be made inside one that
    // does not exist yet.
    PresetTest() : UpgradeLogTest({"preset", "preset/robot", "preset/servo"}) {}

    // The cast to int avoids comparing signed with unsigned numbers in the EXPECT_EQ calls below.
    int logLinesCount(const std::string& text) { return static_cast<int>(logLinesWith(text).size()); }
};

// A preset of n parameters at 1.0.1 (without "isUnsigned").
std::string oldPreset(int n)
{
    Json::Value doc;
    for (int i = 0; i < n; ++i) {
        // JsonCpp creates missing members on access, and the reference writes straight into doc.
        // Parameter 3, for example, becomes servo/param3 with index 0x2003.
        Json::Value& p = doc["servo"]["param" + std::to_string(i)];
        p["index"] = 0x2000 + i;
        p["subIndex"] = 0;
        p["hex"] = false;
    }
    doc["version"] = "1.0.1";
    return writeStyledJson(doc);
}

TEST_F(PresetTest, TheDefaultPresetIsWrittenWhenMissingAndIsCurrent)
{
    checkUpdate_preset();
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
    const Json::Value doc = readJson(DEFAULT_SERVO_PRESET_FILE);
    // Compares the text itself, so the layout of the written file counts as well as its values.
    EXPECT_EQ(readFile(DEFAULT_SERVO_PRESET_FILE), writeStyledJson(defaultServoPreset()));
    ASSERT_EQ(doc["servo"].size(), 38u);
    expectContains(doc, parse(R"({"version":"1.0.2",
        "saveParam":{"index":4112,"subIndex":1,"value":1702257011,"syntax":32},
        "servo":{"功率回路设定":{"index":8236,"subIndex":0,"upLimit":196623,"lowLimit":0,"unit":"","hex":true,
                                 "syntax":32,"isUnsigned":false},
                 "电机电压等级":{"index":8385,"syntax":16,"upLimit":1,"hex":true},
                 "电机最大转矩":{"index":24690,"syntax":16,"unit":"‰"},
                 "位置指令低通滤波器截止频率":{"index":8299,"syntax":32,"upLimit":1000,"lowLimit":1,"unit":"0.1HZ",
                                              "hex":false,"isUnsigned":false}}})"));
    // The sample above covers only a few parameters; these two values must hold for all 38.
    for (const std::string& key : doc["servo"].getMemberNames()) {
        EXPECT_EQ(doc["servo"][key]["isUnsigned"], Json::Value(false)) << key;
        EXPECT_EQ(doc["servo"][key]["subIndex"], Json::Value(0)) << key;
    }
}

TEST_F(PresetTest, AnOldPresetGainsUnsignedFlags)
{
    ASSERT_TRUE(writeFile("preset/servo/pre_servo_X.json", oldPreset(20)));
    checkUpdate_preset();
    const Json::Value doc = readJson("preset/servo/pre_servo_X.json");
    EXPECT_EQ(doc["version"], Json::Value("1.0.2"));
    ASSERT_EQ(doc["servo"].size(), 20u);
    for (const std::string& key : doc["servo"].getMemberNames()) {
        EXPECT_EQ(doc["servo"][key]["isUnsigned"], Json::Value(false)) << key;
        // Adding the flag must not change the type of the existing numbers, for example by writing
        // an index back as text.
        EXPECT_TRUE(doc["servo"][key]["index"].isInt()) << key;
    }
    EXPECT_EQ(logLinesCount("伺服参数预置文件<preset/servo/pre_servo_X.json>版本从\"1.0.1\"更新为\"1.0.2\""), 1);
    EXPECT_TRUE(m_pendant.messages().empty());
}

TEST_F(PresetTest, APresetWithoutVersionBecomesTheDefault)
{
    // A missing, a null and an empty version are treated alike: the content is thrown away and
    // replaced by the default. The .txt ending shows that the file name does not matter.
    for (const char* content : {R"({"servo":{"a":{}}})", R"({"version":null,"x":1})", R"({"version":"","x":1})"}) {
        SCOPED_TRACE(content);
        ASSERT_TRUE(writeFile("preset/servo/mine.txt", content));
        checkUpdate_preset();
        EXPECT_EQ(readFile("preset/servo/mine.txt"), writeStyledJson(defaultServoPreset()));
    }
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
}

TEST_F(PresetTest, AFileThatIsNoJsonIsDeletedWithAFormatMessageNotKept)
{
    ASSERT_TRUE(writeFile("preset/servo/notes.txt", "drive notes, not JSON"));
    checkUpdate_preset();
    EXPECT_FALSE(fileExists("preset/servo/notes.txt"));
    const std::vector<SentMessage> sent = m_pendant.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.code, 0x4002);
    // Unlike a version mismatch, broken JSON leaves no lasting trace: the message is not kept, and
    // neither the mismatch flag nor a startup error is set.
    EXPECT_FALSE(sent[0].keep);
    EXPECT_TRUE(sent[0].record.param.empty());
    EXPECT_EQ(sent[0].record.text, "preset/servo/notes.txt配置文件格式错误");
    EXPECT_FALSE(mismatch());
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().code, 0);
}

TEST_F(PresetTest, VersionsOffTheChainAreReportedInGroup21)
{
    struct Case {
        const char* content;
        bool rewritten;  // false: left exactly as it was
    };
    // The only valid text versions are 1.0.1, which is upgraded, and 1.0.2, which is current.
    // Files with another text version are written back in styled form with the same data; where
    // the version is no text, the root is an array or the step fails, the bytes stay untouched.
    const Case cases[] = {
        {R"({"version":"1.0.3","servo":{}})", true},
        {R"({"version":"1.0.0","servo":{}})", true},
        {R"({"version":1.02,"servo":{}})", false},
        {R"({"version":{"v":"1.0.2"}})", false},
        {R"([{"version":"1.0.1"}])", false},
        // A parameter of another JSON type than an object stops the step.
        {R"({"version":"1.0.1","servo":{"a":5}})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        // The state is global, so without the reset the error of one case would make the mismatch
        // check of the next one pass.
        StartupStatus::get().resetToDefaults();
        // A new recorder for each round keeps the count of one message per case exact.
        MessageRecorder pendant;
        ASSERT_TRUE(writeFile("preset/servo/pre_servo_Y.json", c.content));
        checkUpdate_preset();
        const std::vector<SentMessage> sent = pendant.messages();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record.code, 0x4003);
        EXPECT_TRUE(sent[0].keep);
        EXPECT_EQ(sent[0].record.param, std::vector<int>{21});
        EXPECT_EQ(sent[0].record.text, "预置伺服参数配置文件版本不匹配,存在软件降级风险");
        EXPECT_TRUE(mismatch());
        EXPECT_EQ(ControllerState::get().m_startupError.load(), 1);
        EXPECT_EQ(readFile("preset/servo/pre_servo_Y.json"),
                  c.rewritten ? writeStyledJson(parse(c.content)) : std::string(c.content));
    }
}

TEST_F(PresetTest, RobotPresetsMoveIntoTheNewFolder)
{
    mkdir("presetRobot", 0777);
    mkdir("presetRobot/arms", 0777);
    ASSERT_TRUE(writeFile("presetRobot/a.json", "A"));
    ASSERT_TRUE(writeFile("presetRobot/b.json", "B"));
    ASSERT_TRUE(writeFile("presetRobot/arms/c.json", "C"));
    // A file of the same name is overwritten by the moved one, while keep.json, which has no
    // counterpart, must survive.
    ASSERT_TRUE(writeFile("preset/robot/a.json", "old A"));
    ASSERT_TRUE(writeFile("preset/robot/keep.json", "K"));
    checkUpdate_preset();
    EXPECT_FALSE(fileExists("presetRobot"));
    EXPECT_EQ(readFile("preset/robot/a.json"), "A");
    EXPECT_EQ(readFile("preset/robot/b.json"), "B");
    EXPECT_EQ(readFile("preset/robot/arms/c.json"), "C");
    EXPECT_EQ(readFile("preset/robot/keep.json"), "K");
}

TEST_F(PresetTest, TheOldFolderStaysWhenAnEntryCouldNotBeCopied)
{
    rmdir("preset/robot");
    mkdir("presetRobot", 0777);
    ASSERT_TRUE(writeFile("presetRobot/a.json", "A"));
    // The target is resolved from the folder of the link, so it points to the existing a.json. The
    // entry is left out because it is a link, not because it is broken.
    ASSERT_EQ(symlink("a.json", "presetRobot/link.json"), 0);
    checkUpdate_preset();
    EXPECT_EQ(logLinesCount("创建文件夹<preset/robot>"), 1);
    EXPECT_EQ(readFile("preset/robot/a.json"), "A");
    // The regular file was copied, yet its source stays too: the old folder is removed only as a
    // whole.
    EXPECT_TRUE(fileExists("presetRobot/a.json"));
}

TEST_F(PresetTest, FoldersAreCreatedAndLoggedOnlyWhenMissing)
{
    // rmdir removes only empty folders, so the children go before the parent.
    rmdir("preset/robot");
    rmdir("preset/servo");
    rmdir("preset");
    checkUpdate_preset();
    EXPECT_EQ(logLinesCount("创建文件夹<preset>"), 1);
    EXPECT_EQ(logLinesCount("创建文件夹<preset/servo>"), 1);
    EXPECT_TRUE(fileExists(DEFAULT_SERVO_PRESET_FILE));
    checkUpdate_preset();
    // The open bracket matches any created folder. The total stays at two after the second run,
    // which also shows that preset/robot is not created when there is nothing to move.
    EXPECT_EQ(logLinesCount("创建文件夹<"), 2);
}

TEST_F(PresetTest, TheFormerDynatronFileGoesAndAnExistingDefaultStays)
{
    // The version is current, so the file is removed because of its name and not because of its
    // content.
    ASSERT_TRUE(writeFile("preset/servo/DYNATRON.json", R"({"version":"1.0.2"})"));
    const std::string mine = R"({"version":"1.0.2","servo":{"mine":{}}})";
    ASSERT_TRUE(writeFile(DEFAULT_SERVO_PRESET_FILE, mine));
    checkUpdate_preset();
    EXPECT_FALSE(fileExists("preset/servo/DYNATRON.json"));
    EXPECT_EQ(readFile(DEFAULT_SERVO_PRESET_FILE), mine);
}

TEST_F(PresetTest, OnlyRegularFilesOfTheFolderAreVisited)
{
    mkdir("preset/servo/sub", 0777);
    ASSERT_TRUE(writeFile("preset/servo/sub/x.json", "garbage"));
    ASSERT_TRUE(writeFile("outside.json", "garbage"));
    // Resolved from preset/servo, this reaches outside.json. If the link were followed, the
    // invalid text would cause a format message.
    ASSERT_EQ(symlink("../../outside.json", "preset/servo/link.json"), 0);
    checkUpdate_preset();
    EXPECT_EQ(readFile("preset/servo/sub/x.json"), "garbage");
    EXPECT_EQ(readFile("outside.json"), "garbage");
    EXPECT_TRUE(m_pendant.messages().empty());
}

}  // namespace
