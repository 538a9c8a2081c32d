// Encoder zeroing on simulated drives: the makers' multi-turn resets, software zeroing of an
// axis and its driven shaft, zero setting from counts and from positions, whole-turn removal
// of an external axis and the saving of the overflow counts.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"

namespace {

using robottest::kCountsPerTurn;

double angleOf(int32_t counts) { return counts * 360.0 / kCountsPerTurn; }

// A simulated drive of a named type that keeps every control word, mode and homing method
// it is given.
class RecordingDrive : public Slave::SimuSlave {
public:
    explicit RecordingDrive(const std::string& type) { name = type; }
    void setControlWord(int32_t value) override
    {
        controlWords.push_back(value);
        SimuSlave::setControlWord(value);
    }
    void setModerOfOperation(int32_t value) override
    {
        modes.push_back(value);
        SimuSlave::setModerOfOperation(value);
    }
    void setHomingMethod(int32_t value) override
    {
        homingMethods.push_back(value);
        SimuSlave::setHomingMethod(value);
    }
    bool sawControlWord(int32_t value) const
    {
        for (int32_t w : controlWords)
            if (w == value) return true;
        return false;
    }
    std::vector<int32_t> controlWords, modes, homingMethods;
};

class EncoderResetTest : public robottest::RobotFileTest {
protected:
    EncoderResetTest()
    {
        StartupStatus& st = StartupStatus::get();
        st.robotsReady = true;
        // One external axis in a group of one; joint 3 drives a second motor on its shaft.
        st.robotConfigs[0] = robottest::configOf("A", 1, "R_GENERAL_6S", R_GENERAL_6S, 6, 1, {{1, 0, 0}}, 1);
        st.robotServoMaps[0] = std::vector<int>(7, 0);
        st.robotDrivenShaftMaps[0] = std::vector<std::vector<int>>(7);
        st.robotDrivenShaftMaps[0][2] = {0};
        robot = create();
        Json::Value v = file();
        for (Json::Value& row : v["Link&CoupleCoe"]["Link"]) {
            if (row["a"].asDouble() > 9998) row["a"] = 0.0;
            if (row["d"].asDouble() > 9998) row["d"] = 0.0;
        }
        store(v);
        robot = create(std::move(robot));
    }
    ~EncoderResetTest() override { robot.reset(); }

    std::shared_ptr<Robot> create(std::shared_ptr<Robot> previous = nullptr)
    {
        return createRobotForSlot(robotSlotSetup(0), std::move(previous), &slaves);
    }
    // Every drive of axis i to counts (the simulated drive reports its target).
    void place(int i, int32_t counts, int32_t drivenCounts = 0)
    {
        ServoAxis* a = robot->axis(i);
        a->setTargetPositionAt(0, counts);
        if (a->getServoNum() > 1) a->setTargetPositionAt(1, drivenCounts);
    }
    // Puts a recording drive of the type under axis i as its master.
    RecordingDrive* recordOn(int i, const std::string& type)
    {
        drives.push_back(std::make_unique<RecordingDrive>(type));
        robot->axis(i)->replaceMasterDrive(drives.back().get());
        return drives.back().get();
    }

    std::vector<std::unique_ptr<RecordingDrive>> drives;  // outlive the robot
    std::shared_ptr<Robot> robot;
};

TEST_F(EncoderResetTest, SoftwareZeroingOfAxisThreeTouchesIndexTwoAndItsDrivenShaftOnly)
{
    for (int i = 0; i < 7; ++i) place(i, 1000 * (i + 1), 5000);
    Json::Value v = file();
    for (int i = 0; i < 6; ++i) v["encoderUndervoltage"][i] = true;
    store(v);
    const size_t framesBefore = pendant.frames().size();

    robot->encoderReset(3, false);

    const Json::Value after = file();
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after["encoderUndervoltage"][i].asBool(), i != 2);
        EXPECT_DOUBLE_EQ(after["SingleTurn"][i].asDouble(), i == 2 ? angleOf(3000) : 0.0);
        EXPECT_EQ(after["SingleTurnValue"][i].asInt(), i == 2 ? 3000 : 0);
    }
    // The driven shaft's zero stands under "drivenShaft", not under "SingleTurn".
    const Json::Value& shaft = after["drivenShaft"]["robotAxis"][2][0];
    EXPECT_DOUBLE_EQ(shaft["SingleTurn"].asDouble(), angleOf(5000));
    EXPECT_EQ(shaft["SingleTurnValue"].asInt(), 5000);
    EXPECT_NEAR(robot->axis(2)->getActPos(), 0.0, 1e-12);
    EXPECT_DOUBLE_EQ(robot->axis(2)->getAxisData(1).singleTurn, angleOf(5000));
    EXPECT_NEAR(robot->axis(1)->getActPos(), angleOf(2000), 1e-9);
    // The flags the pendant is shown, with axis 3's cleared.
    const std::vector<std::string> frames = pendant.frames();
    ASSERT_GT(frames.size(), framesBefore);
    EXPECT_NE(frames.back().find("13062 "), std::string::npos);
    EXPECT_NE(frames.back().find("[true,true,false,true,true,true]"), std::string::npos) << frames.back();
}

TEST_F(EncoderResetTest, EachMakerResetUsesItsOwnSequence)
{
    RecordingDrive* bitTwelve = recordOn(0, "DYNATRON_SERVO_R");  // method 1
    RecordingDrive* yako = recordOn(1, "YAKO_SERVO");  // method 2, mode 8
    RecordingDrive* homing = recordOn(3, "MAXSINE_SERVO");  // method 2, mode 6
    RecordingDrive* bitSix = recordOn(4, "NEP_SERVO");  // method 3
    place(5, 700);

    robot->encoderReset(0, true);

    EXPECT_TRUE(bitTwelve->sawControlWord(0x1000));
    for (const RecordingDrive* d : {yako, homing}) {
        EXPECT_EQ(d->homingMethods, std::vector<int32_t>({35}));
        bool homingStart = false;
        for (int32_t w : d->controlWords) homingStart = homingStart || (w & 0x10) != 0;
        EXPECT_TRUE(homingStart);
        EXPECT_EQ(d->modes.back(), 8);  // back in cyclic position mode
    }
    EXPECT_EQ(yako->modes.front(), 8);
    EXPECT_EQ(homing->modes.front(), 6);
    EXPECT_TRUE(bitSix->sawControlWord(0x40));
    for (const RecordingDrive* d : {bitTwelve, yako, homing}) EXPECT_FALSE(d->sawControlWord(0x40));
    // A drive without a maker's reset is zeroed in software; the others keep their offsets.
    const Json::Value after = file();
    EXPECT_DOUBLE_EQ(after["SingleTurn"][5].asDouble(), angleOf(700));
    EXPECT_DOUBLE_EQ(after["SingleTurn"][0].asDouble(), 0.0);
    EXPECT_EQ(robot->getRunState(), RUN_POWER_OFF);
}

TEST_F(EncoderResetTest, OneTurnOfCountsMovesAGearedJointBackByATurnOverItsRatio)
{
    Json::Value v = file();
    v["Joint"][0]["ReducRatio"] = 100;
    v["Joint"][0]["EncoderResolution"] = 17;
    v["SingleTurn"][0] = 90;
    store(v);
    robot = create(std::move(robot));
    place(0, 4000);
    const double before = robot->axis(0)->getActPos();
    EXPECT_NEAR(before, (angleOf(4000) - 90.0) / 100.0, 1e-12);

    const int32_t counts[7] = {131072, 0, 0, 0, 0, 0, 0};
    robot->setSingleTurnValues(counts);
    const Json::Value after = file();
    EXPECT_EQ(after["SingleTurnValue"][0].asInt(), 131072);
    EXPECT_DOUBLE_EQ(after["SingleTurn"][0].asDouble(), 360.0);
    EXPECT_NEAR(robot->axis(0)->getActPos() - before, -270.0 / 100.0, 1e-9);
    int32_t read[7] = {};
    robot->getSingleTurnValues(read);
    EXPECT_EQ(read[0], 131072);
    EXPECT_EQ(read[1], 0);
}

TEST_F(EncoderResetTest, DrivenShaftFollowsTheMastersNewZero)
{
    place(2, 0, 0);
    const int32_t counts[7] = {0, 0, 65536, 0, 0, 0, 0};
    robot->setSingleTurnValues(counts);
    // Half a motor turn on the master: the driven drive's zero moves with it.
    const AxisData driven = robot->axis(2)->getAxisData(1);
    EXPECT_DOUBLE_EQ(driven.singleTurn, 180.0);
    EXPECT_DOUBLE_EQ(file()["drivenShaft"]["robotAxis"][2][0]["SingleTurn"].asDouble(), 180.0);
    EXPECT_EQ(file()["drivenShaft"]["robotAxis"][2][0]["SingleTurnValue"].asInt(), 65536);
}

TEST_F(EncoderResetTest, GivenJointValuesBecomeTheCurrentPositions)
{
    for (int i = 0; i < 6; ++i) place(i, 10000 * (i + 1), 33333);
    JointVector before;
    robot->getActualJointPos(before);
    const double values[7] = {12.5, -40, 7, 0, 0, 0, 0};

    robot->setSingleTurnByPos(2, values);
    JointVector after;
    robot->getActualJointPos(after);
    EXPECT_NEAR(after[1], -40.0, 1e-9);
    for (int i : {0, 2, 3, 4, 5}) EXPECT_NEAR(after[i], before[i], 1e-9) << i;

    robot->setSingleTurnByPos(0, values);
    robot->getActualJointPos(after);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], values[i], 1e-9) << i;
    // The driven shaft reads the master's position again.
    EXPECT_NEAR(robot->axis(2)->getAxisData(1).deviation, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(file()["SingleTurn"][0].asDouble(), robot->axis(0)->getAxisData(0).singleTurn);

    const double ext[1] = {33.0};
    robot->setSyncSingleTurnByPos(1, ext);
    JointVector e;
    robot->getExternalJointPos(e);
    EXPECT_NEAR(e[0], 33.0, 1e-9);
    EXPECT_DOUBLE_EQ(file()["SyncPositioner"]["SingleTurn"][0][0].asDouble(),
                     robot->axis(6)->getAxisData(0).singleTurn);
}

// An adjustment shifts the zero so that the joint reads that much less, whatever its gear and
// sign; the driven shaft follows through its own gear.
TEST_F(EncoderResetTest, AdjustingTheSingleTurnShiftsTheChosenJointsByTheirValues)
{
    Json::Value v = file();
    v["Joint"][2]["ReducRatio"] = 50;
    v["Joint"][2]["Direction"] = -1;
    v["drivenShaft"]["robotAxis"][2][0]["ReducRatio"] = 50;
    v["SyncPositioner"]["Joint"][0][0]["ReducRatio"] = 10;
    store(v);
    robot = create(std::move(robot));
    for (int i = 0; i < 7; ++i) place(i, 1000 * (i + 1), 3000);
    JointVector before;
    robot->getActualJointPos(before);
    const double drivenBefore = robot->axis(2)->getAxisData(1).deviation;

    const double values[7] = {1, 1, 2, 1, 1, 1, 4};
    robot->adjustSingleTurn(3, values);
    JointVector after;
    robot->getActualJointPos(after);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], before[i] - (i == 2 ? 2.0 : 0.0), 1e-9) << i;
    EXPECT_NEAR(robot->axis(2)->getAxisData(1).deviation, drivenBefore, 1e-9);
    Json::Value stored = file();
    EXPECT_DOUBLE_EQ(stored["SingleTurn"][2].asDouble(), robot->axis(2)->getAxisData(0).singleTurn);
    EXPECT_NEAR(std::fabs(stored["SingleTurn"][2].asDouble()), 2.0 * 50, 1e-9);
    EXPECT_DOUBLE_EQ(stored["drivenShaft"]["robotAxis"][2][0]["SingleTurn"].asDouble(),
                     robot->axis(2)->getAxisData(1).singleTurn);
    EXPECT_DOUBLE_EQ(stored["SingleTurn"][0].asDouble(), 0.0);

    robot->adjustSingleTurn(0, values);
    robot->getActualJointPos(after);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(after[i], before[i] - values[i] - (i == 2 ? 2.0 : 0.0), 1e-9) << i;
    robot->adjustSingleTurn(7, values);  // no such axis: nothing
    JointVector same;
    robot->getActualJointPos(same);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(same[i], after[i], 1e-12) << i;

    // The external axis takes the value after the robot axes'.
    JointVector e0, e1;
    robot->getExternalJointPos(e0);
    robot->adjustSyncSingleTurn(1, values);
    robot->getExternalJointPos(e1);
    EXPECT_NEAR(e1[0], e0[0] - 4.0, 1e-9);
    EXPECT_NEAR(std::fabs(file()["SyncPositioner"]["SingleTurn"][0][0].asDouble()), 4.0 * 10, 1e-9);
}

TEST_F(EncoderResetTest, WholeTurnsOfAnExternalAxisAreTakenIntoItsZero)
{
    robot->axis(6)->setTargetPos(725.0);
    EXPECT_TRUE(robot->resetSyncAxisTurns(0));
    EXPECT_NEAR(robot->axis(6)->getTargetPos(), 5.0, 360.0 / kCountsPerTurn);
    EXPECT_NEAR(robot->axis(6)->getActPos(), 5.0, 360.0 / kCountsPerTurn);
    EXPECT_DOUBLE_EQ(file()["SyncPositioner"]["SingleTurn"][0][0].asDouble(), 720.0);
    EXPECT_FALSE(robot->resetSyncAxisTurns(1));  // the robot has one external axis
}

TEST_F(EncoderResetTest, ChangedOverflowCountsAreSavedAndTheMarkClearedAfterwards)
{
    Json::Value v = file();
    Json::Value& o = v["encodeOverflow"]["robotAxis"][0][0];
    o["enable"] = 1;
    o["encoderValueMax"] = "32767";
    o["encoderValueMin"] = "-32768";
    store(v);
    robot = create(std::move(robot));
    ServoAxis* a = robot->axis(0);
    ASSERT_TRUE(a->getAxisData(0).overflowEnable);
    a->setTargetPos(angleOf(40000));  // beyond the 16-bit range: one wrap
    a->getActPos();
    ASSERT_TRUE(a->getAxisData(0).overflowChanged);

    robot->saveEncodeOverflowCount();
    EXPECT_FALSE(a->getAxisData(0).overflowChanged);
    EXPECT_EQ(file()["encodeOverflow"]["robotAxis"][0][0]["targetOverflowCount"].asInt(), 1);
    EXPECT_EQ(file()["encodeOverflow"]["robotAxis"][0][0]["actualOverflowCount"].asInt(), 1);
}

TEST_F(EncoderResetTest, UnreadableModelFileReportsAndChangesNothing)
{
    Json::Value v = file();
    v["version"] = "0.0.1";
    store(v);
    place(0, 4000);
    const size_t before = pendant.codes().size();
    const int32_t counts[7] = {131072, 0, 0, 0, 0, 0, 0};
    robot->setSingleTurnValues(counts);
    robot->encoderReset(0, false);
    const double values[7] = {1, 2, 3, 4, 5, 6, 0};
    robot->setSingleTurnByPos(0, values);
    EXPECT_FALSE(robot->resetSyncAxisTurns(0));
    robot->adjustSingleTurn(0, values);
    robot->adjustSyncSingleTurn(0, values);
    EXPECT_EQ(codesFrom(before), std::vector<int>(6, 0x4111));
    EXPECT_EQ(robot->axis(0)->getAxisData(0).singleTurn, 0.0);
}

TEST_F(EncoderResetTest, NothingIsWrittenWhileRobotsAreRebuilt)
{
    StartupStatus::get().robotsReady = false;
    place(0, 4000);
    robot->encoderReset(1, false);
    EXPECT_EQ(file()["SingleTurnValue"][0].asInt(), 0);
    EXPECT_EQ(robot->axis(0)->getAxisData(0).singleTurn, 0.0);
}

}  // namespace
