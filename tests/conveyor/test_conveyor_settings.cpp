// The conveyor settings file and a conveyor's loaded settings: the defaults of the first use,
// other versions and damaged content, and the pendant's set operations with their checks,
// refusals and messages.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "conveyor/conveyor.h"
#include "foundation/config/json_file.h"
#include "io/io_function_table.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace {

using TrackSpace::Conveyor;
using TrackSpace::CONVEYOR_FILE;

// The parser's verdict is not returned, so a mistyped literal shows up only as a failed
// expectation in the calling test.
Json::Value parsedText(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// GoogleTest builds a new fixture for each test, so no settings file or recorded message carries
// over between tests. Within one test both accumulate, which is why the table tests delete the
// file per case and compare message counts as differences.
class ConveyorSettings : public ::testing::Test {
protected:
    testsupport::TempDir dir{true};
    testsupport::PendantRecorder pendant;

    // Reads the disk anew at each call, so the checks see what was really stored and not what a
    // Conveyor object holds in memory.
    static Json::Value fileNow()
    {
        Json::Value v;
        jsonutil::readJsonFile(CONVEYOR_FILE, v);
        return v;
    }
    // Conveyor numbers start at 1 and the list at 0: conveyor 3 is element 2. The section is
    // returned by value because the parsed file is a temporary.
    static Json::Value sectionNow(int conveyor) { return fileNow()["conveyortrack"][conveyor - 1]; }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then runs on
    // with the file as it is.
    static void putFile(const Json::Value& v) { ASSERT_GE(jsonutil::writeJsonFile(CONVEYOR_FILE, v), 0); }
    // Counts everything recorded since the fixture was built. A test that needs the messages of
    // one step takes the count before it and subtracts.
    int messages(int code)
    {
        int n = 0;
        for (const auto& m : pendant.messages()) n += m.record.code == code ? 1 : 0;
        return n;
    }
    // A file with the defaults, then edit applied to it.
    template <typename Edit>
    void fileWith(Edit edit)
    {
        {
            // Constructing a conveyor writes the default file if there is none; an existing file
            // stays, and the edit then goes on top of it. The object is gone before the edit, so
            // the test must construct its own conveyor to load the edited values.
            Conveyor first(1, 1);
        }
        Json::Value v = fileNow();
        edit(v);
        putFile(v);
    }
};

TEST_F(ConveyorSettings, FirstUseWritesTheDefaultFileAndLoadsIt)
{
    Conveyor c(1, 1);
    EXPECT_EQ(messages(0x4001), 1);
    const Json::Value f = fileNow();
    EXPECT_EQ(f["version"].asString(), "1.0.5");
    ASSERT_EQ(f["conveyortrack"].size(), 9u);
    ASSERT_EQ(f["userCoord"].size(), 9u);
    // One entry per conveyor, three calibrated points in each, eight numbers per point: the pose
    // first, then the encoder value at index 6 and its circles at index 7.
    EXPECT_EQ(f["userCoord"][8].size(), 3u);
    EXPECT_EQ(f["userCoord"][8][2].size(), 8u);
    const Json::Value s = f["conveyortrack"][0];
    EXPECT_TRUE(s["conveyor"]["maxEncoderVal"].isDouble());
    EXPECT_EQ(s["conveyor"]["maxEncoderVal"].asDouble(), 2147483647.0);
    EXPECT_EQ(s["detectSrc"]["globalVar"].asString(), "GA001");
    EXPECT_EQ(s["pos"]["posToMove"].size(), 7u);
    EXPECT_FALSE(f.isMember("posToMoveTmp"));
    EXPECT_EQ(c.maxEncoderVal(), 2147483647);
    EXPECT_EQ(c.minEncoderVal(), -2147483648LL);
    EXPECT_DOUBLE_EQ(c.encoderResolution(), 44.33);
    EXPECT_EQ(c.encoderDirection(), 1);
    EXPECT_EQ(c.userCoord(), 1);
    EXPECT_DOUBLE_EQ(c.compensationTime(), 10.0);
    EXPECT_EQ(c.visionId(), 1);
    EXPECT_EQ(c.globalVar(), "GA001");
    EXPECT_EQ(c.sensorTrg(), 1);
    // Index 1 is trackRangeXMax, 2 and 3 are the Y range, 4 is trackRangeZMin and 6 is
    // receLatestPos. The Y and Z limits load as 10000 either way.
    const double limits[7] = {0, 0, -10000, 10000, -10000, 10000, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(c.trackLimit(i), limits[i]) << i;
    struct stat st {};
    ASSERT_EQ(::stat("craft/conveytrack", &st), 0);
    // The mask 0777 drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat(CONVEYOR_FILE, &st), 0);
    // 0022 picks the write bits of group and others; neither may be set, whatever the remaining
    // bits are.
    EXPECT_EQ(st.st_mode & 0022, 0u);
    // A second robot's object of the same conveyor reads the same section.
    Conveyor other(2, 1);
    EXPECT_DOUBLE_EQ(other.encoderResolution(), 44.33);
    // Still one message: the second object found the file and did not write the defaults again.
    EXPECT_EQ(messages(0x4001), 1);
}

TEST_F(ConveyorSettings, AnotherVersionLoadsNothingAndSaysSoAtEveryReload)
{
    fileWith([](Json::Value& v) { v["version"] = "1.0.4"; });
    // Taken after fileWith, so that only the messages of the construction below are counted.
    const int before = messages(0x4003);
    Conveyor c(1, 1);
    // A single construction reports the mismatch four times, so this number changes if the
    // constructor loads more or fewer parts of the file.
    EXPECT_EQ(messages(0x4003) - before, 4);
    // The values stay at 0 and do not fall back to the defaults, which would give 2147483647 here
    // and 44.33 for the resolution.
    EXPECT_EQ(c.maxEncoderVal(), 0);
    EXPECT_EQ(c.minEncoderVal(), 0);
    EXPECT_EQ(c.encoderResolution(), 0.0);
    EXPECT_EQ(c.trackLimit(2), 0.0);
}

TEST_F(ConveyorSettings, LoadedValuesAreConvertedAndOpenLimitsWidened)
{
    fileWith([](Json::Value& v) {
        Json::Value& s = v["conveyortrack"][0];
        // The fractions tell truncation from rounding: 1000.9 must load as 1000, and -1000.9 as
        // -1000 where rounding down would give -1001.
        s["conveyor"]["maxEncoderVal"] = 1000.9;
        s["conveyor"]["minEncoderVal"] = -1000.9;
        // A Y or Z limit this close to 0 counts as open, whatever its sign: 0.005 loads as -10000
        // for the minimum and -0.009 as 10000 for the maximum. The -50 below is a real limit and
        // stays.
        s["pos"]["trackRangeYMin"] = 0.005;
        s["pos"]["trackRangeYMax"] = -0.009;
        s["pos"]["trackRangeZMin"] = -50;
        // The X maximum has no such widening; 0 loads as 0.
        s["pos"]["trackRangeXMax"] = 0;
        s["detectSrc"]["DI_capturePos"] = 5;
        v["userCoord"][0][1] = parsedText("[1.5, 2, 3, 0, 0, 0, 12345.7, -2]");
    });
    Conveyor c(1, 1);
    EXPECT_EQ(c.maxEncoderVal(), 1000);
    EXPECT_EQ(c.minEncoderVal(), -1000);
    EXPECT_EQ(c.trackLimit(2), -10000);
    EXPECT_EQ(c.trackLimit(3), 10000);
    EXPECT_EQ(c.trackLimit(4), -50);
    EXPECT_EQ(c.trackLimit(1), 0);
    // Widening touches only the loaded values; the file keeps what was written.
    EXPECT_EQ(sectionNow(1)["pos"]["trackRangeYMin"].asDouble(), 0.005);
    // Loading also enters the capture input in entry 0 of the IO function table: input 5 gives
    // 0x100 + 5 = 0x105.
    EXPECT_EQ(ioFunctionCode(ioFunctionText(0)), 0x105);
    // The index counts from 0 here, so 1 is the second point, edited above as userCoord[0][1]. The
    // posNum of an inquiry counts from 1 instead.
    const TrackSpace::CalibratedPoint p = c.calibratedPoint(1);
    EXPECT_EQ(p.pose[0], 1.5);
    EXPECT_EQ(p.encoderValue, 12345);
    EXPECT_EQ(p.encoderCircles, -2);
}

TEST_F(ConveyorSettings, DamagedContentReadsTolerantly)
{
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"text for numbers",
         R"({"version":"1.0.5","conveyortrack":[{"conveyor":{"maxEncoderVal":"big","encoderResolution":"x",
           "encoderDirection":"-1","userCoord":-1},"pos":{"trackRangeYMin":"a"}}],"userCoord":[[["a"]]]})"},
        {"30 sections and a scalar table", R"({"version":"1.0.5","conveyortrack":[)"
                                           R"(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,)"
                                           R"(26,27,28,29,30],"userCoord":5})"},
        {"sections not a list", R"({"version":"1.0.5","conveyortrack":{"a":1},"userCoord":null})"},
        {"a top-level list", R"([1,2,3])"},
    };
    for (const auto& c : cases) {
        ASSERT_GE(jsonutil::writeJsonText(CONVEYOR_FILE, c.text), -1) << c.name;
        // A conveyor must survive construction and both inquiries on each of these files. What the
        // inquiries return is left open, hence the casts to void.
        EXPECT_NO_THROW({
            Conveyor conveyor(1, 1);
            Json::Value reply;
            (void)conveyor.inquireConveyorParam(reply);
            (void)conveyor.inquirePositionParm(reply);
            EXPECT_EQ(conveyor.encoderDirection(), 1) << c.name;
            EXPECT_GE(conveyor.encoderResolution(), 0.0) << c.name;
        }) << c.name;
        (void)::unlink(CONVEYOR_FILE);
    }
}

TEST_F(ConveyorSettings, ConveyorSettingsAreCheckedBeforeTheyAreStored)
{
    const struct {
        const char* name;
        const char* request;
        // Result and storage are separate columns because they can differ: a resolution of 0.3 is
        // answered with true and a message, yet nothing is stored, while a resolution of 0 sends
        // the same message and returns false.
        bool result;
        int message;  // 0: none
        bool stored;
    } cases[] = {
        {"accepted",
         R"({"conveyor":{"maxEncoderVal":65535,"minEncoderVal":0,"encoderResolution":0.5,"encoderDirection":-1,
            "userCoord":3,"checkSpeed":1,"extra":7},"compensation":{"time":10000,"encoderVal":-100000}})",
         true, 0, true},
        {"resolution below the smallest",
         R"({"conveyor":{"maxEncoderVal":65535,"encoderResolution":0.3,"userCoord":1}})", true, 0x4380, false},
        {"resolution 0", R"({"conveyor":{"maxEncoderVal":65535,"encoderResolution":0,"userCoord":1}})", false, 0x4380,
         false},
        {"max 0", R"({"conveyor":{"maxEncoderVal":0,"encoderResolution":1,"userCoord":1}})", false, 0, false},
        {"max 2^31", R"({"conveyor":{"maxEncoderVal":2147483648,"encoderResolution":1,"userCoord":1}})", false, 0,
         false},
        {"min 1", R"({"conveyor":{"maxEncoderVal":9,"minEncoderVal":1,"encoderResolution":1,"userCoord":1}})", false, 0,
         false},
        {"user frame 0", R"({"conveyor":{"maxEncoderVal":9,"encoderResolution":1,"userCoord":0}})", false, 0, false},
        {"user frame 1000", R"({"conveyor":{"maxEncoderVal":9,"encoderResolution":1,"userCoord":1000}})", false, 0,
         false},
        {"time 10000.5",
         R"({"conveyor":{"maxEncoderVal":9,"encoderResolution":1,"userCoord":1},"compensation":{"time":10000.5}})",
         false, 0, false},
        {"text for a number", R"({"conveyor":{"maxEncoderVal":"9","encoderResolution":1,"userCoord":1}})", false, 0,
         false},
        {"direction 0", R"({"conveyor":{"maxEncoderVal":9,"encoderResolution":1,"userCoord":1,"encoderDirection":0}})",
         false, 0, false},
        {"no conveyor object", R"({"compensation":{"time":1}})", false, 0, false},
    };
    for (const auto& c : cases) {
        (void)::unlink(CONVEYOR_FILE);
        // The file was just deleted, so this construction writes the defaults again and no case
        // sees what an earlier one stored.
        Conveyor conveyor(1, 2);
        const Json::Value before = sectionNow(2);
        const int messagesBefore = c.message ? messages(c.message) : 0;
        EXPECT_EQ(conveyor.setConveyorParam(parsedText(c.request)), c.result) << c.name;
        if (c.message) {
            EXPECT_EQ(messages(c.message) - messagesBefore, 1) << c.name;
        }
        const Json::Value after = sectionNow(2);
        // Stored is judged by whether the section on disk changed, so an accepted request has to
        // differ from the defaults to count.
        EXPECT_EQ(after != before, c.stored) << c.name << after.toStyledString();
    }
    (void)::unlink(CONVEYOR_FILE);
    Conveyor conveyor(1, 2);
    // The first table entry is used again here and must stay the accepted one; the values checked
    // below are its own.
    ASSERT_TRUE(conveyor.setConveyorParam(parsedText(cases[0].request)));
    const Json::Value s = sectionNow(2);
    // Keys the settings do not know are dropped, not passed through to the file.
    EXPECT_FALSE(s["conveyor"].isMember("extra"));
    EXPECT_EQ(s["conveyor"]["maxEncoderVal"].asInt(), 65535);
    EXPECT_EQ(conveyor.maxEncoderVal(), 65535);
    EXPECT_EQ(conveyor.encoderDirection(), -1);
    EXPECT_EQ(conveyor.checkSpeed(), 1);
    EXPECT_EQ(conveyor.compensationEncoderVal(), -100000);
    // A request without "compensation" and "checkSpeed": both leave the file and load 0.
    ASSERT_TRUE(conveyor.setConveyorParam(
        parsedText(R"({"conveyor":{"maxEncoderVal":9,"encoderResolution":2,"userCoord":1}})")));
    EXPECT_FALSE(sectionNow(2)["conveyor"].isMember("checkSpeed"));
    EXPECT_TRUE(sectionNow(2)["compensation"].isNull());
    EXPECT_EQ(conveyor.checkSpeed(), 0);
    EXPECT_EQ(conveyor.compensationTime(), 0.0);
    // The direction was -1 from the request before. Left out of this one, it reads 1 and does not
    // keep the old value.
    EXPECT_EQ(conveyor.encoderDirection(), 1);
}

TEST_F(ConveyorSettings, DetectionSettingsAreCheckedBeforeTheyAreStored)
{
    const struct {
        const char* name;
        const char* request;
        bool result;
    } cases[] = {
        {"digital input 7", R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":0}})",
         true},
        {"vision 2", R"({"detectSrc":{"type":0,"visionID":2},"identification":{"type":0,"communication":1}})", true},
        {"global variable", R"({"detectSrc":{"type":2,"globalVar":"GI010"},"identification":{"type":1,"sensorTrg":1}})",
         true},
        {"type 3", R"({"detectSrc":{"type":3,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":0}})", false},
        {"identification 2", R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":2}})", false},
        {"input 0", R"({"detectSrc":{"type":1,"DI_capturePos":0},"identification":{"type":1,"sensorTrg":0}})", false},
        {"input 256", R"({"detectSrc":{"type":1,"DI_capturePos":256},"identification":{"type":1,"sensorTrg":0}})",
         false},
        {"input as text", R"({"detectSrc":{"type":1,"DI_capturePos":"7"},"identification":{"type":1,"sensorTrg":0}})",
         false},
        {"trigger 2", R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":2}})", false},
        {"no global name", R"({"detectSrc":{"type":2,"globalVar":"X1"},"identification":{"type":1,"sensorTrg":1}})",
         false},
        {"local name", R"({"detectSrc":{"type":2,"globalVar":"I010"},"identification":{"type":1,"sensorTrg":1}})",
         false},
        {"vision 0", R"({"detectSrc":{"type":0,"visionID":0},"identification":{"type":1,"sensorTrg":1}})", false},
    };
    for (const auto& c : cases) {
        (void)::unlink(CONVEYOR_FILE);
        Conveyor conveyor(1, 1);
        const Json::Value before = sectionNow(1);
        EXPECT_EQ(conveyor.setPosCheckParam(parsedText(c.request)), c.result) << c.name;
        if (!c.result) {
            // A refused request must leave the whole section as it was, including the parts of the
            // request that were valid in themselves.
            EXPECT_EQ(sectionNow(1), before) << c.name;
        }
    }
    (void)::unlink(CONVEYOR_FILE);
    Conveyor conveyor(1, 1);
    // Relies on the first table entry being the digital input 7 case.
    ASSERT_TRUE(conveyor.setPosCheckParam(parsedText(cases[0].request)));
    const Json::Value s = sectionNow(1);
    // The request names neither visionID nor globalVar, and both keep their defaults: detection
    // settings are merged into the section, whereas setConveyorParam drops an omitted checkSpeed.
    EXPECT_EQ(s["detectSrc"]["visionID"].asInt(), 1);
    EXPECT_EQ(s["detectSrc"]["globalVar"].asString(), "GA001");
    EXPECT_EQ(conveyor.detectSrcType(), 1);
    EXPECT_EQ(conveyor.diCapturePos(), 7);
    EXPECT_EQ(conveyor.sensorTrg(), 0);
    EXPECT_EQ(ioFunctionCode(ioFunctionText(0)), 0x107);
}

TEST_F(ConveyorSettings, TrackingLimitsAreStoredByConsistentGroups)
{
    const struct {
        const char* name;
        const char* position;
        // Each group is accepted or refused on its own. With start 500 and X maximum 100 the X
        // group and the receive position are refused while Y is stored; a receive position equal
        // to the start, 0 and 0, is refused alone.
        bool xStored, yStored, receiveStored;
    } cases[] = {
        {"start beyond the end", R"({"trackStartXPoint":500,"trackRangeXMax":100,"trackRangeYMin":-5,
            "trackRangeYMax":5,"trackRangeZMin":1,"trackRangeZMax":2,"receLatestPos":50})",
         false, true, false},
        {"receive at the start", R"({"trackStartXPoint":0,"trackRangeXMax":300,"receLatestPos":0})", true, true, false},
        {"all consistent", R"({"trackStartXPoint":10,"trackRangeXMax":300,"trackRangeYMin":-5,"trackRangeYMax":5,
            "receLatestPos":200})",
         true, true, true},
        {"Y reversed", R"({"trackStartXPoint":10,"trackRangeXMax":300,"trackRangeYMin":5,"trackRangeYMax":-5,
            "receLatestPos":200})",
         true, false, true},
    };
    for (const auto& c : cases) {
        (void)::unlink(CONVEYOR_FILE);
        Conveyor conveyor(1, 1);
        // The scratch copy that the calibration fills.
        Json::Value reply;
        ASSERT_TRUE(conveyor.inquirePositionParm(reply));
        Json::Value f = fileNow();
        // Rows 0 and 6 get different values to show which scratch rows are taken over. They are
        // written behind the live object's back, so setPositionParm can only find them by reading
        // the file.
        f["posToMoveTmp"][0][0] = 11.5;
        f["posToMoveTmp"][6][0] = 77.5;
        putFile(f);
        const Json::Value position = parsedText(c.position);
        const int before = messages(0x4385);
        Json::Value request;
        request["position"] = position;
        // The request succeeds even when groups are refused; the message is the only sign of it.
        EXPECT_TRUE(conveyor.setPositionParm(request)) << c.name;
        const Json::Value pos = sectionNow(1)["pos"];
        const bool refused = !c.xStored || !c.yStored || !c.receiveStored;
        // One message per request, however many groups it refuses: the first case refuses two and
        // still sends one.
        EXPECT_EQ(messages(0x4385) - before, refused ? 1 : 0) << c.name;
        // The file started from the defaults, so a refused value reads 0.
        EXPECT_EQ(pos["trackStartXPoint"].asDouble(), c.xStored ? position["trackStartXPoint"].asDouble() : 0.0)
            << c.name;
        EXPECT_EQ(pos["trackRangeYMin"].asDouble(), c.yStored ? position["trackRangeYMin"].asDouble() : 0.0) << c.name;
        EXPECT_EQ(pos["receLatestPos"].asDouble(), c.receiveStored ? position["receLatestPos"].asDouble() : 0.0)
            << c.name;
        EXPECT_EQ(pos["posToMove"][0][0].asDouble(), 11.5) << c.name;
        // The last row belongs to the receive position and is taken over only together with it,
        // while row 0 is copied in every case.
        EXPECT_EQ(pos["posToMove"][6][0].asDouble(), c.receiveStored ? 77.5 : 0.0) << c.name;
        EXPECT_EQ(conveyor.trackLimit(6), pos["receLatestPos"].asDouble()) << c.name;
    }
    // The inquiry warns of stored limits that contradict each other.
    fileWith([](Json::Value& v) {
        // These edits go on top of the file that the last table case left. Start 100 lies beyond
        // both the X maximum 40 and the receive position 50, and the inquiry still sends a single
        // message.
        Json::Value& pos = v["conveyortrack"][0]["pos"];
        pos["trackStartXPoint"] = 100;
        pos["receLatestPos"] = 50;
        pos["trackRangeXMax"] = 40;
    });
    Conveyor conveyor(1, 1);
    const int before = messages(0x4385);
    Json::Value reply;
    ASSERT_TRUE(conveyor.inquirePositionParm(reply));
    EXPECT_EQ(messages(0x4385) - before, 1);
    // The contradicting value is answered as stored, not corrected.
    EXPECT_EQ(reply["position"]["receLatestPos"].asInt(), 50);
}

TEST_F(ConveyorSettings, ClearAndCopyWorkOnWholeSections)
{
    Conveyor one(1, 1);
    ASSERT_TRUE(one.setConveyorParam(
        parsedText(R"({"conveyor":{"maxEncoderVal":65535,"minEncoderVal":0,"encoderResolution":3,"userCoord":4,
                        "encoderDirection":1,"checkSpeed":0},"compensation":{"time":5,"encoderVal":2}})")));
    ASSERT_TRUE(one.setPosCheckParam(
        parsedText(R"({"detectSrc":{"type":1,"DI_capturePos":7},"identification":{"type":1,"sensorTrg":0}})")));
    Json::Value f = fileNow();
    // Conveyors 1 and 3 get different marks in their calibrated points, so a copy of the points
    // would show as a 9 in place of the 8.
    f["userCoord"][0][0][0] = 9;
    f["userCoord"][2][0][0] = 8;
    putFile(f);

    Conveyor three(1, 3);
    Json::Value request;
    request["dstConveyorID"] = 3;
    EXPECT_TRUE(one.copyParamsByCraftId(request));
    EXPECT_EQ(sectionNow(3), sectionNow(1));
    // The calibrated points are not part of a copy; conveyor 3 keeps its own.
    EXPECT_EQ(fileNow()["userCoord"][2][0][0].asInt(), 8);
    // The two numbers next to the valid range of 1 to 9; either must leave the entire file
    // unchanged.
    for (int bad : {0, 10}) {
        request["dstConveyorID"] = bad;
        const Json::Value before = fileNow();
        EXPECT_FALSE(one.copyParamsByCraftId(request)) << bad;
        EXPECT_EQ(fileNow(), before) << bad;
    }

    EXPECT_TRUE(one.clearParams());
    const Json::Value s = sectionNow(1);
    EXPECT_EQ(s["conveyor"]["encoderResolution"].asDouble(), 44.33);
    EXPECT_EQ(s["detectSrc"]["type"].asInt(), 0);
    // The default is 1, so the 0 set above shows that clearing leaves the identification alone.
    EXPECT_EQ(s["identification"]["sensorTrg"].asInt(), 0);  // kept
    EXPECT_EQ(fileNow()["userCoord"][0][0][0].asInt(), 0);
    // The object has reloaded after clearing: its user frame was 4 and is the default 1 again.
    EXPECT_EQ(one.userCoord(), 1);
    // Clearing conveyor 1 does not reach the section copied from it earlier.
    EXPECT_EQ(sectionNow(3)["conveyor"]["userCoord"].asInt(), 4);
}

TEST_F(ConveyorSettings, InquiriesAnswerFromTheFile)
{
    fileWith([](Json::Value& v) { v["conveyortrack"][0]["grabGesture"]["A"] = 1.5707963267948966; });
    Conveyor c(1, 1);
    Json::Value grab;
    ASSERT_TRUE(c.inquireGrabGesture(grab));
    // The file keeps 12 decimals.
    EXPECT_NEAR(grab["grabGesture"]["A"].asDouble(), 1.5707963267948966, 1e-11);
    // The tolerance is wider than for radians because the conversion multiplies the rounding of
    // the file by about 57.3.
    EXPECT_NEAR(grab["grabGestureDeg"]["A"].asDouble(), 90.0, 1e-9);
    EXPECT_EQ(grab["conveyorID"].asInt(), 1);
    Json::Value sensor;
    ASSERT_TRUE(c.inquireSensorPos(sensor));
    // Only grabGesture was edited, so the sensor position takes its angle A from there, in
    // radians.
    EXPECT_NEAR(sensor["sensorPos"]["A"].asDouble(), 1.5707963267948966, 1e-11);
    EXPECT_TRUE(sensor["sensorPos"].isMember("X"));
    Json::Value point;
    // Valid point numbers are 1 to 3; these are the neighbours on both sides.
    for (int bad : {0, 4}) {
        Json::Value request;
        request["posNum"] = bad;
        EXPECT_FALSE(c.inquireCalibratedPoint(request, point)) << bad;
    }
    Json::Value request;
    request["posNum"] = 2;
    ASSERT_TRUE(c.inquireCalibratedPoint(request, point));
    EXPECT_EQ(point["posNum"].asInt(), 2);
    EXPECT_FALSE(point.isMember("robot"));
    Json::Value conveyor;
    ASSERT_TRUE(c.inquireConveyorParam(conveyor));
    // No speed task was opened on this conveyor, so the speed reads 0.
    EXPECT_EQ(conveyor["conveyor"]["speed"].asDouble(), 0.0);
    EXPECT_TRUE(conveyor["conveyor"].isMember("encoderValue"));
    EXPECT_EQ(conveyor["compensation"]["time"].asDouble(), 10.0);
}

}  // namespace
