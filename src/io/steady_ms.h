#pragma once
// Link deadlines of the IO boards run on the steady clock: neither a set system time nor an
// installed test clock moves them.
#include <chrono>
#include <cstdint>

inline int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
