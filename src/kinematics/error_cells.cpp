/*
 * Defines the shared limit-check results, each starting as no limit exceeded.
 */
#include "kinematics/error_cells.h"

#include "kinematics/kin_status.h"

std::atomic<uint8_t> overLimitAxis{0};
std::atomic<uint32_t> rectLimit{RANGE_NOOVERLIMIT};
std::atomic<uint32_t> speedLimit{SPEED_NOOVERLIMIT};
