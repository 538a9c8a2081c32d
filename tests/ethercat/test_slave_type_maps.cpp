// The slave type maps from the device catalogues and the optional servo type library file.
#include "ethercat/slave_type_maps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "ec_log_capture.h"
#include "foundation/catalogue/device_tables.h"
#include "temp_dir.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Gives each test its own temporary directory and log capture. The type maps are globals that
// outlast a test, so the size checks rely on fillSlaveTypeMaps() dropping what an earlier test
// added.
class TypeLibTest : public ::testing::Test {
protected:
    void SetUp() override { ::mkdir("config", 0755); }

    // Returns void because ASSERT_TRUE needs it; the file goes into the place
    // readSlaveTypeLibFile() reads from.
    void writeLib(const std::string& text) { ASSERT_TRUE(writeFile(SLAVE_TYPE_LIB_FILE, text)); }
    void load()
    {
        // The catalogue must come first: library entries are laid over its rows, and filling
        // afterwards would put the catalogue values back.
        fillSlaveTypeMaps();
        readSlaveTypeLibFile();
    }

    TempDir m_dir{true};
    ectest::LogCapture m_log;
};

}  // namespace

TEST(SlaveTypeMaps, HoldEveryCatalogueRowByTypeName)
{
    TempDir dir(true);  // no library file here
    fillSlaveTypeMaps();
    readSlaveTypeLibFile();
    // The maps are keyed by type name, so two rows with the same name would collapse into one and
    // make the map smaller than the row count.
    EXPECT_EQ(servoTypeMap.size(), static_cast<size_t>(SERVO_TYPE_NUM));
    EXPECT_EQ(ioTypeMap.size(), static_cast<size_t>(IO_MODULE_TYPE_NUM));
    EXPECT_EQ(otherTypeMap.size(), static_cast<size_t>(WELDER_TYPE_NUM));
    // Compares the map with the table it was built from, which proves the copying but not the
    // values themselves; the literal cases further down pin those. at() throws for a missing key,
    // so an absent row fails the test.
    for (const ServoTypeRow& row : servoTypeTable) {
        SCOPED_TRACE(row.typeName);
        const ServoTypeInfo& t = servoTypeMap.at(row.typeName);
        EXPECT_EQ(t.enumName, row.typeName);
        EXPECT_EQ(t.jsonName, row.name);
        EXPECT_EQ(t.chineseName, row.chineseName);
        EXPECT_EQ(t.axisNum, row.axisNum);
        EXPECT_EQ(t.vendorId, row.vendorID);
        EXPECT_EQ(t.productCode, row.productcode);
        EXPECT_EQ(t.clearEncodeMode, row.clearEncodeMode);
    }

    struct ServoCase {
        const char* key;
        const char* json;
        int axes;
        uint32_t vendor;
        uint32_t product;
        int clearMode;
    };
    const ServoCase servos[] = {
        {"NULL", "null", 0, 0, 0, 0},
        {"DYNATRON_SERVO_R", "tsino_R", 1, 0x748, 0x0, 1},
        {"DYNATRON_SERVO_A8", "tsino_A8", 1, 0x748, 0xFFFF, 1},
        {"STEP_SERVO_AS260_4", "step_AS260_4", 4, 0x99998888, 0x20004, 2},
        {"HCFA_SERVO_A2", "hcfa_a2", 1, 0x116C, 0x402, 1},
        {"NEP_SERVO", "nep", 1, 0x99, 0x20, 3},
        {"MAXSINE_EP3E_6", "maxsine_EP3E_6", 6, 0x7DD, 0x6, 2},
        {"AE5115", "PEITIAN_AE5115", 1, 0xAA, 0x1010001, 0},
        {"AE5125", "PEITIAN_AE5125", 1, 0xAA, 0x1010002, 0},
    };
    // The samples cover the "NULL" placeholder with zero axes and IDs, drives with one, four and
    // six axes, and clear modes from 0 to 3.
    for (const ServoCase& c : servos) {
        SCOPED_TRACE(c.key);
        const ServoTypeInfo& t = servoTypeMap.at(c.key);
        EXPECT_EQ(t.jsonName, c.json);
        EXPECT_EQ(t.axisNum, c.axes);
        EXPECT_EQ(t.vendorId, c.vendor);
        EXPECT_EQ(t.productCode, c.product);
        EXPECT_EQ(t.clearEncodeMode, c.clearMode);
    }
    EXPECT_EQ(servoTypeMap.at("CASC_SERVO_ASD6_4").chineseName, "航天赛能ASD6_3");
    EXPECT_EQ(servoTypeMap.at("NULL").chineseName, "无");

    const IoTypeInfo& xiling = ioTypeMap.at("XILING_EJ1861");
    EXPECT_EQ(xiling.jsonName, "xiling_EJ1861");
    EXPECT_EQ(xiling.vendorId, 0xA19u);
    EXPECT_EQ(xiling.productCode, 0x745u);
    EXPECT_EQ(xiling.diCount, 16);
    EXPECT_EQ(xiling.doCount, 16);
    EXPECT_EQ(xiling.aiCount, 0);
    EXPECT_EQ(xiling.aoCount, 2);
    EXPECT_EQ(ioTypeMap.at("HUATAI").vendorId, ioTypeMap.at("HUATAI_PWM").vendorId);
    // A set keeps equal IDs once, so comparing it with a one-element set shows that the seven
    // types share KORVAL_VENDOR_ID.
    std::set<uint32_t> makerIds;
    for (const char* k : {"KORVAL_IO_A1", "KORVAL_IO_A1_PWM", "KORVAL_IO_A2", "KORVAL_IO_A2B", "KORVAL_IO_A3",
                          "KORVAL_IO_A4", "HIGH_PRECISION_CLOCK"})
        makerIds.insert(ioTypeMap.at(k).vendorId);
    EXPECT_EQ(makerIds, std::set<uint32_t>{KORVAL_VENDOR_ID});
    EXPECT_EQ(ioTypeMap.at("HIGH_PRECISION_CLOCK").jsonName, "korval_HPClock");

    const OtherTypeInfo& welder = otherTypeMap.at("WELD_AOTAI_8");
    EXPECT_EQ(welder.jsonName, "weld_AOTAI_8");
    EXPECT_EQ(welder.chineseName, "奥太焊机");
    EXPECT_EQ(welder.vendorId, 0x8u);
    EXPECT_EQ(welder.productCode, 0x9252u);
}

TEST_F(TypeLibTest, MissingFileAddsNothingAndIsNotCreated)
{
    load();
    EXPECT_EQ(servoTypeMap.size(), static_cast<size_t>(SERVO_TYPE_NUM));
    EXPECT_FALSE(fileExists(SLAVE_TYPE_LIB_FILE));
    // A missing library is a normal case: it is not even logged.
    EXPECT_EQ(m_log.text(), "");
}

TEST_F(TypeLibTest, NewServoTypeIsAddedAndLoggedWithEightHexDigits)
{
    // JSON has no hex numbers, so the IDs are given in decimal: 4660 is 0x1234 and 22136 is
    // 0x5678. The log prints them in hex, padded to eight digits.
    const std::string text =
        R"({"servo": {"MY_DRIVE": {"name": "my_drive", "chineseName": "我的", "axisNum": 2,
            "vendorID": 4660, "productcode": 22136, "clearEncodeMode": 3}}})";
    writeLib(text);
    load();
    ASSERT_EQ(servoTypeMap.count("MY_DRIVE"), 1u);
    const ServoTypeInfo& t = servoTypeMap.at("MY_DRIVE");
    EXPECT_EQ(t.enumName, "MY_DRIVE");
    EXPECT_EQ(t.jsonName, "my_drive");
    EXPECT_EQ(t.chineseName, "我的");
    EXPECT_EQ(t.axisNum, 2);
    EXPECT_EQ(t.vendorId, 0x1234u);
    EXPECT_EQ(t.productCode, 0x5678u);
    EXPECT_EQ(t.clearEncodeMode, 3);
    // Exactly one entry more than the catalogue: the new type is added beside the existing rows.
    EXPECT_EQ(servoTypeMap.size(), static_cast<size_t>(SERVO_TYPE_NUM) + 1);
    EXPECT_TRUE(m_log.contains("I/file       读取可选伺服列表配置文件\r\n"));
    EXPECT_TRUE(m_log.contains("I/slave      读取到新增伺服MY_DRIVE:my_drive,我的,2,0x00001234,0x00005678,3\r\n"));
    // Read, never written.
    EXPECT_EQ(readFile(SLAVE_TYPE_LIB_FILE), text);
}

TEST_F(TypeLibTest, EntryOfACatalogueTypeReplacesEveryField)
{
    // Gives just two of the fields for a type the catalogue already has. The entry is not merged
    // with the row: the vendor ID drops from 0x748 to 0 because the key is missing here. A library
    // entry therefore has to repeat the fields it wants to keep.
    writeLib(R"({"servo": {"DYNATRON_SERVO_R": {"name": "tsino_R", "productcode": 99}}})");
    load();
    const ServoTypeInfo& t = servoTypeMap.at("DYNATRON_SERVO_R");
    EXPECT_EQ(t.jsonName, "tsino_R");
    EXPECT_EQ(t.productCode, 99u);
    EXPECT_EQ(t.vendorId, 0u);  // missing keys give "" and 0
    EXPECT_EQ(t.chineseName, "");
    EXPECT_EQ(t.axisNum, 0);
    EXPECT_EQ(t.clearEncodeMode, 0);
    // Replacing a row keeps the number of types the same.
    EXPECT_EQ(servoTypeMap.size(), static_cast<size_t>(SERVO_TYPE_NUM));
}

// Reading is logged once the file parses to an object with at least one member, even if none of
// them is usable. Broken JSON and an empty object therefore leave no line, while a "servo" of the
// wrong kind does, but adds no type.
TEST_F(TypeLibTest, UnusableFilesAddNothing)
{
    struct Case {
        const char* what;
        const char* text;
        bool readLine;  // the file had a member, so its reading is logged
    };
    const Case cases[] = {
        {"not JSON", "{\"servo\": ", false},
        {"empty object", "{}", false},
        {"no servo member", R"({"io": {"X": {}}})", true},
        {"servo is an array", R"({"servo": [{"name": "x"}]})", true},
        {"servo is a number", R"({"servo": 5})", true},
    };
    // The log file is removed in each round, so that contains() judges this load and not a line
    // left by the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink("log/logInfo.0");
        writeLib(c.text);
        load();
        EXPECT_EQ(servoTypeMap.size(), static_cast<size_t>(SERVO_TYPE_NUM));
        EXPECT_EQ(m_log.contains("读取可选伺服列表配置文件"), c.readLine);
        EXPECT_FALSE(m_log.contains("读取到新增伺服"));
    }
}

TEST_F(TypeLibTest, WrongValueTypesReadAsDefaultsWithoutThrowing)
{
    // BIG_IDS needs the full unsigned range: 3758096469 is 0xE0000055, beyond a signed 32-bit
    // integer. In REAL_IDS a real with a whole value counts as a number, so 4660.0 is taken, but
    // 1.5 becomes 0 and is not cut to 1. In BAD the -1 and 4294967296, one more than 32 bits can
    // hold, both give 0, and the number 5 as a name gives "" instead of "5".
    writeLib(R"({"servo": {
        "BIG_IDS": {"name": "big", "vendorID": 3758096469, "productcode": 4294967295, "axisNum": 1},
        "REAL_IDS": {"vendorID": 4660.0, "productcode": 1.5, "axisNum": 2.0},
        "BAD": {"name": 5, "chineseName": ["x"], "axisNum": "two", "vendorID": -1,
                "productcode": 4294967296, "clearEncodeMode": {}},
        "DYNATRON_SERVO_RC": 17,
        "ESTUN_SERVO": "replaced?"}})");
    load();
    const ServoTypeInfo& big = servoTypeMap.at("BIG_IDS");
    EXPECT_EQ(big.vendorId, 0xE0000055u);
    EXPECT_EQ(big.productCode, 0xFFFFFFFFu);
    const ServoTypeInfo& real = servoTypeMap.at("REAL_IDS");
    EXPECT_EQ(real.vendorId, 4660u);
    EXPECT_EQ(real.productCode, 0u);
    EXPECT_EQ(real.axisNum, 2);
    // The entry itself still exists: a bad field falls back to its default without discarding the
    // type.
    const ServoTypeInfo& bad = servoTypeMap.at("BAD");
    EXPECT_EQ(bad.jsonName, "");
    EXPECT_EQ(bad.chineseName, "");
    EXPECT_EQ(bad.axisNum, 0);
    EXPECT_EQ(bad.vendorId, 0u);
    EXPECT_EQ(bad.productCode, 0u);
    EXPECT_EQ(bad.clearEncodeMode, 0);
    // A member that is no object carries no type and leaves the catalogue row alone.
    EXPECT_EQ(servoTypeMap.at("DYNATRON_SERVO_RC").productCode, 0x1u);
    EXPECT_EQ(servoTypeMap.at("ESTUN_SERVO").jsonName, "estun");
    // The missing Chinese name leaves an empty place between two commas, and the missing clear
    // mode prints as 0.
    EXPECT_TRUE(m_log.contains("读取到新增伺服BIG_IDS:big,,1,0xE0000055,0xFFFFFFFF,0"));
}

TEST_F(TypeLibTest, RereadingGivesTheSameMapsAndLeavesTheFileAsItWas)
{
    // B_DRIVE is written before A_DRIVE on purpose, so that file order and name order differ for
    // the log check at the end.
    const std::string text = R"({"servo": {"B_DRIVE": {"name": "b", "axisNum": 1, "vendorID": 1},
                                            "A_DRIVE": {"name": "a", "axisNum": 3, "vendorID": 2}}})";
    writeLib(text);
    load();
    // Has to be a copy: the second load() refills the global map, and a reference would compare it
    // with itself.
    const auto first = servoTypeMap;
    load();
    // Equal sizes show that the second load neither doubled nor lost a type; the loop then
    // compares fields by key.
    ASSERT_EQ(servoTypeMap.size(), first.size());
    for (const auto& e : first) {
        SCOPED_TRACE(e.first);
        const ServoTypeInfo& t = servoTypeMap.at(e.first);
        EXPECT_EQ(t.jsonName, e.second.jsonName);
        EXPECT_EQ(t.axisNum, e.second.axisNum);
        EXPECT_EQ(t.vendorId, e.second.vendorId);
    }
    EXPECT_EQ(readFile(SLAVE_TYPE_LIB_FILE), text);
    // Members are taken in name order.
    const std::string log = m_log.text();
    // find() gives the first occurrence, so the check looks at the order in which the types were
    // first logged.
    EXPECT_LT(log.find("新增伺服A_DRIVE"), log.find("新增伺服B_DRIVE"));
}
