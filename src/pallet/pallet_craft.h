#pragma once

namespace Pallet {
// The pallet craft's door into the core: its start-up step and its pendant codes.
void registerHooks();
}  // namespace Pallet
