/*
 * Checks the upgrade chain of the robot model file in two ways. A table drives single steps: each
 * row gives a document at one version, the members wanted after the step and the paths that go
 * with them, and the parameterised test hands the row to checkStep. The remaining tests write
 * whole files under config, run the robot driver on them and then look at the files, the log
 * lines, the pendant messages and the mismatch flag in StartupStatus. That flag is shared process
 * state, so the test that loops over several bad documents resets it before each one.
 */
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include "chain_test_util.h"
#include "foundation/controller_state.h"
#include "upgrade/config_upgrade.h"
#include "upgrade/robot_chain.h"
#include "upgrade_log_fixture.h"

using chaintest::expectContains;
using chaintest::hasPath;
using chaintest::parse;
using chaintest::StepCase;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each row starts at the version whose step it exercises, and its numbers can be checked by hand.
// In RatedSpeedsAndRatios MaxAcc becomes 420 / 198 = 2.1212 and 396 / 198 = 2.0, while
// Decare.MaxAcc becomes 3000 / 1000 = 3.0. ScaraThirdJointRescaled divides by 18: 360 gives 20.0,
// 72 gives 4.0 and 3.6 gives 0.2. In SingleTurnCounts, 90 degrees at resolution 17 give 131072 *
// 90 / 360 = 32768, and -1 degree gives -364.09, cut to -364. Row names become test names, so they
// must stay unique and hold only letters, digits and underscores.
const StepCase kRobotSteps[] = {
    {"SpeedLimits",
     R"({"version":"2.0.0"})",
     R"({"version":"2.0.1","speedLimit":{"bogusMaxVelPer":100,"stepMaxJogSpeed":30,"stepMaxDecareSpeed":300}})",
     {}},
    {"TwoSyncAxesWithDefaults",
     R"({"version":"2.0.1","SyncPositioner":{"totalAxisNum":5,"Joint":[{"PosSWLimit":3,"Extra":1}]}})",
     R"({"SyncPositioner":{"totalAxisNum":2,
          "Joint":[{"PosSWLimit":70.0,"NegSWLimit":-70.0,"MaxVel":198.0,"ReducedVel":-198.0,"MaxRotSpeed":4000.0,
                    "MaxDeRotSpeed":-4000.0,"MaxAcc":420.0,"MaxDecel":-420.0,"ReducRatio":10.0,"Direction":1.0,
                    "EncoderResolution":17.0,"AxisNum":1,"Extra":1},
                   {"PosSWLimit":350.0,"MaxVel":480.0,"MaxAcc":900.0,"MaxDecel":-900.0,"AxisNum":2}],
          "SingleTurn":[0,0],"Decare":{"MaxVel":1000.0,"MaxAcc":3000.0},
          "Jog":{"Joint":[{"MaxSpeed":40.0,"MaxAcc":800.0,"AxisNum":1},{"MaxSpeed":40.0,"MaxAcc":800.0,"AxisNum":2}],
                 "Rect":{"MaxSpeed":200.0,"MaxAcc":3000.0}}},
        "SyncPositionerCoord":{"curSyncPositionerCoordNum":1,
          "data":[{"note":"This cannot be modified.","P5":[0,0,0,0,0,0],"Calibration_T1":[0,0,0,0,0,0]},
                  {"note":""},{"note":""},{"note":"","Calibration_T2":[0,0,0,0,0,0]}]}})",
     {}},
    {"CalibrationReshapedAndAThirdSyncAxis",
     R"({"version":"2.0.3","SyncPositioner":{"totalAxisNum":2},
         "SyncPositionerCoord":{"data":[{"note":"x","P1":[1,2,3,4,5,6],"Calibration_T1":[1]}]}})",
     R"({"SyncPositioner":{"totalAxisNum":0,
          "Joint":[null,null,{"PosSWLimit":1.0,"MaxRotSpeed":6.0,"MaxDeRotSpeed":-6.0,"EncoderResolution":17.0,
                              "AxisNum":3}],
          "SingleTurn":[null,null,0],"Jog":{"Joint":[null,null,{"MaxSpeed":40.0,"MaxAcc":800.0,"AxisNum":3}]}},
        "SyncPositionerCoord":{"data":[{"note":"x","resultArray":[[0,0,0,0,0,0],[0,0,0,0,0,0]],
          "pointArray":[[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,0]]},{},{},{}]}})",
     {"SyncPositionerCoord/data/0/P1", "SyncPositionerCoord/data/0/Calibration_T1"}},
    {"WorkPieceRecords",
     R"({"version":"2.0.4"})",
     R"({"CylinderIntersectWelding":{"curWorkPieceNum":1,"data":[
          {"note":"This cannot be modified.","WorkPieceCoord":[0,0,0,0,0,0],
           "CylinderIntersectLineParam":{"R":0,"r":0,"e":0,"alpha":0}},{"note":""},{"note":""},{"note":""}]}})",
     {}},
    {"CouplingZeroed",
     R"({"version":"2.0.5","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_1_2":[1],"Couple_Coe_4_6":7}}})",
     R"({"Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_1_2":0,"Couple_Coe_2_3":0,"Couple_Coe_3_2":0,"Couple_Coe_3_4":0,
                                        "Couple_Coe_4_6":7}}})",
     {}},
    {"ScaraCopiesCouplings",
     R"({"version":"2.0.8","robotType":"R_SCARA","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_4_6":1.5,"Couple_Coe_5_6":2}}})",
     R"({"version":"2.0.9","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_2_3":1.5,"Couple_Coe_3_4":2,"Couple_Coe_4_6":1.5,
                                                          "Couple_Coe_5_6":2}}})",
     {}},
    {"OtherScaraTypeOnlyMovesTheVersion",
     R"({"version":"2.0.8","robotType":"R_SCARA_1","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_4_6":1.5}}})",
     R"({"version":"2.0.9","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_4_6":1.5}}})",
     {"Link&CoupleCoe/CoupleCoe/Couple_Coe_2_3"}},
    // Maximum speeds become rated speeds, accelerations ratios; copies keep their type.
    {"RatedSpeedsAndRatios",
     R"({"version":"2.1.0","totalAxisNum":2,
         "Joint":[{"MaxVel":198.0,"ReducedVel":-198.0,"MaxRotSpeed":3000.0,"MaxDeRotSpeed":-3000.0,
                   "MaxAcc":420.0,"MaxDecel":-420.0},
                  {"MaxVel":198,"ReducedVel":-198,"MaxRotSpeed":3000,"MaxDeRotSpeed":-3000,"MaxAcc":396,"MaxDecel":-396}],
         "Decare":{"MaxVel":1000.0,"MaxAcc":3000.0,"MaxDec":-2000.0}})",
     R"({"Joint":[{"RatedVel":198.0,"DeRatedVel":-198.0,"RatedRotSpeed":3000.0,"RatedDeRotSpeed":-3000.0,
                   "MaxAcc":2.121212121212,"MaxDecel":-2.121212121212,"MaxRotSpeed":1.0,"MaxDeRotSpeed":-1.0},
                  {"RatedVel":198,"DeRatedVel":-198,"RatedRotSpeed":3000,"MaxAcc":2.0,"MaxDecel":-2.0}],
        "Decare":{"MaxVel":1000.0,"MaxAcc":3.0,"MaxDec":-2.0},
        "SyncPositioner":{"Joint":[{"MaxRotSpeed":1.0,"RatedVel":null},{"MaxRotSpeed":1.0},{"MaxRotSpeed":1.0}]}})",
     {"Joint/0/MaxVel", "Joint/0/ReducedVel", "Joint/1/MaxVel", "SyncPositioner/Joint/0/MaxVel"}},
    // A divisor of 0 or none keeps the old value instead of writing a number that is no number.
    {"ZeroDivisorKeepsTheOldValue",
     R"({"version":"2.1.0","totalAxisNum":1,"Joint":[{"MaxVel":0.0,"MaxAcc":420.0,"MaxDecel":-300}],
         "Decare":{"MaxAcc":3000.0,"MaxDec":5}})",
     R"({"Joint":[{"RatedVel":0.0,"MaxAcc":420.0,"MaxDecel":-300,"MaxRotSpeed":1.0}],
         "Decare":{"MaxAcc":3000.0,"MaxDec":5},"SyncPositioner":{"Decare":{"MaxAcc":null,"MaxDec":null}}})",
     {"Joint/0/MaxVel"}},
    {"NoAxesLeavesJointAlone",
     R"({"version":"2.1.3","totalAxisNum":0,"Joint":[{"MaxAcc":1}]})",
     R"({"Joint":[{"MaxAcc":1}],"SyncPositioner":{"Joint":[{"AxisDirection":1},{"AxisDirection":1},{"AxisDirection":1}]}})",
     {"Joint/0/AxisDirection"}},
    {"AxisDirectionPerJoint",
     R"({"version":"2.1.3","totalAxisNum":2})",
     R"({"Joint":[{"AxisDirection":1},{"AxisDirection":1}]})",
     {}},
    // An outsized axis count reaches no further than the controller's seven robot axes.
    {"HugeAxisCountIsClamped",
     R"({"version":"2.1.3","totalAxisNum":2000000000})",
     R"({"Joint":[{"AxisDirection":1},{"AxisDirection":1},{"AxisDirection":1},{"AxisDirection":1},
                  {"AxisDirection":1},{"AxisDirection":1},{"AxisDirection":1}]})",
     {}},
    {"OneInterferenceZone",
     R"({"version":"2.1.4","Range":{"interferRange":[1,2]}})",
     R"({"Range":{"interferRange":{"maxX":"","minZ":"","port":0,"value":1,"enable":false}}})",
     {}},
    {"UndervoltageOfAnotherTypeIsReplaced",
     R"({"version":"2.1.6","encoderUndervoltage":[true,true]})",
     R"({"encoderUndervoltage":false})",
     {}},
    {"SelfStart",
     R"({"version":"2.1.7"})",
     R"({"selfStart":{"enable":false,"runCount":1,"speed":15,"jobname":""}})",
     {}},
    {"FourPointCalibration",
     R"({"version":"2.1.8"})",
     R"({"CalibrationWith4Points":{"data":[[0,0,0,0],[0,0,0,0],[0,0,0,0],[0,0,0,0]],"status":[0,0,0,0],
          "length":[0,0],"dtheta":[0,0]}})",
     {}},
    {"FifthCoordRecordHoldsOnlyTheResult",
     R"({"version":"2.2.0","SyncPositionerCoord":{"data":[{"note":"a"},{},{},{}]}})",
     R"({"SyncPositionerCoord":{"data":[{"note":"a","calibrateResult":false},{"calibrateResult":false},
          {"calibrateResult":false},{"calibrateResult":false},{"calibrateResult":false}]}})",
     {}},
    {"DynamicsPerJoint",
     R"({"version":"2.2.3","totalAxisNum":2,"Dynamic":{"param":[1,2,3]},"Colli_Detec":{"param":[50]}})",
     R"({"Dynamic":{"param":{"joint":[[0,0,0,0,0,0,0,0,0,0,0,0],[0,0,0,0,0,0,0,0,0,0,0,0]]},
          "switch":false,"Iden_secend":false,"restrart_switch":false,"Colli_Detec":[50,50,50,50,50,50],
          "Torq_diff":[60,60,60,60,60,60],"drag_switch":false},"Colli_Detec":{"param":[50]}})",
     {}},
    {"NineInterferenceZones",
     R"({"version":"2.2.6","Range":{"interferRange":{"port":3,"value":0,"enable":true,"maxX":"10"}}})",
     R"({"Range":{"interferRange":[{"port":3,"value":0,"enable":true,"maxX":"10"},
          {"port":0,"value":1,"enable":false,"maxX":"","maxY":"","maxZ":"","minX":"","minY":"","minZ":""},
          {"port":0},{"port":0},{"port":0},{"port":0},{"port":0},{"port":0},
          {"port":0,"value":1,"enable":false,"minZ":""}]}})",
     {"Range/interferRange/0/minX"}},
    {"TrackingErrorsPerAxis",
     R"({"version":"2.2.7","totalAxisNum":2,"positionTrackingError":50000})",
     R"({"dynamicTrackingError":[5000000,5000000],"staticTrackingError":[5000000,5000000],
         "dynamicTrackingErrorSync":[5000000,5000000,5000000],"staticTrackingErrorSync":[5000000,5000000,5000000]})",
     {"positionTrackingError"}},
    {"NegativeAxisCountWritesNoAxis",
     R"({"version":"2.2.7","totalAxisNum":-4})",
     R"({"dynamicTrackingError":null})",
     {}},
    // count(S, E) = 2^E * S / 360 cut toward zero; resolutions outside 0..30 in 64 bits, held to int.
    {"SingleTurnCounts",
     R"({"version":"2.2.9","totalAxisNum":4,"SingleTurn":[90.0,-1.0,90,720],
         "Joint":[{"EncoderResolution":17},{"EncoderResolution":17.0},{"EncoderResolution":40},{"EncoderResolution":-3}],
         "drivenShaft":{"robotAxis":[[{"SingleTurn":90,"EncoderResolution":17},{"SingleTurn":-1.0,"EncoderResolution":17}]],
                        "syncAxis":[[{"SingleTurn":180,"EncoderResolution":1}]]},
         "SyncPositioner":{"SingleTurn":[45,0,0],"Joint":[{"EncoderResolution":20},{},{}]}})",
     R"({"SingleTurnValue":[32768,-364,2147483647,2],
         "drivenShaft":{"robotAxis":[[{"SingleTurnValue":32768},{"SingleTurnValue":-364}],null,null,null],
                        "syncAxis":[[{"SingleTurnValue":1}],null,null]},
         "SyncPositioner":{"SingleTurnValue":[131072,0,0]}})",
     {}},
    {"BrakeSettingsPerAxis",
     R"({"version":"2.3.0","totalAxisNum":1})",
     R"({"brakeAvoidCrushed":{"enable":false,"enableDelay":0,"brakeOnDelay":0,"brakeOffDelay":0,"EncodeNum":[1],
          "moterEncodeResolution":[0],"brakeType":[2],"distance":[0],"checkDistance":[0],"checkTorq":[0],
          "staticTorq":[0],"staticPos":[0]}})",
     {}},
    {"ScaraThirdJointRescaled",
     R"({"version":"2.3.3","robotType":"R_SCARA_THREEAXIS","Joint":[{},{},{"PosSWLimit":360,"NegSWLimit":-180.0,
         "RatedVel":36,"DeRatedVel":-36}],"Jog":{"Joint":[{},{},{"MaxSpeed":72,"MaxAcc":3.6}]}})",
     R"({"Link&CoupleCoe":{"Link":[{"d":0}],"pitch":9999},
         "Joint":[{},{},{"PosSWLimit":20.0,"NegSWLimit":-10.0,"RatedVel":2.0,"DeRatedVel":-2.0}],
         "Jog":{"Joint":[{},{},{"MaxSpeed":4.0,"MaxAcc":0.2}]}})",
     {}},
    {"ScaraLinkParameters",
     R"({"version":"2.3.4","robotType":"R_SCARA","Link&CoupleCoe":{"CoupleCoe":{"Couple_Coe_3_4":2}}})",
     R"({"Link&CoupleCoe":{"Link":[{"d":0},{"alpha":0},{"alpha":180}],"CoupleCoe":{"Couple_Coe_3_4":-2.0}}})",
     {}},
    {"OtherTypeKeepsItsLinks",
     R"({"version":"2.3.4","robotType":"R_SCARA_1","Link&CoupleCoe":{"Link":[{"d":5}]}})",
     R"({"version":"2.3.5","Link&CoupleCoe":{"Link":[{"d":5}]}})",
     {"Link&CoupleCoe/CoupleCoe"}},
    // Group 0 takes the first two axes, groups 1 and 2 get defaults; the third axis is dropped.
    {"SyncAxesRegrouped",
     R"({"version":"2.3.5",
         "SyncPositioner":{"totalAxisNum":2,"Decare":{"MaxVel":5.0},
           "Joint":[{"PosSWLimit":70.0,"AxisNum":1},{"PosSWLimit":350.0,"AxisNum":2},{"PosSWLimit":1.0,"AxisNum":3}],
           "SingleTurn":[1,2,3],"SingleTurnValue":[4,5,6],
           "Jog":{"Joint":[{"MaxSpeed":1.0,"AxisNum":1},{"MaxSpeed":2.0,"AxisNum":2}],"Rect":{"MaxSpeed":200.0}}},
         "drivenShaft":{"robotAxis":[[{"direction":1}]],"syncAxis":[[{"direction":-1},{"direction":1}],[{"ReducRatio":3}],[{}]]},
         "dynamicTrackingErrorSync":[7,8,9],"staticTrackingErrorSync":[10,11,12],
         "encodeOverflow":{"robotAxis":[[{"enable":1}]],"syncAxis":[[{"enable":1}],[{"enable":2}],[{"enable":3}]]},
         "SyncPositionerCoord":{"data":[{},{"calibrateResult":true}]}})",
     R"({"SyncPositioner":{"totalAxisNum":2,"Decare":{"MaxVel":5.0},"syncGroupSum":1,"syncType":[2,0,0],
           "Joint":[[{"PosSWLimit":70.0,"syncGroupNum":1,"syncAxisNum":1},{"PosSWLimit":350.0,"syncGroupNum":1,"syncAxisNum":2}],
                    [{"PosSWLimit":1.0,"NegSWLimit":-1.0,"RatedRotSpeed":6.0,"RatedDeRotSpeed":-6.0,"RatedVel":1.0,
                      "DeRatedVel":-1.0,"MaxRotSpeed":1.0,"MaxDeRotSpeed":-1.0,"MaxAcc":1.0,"MaxDecel":-1.0,
                      "ReducRatio":1.0,"Direction":1.0,"EncoderResolution":17.0,"BackLash":0.0,"syncGroupNum":2,
                      "syncAxisNum":1,"AxisDirection":1},{"syncGroupNum":2,"syncAxisNum":2}],
                    [{"syncGroupNum":3,"syncAxisNum":1},{"syncGroupNum":3,"syncAxisNum":2}]],
           "SingleTurn":[[1,2],[0,0],[0,0]],"SingleTurnValue":[[4,5],[0,0],[0,0]],
           "Jog":{"Joint":[[{"MaxSpeed":1.0,"AxisNum":1},{"MaxSpeed":2.0,"AxisNum":2}],
                           [{"MaxSpeed":40.0,"MaxAcc":800.0},{"MaxSpeed":40.0}],[{"MaxSpeed":40.0},{"MaxAcc":800.0}]]}},
         "drivenShaft":{"robotAxis":[[{"direction":1}]],
           "syncAxis":[[[{"direction":-1,"syncGroupNum":1,"syncAxisNum":1},{"direction":1,"syncGroupNum":1,"syncAxisNum":1}],
                        [{"ReducRatio":3,"syncGroupNum":1,"syncAxisNum":2}]],
                       [[{"direction":1,"EncoderResolution":17,"ReducRatio":1,"SingleTurn":0,"SingleTurnValue":0,
                          "syncGroupNum":2,"syncAxisNum":1}],[{"syncAxisNum":2}]],
                       [[{"syncGroupNum":3}],[{"syncGroupNum":3,"syncAxisNum":2}]]]},
         "dynamicTrackingErrorSync":[[7,8],[5000000,5000000],[5000000,5000000]],
         "staticTrackingErrorSync":[[10,11],[5000000,5000000],[5000000,5000000]],
         "encodeOverflow":{"robotAxis":[[{"enable":1}]],
           "syncAxis":[[[{"enable":1,"syncGroupNum":1,"syncAxisNum":1}],[{"enable":2,"syncGroupNum":1,"syncAxisNum":2}]],
                       [[{"enable":0,"encoderValueMax":0,"encoderValueMin":0,"targetOverflowCount":0,
                          "actualOverflowCount":0,"syncGroupNum":2,"syncAxisNum":1}],[{"syncAxisNum":2}]],
                       [[{"syncGroupNum":3}],[{"syncGroupNum":3}]]]},
         "SyncPositionerCoord":{"curSyncPositionerCoordNum":1,"track":{"calibrateResult":false,"conversionRatio":9999}}})",
     {"SyncPositioner/Joint/0/0/AxisNum", "SyncPositioner/Jog/Rect"}},
    {"NoSyncAxesGiveNoGroup",
     R"({"version":"2.3.5","SyncPositioner":{"totalAxisNum":0},"SyncPositionerCoord":{"data":[{},{"calibrateResult":true}]}})",
     R"({"SyncPositioner":{"syncGroupSum":0,"syncType":[0,0,0]},"SyncPositionerCoord":{"curSyncPositionerCoordNum":0}})",
     {}},
    {"TrackRatioSplit",
     R"({"version":"2.3.7","SyncPositionerCoord":{"track":{"conversionRatio":2.5}}})",
     R"({"SyncPositionerCoord":{"track":{"xConversionRatio":9999,"yConversionRatio":2.5,"zConversionRatio":9999}}})",
     {"SyncPositionerCoord/track/conversionRatio"}},
    {"UndervoltagePerAxis",
     R"({"version":"2.3.8","totalAxisNum":3,"encoderUndervoltage":true,"SyncPositioner":{"totalAxisNum":2}})",
     R"({"encoderUndervoltage":[false,false,false],"SyncPositioner":{"encoderUndervoltageSync":[false,false]}})",
     {}},
    {"OutsizedSyncCountHeldToThreeGroupsOfTwo",
     R"({"version":"2.3.8","totalAxisNum":0,"SyncPositioner":{"totalAxisNum":1000}})",
     R"({"SyncPositioner":{"encoderUndervoltageSync":[false,false,false,false,false,false]}})",
     {}},
    {"EncoderLimitsAsText",
     R"({"version":"2.4.0","totalAxisNum":1,"encodeOverflow":{"robotAxis":[[{"encoderValueMax":-5,"encoderValueMin":12.7}]],
         "syncAxis":[[[{"encoderValueMax":7}],[{}]],[[{}],[{}]],[[{}],[{"encoderValueMin":-0.5}]]]}})",
     R"({"encodeOverflow":{"robotAxis":[[{"encoderValueMax":"-5","encoderValueMin":"12"}]],
         "syncAxis":[[[{"encoderValueMax":"7","encoderValueMin":"0"}],[{"encoderValueMax":"0"}]],
                     [[{"encoderValueMin":"0"}],[{"encoderValueMax":"0"}]],
                     [[{"encoderValueMax":"0"}],[{"encoderValueMin":"0"}]]]}})",
     {}},
    {"ScaraOneLinkOffsetSign",
     R"({"version":"2.4.1","robotType":"R_SCARA_1","Link&CoupleCoe":{"Link":[{},{},{},{"d":120}]}})",
     R"({"mainProgram":{"jobName":""},"Link&CoupleCoe":{"Link":[{},{},{},{"d":-120.0}]}})",
     {}},
    {"OtherTypeOnlyGetsTheJobName",
     R"({"version":"2.4.1","robotType":"R_SCARA_THREEAXIS","Link&CoupleCoe":{"Link":[{},{},{},{"d":120}]}})",
     R"({"mainProgram":{"jobName":""},"Link&CoupleCoe":{"Link":[{},{},{},{"d":120}]}})",
     {}},
    {"DraggingSettings",
     R"({"version":"2.4.3","Dynamic":{"Torq_diff":[60],"drag_switch":false,"switch":true},"Torq_diff":{"param":[60]}})",
     R"({"Dynamic":{"switch":true,"DecareLimit":2.5,"JointVelLimit":100,"frictionOffset":[0,0,0,0,0,0],
          "SamplingInterval":0.03,"MaxSamplingNum":300,"axis1_para1":0,"axis6_para2":0,"axis2_para3":0,
          "torq_f":[0,0,0,0,0,0,0,0,0,0,0,0],"alreadyIden":false},
         "dragIOPort":0,"dragIOValue":0,"drag_mode":0,"Torq_diff":{"param":[60]}})",
     {"Dynamic/Torq_diff", "Dynamic/drag_switch"}},
    {"EulerAngle", R"({"version":"2.4.5"})", R"({"version":"2.4.6","eulerAngle":"XYZ"})", {}},
};

// Runs one table row per test. GoogleTest builds a new fixture object for every row, so no state
// held in the fixture passes from one step case to the next.
class RobotStep : public ::testing::TestWithParam<StepCase> {
protected:
    // Belongs to the fixture, so it lives exactly as long as one row's test. That lets all rows
    // use the same file name, config/Robot_A.json.
    testsupport::TempDir m_dir{true};
};

// The suite has no checks of its own: the kind name, the file path and the row all go to
// checkStep. A new step is therefore covered by adding a row to kRobotSteps, not by adding a test
// body.
TEST_P(RobotStep, GivesTheExpectedDocument) { chaintest::checkStep("RobotModel", "config/Robot_A.json", GetParam()); }

// The lambda takes the row's name as the suffix of the test name, so a failure reads
// Steps/RobotStep.GivesTheExpectedDocument/SpeedLimits instead of ending in a bare index.
INSTANTIATE_TEST_SUITE_P(Steps, RobotStep, ::testing::ValuesIn(kRobotSteps),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// The robot files through their driver, with the log and the pendant.
class RobotChainTest : public UpgradeLogTest {
protected:
    // Every file that these tests write or read lies under config, the one directory name handed
    // to the base fixture. A test that needs a file elsewhere has to extend this list.
    RobotChainTest() : UpgradeLogTest({"config"}) {}

    // Starts the upgrade through the registered driver instead of calling the steps directly, so
    // finding the files, writing them back, logging and reporting are part of what is tested. The
    // entry is found by its name; if the name in the driver list changes, the string here must
    // change too, or nothing is run and the checks of the calling test fail.
    void runRobotDriver()
    {
        // The loop has no break: it walks the full list and runs each entry with this name, while
        // the drivers of other file kinds stay idle.
        for (const UpgradeDriver& d : upgradeDrivers())
            if (d.name == "checkUpdate_RobotModel") runUpgradeDriver(d);
    }

    // Picks the log lines about robot model files by the text that stands before the path in angle
    // brackets. The path is not part of the filter, so the count covers all robot files of a run;
    // the tests that count lines write just one such file.
    std::vector<std::string> stepLines() { return logLinesWith("机器人模型文件<"); }
};

// The full chain in order, one entry per version. Neighbouring entries form a step, so 47 versions
// give 46 steps. A new step needs its version appended here, and the expected line counts and end
// versions in the tests below raised with it.
const char* const kChainVersions[] = {
    "2.0.0", "2.0.1", "2.0.2", "2.0.3", "2.0.4", "2.0.5", "2.0.6", "2.0.7", "2.0.8", "2.0.9", "2.1.0", "2.1.1",
    "2.1.2", "2.1.3", "2.1.4", "2.1.5", "2.1.6", "2.1.7", "2.1.8", "2.1.9", "2.2.0", "2.2.1", "2.2.2", "2.2.3",
    "2.2.4", "2.2.5", "2.2.6", "2.2.7", "2.2.8", "2.2.9", "2.3.0", "2.3.1", "2.3.2", "2.3.3", "2.3.4", "2.3.5",
    "2.3.6", "2.3.7", "2.3.8", "2.3.9", "2.4.0", "2.4.1", "2.4.2", "2.4.3", "2.4.4", "2.4.5", "2.4.6"};

// Runs the chain from end to end, which shows what the table cannot: that the output of each step
// is acceptable input for the next, and that values changed several times on the way end up right.
TEST_F(RobotChainTest, OldestFileReachesTheCurrentVersionWithOneLinePerStep)
{
    // Six axes are announced but only one joint is given, so the steps that work per axis have to
    // fill in the other five. The User and Tool frames are there to be moved out on the way.
    ASSERT_TRUE(writeFile("config/Robot_A.json",
                          R"({"version":"2.0.0","robotType":"R_GENERAL_6S","totalAxisNum":6,
                              "Joint":[{"MaxVel":198.0,"ReducedVel":-198.0,"MaxAcc":420.0,"MaxDecel":-420.0}],
                              "User":{"curUserNum":3},"Tool":{"curToolNum":2}})"));
    runRobotDriver();
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(StartupStatus::get().configFileVersionMismatch);

    const std::vector<std::string> lines = stepLines();
    // Must be a fatal check: the loop below reads kChainVersions[i + 1], which stays inside the
    // array of 47 only while there are at most 46 lines.
    ASSERT_EQ(lines.size(), 46u);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Line i has to name the step from version i to version i + 1. For i = 0 that is the text
        // for "2.0.0" to "2.0.1", for i = 45 the one for "2.4.5" to "2.4.6", so the order of the
        // steps is checked along with their number.
        const std::string message = std::string("机器人模型文件<config/Robot_A.json>版本从\"") + kChainVersions[i] +
                                    "\"更新为\"" + kChainVersions[i + 1] + "\"";
        // Searches for the message inside the line instead of comparing the whole line, so
        // anything the log puts before or after it does not matter.
        EXPECT_NE(lines[i].find(message), std::string::npos) << lines[i];
    }

    const Json::Value doc = readJson("config/Robot_A.json");
    // The sync axis count shows why the order of steps matters. The step from 2.0.1 sets
    // totalAxisNum to 2, the step from 2.0.3 sets it back to 0, and so the regrouping step from
    // 2.3.5 finds no sync axes and writes syncGroupSum 0 and syncType [0,0,0]. The six entries of
    // encoderUndervoltage follow from the robot's own totalAxisNum of 6.
    expectContains(doc, parse(R"({"version":"2.4.6","eulerAngle":"XYZ",
        "SyncPositioner":{"totalAxisNum":0,"syncGroupSum":0,"syncType":[0,0,0]},
        "SyncPositionerCoord":{"curSyncPositionerCoordNum":0},
        "switch":false,"Iden_secend":false,"restrart_switch":false,"drag_switch":false,
        "Colli_Detec":{"param":[50,50,50,50,50,50]},"Torq_diff":{"param":[60,60,60,60,60,60]},
        "Dynamic":{"switch":false,"Iden_secend":false,"restrart_switch":false,"Colli_Detec":[50,50,50,50,50,50],
                   "dragMode":0},
        "encoderUndervoltage":[false,false,false,false,false,false]})"));
    // The input had a single joint, so the size shows that the array was extended to totalAxisNum.
    // The check is fatal because the next one looks into element 0.
    ASSERT_EQ(doc["Joint"].size(), 6u);
    // Joint 0 carries the input through the conversion to rated speeds: the old MaxVel of 198.0 is
    // now RatedVel, and MaxAcc is the ratio 420 / 198 = 2.121212. AxisDirection and BackLash were
    // not in the input and come from steps.
    expectContains(doc["Joint"][0],
                   parse(R"({"RatedVel":198.0,"MaxAcc":2.121212121212,"AxisDirection":1,"BackLash":0.0})"));
    // The frames went to their own files.
    EXPECT_FALSE(doc.isMember("User"));
    // Together with the two checks that follow, this shows a move and not a copy: the members are
    // gone from the robot file and present, with equal content, in the frame files of slot A.
    EXPECT_FALSE(doc.isMember("Tool"));
    EXPECT_EQ(readJson("config/userFrame_A.json")["User"], parse(R"({"curUserNum":3})"));
    EXPECT_EQ(readJson("config/toolFrame_A.json")["Tool"], parse(R"({"curToolNum":2})"));
}

// Shows that the chain is entered at the version found in the file and not at its beginning, and
// that a nearly empty document is enough for the last steps.
TEST_F(RobotChainTest, AFileSomeVersionsBehindRunsOnlyItsOwnSteps)
{
    ASSERT_TRUE(writeFile("config/Robot_B.json", R"({"version":"2.3.9","totalAxisNum":1})"));
    runRobotDriver();
    // From 2.3.9 the steps lead to 2.4.0, 2.4.1, 2.4.2, 2.4.3, 2.4.4, 2.4.5 and 2.4.6, which makes
    // seven lines. This number grows by one with each step added to the end of the chain.
    EXPECT_EQ(stepLines().size(), 7u);
    EXPECT_EQ(readJson("config/Robot_B.json")["version"].asString(), "2.4.6");
    EXPECT_TRUE(m_pendant.messages().empty());
}

// The frames move to the files of the slot's letter; the robot file gives them up only once
// the frame file holds them.
TEST_F(RobotChainTest, FramesMoveIntoTheFrameFilesOfTheSlot)
{
    // Version 2.3.6 is the one at which the frames leave the robot file, so the move is the first
    // step run here. No user-frame file is written beforehand, which makes the two frames take
    // different ways: one file has to be created, the other already exists.
    ASSERT_TRUE(writeFile("config/Robot_C.json",
                          R"({"version":"2.3.6","User":{"data":[{"note":"taught"}]},"Tool":{"curToolNum":4}})"));
    // The old Tool content uses a member name that the robot's frames lack. Were the two merged
    // instead of replaced, "old" would survive and the comparison of the whole document below
    // would fail.
    ASSERT_TRUE(writeFile("config/toolFrame_C.json", R"({"version":"1.0.0","controllerID":"x","Tool":{"old":1}})"));
    runRobotDriver();

    const Json::Value robot = readJson("config/Robot_C.json");
    EXPECT_EQ(robot["version"].asString(), "2.4.6");
    EXPECT_FALSE(robot.isMember("User"));
    EXPECT_FALSE(robot.isMember("Tool"));
    // A missing user-frame file is created with its defaults, then takes the robot's frames.
    const Json::Value user = readJson("config/userFrame_C.json");
    EXPECT_EQ(user["version"].asString(), "1.0.0");
    // Compares for equality and not for containment. A user-frame file created with its defaults
    // has a curUserNum, as the test for slot D shows, so this also proves that the robot's User
    // replaces the default one as a whole.
    EXPECT_EQ(user["User"], parse(R"({"data":[{"note":"taught"}]})"));
    // An existing tool-frame file keeps its version and other members.
    const Json::Value tool = readJson("config/toolFrame_C.json");
    EXPECT_EQ(tool, parse(R"({"version":"1.0.0","controllerID":"x","Tool":{"curToolNum":4}})"));
    // Guards against a fixed slot: the letter must be taken from the name of the robot file, so
    // upgrading Robot_C may not create a file for slot A.
    EXPECT_FALSE(fileExists("config/userFrame_A.json"));
}

// Covers the failure of one of the two moves. Losing taught frames would be worse than leaving
// them in the old place, so the robot file has to keep what could not be handed over, while the
// rest of the upgrade goes on.
TEST_F(RobotChainTest, FramesStayWhenTheFrameFileCannotBeRead)
{
    ASSERT_TRUE(writeFile("config/Robot_A.json", R"({"version":"2.3.6","User":{"curUserNum":5},"Tool":{"t":1}})"));
    // Text that does not parse as JSON stands for a damaged frame file. Only the user-frame file
    // is damaged; no tool-frame file exists yet.
    ASSERT_TRUE(writeFile("config/userFrame_A.json", "{ cut short"));
    runRobotDriver();
    const Json::Value robot = readJson("config/Robot_A.json");
    // The failed move does not stop the chain. The file still reaches the last version, which
    // means that User may be present in a robot file of the current version.
    EXPECT_EQ(robot["version"].asString(), "2.4.6");
    EXPECT_EQ(robot["User"], parse(R"({"curUserNum":5})"));
    // User and Tool are moved independently: the tool frames leave the robot file although the
    // user frames had to stay.
    EXPECT_FALSE(robot.isMember("Tool"));
    // The unreadable file must keep its exact bytes. It may not be replaced by defaults, since
    // that would destroy whatever can still be recovered from it.
    EXPECT_EQ(readFile("config/userFrame_A.json"), "{ cut short");
}

// With nothing to move, the step must not write an empty or null User or Tool into the frame
// files. Neither file exists at the start, so the values checked are the defaults of newly created
// files.
TEST_F(RobotChainTest, ARobotFileWithoutFramesLeavesTheFrameFilesTheirOwn)
{
    ASSERT_TRUE(writeFile("config/Robot_D.json", R"({"version":"2.3.6"})"));
    runRobotDriver();
    // Comparing with a Json::Value checks the type as well as the number: an integer 1 passes, a
    // 1.0 or a "1" does not.
    EXPECT_EQ(readJson("config/userFrame_D.json")["User"]["curUserNum"], Json::Value(1));
    EXPECT_EQ(readJson("config/toolFrame_D.json")["Tool"]["curToolNum"], Json::Value(0));
}

// A start killed after the frame files were written finds the robot file still at 2.3.6 and
// ends the move the next time with the same frames.
TEST_F(RobotChainTest, AMoveCutShortFinishesOnTheNextStart)
{
    // Kept in a variable because the same text is written twice, which makes the second start see
    // exactly the robot file that the first one saw.
    const std::string old = R"({"version":"2.3.6","User":{"curUserNum":5},"Tool":{"curToolNum":6}})";
    ASSERT_TRUE(writeFile("config/Robot_A.json", old));
    runRobotDriver();
    // Putting the old robot file back after a complete run gives the state that an interrupted
    // start leaves behind: both frame files are written, the robot file is not. The second run
    // must therefore cope with frame files that already hold the frames.
    ASSERT_TRUE(writeFile("config/Robot_A.json", old));
    runRobotDriver();
    // Repeating the move has to give the same result as doing it once: the frames leave the robot
    // file, the frame files hold them unchanged, and neither run sends the pendant a message.
    EXPECT_FALSE(readJson("config/Robot_A.json").isMember("User"));
    EXPECT_EQ(readJson("config/userFrame_A.json")["User"], parse(R"({"curUserNum":5})"));
    EXPECT_EQ(readJson("config/toolFrame_A.json")["Tool"], parse(R"({"curToolNum":6})"));
    EXPECT_TRUE(m_pendant.messages().empty());
}

// Members of another JSON type than the format gives: reported, the file left as it was.
TEST_F(RobotChainTest, WrongMemberTypesAreReportedAndTheFileKept)
{
    // The documents start at different versions and differ in the member that is wrong, so the
    // error comes up in different parts of the chain. The one with 1e30 has the right JSON type,
    // but its value does not fit an int and cannot be turned into the text of a whole number. The
    // first document starts at the oldest version, with a Joint member that is an object where an
    // array is expected.
    const char* const docs[] = {
        R"({"version":"2.0.0","totalAxisNum":2,"Joint":{"a":1}})",
        R"({"version":"2.1.0","totalAxisNum":"six"})",
        R"({"version":"2.0.1","SyncPositioner":[1,2]})",
        R"({"version":"2.2.9","totalAxisNum":1,"SingleTurn":["x"]})",
        R"({"version":"2.4.0","totalAxisNum":1,"encodeOverflow":{"robotAxis":[[{"encoderValueMax":1e30}]]}})",
        R"({"version":"2.3.5","drivenShaft":{"syncAxis":{"a":[1]}}})",
    };
    for (const char* text : docs) {
        // Adds the document to each failure message inside the loop; without it a failure would
        // not tell which of the texts caused it.
        SCOPED_TRACE(text);
        // The flag set by one document would otherwise still be set for the next, and the check at
        // the end of the loop body would pass without that document being reported.
        StartupStatus::get().resetToDefaults();
        // A recorder made anew in each round starts empty, so the count of one below belongs to
        // this document alone and not to the rounds before it.
        MessageRecorder pendant;
        ASSERT_TRUE(writeFile("config/Robot_B.json", text));
        runRobotDriver();
        // Compares the raw text and not the parsed document. It shows that neither the results of
        // steps that succeeded before the error nor a mere reformatting reach the disk.
        EXPECT_EQ(readFile("config/Robot_B.json"), text);
        const std::vector<SentMessage> sent = pendant.messages();
        // Has to be fatal, because the following lines read sent[0]. It also demands one report
        // per file, not one per wrong member.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].record.code, 0x4003);
        // The slot is counted in two ways. Robot_B is the second slot, so the parameter holds its
        // index from zero, 1, while the message text counts from one and speaks of robot 2.
        EXPECT_EQ(sent[0].record.param, std::vector<int>{1});
        EXPECT_NE(sent[0].record.text.find("机器人2参数"), std::string::npos);
        EXPECT_TRUE(StartupStatus::get().configFileVersionMismatch);
    }
}

}  // namespace
