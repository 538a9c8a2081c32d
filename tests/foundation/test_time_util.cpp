/*
 * Checks the time helpers against sources the tests control: a table-backed clock chip that
 * records which registers are read, and a virtual wall clock. Both are installed by pointer, so a
 * test that installs one puts nullptr back before the object dies. The build-date cases need no
 * clock and compare text for given date and time strings.
 */
#include "foundation/util/time_util.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/util/build_info.h"
#include "platform/os_clock.h"
#include "platform/rtc.h"

namespace {

class BiosTime : public ::testing::Test {
protected:
    void SetUp() override { sys::setRtc(&m_rtc); }
    // m_rtc is a member of the fixture, so the installed pointer has to go before the object does.
    void TearDown() override { sys::setRtc(nullptr); }

    // Arguments are BCD: 0x59 stands for 59, and the year holds two digits only. The remaining
    // registers are left alone.
    void setClock(uint8_t sec, uint8_t min, uint8_t hour, uint8_t day, uint8_t month, uint8_t year)
    {
        m_rtc.registers[0] = sec;
        m_rtc.registers[2] = min;
        m_rtc.registers[4] = hour;
        m_rtc.registers[7] = day;
        m_rtc.registers[8] = month;
        m_rtc.registers[9] = year;
    }

    sys::TableRtc m_rtc;
};

}  // namespace

TEST_F(BiosTime, DecodesTheBcdRegisters)
{
    // The year digits count from 2000 and tm_year from 1900, so 0x21 gives 121 and 0x99 gives 199.
    // tm_mon counts from 0, so month 0x03 gives 2.
    const struct {
        uint8_t sec, min, hour, day, month, year;
        int tmSec, tmMin, tmHour, tmDay, tmMon, tmYear;
    } cases[] = {
        {0x00, 0x15, 0x08, 0x05, 0x03, 0x21, 0, 15, 8, 5, 2, 121},
        {0x59, 0x59, 0x23, 0x31, 0x12, 0x99, 59, 59, 23, 31, 11, 199},
        {0x07, 0x00, 0x00, 0x01, 0x01, 0x00, 7, 0, 0, 1, 0, 100},
    };
    for (const auto& c : cases) {
        setClock(c.sec, c.min, c.hour, c.day, c.month, c.year);
        const struct tm t = readBiosTime();
        EXPECT_EQ(t.tm_sec, c.tmSec);
        EXPECT_EQ(t.tm_min, c.tmMin);
        EXPECT_EQ(t.tm_hour, c.tmHour);
        EXPECT_EQ(t.tm_mday, c.tmDay);
        EXPECT_EQ(t.tm_mon, c.tmMon);
        EXPECT_EQ(t.tm_year, c.tmYear);
        // The weekday and day of the year are not worked out from the date: 5 March 2021 was a
        // Friday, yet tm_wday is 0.
        EXPECT_EQ(t.tm_wday, 0);
        EXPECT_EQ(t.tm_yday, 0);
        EXPECT_EQ(t.tm_isdst, 0);
    }
}

TEST_F(BiosTime, ReadsOnlyTheSixClockRegistersInOrder)
{
    setClock(0x01, 0x02, 0x03, 0x04, 0x05, 0x06);
    readBiosTime();
    // The comparison pins the number of reads as well as their order, so a second read of a
    // register would fail here.
    const std::vector<uint8_t> expected = {0, 2, 4, 7, 8, 9};
    EXPECT_EQ(m_rtc.reads, expected);
}

TEST_F(BiosTime, WithoutPortAccessOnlyTheYearIsSet)
{
    // The registers hold a full valid time, so a value that slipped through without port access
    // would show up as nonzero.
    setClock(0x30, 0x30, 0x12, 0x15, 0x06, 0x22);
    m_rtc.portAccess = false;
    const struct tm t = readBiosTime();
    EXPECT_EQ(t.tm_year, 100);
    const int others[] = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_mon, t.tm_wday, t.tm_yday, t.tm_isdst};
    for (int v : others) EXPECT_EQ(v, 0);
    EXPECT_EQ(t.tm_gmtoff, 0);
    EXPECT_EQ(t.tm_zone, nullptr);
    EXPECT_TRUE(m_rtc.reads.empty());
    biosTimeToLog();  // logs the year 2000, month 01, day 00
}

TEST(BiosTimeOnThisMachine, FallsBackOrReadsAPlausibleClock)
{
    // The real port clock: refused here (no port IO) or a real reading; never a crash.
    const struct tm t = readBiosTime();
    // A working clock has no day 0, so this value tells the fallback from a real reading.
    if (t.tm_mday == 0) {
        EXPECT_EQ(t.tm_year, 100);
        EXPECT_EQ(t.tm_sec + t.tm_min + t.tm_hour + t.tm_mon, 0);
    } else {
        EXPECT_GE(t.tm_year, 100);
        EXPECT_LT(t.tm_year, 200);
        EXPECT_LT(t.tm_sec, 60);
        EXPECT_LT(t.tm_min, 60);
        EXPECT_LT(t.tm_hour, 24);
        EXPECT_LT(t.tm_mon, 12);
    }
}

TEST(FormatCurrentTime, FormatsTheWallClockInUtc)
{
    os::VirtualClock clock;
    os::installClock(&clock);
    // The expected text comes from this separate reading, so both readings must fall in the same
    // second.
    const time_t now = static_cast<time_t>(os::wallTime().sec);
    const std::string text = formatCurrentTime("%Y.%m.%d %H:%M:%S");
    os::installClock(nullptr);

    struct tm t;
    ::gmtime_r(&now, &t);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y.%m.%d %H:%M:%S", &t);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.size(), 19u);
}

TEST(FormatCurrentTime, TooLongOrEmptyResultIsEmpty)
{
    // The expansion has 38 characters, while the 19 of the plain time stamp fit in the test above.
    EXPECT_EQ(formatCurrentTime("%Y.%m.%d %H:%M:%S and then some more"), "");
    EXPECT_EQ(formatCurrentTime(""), "");
    EXPECT_EQ(formatCurrentTime("%Y").size(), 4u);
}

TEST(BuildDateTimeText, FourteenDigitsFromCompilerDateAndTime)
{
    // Single digits are padded, so "7:5:9" becomes 070509. Missing parts add nothing: "Mar" with
    // "10" leaves month 03 and hour 10, hence "0310".
    const struct {
        const char* date;
        const char* time;
        const char* text;
    } cases[] = {
        {"Mar  3 2021", "10:20:01", "20210303102001"},
        {"Dec 24 2020", "23:59:59", "20201224235959"},
        {"Jan  1 2000", "00:00:00", "20000101000000"},
        {"Sep 30 2024", "7:5:9", "20240930070509"},
        {"Foo 12 2020", "01:02:03", "202012010203"},  // an unknown month writes nothing
        {"", "", ""},
        {"Mar", "10", "0310"},
        {"   ", ":::", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(buildDateTimeText(c.date, c.time), c.text) << c.date << " " << c.time;
}

TEST(BuildDateTimeText, ThisBuild)
{
    const std::string text = buildDateTimeText();
    EXPECT_EQ(text, buildDateTimeText(build_info::kBuildDate, build_info::kBuildTime));
    ASSERT_EQ(text.size(), 14u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos);
}
