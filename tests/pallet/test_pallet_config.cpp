// The pallet parameter file of a robot: creation, loading, damaged content and versions.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "foundation/config/json_file.h"
#include "pallet/pallet_config.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace {

// Copies the layers' pattern numbers into a vector, so that a test can compare them with a plain
// list.
std::vector<int> graphicNumsOf(const PalletUnit& u) { return {u.layer.graphicNum.begin(), u.layer.graphicNum.end()}; }

const char* const kFile = "craft/pallet/R1palletparameter.json";

// Most tests start the module, read the file it made, change the JSON, write it back and reload,
// then look at the units or at the recorded messages. Each test has its own directory and
// recorder, so no file or message carries over.
class PalletConfigTest : public ::testing::Test {
protected:
    testsupport::TempDir dir{true};
    testsupport::PendantRecorder pendant;

    static PalletConfig& config() { return PalletConfig::getInstance(2); }
    // A copy taken at the call: it does not follow a later reload, so tests fetch it again.
    static PalletUnit unit(int n) { return config().configSet(1)->getUnitCopy(n); }
    static Json::Value fileNow()
    {
        Json::Value v;
        // The result is not checked: if nothing could be read, the callers' comparisons on the
        // value fail instead.
        jsonutil::readJsonFile(kFile, v);
        return v;
    }
    static void writeFile(const Json::Value& v) { ASSERT_GE(jsonutil::writeJsonFile(kFile, v), 0); }
    // Counts the messages of a code over all robots, not just robot 1.
    int messages(int code)
    {
        int n = 0;
        for (const auto& m : pendant.messages()) n += m.record.code == code ? 1 : 0;
        return n;
    }
};

TEST_F(PalletConfigTest, FirstStartCreatesTheDefaultFile)
{
    initPalletModule(2);
    const Json::Value file = fileNow();
    EXPECT_EQ(file["version"].asString(), "1.0.7");
    // The new file holds a single entry, that of craft 1.
    ASSERT_EQ(file["pallet"].getMemberNames(), std::vector<std::string>{"1"});
    const Json::Value& e = file["pallet"]["1"];
    EXPECT_EQ(e["usePalletType"].asInt(), 2);
    EXPECT_EQ(e["graphic"].size(), 9u);
    EXPECT_EQ(e["simple"]["O"][0].asInt(), 9999);
    EXPECT_TRUE(e.isMember("usePalletPointDebug"));
    EXPECT_FALSE(e.isMember("pointDebug"));
    ASSERT_EQ(messages(0x4001), 2);  // both robots
    for (const auto& m : pendant.messages())
        if (m.record.code == 0x4001 && m.record.robot == 1) {
            EXPECT_TRUE(m.keep);
            EXPECT_NE(m.record.text.find("机器人1的码垛工艺配置文件"), std::string::npos) << m.record.text;
        }
    EXPECT_TRUE(config().configSet(1)->hasCraft(1));
    EXPECT_EQ(unit(1).getUsePalletType(), 2u);
}

TEST_F(PalletConfigTest, EntriesLoadUnderTheirCraftNumber)
{
    initPalletModule(2);
    Json::Value file = fileNow();
    // The entry stands under key "7" but carries craft number 8, and the number inside decides
    // where it loads.
    Json::Value entry = PalletConfig::defaultEntry(8);
    entry["userNum"] = 12;
    file["pallet"]["7"] = entry;
    Json::Value later = PalletConfig::defaultEntry(8);
    later["gripperNum"] = 2;
    later["userNum"] = 13;
    file["pallet"]["70"] = later;  // after "7" in string order: wins
    writeFile(file);
    // Asked for craft 1, the reload still brings in craft 8: it reads the entries of the whole
    // file.
    ASSERT_TRUE(config().reloadPallet(1, 1));
    EXPECT_FALSE(config().configSet(1)->hasCraft(7));
    EXPECT_EQ(unit(8).getUserNum(), 13);
    EXPECT_EQ(unit(8).getGripperNum(), 2);
    // 100 is past the last craft number, and robot 3 does not exist with two robots.
    EXPECT_FALSE(config().reloadPallet(1, 100));
    EXPECT_FALSE(config().reloadPallet(3, 1));
}

TEST_F(PalletConfigTest, RefusedValuesKeepThePreviousOnes)
{
    initPalletModule(2);
    Json::Value file = fileNow();
    Json::Value& e = file["pallet"]["1"];
    // Refusal goes value by value: the gripper count of 6 and the length of 0 are dropped, while
    // the floor count of 3 in the same entry is taken.
    e["gripperNum"] = 6;
    e["workpieceLength"] = 0;
    e["floorSum"] = 3;
    e["graphicNum"][0] = 4;
    file["pallet"]["2"] = PalletConfig::defaultEntry(2);
    // A number beyond the int range, a text where a number belongs and an unknown pattern kind
    // must each leave the default, without stopping the load.
    file["pallet"]["2"]["floorSum"] = 1e12;
    file["pallet"]["2"]["userNum"] = "text";
    file["pallet"]["2"]["graphic"][0]["graphicType"] = 7;
    Json::Value many(Json::arrayValue);
    // A hundred grippers, in the list and in the count, must not be taken: the count stays 1.
    for (int i = 0; i < 100; ++i) many.append(5);
    file["pallet"]["2"]["gripper"] = many;
    file["pallet"]["2"]["gripperNum"] = 100;
    writeFile(file);
    ASSERT_TRUE(config().reloadPallet(1, 1));
    PalletUnit one = unit(1);
    EXPECT_EQ(one.getGripperNum(), 1);
    EXPECT_EQ(one.workpiece.workpieceLength, 1.0);
    EXPECT_EQ(one.layer.floorSum, 3);
    // The file names a pattern for the first layer only; the other two of the three layers get the
    // same number 4.
    EXPECT_EQ(graphicNumsOf(one), (std::vector<int>{4, 4, 4}));
    PalletUnit two = unit(2);
    EXPECT_EQ(two.layer.floorSum, 1);
    EXPECT_EQ(two.getUserNum(), 1);
    EXPECT_EQ(two.graphicHolder(0).getGraphicType(), static_cast<uint32_t>(Pallet::RANKS));
    EXPECT_EQ(two.getGripperNum(), 1);
}

TEST_F(PalletConfigTest, AnotherVersionLoadsNothingAndIsNeverWrittenBack)
{
    initPalletModule(2);
    Json::Value file = fileNow();
    file["version"] = "1.0.6";
    file["pallet"]["1"]["userNum"] = 44;
    writeFile(file);
    // The reload reports success although it takes nothing: the message tells of the version, and
    // the user number stays 1 instead of 44.
    EXPECT_TRUE(config().reloadPallet(1, 1));
    EXPECT_EQ(messages(0x4003), 1);
    EXPECT_EQ(unit(1).getUserNum(), 1);
    // Adding an entry would mean writing the file, so it is refused and the content stays equal to
    // what the test wrote.
    EXPECT_FALSE(config().createCraftParm(5, 1));
    EXPECT_EQ(fileNow(), file);
}

TEST_F(PalletConfigTest, DamagedFileIsCreatedAnew)
{
    initPalletModule(2);
    // The qualified name picks the helper that writes raw text; the fixture's own writeFile takes
    // only JSON.
    ASSERT_TRUE(testsupport::writeFile(kFile, "{ not json"));
    ASSERT_TRUE(config().reloadPallet(1, 1));
    EXPECT_EQ(messages(0x4002), 1);
    EXPECT_EQ(fileNow()["version"].asString(), "1.0.7");
}

TEST_F(PalletConfigTest, CreateCraftParmAddsOneDefaultEntry)
{
    initPalletModule(2);
    Json::Value file = fileNow();
    file["pallet"]["1"]["userNum"] = 9;
    // Entry 5 exists with this one key, so the call below has to fill in the defaults around it.
    file["pallet"]["5"]["pointDebug"] = Json::Value(Json::arrayValue);
    writeFile(file);
    // The craft number comes first and the robot second, the reverse of reloadPallet.
    ASSERT_TRUE(config().createCraftParm(5, 1));
    const Json::Value now = fileNow();
    EXPECT_EQ(now["pallet"]["1"]["userNum"].asInt(), 9);
    EXPECT_EQ(now["pallet"]["5"]["craftNum"].asInt(), 5);
    EXPECT_EQ(now["pallet"]["5"]["graphicNum"].size(), 1u);
    EXPECT_TRUE(now["pallet"]["5"].isMember("pointDebug"));  // keys the default lacks stay
    EXPECT_FALSE(config().createCraftParm(5, 3));
}

}  // namespace
