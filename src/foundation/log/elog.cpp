#include "foundation/log/elog.h"

#include "foundation/log/elog_async.h"
#include "foundation/log/elog_file.h"
#include "foundation/log/elog_format.h"
#include "foundation/log/elog_utils.h"

#include <pthread.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

const char* const kLevelText[ELOG_LVL_TOTAL_NUM] = {"A/", "E/", "W/", "I/", "D/", "V/"};
const char* const kColour[ELOG_LVL_TOTAL_NUM] = {"35;22m", "31;22m", "33;22m", "36;22m", "32;22m", "34;22m"};
const char kCsiStart[] = "\033[";
const char kCsiEnd[] = "\033[0m";
const char kNewline[] = "\r\n";
// Room kept for the colour end and the line end, so neither is ever cut off.
constexpr size_t kMaxContent = ELOG_LINE_BUF_SIZE - (sizeof(kCsiEnd) - 1) - (sizeof(kNewline) - 1);
constexpr size_t kTagWidth = ELOG_FILTER_TAG_MAX_LEN / 2;

const uint32_t kStartupFmt[ELOG_LVL_TOTAL_NUM] = {
    ELOG_FMT_ALL,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_LVL | ELOG_FMT_TAG | ELOG_FMT_TIME,
    ELOG_FMT_ALL & ~ELOG_FMT_FUNC,
    ELOG_FMT_ALL,
};

// Zero-initialised: before set-up output is off and the filters are empty.
struct ElogState {
    uint8_t m_filterLevel;
    char m_filterTag[ELOG_FILTER_TAG_MAX_LEN + 1];
    char m_filterKeyword[ELOG_FILTER_KW_MAX_LEN + 1];
    uint32_t enabled_fmt_set[ELOG_LVL_TOTAL_NUM];
    bool m_outputOn;
    bool m_lockOn;
    bool m_lockWantedWhileOff;
    bool m_lockHeldWhileOn;
    bool m_colourOn;
    ElogAssertHandler m_assertHandler;
};

ElogState elog;

pthread_mutex_t s_outputMutex = PTHREAD_MUTEX_INITIALIZER;
// Set while this thread builds a line: an assertion failing then cannot log (the lock is
// not recursive) and goes to stderr instead.
thread_local bool t_building = false;

// Guarded by the output lock.
char s_lineBuf[ELOG_LINE_BUF_SIZE];
char s_timeBuf[32];
const char* const s_processInfo = "";
const char* const s_threadInfo = "";

void outputLock()
{
    if (elog.m_lockOn) {
        ::pthread_mutex_lock(&s_outputMutex);
        elog.m_lockHeldWhileOn = true;
    } else {
        elog.m_lockWantedWhileOff = true;
    }
    t_building = true;
}

void outputUnlock()
{
    t_building = false;
    if (elog.m_lockOn) {
        elog.m_lockHeldWhileOn = false;
        ::pthread_mutex_unlock(&s_outputMutex);
    } else {
        elog.m_lockWantedWhileOff = false;
    }
}

// The seconds' text changes once a second: only the milliseconds are written per line.
const char* timeText()
{
    static time_t s_shownSec = -1;
    static size_t s_secLen = 0;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != s_shownSec) {
        struct tm utc;
        ::gmtime_r(&now.tv_sec, &utc);
        s_secLen = std::strftime(s_timeBuf, sizeof s_timeBuf - 5, "%Y-%m-%d %H:%M:%S", &utc);
        s_shownSec = now.tv_sec;
    }
    const long ms = now.tv_nsec / 1000000L;
    char* at = s_timeBuf + s_secLen;
    at[0] = '.';
    at[1] = static_cast<char>('0' + ms / 100);
    at[2] = static_cast<char>('0' + ms / 10 % 10);
    at[3] = static_cast<char>('0' + ms % 10);
    at[4] = '\0';
    return s_timeBuf;
}

bool fmtHas(uint8_t level, uint32_t flags) { return (elog.enabled_fmt_set[level] & flags) != 0; }

class LineWriter {
public:
    explicit LineWriter(size_t len = 0) : m_len(len) {}
    void put(const char* s) { m_len += elog_strcpy(m_len, s_lineBuf + m_len, s); }
    size_t len() const { return m_len; }
    void setLen(size_t len) { m_len = len; }

private:
    size_t m_len;
};

// The prefix of a line: every element that the level's format holds, in fixed order.
void putPrefix(LineWriter& w, uint8_t level, const char* tag, const char* file, const char* func, long line)
{
    if (elog.m_colourOn) {
        w.put(kCsiStart);
        w.put(kColour[level]);
    }
    if (fmtHas(level, ELOG_FMT_LVL)) w.put(kLevelText[level]);
    if (fmtHas(level, ELOG_FMT_TAG)) {
        w.put(tag);
        size_t tagLen = std::strlen(tag);
        if (tagLen <= kTagWidth) {
            char fill[kTagWidth + 1];
            std::memset(fill, ' ', kTagWidth - tagLen);
            fill[kTagWidth - tagLen] = '\0';
            w.put(fill);
        }
        w.put(" ");
    }
    if (fmtHas(level, ELOG_FMT_TIME | ELOG_FMT_P_INFO | ELOG_FMT_T_INFO)) {
        w.put("[");
        if (fmtHas(level, ELOG_FMT_TIME)) {
            w.put(timeText());
            if (fmtHas(level, ELOG_FMT_P_INFO | ELOG_FMT_T_INFO)) w.put(" ");
        }
        if (fmtHas(level, ELOG_FMT_P_INFO)) {
            w.put(s_processInfo);
            if (fmtHas(level, ELOG_FMT_T_INFO)) w.put(" ");
        }
        if (fmtHas(level, ELOG_FMT_T_INFO)) w.put(s_threadInfo);
        w.put("] ");
    }
    if (fmtHas(level, ELOG_FMT_DIR | ELOG_FMT_FUNC | ELOG_FMT_LINE)) {
        w.put("(");
        if (fmtHas(level, ELOG_FMT_DIR)) {
            w.put(file);
            if (fmtHas(level, ELOG_FMT_FUNC))
                w.put(" ");
            else if (fmtHas(level, ELOG_FMT_LINE))
                w.put(":");
        }
        if (fmtHas(level, ELOG_FMT_FUNC)) {
            w.put(func);
            if (fmtHas(level, ELOG_FMT_LINE)) w.put(":");
        }
        if (fmtHas(level, ELOG_FMT_LINE)) {
            // A 5-byte field: at most four digits show.
            char number[5];
            elog_format_args(number, sizeof number, "%ld", line);
            w.put(number);
        }
        w.put(")");
    }
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Appends text to dst at len, at most up to max, with every control character written as an
// escape ("\\n", "\\x1B"): a name or a file's text inside a message cannot end the line or
// forge one. Line ends closing the text stay as they are. An escape that does not fit is left
// out whole. The new length.
size_t escapeInto(char* dst, size_t len, size_t max, const char* text, size_t textLen)
{
    size_t body = textLen;
    while (body > 0 && (text[body - 1] == '\n' || text[body - 1] == '\r')) --body;
    if (len >= max) return len;
    size_t i = 0;
    while (i < textLen) {
        // Plain bytes go in runs.
        size_t run = i;
        while (run < body && !isControl(static_cast<unsigned char>(text[run]))) ++run;
        if (run == i && i >= body) run = textLen;
        if (run > i) {
            const size_t n = std::min(run - i, max - len);
            std::memcpy(dst + len, text + i, n);
            len += n;
            if (n < run - i) return len;
            i = run;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // By hand, as the message itself: a multi-line payload has an escape on every line.
        char piece[4] = {'\\', 0, 0, 0};
        const char named = c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : '\0';
        size_t n = 2;
        if (named != '\0') {
            piece[1] = named;
        } else {
            piece[1] = 'x';
            piece[2] = "0123456789ABCDEF"[c >> 4];
            piece[3] = "0123456789ABCDEF"[c & 0xF];
            n = 4;
        }
        if (len + n > max) return len;
        std::memcpy(dst + len, piece, n);
        len += n;
        ++i;
    }
    return len;
}

// A thread's message before it goes into the shared line.
struct MessageBufs {
    char text[ELOG_LINE_BUF_SIZE];
    char escaped[kMaxContent];
};

void copyFilter(char* dst, size_t max, const char* src)
{
    std::strncpy(dst, src, max);
    dst[max] = '\0';
}

}  // namespace

void elog_assert_failed(const char* expr, const char* file, const char* func, long line)
{
    if (elog.m_assertHandler) {
        elog.m_assertHandler(expr, func, line);
        return;
    }
    if (t_building) {
        std::fprintf(stderr, "(%s) has assert failed at %s:%ld.\n", expr, func, line);
        return;
    }
    elog_output(ELOG_LVL_ASSERT, "elog", file, func, line, "(%s) has assert failed at %s:%ld.", expr, func, line);
}

void elog_output(uint8_t level, const char* tag, const char* file, const char* func, long line, const char* format, ...)
{
    if (!ELOG_ASSERT(level <= ELOG_LVL_VERBOSE)) return;
    if (!elog.m_outputOn || level > elog.m_filterLevel || !std::strstr(tag, elog.m_filterTag)) return;

    // The message is formatted and escaped before the lock is taken: the tasks that log share
    // the lock, and only the prefix (with its time) and the copy need the order it gives.
    // On the heap: a thread's static TLS comes out of its stack, and tasks run on small ones.
    thread_local std::unique_ptr<MessageBufs> t_bufs;
    if (!t_bufs) t_bufs.reset(new MessageBufs);
    char* const text = t_bufs->text;
    char* const escaped = t_bufs->escaped;
    va_list args;
    va_start(args, format);
    t_building = true;
    int n = elog_format(text, ELOG_LINE_BUF_SIZE, format, args);
    if (n < 0) n = std::vsnprintf(text, ELOG_LINE_BUF_SIZE, format, args);
    va_end(args);
    const size_t textLen = n < 0 ? 0 : std::min(static_cast<size_t>(n), static_cast<size_t>(ELOG_LINE_BUF_SIZE - 1));
    const size_t escapedLen = escapeInto(escaped, 0, kMaxContent, text, textLen);
    outputLock();
    LineWriter w;
    putPrefix(w, level, tag, file, func, line);
    if (w.len() <= kMaxContent && escapedLen <= kMaxContent - w.len()) {
        std::memcpy(s_lineBuf + w.len(), escaped, escapedLen);
        w.setLen(w.len() + escapedLen);
    } else {
        // Cut to what the prefix leaves; an escape there is left out whole, as in a short line.
        w.setLen(escapeInto(s_lineBuf, w.len(), kMaxContent, text, textLen));
    }

    if (elog.m_filterKeyword[0] != '\0') {
        s_lineBuf[w.len()] = '\0';
        if (!std::strstr(s_lineBuf, elog.m_filterKeyword)) {
            outputUnlock();
            return;
        }
    }
    if (elog.m_colourOn) w.put(kCsiEnd);
    w.put(kNewline);
    elog_ring_put(level, s_lineBuf, w.len());
    outputUnlock();
}

void elog_print_raw(const char* format, ...)
{
    if (!elog.m_outputOn) return;
    va_list args;
    va_start(args, format);
    outputLock();
    int n = std::vsnprintf(s_lineBuf, ELOG_LINE_BUF_SIZE, format, args);
    va_end(args);
    // What does not fit is cut to the buffer; its terminating NUL is not part of the text.
    size_t len = n < 0 ? 0 : static_cast<size_t>(n);
    if (len > ELOG_LINE_BUF_SIZE - 1) len = ELOG_LINE_BUF_SIZE - 1;
    if (len > 0) elog_ring_put(ELOG_LVL_VERBOSE, s_lineBuf, len);
    outputUnlock();
}

void elog_dump_hex(const char* name, uint8_t width, const uint8_t* buf, uint16_t size)
{
    if (!elog.m_outputOn || elog.m_filterLevel < ELOG_LVL_DEBUG || !std::strstr(name, elog.m_filterTag)) return;
    // A zero width would never advance through the buffer.
    if (width == 0) return;
    outputLock();
    for (unsigned i = 0; i < size; i += width) {
        int n = std::snprintf(s_lineBuf, ELOG_LINE_BUF_SIZE, "D/HEX %s: %04X-%04X: ", name, i, i + width);
        LineWriter w(n < 0 ? 0 : (n > ELOG_LINE_BUF_SIZE - 1 ? ELOG_LINE_BUF_SIZE - 1 : static_cast<size_t>(n)));
        char cell[4];
        for (unsigned j = 0; j < width; ++j) {
            if (i + j < size) {
                std::snprintf(cell, sizeof cell, "%02X ", buf[i + j]);
                w.put(cell);
            } else {
                w.put("   ");
            }
            if ((j + 1) % 8 == 0) w.put(" ");
        }
        w.put("  ");
        for (unsigned j = 0; j < width && i + j < size; ++j) {
            uint8_t c = buf[i + j];
            char shown[2] = {(c < 0x20 || c > 0x7E) ? '.' : static_cast<char>(c), '\0'};
            w.put(shown);
        }
        if (w.len() > ELOG_LINE_BUF_SIZE - 2) w.setLen(ELOG_LINE_BUF_SIZE - 2);
        w.put(kNewline);
        elog_ring_put(ELOG_LVL_DEBUG, s_lineBuf, w.len());
    }
    outputUnlock();
}

void setupLogger()
{
    elog_prepare();
    for (uint8_t level = 0; level < ELOG_LVL_TOTAL_NUM; ++level) elog_set_fmt(level, kStartupFmt[level]);
    elog_activate();
    elog_set_filter_lvl(ELOG_LVL_DEBUG);
}

int elog_prepare_output()
{
    // The output mutex is a static one with default attributes: it exists before any
    // thread could log, so there is nothing to create here.
    return elog_file_prepare();
}

int elog_prepare()
{
    elog_prepare_output();
    elog_start_writer();
    elog.m_lockOn = true;
    elog.m_lockWantedWhileOff = false;
    elog.m_lockHeldWhileOn = false;
    elog.m_colourOn = false;
    elog.m_filterLevel = ELOG_LVL_VERBOSE;
    return 0;
}

void elog_activate()
{
    elog_set_output_on(true);
    elog_set_async_on(true);
}

void elog_deinit()
{
    elog_set_output_on(false);
    elog_stop_writer();
    elog_set_async_on(false);
    elog_file_reset();
}

void elog_set_fmt(uint8_t level, uint32_t set)
{
    if (!ELOG_ASSERT(level <= ELOG_LVL_VERBOSE)) return;
    elog.enabled_fmt_set[level] = set;
}

void elog_set_filter_lvl(uint8_t level)
{
    if (!ELOG_ASSERT(level <= ELOG_LVL_VERBOSE)) return;
    elog.m_filterLevel = level;
}

void elog_set_filter(uint8_t level, const char* tag, const char* keyword)
{
    if (!ELOG_ASSERT(level <= ELOG_LVL_VERBOSE)) return;
    elog_set_filter_lvl(level);
    elog_set_tag_filter(tag);
    elog_set_keyword_filter(keyword);
}

void elog_set_tag_filter(const char* tag) { copyFilter(elog.m_filterTag, ELOG_FILTER_TAG_MAX_LEN, tag); }

void elog_set_keyword_filter(const char* keyword) { copyFilter(elog.m_filterKeyword, ELOG_FILTER_KW_MAX_LEN, keyword); }

void elog_set_output_on(bool on) { elog.m_outputOn = on; }

bool elog_output_is_on() { return elog.m_outputOn; }

void elog_set_color_on(bool on) { elog.m_colourOn = on; }

bool elog_color_is_on() { return elog.m_colourOn; }

void elog_set_lock_on(bool on)
{
    elog.m_lockOn = on;
    if (!on) return;
    // Bring the mutex in line with what was recorded while the switch was off.
    if (!elog.m_lockHeldWhileOn && elog.m_lockWantedWhileOff)
        ::pthread_mutex_lock(&s_outputMutex);
    else if (elog.m_lockHeldWhileOn && !elog.m_lockWantedWhileOff)
        ::pthread_mutex_unlock(&s_outputMutex);
}

void elog_set_assert_handler(ElogAssertHandler handler) { elog.m_assertHandler = handler; }

bool get_fmt_enabled(uint8_t level, uint32_t flags)
{
    if (!ELOG_ASSERT(level <= ELOG_LVL_VERBOSE)) return false;
    return fmtHas(level, flags);
}

int8_t elog_find_lvl(const char* line)
{
    if (!ELOG_ASSERT(line)) return -1;
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) {
        if (!ELOG_ASSERT(elog.enabled_fmt_set[lvl] & ELOG_FMT_LVL)) return -1;
    }
    const size_t skip = sizeof(kCsiStart) - 1;
    if (::strnlen(line, skip) < skip) return -1;
    for (uint8_t lvl = 0; lvl < ELOG_LVL_TOTAL_NUM; ++lvl) {
        if (std::strncmp(line + skip, kColour[lvl], std::strlen(kColour[lvl])) == 0) return static_cast<int8_t>(lvl);
    }
    return -1;
}

const char* elog_find_tag(const char* line, uint8_t lvl, size_t* tag_len)
{
    if (!ELOG_ASSERT(line) || !ELOG_ASSERT(tag_len) || !ELOG_ASSERT(lvl < ELOG_LVL_TOTAL_NUM)) return nullptr;
    if (!ELOG_ASSERT(elog.enabled_fmt_set[lvl] & ELOG_FMT_TAG)) return nullptr;
    const size_t skip = (sizeof(kCsiStart) - 1) + std::strlen(kColour[lvl]) + std::strlen(kLevelText[lvl]);
    if (::strnlen(line, skip) < skip) return nullptr;
    const char* tag = line + skip;
    for (size_t i = 0; i < ELOG_FILTER_TAG_MAX_LEN && tag[i] != '\0'; ++i) {
        if (tag[i] == ' ') {
            *tag_len = i;
            return tag;
        }
    }
    return nullptr;
}
