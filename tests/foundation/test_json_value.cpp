/*
 * Checks that the JSON readers for numbers and flags give an answer for awkward values and do not
 * throw. One table sends each text through the parser and then through the readers: jsonToInt and
 * jsonToInt64 return whether they succeeded, while jsonInt64 and jsonIntIn return a fallback
 * chosen by the caller. A second test covers bounds given by the caller and the rules for flags.
 */
#include "foundation/config/json_value.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdint>
#include <string>

namespace {

// Parses the text as the only item of an array, so "2.5" is read as "[2.5]" and item 0 is
// returned.
Json::Value parsed(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse("[" + text + "]", v)) << text;
    return v[0];
}

struct NumberCase {
    const char* text;
    // Where this is false, the number beside it is not used.
    bool isInt;  // within 32 bits
    int asInt;
    bool isInt64;
    int64_t asInt64;
};

// What the parser makes of numbers at and beyond each width: every reader answers, none throws.
TEST(RangeCheckedReaders, NumbersBeyondTheirWidthAreRefusedNeverThrown)
{
    const NumberCase cases[] = {
        {"0", true, 0, true, 0},
        {"-1", true, -1, true, -1},
        {"2147483647", true, 2147483647, true, 2147483647},
        {"-2147483648", true, INT32_MIN, true, INT32_MIN},
        {"2147483648", false, 0, true, 2147483648LL},
        {"-2147483649", false, 0, true, -2147483649LL},
        {"1099511627776", false, 0, true, 1099511627776LL},
        {"9223372036854775807", false, 0, true, INT64_MAX},
        {"-9223372036854775808", false, 0, true, INT64_MIN},
        {"9223372036854775808", false, 0, false, 0},
        {"18446744073709551615", false, 0, false, 0},
        {"18446744073709551616", false, 0, false, 0},
        // Read as a real, which rounds to -2^63 exactly.
        {"-9223372036854775809", false, 0, true, INT64_MIN},
        {"1e300", false, 0, false, 0},
        {"3.0", true, 3, true, 3},
        {"2.5", false, 0, false, 0},
        {"true", false, 0, false, 0},
        {"\"7\"", false, 0, false, 0},
        {"null", false, 0, false, 0},
        {"[1]", false, 0, false, 0},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        const Json::Value v = parsed(c.text);
        // 42 is no expected value, so finding it afterwards proves that a refused read left the
        // variable alone.
        int i = 42;
        EXPECT_EQ(jsonToInt(v, i), c.isInt);
        EXPECT_EQ(i, c.isInt ? c.asInt : 42);
        int64_t l = 42;
        EXPECT_EQ(jsonToInt64(v, l), c.isInt64);
        EXPECT_EQ(l, c.isInt64 ? c.asInt64 : 42);
        EXPECT_EQ(jsonInt64(v, -7), c.isInt64 ? c.asInt64 : -7);
        EXPECT_EQ(jsonIntIn(v, INT32_MIN, INT32_MAX, -7), c.isInt ? c.asInt : -7);
        // The lenient readers give their fallback for what they cannot read.
        EXPECT_NO_THROW((void)jsonInt(v, -7));
        EXPECT_NO_THROW((void)jsonBool(v, true));
        EXPECT_NO_THROW((void)jsonDouble(v, 0.0));
    }
}

TEST(RangeCheckedReaders, BoundsAndFlags)
{
    int n = 0;
    // Both bounds can be given, and the upper one is inclusive: 100 passes and 101 does not.
    EXPECT_TRUE(jsonToInt(parsed("100"), n, 1, 100));
    EXPECT_FALSE(jsonToInt(parsed("101"), n, 1, 100));
    EXPECT_FALSE(jsonToInt(parsed("0"), n, 1, 100));
    EXPECT_EQ(jsonIntIn(parsed("65536"), 0, 65535, -1), -1);

    bool b = false;
    EXPECT_TRUE(jsonToBool(parsed("true"), b) && b);
    EXPECT_TRUE(jsonToBool(parsed("0"), b) && !b);
    // Any non-zero number that fits 32 bits reads as true; 2147483648 is one too many and is
    // refused.
    EXPECT_TRUE(jsonToBool(parsed("2"), b) && b);
    EXPECT_FALSE(jsonToBool(parsed("2147483648"), b));
    EXPECT_FALSE(jsonToBool(parsed("9223372036854775808"), b));
    EXPECT_FALSE(jsonToBool(parsed("\"true\""), b));
    // A flag out of range reads as its default, as a missing one does.
    EXPECT_TRUE(jsonBool(parsed("9223372036854775808"), true));
    EXPECT_FALSE(jsonBool(parsed("9223372036854775808"), false));
    EXPECT_TRUE(jsonBool(parsed("null"), true));
}

}  // namespace
