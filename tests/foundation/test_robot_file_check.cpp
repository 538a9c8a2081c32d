/*
 * Checks checkRobotFileMatch, which compares the controller file with the files kept for each
 * robot and deletes those that no longer fit. Each test writes a controller file and some robot
 * files, runs the check once, and looks at which files are left on disk. A robot's parameter, user
 * frame and tool frame files are kept or removed together. The last tests cover the version guard
 * with its startup error, and the file cache.
 */
#include "foundation/config/robot_file_check.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "temp_dir.h"
#include "test_config_support.h"

using testsupport::fileExists;

namespace {

class RobotFileCheckTest : public cfgtest::ConfigFileTest {
protected:
    // config/controller.json with the given robot types and robot count.
    static void writeController(const std::vector<std::string>& types, const char* version = "2.1.8")
    {
        createControllerFile(CONTROLLER_FILE_PATH);
        // Starts from the default file and replaces only the fields under test, so the rest of the
        // document keeps its usual content.
        Json::Value root = readBack(CONTROLLER_FILE_PATH);
        root["version"] = version;
        root["number"]["robotSum"] = static_cast<int>(types.size());
        for (size_t i = 0; i < types.size(); ++i) root["robot"][static_cast<int>(i)]["robotType"] = types[i];
        // A fatal assertion leaves only this helper, not the calling test, and needs a void
        // function.
        ASSERT_GT(jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root), 0);
        // The robot count is kept in memory as well as in the file, so both are set to the same
        // value.
        ControllerState::get().m_robotSum = static_cast<int>(types.size());
    }
    static void writeRobotFiles(int index, const char* type)
    {
        Json::Value model;
        model["version"] = "2.4.6";
        // A null type leaves the key out altogether, which is not the same as an empty type.
        if (type) model["robotType"] = type;
        ASSERT_GT(jsonutil::writeJsonFile(robotModelFilePath(index).c_str(), model), 0);
        Json::Value frame;
        frame["version"] = "1.0.0";
        ASSERT_GT(jsonutil::writeJsonFile(userFrameFilePath(index).c_str(), frame), 0);
        ASSERT_GT(jsonutil::writeJsonFile(toolFrameFilePath(index).c_str(), frame), 0);
    }
    static bool allThree(int index)
    {
        return fileExists(robotModelFilePath(index)) && fileExists(userFrameFilePath(index)) &&
               fileExists(toolFrameFilePath(index));
    }
    // Not the opposite of allThree: if only some of the files are deleted, both return false, so
    // either expectation catches it.
    static bool noneOfThree(int index)
    {
        return !fileExists(robotModelFilePath(index)) && !fileExists(userFrameFilePath(index)) &&
               !fileExists(toolFrameFilePath(index));
    }
};

TEST_F(RobotFileCheckTest, PathsCarryTheRobotLetter)
{
    EXPECT_EQ("config/Robot_A.json", robotModelFilePath(0));
    EXPECT_EQ("config/userFrame_C.json", userFrameFilePath(2));
    EXPECT_EQ("config/toolFrame_D.json", toolFrameFilePath(3));
}

TEST_F(RobotFileCheckTest, SurplusRobotsLoseTheirFiles)
{
    // Two robots are configured but four have files, so indices 2 and 3 are surplus although their
    // types are valid.
    writeController({"R_GENERAL_6S", "R_SCARA"});
    writeRobotFiles(0, "R_GENERAL_6S");
    writeRobotFiles(1, "R_SCARA");
    writeRobotFiles(2, "R_SCARA");
    writeRobotFiles(3, "R_GENERAL_6S");
    checkRobotFileMatch();
    EXPECT_TRUE(allThree(0));
    EXPECT_TRUE(allThree(1));
    EXPECT_TRUE(noneOfThree(2));
    EXPECT_TRUE(noneOfThree(3));
    EXPECT_TRUE(m_recorder.sent().empty());
}

TEST_F(RobotFileCheckTest, RetypedOrUntypedRobotLosesItsFilesOthersKeepTheirs)
{
    writeController({"R_SCARA", "R_GENERAL_6S", "R_GENERAL_7S"});
    writeRobotFiles(0, "R_GENERAL_6S");  // retyped from six-axis to SCARA
    writeRobotFiles(1, "R_GENERAL_6S");
    writeRobotFiles(2, nullptr);  // no "robotType"
    checkRobotFileMatch();
    EXPECT_TRUE(noneOfThree(0));
    EXPECT_TRUE(allThree(1));
    EXPECT_TRUE(noneOfThree(2));
}

TEST_F(RobotFileCheckTest, UnreadableParameterFileIsLeftInPlace)
{
    writeController({"R_SCARA"});
    writeRobotFiles(0, "R_SCARA");
    // Written over the good file, so the content cannot be parsed. Unlike a readable file without
    // "robotType", this must not cause a deletion.
    ASSERT_TRUE(testsupport::writeFile(robotModelFilePath(0), "{ broken"));
    checkRobotFileMatch();
    EXPECT_TRUE(allThree(0));
    EXPECT_EQ("{ broken", testsupport::readFile(robotModelFilePath(0)));
}

TEST_F(RobotFileCheckTest, ControllerFileOfAnotherVersionDeletesNothing)
{
    // Robot 0 has another type and robot 3 is surplus, so with version 2.1.8 both would lose their
    // files. The differing version must stop the check before any deletion.
    writeController({"R_SCARA"}, "2.1.7");
    writeRobotFiles(0, "R_GENERAL_6S");
    writeRobotFiles(3, "R_GENERAL_6S");
    checkRobotFileMatch();
    EXPECT_TRUE(allThree(0));
    EXPECT_TRUE(allThree(3));
    // The refusal is reported once as a kept message, and the same code is held as the startup
    // error.
    ASSERT_EQ(1u, m_recorder.sent().size());
    EXPECT_EQ(0x4003, m_recorder.sent()[0].record.code);
    EXPECT_TRUE(m_recorder.sent()[0].keep);
    EXPECT_EQ(1, ControllerState::get().m_startupError.load());
    EXPECT_EQ(0x4003, StartupStatus::get().startupErrorMsg().code);
}

TEST_F(RobotFileCheckTest, DeletedFileIsNotBroughtBackByTheCache)
{
    writeController({"R_SCARA"});
    writeRobotFiles(0, "R_GENERAL_6S");
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    // Getting the ID before the check makes the cache know the file while it still exists.
    const int id = cache->getFileID(robotModelFilePath(0));
    ASSERT_NE(0, id);
    checkRobotFileMatch();
    EXPECT_TRUE(noneOfThree(0));
    Json::Value value;
    // The old ID must not yield the deleted file's content: the read returns 0.
    EXPECT_EQ(0, cache->readFileValue(robotModelFilePath(0), id, value));
}

}  // namespace
