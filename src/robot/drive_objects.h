#pragma once
// Drive-profile objects and operation modes that several robot steps write by SDO.
#include <cstdint>

constexpr uint16_t OBJ_MODES_OF_OPERATION = 0x6060;
constexpr int MODE_CSP = 8;  // cyclic synchronous position
