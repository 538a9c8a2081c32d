// The vision file and the settings a unit reads from it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>

#include "foundation/config/json_file.h"
#include "temp_dir.h"
#include "vision/vision_param.h"

namespace {

using VisionSpace::VisionParam;
using VisionSpace::VisionSettings;

// The tests build units on a settings file in a temporary directory and check what the units read
// from it. Constructing a unit on an empty directory writes the default file; readFileJson loads
// that file whole, so a test can alter single values, write it back and construct another unit to
// see the effect. The tests of names and of pose normalisation need no file.
Json::Value readFileJson()
{
    Json::Value v;
    jsonutil::readJsonFile(VisionSpace::VISION_FILE, v);
    return v;
}

TEST(VisionParam, FirstUseCreatesNineDefaultUnits)
{
    testsupport::TempDir dir(true);
    VisionParam unit(0, 3);
    const VisionSettings& s = unit.settings();
    EXPECT_TRUE(s.server);
    EXPECT_EQ(s.portNum, 1);
    EXPECT_EQ(s.portOne, 5050);
    EXPECT_EQ(s.portTwo, 5051);
    EXPECT_EQ(s.protocol.successFlag, "OK");
    EXPECT_EQ(s.protocol.failFlag, "NG");
    EXPECT_EQ(s.protocol.separator, ",");
    EXPECT_EQ(s.protocol.endMark, "$");
    EXPECT_EQ(s.triggerStr, "TRG");
    EXPECT_EQ(s.triggerMode, 2);
    EXPECT_TRUE(s.triggerOnce);
    EXPECT_TRUE(s.protocol.singleTarget);
    EXPECT_EQ(s.protocol.timeOut, 30);
    EXPECT_EQ(s.protocol.scale, 1.0);
    EXPECT_EQ(s.protocol.angleDirection, 1);
    EXPECT_EQ(s.maxX, 1000000.0);
    EXPECT_EQ(s.minZ, -1000000.0);
    EXPECT_EQ(s.customerName, "customize");
    EXPECT_EQ(s.protocol.kind, VisionSpace::KIND_TEXT);
    EXPECT_EQ(unit.datumPoint()[0], 1.0);
    EXPECT_EQ(unit.datumPoint()[1], 1.0);
    for (size_t i = 7; i < 14; ++i) EXPECT_EQ(unit.datumPoint()[i], 0.0);
    const Json::Value f = readFileJson();
    EXPECT_EQ(f["version"].asString(), "1.1.0");
    // One construction writes the entries of all nine units, not only that of the unit asked for.
    EXPECT_EQ(f["vision"].size(), 9u);
    EXPECT_EQ(f["customer"]["intialPosture"].asString(), "TARN");
}

TEST(VisionParam, ToleratesBadValuesAndRefusesAnotherVersion)
{
    testsupport::TempDir dir(true);
    {
        // Built only for its side effect: it leaves a default file behind for the edits below.
        VisionParam first(0, 0);
    }
    Json::Value f = readFileJson();
    // 70000 does not fit a 16-bit port. It has to read as 0, not wrapped to 70000 - 65536 = 4464.
    f["vision"][0]["socket"]["portOne"] = 70000;
    f["vision"][0]["protocol"]["timeOut"] = "thirty";
    f["vision"][0]["protocol"]["type"] = 9;
    f["position"][0]["scale"] = "big";
    // Limits fall back differently from the other numbers: empty or non-numeric text gives the
    // default of 1000000, not 0, while the text "250.5" is accepted as a number.
    f["Range"]["visionRange"][0]["maxX"] = "";
    f["Range"]["visionRange"][0]["minX"] = "250.5";
    f["Range"]["visionRange"][0]["maxY"] = "abc";
    f["customer"]["name"] = "quilo";
    ASSERT_GT(jsonutil::writeJsonFile(VisionSpace::VISION_FILE, f), 0);
    VisionParam unit(1, 0);
    EXPECT_EQ(unit.settings().portOne, 0);
    EXPECT_EQ(unit.settings().protocol.timeOut, 0);
    EXPECT_EQ(unit.settings().protocol.type, 9);
    EXPECT_EQ(unit.settings().protocol.scale, 0.0);
    EXPECT_EQ(unit.settings().maxX, 1000000.0);
    EXPECT_EQ(unit.settings().minX, 250.5);
    EXPECT_EQ(unit.settings().maxY, 1000000.0);
    EXPECT_EQ(unit.settings().protocol.kind, VisionSpace::KIND_QUILO);

    f["version"] = "1.0.9";
    ASSERT_GT(jsonutil::writeJsonFile(VisionSpace::VISION_FILE, f), 0);
    VisionParam old(2, 0);
    EXPECT_EQ(old.settings().portOne, 0);
    // The default trigger text is "TRG", so an empty one shows that nothing was taken from the
    // file of the other version.
    EXPECT_EQ(old.settings().triggerStr, "");
    EXPECT_EQ(old.conveyorNum(), 1);
}

TEST(VisionParam, KindsAndPresetNames)
{
    EXPECT_EQ(VisionSpace::protocolKindOf("adtech"), VisionSpace::KIND_ADTECH);
    EXPECT_EQ(VisionSpace::protocolKindOf("quilo"), VisionSpace::KIND_QUILO);
    for (const char* name : {"sensorpart", "customize", "any"})
        EXPECT_EQ(VisionSpace::protocolKindOf(name), VisionSpace::KIND_TEXT) << name;
    for (const char* good : {"sensorpart", "cam_2-b", "A"}) EXPECT_TRUE(VisionSpace::isPresetName(good)) << good;
    for (const char* bad : {"", "../../config/controller", "a/b", "a.json", "a b"})
        EXPECT_FALSE(VisionSpace::isPresetName(bad)) << bad;
    // Every character is allowed, so the length of 65 alone is the reason to refuse.
    EXPECT_FALSE(VisionSpace::isPresetName(std::string(65, 'a')));
}

TEST(VisionParam, SampleTextFollowsTheProtocol)
{
    testsupport::TempDir dir(true);
    {
        VisionParam first(0, 0);
    }
    EXPECT_EQ(VisionParam(0, 0).buildSampleData(), "x,y,Rz,$");
    Json::Value f = readFileJson();
    f["vision"][1]["protocol"]["frameHeader"] = "CAM";
    f["vision"][1]["protocol"]["singleTarget"] = false;
    f["vision"][1]["protocol"]["type"] = 1;
    ASSERT_GT(jsonutil::writeJsonFile(VisionSpace::VISION_FILE, f), 0);
    // The second constructor argument picks the entry edited above. With several targets, N comes
    // before the groups and the group of one target appears twice.
    EXPECT_EQ(VisionParam(0, 1).buildSampleData(), "CAM,N,x,y,Rz,h,x,y,Rz,h,$");
}

TEST(VisionParam, PoseNormalisation)
{
    VisionSpace::VisionPoint p{};
    p[0] = 1;
    p[7] = 0.00005;
    // 190 degrees has to come back as 190 - 360 = -170, while exactly 180 below stays 180: the
    // upper end belongs to the range.
    p[10] = 190 * M_PI / 180;
    p[12] = M_PI;
    VisionSpace::normalizeVisionPose(p);
    EXPECT_EQ(p[7], 0.0);
    EXPECT_NEAR(p[10], 190 * M_PI / 180 - 2 * M_PI, 1e-12);
    EXPECT_NEAR(p[12], M_PI, 1e-12);
}

}  // namespace
