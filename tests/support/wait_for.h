#pragma once
// Polls a condition every millisecond for at most limitMs; its last answer.
#include "foundation/tasks/ms_clock.h"

namespace testsupport {

template <typename F>
bool waitFor(F cond, int limitMs = 3000)
{
    for (int k = 0; k < limitMs; ++k) {
        if (cond()) return true;
        sleepMs(1);
    }
    return cond();
}

}  // namespace testsupport
