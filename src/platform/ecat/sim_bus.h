#pragma once
// The simulated EtherCAT bus behind the master interface. Its slaves are those of the ENI
// file it is configured with (or a layout a test gives), each simulated by SimSlave:
// CiA 402 drives follow their controlword and, in mode 8, their target position; modules
// keep their outputs and show the inputs a test sets. Tests change the bus through the
// controls below: a missing, extra or different slave, a slave that refuses a state, a
// silent mailbox, link loss, frame loss and drive faults.
//
// Layout edits (remove, insert, identity, refusal, silence) re-create the bus slaves: they
// apply at the next configure, or at once while the master is not above INIT.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ecat/ecat_master.h"
#include "platform/ecat/eni_file.h"

namespace ecat {

class SimSlave;
enum class DriveState;

class SimBus : public Master {
public:
    SimBus();
    ~SimBus() override;
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    uint32_t init(const InitParams& params) override;
    uint32_t deinit() override;
    uint32_t configure(const std::string& eniPath) override;
    uint32_t dcConfigure(const DcConfig& config) override;
    uint32_t dcmConfigure(const DcmConfig& config) override;
    uint32_t dcmStatus(DcmStatus& status) override;
    uint32_t dcmResetStatus() override;
    uint32_t registerClient(NotifyCallback callback, void* context, uint32_t& clientId) override;
    uint32_t unregisterClient(uint32_t clientId) override;
    uint32_t scanBus(uint32_t timeoutMs) override;
    uint32_t setMasterState(uint16_t state, uint32_t timeoutMs) override;
    uint16_t masterState() override;
    uint32_t numConnectedSlaves() override;
    uint32_t numConfiguredSlaves() override;
    uint32_t slaveState(uint32_t slaveId, uint16_t& current, uint16_t& requested) override;
    uint32_t busSlaveInfo(uint16_t autoIncAddress, BusSlaveInfo& info) override;
    uint32_t cfgSlaveInfo(uint16_t stationAddress, CfgSlaveInfo& info) override;
    uint32_t slaveInputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count) override;
    uint32_t slaveOutputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count) override;
    uint8_t* processImageIn() override;
    uint8_t* processImageOut() override;
    uint32_t processImageInSize() override;
    uint32_t processImageOutSize() override;
    uint32_t execJob(Job job, bool* allFramesProcessed = nullptr) override;
    uint32_t sdoUpload(uint32_t slaveId, uint16_t index, uint8_t subIndex, uint8_t* data, uint32_t length,
                       uint32_t& received, uint32_t timeoutMs) override;
    uint32_t sdoDownload(uint32_t slaveId, uint16_t index, uint8_t subIndex, const uint8_t* data, uint32_t length,
                         uint32_t timeoutMs) override;
    bool blockingAvailable() override;
    uint32_t blockNode(const MismatchNotify& mismatch, uint32_t timeoutMs) override;
    uint32_t macAddress(uint8_t mac[6]) override;

    // Why the last configure failed.
    std::string lastConfigError() const;

    // Test controls: the bus layout (bus positions count every slave, blocked ones too).
    void setBusLayout(const std::vector<EniSlave>& slaves);  // instead of the ENI's slaves
    void useEniLayout();
    void removeBusSlave(size_t position);
    void insertBusSlave(size_t position, const EniSlave& slave);
    void setBusSlaveIdentity(size_t position, uint32_t vendorId, uint32_t productCode);
    // The slave refuses every state above this one (STATE_PREOP: stays in PREOP).
    void refuseStateAbove(size_t position, uint16_t state);
    void setSlaveSilent(size_t position, bool silent);
    void clearBusEdits();

    // Live controls.
    void setLinkConnected(bool connected);
    void injectFrameLoss(uint32_t cycles);
    bool injectDriveFault(size_t position, int axis, uint16_t errorCode);
    bool driveState(size_t position, int axis, DriveState& state);
    // Dictionary access that bypasses the mailbox (settable module inputs, output echo).
    bool setObject(size_t position, uint16_t index, uint8_t subIndex, int64_t value);
    bool getObject(size_t position, uint16_t index, uint8_t subIndex, int64_t& value);
    uint64_t cycleCount() const;

private:
    struct Edit;
    struct SdoRequest;
    struct Note {
        uint32_t code = 0;
        uint32_t size = 0;
        alignas(8) uint8_t data[64] = {0};
    };
    struct Client {
        uint32_t id;
        NotifyCallback callback;
        void* context;
    };

    void addEditLocked(const Edit& edit);
    void rebuildBusLocked();
    void relineLocked();
    SimSlave* matchedLocked(size_t cfgIndex) const;
    bool busMatchesLocked() const;
    void queueNote(uint32_t code, const void* data, uint32_t size);
    void flushNotes();
    void receiveLocked(bool* allFramesProcessed);
    void sendLocked();
    void masterTimerLocked();
    void acyclicLocked();
    void finishStateRequestLocked(uint32_t result);
    uint32_t varsLocked(uint16_t autoIncAddress, bool inputs, VarInfo* vars, uint32_t maxCount, uint32_t& count) const;
    uint32_t transfer(SdoRequest& request, uint32_t timeoutMs);

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::mutex m_stateCallMutex;  // one state request at a time

    bool m_initialised = false;
    bool m_configured = false;
    bool m_fromFile = false;
    InitParams m_params;
    EniConfig m_cfg;
    std::string m_lastError;
    bool m_useLayout = false;
    std::vector<EniSlave> m_layout;
    std::vector<Edit> m_edits;
    std::vector<std::unique_ptr<SimSlave>> m_bus;  // every slave on the wire
    std::vector<SimSlave*> m_line;  // those the master reaches (not blocked)
    // By configured position, the slave of the line there when it is the one configured
    // (null otherwise), and whether every configured one is there: kept by relineLocked for
    // the cycle, which asks for each slave several times.
    std::vector<SimSlave*> m_matched;
    bool m_allMatched = false;
    std::unique_ptr<uint8_t[]> m_in;
    std::unique_ptr<uint8_t[]> m_out;
    uint32_t m_inBytes = 0;
    uint32_t m_outBytes = 0;
    uint16_t m_masterState = STATE_UNKNOWN;
    bool m_link = true;
    uint32_t m_frameLoss = 0;
    uint32_t m_dcmMode = DCM_OFF;
    uint64_t m_cycles = 0;

    bool m_stateActive = false;
    uint16_t m_stateTarget = STATE_INIT;
    bool m_stateDone = false;
    uint32_t m_stateResult = RES_OK;

    std::deque<SdoRequest*> m_sdoQueue;

    std::vector<Note> m_notes;  // raised under m_mutex, delivered after it
    std::recursive_mutex m_clientMutex;
    std::vector<Client> m_clients;
    uint32_t m_nextClientId = 1;
};

}  // namespace ecat
