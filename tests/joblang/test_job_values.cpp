// Job variables, position records and the number texts of job files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "joblang/job_scanner.h"
#include "joblang/job_text.h"
#include "joblang/robot_pos.h"
#include "joblang/var_value.h"

namespace {

TEST(VarName, ParsesOnlyTheThreeDigitForms)
{
    struct Case {
        const char* text;
        bool ok;
        bool global;
        int kind;
        int number;
        const char* written;
    };
    const Case cases[] = {
        {"B001", true, false, 1, 1, "B001"},    {"A001", true, false, 1, 1, "B001"},
        {"I010", true, false, 2, 10, "I010"},   {"D999", true, false, 3, 999, "D999"},
        {"GD999", true, true, 3, 999, "GD999"}, {"GI010", true, true, 2, 10, "GI010"},
        {"GA005", true, true, 1, 5, "GB005"},   {"B000", false, false, 0, 0, nullptr},
        {"I1000", false, false, 0, 0, nullptr}, {"GX001", false, false, 0, 0, nullptr},
        {"g001", false, false, 0, 0, nullptr},  {"B01", false, false, 0, 0, nullptr},
        {"BB001", false, false, 0, 0, nullptr}, {"B0a1", false, false, 0, 0, nullptr},
        {"XI001", false, false, 0, 0, nullptr}, {"", false, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        VarName name(c.text);
        EXPECT_EQ(name.isValid(), c.ok) << c.text;
        EXPECT_EQ(name.kind, c.kind) << c.text;
        EXPECT_EQ(name.number, c.number) << c.text;
        if (c.ok) {
            EXPECT_EQ(name.global, c.global) << c.text;
            EXPECT_EQ(name.toString(), c.written) << c.text;
        }
    }
}

TEST(VarName, OrdersLocalBeforeGlobalThenKindThenNumber)
{
    std::vector<VarName> names;
    for (const char* t : {"GB001", "I002", "B999", "D001", "I001"}) names.emplace_back(t);
    std::sort(names.begin(), names.end());
    std::vector<std::string> texts;
    for (const auto& n : names) texts.push_back(n.toString());
    EXPECT_EQ(texts, (std::vector<std::string>{"B999", "I001", "I002", "D001", "GB001"}));
    EXPECT_TRUE(VarName("A001").equals(VarName("B001")));
    EXPECT_TRUE(VarName("GI001").notEquals(VarName("I001")));
}

TEST(VarValue, AssignmentsConvertIntoTheOwnKind)
{
    VarValue i(VarValue::INT), b(VarValue::BOOL), d;
    EXPECT_EQ(d.kind, VarValue::DOUBLE);
    EXPECT_EQ(d.toDouble(), 0.0);
    EXPECT_EQ(i.assignDouble(2.9).toInt(), 2);
    EXPECT_EQ(i.assignDouble(-2.9).toInt(), -2);
    EXPECT_TRUE(b.assignDouble(0.5).toBool());
    EXPECT_EQ(b.toInt(), 1);
    EXPECT_TRUE(b.assignDouble(std::nan("")).toBool());
    EXPECT_FALSE(b.assignDouble(0.0).toBool());
    d.assign(i);
    EXPECT_EQ(d.toDouble(), -2.0);
    VarValue unset(0);
    unset.assignDouble(5);
    EXPECT_EQ(unset.toDouble(), 0.0);
    EXPECT_FALSE(unset.toBool());
    // Out of range and NaN stay defined.
    EXPECT_EQ(i.assignDouble(1e20).toInt(), std::numeric_limits<int>::max());
    EXPECT_EQ(i.assignDouble(std::nan("")).toInt(), 0);
    VarValue nan;
    nan.assignDouble(std::nan(""));
    EXPECT_TRUE(nan.toBool());
}

TEST(VarValue, OnlyEqualityHasATolerance)
{
    VarValue three(VarValue::INT);
    three.assignDouble(3);
    EXPECT_TRUE(three.isEqual(3.000000005));
    EXPECT_TRUE(three.isLess(3.000000005));
    EXPECT_FALSE(three.isEqual(3.00000002));
    EXPECT_TRUE(three.isLess(3.00000002));
    EXPECT_TRUE(three.isEqual(3.0));
    EXPECT_TRUE(three.isLessEqual(3.0));
    EXPECT_TRUE(three.isGreaterEqual(3.0));
    EXPECT_FALSE(three.isGreater(3.0));
    VarValue yes(VarValue::BOOL);
    yes.assignDouble(1);
    EXPECT_TRUE(yes.isEqual(1.0));
    EXPECT_TRUE(yes.isEqual(three.assignDouble(1)));
    double nan = std::nan("");
    EXPECT_FALSE(three.isEqual(nan));
    EXPECT_TRUE(three.isNotEqual(nan));
    EXPECT_TRUE(three.isLessEqual(nan));
    EXPECT_TRUE(three.isGreaterEqual(nan));
    VarValue unset(0);
    EXPECT_FALSE(unset.isEqual(0.0));
    EXPECT_TRUE(unset.isNotEqual(0.0));
    EXPECT_FALSE(unset.isLess(1.0));
    EXPECT_TRUE(unset.isLessEqual(-1.0));
}

TEST(VarValue, ArithmeticStoresInTheOwnKind)
{
    VarValue i(VarValue::INT), b(VarValue::BOOL), d;
    i.assignDouble(7);
    EXPECT_EQ(i.divide(2).toInt(), 3);
    EXPECT_EQ(i.multiply(2.5).toInt(), 7);
    EXPECT_EQ(i.modulo(4).toInt(), 3);
    EXPECT_EQ(i.modulo(0).toInt(), 3);  // a zero divisor changes nothing
    i.assignDouble(std::numeric_limits<int>::min());
    EXPECT_EQ(i.modulo(-1).toInt(), 0);
    d.assignDouble(7.9);
    EXPECT_EQ(d.modulo(4).toDouble(), 3.0);
    b.assignDouble(1);
    EXPECT_TRUE(b.modulo(2).toBool());
    EXPECT_FALSE(b.subtract(1).toBool());
    EXPECT_EQ(b.logicalOr(2.0), 1);
    EXPECT_EQ(b.logicalAnd(2.0), 0);
    EXPECT_EQ(b.logicalNot(), 1);
    i.assignDouble(1);
    EXPECT_EQ(i.divide(0).toInt(), std::numeric_limits<int>::max());
}

TEST(VarValue, ClearLocalVarsKeepsKinds)
{
    static VarValueBlock block;
    for (int k = 0; k < kVarKinds; k++) {
        for (auto& v : block[k]) v.setKind(k + 1);
    }
    block[1][4].assignDouble(5);
    block[0][0].assignDouble(1);
    block[2][998].assignDouble(2.5);
    joblang::clearLocalVars(block);
    EXPECT_EQ(block[1][4].kind, VarValue::INT);
    EXPECT_EQ(block[1][4].toInt(), 0);
    EXPECT_FALSE(block[0][0].toBool());
    EXPECT_EQ(block[2][998].toDouble(), 0.0);
    EXPECT_EQ(block[2][998].kind, VarValue::DOUBLE);
}

TEST(RobotPos, TextFormOfTheLetters)
{
    RobotPos p;
    EXPECT_EQ(p.ctype, 'P');
    p.key = (uint32_t('P') << 16) | 3;
    double values[14] = {1, 0, 0, 1, 0, 0, 0, 400, 0, 600, 180, 0, 90, 0};
    std::copy(values, values + 14, p.data);
    p.data[15] = 7;  // P lines carry 14 values only
    EXPECT_EQ(p.toString(), "P003 = 1,0,0,1,0,0,0,400,0,600,180,0,90,0");

    RobotPos e;
    e.ctype = 'E';
    e.key = (uint32_t('E') << 16) | 12;
    e.data[20] = 1.5;
    EXPECT_EQ(e.toString(), "E012 = 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1.5");

    RobotPos x;
    x.ctype = 'X';
    x.key = 65536 + 5;
    EXPECT_EQ(x.toString(), "X005 = ");
    RobotPos big;
    big.key = 1234;
    EXPECT_EQ(big.toString().substr(0, 8), "P1234 = ");
}

TEST(RobotPos, TinyValuesBecomeZeroInTheRecord)
{
    RobotPos p;
    p.data[7] = 0.00009;
    p.data[8] = -0.0001;
    p.data[9] = 123.4567;
    p.data[10] = 1234567.0;
    EXPECT_EQ(p.toString(), "P000 = 0,0,0,0,0,0,0,0,-0.0001,123.457,1234567,0,0,0");
    EXPECT_EQ(p.data[7], 0.0);
}

TEST(RobotPos, JsonRestoresEveryValue)
{
    RobotPos p;
    p.key = (uint32_t('E') << 16) | 42;
    p.ctype = 'E';
    p.valueCount = 9;
    for (int i = 0; i < kRobotPosValues; i++) p.data[i] = i * 1.25 - 3.1e-7;
    Json::Value json = p.toJson();
    EXPECT_EQ(json["ctype"].asInt(), 69);
    EXPECT_EQ(json["key"].asUInt(), p.key);
    EXPECT_EQ(json["data"].size(), 21u);
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(Json::FastWriter().write(json), parsed));
    RobotPos q;
    ASSERT_TRUE(q.fromJson(parsed));
    EXPECT_EQ(q.key, p.key);
    EXPECT_EQ(q.ctype, 'E');
    EXPECT_EQ(q.valueCount, 0);
    for (int i = 0; i < kRobotPosValues; i++) EXPECT_EQ(q.data[i], p.data[i]);
}

TEST(RobotPos, JsonOfAnotherShapeNeverThrows)
{
    const char* const texts[] = {
        "[]",
        "5",
        "{\"data\": 3}",
        "{\"data\": [\"x\", null, true, {}]}",
        "{\"key\": -5, \"ctype\": \"P\"}",
        "{\"key\": 1e30, \"ctype\": 1e30}",
    };
    for (const char* t : texts) {
        Json::Value json;
        ASSERT_TRUE(Json::Reader().parse(t, json)) << t;
        RobotPos p;
        bool ok = p.fromJson(json);
        if (ok) {
            for (double v : p.data) EXPECT_TRUE(std::isfinite(v)) << t;
        }
    }
    Json::Value inf;
    inf["data"].append(std::numeric_limits<double>::infinity());
    RobotPos p;
    p.data[0] = 4;
    EXPECT_FALSE(p.fromJson(inf));
    EXPECT_EQ(p.data[0], 4);  // unchanged
}

// A record of another shape is refused whole and leaves the record as it was: no text, bool,
// null or missing value is read as 0. From outside, a value beyond 10000 is refused too.
TEST(RobotPos, AValueOfAnotherKindOrAShortRecordIsRefusedNotReadAsZero)
{
    const std::string z13 = "0,0,0,0,0,0,0,0,0,0,0,0,0";
    const struct {
        std::string json;
        bool read;  // fromJson takes it
        bool outside;  // jsonRefusal lets it pass
    } cases[] = {
        {R"({"key":5242881,"ctype":80,"data":[1,)" + z13 + "]}", true, true},
        {R"({"key":4521985,"ctype":69,"data":[1,)" + z13 + ",0,0,0,0,0,0,0]}", true, true},
        {R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,10000,-10000,0,0,0,0,0]})", true, true},
        {R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,10000.5,0,0,0,0,0,0]})", true, false},
        {R"({"key":5242881,"ctype":80,"data":["x",)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":80,"data":[null,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":80,"data":[true,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":80,"data":[)" + z13 + "]}", false, false},
        {R"({"key":4521985,"ctype":69,"data":[1,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":80,"data":[)" + z13 + "," + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":80,"data":null})", false, false},
        {R"({"key":5242881,"ctype":80})", false, false},
        {"{}", false, false},
        {R"({"key":"1","ctype":80,"data":[1,)" + z13 + "]}", false, false},
        {R"({"key":-1,"ctype":80,"data":[1,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":"P","data":[1,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"ctype":81,"data":[1,)" + z13 + "]}", false, false},
        {R"({"key":5242881,"data":[1,)" + z13 + "]}", false, false},
    };
    for (const auto& c : cases) {
        Json::Value json;
        ASSERT_TRUE(Json::Reader().parse(c.json, json)) << c.json;
        RobotPos p;
        p.data[7] = 20;
        EXPECT_EQ(p.fromJson(json), c.read) << c.json;
        if (!c.read) {
            EXPECT_EQ(p.data[7], 20.0) << c.json;
        }
        EXPECT_EQ(RobotPos::jsonRefusal(json) == nullptr, c.outside) << c.json;
    }
}

TEST(JobNumber, GeneralFormAndPlainFormsForExponents)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "1.5"},
        {123.4567, "123.457"},
        {90, "90"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {-0.0001, "-0.0001"},
        {0.00001, "0.00001"},
        {1.5e-5, "0.000015"},
        // Beyond the general form's plain range: every digit that reads back as the value.
        {-1.23456789e-7, "-0.000000123456789"},
        {999999, "999999"},
        {1e6, "1000000"},
        {1234567, "1234567"},
        {999999.5, "999999.5"},
        {1234567.25, "1234567.25"},
        {-2.5e9, "-2500000000.0"},
        {2147483647, "2147483647"},
        {-2147483648.0, "-2147483648"},
        {-2147483649.0, "-2147483649.0"},
        {2147483648.0, "2147483648.0"},
        {2147490000, "2147490000.0"},
        {0, "0"},
        {-0.0, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joblang::formatJobNumber(c.value), c.text) << c.value;
    }
    EXPECT_EQ(joblang::formatJobNumber(1e300), "1" + std::string(300, '0') + ".0");
    EXPECT_EQ(joblang::formatJobNumber(std::numeric_limits<double>::infinity()), "inf");
}

// Whatever value the writer meets, its text scans back as one number with the same text.
TEST(JobNumber, EveryWrittenValueScansBackToTheSameText)
{
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-320, 308);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  5e-324,
                                  -5e-324,
                                  2.2250738585072014e-308,
                                  1.7976931348623157e308,
                                  -1.7976931348623157e308,
                                  2147483647.0,
                                  2147483648.0,
                                  -2147483648.0,
                                  -2147483649.0,
                                  0.00009999995,
                                  999999.4999,
                                  9.9999996e-6};
    for (int i = 0; i < 20000; i++) values.push_back(mantissa(rng) * std::pow(10.0, exponent(rng)));
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        std::string text = joblang::formatJobNumber(v);
        JobScanner s(text.data(), text.size());
        JobTokenValue t = s.next();
        ASSERT_TRUE(t.kind == TOK_INTEGER || t.kind == TOK_REAL) << text;
        ASSERT_EQ(t.text.size(), text.size()) << text;
        ASSERT_EQ(s.next().kind, TOK_EOF) << text;
        double back = t.kind == TOK_INTEGER ? t.ival : t.dval;
        ASSERT_EQ(joblang::formatJobNumber(back), text) << v;
        if (std::fabs(v) > 1e-300) {
            ASSERT_NEAR(back / v, 1.0, 1e-5) << text;
        }
    }
}

TEST(JobText, PositionKeysAndJobNames)
{
    EXPECT_EQ(joblang::positionKeyText(joblang::makePositionKey('P', 1)), "P001");
    EXPECT_EQ(joblang::positionKeyText(joblang::makePositionKey('E', 12)), "E012");
    EXPECT_EQ(joblang::positionKeyText(joblang::makePositionKey('P', 1000)), "P1000");
    EXPECT_EQ(joblang::positionKeyText(joblang::makePositionKey('P', 65535)), "P65535");
    EXPECT_NE(joblang::makePositionKey('P', 1000), joblang::makePositionKey('P', 0));
    EXPECT_TRUE(joblang::isSafeJobName("weld_part"));
    EXPECT_TRUE(joblang::isSafeJobName("焊接.v2"));
    for (const char* bad : {"", "a/b", "/etc", "..", "a..b", "x\ny", "tab\t", "del\x7f"}) {
        EXPECT_FALSE(joblang::isSafeJobName(bad)) << bad;
    }
    EXPECT_EQ(joblang::truncToInt(-2.9), -2);
    EXPECT_EQ(joblang::truncToInt(std::nan("")), 0);
    EXPECT_EQ(joblang::truncToInt(-1e300), std::numeric_limits<int>::min());
}

}  // namespace
