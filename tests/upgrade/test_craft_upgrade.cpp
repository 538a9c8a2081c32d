// The chains of the craft files: weld, weaving, pallet, vision, message channels, conveyor,
// laser, arc and touch tracking, polishing, press tending and Modbus addresses.
#include <string>

#include "chain_case.h"

using upgradetest::ChainCase;

namespace {

// Builds the text of a JSON array by placing each index between the two fragments: before {"n":,
// count 3 and after } give [{"n":0},{"n":1},{"n":2}]. The running number lets a case tell which
// input element ended up at which place. A count of zero or less gives []. Nothing is escaped or
// checked, so the two fragments together must form valid JSON.
std::string numbered(const char* before, int count, const char* after)
{
    std::string list = "[";
    // The comma goes in front of each element but the first, so none trails before the closing
    // bracket. The std::string around before is needed because two plain character pointers cannot
    // be added.
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string(before) + std::to_string(i) + after;
    return list + "]";
}

// The closing brace is left out on purpose: the two constants below add craftNum and annotation
// and then close the object. Alone this text is not valid JSON.
const char* const kNewWeldParm = R"({"arcOnCur":0,"arcOnVol":0,"arcOnTime":0,"weldingCur":0,"weldingVol":0,
    "antiStickCur":0,"antiStickVol":0,"antiStickTime":0,"arcOffCur":0,"arcOffVol":0,"arcOffTime":0,
    "flyArcSwitch":false)";
// Expected set 1 when the starting file has no usable list of sets, so that every member comes
// from the defaults. The strings from here on are built in the order they stand, so a constant
// must be defined above the ones that use it, and above the case table that takes its c_str().
const std::string kAppendedWeldParm1 = std::string(kNewWeldParm) + R"(,"craftNum":1,"annotation":""})";
// Expected set 6 for a file that came with five sets: the first place that has to be filled with a
// complete default set.
const std::string kAppendedWeldParm6 = std::string(kNewWeldParm) + R"(,"craftNum":6,"annotation":""})";
const char* const kWeldModeItem = R"({"1_start_byte":0,"2_start_bit":2,"3_end_byte":0,"4_end_bit":4,
    "5_read_write_type":1,"6_init_poll_type":1,"7_data_byte_dir":0,"8_default_value":0,"9_save_change":0,
    "A_enable_init":1,"B_note":"焊机工作模式"})";
// The null stands for index 0. The entries count from 1, and JsonCpp fills the places below the
// first written index of an array with null.
const std::string kBusFunctions = std::string("[null,") + kWeldModeItem + "]";
// Without an earlier list both links get the same default list.
const std::string kAotai = R"({"ModBus RTU":)" + kBusFunctions + R"(,"EtherCAT":)" + kBusFunctions + "}";
// Here an earlier list stood directly under the maker's key. It moves unchanged under the first
// link, while the second link still receives the default list.
const std::string kAotaiKeptList = R"({"ModBus RTU":[{"a":1}],"EtherCAT":)" + kBusFunctions + "}";

// Input positions count from 0 and the resulting keys from 1, so arcOnCur 4 at position 4 must end
// as weldParm/5. Keys 6 to 9 are then filled with defaults.
const std::string kFiveWeldParm = R"({"version":"1.0.4","weldParm":)" + numbered(R"({"arcOnCur":)", 5, "}") + "}";
// Far more sets than the nine that are kept. The last survivor is position 8, which the case finds
// as weldParm/9 with arcOnCur 8.
const std::string kManyWeldParm = R"({"version":"1.0.4","weldParm":)" + numbered(R"({"arcOnCur":)", 120, "}") + "}";

// Each row gives a name, a file kind, the starting text, the version reached, the number of steps,
// and the expected value per path. The step count must match the versions: 1.0.1 to 1.1.1 is ten
// steps, because 1.1.0 follows 1.0.9. Three short rows name the version again as a last value and
// end before 1.1.1, which shows a state that later steps change: " weldMachineType", with its
// leading blank, exists at 1.0.3 and is gone at 1.1.1. A null monufactor appears when a file
// starts after the step that adds the defaults.
const ChainCase kWeldCases[] = {
    {"FromFirstStep",
     "Weld",
     R"({"version":"1.0.1","equipment":{"kept":1},"IO":{"DO_x":2}})",
     "1.1.1",
     10,
     {{"equipment", R"({"kept":1,"arcInterCheck":false,"arcInterRestart":false})"},
      {"spotWeld", R"({"spotWeldCurrent":0,"spotWeldVoltage":0,"spotWeldMaxTime":0})"},
      {" weldMachineType", "absent"},
      {"machineChoose", R"({"controlMode":0,"monufactor":"MAGMEET","weldingMode":0,"commMode":"CAN"})"},
      {"restart", R"({"distance":0,"velocity":5})"},
      {"IO", R"({"DO_x":2,"DO_searchmode":0,"DI_seeksuccess":0})"},
      {"weldParm/1", kAppendedWeldParm1.c_str()},
      {"digitalCustomFun/AOTAI", kAotai.c_str()},
      {"antiCollision", R"({"enable":false,"inputPort":0,"inputValue":1,"stopTime":60,"outputPort":0,
          "outputValue":1,"shieldTime":30})"}}},
    {"MachineTypeAddedThenRemoved",
     "Weld",
     R"({"version":"1.0.2"})",
     "1.0.3",
     1,
     {{" weldMachineType", "\"IO\""}},
     "1.0.3"},
    {"FiveParameterSetsFilledUp",
     "Weld",
     kFiveWeldParm.c_str(),
     "1.1.1",
     7,
     {{"weldParm/1", R"({"arcOnCur":0,"craftNum":1,"annotation":""})"},
      {"weldParm/5", R"({"arcOnCur":4,"craftNum":5,"annotation":""})"},
      {"weldParm/6", kAppendedWeldParm6.c_str()},
      {"weldParm/9/craftNum", "9"},
      {"weldParm/10", "absent"},
      {"weldParm/0", "absent"},
      {"restart", R"({"distance":0,"velocity":5})"},
      {"machineChoose", R"({"monufactor":null})"}}},
    {"ManyParameterSetsCutToNine",
     "Weld",
     kManyWeldParm.c_str(),
     "1.1.1",
     7,
     {{"weldParm/9", R"({"arcOnCur":8,"craftNum":9,"annotation":""})"}, {"weldParm/10", "absent"}}},
    {"MakerRenamed",
     "Weld",
     R"({"version":"1.0.5","machineChoose":{"monufactor":"MEGANICE"}})",
     "1.0.6",
     1,
     {{"machineChoose/monufactor", "\"DEEPOWER\""}},
     "1.0.6"},
    {"OtherMakerKept",
     "Weld",
     R"({"version":"1.0.5","machineChoose":{"monufactor":"HONYEN"}})",
     "1.1.1",
     6,
     {{"machineChoose/monufactor", "\"HONYEN\""}}},
    {"BusFunctionsWithoutList",
     "Weld",
     R"({"version":"1.0.8","digitalCustomFun":{"OTHER":[1]}})",
     "1.1.1",
     3,
     {{"digitalCustomFun/AOTAI", kAotai.c_str()}, {"digitalCustomFun/OTHER", "[1]"}}},
    {"BusFunctionListMovedUnderLink",
     "Weld",
     R"({"version":"1.0.9","digitalCustomFun":{"AOTAI":[{"a":1}]}})",
     "1.1.1",
     2,
     {{"digitalCustomFun/AOTAI", kAotaiKeptList.c_str()}}},
    {"WrongTypedMembers",
     "Weld",
     R"({"version":"1.0.1","equipment":3,"spotWeld":"x","weldParm":{"a":1},"machineChoose":[1],"IO":true,
        "digitalCustomFun":7})",
     "1.1.1",
     10,
     {{"equipment/arcInterCheck", "false"},
      {"weldParm/9/craftNum", "9"},
      {"machineChoose/commMode", "\"CAN\""},
      {"digitalCustomFun/AOTAI", kAotai.c_str()}}},
};

// Each table has a fixture class of its own, because GoogleTest runs every TEST_P of a class with
// every table instantiated for that class. Sharing one class would mix the tables.
class WeldChain : public upgradetest::ChainCaseTest {};

TEST_P(WeldChain, EndsAsExpected) { runCase(GetParam()); }

// The prefix Cases can be used again for the other tables since the suite names differ. GoogleTest
// requires the suffixes returned by caseName to be unique within one instantiation and free of
// blanks, which matters when a row is added.
INSTANTIATE_TEST_SUITE_P(Cases, WeldChain, ::testing::ValuesIn(kWeldCases), upgradetest::caseName);

// The added weavingFreq of set 0 equals the default value 0, so only the member extra proves that
// the set was kept and not replaced. Fifty sets also leave room for filling: the result runs from
// index 0 to 98, and set 98 is purely default.
const std::string kFiftyWeavingSets =
    R"({"version":"1.0.0","parameter":)" + numbered(R"({"weavingFreq":)", 50, R"(,"extra":1})") + "}";

// The default pattern has seven points of six numbers each, followed by the counts and the gripper
// list. The upgrade writes it over whatever pattern a pallet already had.
const char* const kPalletPattern = R"({"O":[9999,9999,9999,9999,9999,9999],"X":[9999,9999,9999,9999,9999,9999],
    "Y":[9999,9999,9999,9999,9999,9999],"Z":[9999,9999,9999,9999,9999,9999],
    "enter":[9999,9999,9999,9999,9999,9999],"shift":[9999,9999,9999,9999,9999,9999],
    "real":[9999,9999,9999,9999,9999,9999],"numX":1,"numY":1,"numZ":1,"gripperNum":1,"gripper":[1,1,1,1]})";
// The fourth input pallet, at position 3, becomes key 4. Its name survives, but its own O point of
// 1 to 6 is replaced by the default numbers.
const std::string kPallet4 = R"({"name":"p4","usePalletType":2,"simple":)" + std::string(kPalletPattern) +
                             R"(,"usePalletPointDebug":false,"craftNum":4})";
// Used where the old list was an object and not an array. Its content is not carried over, so
// pallet 1 is made of defaults and has no name.
const std::string kPallet1 =
    R"({"usePalletType":2,"simple":)" + std::string(kPalletPattern) + R"(,"usePalletPointDebug":false,"craftNum":1})";
// The last of the filled-up pallets. The input has only four, so key 9 can hold nothing but
// defaults and its own number.
const std::string kPallet9 =
    R"({"usePalletType":2,"simple":)" + std::string(kPalletPattern) + R"(,"usePalletPointDebug":false,"craftNum":9})";

// The weaving sets stay an array counted from 0, with 99 entries even if the old value was a
// string. Pallets change their numbering on the way: at 1.0.5 they are still counted from 0, hence
// pallet/3 and pallet/8, while at 1.0.7 the keys run from 1 to 9. The overwritten pattern is
// written number by number: of the seven values in O the first six become 9999 and the seventh, 7,
// stays.
const ChainCase kWeavAndPalletCases[] = {
    {"WeavingFiftySets",
     "Weav",
     kFiftyWeavingSets.c_str(),
     "1.0.3",
     3,
     {{"parameter/0", R"({"weavingType":0,"weavingFreq":0,"weavingAmpli":0,"initDirection":0,"horizontalAngle":0,
          "verticalAngle":0,"isMove":true,"upStandingTime":1,"downStandingTime":1,"note":"","extra":1})"},
      {"parameter/98", R"({"weavingType":0,"weavingFreq":0,"weavingAmpli":0,"initDirection":0,"horizontalAngle":0,
          "verticalAngle":0,"isMove":true,"upStandingTime":1,"downStandingTime":1,"note":""})"},
      {"parameter/99", "absent"}}},
    {"WeavingSetsOfWrongType",
     "Weav",
     R"({"version":"1.0.0","parameter":"none"})",
     "1.0.3",
     3,
     {{"parameter/98/note", "\"\""}}},
    {"PalletFromFirstStep",
     "Pallet",
     R"({"version":"1.0.4","pallet":[{},{},{},{"simple":{"O":[1,2,3,4,5,6]},"name":"p4"}]})",
     "1.0.7",
     3,
     {{"pallet/4", kPallet4.c_str()}, {"pallet/9", kPallet9.c_str()}, {"pallet/10", "absent"}, {"pallet/0", "absent"}}},
    {"PalletPatternOverwritten",
     "Pallet",
     R"({"version":"1.0.4","pallet":[{},{},{},{"simple":{"O":[1,2,3,4,5,6,7]}}]})",
     "1.0.5",
     1,
     {{"pallet/3/simple/O", "[9999,9999,9999,9999,9999,9999,7]"}, {"pallet/8/usePalletType", "2"}},
     "1.0.5"},
    {"PalletListOfWrongType",
     "Pallet",
     R"({"version":"1.0.4","pallet":{"1":{}}})",
     "1.0.7",
     3,
     {{"pallet/1", kPallet1.c_str()}}},
};

class WeavAndPalletChain : public upgradetest::ChainCaseTest {};

TEST_P(WeavAndPalletChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, WeavAndPalletChain, ::testing::ValuesIn(kWeavAndPalletCases), upgradetest::caseName);

// Starts one step before the end, so only the last step acts. Of the cameras numbered 0 to 11 the
// ones up to 8 remain, and the member other of Range is dropped.
const std::string kTwelveCameras = R"({"version":"1.0.9","vision":)" + numbered(R"({"n":)", 12, "}") +
                                   R"(,"position":[],"Range":{"visionRange":[1],"other":2}})";

// In the vision rows a height of true turns into type 1, and false or missing into 0. Points grow
// to 14 numbers: a datumPoint of [5.5] keeps index 0, gets null at 1 to 5 and fixed values from 6
// on. Laser, arc and touch entries move from positions counted from 0 to keys 1 to 9 per robot. A
// single groundAxle of true becomes 1 in the robots, and a missing one 0. Nulls in the arc and
// touch rows are expected results: nothing was there to copy, and no default replaces it.
const ChainCase kSensorCases[] = {
    {"VisionFromFirstStepInOnePass",
     "Vision",
     R"({"version":"1.0.7","vision":[{"protocol":{"height":true,"ip":"c"}},{"protocol":{"height":false}}],
        "position":[{"cameraPoint":[1,2,3,4],"datumPoint":[5.5]}],"Range":{"visionRange":[1,2],"other":1}})",
     "1.1.0",
     3,
     {{"vision/0/protocol", R"({"ip":"c","angleUnit":0,"type":1,"hasTCS":false,"hasUCS":false})"},
      {"vision/1/protocol", R"({"angleUnit":0,"type":0,"hasTCS":false,"hasUCS":false})"},
      {"vision/8/protocol", R"({"angleUnit":0,"type":0,"hasTCS":false,"hasUCS":false})"},
      {"vision/9", "absent"},
      {"position/0/cameraPoint", "[1,2,3,4,0,0,0,1,1,0,0,0,0,0]"},
      {"position/0/datumPoint", "[5.5,null,null,null,null,null,0,1,1,0,0,0,0,0]"},
      {"position/0/excursion", R"({"angle":0})"},
      {"position/8/cameraPoint", "[null,null,null,null,0,0,0,1,1,0,0,0,0,0]"},
      {"position/9", "absent"},
      {"Range", R"({"visionRange":[1,2,null,null,null,null,null,null,null]})"}}},
    {"VisionListsCutToNine",
     "Vision",
     kTwelveCameras.c_str(),
     "1.1.0",
     1,
     {{"vision/8/n", "8"}, {"vision/9", "absent"}, {"Range/other", "absent"}}},
    {"VisionListsFilledToNine",
     "Vision",
     R"({"version":"1.0.9","vision":[{},{},{}]})",
     "1.1.0",
     1,
     {{"vision/3", R"({"protocol":{"hasTCS":false,"hasUCS":false}})"}, {"vision/8/protocol/hasUCS", "false"}}},
    {"MessageChannels",
     "MsgCommunication",
     R"({"version":"1.0.2","customer":"c","commParm":[{"vendor":"x","ip":"1"}]})",
     "1.0.3",
     1,
     {{"customer", "absent"},
      {"commParm/0", R"({"vendor":"brevant","ip":"1"})"},
      {"commParm/8", R"({"vendor":"brevant"})"},
      {"commParm/9", "absent"}}},
    {"Conveyors",
     "Conveyor",
     R"({"version":"1.0.3","conveyortrack":[{"conveyor":{"minEncoderVal":7,"speed":1}}]})",
     "1.0.5",
     2,
     {{"conveyortrack/0", R"({"conveyor":{"minEncoderVal":0,"speed":1,"encoderDirection":1,"checkSpeed":0},
          "identification":{"sensorTrg":1}})"},
      {"conveyortrack/8/identification/sensorTrg", "1"},
      {"conveyortrack/9", "absent"}}},
    {"LaserTrackFromFirstStep",
     "LaserTrack",
     R"({"version":"1.0.2","laserTrack":[{"ip":"a"},{"ip":"b"},{},{},{},{},{},{},{}],"kept":1})",
     "1.0.8",
     6,
     {{"laserTrack", "absent"},
      {"groundAxle", "absent"},
      {"kept", "1"},
      {"robot1/groundAxle", "0"},
      {"robot4/groundAxle", "0"},
      {"robot4/9/sensorType", "1"},
      {"robot4/10", "absent"},
      {"robot2/3/laserParam", R"({"devid":1,"ip":"192.168.1.20","port":502,"timePeriod":50,"timeLimit":30.0,
          "scaleFactor":0.1,"responseTimeout":0.3,"vendor":"通用"})"},
      {"robot1/1/params", "absent"},
      {"robot1/1/vendor", "absent"},
      {"robot1/1/trackParam/9", R"({"laserTaskId":1,"trackMode":1,"sensitivity":3,"compensateY":0.0,
          "compensateZ":0.0,"exceptionHandle":{"type":0,"length":0.0},"positionHold":{"switchon":false,"time":1.0},
          "endPoint":{"frontDistance":100.0,"backDistance":5.0},"compensateX":0.0})"},
      {"robot1/1/trackParam/10", "absent"},
      {"robot3/2/searchParam/1", R"({"laserTaskId":1,"storeType":1,"compensateY":0.0,"compensateZ":0.0,
          "dynamic":{"distance":50.0,"speed":10.0,"pointIndex":5},"compensateX":0.0})"},
      {"robot1/9/sensorCalibration/point7", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0]"},
      {"robot1/9/sensorCalibration/recordResult/point1", "false"},
      {"robot1/9/sensorCalibration/sensor7", R"({"x":0.0,"z":0.0})"},
      {"robot1/9/sensorCalibration/matrix_r", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]"},
      {"robot1/9/sensorCalibration/matrix_t", "[0.0,0.0,0.0]"},
      {"robot1/9/sensorCalibration/calibrated", "0"}}},
    {"LaserGroundAxleMovedIntoRobots",
     "LaserTrack",
     R"({"version":"1.0.7","groundAxle":true,"robot1":{"1":{}}})",
     "1.0.8",
     1,
     {{"robot1/groundAxle", "1"}, {"robot1/1", "{}"}, {"robot3/groundAxle", "1"}, {"groundAxle", "absent"}}},
    {"LaserWithoutGroundAxle",
     "LaserTrack",
     R"({"version":"1.0.6"})",
     "1.0.8",
     2,
     {{"robot2/groundAxle", "0"}, {"robot2/5/laserParam", R"({"vendor":null})"}}},
    {"ArcTrackFromFirstStep",
     "ArcTrack",
     R"({"version":"1.0.0","arcTrack":{"robot1":[{"compensation":{"threshold":2,"maxSingleLen":1.5},"x":1}]}})",
     "1.0.2",
     2,
     {{"arcTrack/robot1/1", R"({"x":1,
          "lateralCompensation":{"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":2,
                                 "maxSingleLen":1.5,"factor":0.01,"accFactor":1},
          "verticalCompensation":{"switchon":true,"algorithmType":0,"beginCycleNum":4,"threshold":5,
                                  "maxSingleLen":0.5,"factor":0.01,"accFactor":1}})"},
      {"arcTrack/robot3/9/lateralCompensation/threshold", "null"},
      {"arcTrack/robot3/10", "absent"}}},
    {"ArcTrackMissingRobotStaysNull",
     "ArcTrack",
     R"({"version":"1.0.1","arcTrack":{"robot1":{"1":{"compensation":{}}}}})",
     "1.0.2",
     1,
     {{"arcTrack/robot3", "null"}, {"arcTrack/robot1/1/verticalCompensation/threshold", "5"}}},
    {"TouchSearchFourEntries",
     "TouchSearch",
     R"({"version":"1.0.0","touchSearch":{"robot1":[{"a":1},{"a":2},{"a":3},{"a":4}]}})",
     "1.0.2",
     2,
     {{"touchSearch/robot1/4", R"({"a":4,"isChangePose":false,"compensation":0})"},
      {"touchSearch/robot1/5", R"({"isChangePose":false,"compensation":0})"},
      {"touchSearch/robot4/9", R"({"isChangePose":false,"compensation":0})"}}},
    {"TouchSearchMissingRobotStaysNull",
     "TouchSearch",
     R"({"version":"1.0.1","touchSearch":{}})",
     "1.0.2",
     1,
     {{"touchSearch", R"({"robot1":null,"robot2":null,"robot3":null,"robot4":null})"}}},
};

class SensorChain : public upgradetest::ChainCaseTest {};

// The check is the same for every table, so a new situation needs only a row and no new test body.
TEST_P(SensorChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, SensorChain, ::testing::ValuesIn(kSensorCases), upgradetest::caseName);

// One flat list serves all robots: the case finds speed 2 under robot2/3 and speed 8 under
// robot4/9. The toolOffset is there to show that it does not survive; the start and end offsets
// take its place with zeros, not with its X of 1.
const std::string kNinePolishEntries =
    R"({"version":"1.0.1","polish":)" + numbered(R"({"toolOffset":{"X":1},"speed":)", 9, "}") + "}";
// Already split by robot, but only robot2 is present and its list is too long. Speed 8 becomes
// entry 9 and the rest is cut, while robot1 is created with entries that hold only their craftNum.
const std::string kTwelvePolishEntries =
    R"({"version":"1.0.4","polish":{"robot2":)" + numbered(R"({"speed":)", 12, "}") + "}}";
// The addr values 0 to 29 mark the existing records, so that the first appended record must show
// up at index 30. The empty config is there to receive its new switch.
const std::string kThirtyRecords =
    R"({"version":"1.0.0","config":{},"modbusAddr":)" + numbered(R"({"addr":)", 30, R"(,"cName":"r"})") + "}";

// Punch always ends with two elements: the existing one keeps its name, but its nextController of
// 5 is reset to 0, and the second is a full default. Modbus records are appended at the end, so
// the order of the steps fixes the indexes: 30 records plus 20 new ones fill 0 to 49. A start at
// 1.0.2 gains four records and a start at 1.0.3 only two. Names are not compared with existing
// ones, so continuable at index 0 appears a second time at index 2.
const ChainCase kProcessCases[] = {
    {"PolishFromFirstStep",
     "Polish",
     kNinePolishEntries.c_str(),
     "1.0.5",
     4,
     {{"polish/robot2/3", R"({"speed":2,"autoFeed":{"value":0.0,"cycle":0},
          "startToolOffset":{"X":0.0,"Y":0.0,"Z":0.0},"endToolOffset":{"X":0,"Y":0,"Z":0},"craftNum":3})"},
      {"polish/robot4/9/speed", "8"},
      {"polish/robot1/10", "absent"}}},
    {"PolishListCutToNine",
     "Polish",
     kTwelvePolishEntries.c_str(),
     "1.0.5",
     1,
     {{"polish/robot2/9", R"({"speed":8,"craftNum":9})"},
      {"polish/robot2/10", "absent"},
      {"polish/robot1/1", R"({"craftNum":1})"}}},
    {"PunchOneElement",
     "Punch",
     R"({"version":"1.0.0","punch":[{"name":"a","nextController":5}]})",
     "1.0.1",
     1,
     {{"punch/0", R"({"name":"a","nextController":0,"nextRobotNum":1,"escapeMode":0,"escapeMaxVelPer":99})"},
      {"punch/1", R"({"nextController":0,"nextRobotNum":1,"robotMode":0,"robotType":1,"nextIP":"192.168.1.101",
          "PLGrade":0,"firstSpeed":15,"defaultName":"","escapeMode":0,"escapeMaxVelPer":99,"punchKeepTime":0,
          "useLowerLimit":false,"punchTimeout":0,"punchPeriod":0,"2ndPunchTimeout":0,"pickTimeout":0,
          "layTimeout":0,"IO":{"gripperOut":3,"punchOut":4,"pickSuccessIn":4,"upperLimitIn":5,"lowerLimitIn":6}})"},
      {"punch/2", "absent"}}},
    {"PunchWithoutList",
     "Punch",
     R"({"version":"1.0.0"})",
     "1.0.1",
     1,
     {{"punch/1/firstSpeed", "15"}, {"punch/0/escapeMaxVelPer", "99"}, {"punch/2", "absent"}}},
    {"ModbusThirtyRecords",
     "ModbusAddress",
     kThirtyRecords.c_str(),
     "1.0.5",
     5,
     {{"modbusAddr/29", R"({"addr":29,"cName":"r"})"},
      {"modbusAddr/30", R"({"addr":331,"cExplain":"作业文件当前局部位置变量切换至下一个",
          "cName":"jobCurrentLocalPosNext","cSize":1,"cType":"4x"})"},
      {"modbusAddr/36", R"({"addr":350,"cExplain":"作业文件当前局部位置变量的点位名称",
          "cName":"jobCurLocalPosName","cSize":10,"cType":"3x"})"},
      {"modbusAddr/37/cName", "\"characterEncodingFormat\""},
      {"modbusAddr/45/cName", "\"teachModifyPosAxisData\""},
      {"modbusAddr/46/cName", "\"currentLineSetSingle\""},
      {"modbusAddr/48", R"({"addr":131,"cExplain":"单个机器人：主程序首行状态","cName":"mainProgramFirstLine",
          "cSize":4,"cType":"3x"})"},
      {"modbusAddr/49/cName", "\"continuable\""},
      {"modbusAddr/50", "absent"},
      {"config", R"({"coexistIOControl":false})"}}},
    {"ModbusDuplicateNameAppended",
     "ModbusAddress",
     R"({"version":"1.0.3","modbusAddr":[{"cName":"continuable","addr":141}]})",
     "1.0.5",
     2,
     {{"modbusAddr/2/cName", "\"continuable\""}, {"modbusAddr/3", "absent"}}},
    {"ModbusWithoutList",
     "ModbusAddress",
     R"({"version":"1.0.2"})",
     "1.0.5",
     3,
     {{"modbusAddr", R"([{"addr":161,"cExplain":"单个机器人：当前行运行设置","cName":"currentLineSetSingle",
          "cSize":4,"cType":"4x"},{"addr":169,"cExplain":"当前机器人：当前行运行设置","cName":"currentLineSetCurrent",
          "cSize":1,"cType":"4x"},{"addr":131,"cExplain":"单个机器人：主程序首行状态","cName":"mainProgramFirstLine",
          "cSize":4,"cType":"3x"},{"addr":141,"cExplain":"单个机器人：可继续执行状态","cName":"continuable",
          "cSize":4,"cType":"3x"}])"}}},
};

class ProcessChain : public upgradetest::ChainCaseTest {};

TEST_P(ProcessChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ProcessChain, ::testing::ValuesIn(kProcessCases), upgradetest::caseName);

// For checks that look at the log and not at the resulting document, which the tables above do not
// cover.
class CraftSteps : public upgradetest::ChainTest {};

TEST_F(CraftSteps, LogLinesNameTheFileKind)
{
    // Every start version is the one directly before the last version of its kind, so exactly one
    // step runs and one line is expected. When a chain gets a new step, the row here has to move
    // on with it, as do the final versions in the tables.
    const struct {
        const char* kind;
        // Holds nothing but the version, so the last step of each kind also has to cope with a
        // document without its usual members.
        const char* start;
        // The complete sentence with the kind's own wording, the file name in angle brackets and
        // both versions in quotes.
        const char* line;
    } kinds[] = {
        {"Weld", R"({"version":"1.1.0"})", "焊接参数文件<f>版本从\"1.1.0\"更新为\"1.1.1\""},
        {"Weav", R"({"version":"1.0.2"})", "摆焊参数文件<f>版本从\"1.0.2\"更新为\"1.0.3\""},
        {"Pallet", R"({"version":"1.0.6"})", "码垛参数文件<f>版本从\"1.0.6\"更新为\"1.0.7\""},
        {"Vision", R"({"version":"1.0.9"})", "视觉配置文件<f>版本从\"1.0.9\"更新为\"1.1.0\""},
        {"MsgCommunication", R"({"version":"1.0.2"})", "网络通讯配置文件<f>版本从\"1.0.2\"更新为\"1.0.3\""},
        {"Conveyor", R"({"version":"1.0.4"})", "传送带跟踪配置文件<f>版本从\"1.0.4\"更新为\"1.0.5\""},
        {"LaserTrack", R"({"version":"1.0.7"})", "焊缝跟踪配置文件<f>版本从\"1.0.7\"更新为\"1.0.8\""},
        {"ArcTrack", R"({"version":"1.0.1"})", "电弧跟踪配置文件<f>版本从\"1.0.1\"更新为\"1.0.2\""},
        {"TouchSearch", R"({"version":"1.0.1"})", "电弧寻位配置文件<f>版本从\"1.0.1\"更新为\"1.0.2\""},
        {"Polish", R"({"version":"1.0.4"})", "打磨配置文件<f>版本从\"1.0.4\"更新为\"1.0.5\""},
        {"Punch", R"({"version":"1.0.0"})", "冲压配置文件<f>版本从\"1.0.0\"更新为\"1.0.1\""},
        {"ModbusAddress", R"({"version":"1.0.4"})", "Modbus地址码<f>版本从\"1.0.4\"更新为\"1.0.5\""},
    };
    // The wording differs from row to row, so a line logged for an earlier kind cannot satisfy the
    // check of a later one.
    for (const auto& k : kinds) {
        // The last argument is the file name that the log line shows as <f>.
        upgrade(k.kind, k.start, nullptr, "f");
        // EXPECT lets the loop go on after a failure, so the kind is printed to tell which row
        // failed.
        EXPECT_TRUE(m_log.contains(k.line)) << k.kind;
    }
}

}  // namespace
