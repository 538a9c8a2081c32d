#pragma once

namespace Crafts {
// The screwdriving and laser-cutting crafts' door into the core: the laser's start-up step,
// stop and resume slots, the screwdriver as the Modbus master client, their pendant codes
// and instruction runs.
void registerHooks();
}  // namespace Crafts
