#pragma once

namespace VisionSpace {

// The run objects of the camera instructions (before any job is parsed).
void registerVisionRuns();
// The message channel instructions' run objects.
void registerMessageRuns();

}  // namespace VisionSpace
