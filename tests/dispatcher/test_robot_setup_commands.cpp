// Link parameters from the pendant on a SCARA arm: the pitch reaches the robot before the
// joints' rated speeds are derived, so the screw axis's speed is in millimetres.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>
#include <vector>

#include "dispatcher/setup_robots.h"
#include "dispatcher_fixture.h"
#include "kinematics/robot_type.h"
#include "robot/robot_model_file.h"

using namespace dsptest;

namespace {

// The robot's axis-unit factors as Robot::setScaraPitch sets them.
class FakeSetup : public ISetupRobots {
public:
    // Registers itself as the global set-up interface for as long as it lives, so two of these
    // must not exist at once.
    FakeSetup() { installSetupRobots(this); }
    ~FakeSetup() override { installSetupRobots(nullptr); }
    double axisUnitFactor(int, bool external, int axis) override
    {
        // Millimetres per degree on the screw axis: a pitch of 20 gives 20 / 360, about 0.056.
        // Other axes keep the factor 1.
        return !external && axis == typeRow(R_SCARA).screwAxis() ? pitch / 360.0 : 1.0;
    }
    void setScaraPitch(int, double p) override { pitch = p; }
    double pitch = 10.0;
};

class RobotSetupCommands : public DispatcherTest {
protected:
    void SetUp() override
    {
        DispatcherTest::SetUp();
        robots.at(1).type = R_SCARA;
        robots.at(1).axisNum = 4;
        ControllerState::get().m_robotNumber = 1;
        Json::Value& model = robots.modelFiles[0];
        createRobotModelContent(R_SCARA, model);
        // Equal motor values on the four joints, so that a difference between the resulting speeds
        // can come only from the axis-unit factor.
        for (Json::ArrayIndex i = 0; i < 4; ++i) {
            Json::Value& j = model["Joint"][i];
            j["RatedRotSpeed"] = 3000.0;
            j["RatedDeRotSpeed"] = -3000.0;
            j["ReducRatio"] = 50.0;
        }
    }

    // Returns a copy of the model's link block that the command accepts: each a or d of 9999
    // becomes 200. The model itself stays as it was, so a test can still compare against it.
    Json::Value request()
    {
        Json::Value r = robots.modelFiles[0]["Link&CoupleCoe"];
        for (Json::Value& row : r["Link"])
            for (const char* key : {"a", "d"})
                if (row[key].asDouble() == 9999.0) row[key] = 200.0;
        return r;
    }

    // A member, so it is registered before SetUp runs and stays so until after TearDown.
    FakeSetup setup;
};

TEST_F(RobotSetupCommands, ThePitchSetsTheScrewAxisSpeedBeforeTheRobotIsRebuilt)
{
    Json::Value r = request();
    r["pitch"] = 20;
    const std::vector<Frame> frames = exchange({0x3a01, Json::FastWriter().write(r)});
    EXPECT_TRUE(messageCodes(frames).empty());
    EXPECT_DOUBLE_EQ(setup.pitch, 20.0);
    const Json::Value& joints = robots.modelFiles[0]["Joint"];
    const int screw = typeRow(R_SCARA).screwAxis();
    ASSERT_GE(screw, 0);
    // 3000 / 50 is 60 turns a minute, times 6 is 360 degrees a second, times 20 / 360 is 20 mm/s.
    // Had the speed been derived with the old pitch of 10, it would be 10.
    EXPECT_DOUBLE_EQ(joints[screw]["RatedVel"].asDouble(), 3000.0 / 50.0 * 6.0 * 20.0 / 360.0);
    EXPECT_DOUBLE_EQ(joints[0]["RatedVel"].asDouble(), 3000.0 / 50.0 * 6.0);
    EXPECT_DOUBLE_EQ(joints[0]["DeRatedVel"].asDouble(), -3000.0 / 50.0 * 6.0);
    // jsoncpp compares types too, so the pitch must be stored as the integer that was sent.
    EXPECT_EQ(robots.modelFiles[0]["Link&CoupleCoe"]["pitch"], Json::Value(20));
    // The exact list fixes the order: the file is modified once, then the robot is rebuilt once.
    EXPECT_EQ(robots.callsCopy(), (std::vector<std::string>{"modifyModelFile(1)", "recreateRobot(0)"}));
}

TEST_F(RobotSetupCommands, RefusedLinkValuesAndUnreadableFilesChangeNothing)
{
    const Json::Value before = robots.modelFiles[0];
    Json::Value r = request();
    r["Link"][0]["a"] = 4000.001;
    EXPECT_EQ(messageCodes(exchange({0x3a01, Json::FastWriter().write(r)})), std::vector<int>{0x4211});
    // An object in place of a number gets the same message as a value out of range.
    r["Link"][0]["a"] = Json::Value(Json::objectValue);
    EXPECT_EQ(messageCodes(exchange({0x3a01, Json::FastWriter().write(r)})), std::vector<int>{0x4211});
    EXPECT_EQ(robots.modelFiles[0], before);
    EXPECT_DOUBLE_EQ(setup.pitch, 10.0);
    // With valid link values, the unreadable file alone makes both the change and the query fail.
    robots.modelFileReadable = false;
    EXPECT_EQ(messageCodes(exchange({0x3a01, Json::FastWriter().write(request())})), std::vector<int>{0x4111});
    EXPECT_EQ(messageCodes(exchange({0x3a02, ""})), std::vector<int>{0x4111});
    EXPECT_TRUE(robots.callsCopy().empty());
}

}  // namespace
