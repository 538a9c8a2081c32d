#pragma once

class CraftRequestTask;

namespace VisionSpace {

// The pendant codes of the vision units (before start-up).
void registerVisionCommands();
// The pendant codes of the message channels.
void registerMessageChannelCommands();
// The task of the vision units' and the message channels' requests that wait on a device.
CraftRequestTask& visionRequestTask();

}  // namespace VisionSpace
