// Driven shafts through the dispatcher: the servo numbers of all robots are checked together,
// a robot whose model file cannot be read keeps its entries, and the robots are rebuilt.
#include <gtest/gtest.h>
#include <json/writer.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dispatcher_fixture.h"
#include "foundation/config/json_file.h"

using namespace dsptest;

namespace {

// Stands in for the robots behind the dispatcher. Model-file reads go on to FakeDispatch unless
// the robot is the one chosen as unreadable, and a rebuild leaves just a record, which the tests
// look up as "rebuildAllRobots(0)".
class ShaftDispatch : public FakeDispatch {
public:
    bool readModelFile(int r, Json::Value& out) override
    {
        if (r == unreadable) return false;
        return FakeDispatch::readModelFile(r, out);
    }
    void rebuildAllRobots() override { record("rebuildAllRobots", 0); }
    // Robot numbers start at 1, so the default 0 matches no robot and both model files can be
    // read.
    int unreadable = 0;
};

class DrivenShaftCommands : public DispatcherTestT<ShaftDispatch> {
protected:
    void SetUp() override
    {
        DispatcherTestT<ShaftDispatch>::SetUp();
        ::mkdir("config", 0755);
        Json::Value ctl;
        ctl["version"] = "2.1.8";
        for (Json::ArrayIndex i = 0; i < 2; ++i) {
            for (Json::ArrayIndex j = 0; j < 6; ++j)
                ctl["robot"][i]["drivenShaft"][j] = parse(R"({"num":0,"map":[0,0]})");
            ctl["robot"][i]["axesSync"]["syncGroupSum"] = 0;
        }
        jsonutil::writeJsonFile("config/controller.json", ctl);
        StartupStatus& st = StartupStatus::get();
        // The robots' own axes take servos 1 to 12. In the requests below, 8 therefore belongs to
        // robot 2 already, while 13 and 14 are free.
        st.robotServoMaps[0] = {1, 2, 3, 4, 5, 6};
        st.robotServoMaps[1] = {7, 8, 9, 10, 11, 12};
    }
    void TearDown() override
    {
        DispatcherTestT<ShaftDispatch>::TearDown();
        // StartupStatus outlives the fixture. Without the reset, the servo maps would carry over
        // into the next test.
        StartupStatus::get().resetToDefaults();
    }

    // Robot 1's axis 1 and robot 2's axis 3 each get one driven motor.
    static std::string request(int robot1Servo, int robot2Servo)
    {
        Json::Value r;
        for (Json::ArrayIndex i = 0; i < 2; ++i)
            for (Json::ArrayIndex j = 0; j < 6; ++j) r["robot"][i]["axis"][j]["sum"] = 0;
        r["robot"][0]["axis"][1]["sum"] = 1;
        r["robot"][0]["axis"][1]["data"][0] = parse(R"({"encoder":17,"reducRatio":50,"dir":1})");
        r["robot"][0]["axis"][1]["data"][0]["num"] = robot1Servo;
        r["robot"][1]["axis"][3]["sum"] = 1;
        r["robot"][1]["axis"][3]["data"][0] = parse(R"({"encoder":20,"reducRatio":30,"dir":-1})");
        r["robot"][1]["axis"][3]["data"][0]["num"] = robot2Servo;
        return Json::FastWriter().write(r);
    }
    static Json::Value controllerFile()
    {
        Json::Value v;
        jsonutil::readJsonFile("config/controller.json", v);
        return v;
    }
};

TEST_F(DrivenShaftCommands, AServoUsedTwiceAcrossRobotsIsRefused)
{
    const Json::Value before = controllerFile();
    // 8 comes from robot 1 but is in robot 2's servo map; 13 is free but asked for by both robots.
    // A check per robot would find neither clash.
    for (const std::string& r : {request(8, 0), request(13, 13)}) {
        EXPECT_EQ(messageCodes(exchange({0x2e17, r})), std::vector<int>{0x2020}) << r;
        // The whole file is compared, so writing one robot's half of the request would fail here
        // too.
        EXPECT_EQ(controllerFile(), before);
        EXPECT_FALSE(robots.called("rebuildAllRobots(0)"));
    }
}

TEST_F(DrivenShaftCommands, ARobotWithoutModelFileKeepsItsEntries)
{
    robots.unreadable = 2;
    EXPECT_TRUE(messageCodes(exchange({0x2e17, request(13, 14)})).empty());
    const Json::Value ctl = controllerFile();
    // num counts the driven motors and the servo number fills the first map slot: num 0 with [0,0]
    // becomes num 1 with [13,0].
    EXPECT_EQ(ctl["robot"][0]["drivenShaft"][1], parse(R"({"num":1,"map":[13,0]})"));
    EXPECT_EQ(ctl["robot"][1]["drivenShaft"][3], parse(R"({"num":0,"map":[0,0]})"));
    EXPECT_EQ(robots.modelFiles[0]["drivenShaft"]["robotAxis"][1][0],
              parse(R"({"EncoderResolution":17,"ReducRatio":50,"direction":1})"));
    EXPECT_FALSE(robots.modelFiles[1].isMember("drivenShaft"));
    // The map in memory holds the one servo, without the file's padding zero.
    EXPECT_EQ(StartupStatus::get().robotDrivenShaftMaps[0][1], std::vector<int>{13});
    EXPECT_TRUE(robots.called("rebuildAllRobots(0)"));

    // Both readable, two zero servo numbers: both robots change.
    robots.unreadable = 0;
    // Zero is exempt from the duplicate check: both robots send 0 and the request still passes.
    EXPECT_TRUE(messageCodes(exchange({0x2e17, request(0, 0)})).empty());
    EXPECT_EQ(controllerFile()["robot"][1]["drivenShaft"][3]["num"].asInt(), 1);
    const Json::Value reply = parse(replies(exchange({0x2e18, ""}))[0].data);
    // The answer uses the request's key names, not those of the model file.
    EXPECT_EQ(reply["robot"][1]["axis"][3],
              parse(R"({"sum":1,"data":[{"num":0,"encoder":20,"reducRatio":30,"dir":-1}]})"));
}

}  // namespace
