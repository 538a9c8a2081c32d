#pragma once

namespace VisionSpace {

// The pendant codes of the vision units (before start-up).
void registerVisionCommands();
// The pendant codes of the message channels.
void registerMessageChannelCommands();

}  // namespace VisionSpace
