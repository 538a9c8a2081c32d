#pragma once
// What the bus cycle hands off because it must not do it itself: log lines (kept as small
// records and written by the status task) and the start of tasks (served by the helper task
// "CycleService"). Both go through fixed rings: posting never blocks, never allocates and
// never formats; a full ring drops the record and counts it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "foundation/log/elog.h"

// --- Deferred log lines ---

union CycleLogArg {
    long long i;
    unsigned long long u;
    double d;
    const void* p;
};

constexpr int CYCLE_LOG_MAX_ARGS = 8;

struct CycleLogRecord {
    void (*emit)(const CycleLogRecord&) = nullptr;
    const char* tag = nullptr;
    const char* file = nullptr;
    const char* func = nullptr;
    const char* format = nullptr;
    long line = 0;
    uint8_t level = 0;
    CycleLogArg args[CYCLE_LOG_MAX_ARGS]{};
};

namespace cyclelog {

template <class T>
CycleLogArg toArg(T v)
{
    CycleLogArg a{};
    if constexpr (std::is_floating_point<T>::value)
        a.d = static_cast<double>(v);
    else if constexpr (std::is_pointer<T>::value)
        a.p = static_cast<const void*>(v);
    else if constexpr (std::is_signed<T>::value)
        a.i = static_cast<long long>(v);
    else
        a.u = static_cast<unsigned long long>(v);
    return a;
}

template <class T>
T fromArg(const CycleLogArg& a)
{
    if constexpr (std::is_floating_point<T>::value)
        return static_cast<T>(a.d);
    else if constexpr (std::is_pointer<T>::value)
        return static_cast<T>(a.p);
    else if constexpr (std::is_signed<T>::value)
        return static_cast<T>(a.i);
    else
        return static_cast<T>(a.u);
}

template <class... A, size_t... I>
void emitWith(const CycleLogRecord& r, std::index_sequence<I...> /*unused*/)
{
    if constexpr (sizeof...(A) == 0)
        elog_output(r.level, r.tag, r.file, r.func, r.line, "%s", r.format);
    else
        elog_output(r.level, r.tag, r.file, r.func, r.line, r.format, fromArg<A>(r.args[I])...);
}

template <class... A>
void emit(const CycleLogRecord& r)
{
    emitWith<A...>(r, std::index_sequence_for<A...>{});
}

bool post(const CycleLogRecord& r);

}  // namespace cyclelog

// Keeps one log line for the status task. The format must be a literal and text arguments
// must outlive the record (literals, names that never go away).
template <class... A>
bool deferLog(uint8_t level, const char* tag, const char* file, const char* func, long line, const char* format,
              A... args)
{
    static_assert(sizeof...(A) <= CYCLE_LOG_MAX_ARGS, "too many log arguments");
    static_assert(((std::is_arithmetic<A>::value || std::is_pointer<A>::value) && ...),
                  "log arguments are numbers or texts");
    CycleLogRecord r{&cyclelog::emit<A...>, tag, file, func, format, line, level, {}};
    size_t k = 0;
    ((r.args[k++] = cyclelog::toArg(args)), ...);
    (void)k;
    return cyclelog::post(r);
}

#define CYCLE_LOG_AT(lvl, tag, ...) deferLog((lvl), (tag), __FILE__, __func__, __LINE__, __VA_ARGS__)
#define cycle_log_a(tag, ...) CYCLE_LOG_AT(ELOG_LVL_ASSERT, tag, __VA_ARGS__)
#define cycle_log_e(tag, ...) CYCLE_LOG_AT(ELOG_LVL_ERROR, tag, __VA_ARGS__)
#define cycle_log_w(tag, ...) CYCLE_LOG_AT(ELOG_LVL_WARN, tag, __VA_ARGS__)
#define cycle_log_i(tag, ...) CYCLE_LOG_AT(ELOG_LVL_INFO, tag, __VA_ARGS__)

// Writes the kept lines in the order they were kept (status task); the number written.
int drainCycleLog();
// Lines dropped because the ring was full, since the start.
uint64_t droppedCycleLogLines();

// --- The cycle's own thread ---

// True on a thread inside the bus cycle's callback: operations that other tasks call as
// well keep their work for a task there.
bool onCycleThread();

// Marks the calling thread as the cycle's while it lives (one per callback; nests).
class CycleThreadMark {
public:
    CycleThreadMark();
    ~CycleThreadMark();
    CycleThreadMark(const CycleThreadMark&) = delete;
    CycleThreadMark& operator=(const CycleThreadMark&) = delete;

private:
    bool m_outer;
};

// --- Requests served by the helper task ---

using CycleRequestFn = void (*)(void* target, const void* detail, int value);

// Queues serve(target, detail, value) for the helper task and wakes it; false (nothing
// queued) when the ring is full. The target must stay valid until flushCycleRequests() has
// returned on the thread that destroys it; detail is a record of static storage.
bool postCycleRequest(CycleRequestFn serve, void* target, const void* detail, int value);
// Waits until every request posted before the call has been served (never from the cycle).
void flushCycleRequests();
// Starts the helper task once; called off the cycle (robot construction, installation).
void startCycleService();
