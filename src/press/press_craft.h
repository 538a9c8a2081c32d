#pragma once

namespace press {
// Press tending's door into the core: its start-up step, its job events, its slots of the
// quick stop, mode change and speed change, its pendant codes and its instruction runs.
void registerHooks();
}  // namespace press
