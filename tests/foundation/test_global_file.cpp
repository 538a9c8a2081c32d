#include "foundation/config/global_file.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "temp_dir.h"
#include "test_config_support.h"

using cfgtest::LeafRule;
using testsupport::readFile;

namespace {

class GlobalFileTest : public cfgtest::ConfigFileTest {
protected:
    static Json::Value defaults()
    {
        createGlobalFile("config/defaults.json");
        return readBack("config/defaults.json");
    }
    static void writeGlobal(const Json::Value& root) { ASSERT_GT(jsonutil::writeJsonFile(GLOBAL_FILE_PATH, root), 0); }
};

TEST_F(GlobalFileTest, DefaultTreeHoldsEveryMemberWithItsType)
{
    createGlobalFile(GLOBAL_FILE_PATH);
    const Json::Value root = readBack(GLOBAL_FILE_PATH);
    std::vector<LeafRule> rules = {
        {"controllerID", cfgtest::kTestId},
        {"version", "2.3.0"},
        {"startupOut", 0},
        {"teachOut", 0},
        {"runOut", 0},
        {"remoteOut", 0},
        {"IOTriggerMsg/DIN/*64/enable", false},
        {"IOTriggerMsg/DIN/*64/value", 1},
        {"IOTriggerMsg/DIN/*64/msg", ""},
        {"IOTriggerMsg/DOUT/*64/enable", false},
        {"IOTriggerMsg/DOUT/*64/value", 1},
        {"IOTriggerMsg/DOUT/*64/msg", ""},
        {"IOAnnotation/DIN/*64/name", ""},
        {"IOAnnotation/DOUT/*64/name", ""},
        {"IOAnnotation/AIN/*64/name", ""},
        {"IOAnnotation/AOUT/*64/name", ""},
        {"RemoteIO/*4/reserveIsStart", false},
        {"RemoteIO/*4/reserveTrgTime", 500},
        {"RemoteIO/*4/program/*10/port", 0},
        {"RemoteIO/*4/program/*10/value", 1},
        {"RemoteIO/*4/program/*10/name", ""},
        {"RemoteIO/*4/program/*10/times", 1},
        {"RemoteIO/*4/posReset/pos/*7", 0},
        {"RemoteIO/*4/posReset/deviation/*7", 1},
        {"RemoteIO/*4/posReset/posSync/*5", 0},
        {"RemoteIO/*4/posReset/deviationSync/*5", 1},
        {"RemoteIO/*4/posReset/externAxisNum", 0},
        {"RemoteIO/*4/posReset/ResetState", 0},
        {"RemoteIO/*4/posReset/selectPiontOrFile", 0},
        {"RemoteIO/*4/posReset/returnWay", 0},
        {"RemoteIO/*4/posReset/safeEnable", false},
        {"safe/*4/safeScreen/enable", false},
        {"safe/*4/safeScreen/port1", 0},
        {"safe/*4/safeScreen/value1", 1},
        {"safe/*4/safeScreen/port2", 0},
        {"safe/*4/safeScreen/value2", 1},
        {"safe/*4/quickStop/enable", false},
        {"safe/*4/quickStop/port1", 15},
        {"safe/*4/quickStop/value1", 1},
        {"safe/*4/quickStop/quickStopOut1", 0},
        {"safe/*4/quickStop/quickStopOutValue1", 1},
        {"safe/*4/quickStop/port2", 0},
        {"safe/*4/quickStop/value2", 1},
        {"safe/*4/quickStop/quickStopOut2", 0},
        {"safe/*4/quickStop/quickStopOutValue2", 1},
        {"safe/*4/quickStop/time", 60},
        {"safe/*4/quickStop/shieldTime", 30},
        {"safe/*4/outPort/mainJobFirstLine", 0},
        {"safe/*4/outPort/continuable", 0},
        {"safe/*4/teachBoxState/teachBoxStateOut", 0},
        {"safe/*4/teachBoxState/teachBoxStateOutValue", 1},
        {"operateParam/defaultRunningSpeed", 5},
        {"operateParam/keepStepRunFlag", false},
        {"operateParam/runModeAutoManBegFlag", false},
        {"operateParam/remoteUseReserveModeFlag", true},
        {"operateParam/remoteAllowContinueRunFlag", true},
        {"operateParam/remoteAllowCurrentRunFlag", false},
        {"operateParam/remoteSwitchModeEnable", true},
        {"operateParam/allowReserveRunningPro", true},
        {"operateParam/language", "chinese"},
        {"operateParam/isDeg", false},
    };
    static std::vector<std::string> keys;  // patterns must outlive the rules
    keys.clear();
    for (const char* k : {"start", "stop", "pause", "faultReset", "posReset"}) {
        keys.push_back(std::string("RemoteIO/*4/inPort/") + k);
        keys.push_back(std::string("RemoteIO/*4/inValue/") + k);
    }
    for (const char* k : {"faultIsFickler", "fault", "posReset", "run", "IOenable", "pause", "stop"})
        keys.push_back(std::string("RemoteIO/*4/outPort/") + k);
    for (int n = 1; n <= 10; ++n) keys.push_back("RemoteIO/*4/outPort/program" + std::to_string(n));
    for (const char* list : {"IOReset", "switchmodeStop", "proErrStop"})
        for (const char* k : {"value", "enable"})
            keys.push_back(std::string("RemoteIO/*4/") + list + "/" + k + "/*128");
    for (const std::string& k : keys) {
        const bool level = k.find("inValue") != std::string::npos;
        rules.push_back({k.c_str(), level ? 1 : 0});
    }
    cfgtest::expectTreeMatches(root, rules);

    // Seven status outputs and ten program outputs.
    EXPECT_EQ(17u, root["RemoteIO"][3]["outPort"].size());
    EXPECT_FALSE(root["RemoteIO"][0]["outPort"].isMember("program0"));
    EXPECT_FALSE(root["RemoteIO"][0]["outPort"].isMember("program01"));

    createGlobalFile("config/second.json");
    EXPECT_EQ(readFile(GLOBAL_FILE_PATH), readFile("config/second.json"));
}

TEST_F(GlobalFileTest, MissingFileIsCreatedAndItsDefaultsRead)
{
    ControllerState& c = ControllerState::get();
    c.m_defaultRunningSpeed = 77;
    c.m_isDeg = true;
    StartupStatus::get().ioRemote.remoteSwitchModeEnable = false;

    readGlobalOperateParam();
    EXPECT_TRUE(testsupport::fileExists(GLOBAL_FILE_PATH));
    const std::vector<cfgtest::SentMessage> sent = m_recorder.sent();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(0x4001, sent[0].record.code);
    EXPECT_TRUE(sent[0].keep);
    EXPECT_EQ(0, sent[0].record.robot);
    EXPECT_EQ(std::vector<int>{2}, sent[0].record.param);
    EXPECT_EQ("全局参数配置文件不存在，已创建，请配置参数", sent[0].record.text);

    EXPECT_EQ(5, c.m_defaultRunningSpeed.load());
    EXPECT_FALSE(c.m_isDeg.load());
    EXPECT_FALSE(c.m_keepStepRunFlag.load());
    EXPECT_FALSE(c.m_runModeAutoManBegFlag.load());
    const IoRemoteSettings& r = StartupStatus::get().ioRemote;
    EXPECT_TRUE(r.remoteUseReserveModeFlag.load());
    EXPECT_TRUE(r.remoteAllowContinueRunFlag.load());
    EXPECT_FALSE(r.remoteAllowCurrentRunFlag.load());
    EXPECT_TRUE(r.remoteSwitchModeEnable.load());
    EXPECT_TRUE(r.allowReserveRunningPro.load());
    EXPECT_EQ("chinese", getLanguage());
}

TEST_F(GlobalFileTest, UnusableFileIsReplacedAndReported)
{
    for (const char* text : {"{}", "not json", "[]"}) {
        ASSERT_TRUE(testsupport::writeFile(GLOBAL_FILE_PATH, text));
        readGlobalOperateParam();
        ASSERT_FALSE(m_recorder.sent().empty());
        EXPECT_EQ(0x4002, m_recorder.sent().back().record.code) << text;
        EXPECT_EQ("全局参数配置文件格式错误", m_recorder.sent().back().record.text) << text;
        EXPECT_EQ("2.3.0", readBack(GLOBAL_FILE_PATH)["version"].asString()) << text;
    }
}

TEST_F(GlobalFileTest, OperateParamFillsControllerAndRemoteSettings)
{
    Json::Value root = defaults();
    Json::Value& op = root["operateParam"];
    op["defaultRunningSpeed"] = 30;
    op["keepStepRunFlag"] = true;
    op["runModeAutoManBegFlag"] = true;
    op["isDeg"] = true;
    op["remoteUseReserveModeFlag"] = false;
    op["remoteAllowContinueRunFlag"] = false;
    op["remoteAllowCurrentRunFlag"] = true;
    op["remoteSwitchModeEnable"] = false;
    op["allowReserveRunningPro"] = false;
    writeGlobal(root);
    readGlobalOperateParam();
    EXPECT_TRUE(m_recorder.sent().empty());
    const ControllerState& c = ControllerState::get();
    EXPECT_EQ(30, c.m_defaultRunningSpeed.load());
    EXPECT_TRUE(c.m_keepStepRunFlag.load());
    EXPECT_TRUE(c.m_runModeAutoManBegFlag.load());
    EXPECT_TRUE(c.m_isDeg.load());
    const IoRemoteSettings& r = StartupStatus::get().ioRemote;
    EXPECT_FALSE(r.remoteUseReserveModeFlag.load());
    EXPECT_FALSE(r.remoteAllowContinueRunFlag.load());
    EXPECT_TRUE(r.remoteAllowCurrentRunFlag.load());
    EXPECT_FALSE(r.remoteSwitchModeEnable.load());
    EXPECT_FALSE(r.allowReserveRunningPro.load());
}

TEST_F(GlobalFileTest, LanguageIsChosenByExactText)
{
    struct Case {
        Json::Value language;  // null: member removed
        const char* expected;
    };
    const Case cases[] = {
        {"english", "english"}, {"English", "chinese"},     {"", "chinese"},
        {"chinese", "chinese"}, {Json::Value(), "chinese"}, {1, "chinese"},
    };
    for (const Case& c : cases) {
        setLanguage("english");
        Json::Value root = defaults();
        if (c.language.isNull())
            root["operateParam"].removeMember("language");
        else
            root["operateParam"]["language"] = c.language;
        writeGlobal(root);
        readGlobalOperateParam();
        EXPECT_EQ(c.expected, getLanguage()) << cfgtest::leafText(c.language);
    }
}

TEST_F(GlobalFileTest, MessagesUseTheLanguageInForceBeforeReading)
{
    // The new file switches to English, but its own report was built before.
    Json::Value root = defaults();
    root["operateParam"]["language"] = "english";
    ASSERT_TRUE(testsupport::writeFile(GLOBAL_FILE_PATH, "{}"));
    readGlobalOperateParam();
    EXPECT_EQ("全局参数配置文件格式错误", m_recorder.sent().at(0).record.text);
    EXPECT_EQ("chinese", getLanguage());  // the defaults hold "chinese"

    writeGlobal(root);
    readGlobalOperateParam();
    EXPECT_EQ("english", getLanguage());
    ASSERT_TRUE(testsupport::writeFile(GLOBAL_FILE_PATH, "{}"));
    readGlobalOperateParam();
    EXPECT_EQ("Global parameters configuration file format error", m_recorder.sent().back().record.text);
    EXPECT_EQ("chinese", getLanguage());
}

TEST_F(GlobalFileTest, WronglyTypedOrMissingMembersReadAsDefaults)
{
    Json::Value root = defaults();
    Json::Value& op = root["operateParam"];
    op["defaultRunningSpeed"] = "fast";
    op["keepStepRunFlag"] = "true";
    op["isDeg"] = Json::Value(Json::objectValue);
    op.removeMember("remoteUseReserveModeFlag");
    op["remoteSwitchModeEnable"] = Json::Value(Json::arrayValue);
    writeGlobal(root);
    ControllerState::get().m_keepStepRunFlag = true;
    readGlobalOperateParam();
    const ControllerState& c = ControllerState::get();
    EXPECT_EQ(0, c.m_defaultRunningSpeed.load());
    EXPECT_FALSE(c.m_keepStepRunFlag.load());
    EXPECT_FALSE(c.m_isDeg.load());
    EXPECT_FALSE(StartupStatus::get().ioRemote.remoteUseReserveModeFlag.load());
    EXPECT_FALSE(StartupStatus::get().ioRemote.remoteSwitchModeEnable.load());

    Json::Value flat = defaults();
    flat["operateParam"] = "none";
    writeGlobal(flat);
    setLanguage("english");
    readGlobalOperateParam();
    EXPECT_EQ("chinese", getLanguage());
    EXPECT_EQ(0, c.m_defaultRunningSpeed.load());
}

}  // namespace
