#pragma once
// The pendant codes of the polishing parameter sets: 0x4601 set, 0x4602 inquire, both
// answered with 0x4603.

namespace PolishSpace {
void registerPolishCommands();
}  // namespace PolishSpace
