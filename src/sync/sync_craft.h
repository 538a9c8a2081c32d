#pragma once
// The synchronised moves' registration: their planners fill the ProcessHooks slot through which
// the jobs' calculation tasks reach them.

namespace synccraft {

// Fills the slot; main calls it before start-up.
void registerHooks();

}  // namespace synccraft
