#pragma once
// Test-only plant of the simulated bus: robot 1's drives report the torque of a rigid-body
// model of their own, tau = Y(q, dq, ddq) * beta_plant + a disturbance per joint, read from the
// JSON file named by ROBOTD_SIM_PLANT ({"beta": 64 numbers, "disturbance": 6 numbers},
// read again when it changes). A drive in torque mode (10) moves its joint at a speed that follows
// the commanded torque plus the file's "hand" torques minus the plant torque and its "gravity"
// (13 parameters; both optional). With "compareFeedForward" true the drives' target torques
// are compared with the plant's and logged each second. Without the variable nothing is
// installed.

namespace simplant {

// Installs the plant when the variable names a file; true when installed.
bool installFromEnvironment();
// Cycle thread, once per bus cycle after the robots were stepped.
void cycleStep();

}  // namespace simplant
