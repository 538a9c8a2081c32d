#pragma once
// Installs the remote control and gives the 3D mouse the controller's jog service.
void installRemoteWiring();
