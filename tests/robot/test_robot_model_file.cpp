/*
 * Checks the default model file that is written for each robot type, and the reset of one
 * external-axis group inside such a tree. Most file tests go through createFor(), which puts the
 * type into the startup status, creates the file at the path of that robot and parses it back. One
 * test compares the complete six-axis tree leaf by leaf; the table typeCases then covers what
 * differs between the types. The number format is checked on the raw text, since parsing would
 * hide it. The group reset works on a tree in memory and needs no file.
 */
#include "robot/robot_model_file.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "../foundation/test_config_support.h"
#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/json_file.h"
#include "kinematics/robot_type.h"
#include "robot/link_params.h"
#include "temp_dir.h"

using cfgtest::LeafRule;

namespace {

class ModelFileTest : public cfgtest::ConfigFileTest {
protected:
    // The create call receives just a path, so the type has to be in the startup status before it
    // runs. The letter in the path and robotIndex must name the same robot: index 1 gives 'A' + 1
    // = 'B' and config/Robot_B.json. With different ones the file would be built from the type of
    // another robot.
    static Json::Value createFor(int robotIndex, int type)
    {
        StartupStatus::get().robotConfigs[robotIndex].robotType = static_cast<RobotType>(type);
        const std::string path = std::string("config/Robot_") + static_cast<char>('A' + robotIndex) + ".json";
        create_Robot_ModelFile(path.c_str());
        return readBack(path.c_str());
    }
};

TEST(RobotTypeCatalogue, NumbersAndNamesEqualTheKinematicsEnum)
{
    struct Row {
        RobotType type;
        const char* name;
    };
    // Each row pairs the enum constant with its spelling, so a renumbered enum or a renamed
    // catalogue entry fails here. The spelling matters because it is what the model file stores
    // under robotType.
    const Row rows[] = {
        {R_NULL, "R_NULL"},
        {R_GENERAL_6S, "R_GENERAL_6S"},
        {R_SCARA, "R_SCARA"},
        {R_FOURAXIS_PALLET, "R_FOURAXIS_PALLET"},
        {R_FOURAXIS, "R_FOURAXIS"},
        {R_GENERAL_1S, "R_GENERAL_1S"},
        {R_GENERAL_5S, "R_GENERAL_5S"},
        {R_GENERAL_6S_1, "R_GENERAL_6S_1"},
        {R_SCARA_TWOAXIS, "R_SCARA_TWOAXIS"},
        {R_SCARA_THREEAXIS, "R_SCARA_THREEAXIS"},
        {R_THREE_CARTESIAN_COORDINATE, "R_THREE_CARTESIAN_COORDINATE"},
        {R_THREE_CARTESIAN_COORDINATE_1, "R_THREE_CARTESIAN_COORDINATE_1"},
        {R_GENERAL_7S, "R_GENERAL_7S"},
        {R_SCARA_1, "R_SCARA_1"},
        {R_FOURAXIS_PALLET_1, "R_FOURAXIS_PALLET_1"},
        {R_SIXAXIS_SPRAY_QMV, "R_SIXAXIS_SPRAY_QMV"},
        {R_FOUR_CARTESIAN_COORDINATE, "R_FOUR_CARTESIAN_COORDINATE"},
    };
    // A type added to the catalogue without a row here stops the test, so it cannot go unchecked.
    ASSERT_EQ(ROBOT_TYPE_COUNT, static_cast<int>(sizeof(rows) / sizeof(rows[0])));
    for (const Row& row : rows) {
        // Asserted, not just expected, because the next two lines dereference the result.
        ASSERT_NE(nullptr, robotTypeRow(row.type));
        EXPECT_STREQ(row.name, robotTypeRow(row.type)->name);
        // The lookup takes the number, so this shows that the row found for a number also carries
        // that number itself.
        EXPECT_EQ(static_cast<int>(row.type), robotTypeRow(row.type)->type);
    }
}

// The whole default tree of a six-axis robot, leaf by leaf with its JSON kind.
TEST_F(ModelFileTest, GeneralSixAxisFileHoldsEveryMemberWithItsType)
{
    const Json::Value root = createFor(0, R_GENERAL_6S);
    // In a path, *6 stands for each of six elements and [0] for one fixed index. Specific rules
    // have to stand before general ones, as the first match decides: for drivenShaft/syncAxis the
    // rules [0] and [2] give syncGroupNum 1 and 3, and the *3 rule after them leaves 2 for the
    // middle group. Moved to the front, the *3 rule would demand 2 for all three groups. The
    // literal's type counts as well: 17.0 expects a floating-point value and 17 an integer, and
    // the tree has both for EncoderResolution.
    std::vector<LeafRule> rules = {
        {"controllerID", cfgtest::kTestId},
        {"version", "2.4.6"},
        {"robotType", "R_GENERAL_6S"},
        {"totalAxisNum", 6},
        {"interpolationMethod", 0},
        {"absolutePosResolution", 0.01},
        {"remoteDefaultSpeed", 15},
        {"runDelayTime", 500},
        {"stopTime", 240},
        {"eulerAngle", "XYZ"},
        {"encoderUndervoltage/*6", false},
        {"Joint/*6/PosSWLimit", 1.0},
        {"Joint/*6/NegSWLimit", -1.0},
        {"Joint/*6/RatedRotSpeed", 6.0},
        {"Joint/*6/RatedDeRotSpeed", -6.0},
        {"Joint/*6/RatedVel", 1.0},
        {"Joint/*6/DeRatedVel", -1.0},
        {"Joint/*6/MaxRotSpeed", 1.0},
        {"Joint/*6/MaxDeRotSpeed", -1.0},
        {"Joint/*6/MaxAcc", 1.0},
        {"Joint/*6/MaxDecel", -1.0},
        {"Joint/*6/ReducRatio", 1.0},
        {"Joint/*6/Direction", 1.0},
        {"Joint/*6/EncoderResolution", 17.0},
        {"Joint/*6/BackLash", 0.0},
        {"Joint/*6/AxisDirection", 1},
        {"SingleTurn/*6", 0},
        {"SingleTurnValue/*6", 0},
        {"drivenShaft/robotAxis/*6/*1/direction", 1},
        {"drivenShaft/robotAxis/*6/*1/EncoderResolution", 17},
        {"drivenShaft/robotAxis/*6/*1/ReducRatio", 1},
        {"drivenShaft/robotAxis/*6/*1/SingleTurn", 0},
        {"drivenShaft/robotAxis/*6/*1/SingleTurnValue", 0},
        {"drivenShaft/syncAxis/*3/*2/*1/direction", 1},
        {"drivenShaft/syncAxis/*3/*2/*1/EncoderResolution", 17},
        {"drivenShaft/syncAxis/*3/*2/*1/ReducRatio", 1},
        {"drivenShaft/syncAxis/*3/*2/*1/SingleTurn", 0},
        {"drivenShaft/syncAxis/*3/*2/*1/SingleTurnValue", 0},
        {"drivenShaft/syncAxis/[0]/*2/*1/syncGroupNum", 1},
        {"drivenShaft/syncAxis/[2]/*2/*1/syncGroupNum", 3},
        {"drivenShaft/syncAxis/*3/*2/*1/syncGroupNum", 2},
        {"drivenShaft/syncAxis/*3/[0]/*1/syncAxisNum", 1},
        {"drivenShaft/syncAxis/*3/[1]/*1/syncAxisNum", 2},
        {"Link&CoupleCoe/Link/[0]/alpha", 90.0},
        {"Link&CoupleCoe/Link/[0]/a", 9999.0},
        {"Link&CoupleCoe/Link/[0]/theta", 0.0},
        {"Link&CoupleCoe/Link/[0]/d", 9999.0},
        {"Link&CoupleCoe/Link/[1]/theta", 90.0},
        {"Link&CoupleCoe/Link/[1]/a", 9999.0},
        {"Link&CoupleCoe/Link/[2]/alpha", 90.0},
        {"Link&CoupleCoe/Link/[2]/a", 9999.0},
        {"Link&CoupleCoe/Link/[3]/alpha", 90.0},
        {"Link&CoupleCoe/Link/[3]/d", 9999.0},
        {"Link&CoupleCoe/Link/[4]/alpha", -90.0},
        {"Link&CoupleCoe/Link/[4]/theta", 90.0},
        {"Link&CoupleCoe/Link/[5]/d", 9999.0},
        {"Link&CoupleCoe/Link/*6/alpha", 0.0},
        {"Link&CoupleCoe/Link/*6/a", 0.0},
        {"Link&CoupleCoe/Link/*6/theta", 0.0},
        {"Link&CoupleCoe/Link/*6/d", 0.0},
        {"Link&CoupleCoe/upsideDown", false},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_1_2", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_2_3", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_3_2", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_3_4", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_4_5", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_4_6", 0},
        {"Link&CoupleCoe/CoupleCoe/Couple_Coe_5_6", 0},
        {"Decare/MaxVel", 1000.0},
        {"Decare/MaxAcc", 3.0},
        {"Decare/MaxDec", -3.0},
        {"Decare/MaxJerk", 10000.0},
        {"Jog/Joint/*6/MaxSpeed", 40.0},
        {"Jog/Joint/*6/MaxAcc", 800.0},
        {"Jog/Rect/MaxSpeed", 200.0},
        {"Jog/Rect/MaxAcc", 3000.0},
        {"Jog/Sensitivity", 0.001},
        {"Range/robotRange/maxX", ""},
        {"Range/robotRange/maxY", ""},
        {"Range/robotRange/maxZ", ""},
        {"Range/robotRange/minX", ""},
        {"Range/robotRange/minY", ""},
        {"Range/robotRange/minZ", ""},
        {"Range/interferRange/*9/port", 0},
        {"Range/interferRange/*9/value", 1},
        {"Range/interferRange/*9/enable", false},
        {"Range/interferRange/*9/maxX", ""},
        {"Range/interferRange/*9/maxY", ""},
        {"Range/interferRange/*9/maxZ", ""},
        {"Range/interferRange/*9/minX", ""},
        {"Range/interferRange/*9/minY", ""},
        {"Range/interferRange/*9/minZ", ""},
        {"speedLimit/bogusMaxVelPer", 100},
        {"speedLimit/stepMaxJogSpeed", 30},
        {"speedLimit/stepMaxDecareSpeed", 300},
        {"dynamicTrackingError/*6", 5000000},
        {"staticTrackingError/*6", 5000000},
        {"dynamicTrackingErrorSync/*3/*2", 5000000},
        {"staticTrackingErrorSync/*3/*2", 5000000},
        {"encodeOverflow/robotAxis/*6/*1/enable", 0},
        {"encodeOverflow/robotAxis/*6/*1/encoderValueMax", "0"},
        {"encodeOverflow/robotAxis/*6/*1/encoderValueMin", "0"},
        {"encodeOverflow/robotAxis/*6/*1/targetOverflowCount", 0},
        {"encodeOverflow/robotAxis/*6/*1/actualOverflowCount", 0},
        {"encodeOverflow/syncAxis/*3/*2/*1/enable", 0},
        {"encodeOverflow/syncAxis/*3/*2/*1/encoderValueMax", "0"},
        {"encodeOverflow/syncAxis/*3/*2/*1/encoderValueMin", "0"},
        {"encodeOverflow/syncAxis/*3/*2/*1/targetOverflowCount", 0},
        {"encodeOverflow/syncAxis/*3/*2/*1/actualOverflowCount", 0},
        {"encodeOverflow/syncAxis/[1]/*2/*1/syncGroupNum", 2},
        {"encodeOverflow/syncAxis/[2]/*2/*1/syncGroupNum", 3},
        {"encodeOverflow/syncAxis/*3/*2/*1/syncGroupNum", 1},
        {"encodeOverflow/syncAxis/*3/[1]/*1/syncAxisNum", 2},
        {"encodeOverflow/syncAxis/*3/*2/*1/syncAxisNum", 1},
        {"SyncPositioner/totalAxisNum", 0},
        {"SyncPositioner/syncGroupSum", 0},
        {"SyncPositioner/syncType/*3", 0},
        {"SyncPositioner/Joint/*3/*2/PosSWLimit", 1.0},
        {"SyncPositioner/Joint/*3/*2/NegSWLimit", -1.0},
        {"SyncPositioner/Joint/*3/*2/RatedRotSpeed", 6.0},
        {"SyncPositioner/Joint/*3/*2/RatedDeRotSpeed", -6.0},
        {"SyncPositioner/Joint/*3/*2/RatedVel", 1.0},
        {"SyncPositioner/Joint/*3/*2/DeRatedVel", -1.0},
        {"SyncPositioner/Joint/*3/*2/MaxRotSpeed", 1.0},
        {"SyncPositioner/Joint/*3/*2/MaxDeRotSpeed", -1.0},
        {"SyncPositioner/Joint/*3/*2/MaxAcc", 1.0},
        {"SyncPositioner/Joint/*3/*2/MaxDecel", -1.0},
        {"SyncPositioner/Joint/*3/*2/ReducRatio", 1.0},
        {"SyncPositioner/Joint/*3/*2/Direction", 1.0},
        {"SyncPositioner/Joint/*3/*2/EncoderResolution", 17.0},
        {"SyncPositioner/Joint/*3/*2/BackLash", 0.0},
        {"SyncPositioner/Joint/*3/*2/AxisDirection", 1},
        {"SyncPositioner/Joint/[1]/*2/syncGroupNum", 2},
        {"SyncPositioner/Joint/[2]/*2/syncGroupNum", 3},
        {"SyncPositioner/Joint/*3/*2/syncGroupNum", 1},
        {"SyncPositioner/Joint/*3/[1]/syncAxisNum", 2},
        {"SyncPositioner/Joint/*3/*2/syncAxisNum", 1},
        {"SyncPositioner/SingleTurn/*3/*2", 0},
        {"SyncPositioner/SingleTurnValue/*3/*2", 0},
        {"SyncPositioner/Jog/Joint/*3/*2/MaxSpeed", 40.0},
        {"SyncPositioner/Jog/Joint/*3/*2/MaxAcc", 800.0},
        {"SyncPositioner/Jog/Rect/MaxSpeed", 200.0},
        {"SyncPositioner/Jog/Rect/MaxAcc", 3000.0},
        {"SyncPositioner/Decare/MaxVel", 1000.0},
        {"SyncPositioner/Decare/MaxAcc", 3.0},
        {"SyncPositionerCoord/data/[0]/note", "This cannot be modified."},
        {"SyncPositionerCoord/data/*4/note", ""},
        {"SyncPositionerCoord/data/*4/calibrateResult", false},
        {"SyncPositionerCoord/data/*4/resultArray/*2/*6", 0},
        {"SyncPositionerCoord/data/*4/pointArray/*5/*6", 0},
        {"SyncPositionerCoord/curSyncPositionerCoordNum", 0},
        {"SyncPositionerCoord/track/calibrateResult", false},
        {"SyncPositionerCoord/track/xConversionRatio", 9999},
        {"SyncPositionerCoord/track/yConversionRatio", 9999},
        {"SyncPositionerCoord/track/zConversionRatio", 9999},
        {"CylinderIntersectWelding/data/[0]/note", "This cannot be modified."},
        {"CylinderIntersectWelding/data/*4/note", ""},
        {"CylinderIntersectWelding/data/*4/WorkPieceCoord/*6", 0},
        {"CylinderIntersectWelding/data/*4/pointArray/*6/*6", 0},
        {"CylinderIntersectWelding/data/*4/CylinderIntersectLineParam/R", 0},
        {"CylinderIntersectWelding/data/*4/CylinderIntersectLineParam/r", 0},
        {"CylinderIntersectWelding/data/*4/CylinderIntersectLineParam/e", 0},
        {"CylinderIntersectWelding/data/*4/CylinderIntersectLineParam/alpha", 0},
        {"CylinderIntersectWelding/data/*4/startAngle", 0},
        {"CylinderIntersectWelding/data/*4/totalAngle", 0},
        {"CylinderIntersectWelding/data/*4/WeldingGunParam/alpha", 0},
        {"CylinderIntersectWelding/data/*4/WeldingGunParam/beta", 0},
        {"CylinderIntersectWelding/data/*4/WeldingGunParam/gama", 0},
        {"CylinderIntersectWelding/data/*4/WeldingGunParam/pos_hf_hq/*3", 0},
        {"CylinderIntersectWelding/data/*4/withSyncPosFlag", 0},
        {"CylinderIntersectWelding/curWorkPieceNum", 1},
        {"CalibrationWith20Points/data/*20/*6", 0},
        {"CalibrationWith20Points/status/*20", 0},
        {"CalibrationWith20Points/dTheta/*6", 0},
        {"CalibrationWith20Points/toolOffset/*6", 0},
        {"CalibrationWith20Points/result", false},
        {"CalibrationWith4Points/data/*4/*4", 0},
        {"CalibrationWith4Points/status/*4", 0},
        {"CalibrationWith4Points/length/*2", 0},
        {"CalibrationWith4Points/dtheta/*2", 0},
        {"NEP/CollisionThreshold/*6", 1300},
        {"NEP/collisionDetectionFlag", false},
        {"NEP/dragTeachFlag", false},
        {"selfStart/enable", false},
        {"selfStart/runCount", 1},
        {"selfStart/speed", 15},
        {"selfStart/jobname", ""},
        {"globalPthread/jobname", ""},
        {"mainProgram/jobName", ""},
        {"drag_mode", 0},
        {"dragIOPort", 0},
        {"dragIOValue", 0},
        {"Dynamic/switch", false},
        {"Dynamic/Iden_secend", false},
        {"Dynamic/restrart_switch", false},
        {"Dynamic/DecareLimit", 2.5},
        {"Dynamic/JointVelLimit", 100},
        {"Dynamic/dragMode", 0},
        {"Dynamic/Colli_Detec/*6", 50},
        {"Dynamic/frictionOffset/*6", 0},
        {"Dynamic/torq_feedback", false},
        {"Dynamic/SamplingInterval", 0.03},
        {"Dynamic/MaxSamplingNum", 300},
        {"Dynamic/axis1_para1", 0},
        {"Dynamic/axis1_para2", 0},
        {"Dynamic/axis2_para1", 0},
        {"Dynamic/axis2_para2", 0},
        {"Dynamic/axis2_para3", 0},
        {"Dynamic/axis3_para1", 0},
        {"Dynamic/axis3_para2", 0},
        {"Dynamic/axis4_para1", 0},
        {"Dynamic/axis4_para2", 0},
        {"Dynamic/axis5_para1", 0},
        {"Dynamic/axis5_para2", 0},
        {"Dynamic/axis6_para1", 0},
        {"Dynamic/axis6_para2", 0},
        {"Dynamic/torq_f/*12", 0},
        {"Dynamic/alreadyIden", false},
        {"Dynamic/param/joint/*6/*12", 0},
        {"Dynamic/beta/*64", 0},
        {"brakeAvoidCrushed/enable", false},
        {"brakeAvoidCrushed/enableDelay", 0},
        {"brakeAvoidCrushed/brakeOnDelay", 0},
        {"brakeAvoidCrushed/brakeOffDelay", 0},
        {"brakeAvoidCrushed/EncodeNum/*6", 1},
        {"brakeAvoidCrushed/moterEncodeResolution/*6", 0},
        {"brakeAvoidCrushed/brakeType/*6", 2},
        {"brakeAvoidCrushed/distance/*6", 0},
        {"brakeAvoidCrushed/checkDistance/*6", 0},
        {"brakeAvoidCrushed/checkTorq/*6", 0},
        {"brakeAvoidCrushed/staticTorq/*6", 0},
        {"brakeAvoidCrushed/staticPos/*6", 0},
    };
    static std::vector<std::string> axisPaths;  // LeafRule keeps the pattern pointer
    // The vector is static and would still hold the paths of an earlier run when the test is
    // repeated in one process.
    axisPaths.clear();
    // AxisNum differs for each axis, so no starred rule can express it. The twelve paths are built
    // here, two for each of the six axes.
    for (int i = 0; i < 6; ++i)
        for (const char* stem : {"Joint", "Jog/Joint"})
            axisPaths.push_back(std::string(stem) + "/[" + std::to_string(i) + "]/AxisNum");
    // The pointers are taken only once the vector is complete, because growing it moves the
    // strings and would leave earlier c_str() pointers dangling. The paths alternate between Joint
    // and Jog/Joint, so k / 2 + 1 is the axis number: k = 0 and 1 give 1, k = 10 and 11 give 6.
    for (size_t k = 0; k < axisPaths.size(); ++k) rules.push_back({axisPaths[k].c_str(), static_cast<int>(k / 2 + 1)});
    cfgtest::expectTreeMatches(root, rules);
}

TEST_F(ModelFileTest, NumbersAreWrittenInTheControllerFormat)
{
    createFor(0, R_GENERAL_6S);
    // The raw text is needed because 0.01 and 0.010 parse to the same number.
    const std::string text = testsupport::readFile("config/Robot_A.json");
    // The samples show the padding: 0.01 is written as 0.010, 0.001 as 0.0010 and 2.5 as 2.50,
    // while whole numbers such as 1000 and 0 get a single decimal.
    for (const char* expected : {"\"absolutePosResolution\" : 0.010", "\"Sensitivity\" : 0.0010", "\"MaxVel\" : 1000.0",
                                 "\"BackLash\" : 0.0", "\"DecareLimit\" : 2.50", "\"SamplingInterval\" : 0.030"})
        EXPECT_NE(std::string::npos, text.find(expected)) << expected;
}

// What is expected in the file of one robot type. The three flags mark entries that exist for some
// types only, and the test also checks that they are absent for the others.
struct TypeCase {
    int type;
    int axes;
    // The number of rows follows the family and not the axis count: type 5 has one axis but six
    // rows, and type 8 has two axes but four rows.
    std::vector<std::vector<double>> links;  // alpha, a, theta, d per row
    // True where the link section has an integer pitch of 9999, which holds for types 2, 8, 9 and
    // 13.
    bool pitch;
    // True for type 3 alone, which otherwise has the same links and axis count as type 4.
    bool dynamicLimit;
    // True for type 15 alone: its Link array ends with one more element that holds the integers L3
    // and L8 in place of the four link values.
    bool rawLengths;
};

// Columns are alpha, a, theta, d. G0 to G5 repeat the link values that the leaf rules above expect
// for R_GENERAL_6S, so a changed default has to be changed in both places.
const std::vector<double> G0{90, 9999, 0, 9999}, G1{0, 9999, 90, 0}, G2{90, 9999, 0, 0}, G3{90, 0, 0, 9999},
    G4{-90, 0, 90, 0}, G5{0, 0, 0, 9999};
const std::vector<std::vector<double>> GENERAL{G0, G1, G2, G3, G4, G5};
// Shared by types 2, 8 and 9. R_SCARA_1, type 13, has rows of its own, in which the two 9999
// lengths sit one row further down.
const std::vector<std::vector<double>> SCARA{{0, 9999, 0, 0}, {0, 9999, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 9999}};
// Shared by types 3 and 4; type 14 differs in its d column and in its last row.
const std::vector<std::vector<double>> FOUR{{90, 9999, 0, 0}, {0, 9999, 90, 0}, {90, 9999, -90, 0}, {0, 9999, 0, 9999}};

// One row for each type number from 0 to 16. The test compares the length with ROBOT_TYPE_COUNT,
// so a new type needs a new row here.
const TypeCase typeCases[] = {
    {0, 6, GENERAL, false, false, false},
    {1, 6, GENERAL, false, false, false},
    {2, 4, SCARA, true, false, false},
    {3, 4, FOUR, false, true, false},
    {4, 4, FOUR, false, false, false},
    {5, 1, GENERAL, false, false, false},
    {6, 5, GENERAL, false, false, false},
    {7,
     6,
     {{90, 9999, 0, 9999}, {0, 9999, 90, 9999}, {0, 9999, -90, 0}, {90, 0, 90, 0}, {-90, 0, 90, 9999}, {0, 0, 0, 9999}},
     false,
     false,
     false},
    {8, 2, SCARA, true, false, false},
    {9, 3, SCARA, true, false, false},
    {10, 3, {{0, 9999, 0, 1}, {0, 9999, 0, 1}, {0, 9999, 0, 1}}, false, false, false},
    {11, 3, {{0, 1, 0, 9999}, {0, 9999, 0, 9999}, {0, 9999, 0, 9999}}, false, false, false},
    {12,
     7,
     {{-90, 0, 0, 9999},
      {90, 0, 0, 0},
      {-90, 0, 0, 9999},
      {-90, 0, -90, 0},
      {90, 0, 0, 9999},
      {-90, 0, 90, 0},
      {0, 0, 0, 9999}},
     false,
     false,
     false},
    {13, 4, {{0, 0, 0, 0}, {0, 9999, 0, 0}, {180, 9999, 0, 0}, {0, 0, 0, 9999}}, true, false, false},
    {14, 4, {{90, 9999, 0, 9999}, {0, 9999, 90, 9999}, {90, 9999, -90, 9999}, {0, 0, 0, 0}}, false, false, false},
    {15,
     6,
     {{90, 9999, 0, 9999}, {0, 9999, 90, 0}, {0, 9999, -90, 0}, {90, 0, 0, 0}, {90, 0, 90, 9999}, {0, 0, 0, 9999}},
     false,
     false,
     true},
    {16, 4, {{0, 9999, 0, 1}, {0, 9999, 0, 1}, {0, 9999, 0, 1}, {0, 0, 0, 1}}, false, false, false},
};

TEST_F(ModelFileTest, EveryTypeGetsItsAxisCountAndFamilyLinksAndIsReproducible)
{
    ASSERT_EQ(static_cast<size_t>(ROBOT_TYPE_COUNT), sizeof(typeCases) / sizeof(typeCases[0]));
    for (const TypeCase& c : typeCases) {
        SCOPED_TRACE("type " + std::to_string(c.type));
        // Robot index 1 is used so that the path with the letter B is covered too. Each pass
        // overwrites the file of the type before it, so anything left over from that type would
        // show in the checks below.
        const Json::Value root = createFor(1, c.type);
        // Kept as text for the comparison with a second creation at the end of the pass.
        const std::string first = testsupport::readFile("config/Robot_B.json");
        EXPECT_EQ(robotTypeRow(c.type)->name, root["robotType"].asString());
        EXPECT_EQ(c.axes, root["totalAxisNum"].asInt());
        // These arrays have one element per axis. Code that loops up to totalAxisNum relies on
        // them having that length.
        for (const char* key : {"encoderUndervoltage", "Joint", "SingleTurn", "SingleTurnValue", "dynamicTrackingError",
                                "staticTrackingError"})
            EXPECT_EQ(c.axes, static_cast<int>(root[key].size())) << key;
        EXPECT_EQ(c.axes, static_cast<int>(root["drivenShaft"]["robotAxis"].size()));
        EXPECT_EQ(c.axes, static_cast<int>(root["Jog"]["Joint"].size()));
        EXPECT_EQ(c.axes, static_cast<int>(root["encodeOverflow"]["robotAxis"].size()));
        EXPECT_EQ(c.axes, static_cast<int>(root["Dynamic"]["param"]["joint"].size()));
        // These two keep six elements for every type, even for the one-axis type 5, so their size
        // must not be used as an axis count.
        EXPECT_EQ(6u, root["brakeAvoidCrushed"]["brakeType"].size());
        EXPECT_EQ(6u, root["NEP"]["CollisionThreshold"].size());

        const Json::Value& section = root["Link&CoupleCoe"];
        const Json::Value& link = section["Link"];
        // Asserted because the loop below indexes the rows. For type 15 the array has 6 + 1 = 7
        // elements.
        ASSERT_EQ(c.links.size() + (c.rawLengths ? 1 : 0), link.size());
        // linkRowCount() counts the link rows alone, without the additional element of type 15.
        // Its result is 6 there although the array has 7.
        EXPECT_EQ(static_cast<int>(c.links.size()), linkRowCount(static_cast<RobotType>(c.type)));
        for (size_t i = 0; i < c.links.size(); ++i) {
            // In the same order as the columns of TypeCase::links, so that k selects the key and
            // the expected value together.
            const char* keys[] = {"alpha", "a", "theta", "d"};
            for (int k = 0; k < 4; ++k) {
                EXPECT_TRUE(link[static_cast<int>(i)][keys[k]].isDouble()) << i << keys[k];
                EXPECT_EQ(c.links[i][k], link[static_cast<int>(i)][keys[k]].asDouble()) << i << keys[k];
            }
        }
        if (c.rawLengths) {
            const Json::Value& raw = link[static_cast<int>(c.links.size())];
            // The complete list of names is compared, so the element must not carry alpha, a,
            // theta or d as well.
            EXPECT_EQ((std::vector<std::string>{"L3", "L8"}), raw.getMemberNames());
            EXPECT_TRUE(raw["L3"].isInt() && raw["L8"].isInt());
        }
        EXPECT_FALSE(section["upsideDown"].asBool());
        EXPECT_EQ(c.pitch, section.isMember("pitch"));
        if (c.pitch) {
            EXPECT_TRUE(section["pitch"].isInt() && section["pitch"].asInt() == 9999);
        }
        EXPECT_EQ(c.dynamicLimit, section.isMember("dynamicLimit"));
        if (c.dynamicLimit) {
            EXPECT_TRUE(section["dynamicLimit"]["max"].isInt() && section["dynamicLimit"]["min"].isInt());
        }
        // The coupling section keeps its seven members for each type, including types with fewer
        // axes than the names refer to.
        EXPECT_EQ(7u, section["CoupleCoe"].size());

        // The external-axis slots and counts do not depend on the type.
        EXPECT_EQ(0, root["SyncPositioner"]["totalAxisNum"].asInt());
        EXPECT_EQ(3u, root["SyncPositioner"]["Joint"].size());
        // The default tree has no such array. The group reset test below therefore adds it before
        // it checks how the reset treats it.
        EXPECT_FALSE(root["SyncPositioner"].isMember("encoderUndervoltageSync"));

        // The second creation runs over the file just written and must give the same bytes, so
        // neither the old content nor anything that changes between runs may get into the file.
        createFor(1, c.type);
        EXPECT_EQ(first, testsupport::readFile("config/Robot_B.json"));
    }
}

TEST_F(ModelFileTest, CreatingOverAnExistingFileReplacesIt)
{
    // The old file is valid JSON and carries the current version number, so neither of these may
    // be a reason to keep it or to merge its members into the new one.
    ASSERT_TRUE(testsupport::writeFile("config/Robot_C.json", "{\"stale\": 1, \"version\": \"2.4.6\"}"));
    const Json::Value root = createFor(2, R_SCARA);
    EXPECT_FALSE(root.isMember("stale"));
    EXPECT_EQ("R_SCARA", root["robotType"].asString());
}

TEST_F(ModelFileTest, PathWithoutRobotLetterWritesNothing)
{
    // The four paths fail in different ways: a letter outside the accepted range, an ending that
    // is cut short, no robot part at all, and an empty string.
    for (const char* path : {"config/Robot_E.json", "config/Robot_A.jso", "x", ""}) {
        create_Robot_ModelFile(path);
        EXPECT_FALSE(testsupport::fileExists(path)) << path;
    }
    // There is no file name to look for here. The check is that the call returns without
    // dereferencing the pointer.
    create_Robot_ModelFile(nullptr);
}

// Every value changed below differs from its default, so what was reset and what was kept can be
// told apart. Group numbers are zero-based in the call, so 1 means the second group.
TEST_F(ModelFileTest, SyncGroupResetTouchesOnlyThatGroup)
{
    Json::Value root;
    createRobotModelContent(R_GENERAL_6S, root);
    // Also sets how many undervoltage flags the reset clears: the first three, counted over all
    // groups.
    root["SyncPositioner"]["totalAxisNum"] = 3;
    root["SyncPositioner"]["encoderUndervoltageSync"][0] = true;
    // Writing index 4 makes the array five elements long. This flag lies beyond the three axes and
    // has to survive the reset.
    root["SyncPositioner"]["encoderUndervoltageSync"][4] = true;
    // Entry 0 of data is the fixed one, so group g owns entry g + 1. Resetting group 1 must
    // therefore clear entry 2 and leave 1 and 3 calibrated.
    for (int k = 1; k <= 3; ++k) root["SyncPositionerCoord"]["data"][k]["calibrateResult"] = true;
    // 55.0 is in the group to be reset and has to go back to 1.0; 44.0 in the group before it has
    // to stay.
    root["SyncPositioner"]["Joint"][1][0]["PosSWLimit"] = 55.0;
    root["SyncPositioner"]["Joint"][0][0]["PosSWLimit"] = 44.0;
    // The default tree holds one driven shaft per axis, so index 1 adds a second one. The reset
    // restores the first shaft and leaves the added one at -1.
    root["drivenShaft"]["syncAxis"][1][0][1]["direction"] = -1;
    root["drivenShaft"]["syncAxis"][1][0][0]["direction"] = -1;
    // The selection stays at 2 even though the calibration of that very entry is cleared.
    root["SyncPositionerCoord"]["curSyncPositionerCoordNum"] = 2;

    createSyncPositionerParm(1, root);
    EXPECT_EQ(1.0, root["SyncPositioner"]["Joint"][1][0]["PosSWLimit"].asDouble());
    EXPECT_EQ(44.0, root["SyncPositioner"]["Joint"][0][0]["PosSWLimit"].asDouble());
    EXPECT_FALSE(root["SyncPositionerCoord"]["data"][2]["calibrateResult"].asBool());
    EXPECT_TRUE(root["SyncPositionerCoord"]["data"][1]["calibrateResult"].asBool());
    EXPECT_TRUE(root["SyncPositionerCoord"]["data"][3]["calibrateResult"].asBool());
    EXPECT_EQ("This cannot be modified.", root["SyncPositionerCoord"]["data"][0]["note"].asString());
    EXPECT_EQ(1, root["drivenShaft"]["syncAxis"][1][0][0]["direction"].asInt());
    EXPECT_EQ(-1, root["drivenShaft"]["syncAxis"][1][0][1]["direction"].asInt());
    EXPECT_EQ(2, root["SyncPositionerCoord"]["curSyncPositionerCoordNum"].asInt());
    const Json::Value& flags = root["SyncPositioner"]["encoderUndervoltageSync"];
    // The length must still be five: the reset sets flags in place and does not rebuild the array
    // to fit the axis count. Index 3 was not given a value and is left out of the checks.
    ASSERT_EQ(5u, flags.size());
    for (int k = 0; k < 3; ++k) EXPECT_FALSE(flags[k].asBool()) << k;
    EXPECT_TRUE(flags[4].asBool());
}

}  // namespace
