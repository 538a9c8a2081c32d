#include "platform/ecat/ecat_master.h"

namespace ecat {

namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

const CodeText kErrors[] = {
    {RES_OK, "No Error"},
    {ERR_ERROR, "ERROR: Unspecific error"},
    {ERR_NOT_SUPPORTED, "ERROR: Feature not supported"},
    {ERR_NOT_FOUND, "ERROR: Not found"},
    {ERR_NOT_READY, "ERROR: Not ready"},
    {ERR_BUSY, "ERROR: Busy"},
    {ERR_NO_MEMORY, "ERROR: Out of memory"},
    {ERR_INVALID_PARAM, "ERROR: Invalid parameter"},
    {ERR_INVALID_STATE, "ERROR: Invalid state"},
    {ERR_TIMEOUT, "ERROR: Timeout"},
    {ERR_FEATURE_DISABLED, "ERROR: Feature disabled"},
    {ERR_BUS_CONFIG_MISMATCH, "Bus configuration mismatch"},
    {ERR_CFG_FILE, "ERROR: Configuration file cannot be read"},
    {ERR_LINK_DISCONNECTED, "ERROR: Ethernet link cable disconnected"},
    {ERR_SLAVE_ERROR, "ERROR: Slave error"},
    {ERR_SDO_OBJECT_MISSING, "ERROR: SDO abort, object does not exist in the object dictionary"},
    {ERR_SDO_SIZE_MISMATCH, "ERROR: SDO abort, length of service parameter does not match"},
    {ERR_SDO_READ_ONLY, "ERROR: SDO abort, attempt to write a read only object"},
    {ERR_SDO_NO_MAILBOX, "ERROR: Slave has no mailbox in its current state"},
    {ERR_LINE_CROSSED, "ERROR: Line crossed"},
};

const CodeText kNotifications[] = {
    {NOTIFY_STATECHANGED, "EC_NOTIFY_STATECHANGED"},
    {NOTIFY_ETH_LINK_CONNECTED, "EC_NOTIFY_ETH_LINK_CONNECTED"},
    {NOTIFY_SB_STATUS, "EC_NOTIFY_SB_STATUS"},
    {NOTIFY_DC_STATUS, "EC_NOTIFY_DC_STATUS"},
    {NOTIFY_SLAVE_STATECHANGED, "EC_NOTIFY_SLAVE_STATECHANGED"},
    {NOTIFY_SLAVE_PRESENCE, "EC_NOTIFY_SLAVE_PRESENCE"},
    {NOTIFY_CYCCMD_WKC_ERROR, "EC_NOTIFY_CYCCMD_WKC_ERROR"},
    {NOTIFY_FRAME_RESPONSE_ERROR, "EC_NOTIFY_FRAME_RESPONSE_ERROR"},
    {NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, "EC_NOTIFY_NOT_ALL_DEVICES_OPERATIONAL"},
    {NOTIFY_ETH_LINK_NOT_CONNECTED, "EC_NOTIFY_ETH_LINK_NOT_CONNECTED"},
    {NOTIFY_STATUS_SLAVE_ERROR, "EC_NOTIFY_STATUS_SLAVE_ERROR"},
    {NOTIFY_CLIENTREGISTRATION_DROPPED, "EC_NOTIFY_CLIENTREGISTRATION_DROPPED"},
    {NOTIFY_ALL_DEVICES_OPERATIONAL, "EC_NOTIFY_ALL_DEVICES_OPERATIONAL"},
    {NOTIFY_MBOXRCV, "EC_NOTIFY_MBOXRCV"},
    {NOTIFY_SB_MISMATCH, "EC_NOTIFY_SB_MISMATCH"},
    {NOTIFY_SB_DUPLICATE_HC_NODE, "EC_NOTIFY_SB_DUPLICATE_HC_NODE"},
};

template <size_t N>
const char* lookup(const CodeText (&table)[N], uint32_t code, const char* fallback)
{
    for (const CodeText& e : table)
        if (e.code == code) return e.text;
    return fallback;
}

}  // namespace

const char* errorText(uint32_t result) { return lookup(kErrors, result, "ERROR: Unknown error code"); }

const char* notifyName(uint32_t code) { return lookup(kNotifications, code, "Unknown notification"); }

const char* stateName(uint16_t state)
{
    switch (state) {
    case STATE_UNKNOWN: return "UNKNOWN";
    case STATE_INIT: return "INIT";
    case STATE_PREOP: return "PREOP";
    case STATE_BOOTSTRAP: return "BOOTSTRAP";
    case STATE_SAFEOP: return "SAFEOP";
    case STATE_OP: return "OP";
    default: return "STATE INVALID";
    }
}

}  // namespace ecat
