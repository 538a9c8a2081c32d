#pragma once
// Asynchronous log output: finished lines go into a ring in System V shared memory that a
// forked writer process drains into the log files, so a logging thread only copies bytes.
#include <cstddef>
#include <cstdint>

#define ELOG_RING_SIZE 102400
// Byte offset of the full-ring notice in the ring storage (its last 44 bytes).
#define ELOG_RING_NOTICE_OFFSET (ELOG_RING_SIZE - 44)

// The output step of elog_output (called with the output lock held): into the ring, or
// straight to the log file while the asynchronous output is off.
void elog_ring_put(uint8_t level, const char* line, size_t len);
// Takes up to max bytes from the ring; returns the number taken.
size_t elog_ring_get(char* dst, size_t max);
// Bytes held by the ring; 0 when there is no ring.
size_t elog_ring_used();
// Has the writer drain the ring now rather than at the end of its wait.
void elog_wake_writer();

void elog_set_async_on(bool on);
bool elog_async_is_on();

// Opens "output_notice" (creating it) and creates the shared ring, without forking.
// elog_start_writer does this first; tests use it to exercise the ring alone.
// Returns 0, or -1 when either object cannot be had (lines are then dropped).
int elog_ring_setup();
// Creates the ring and forks the writer process (once); returns 0.
int elog_start_writer();
// The writer process's loop; ends the process.
[[noreturn]] void async_output();
// Pauses or resumes the writer's draining of the ring.
void elog_async_output_block(bool paused);

// Asks the writer to drain the ring and end, waits for it and drops the ring, so that a
// later elog_start_writer starts afresh. Returns the writer's exit status, or -1 when no
// writer was running. The controller never calls it; tests and tools do.
int elog_stop_writer();
