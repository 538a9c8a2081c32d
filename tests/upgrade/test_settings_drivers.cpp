// The settings, variable and craft files through their drivers: oldest files end current,
// the weld craft file is built from the earlier layout, and bad files end in one defined way.
#include <json/value.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chain_case.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_table.h"
#include "message_recorder.h"
#include "source_paths.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Returns the first entry with this name, or nullptr if there is none. The pointer leads into the
// list behind upgradeDrivers() and is no copy, so the caller neither owns nor frees it.
const UpgradeDriver* findDriver(const std::string& name)
{
    for (const UpgradeDriver& d : upgradeDrivers()) {
        if (d.name == name) return &d;
    }
    return nullptr;
}

// The fatal check keeps a null pointer from being dereferenced, but it only leaves this function:
// the calling test is marked as failed and runs on. ASSERT macros need a function that returns
// void, which is why the lookup is kept apart in findDriver.
void runDriver(const std::string& name)
{
    const UpgradeDriver* d = findDriver(name);
    ASSERT_NE(d, nullptr) << name;
    runUpgradeDriver(*d);
}

// One upgraded file: the driver that handles it, a path for it and both ends of its version chain.
// A driver that handles several files has one row for each.
struct KindFile {
    const char* driver;
    const char* path;
    const char* oldest;  // oldest version on the chain
    const char* current;
};

// Rows with the same driver must stay next to each other, since the test of the oldest files skips
// a driver only when the row before named it. When a chain gets a new step, its current version
// has to be raised here. The pallet chain begins at 1.0.4: a pallet file at 1.0.2 is deleted and
// not upgraded, as a test below shows.
const KindFile kKinds[] = {
    {"checkUpdate_Global", "config/global.json", "2.0.0", "2.3.0"},
    {"checkUpdate_Controller", "config/controller.json", "2.0.0", "2.1.8"},
    {"checkUpdate_ValueVariable", "variant/variant.json", "1.0.0", "1.0.4"},
    {"checkUpdate_GPosition", "variant/position_R1.json", "1.0.0", "1.0.3"},
    {"checkUpdate_Pallet", "craft/pallet/R1palletparameter.json", "1.0.4", "1.0.7"},
    {"checkUpdate_Weld", "craft/weld/weldcraft.json", "1.0.1", "1.1.1"},
    {"checkUpdate_Weld", "craft/weld/weavparameter.json", "1.0.0", "1.0.3"},
    {"checkUpdate_Vision", "craft/vision/vision.json", "1.0.7", "1.1.0"},
    {"checkUpdate_LaserTrack", "craft/seamtrack/lasertrack.json", "1.0.2", "1.0.8"},
    {"checkUpdate_ArcTrack", "craft/seamtrack/arctrack.json", "1.0.0", "1.0.2"},
    {"checkUpdate_TouchSearch", "craft/seamtrack/touchsearch.json", "1.0.0", "1.0.2"},
    {"checkUpdate_MsgCommunication", "craft/msg_comm/msg_comm.json", "1.0.2", "1.0.3"},
    {"checkUpdate_Conveyor", "craft/conveytrack/conveytrack.json", "1.0.3", "1.0.5"},
    {"checkUpdate_Polish", "craft/polish/polish.json", "1.0.1", "1.0.5"},
    {"checkUpdate_Punch", "craft/punch/punch.json", "1.0.0", "1.0.1"},
    {"checkUpdate_ModbusAddress", "config/modbusAddr.json", "1.0.0", "1.0.5"},
};

// GoogleTest finds this overload through the namespace of KindFile and uses it to print the
// parameter. Without it a failing case would show the bytes of the struct.
void PrintTo(const KindFile& k, std::ostream* os) { *os << k.path; }

class DriverTest : public ::testing::Test {
protected:
    // Both state objects outlive a single test, so they are reset before each one. The directories
    // are made one level at a time by mkdir, so "craft" has to come before its subdirectories in
    // the list. The members are already constructed when this body runs, m_dir first among them.
    DriverTest()
    {
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
        setLanguage("chinese");
        for (const char* dir :
             {"config", "variant", "craft", "craft/pallet", "craft/weld", "craft/vision", "craft/seamtrack",
              "craft/polish", "craft/msg_comm", "craft/conveytrack", "craft/punch"}) {
            mkdir(dir, 0777);
        }
    }

    static std::string versionOf(const std::string& path)
    {
        return versionText(upgradetest::parseJson(readFile(path)));
    }
    // Gives "?" for a document that is no object or has no version text. A comparison then fails
    // with a readable value, where asking an array for a member by name or turning an object into
    // a string would be an error in JsonCpp.
    static std::string versionText(const Json::Value& doc)
    {
        return doc.isObject() && doc["version"].isString() ? doc["version"].asString() : std::string("?");
    }
    bool mismatch() { return StartupStatus::get().configFileVersionMismatch; }

    // Declared before the log capture and the recorder, so it is constructed first and destroyed
    // last, after both of them have ended.
    testsupport::TempDir m_dir{true};
    ectest::LogCapture m_log;
    MessageRecorder m_pendant;
};

TEST_F(DriverTest, OldestFilesEndCurrentWithoutReport)
{
    // Lays the stored set of oldest files over the directories made by the fixture. The test
    // writes no file itself, so each path in kKinds needs its counterpart in that folder.
    std::filesystem::copy(std::string(ROBOT_SOURCE_DIR) + "/tests/upgrade/oldest", ".",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // Read before any driver runs, for the comparison below: the weld driver must leave this file
    // alone even though it belongs to the earlier layout.
    const std::string equipment = readFile("craft/weld/weldequipment.json");
    std::vector<std::string> done;
    for (const KindFile& k : kKinds) {
        // Runs each driver once although the table lists files. The two weld rows are neighbours,
        // so the second finds its driver at the end of the list and starts no second run; one pass
        // has to bring both files up to date.
        if (done.empty() || done.back() != k.driver) runDriver(k.driver);
        done.push_back(k.driver);
    }
    // A separate loop, so the versions are read only after the last driver has finished. A driver
    // that spoils a file handled before it would show up here.
    for (const KindFile& k : kKinds) EXPECT_EQ(versionOf(k.path), k.current) << k.path;
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
    EXPECT_EQ(readFile("craft/weld/weldequipment.json"), equipment);
    // What the operator taught survives the upgrade.
    const Json::Value variables = upgradetest::parseJson(readFile("variant/variant.json"));
    // These checks look at values inside the files, because a right version number alone would not
    // reveal content that was dropped or reset to defaults on the way.
    EXPECT_EQ(variables["varType"][1]["varValue"][4], 12);
    EXPECT_EQ(variables["varType"][0]["varNote"][0], "夹具闭合");
    const Json::Value global = upgradetest::parseJson(readFile("config/global.json"));
    EXPECT_EQ(global["safe"][2]["safeScreen"]["port1"], 9);
    EXPECT_EQ(global["RemoteIO"][0]["posReset"]["pos"][2], -20.0);
    EXPECT_EQ(global["RemoteIO"][0]["program"][4]["name"], "PRO5");
    EXPECT_EQ(global["RemoteIO"][0]["outPort"]["run"], 9);
}

// Only the two files of the earlier layout exist at the start. The driver has to build
// weldcraft.json from them and then take the new file through its whole chain in the same run.
TEST_F(DriverTest, WeldCraftFileBuiltFromEarlierLayout)
{
    const std::string equipment =
        R"({"controllerID":"c","IO":{"DO_arcOn":1},"time":{"t":2},"current":[1,2],"voltage":[3.5]})";
    const std::string parameters = R"({"parameter":[{"arcOnCur":9}]})";
    ASSERT_TRUE(writeFile("craft/weld/weldequipment.json", equipment));
    ASSERT_TRUE(writeFile("craft/weld/weldparameter.json", parameters));
    runDriver("checkUpdate_Weld");
    const Json::Value weld = upgradetest::parseJson(readFile("craft/weld/weldcraft.json"));
    EXPECT_EQ(versionText(weld), "1.1.1");
    // Shows where the old members go: current and voltage are joined under analogMatch, and IO
    // keeps its value and gains two more. The first element of parameter lands in weldParm/1, not
    // weldParm/0, and weldParm/2, which has no source, gets 0.
    upgradetest::checkExpects(weld, {{"controllerID", "\"c\""},
                                     {"analogMatch", R"({"current":[1,2],"voltage":[3.5]})"},
                                     {"time", R"({"t":2})"},
                                     {"IO", R"({"DO_arcOn":1,"DO_searchmode":0,"DI_seeksuccess":0})"},
                                     {"weldParm/1/arcOnCur", "9"},
                                     {"weldParm/2/arcOnCur", "0"}});
    std::vector<std::pair<std::string, std::string>> expected;
    for (const char* v :
         {"1.0.0", "1.0.1", "1.0.2", "1.0.3", "1.0.4", "1.0.5", "1.0.6", "1.0.7", "1.0.8", "1.0.9", "1.1.0", "1.1.1"}) {
        // Turns the list of versions into pairs. Each version closes the pair opened by the one
        // before and opens its own, so "1.0.0", "1.0.1" gives ("1.0.0", "1.0.1"), ("1.0.1", "").
        // The last pair never gets its second half and is removed after the loop, which leaves 11
        // steps from 12 versions.
        if (!expected.empty()) expected.back().second = v;
        expected.emplace_back(v, "");
    }
    expected.pop_back();
    EXPECT_EQ(upgradetest::loggedSteps(m_log.text()), expected);
    EXPECT_EQ(readFile("craft/weld/weldequipment.json"), equipment);
    EXPECT_EQ(readFile("craft/weld/weldparameter.json"), parameters);
    EXPECT_TRUE(m_pendant.messages().empty());
}

TEST_F(DriverTest, WeldCraftFileNotBuiltFromOneEarlierFile)
{
    // Tries both ways round: one file can be parsed, the other holds text that is no JSON. In
    // neither case may a craft file made from half of the data appear, and a later start can still
    // try again because nothing is reported or flagged.
    for (const char* present : {"craft/weld/weldequipment.json", "craft/weld/weldparameter.json"}) {
        // Clears what the round before left, so that each round begins without either file. On the
        // first pass there is nothing to remove, and the result of the call is ignored.
        std::remove("craft/weld/weldequipment.json");
        std::remove("craft/weld/weldparameter.json");
        ASSERT_TRUE(writeFile(present, R"({"parameter":[],"IO":{}})"));
        ASSERT_TRUE(writeFile(present == std::string("craft/weld/weldequipment.json") ? "craft/weld/weldparameter.json"
                                                                                      : "craft/weld/weldequipment.json",
                              "not json"));
        runDriver("checkUpdate_Weld");
        EXPECT_FALSE(fileExists("craft/weld/weldcraft.json")) << present;
    }
    EXPECT_FALSE(m_log.contains("焊接参数文件"));
    EXPECT_TRUE(m_pendant.messages().empty());
    EXPECT_FALSE(mismatch());
}

TEST_F(DriverTest, OldPalletFileDeletedWithLogLine)
{
    // Two slots with files of different age go through a single run. The one at 1.0.2 is deleted,
    // the one at 1.0.4 is upgraded, so deleting one file must not end the work on the others.
    ASSERT_TRUE(writeFile("craft/pallet/R2palletparameter.json", R"({"version":"1.0.2","pallet":[]})"));
    ASSERT_TRUE(writeFile("craft/pallet/R3palletparameter.json", R"({"version":"1.0.4","pallet":[]})"));
    runDriver("checkUpdate_Pallet");
    EXPECT_FALSE(fileExists("craft/pallet/R2palletparameter.json"));
    EXPECT_TRUE(m_log.contains("删除旧版本(1.0.2)的码垛参数文件<craft/pallet/R2palletparameter.json>"));
    EXPECT_EQ(versionOf("craft/pallet/R3palletparameter.json"), "1.0.7");
    EXPECT_TRUE(m_pendant.messages().empty());
}

// One run must carry the file through all three steps. The logged pairs show that each version was
// passed in turn, without a jump from 1.0.7 to 1.1.0.
TEST_F(DriverTest, VisionFileUpgradedInOneDriverPass)
{
    ASSERT_TRUE(writeFile("craft/vision/vision.json", R"({"version":"1.0.7"})"));
    runDriver("checkUpdate_Vision");
    EXPECT_EQ(versionOf("craft/vision/vision.json"), "1.1.0");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"1.0.7", "1.0.8"}, {"1.0.8", "1.0.9"}, {"1.0.9", "1.1.0"}};
    EXPECT_EQ(upgradetest::loggedSteps(m_log.text()), expected);
    EXPECT_FALSE(mismatch());
}

// Documents at the kind's oldest version whose members are all of unexpected types.
std::vector<std::string> wrongTypedDocuments(const char* version)
{
    // The names of all kinds are put together, so one set of documents serves every driver; a
    // driver meets its own members among many that mean nothing to it.
    const char* members[] = {"safeCheck",
                             "safe",
                             "RemoteIO",
                             "operateParam",
                             "IOTriggerMsg",
                             "IOAnnotation",
                             "IO",
                             "z_comment",
                             "number",
                             "robot",
                             "slaveRank",
                             "slaveMap",
                             "modbus",
                             "3DMouse",
                             "hostComputerService",
                             "varType",
                             "globalPosition",
                             "pallet",
                             "weldParm",
                             "equipment",
                             "spotWeld",
                             "machineChoose",
                             "restart",
                             "digitalCustomFun",
                             "parameter",
                             "vision",
                             "position",
                             "Range",
                             "commParm",
                             "conveyortrack",
                             "laserTrack",
                             "groundAxle",
                             "robot1",
                             "robot2",
                             "arcTrack",
                             "touchSearch",
                             "polish",
                             "punch",
                             "modbusAddr",
                             "config"};
    // Besides plain wrong types there are values at the edges: -1e300 and 4294967295 do not fit an
    // int, and counts such as robotSum at 2147483647 would make a loop that trusts them run almost
    // without end. Nested forms are right on the outside and wrong further in.
    const char* values[] = {"1",
                            "\"x\"",
                            "true",
                            "null",
                            "-1e300",
                            "4294967295",
                            "[[1],\"a\"]",
                            R"({"0":{"1":[]},"robot1":7,"select":-1})",
                            R"([{"posReset":{"select":-2147483648,"position":3},"IOReset":{"a":1},
                                 "outPort":5,"program":[4],"servoType":[1,2],"syncServoSum":2147483647,
                                 "axesSync":{"syncSum":2147483647},"protocol":1,"cameraPoint":{}}])",
                            R"({"robotSum":2147483647,"IOType":"ethercat","ethercat":{"num":2147483647}})"};
    std::vector<std::string> docs;
    for (const char* value : values) {
        // The text is left open after the version so that each member can be added with a leading
        // comma; the closing brace follows after the last one. Every member of a document gets the
        // same value, which gives one document per value.
        std::string doc = std::string(R"({"version":")") + version + "\"";
        for (const char* member : members) doc += std::string(",\"") + member + "\":" + value;
        docs.push_back(doc + "}");
    }
    return docs;
}

// Takes the fixture from DriverTest and only the parameter access from WithParamInterface.
// TestWithParam would bring in ::testing::Test a second time.
class BadFile : public DriverTest, public ::testing::WithParamInterface<KindFile> {};

// Tells three outcomes apart for each kind: unreadable content is kept in silence, a readable
// document without a version text is reported once, and wrong members under a valid version are
// upgraded all the same.
TEST_P(BadFile, EndsInOneDefinedWay)
{
    const KindFile& k = GetParam();
    const std::string slot1 = k.path;
    // Unreadable files are left as they are, without a report, for their reader to keep.
    for (const std::string& content : {std::string(), std::string(R"({"version":")") + k.oldest + "\",\"a\":[1,",
                                       std::string("not json"), std::string("{}")}) {
        ASSERT_TRUE(writeFile(slot1, content));
        runDriver(k.driver);
        EXPECT_EQ(readFile(slot1), content);
    }
    EXPECT_TRUE(m_pendant.messages().empty());
    // Files without a version text are reported.
    for (const char* content :
         {"[1,2]", R"({"version":200})", R"({"version":{"v":"1.0.0"}})", R"({"version":["1.0.0"]})"}) {
        StartupStatus::get().resetToDefaults();
        // The recorder collects messages for the whole test, so the count is taken before each
        // file and compared with one more. The flag is reset for the same reason: it would still
        // be set from the file before.
        const size_t before = m_pendant.messages().size();
        ASSERT_TRUE(writeFile(slot1, content));
        runDriver(k.driver);
        EXPECT_EQ(m_pendant.messages().size(), before + 1) << content;
        EXPECT_TRUE(mismatch()) << content;
    }
    // Members of any type at the oldest version upgrade to the current version.
    StartupStatus::get().resetToDefaults();
    const size_t before = m_pendant.messages().size();
    for (const std::string& doc : wrongTypedDocuments(k.oldest)) {
        // Each document overwrites the upgraded result of the previous one, so every run starts at
        // the oldest version again. Reaching the current version proves that no step gave up on a
        // member of unexpected type.
        ASSERT_TRUE(writeFile(slot1, doc));
        runDriver(k.driver);
        EXPECT_EQ(versionOf(slot1), k.current) << doc;
    }
    EXPECT_EQ(m_pendant.messages().size(), before);
    EXPECT_FALSE(mismatch());
}

INSTANTIATE_TEST_SUITE_P(Kinds, BadFile, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindFile>& info) {
                             // Test names come from the path because it is unique in the table,
                             // while the weld driver's name occurs twice.
                             std::string name = info.param.path;
                             for (char& c : name) {
                                 // GoogleTest accepts only letters, digits and underscores here,
                                 // so "config/global.json" becomes "config_global_json". The cast
                                 // is needed because isalnum is undefined for negative values,
                                 // which a plain char can hold.
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

}  // namespace
