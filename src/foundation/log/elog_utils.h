#pragma once
// Logger-internal assertion: a failed check is reported (through the installed handler or
// as an assert-level line) and the guarded operation is skipped; the process goes on.

// Reports a failed check. Safe to call while the calling thread builds a line.
void elog_assert_failed(const char* expr, const char* file, const char* func, long line);

// Evaluates to the truth of cond; on failure reports the expression text first.
#define ELOG_ASSERT(cond) ((cond) ? true : (elog_assert_failed(#cond, __FILE__, __func__, __LINE__), false))
