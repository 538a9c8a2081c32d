/*
 * Scans the EtherCAT bus position by position, logs what it finds and turns numeric ids into names
 * from tables built on first use. PrintSlaveInfos clears busSlaveIdList, then for each position
 * queries the slave, logs it, appends its identity and uses the station address just read to look
 * up the configured process data. findSlaveStationAddress runs its own scan and neither reads nor
 * changes that list. The vendor and product lookups try the id as given, then without its top
 * three bits, and end in a fixed text, so their result can go straight into a %s.
 */
#include "ethercat/slave_report.h"

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "ethercat/ec_app.h"
#include "ethercat/ec_slave_list.h"
#include "platform/ecat/ecat_master.h"

namespace {

constexpr const char* kDemoCommonFile = "src/ecatSlaveReport";
// A vendor id with all three of these bits set gets a second lookup with them cleared: 0xE0000002
// has no row of its own, but 0x00000002 has.
constexpr uint32_t kTopBits = 0xE0000000u;

// Auto-increment address of a bus position counted from 0, which is the negated position in 16
// bits. Position 0 gives 0x10000, cut to 0x0000 by the cast; position 1 gives 0xFFFF and position
// 2 gives 0xFFFE.
uint16_t autoIncOf(uint32_t position) { return static_cast<uint16_t>(0x10000u - (position & 0xFFFFu)); }

// EtherCAT vendor ids and their holders.
const std::map<uint32_t, const char*>& vendorNames()
{
    static const std::map<uint32_t, const char*> names = {
        {0x00000001, "EtherCAT Technology Group"},
        {0x00000002, "Beckhoff Automation GmbH"},
        {0x00000004, "IXXAT Automation GmbH"},
        {0x0000001D, "Festo AG & Co. KG"},
        {0x00000021, "WAGO Kontakttechnik GmbH & Co. KG"},
        {0x00000024, "Bosch Rexroth AG"},
        {0x00000044, "Hilscher GmbH"},
        {0x00000059, "SEW-EURODRIVE GmbH & Co. (EETB)"},
        {0x0000006A, "Kollmorgen Corporation"},
        {0x00000083, "OMRON Corporation"},
        {0x0000009A, "Elmo Motion Control Ltd."},
        {0x000000AB, "Copley Controls"},
        {0x000000FB, "maxon motor ag"},
        {0x000001A3, "Technosoft SA"},
        {0x000001B9, "SANYO DENKI CO., LTD."},
        {0x000001DD, "Delta Electronics, Inc."},
        {0x0000026C, "Nanotec Electronic GmbH & Co. KG"},
        {0x000002E1, "Servotronix Motion Control Ltd."},
        {0x00000539, "YASKAWA ELECTRIC CORPORATION"},
        {0x0000059D, "Texas Instruments Inc."},
        {0x0000060A, "ESTUN Automation Co., Ltd."},
        {0x00000556, "XINJE Electronic Co., Ltd."},
        {0x00000616, "Shenzhen INVT Electric Co., Ltd."},
        {0x0000066F, "Panasonic Corporation"},
        {0x000006DA, "SINEE Electric Co., Ltd."},
        {0x00000748, "Tsino-Dynatron"},
        {0x000007DD, "MAXSINE Electric Co., Ltd."},
        {0x0000081B, "TECO Electric & Machinery Co., Ltd."},
        {0x00000994, "YAKO Automation Technology Co., Ltd."},
        {0x000022D2, "Synapticon GmbH"},
        {0x00004321, "Leadshine Technology Co., Ltd."},
        {0x00007595, "LS Mecapion Co., Ltd."},
        {0x0800005A, "Schneider Electric"},
        {0x00100000, "Shenzhen Inovance Technology Co., Ltd."},
    };
    return names;
}

using ProductKey = std::pair<uint32_t, uint32_t>;

// Beckhoff codes carry the terminal number in the upper half and the series in the lower.
void addBeckhoff(std::map<ProductKey, std::string>& m, const char* series, uint32_t suffix,
                 std::initializer_list<unsigned> numbers)
{
    // EL1008 as an example: 1008 is 0x03F0, so the product code becomes 0x03F03052 and the stored
    // name "EL1008".
    for (unsigned n : numbers) {
        char name[16];
        std::snprintf(name, sizeof name, "%s%04u", series, n);
        m[{0x00000002, (static_cast<uint32_t>(n) << 16) | suffix}] = name;
    }
}

const std::map<ProductKey, std::string>& productNames()
{
    // The lambda runs once, when the static is first initialised. The map must stay unchanged
    // afterwards, because findProduct hands out c_str pointers into its strings.
    static const std::map<ProductKey, std::string> names = [] {
        std::map<ProductKey, std::string> m;
        addBeckhoff(m, "EK", 0x2C52, {1100, 1101, 1110, 1122, 1501, 1521, 1814, 1818, 1828});
        addBeckhoff(m, "EL", 0x3052,
                    {1002, 1004, 1008, 1012, 1014, 1018, 1034, 1084, 1088, 1104, 1114, 1124, 1202, 1252, 1258, 1259,
                     1809, 1814, 1819, 1859, 1889, 2002, 2004, 2008, 2022, 2024, 2034, 2042, 2084, 2088, 2124, 2502,
                     2535, 2602, 2612, 2622, 2798, 2808, 2809, 2872, 2889, 3001, 3002, 3004, 3008, 3052, 3054, 3062,
                     3064, 3102, 3104, 3122, 3152, 3162, 3164, 3202, 3204, 3255, 3314, 3356, 3702, 4001, 4002, 4004,
                     4008, 4012, 4022, 4032, 4034, 4038, 4102, 4104, 4132, 4134, 5001, 5002, 5021, 5032, 5101, 5151,
                     5152, 6001, 6021, 6601, 6614, 6631, 6692, 6695, 6751, 6752, 6900, 6910, 7031, 7041, 7047, 7201,
                     7211, 7221, 7332, 7342, 9011, 9100, 9110, 9400, 9410, 9505, 9510, 9512, 9560, 9576, 9820});
        // Vendor 0x00004154 has no row in vendorNames, so a slave with this identity is reported
        // with a product name but with "----" as its vendor.
        m[{0x00004154, 0x6D657461}] = "EtherCAT Master";
        m[{0x00004154, 0xE0000001}] = "EtherCAT TestSlave";
        return m;
    }();
    return names;
}

// Null marks a miss, which lets slaveVendorText try the stripped id before it settles for the
// fallback text.
const char* findVendor(uint32_t id)
{
    const auto& names = vendorNames();
    auto it = names.find(id);
    return it == names.end() ? nullptr : it->second;
}

const char* findProduct(uint32_t vendorId, uint32_t productCode)
{
    const auto& names = productNames();
    auto it = names.find({vendorId, productCode});
    return it == names.end() ? nullptr : it->second.c_str();
}

// Comparing with the whole mask demands all three bits; 0x80000002 has only one of them and is not
// stripped.
bool hasTopBits(uint32_t id) { return (id & kTopBits) == kTopBits; }

// The caller must pass a matching pair: bit tests the port in s.ports, neighbour indexes the id
// kept for that same port. The id is printed even when the port is not connected.
void reportPort(const char* port, const ecat::BusSlaveInfo& s, uint16_t bit, int neighbour)
{
    ecatLogMessageF("Connection at Port %s: %s (to 0x%08X)", port, (s.ports & bit) ? "yes" : "no ",
                    s.neighbour[neighbour]);
}

void reportConfiguration(ecat::Master& m, uint16_t station)
{
    ecat::CfgSlaveInfo cfg;
    // A slave whose configuration cannot be read simply gets no configuration lines; the scan goes
    // on.
    if (m.cfgSlaveInfo(station, cfg) != ecat::RES_OK) return;
    ecatLogMessageF("Cfg Station Address.: 0x%04x (%4d)", cfg.stationAddress, cfg.stationAddress);
    static const char* const inLabels[4] = {"PD IN   ", "PD IN  2", "PD IN  3", "PD IN  4"};
    static const char* const outLabels[4] = {"PD OUT  ", "PD OUT 2", "PD OUT 3", "PD OUT 4"};
    // Up to four input and four output areas, where size 0 means unused and prints nothing.
    // Offsets are in bits: 19 is shown as 2.3, byte 2 and bit 3.
    for (int k = 0; k < 4; ++k) {
        if (cfg.pdSizeIn[k])
            ecatLogMessageF("%s Byte.Bit offset: %u.%u   Size: %u bits", inLabels[k], cfg.pdOffsIn[k] / 8,
                            cfg.pdOffsIn[k] % 8, cfg.pdSizeIn[k]);
        if (cfg.pdSizeOut[k])
            ecatLogMessageF("%s Byte.Bit offset: %u.%u   Size: %u bits", outLabels[k], cfg.pdOffsOut[k] / 8,
                            cfg.pdOffsOut[k] % 8, cfg.pdSizeOut[k]);
    }
}

void reportSlave(uint32_t i, const ecat::BusSlaveInfo& s)
{
    // The temporary string lives until the end of the full expression, so its pointer stays valid
    // during the call.
    ecatLogMessageF("%s", std::string(78, '*').c_str());
    ecatLogMessageF("Slave ID............: 0x%08X", s.slaveId);
    ecatLogMessageF("Bus Index...........: %u", i);
    ecatLogMessageF("Bus AutoInc Address.: 0x%04x", s.autoIncAddress);
    ecatLogMessageF("Bus Station Address.: 0x%04x (%4d)", s.stationAddress, s.stationAddress);
    ecatLogMessageF("Bus Alias Address...: 0x%04x (%4d)", s.aliasAddress, s.aliasAddress);
    ecatLogMessageF("Vendor ID...........: 0x%08X = %s", s.vendorId, slaveVendorText(s.vendorId));
    ecatLogMessageF("Product Code........: 0x%08X = %s", s.productCode, slaveProductText(s.vendorId, s.productCode));
    ecatLogMessageF("Revision............: 0x%08X   Serial Number: %u", s.revision, s.serial);
    ecatLogMessageF("ESC Type............: %s (0x%x)  Revision: %d  Build: %d", escTypeText(s.escType), s.escType,
                    s.escRevision, s.escBuild);
    // The neighbours are kept in port order A, B, C, D; the report lists A, D, B, C.
    reportPort("A", s, ecat::PORT_A, 0);
    reportPort("D", s, ecat::PORT_D, 3);
    reportPort("B", s, ecat::PORT_B, 1);
    reportPort("C", s, ecat::PORT_C, 2);
    ecatLogMessageF("Line Crossed........: %s", s.lineCrossed ? "yes" : "no");
}

}  // namespace

const char* slaveVendorText(uint32_t vendorId)
{
    const char* name = findVendor(vendorId);
    if (!name && hasTopBits(vendorId)) name = findVendor(vendorId & ~kTopBits);
    return name ? name : "----";
}

const char* slaveProductText(uint32_t vendorId, uint32_t productCode)
{
    const char* name = findProduct(vendorId, productCode);
    // Only the vendor id is stripped; the product code has to match in full both times.
    if (!name && hasTopBits(vendorId)) name = findProduct(vendorId & ~kTopBits, productCode);
    return name ? name : "Unknown";
}

const char* escTypeText(uint32_t escType)
{
    // Higher bits are ignored, so 0x0111 is read as 0x11, which is 17 and gives the ET1100.
    switch (escType & 0xFF) {
    case 1: return "Beckhoff ELs (Old)";
    case 2: return "Beckhoff FPGA ESC 10/20";
    case 4: return "IPCORE";
    case 17: return "Beckhoff ET1100";
    case 18: return "Beckhoff ET1200";
    case 128: return "Hilscher NetX 100/500";
    case 129: return "Hilscher NetX 50";
    case 130: return "Hilscher NetX 5";
    case 131: return "Hilscher NetX 51/52";
    case 144: return "Texas Instruments";
    case 152: return "Infineon";
    case 160: return "Renesas";
    case 168: return "Innovasic";
    case 176: return "HMS";
    case 192: return "Microchip";
    case 208: return "Trinamic";
    default: return "Unknown Slave Controller";
    }
}

int PrintSlaveInfos(ecat::Master& m)
{
    // Cleared before the first query, so an empty bus leaves an empty list rather than the result
    // of an earlier scan.
    busSlaveIdList.clear();
    for (uint32_t i = 0; i < 65535; ++i) {
        ecat::BusSlaveInfo info;
        // The first failed query ends the scan. No position is skipped before that, so an index in
        // busSlaveIdList equals the bus position.
        if (m.busSlaveInfo(autoIncOf(i), info) != ecat::RES_OK) break;
        reportSlave(i, info);
        busSlaveIdList.push_back({info.vendorId, info.productCode});
        ecatLogLine(kDemoCommonFile, "PrintSlaveInfos", 158, "Slave ID:%d,Vendor ID:0x%08X,Product Code:0x%08X",
                    static_cast<int>(i), info.vendorId, info.productCode);
        reportConfiguration(m, info.stationAddress);
    }
    return 1;
}

bool findSlaveStationAddress(ecat::Master& m, int instance, uint32_t vendorId, uint32_t productCode,
                             uint16_t* stationAddress)
{
    // Without this check a negative instance would run through the whole bus, as matches starts at
    // 0 and never equals it.
    if (instance < 0) return false;
    const uint32_t count = m.numConnectedSlaves();
    int matches = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ecat::BusSlaveInfo info;
        const uint32_t r = m.busSlaveInfo(autoIncOf(i), info);
        // Unlike in PrintSlaveInfos, a failed query does not end the search: the position is
        // logged, skipped and not counted as a match.
        if (r != ecat::RES_OK) {
            char text[128];
            std::snprintf(text, sizeof text, "PrintSlaveInfos() bus slave query returned error 0x%x", r);
            ecatLogError(text);
            continue;
        }
        if (info.vendorId != vendorId || info.productCode != productCode) continue;
        // Compares first and counts afterwards. With matching slaves at positions 2 and 5 and
        // instance 1, position 2 compares 0 and raises the count, then position 5 compares 1 and
        // is returned.
        if (matches++ == instance) {
            // A null pointer is accepted, which lets a caller ask only whether the instance
            // exists.
            if (stationAddress) *stationAddress = info.stationAddress;
            return true;
        }
    }
    return false;
}
