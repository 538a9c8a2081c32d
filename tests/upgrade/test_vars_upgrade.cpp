// The chains of the global variable file and the global position files.
#include <string>

#include "chain_case.h"

using upgradetest::ChainCase;

namespace {

std::string repeated(const std::string& item, int count)
{
    // item is pasted in as raw JSON, so repeated("0", 3) gives [0,0,0] and a text item must carry
    // its own quotes. A count of 0 gives an empty array.
    std::string list = "[";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + item;
    return list + "]";
}

// The three groups follow the order of varType: booleans, integers, reals. Their defaults false, 0
// and 0.0 differ in JSON type, so they cannot share one list. The rows below take c_str() of these
// strings, which must therefore be defined first.
const std::string kEmptyVariables =
    "[{\"varValue\":" + repeated("false", 100) + ",\"varNote\":" + repeated("\"\"", 100) +
    "},{\"varValue\":" + repeated("0", 100) + ",\"varNote\":" + repeated("\"\"", 100) +
    "},{\"varValue\":" + repeated("0.0", 100) + ",\"varNote\":" + repeated("\"\"", 100) + "}]";
// Equal to the third group above, for the row where just that group has the wrong type and is
// replaced by defaults.
const std::string kEmptyRealVariables =
    "{\"varValue\":" + repeated("0.0", 100) + ",\"varNote\":" + repeated("\"\"", 100) + "}";
// A position has 14 values at 1.0.3: the 8 of the oldest form, 3 added by the step to 1.0.2 and 3
// by the step to 1.0.3.
const std::string kZeros14 = repeated("0", 14);

// The step to 1.0.4 turns named variables into arrays, with the number in the name less one as
// index: GA003 goes to varValue/2. An array has at least 100 places and grows as far as the last
// value or note that is not a default, each array for itself. GD250 with 2.5 gives 250 values but
// 100 notes; GA150 with false and a note gives 100 values but 150 notes.
const ChainCase kVariableCases[] = {
    {"EmptyFromOldest",
     "ValueVariable",
     R"({"version":"1.0.0","varType":[{},{},{}],"kept":1})",
     "1.0.4",
     4,
     {{"varType", kEmptyVariables.c_str()}, {"kept", "1"}}},
    {"PresentVariableKept",
     "ValueVariable",
     R"({"version":"1.0.0","varType":[{},{"GI005":{"varValue":7,"varNote":"n"}},{}]})",
     "1.0.1",
     1,
     {{"varType/1/GI005", R"({"varValue":7,"varNote":"n"})"},
      {"varType/1/GI004", R"({"varValue":0,"varNote":""})"},
      {"varType/1/GI100", R"({"varValue":0,"varNote":""})"},
      {"varType/1/GI101", "absent"},
      {"varType/0/GA001", R"({"varValue":0,"varNote":""})"},
      {"varType/2/GD100", R"({"varValue":0,"varNote":""})"},
      {"varType/0/GB001", "absent"}},
     "1.0.1"},
    {"RangesAddedStepByStep",
     "ValueVariable",
     R"({"version":"1.0.1","varType":[{},{},{"GD950":{"varValue":1.5,"varNote":""}}]})",
     "1.0.3",
     2,
     {{"varType/2/GD101", R"({"varValue":0,"varNote":""})"},
      {"varType/2/GD900", R"({"varValue":0,"varNote":""})"},
      {"varType/2/GD999", R"({"varValue":0,"varNote":""})"},
      {"varType/2/GD950", R"({"varValue":1.5,"varNote":""})"},
      {"varType/2/GD001", "absent"}},
     "1.0.3"},
    {"RealPastTheFirstHundred",
     "ValueVariable",
     R"({"version":"1.0.3","varType":[{},{},{"GD250":{"varValue":2.5,"varNote":""}}]})",
     "1.0.4",
     1,
     {{"varType/2/varValue/249", "2.5"},
      {"varType/2/varValue/248", "0.0"},
      {"varType/2/varValue/0", "0.0"},
      {"varType/2/varValue/250", "absent"},
      {"varType/2/varNote/99", "\"\""},
      {"varType/2/varNote/100", "absent"}}},
    {"BoolValueAndLateNote",
     "ValueVariable",
     R"({"version":"1.0.3","varType":[{"GA003":{"varValue":true,"varNote":""},
        "GA150":{"varValue":false,"varNote":"夹具"}},{},{}]})",
     "1.0.4",
     1,
     {{"varType/0/varValue/2", "true"},
      {"varType/0/varValue/3", "false"},
      {"varType/0/varValue/100", "absent"},
      {"varType/0/varNote/149", "\"夹具\""},
      {"varType/0/varNote/148", "\"\""},
      {"varType/0/varNote/150", "absent"}}},
    {"RealInIntegerVariable",
     "ValueVariable",
     R"({"version":"1.0.3","varType":[{},{"GI010":{"varValue":3.9},"GI999":{"varValue":-2}},{}]})",
     "1.0.4",
     1,
     {{"varType/1/varValue/9", "3"}, {"varType/1/varValue/998", "-2"}, {"varType/1/varValue/999", "absent"}}},
    {"WrongTypedValuesReadAsDefaults",
     "ValueVariable",
     R"({"version":"1.0.3","varType":[{"GA001":{"varValue":"yes","varNote":5}},
        {"GI001":{"varValue":[1]},"GI002":{"varValue":1e300}},7]})",
     "1.0.4",
     1,
     {{"varType/0/varValue/0", "false"},
      {"varType/0/varNote/0", "\"\""},
      {"varType/1/varValue/0", "0"},
      {"varType/1/varValue/1", "2147483647"},
      {"varType/2", kEmptyRealVariables.c_str()}}},
    {"VariableListOfWrongType",
     "ValueVariable",
     R"({"version":"1.0.0","varType":"none"})",
     "1.0.4",
     4,
     {{"varType", kEmptyVariables.c_str()}}},
};

class VariableChain : public upgradetest::ChainCaseTest {};

// Conversion to integer cuts the fraction, so 3.9 becomes 3, and holds 1e300 to 2147483647, the
// largest signed 32-bit value. A text or an array reads as the default.
TEST_P(VariableChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, VariableChain, ::testing::ValuesIn(kVariableCases), upgradetest::caseName);

// The step to 1.0.2 puts three zeros after the second value, and the step to 1.0.3 two more behind
// them and one at the end: [1,2,3,4,5,6,7,8] becomes [1,2,0,0,0,0,0,3,4,5,6,7,8,0]. Values from
// the third to the eighth move three places up and overwrite what was there, so the twelve-value
// row loses 8, 9 and 10 but keeps 11.
const ChainCase kPositionCases[] = {
    {"FromOldest",
     "GPosition",
     R"({"version":"1.0.0","globalPosition":{"G001":[1,2,3,4,5,6,7,8]},"note":"n"})",
     "1.0.3",
     3,
     {{"globalPosition/G001", "[1,2,0,0,0,0,0,3,4,5,6,7,8,0]"},
      {"globalPosition/G002", kZeros14.c_str()},
      {"globalPosition/G999", kZeros14.c_str()},
      {"globalPosition/G1000", "absent"},
      {"note", "\"n\""}}},
    {"RealsKeepTheirType",
     "GPosition",
     R"({"version":"1.0.1","globalPosition":{"G010":[1.5,2,3.25,4,5,6,7,8.0]}})",
     "1.0.3",
     2,
     {{"globalPosition/G010", "[1.5,2,0,0,0,0,0,3.25,4,5,6,7,8.0,0]"}}},
    {"LongerPositionKeepsItsTail",
     "GPosition",
     R"({"version":"1.0.1","globalPosition":{"G001":[0,1,2,3,4,5,6,7,8,9,10,11]}})",
     "1.0.2",
     1,
     {{"globalPosition/G001", "[0,1,0,0,0,2,3,4,5,6,7,11]"}},
     "1.0.2"},
    {"ShortPositionAt101",
     "GPosition",
     R"({"version":"1.0.1","globalPosition":{"G001":[7]}})",
     "1.0.2",
     1,
     {{"globalPosition/G001", "[7,null,0,0,0,null,null,null,null,null,null]"}},
     "1.0.2"},
    {"AbsentPositionAt101",
     "GPosition",
     R"({"version":"1.0.1","globalPosition":{}})",
     "1.0.2",
     1,
     {{"globalPosition/G002", "[null,null,0,0,0,null,null,null,null,null,null]"}},
     "1.0.2"},
    {"PositionOfWrongType",
     "GPosition",
     R"({"version":"1.0.0","globalPosition":{"G001":{"x":1},"G002":"p"}})",
     "1.0.3",
     3,
     {{"globalPosition/G001", "[null,null,0,0,0,0,0,null,null,null,null,null,null,0]"},
      {"globalPosition/G002", "[null,null,0,0,0,0,0,null,null,null,null,null,null,0]"}}},
    {"PositionListOfWrongType",
     "GPosition",
     R"({"version":"1.0.0","globalPosition":12})",
     "1.0.3",
     3,
     {{"globalPosition/G001", kZeros14.c_str()}}},
};

class PositionChain : public upgradetest::ChainCaseTest {};

// Missing values are moved as null, not as 0. A position that is absent gets zeros when the chain
// starts at 1.0.0, but nulls around the inserted zeros when it starts at 1.0.1.
TEST_P(PositionChain, EndsAsExpected) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, PositionChain, ::testing::ValuesIn(kPositionCases), upgradetest::caseName);

class VariableSteps : public upgradetest::ChainTest {};

TEST_F(VariableSteps, LogLinesNameTheFileKind)
{
    upgrade("ValueVariable", R"({"version":"1.0.2","varType":[{},{},{}]})", nullptr, "variant/variant.json");
    EXPECT_TRUE(m_log.contains("数值变量文件<variant/variant.json>版本从\"1.0.2\"更新为\"1.0.3\""));
    // Both upgrades run in one test, so the second needs its own path and title; the line of the
    // first cannot then satisfy the second check.
    upgrade("GPosition", R"({"version":"1.0.2","globalPosition":{}})", nullptr, "variant/position_R2.json");
    EXPECT_TRUE(m_log.contains("机器人全局位置变量<variant/position_R2.json>版本从\"1.0.2\"更新为\"1.0.3\""));
}

}  // namespace
