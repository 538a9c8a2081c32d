/*
 * Runs the functions that create, reset and read the default configuration files, and checks the
 * JSON they leave on disk. The creator tests go through createTwice, which compares two runs byte
 * for byte and hands the parsed tree to expectTreeMatches with a list of path rules. That check is
 * itself tested first, by catching its failures as text. The last tests cover the extern program
 * file, whose reader fills the shared StartupStatus table and reports a missing or unusable file
 * as a message. StartupStatus and ControllerState are singletons, so these tests set the values
 * they depend on before reading.
 */
#include "foundation/config/default_files.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "temp_dir.h"
#include "test_config_support.h"

using cfgtest::LeafRule;
using testsupport::readFile;

namespace {

class DefaultFilesTest : public cfgtest::ConfigFileTest {
protected:
    // Creates the file twice and checks both runs give the same bytes.
    static Json::Value createTwice(void (*creator)(const char*), const char* path)
    {
        creator(path);
        // The second run writes beside the first instead of over it, so both results are there to
        // compare.
        const std::string second = std::string(path) + ".again";
        creator(second.c_str());
        EXPECT_EQ(readFile(path), readFile(second)) << path;
        // Two runs that both wrote nothing would compare equal above; this catches them.
        EXPECT_FALSE(readFile(path).empty()) << path;
        return readBack(path);
    }
};

// The failures the tree check reports, joined.
std::string treeFailures(const Json::Value& tree, const std::vector<LeafRule>& rules)
{
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        // Failures raised here go to results instead of failing the running test, but only while
        // the reporter lives and only from this thread. The inner scope ends it before the results
        // are read.
        cfgtest::expectTreeMatches(tree, rules);
    }
    // Stays empty when the tree matches, which is what the first expectation of the test below
    // compares with.
    std::string text;
    for (int i = 0; i < results.size(); ++i) text += results.GetTestPartResult(i).message() + std::string("\n");
    return text;
}

TEST_F(DefaultFilesTest, TreeCheckCatchesExtraMissingAndMistypedMembers)
{
    // The tree is {"a": 1, "b": [0.0, 0.0]}; the rule lists below are each right or wrong in one
    // respect.
    Json::Value tree;
    tree["a"] = 1;
    tree["b"][0] = 0.0;
    tree["b"][1] = 0.0;
    EXPECT_EQ("", treeFailures(tree, {{"a", 1}, {"b/*2", 0.0}}));
    // An integer 0 in a rule does not match a real 0.0, so the file tests below also pin the
    // number type. The failure names the element by index and array size: [0/2] is the first of
    // two.
    EXPECT_NE(std::string::npos, treeFailures(tree, {{"a", 1}, {"b/*2", 0}}).find("b/[0/2]"));
    // A count in a rule has to equal the array size: with *3 the two existing elements match no
    // rule and are reported as unexpected.
    EXPECT_NE(std::string::npos, treeFailures(tree, {{"a", 1}, {"b/*3", 0.0}}).find("unexpected member b/[1/2]"));
    EXPECT_NE(std::string::npos, treeFailures(tree, {{"a", 1}, {"b/*2", 0.0}, {"c", 1}}).find("no member matches c"));
    // true does not pass for the integer 1; the message names the expected type.
    EXPECT_NE(std::string::npos, treeFailures(tree, {{"a", true}, {"b/*2", 0.0}}).find("\"bool\""));
    EXPECT_NE(std::string::npos, treeFailures(tree, {{"b/*2", 0.0}}).find("unexpected member a"));
}

TEST_F(DefaultFilesTest, UserFrameFile)
{
    const Json::Value root = createTwice(createUsrFrameFile, "config/userFrame_A.json");
    // Entry 0 fits both note rules, and the specific one, listed first, gives the text it must
    // hold. The other nine notes are empty.
    cfgtest::expectTreeMatches(root, {
                                         {"controllerID", cfgtest::kTestId},
                                         {"version", "1.0.0"},
                                         {"User/curUserNum", 1},
                                         {"User/data/[0]/note", "This cannot be modified."},
                                         {"User/data/*10/note", ""},
                                         {"User/data/*10/Calibration/*6", 0},
                                         {"User/data/*10/O/*6", 0},
                                         {"User/data/*10/X/*6", 0},
                                         {"User/data/*10/Y/*6", 0},
                                         {"User/data/*10/result/O", false},
                                         {"User/data/*10/result/X", false},
                                         {"User/data/*10/result/Y", false},
                                     });
}

TEST_F(DefaultFilesTest, ToolFrameFile)
{
    const Json::Value root = createTwice(createToolFrameFile, "config/toolFrame_B.json");
    cfgtest::expectTreeMatches(root, {
                                         {"controllerID", cfgtest::kTestId},
                                         {"version", "1.0.0"},
                                         {"Tool/curToolNum", 0},
                                         {"Tool/data/[0]/note", "This cannot be modified."},
                                         {"Tool/data/*10/note", ""},
                                         {"Tool/data/*10/x", 0},
                                         {"Tool/data/*10/y", 0},
                                         {"Tool/data/*10/z", 0},
                                         {"Tool/data/*10/A", 0},
                                         {"Tool/data/*10/B", 0},
                                         {"Tool/data/*10/C", 0},
                                     });
}

TEST_F(DefaultFilesTest, VariantFile)
{
    const Json::Value root = createTwice(createVariantFile, "variant/variant.json");
    // The three types differ in their value rule: booleans, integers and reals. As 0 and 0.0 are
    // told apart, swapping the last two would fail.
    cfgtest::expectTreeMatches(root, {
                                         {"controllerID", cfgtest::kTestId},
                                         {"version", "1.0.4"},
                                         {"varType/[0]/varValue/*100", false},
                                         {"varType/[1]/varValue/*100", 0},
                                         {"varType/[2]/varValue/*100", 0.0},
                                         {"varType/*3/varNote/*100", ""},
                                     });
    // Reals keep their point so that they read back as reals.
    EXPECT_NE(std::string::npos, readFile("variant/variant.json").find("0.0"));
}

TEST_F(DefaultFilesTest, PositionFileRunsFromG001ToG100)
{
    const Json::Value root = createTwice(createGPositionFile, "variant/position_R1.json");
    std::vector<LeafRule> rules = {{"controllerID", cfgtest::kTestId}, {"version", "1.0.3"}};
    // The rules are built from c_str() pointers into these strings, so the list is completed
    // before the first pointer is taken; a later push_back could move the strings.
    static std::vector<std::string> names;
    // A static list survives when the test is repeated in one process, and without this it would
    // grow by another 100 names.
    names.clear();
    for (int n = 1; n <= 100; ++n) {
        char name[8];
        // Three digits with leading zeros, so 7 gives G007 and 100 gives G100; either takes 5 of
        // the 8 bytes with its NUL.
        std::snprintf(name, sizeof name, "G%03d", n);
        names.push_back(std::string("globalPosition/") + name + "/*14");
    }
    for (const std::string& name : names) rules.push_back({name.c_str(), 0});
    cfgtest::expectTreeMatches(root, rules);
    EXPECT_FALSE(root["globalPosition"].isMember("G000"));
    EXPECT_TRUE(root["globalPosition"].isMember("G100"));
}

TEST_F(DefaultFilesTest, ExternProgramFile)
{
    const Json::Value root = createTwice(createExternProgramFile, EXTERN_PROGRAM_FILE_PATH);
    cfgtest::expectTreeMatches(root, {
                                         {"controllerID", cfgtest::kTestId},
                                         {"version", "1.0.0"},
                                         {"externProgram/*4/*300", ""},
                                     });
}

TEST_F(DefaultFilesTest, ResetFrameEntrySetsOnlyThatEntry)
{
    createUsrFrameFile("config/userFrame_A.json");
    Json::Value user = readBack("config/userFrame_A.json");
    // Gives all ten entries values that differ from the defaults, so a reset of the wrong entry,
    // or of more than one, shows up.
    for (int i = 0; i < 10; ++i) {
        user["User"]["data"][i]["note"] = "n" + std::to_string(i);
        user["User"]["data"][i]["O"][2] = 5.5;
        user["User"]["data"][i]["result"]["X"] = true;
    }
    // Assigning a Json::Value copies the whole tree, so the reset below does not change this one.
    const Json::Value before = user;
    resetUserFrame(user, 3);
    for (int i = 0; i < 10; ++i) {
        if (i != 3) {
            EXPECT_EQ(before["User"]["data"][i], user["User"]["data"][i]) << i;
        }
    }
    cfgtest::expectTreeMatches(user["User"]["data"][3], {
                                                            {"note", ""},
                                                            {"Calibration/*6", 0},
                                                            {"O/*6", 0},
                                                            {"X/*6", 0},
                                                            {"Y/*6", 0},
                                                            {"result/O", false},
                                                            {"result/X", false},
                                                            {"result/Y", false},
                                                        });

    // Growing the array up to the entry about to be written.
    Json::Value tool;
    // Only entry 0 exists, so resetting entry 12 has to extend the array to 12 + 1 = 13 elements
    // and leave entry 0 alone.
    tool["Tool"]["data"][0]["x"] = 1.5;
    resetToolFrame(tool, 12);
    EXPECT_EQ(13u, tool["Tool"]["data"].size());
    EXPECT_EQ(1.5, tool["Tool"]["data"][0]["x"].asDouble());
    cfgtest::expectTreeMatches(tool["Tool"]["data"][12],
                               {{"x", 0}, {"y", 0}, {"z", 0}, {"A", 0}, {"B", 0}, {"C", 0}, {"note", ""}});
}

TEST_F(DefaultFilesTest, ExternProgramNamesFillRowsUpToTheRobotCount)
{
    Json::Value root;
    root["controllerID"] = "x";
    root["version"] = "1.0.0";
    // Each name tells its place: row 1, column 5 holds "R2_5", so a text read into the wrong slot
    // is recognised.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 300; ++k)
            root["externProgram"][i][k] = "R" + std::to_string(i + 1) + "_" + std::to_string(k);
    root["externProgram"][1][299] = 7;  // not a text
    // Columns 0 to 99 stay, which makes R1_99 the last name of the first row.
    root["externProgram"][0].resize(100);  // the rest is missing
    ASSERT_GT(jsonutil::writeJsonFile(EXTERN_PROGRAM_FILE_PATH, root), 0);

    StartupStatus& s = StartupStatus::get();
    // Marks one slot in all four rows, so that rows the reader fills can be told from rows it
    // leaves alone.
    for (int i = 0; i < 4; ++i) s.externProgramNames[i][5] = "old";
    // Two robots: rows 0 and 1 are filled, rows 2 and 3 keep the mark.
    ControllerState::get().m_robotSum = 2;
    readExternProgramFile();
    // A short row or an entry that is not a text causes no message; the slots concerned just
    // become empty.
    EXPECT_TRUE(m_recorder.sent().empty());
    EXPECT_EQ("R1_0", s.externProgramNames[0][0]);
    EXPECT_EQ("R1_99", s.externProgramNames[0][99]);
    EXPECT_EQ("", s.externProgramNames[0][100]);
    EXPECT_EQ("R2_5", s.externProgramNames[1][5]);
    EXPECT_EQ("", s.externProgramNames[1][299]);
    EXPECT_EQ("old", s.externProgramNames[2][5]);
    EXPECT_EQ("old", s.externProgramNames[3][5]);

    // A count beyond the table reads the four rows it has.
    ControllerState::get().m_robotSum = 9;
    readExternProgramFile();
    EXPECT_EQ("R4_5", s.externProgramNames[3][5]);
}

TEST_F(DefaultFilesTest, ExternProgramFileMissingOrUnusable)
{
    struct Case {
        const char* content;  // null: no file
        int code;
        const char* chinese;
    };
    // No file at all, valid JSON without the expected content, and JSON that breaks off. The last
    // two share a code and a text.
    const Case cases[] = {
        {nullptr, 0x4001, "配置文件不存在，已创建，请配置参数"},
        {"{}", 0x4002, "配置文件格式错误"},
        {"{\"externProgram\": ", 0x4002, "配置文件格式错误"},
    };
    for (const Case& c : cases) {
        ::unlink(EXTERN_PROGRAM_FILE_PATH);
        if (c.content) {
            ASSERT_TRUE(testsupport::writeFile(EXTERN_PROGRAM_FILE_PATH, c.content));
        }
        // A name left from an earlier read, which has to be gone after the failed one.
        StartupStatus::get().externProgramNames[0][0] = "old";
        readExternProgramFile();
        ASSERT_FALSE(m_recorder.sent().empty());
        // Only the latest message is compared, so earlier ones in the recorder do not matter.
        const cfgtest::SentMessage last = m_recorder.sent().back();
        EXPECT_EQ(c.code, last.record.code);
        EXPECT_TRUE(last.keep);
        EXPECT_EQ(std::vector<int>{5}, last.record.param);
        EXPECT_EQ(getStatusText(40) + c.chinese, last.record.text);
        EXPECT_EQ("", StartupStatus::get().externProgramNames[0][0]);
        // The file on disk now has the default version. "{}" had none, so an unusable file is
        // replaced by a fresh default one, just like a missing file.
        EXPECT_EQ("1.0.0", readBack(EXTERN_PROGRAM_FILE_PATH)["version"].asString());
    }
    setLanguage("english");
    ::unlink(EXTERN_PROGRAM_FILE_PATH);
    // In English the whole text is compared, without the status text that stands in front of the
    // Chinese one.
    readExternProgramFile();
    EXPECT_EQ("Exterm program configuration file does not exist,has been created,please configure parameters",
              m_recorder.sent().back().record.text);
}

}  // namespace
