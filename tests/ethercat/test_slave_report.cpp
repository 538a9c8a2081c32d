/*
 * Checks the bus slave report, the station address search and the name lookups against a simulated
 * bus, down to the exact text. One slave list given to start() yields both the ENI file the bus is
 * configured from and the layout kept in m_slaves, so expected offsets and reported ones have the
 * same source. Results are read back on three paths: the global busSlaveIdList, the log callback
 * through takeLog(), and the log file through messages() and block(). List and log settings are
 * process-wide, so the fixture sets them up before a test and resets them afterwards. The lookups
 * at the end need no bus and run without the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "../platform/test_ecat_support.h"
#include "ethercat/ec_app.h"
#include "ethercat/ec_slave_list.h"
#include "ethercat/slave_report.h"
#include "test_ec_support.h"

namespace {

using ectest::countLog;
using ectest::takeLog;

// A simulated bus whose bus-slave query can be made to fail at one position.
class FlakyBus : public ecat::SimBus {
public:
    uint32_t busSlaveInfo(uint16_t autoIncAddress, ecat::BusSlaveInfo& info) override
    {
        // Auto-increment addresses count down from zero as 16-bit values: position 0 is 0x0000,
        // position 1 is 0xFFFF, position 2 is 0xFFFE. The cast wraps 0x10000 to 0 for position 0.
        // The sign test comes first because a failAt of -1 would otherwise turn into address
        // 0x0001.
        if (failAt >= 0 && autoIncAddress == static_cast<uint16_t>(0x10000 - failAt)) return ecat::ERR_TIMEOUT;
        return SimBus::busSlaveInfo(autoIncAddress, info);
    }
    // Zero-based bus position whose query times out; a negative value lets the queries through to
    // SimBus.
    int failAt = -1;
};

// Builds an expected report line. The three arguments are passed on whatever the format uses, and
// snprintf ignores surplus ones, so a format may hold up to three unsigned conversions. Text
// beyond 255 characters would be cut.
std::string fmt(const char* format, unsigned a, unsigned b = 0, unsigned c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Holds the bus, its ENI directory and the log settings for one test. m_dir is declared first, so
// it exists before the constructor body makes the log folder and is destroyed last, after the log
// has been closed.
class SlaveReport : public ::testing::Test {
protected:
    SlaveReport() : m_dir(true)
    {
        ::mkdir("eclog", 0755);
        ecatSetLogFolder("eclog");
        ecatSetLogFileEnable(1);
        ecatOpenLogContext("");
        ecatSetLogCallback(&ectest::recordLog);
        // The result is dropped on purpose: taking the recorded lines empties the recorder, so a
        // test counts only what it caused itself.
        takeLog();
    }
    ~SlaveReport() override
    {
        ecatSetLogCallback(nullptr);
        ecatCloseLogContext();
        ecatSetLogFileEnable(0);
        // The list is a global that PrintSlaveInfos() fills; without this the entries would still
        // be there for the next test.
        busSlaveIdList.clear();
    }
    // Brings the bus up from a slave list. It is a separate void method because ASSERT_EQ returns
    // from the function it stands in and cannot be used in a constructor. Tests call it before
    // they set failAt, so configuring and scanning meet a bus without failures.
    void start(const std::vector<ecat::EniSlave>& slaves)
    {
        // Keeps the slaves with their process data offsets filled in; the expected PD lines are
        // computed from these.
        m_slaves = ecattest::config(slaves).slaves;
        m_bus.init(ecat::InitParams());
        ASSERT_EQ(m_bus.configure(ecattest::writeEni(m_dir, slaves)), ecat::RES_OK);
        ASSERT_EQ(m_bus.scanBus(1000), ecat::RES_OK);
    }
    // The message log, one entry per line.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> lines;
        // Reads the file again on each call, so the result holds what has been logged up to that
        // moment, including the output of earlier PrintSlaveInfos() calls in the same test.
        std::istringstream in(testsupport::readFile("eclog/ecmaster.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The report of bus slave i: from its star line up to the next one.
    std::vector<std::string> block(size_t i) const
    {
        // Must match the separator line in length as well, since lines are compared whole.
        const std::string stars(78, '*');
        std::vector<std::string> out;
        size_t seen = 0;
        for (const std::string& l : messages()) {
            // The counter goes up before the line is judged, so a star line belongs to the block
            // it opens. For i = 1, lines are collected while seen is 2. Text ahead of the first
            // star line falls in no block, the last block runs to the end of the log, and an index
            // past the last slave gives an empty vector.
            if (l == stars) ++seen;
            if (seen == i + 1) out.push_back(l);
        }
        return out;
    }

    testsupport::TempDir m_dir;
    FlakyBus m_bus;
    std::vector<ecat::EniSlave> m_slaves;  // as laid out in the ENI
};

TEST_F(SlaveReport, ListsEverySlaveInBusOrder)
{
    start({ecattest::drive(1001), ecattest::ioModule(1002), ecattest::drive(1003, 0xE0000002, 0x044C2C52)});
    // Five dummy entries for a bus of three: a size of 3 afterwards shows that the report replaces
    // the old contents instead of appending to them.
    busSlaveIdList.assign(5, BusSlaveId{7, 7});
    EXPECT_EQ(PrintSlaveInfos(m_bus), 1);
    ASSERT_EQ(busSlaveIdList.size(), 3u);
    EXPECT_EQ(busSlaveIdList[0].vendorId, 0x748u);
    EXPECT_EQ(busSlaveIdList[1].vendorId, 0xB95u);
    EXPECT_EQ(busSlaveIdList[1].productCode, 0x521u);
    EXPECT_EQ(busSlaveIdList[2].vendorId, 0xE0000002u);
    EXPECT_EQ(busSlaveIdList[2].productCode, 0x044C2C52u);

    std::vector<std::string> idLines;
    for (const ectest::LogLine& l : takeLog()) {
        // A prefix test: rfind with start position 0 can match only at the beginning. The colon
        // directly after the ID keeps out the dotted "Slave ID....:" line of the long report.
        if (l.text.rfind("Slave ID:", 0) != 0) continue;
        idLines.push_back(l.text);
        EXPECT_EQ(l.level, 3);
        EXPECT_EQ(l.tag, "EcMaster");
        EXPECT_EQ(l.file, "src/ecatSlaveReport");
        EXPECT_EQ(l.func, "PrintSlaveInfos");
        // Source file, function and line are part of what the callback receives, so they are
        // pinned along with the text.
        EXPECT_EQ(l.line, 158);
    }
    // Comparing the whole vector also catches a missing, repeated or reordered line. IDs are
    // printed with eight hex digits, zeros included.
    EXPECT_EQ(idLines, (std::vector<std::string>{"Slave ID:0,Vendor ID:0x00000748,Product Code:0x00000000",
                                                 "Slave ID:1,Vendor ID:0x00000B95,Product Code:0x00000521",
                                                 "Slave ID:2,Vendor ID:0xE0000002,Product Code:0x044C2C52"}));
}

// Compares the full block of the middle slave, which has a neighbour on both sides: port A leads
// to slave 0 and port B to slave 2. An unconnected port also prints 0x00000000, so the target
// means something only after a "yes". Ports appear in the order A, D, B, C.
TEST_F(SlaveReport, ReportsIdentityPortsAndProcessData)
{
    start({ecattest::drive(1001), ecattest::drive(1002, 0xE0000002, 0x044C2C52), ecattest::ioModule(1003)});
    PrintSlaveInfos(m_bus);
    const ecat::EniSlave& s = m_slaves[1];
    // Makes sure the PD OUT line is compared with a real size and not with zero bits.
    ASSERT_GT(s.outBitLength, 0u);
    const std::vector<std::string> want = {
        std::string(78, '*'),
        "Slave ID............: 0x00000001",
        "Bus Index...........: 1",
        "Bus AutoInc Address.: 0xffff",
        "Bus Station Address.: 0x03ea (1002)",
        "Bus Alias Address...: 0x0000 (   0)",
        "Vendor ID...........: 0xE0000002 = Beckhoff Automation GmbH",
        "Product Code........: 0x044C2C52 = EK1100",
        "Revision............: 0x00000000   Serial Number: 0",
        "ESC Type............: Beckhoff ET1100 (0x11)  Revision: 0  Build: 0",
        "Connection at Port A: yes (to 0x00000000)",
        "Connection at Port D: no  (to 0x00000000)",
        "Connection at Port B: yes (to 0x00000002)",
        "Connection at Port C: no  (to 0x00000000)",
        "Line Crossed........: no",
        "Cfg Station Address.: 0x03ea (1002)",
        fmt("PD IN    Byte.Bit offset: %u.%u   Size: %u bits", s.inBitStart / 8, s.inBitStart % 8, s.inBitLength),
        fmt("PD OUT   Byte.Bit offset: %u.%u   Size: %u bits", s.outBitStart / 8, s.outBitStart % 8, s.outBitLength),
    };
    // The byte and bit parts come from dividing the bit offset by 8: a start of 20 would print as
    // 2.4.
    EXPECT_EQ(block(1), want);
    // The last slave has no neighbour behind port B.
    const std::vector<std::string> last = block(2);
    // Index 12 is the port B line, counting the star line as 0; the size must be known to be
    // larger before it is used.
    ASSERT_GT(last.size(), 12u);
    EXPECT_EQ(last[12], "Connection at Port B: no  (to 0x00000000)");
}

TEST_F(SlaveReport, UnconfiguredSlaveHasNoConfigurationLines)
{
    start({ecattest::drive(1001)});
    // Inserted after configure(), so this slave is on the bus without an entry in the ENI file.
    m_bus.insertBusSlave(1, ecattest::drive(0x7777, 0x99, 0x42));
    PrintSlaveInfos(m_bus);
    ASSERT_EQ(busSlaveIdList.size(), 2u);
    EXPECT_EQ(busSlaveIdList[1].vendorId, 0x99u);
    const std::vector<std::string> extra = block(1);
    ASSERT_EQ(extra.size(), 15u);
    EXPECT_EQ(extra[6], "Vendor ID...........: 0x00000099 = ----");
    EXPECT_EQ(extra[7], "Product Code........: 0x00000042 = Unknown");
    EXPECT_EQ(extra.back(), "Line Crossed........: no");
    EXPECT_EQ(block(0).size(), 18u);
}

// The walk ends at the first slave that cannot be read.
TEST_F(SlaveReport, EmptyOrUnreadableBusGivesNoEntries)
{
    start({ecattest::drive(1001), ecattest::drive(1002)});
    m_bus.failAt = 1;
    busSlaveIdList.assign(3, BusSlaveId{7, 7});
    PrintSlaveInfos(m_bus);
    // Position 0 was read before the failure at position 1, so its entry stays while the three
    // dummies are gone.
    EXPECT_EQ(busSlaveIdList.size(), 1u);

    m_bus.failAt = -1;
    m_bus.setLinkConnected(false);
    // Taken after the first report, because that one logged slave 0; the second must add no
    // message.
    const uint64_t before = ecatLogMessageCount();
    takeLog();
    PrintSlaveInfos(m_bus);
    EXPECT_TRUE(busSlaveIdList.empty());
    EXPECT_EQ(ecatLogMessageCount(), before);
    EXPECT_EQ(countLog(takeLog(), "Slave ID:"), 0u);
}

// The instance counts from 0 and only among slaves matching both vendor and product. The I/O
// module in between is not counted, so instance 1 of the drives is station 1003, and instance 2
// does not exist.
TEST_F(SlaveReport, StationAddressOfTheNthMatch)
{
    start({ecattest::drive(1001), ecattest::ioModule(1002), ecattest::drive(1003)});
    struct Case {
        int instance;
        uint32_t vendor, product;
        bool found;
        uint16_t station;
    };
    const Case cases[] = {
        {0, 0x748, 0, true, 1001},     {1, 0x748, 0, true, 1003}, {2, 0x748, 0, false, 0},
        {0, 0xB95, 0x521, true, 1002}, {0, 0x748, 1, false, 0},   {-1, 0x748, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        // A marker value that is no station here: if the search fails, it must still be there,
        // which shows that the output is written only on success.
        uint16_t station = 0xABCD;
        EXPECT_EQ(findSlaveStationAddress(m_bus, c.instance, c.vendor, c.product, &station), c.found);
        EXPECT_EQ(station, c.found ? c.station : 0xABCD);
    }
}

// A slave that cannot be read is skipped and logged; the later ones still count.
TEST_F(SlaveReport, StationAddressSkipsUnreadableSlaves)
{
    start({ecattest::drive(1001), ecattest::drive(1002), ecattest::drive(1003)});
    m_bus.failAt = 1;
    uint16_t station = 0;
    // With position 1 unreadable, the matches are position 0 as instance 0 and position 2 as
    // instance 1, hence 1003. Instance 2 would need a third readable drive.
    EXPECT_TRUE(findSlaveStationAddress(m_bus, 1, 0x748, 0, &station));
    EXPECT_EQ(station, 1003);
    EXPECT_FALSE(findSlaveStationAddress(m_bus, 2, 0x748, 0, &station));
    // Both searches pass position 1 and log it once each. PrintSlaveInfos() is not called here;
    // the search uses the same message text.
    EXPECT_EQ(countLog(takeLog(), "PrintSlaveInfos() bus slave query returned error 0x98110010"), 2u);
}

TEST(SlaveNames, VendorProductAndControllerTexts)
{
    struct Vendor {
        uint32_t id;
        const char* name;
    };
    // An ID with its three top bits set gets the name of the ID without them: 0xE0000002 is named
    // like 2, while 0xC0000002 stays unnamed. Unknown IDs give "----", not null.
    for (const Vendor& v : std::vector<Vendor>{{1, "EtherCAT Technology Group"},
                                               {2, "Beckhoff Automation GmbH"},
                                               {4, "IXXAT Automation GmbH"},
                                               {36, "Bosch Rexroth AG"},
                                               {89, "SEW-EURODRIVE GmbH & Co. (EETB)"},
                                               {0xE000006A, "Kollmorgen Corporation"},
                                               {0xE0000002, "Beckhoff Automation GmbH"},
                                               {0xC0000002, "----"},  // two top bits only: no retry
                                               {0x12345, "----"},
                                               {0, "----"}})
        EXPECT_STREQ(slaveVendorText(v.id), v.name) << std::hex << v.id;

    struct Product {
        uint32_t vendor, code;
        const char* name;
    };
    // The product is looked up by vendor and code together: 0x03EA3052 is an EL1002 for vendor 2
    // but "Unknown" for vendor 3. The vendor 0xE0000002 finds the products of vendor 2.
    for (const Product& p : std::vector<Product>{{2, 0x03EA3052, "EL1002"},
                                                 {2, 0x044C2C52, "EK1100"},
                                                 {2, 0x07D83052, "EL2008"},
                                                 {0xE0000002, 0x07D83052, "EL2008"},
                                                 {0x4154, 0x6D657461, "EtherCAT Master"},
                                                 {0x4154, 0xE0000001, "EtherCAT TestSlave"},
                                                 {2, 0x12345678, "Unknown"},
                                                 {3, 0x03EA3052, "Unknown"}})
        EXPECT_STREQ(slaveProductText(p.vendor, p.code), p.name) << std::hex << p.vendor << " " << p.code;

    struct Esc {
        uint32_t type;
        const char* name;
    };
    // Only the low byte of the type selects the name, so 0x111 gives 0x11, which is 17. Values
    // between known ones, such as 3, fall back to the unknown text.
    for (const Esc& e : std::vector<Esc>{{1, "Beckhoff ELs (Old)"},
                                         {2, "Beckhoff FPGA ESC 10/20"},
                                         {4, "IPCORE"},
                                         {17, "Beckhoff ET1100"},
                                         {18, "Beckhoff ET1200"},
                                         {128, "Hilscher NetX 100/500"},
                                         {129, "Hilscher NetX 50"},
                                         {130, "Hilscher NetX 5"},
                                         {131, "Hilscher NetX 51/52"},
                                         {144, "Texas Instruments"},
                                         {152, "Infineon"},
                                         {160, "Renesas"},
                                         {168, "Innovasic"},
                                         {176, "HMS"},
                                         {192, "Microchip"},
                                         {208, "Trinamic"},
                                         {0x111, "Beckhoff ET1100"},  // low 8 bits
                                         {0, "Unknown Slave Controller"},
                                         {3, "Unknown Slave Controller"},
                                         {255, "Unknown Slave Controller"}})
        EXPECT_STREQ(escTypeText(e.type), e.name) << e.type;
}

}  // namespace
