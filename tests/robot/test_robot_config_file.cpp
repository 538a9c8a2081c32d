/*
 * Checks how a robot's model file is created, read into a parameter record, aligned with the
 * configured external axes and saved. A test sets up the robot's configuration, plants a file if
 * it needs one, and then calls createConfigFile and the read functions. Results are judged by the
 * recorded message codes, the text on disk and the record. The configuration and the file cache
 * are shared by the process, so the planted file must exist before the cache first reads its path.
 */
#include "robot/robot_config_file.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "../foundation/test_config_support.h"
#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/json_file.h"
#include "kinematics/robot_type.h"
#include "robot/robot_model_file.h"
#include "temp_dir.h"

namespace {

// Has to match the letter "A" that the fixture gives the robot. It is relative, so it depends on
// the working directory.
constexpr const char* PATH_A = "config/Robot_A.json";

class RobotConfigFileTest : public cfgtest::ConfigFileTest {
protected:
    // Slot 0 of the process-wide configuration becomes robot 1. The type is left to useType, which
    // a test calls before createConfigFile.
    RobotConfigFileTest()
    {
        RobotConfig& c = config();
        c.letter = "A";
        c.number = 1;
    }
    static RobotConfig& config() { return StartupStatus::get().robotConfigs[0]; }
    // Type, axis count and name are set together from one table row, so they cannot disagree. The
    // type must have a row, since the result is dereferenced unchecked.
    static void useType(int type)
    {
        config().robotType = static_cast<RobotType>(type);
        config().axisNum = robotTypeRow(type)->axisNum;
        config().typeName = robotTypeRow(type)->name;
    }
    // A default file of the type, edited, on disk before the cache first sees it.
    static void writeModel(int type, const std::function<void(Json::Value&)>& edit)
    {
        Json::Value root;
        createRobotModelContent(type, root);
        edit(root);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_GT(jsonutil::writeJsonFile(PATH_A, root), 0);
    }
    std::vector<int> codes() { return m_recorder.codes(); }
};

TEST_F(RobotConfigFileTest, MissingFileIsCreatedWithTheTypeDefaultsAndReported)
{
    useType(R_SCARA);
    // The second argument is false for a real robot and true for a virtual one; only the real one
    // gets its external axes aligned.
    createConfigFile(config(), false);
    EXPECT_EQ((std::vector<int>{0x4001}), codes());
    EXPECT_EQ("机器人1参数配置文件不存在，已创建，请配置参数", m_recorder.sent()[0].record.text);
    const Json::Value root = readBack(PATH_A);
    EXPECT_EQ("R_SCARA", root["robotType"].asString());

    RobotModelParam param;
    readModelParam(config(), param);
    EXPECT_EQ(4, param.robotAxisCount);
    EXPECT_EQ(4, param.totalAxisCount);
    ASSERT_EQ(4u, param.axes.size());
    // The lead-screw axis of a SCARA has its limits in degrees of the screw.
    EXPECT_DOUBLE_EQ(1.0 / 9999.0 * 360.0, param.axes[2].PosSWLimit);
    // The same default of 1.0 passes unscaled for an ordinary joint, while on the screw, at the
    // default pitch of 9999, it becomes about 0.036 degrees.
    EXPECT_DOUBLE_EQ(1.0, param.axes[1].PosSWLimit);
    EXPECT_EQ("Robot_A", param.name);
}

TEST_F(RobotConfigFileTest, RecordConvertsAnglesAndScalesTheScrewByPitch)
{
    useType(R_SCARA);
    config().syncAxisNum = 2;
    config().syncGroupNum = 2;
    // One type per group: the first group has type 1 and the second type 3, the track, whose
    // limits are scaled by its own conversion ratio.
    config().syncType = {{1, 3, 0}};
    writeModel(R_SCARA, [](Json::Value& r) {
        r["Link&CoupleCoe"]["pitch"] = 10;
        r["Joint"][2]["PosSWLimit"] = 100.0;
        r["Link&CoupleCoe"]["Link"][2]["alpha"] = 180.0;
        r["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_5_6"] = 0.5;
        r["SyncPositioner"]["totalAxisNum"] = 2;
        r["SyncPositioner"]["Joint"][1][0]["PosSWLimit"] = 50.0;
        r["SyncPositionerCoord"]["track"]["yConversionRatio"] = 20;
    });
    RobotModelParam param;
    readModelParam(config(), param);
    EXPECT_EQ(6, param.totalAxisCount);
    EXPECT_EQ(2, param.syncAxisCount);
    ASSERT_EQ(6u, param.axes.size());
    // 100 / 10 * 360 = 3600: the limit in millimetres over the pitch gives turns of the screw,
    // then degrees.
    EXPECT_DOUBLE_EQ(3600.0, param.axes[2].PosSWLimit);
    EXPECT_DOUBLE_EQ(3.141592653589793, param.axes[2].alpha);
    EXPECT_DOUBLE_EQ(0.5, param.coupleCoe[6]);
    // External axes follow the four robot axes in the list, and their numbering starts again at 1.
    EXPECT_EQ(1, param.axes[4].axisNum);
    EXPECT_EQ(2, param.axes[5].axisNum);
    // 50 / 20 * 360 = 900 degrees. The value comes from Joint[1][0], the first axis of the second
    // group.
    EXPECT_DOUBLE_EQ(50.0 / 20.0 * 360.0, param.axes[5].PosSWLimit);  // the track
    EXPECT_EQ(R_SCARA, param.robotType);
}

// Every key lands in its own field; only the position and speed limits take the scale,
// and a missing or non-numeric key reads as 0.
TEST(AxisLimitsFrom, EachKeyFillsItsFieldAndOnlyTheFourLimitsAreScaled)
{
    struct Case {
        const char* key;
        // A pointer to member lets one loop compare a key with its field; a new limit needs only a
        // row in the table.
        double AxisLimitSet::*field;
        Json::Value value;
        double want;  // at scale 10
    };
    const Case cases[] = {
        {"PosSWLimit", &AxisLimitSet::PosSWLimit, 1.0, 10.0},
        {"NegSWLimit", &AxisLimitSet::NegSWLimit, -2.0, -20.0},
        {"RatedVel", &AxisLimitSet::RatedVel, 3.0, 30.0},
        {"DeRatedVel", &AxisLimitSet::DeRatedVel, -4.0, -40.0},
        {"MaxAcc", &AxisLimitSet::MaxAcc, 5.0, 5.0},
        {"MaxDecel", &AxisLimitSet::MaxDecel, -6.0, -6.0},
        {"MaxRotSpeed", &AxisLimitSet::MaxRotSpeed, 7.0, 7.0},
        {"MaxDeRotSpeed", &AxisLimitSet::MaxDeRotSpeed, -8.0, -8.0},
        {"RatedRotSpeed", &AxisLimitSet::RatedRotSpeed, 9.0, 9.0},
        {"RatedDeRotSpeed", &AxisLimitSet::RatedDeRotSpeed, "fast", 0.0},
    };
    Json::Value joint;
    // One object carries the ten keys with different values, so a key read into the wrong field
    // changes a result.
    for (const Case& c : cases) joint[c.key] = c.value;
    const AxisLimitSet l = axisLimitsFrom(joint, 10.0);
    const AxisLimitSet none = axisLimitsFrom(Json::Value(), 10.0);
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.want, l.*c.field) << c.key;
        EXPECT_DOUBLE_EQ(0.0, none.*c.field) << c.key;
    }
}

TEST_F(RobotConfigFileTest, OtherVersionGivesFallbackAndOneVersionMessage)
{
    // A seven-axis type makes the fallback visible: the record reports 6 axes, which cannot have
    // come from this configuration.
    useType(R_GENERAL_7S);
    writeModel(R_GENERAL_7S, [](Json::Value& r) { r["version"] = "2.4.5"; });
    const std::string before = testsupport::readFile(PATH_A);
    createConfigFile(config(), false);
    EXPECT_EQ((std::vector<int>{0x4003}), codes());
    EXPECT_TRUE(m_recorder.sent()[0].keep);
    RobotModelParam param;
    readModelParam(config(), param);
    EXPECT_EQ(6, param.robotAxisCount);
    EXPECT_EQ(0, param.syncAxisCount);
    EXPECT_EQ("XYZ", param.eulerAngle);
    EXPECT_EQ(6u, param.axes.size());
    Json::Value whole;
    // The whole-file read refuses the other version too and leaves the output null, so a caller
    // cannot go on with half-matching content.
    EXPECT_EQ(-1, readRobotModelFile(0, 0, whole));
    EXPECT_TRUE(whole.isNull());
    EXPECT_EQ(before, testsupport::readFile(PATH_A));
}

TEST_F(RobotConfigFileTest, RealRobotAlignsExternalAxesAndWritesOnce)
{
    useType(R_GENERAL_6S);
    config().syncAxisNum = 1;
    config().syncGroupNum = 2;
    config().syncType = {{1, 3, 0}};
    // The file holds two axes of type 1, while the configuration asks for one axis and type 3 in
    // the second group. The values 77 and 3.5 and the calibration flag stand for old settings that
    // must not survive the change.
    writeModel(R_GENERAL_6S, [](Json::Value& r) {
        r["SyncPositioner"]["totalAxisNum"] = 2;
        r["SyncPositioner"]["syncGroupSum"] = 2;
        r["SyncPositioner"]["syncType"][0] = 1;
        r["SyncPositioner"]["syncType"][1] = 1;
        r["SyncPositioner"]["Joint"][1][0]["PosSWLimit"] = 77.0;
        r["SyncPositionerCoord"]["curSyncPositionerCoordNum"] = 1;
        r["SyncPositionerCoord"]["track"]["calibrateResult"] = true;
        r["SyncPositionerCoord"]["track"]["yConversionRatio"] = 3.5;
    });
    createConfigFile(config(), false);
    EXPECT_TRUE(codes().empty());
    Json::Value root;
    ASSERT_GT(readRobotModelFile(0, 0, root), 0);
    EXPECT_EQ(1, root["SyncPositioner"]["totalAxisNum"].asInt());
    EXPECT_EQ(3, root["SyncPositioner"]["syncType"][1].asInt());
    // The changed group falls back to the default limit of 1.0, and its track loses its
    // calibration and ratios, because they were measured for another axis layout.
    EXPECT_EQ(1.0, root["SyncPositioner"]["Joint"][1][0]["PosSWLimit"].asDouble());
    EXPECT_EQ(0, root["SyncPositionerCoord"]["curSyncPositionerCoordNum"].asInt());
    EXPECT_FALSE(root["SyncPositionerCoord"]["track"]["calibrateResult"].asBool());
    for (const char* k : {"xConversionRatio", "yConversionRatio", "zConversionRatio"})
        EXPECT_EQ(9999, root["SyncPositionerCoord"]["track"][k].asInt()) << k;

    // Already aligned: nothing to write.
    Json::Value again;
    CfgFileBuff::getInstance()->readFileValue(PATH_A, 0, again);
    createConfigFile(config(), false);
    Json::Value after;
    CfgFileBuff::getInstance()->readFileValue(PATH_A, 0, after);
    // A second pass over an aligned file must change nothing, or the file would be rewritten at
    // each start.
    EXPECT_EQ(again, after);
}

TEST_F(RobotConfigFileTest, VirtualRobotFileIsNotAligned)
{
    useType(R_GENERAL_6S);
    config().syncAxisNum = 1;
    config().syncGroupNum = 1;
    config().syncType = {{1, 0, 0}};
    createConfigFile(config(), true);
    Json::Value root;
    ASSERT_GT(readRobotModelFile(0, 0, root), 0);
    // The configuration asks for one axis of type 1, yet the new file keeps the default of none.
    EXPECT_EQ(0, root["SyncPositioner"]["totalAxisNum"].asInt());
    EXPECT_EQ(0, root["SyncPositioner"]["syncType"][0].asInt());
}

// Hand-edited files the robot cannot use: reported, left as they are, six-axis defaults.
TEST_F(RobotConfigFileTest, UnusableContentIsReportedNeverRewrittenAndGivesDefaults)
{
    struct Case {
        const char* what;
        std::function<void(Json::Value&)> edit;
    };
    // Each edit spoils one thing in a valid four-axis file, so the report can be traced to that
    // one check.
    const Case cases[] = {
        {"no Joint", [](Json::Value& r) { r.removeMember("Joint"); }},
        {"Joint is a string", [](Json::Value& r) { r["Joint"] = "x"; }},
        {"too few joints", [](Json::Value& r) { r["Joint"].resize(3); }},
        {"too many axes", [](Json::Value& r) { r["totalAxisNum"] = 9; }},
        {"axis count as text", [](Json::Value& r) { r["totalAxisNum"] = "4"; }},
        {"unknown type name", [](Json::Value& r) { r["robotType"] = "R_HEXAPOD"; }},
        {"type name not a string", [](Json::Value& r) { r["robotType"] = 2; }},
        {"no link section", [](Json::Value& r) { r.removeMember("Link&CoupleCoe"); }},
        {"link value as text", [](Json::Value& r) { r["Link&CoupleCoe"]["Link"][1]["a"] = "250"; }},
        {"zero pitch", [](Json::Value& r) { r["Link&CoupleCoe"]["pitch"] = 0; }},
        {"joint limit as text", [](Json::Value& r) { r["Joint"][0]["PosSWLimit"] = "1"; }},
        {"no Decare", [](Json::Value& r) { r.removeMember("Decare"); }},
        {"SyncPositioner not an object", [](Json::Value& r) { r["SyncPositioner"] = Json::Value(Json::arrayValue); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The new directory comes first, because the relative path has to lead into it when the
        // file is written.
        testsupport::TempDir dir(true);
        ::mkdir("config", 0755);
        useType(R_SCARA);
        // The default file has no external axis, so alignment would have something to write. The
        // unchanged text below shows that unusable content is not aligned either.
        config().syncAxisNum = 1;
        config().syncGroupNum = 1;
        config().syncType = {{3, 0, 0}};
        Json::Value root;
        createRobotModelContent(R_SCARA, root);
        c.edit(root);
        ASSERT_GT(jsonutil::writeJsonFile(PATH_A, root), 0);
        const std::string before = testsupport::readFile(PATH_A);
        // The recorder keeps messages across cases, so new ones are counted from here.
        const size_t sentBefore = m_recorder.sent().size();

        createConfigFile(config(), false);
        RobotModelParam param;
        readModelParam(config(), param);

        const auto sent = m_recorder.sent();
        // One message for the creating and the reading call together: readModelParam does not
        // report the same file again.
        ASSERT_EQ(sentBefore + 1, sent.size());
        EXPECT_EQ(0x4002, sent.back().record.code);
        EXPECT_EQ(before, testsupport::readFile(PATH_A));
        EXPECT_EQ(6, param.robotAxisCount);
        EXPECT_EQ(6u, param.axes.size());
        EXPECT_EQ(0, param.syncAxisCount);
        // The cache keeps one entry per path for the process: forget it for the next case.
        CfgFileBuff::getInstance()->deleteFileID(PATH_A, 0);
    }
}

TEST_F(RobotConfigFileTest, UnparsableFileIsRecreated)
{
    useType(R_FOURAXIS);
    // Text that is not JSON is replaced with defaults, unlike the files above, which parse but
    // cannot be used and are left alone.
    ASSERT_TRUE(testsupport::writeFile(PATH_A, "{ not json"));
    createConfigFile(config(), false);
    EXPECT_EQ("R_FOURAXIS", readBack(PATH_A)["robotType"].asString());
}

TEST_F(RobotConfigFileTest, ModifyReplacesTheCachedContent)
{
    useType(R_GENERAL_6S);
    createConfigFile(config(), true);
    Json::Value root;
    ASSERT_GT(readRobotModelFile(0, 0, root), 0);
    root["stopTime"] = 300;
    modifyRobotModelFile(0, 0, root);
    Json::Value back;
    // Read back with the path's own ID, where the earlier calls passed 0; both lead to the same
    // cached content.
    ASSERT_GT(readRobotModelFile(0, CfgFileBuff::getInstance()->getFileID(PATH_A), back), 0);
    EXPECT_EQ(300, back["stopTime"].asInt());
}

TEST_F(RobotConfigFileTest, ModifiedFileReachesTheDisk)
{
    // Modifying changes the cached content, and this task carries it to disk, so the test has to
    // start it and then wait.
    startCfgFileSaveTask();
    useType(R_GENERAL_7S);
    createConfigFile(config(), true);
    Json::Value root;
    ASSERT_GT(readRobotModelFile(0, 0, root), 0);
    root["runDelayTime"] = 900;
    modifyRobotModelFile(0, 0, root);
    bool saved = false;
    // Waits up to 1500 * 10 ms = 15 s and stops as soon as the new value is on disk.
    for (int i = 0; i < 1500 && !saved; ++i) {
        saved = readBack(PATH_A)["runDelayTime"].asInt() == 900;
        if (!saved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(saved);
    // The whole file is compared, so a save that kept only the changed key would fail.
    EXPECT_EQ(readBack(PATH_A), root);
}

}  // namespace
