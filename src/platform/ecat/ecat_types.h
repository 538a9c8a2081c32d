#pragma once
// Result codes, states, notification codes and the plain records that travel across the
// EtherCAT master interface. No behaviour here: included by every user of the master.
#include <cstdint>

namespace ecat {

// Results: 0 for success, 0x9811xxxx for errors.
enum : uint32_t {
    RES_OK = 0,
    ERR_ERROR = 0x98110000,
    ERR_NOT_SUPPORTED = 0x98110001,
    ERR_NOT_FOUND = 0x98110002,
    ERR_NOT_READY = 0x98110007,
    ERR_BUSY = 0x98110008,
    ERR_NO_MEMORY = 0x9811000a,
    ERR_INVALID_PARAM = 0x9811000b,
    ERR_INVALID_STATE = 0x9811000e,
    ERR_TIMEOUT = 0x98110010,
    ERR_FEATURE_DISABLED = 0x9811001c,
    ERR_BUS_CONFIG_MISMATCH = 0x9811001e,
    ERR_CFG_FILE = 0x98110020,  // ENI missing or not readable
    ERR_LINK_DISCONNECTED = 0x9811002d,
    ERR_SLAVE_ERROR = 0x9811003a,  // a slave refused a state change
    ERR_SDO_OBJECT_MISSING = 0x98110060,
    ERR_SDO_SIZE_MISMATCH = 0x98110061,
    ERR_SDO_READ_ONLY = 0x98110062,
    ERR_SDO_NO_MAILBOX = 0x98110063,  // slave below PREOP or without CoE
    ERR_LINE_CROSSED = 0x9811017b,
};

// Master and slave states.
enum : uint16_t {
    STATE_UNKNOWN = 0,
    STATE_INIT = 1,
    STATE_PREOP = 2,
    STATE_BOOTSTRAP = 3,
    STATE_SAFEOP = 4,
    STATE_OP = 8,
    STATE_ERROR_FLAG = 0x10,  // added to a slave state while the slave signals an error
};

// The cyclic jobs, run in this order once per bus cycle by the bus cycle task.
enum class Job : int {
    PROCESS_ALL_RX_FRAMES = 0,
    SEND_ALL_CYC_FRAMES = 1,
    MASTER_TIMER = 2,
    SEND_ACYC_FRAMES = 3,
};

// Notification codes handed to the registered client.
enum : uint32_t {
    NOTIFY_STATECHANGED = 1,
    NOTIFY_ETH_LINK_CONNECTED = 2,
    NOTIFY_SB_STATUS = 3,
    NOTIFY_DC_STATUS = 4,
    NOTIFY_SLAVE_STATECHANGED = 21,
    NOTIFY_SLAVE_PRESENCE = 101,
    NOTIFY_CYCCMD_WKC_ERROR = 0x10001,
    NOTIFY_FRAME_RESPONSE_ERROR = 0x1000A,
    NOTIFY_NOT_ALL_DEVICES_OPERATIONAL = 0x1000F,
    NOTIFY_ETH_LINK_NOT_CONNECTED = 0x10010,
    NOTIFY_STATUS_SLAVE_ERROR = 0x10013,
    NOTIFY_CLIENTREGISTRATION_DROPPED = 0x1001A,
    NOTIFY_ALL_DEVICES_OPERATIONAL = 0x10021,
    NOTIFY_MBOXRCV = 0x20000,
    NOTIFY_SB_MISMATCH = 0x30002,
    NOTIFY_SB_DUPLICATE_HC_NODE = 0x30003,
    NOTIFY_APP_FIRST = 0x80000,  // 0x80000..0x8FFFF belong to the application
};

// Data of the notifications above.
struct StateChangeNotify {
    uint16_t oldState = 0;
    uint16_t newState = 0;
};

struct SlaveStateNotify {
    uint16_t stationAddress = 0;
    uint16_t state = 0;
};

struct ScanStatusNotify {
    uint32_t result = 0;
    uint32_t slaveCount = 0;
};

struct SlavePresenceNotify {
    uint16_t stationAddress = 0;
    uint8_t present = 0;
};

struct WkcErrorNotify {
    uint8_t command = 0;  // 10 LRD, 11 LWR, 12 LRW ...
    uint32_t address = 0;
    uint16_t wkcActual = 0;
    uint16_t wkcSet = 0;
};

struct ClientDroppedNotify {
    uint8_t reconfiguring = 0;
};

// Mailbox events; the only kind raised by the simulated bus is a CoE emergency.
struct MailboxNotify {
    enum : uint32_t { COE_EMERGENCY = 1 };
    uint32_t kind = COE_EMERGENCY;
    uint16_t stationAddress = 0;
    uint16_t errorCode = 0;
    uint8_t errorRegister = 0;
};

// A slave found where the configuration expects another (or none).
struct MismatchNotify {
    uint16_t prevStationAddress = 0;  // slave after which the mismatch lies
    uint16_t prevPort = 0;
    uint16_t prevAutoIncAddress = 0;  // A1; 1 when the first bus slave is the mismatch
    uint16_t busAutoIncAddress = 0;  // A2
    uint32_t busVendorId = 0;
    uint32_t busProductCode = 0;
    uint32_t cfgVendorId = 0;
    uint32_t cfgProductCode = 0;
    uint8_t identification = 0;  // identification check instead of identity
    uint16_t actualIdent = 0;
    uint16_t expectedIdent = 0;
    uint16_t duplicatedIdent = 0;
};

struct NotifyParams {
    void* context = nullptr;  // what the client gave when it registered
    const void* data = nullptr;  // one of the records above, by code
    uint32_t size = 0;
};

// Runs in whatever thread raises the notification; must not block.
using NotifyCallback = uint32_t (*)(uint32_t code, const NotifyParams& params);

// Port bits of BusSlaveInfo::ports.
enum : uint16_t { PORT_A = 1, PORT_B = 2, PORT_C = 4, PORT_D = 8 };

// A slave as the bus scan found it.
struct BusSlaveInfo {
    uint32_t slaveId = 0;
    uint16_t autoIncAddress = 0;  // 0, 0xFFFF, 0xFFFE, ... by bus position
    uint16_t stationAddress = 0;  // 0 for a slave the configuration does not place
    uint16_t aliasAddress = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    uint32_t serial = 0;
    uint8_t escType = 0;
    uint8_t escRevision = 0;
    uint16_t escBuild = 0;
    uint16_t ports = 0;  // PORT_A .. PORT_D that have a link
    uint32_t neighbour[4] = {0, 0, 0, 0};  // slave id behind port A, B, C, D
    uint8_t lineCrossed = 0;
};

// A slave as the configuration describes it.
struct CfgSlaveInfo {
    uint32_t slaveId = 0;  // the id for SDO access and state queries
    char name[80] = {0};
    uint16_t stationAddress = 0;
    uint16_t autoIncAddress = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    uint8_t present = 0;  // found on the bus with this identity
    uint32_t pdOffsIn[4] = {0, 0, 0, 0};  // bit offsets in the input image
    uint32_t pdSizeIn[4] = {0, 0, 0, 0};  // bits
    uint32_t pdOffsOut[4] = {0, 0, 0, 0};
    uint32_t pdSizeOut[4] = {0, 0, 0, 0};
    uint16_t numInpVars = 0;
    uint16_t numOutpVars = 0;
};

// One process-data variable of a configured slave.
struct VarInfo {
    char name[72] = {0};
    uint16_t dataType = 0;  // CoE data type (1 BOOL, 2 SINT, 3 INT, 4 DINT, 5 USINT, 6 UINT, 7 UDINT)
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint32_t bitOffset = 0;  // in the input or output image
    uint32_t bitSize = 0;
};

// Distributed clocks; the simulated bus accepts every setting and is always in sync.
struct DcConfig {
    uint32_t timeoutMs = 12000;
    uint32_t devLimit = 13;
    uint32_t settleTimeMs = 1500;
    uint32_t totalBurstLength = 10000;
    uint32_t burstBulk = 12;
    bool acycDistribution = true;
};

enum : uint32_t {
    DCM_OFF = 0,
    DCM_BUS_SHIFT = 1,
    DCM_MASTER_SHIFT = 2,
    DCM_LINK_LAYER_REF = 3,
    DCM_MASTER_REF_CLOCK = 4,
    DCM_DCX = 5
};

struct DcmConfig {
    uint32_t mode = DCM_OFF;
    int32_t setValNs = 0;
    bool logEnabled = false;
    uint32_t ctlGrid = 0;
    bool ctlOff = false;
};

struct DcmStatus {
    uint32_t status = 0;
    int32_t curDiffNs = 0;
    int32_t avgDiffNs = 0;
    int32_t maxDiffNs = 0;
};

struct InitParams {
    uint32_t cycleUs = 1000;
    uint32_t maxBusSlaves = 256;
    uint32_t maxAcycFrames = 32;
    uint32_t logLevel = 0;
};

}  // namespace ecat
