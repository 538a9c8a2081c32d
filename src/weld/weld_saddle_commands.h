#pragma once
// The pendant codes of pipe-intersection (saddle) workpieces: calibrating, entering and
// querying up to three workpieces kept in the current robot's model file.
namespace weldcraft {

// Registers 0x4051, 0x4052, 0x4055, 0x4056, 0x4061, 0x4062, 0x4065 and 0x4066 (before start-up).
void registerSaddleCommands();

}  // namespace weldcraft
