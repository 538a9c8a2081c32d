// The register map and config/modbusAddr.json: defaults, out-of-range and missing rows, the
// overlap check, untrusted values.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "../foundation/test_elog_env.h"
#include "foundation/config/json_file.h"
#include "foundation/messages/message_table.h"
#include "pendant_recorder.h"
#include "remote/modbus_address.h"

namespace {

// Checks the Modbus register map and the file that can move its rows. A test of an edited file
// takes the default one from defaults(), changes rows found by their cName through element(), and
// lets applyModbusAddrFile turn the result into a table of start addresses. The outcome is read
// from that table, from the log lines that lines() counts and from the codes the pendant recorder
// holds. SetUp selects Chinese because the log texts compared here are Chinese.
class ModbusAddressFile : public elogtest::ElogTest {
protected:
    void SetUp() override
    {
        ElogTest::SetUp();
        setLanguage("chinese");
        startDirect();
        ::mkdir("config", 0777);
    }
    Json::Value defaults()
    {
        createModbusAddress("config/modbusAddr.json");
        Json::Value v;
        // EXPECT and not ASSERT, as gtest's fatal checks return without a value and do not compile
        // in a function that returns one.
        EXPECT_GT(jsonutil::readJsonFile("config/modbusAddr.json", v), 0);
        return v;
    }
    Json::Value& element(Json::Value& file, const char* name)
    {
        for (Json::Value& e : file["modbusAddr"])
            if (e["cName"].asString() == name) return e;
        // Reached when no row has the name. The caller gets a reference, so the stand-by value has
        // to be static to outlive the call; the test is marked failed and runs on.
        static Json::Value none;
        ADD_FAILURE() << name;
        return none;
    }
    int lines(const std::string& text)
    {
        // Counts lines, not hits: a line that holds the text twice adds one.
        int n = 0;
        for (const std::string& line : elogtest::splitLines(elogtest::logText()))
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    testsupport::PendantRecorder pendant;
};

}  // namespace

TEST_F(ModbusAddressFile, DefaultFileLoadsTheMapUnchanged)
{
    const auto& map = modbusRegisterMap();
    int input = 0;
    int holding = 0;
    int top = 0;
    for (const ModbusRegisterRecord& r : map) {
        (std::strcmp(r.cType, "3x") == 0 ? input : holding) += 1;
        // A row covers addr to addr + cSize - 1, so top becomes the last register in use.
        top = std::max(top, r.addr + r.cSize - 1);
    }
    EXPECT_EQ(map.size(), 112u);
    EXPECT_EQ(input, 38);
    EXPECT_EQ(holding, 74);
    EXPECT_EQ(top, 1708);

    // Missing: created from the map (0x4001), then loaded.
    ModbusAddressTable table{};
    // Starts as true, and the table as zeros, so the checks below can pass only if the load sets
    // both.
    bool coexist = true;
    ASSERT_TRUE(loadModbusAddrFile(table, coexist));
    EXPECT_EQ(table, defaultModbusAddresses());
    EXPECT_FALSE(coexist);
    EXPECT_EQ(pendant.codes(), std::vector<int>{0x4001});
    Json::Value file;
    ASSERT_GT(jsonutil::readJsonFile("config/modbusAddr.json", file), 0);
    EXPECT_EQ(file["version"].asString(), "1.0.5");
    EXPECT_EQ(file["modbusAddr"].size(), 112u);
    // The space at the end belongs to the name. Names match byte for byte, so the file has to keep
    // it.
    EXPECT_EQ(file["modbusAddr"][37]["cName"].asString(), "robotJobSelect ");
}

TEST_F(ModbusAddressFile, RowsOutOfRangeOrUntypedAreSwitchedOff)
{
    // Starting at 1302 the row ends on 2000, so it is 699 registers long: 1302 + 699 - 1 = 2000,
    // and from 1303 it would end on 2001. An address of 0 means switched off. 2^31 is one more
    // than a 32-bit int can hold.
    struct Case {
        const char* name;
        Json::Value addr;
        int expected;
    } cases[] = {
        {"1302 ends on register 2000", 1302, 1302},
        {"1303 passes register 2000", 1303, 0},
        {"zero", 0, 0},
        {"negative", -5, 0},
        {"text", "1010", 0},
        {"2^31", Json::Value(static_cast<Json::UInt>(2147483648u)), 0},
        {"missing", Json::Value(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value file = defaults();
        Json::Value& e = element(file, "commPosBuf");
        if (c.addr.isNull())
            e.removeMember("addr");
        else
            e["addr"] = c.addr;
        // Filled with the defaults first, so a 0 found afterwards was put there by the call.
        ModbusAddressTable table = defaultModbusAddresses();
        bool coexist = false;
        // A bad address costs its own row, not the file: the call succeeds, and robotSum keeps its
        // 9.
        ASSERT_TRUE(applyModbusAddrFile(file, table, coexist));
        EXPECT_EQ(table[MbRow::commPosBuf], c.expected);
        EXPECT_EQ(table[MbRow::robotSum], 9);
    }
}

TEST_F(ModbusAddressFile, NoRowListSwitchesEveryRowOffInNameOrder)
{
    // Two ways to have no list: the key is missing, or it holds an object instead of an array.
    for (const Json::Value& list : {Json::Value(), Json::Value(Json::objectValue)}) {
        Json::Value file = defaults();
        if (list.isNull())
            file.removeMember("modbusAddr");
        else
            file["modbusAddr"] = list;
        ModbusAddressTable table = defaultModbusAddresses();
        bool coexist = false;
        EXPECT_TRUE(applyModbusAddrFile(file, table, coexist));
        EXPECT_EQ(table, ModbusAddressTable{});
    }
    // One line for each of the 112 rows, in both rounds.
    EXPECT_EQ(lines("未设置"), 2 * 112);
    const std::string log = elogtest::logText();
    // Byte order puts capitals before small letters, so IOMapMode is reported ahead of
    // allRobotAllJobNameList.
    EXPECT_LT(log.find("Modbus地址码IOMapMode未设置"), log.find("Modbus地址码allRobotAllJobNameList未设置"));
}

TEST_F(ModbusAddressFile, OverlapInOneAreaRefusesTheFile)
{
    Json::Value file = defaults();
    // Moves the row onto register 10, which another row of the same area already uses.
    element(file, "robotSelect")["addr"] = 10;
    ModbusAddressTable table = defaultModbusAddresses();
    bool coexist = false;
    EXPECT_FALSE(applyModbusAddrFile(file, table, coexist));
    // The log line gives both rows with their start and length: (10)(1) twice, two rows of one
    // register at the same place.
    EXPECT_EQ(lines("Modbus:地址码冲突检测 (选择机器人)(10)(1) (全部机器人：程序启停)(10)(1)"), 1);
    EXPECT_EQ(lines("Modbus地址码冲突,无法使用Modbus功能!"), 1);
    EXPECT_EQ(pendant.codes(), std::vector<int>{0x434E});

    // Different areas never conflict; a later element of the same name wins.
    file = defaults();
    element(file, "currentRobot")["addr"] = 5;
    Json::Value again;
    again["cName"] = "robotSum";
    again["addr"] = 0;
    file["modbusAddr"].append(again);
    table = defaultModbusAddresses();
    EXPECT_TRUE(applyModbusAddrFile(file, table, coexist));
    EXPECT_EQ(table[MbRow::robotSum], 0);
}

TEST_F(ModbusAddressFile, NamesMatchByteForByteAndTheVersionMustBeCurrent)
{
    Json::Value file = defaults();
    // Without its last space the element matches no row, so the map's robotJobSelect row counts as
    // missing and is switched off. The log line below names it with the space.
    element(file, "robotJobSelect ")["cName"] = "robotJobSelect";
    ModbusAddressTable table = defaultModbusAddresses();
    bool coexist = false;
    EXPECT_TRUE(applyModbusAddrFile(file, table, coexist));
    EXPECT_EQ(table[MbRow::robotJobSelect], 0);
    EXPECT_EQ(lines("Modbus地址码robotJobSelect 未设置"), 1);

    file = defaults();
    file["version"] = "1.0.4";
    file["config"]["coexistIOControl"] = true;
    table = defaultModbusAddresses();
    // A marker that no default supplies by chance: finding 77 afterwards shows that a refused
    // version leaves the caller's table untouched. coexistIOControl, set to true in the same file,
    // must not get through either.
    table[0] = 77;
    EXPECT_FALSE(applyModbusAddrFile(file, table, coexist));
    EXPECT_EQ(table[0], 77);
    EXPECT_FALSE(coexist);
    EXPECT_EQ(pendant.codes().back(), 0x4003);
}
