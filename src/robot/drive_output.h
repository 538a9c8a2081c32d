#pragma once
// Per-robot state of the drive target output and its ramp-out. Written and read by the bus
// cycle; the planner side only sets requests.
struct DriveOutputState {
};
