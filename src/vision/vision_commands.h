#pragma once

namespace VisionSpace {

// The pendant codes of the vision units (before start-up).
void registerVisionCommands();

}  // namespace VisionSpace
