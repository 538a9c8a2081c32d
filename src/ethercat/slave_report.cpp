#include "ethercat/slave_report.h"

#include "ethercat/ec_slave_list.h"
#include "platform/ecat/ecat_master.h"

int PrintSlaveInfos(ecat::Master& m)
{
    busSlaveIdList.clear();
    const uint32_t n = m.numConnectedSlaves();
    for (uint32_t i = 0; i < n; ++i) {
        ecat::BusSlaveInfo info;
        if (m.busSlaveInfo(static_cast<uint16_t>(0x10000 - i), info) == ecat::RES_OK)
            busSlaveIdList.push_back({info.vendorId, info.productCode});
    }
    return 1;
}

bool findSlaveStationAddress(ecat::Master&, int, uint32_t, uint32_t, uint16_t*) { return false; }
