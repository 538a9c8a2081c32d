// The scanner's longest-match and priority rules, token values and line counting.
#include <gtest/gtest.h>

#include "case_names.h"

#include <string>

#include "joblang/job_scanner.h"

namespace {

// Turns a token into a short text of kind and value, so that a whole scan can be compared as one
// string. Integers are shown by their converted value, which makes clamping visible; reals are
// shown as written, so their conversion needs a test of its own.
std::string describe(const JobTokenValue& t)
{
    std::string text(t.text);
    switch (t.kind) {
    case TOK_POSLETTER: return std::string("pos:") + t.cval;
    case TOK_INTEGER: return "int:" + std::to_string(t.ival);
    case TOK_REAL: return "real:" + text;
    case TOK_LABEL: return "label:" + text;
    case TOK_TEXT: return "text:" + text;
    case TOK_IOPREFIX: return "io:" + text;
    case TOK_FRAME: return "frame:" + text;
    case TOK_UCOMP: return "ucomp:" + text;
    case TOK_TCOMP: return "tcomp:" + text;
    case TOK_UNIT: return "unit:" + std::to_string(t.ival);
    case TOK_COMMENT: return "comment:" + text;
    case TOK_HASH: return "hash";
    case TOK_BRACKETNAME: return "bracket:" + text;
    case TOK_WIDENAME: return "wide:" + text;
    case TOK_VERSION: return "version:" + text;
    case TOK_VARNAME: return "var:" + text;
    case TOK_INDIRECTPOS: return "indirect:" + text;
    case TOK_MOVEWORD: return "move:" + text;
    case TOK_MALFORMED: return "bad:" + text;
    default: return std::string("kw:") + joblang::jobTokenName(t.kind);
    }
}

// Joins the tokens with single blanks up to the end of input. Skipped characters leave no trace,
// so a lone P gives an empty string.
std::string scanAll(const std::string& input)
{
    JobScanner scanner(input.data(), input.size());
    std::string out;
    for (JobTokenValue t = scanner.next(); t.kind != TOK_EOF; t = scanner.next()) {
        if (!out.empty()) out += ' ';
        out += describe(t);
    }
    return out;
}

struct ScanCase {
    const char* input;
    const char* tokens;
};
// GoogleTest finds this through the argument's namespace and prints the input text for a case;
// without it the struct would be shown as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { testsupport::printCaseText(c.input, os); }

// The longest match wins: "V=50" starts with the token V=, while "V = 50" gives V and = apart. A
// position letter counts only with a digit right behind it, so "P 001" leaves just the integer.
// Labels stop eight characters after the star, and the rest is scanned anew. A form that does not
// fit breaks into smaller tokens: "[1.0.12]" is no version and gives 1.0, a malformed point and
// 12. ON and OFF are the integers 1 and 0, and integers beyond the int range are clamped to its
// ends.
const ScanCase kCases[] = {
    {"P001", "pos:P int:1"},
    {"P 001", "int:1"},
    {"P", ""},
    {"G001", "pos:G int:1"},
    {"GI001", "var:GI001"},
    {"E012 R3 S4", "pos:E int:12 pos:R int:3 pos:S int:4"},
    // A point or a letter that skipping would glue onto what follows is a token no rule takes.
    {".5", "bad:. int:5"},
    {"-.5 T=.25", "bad:. int:5 kw:T kw:= bad:. int:25"},
    {"1e5", "int:1 bad:e int:5"},
    {"1.2.3", "real:1.2 bad:. int:3"},
    {"XOR xOR NAND", "bad:X kw:OR bad:x kw:OR bad:N kw:AND"},
    {"X1 x 1 . 5 ORX", "bad:X int:1 int:1 int:5 kw:OR"},
    {"-2. +0.25 007.5", "real:-2. real:+0.25 real:007.5"},
    {"+5 - 5 0010", "int:5 int:5 int:10"},
    {"99999999999 -99999999999", "int:2147483647 int:-2147483648"},
    {"V=50", "kw:V= int:50"},
    {"V = 50", "kw:V kw:= int:50"},
    {"VJ=50 T=5 A=2", "kw:VJ kw:= int:50 kw:T kw:= int:5 kw:A= int:2"},
    {"*L1 *ABCDEFGHIJ", "label:*L1 label:*ABCDEFGH var:I"},
    {"* alone", ""},
    {"[A b]", "var:A"},
    {"[$$]", ""},
    {"[$a#b$]", "hash"},
    {"ENDIF\r\n", "kw:ENDIF"},
    {"UF UU TF TX TO UF# UX TASK", "frame:UF ucomp:UU frame:TF tcomp:TX kw:TO frame:UF# ucomp:UX kw:TASK"},
    {"RF BF USER UCS", "frame:RF frame:BF kw:USER kw:UCS"},
    {"EHTERNET", "kw:EHTERNET"},
    {"ID5", "kw:ID int:5"},
    {"INT V INTV", "kw:INT kw:V kw:INTV"},
    {"ENDIF ELSEIF END ELSE", "kw:ENDIF kw:ELSEIF kw:END kw:ELSE"},
    {"SEARCH_OFF SEARCH_OFFSET SEARCH_OFFSETEND", "kw:SEARCH_OFF kw:SEARCH_OFFSET kw:SEARCH_OFFSETEND"},
    {"ON OFF OFFSET", "int:1 int:0 kw:OFFSET"},
    {"FLOAT DOUBLE", "kw:DOUBLE kw:DOUBLE"},
    {"cm/s mm/s % cm", "unit:0 unit:1 unit:2"},
    {"MovJ MovL Movj", "move:MovJ move:MovL kw:M"},
    {"P$I001 G$GI010 P$I01", "indirect:P$I001 indirect:G$GI010 var:I01"},
    {"[MAIN_1] [1.0.2] [1.0.12] [-]", "bracket:[MAIN_1] version:[1.0.2] real:1.0 bad:. int:12 var:[-]"},
    {"[_x9] [9x]", "bracket:[_x9] int:9"},
    {"[$焊接$]", "wide:[$焊接$]"},
    {"#hello world# #a#b# ##", "text:#hello world# #a#b# ##"},
    {"#a#b#", "text:#a#b#"},
    {"##", "text:##"},
    {"##x$$", "comment:##x$$"},
    {"# x", "hash"},
    {"OT#1 OGH#2 IN#3 IG#4 IGH#5 OG#6",
     "io:OT# int:1 io:OGH# int:2 io:IN# int:3 io:IG# int:4 io:IGH# int:5 io:OG# int:6"},
    {"// comment NOP\nNOP ///TOOL 3", "kw:NOP"},
    {"A001 A GA G B", "var:A001 var:A var:GA kw:G var:B"},
    {"DIN3 D001 DOUT", "kw:DIN int:3 var:D001 kw:DOUT"},
    {"== = != ! >= > <= < ( ) , { }", "kw:== kw:= kw:!= kw:>= kw:> kw:<= kw:< kw:( kw:) kw:, kw:{ kw:}"},
    {"movj \x80\xff", ""},
};

class ScanRule : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanRule, GivesTheTokens) { EXPECT_EQ(scanAll(GetParam().input), GetParam().tokens); }

INSTANTIATE_TEST_SUITE_P(Patterns, ScanRule, ::testing::ValuesIn(kCases));

TEST(Scanner, RealValuesAreDecimalConversions)
{
    std::string in = "0.1 -2. 007.5 123456789.125";
    JobScanner s(in.data(), in.size());
    // Compared exactly, not within a tolerance: the result must be the very double the compiler
    // makes of the same literal.
    EXPECT_EQ(s.next().dval, 0.1);
    EXPECT_EQ(s.next().dval, -2.0);
    EXPECT_EQ(s.next().dval, 7.5);
    EXPECT_EQ(s.next().dval, 123456789.125);
    EXPECT_EQ(s.next().kind, TOK_EOF);
    // The end can be asked for repeatedly, so a caller may look again after reaching it.
    EXPECT_EQ(s.next().kind, TOK_EOF);
}

TEST(Scanner, CountsLineFeedsOfSkippedTextAndOfTokens)
{
    std::string in = "NOP\n// c\n##a\nb\n$$\n[$x\ny$]";
    JobScanner s(in.data(), in.size());
    EXPECT_EQ(s.next().kind, KW_NOP);
    // The line feed after NOP is not yet read; it counts only when the next token is fetched.
    EXPECT_EQ(s.lineNo(), 0);
    EXPECT_EQ(s.next().kind, TOK_COMMENT);
    EXPECT_EQ(s.lineNo(), 4);  // two before the block, two inside it
    EXPECT_EQ(s.next().kind, TOK_WIDENAME);
    // One more line feed before the name and one inside it bring the count from 4 to 6.
    EXPECT_EQ(s.lineNo(), 6);
    EXPECT_EQ(s.next().kind, TOK_EOF);
    EXPECT_EQ(s.lineNo(), 6);
}

TEST(Scanner, UnterminatedFormsAtTheEndOfInputFallApart)
{
    // Each input starts a longer form that never closes. What it breaks into is left open here;
    // the test asks only that the scanner reaches the end.
    for (const char* in :
         {"##abc", "##abc$", "[$abc", "[$abc$", "[abc", "[1.0.", "*", "#", "c", "cm/", "Mov", "P$I00"}) {
        std::string s = in;
        JobScanner scanner(s.data(), s.size());
        int n = 0;
        while (scanner.next().kind != TOK_EOF && n < 100) n++;
        // No input is longer than six characters, so a scanner that moves forward on each call
        // stays far below 100; reaching it means next() stopped consuming input.
        EXPECT_LT(n, 100) << in;
    }
}

}  // namespace
