#pragma once
// The one logging call of the controller and its set-up. Lines are built in a fixed
// buffer and handed to the log writer process, so a caller never waits for the disk.
#include <cstddef>
#include <cstdint>

#define ELOG_LVL_ASSERT 0
#define ELOG_LVL_ERROR 1
#define ELOG_LVL_WARN 2
#define ELOG_LVL_INFO 3
#define ELOG_LVL_DEBUG 4
#define ELOG_LVL_VERBOSE 5
#define ELOG_LVL_TOTAL_NUM 6

#define ELOG_LINE_BUF_SIZE 2048
#define ELOG_FILTER_TAG_MAX_LEN 20
#define ELOG_FILTER_KW_MAX_LEN 16

enum {
    ELOG_FMT_LVL = 1 << 0,
    ELOG_FMT_TAG = 1 << 1,
    ELOG_FMT_TIME = 1 << 2,
    ELOG_FMT_P_INFO = 1 << 3,
    ELOG_FMT_T_INFO = 1 << 4,
    ELOG_FMT_DIR = 1 << 5,
    ELOG_FMT_FUNC = 1 << 6,
    ELOG_FMT_LINE = 1 << 7,
};
#define ELOG_FMT_ALL 0xFF

using ElogAssertHandler = void (*)(const char* expr, const char* func, long line);

void elog_output(uint8_t level, const char* tag, const char* file, const char* func, long line, const char* format, ...)
    __attribute__((format(printf, 6, 7)));
void elog_print_raw(const char* format, ...) __attribute__((format(printf, 1, 2)));
void elog_dump_hex(const char* name, uint8_t width, const uint8_t* buf, uint16_t size);

// Start-up configuration: prepare, per-level formats, activate, filter level 4.
void setupLogger();
int elog_prepare();
// Prepares the output lock and the file output (part of elog_prepare); returns 0.
int elog_prepare_output();
void elog_activate();
// Undoes elog_prepare and elog_activate: output off, the writer drained and ended, the
// log file closed and the IPC handles dropped, so a later elog_prepare starts afresh.
// The controller never calls it (the writer outlives it by design); tests and tools do.
void elog_deinit();
void elog_set_fmt(uint8_t level, uint32_t set);
void elog_set_filter_lvl(uint8_t level);
void elog_set_filter(uint8_t level, const char* tag, const char* keyword);
void elog_set_tag_filter(const char* tag);
void elog_set_keyword_filter(const char* keyword);
void elog_set_output_on(bool on);
bool elog_output_is_on();
void elog_set_color_on(bool on);
bool elog_color_is_on();
void elog_set_lock_on(bool on);
void elog_set_assert_handler(ElogAssertHandler handler);
bool get_fmt_enabled(uint8_t level, uint32_t flags);
int8_t elog_find_lvl(const char* log);
const char* elog_find_tag(const char* log, uint8_t lvl, size_t* tag_len);
size_t elog_strcpy(size_t cur_len, char* dst, const char* src);
size_t elog_cpyln(char* dst, const char* src, size_t len);
void* elog_memcpy(void* dst, const void* src, size_t len);

#define ELOG_AT(lvl, tag, ...) elog_output((lvl), (tag), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define log_a(tag, ...) ELOG_AT(ELOG_LVL_ASSERT, tag, __VA_ARGS__)
#define log_e(tag, ...) ELOG_AT(ELOG_LVL_ERROR, tag, __VA_ARGS__)
#define log_w(tag, ...) ELOG_AT(ELOG_LVL_WARN, tag, __VA_ARGS__)
#define log_i(tag, ...) ELOG_AT(ELOG_LVL_INFO, tag, __VA_ARGS__)
#define log_d(tag, ...) ELOG_AT(ELOG_LVL_DEBUG, tag, __VA_ARGS__)
#define log_v(tag, ...) ELOG_AT(ELOG_LVL_VERBOSE, tag, __VA_ARGS__)
