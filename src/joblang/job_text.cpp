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

void trimFraction(std::string& text)
{
    auto dot = text.find('.');
    if (dot == std::string::npos) return;
    auto last = text.find_last_not_of('0');
    if (last == dot) last--;
    text.erase(last + 1);
}

}  // namespace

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
    int exponent = 0;
    {
        size_t i = e + 1;
        bool negative = general[i] == '-';
        if (general[i] == '-' || general[i] == '+') i++;
        for (; i < general.size(); i++) exponent = exponent * 10 + (general[i] - '0');
        if (negative) exponent = -exponent;
    }
    if (exponent < 0) {
        // Six significant digits end at decimal place 5 - exponent.
        char fixed[400];
        auto r = std::to_chars(fixed, fixed + sizeof fixed, value, std::chars_format::fixed, 5 - exponent);
        std::string text(fixed, static_cast<size_t>(r.ptr - fixed));
        trimFraction(text);
        out += text;
        return;
    }
    // Large: the general form's digits, then zeros up to the units place.
    std::string digits;
    bool negative = false;
    for (size_t i = 0; i < e; i++) {
        char c = general[i];
        if (c == '-')
            negative = true;
        else if (c >= '0' && c <= '9')
            digits += c;
    }
    size_t width = static_cast<size_t>(exponent) + 1;
    if (digits.size() < width) digits.append(width - digits.size(), '0');
    if (negative) out += '-';
    out += digits;
    // An integer token saturates at the 32-bit limits; a point makes it a real.
    if (width > 10 || (width == 10 && digits > "2147483647")) out += ".0";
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
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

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

int truncToInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

const char* speedUnitText(int unit)
{
    static const char* const kUnits[3] = {" cm/s", " mm/s", " %"};
    return unit >= 0 && unit < 3 ? kUnits[unit] : "";
}

bool hasControlChar(const std::string& text)
{
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

bool isSafeJobName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           !hasControlChar(name);
}

void setJobConsoleEnabled(bool on) { g_consoleOn.store(on); }

void jobConsole(const char* format, ...)
{
    if (!g_consoleOn.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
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
