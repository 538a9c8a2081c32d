/*
 * Splits, unescapes, checks and converts text, and turns system error codes into text. The
 * functions share no state, so they can be called in any order; getErrorInfo alone takes its input
 * from the calling thread's errno. The number readers return 0 for text they cannot read, so a
 * caller that must tell this from a real zero has to check the text first.
 */
#include "foundation/util/text_util.h"

#include <sstream>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/log/elog.h"

namespace textutil {

std::string getErrorInfo()
{
    // Copied at once, because the log call below may change errno; it is put back afterwards for a
    // caller that gets the empty result.
    const int err = errno;
    switch (err) {
    case EINTR: return "EINTR";
    case EIO: return "EIO";
    case EBADF: return "EBADF";
    case EAGAIN: return "EAGAIN";
    case ENOMEM: return "ENOMEM";
    case EFAULT: return "EFAULT";
    case EINVAL: return "EINVAL";
    case EPIPE: return "EPIPE";
    case ENOTSOCK: return "ENOTSOCK";
    case EOPNOTSUPP: return "EOPNOTSUPP";
    case ECONNRESET: return "ECONNRESET";
    case ENOBUFS: return "ENOBUFS";
    case ENOTCONN: return "ENOTCONN";
    case ETIMEDOUT: return "ETIMEDOUT";
    default: break;
    }
    log_d("socket", "接受的错误代码 %d", err);
    errno = err;
    return {};
}

std::string systemErrorText(int err)
{
    char buf[128];
    // GNU strerror_r may return a static text instead of filling buf.
    return ::strerror_r(err, buf, sizeof buf);
}

// Empty pieces are dropped: "a,,b," split at "," gives "a" and "b" and returns 2. text must not be
// an element of pieces, which is cleared first.
int splitString(const std::string& text, std::vector<std::string>& pieces, const std::string& separator)
{
    pieces.clear();
    // An empty separator would match without moving start, and the loop below would never end.
    if (separator.empty()) {
        if (!text.empty()) pieces.push_back(text);
        return static_cast<int>(pieces.size());
    }
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type hit = text.find(separator, start);
        if (hit == std::string::npos) break;
        if (hit > start) pieces.push_back(text.substr(start, hit - start));
        start = hit + separator.size();
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return static_cast<int>(pieces.size());
}

namespace {
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }
}  // namespace

// Decodes C-style escapes in one pass; decoded characters are not examined again.
std::string unescapeString(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 == n) {  // a trailing backslash stays
            out += c;
            ++i;
            continue;
        }
        const char e = text[i + 1];
        i += 2;
        switch (e) {
        case '"':
        case '\'':
        case '?':
        case '\\': out += e; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'x': {
            int value = 0;
            int digits = 0;
            // At most two digits are taken, so "\x414" gives "A" followed by "4"; with no digit,
            // just the "x" remains.
            while (digits < 2 && i < n && hexDigitValue(text[i]) >= 0) {
                value = value * 16 + hexDigitValue(text[i]);
                ++i;
                ++digits;
            }
            out += digits ? static_cast<char>(value) : 'x';
            break;
        }
        default:
            if (isOctalDigit(e)) {
                int value = e - '0';
                for (int digits = 1; digits < 3 && i < n && isOctalDigit(text[i]); ++digits, ++i)
                    value = value * 8 + (text[i] - '0');
                // Three octal digits can exceed a byte: "\777" is 511 and is cut to 255.
                out += static_cast<char>(value & 0xFF);
            } else {
                --i;  // unknown escape: drop the backslash, read the character normally
            }
            break;
        }
    }
    return out;
}

// Matches do not overlap: "aa" is found once in "aaa". An empty searched text would match forever,
// hence the early 0.
int countSubString(const std::string& text, const std::string& searched)
{
    if (searched.empty()) return 0;
    int count = 0;
    for (std::string::size_type pos = text.find(searched); pos != std::string::npos;
         pos = text.find(searched, pos + searched.size()))
        ++count;
    return count;
}

// Accepts "-5", ".5" and "5.", but not "+5", "1e3" or a lone "-", since at least one digit is
// required.
bool isDecimalNumber(const std::string& text)
{
    bool dot = false;
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (c == '.') {
            if (dot) return false;
            dot = true;
        } else if (c != '-' || i != 0) {
            return false;
        }
    }
    return digit;
}

bool isHexNumber(const std::string& text)
{
    if (text.empty()) return false;
    std::size_t i = 0;
    // A bare "0x" keeps i at 0, so its "x" fails the digit test.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    for (; i < text.size(); ++i)
        if (hexDigitValue(text[i]) < 0) return false;
    return true;
}

int hexStringToInt(const std::string& text)
{
    // strtoul reads what "%x" reads (blanks, sign, optional 0x) with defined overflow.
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 16);
    // Going through 32 unsigned bits lets "FFFFFFFF" come out as -1.
    return static_cast<int>(static_cast<uint32_t>(value));
}

// The first character is skipped and each place is counted from the left, so leading zeros matter:
// "P012" gives 12, but "P5" gives 500. A non-digit adds nothing.
int parseNameIndex(const std::string& text)
{
    static const int kPlace[3] = {100, 10, 1};
    int value = 0;
    for (std::size_t i = 1; i <= 3 && i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') value += (c - '0') * kPlace[i - 1];
    }
    return value;
}

// Text after the number is ignored: "12.5mm" gives 12.5.
double stringToDouble(const std::string& text)
{
    std::istringstream in(text);
    double value = 0;
    if (!(in >> value)) return 0;
    return value;
}

// Reading stops at the first character that cannot belong to an integer, so "12.7" gives 12; a
// value outside int's range gives 0.
int stringToInt(const std::string& text)
{
    std::istringstream in(text);
    int value = 0;
    if (!(in >> value)) return 0;
    return value;
}

}  // namespace textutil
