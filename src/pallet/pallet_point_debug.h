#pragma once
// Point debugging of a pallet unit: the working table of every piece's offset and whether the
// robot reaches it, corrected piece by piece or layer by layer before it is saved.
#include <vector>

#include "pallet/pallet_unit.h"

class Robot;

namespace Pallet {

using PointTable = std::vector<std::vector<PointDebugPoint>>;

// An angle in degrees folded into [-180, 180].
double foldDegrees(double a);
// 0 reachable, else 3 work, 2 shift or 1 entry point (the entry only for piece 1) unreachable.
// Without a robot every point counts as reachable.
int checkPosOverLimit(PalletUnit& u, Robot* robot, int n, const PalletPos& offset);
// Builds the table (clear: anew) unless it exists; out, when given, receives a copy. A unit
// without a use type gets an empty table.
void preparePointDebug(PalletUnit& u, Robot* robot, bool clear, PointTable* out);
bool PointDebug_GetPos(const PalletUnit& u, int layer, int num, PointDebugPoint& out);
bool PointDebug_SetPos(PalletUnit& u, Robot* robot, int layer, int num, double X, double Y, double Z, double angle);
bool PointDebug_TeachPos(PalletUnit& u, Robot* robot, int layer, int num);
bool PointDebug_FloorWholeTranslation(PalletUnit& u, Robot* robot, int layer, double dx, double dy, double dz,
                                      double dAngle);
bool PointDebug_ApplyLayer(PalletUnit& u, Robot* robot, int layer);
// The base-frame target of a piece's point (type 0 entry, 1 shift, 2 work); false when the
// table, layer, piece or type does not exist.
bool pointDebugTarget(PalletUnit& u, Robot* robot, int layer, int num, int type, double base[7]);

}  // namespace Pallet
