// The polishing parameter file: created with its defaults on first use, sets keyed by their
// stored number, a file of another version loads nothing and is never written, and the
// range checks of a set.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "crafts/polish_param.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace {

using PolishSpace::CPolishParam;
using PolishSpace::PolishParamSet;

// The parser's result is dropped, so a missing or malformed file shows up as absent members in the
// caller's checks, not as an error here.
Json::Value polishFileValue()
{
    Json::Value v;
    Json::Reader().parse(testsupport::readFile(CPolishParam::FILE_PATH), v);
    return v;
}

// EXPECT is used because gtest's ASSERT macros can only return from a void function, and this one
// returns the value.
Json::Value polishJson(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(Json::Reader().parse(text, v)) << text;
    return v;
}

// gtest builds a new fixture for each test, so a test starts with its own directory and recorder.
// The directory is declared first, so it exists before the recorder and goes away after it.
class PolishParamFile : public ::testing::Test {
protected:
    // A failed ASSERT here leaves this helper only; the calling test goes on. The path is the file
    // that CPolishParam::FILE_PATH names, which the comparison with foreign below relies on.
    void writePolishFile(const std::string& text)
    {
        ASSERT_TRUE(testsupport::writeFile("craft/polish/polish.json", text));
    }
    testsupport::TempDir m_dir{true};
    testsupport::PendantRecorder m_pendant;
};

TEST_F(PolishParamFile, TheFirstUseCreatesTheDefaultsOnceAndSetsReadZero)
{
    // The constructor takes the robot counted from 0, while files and replies count from 1: index
    // 2 is answered as robot 3.
    CPolishParam params(2);
    EXPECT_EQ(m_pendant.codes(), std::vector<int>{0x4001});
    const Json::Value file = polishFileValue();
    EXPECT_EQ(file["version"].asString(), "1.0.5");
    EXPECT_TRUE(file.isMember("controllerID"));
    for (const char* r : {"robot1", "robot2", "robot3", "robot4"}) {
        const Json::Value& set = file["polish"][r]["1"];
        EXPECT_EQ(set["craftNum"].asInt(), 1) << r;
        // isIntegral accepts a real with no fraction, so the check is for a whole number however
        // it is written. An absent member is null and fails this check and the isDouble ones.
        EXPECT_TRUE(set["autoFeed"]["cycle"].isIntegral()) << r;
        EXPECT_TRUE(set["toolWear"].isDouble()) << r;
        EXPECT_TRUE(set["endToolOffset"]["Y"].isDouble()) << r;
    }
    Json::Value reply;
    // The reply carries the set chosen here, so setCraftNum has to come before inquireParams.
    params.setCraftNum(4);
    params.inquireParams(reply);
    EXPECT_EQ(reply["robot"].asInt(), 3);
    EXPECT_EQ(reply["craftID"].asInt(), 4);
    EXPECT_EQ(reply["polish"]["autoFeed"]["cycle"].asInt(), 0);
    EXPECT_DOUBLE_EQ(reply["polish"]["startToolOffset"]["X"].asDouble(), 0);
    // Still just the creation message: choosing and reading a set send nothing.
    EXPECT_EQ(m_pendant.codes().size(), 1u);
}

TEST_F(PolishParamFile, SetsAreKeyedByTheirStoredNumberAndUnreadableValuesReadZero)
{
    // With a file already in place the constructor creates nothing, so the 0x4001 of a first use
    // is not expected in this test.
    CPolishParam::createConfigFile(CPolishParam::FILE_PATH);
    // The key and craftNum differ on purpose of the lookup: key 3 is set 5. Keys 4 and 5 both say
    // 6; key 4 gives toolWear 0 from its array, then key 5 replaces it with 7. Key 6 and robot2
    // are not objects.
    writePolishFile(R"({"controllerID":"x","version":"1.0.5","polish":{"robot1":{
        "3":{"craftNum":5,"toolWear":1.5,"startToolOffset":{"X":1,"Y":2,"Z":3},"endToolOffset":{"Z":"4"},
             "autoFeed":{"value":0.5,"cycle":2}},
        "4":{"craftNum":6,"toolWear":[1],"autoFeed":"none"},
        "5":{"craftNum":6,"toolWear":7},
        "6":"broken"},
        "robot2":[1,2]}})");
    CPolishParam robot1(0);
    const PolishParamSet five = robot1.getParams(5);
    EXPECT_DOUBLE_EQ(five.toolWear, 1.5);
    EXPECT_DOUBLE_EQ(five.startToolOffset[2], 3);
    // The Z of endToolOffset is the text "4", which is not converted: it reads 0, while the
    // numbers beside it still load.
    EXPECT_DOUBLE_EQ(five.endToolOffset[2], 0);
    EXPECT_DOUBLE_EQ(five.feedValue, 0.5);
    EXPECT_EQ(five.feedCycle, 2);
    // Key 3 holds number 5, so nothing is stored under number 3.
    EXPECT_DOUBLE_EQ(robot1.getParams(3).toolWear, 0);
    // Members are read in sorted order: the later one of the same number wins.
    EXPECT_DOUBLE_EQ(robot1.getParams(6).toolWear, 7);
    CPolishParam robot2(1);
    EXPECT_DOUBLE_EQ(robot2.getParams(1).toolWear, 0);
    EXPECT_TRUE(m_pendant.codes().empty());

    // A set stored for robot 2 replaces its unreadable section; robot 1's stays as written.
    robot2.setCraftNum(2);
    // The request has no craft number of its own; the set is stored under the 2 given to
    // setCraftNum.
    ASSERT_TRUE(robot2.setParams(polishJson(R"({"polish":{"toolWear":3,"autoFeed":{"cycle":1}}})")));
    const Json::Value file = polishFileValue();
    EXPECT_EQ(file["polish"]["robot2"]["2"]["craftNum"].asInt(), 2);
    // Writing robot 2 does not tidy robot 1: its set 5 is still found under key 3.
    EXPECT_EQ(file["polish"]["robot1"]["3"]["craftNum"].asInt(), 5);
    EXPECT_DOUBLE_EQ(robot2.getParams(2).toolWear, 3);
    // Sets the file no longer holds stay in memory.
    EXPECT_DOUBLE_EQ(robot1.getParams(5).toolWear, 1.5);
}

TEST_F(PolishParamFile, AFileOfAnotherVersionLoadsNothingAndIsKept)
{
    CPolishParam::createConfigFile(CPolishParam::FILE_PATH);
    const std::string foreign =
        R"({"controllerID":"x","version":"1.0.6","polish":{"robot1":{"1":{"craftNum":1,"toolWear":9}}}})";
    writePolishFile(foreign);
    CPolishParam params(0);
    EXPECT_EQ(m_pendant.codes(), std::vector<int>{0x4003});
    // The file gives this set a toolWear of 9; reading 0 shows that nothing of it was loaded.
    EXPECT_DOUBLE_EQ(params.getParams(1).toolWear, 0);
    Json::Value reply;
    params.setCraftNum(1);
    params.inquireParams(reply);
    EXPECT_DOUBLE_EQ(reply["polish"]["toolWear"].asDouble(), 0);
    // The value 3 is within its bounds, so it is the file's version that refuses it. The refusal
    // sends a second 0x4003.
    EXPECT_FALSE(params.setParams(polishJson(R"({"polish":{"toolWear":3}})")));
    EXPECT_EQ(testsupport::readFile(CPolishParam::FILE_PATH), foreign);
    EXPECT_EQ(m_pendant.codes(), (std::vector<int>{0x4003, 0x4003}));
}

TEST_F(PolishParamFile, ValuesBeyondTheirBoundsAreRefusedWithTheRangeMessage)
{
    CPolishParam params(0);
    const std::string before = testsupport::readFile(CPolishParam::FILE_PATH);
    // The constructor has already reported the new file, so the messages of the refusals are
    // counted from here.
    const size_t first = m_pendant.codes().size();
    params.setCraftNum(1);
    // Each request breaks one bound and leaves the rest out, so a refusal can be put down to a
    // single field. A toolWear of -100.001 fails where the -100 below passes.
    for (const char* bad : {R"({"polish":{"toolWear":-100.001}})", R"({"polish":{"startToolOffset":{"Y":1001}}})",
                            R"({"polish":{"endToolOffset":{"X":-1000.5}}})", R"({"polish":{"autoFeed":{"value":101}}})",
                            R"({"polish":{"autoFeed":{"cycle":101}}})", R"({"polish":{"autoFeed":{"cycle":-1}}})"}) {
        EXPECT_FALSE(params.setParams(polishJson(bad))) << bad;
        EXPECT_EQ(testsupport::readFile(CPolishParam::FILE_PATH), before) << bad;
    }
    const std::vector<testsupport::SentMessage> sent = m_pendant.messages();
    // Six requests give six messages, one for each refusal. It is an ASSERT because the loop
    // relies on the count.
    ASSERT_EQ(sent.size(), first + 6);
    for (size_t i = first; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].record.code, 0x4005);
        EXPECT_FALSE(sent[i].keep);
        const std::string& text = sent[i].record.text;
        // Either language will do, so the test does not depend on which one the messages are set
        // to.
        EXPECT_TRUE(text.find("打磨配置") != std::string::npos || text.find("Polish config") != std::string::npos)
            << text;
    }
    // The bounds belong to the range: 1000 passes where 1001 was refused, and 100 where 101 was.
    EXPECT_TRUE(params.setParams(polishJson(
        R"({"polish":{"toolWear":-100,"startToolOffset":{"Y":1000},"autoFeed":{"value":100,"cycle":100}}})")));
    EXPECT_EQ(params.getParams(1).feedCycle, 100);
    EXPECT_DOUBLE_EQ(params.getParams(1).startToolOffset[1], 1000);
}

}  // namespace
