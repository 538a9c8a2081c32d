#include "foundation/config/controller_file.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/messages/message_table.h"
#include "temp_dir.h"
#include "test_config_support.h"

using cfgtest::LeafRule;
using testsupport::readFile;

namespace {

class ControllerFileTest : public cfgtest::ConfigFileTest {
protected:
    // The default tree, to be edited by a test and written back.
    static Json::Value defaults()
    {
        createControllerFile("config/defaults.json");
        return readBack("config/defaults.json");
    }
    static void writeController(const Json::Value& root)
    {
        ASSERT_GT(jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root), 0);
    }
    static std::string displayText(int code)
    {
        std::string text = messageEntryText(*findMessageEntry(code));
        return text.replace(0, 2, getStatusText(34));
    }
};

TEST_F(ControllerFileTest, DefaultTreeHoldsEveryMemberWithItsType)
{
    StartupStatus::get().setControllerAddress("10.1.2.3");
    createControllerFile(CONTROLLER_FILE_PATH);
    const Json::Value root = readBack(CONTROLLER_FILE_PATH);
    const std::vector<LeafRule> rules = {
        {"controllerID", cfgtest::kTestId},
        {"version", "2.1.8"},
        {"controllerIP", "10.1.2.3"},
        {"controlCycle", 1},
        {"deadmanMode", 0},
        {"deadmanPortOne", 14},
        {"deadmanPortTwo", 0},
        {"teachBoxConnectState", true},
        {"cooperativeRobot", 0},
        {"slave/num", 0},
        {"slave/type/*6", ""},
        {"number/robotSum", 1},
        {"robot/*4/robotType", "R_NULL"},
        {"robot/*4/masterServoMap/*6", 0},
        {"robot/*4/drivenShaft/*6/num", 0},
        {"robot/*4/drivenShaft/*6/map/*2", 0},
        {"robot/*4/axesSync/syncSum", 0},
        {"robot/*4/axesSync/syncGroupSum", 0},
        {"robot/*4/axesSync/syncType/*3", 0},
        {"robot/*4/axesSync/masterServoMap/*3/*2", 0},
        {"robot/*4/axesSync/drivenShaft/*3/*2/num", 0},
        {"robot/*4/axesSync/drivenShaft/*3/*2/map/*2", 0},
        {"IO/IOType", "none"},
        {"IO/simuIONum", 0},
        {"IO/serial/type", "8_port"},
        {"IO/serial/select", 1},
        {"IO/serial/baudrate", 9600},
        {"IO/serial/stopBit", 1},
        {"IO/serial/dataBit", 8},
        {"IO/serial/pairity", "none"},
        {"IO/analog/enable", false},
        {"IO/analog/type", "SUPER_ANAIO"},
        {"IO/analog/port", 2},
        {"IO/analog/baudRate", 115200},
        {"IO/pulse/exist", false},
        {"IO/pulse/type", "HUATAI_PWM"},
        {"modbus/enable", false},
        {"modbus/type", "TCP"},
        {"modbus/master-slave", "slave"},
        {"modbus/TCP/IP", "10.1.2.3"},
        {"modbus/TCP/port", 502},
        {"modbus/RTU/slaveId", 1},
        {"modbus/RTU/port", 2},
        {"modbus/RTU/baudrate", 115200},
        {"3DMouse/enable", false},
        {"3DMouse/ABC", 4},
        {"3DMouse/zeroTagged", 0},
        {"3DMouse/xTagged", 0},
        {"3DMouse/yTagged", 0},
        {"3DMouse/zTagged", 0},
        {"3DMouse/mouseSen/*4", 128},
        {"3DMouse/Port", 0},
        {"3DMouse/Baudrate", 38400},
        {"3DMouse/StopBit", 1},
        {"3DMouse/DataBit", 8},
        {"3DMouse/Pairity", 0},
        {"3DMouse/Flow", 0},
        {"hostComputerService/socketType", "TCP"},
        {"hostComputerService/checkCRC", true},
        {"z_comment/0_explain", "这里是注释"},
        {"z_comment/robotType/R_NULL", "未选择类型"},
        {"z_comment/robotType/R_GENERAL_6S", "串联六轴机器人"},
        {"z_comment/robotType/R_FOURAXIS_PALLET", "四轴码垛机器人"},
        {"z_comment/robotType/R_FOURAXIS_PALLET_1", "四轴码垛异型1"},
        {"z_comment/robotType/R_FOURAXIS", "四轴机器人"},
        {"z_comment/robotType/R_GENERAL_1S", "一轴机器人"},
        {"z_comment/robotType/R_GENERAL_5S", "五轴机器人"},
        {"z_comment/robotType/R_GENERAL_6S_1", "六轴异形机器人一"},
        {"z_comment/servoType/NULL", "无伺服"},
        {"z_comment/servoType/DYNATRON_SERVO_R", "清能德创伺服R系列"},
        {"z_comment/servoType/DYNATRON_SERVO_RC", "清能德创伺服RC系列"},
        {"z_comment/servoType/ESTUN_SERVO", "埃斯顿伺服"},
        {"z_comment/servoType/SERVOTRONIX_SERVO", "高创伺服"},
        {"z_comment/servoType/STEP_SERVO_AS260_1", "新时达伺服一拖一"},
        {"z_comment/servoType/DYNATRON_SERVO_A8", "清能德创伺服A8系列"},
        {"z_comment/servoType/THINKVO_SERVO", "图科伺服"},
        {"z_comment/servoType/TECO_SERVO_JSDG2", "东元伺服"},
        {"z_comment/servoType/MAXSINE_SERVO", "迈信伺服"},
        {"z_comment/servoType/THINKVO_SERVO_ONE", "图科单轴伺服"},
        {"z_comment/servoType/STEP_SERVO_AS260_4", "新时达伺服一拖四"},
        {"z_comment/servoType/ADTECH_SERVO_QXE", "众为兴伺服"},
        {"z_comment/servoType/DELTA_SERVO_ASDA_A2", "台达伺服"},
        {"z_comment/servoType/STEP_SERVO_AS260_3", "新时达伺服一拖三"},
        {"z_comment/IOType/none", "无"},
        {"z_comment/IOType/serial", "串口IO"},
        {"z_comment/IOType/ethercat", "ETHERCAT IO"},
        {"z_comment/serial/type/8_port", "赛伟8路数字IO板"},
        {"z_comment/serial/type/12_port", "赛伟12路数字IO板"},
        {"z_comment/serial/type/SUPER_DIGIN", "格控数字IO板"},
        {"z_comment/serial/select", "串口选择"},
        {"z_comment/serial/baudrate", "波特率"},
        {"z_comment/serial/stopBit", "停止位"},
        {"z_comment/serial/dataBit", "数据位"},
        {"z_comment/serial/pairity/none", "无"},
        {"z_comment/serial/pairity/even", "偶数校验位"},
        {"z_comment/serial/pairity/odd", "奇数校验位"},
        {"z_comment/analog/type/SUPER_ANAIO", "格控模拟IO板"},
        {"z_comment/analog/type/DAC_ANAIO", "DAC模拟IO板"},
        {"z_comment/pulse/type/HUATAI_PWM", "华太IO脉冲输出"},
        {"z_comment/pulse/type/PLC_PWM", "PLC脉冲输出"},
        {"z_comment/pulse/type/XYL_PWM", "XYL脉冲输出"},
        {"z_comment/ethercatIO/type/MECAT1000", "盟通16入16出IO"},
        {"z_comment/ethercatIO/type/ITEGVA", "成石16入16出IO"},
        {"z_comment/ethercatIO/type/KORVAL_IO_A1", "KorvalIO_A1"},
    };
    cfgtest::expectTreeMatches(root, rules);

    createControllerFile("config/second.json");
    EXPECT_EQ(readFile(CONTROLLER_FILE_PATH), readFile("config/second.json"));
}

TEST_F(ControllerFileTest, MissingFileIsCreatedReportedAndItsDefaultsRead)
{
    EXPECT_EQ(0, readControllerFile());
    EXPECT_TRUE(testsupport::fileExists(CONTROLLER_FILE_PATH));
    EXPECT_EQ("2.1.8", readBack(CONTROLLER_FILE_PATH)["version"].asString());

    const std::vector<cfgtest::SentMessage> sent = m_recorder.sent();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(0x4001, sent[0].record.code);
    EXPECT_TRUE(sent[0].keep);
    EXPECT_EQ(0, sent[0].record.robot);
    EXPECT_EQ(std::vector<int>{0}, sent[0].record.param);
    EXPECT_EQ(displayText(0x4001), sent[0].record.text);
    EXPECT_EQ(getStatusText(34) + "配置文件不存在，已创建，请配置参数", sent[0].record.text);
    // The default robot type R_NULL is refused.
    EXPECT_EQ(0x2001, sent[1].record.code);
    EXPECT_FALSE(sent[1].keep);

    const ControllerState& c = ControllerState::get();
    EXPECT_EQ(1, c.m_controlCycleMs.load());
    EXPECT_EQ(1, c.m_robotSum.load());
    EXPECT_EQ(14, c.m_deadmanPortOne.load());
    EXPECT_TRUE(c.m_teachBoxConnectState.load());
    EXPECT_FALSE(c.m_cooperative.load());
    EXPECT_EQ(0, c.m_startupError.load());
    const StartupStatus& s = StartupStatus::get();
    EXPECT_EQ("R_NULL", s.robotConfigs[0].typeName);
    EXPECT_EQ(0, s.robotConfigs[0].robotType);
    EXPECT_TRUE(s.robotServoMaps[0].empty());
    EXPECT_TRUE(s.robotDrivenShaftMaps[0].empty());
    EXPECT_TRUE(s.slaveTypeNames.empty());
    EXPECT_EQ(0, s.ioLayer.ioKind);
    EXPECT_FALSE(s.ioLayer.analogEnable);
    EXPECT_EQ(1, s.ioLayer.analogPortIndex);
    EXPECT_EQ(115200, s.ioLayer.analogBaudRate);
    EXPECT_EQ("SUPER_ANAIO", s.ioLayer.analogBoardType);
    EXPECT_TRUE(s.ioLayer.pulseKind.empty());
    EXPECT_EQ(2, s.modbus.linkType);
    EXPECT_EQ(1, s.modbus.role);
    EXPECT_EQ(502, s.modbus.tcpPort);
    EXPECT_EQ(1, s.modbus.serialPortIndex);
    EXPECT_FALSE(s.hostService.udp);
    EXPECT_TRUE(s.hostService.checkCrc);
}

TEST_F(ControllerFileTest, EmptyObjectIsAFormatErrorAndReplacedByDefaults)
{
    ASSERT_TRUE(testsupport::writeFile(CONTROLLER_FILE_PATH, "{}"));
    EXPECT_EQ(0, readControllerFile());
    const std::vector<int> codes = m_recorder.codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(0x4002, codes[0]);
    EXPECT_EQ(displayText(0x4002), m_recorder.sent()[0].record.text);
    createControllerFile("config/defaults.json");
    EXPECT_EQ(readFile("config/defaults.json"), readFile(CONTROLLER_FILE_PATH));
}

TEST_F(ControllerFileTest, WrongVersionReportsOnceAndReadsNothing)
{
    Json::Value root = defaults();
    root["version"] = "2.1.7";
    root["number"]["robotSum"] = 3;
    root["controlCycle"] = 4;
    writeController(root);

    EXPECT_EQ(-1, readControllerFile());
    const std::vector<cfgtest::SentMessage> sent = m_recorder.sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x4003, sent[0].record.code);
    EXPECT_TRUE(sent[0].keep);
    EXPECT_EQ(displayText(0x4003), sent[0].record.text);
    EXPECT_EQ(0x4003, StartupStatus::get().startupErrorMsg().code);
    EXPECT_EQ(1, ControllerState::get().m_startupError.load());
    EXPECT_EQ(1, ControllerState::get().m_robotSum.load());
    EXPECT_EQ(1, ControllerState::get().m_controlCycleMs.load());
}

TEST_F(ControllerFileTest, EarlierVersionErrorStopsReadingSilently)
{
    writeController(defaults());
    StartupStatus::get().configFileVersionMismatch = true;
    MessageRecord earlier;
    earlier.code = 0x4003;
    earlier.text = "earlier";
    StartupStatus::get().setStartupErrorMsg(earlier);

    EXPECT_EQ(-1, readControllerFile());
    EXPECT_TRUE(m_recorder.sent().empty());
    EXPECT_EQ("earlier", StartupStatus::get().startupErrorMsg().text);
    EXPECT_EQ(1, ControllerState::get().m_startupError.load());
}

// Only the exact current text passes; anything else is reported once as a version error.
TEST_F(ControllerFileTest, VersionCheckAcceptsOnlyTheCurrentText)
{
    struct Case {
        const char* name;
        Json::Value version;  // null: no member at all
        bool current;
    };
    const Case cases[] = {
        {"current", "2.1.8", true}, {"older", "2.1.7", false},   {"newer", "2.1.9", false},
        {"prefix", "2.1", false},   {"padded", " 2.1.8", false}, {"suffixed", "2.1.8.0", false},
        {"empty", "", false},       {"number", 218, false},      {"missing", Json::Value(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = m_recorder.sent().size();
        ControllerState::get().m_startupError = 0;
        Json::Value root(Json::objectValue);
        if (!c.version.isNull()) root["version"] = c.version;
        EXPECT_EQ(c.current, jsonutil::hasConfigVersion(root, CONTROLLER_FILE_VERSION));
        EXPECT_EQ(c.current, checkControllerFileVersion(root));
        const std::vector<cfgtest::SentMessage> sent = m_recorder.sent();
        ASSERT_EQ(before + (c.current ? 0u : 1u), sent.size());
        EXPECT_EQ(c.current ? 0 : 1, ControllerState::get().m_startupError.load());
        if (!c.current) {
            EXPECT_EQ(0x4003, sent.back().record.code);
            EXPECT_TRUE(sent.back().keep);
            EXPECT_EQ(displayText(0x4003), sent.back().record.text);
            EXPECT_EQ(0x4003, StartupStatus::get().startupErrorMsg().code);
        }
    }
    // A document that is no object has no version text.
    EXPECT_FALSE(jsonutil::hasConfigVersion(Json::Value("2.1.8"), CONTROLLER_FILE_VERSION));
    EXPECT_TRUE(jsonutil::hasConfigVersion(Json::Value(Json::arrayValue), ""));
}

TEST_F(ControllerFileTest, SlaveCountSelectsLeadingTypeNames)
{
    struct Case {
        int num;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {}},
        {-2, {}},
        {3, {"S1", "S2", "S3"}},
        {8, {"S1", "S2", "S3", "S4", "S5", "S6", "", ""}},
    };
    for (const Case& c : cases) {
        StartupStatus::get().resetToDefaults();
        Json::Value root = defaults();
        root["slave"]["num"] = c.num;
        for (int k = 0; k < 6; ++k) root["slave"]["type"][k] = "S" + std::to_string(k + 1);
        writeController(root);
        EXPECT_EQ(0, readControllerFile());
        EXPECT_EQ(c.expected, StartupStatus::get().slaveTypeNames) << "num " << c.num;
    }
}

TEST_F(ControllerFileTest, RobotAxesThenSyncGroupsFillTheServoMaps)
{
    Json::Value root = defaults();
    root["number"]["robotSum"] = 2;
    root["cooperativeRobot"] = 1;
    Json::Value& r = root["robot"][0];
    r["robotType"] = "R_SCARA";  // four axes
    for (int j = 0; j < 6; ++j) r["masterServoMap"][j] = j + 1;
    r["drivenShaft"][1]["num"] = 1;
    r["drivenShaft"][1]["map"][0] = 20;
    r["drivenShaft"][2]["num"] = 3;  // beyond its map: the missing one reads 0
    r["drivenShaft"][2]["map"][0] = 21;
    r["drivenShaft"][2]["map"][1] = 22;
    Json::Value& sync = r["axesSync"];
    sync["syncSum"] = 4;
    sync["syncGroupSum"] = 3;
    sync["syncType"][0] = 1;
    sync["syncType"][1] = 2;
    sync["syncType"][2] = 5;
    for (int g = 0; g < 3; ++g)
        for (int l = 0; l < 2; ++l) sync["masterServoMap"][g][l] = 10 + 2 * g + l;
    sync["drivenShaft"][1][1]["num"] = 2;
    sync["drivenShaft"][1][1]["map"][0] = 30;
    sync["drivenShaft"][1][1]["map"][1] = 31;
    root["robot"][1]["robotType"] = "NO_SUCH_ROBOT";
    root["robot"][1]["axesSync"]["syncSum"] = 1;
    root["robot"][1]["axesSync"]["syncGroupSum"] = 1;
    root["robot"][1]["axesSync"]["syncType"][0] = 3;
    root["robot"][1]["axesSync"]["masterServoMap"][0][0] = 40;
    writeController(root);

    EXPECT_EQ(0, readControllerFile());
    const StartupStatus& s = StartupStatus::get();
    const RobotConfig& a = s.robotConfigs[0];
    EXPECT_EQ(2, a.robotType);
    EXPECT_EQ(4, a.axisNum);
    EXPECT_EQ(4, a.syncAxisNum);
    EXPECT_EQ(3, a.syncGroupNum);
    EXPECT_EQ((std::array<int, 3>{{1, 2, 5}}), a.syncType);
    EXPECT_TRUE(a.hasSyncAxis);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 10, 12, 13, 14}), s.robotServoMaps[0]);
    const std::vector<std::vector<int>> driven = {{}, {20}, {21, 22, 0}, {}, {}, {}, {30, 31}, {}};
    EXPECT_EQ(driven, s.robotDrivenShaftMaps[0]);
    EXPECT_TRUE(ControllerState::get().m_cooperative.load());

    // An unknown type is reported with its name; its track axis is still read.
    const RobotConfig& b = s.robotConfigs[1];
    EXPECT_EQ("NO_SUCH_ROBOT", b.typeName);
    EXPECT_EQ(0, b.robotType);
    EXPECT_EQ(0, b.axisNum);
    EXPECT_EQ((std::vector<int>{40}), s.robotServoMaps[1]);
    bool reported = false;
    for (const cfgtest::SentMessage& m : m_recorder.sent())
        if (m.record.code == 0x2202) {
            reported = true;
            EXPECT_EQ("该型号产品不支持\"NO_SUCH_ROBOT\"类型机器人", m.record.text);
        }
    EXPECT_TRUE(reported);
    // Robots beyond the count are not touched.
    EXPECT_EQ("R_NULL", s.robotConfigs[2].typeName);
    EXPECT_TRUE(s.robotServoMaps[2].empty());
}

TEST_F(ControllerFileTest, RobotCountAboveFourReadsFourSlots)
{
    Json::Value root = defaults();
    root["number"]["robotSum"] = 7;
    for (int i = 0; i < 4; ++i) root["robot"][i]["robotType"] = "R_GENERAL_1S";
    writeController(root);
    EXPECT_EQ(0, readControllerFile());
    EXPECT_EQ(7, ControllerState::get().m_robotSum.load());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::vector<int>{0}, StartupStatus::get().robotServoMaps[i]);
}

TEST_F(ControllerFileTest, IoTypeChoosesTheIoKindAndTheSerialSettings)
{
    struct Case {
        const char* ioType;
        const char* parity;
        int kind;
        bool serial;
        int parityAfter;  // the parity before reading is 2
        int portIndex;  // -7 before reading
    };
    const Case cases[] = {
        {"serial", "odd", 1, true, 1, 0},     {"serial", "none", 1, true, 0, 0},  {"serial", "mark", 1, true, 2, 0},
        {"ethercat", "odd", 0, false, 2, -7}, {"custom", "odd", 3, false, 2, -7}, {"none", "odd", 0, false, 2, -7},
    };
    for (const Case& c : cases) {
        StartupStatus::get().resetToDefaults();
        IoLayerSettings& io = StartupStatus::get().ioLayer;
        io.serialParity = 2;
        io.serialPortIndex = -7;
        Json::Value root = defaults();
        root["IO"]["IOType"] = c.ioType;
        root["IO"]["serial"]["pairity"] = c.parity;
        root["IO"]["serial"]["type"] = "12_port";
        root["IO"]["pulse"]["exist"] = true;
        root["IO"]["pulse"]["type"] = "PLC_PWM";
        root["IO"]["simuIONum"] = 6;
        writeController(root);
        EXPECT_EQ(0, readControllerFile());
        const std::string label = std::string(c.ioType) + "/" + c.parity;
        EXPECT_EQ(c.kind, io.ioKind) << label;
        EXPECT_EQ(c.serial, io.serialExtension) << label;
        EXPECT_EQ(c.parityAfter, io.serialParity) << label;
        EXPECT_EQ(c.portIndex, io.serialPortIndex) << label;
        EXPECT_EQ(c.serial ? "12_port" : "", io.serialBoardType) << label;
        EXPECT_EQ(c.serial ? 9600 : 0, io.serialBaudRate) << label;
        EXPECT_EQ("PLC_PWM", io.pulseKind) << label;
        EXPECT_EQ(6, StartupStatus::get().simuIONum.load()) << label;
    }
}

TEST_F(ControllerFileTest, ModbusRecordIsHandedOverWhole)
{
    struct Case {
        const char* type;
        const char* role;
        int linkType;
        int roleValue;
    };
    const Case cases[] = {
        {"TCP", "slave", 2, 1}, {"RTU", "master", 1, 0}, {"udp", "both", 0, 2}, {"tcp", "Slave", 0, 2}};
    std::vector<ModbusSetting> handed;
    FoundationHooks::installModbusSettings([&handed](const ModbusSetting& m) { handed.push_back(m); });
    for (const Case& c : cases) {
        Json::Value root = defaults();
        root["modbus"]["type"] = c.type;
        root["modbus"]["master-slave"] = c.role;
        root["modbus"]["enable"] = true;
        root["modbus"]["TCP"]["IP"] = "127.0.0.9";
        root["modbus"]["TCP"]["port"] = 4000;
        root["modbus"]["RTU"]["slaveId"] = 7;
        root["modbus"]["RTU"]["port"] = 1;
        root["modbus"]["RTU"]["baudrate"] = 9600;
        writeController(root);
        EXPECT_EQ(0, readControllerFile());
    }
    FoundationHooks::installModbusSettings(nullptr);
    ASSERT_EQ(4u, handed.size());
    for (size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(cases[i].linkType, handed[i].linkType) << cases[i].type;
        EXPECT_EQ(cases[i].roleValue, handed[i].role) << cases[i].role;
        EXPECT_TRUE(handed[i].enable);
        EXPECT_EQ("127.0.0.9", handed[i].ipAddress);
        EXPECT_EQ(4000, handed[i].tcpPort);
        EXPECT_EQ(7, handed[i].slaveId);
        EXPECT_EQ(0, handed[i].serialPortIndex);
        EXPECT_EQ(9600, handed[i].baudRate);
    }
    EXPECT_EQ(0, StartupStatus::get().modbus.linkType);
}

TEST_F(ControllerFileTest, HostServiceTransportAndDeadmanSettings)
{
    Json::Value root = defaults();
    root["hostComputerService"]["socketType"] = "UDP";
    root["hostComputerService"]["checkCRC"] = false;
    root["deadmanMode"] = 1;
    root["deadmanPortOne"] = 3;
    root["deadmanPortTwo"] = 4;
    root["controlCycle"] = 2;
    root["teachBoxConnectState"] = false;
    writeController(root);
    ControllerState::get().m_cooperative = true;  // a 0 in the file leaves it set
    EXPECT_EQ(0, readControllerFile());
    const ControllerState& c = ControllerState::get();
    EXPECT_TRUE(StartupStatus::get().hostService.udp);
    EXPECT_FALSE(StartupStatus::get().hostService.checkCrc);
    EXPECT_EQ(1, c.m_deadmanMode.load());
    EXPECT_EQ(3, c.m_deadmanPortOne.load());
    EXPECT_EQ(4, c.m_deadmanPortTwo.load());
    EXPECT_EQ(2, c.m_controlCycleMs.load());
    EXPECT_FALSE(c.m_teachBoxConnectState.load());
    EXPECT_TRUE(c.m_cooperative.load());
}

// The optional idle time-outs of the host service and the Modbus TCP slave, in seconds.
TEST_F(ControllerFileTest, IdleTimeOutsInSecondsWithTheDefaultForUnusableValues)
{
    struct Case {
        const char* name;
        Json::Value seconds;  // null: no member
        int ms;
    } cases[] = {
        {"absent", Json::Value(), 5000},
        {"1.5 s", 1.5, 1500},
        {"whole", 30, 30000},
        {"zero", 0, 5000},
        {"negative", -2, 5000},
        {"over an hour", 3601, 5000},
        {"text", "5", 5000},
        {"huge", 1e300, 5000},
        {"true", true, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value root = defaults();
        if (!c.seconds.isNull()) {
            root["hostComputerService"]["idleTimeout"] = c.seconds;
            root["modbus"]["TCP"]["idleTimeout"] = c.seconds;
        }
        writeController(root);
        EXPECT_EQ(0, readControllerFile());
        EXPECT_EQ(c.ms, StartupStatus::get().hostService.idleTimeoutMs);
        EXPECT_EQ(c.ms, StartupStatus::get().modbus.idleTimeoutMs);
    }
}

TEST_F(ControllerFileTest, EnglishSelectsTheEnglishTexts)
{
    setLanguage("english");
    ASSERT_TRUE(testsupport::writeFile(CONTROLLER_FILE_PATH, "[1, 2"));
    EXPECT_EQ(0, readControllerFile());
    ASSERT_FALSE(m_recorder.sent().empty());
    EXPECT_EQ("Controller configuration file format error", m_recorder.sent()[0].record.text);

    Json::Value root = defaults();
    root["version"] = "9.9.9";
    writeController(root);
    EXPECT_EQ(-1, readControllerFile());
    EXPECT_EQ("Controller configuration file version does not match,there is a risk of software downgrade",
              m_recorder.sent().back().record.text);
}

TEST_F(ControllerFileTest, WronglyTypedMembersReadAsDefaults)
{
    Json::Value root = defaults();
    root["controlCycle"] = "5";
    root["teachBoxConnectState"] = "yes";
    root["number"] = 3;  // not an object
    root["slave"]["num"] = "2";
    root["deadmanPortOne"] = Json::Value(Json::arrayValue);
    root["IO"] = "serial";
    root["modbus"]["TCP"] = 12;
    root["modbus"]["RTU"]["port"] = "COM1";
    root["hostComputerService"]["socketType"] = 1;
    writeController(root);
    EXPECT_EQ(0, readControllerFile());
    const ControllerState& c = ControllerState::get();
    EXPECT_EQ(0, c.m_controlCycleMs.load());
    EXPECT_FALSE(c.m_teachBoxConnectState.load());
    EXPECT_EQ(0, c.m_robotSum.load());
    EXPECT_EQ(0, c.m_deadmanPortOne.load());
    const StartupStatus& s = StartupStatus::get();
    EXPECT_TRUE(s.slaveTypeNames.empty());
    EXPECT_EQ(0, s.ioLayer.ioKind);
    EXPECT_EQ(-1, s.ioLayer.analogPortIndex);
    EXPECT_EQ("", s.modbus.ipAddress);
    EXPECT_EQ(-1, s.modbus.serialPortIndex);
    EXPECT_FALSE(s.hostService.udp);

    Json::Value robots = defaults();
    robots["robot"] = Json::Value();
    robots["robot"][0]["robotType"] = "R_GENERAL_1S";
    robots["robot"][0]["masterServoMap"][0] = "9";
    robots["robot"][0]["drivenShaft"][0] = 5;
    robots["robot"][0]["axesSync"]["syncType"] = "1,2";
    robots["robot"][0]["axesSync"]["syncGroupSum"] = 2;
    writeController(robots);
    StartupStatus::get().resetToDefaults();
    EXPECT_EQ(0, readControllerFile());
    EXPECT_EQ(std::vector<int>{0}, StartupStatus::get().robotServoMaps[0]);
    EXPECT_EQ(std::vector<std::vector<int>>{{}}, StartupStatus::get().robotDrivenShaftMaps[0]);
}

TEST_F(ControllerFileTest, SecondReadingAppendsToTheLists)
{
    Json::Value root = defaults();
    root["robot"][0]["robotType"] = "R_GENERAL_1S";
    root["robot"][0]["masterServoMap"][0] = 5;
    root["slave"]["num"] = 1;
    root["slave"]["type"][0] = "ESTUN_SERVO";
    writeController(root);
    EXPECT_EQ(0, readControllerFile());
    EXPECT_EQ(0, readControllerFile());
    EXPECT_EQ((std::vector<int>{5, 5}), StartupStatus::get().robotServoMaps[0]);
    EXPECT_EQ((std::vector<std::string>{"ESTUN_SERVO", "ESTUN_SERVO"}), StartupStatus::get().slaveTypeNames);
}

}  // namespace
