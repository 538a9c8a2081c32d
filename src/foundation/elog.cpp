// Placeholder until the logger lands: output stays off, every call is a no-op.
#include "foundation/elog.h"

void elog_output(uint8_t, const char*, const char*, const char*, long, const char*, ...) {}
void elog_print_raw(const char*, ...) {}
void elog_dump_hex(const char*, uint8_t, const uint8_t*, uint16_t) {}
void setupLogger() {}
int elog_prepare() { return 0; }
void elog_activate() {}
void elog_set_fmt(uint8_t, uint32_t) {}
void elog_set_filter_lvl(uint8_t) {}
void elog_set_filter(uint8_t, const char*, const char*) {}
void elog_set_tag_filter(const char*) {}
void elog_set_keyword_filter(const char*) {}
void elog_set_output_on(bool) {}
bool elog_output_is_on() { return false; }
void elog_set_color_on(bool) {}
bool elog_color_is_on() { return false; }
void elog_set_lock_on(bool) {}
void elog_set_assert_handler(ElogAssertHandler) {}
bool get_fmt_enabled(uint8_t, uint32_t) { return false; }
int8_t elog_find_lvl(const char*) { return -1; }
const char* elog_find_tag(const char*, uint8_t, size_t*) { return nullptr; }
size_t elog_strcpy(size_t, char*, const char*) { return 0; }
size_t elog_cpyln(char*, const char*, size_t) { return 0; }
void* elog_memcpy(void* dst, const void*, size_t) { return dst; }
