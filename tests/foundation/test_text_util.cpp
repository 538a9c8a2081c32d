/*
 * Pins down the text helpers with tables of inputs and expected results, chosen mostly at the
 * edges: empty texts, empty separators, broken numbers and cut-off escapes. The helpers are called
 * independently of one another. The exception to plain input and output is the error lookup, which
 * takes its input from errno and has to leave it unchanged.
 */
#include "foundation/util/text_util.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The separator is matched as a whole, so "=>" splits only where both characters stand together.
// An empty separator leaves the text as a single piece, and an empty text gives none.
TEST(SplitString, DropsEmptyPieces)
{
    const struct {
        std::string text, separator;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", " ", {}},
        {"a  b", " ", {"a", "b"}},
        {"/a/b/", "/", {"a", "b"}},
        {"abc", ",", {"abc"}},
        {",,,", ",", {}},
        {"key=>value=>", "=>", {"key", "value"}},
        {"Mar  3 2021", " ", {"Mar", "3", "2021"}},
        {"abc", "", {"abc"}},
        {"", "", {}},
    };
    for (const auto& c : cases) {
        // The old entry must be gone afterwards, which shows that the list is replaced and not
        // appended to.
        std::vector<std::string> pieces = {"left over"};
        EXPECT_EQ(textutil::splitString(c.text, pieces, c.separator), static_cast<int>(c.pieces.size()))
            << '"' << c.text << "\" at \"" << c.separator << '"';
        EXPECT_EQ(pieces, c.pieces) << '"' << c.text << '"';
    }
}

// Octal 777 is 511, or 0x1FF, and keeps only its low 8 bits, 0xFF. An unknown escape loses its
// backslash, but a lone one at the end stays. Results holding a zero byte are built with an
// explicit length, because a plain C string would end there.
TEST(UnescapeString, DecodesEscapeSequences)
{
    const struct {
        std::string text, result;
    } cases[] = {
        {"plain", "plain"},
        {R"(\"\'\?\\)", "\"'?\\"},
        {R"(\a\b\f\n\r\t\v)", "\a\b\f\n\r\t\v"},
        {R"(\101)", "A"},
        {R"(\1012)", "A2"},  // at most three octal digits
        {R"(\7)", "\x07"},
        {R"(\08)", std::string("\0"
                               "8",
                               2)},
        {R"(\777)", "\xFF"},  // cut to 8 bits
        {R"(\x4G)", "\x04G"},
        {R"(\x41\x6a)", "Aj"},
        {R"(\x414)", "A4"},  // at most two hexadecimal digits
        {R"(\xG)", "xG"},
        {R"(\q)", "q"},
        {"end\\", "end\\"},
        {R"(a\0b)", std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::unescapeString(c.text), c.result) << c.text;
}

TEST(CountSubString, CountsNonOverlappingOccurrences)
{
    EXPECT_EQ(textutil::countSubString("192.168.0.1", "."), 3);
    // Matches start at 0 and 2; counting overlaps would give 3.
    EXPECT_EQ(textutil::countSubString("aaaa", "aa"), 2);
    EXPECT_EQ(textutil::countSubString("aaa", "aa"), 1);
    EXPECT_EQ(textutil::countSubString("abc", "x"), 0);
    EXPECT_EQ(textutil::countSubString("", "."), 0);
    // An empty search text counts as 0, not as a match at every position.
    EXPECT_EQ(textutil::countSubString("abc", ""), 0);
}

// A decimal needs at least one digit, may have one point and a leading minus, but no plus.
// Hexadecimal takes an optional 0x and no sign, so "123" is both and "12a" only hexadecimal.
TEST(NumberTexts, DecimalAndHexadecimalRecognition)
{
    const struct {
        const char* text;
        bool decimal;
        bool hex;
    } cases[] = {
        {"-12", true, false},    {"3.", true, false},   {".5", true, false},   {"-.5", true, false},
        {"0", true, true},       {"123", true, true},   {"+1", false, false},  {"1-", false, false},
        {"1.2.3", false, false}, {"-", false, false},   {".", false, false},   {"", false, false},
        {"0x1F", false, true},   {"ff", false, true},   {"0X1f", false, true}, {"0x", false, false},
        {"0xG", false, false},   {"1 2", false, false}, {"--1", false, false}, {"12a", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textutil::isDecimalNumber(c.text), c.decimal) << '"' << c.text << '"';
        EXPECT_EQ(textutil::isHexNumber(c.text), c.hex) << '"' << c.text << '"';
    }
}

// Reading skips leading blanks and stops at the first character that is not a hexadecimal digit,
// so "12g4" gives 0x12. Eight digits fill all 32 bits, which makes "FFFFFFFF" -1. Text without
// digits gives 0, the same as a real zero.
TEST(HexStringToInt, ReadsLikeScanfHex)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"1F", 0x1F}, {"0x1f", 0x1F},           {"ff zz", 0xFF},         {"  10", 0x10},   {"zz", 0},
        {"", 0},      {"7FFFFFFF", 0x7FFFFFFF}, {"80000000", INT32_MIN}, {"FFFFFFFF", -1}, {"12g4", 0x12},
    };
    for (const auto& c : cases) EXPECT_EQ(textutil::hexStringToInt(c.text), c.value) << '"' << c.text << '"';
}

// The three characters after the first count as hundreds, tens and ones, and a missing or
// non-digit one counts as 0. "P1x3" is 100 + 0 + 3 = 103, "P1" is 100, and "I0071" stops after
// 007, giving 7.
TEST(ParseNameIndex, ReadsThreeDigitsAfterThePrefix)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {{"P012", 12}, {"PA12", 12}, {"P1x3", 103}, {"B999", 999}, {"P000", 0},
                 {"P1", 100},  {"P", 0},     {"", 0},       {"I0071", 7}};
    for (const auto& c : cases) EXPECT_EQ(textutil::parseNameIndex(c.text), c.value) << '"' << c.text << '"';
}

TEST(GetErrorInfo, NamesTheSocketErrors)
{
    const struct {
        int err;
        const char* name;
    } cases[] = {{EINTR, "EINTR"},
                 {EIO, "EIO"},
                 {EBADF, "EBADF"},
                 {EAGAIN, "EAGAIN"},
                 {ENOMEM, "ENOMEM"},
                 {EFAULT, "EFAULT"},
                 {EINVAL, "EINVAL"},
                 {EPIPE, "EPIPE"},
                 {ENOTSOCK, "ENOTSOCK"},
                 {EOPNOTSUPP, "EOPNOTSUPP"},
                 {ECONNRESET, "ECONNRESET"},
                 {ENOBUFS, "ENOBUFS"},
                 {ENOTCONN, "ENOTCONN"},
                 {ETIMEDOUT, "ETIMEDOUT"},
                 {ENOENT, ""},
                 {0, ""}};
    for (const auto& c : cases) {
        // Set directly before the call, which takes no argument. Codes without an entry, such as
        // ENOENT and 0, give an empty name.
        errno = c.err;
        EXPECT_EQ(textutil::getErrorInfo(), c.name) << c.err;
        EXPECT_EQ(errno, c.err) << "errno must survive the lookup";
    }
}

TEST(SystemErrorText, GivesTheSystemsText)
{
    EXPECT_EQ(textutil::systemErrorText(ENOENT), "No such file or directory");
    // For an unknown number only some text is required, as its wording is left to the C library.
    EXPECT_FALSE(textutil::systemErrorText(123456).empty());
}
