#pragma once
// The message of a log line, formatted as vsnprintf would for the conversions the lines use
// most: d i u x X c s and %%, the '-' and '0' flags, a width (digits or '*'), a string
// precision (digits or '*') and the lengths hh h l ll z j t. It uses none of the C library's
// formatting: a pendant request arrives after the bus cycle has had the caches, and the
// library's formatter, cold, costs several microseconds a line.
#include <cstdarg>
#include <cstddef>

// As vsnprintf: at most size - 1 bytes and a terminating NUL at out (nothing when size is 0);
// the length the whole text would have. -1, with nothing written and no argument taken, when
// the format holds anything else (the caller then formats with vsnprintf).
int elog_format(char* out, size_t size, const char* format, va_list args);

// The same with the arguments in line.
int elog_format_args(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
