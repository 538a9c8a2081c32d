#pragma once
// The controller's answer to the master's question after the bus scan: are these the
// slaves it is configured for?
#include "ethercat/slave_info.h"

// 0 when the bus matches the configuration, -1 otherwise.
int ContrastID(const BusSlaveIdList& ids);
