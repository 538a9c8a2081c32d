#pragma once
// The remote control as the rest of the controller reaches it (IRemoteHooks): the IO-based
// remote control of every robot, its settings, trigger messages and outputs, and the 3D
// mouse. main installs it before start-up.
void installRemoteControl();
