#pragma once
// The spraying craft's door into the core: its start step, the stop slot and the pendant codes.
namespace SprayCraft {

void registerHooks();

}  // namespace SprayCraft
