#include "upgrade/config_upgrade.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/stat.h>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "message_recorder.h"
#include "temp_dir.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const UpgradeDriver& driverNamed(const std::string& name)
{
    for (const UpgradeDriver& d : upgradeDrivers()) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no driver " << name;
    return upgradeDrivers().front();
}

Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

std::string text4003(const std::string& displayName)
{
    std::string text = messageEntryText(*findMessageEntry(0x4003));
    formatMessage(text, text, displayName.c_str());
    return text;
}

class UpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        setLanguage("chinese");
        for (const char* dir : {"config", "variant", "craft", "craft/pallet", "craft/weld", "craft/vision",
                                "craft/seamtrack", "craft/polish", "craft/msg_comm", "craft/conveytrack", "craft/punch",
                                "craft/spray", "craft/lasercut", "preset", "preset/servo"}) {
            mkdir(dir, 0777);
        }
    }
    void TearDown() override { setLanguage("chinese"); }

    bool mismatch() { return StartupStatus::get().configFileVersionMismatch; }

    testsupport::TempDir m_dir{true};
    MessageRecorder m_pendant;
};

// REPORTED files are written back with their content unchanged; KEPT ones (craft files among
// them) are reported and left on disk byte for byte; UPGRADED ones end at the kind's current version.
enum Outcome { UNTOUCHED, DELETED, REWRITTEN, REPORTED, KEPT, UPGRADED };

struct FileCase {
    const char* name;
    const char* driver;
    const char* path;
    const char* content;
    Outcome outcome;
    const char* displayName = "";  // REPORTED only
    int group = -1;  // -1: no parameter
    int statusText = 0;  // display name taken from the status texts when no name given
    const char* version = "";  // UPGRADED only: the version written
};

const FileCase kCases[] = {
    {"GlobalCurrent", "checkUpdate_Global", "config/global.json", R"({"version":"2.3.0","x":1})", UNTOUCHED},
    {"GlobalNewer", "checkUpdate_Global", "config/global.json", R"({"version":"2.3.1","x":1})", REPORTED, "全局参数",
     2},
    {"RobotOnTheChain", "checkUpdate_RobotModel", "config/Robot_B.json", R"({"version":"2.2.4","totalAxisNum":6})",
     UPGRADED, "", -1, 0, "2.4.6"},
    {"RobotSlot3Old", "checkUpdate_RobotModel", "config/Robot_C.json", R"({"version":"1.9.0"})", REPORTED,
     "机器人3参数", 1},
    {"ControllerGarbled", "checkUpdate_Controller", "config/controller.json", R"({"version":"x.y"})", REPORTED,
     "控制器启动", 0},
    {"PositionSlot2", "checkUpdate_GPosition", "variant/position_R2.json", R"({"version":"9.9.9"})", REPORTED,
     "全局位置参数", 4},
    {"PalletDeleteSet", "checkUpdate_Pallet", "craft/pallet/R2palletparameter.json", R"({"version":"1.0.2"})", DELETED},
    {"PalletCurrent", "checkUpdate_Pallet", "craft/pallet/R1palletparameter.json", R"({"version":"1.0.7"})", UNTOUCHED},
    {"VisionDeleteSet", "checkUpdate_Vision", "craft/vision/vision.json", R"({"version":"1.0.6"})", DELETED},
    {"VisionCurrentRewritten", "checkUpdate_Vision", "craft/vision/vision.json", R"({"version":"1.1.0","a":[1,2]})",
     REWRITTEN},
    {"VisionAboveCurrent", "checkUpdate_Vision", "craft/vision/vision.json", R"({"version":"1.1.5"})", KEPT, "视觉工艺",
     9},
    {"PolishDeleteSet", "checkUpdate_Polish", "craft/polish/polish.json", R"({"version":"1.0.0"})", DELETED},
    {"ArcTrackNoDeleteSet", "checkUpdate_ArcTrack", "craft/seamtrack/arctrack.json", R"({"version":"0.9.9"})", KEPT,
     "电弧跟踪", 15},
    {"LaserTrackDeleteSet", "checkUpdate_LaserTrack", "craft/seamtrack/lasertrack.json", R"({"version":"1.0.1"})",
     DELETED},
    {"ConveyorCurrent", "checkUpdate_Conveyor", "craft/conveytrack/conveytrack.json", R"({"version":"1.0.5"})",
     REWRITTEN},
    {"WeaveNoParameter", "checkUpdate_Weld", "craft/weld/weavparameter.json", R"({"version":"0.0.1"})", KEPT,
     "摆焊参数", -1},
    {"SprayRobot4", "checkUpdate_Spray", "craft/spray/R4spray.json", R"({"version":"1.0.1"})", KEPT, "喷涂工艺", 19},
    {"ToolFrameB", "checkUpdate_ToolFrame", "config/toolFrame_B.json", R"({"version":""})", REPORTED, "工具坐标", 1},
    // An unusable file is left as it is for its reader, which keeps it beside the defaults.
    {"NotJson", "checkUpdate_Punch", "craft/punch/punch.json", "{not json", UNTOUCHED},
    {"EmptyFile", "checkUpdate_Global", "config/global.json", "", UNTOUCHED},
    {"EmptyObject", "checkUpdate_ModbusAddress", "config/modbusAddr.json", "{}", UNTOUCHED},
    {"NumberVersion", "checkUpdate_LaserCut", "craft/lasercut/lasercut.json", R"({"version":1.0})", KEPT, "激光切割",
     18},
    {"ObjectVersionOfAnAlwaysWrittenKind", "checkUpdate_Vision", "craft/vision/vision.json",
     R"({"version":{"v":"1.1.0"}})", KEPT, "视觉工艺", 9},
    {"TopLevelArray", "checkUpdate_ExternProgram", "config/externProgram.json", R"([1,2])", KEPT, "外部启动程序", 5},
    {"WrongMemberTypeInAStep", "checkUpdate_RobotModel", "config/Robot_A.json",
     R"({"version":"2.0.0","totalAxisNum":1,"Joint":"none"})", KEPT, "机器人1参数", 1},
};

class UpgradeFileCase : public UpgradeTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(UpgradeFileCase, HandlesTheFileAsItsKindSays)
{
    const FileCase& c = GetParam();
    ASSERT_TRUE(writeFile(c.path, c.content));
    runUpgradeDriver(driverNamed(c.driver));

    const std::vector<SentMessage> sent = m_pendant.messages();
    switch (c.outcome) {
    case UNTOUCHED: EXPECT_EQ(readFile(c.path), c.content); break;
    case DELETED: EXPECT_FALSE(fileExists(c.path)); break;
    case REWRITTEN: EXPECT_EQ(readFile(c.path), writeStyledJson(parse(c.content))); break;
    case UPGRADED: EXPECT_EQ(parse(readFile(c.path))["version"], Json::Value(c.version)); break;
    case REPORTED:
    case KEPT: {
        ASSERT_EQ(sent.size(), 1u);
        const MessageRecord& r = sent[0].record;
        EXPECT_TRUE(sent[0].keep);
        EXPECT_EQ(r.code, 0x4003);
        EXPECT_EQ(r.kind, 2);
        EXPECT_EQ(r.robot, 0);
        EXPECT_EQ(r.text, text4003(c.displayName ? c.displayName : getStatusText(c.statusText)));
        if (c.group < 0) {
            EXPECT_TRUE(r.param.empty());
        } else {
            EXPECT_EQ(r.param, std::vector<int>{c.group});
        }
        EXPECT_TRUE(mismatch());
        EXPECT_EQ(ControllerState::get().m_startupError.load(), 1);
        EXPECT_EQ(StartupStatus::get().startupErrorMsg().text, r.text);
        if (c.outcome == KEPT) {
            EXPECT_EQ(readFile(c.path), c.content);
        } else {
            // Written back with the content unchanged but for the layout.
            EXPECT_EQ(parse(readFile(c.path)), parse(c.content)) << readFile(c.path);
            EXPECT_EQ(readFile(c.path), writeStyledJson(parse(c.content)));
        }
        break;
    }
    }
    if (c.outcome != REPORTED && c.outcome != KEPT) {
        EXPECT_TRUE(sent.empty());
        EXPECT_FALSE(mismatch());
        EXPECT_EQ(ControllerState::get().m_startupError.load(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UpgradeFileCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST_F(UpgradeTest, MissingVersionIsReportedAndWrittenBackAsNull)
{
    ASSERT_TRUE(writeFile("config/controller.json", R"({"controlCycle":2})"));
    runUpgradeDriver(driverNamed("checkUpdate_Controller"));
    ASSERT_EQ(m_pendant.messages().size(), 1u);
    const Json::Value written = parse(readFile("config/controller.json"));
    ASSERT_TRUE(written.isMember("version"));
    EXPECT_TRUE(written["version"].isNull());
    EXPECT_EQ(written["controlCycle"].asInt(), 2);
}

TEST_F(UpgradeTest, MissingFilesOfEverySlotStayMissing)
{
    runUpgradeDriver(driverNamed("checkUpdate_RobotModel"));
    for (const char* letter : {"A", "B", "C", "D"})
        EXPECT_FALSE(fileExists(std::string("config/Robot_") + letter + ".json"));
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
}

TEST_F(UpgradeTest, EachRobotSlotIsHandledOnItsOwn)
{
    const std::string current = R"({"version":"2.4.6"})";
    ASSERT_TRUE(writeFile("config/Robot_A.json", current));
    ASSERT_TRUE(writeFile("config/Robot_B.json", "garbage"));
    ASSERT_TRUE(writeFile("config/Robot_C.json", R"({"version":"1.9.0"})"));
    runUpgradeDriver(driverNamed("checkUpdate_RobotModel"));
    EXPECT_EQ(readFile("config/Robot_A.json"), current);
    EXPECT_EQ(readFile("config/Robot_B.json"), "garbage");
    ASSERT_EQ(m_pendant.messages().size(), 1u);
    EXPECT_EQ(m_pendant.messages()[0].record.text, text4003("机器人3参数"));
}

TEST_F(UpgradeTest, EnglishDisplayNameFollowsTheLanguage)
{
    setLanguage("english");
    ASSERT_TRUE(writeFile("config/Robot_D.json", R"({"version":"3.0.0"})"));
    runUpgradeDriver(driverNamed("checkUpdate_RobotModel"));
    ASSERT_EQ(m_pendant.messages().size(), 1u);
    EXPECT_EQ(m_pendant.messages()[0].record.text,
              "Robot4 parameter configuration file version does not match,there is a risk of software downgrade");
}

TEST_F(UpgradeTest, TwoReportsKeepTheSecondAsReason)
{
    ASSERT_TRUE(writeFile("config/userFrame_A.json", R"({"version":"0.1.0"})"));
    ASSERT_TRUE(writeFile("config/toolFrame_C.json", R"({"version":"0.2.0"})"));
    runUpgradeDriver(driverNamed("checkUpdate_UserFrame"));
    runUpgradeDriver(driverNamed("checkUpdate_ToolFrame"));
    const std::vector<SentMessage> sent = m_pendant.messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record.text, text4003("用户坐标"));
    EXPECT_EQ(sent[1].record.text, text4003("工具坐标"));
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().text, sent[1].record.text);
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().param, sent[1].record.param);
}

TEST_F(UpgradeTest, DriversFollowTheStartUpOrder)
{
    const char* expected[] = {"checkUpdate_Global",
                              "checkUpdate_RobotModel",
                              "checkUpdate_Controller",
                              "checkUpdate_ValueVariable",
                              "checkUpdate_GPosition",
                              "checkUpdate_Pallet",
                              "checkUpdate_Weld",
                              "checkUpdate_Vision",
                              "checkUpdate_preset",
                              "checkUpdate_LaserTrack",
                              "checkUpdate_ArcTrack",
                              "checkUpdate_TouchSearch",
                              "checkUpdate_MsgCommunication",
                              "checkUpdate_Conveyor",
                              "checkUpdate_Polish",
                              "checkUpdate_Punch",
                              "checkUpdate_Spray",
                              "checkUpdate_LaserCut",
                              "checkUpdate_ExternProgram",
                              "checkUpdate_ModbusAddress",
                              "checkUpdate_RemoteDataUpload",
                              "checkUpdate_UserFrame",
                              "checkUpdate_ToolFrame"};
    const auto& drivers = upgradeDrivers();
    ASSERT_EQ(drivers.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < drivers.size(); ++i) EXPECT_EQ(drivers[i].name, expected[i]);
}

TEST_F(UpgradeTest, ChainStepsRunFromTheFileVersionToTheEnd)
{
    // A chain of three steps that each move the version one on.
    static int calls = 0;
    calls = 0;
    auto step = [](const std::string&, Json::Value& doc) {
        ++calls;
        const std::string v = doc["version"].asString();
        doc["version"] = v == "1.0.0" ? "1.0.1" : v == "1.0.1" ? "1.0.2" : "1.0.3";
    };
    const UpgradeChain chain = {{"1.0.0", step}, {"1.0.1", step}, {"1.0.2", step}};
    Json::Value doc = parse(R"({"version":"1.0.1"})");
    EXPECT_EQ(runUpgradeChain(chain, "x.json", doc), "1.0.3");
    EXPECT_EQ(calls, 2);
    // A step that leaves the version where it was runs once and the chain ends.
    const UpgradeChain stuck = {{"1.0.0", [](const std::string&, Json::Value&) { ++calls; }}};
    doc = parse(R"({"version":"1.0.0"})");
    calls = 0;
    EXPECT_EQ(runUpgradeChain(stuck, "x.json", doc), "1.0.0");
    EXPECT_EQ(calls, 1);
}

// Every step of every chain leads to a later from-version of its chain (a step may pass over
// versions that only older files went through on their own way) or, the last one, to the
// current version; a file at the oldest version of its chain ends current without a report.
TEST_F(UpgradeTest, EveryChainRunsWithoutAGapFromItsOldestVersion)
{
    for (const UpgradeDriver& d : upgradeDrivers()) {
        for (const ConfigFileKind& kind : d.files) {
            const UpgradeChain& chain = upgradeChain(kind.chainKind);
            if (chain.empty()) continue;
            SCOPED_TRACE(kind.chainKind);
            const std::string path = configFilePath(kind, 1);
            for (size_t i = 0; i < chain.size(); ++i) {
                Json::Value doc;
                doc["version"] = chain[i].fromVersion;
                chain[i].step(path, doc);
                const std::string reached = doc["version"].asString();
                bool leadsOn = reached == kind.currentVersion;
                for (size_t k = i + 1; k < chain.size(); ++k) leadsOn = leadsOn || reached == chain[k].fromVersion;
                EXPECT_TRUE(leadsOn) << chain[i].fromVersion << " -> " << reached;
            }
            ASSERT_TRUE(writeFile(path, std::string(R"({"version":")") + chain.front().fromVersion + R"("})"));
            runUpgradeDriver(d);
            EXPECT_EQ(parse(readFile(path))["version"], Json::Value(kind.currentVersion));
        }
    }
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
}

// Every file current: nothing reported, only the five always-written files rewritten.
TEST_F(UpgradeTest, AllCurrentRewritesOnlyTheAlwaysWrittenFive)
{
    struct File {
        const char* path;
        const char* version;
        bool always;
    };
    const File files[] = {
        {"config/global.json", "2.3.0", false},
        {"config/Robot_A.json", "2.4.6", false},
        {"config/controller.json", "2.1.8", false},
        {"variant/variant.json", "1.0.4", false},
        {"variant/position_R1.json", "1.0.3", false},
        {"craft/pallet/R1palletparameter.json", "1.0.7", false},
        {"craft/weld/weldcraft.json", "1.1.1", false},
        {"craft/weld/weavparameter.json", "1.0.3", false},
        {"craft/vision/vision.json", "1.1.0", true},
        {"craft/seamtrack/lasertrack.json", "1.0.8", true},
        {"craft/seamtrack/arctrack.json", "1.0.2", false},
        {"craft/seamtrack/touchsearch.json", "1.0.2", false},
        {"craft/msg_comm/msg_comm.json", "1.0.3", true},
        {"craft/conveytrack/conveytrack.json", "1.0.5", true},
        {"craft/polish/polish.json", "1.0.5", true},
        {"craft/punch/punch.json", "1.0.1", false},
        {"craft/spray/R1spray.json", "1.0.0", false},
        {"craft/lasercut/lasercut.json", "1.0.0", false},
        {"config/externProgram.json", "1.0.0", false},
        {"config/modbusAddr.json", "1.0.5", false},
        {"config/remoteDataUpload.json", "1.0.0", false},
        {"config/userFrame_A.json", "1.0.0", false},
        {"config/toolFrame_A.json", "1.0.0", false},
    };
    for (const File& f : files) {
        ASSERT_TRUE(writeFile(f.path, std::string(R"({"version":")") + f.version + R"("})"));
    }
    for (const UpgradeDriver& d : upgradeDrivers()) {
        if (d.name != "checkUpdate_preset") runUpgradeDriver(d);
    }
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
    int rewritten = 0;
    for (const File& f : files) {
        const std::string compact = std::string(R"({"version":")") + f.version + R"("})";
        const std::string now = readFile(f.path);
        if (f.always) {
            ++rewritten;
            EXPECT_EQ(now, writeStyledJson(parse(compact))) << f.path;
        } else {
            EXPECT_EQ(now, compact) << f.path;
        }
    }
    EXPECT_EQ(rewritten, 5);
}

}  // namespace

namespace {

// The global settings file picks the language of every later report, unless it was reported.
TEST_F(UpgradeTest, LaterReportsUseTheLanguageOfACurrentGlobalFile)
{
    struct Case {
        const char* globalVersion;
        const char* expectedLast;
        size_t messages;
    };
    const Case cases[] = {
        {"2.3.0", "Tool coord configuration file version does not match,there is a risk of software downgrade", 1},
        {"2.3.1", "工具坐标配置文件版本不匹配,存在软件降级风险", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.globalVersion);
        setLanguage("chinese");
        StartupStatus::get().resetToDefaults();
        MessageRecorder pendant;
        ASSERT_TRUE(writeFile("config/global.json", std::string(R"({"version":")") + c.globalVersion +
                                                        R"(","operateParam":{"language":"english"}})"));
        ASSERT_TRUE(writeFile("config/toolFrame_A.json", R"({"version":"0.0.0"})"));
        checkUpdateAllConfig();
        const std::vector<SentMessage> sent = pendant.messages();
        ASSERT_EQ(sent.size(), c.messages);
        EXPECT_EQ(sent.back().record.text, c.expectedLast);
    }
}

}  // namespace
