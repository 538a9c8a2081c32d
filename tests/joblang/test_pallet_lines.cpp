// The palletizing lines: they read and write back unchanged, set the fields the runs use, and
// the malformed ones are refused at load.
#include <gtest/gtest.h>

#include <string>

#include "joblang/pal_commands.h"
#include "line_helpers.h"

namespace {

TEST(PalletLines, WrittenLinesReadBackUnchanged)
{
    for (const char* line : {
             "PALLET ID = 1 TYPE = 0 NUM = 12",
             "PALON ID = 1 TYPE = 0 I001 I002 I003 MULTI = 0",
             "PALON ID = 2 TYPE = 1 GI001 GD002 [-] MULTI = 1",
             "PALGRIPPER ID = 3 GRIPPERS = 2",
             "PALENTER ID = 1 MovJ VJ = 50 % PL = 0 ACC = 100 DEC = 100 ON OFF 0",
             "PALENTER ID = 1 MovC V = 200 mm/s PL = 1 ACC = 50 DEC = 50 OFF ON 3",
             "PALSHIFT ID = 1 MovL V = 200 mm/s PL = 1 ACC = 50 DEC = 50  0",
             "PALREAL ID = 99 MovJ VJ = 12.5 % PL = 0 ACC = 10 DEC = 10  0",
             "PALCLEAR ID = 4",
             "PALOFF ID = 1 I004",
             "PALOFF ID = 1 GB001 DISABLE",
         })
        linetest::expectTextJsonTextIdentity(line);
}

TEST(PalletLines, FieldsOfTheLines)
{
    auto on = linetest::parseLine("PALON ID = 7 TYPE = 1 GI001 GI002 GI003 MULTI = 2.9");
    auto* pal = linetest::as<PALCommand>(on);
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->type, 69);
    EXPECT_EQ(pal->ID, 7);
    EXPECT_EQ(pal->STACKTYPE, 1);
    EXPECT_EQ(pal->PalVar, "GI001");
    EXPECT_EQ(pal->PalNumber, "GI003");
    EXPECT_EQ(pal->MULTIPAL, 2);

    auto enter = linetest::parseLine("PALENTER ID = 1 MovL VJ = 50 % PL = 2 ACC = 30 DEC = 40 ON ON");
    auto* e = linetest::as<PALCommand>(enter);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->type, 72);
    EXPECT_EQ(e->moveType, "MovL");
    EXPECT_EQ(e->xyOpt, 1);
    EXPECT_EQ(e->zOpt, 1);
    EXPECT_EQ(e->time, 0);
    EXPECT_EQ(e->vUnit, 2);

    PALCommand defaults(75);
    EXPECT_EQ(defaults.moveType, "MovC");
    EXPECT_EQ(defaults.VARNAME, "[-]");
    EXPECT_EQ(defaults.toString(), "PALCLEAR ID = 1");
}

TEST(PalletLines, MalformedLinesAreSyntaxErrors)
{
    for (const char* line : {
             "PALON ID = 1 TYPE = 0 GI001 GI002 GI003 GI004 MULTI = 0",
             "PALON ID = 1 TYPE = 0 GI001 GI002 MULTI = 0",
             "PALENTER ID = 1 MovJ VJ = 50 % PL = 0 ACC = 100 DEC = 100",
             "PALSHIFT ID = 1 VJ = 50 % PL = 0 ACC = 100 DEC = 100 0",
             "PALOFF ID = 1 X001",
             "PALOFF ID = 1",
             "PALGRIPPER ID = 1 TOOL = 2",
         }) {
        int rc = -1;
        EXPECT_FALSE(linetest::parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

}  // namespace
