// The robot's current frames in the kinematic model, the positioner coordinate and track
// selection, and the guards that stop planning of targets taught in another frame.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ethercat/slave_manager.h"
#include "foundation/config/default_files.h"
#include "foundation/controller_state.h"
#include "kinematics/ik_config.h"
#include "kinematics/robot_model.h"
#include "pendant_recorder.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot_file_fixture.h"
#include "temp_dir.h"

namespace {

class RobotFramesTest : public robottest::RobotFileTest {
protected:
    // The defaults describe a robot without external axes. kinds holds one number per external
    // group, where 3 makes the group a track, and groups says how many of the three entries are in
    // use.
    std::shared_ptr<Robot> make(const char* typeName, int type, int axes, int syncAxes = 0,
                                std::array<int, 3> kinds = {{0, 0, 0}}, int groups = 0)
    {
        return createRobot(robottest::configOf("A", 1, typeName, type, axes, syncAxes, kinds, groups), &slaves);
    }
};

TEST_F(RobotFramesTest, ModelTakesTheToolOnlyWhenUpdated)
{
    createToolFrameFile("config/toolFrame_A.json");
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6);
    FrameValues tool;
    tool.z = 150.0;
    // writeFrame counts from 0 while tool numbers count from 1, so index 4 is tool 5. Tool 0
    // stands for no tool and gives the identity matrix.
    robot->getToolFrames().writeFrame(4, tool, 0);
    robot->setCurToolNum(5);
    EXPECT_EQ(robot->curToolNum(), 5);
    // Choosing a number changes the selection alone; the model keeps its old matrix until
    // updateToolTransMatrix() runs.
    EXPECT_TRUE(robot->model()->toolTransMatrix().isIdentity());
    robot->updateToolTransMatrix();
    EXPECT_DOUBLE_EQ(robot->model()->toolTransMatrix()(2, 3), 150.0);
    robot->setCurToolNum(0);
    robot->updateToolTransMatrix();
    EXPECT_TRUE(robot->model()->toolTransMatrix().isIdentity());
}

TEST_F(RobotFramesTest, TargetsTaughtInAnotherFrameStopPlanning)
{
    struct Case {
        int coordType, tool, user;
        bool ok;
        int code;
    } cases[] = {
        {0, 7, 7, true, 0},  // joint target: frames do not matter
        {1, 0, 0, true, 0},  // 0 stands for any
        {1, 2, 4, true, 0},  // base-frame target ignores the user frame
        {3, 2, 4, false, 0x63B2},  // user-frame target taught in frame 4
        {1, 3, 2, false, 0x63B1},  // another tool
        {3, 3, 4, false, 0x63B2},  // both wrong: only the user-frame message
        {2, 2, 9, true, 0},
    };
    for (const Case& c : cases) {
        // Packs the case into one number for the failure output: coordinate type 3, tool 2, user 4
        // reads 324.
        SCOPED_TRACE(c.coordType * 100 + c.tool * 10 + c.user);
        // A new robot for each case, because a refused target leaves the error flag, the restart
        // mark and raised semaphores behind.
        std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6);
        robot->setCurToolNum(2);
        robot->setCurUserNum(2);
        const int freeBefore = robot->semValue(semFreeSegments);
        IkConfig target;
        target.words[1] = c.tool;
        target.words[2] = c.user;
        // The pendant's list grows over all cases, so only the codes added after this point belong
        // to the current one.
        const size_t before = pendant.codes().size();
        EXPECT_EQ(robot->checkPosCoordMatch(target, c.coordType), c.ok);
        if (c.ok) {
            EXPECT_TRUE(codesFrom(before).empty());
            EXPECT_FALSE(robot->interpError.load());
            continue;
        }
        // Exactly one code is expected. When tool and user frame are both wrong, the user-frame
        // check has to come first and end the checking.
        EXPECT_EQ(codesFrom(before), std::vector<int>({c.code}));
        EXPECT_TRUE(robot->interpError.load());
        EXPECT_TRUE(robot->restartMark.load());
        EXPECT_EQ(robot->Robot_Group_State.load(), RUN_POWER_OFF);  // stopped, then powered off
        // A refusal also gives both semaphores once, so that a thread waiting for the calculation
        // or for a free segment is not left blocked.
        EXPECT_EQ(robot->semValue(semCalcDone), 1);
        EXPECT_EQ(robot->semValue(semFreeSegments), freeBefore + 1);
    }
}

TEST_F(RobotFramesTest, MismatchMessageNamesBothFrameNumbers)
{
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6);
    robot->setCurUserNum(2);
    IkConfig target;
    target.words[2] = 4;
    robot->checkPosCoordMatch(target, 3);
    // The two digits are searched separately, so the wording and the order of the taught frame 4
    // and the current frame 2 stay free.
    const std::string text = pendant.messages().back().record.text;
    EXPECT_NE(text.find('4'), std::string::npos) << text;
    EXPECT_NE(text.find('2'), std::string::npos) << text;
}

TEST_F(RobotFramesTest, ScaraHandSystemFollowsTheElbow)
{
    // elbow is the index of the joint whose sign decides the hand system: 1 for R_SCARA, 2 for
    // R_SCARA_1.
    struct Case {
        const char* typeName;
        int type, axes, elbow;
    } cases[] = {{"R_SCARA", 2, 4, 1}, {"R_SCARA_1", 13, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        std::shared_ptr<Robot> robot = make(c.typeName, c.type, c.axes);
        // The other joints stay 0, so looking at the wrong one would leave the hand system
        // unchanged and fail the checks below.
        JointVector j(c.axes, 0.0);
        j[c.elbow] = -30.0;
        robot->setHandSystem(j);
        EXPECT_EQ(robot->handSystem(), 1);
        j[c.elbow] = 0.0;
        robot->setHandSystem(j);
        EXPECT_EQ(robot->handSystem(), 1);  // exactly 0 keeps the last one
        j[c.elbow] = 30.0;
        robot->setHandSystem(j);
        EXPECT_EQ(robot->handSystem(), 2);

        EXPECT_TRUE(robot->checkMoveHandSystem(0, 1, true));  // joint move to a joint target
        EXPECT_TRUE(robot->checkMoveHandSystem(1, 0, false));  // any hand system
        EXPECT_TRUE(robot->checkMoveHandSystem(1, 2, false));
        const size_t before = pendant.codes().size();
        // The robot is now in hand system 2. This differs from the accepted call with the same
        // first two arguments only in not being a joint move.
        EXPECT_FALSE(robot->checkMoveHandSystem(0, 1, false));
        EXPECT_EQ(codesFrom(before), std::vector<int>({0x63B0}));
        robot.reset();
    }
    // For a six-axis arm the hand system stays 0 whatever the joints are, and a target that names
    // hand system 1 is still accepted.
    std::shared_ptr<Robot> arm = make("R_GENERAL_6S", 1, 6);
    arm->setHandSystem(JointVector(6, 10.0));
    EXPECT_EQ(arm->handSystem(), 0);
    EXPECT_TRUE(arm->checkMoveHandSystem(1, 1, false));
}

TEST_F(RobotFramesTest, PositionerCoordinateSelection)
{
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6, 2, {{1, 3, 0}}, 2);
    Json::Value v = file();
    v["SyncPositionerCoord"]["data"][1]["calibrateResult"] = false;
    // Stored after the robot was created, so the selection below has to read the calibration from
    // the file again.
    store(v);

    size_t before = pendant.codes().size();
    // A positioner that is not calibrated is still selected and the call succeeds; the code is a
    // warning that goes with it.
    EXPECT_TRUE(robot->setAndUpdateSyncPositionerCoordTransMatrix(1));
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4303}));
    EXPECT_EQ(robot->curSyncPositionerCoordNum(), 1);
    EXPECT_FALSE(robot->isSyncPositionerCalibrated());

    before = pendant.codes().size();
    // A number beyond the groups is refused before anything changes, so positioner 1 stays
    // selected.
    EXPECT_FALSE(robot->setAndUpdateSyncPositionerCoordTransMatrix(3));  // only two groups
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4312}));
    EXPECT_EQ(robot->curSyncPositionerCoordNum(), 1);

    before = pendant.codes().size();
    // Unlike a number out of range, a track group also clears the selection. With 0 selected the
    // calibrated flag reads true, as there is no positioner left to calibrate.
    EXPECT_FALSE(robot->setAndUpdateSyncPositionerCoordTransMatrix(2));  // the track group
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4311}));
    EXPECT_EQ(robot->curSyncPositionerCoordNum(), 0);
    EXPECT_TRUE(robot->isSyncPositionerCalibrated());

    v["SyncPositionerCoord"]["data"][1]["calibrateResult"] = true;
    store(v);
    before = pendant.codes().size();
    EXPECT_TRUE(robot->setAndUpdateSyncPositionerCoordTransMatrix(1));
    EXPECT_TRUE(codesFrom(before).empty());
    EXPECT_TRUE(robot->isSyncPositionerCalibrated());
}

TEST_F(RobotFramesTest, TrackCalibrationScalesTheTrackAxis)
{
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6, 1, {{3, 0, 0}}, 1);
    TrackParam t;
    t.enabled = true;
    t.calibrated = true;
    t.axis = 0;
    t.ratio[0] = 1.0;
    t.ratio[1] = 20.0;
    t.ratio[2] = 1.0;
    robot->setSyncTrackParam(t);
    // The scale comes from ratio[1]: u is 360 / 20 = 18 and v is 20 / 360. The neighbouring ratios
    // are 1.0 and would give 360 and 1 / 360, so using the wrong entry shows.
    EXPECT_DOUBLE_EQ(robot->params().externalAxes[0].u, 18.0);
    EXPECT_DOUBLE_EQ(robot->params().externalAxes[0].v, 20.0 / 360.0);
    EXPECT_TRUE(robot->trackParam().calibrated);
    EXPECT_EQ(robot->trackParam().ratio[1], 20.0);
}

TEST_F(RobotFramesTest, CylinderParametersReachTheModelInRadians)
{
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6);
    Json::Value v = file();
    Json::Value& entry = v["CylinderIntersectWelding"]["data"][1];
    entry["CylinderIntersectLineParam"]["R"] = 100.0;
    entry["CylinderIntersectLineParam"]["r"] = 40.0;
    entry["CylinderIntersectLineParam"]["e"] = 5.0;
    entry["CylinderIntersectLineParam"]["alpha"] = 90.0;
    // Only x is set. With zero angles the matrix has no rotation, and the 250 appears unchanged in
    // row 0 of the translation column.
    for (int i = 0; i < 6; ++i) entry["WorkPieceCoord"][i] = i == 0 ? 250.0 : 0.0;
    store(v);
    robot->setCurCylinderIntersectNum(1);
    robot->updateCylinderIntersectParamAndTransMatrix();
    const double* p = robot->model()->cylinderParam();
    EXPECT_DOUBLE_EQ(p[0], 100.0);
    EXPECT_DOUBLE_EQ(p[1], 40.0);
    EXPECT_DOUBLE_EQ(p[2], 5.0);
    // The file holds alpha in degrees and the model takes radians, so 90 becomes pi / 2. The three
    // lengths pass through unscaled.
    EXPECT_DOUBLE_EQ(p[3], M_PI / 2);
    EXPECT_DOUBLE_EQ(robot->model()->cylinderTransMatrix()(0, 3), 250.0);
}

TEST_F(RobotFramesTest, ACylinderSetTheFileDoesNotHoldLoadsNothing)
{
    std::shared_ptr<Robot> robot = make("R_GENERAL_6S", 1, 6);
    Json::Value v = file();
    Json::Value& entry = v["CylinderIntersectWelding"]["data"][1];
    entry["CylinderIntersectLineParam"]["R"] = 100.0;
    entry["CylinderIntersectLineParam"]["r"] = 40.0;
    entry["startAngle"] = 90.0;
    store(v);
    robot->setCurCylinderIntersectNum(1);
    // This good load gives the model a known radius, against which the refused loads below are
    // compared.
    ASSERT_TRUE(robot->updateCylinderIntersectParamAndTransMatrix());
    const int sets = static_cast<int>(v["CylinderIntersectWelding"]["data"].size());
    // Set numbers index the data array directly, so its size is the first number past the end. -1
    // covers the lower side.
    for (int n : {sets, sets + 5, -1}) {
        SCOPED_TRACE(n);
        robot->setCurCylinderIntersectNum(n);
        EXPECT_FALSE(robot->updateCylinderIntersectParamAndTransMatrix());
        EXPECT_FALSE(robot->updateCylinderIntersectParamWithSyncPositioner());
        // A refused load must leave the model with the values of the last good one.
        EXPECT_DOUBLE_EQ(robot->model()->cylinderParam()[0], 100.0);
    }
}

}  // namespace
