#pragma once
// The weld craft's door into the core: its start-up step and its pendant codes.
namespace weldcraft {

// Registers the craft's start step and its pendant codes 0x4001 to 0x4024 (before start-up).
void registerHooks();

}  // namespace weldcraft
