#pragma once
// The EtherCAT master: brought up from an ENI file through INIT, PREOP, SAFEOP and OP,
// driven by the four cyclic jobs of one bus cycle task, with CoE SDO access for ordinary
// tasks. State changes and SDO transfers travel in the cyclic jobs: a caller blocks until
// the job task has carried them out or its time-out has passed.
//
// Thread use: one thread runs execJob (the bus cycle task); any thread may request a state
// change, transfer an SDO or read the counts; the process images are touched by the cycle
// task between the receive and the send job, by others only with plain word accesses.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ecat/ecat_types.h"

namespace ecat {

class Master {
public:
    virtual ~Master() = default;

    virtual uint32_t init(const InitParams& params) = 0;
    virtual uint32_t deinit() = 0;
    // Configuration from an ENI file; an empty path takes the slaves found on the bus
    // without process data (such a bus cannot go beyond PREOP).
    virtual uint32_t configure(const std::string& eniPath) = 0;

    virtual uint32_t dcConfigure(const DcConfig& config) = 0;
    virtual uint32_t dcmConfigure(const DcmConfig& config) = 0;
    virtual uint32_t dcmStatus(DcmStatus& status) = 0;
    virtual uint32_t dcmResetStatus() = 0;

    // The callback may be called from any thread until unregisterClient has returned.
    virtual uint32_t registerClient(NotifyCallback callback, void* context, uint32_t& clientId) = 0;
    virtual uint32_t unregisterClient(uint32_t clientId) = 0;

    // Compares the slaves on the bus with the configuration: ERR_BUS_CONFIG_MISMATCH, with a
    // NOTIFY_SB_MISMATCH for the first difference, when they differ; NOTIFY_SB_STATUS always.
    virtual uint32_t scanBus(uint32_t timeoutMs) = 0;
    virtual uint32_t setMasterState(uint16_t state, uint32_t timeoutMs) = 0;
    virtual uint16_t masterState() = 0;

    virtual uint32_t numConnectedSlaves() = 0;
    virtual uint32_t numConfiguredSlaves() = 0;
    // State of configured slave slaveId (its current state and the one the master asks for).
    virtual uint32_t slaveState(uint32_t slaveId, uint16_t& current, uint16_t& requested) = 0;
    // The bus slave at an auto-increment address (0 first, 0xFFFF second, ...).
    virtual uint32_t busSlaveInfo(uint16_t autoIncAddress, BusSlaveInfo& info) = 0;
    // The configured slave at a station address.
    virtual uint32_t cfgSlaveInfo(uint16_t stationAddress, CfgSlaveInfo& info) = 0;
    // Process-data variables of the configured slave at an auto-increment address, in the
    // order of the configuration; at most maxCount are copied, count says how many.
    virtual uint32_t slaveInputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count) = 0;
    virtual uint32_t slaveOutputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count) = 0;

    // Set by configure and stable until deinit or the next configure; null before.
    virtual uint8_t* processImageIn() = 0;
    virtual uint8_t* processImageOut() = 0;
    virtual uint32_t processImageInSize() = 0;
    virtual uint32_t processImageOutSize() = 0;

    // allFramesProcessed (receive job only): every frame sent last cycle came back.
    virtual uint32_t execJob(Job job, bool* allFramesProcessed = nullptr) = 0;

    // CoE transfers with configured slave slaveId. received: bytes stored into data.
    virtual uint32_t sdoUpload(uint32_t slaveId, uint16_t index, uint8_t subIndex, uint8_t* data, uint32_t length,
                               uint32_t& received, uint32_t timeoutMs) = 0;
    virtual uint32_t sdoDownload(uint32_t slaveId, uint16_t index, uint8_t subIndex, const uint8_t* data,
                                 uint32_t length, uint32_t timeoutMs) = 0;

    // Keeps an unexpected bus slave (described by a mismatch) out of the bus.
    virtual bool blockingAvailable() = 0;
    virtual uint32_t blockNode(const MismatchNotify& mismatch, uint32_t timeoutMs) = 0;

    virtual uint32_t macAddress(uint8_t mac[6]) = 0;

    // True for a master that drives a network card of its own, which start-up then takes
    // from the kernel's driver; a simulated bus uses none.
    virtual bool drivesNetworkCard() { return false; }
};

// The simulated bus behind the master interface (see platform/ecat/sim_bus.h for its
// test controls).
std::unique_ptr<Master> createSimMaster();

// Texts for logs. Never null.
const char* errorText(uint32_t result);
const char* notifyName(uint32_t code);
// "INIT", "PREOP", "BOOTSTRAP", "SAFEOP", "OP", "UNKNOWN"; anything else "STATE INVALID".
const char* stateName(uint16_t state);

}  // namespace ecat
