#pragma once
// The five configuration words handed unchanged through every inverse kinematics:
// word 0 arm posture, 1 tool number, 2 user frame number, 3 and 4 passed on.
#include <cstdint>

struct IkConfig {
    int32_t words[5] = {0, 0, 0, 0, 0};

    int32_t posture() const { return words[0]; }
    void setPosture(int32_t p) { words[0] = p; }
};
