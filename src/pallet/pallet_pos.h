#pragma once
// A pallet pose: x, y, z in mm, rx, ry, rz in radians and a seventh-axis value. Taught points
// are base-frame poses; piece offsets are added to them value by value.
#include <array>
#include <vector>

using PalletPos = std::array<double, 7>;
using PalletLayers = std::vector<std::vector<PalletPos>>;

inline PalletPos palletPosFilled(double value)
{
    PalletPos p{};
    p.fill(value);
    return p;
}
