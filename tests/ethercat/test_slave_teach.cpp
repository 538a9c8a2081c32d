// The pendant's views of the slave table and of the ENI file that fits it.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ec_log_capture.h"
#include "ethercat/slave_manager.h"
#include "ethercat/slave_teach.h"
#include "temp_dir.h"

namespace {

// The slave table lives in the SlaveManager singleton and outlasts a test, so it is emptied both
// before and after.
class SlaveTeach : public ::testing::Test {
protected:
    SlaveTeach() : m_dir(true) { SlaveManager::getInstance()->setSlaveTypeVec_Ec({}); }
    ~SlaveTeach() override { SlaveManager::getInstance()->setSlaveTypeVec_Ec({}); }

    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
};

// Starts from an explicit array value, because a default Json::Value is null and would not equal
// an empty array.
Json::Value ints(std::initializer_list<int> values)
{
    Json::Value v(Json::arrayValue);
    for (int i : values) v.append(i);
    return v;
}

TEST_F(SlaveTeach, ServoAndIoEntriesAreNumberedEachOnTheirOwn)
{
    Json::Value reply;
    // With an empty table the reply is not touched and stays null.
    getSlaveTypeToTeach(reply);
    EXPECT_TRUE(reply.isNull());
    ASSERT_TRUE(SlaveManager::getInstance()->setSlaveTypeVec_Ec(
        {"DYNATRON_SERVO_R", "DYNATRON_SERVO_R", "KORVAL_IO_A1", "DYNATRON_SERVO_R"}));
    getSlaveTypeToTeach(reply);
    // Both arrays have one element per slave, with 0 where the slave is of the other kind. The
    // third slave is the I/O module, so the last servo is number 3 at index 3.
    EXPECT_EQ(reply["servoNum"], ints({1, 2, 0, 3}));
    EXPECT_EQ(reply["IONum"], ints({0, 0, 1, 0}));
    EXPECT_EQ(reply["slaveType"].size(), 4u);
}

TEST_F(SlaveTeach, TheEniNameFollowsTheConfiguredCycle)
{
    Json::Value reply;
    getEniNameToTeach(reply);
    // -1 means that no name can be given, 0 that the named file is absent, and 1 that it was
    // found.
    EXPECT_EQ(reply["isHaveENI"].asInt(), -1);
    EXPECT_EQ(reply["ENIName"].asString(), "--");

    ASSERT_TRUE(SlaveManager::getInstance()->setSlaveTypeVec_Ec({"DYNATRON_SERVO_R", "KORVAL_IO_A1"}));
    ::mkdir("config", 0755);
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", R"({"version":"2.1.8","controlCycle":2})"));
    reply = Json::Value();
    getEniNameToTeach(reply);
    const std::string name = reply["ENIName"].asString();
    // Keeps size() - 9 from wrapping below zero; the suffix "-2000.xml" has nine characters. A
    // controlCycle of 2 gives the 2000 in it.
    ASSERT_GT(name.size(), 9u);
    EXPECT_EQ(name.substr(name.size() - 9), "-2000.xml");
    EXPECT_EQ(reply["isHaveENI"].asInt(), 0);
    ASSERT_TRUE(testsupport::writeFile(name, "x"));
    getEniNameToTeach(reply);
    EXPECT_EQ(reply["isHaveENI"].asInt(), 1);
    ::unlink(name.c_str());
    ::mkdir("eni", 0755);
    // The copy in the working directory was removed first, so this hit can come only from the eni
    // folder.
    ASSERT_TRUE(testsupport::writeFile("eni/" + name, "x"));
    getEniNameToTeach(reply);
    EXPECT_EQ(reply["isHaveENI"].asInt(), 1);
}

}  // namespace
