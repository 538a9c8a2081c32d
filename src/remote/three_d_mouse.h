#pragma once
// The 3D mouse: a six-degree-of-freedom hand controller on a serial line that jogs the
// current robot, with its axis tagging and zero calibration.
namespace Json {
class Value;
}

// Creates the device object on the first call, re-reads "3DMouse" of config/controller.json
// and starts the jog run when enabled.
void initThreeDMouse();
void threeDMouseReadParams();
bool threeDMouseEnabled();
// The object exists (initThreeDMouse ran).
bool threeDMouseExists();
