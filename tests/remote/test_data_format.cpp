// The production-data template language: which tokens name which placeholder, what is
// invalid, and how a parsed template renders.
#include <gtest/gtest.h>

#include <ctime>

#include "remote/data_format.h"
#include "remote/production_data.h"

namespace {

struct TokenCase {
    const char* token;
    int id;  // 0: no match
    int param;
};

// The digits after a name have a fixed width. One digit follows $RPM_J, so $RPM_J12% is no match,
// and three follow $GI, so $GI1% and $GI0001% fail while $GI012% gives parameter 12. Letter case
// counts too, as $M% and $m% are different placeholders.
TEST(DataFormat, TokensMatchTheirRowByNameAndLength)
{
    const TokenCase cases[] = {
        {"$IP%", 1, 0},      {"$MAC%", 2, 0},     {"$M%", 7, 0},        {"$S%", 8, 0},           {"$StatusCode%", 9, 0},
        {"$S1%", 0, 0},      {"$RPM_J3%", 11, 3}, {"$RPM_J0%", 11, 0},  {"$RPM_J12%", 0, 0},     {"$GI001%", 14, 1},
        {"$GI012%", 14, 12}, {"$GI1%", 0, 0},     {"$GI0001%", 0, 0},   {"$GIx01%", 0, 0},       {"$GA005%", 16, 5},
        {"$$%", 17, 0},      {"$X%", 0, 0},       {"$Load_J6%", 13, 6}, {"$Torsion_J2%", 12, 2}, {"$ErrorCode%", 10, 0},
    };
    for (const TokenCase& c : cases) {
        FormatItem item;
        const bool found = matchDataPlaceholder(c.token, item);
        EXPECT_EQ(found, c.id != 0) << c.token;
        // The item is compared only after a match, because the table gives no expected contents
        // for a refused token.
        if (!found) continue;
        EXPECT_EQ(item.id, c.id) << c.token;
        EXPECT_EQ(item.param, c.param) << c.token;
        // Row 17 is the escape for a dollar sign. It stands for fixed text, so there is no value
        // to ask for.
        EXPECT_EQ(item.hasValue, c.id != 17) << c.token;
    }
}

TEST(DataFormat, InvalidTextsAreRefused)
{
    // A dollar sign must open a known placeholder and be closed by a percent sign. "$Y" and "$IP"
    // lack the closing sign and "a$X%b" names nothing, while the lone percent sign in "100%" is
    // plain text.
    for (const char* text : {"", "a$X%b", "$Y", "x$GI1%", "$IP", "ok$S1%"}) EXPECT_FALSE(checkDataFormat(text)) << text;
    for (const char* text : {"100%", "$m%$d%-$H%$M%", "MAC:$MAC%,IP:$IP%", "a$$%b", "plain"})
        EXPECT_TRUE(checkDataFormat(text)) << text;
}

// Renders each placeholder as [name:param] so the pieces' order shows.
class Echo : public PlaceholderValues {
public:
    std::string placeholderValue(const FormatItem& item) override
    {
        return "[" + item.text + ":" + std::to_string(item.param) + "]";
    }
};

std::string render(const std::string& text)
{
    std::vector<FormatItem> items;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // and rendering goes on with whatever items there are.
    EXPECT_TRUE(parserDataFormat(text, items)) << text;
    Echo echo;
    std::string out;
    makeDataString(echo, items, out);
    return out;
}

TEST(DataFormat, LiteralTextStaysBetweenTheValues)
{
    // The escape must not reach Echo, otherwise the dollar sign would come out in brackets.
    EXPECT_EQ(render("a$$%b"), "a$b");
    EXPECT_EQ(render("100%"), "100%");
    EXPECT_EQ(render("$H%:$M%"), "[$H:0]:[$M:0]");
    EXPECT_EQ(render("J$RPM_J2%;$GD010%."), "J[$RPM_J:2];[$GD:10].");
    std::vector<FormatItem> items;
    ASSERT_TRUE(parserDataFormat("100%", items));
    ASSERT_EQ(items.size(), 1u);
    // Id 0 marks a piece of literal text among the parsed items.
    EXPECT_EQ(items[0].id, 0);
}

TEST(DataFormat, TimesAreUtc)
{
    // 15:07:09 UTC on 3 March 2026.
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 mean March 2026.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 3;
    t.tm_hour = 15;
    t.tm_min = 7;
    t.tm_sec = 9;
    // timegm reads the fields as UTC. mktime would apply the machine's time zone and make the
    // expected text depend on where the test runs.
    const std::time_t when = timegm(&t);
    std::string name;
    // The time placeholders are passed here without their closing percent sign, unlike the tokens
    // given to matchDataPlaceholder.
    for (const char* p : {"$m", "$d"}) name += timePlaceholderText(p, when);
    name += "-";
    for (const char* p : {"$H", "$M"}) name += timePlaceholderText(p, when);
    EXPECT_EQ(name, "0303-1507");
    EXPECT_EQ(timePlaceholderText("$Y", when), "2026");
    EXPECT_EQ(timePlaceholderText("$S", when), "09");
}

TEST(DataFormat, ValuesOutOfRangeRenderTheirMarks)
{
    // No robot exists here: every axis number is beyond its axis count.
    struct Case {
        const char* token;
        const char* text;
    } cases[] = {{"$RPM_J0%", "NAN"},
                 {"$RPM_J7%", "NAN"},
                 {"$Load_J1%", "NAN"},
                 {"$GI000%", "Undefined"},
                 {"$GD000%", "Undefined"}};
    for (const Case& c : cases) {
        FormatItem item;
        ASSERT_TRUE(matchDataPlaceholder(c.token, item)) << c.token;
        EXPECT_EQ(productionDataValue(1, item), c.text) << c.token;
    }
    // The address depends on the machine, so only its form can be checked: empty, or twelve
    // lower-case hex digits without separators.
    FormatItem mac;
    ASSERT_TRUE(matchDataPlaceholder("$MAC%", mac));
    const std::string text = productionDataValue(1, mac);
    EXPECT_TRUE(text.empty() || text.size() == 12) << text;
    for (char c : text) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
}

}  // namespace
