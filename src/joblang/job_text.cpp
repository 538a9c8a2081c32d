/*
 * Writes numbers, position keys and speed units in the spelling that the job scanner reads, checks
 * job names, and prints console messages. The append functions add to the caller's string, and the
 * functions that return text build on them. Numbers avoid exponents, since the scanner has no
 * pattern for them. The one shared state is an atomic switch that silences both console functions.
 */
#include "joblang/job_text.h"

#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace joblang {

namespace {

std::atomic<bool> g_consoleOn{true};

}  // namespace

// Tries six significant digits first, so 0.1234567 is written as 0.123457; only when that form
// needs an exponent is the value spelled out in full.
void appendJobNumber(std::string& out, double value)
{
    if (std::isnan(value)) {
        out += "nan";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0.0) {
        out += '0';  // also for -0.0, whose "-0" would read back as the integer 0
        return;
    }
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    std::string_view general(buf, static_cast<size_t>(res.ptr - buf));
    auto e = general.find('e');
    if (e == std::string_view::npos) {
        out.append(general);
        return;
    }
    // Beyond the general format's plain range the value is written in full: the shortest
    // digits that read back as the same double, in plain decimal (1234567, 2147483647,
    // 0.000015, 1 and 300 zeros).
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const std::string_view text(sci, static_cast<size_t>(r.ptr - sci));
    const size_t mark = text.find('e');
    std::string digits;
    // Drops the sign and the point: 1.5e-05 leaves the digits "15".
    for (size_t i = 0; i < mark; ++i)
        if (text[i] >= '0' && text[i] <= '9') digits += text[i];
    int exponent = 0;
    // from_chars refuses a leading '+', so it is stepped over, while a '-' is kept and parsed.
    std::from_chars(text.data() + mark + (text[mark + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
    if (value < 0) out += '-';
    // 0.000015 has exponent -5, so point is -4 and "0." is followed by four zeros and "15".
    const long point = 1L + exponent;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
        return;
    }
    // 1234567.5 has eight digits and point 7, so the point goes before the last digit.
    if (static_cast<size_t>(point) < digits.size()) {
        out.append(digits, 0, static_cast<size_t>(point));
        out += '.';
        out.append(digits, static_cast<size_t>(point), std::string::npos);
        return;
    }
    digits.append(static_cast<size_t>(point) - digits.size(), '0');
    out += digits;
    // An integer token saturates at the 32-bit limits; a point makes it a real.
    const char* limit = value < 0 ? "2147483648" : "2147483647";
    // At equal length, comparing the strings compares the numbers: 2147483647 stays bare and
    // 2147483648 gets ".0".
    if (digits.size() > 10 || (digits.size() == 10 && digits > limit)) out += ".0";
}

std::string formatJobNumber(double value)
{
    std::string out;
    appendJobNumber(out, value);
    return out;
}

void appendJobInt(std::string& out, long long value)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminator, so the length comes from the returned pointer.
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Pads to at least three digits: 7 gives P007 for the letter P, and 1234 stays P1234.
void appendPositionKey(std::string& out, char letter, uint32_t number)
{
    out += letter;
    if (number < 100) out += '0';
    if (number < 10) out += '0';
    appendJobInt(out, number);
}

std::string positionKeyText(uint32_t key)
{
    std::string out;
    appendPositionKey(out, positionKeyLetter(key), positionKeyNumber(key));
    return out;
}

// Drops the fraction, so -2.9 gives -2. The limits are tested first because casting a double
// outside the int range is undefined.
int truncToInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// The leading space is part of the text; an index outside 0 to 2 gives an empty string.
const char* speedUnitText(int unit)
{
    static const char* const kUnits[3] = {" cm/s", " mm/s", " %"};
    return unit >= 0 && unit < 3 ? kUnits[unit] : "";
}

bool hasControlChar(const std::string& text)
{
    // As unsigned char, bytes of 0x80 and above are not negative, so UTF-8 letters do not count as
    // control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Refuses ".." anywhere, so "a..b" fails as well as "../a".
bool isSafeJobName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           !hasControlChar(name);
}

void setJobConsoleEnabled(bool on) { g_consoleOn.store(on); }

void jobConsole(const char* format, ...)
{
    // Relaxed order is enough, as the flag guards no other data.
    if (!g_consoleOn.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    // Flushed after each message, so that output does not wait in the buffer.
    fflush(stdout);
}

void jobConsoleError(const char* format, ...)
{
    if (!g_consoleOn.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fflush(stderr);
}

}  // namespace joblang
