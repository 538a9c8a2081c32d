#pragma once
// Pi and the angle conversions of the whole controller. The conversions keep the order
// "value times pi, then divided by 180" so that converted limits compare bit for bit.

constexpr double KIN_PI = 3.141592653589793;
constexpr double KIN_HALF_PI = KIN_PI / 2.0;
constexpr double KIN_TWO_PI = 2.0 * KIN_PI;

// Factors for the code that multiplies by a per-degree or per-radian constant.
constexpr double RAD_PER_DEG = KIN_PI / 180.0;
constexpr double DEG_PER_RAD = 180.0 / KIN_PI;

constexpr double degToRad(double deg) { return deg * KIN_PI / 180.0; }
constexpr double radToDeg(double rad) { return rad * 180.0 / KIN_PI; }
