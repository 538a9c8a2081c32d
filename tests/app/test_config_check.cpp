/*
 * Checks the controller's folder and configuration start-up by running it in a test working
 * directory and reading back what it leaves behind: folders, files, log lines, status flags and
 * pendant messages. The fixture resets the shared status objects before each test, and the tests
 * then call the start-up functions directly. Repeated starts are judged by comparing the log's
 * folder lines, and in one test a full file snapshot, from before and after the second call.
 */
#include "app/config_check.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "../foundation/test_elog_env.h"
#include "../upgrade/message_recorder.h"
#include "foundation/controller_state.h"
#include "jobs/controller.h"

namespace {

// Order matters: the first test compares this list with the log element by element, and each
// parent stands before its subfolders.
const char* const kFolders[] = {
    "config",
    "job",
    "eni",
    "variant",
    "ecmasterlog",
    "preset",
    "preset/robot",
    "preset/servo",
    "preset/camera",
    "craft",
    "craft/msg_comm",
    "craft/vision",
    "craft/conveytrack",
    "craft/pallet",
    "craft/weld",
    "craft/lasercut",
    "craft/polish",
    "craft/spray",
    "craft/seamtrack",
    "craft/punch",
};

bool isDirectory(const std::string& path)
{
    struct stat st {};
    // A missing path makes stat fail and so counts as no directory, the same as a regular file.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders named by the "创建文件夹<...>" lines of the log, in log order.
std::vector<std::string> createdFolderLines()
{
    std::vector<std::string> folders;
    const std::string marker = "创建文件夹<";
    for (const std::string& line : elogtest::splitLines(elogtest::logText())) {
        const size_t at = line.find(marker);
        if (at == std::string::npos) continue;
        const size_t start = at + marker.size();
        // The name is what lies between the marker and the next '>'; without a '>' the count is so
        // large that substr takes the rest of the line.
        folders.push_back(line.substr(start, line.find('>', start) - start));
    }
    return folders;
}

// Every regular file below the working directory except the log, with its content.
void snapshot(const std::string& dir, std::map<std::string, std::string>& files)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // The log is skipped only at the top level, since a second start may append to it; a
        // deeper entry named "log" has a path such as "./config/log" and is kept.
        if (name == "." || name == ".." || (dir == "." && name == "log")) continue;
        const std::string path = dir + "/" + name;
        if (isDirectory(path)) {
            snapshot(path, files);
        } else {
            files[path] = testsupport::readFile(path);
        }
    }
    closedir(d);
}

class ConfigCheckTest : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        ElogTest::SetUp();
        // Both objects are reached through get() and outlive a single test, so a version error
        // left by one test would show up in the next.
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        startDirect();
    }
    MessageRecorder m_pendant;
};

TEST_F(ConfigCheckTest, FirstStartCreatesTheTreeInOrderAndASecondLogsNothing)
{
    createControllerFolders();
    const std::vector<std::string> expected(std::begin(kFolders), std::end(kFolders));
    EXPECT_EQ(createdFolderLines(), expected);
    for (const char* folder : kFolders) EXPECT_TRUE(isDirectory(folder)) << folder;
    createControllerFolders();
    EXPECT_EQ(createdFolderLines().size(), expected.size());
}

TEST_F(ConfigCheckTest, AFileInPlaceOfAFolderStillLogsItsSubFolders)
{
    ASSERT_TRUE(testsupport::writeFile("craft", "not a folder"));
    createControllerFolders();
    const std::vector<std::string> lines = createdFolderLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "craft"), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "craft/punch"), 1);
    // The 20 folders less "craft" itself: its ten subfolders are logged although a regular file in
    // the parent's place keeps them from being created.
    EXPECT_EQ(lines.size(), 19u);
    EXPECT_FALSE(isDirectory("craft/punch"));
}

TEST_F(ConfigCheckTest, CleanStartLoadsVariablesAndASecondStartChangesNoFile)
{
    EXPECT_EQ(checkDirectoryAndConfig(), 0);
    EXPECT_EQ(controller, Controller::getInstance());
    EXPECT_FALSE(StartupStatus::get().configFileVersionMismatch);
    EXPECT_TRUE(testsupport::fileExists("config/controller.json"));
    EXPECT_TRUE(testsupport::fileExists("variant/variant.json"));
    EXPECT_EQ(controller->getGlobalVarMaxIndex(1), 100);

    std::map<std::string, std::string> before;
    snapshot(".", before);
    // Taken after the first start, so the later comparison counts only what the second start adds.
    const size_t folderLines = createdFolderLines().size();
    EXPECT_EQ(checkDirectoryAndConfig(), 0);
    std::map<std::string, std::string> after;
    snapshot(".", after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(createdFolderLines().size(), folderLines);
}

TEST_F(ConfigCheckTest, VersionErrorSkipsVariablesAndStopsTheBusStart)
{
    mkdir("config", 0777);
    ASSERT_TRUE(testsupport::writeFile("config/global.json", R"({"version":"2.3.1"})"));
    EXPECT_EQ(checkDirectoryAndConfig(), -1);
    EXPECT_TRUE(StartupStatus::get().configFileVersionMismatch);
    EXPECT_EQ(ControllerState::get().m_startupError.load(), 1);
    // A clean start creates this file, so its absence shows that the variables were not loaded.
    EXPECT_FALSE(testsupport::fileExists("variant/variant.json"));
    const auto sent = m_pendant.messages();
    // Fatal on an empty list, because the next lines index the first message.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].record.code, 0x4003);
    EXPECT_EQ(sent[0].record.param, std::vector<int>{2});
}

}  // namespace
