#pragma once
// Installs the remote control, the Modbus settings' receiver of the controller file, and gives
// the 3D mouse the controller's jog service.
void installRemoteWiring();
