#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "ec_log_capture.h"
#include "ethercat/eni_choice.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "temp_dir.h"

namespace {

class EniChoice : public ::testing::Test {
protected:
    EniChoice() : m_dir(true)
    {
        ::mkdir("eni", 0755);
        resetEniFileChoice();
        SlaveManager::getInstance()->setSlaveTypeVec_Ec({});
        ControllerState::get().m_controlCycleMs = 1;
    }
    ~EniChoice() override { SlaveManager::getInstance()->setSlaveTypeVec_Ec({}); }

    // The generated name of a bus of one drive, with the process-wide manager set to it.
    std::string configureOneDrive()
    {
        SlaveManager* sm = SlaveManager::getInstance();
        EXPECT_TRUE(sm->getSlaveFromID({{0x748, 0}}));
        return sm->getEniFileName(ControllerState::get().m_controlCycleMs.load());
    }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
};

TEST_F(EniChoice, PreparedFilesAreHandedOutOnceEach)
{
    for (const char* name : {"eni/eni-a-1000.xml", "eni/eni-b-2000.xml", "eni/notes.txt", "eni/eni-.xml",
                             "eni/eni-c-1000.xml.bak", "eni/other-1000.xml"})
        testsupport::writeFile(name, "x");
    std::set<std::string> got;
    got.insert(nextEniFileName());
    got.insert(nextEniFileName());
    EXPECT_EQ(got, std::set<std::string>({"eni/eni-a-1000.xml", "eni/eni-b-2000.xml"}));
    EXPECT_EQ(nextEniFileName(), "");
    EXPECT_EQ(nextEniFileName(), "");
}

TEST_F(EniChoice, NoFolderGivesNothing)
{
    ::rmdir("eni");
    EXPECT_EQ(nextEniFileName(), "");
    EXPECT_EQ(getUsingXmlName(), "");
}

// The generated file is looked for in the folder first, then in the working directory.
TEST_F(EniChoice, MatchingFileIsLookedForInTheFolderThenHere)
{
    const std::string name = configureOneDrive();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name.substr(name.size() - 9), "-1000.xml");
    EXPECT_EQ(getMatchingXmlName(), "");
    testsupport::writeFile(name, "x");
    EXPECT_EQ(getMatchingXmlName(), name);
    testsupport::writeFile("eni/" + name, "x");
    EXPECT_EQ(getMatchingXmlName(), "eni/" + name);
    EXPECT_TRUE(m_log.contains("自动生成的eni文件为(" + name + ")"));

    ControllerState::get().m_controlCycleMs = 2;
    EXPECT_EQ(SlaveManager::getInstance()->getEniFileName(2).substr(name.size() - 9), "-2000.xml");
    EXPECT_EQ(getMatchingXmlName(), "");  // no file for that cycle
    ControllerState::get().m_controlCycleMs = 1;
}

// The generated file wins; without it the prepared files follow; every pick is logged.
TEST_F(EniChoice, UsingNamePrefersTheGeneratedFile)
{
    testsupport::writeFile("eni/eni-prepared-1000.xml", "x");
    const std::string name = configureOneDrive();
    testsupport::writeFile("eni/" + name, "x");
    EXPECT_EQ(getUsingXmlName(), "eni/" + name);
    EXPECT_EQ(getUsingXmlName(), "eni/" + name);  // the generated file is not used up
    SlaveManager::getInstance()->setSlaveTypeVec_Ec({});
    const std::string next = getUsingXmlName();
    EXPECT_TRUE(next == "eni/eni-prepared-1000.xml" || next == "eni/" + name) << next;
    EXPECT_TRUE(m_log.contains("最终使用的eni文件为(" + next + ")"));
}

}  // namespace
