#include "foundation/log/elog_format.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The text and length of both formatters for the same call, into buffers of the given size.
struct Both {
    std::string ours, theirs;
    int oursLength = 0, theirsLength = 0;
};

// Not checked as a printf format: some cases pass an int where the length cuts it, which is
// what a caller may do and what they show.
Both both(size_t size, const char* format, ...)
{
    char a[256], b[256];
    std::memset(a, '#', sizeof a);
    std::memset(b, '#', sizeof b);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    Both r;
    r.oursLength = elog_format(a, size, format, args);
    r.theirsLength = std::vsnprintf(b, size, format, copy);
    va_end(copy);
    va_end(args);
    // Everything up to the buffer's end, the bytes after the text included.
    r.ours.assign(a, sizeof a);
    r.theirs.assign(b, sizeof b);
    return r;
}

#define EXPECT_LIKE_PRINTF(size, ...)                            \
    do {                                                         \
        const Both r = both((size), __VA_ARGS__);                \
        EXPECT_EQ(r.oursLength, r.theirsLength) << #__VA_ARGS__; \
        EXPECT_EQ(r.ours, r.theirs) << #__VA_ARGS__;             \
    } while (0)

TEST(ElogFormat, IntegersAsPrintfWritesThem)
{
    EXPECT_LIKE_PRINTF(128, "%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
    EXPECT_LIKE_PRINTF(128, "%u %u %x %X", 0u, UINT_MAX, 0xdeadbeefu, 0xdeadbeefu);
    EXPECT_LIKE_PRINTF(128, "%ld %lu %lld %llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
    EXPECT_LIKE_PRINTF(128, "%lx %llX %zu %zd", 0x1234abcdUL, 0xfedcba9876543210ULL, SIZE_MAX,
                       static_cast<ssize_t>(-5));
    EXPECT_LIKE_PRINTF(128, "%jd %ju %td %tx", INTMAX_MIN, UINTMAX_MAX, static_cast<ptrdiff_t>(-7),
                       static_cast<ptrdiff_t>(255));
    // Cut to their length after the promotion.
    EXPECT_LIKE_PRINTF(128, "%hhd %hhu %hd %hu %hhx", 300, 300, 70000, 70000, -1);
    EXPECT_LIKE_PRINTF(128, "[%5d] [%-5d] [%05d] [%05d] [%-6d]", 42, 42, 42, -42, -42);
    EXPECT_LIKE_PRINTF(128, "[%*d] [%*d] [%0*x] [%2d] [%1d]", 6, 42, -6, 42, 8, 0xbeefu, 12345, -7);
    EXPECT_LIKE_PRINTF(128, "cycle time :curr=%4d,min=%4d,max=%4d,avg=%4d", 1000, 998, 12345, -3);
}

TEST(ElogFormat, TextsCharactersAndPercentAsPrintfWritesThem)
{
    const char unterminated[3] = {'a', 'b', 'c'};
    EXPECT_LIKE_PRINTF(128, "%s|%s|%s", "", "abc", "-->>收到指令");
    EXPECT_LIKE_PRINTF(128, "[%10s] [%-10s] [%2s] [%*s] [%-*s]", "abc", "abc", "abcdef", 5, "x", 5, "x");
    // A precision bounds what is read: the text need not end within it.
    EXPECT_LIKE_PRINTF(128, "$%.*s$ $%.2s$ $%.0s$ $%.s$ $%.*s$", 3, unterminated, "abc", "abc", "abc", -1, "abc");
    EXPECT_LIKE_PRINTF(128, "发送指令-->>[0x%x],$%.*s$", 0x2e06, 9, "{\"sum\":4}tail");
    // As the library writes a null text (hidden from the compiler, which would refuse it).
    const char* volatile none = nullptr;
    EXPECT_LIKE_PRINTF(128, "%s|%.3s|%.6s|%10s", none, none, none, none);
    EXPECT_LIKE_PRINTF(128, "%c%c [%3c] [%-3c] 100%% %%d", 'o', 'k', 'x', 'y');
    EXPECT_LIKE_PRINTF(128, "no conversion at all");
}

TEST(ElogFormat, ACutTextEndsInsideTheBufferAndCountsItsWholeLength)
{
    for (size_t size : {0u, 1u, 2u, 5u, 9u, 10u, 11u}) {
        EXPECT_LIKE_PRINTF(size, "%s-%d", "abcd", 12345);
        EXPECT_LIKE_PRINTF(size, "%-8s|", "ab");
    }
    // The line number field of a log line: five bytes, four digits.
    EXPECT_LIKE_PRINTF(5, "%ld", 123456L);
}

TEST(ElogFormat, AnyOtherConversionIsLeftToTheLibraryUntouched)
{
    const char* const others[] = {"%f",  "%.3f", "%e",   "%g",   "%p",  "%a", "%+d", "% d",   "%#x", "%.3d",
                                  "%ls", "%lc",  "%05s", "%03c", "%Lf", "%q", "%5%", "tail%", "%o",  "%'d"};
    for (const char* format : others) {
        char out[16] = "untouched";
        va_list none{};
        EXPECT_EQ(elog_format(out, sizeof out, format, none), -1) << format;
        EXPECT_STREQ(out, "untouched") << format;
    }
}

}  // namespace
