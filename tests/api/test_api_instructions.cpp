// Instructions as data: the JSON each kind assembles and the argument checks, without a
// controller (no job is open in robot 1's editor).
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "api/zylAPI.h"
#include "joblang/command_condition.h"

namespace {

Zyl_Position jointPosition()
{
    Zyl_Position p;
    p.coord = 0;
    for (int i = 0; i < 7; ++i) p.values[i] = 10.0 * (i + 1);
    return p;
}

TEST(ApiInstructions, MovesCarrySixValuesUnderTheNextPositionKey)
{
    const Zyl_Position p = jointPosition();
    Json::Value out;
    ASSERT_EQ(Zyl_AssemblyMOVJCmd(out, 50, 40, 30, p, 2, 7), 0);
    EXPECT_EQ(out["type"].asInt(), 1);
    EXPECT_FALSE(out["logout"].asBool());
    EXPECT_EQ(out["positionId"].asInt(), 5242880);
    EXPECT_EQ(out["vUnit"].asInt(), 2);
    EXPECT_DOUBLE_EQ(out["velocity"].asDouble(), 50);
    EXPECT_DOUBLE_EQ(out["acc"].asDouble(), 40);
    EXPECT_DOUBLE_EQ(out["dec"].asDouble(), 30);
    EXPECT_DOUBLE_EQ(out["pl"].asDouble(), 2);
    EXPECT_EQ(out["time"].asInt(), 7);
    EXPECT_EQ(out["imovecoord"].asString(), "UF");
    EXPECT_EQ(out["polishID"].asInt(), 1);
    const Json::Value& rp = out["RobotPos"];
    EXPECT_EQ(rp["key"].asInt(), 5242880);
    EXPECT_EQ(rp["ctype"].asInt(), 80);
    ASSERT_EQ(rp["data"].size(), 21u);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(rp["data"][7 + i].asDouble(), 10.0 * (i + 1)) << i;
    EXPECT_DOUBLE_EQ(rp["data"][13].asDouble(), 0.0);
    EXPECT_DOUBLE_EQ(rp["data"][1].asDouble(), 0.0);

    ASSERT_EQ(Zyl_AssemblyMOVLCmd(out, 3000, 50, 50, p, 0, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 2);
    EXPECT_EQ(out["vUnit"].asInt(), 1);
    ASSERT_EQ(Zyl_AssemblyMOVCCmd(out, 20, 50, 50, p, 0, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 3);

    ASSERT_EQ(Zyl_AssemblyIMOVCmd(out, 100, 50, 50, p, 0, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 5);
    EXPECT_EQ(out["imovecoord"].asString(), "RF");
    EXPECT_EQ(out["vUnit"].asInt(), 2);
    EXPECT_EQ(out["RobotPos"]["ctype"].asInt(), 83);
    EXPECT_EQ(out["positionId"].asInt(), 5439488);
    Zyl_Position tool = p;
    tool.coord = 2;
    ASSERT_EQ(Zyl_AssemblyIMOVCmd(out, 30, 50, 50, tool, 0, 0), 0);
    EXPECT_EQ(out["imovecoord"].asString(), "TF");
    EXPECT_EQ(out["vUnit"].asInt(), 1);
    EXPECT_DOUBLE_EQ(out["RobotPos"]["data"][1].asDouble(), 1.0);

    Zyl_InstrDataMOVJ data;
    data.velocity = 10;
    data.acc = 10;
    data.dec = 10;
    data.pos = p;
    EXPECT_EQ(data.kind, 1);
    Json::Value viaObject;
    ASSERT_EQ(data.assemble(viaObject), 0);
    EXPECT_EQ(viaObject["velocity"].asDouble(), 10);
    data.pl = 6;
    EXPECT_EQ(data.assemble(viaObject), -101);
}

TEST(ApiInstructions, OutOfRangeArgumentsLeaveTheOutputUntouched)
{
    const Zyl_Position p = jointPosition();
    Zyl_Position coord4 = p;
    coord4.coord = 4;
    Zyl_Position nanPos = p;
    nanPos.values[3] = std::numeric_limits<double>::quiet_NaN();
    Zyl_Position infPos = p;
    infPos.values[0] = std::numeric_limits<double>::infinity();
    Zyl_Position toolFrame = p;
    toolFrame.coord = 2;
    struct Case {
        const char* what;
        std::function<int(Json::Value&)> call;
    };
    const std::vector<Case> cases = {
        {"movj v0", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 0, 50, 50, p, 0, 0); }},
        {"movj v101", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 101, 50, 50, p, 0, 0); }},
        {"movj acc0", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 50, 0, 50, p, 0, 0); }},
        {"movj dec101", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 50, 50, 101, p, 0, 0); }},
        {"movj pl6", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 50, 50, 50, p, 6, 0); }},
        {"movj coord4", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 50, 50, 50, coord4, 0, 0); }},
        {"movj nan", [&](Json::Value& o) { return Zyl_AssemblyMOVJCmd(o, 50, 50, 50, nanPos, 0, 0); }},
        {"movl inf", [&](Json::Value& o) { return Zyl_AssemblyMOVLCmd(o, 50, 50, 50, infPos, 0, 0); }},
        {"movl v1", [&](Json::Value& o) { return Zyl_AssemblyMOVLCmd(o, 1, 50, 50, p, 0, 0); }},
        {"movc pl-1", [&](Json::Value& o) { return Zyl_AssemblyMOVCCmd(o, 50, 50, 50, p, -1, 0); }},
        {"imov tool v1", [&](Json::Value& o) { return Zyl_AssemblyIMOVCmd(o, 1, 50, 50, toolFrame, 0, 0); }},
        {"imov joint v101", [&](Json::Value& o) { return Zyl_AssemblyIMOVCmd(o, 101, 50, 50, p, 0, 0); }},
        {"dout port0", [](Json::Value& o) { return Zyl_AssemblyDOUTCmd(o, 0, 1); }},
        {"dout value2", [](Json::Value& o) { return Zyl_AssemblyDOUTCmd(o, 1, 2); }},
        {"timer 0", [](Json::Value& o) { return Zyl_AssemblyTIMERCmd(o, 0.0); }},
        {"timer -1", [](Json::Value& o) { return Zyl_AssemblyTIMERCmd(o, -1.0); }},
        {"timer nan", [](Json::Value& o) { return Zyl_AssemblyTIMERCmd(o, std::numeric_limits<double>::quiet_NaN()); }},
        {"timer inf", [](Json::Value& o) { return Zyl_AssemblyTIMERCmd(o, std::numeric_limits<double>::infinity()); }},
        {"palon pallet0", [](Json::Value& o) { return Zyl_AssemblyPALONCmd(o, 0, 0, 1, 1, 1); }},
        {"palon stack2", [](Json::Value& o) { return Zyl_AssemblyPALONCmd(o, 1, 2, 1, 1, 1); }},
        {"palon var101", [](Json::Value& o) { return Zyl_AssemblyPALONCmd(o, 1, 0, 101, 1, 1); }},
        {"paloff pallet10", [](Json::Value& o) { return Zyl_AssemblyPALOFFCmd(o, 10, 1); }},
        {"palgripper tool5", [](Json::Value& o) { return Zyl_AssemblyPALGRIPPERCmd(o, 1, 5); }},
        {"palclear -1", [](Json::Value& o) { return Zyl_AssemblyPALCLEARCmd(o, -1); }},
        {"palmove selector4", [](Json::Value& o) { return Zyl_AssemblyPALMoveCmd(o, 4, 1, 1, 50, 50, 50, 0); }},
        {"palmove movl v1", [](Json::Value& o) { return Zyl_AssemblyPALMoveCmd(o, 2, 1, 2, 1, 50, 50, 0); }},
        {"palmove kind0", [](Json::Value& o) { return Zyl_AssemblyPALMoveCmd(o, 1, 1, 0, 50, 50, 50, 0); }},
    };
    for (const Case& c : cases) {
        Json::Value out("untouched");
        EXPECT_EQ(c.call(out), -101) << c.what;
        EXPECT_EQ(out.asString(), "untouched") << c.what;
    }
}

TEST(ApiInstructions, OtherKindsWriteTheirMembers)
{
    Json::Value out;
    ASSERT_EQ(Zyl_AssemblyDOUTCmd(out, 5, 1), 0);
    EXPECT_EQ(out["type"].asInt(), 16);
    EXPECT_EQ(out["groupType"].asString(), "OT#");
    EXPECT_EQ(out["portId"].asInt(), 5);
    EXPECT_DOUBLE_EQ(out["portValue"].asDouble(), 1.0);
    EXPECT_EQ(out["group"].asInt(), -1);
    ASSERT_EQ(Zyl_AssemblyTIMERCmd(out, 1.5), 0);
    EXPECT_EQ(out["type"].asInt(), 7);
    EXPECT_DOUBLE_EQ(out["duration"].asDouble(), 1.5);
    EXPECT_EQ(out["desValue"].asString(), "0");
    ASSERT_EQ(Zyl_AssemblyENDUNTILCmd(out), 0);
    EXPECT_EQ(out["type"].asInt(), 86);
    ASSERT_EQ(Zyl_AssemblyELSECmd(out), 0);
    EXPECT_EQ(out["type"].asInt(), 10);
    ASSERT_EQ(Zyl_AssemblyENDIFCmd(out), 0);
    EXPECT_EQ(out["type"].asInt(), 12);
    ASSERT_EQ(Zyl_AssemblyUSERDEFINECmd(out, 9), 0);
    EXPECT_EQ(out["type"].asInt(), 169);
    EXPECT_EQ(out["id"].asInt(), 9);

    ASSERT_EQ(Zyl_AssemblyPALONCmd(out, 3, 1, 5, 0, 100), 0);
    EXPECT_EQ(out["type"].asInt(), 69);
    EXPECT_EQ(out["ID"].asInt(), 3);
    EXPECT_EQ(out["STACKTYPE"].asInt(), 1);
    EXPECT_EQ(out["PalVar"].asString(), "GI005");
    EXPECT_EQ(out["PalLevel"].asString(), "[-]");
    EXPECT_EQ(out["PalNumber"].asString(), "GI100");
    EXPECT_EQ(out["moveType"].asString(), "MovC");
    ASSERT_EQ(Zyl_AssemblyPALOFFCmd(out, 2, 7), 0);
    EXPECT_EQ(out["type"].asInt(), 76);
    EXPECT_EQ(out["VARNAME"].asString(), "GA007");
    ASSERT_EQ(Zyl_AssemblyPALGRIPPERCmd(out, 2, 4), 0);
    EXPECT_EQ(out["type"].asInt(), 70);
    EXPECT_EQ(out["tool"].asInt(), 4);
    ASSERT_EQ(Zyl_AssemblyPALCLEARCmd(out, 9), 0);
    EXPECT_EQ(out["type"].asInt(), 75);
    ASSERT_EQ(Zyl_AssemblyPALMoveCmd(out, 2, 1, 1, 100, 20, 30, 4), 0);
    EXPECT_EQ(out["type"].asInt(), 73);
    EXPECT_EQ(out["moveType"].asString(), "MovJ");
    EXPECT_EQ(out["vUnit"].asInt(), 2);
    EXPECT_EQ(out["V"].asInt(), 100);
    EXPECT_EQ(out["PL"].asInt(), 4);
    Zyl_InstrDataPALREAL real;
    real.pallet = 1;
    real.moveKind = 2;
    real.velocity = 500;
    real.acc = 10;
    real.dec = 10;
    ASSERT_EQ(real.assemble(out), 0);
    EXPECT_EQ(out["type"].asInt(), 74);
    EXPECT_EQ(out["moveType"].asString(), "MovL");
    EXPECT_EQ(out["vUnit"].asInt(), 1);
}

}  // namespace

namespace {

TEST(ApiConditions, OperandsBecomeVariableAndInputNames)
{
    struct Case {
        int leftType, leftNum, logic, rightType, rightValue;
        int keyType;
        const char* key;
        int logicType, desType;
        const char* desValue;
    };
    const std::vector<Case> cases = {
        {2, 7, 0, 0, 1, 4, "GI007", 1, 0, "1"},      {2, 1234, 1, 0, 1, 4, "GI1234", 2, 0, "1"},
        {4, 7, 5, 0, 0, 7, "DIN7", 6, 0, "0"},       {1, 1, 2, 1, 3, 6, "GA001", 3, 6, "GA003"},
        {3, 12, 4, 2, 9, 5, "GD012", 5, 4, "GI009"}, {2, 5, 9, 0, -3, 4, "GI005", 1, 0, "-3"},
        {2, 5, 3, 4, 12, 4, "GI005", 4, 7, "DIN12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Json::Value out;
        ASSERT_EQ(Zyl_AssemblyIFConditionCmd(out, c.leftType, c.leftNum, c.logic, c.rightType, c.rightValue), 0);
        EXPECT_EQ(out["type"].asInt(), 9);
        const Json::Value& cond = out["ifcondition"];
        EXPECT_EQ(cond["keyType"].asInt(), c.keyType);
        EXPECT_EQ(cond["key"].asString(), c.key);
        EXPECT_EQ(cond["inNumLeft"].asInt(), c.leftNum);
        EXPECT_EQ(cond["inNumRight"].asInt(), c.rightValue);
        EXPECT_EQ(cond["logicType"].asInt(), c.logicType);
        EXPECT_EQ(cond["desType"].asInt(), c.desType);
        EXPECT_EQ(cond["desValue"].asString(), c.desValue);
    }
    Json::Value out("untouched");
    EXPECT_EQ(Zyl_AssemblyUNTILConditionCmd(out, 0, 1, 0, 0, 0), -101);
    EXPECT_EQ(Zyl_AssemblyUNTILConditionCmd(out, 5, 1, 0, 0, 0), -101);
    EXPECT_EQ(Zyl_AssemblyWAITConditionCmd(out, 2, 1, 0, 0, 0, -1.0, false), -101);
    EXPECT_EQ(out.asString(), "untouched");
}

TEST(ApiConditions, TheBuildersFillAConditionAndLeaveItOnARefusal)
{
    CommandCondition c;
    ASSERT_EQ(Zyl_MakeCondition(c, 2, 7, 0, 0, 1), 0);
    EXPECT_EQ(c.key, "GI007");
    EXPECT_EQ(c.keyType, 4);
    ASSERT_EQ(Zyl_MakeCondition(c, 4, 7, 0, 0, 1), 0);
    EXPECT_EQ(c.key, "DIN7");
    EXPECT_EQ(c.keyType, 7);
    EXPECT_EQ(Zyl_MakeCondition(c, 0, 9, 0, 0, 1), -101);
    EXPECT_EQ(c.key, "DIN7");
    CommandCondition d;
    EXPECT_EQ(Zyl_MakeDinCondition(d, 0, 1), -101);
    EXPECT_EQ(Zyl_MakeDinCondition(d, 3, 2), -101);
    EXPECT_EQ(d.key, "I000");
    ASSERT_EQ(Zyl_MakeDinCondition(d, 12, 1), 0);
    EXPECT_EQ(d.key, "DIN12");
    EXPECT_EQ(d.inNumRight, 0);
    EXPECT_EQ(d.desValue, "1");
}

TEST(ApiConditions, WaitUntilAndIfOfOneInput)
{
    Json::Value byCondition;
    ASSERT_EQ(Zyl_AssemblyWAITConditionCmd(byCondition, 4, 3, 0, 0, 1, 2.5, false), 0);
    Json::Value byInput;
    ASSERT_EQ(Zyl_AssemblyWAITCmd(byInput, 3, 1, 2.5, false), 0);
    EXPECT_EQ(byCondition["type"].asInt(), 8);
    EXPECT_DOUBLE_EQ(byCondition["duration"].asDouble(), 2.5);
    EXPECT_EQ(byCondition["now"].asInt(), 0);
    EXPECT_EQ(byCondition["waitCondition"]["key"].asString(), "DIN3");
    EXPECT_EQ(byCondition["waitCondition"]["inNumRight"].asInt(), 1);
    EXPECT_EQ(byInput["waitCondition"]["inNumRight"].asInt(), 0);
    byInput["waitCondition"]["inNumRight"] = 1;
    EXPECT_EQ(byInput, byCondition);

    Json::Value out("untouched");
    EXPECT_EQ(Zyl_AssemblyWAITCmd(out, 0, 1, 1.0, true), -101);
    EXPECT_EQ(Zyl_AssemblyWAITCmd(out, 1, 2, 1.0, true), -101);
    EXPECT_EQ(Zyl_AssemblyWAITCmd(out, 0, 2, -1.0, true), -101);
    EXPECT_EQ(Zyl_AssemblyWAITCmd(out, 1, 1, std::numeric_limits<double>::quiet_NaN(), true), -101);
    EXPECT_EQ(Zyl_AssemblyUNTILCmd(out, -1, 0), -101);
    EXPECT_EQ(Zyl_AssemblyIFCmd(out, 1, -1), -101);
    EXPECT_EQ(out.asString(), "untouched");
    ASSERT_EQ(Zyl_AssemblyUNTILCmd(out, 4, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 85);
    EXPECT_EQ(out["untilCondition"]["key"].asString(), "DIN4");
    ASSERT_EQ(Zyl_AssemblyIFCmd(out, 2, 1), 0);
    EXPECT_EQ(out["ifcondition"]["desValue"].asString(), "1");

    // The kinds take over their condition record.
    Zyl_InstrDataWAIT wait(new Zyl_ConditionData{2, 7, 0, 0, 1}, 3.0, true);
    EXPECT_EQ(wait.kind, 10);
    ASSERT_EQ(wait.assemble(out), 0);
    EXPECT_EQ(out["waitCondition"]["key"].asString(), "GI007");
    EXPECT_EQ(out["now"].asInt(), 1);
    Zyl_InstrDataUNTIL until(new Zyl_ConditionData{9, 1, 0, 0, 1});
    EXPECT_EQ(until.assemble(out), -101);
    Zyl_InstrDataIF ifData(nullptr);
    EXPECT_EQ(ifData.assemble(out), -101);
}

TEST(ApiConditions, ExternalAxisMovesCarryTheFiveSyncValues)
{
    Zyl_Position p = jointPosition();
    Zyl_SyncPosition ext;
    for (int i = 0; i < 5; ++i) ext.values[i] = 100.0 + i;
    Json::Value out;
    ASSERT_EQ(Zyl_AssemblyMOVJEXTCmd(out, 50, 50, 50, p, ext, 1, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 32);
    EXPECT_EQ(out["vUnit"].asInt(), 2);
    EXPECT_EQ(out["positionId"].asInt(), 0x450000);
    EXPECT_EQ(out["RobotPos"]["ctype"].asInt(), 'E');
    const Json::Value& data = out["RobotPos"]["data"];
    ASSERT_EQ(data.size(), 21u);
    EXPECT_DOUBLE_EQ(data[13].asDouble(), 0.0);
    for (Json::ArrayIndex i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(data[14 + i].asDouble(), 100.0 + i);
    EXPECT_DOUBLE_EQ(data[19].asDouble(), 0.0);
    ASSERT_EQ(Zyl_AssemblyMOVLEXTCmd(out, 50, 50, 50, p, ext, 1, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 33);
    EXPECT_EQ(out["vUnit"].asInt(), 1);
    ASSERT_EQ(Zyl_AssemblyMOVCEXTCmd(out, 50, 50, 50, p, ext, 1, 0), 0);
    EXPECT_EQ(out["type"].asInt(), 34);

    Zyl_SyncPosition badExt = ext;
    badExt.coord = 4;
    Json::Value untouched("untouched");
    EXPECT_EQ(Zyl_AssemblyMOVJEXTCmd(untouched, 50, 50, 50, p, ext, 6, 0), -101);
    EXPECT_EQ(Zyl_AssemblyMOVJEXTCmd(untouched, 0, 50, 50, p, ext, 0, 0), -101);
    EXPECT_EQ(Zyl_AssemblyMOVJEXTCmd(untouched, 101, 50, 50, p, ext, 0, 0), -101);
    EXPECT_EQ(Zyl_AssemblyMOVLEXTCmd(untouched, 50, 50, 50, p, badExt, 0, 0), -101);
    badExt = ext;
    badExt.values[4] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Zyl_AssemblyMOVCEXTCmd(untouched, 50, 50, 50, p, badExt, 0, 0), -101);
    EXPECT_EQ(untouched.asString(), "untouched");

    Zyl_InstrDataMOVLEXT data2;
    data2.velocity = 10;
    data2.acc = 10;
    data2.dec = 10;
    data2.syncPos = ext;
    EXPECT_EQ(data2.kind, 6);
    ASSERT_EQ(data2.assemble(out), 0);
    EXPECT_EQ(out["type"].asInt(), 33);
}

}  // namespace
