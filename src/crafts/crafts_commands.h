#pragma once
// The pendant codes of the screwdriver and the laser-cutting head.

namespace Crafts {
void registerCraftsCommands();
}  // namespace Crafts
