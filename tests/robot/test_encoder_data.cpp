// The model file's encoder and gear data reach the drives' records when a robot is created
// and again when it is re-created, so that encoder counts read as joint positions.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "ethercat/servo_axis.h"
#include "robot_file_fixture.h"

namespace {

using robottest::kCountsPerTurn;

class EncoderDataTest : public robottest::RobotFileTest {
protected:
    EncoderDataTest()
    {
        StartupStatus& st = StartupStatus::get();
        // One external axis in a group of one, on simulated drives like the robot axes.
        st.robotConfigs[0] = robottest::configOf("A", 1, "R_GENERAL_6S", R_GENERAL_6S, 6, 1, {{1, 0, 0}}, 1);
        st.robotServoMaps[0] = std::vector<int>(7, 0);
        // Joint 1 drives a second motor on its shaft.
        st.robotDrivenShaftMaps[0] = std::vector<std::vector<int>>(7);
        st.robotDrivenShaftMaps[0][0] = {0};
        // The first robot writes the default model file.
        create();
    }

    // Joint 1: ratio 100, 17 bits, zero offset 90 degrees of motor turn.
    void writeJointOneData()
    {
        Json::Value v = file();
        v["Joint"][0]["ReducRatio"] = 100;
        v["Joint"][0]["EncoderResolution"] = 17;
        v["Joint"][0]["moterEncodeResolution"] = 8388608;
        v["SingleTurn"][0] = 90;
        store(v);
    }

    std::shared_ptr<Robot> create(std::shared_ptr<Robot> previous = nullptr)
    {
        return createRobotForSlot(robotSlotSetup(0), std::move(previous), &slaves);
    }
};

TEST_F(EncoderDataTest, JointOneReadsItsCountsThroughRatioResolutionAndZeroOffset)
{
    writeJointOneData();
    std::shared_ptr<Robot> robot = create();
    ASSERT_FALSE(robot->isVirtual());
    ServoAxis* axis = robot->axis(0);
    ASSERT_NE(axis, nullptr);
    const AxisData r = axis->getAxisData(0);
    EXPECT_EQ(r.reducRatio, 100.0);
    EXPECT_EQ(r.encoderResolution, 17);
    EXPECT_EQ(r.moterEncodeResolution, 8388608);
    EXPECT_EQ(r.singleTurn, 90.0);
    EXPECT_FALSE(r.overflowEnable);

    // A drive at count 0 stands 90 motor degrees before the joint's zero.
    EXPECT_NEAR(axis->getActPos(), (0 * 360.0 / kCountsPerTurn - 90.0) / 100.0, 1e-12);
    // Commanding 10 degrees sends the count of 10 x 100 + 90 motor degrees.
    axis->setTargetPos(10.0);
    const int32_t count = axis->getTargetPosition();
    EXPECT_EQ(count, static_cast<int32_t>(1090.0 * kCountsPerTurn / 360.0));
    EXPECT_NEAR(axis->getActPos(), (count * 360.0 / kCountsPerTurn - 90.0) / 100.0, 1e-12);
    EXPECT_NEAR(axis->getActPos(), 10.0, 360.0 / kCountsPerTurn / 100.0);
    // The other joints keep the created defaults: ratio 1, 17 bits, no offset.
    const AxisData other = robot->axis(1)->getAxisData(0);
    EXPECT_EQ(other.reducRatio, 1.0);
    EXPECT_EQ(other.encoderResolution, 17);
    EXPECT_EQ(other.singleTurn, 0.0);
}

TEST_F(EncoderDataTest, DrivenShaftExternalAxisAndOverflowCountsAreLoaded)
{
    Json::Value v = file();
    Json::Value& shaft = v["drivenShaft"]["robotAxis"][0][0];
    shaft["direction"] = -1;
    shaft["EncoderResolution"] = 20;
    shaft["ReducRatio"] = 50;
    shaft["SingleTurn"] = 3.5;
    for (Json::ArrayIndex d = 0; d < 2; ++d) {
        Json::Value& o = v["encodeOverflow"]["robotAxis"][0][d];
        o["enable"] = d == 0 ? 1 : 0;  // the master's switch holds for the whole axis
        o["targetOverflowCount"] = 3 + static_cast<int>(d);
        o["actualOverflowCount"] = 3 + static_cast<int>(d);  // on the commanded turn
        o["encoderValueMax"] = "2147483647";
        o["encoderValueMin"] = "-2147483648";
    }
    v["SyncPositioner"]["Joint"][0][0]["ReducRatio"] = 7;
    v["SyncPositioner"]["Joint"][0][0]["EncoderResolution"] = 19;
    v["SyncPositioner"]["SingleTurn"][0][0] = 12;
    store(v);

    std::shared_ptr<Robot> robot = create();
    ServoAxis* axis = robot->axis(0);
    ASSERT_EQ(axis->getServoNum(), 2);
    struct Expect {
        int drive, direction, bits, target, actual;
        double ratio, singleTurn;
    };
    for (const Expect& e : {Expect{0, 1, 17, 3, 3, 1.0, 0.0}, Expect{1, -1, 20, 4, 4, 50.0, 3.5}}) {
        SCOPED_TRACE(e.drive);
        const AxisData r = axis->getAxisData(e.drive);
        EXPECT_EQ(r.direction, e.direction);
        EXPECT_EQ(r.encoderResolution, e.bits);
        EXPECT_EQ(r.reducRatio, e.ratio);
        EXPECT_EQ(r.singleTurn, e.singleTurn);
        EXPECT_TRUE(r.overflowEnable);
        EXPECT_EQ(r.targetOverflowCount, e.target);
        EXPECT_EQ(r.actualOverflowCount, e.actual);
        EXPECT_EQ(r.encoderValueMax, 2147483647LL);
        EXPECT_EQ(r.encoderValueMin, -2147483648LL);
        EXPECT_EQ(r.encoderRange, 4294967296LL);
    }

    ASSERT_EQ(robot->totalAxisNum(), 7);
    const AxisData ext = robot->axis(6)->getAxisData(0);
    EXPECT_EQ(ext.reducRatio, 7.0);
    EXPECT_EQ(ext.encoderResolution, 19);
    EXPECT_EQ(ext.singleTurn, 12.0);
}

TEST_F(EncoderDataTest, ARecreatedRobotTakesTheDataTheFileHoldsThen)
{
    std::shared_ptr<Robot> robot = create();
    EXPECT_EQ(robot->axis(0)->getAxisData(0).reducRatio, 1.0);
    writeJointOneData();
    robot = create(std::move(robot));
    EXPECT_EQ(robot->axis(0)->getAxisData(0).reducRatio, 100.0);
    EXPECT_EQ(robot->axis(0)->getAxisData(0).singleTurn, 90.0);
    // The commanded position was taken from the drives with the new data.
    EXPECT_NEAR(robot->axis(0)->getTargetPos(), -0.9, 1e-12);
}

}  // namespace
