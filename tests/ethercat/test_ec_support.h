#pragma once
// A simulated bus for the application-layer tests, installed as the layer's master, and a
// recorder for the log callback.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "../platform/test_ecat_support.h"
#include "ethercat/ec_app.h"
#include "ethercat/ec_slave_list.h"

namespace ectest {

struct LogLine {
    int level;
    std::string tag, file, func;
    long line;
    std::string text;
};

inline std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}

inline std::vector<LogLine>& logLines()
{
    static std::vector<LogLine> lines;
    return lines;
}

inline void recordLog(uint8_t level, const char* tag, const char* file, const char* func, long line, const char* format,
                      ...)
{
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(logMutex());
    logLines().push_back({level, tag, file, func, line, text});
}

inline std::vector<LogLine> takeLog()
{
    std::lock_guard<std::mutex> lock(logMutex());
    std::vector<LogLine> out;
    out.swap(logLines());
    return out;
}

inline size_t countLog(const std::vector<LogLine>& lines, const std::string& part)
{
    size_t n = 0;
    for (const LogLine& l : lines) n += l.text.find(part) != std::string::npos;
    return n;
}

// The simulated bus, or with card set a master that drives a network card of its own.
class CardOrSimBus : public ecat::SimBus {
public:
    bool drivesNetworkCard() override { return card; }
    bool card = false;
};

// The bus of the given slaves, configured, scanned and installed; the scan's identities
// in busSlaveIdList as the bus report leaves them.
class AppBus {
public:
    explicit AppBus(const std::vector<ecat::EniSlave>& slaves)
    {
        bus.init(ecat::InitParams());
        ok = bus.configure(ecattest::writeEni(dir, slaves)) == ecat::RES_OK;
        bus.scanBus(1000);
        busSlaveIdList.clear();
        for (uint32_t i = 0; i < bus.numConnectedSlaves(); ++i) {
            ecat::BusSlaveInfo info;
            if (bus.busSlaveInfo(static_cast<uint16_t>(0x10000 - i), info) == ecat::RES_OK)
                busSlaveIdList.push_back({info.vendorId, info.productCode});
        }
        ecatSetMaster(&bus);
        ecatSetLogCallback(&recordLog);
        takeLog();
    }
    ~AppBus()
    {
        ecatSetMaster(nullptr);
        ecatSetLogCallback(nullptr);
        CfgSlaveList.clear();
        SlaveListNum.clear();
        PdOutVarTables.clear();
        PdInVarTables.clear();
        busSlaveIdList.clear();
    }
    bool walkTo(uint16_t state)
    {
        for (uint16_t s : {ecat::STATE_INIT, ecat::STATE_PREOP, ecat::STATE_SAFEOP, ecat::STATE_OP}) {
            if (s > state) break;
            if (bus.setMasterState(s, 5000) != ecat::RES_OK) return false;
        }
        return true;
    }

    testsupport::TempDir dir;
    CardOrSimBus bus;
    bool ok = false;
};

}  // namespace ectest
