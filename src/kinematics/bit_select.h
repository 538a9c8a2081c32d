#pragma once
// Choices between two values without a branch, for the kinematics' inner loops where the
// choice (an octant, the shorter way round) is as random as the angles and would mispredict.
#include <cstdint>
#include <cstring>

namespace kinfast {

// c ? a : b through the bits: the compiler turns a conditional expression back into a branch.
inline double pick(bool c, double a, double b)
{
    uint64_t ua, ub;
    std::memcpy(&ua, &a, sizeof ua);
    std::memcpy(&ub, &b, sizeof ub);
    const uint64_t mask = 0 - static_cast<uint64_t>(c);
    const uint64_t bits = (ua & mask) | (ub & ~mask);
    double r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

}  // namespace kinfast
