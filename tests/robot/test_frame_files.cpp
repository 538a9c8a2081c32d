#include "robot/frame_files.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "../foundation/test_config_support.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "kinematics/joint_vector.h"
#include "temp_dir.h"

namespace {

constexpr const char* USER_A = "config/userFrame_A.json";
constexpr const char* TOOL_A = "config/toolFrame_A.json";

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class FrameFileTest : public cfgtest::ConfigFileTest {
protected:
    static Json::Value userEntry(double x)
    {
        Json::Value e;
        e["note"] = "";
        for (int k = 0; k < 6; ++k) e["Calibration"][k] = x + k;
        return e;
    }
};

TEST_F(FrameFileTest, FirstReadCreatesBothFilesWithTheirDefaults)
{
    UserFrameVector user;
    ToolFrameVector tool;
    user.setFilePath(USER_A);
    tool.setFilePath(TOOL_A);
    EXPECT_EQ(0, user.fileID());
    EXPECT_EQ("userFrame_A.json", user.fileName());
    tool.readFrames();
    user.readFrames();
    EXPECT_NE(0, user.fileID());
    EXPECT_NE(0, tool.fileID());
    const Json::Value u = readBack(USER_A);
    const Json::Value t = readBack(TOOL_A);
    EXPECT_EQ(1, u["User"]["curUserNum"].asInt());
    EXPECT_EQ(0, t["Tool"]["curToolNum"].asInt());
    EXPECT_EQ(10u, u["User"]["data"].size());
    EXPECT_EQ(10u, t["Tool"]["data"].size());
    EXPECT_EQ(0.0, user.getFrame(0).x);
    EXPECT_TRUE(m_recorder.sent().empty());
}

TEST_F(FrameFileTest, LoadsEntriesOneToNineAndLeavesTheRest)
{
    Json::Value file;
    createUsrFrameFile(USER_A);
    jsonutil::readJsonFile(USER_A, file);
    for (int k = 1; k < 10; ++k) file["User"]["data"][k] = userEntry(10.0 * k);
    ASSERT_GT(jsonutil::writeJsonFile(USER_A, file), 0);

    UserFrameVector user;
    user.setFilePath(USER_A);
    user.setFrame(9, FrameValues{7, 7, 7, 7, 7, 7});
    user.readFrames();
    EXPECT_EQ(10.0, user.getFrame(0).x);
    EXPECT_EQ(95.0, user.getFrame(8).C);
    EXPECT_EQ(7.0, user.getFrame(9).x);  // frame 10 is not in the file
    EXPECT_EQ(7.0, user.readOneFrame(9).x);
    EXPECT_EQ(21.0, user.readOneFrame(1).y);
    EXPECT_EQ(0.0, user.getFrame(-1).x);
    EXPECT_EQ(0.0, user.readOneFrame(-1).x);
    user.setFrame(999, FrameValues{1, 1, 1, 1, 1, 1});
    EXPECT_EQ(0.0, user.getFrame(999).x);
}

TEST_F(FrameFileTest, WriteExtendsTheFileAndReachesTheDisk)
{
    static std::once_flag started;
    std::call_once(started, [] { startCfgFileSaveTask(); });
    ToolFrameVector tool;
    tool.setFilePath(TOOL_A);
    tool.readFrames();
    tool.writeFrame(20, FrameValues{1.5, 2, 3, 0.1, 0.2, 0.3}, 0);
    EXPECT_EQ(0.0, tool.getFrame(20).x);  // memory is not changed by a write

    ASSERT_TRUE(waitFor([] {
        Json::Value disk;
        return jsonutil::readJsonFile(TOOL_A, disk) > 0 && disk["Tool"]["data"].size() == 22u;
    }));
    const Json::Value disk = readBack(TOOL_A);
    EXPECT_EQ(1.5, disk["Tool"]["data"][21]["x"].asDouble());
    EXPECT_TRUE(disk["Tool"]["data"][21]["y"].isDouble());
    EXPECT_EQ("", disk["Tool"]["data"][15]["note"].asString());
    EXPECT_EQ("This cannot be modified.", disk["Tool"]["data"][0]["note"].asString());
    tool.readFrames();
    EXPECT_EQ(0.3, tool.getFrame(20).C);
}

TEST_F(FrameFileTest, FileOfAnotherVersionIsReportedAndKept)
{
    createUsrFrameFile(USER_A);
    Json::Value file = readBack(USER_A);
    file["version"] = "1.0.1";
    file["User"]["data"][3] = userEntry(5);
    ASSERT_GT(jsonutil::writeJsonFile(USER_A, file), 0);
    const std::string before = testsupport::readFile(USER_A);

    UserFrameVector user;
    user.setFilePath(USER_A);
    user.readFrames();
    EXPECT_EQ(0.0, user.getFrame(2).x);
    EXPECT_EQ(before, testsupport::readFile(USER_A));
    ASSERT_EQ(1u, m_recorder.sent().size());
    EXPECT_EQ(0x4003, m_recorder.sent()[0].record.code);
    EXPECT_NE(std::string::npos, m_recorder.sent()[0].record.text.find("机器人1的用户坐标系配置文件"));
}

TEST_F(FrameFileTest, WrongShapeDataNeitherCrashesNorLoads)
{
    createToolFrameFile(TOOL_A);
    Json::Value file = readBack(TOOL_A);
    file["Tool"]["data"] = "broken";
    ASSERT_GT(jsonutil::writeJsonFile(TOOL_A, file), 0);
    ToolFrameVector tool;
    tool.setFilePath(TOOL_A);
    tool.readFrames();
    EXPECT_EQ(0.0, tool.readOneFrame(3).x);
    tool.writeFrame(2, FrameValues{1, 2, 3, 4, 5, 6}, 0);
    EXPECT_EQ(0.0, tool.getFrame(2).x);
}

TEST(FrameValuesTest, CopiesFromAJointVector)
{
    JointVector v(7);
    for (int k = 0; k < 7; ++k) v[k] = k + 1.0;
    FrameValues f;
    UserFrameVector::vectorToFrameValues(f, v);
    EXPECT_EQ(1.0, f.x);
    EXPECT_EQ(6.0, f.C);
    FrameValues g;
    UserFrameVector::copyFrameValues(g, f);
    EXPECT_EQ(3.0, g.z);
    UserFrameVector u;
    u.setFrameValue(4, 5, 2.5);
    u.setFrameValue(4, 6, 9.0);
    EXPECT_EQ(2.5, u.getFrame(4).C);
}

}  // namespace
