#pragma once
// The report of the slaves found by the bus scan, the bus identity list built from it, and
// the vendor, product and slave-controller names used in those reports.
#include <cstdint>
#include <string>

namespace ecat {
class Master;
}

// Empties and refills busSlaveIdList (ec_slave_list.h) from the scan, in bus order; 1.
int PrintSlaveInfos(ecat::Master& master);
// The station address of the instance-th (from 0) bus slave with this identity.
bool findSlaveStationAddress(ecat::Master& master, int instance, uint32_t vendorId, uint32_t productCode,
                             uint16_t* stationAddress);
