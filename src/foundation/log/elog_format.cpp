/*
 * Formats in two passes that share one parser. The first runs parseSpec over the whole format and
 * refuses it before an argument is read, so the caller can still hand the list to vsnprintf. The
 * second copies the plain text, takes the arguments of each conversion in order and sends the
 * padded result to Out, which also counts the bytes that do not fit. A conversion newly accepted
 * by parseSpec therefore needs its own handling in elog_format.
 */
#include "foundation/log/elog_format.h"

#include <sys/types.h>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

enum class Length { NONE, HH, H, L, LL, Z, J, T };

struct Spec {
    bool left = false;
    bool zero = false;
    bool starWidth = false;
    bool starPrecision = false;
    int width = 0;
    // -1 means that no precision was given; 0 is a real one, as in "%.s".
    int precision = -1;
    Length length = Length::NONE;
    char conversion = 0;
};

int digitsValue(const char*& p)
{
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops growing at six digits, so v cannot overflow, while the remaining digits are still
        // skipped: "123456789" gives 123456.
        if (v < 100000) v = v * 10 + (*p - '0');
        ++p;
    }
    return v;
}

// The conversion after a '%' at p, p left past it; false for one this formatter leaves to the
// C library (another flag or conversion, an integer precision, a wide or zero-padded text).
bool parseSpec(const char*& p, Spec& s)
{
    for (;; ++p) {
        if (*p == '-')
            s.left = true;
        else if (*p == '0')
            s.zero = true;
        else
            break;
    }
    if (*p == '*') {
        s.starWidth = true;
        ++p;
    } else {
        s.width = digitsValue(p);
    }
    if (*p == '.') {
        ++p;
        if (*p == '*') {
            s.starPrecision = true;
            ++p;
        } else {
            s.precision = digitsValue(p);
        }
    }
    switch (*p) {
    // Looking at p[1] stays inside the string: after an 'h' it is at worst the terminating NUL.
    case 'h': s.length = p[1] == 'h' ? Length::HH : Length::H; break;
    case 'l': s.length = p[1] == 'l' ? Length::LL : Length::L; break;
    case 'z': s.length = Length::Z; break;
    case 'j': s.length = Length::J; break;
    case 't': s.length = Length::T; break;
    default: break;
    }
    if (s.length == Length::HH || s.length == Length::LL)
        p += 2;
    else if (s.length != Length::NONE)
        ++p;
    s.conversion = *p;
    // A format that ends inside a conversion leaves p on the NUL, so the callers' loops do not run
    // past it.
    if (*p != '\0') ++p;
    const bool precise = s.starPrecision || s.precision >= 0;
    switch (s.conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X': return !precise;
    case 's':
    case 'c': return !s.zero && s.length == Length::NONE && (s.conversion == 's' || !precise);
    case '%': return !s.left && !s.zero && !s.starWidth && s.width == 0 && !precise && s.length == Length::NONE;
    default: return false;
    }
}

bool supported(const char* format)
{
    for (const char* p = format; *p != '\0';) {
        if (*p++ != '%') continue;
        Spec s;
        if (!parseSpec(p, s)) return false;
    }
    return true;
}

// Bounded output that keeps counting after the buffer is full. With size 8 and 5 bytes stored,
// putting 4 more stores 2 and raises m_len to 9; finish then writes the NUL at index 7 and returns
// 9.
class Out {
public:
    Out(char* out, size_t size) : m_out(out), m_size(size) {}
    void put(char c)
    {
        // Written as m_len + 1 rather than m_size - 1, which would wrap around for a size of 0.
        if (m_len + 1 < m_size) m_out[m_len] = c;
        ++m_len;
    }
    void put(const char* s, size_t n)
    {
        if (m_len + 1 < m_size) {
            const size_t room = m_size - 1 - m_len;
            std::memcpy(m_out + m_len, s, n < room ? n : room);
        }
        m_len += n;
    }
    void pad(char c, int n)
    {
        for (int i = 0; i < n; ++i) put(c);
    }
    int finish()
    {
        if (m_size > 0) m_out[m_len < m_size ? m_len : m_size - 1] = '\0';
        return m_len > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(m_len);
    }

private:
    char* m_out;
    size_t m_size;
    size_t m_len = 0;
};

// Zeros go between sign and digits, blanks outside both: -42 at width 5 gives "-0042" with '0',
// "-42  " with '-' and "  -42" with neither. '-' is tested first, so it overrides '0' as in
// printf.
void putPadded(Out& out, const Spec& s, const char* sign, const char* body, size_t bodyLen)
{
    const size_t signLen = std::strlen(sign);
    const int fill = s.width > static_cast<int>(signLen + bodyLen) ? s.width - static_cast<int>(signLen + bodyLen) : 0;
    if (s.left) {
        out.put(sign, signLen);
        out.put(body, bodyLen);
        out.pad(' ', fill);
    } else if (s.zero) {
        out.put(sign, signLen);
        out.pad('0', fill);
        out.put(body, bodyLen);
    } else {
        out.pad(' ', fill);
        out.put(sign, signLen);
        out.put(body, bodyLen);
    }
}

// The argument of an integer conversion as printf reads it: promoted, then cut to its length.
uint64_t unsignedArg(Length length, va_list& args)
{
    // The list comes by reference so that each va_arg also advances it for the caller's next
    // conversion.
    switch (length) {
    case Length::HH: return static_cast<unsigned char>(va_arg(args, unsigned int));
    case Length::H: return static_cast<unsigned short>(va_arg(args, unsigned int));
    case Length::L: return va_arg(args, unsigned long);
    case Length::LL: return va_arg(args, unsigned long long);
    case Length::Z: return va_arg(args, size_t);
    case Length::J: return va_arg(args, uintmax_t);
    case Length::T: return static_cast<uint64_t>(va_arg(args, ptrdiff_t));
    default: return va_arg(args, unsigned int);
    }
}

int64_t signedArg(Length length, va_list& args)
{
    switch (length) {
    // Variadic arguments arrive as int, so the cast does the cutting: 200 under "%hhd" becomes
    // -56.
    case Length::HH: return static_cast<signed char>(va_arg(args, int));
    case Length::H: return static_cast<short>(va_arg(args, int));
    case Length::L: return va_arg(args, long);
    case Length::LL: return va_arg(args, long long);
    case Length::Z: return va_arg(args, ssize_t);
    case Length::J: return va_arg(args, intmax_t);
    case Length::T: return va_arg(args, ptrdiff_t);
    default: return va_arg(args, int);
    }
}

void putInteger(Out& out, const Spec& s, va_list& args)
{
    // Enough for the 20 decimal digits of the largest 64-bit value; the sign is kept apart.
    char digits[24];
    size_t n = 0;
    const char* sign = "";
    uint64_t v;
    if (s.conversion == 'd' || s.conversion == 'i') {
        const int64_t x = signedArg(s.length, args);
        // Negated as unsigned, because the most negative int64_t has no positive counterpart and
        // negating it would overflow.
        v = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
        if (x < 0) sign = "-";
    } else {
        v = unsignedArg(s.length, args);
    }
    const unsigned base = s.conversion == 'x' || s.conversion == 'X' ? 16 : 10;
    const char* const set = s.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and fill the array from its end: 255 in hex puts 'f' at 23,
    // then at 22, and the text starts at 22. The loop runs at least once, so 0 prints as "0".
    do {
        digits[sizeof digits - 1 - n++] = set[v % base];
        v /= base;
    } while (v != 0);
    putPadded(out, s, sign, digits + sizeof digits - n, n);
}

}  // namespace

int elog_format(char* out, size_t size, const char* format, va_list args)
{
    if (format == nullptr || !supported(format)) return -1;
    va_list ap;
    // The helpers advance this copy, which leaves the caller's list usable. From here on the
    // function must reach va_end, so no return may come in between.
    va_copy(ap, args);
    Out o(out, size);
    for (const char* p = format; *p != '\0';) {
        const char* plain = p;
        while (*p != '\0' && *p != '%') ++p;
        o.put(plain, static_cast<size_t>(p - plain));
        if (*p == '\0') break;
        ++p;
        Spec s;
        // The result needs no check, as supported() has accepted this conversion already.
        parseSpec(p, s);
        if (s.starWidth) {
            s.width = va_arg(ap, int);
            // A negative '*' width means left-aligned: -6 becomes '-' with width 6. INT_MIN cannot
            // be negated, so it becomes INT_MAX.
            if (s.width < 0) {
                s.left = true;
                s.width = s.width == INT_MIN ? INT_MAX : -s.width;
            }
        }
        if (s.starPrecision) {
            s.precision = va_arg(ap, int);
            // A negative '*' precision counts as none given.
            if (s.precision < 0) s.precision = -1;
        }
        switch (s.conversion) {
        case '%': o.put('%'); break;
        case 'c': {
            const char c = static_cast<char>(va_arg(ap, int));
            putPadded(o, s, "", &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(ap, const char*);
            // As glibc does, a null text prints "(null)" whole or not at all: "%.3s" gives
            // nothing, "%.6s" all six characters.
            if (text == nullptr) text = s.precision < 0 || s.precision >= 6 ? "(null)" : "";
            // With a precision the text need not end within it: nothing past it is read.
            size_t n;
            if (s.precision >= 0) {
                const void* end = std::memchr(text, '\0', static_cast<size_t>(s.precision));
                n = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : static_cast<size_t>(s.precision);
            } else {
                n = std::strlen(text);
            }
            putPadded(o, s, "", text, n);
            break;
        }
        // Only the integer conversions get here; supported() has turned away the rest.
        default: putInteger(o, s, ap); break;
        }
    }
    va_end(ap);
    return o.finish();
}

int elog_format_args(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = elog_format(out, size, format, args);
    va_end(args);
    return n;
}
