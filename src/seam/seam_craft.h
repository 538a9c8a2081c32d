#pragma once

namespace SeamSpace {

// Fills the craft's process-hook slots and pendant codes; main calls it before start-up.
void registerHooks();

}  // namespace SeamSpace
