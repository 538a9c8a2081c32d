#pragma once
// The report of the slaves found by the bus scan, the bus identity list built from it, and
// the vendor, product and slave-controller names used in those reports.
#include <cstdint>
#include <string>

namespace ecat {
class Master;
}

// Empties and refills busSlaveIdList (ec_slave_list.h) from the scan, in bus order, and
// writes each slave's report to the master's message log; 1.
int PrintSlaveInfos(ecat::Master& master);
// The station address of the instance-th (from 0) bus slave with this identity; false
// (address untouched) when there are fewer matches.
bool findSlaveStationAddress(ecat::Master& master, int instance, uint32_t vendorId, uint32_t productCode,
                             uint16_t* stationAddress);

// Names for log lines only. Never null.
const char* slaveVendorText(uint32_t vendorId);  // "----" when unknown
const char* slaveProductText(uint32_t vendorId, uint32_t productCode);  // "Unknown" when unknown
const char* escTypeText(uint32_t escType);  // by the low 8 bits
