#pragma once

namespace VisionSpace {

// The run objects of the camera instructions (before any job is parsed).
void registerVisionRuns();

}  // namespace VisionSpace
