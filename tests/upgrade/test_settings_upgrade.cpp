// The chains of the global settings file and the controller settings file.
#include <string>
#include <utility>
#include <vector>

#include "chain_case.h"

using upgradetest::ChainCase;

namespace {

// "2.0.0", "2.0.1", ... up to but not including last.
std::vector<std::pair<std::string, std::string>> versionSteps(const std::string& first, const std::string& last)
{
    // Each pair holds a version and the one that follows it, the same shape that steps() gives
    // after an upgrade, so the two lists can be compared directly.
    std::vector<std::pair<std::string, std::string>> steps;
    // The digits are taken from the fixed places 0, 2 and 4, so first must have the form d.d.d
    // with single digits: "2.1.8" gives 2, 1 and 8, while "2.0.10" would be read as 2.0.1.
    int major = first[0] - '0';
    int minor = first[2] - '0';
    int patch = first[4] - '0';
    // The lambda captures the counters by reference, so a call gives the text of their current
    // values. The loop depends on this, as it calls text() again after changing patch and minor.
    auto text = [&] { return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch); };
    // The walk ends when v equals last. The limit of 100 ends it when last is not on the way, for
    // example when it is lower than first; the result is then 100 pairs instead of an endless
    // loop. Equal arguments give an empty list.
    for (std::string v = text(); v != last && steps.size() < 100; v = text()) {
        // Patch runs from 0 to 9 and then carries into minor, so 2.0.9 is followed by 2.1.0. That
        // makes 30 pairs from 2.0.0 to 2.3.0 and 18 from 2.0.0 to 2.1.8, the counts that the
        // FromOldest rows expect. Minor has no carry: 2.9.9 would be followed by 2.10.0.
        if (++patch == 10) {
            patch = 0;
            ++minor;
        }
        // v still holds the version from before the increment, and text() gives the one after it.
        // The last pair therefore ends in last itself, as in 2.2.9 to 2.3.0.
        steps.emplace_back(v, text());
    }
    return steps;
}

// The posReset expected when select names no entry of the position list. Deviations are 0.0 here,
// unlike the 1.0 that FromOldest expects for a file without any reset position, because the list
// exists and just the chosen entry is missing. safeEnable stays true because positionsAt223 writes
// it beside the list, not inside an entry.
const char* const kZeroResetPoint = R"({"pos":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],"deviation":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],
    "posSync":[0.0,0.0,0.0,0.0,0.0],"deviationSync":[0.0,0.0,0.0,0.0,0.0],"externAxisNum":0.0,"ResetState":0.0,
    "selectPiontOrFile":0,"returnWay":0,"safeEnable":true})";

// A reset position list at 2.2.3 whose entries 0 to 4 all hold values.
std::string positionsAt223(const std::string& select)
{
    // Entry j carries the value j + 1, so a result shows which entry was picked: select 2 must
    // give 3.0. Entry 0 holds ones rather than zeros, which keeps "entry 0 was read" apart from
    // "no entry was read".
    std::string positions;
    for (int j = 0; j < 5; ++j) {
        const std::string v = std::to_string(j + 1);
        // The comma goes before each entry but the first. The std::string around the conditional
        // is needed because two plain character pointers cannot be joined with +. The members
        // after pos and posSync are the same in all five entries and not zero, so zeros in a
        // result cannot have come from them.
        positions += std::string(j ? "," : "") + R"({"pos":[)" + v + "," + v + "," + v + "," + v + "," + v + "," + v +
                     "," + v + R"(],"deviation":[1,1,1,1,1,1,1],"posSync":[)" + v + "," + v + "," + v +
                     R"(,0,0],"deviationSync":[2,2,2,2,2],"externAxisNum":2,"ResetPState":1})";
    }
    // select is pasted in as raw JSON, so the caller decides its type: 2 gives a number, and a
    // text must bring its own quotes.
    return R"({"version":"2.2.3","RemoteIO":[{"posReset":{"select":)" + select + R"(,"safeEnable":true,"position":[)" +
           positions + "]}}]}";
}

// kGlobalCases calls c_str() on these five strings while it is being initialized. They must stay
// above it in this same file, since objects at namespace scope are initialized in the order of
// their definition, and they must not become temporaries.
const std::string kSelect2 = positionsAt223("2");
const std::string kSelect7 = positionsAt223("7");
const std::string kSelectNegative = positionsAt223("-1");
// 4294967295 is one less than 2 to the power of 32. It does not fit a signed 32-bit integer, where
// a careless conversion would turn it into -1, so it tests another path than the plain 7 and -1.
const std::string kSelectHuge = positionsAt223("4294967295");
const std::string kSelectText = positionsAt223("\"2\"");

// A row gives the test name, the kind of file, the input document, the version at the end, the
// number of steps and the paths to check. Rows that end before 2.3.0 repeat their end version as a
// last value. A number in a path is an array index, and "absent" expects no value there. Expected
// values are JSON text, so a string needs inner quotes. When a step is added to the end of the
// chain, the rows that run to 2.3.0 need a new version and a count one higher.
const ChainCase kGlobalCases[] = {
    {"FromOldest",
     "Global",
     R"({"version":"2.0.0","safeCheck":[{"IOPort":3},{"IOPort":7}],"other":{"kept":1.5}})",
     "2.3.0",
     30,
     {{"safeCheck", "absent"},
      {"other", R"({"kept":1.5})"},
      {"safe/1/safeScreen", R"({"enable":false,"port1":7,"value1":1,"port2":0,"value2":1})"},
      {"safe/0/quickStop", R"({"enable":false,"port1":15,"value1":1,"port2":0,"value2":1,"time":60,"shieldTime":30,
          "quickStopOut1":0,"quickStopOutValue1":1,"quickStopOut2":0,"quickStopOutValue2":1})"},
      {"safe/3/teachBoxState", R"({"teachBoxStateOut":0,"teachBoxStateOutValue":1})"},
      {"safe/2/outPort", R"({"mainJobFirstLine":0,"continuable":0})"},
      {"safe/4", "absent"},
      {"operateParam", R"({"runModeAutoManBegFlag":false,"isDeg":false,"remoteUseReserveModeFlag":true,
          "remoteAllowContinueRunFlag":true,"language":"chinese","remoteSwitchModeEnable":true,
          "allowReserveRunningPro":true,"remoteAllowCurrentRunFlag":false,"keepStepRunFlag":0,
          "defaultRunningSpeed":5})"},
      {"teachOut", "0"},
      {"runOut", "0"},
      {"remoteOut", "0"},
      {"IOTriggerMsg/DIN/0", R"({"enable":false,"value":1,"msg":""})"},
      {"IOTriggerMsg/DIN/32", R"({"enable":false,"value":0,"msg":""})"},
      {"IOTriggerMsg/DIN/63", R"({"enable":false,"value":0,"msg":""})"},
      {"IOTriggerMsg/DIN/64", "absent"},
      {"IOTriggerMsg/DOUT/63", R"({"enable":false,"value":1,"msg":""})"},
      {"IOAnnotation/AOUT/31", R"({"name":""})"},
      {"IOAnnotation/DIN/32", "absent"},
      {"RemoteIO/3/posReset", R"({"pos":[0.0,0.0,0.0,0.0,0.0,0.0,0.0],"deviation":[1.0,1.0,1.0,1.0,1.0,1.0,1.0],
          "posSync":[0.0,0.0,0.0,0.0,0.0],"deviationSync":[1.0,1.0,1.0,1.0,1.0],"externAxisNum":0.0,
          "ResetState":0.0,"selectPiontOrFile":0,"returnWay":0,"safeEnable":false})"},
      {"RemoteIO/0/outPort", R"({"faultIsFickler":0,"IOenable":0,"program1":0,"program2":0,"program3":0,
          "program4":0,"program5":0,"program6":0,"program7":0,"program8":0,"program9":0,"program10":0,
          "run":null,"pause":0,"stop":0})"},
      {"RemoteIO/2/program/0", R"({"times":1})"},
      {"RemoteIO/2/program/9", R"({"port":0,"value":1,"name":"","times":1})"},
      {"RemoteIO/2/program/10", "absent"},
      {"RemoteIO/1/reserveIsStart", "false"},
      {"RemoteIO/1/reserveTrgTime", "500"},
      {"RemoteIO/1/IOReset", "absent"},
      {"RemoteIO/1/switchmodeStop", "absent"},
      {"RemoteIO/4", "absent"}}},
    {"JobsRemovedFromPrograms",
     "Global",
     R"({"version":"2.0.1","RemoteIO":[{"program":[{"job":"A","port":3},{"job":"B"}]}]})",
     "2.3.0",
     29,
     {{"RemoteIO/0/program/0", R"({"port":3,"times":1})"}, {"RemoteIO/0/program/1", R"({"times":1})"}}},
    {"PosResetRegroupedAt204",
     "Global",
     R"({"version":"2.0.3","RemoteIO":[{"posReset":{"pos":[[1,2,3,4,5,6]],"deviation":[[1,1,1,1,1,1]],
        "select":3,"safeEnable":true}}]})",
     "2.0.4",
     1,
     {{"RemoteIO/0/posReset/position/0", R"({"pos":[1.0,2.0,3.0,4.0,5.0,6.0,0,0,0],
          "deviation":[1.0,1.0,1.0,1.0,1.0,1.0,1,1,1],"externAxisNum":0})"},
      {"RemoteIO/0/posReset/position/4/pos", "[0.0,0.0,0.0,0.0,0.0,0.0,0,0,0]"},
      {"RemoteIO/0/posReset/select", "3"},
      {"RemoteIO/0/posReset/safeEnable", "true"},
      {"RemoteIO/0/posReset/pos", "absent"},
      {"RemoteIO/3/posReset/safeEnable", "false"}},
     "2.0.4"},
    {"PosResetSplitAt222",
     "Global",
     R"({"version":"2.0.3","RemoteIO":[{"posReset":{"pos":[[1,2,3,4,5,6]],"deviation":[[1,1,1,1,1,1]]}}]})",
     "2.2.2",
     19,
     {{"RemoteIO/0/posReset/position/0/pos", "[1.0,2.0,3.0,4.0,5.0,6.0,0]"},
      {"RemoteIO/0/posReset/position/0/posSync", "[0.0,0.0,0.0,0,0]"},
      {"RemoteIO/0/posReset/position/0/deviation", "[1.0,1.0,1.0,1.0,1.0,1.0,1]"},
      {"RemoteIO/0/posReset/position/0/deviationSync", "[1.0,1.0,1.0,1,1]"},
      {"RemoteIO/0/posReset/position/0/ResetPState", "0"}},
     "2.2.2"},
    {"TriggerMessagesSplit",
     "Global",
     R"({"version":"2.0.8","IOTriggerMsg":[{"enable":true,"value":0,"msg":"门开"},{"enable":false,"value":1,"msg":"b"}]})",
     "2.0.9",
     1,
     {{"IOTriggerMsg/DIN/0", R"({"enable":true,"value":0,"msg":"门开"})"},
      {"IOTriggerMsg/DIN/1", R"({"enable":false,"value":1,"msg":"b"})"},
      {"IOTriggerMsg/DIN/2", R"({"enable":false,"value":0,"msg":""})"},
      {"IOTriggerMsg/DIN/63", R"({"enable":false,"value":0,"msg":""})"},
      {"IOTriggerMsg/DOUT/0", R"({"enable":false,"value":1,"msg":""})"},
      {"IOTriggerMsg/DOUT/64", "absent"}},
     "2.0.9"},
    {"ResetInputsGainEnable",
     "Global",
     R"({"version":"2.1.1","RemoteIO":[{"IOReset":[0,1,2,3]},{"IOReset":[]}]})",
     "2.3.0",
     19,
     {{"RemoteIO/0/IOReset", R"({"value":[0,0,0,0],"enable":[0,1,0,1]})"},
      {"RemoteIO/0/switchmodeStop", R"({"value":[0,0,0,0],"enable":[0,0,0,0]})"},
      {"RemoteIO/0/proErrStop", R"({"value":[0,0,0,0],"enable":[0,0,0,0]})"},
      {"RemoteIO/1/IOReset", "absent"},
      {"RemoteIO/1/proErrStop", "absent"},
      {"RemoteIO/2/IOReset", "absent"}}},
    {"TeachBoxStateKept",
     "Global",
     R"({"version":"2.2.0","safe":[{"teachBoxState":{"teachBoxStateOut":5}}]})",
     "2.3.0",
     10,
     {{"safe/0/teachBoxState", R"({"teachBoxStateOut":5})"},
      {"safe/1/teachBoxState", R"({"teachBoxStateOut":0,"teachBoxStateOutValue":1})"}}},
    {"SelectedResetPoint",
     "Global",
     kSelect2.c_str(),
     "2.3.0",
     7,
     {{"RemoteIO/0/posReset", R"({"pos":[3.0,3.0,3.0,3.0,3.0,3.0,3.0],"deviation":[1.0,1.0,1.0,1.0,1.0,1.0,1.0],
          "posSync":[3.0,3.0,3.0,0.0,0.0],"deviationSync":[2.0,2.0,2.0,2.0,2.0],"externAxisNum":2.0,
          "ResetState":1.0,"selectPiontOrFile":0,"returnWay":0,"safeEnable":true})"},
      {"RemoteIO/1/posReset/pos", "[0.0,0.0,0.0,0.0,0.0,0.0,0.0]"}}},
    {"SelectionPastTheListReadsZeros",
     "Global",
     kSelect7.c_str(),
     "2.3.0",
     7,
     {{"RemoteIO/0/posReset", kZeroResetPoint}}},
    {"NegativeSelectionReadsZeros",
     "Global",
     kSelectNegative.c_str(),
     "2.3.0",
     7,
     {{"RemoteIO/0/posReset", kZeroResetPoint}}},
    {"HugeSelectionReadsZeros", "Global", kSelectHuge.c_str(), "2.3.0", 7, {{"RemoteIO/0/posReset", kZeroResetPoint}}},
    {"TextSelectionReadsAsZero",
     "Global",
     kSelectText.c_str(),
     "2.3.0",
     7,
     {{"RemoteIO/0/posReset/pos", "[1.0,1.0,1.0,1.0,1.0,1.0,1.0]"}}},
    {"WrongTypedMembers",
     "Global",
     R"({"version":"2.0.0","safeCheck":5,"safe":"x","RemoteIO":{"a":1},"operateParam":[1],"IOTriggerMsg":"t",
        "IOAnnotation":7})",
     "2.3.0",
     30,
     {{"safe/3/quickStop/port1", "15"},
      {"RemoteIO/3/reserveTrgTime", "500"},
      {"operateParam/defaultRunningSpeed", "5"},
      {"IOTriggerMsg/DOUT/63/value", "1"},
      {"IOAnnotation/DIN/31/name", "\"\""}}},
    {"WrongTypedLeaves",
     "Global",
     R"({"version":"2.0.3","RemoteIO":[{"posReset":{"pos":[["a",{"x":1},[2],true,null,1e300]],"select":"s",
        "safeEnable":"yes","deviation":7}}]})",
     "2.0.4",
     1,
     {{"RemoteIO/0/posReset/position/0/pos", "[0.0,0.0,0.0,1.0,0.0,1e300,0,0,0]"},
      {"RemoteIO/0/posReset/select", "0"},
      {"RemoteIO/0/posReset/safeEnable", "false"}},
     "2.0.4"},
};

// An empty subclass gives these rows a suite name of their own, so that the global and the
// controller table can each be instantiated without running the other one's rows.
class GlobalChain : public upgradetest::ChainCaseTest {};

// Expected numbers tell 0.0 from 0, which JsonCpp parses as a real and an integer. In
// PosResetRegroupedAt204 the six given values come back as reals and the three added ones as
// integers. WrongTypedLeaves shows the conversion value by value: a text, an object, an array and
// null become 0.0, true becomes 1.0, and 1e300 is kept.
TEST_P(GlobalChain, EndsAsExpected) { runCase(GetParam()); }

// ValuesIn makes one test from each row, so a new row needs no further code. GoogleTest requires
// the names that caseName returns to be unique within the suite and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GlobalChain, ::testing::ValuesIn(kGlobalCases), upgradetest::caseName);

// GoogleTest does not allow TEST_F and TEST_P in one suite, so the tests that look at the steps
// and the log have their own fixture. They call upgrade() first and then read what it left in the
// fixture.
class GlobalSteps : public upgradetest::ChainTest {};

TEST_F(GlobalSteps, OldestFileLogsEveryStepInVersionOrder)
{
    // With a null third argument no end version is named, and the chain is expected to run to
    // 2.3.0. The document has nothing but its version, so the steps must also cope with members
    // that do not exist.
    upgrade("Global", R"({"version":"2.0.0"})", nullptr, "config/global.json");
    // Comparing whole lists catches a step that is left out, logged twice or logged out of order,
    // which a bare count could miss.
    EXPECT_EQ(steps(), versionSteps("2.0.0", "2.3.0"));
    EXPECT_TRUE(m_log.contains("全局参数文件<config/global.json>版本从\"2.0.0\"更新为\"2.0.1\""));
}

TEST_F(GlobalSteps, StepTo224RunsTheNextStepItself)
{
    // The run starts at 2.2.3 and is told to end at 2.2.5, short of the chain's last version.
    // kSelect2 has no operateParam, so the language checked below must have been filled in by one
    // of these two steps.
    const Json::Value doc = upgrade("Global", kSelect2, "2.2.5");
    EXPECT_EQ(m_version, "2.2.5");
    // Each pair must appear once. If the step to 2.2.4 also does the work of the next one, the
    // chain must not run that step again, or 2.2.4 to 2.2.5 would be listed twice. The list is a
    // named variable because the commas inside its braces would split the macro's arguments.
    const std::vector<std::pair<std::string, std::string>> expected = {{"2.2.3", "2.2.4"}, {"2.2.4", "2.2.5"}};
    EXPECT_EQ(steps(), expected);
    // Reading through a const Json::Value gives null for a missing member and adds nothing to the
    // document, so a missing operateParam fails the comparison.
    EXPECT_EQ(doc["operateParam"]["language"], "chinese");
}

// At 2.1.4 slave numbers are dealt out in list order: servo axes, sync axes, then IO modules. In
// SlaveListAndServoMaps 5 and 6 go to the two DRV_A axes, 7 to DRV_B, and the fourth slave is
// IO_C; "NULL" and empty types take none. A simulated slave maps to 0 but still uses up its place,
// so [5 simulated, 6] gives [0,6]. When numbers run out the rest get 0, yet slave/num still counts
// all axes. CountsHeldToTheRecords expects 17: 1 servo axis, 6 sync axes and 10 modules.
const ChainCase kControllerCases[] = {
    {"FromOldest",
     "Controller",
     R"({"version":"2.0.0","kept":"x"})",
     "2.1.8",
     18,
     {{"kept", "\"x\""},
      {"controlCycle", "1"},
      {"controllerIP", "\"192.168.1.100\""},
      {"IO", R"({"analog":{"port":2,"baudRate":115200,"type":"SUPER_ANAIO"},"pulse":{"exist":false,
          "type":"HUATAI_PWM"},"simuIONum":0,"IOType":null})"},
      {"z_comment", R"({"analog":{"type":{"SUPER_ANAIO":"格控模拟IO板","DAC_ANAIO":"DAC模拟IO板"}}})"},
      {"cooperativeRobot", "0"},
      {"deadmanMode", "0"},
      {"deadmanPortOne", "14"},
      {"deadmanPortTwo", "0"},
      {"deadmanPort", "absent"},
      {"modbus", R"({"enable":false,"type":"TCP","master-slave":"slave","TCP":{"IP":"192.168.1.100","port":502},
          "RTU":{"slaveId":1,"port":2,"baudrate":115200}})"},
      {"3DMouse", R"({"enable":false,"ABC":4,"zeroTagged":0,"xTagged":0,"yTagged":0,"zTagged":0,
          "mouseSen":[128,128,128,128],"Port":0,"Baudrate":38400,"StopBit":1,"DataBit":8,"Pairity":0,"Flow":0})"},
      {"TEACHTYPE", "0"},
      {"slave", R"({"num":0})"},
      {"number", R"({"robotSum":0})"},
      {"robot/3", R"({"axesSync":{"syncGroupSum":0,"syncSum":0,"syncType":[0,0,0],
          "masterServoMap":[[0,0],[0,0],[0,0]],
          "drivenShaft":[[{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}],[{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}],
                         [{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}]]}})"},
      {"robot/4", "absent"},
      {"teachBoxConnectState", "true"},
      {"hostComputerService", R"({"socketType":"TCP","checkCRC":true})"},
      {"slaveRank", "absent"},
      {"slaveMap", "absent"},
      {"servoConnect", "absent"}}},
    {"HuataiBoardsCounted",
     "Controller",
     R"({"version":"2.0.5","IO":{"IOType":"ethercat","ethercat":{"type":"HUATAI_16DI_16DO","num":1,"old":1}}})",
     "2.0.6",
     1,
     {{"IO/ethercat", R"({"num":1,"type":["","","","","","","","","",""],
          "huatai":{"use":true,"DI":2,"DO":2,"AI":0,"AO":0}})"}},
     "2.0.6"},
    {"SmallHuataiBoard",
     "Controller",
     R"({"version":"2.0.5","IO":{"IOType":"ethercat","ethercat":{"type":"HUATAI_8DI_8DO","num":1}}})",
     "2.0.6",
     1,
     {{"IO/ethercat/huatai", R"({"use":true,"DI":1,"DO":1,"AI":0,"AO":0})"}},
     "2.0.6"},
    {"OtherModuleTypeListed",
     "Controller",
     R"({"version":"2.0.5","IO":{"IOType":"ethercat","ethercat":{"type":"EXIO_16","num":2}}})",
     "2.0.6",
     1,
     {{"IO/ethercat", R"({"num":2,"type":["EXIO_16","","","","","","","","",""],
          "huatai":{"use":false,"DI":0,"DO":0,"AI":0,"AO":0}})"}},
     "2.0.6"},
    {"NotOnTheBus",
     "Controller",
     R"({"version":"2.0.5","IO":{"IOType":"serial","ethercat":{"type":"HUATAI_16DI_16DO","num":1}}})",
     "2.0.6",
     1,
     {{"IO/ethercat", R"({"num":1,"type":["","","","","","","","","",""],
          "huatai":{"use":false,"DI":0,"DO":0,"AI":0,"AO":0}})"},
      {"IO/IOType", "\"serial\""}},
     "2.0.6"},
    {"SlaveRankBecomesSlaveMap",
     "Controller",
     R"({"version":"2.0.9","slaveRank":[1,-1,3]})",
     "2.1.0",
     1,
     {{"slaveMap/0", R"({"slaveNum":1,"simu":false})"},
      {"slaveMap/1", R"({"slaveNum":-1,"simu":true})"},
      {"slaveMap/2", R"({"slaveNum":3,"simu":false})"},
      {"slaveMap/3", R"({"slaveNum":null,"simu":false})"},
      {"slaveMap/37", R"({"slaveNum":null,"simu":false})"},
      {"slaveMap/38", "absent"},
      {"slaveRank", "absent"}},
     "2.1.0"},
    {"SlaveListAndServoMaps",
     "Controller",
     R"({"version":"2.1.3","number":{"robotSum":1},"servoConnect":1,
        "robot":[{"robotType":"R6","servoType":["DRV_A","DRV_A","NULL","","NULL","NULL"],"syncServoSum":1,
                  "syncServoType":["DRV_B"],"old":3}],
        "IO":{"IOType":"ethercat","ethercat":{"num":1,"type":["IO_C"]}},
        "slaveMap":[{"slaveNum":5,"simu":false},{"slaveNum":6,"simu":false},{"slaveNum":7,"simu":false},
                    {"slaveNum":8,"simu":false}]})",
     "2.1.4",
     1,
     {{"slave", R"({"num":4,"type":["DRV_A","DRV_A","DRV_B","IO_C"]})"},
      {"robot", R"([{"robotType":"R6","masterServoMap":[5,6],
          "drivenShaft":[{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}],
          "axesSync":{"syncSum":1,"masterServoMap":[7],"drivenShaft":[{"num":0,"map":[0,0]}]}}])"},
      {"IO", R"({"IOType":"ethercat","simuIONum":0})"},
      {"number/robotSum", "1"},
      {"slaveMap", "absent"},
      {"servoConnect", "absent"}},
     "2.1.4"},
    {"SimulatedSlaveMapsToZero",
     "Controller",
     R"({"version":"2.1.3","number":{"robotSum":1},"robot":[{"servoType":["DRV_A","DRV_A"]}],
        "slaveMap":[{"slaveNum":5,"simu":true},{"slaveNum":6,"simu":false}]})",
     "2.1.4",
     1,
     {{"robot/0/masterServoMap", "[0,6]"}, {"robot/0/robotType", "\"\""}, {"robot/0/axesSync/syncSum", "0"}},
     "2.1.4"},
    {"SlaveNumbersRunOut",
     "Controller",
     R"({"version":"2.1.3","number":{"robotSum":2},"robot":[{"servoType":["DRV_A","DRV_A"]},
        {"servoType":["DRV_A"],"syncServoSum":1,"syncServoType":["DRV_B"]}],"slaveMap":[{"slaveNum":5}]})",
     "2.1.4",
     1,
     {{"robot/0/masterServoMap", "[5,0]"},
      {"robot/1/masterServoMap", "[0]"},
      {"robot/1/axesSync/masterServoMap", "[0]"},
      {"slave/num", "4"}},
     "2.1.4"},
    {"CountsHeldToTheRecords",
     "Controller",
     R"({"version":"2.1.3","number":{"robotSum":1000000},"robot":[{"servoType":["DRV_A"],"syncServoSum":2147483647}],
        "IO":{"IOType":"ethercat","ethercat":{"num":99999999,"type":[]}}})",
     "2.1.4",
     1,
     {{"number/robotSum", "4"},
      {"robot/0/axesSync/syncSum", "6"},
      {"robot/3/axesSync/syncSum", "0"},
      {"robot/4", "absent"},
      {"slave/num", "17"}},
     "2.1.4"},
    {"NegativeRobotSum",
     "Controller",
     R"({"version":"2.1.3","number":{"robotSum":-5},"robot":[{"servoType":["DRV_A"]}]})",
     "2.1.4",
     1,
     {{"number/robotSum", "0"}, {"robot", "absent"}, {"slave", R"({"num":0})"}},
     "2.1.4"},
    {"SyncAxesGrouped",
     "Controller",
     R"({"version":"2.1.5","robot":[
        {"axesSync":{"syncSum":3,"masterServoMap":[4,5,6],
                     "drivenShaft":[{"num":1,"map":[2,3]},{"num":0,"map":[0,0]},{"num":9,"map":[9,9]}]}},
        {"axesSync":{"syncSum":1,"masterServoMap":[4]}}]})",
     "2.1.6",
     1,
     {{"robot/0/axesSync", R"({"syncGroupSum":1,"syncSum":3,"syncType":[3,0,0],
          "masterServoMap":[[4,5],[0,0],[0,0]],
          "drivenShaft":[[{"num":1,"map":[2,3]},{"num":0,"map":[0,0]}],[{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}],
                         [{"num":0,"map":[0,0]},{"num":0,"map":[0,0]}]]})"},
      {"robot/1/axesSync/masterServoMap", "[[4,0],[0,0],[0,0]]"},
      {"robot/1/axesSync/syncType", "[1,0,0]"},
      {"robot/2/axesSync/syncGroupSum", "0"},
      {"robot/3/axesSync/syncType", "[0,0,0]"}},
     "2.1.6"},
    {"HugeSyncSumKeepsTwoAxes",
     "Controller",
     R"({"version":"2.1.5","robot":[{"axesSync":{"syncSum":2147483647,"masterServoMap":[4,5,6]}}]})",
     "2.1.6",
     1,
     {{"robot/0/axesSync/masterServoMap", "[[4,5],[0,0],[0,0]]"}, {"robot/0/axesSync/syncSum", "2147483647"}},
     "2.1.6"},
    {"DeadmanPortMoved",
     "Controller",
     R"({"version":"2.1.7","deadmanPort":14})",
     "2.1.8",
     1,
     {{"deadmanPortOne", "14"}, {"deadmanPortTwo", "0"}, {"deadmanPort", "absent"}}},
    {"WrongTypedMembers",
     "Controller",
     R"({"version":"2.0.0","IO":5,"robot":"x","number":[],"slaveRank":{"a":1},"3DMouse":[],"modbus":1})",
     "2.1.8",
     18,
     {{"IO/analog/port", "2"}, {"3DMouse/Flow", "0"}, {"modbus/TCP/port", "502"}, {"robot/0/axesSync/syncSum", "0"}}},
};

class ControllerChain : public upgradetest::ChainCaseTest {};

// SyncAxesGrouped shows the limit of a group: from the map [4,5,6] the first two values go into
// group 0 and the 6 is dropped with its drivenShaft entry, while syncSum and syncType still say 3.
// A single axis is filled up to [4,0]. HugeSyncSumKeepsTwoAxes checks that an enormous count is
// kept as a value without being used as a length.
TEST_P(ControllerChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, ControllerChain, ::testing::ValuesIn(kControllerCases), upgradetest::caseName);

class ControllerSteps : public upgradetest::ChainTest {};

TEST_F(ControllerSteps, OldestFileLogsEveryStepInVersionOrder)
{
    upgrade("Controller", R"({"version":"2.0.0"})", nullptr, "config/controller.json");
    EXPECT_EQ(steps(), versionSteps("2.0.0", "2.1.8"));
    // This looks for the line of the last step, where the global test looks for that of the first.
    // The title before the path differs between the two kinds of file, and the text has to match
    // exactly, quotes included.
    EXPECT_TRUE(m_log.contains("启动参数文件<config/controller.json>版本从\"2.1.7\"更新为\"2.1.8\""));
}

TEST_F(ControllerSteps, AxesWithoutSlaveNumberAreLogged)
{
    // The document has two servo axes and no slaveMap, so there is no number to give to either of
    // them.
    upgrade("Controller", R"({"version":"2.1.3","number":{"robotSum":1},"robot":[{"servoType":["DRV_A","DRV_A"]}]})",
            "2.1.4");
    // The 2 in the message is the number of axes that were set to 0, so it must change together
    // with the servoType list above.
    EXPECT_TRUE(m_log.contains("从站编号不足,2个伺服轴设为仿真(0)"));
}

}  // namespace
