#pragma once
// Small checks the runs of several instruction families share.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "interpreter/run_host.h"

// Instruction type ids that runs of more than one family test for.
constexpr int T_CALL = 15;
constexpr int T_PAUSERUN = 109;
constexpr int T_CONTINUERUN = 110;
constexpr int T_STOPRUN = 111;

// A speed adjustment holds instruction starts until it is released.
inline bool adjustHeld(IRunHost& h)
{
    return h.runState().speedAdjusting.load() && !h.runState().adjustPointReached.load();
}

// The run is to return at once: the robot's tasks are cancelled or a speed adjustment holds it.
inline bool mustReturn(IRunHost& h) { return h.cancelRobotTask() || adjustHeld(h); }

// A whole decimal text as a finite number; false (value undefined) for anything else.
inline bool readNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}
