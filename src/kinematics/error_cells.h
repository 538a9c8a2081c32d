#pragma once
// Process-wide results of the last limit checks of a plan. Written by the kinematics and the
// planners of any robot, read and reset by the robot's error report. Atomic so that concurrent
// calculation tasks of several robots do not race; the values still mean "last writer wins".
#include <atomic>
#include <cstdint>

// 0 none; 1..n robot axis (1-based); above n external axis; 23 the joint 2 + joint 3 sum limit.
extern std::atomic<uint8_t> overLimitAxis;
// Last Cartesian-box check; initially RANGE_NOOVERLIMIT.
extern std::atomic<uint32_t> rectLimit;
// Last joint-speed check; initially SPEED_NOOVERLIMIT.
extern std::atomic<uint32_t> speedLimit;
