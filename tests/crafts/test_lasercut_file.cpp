// The laser-cutting settings file: its defaults, the typed read, the pendant's changes with
// their conversions and refusals, the cut crafts and the analog matching lines.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "crafts/lasercut.h"
#include "io/io_function_table.h"
#include "temp_dir.h"

namespace {

Json::Value parseJsonText(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

Json::Value laserFile()
{
    Json::Value v;
    Json::Reader().parse(testsupport::readFile(lasercut::FILE_PATH), v);
    return v;
}

class LaserCutFile : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{true};
};

TEST_F(LaserCutFile, FirstReadCreatesTheDefaultsAndPublishesThePorts)
{
    LaserCut& lc = LaserCut::getInstance();
    lc.readLaserCutParm();
    const Json::Value file = laserFile();
    EXPECT_EQ(file["version"].asString(), "1.0.0");
    EXPECT_EQ(file["cut"].size(), 9u);
    const LaserCutSettings s = lc.settings();
    EXPECT_EQ(s.waitLiftUpTime, 1.0);
    EXPECT_EQ(s.waitFollowTime, 1.0);
    EXPECT_EQ(s.shotTime, 0.1);
    EXPECT_EQ(s.ports[DO_LIFT_UP], 0);

    ASSERT_TRUE(
        lc.modifyLaserCutIOPort(parseJsonText(R"({"IO":{"DO_liftUp":5,"DI_pressureFault":7,"AO_pressure":2}})")));
    EXPECT_EQ(lc.settings().ports[DO_LIFT_UP], 5);
    EXPECT_EQ(ioFunctionCode(ioFunctionText(29)), (2 << 8) | 5);
    EXPECT_EQ(ioFunctionCode(ioFunctionText(40)), (1 << 8) | 7);
    EXPECT_EQ(ioFunctionCode(ioFunctionText(41)), (4 << 8) | 2);
}

TEST_F(LaserCutFile, ChangesAreStoredConvertedAndMalformedOnesRefused)
{
    LaserCut& lc = LaserCut::getInstance();
    lc.readLaserCutParm();
    ASSERT_TRUE(lc.modifyLaserCutEquipment(
        parseJsonText(R"({"equipment":{"delAspiratedMode":0,"delAspiratedTime":2,"waitFollowTime":0.5},)"
                      R"("perforate":{"time":1,"power":30.0}})")));
    Json::Value file = laserFile();
    EXPECT_EQ(file["equipment"]["delAspiratedTime"].asDouble(), -2.0);
    EXPECT_FALSE(file["equipment"].isMember("delAspiratedMode"));
    EXPECT_TRUE(file["perforate"]["power"].isInt());
    Json::Value reply;
    lc.inquireLaserCutEquipment(reply);
    EXPECT_EQ(reply["equipment"]["delAspiratedMode"].asInt(), 0);
    EXPECT_EQ(reply["equipment"]["delAspiratedTime"].asDouble(), 2.0);
    EXPECT_EQ(reply["equipment"]["waitFollowTime"].asDouble(), 0.5);
    ASSERT_TRUE(lc.modifyLaserCutEquipment(parseJsonText(R"({"equipment":{"delAspiratedMode":1}})")));
    lc.inquireLaserCutEquipment(reply);
    EXPECT_EQ(reply["equipment"]["delAspiratedMode"].asInt(), 1);
    EXPECT_EQ(reply["equipment"]["delAspiratedTime"].asDouble(), 2.0);

    const std::string before = testsupport::readFile(lasercut::FILE_PATH);
    const struct {
        const char* what;
        bool (LaserCut::*modify)(const Json::Value&);
        const char* request;
    } refused[] = {
        {"port text", &LaserCut::modifyLaserCutIOPort, R"({"IO":{"DO_liftUp":"5"}})"},
        {"port negative", &LaserCut::modifyLaserCutIOPort, R"({"IO":{"DO_liftUp":-1}})"},
        {"port fraction", &LaserCut::modifyLaserCutIOPort, R"({"IO":{"DO_liftUp":2.5}})"},
        {"no IO", &LaserCut::modifyLaserCutIOPort, R"({"io":{}})"},
        {"negative gas time", &LaserCut::modifyLaserCutEquipment, R"({"equipment":{"delAspiratedTime":-1}})"},
        {"time text", &LaserCut::modifyLaserCutEquipment, R"({"perforate":{"time":"1"}})"},
        {"num text", &LaserCut::modifyLaserCutCraftParm, R"({"num":"x","cut":{"power":1}})"},
        {"num 0", &LaserCut::modifyLaserCutCraftParm, R"({"num":0,"cut":{"power":1}})"},
        {"num 10", &LaserCut::modifyLaserCutCraftParm, R"({"num":10,"cut":{"power":1}})"},
        {"cut not an object", &LaserCut::modifyLaserCutCraftParm, R"({"num":1,"cut":[1]})"},
        {"line text", &LaserCut::modifyLaserCutAnalogMatch, R"({"analogMatch":{"pressure":{"x1":"a"}}})"},
        {"shot text", &LaserCut::modifyLaserCutShotParm, R"({"shotTime":"long"})"},
        {"shot nothing", &LaserCut::modifyLaserCutShotParm, R"({})"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE((lc.*r.modify)(parseJsonText(r.request))) << r.what;
        EXPECT_EQ(testsupport::readFile(lasercut::FILE_PATH), before) << r.what;
    }

    ASSERT_TRUE(lc.modifyLaserCutCraftParm(parseJsonText(R"({"num":9,"cut":{"pressure":1.5,"power":80,"freq":900}})")));
    LaserCutCraft craft;
    ASSERT_TRUE(lc.readLaserCutCraftParm(9, craft));
    EXPECT_EQ(craft.pressure, 1.5);
    EXPECT_EQ(craft.power, 80);
    EXPECT_EQ(craft.freq, 900);
    EXPECT_EQ(craft.dutyRatio, 0);
    EXPECT_FALSE(lc.readLaserCutCraftParm(0, craft));
    EXPECT_FALSE(lc.readLaserCutCraftParm(10, craft));
    EXPECT_FALSE(lc.inquireLaserCutCraftParm(parseJsonText(R"({"num":10})"), reply));
}

TEST_F(LaserCutFile, ValuesOfAnotherTypeInTheFileReadAsTheirDefaults)
{
    LaserCut& lc = LaserCut::getInstance();
    lc.readLaserCutParm();
    Json::Value file = laserFile();
    file["IO"]["DO_follow"] = "3";
    file["equipment"]["waitLiftUpTime"] = "slow";
    file["shot"]["shotPower"] = Json::Value(Json::arrayValue);
    file["cut"][0] = "none";
    ASSERT_TRUE(testsupport::writeFile(lasercut::FILE_PATH, file.toStyledString()));
    lc.readLaserCutParm();
    const LaserCutSettings s = lc.settings();
    EXPECT_EQ(s.ports[DO_FOLLOW], 0);
    EXPECT_EQ(s.waitLiftUpTime, 1.0);
    EXPECT_EQ(s.shotPower, 0);
    LaserCutCraft craft;
    EXPECT_TRUE(lc.readLaserCutCraftParm(1, craft));
    EXPECT_EQ(craft.power, 0);
}

TEST(LaserCutLines, MatchingLinesAndTheirDegenerateForms)
{
    const struct {
        double line[4];
        double value;
        double output;
    } cases[] = {
        {{0, 10, 0, 5}, 2.5, 5.0}, {{0, 10, 0, 100}, 50, 5.0}, {{1, 9, 10, 50}, 30, 5.0},
        {{0, 10, 3, 3}, 2.5, 0.0}, {{4, 4, 0, 5}, 2.5, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(lasercut::lineToOutput(c.line, c.value), c.output);
        if (c.output != 0) {
            EXPECT_DOUBLE_EQ(lasercut::outputToLine(c.line, c.output), c.value);
        }
    }
}

TEST(LaserCutHand, RefusedOperationsAndAnalogValues)
{
    LaserCut& lc = LaserCut::getInstance();
    for (const auto& tv : {std::pair<int, int>{0, 1}, {7, 1}, {3, 2}, {3, -1}})
        EXPECT_FALSE(lc.handOperation(tv.first, tv.second));
    for (double v : {10.5, -0.1}) EXPECT_EQ(lc.testAnalogOutput(1, v), -1);
    EXPECT_EQ(lc.testAnalogOutput(5, 1), -1);
}

}  // namespace
