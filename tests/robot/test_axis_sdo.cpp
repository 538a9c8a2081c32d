// Drive parameter writes through an axis: which drive, which object, which bytes, and that a
// write which did not happen is never reported as done.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_info.h"
#include "robot/axis_sdo.h"

namespace {

struct Download {
    int slave;
    uint16_t index;
    uint8_t sub;
    std::vector<uint8_t> bytes;
};

// File-level state because the installed hook is a plain function with no context argument. The
// fixture resets both before each of its tests.
std::vector<Download> downloads;
int downloadResult = 0;

// Stands in for the bus. It copies the bytes, so a later comparison does not depend on the
// writer's buffer, and answers with whatever result the test has set.
int recordDownload(int slave, uint16_t index, uint8_t sub, const uint8_t* data, size_t length)
{
    downloads.push_back({slave, index, sub, std::vector<uint8_t>(data, data + length)});
    return downloadResult;
}

// The vendor id decides how far apart the channel objects lie, and slaveIndex is the bus position
// the write must go to.
SlaveInfo busDrive(uint32_t vendor, int slaveIndex)
{
    SlaveInfo info;
    info.name = "DYNATRON_SERVO_R";
    info.vendorId = vendor;
    info.slaveIndex = slaveIndex;
    return info;
}

class AxisSdoTest : public ::testing::Test {
protected:
    AxisSdoTest()
    {
        downloads.clear();
        downloadResult = 0;
        installSdoDownload(recordDownload);
    }
    // The hook is shared by the whole process, so it is taken out again and no later test writes
    // into this recorder by accident.
    ~AxisSdoTest() override { installSdoDownload(nullptr); }
};

// The object index is the base plus channel times the vendor's stride. Channel 2 at 0x800 gives
// 0x6060 + 0x1000 = 0x7060, and channel 1 at 0x100 gives 0x6160. The subindex is passed on
// unchanged.
TEST_F(AxisSdoTest, WritesTheValueLittleEndianToTheDrivesChannelObject)
{
    Slave::SlaveBase master(0, busDrive(0x748, 3));
    Slave::SlaveBase driven(2, busDrive(0x748, 4));  // third channel of a multi-axis drive
    Slave::SlaveBase smallStride(1, busDrive(0x9, 5));  // this vendor's channels are 0x100 apart
    // The drive number in the calls below follows this order: the constructor's drive is 0, then
    // the driven ones in the order they were added.
    ServoAxis axis(&master);
    ASSERT_TRUE(axis.addDrivenDrive(&driven));
    ASSERT_TRUE(axis.addDrivenDrive(&smallStride));

    struct Case {
        int drive;
        int width;
        uint32_t value;
        int slave;
        uint16_t index;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, 1, 0xAB, 3, 0x6060, {0xAB}},
        {1, 2, 0x1234, 4, 0x6060 + 2 * 0x800, {0x34, 0x12}},
        {2, 4, 0x01020304, 5, 0x6060 + 0x100, {0x04, 0x03, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        downloads.clear();
        // Start value for a row whose width matches none of the three branches, so that rc is
        // never read uninitialised.
        int rc = -99;
        if (c.width == 1) rc = setAxisSdo8(axis, c.drive, 0x6060, 7, static_cast<uint8_t>(c.value));
        if (c.width == 2) rc = setAxisSdo16(axis, c.drive, 0x6060, 7, static_cast<uint16_t>(c.value));
        if (c.width == 4) rc = setAxisSdo32(axis, c.drive, 0x6060, 7, c.value);
        EXPECT_EQ(rc, AXIS_SDO_DONE) << c.drive;
        // ASSERT, since the lines below index the first entry; exactly one download also rules out
        // a write repeated on another drive.
        ASSERT_EQ(downloads.size(), 1u) << c.drive;
        EXPECT_EQ(downloads[0].slave, c.slave);
        EXPECT_EQ(downloads[0].index, c.index);
        EXPECT_EQ(downloads[0].sub, 7);
        EXPECT_EQ(downloads[0].bytes, c.bytes);
    }
}

TEST_F(AxisSdoTest, WritesThatDoNotHappenAreNotReportedAsDone)
{
    Slave::SlaveBase master(0, busDrive(0x748, 0));
    ServoAxis axis(&master);
    // The axis has drive 0 only, so number 1 is one past the end.
    EXPECT_EQ(setAxisSdo16(axis, 1, 0x2000, 0, 1), AXIS_SDO_NO_DRIVE);

    ServoAxis simulated(new Slave::SimuSlave());
    EXPECT_EQ(setAxisSdo16(simulated, 0, 0x2000, 0, 1), AXIS_SDO_NOT_ON_BUS);
    // Checked after both refusals: neither may have reached the hook.
    EXPECT_TRUE(downloads.empty());

    downloadResult = 0x98110060;  // the bus layer's own failure passes through
    // The code does not fit a positive int, so it comes back negative; the cast applies the same
    // conversion to the expected value. Getting the hook's result also shows that slave index 0
    // counts as a drive on the bus.
    EXPECT_EQ(setAxisSdo32(axis, 0, 0x2000, 0, 1), static_cast<int>(0x98110060u));

    installSdoDownload(nullptr);
    EXPECT_EQ(setAxisSdo8(axis, 0, 0x2000, 0, 1), AXIS_SDO_NO_BUS);
}

}  // namespace

// The daemon's path: a robot helper's write reaches the simulated drive's dictionary
// through the bus layer, and a refused write reports the bus error.
#include "../ethercat/test_ec_support.h"

namespace {

TEST(AxisSdoOnBus, WriteReachesTheDriveDictionaryAndAFailureReportsTheBusError)
{
    // Replaces the recorder with the real bus download, so index, size and error code pass through
    // the bus layer.
    installSdoDownload(&busSdoDownload);
    testsupport::TempDir dir(true);
    ectest::AppBus app({ecattest::ioModule(1001), ecattest::drive(1002)});
    ASSERT_TRUE(app.ok);
    myPrepare();
    ecattest::BusCycle cycle(app.bus);
    ASSERT_TRUE(app.walkTo(ecat::STATE_PREOP));
    // Discards what the start-up logged; the later checks on the log then see only what the writes
    // caused.
    ectest::takeLog();

    // Slave index 1 is the drive, as the I/O module listed first takes position 0.
    SlaveInfo info = busDrive(0x748, 1);
    Slave::SlaveBase drive(0, info);
    ServoAxis axis(&drive);
    EXPECT_EQ(setAxisSdo32(axis, 0, 0x607C, 0, 0x12345678), AXIS_SDO_DONE);
    uint8_t back[4] = {0};
    EXPECT_EQ(ecatGetSDO(1, 0x607C, 0, back, 4, 0), 0);
    // Rebuilds the value from its little-endian bytes. The top byte is widened to unsigned first,
    // because shifting an int by 24 could run into the sign bit.
    EXPECT_EQ(back[0] | back[1] << 8 | back[2] << 16 | static_cast<uint32_t>(back[3]) << 24, 0x12345678u);
    EXPECT_EQ(setAxisSdo8(axis, 0, 0x6060, 0, 8), AXIS_SDO_DONE);
    int64_t mode = 0;
    ASSERT_TRUE(app.bus.getObject(1, 0x6060, 0, mode));
    EXPECT_EQ(mode, 8);
    EXPECT_TRUE(ectest::takeLog().empty());

    // Two different refusals: 0x2345 is not in the drive's dictionary, while 0x6060 exists but
    // took a one-byte write above, so two bytes do not fit.
    struct Refused {
        uint16_t index;
        int width;
        uint32_t error;
    } refused[] = {{0x2345, 2, ecat::ERR_SDO_OBJECT_MISSING}, {0x6060, 2, ecat::ERR_SDO_SIZE_MISMATCH}};
    for (const Refused& r : refused) {
        const int rc = r.width == 2 ? setAxisSdo16(axis, 0, r.index, 0, 1) : setAxisSdo32(axis, 0, r.index, 0, 1);
        EXPECT_EQ(rc, static_cast<int>(r.error)) << std::hex << r.index;
        const auto log = ectest::takeLog();
        ASSERT_EQ(log.size(), 1u);
        char head[64];
        std::snprintf(head, sizeof head, "Motor: error in %x<object>", r.index);
        // rfind from position 0 tests for a prefix, here "Motor: error in 2345<object>" for the
        // first row; the rest of the text is left open.
        EXPECT_EQ(log[0].text.rfind(head, 0), 0u);
    }
}

}  // namespace
