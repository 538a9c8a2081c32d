// Damaged craft data at start-up: a weaving file that cannot be read is set aside beside its
// defaults with a message, so that the taught sets can be restored from the copy; a bad value
// in a craft section of the robot model file costs that section, not the robot.
#include <dirent.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

// Named: the unity build joins this file with others that use the same short names.
namespace damagedcraftfile {

using daemontest::parse;
using daemontest::readJson;

constexpr const char* kWeaveFile = "craft/weld/weavparameter.json";
constexpr const char* kModelFile = "config/Robot_A.json";
constexpr int kFormatMessage = 0x4002;

std::vector<std::string> namesStartingWith(const std::string& dir, const std::string& prefix)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// text with the first "from" replaced by "to" (the test fails when there is none).
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Parses like a reader that takes NaN and Infinity, as an operator's tool restoring a copy may.
bool parseLenient(const std::string& text, Json::Value& out)
{
    Json::CharReaderBuilder b;
    b["allowSpecialFloats"] = true;
    const std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &out, nullptr);
}

class DamagedCraftFileDaemon : public daemontest::SampleCellPendantTest {
protected:
    // Sets the operating mode (2 run) and the servo on.
    void runModeAndServo()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, daemontest::kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), daemontest::kWaitMs));
    }
    // The texts of the operator messages of that code received so far.
    std::vector<std::string> messageTexts(int code)
    {
        std::vector<std::string> texts;
        for (const Json::Value& m : messagesOf(0, code)) texts.push_back(m["data"].asString());
        return texts;
    }
    // A short job runs to its end.
    void runsAJob()
    {
        writeJob("SHORT", "TIMER T = 0.1\n");
        runModeAndServo();
        if (HasFatalFailure()) return;
        const size_t mark = startJob("SHORT");
        EXPECT_TRUE(jobStatusSeen(mark, 2, daemontest::kWaitMs)) << logSinceLaunch();
        EXPECT_TRUE(jobStatusSeen(mark, 0, 60000)) << logSinceLaunch();
    }
};

// What a crash or a hand edit leaves of the weaving file.
struct WeaveDamage {
    const char* name;
    std::string (*plant)(const std::string& good);
};

const WeaveDamage kWeaveDamages[] = {
    {"truncated", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
    {"empty", [](const std::string&) { return std::string(); }},
    {"nan", [](const std::string& good) { return replaced(good, "\"weavingAmpli\" : 3", "\"weavingAmpli\" : NaN"); }},
};

class DamagedWeaveFile : public DamagedCraftFileDaemon, public ::testing::WithParamInterface<WeaveDamage> {};

TEST_P(DamagedWeaveFile, IsSetAsideWithAMessageAndTheTaughtSetsKept)
{
    start();
    if (HasFatalFailure()) return;
    // A taught set, as the pendant stores it.
    (void)exchange(0x400b, R"({"num":4,"parameter":{"weavingType":1,"weavingFreq":2,"weavingAmpli":3,)"
                           R"("initDirection":0,"horizontalAngle":0,"verticalAngle":0,"isMove":true,)"
                           R"("upStandingTime":1,"downStandingTime":1,"note":"taught four"}})");
    pendant.disconnect();
    stopDaemon();
    const std::string good = testsupport::readFile(path(kWeaveFile));
    ASSERT_NE(good.find("taught four"), std::string::npos);
    const std::string planted = GetParam().plant(good);
    ASSERT_TRUE(testsupport::writeFile(path(kWeaveFile), planted));

    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor([&] { return !messageTexts(kFormatMessage).empty(); }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(messageTexts(kFormatMessage).size(), 1u);
    const std::vector<std::string> kept = namesStartingWith(path("craft/weld"), "weavparameter.json.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    const std::string copy = testsupport::readFile(path("craft/weld/" + kept[0]));
    EXPECT_TRUE(copy == planted);
    if (!planted.empty()) {
        EXPECT_NE(copy.find("taught four"), std::string::npos);
    }
    if (std::string(GetParam().name) == "nan") {
        // Nothing but the one value is lost: the set reads back from the copy.
        Json::Value restored;
        ASSERT_TRUE(parseLenient(copy, restored));
        EXPECT_EQ(restored["parameter"][3]["note"].asString(), "taught four");
        EXPECT_EQ(restored["parameter"][3]["weavingFreq"].asDouble(), 2.0);
    }
    // The defaults stand in the file's place and are served.
    Json::Value now;
    EXPECT_TRUE(readJson(path(kWeaveFile), now) && now["parameter"].size() == 99u);
    const Json::Value set = ask(0x400c, R"({"num":4})", 0x400d);
    EXPECT_EQ(set["parameter"]["note"].asString(), "");
    EXPECT_EQ(messageTexts(kFormatMessage).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedWeaveFile, ::testing::ValuesIn(kWeaveDamages),
                         [](const ::testing::TestParamInfo<WeaveDamage>& info) {
                             return std::string(info.param.name);
                         });

// A value no reader can use inside a section that belongs to a craft of the model file.
struct CraftSectionDamage {
    const char* name;
    const char* section;
    const char* from;
    const char* to;
    // The member of the section whose default comes back ("": the section is the value), and
    // that default.
    const char* member;
    double fallback;
};

const CraftSectionDamage kSectionDamages[] = {
    {"dynamic_nan", "Dynamic", "\"DecareLimit\" : 2.50", "\"DecareLimit\" : NaN", "DecareLimit", 2.5},
    {"dynamic_infinity", "Dynamic", "\"JointVelLimit\" : 100", "\"JointVelLimit\" : -Infinity", "JointVelLimit", 100},
    {"saddle_nan", "CylinderIntersectWelding", "\"curWorkPieceNum\" : 1", "\"curWorkPieceNum\" : NaN",
     "curWorkPieceNum", 1},
    {"drag_port_infinity", "dragIOPort", "\"dragIOPort\" : 0", "\"dragIOPort\" : Infinity", "", 0},
};

class DamagedModelCraftSection : public DamagedCraftFileDaemon,
                                 public ::testing::WithParamInterface<CraftSectionDamage> {};

TEST_P(DamagedModelCraftSection, GetsItsDefaultsAndTheRobotKeepsTheRest)
{
    const CraftSectionDamage& c = GetParam();
    // A core value of this cell's own, so that defaults in its place would show.
    std::string good = testsupport::readFile(path(kModelFile));
    good = replaced(good, "\"MaxJerk\" : 10000.0", "\"MaxJerk\" : 4321.5");
    ASSERT_TRUE(parse(good).isObject());
    ASSERT_TRUE(testsupport::writeFile(path(kModelFile), replaced(good, c.from, c.to)));

    start();
    if (HasFatalFailure()) return;
    runsAJob();
    EXPECT_TRUE(daemontest::waitFor([&] { return !messageTexts(kFormatMessage).empty(); }, daemontest::kWaitMs))
        << logSinceLaunch();
    EXPECT_EQ(messageTexts(kFormatMessage).size(), 1u);
    EXPECT_NE(logSinceLaunch().find(std::string("<") + c.section + ">"), std::string::npos) << logSinceLaunch();
    // The file as it was, for the operator.
    EXPECT_EQ(namesStartingWith(path("config"), "Robot_A.json.damaged-").size(), 1u);

    Json::Value now;
    ASSERT_TRUE(
        daemontest::waitFor([&] { return readJson(path(kModelFile), now) && now.isObject(); }, daemontest::kWaitMs));
    EXPECT_EQ(now["Decare"]["MaxJerk"].asDouble(), 4321.5);
    const Json::Value& restored = *c.member ? now[c.section][c.member] : now[c.section];
    EXPECT_EQ(restored.asDouble(), c.fallback);
    pendant.disconnect();
    stopDaemon();
}

INSTANTIATE_TEST_SUITE_P(Sections, DamagedModelCraftSection, ::testing::ValuesIn(kSectionDamages),
                         [](const ::testing::TestParamInfo<CraftSectionDamage>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace damagedcraftfile
