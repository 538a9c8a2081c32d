#pragma once
// The vision craft's registration: pendant codes, job-event handler and instruction runs.

namespace VisionSpace {

void registerHooks();

}  // namespace VisionSpace
