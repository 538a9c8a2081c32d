/*
 * Turns three time sources into fields or text: the CMOS clock registers, the system clock in UTC,
 * and the date and time stamped into the build. The log line comes from a single register reading,
 * while the build text is assembled from the split date and time. No state is kept between calls.
 */
#include "foundation/util/time_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/util/build_info.h"
#include "foundation/util/text_util.h"
#include "platform/os_clock.h"
#include "platform/rtc.h"

namespace {
// Each half of the byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int bcdToInt(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }
}  // namespace

struct tm readBiosTime()
{
    struct tm t;
    std::memset(&t, 0, sizeof t);
    sys::Rtc& rtc = sys::rtc();
    if (!rtc.access()) {
        // 100 stands for the year 2000; with the other fields zero, the log line then shows
        // 2000-01-00 00:00:00.
        t.tm_year = 100;
        return t;
    }
    t.tm_sec = bcdToInt(rtc.readRegister(0));
    t.tm_min = bcdToInt(rtc.readRegister(2));
    t.tm_hour = bcdToInt(rtc.readRegister(4));
    t.tm_mday = bcdToInt(rtc.readRegister(7));
    t.tm_mon = bcdToInt(rtc.readRegister(8)) - 1;
    // Register value 0x21 gives 21 + 100 = 121, which is 2021 in struct tm.
    t.tm_year = bcdToInt(rtc.readRegister(9)) + 100;
    return t;
}

void biosTimeToLog()
{
    const struct tm t = readBiosTime();
    log_i("startup", "BIOS TIME : %4d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
          t.tm_min, t.tm_sec);
}

std::string formatCurrentTime(const std::string& format)
{
    const time_t now = static_cast<time_t>(os::wallTime().sec);
    struct tm t;
    ::gmtime_r(&now, &t);
    char buf[32];
    // strftime returns 0 and leaves the buffer undefined when the text does not fit, so the string
    // takes its length from n, not from a terminator.
    const std::size_t n = std::strftime(buf, sizeof buf, format.c_str(), &t);
    return std::string(buf, n);
}

std::string buildDateTimeText() { return buildDateTimeText(build_info::kBuildDate, build_info::kBuildTime); }

std::string buildDateTimeText(const std::string& date, const std::string& time)
{
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    auto twoDigits = [](const std::string& piece) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d", std::atoi(piece.c_str()));
        return std::string(buf);
    };
    std::string text;
    std::vector<std::string> pieces;
    // Dropped empty pieces make the double blank in "Mar  3 2021" harmless; year, month and day
    // are then joined as 20210303.
    textutil::splitString(date, pieces, " ");
    if (pieces.size() > 2) text += pieces[2];
    if (!pieces.empty()) {
        for (int m = 0; m < 12; ++m)
            if (pieces[0] == kMonths[m]) text += twoDigits(std::to_string(m + 1));
    }
    if (pieces.size() > 1) text += twoDigits(pieces[1]);

    std::string clock = time;
    for (char& c : clock)
        if (c == ':') c = ' ';
    textutil::splitString(clock, pieces, " ");
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) text += twoDigits(pieces[i]);
    return text;
}
