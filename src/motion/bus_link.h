#pragma once
// The robots' reaction to the bus: registered with the EtherCAT application layer.

// Registers the reaction to a bus link loss (and the like) with the EtherCAT layer.
void registerBusLinkCallbacks();
