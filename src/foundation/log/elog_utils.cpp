/*
 * Copy helpers that check both pointers first and copy nothing when a check fails.
 */
#include "foundation/log/elog_utils.h"
#include "foundation/log/elog.h"

#include <cstring>

size_t elog_strcpy(size_t cur_len, char* dst, const char* src)
{
    if (!ELOG_ASSERT(dst) || !ELOG_ASSERT(src)) return 0;
    size_t n = 0;
    // dst already points to offset cur_len, which serves only as the bound; no NUL is written.
    while (src[n] != '\0' && cur_len + n < ELOG_LINE_BUF_SIZE) {
        dst[n] = src[n];
        ++n;
    }
    return n;
}

size_t elog_cpyln(char* dst, const char* src, size_t len)
{
    if (!ELOG_ASSERT(dst) || !ELOG_ASSERT(src)) return 0;
    size_t n = 0;
    while (n < len) {
        dst[n] = src[n];
        ++n;
        // The line end is copied and counted: "ab\r\ncd" gives 4.
        if (n >= 2 && src[n - 2] == '\r' && src[n - 1] == '\n') break;
    }
    return n;
}

void* elog_memcpy(void* dst, const void* src, size_t len)
{
    if (!ELOG_ASSERT(dst) || !ELOG_ASSERT(src)) return dst;
    return std::memcpy(dst, src, len);
}
