#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/json_file.h"
#include "foundation/foundation_hooks.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

namespace {

class FoundationHooksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FoundationHooks::installConfigChanged(
            [this](const std::string& item, bool atOnce) { m_calls.push_back(item + (atOnce ? " at once" : "")); });
    }
    void TearDown() override
    {
        FoundationHooks::installConfigChanged(nullptr);
        FoundationHooks::installModbusSettings(nullptr);
    }

    testsupport::TempDir m_dir{true};
    std::vector<std::string> m_calls;
};

TEST_F(FoundationHooksTest, NothingInstalledDoesNothing)
{
    FoundationHooks::installConfigChanged(nullptr);
    FoundationHooks::onConfigChanged("param", false);
    alignas(8) unsigned char record[64] = {};
    FoundationHooks::onModbusSettings(*reinterpret_cast<const ModbusSetting*>(record));
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(FoundationHooksTest, CallsReachTheInstalledHooks)
{
    FoundationHooks::onConfigChanged("startup", true);
    EXPECT_EQ(m_calls, std::vector<std::string>{"startup at once"});

    // The record's layout belongs to its owner; the hook only passes it on.
    alignas(8) unsigned char record[64] = {};
    const void* seen = nullptr;
    FoundationHooks::installModbusSettings([&](const ModbusSetting& r) { seen = &r; });
    FoundationHooks::onModbusSettings(*reinterpret_cast<const ModbusSetting*>(record));
    EXPECT_EQ(seen, record);
}

TEST_F(FoundationHooksTest, EveryFileWriteAndCacheChangeRearmsTheBackupClock)
{
    Json::Value v;
    v["a"] = 1;
    const std::string file = m_dir.file("a.json");
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), v), 1);
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), v), 1);
    // A failed write is reported to the caller; the clock is told all the same.
    EXPECT_EQ(jsonutil::writeJsonFile(m_dir.file("none/b.json").c_str(), v), -1);
    EXPECT_EQ(m_calls, std::vector<std::string>(3, "param"));

    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const int id = cache->getFileID(file);
    ASSERT_GT(id, 0);
    m_calls.clear();
    ASSERT_EQ(cache->writeFileValue("", id, v, 60000), 1);
    cache->rwFileRead("", id)["b"] = 2;
    cache->rwFileWrite("", id, 60000);
    Json::Value out;
    cache->readFileValue("", id, out);
    EXPECT_EQ(m_calls, std::vector<std::string>(2, "param"));
}

}  // namespace
