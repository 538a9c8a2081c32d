/*
 * Exercises how a robot setup request is checked, stored in the controller file, mirrored in
 * StartupStatus and answered back to the teach side. The tests build requests with robot() and
 * request(), pass them to saveRobotTypeAndAxismapToFile(), then compare the file, StartupStatus
 * and the messages held by m_recorder. The fixture constructor creates the controller file, so
 * each test starts from default content and not from what an earlier one saved.
 */
#include "dispatcher/robot_type_map.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "../foundation/test_config_support.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "temp_dir.h"

namespace {

class RobotTypeMapTest : public cfgtest::ConfigFileTest {
protected:
    RobotTypeMapTest() { createControllerFile(CONTROLLER_FILE_PATH); }

    // kinds and syncMap are independent, so a test can send group types without servo lists, as
    // the case with three dual-axis groups does. syncSum stays 0 unless a test overwrites it.
    static Json::Value robot(const char* type, std::vector<int> servos, std::vector<int> kinds = {},
                             std::vector<std::vector<int>> syncMap = {})
    {
        Json::Value r;
        r["robotType"] = type;
        for (int s : servos) r["servoMap"].append(s);
        r["syncSum"] = 0;
        r["syncGroupSum"] = static_cast<int>(kinds.size());
        // Set explicitly so that a robot without groups sends an empty array; with append() alone
        // the member would be missing.
        r["syncType"] = Json::Value(Json::arrayValue);
        for (int k : kinds) r["syncType"].append(k);
        for (size_t g = 0; g < syncMap.size(); ++g)
            for (int s : syncMap[g]) r["syncMap"][static_cast<int>(g)].append(s);
        return r;
    }
    static Json::Value request(std::vector<Json::Value> robots)
    {
        Json::Value q;
        q["sum"] = static_cast<int>(robots.size());
        for (const Json::Value& r : robots) q["robot"].append(r);
        return q;
    }
};

TEST_F(RobotTypeMapTest, SavedMapIsWrittenAndReadBack)
{
    Json::Value r1 = robot("R_SCARA", {1, 2, 3, 4, 9, 10}, {1, 3}, {{5, 6}, {7}});
    // Deliberately disagrees with the two groups sent. The file must hold 2, so this 5 is not what
    // gets stored.
    r1["syncSum"] = 5;
    ASSERT_TRUE(saveRobotTypeAndAxismapToFile(request({r1, robot("R_GENERAL_1S", {8})})));
    const Json::Value file = readBack(CONTROLLER_FILE_PATH);
    EXPECT_EQ(2, file["number"]["robotSum"].asInt());
    EXPECT_EQ("R_SCARA", file["robot"][0]["robotType"].asString());
    EXPECT_EQ(4, file["robot"][0]["masterServoMap"][3].asInt());
    EXPECT_EQ(0, file["robot"][0]["masterServoMap"][4].asInt());  // beyond the axis count: kept
    EXPECT_EQ(2, file["robot"][0]["axesSync"]["syncSum"].asInt());
    EXPECT_EQ(0, file["robot"][0]["axesSync"]["drivenShaft"][0][1]["num"].asInt());
    const RobotConfig& c = StartupStatus::get().robotConfigs[0];
    EXPECT_EQ(2, c.robotType);
    EXPECT_EQ(2, c.syncAxisNum);
    EXPECT_EQ(3, c.syncType[1]);
    // Four axis servos, then the first servo of each group: {5, 6} gives 5 and {7} gives 7. Servos
    // 9 and 10 lie past the fourth axis and are dropped.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 7}), StartupStatus::get().robotServoMaps[0]);

    Json::Value reply;
    ASSERT_TRUE(getRobotTypeAndAxismapToTeach(reply));
    EXPECT_EQ(2, reply["sum"].asInt());
    EXPECT_EQ("R_GENERAL_1S", reply["robot"][1]["robotType"].asString());
    // Three entries come back for two groups, so the array length is not the group count.
    EXPECT_EQ(3u, reply["robot"][0]["syncType"].size());
    EXPECT_EQ(5, reply["robot"][0]["syncMap"][0][0].asInt());
    EXPECT_EQ(1u, reply["robot"][0]["syncMap"][1].size());
    EXPECT_TRUE(reply.isMember("servoSum"));
}

TEST_F(RobotTypeMapTest, BadServoMapsAreRefusedAndNothingIsWritten)
{
    struct Case {
        const char* what;
        Json::Value request;
        int code;
    };
    const Case cases[] = {
        {"servo used twice across robots",
         request({robot("R_GENERAL_6S", {1, 2, 3, 4, 5, 6}), robot("R_GENERAL_1S", {3})}), 0x2020},
        {"servo twice inside a group", request({robot("R_GENERAL_1S", {1}, {2}, {{4, 4}})}), 0x2020},
        {"negative servo", request({robot("R_GENERAL_1S", {-2})}), 0x2020},
        {"two tracks", request({robot("R_GENERAL_1S", {1}, {3, 3}, {{2}, {3}})}), 0x2018},
        {"three dual-axis groups", request({robot("R_GENERAL_1S", {0}, {2, 2, 2})}), 0x2019},
    };
    // One snapshot serves every case, because a refused request must leave the file byte for byte
    // as it was.
    const std::string before = testsupport::readFile(CONTROLLER_FILE_PATH);
    for (const Case& c : cases) {
        EXPECT_FALSE(saveRobotTypeAndAxismapToFile(c.request)) << c.what;
        ASSERT_FALSE(m_recorder.sent().empty()) << c.what;
        EXPECT_EQ(c.code, m_recorder.sent().back().record.code) << c.what;
        EXPECT_FALSE(m_recorder.sent().back().keep) << c.what;
        EXPECT_EQ(before, testsupport::readFile(CONTROLLER_FILE_PATH)) << c.what;
    }
    // The recorder is not cleared between cases, so with one message per refusal index 0 belongs
    // to the first case and index 3 to the two-track case.
    EXPECT_EQ("存在伺服映射错误,请检查相关设置", m_recorder.sent()[0].record.text);
    EXPECT_NE(std::string::npos, m_recorder.sent()[3].record.text.find("机器人1"));
}

TEST_F(RobotTypeMapTest, DrivenShaftServoCountsAsUsed)
{
    // Index 1 is the second robot. Servo 7 on its driven shaft clashes with the first robot's 7,
    // although the requested maps {7} and {8} do not overlap.
    StartupStatus::get().robotDrivenShaftMaps[1] = {{7}};
    EXPECT_FALSE(saveRobotTypeAndAxismapToFile(request({robot("R_GENERAL_1S", {7}), robot("R_GENERAL_1S", {8})})));
    // Servo 0 may repeat across robots without counting as a duplicate.
    EXPECT_TRUE(saveRobotTypeAndAxismapToFile(request({robot("R_GENERAL_1S", {0}), robot("R_GENERAL_1S", {0})})));
}

TEST_F(RobotTypeMapTest, UnknownTypeIsWrittenAndKeepsTheOldAxisCount)
{
    RobotConfig& c = StartupStatus::get().robotConfigs[0];
    // Gives robot 1 a two-axis type first. The unknown type then keeps that count: of {1, 2, 3}
    // only 1 and 2 are written, and the third entry stays 0. The save still succeeds, with message
    // 0x2202 beside it.
    c.typeName = "R_SCARA_TWOAXIS";
    c.selectRobot();
    ASSERT_TRUE(saveRobotTypeAndAxismapToFile(request({robot("R_UNKNOWN", {1, 2, 3})})));
    EXPECT_EQ(0x2202, m_recorder.sent().back().record.code);
    const Json::Value file = readBack(CONTROLLER_FILE_PATH);
    EXPECT_EQ("R_UNKNOWN", file["robot"][0]["robotType"].asString());
    EXPECT_EQ(2, file["robot"][0]["masterServoMap"][1].asInt());
    EXPECT_EQ(0, file["robot"][0]["masterServoMap"][2].asInt());
}

TEST_F(RobotTypeMapTest, CountOutsideOneToFourWritesTheFileBackUnchanged)
{
    const Json::Value before = readBack(CONTROLLER_FILE_PATH);
    Json::Value q;
    q["sum"] = 7;
    EXPECT_TRUE(saveRobotTypeAndAxismapToFile(q));
    // Compared as parsed JSON, so a difference in layout alone would not fail the test.
    EXPECT_EQ(before, readBack(CONTROLLER_FILE_PATH));
    EXPECT_TRUE(m_recorder.sent().empty());
}

TEST_F(RobotTypeMapTest, UnreadableControllerFile)
{
    ASSERT_TRUE(testsupport::writeFile(CONTROLLER_FILE_PATH, "{"));
    Json::Value reply;
    EXPECT_FALSE(getRobotTypeAndAxismapToTeach(reply));
    // True here does not mean that anything was stored: the broken file is left as it is. Only the
    // read reports the failure through its result.
    EXPECT_TRUE(saveRobotTypeAndAxismapToFile(request({robot("R_SCARA", {1})})));
    EXPECT_EQ("{", testsupport::readFile(CONTROLLER_FILE_PATH));
}

}  // namespace
