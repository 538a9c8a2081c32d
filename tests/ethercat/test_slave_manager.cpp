// The slave manager: configured slave lists, ENI names, bus identification, axis binding
// by servo number, display names and simulated IO boards.
#include "ethercat/slave_manager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ec_log_capture.h"
#include "ethercat/ec_app_port.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_type_maps.h"
#include "temp_dir.h"

using testsupport::TempDir;
using Names = std::vector<std::string>;

namespace {

// Seven records of one axis each, so record, handle and axis numbers coincide; the multi-axis
// tests below tell them apart.
const Names kSixDrivesAndIo = {"DYNATRON_SERVO_R",
                               "DYNATRON_SERVO_R",
                               "DYNATRON_SERVO_R",
                               "DYNATRON_SERVO_R",
                               "DYNATRON_SERVO_R",
                               "DYNATRON_SERVO_R",
                               "HUATAI"};

// A bus seen through the application layer's port.
class FakeBus : public EcBusPort {
public:
    // Set by hand, so the number of slaves on the bus can differ from the configured number.
    int busSlaveCount() override { return bus; }
    int cfgSlaveCount() override { return static_cast<int>(states.size()); }
    // at() throws for an index beyond the list, so the manager has to compare the index with
    // cfgSlaveCount before it asks.
    uint16_t slaveState(uint32_t i) override { return states.at(i); }
    void printText(const char* text) override { printed.push_back(text); }

    int bus = 0;
    std::vector<uint16_t> states;
    Names printed;
};

// Members are built in declaration order and destroyed in reverse, so the temporary directory
// exists before the log capture starts and outlasts it.
class SlaveManagerTest : public ::testing::Test {
protected:
    TempDir m_dir{true};  // no servo type library unless a test writes one
    ectest::LogCapture m_log;
};

}  // namespace

TEST_F(SlaveManagerTest, SixDrivesAndOneIoModule)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec(kSixDrivesAndIo));
    ASSERT_EQ(m.slaveInfos.size(), 7u);
    ASSERT_EQ(m.SlaveList.size(), 7u);
    EXPECT_EQ(m.servoList.size(), 6u);
    EXPECT_EQ(m.ioSlaves.size(), 1u);
    EXPECT_EQ(m.otherSlaves.size(), 0u);
    EXPECT_EQ(m.eniBaseName, "eni-tsino_R-6-huatai-1");
    // The file name appends the cycle time in microseconds to the base name: 2 ms becomes 2000.
    EXPECT_EQ(m.getEniFileName(2), "eni-tsino_R-6-huatai-1-2000.xml");

    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const SlaveInfo& info = m.slaveInfos[static_cast<size_t>(i)];
        EXPECT_EQ(info.kind, SLAVE_KIND_SERVO);
        EXPECT_EQ(info.vendorId, 0x748u);
        EXPECT_EQ(info.productCode, 0x0u);
        EXPECT_EQ(info.jsonName, "tsino_R");
        EXPECT_EQ(info.axisCount, 1);
        EXPECT_EQ(info.typeOrdinal, i);
        EXPECT_EQ(info.slaveIndex, i);
        EXPECT_EQ(info.firstAxisIndex, i);
        // servoList holds pointers into SlaveList, not copies. They stay valid only while the
        // handles keep their addresses, so both lists have to be rebuilt together.
        EXPECT_EQ(m.servoList[static_cast<size_t>(i)], &m.SlaveList[static_cast<size_t>(i)]);
    }
    const SlaveInfo& io = m.slaveInfos[6];
    EXPECT_EQ(io.kind, SLAVE_KIND_IO);
    EXPECT_EQ(io.vendorId, 0xE0000002u);
    // The ordinal counts earlier records of the same type name, so the module in slot 6 is still
    // number 0 of its type.
    EXPECT_EQ(io.typeOrdinal, 0);
    // The holder for the IO module wraps the handle inside SlaveList, so both lead to the same
    // process data.
    EXPECT_EQ(m.ioSlaves[0]->slave(), &m.SlaveList[6]);
    EXPECT_EQ(m.SlaveList[6].kind, SLAVE_KIND_IO);
    EXPECT_EQ(m.SlaveList[6].slaveIndex, 6);
    // These are the numeric kind values that the manager reports: 0 for a servo and 1 for an IO
    // module.
    EXPECT_EQ(m.getSlaveKinds(), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.getSlaveInfoNames(), kSixDrivesAndIo);
    EXPECT_EQ(m.getSlaveListNames(), kSixDrivesAndIo);
    EXPECT_TRUE(m_log.contains("I/EcStart    setSlaveTypeVec_Ec (DYNATRON_SERVO_R)\r\n"));
    EXPECT_TRUE(m_log.contains("I/EcStart    setSlaveTypeVec_Ec (HUATAI)\r\n"));
}

TEST_F(SlaveManagerTest, EniBaseAndFileNames)
{
    struct Case {
        const char* what;
        Names types;
        const char* base;
        int cycleMs;
        const char* file;
    };
    // Neighbouring records of one type form a run, written as the type's short name and the run's
    // total of axes. Two two-axis drives give 4, and a type that returns after another one starts
    // a new run. IO modules and welders count 1 per record.
    const Case cases[] = {
        {"six drives and an IO module", kSixDrivesAndIo, "eni-tsino_R-6-huatai-1", 2,
         "eni-tsino_R-6-huatai-1-2000.xml"},
        {"1 ms cycle", kSixDrivesAndIo, "eni-tsino_R-6-huatai-1", 1, "eni-tsino_R-6-huatai-1-1000.xml"},
        {"A, B, A: a type named twice",
         {"DYNATRON_SERVO_R", "HUATAI", "DYNATRON_SERVO_R"},
         "eni-tsino_R-1-huatai-1-tsino_R-1",
         4,
         "eni-tsino_R-1-huatai-1-tsino_R-1-4000.xml"},
        {"two-axis drive then one axis",
         {"THINKVO_SERVO", "ESTUN_SERVO"},
         "eni-thinkvo-2-estun-1",
         2,
         "eni-thinkvo-2-estun-1-2000.xml"},
        {"runs counted in axes", {"THINKVO_SERVO", "THINKVO_SERVO"}, "eni-thinkvo-4", 2, "eni-thinkvo-4-2000.xml"},
        {"four- and three-axis drives",
         {"STEP_SERVO_AS260_4", "STEP_SERVO_AS260_3"},
         "eni-step_AS260_4-4-step_AS260_3-3",
         2,
         "eni-step_AS260_4-4-step_AS260_3-3-2000.xml"},
        {"welder", {"WELD_AOTAI_8"}, "eni-weld_AOTAI_8-1", 2, "eni-weld_AOTAI_8-1-2000.xml"},
        {"same identity, other name",
         {"HUATAI", "HUATAI_PWM"},
         "eni-huatai-1-huatai_PWM-1",
         2,
         "eni-huatai-1-huatai_PWM-1-2000.xml"},
        {"cycle above 2147 s does not wrap", {"ESTUN_SERVO"}, "eni-estun-1", 3000000, "eni-estun-1-3000000000.xml"},
        {"no slaves", {}, "", 2, ""},
        {"unknown name", {"DYNATRON_SERVO_R", "NO_SUCH_TYPE"}, "", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlaveManager m;
        // The result is ignored because the last cases include a list that gets rejected; what
        // counts here is that both names then come out empty.
        m.setSlaveTypeVec_Ec(c.types);
        EXPECT_EQ(m.eniBaseName, c.base);
        // For the longest cycle, 3000000 ms times 1000 is 3000000000, above the signed 32-bit
        // maximum of 2147483647, so the product needs a wider type.
        EXPECT_EQ(m.getEniFileName(c.cycleMs), c.file);
    }
}

TEST_F(SlaveManagerTest, MultiAxisDriveTakesConsecutiveHandlesAndServoNumbers)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"THINKVO_SERVO", "ESTUN_SERVO"}));
    // Two records give three handles, 2 + 1, because a drive gets one handle per axis.
    ASSERT_EQ(m.SlaveList.size(), 3u);
    EXPECT_EQ(m.slaveInfos[0].firstAxisIndex, 0);
    EXPECT_EQ(m.slaveInfos[1].firstAxisIndex, 2);
    ASSERT_EQ(m.servoList.size(), 3u);
    const Slave::SlaveBase& axis0 = m.SlaveList[0];
    const Slave::SlaveBase& axis1 = m.SlaveList[1];
    EXPECT_EQ(axis0.axisIndex, 0);
    EXPECT_EQ(axis1.axisIndex, 1);
    // Both axes of a drive carry the same slave index and the same first axis; only axisIndex
    // tells them apart.
    EXPECT_EQ(axis1.slaveIndex, axis0.slaveIndex);
    EXPECT_EQ(axis1.firstAxisIndex, axis0.firstAxisIndex);
    EXPECT_EQ(m.SlaveList[2].slaveIndex, 1);
    // slaveIndex counts devices and firstAxisIndex counts the handles before the device, so the
    // second drive has 1 and 2.
    EXPECT_EQ(m.SlaveList[2].firstAxisIndex, 2);
    EXPECT_EQ(m.SlaveList[2].axisIndex, 0);

    // Servo numbers 1 and 2 are the two axes of the first drive, 3 the second drive.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        ServoAxis* a = m.createServoAxis(n);
        ASSERT_NE(a, nullptr);
        // Servo numbers start at 1 and servoList at 0, hence the subtraction; number 0 is kept for
        // a simulated drive.
        EXPECT_EQ(a->getDrive(0), m.servoList[static_cast<size_t>(n) - 1]);
        EXPECT_EQ(a->getAxisIndexAt(0), n == 2 ? 1 : 0);
        EXPECT_EQ(a->getServoTypeName(), n == 3 ? "ESTUN_SERVO" : "THINKVO_SERVO");
        m.deleteServoAxis(a);
        // The pointer is taken by reference and cleared, so the caller is not left with a dangling
        // axis.
        EXPECT_EQ(a, nullptr);
    }
}

TEST_F(SlaveManagerTest, UnknownOrNullNameLeavesNoSlavesAtAll)
{
    const Names bad[] = {
        {"DYNATRON_SERVO_R", "NOT_A_TYPE", "HUATAI"},
        {"NULL"},
        {"DYNATRON_SERVO_R", ""},
        {"dynatron_servo_r"},  // names are case-sensitive
    };
    for (const Names& types : bad) {
        SCOPED_TRACE(types.size());
        SlaveManager m;
        // A valid configuration goes in first, so the checks below show that a rejected list
        // clears the earlier slaves instead of keeping them.
        ASSERT_TRUE(m.setSlaveTypeVec_Ec(kSixDrivesAndIo));
        EXPECT_FALSE(m.setSlaveTypeVec_Ec(types));
        EXPECT_TRUE(m.slaveInfos.empty());
        EXPECT_TRUE(m.SlaveList.empty());
        EXPECT_TRUE(m.servoList.empty());
        EXPECT_TRUE(m.ioSlaves.empty());
        EXPECT_TRUE(m.otherSlaves.empty());
        EXPECT_EQ(m.getEniFileName(2), "");
        // With no servos left, number 1 is already out of range.
        EXPECT_EQ(m.createServoAxis(1), nullptr);
    }
}

TEST_F(SlaveManagerTest, TypeOrdinalsCountEarlierRecordsOfTheSameName)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"ESTUN_SERVO", "HUATAI", "ESTUN_SERVO", "WELD_AOTAI_8", "HUATAI"}));
    std::vector<int32_t> ordinals;
    for (const SlaveInfo& i : m.slaveInfos) ordinals.push_back(i.typeOrdinal);
    // Traced by name: the first drive gets 0, the first IO module 0, the second drive 1, the
    // welder 0 and the second module 1.
    EXPECT_EQ(ordinals, (std::vector<int32_t>{0, 0, 1, 0, 1}));
    EXPECT_EQ(m.otherSlaves.size(), 1u);
    // Handle 3 matches record 3 because the records before it have one axis each.
    EXPECT_EQ(m.otherSlaves[0]->slave(), &m.SlaveList[3]);
    EXPECT_EQ(m.slaveInfos[3].kind, SLAVE_KIND_OTHER);
    EXPECT_EQ(m.slaveInfos[3].axisCount, 1);
    EXPECT_EQ(m.ioSlaves.size(), 2u);
    // An IO type may come without port counts; the digital input count is then 0.
    EXPECT_EQ(m.slaveInfos[1].diCount, 0);
}

TEST_F(SlaveManagerTest, IoModuleRecordsCarryPortCounts)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"KORVAL_IO_A1", "XILING_EJ1861"}));
    EXPECT_EQ(m.slaveInfos[0].diCount, 16);
    EXPECT_EQ(m.slaveInfos[0].doCount, 16);
    EXPECT_EQ(m.slaveInfos[0].aiCount, 2);
    EXPECT_EQ(m.slaveInfos[0].aoCount, 2);
    EXPECT_EQ(m.slaveInfos[1].aiCount, 0);
    // Inputs and outputs are counted separately: this module has two analog outputs and no analog
    // inputs.
    EXPECT_EQ(m.slaveInfos[1].aoCount, 2);
}

TEST_F(SlaveManagerTest, JudgeIdComparesCountThenEachIdentity)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"DYNATRON_SERVO_R", "DYNATRON_SERVO_A8", "HUATAI"}));
    struct Case {
        const char* what;
        BusSlaveIdList bus;
        int result;
        int judgeLines;
    };
    // A differing count is rejected before the first comparison, so nothing is logged. Otherwise a
    // line is written for each record up to and including the first mismatch: a difference at
    // index 1 leaves two lines.
    const Case cases[] = {
        {"equal", {{0x748, 0}, {0x748, 0xFFFF}, {0xE0000002, 1}}, 1, 3},
        {"one slave fewer", {{0x748, 0}, {0x748, 0xFFFF}}, 0, 0},
        {"one slave more", {{0x748, 0}, {0x748, 0xFFFF}, {0xE0000002, 1}, {1, 1}}, 0, 0},
        {"product differs at 1", {{0x748, 0}, {0x748, 0x1}, {0xE0000002, 1}}, 0, 2},
        {"vendor differs at 0", {{0x749, 0}, {0x748, 0xFFFF}, {0xE0000002, 1}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("log/logInfo.0");
        EXPECT_EQ(m.judgeIDIsEqual(c.bus), c.result);
        // The log file was removed just before the call, so lines from earlier cases don't enter
        // the count.
        const std::string log = m_log.text();
        int lines = 0;
        for (size_t at = log.find("judgeID ["); at != std::string::npos; at = log.find("judgeID [", at + 1)) ++lines;
        EXPECT_EQ(lines, c.judgeLines);
    }
    // Still in the log because the vendor case ran last. The identity found on the bus stands
    // first in each pair and the configured one second.
    EXPECT_TRUE(m_log.contains("I/EcStart    judgeID [0] (0x749 | 0x748) (0x0 | 0x0)\r\n"));

    SlaveManager empty;
    // Two empty lists count as equal; one bus slave against no configured slave does not.
    EXPECT_EQ(empty.judgeIDIsEqual({}), 1);
    EXPECT_EQ(empty.judgeIDIsEqual({{0x748, 0}}), 0);
}

TEST_F(SlaveManagerTest, BusIdentitiesAreIdentifiedAndReplaceTheConfiguration)
{
    FakeBus bus;
    // The port is installed globally and the fake lives on the stack, so it is taken out again at
    // the end of the test.
    installEcBusPort(&bus);
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"ESTUN_SERVO"}));
    const BusSlaveIdList found = {{0x748, 0xFFFF}, {0x748, 0xFFFF}, {0xE0000002, 1}, {0x8, 0x9252}};
    ASSERT_TRUE(m.getSlaveFromID(found));
    EXPECT_EQ(m.getSlaveInfoNames(), (Names{"DYNATRON_SERVO_A8", "DYNATRON_SERVO_A8", "HUATAI", "WELD_AOTAI_8"}));
    // A round trip: the names found from the identities must lead to records with those same
    // identities.
    EXPECT_EQ(m.judgeIDIsEqual(found), 1);
    EXPECT_EQ(m.eniBaseName, "eni-tsino_A8-2-huatai-1-weld_AOTAI_8-1");
    // One text per slave goes to the port, and the same text also goes to the log with its prefix.
    ASSERT_EQ(bus.printed.size(), 4u);
    EXPECT_EQ(bus.printed[2], "slave[2] ID=0xe0000002, code=0x1, name=HUATAI");
    EXPECT_TRUE(m_log.contains("I/EcStart    slave[3] ID=0x8, code=0x9252, name=WELD_AOTAI_8\r\n"));
    installEcBusPort(nullptr);
}

TEST_F(SlaveManagerTest, UnknownBusIdentityChangesNothing)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec(kSixDrivesAndIo));
    Slave::SlaveBase* firstHandle = &m.SlaveList[0];
    // The first identity is known and the second is not. Nothing may be applied for the first, so
    // all lookups have to succeed before the lists are touched.
    EXPECT_FALSE(m.getSlaveFromID({{0x748, 0}, {0x748, 0x3}}));
    EXPECT_EQ(m.getSlaveInfoNames(), kSixDrivesAndIo);
    // An unchanged address shows that the handles were not rebuilt, so pointers held elsewhere
    // remain valid.
    EXPECT_EQ(&m.SlaveList[0], firstHandle);
    EXPECT_EQ(m.eniBaseName, "eni-tsino_R-6-huatai-1");
}

TEST_F(SlaveManagerTest, ZeroIdentityMatchesNullAndEmptiesTheManager)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec(kSixDrivesAndIo));
    // The zero identity is found under the name "NULL", so identification succeeds, although that
    // name then leaves the manager without slaves. The return value alone does not mean that
    // slaves exist.
    EXPECT_TRUE(m.getSlaveFromID({{0, 0}}));
    EXPECT_TRUE(m.slaveInfos.empty());
    EXPECT_TRUE(m.SlaveList.empty());
    EXPECT_EQ(m.eniBaseName, "");
    EXPECT_TRUE(m_log.contains("name=NULL"));
}

TEST_F(SlaveManagerTest, SharedIdentityPicksServoBeforeIoAndTheFirstNameInOrder)
{
    ::mkdir("config", 0755);
    // Two library types share catalogue identities: one sorts before its twin, one is a
    // servo type with the identity of an IO module.
    ASSERT_TRUE(testsupport::writeFile(SLAVE_TYPE_LIB_FILE, R"({"servo": {
        "AAA_DRIVE": {"name": "aaa", "axisNum": 1, "vendorID": 1864, "productcode": 0},
        "ZZZ_DRIVE": {"name": "zzz", "axisNum": 1, "vendorID": 3758096386, "productcode": 1}}})"));
    SlaveManager m;
    ASSERT_TRUE(m.getSlaveFromID({{0x748, 0}, {0xE0000002, 1}}));
    // 1864 is 0x748 and 3758096386 is 0xE0000002. The first type wins by sorting before the
    // built-in drive with the same identity. The second wins although its name sorts after the IO
    // module's, because servo types are searched first.
    EXPECT_EQ(m.getSlaveInfoNames(), (Names{"AAA_DRIVE", "ZZZ_DRIVE"}));
    // Without the library: "HUATAI" sorts before "HUATAI_PWM".
    ::unlink(SLAVE_TYPE_LIB_FILE);
    // Created after the library file is gone, so the IO module is found again for this identity.
    SlaveManager plain;
    ASSERT_TRUE(plain.getSlaveFromID({{0xE0000002, 1}}));
    EXPECT_EQ(plain.getSlaveInfoNames(), Names{"HUATAI"});
}

TEST_F(SlaveManagerTest, LibraryTypeWithoutAxesTakesASlotButNoHandle)
{
    ::mkdir("config", 0755);
    ASSERT_TRUE(
        testsupport::writeFile(SLAVE_TYPE_LIB_FILE, R"({"servo": {"NO_AXES": {"name": "none", "vendorID": 5}}})"));
    SlaveManager m;
    // The library entry gives no axis count, which is read as 0: the type is accepted but has
    // nothing to drive.
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"ESTUN_SERVO", "NO_AXES", "NO_AXES", "HUATAI"}));
    EXPECT_EQ(m.slaveInfos.size(), 4u);
    // Handles add up to 1 + 0 + 0 + 1 = 2.
    EXPECT_EQ(m.SlaveList.size(), 2u);
    // Records without axes still take a place on the bus, so slaveIndex advances to 3 while
    // firstAxisIndex advances to 1 only.
    EXPECT_EQ(m.slaveInfos[3].slaveIndex, 3);
    EXPECT_EQ(m.slaveInfos[3].firstAxisIndex, 1);
    EXPECT_EQ(m.SlaveList[1].slaveIndex, 3);
    // The two neighbouring records form one run whose total is 0, and the run is still written
    // into the name.
    EXPECT_EQ(m.eniBaseName, "eni-estun-1-none-0-huatai-1");
}

TEST_F(SlaveManagerTest, ServoNumbersBindAxesOrSimulatedDrives)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"ESTUN_SERVO", "ESTUN_SERVO", "HUATAI"}));
    const int servoCount = static_cast<int>(m.servoList.size());
    ASSERT_EQ(servoCount, 2);

    // Servo number 0 stands for a simulated drive and works whatever the number of real servos.
    ServoAxis* axis = m.createServoAxis(0);
    ASSERT_NE(axis, nullptr);
    EXPECT_TRUE(Slave::isSimuSlave(axis->getDrive(0)));
    EXPECT_EQ(m.createServoAxis(servoCount + 1), nullptr);
    EXPECT_EQ(m.createServoAxis(-1), nullptr);

    ASSERT_TRUE(m.bindAxisServo(axis, 2));
    EXPECT_EQ(axis->getDrive(0), m.servoList[1]);
    // Binding counts a use on the real drive; these counts later decide whether an axis shares its
    // servo.
    EXPECT_EQ(m.servoList[1]->useCount, 1);
    EXPECT_FALSE(m.bindAxisServo(axis, servoCount + 1));
    EXPECT_FALSE(m.bindAxisServo(axis, -5));
    // A refused number leaves the earlier binding in place, so a wrong request does not cost the
    // axis its drive.
    EXPECT_EQ(axis->getDrive(0), m.servoList[1]);
    EXPECT_FALSE(m.bindAxisServo(nullptr, 1));

    EXPECT_TRUE(m.addDrivenServo(axis, 1));
    EXPECT_TRUE(m.addDrivenServo(axis, 0));
    EXPECT_FALSE(m.addDrivenServo(axis, 3));
    EXPECT_FALSE(m.addDrivenServo(nullptr, 1));
    // The main drive plus two added ones; the refused number 3 added nothing.
    ASSERT_EQ(axis->getServoNum(), 3);
    EXPECT_EQ(axis->getDrive(1), m.servoList[0]);
    EXPECT_TRUE(Slave::isSimuSlave(axis->getDrive(2)));
    // Drive 0 and drive 1 are used once each, and the simulated drive does not count as shared.
    EXPECT_TRUE(axis->isServoUnshared());

    m.unbindDrivenServos(axis);
    m.unbindDrivenServos(nullptr);
    // Only the added drives go; the one bound as number 0 in the axis stays, and the use count of
    // the released servo falls back to 0.
    EXPECT_EQ(axis->getServoNum(), 1);
    EXPECT_EQ(m.servoList[0]->useCount, 0);

    // Servo number 0 binds a fresh simulated drive and releases the real one.
    ASSERT_TRUE(m.bindAxisServo(axis, 0));
    EXPECT_TRUE(Slave::isSimuSlave(axis->getDrive(0)));
    EXPECT_EQ(m.servoList[1]->useCount, 0);

    ServoAxis* second = m.createServoAxis(1);
    ServoAxis* third = m.createServoAxis(1);
    // Two axes on the same servo raise its count to 2, so neither has it alone until one is
    // deleted.
    EXPECT_FALSE(second->isServoUnshared());
    m.deleteServoAxis(third);
    EXPECT_TRUE(second->isServoUnshared());
    m.deleteServoAxis(second);
    m.deleteServoAxis(axis);
    // Deleting a null axis has to be harmless, since a deleted axis pointer is null afterwards.
    ServoAxis* none = nullptr;
    m.deleteServoAxis(none);
    EXPECT_EQ(m.servoList[0]->useCount, 0);
}

TEST_F(SlaveManagerTest, DisplayNamesFollowTheLanguage)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"STEP_SERVO_AS260_3", "HUATAI", "WELD_AOTAI_8"}));
    // There is one name per handle and not per record, so the three-axis drive appears three
    // times.
    EXPECT_EQ(m.getSlaveTypeNames(1),
              (Names{"step_AS260_3", "step_AS260_3", "step_AS260_3", "huatai", "weld_AOTAI_8"}));
    EXPECT_EQ(m.getSlaveTypeNames(0), (Names{"新时达AS260_3", "新时达AS260_3", "新时达AS260_3", "华太", "奥太焊机"}));

    m.setSimuIoCount(1);
    const SlaveHandle* real = m.ioSlaves[0].get();
    const SlaveHandle* simu = m.ioSlaves[1].get();
    EXPECT_EQ(m.getIoTypeDisplayName(real, 1), "huatai");
    EXPECT_EQ(m.getIoTypeDisplayName(real, 0), "华太");
    EXPECT_EQ(m.getIoTypeDisplayName(simu, 1), "SimuIO");
    EXPECT_EQ(m.getIoTypeDisplayName(simu, 0), "虚拟IO");
    // A missing holder is shown like a simulated board.
    EXPECT_EQ(m.getIoTypeDisplayName(nullptr, 1), "SimuIO");

    const SlaveHandle* welder = m.otherSlaves[0].get();
    EXPECT_EQ(m.getOtherTypeDisplayName(welder, 1), "奥太焊机");
    EXPECT_EQ(m.getOtherTypeDisplayName(welder, 0), "weld_AOTAI_8");
    // An IO holder is no welder type, so the lookup among the other types fails and returns a
    // fallback text.
    EXPECT_EQ(m.getOtherTypeDisplayName(real, 1), "未知");
    EXPECT_EQ(m.getOtherTypeDisplayName(real, 0), "UNKNOW");
}

TEST_F(SlaveManagerTest, SimulatedIoBoardsFollowTheRealModules)
{
    SlaveManager m;
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"HUATAI"}));
    m.setSimuIoCount(3);
    // One real module plus three simulated boards; the real ones keep the first places.
    ASSERT_EQ(m.ioSlaves.size(), 4u);
    const SlaveHandle* first = m.ioSlaves[1].get();
    const SlaveHandle* second = m.ioSlaves[2].get();
    EXPECT_FALSE(m.ioSlaves[0]->isSimu());
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(m.ioSlaves[i]->isSimu());

    m.setSimuIoCount(2);
    ASSERT_EQ(m.ioSlaves.size(), 3u);
    // Shrinking removes boards from the end, and the remaining ones are the same objects, so
    // holders kept by other code stay valid.
    EXPECT_EQ(m.ioSlaves[1].get(), first);
    EXPECT_EQ(m.ioSlaves[2].get(), second);
    m.setSimuIoCount(2);
    EXPECT_EQ(m.ioSlaves.size(), 3u);
    m.setSimuIoCount(0);
    ASSERT_EQ(m.ioSlaves.size(), 1u);
    EXPECT_EQ(m.ioSlaves[0]->getName(), "HUATAI");

    SlaveManager empty;
    empty.setSimuIoCount(12);
    EXPECT_EQ(empty.ioSlaves.size(), 10u);
    empty.setSimuIoCount(4000000000u);
    // The count is limited to 10. A value above the signed 32-bit range must reach that limit too
    // and not turn negative.
    EXPECT_EQ(empty.ioSlaves.size(), 10u);

    // Rebuilding the lists drops the simulated boards.
    m.setSimuIoCount(5);
    // The list held one real and five simulated boards; setting the types again leaves just the
    // two new modules.
    ASSERT_TRUE(m.setSlaveTypeVec_Ec({"HUATAI", "MECAT1000"}));
    EXPECT_EQ(m.ioSlaves.size(), 2u);
    for (const auto& h : m.ioSlaves) EXPECT_FALSE(h->isSimu());
}

TEST_F(SlaveManagerTest, BusCountsAndStatesComeThroughThePort)
{
    SlaveManager m;
    // Without an installed port the manager reports 0 slaves and state 0 and does not use a null
    // port.
    EXPECT_EQ(m.getBusSlaveCount(), 0);
    EXPECT_EQ(m.getCfgSlaveCount(), 0);
    EXPECT_EQ(m.getSlaveState(0), 0);

    FakeBus bus;
    bus.bus = 3;
    bus.states = {8, 4};
    installEcBusPort(&bus);
    EXPECT_EQ(m.getBusSlaveCount(), 3);
    EXPECT_EQ(m.getCfgSlaveCount(), 2);
    EXPECT_EQ(m.getSlaveState(0), 8);
    EXPECT_EQ(m.getSlaveState(1), 4);
    EXPECT_EQ(m.getSlaveState(2), 0);  // index equal to the configured count
    // Taken as a signed number this index would be -1 and pass a plain "less than count" check;
    // the fake would then throw.
    EXPECT_EQ(m.getSlaveState(0xFFFFFFFFu), 0);
    installEcBusPort(nullptr);
}

TEST(SlaveManagerInstance, IsCreatedOnceWithFullTypeMaps)
{
    TempDir dir(true);
    SlaveManager* first = SlaveManager::getInstance();
    EXPECT_EQ(SlaveManager::getInstance(), first);
    // The instance lives on between tests, so it is empty only as long as no test configures it;
    // the others here use managers of their own.
    EXPECT_TRUE(first->slaveInfos.empty());
    // The type maps are global, so they can be checked directly once the instance exists.
    EXPECT_EQ(servoTypeMap.count("DYNATRON_SERVO_R"), 1u);
    EXPECT_EQ(ioTypeMap.count("HUATAI"), 1u);
    EXPECT_EQ(otherTypeMap.count("WELD_AOTAI_8"), 1u);
}
