/*
 * Checks how reals are printed and compares whole documents with jsoncpp's own writers. Documents
 * without reals are parsed, written by the code under test and by StyledWriter or FastWriter, and
 * must match byte for byte. Reals follow a different format, so they have tables and expected
 * texts of their own.
 */
#include "foundation/config/json_writer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <limits>

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader reader;
    // The last argument keeps comments in the parsed value, which the styled comparison needs for
    // its documents with comments.
    EXPECT_TRUE(reader.parse(text, v, true)) << text;
    return v;
}

}  // namespace

// The rows fit one rule: round to 12 decimals, drop trailing zeros, then add one zero if there is
// room. So 2.5 becomes "2.50", 1e-12 fills all the places and gets no extra zero, and 1e-13 rounds
// to "0.0".
TEST(JsonReal, FormatTable)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1000.0, "1000.0"},
        {0.01, "0.010"},
        {2.5, "2.50"},
        {0.0, "0.0"},
        {-1.0, "-1.0"},
        {-0.25, "-0.250"},
        {123.456, "123.4560"},
        {1e-11, "0.000000000010"},
        {1e-12, "0.000000000001"},
        {1e-13, "0.0"},
        {0.123456789012, "0.123456789012"},  // no room for the trailing zero
        {3.14159265358979, "3.141592653590"},
        {1e20, "100000000000000000000.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatJsonReal(c.value), c.text) << c.value;
}

// JSON has no notation for these values, so they are written as tokens a parser can still take.
TEST(JsonReal, NonFiniteStaysParseable)
{
    EXPECT_EQ(formatJsonReal(std::nan("")), "null");
    EXPECT_EQ(formatJsonReal(std::numeric_limits<double>::infinity()), "1e+9999");
    EXPECT_EQ(formatJsonReal(-std::numeric_limits<double>::infinity()), "-1e+9999");
}

TEST(JsonReal, ReadsBackAsRealWithinPrinting)
{
    const double values[] = {0.1, 1.0 / 3.0, -179.999999999, 6.02e7, 1e-6, 2000.0};
    for (double d : values) {
        Json::Value v = parse("[" + formatJsonReal(d) + "]");
        ASSERT_TRUE(v[0].isDouble()) << d;
        // Half a unit in the twelfth decimal is 5e-13. The factor widens this for larger values,
        // to about 9e-11 near 180.
        EXPECT_NEAR(v[0].asDouble(), d, 5e-13 * std::max(1.0, std::fabs(d)));
    }
}

// Without reals our layout must be jsoncpp's StyledWriter byte for byte.
TEST(StyledJson, MatchesJsoncppLayoutWithoutReals)
{
    const char* docs[] = {
        R"({"b":1,"a":[1,2,3],"c":{"x":"y","e":{}},"d":[],"z":null,"t":true})",
        R"({"list":[{"a":1},{"b":[1,[2,3]]}],"long":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26]})",
        R"(["aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"])",
        R"({"text":"机器人\"1\"\n\ttab","neg":-5,"big":18446744073709551615})",
        "{\n// leading comment\n\"a\" : 1, // same line\n\"b\" : [1, 2] /* after */\n}",
        "[1, // one\n 2]",
        "42",
        R"("just a string")",
        "{}",
    };
    Json::StyledWriter reference;
    for (const char* doc : docs) {
        Json::Value v = parse(doc);
        EXPECT_EQ(writeStyledJson(v), reference.write(v)) << doc;
    }
}

TEST(StyledJson, RealsUseTheControllerFormat)
{
    Json::Value v;
    v["version"] = "1.0.0";
    v["speed"] = 2.5;
    v["count"] = 3;
    v["list"].append(0.01);
    v["list"].append(1000.0);
    // Members come out in the order of their names, not as they were added, and the integer 3 gets
    // no decimals.
    EXPECT_EQ(writeStyledJson(v),
              "{\n   \"count\" : 3,\n   \"list\" : [ 0.010, 1000.0 ],\n   \"speed\" : 2.50,\n"
              "   \"version\" : \"1.0.0\"\n}\n");
}

TEST(FastJson, MatchesJsoncppLayoutWithoutReals)
{
    const char* docs[] = {
        R"({"b":1,"a":[1,2,3],"c":{"x":"y","e":{}},"d":[],"z":null,"t":false})",
        R"([[],[{}],"s"])",
        // Names that must be quoted with escapes, in the members' order.
        R"({"z\"q":1,"中文":{"b":2,"a":3},"k\u0001":[{"y":1,"x":2}]})",
        "7",
    };
    Json::FastWriter reference;
    for (const char* doc : docs) {
        Json::Value v = parse(doc);
        EXPECT_EQ(writeFastJson(v), reference.write(v)) << doc;
    }
    Json::Value r;
    r["x"] = 0.5;
    // The compact form uses the same format for reals and ends with a newline.
    EXPECT_EQ(writeFastJson(r), "{\"x\":0.50}\n");
}
