// Position, frame, offset and external-axis lines: the fields each form sets, the lines
// written, the round trip through JSON, and the forms with no readable line refused.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/command.h"
#include "joblang/extaxis_commands.h"
#include "joblang/frame_commands.h"
#include "joblang/job_parser.h"
#include "joblang/position_commands.h"
#include "line_helpers.h"

namespace {

using linetest::as;
using linetest::fromJson;
using linetest::parseJson;
using linetest::parseLine;

const char* const kPositionLines[] = {
    "READPOS D001 P001 RF 1",
    "READPOS D001 CURPOS RF 1",
    "READPOS D001 G$I003 TF 2",
    "READPOS GD002 P$GI010 UF 6",
    "READPOSMSG P002 UCS I005",
    "READPOSMSG G001 SHARP GI002",
    "READPOSMSG P003 ANGLEUNIT I001",
    "COPYPOS CURPOS TO P003",
    "COPYPOS P001 TO G$I002",
    "COPYPOS G$I001 TO G$I002",
    "COPYPOS CURPOS TO G$I002",
    "COPYPOS P$I004 TO P010",
    "POSADD P001 UF 3 D002",
    "POSSET P004 TF 1 10.000",
    "POSSUB P$I002 BF 2 -5",
    "POSSET P001 RF 2 1.500",
    "POSADDALL P001 RF 1.000 0 0 0 0 0 0",
    "POSSUBALL P001 RF  1.000 0 0 0 0 0 0",
    "POSSETALL P001 BF  D001 2 3 0 0 0 0",
    "POSADDALL P$I001 TF  1 2 3 4 5 6 7",
    "POS_REACHABLE  MOVL P010 B003",
    "POS_REACHABLE  MOVJ P001 GB002",
    "SWITCHTOOL (2)",
    "SWITCHUSER (GI003)",
    "SWITCHTOOL (I005)",
    "USERCOORD_TRANS (1) (2) (3)",
    "SWITCHSYNC 0",
    "USERFRAME_SET ID = 2 UX 150.000",
    "USERFRAME_SET ID = 1 UY 10",
    "TOOLFRAME_SET ID = 1 TZ D004",
    "TOOLFRAME_SET ID = 3 TA GD002",
    "TOFFSETON TF 0 0 5.000 0 0 0 0",
    "TOFFSETON BF 0 0 10 0 0 0 0",
    "TOFFSETON RF D001 0 0 0 0 0 0 DISABLE",
    "TOFFSETOFF",
    "EXTMOV 1 FOLLOW 0.5",
    "EXTMOV 2 CONST 30",
    "EXTMOV 1 CONST D003",
    "ENDEXTMOV",
    "READLINEAR GD001",
    "READLINEAR D001",
    "ENDREADLINEAR",
    "GEARIN 1 2 0.5",
    "GEARIN 1 2 3",
    "ENDGEARIN",
    "DRAG_TRAJECTORY ##weld_seam_1$$ 20",
};

class PositionLineRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(PositionLineRoundTrip, TextJsonTextIsTheIdentity) { linetest::expectTextJsonTextIdentity(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, PositionLineRoundTrip, ::testing::ValuesIn(kPositionLines));

const linetest::Rewritten kPositionRewritten[] = {
    {"POSSET P001 RF 2 1.5", "POSSET P001 RF 2 1.500"},
    {"POSADDALL P001 RF 1 2 3 4 5 6 7 8 9", "POSADDALL P001 RF 1 2 3 4 5 6 7"},
    {"POSSUBALL P001 RF 1 2 3", "POSSUBALL P001 RF  1 2 3 0 0 0 0"},
    {"POSADD UF 1 5 P002 RF 2 1.25", "POSADD P002 RF 2 1.250"},
    {"POSADDALL 1.5 P003 TF", "POSADDALL P003 TF 1.500 0 0 0 0 0 0"},
    {"USERFRAME_SET ID = 1 UY 10.0", "USERFRAME_SET ID = 1 UY 10.000"},
    {"USERFRAME_SET ID = 1.7 UZ 1", "USERFRAME_SET ID = 1 UZ 1"},
    {"TOFFSETOFF TF 1 2", "TOFFSETOFF"},
    {"TOFFSETON 1 2 3 4 5 6 7 8 9 UF", "TOFFSETON UF 1 2 3 4 5 6 7"},
    {"TOFFSETON", "TOFFSETON RF 0 0 0 0 0 0 0"},
    {"EXTMOV 1 FOLLOW 2 CONST 3", "EXTMOV 1 CONST 3"},
    {"EXTMOV 3", "EXTMOV 3 FOLLOW 0"},
    {"EXTMOV 2 CONST D001 FOLLOW 0.25", "EXTMOV 2 FOLLOW 0.25"},
    {"GEARIN 1 2 3.0", "GEARIN 1 2 3"},
};

class PositionLineRewritten : public ::testing::TestWithParam<linetest::Rewritten> {};

TEST_P(PositionLineRewritten, AndTheWrittenFormReadsBackUnchanged)
{
    auto c = parseLine(GetParam().in);
    ASSERT_TRUE(c) << GetParam().in;
    EXPECT_EQ(c->toString(), GetParam().out);
    auto again = parseLine(c->toString());
    ASSERT_TRUE(again) << c->toString();
    EXPECT_EQ(again->toString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, PositionLineRewritten, ::testing::ValuesIn(kPositionRewritten));

TEST(PositionLines, FieldsOfTheForms)
{
    auto cur = parseLine("READPOS D001 CURPOS RF 1");
    ASSERT_TRUE(as<READPOSCommand>(cur));
    EXPECT_EQ(as<READPOSCommand>(cur)->positionId, 0u);
    EXPECT_EQ(as<READPOSCommand>(cur)->posidtype, 0);
    auto ind = parseLine("READPOS D001 G$I003 TF 2");
    EXPECT_EQ(as<READPOSCommand>(ind)->posidtype, 1);
    EXPECT_EQ(as<READPOSCommand>(ind)->posidname, "G$I003");
    EXPECT_EQ(as<READPOSCommand>(ind)->axis, 2);

    EXPECT_EQ(as<READPOSMSGCommand>(parseLine("READPOSMSG P002 UCS GI002"))->varType, 1);
    EXPECT_EQ(as<READPOSMSGCommand>(parseLine("READPOSMSG P002 UCS D001"))->varType, 0);
    EXPECT_EQ(as<READPOSMSGCommand>(parseLine("READPOSMSG P002 CSTYPE I001"))->message, 2);

    auto set = parseLine("POSSET P001 RF 2 1.5");
    EXPECT_EQ(as<POSCALCommand>(set)->desData, "1.500");
    EXPECT_EQ(as<POSCALCommand>(set)->datatype, 0);
    EXPECT_EQ(as<POSCALCommand>(set)->caltype, 2);
    auto setVar = parseLine("POSSET P001 RF 2 D003");
    EXPECT_EQ(as<POSCALCommand>(setVar)->desData, "D003");
    EXPECT_EQ(as<POSCALCommand>(setVar)->datatype, 1);

    auto all = parseLine("POSADDALL P001 RF 1 2 3 4 5 6 7 8 9");
    EXPECT_EQ(as<POSCALALLCommand>(all)->operandCount, 7);
    EXPECT_EQ(as<POSCALALLCommand>(all)->calData[6], "7");
    auto mixed = parseLine("POSSETALL P001 BF D001 2");
    EXPECT_EQ(as<POSCALALLCommand>(mixed)->datatype[0], 1);
    EXPECT_EQ(as<POSCALALLCommand>(mixed)->datatype[1], 0);
    EXPECT_EQ(as<POSCALALLCommand>(mixed)->operandCount, 2);

    EXPECT_EQ(as<POS_REACHABLECommand>(parseLine("POS_REACHABLE MOVJ P001 A002"))->m_varType, 0);
    EXPECT_EQ(as<POS_REACHABLECommand>(parseLine("POS_REACHABLE MOVJ P001 GB002"))->m_varType, 1);
    EXPECT_EQ(as<POS_REACHABLECommand>(parseLine("POS_REACHABLE MOVL P001 GB002"))->moveType, 1);

    auto copy = parseLine("COPYPOS P001 TO G$I002");
    EXPECT_EQ(as<COPYPOSCommand>(copy)->cpposId, (80u << 16) | 1u);
    EXPECT_EQ(as<COPYPOSCommand>(copy)->cpdpostype, 1);
    EXPECT_EQ(as<COPYPOSCommand>(copy)->cpdposname, "G$I002");
    // A position number above 999 keeps its full number.
    EXPECT_EQ(parseLine("COPYPOS P1005 TO P005")->toString(), "COPYPOS P1005 TO P005");

    // Calculation arrays: seven of each in JSON, fewer elements read as empty.
    const Json::Value j = all->toJson();
    EXPECT_EQ(j["calData"].size(), 7u);
    EXPECT_EQ(j["datatype"].size(), 7u);
    EXPECT_FALSE(j.isMember("operandCount"));
    // (Such a record writes empty operands, so the factory refuses it.)
    POSCALALLCommand shortArr;
    EXPECT_TRUE(
        shortArr.fromJson(parseJson(R"({"type": 138, "positionId": 5242881, "calData": ["1", "2"]})"), nullptr));
    EXPECT_EQ(shortArr.calData[1], "2");
    EXPECT_EQ(shortArr.calData[2], "");
    int status = -1;
    EXPECT_FALSE(fromJson(R"({"type": 138, "positionId": 5242881, "coord": "RF", "calData": ["1", "2"]})", &status));
    EXPECT_EQ(status, CMD_JSON_UNREADABLE_LINE);
}

TEST(FrameLines, FieldsOfTheForms)
{
    auto tool = parseLine("SWITCHTOOL (I005)");
    ASSERT_TRUE(as<COORDCommand>(tool));
    EXPECT_EQ(as<COORDCommand>(tool)->varType, 1);
    EXPECT_EQ(as<COORDCommand>(tool)->coordType, 0);
    EXPECT_EQ(as<COORDCommand>(parseLine("SWITCHUSER (GI002)"))->varType, 2);
    EXPECT_EQ(as<COORDCommand>(parseLine("SWITCHUSER (4)"))->coordNum, 4);
    EXPECT_EQ(as<COORDCommand>(parseLine("SWITCHUSER (4)"))->coordType, 1);
    auto trans = parseLine("USERCOORD_TRANS (3) (1) (2)");
    EXPECT_EQ(trans->type, 115);
    EXPECT_EQ(as<COORDCommand>(trans)->CoordA, 3);
    EXPECT_EQ(as<COORDCommand>(trans)->CoordC, 2);

    auto user = parseLine("USERFRAME_SET ID = 1 UY 10");
    ASSERT_TRUE(as<UserCommand>(user));
    EXPECT_EQ(as<UserCommand>(user)->m_newValue, "10");
    EXPECT_EQ(as<ToolCommand>(parseLine("TOOLFRAME_SET ID = 3 TA GD002"))->varType, 4);
    EXPECT_EQ(as<ToolCommand>(parseLine("TOOLFRAME_SET ID = 3 TA GI002"))->varType, 3);
    EXPECT_EQ(as<ToolCommand>(parseLine("TOOLFRAME_SET ID = 3 TA I002"))->varType, 1);
    EXPECT_EQ(as<ToolCommand>(parseLine("TOOLFRAME_SET ID = 3 TA D002"))->varType, 2);

    auto on = parseLine("TOFFSETON TF 1 2 3 4 5 6 7 8 9");
    EXPECT_EQ(as<TOFFSETCommand>(on)->valueCount, 7);
    EXPECT_EQ(as<TOFFSETCommand>(on)->calData[6], "7");
    EXPECT_EQ(parseLine("TOFFSETOFF TF 1 2")->type, 140);
    TOFFSETCommand shortArr;
    EXPECT_TRUE(shortArr.fromJson(parseJson(R"({"type": 139, "coord": "TF", "calData": ["1"]})"), nullptr));
    EXPECT_EQ(shortArr.calData[0], "1");
    EXPECT_EQ(shortArr.calData[1], "");
}

TEST(ExtAxisLines, FieldsOfTheForms)
{
    auto both = parseLine("EXTMOV 1 FOLLOW 2 CONST 3");
    auto* e = as<EXTMOVCommand>(both);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->movtype, 1);
    EXPECT_EQ(e->speedtype, 0);
    EXPECT_DOUBLE_EQ(e->handvalue, 3);
    EXPECT_DOUBLE_EQ(e->speedproportionfactor, 2);
    EXPECT_EQ(as<EXTMOVCommand>(parseLine("EXTMOV 1 FOLLOW 0.5"))->toStringWithAxisName(), "EXTMOV O1 FOLLOW 0.5");
    EXPECT_EQ(as<EXTMOVCommand>(parseLine("EXTMOV 3 CONST D002"))->toStringWithAxisName(), "EXTMOV O3 CONST D002");
    EXPECT_EQ(as<EXTMOVCommand>(parseLine("EXTMOV 4 CONST 1"))->toStringWithAxisName(), "");
    EXPECT_EQ(as<EXTMOVCommand>(parseLine("ENDEXTMOV"))->toStringWithAxisName(), "ENDEXTMOV");
    EXPECT_EQ(as<READLINEARCommand>(parseLine("READLINEAR D001"))->vartype, 0);
    EXPECT_EQ(as<READLINEARCommand>(parseLine("READLINEAR GD001"))->vartype, 1);
    EXPECT_DOUBLE_EQ(as<GEARINCommand>(parseLine("GEARIN 1 2 3"))->proportionfactor, 3);
    auto drag = parseLine("DRAG_TRAJECTORY ##weld_seam_1$$ 20");
    EXPECT_EQ(as<DragCommand>(drag)->trackName, "##weld_seam_1$$");
    EXPECT_EQ(as<DragCommand>(drag)->trackSpeed, 20);
    // A name from JSON is kept as given; without its delimiters the line would not read back.
    DragCommand bare;
    EXPECT_TRUE(bare.fromJson(parseJson(R"({"type": 170, "trackName": "seam"})"), nullptr));
    EXPECT_EQ(bare.trackName, "seam");
    int status = -1;
    EXPECT_FALSE(fromJson(R"({"type": 170, "trackName": "seam", "trackSpeed": 5})", &status));
    EXPECT_EQ(status, CMD_JSON_UNREADABLE_LINE);
}

// Lines outside the forms, and forms that would have no line that reads back.
const char* const kRefusedLines[] = {
    "POSADD RF 1 5",
    "POSSETALL 1 2 3",
    "READPOS D001 P001 RF",
    "READPOS D001 P001 1",
    "READPOSMSG CURPOS TCS I001",
    "READPOSMSG P001 I001",
    "COPYPOS P001 TO CURPOS",
    "COPYPOS P001 P002",
    "POS_REACHABLE MOVC P001 B001",
    "SWITCHTOOL (D001)",
    "SWITCHUSER (B001)",
    "SWITCHUSER (GD001)",
    "SWITCHTOOL 2",
    "USERCOORD_TRANS (1) (2)",
    "USERFRAME_SET ID = 1 TX 1",
    "TOOLFRAME_SET ID = 1 UX 1",
    "USERFRAME_SET ID = 1 UX B001",
    "TOOLFRAME_SET ID = 1 TX GB001",
    "EXTMOV FOLLOW 1",
    "EXTMOV 1 FOLLOW D001",
    "GEARIN 1 2",
    "DRAG_TRAJECTORY weld 20",
    "DRAG_TRAJECTORY ##weld$$",
    // A name block over two lines could not be written back on the instruction's own line.
    "DRAG_TRAJECTORY##\n$$8",
    "DRAG_TRAJECTORY ##weld\nseam$$ 20",
    "READLINEAR 5",
};

class PositionLineRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(PositionLineRefused, IsASyntaxError)
{
    int rc = -1;
    EXPECT_FALSE(parseLine(GetParam(), &rc));
    EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, PositionLineRefused, ::testing::ValuesIn(kRefusedLines));

// JSON of a form that has no line, or of the wrong shape: refused, never thrown.
const char* const kPositionRefusedJson[] = {
    R"({"type": 91, "caltype": 0, "coord": "RF", "axis": 1, "desData": "1"})",
    R"({"type": 171, "varName": "I001", "message": 1})",
    R"({"type": 171, "positionId": 5242881, "varName": "I001", "message": 9})",
    R"({"type": 131, "m_varname": "B001"})",
    R"({"type": 116, "cpposId": 5242881})",
    R"({"type": 142, "extaxle": 1, "movtype": 2})",
    R"({"type": 142, "extaxle": 1, "movtype": 1, "speedtype": 3})",
    R"({"type": 90, "varname": 5})",
    R"({"type": 90, "varname": "D001", "coord": "RF", "axis": "one"})",
    R"({"type": 138, "positionId": 5242881, "coord": "RF", "calData": "1 2 3"})",
    R"({"type": 138, "positionId": 5242881, "coord": "RF", "calData": [1, 2]})",
    R"({"type": 139, "coord": "RF", "datatype": ["a"]})",
    R"({"type": 95, "ID": 1, "coord": "UX", "m_newValue": 10})",
    R"({"type": 142, "extaxle": 1, "handvalue": "fast"})",
    R"({"type": 47, "coordNum": [1]})",
    R"({"type": 170, "trackName": "##weld\nseam$$", "trackSpeed": 20})",
};

class PositionJsonRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(PositionJsonRefused, GivesNoInstruction)
{
    int status = -1;
    EXPECT_FALSE(fromJson(GetParam(), &status)) << GetParam();
    EXPECT_NE(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PositionJsonRefused, ::testing::ValuesIn(kPositionRefusedJson));

}  // namespace
