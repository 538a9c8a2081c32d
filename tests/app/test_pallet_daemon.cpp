// Pallets through the running controller: the robot's pallet parameter file created at the
// first start, the pendant's pallet settings codes that write it and reload the units, and
// jobs that stack a pallet on the six-axis robot and misuse the pallet instructions.
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::compactOf;
using daemontest::parse;
using daemontest::readJson;
using daemontest::writeJson;
using pendanttest::Frame;

// The controller answers this code both to a payload that is not a JSON object and to fields that
// are missing, of the wrong type or outside their bounds. The robot's pallet moves refuse with it
// too.
constexpr int kParamError = 0x63b4;
// The answer to approach, layer and pattern settings whose values are out of bounds. Workpiece
// sizes are different: an out-of-range size gets kParamError, so a new case has to pick its code
// by request and not by the kind of mistake.
constexpr int kRangeMessage = 0x4005;
// The path is relative to the controller's folder, so each use goes through path().
const char* const kPalletFile = "craft/pallet/R1palletparameter.json";

// Fixture for the pallet settings codes, with no job running. A test sends its sets through
// messagesOf, where an empty list means accepted, and then looks in two places: palletFile reads
// what is on disk, query asks the running unit what it has loaded. The two can differ, so one does
// not stand in for the other.
class PalletDaemon : public daemontest::SampleCellPendantTest {
protected:
    // The sample cell ships its pallet file: these tests start from none, as a new controller.
    void SetUp() override
    {
        // The base set-up comes first because it can skip or fail the test, and the file is
        // removed only when it did neither. The result of unlink is not looked at, so a cell
        // without the file serves as well.
        daemontest::SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ::unlink(path(kPalletFile).c_str());
    }
    // The start; the message of a file it creates may reach the pendant a while after the
    // link is up, so it is awaited here rather than caught among a request's messages.
    void start()
    {
        // This has to be read before the start, since the start itself creates the file. A test
        // that launches with the file already in place then does not wait for a message that will
        // not come.
        const bool creates = !testsupport::fileExists(path(kPalletFile));
        daemontest::SampleCellPendantTest::start();
        if (!creates || HasFatalFailure()) return;
        // The wait begins at frame 0 and not at a mark, so a message that came before this line
        // still counts.
        EXPECT_TRUE(pendant.waitFrame(
            0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4001; }, daemontest::kWaitMs));
    }
    // The result of readJson is dropped: a failed read leaves a null value, whose members read as
    // 0 or false. That lets the waitFor loops call this again and again until the awaited value
    // appears.
    Json::Value palletFile()
    {
        Json::Value v;
        readJson(path(kPalletFile), v);
        return v;
    }
    // The operator message codes a request caused, and the raw texts of their frames; the
    // use-type query after it answers only once the request has been handled.
    std::vector<int> messagesOf(uint16_t code, const std::string& data, std::string* texts = nullptr)
    {
        // The mark is the number of frames so far, so messages of earlier requests stay out of the
        // result.
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        // This query acts as a barrier. It is valid and for pallet 1, so it adds no message of its
        // own to the codes gathered below.
        ask(0x4222, R"({"robot":1,"craftID":1})", 0x4223);
        std::vector<int> codes;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05) {
                // Codes are kept in order of arrival and with duplicates. Tests compare the whole
                // vector, so a request that reports the same refusal twice fails as surely as one
                // that reports none.
                codes.push_back(parse(all[i].data)["code"].asInt());
                // Texts are appended without a separator, and the string is not emptied here. A
                // caller that checks two requests in turn has to clear it between them.
                if (texts) *texts += parse(all[i].data)["data"].asString();
            }
        return codes;
    }
    // For example, query(0x4202, 1, 0x4203) sends {"robot":1,"craftID":1} under 0x4202 and returns
    // the JSON of the 0x4203 reply.
    Json::Value query(uint16_t code, int craft, uint16_t reply)
    {
        return ask(code, R"({"robot":1,"craftID":)" + std::to_string(craft) + "}", reply);
    }
};

TEST_F(PalletDaemon, FirstStartCreatesTheFileAndAnswersItsDefaults)
{
    start();
    const Json::Value file = palletFile();
    EXPECT_EQ(file["version"].asString(), "1.0.7");
    // Pallet 1 is the one entry a new file holds. Entries for other numbers appear when a set or a
    // copy names them.
    EXPECT_EQ(file["pallet"].getMemberNames(), std::vector<std::string>{"1"});
    EXPECT_EQ(file["pallet"]["1"]["usePalletType"].asInt(), 2);
    EXPECT_EQ(file["pallet"]["1"]["simple"]["X"][3].asInt(), 9999);
    struct stat st {};
    ASSERT_EQ(::stat(path(kPalletFile).c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so the comparison is exact.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(path("craft/pallet").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The message was kept for the pendant that connected after it.
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, 0, [](const Json::Value& v) { return v["code"].asInt() == 0x4001; }, daemontest::kWaitMs));

    const Json::Value gripper = query(0x4202, 1, 0x4203);
    EXPECT_EQ(gripper["robot"].asInt(), 1);
    EXPECT_EQ(gripper["craftID"].asInt(), 1);
    // JsonCpp writes members in sorted order, so "gripper" stands before "gripperNum" however the
    // controller filled the object. Comparing the text also shows that the reply has no further
    // member.
    EXPECT_EQ(compactOf(gripper["pallet"]), R"({"gripper":[1],"gripperNum":1})");
    EXPECT_EQ(query(0x4222, 1, 0x4223)["usePalletType"].asInt(), 2);
}

// Walks through the settings codes pair by pair: a set, then its inquiry. The steps build on each
// other on pallet 1, so an earlier step's values are still in the file when a later one runs.
TEST_F(PalletDaemon, SetsWriteTheFileAndReloadTheUnits)
{
    start();
    // A set for a pallet number without an entry creates its default entry first.
    EXPECT_TRUE(messagesOf(0x4204, R"({"robot":1,"craftID":5,"pallet":{"userNum":3}})").empty());
    Json::Value file = palletFile();
    ASSERT_TRUE(file["pallet"].isMember("5"));
    EXPECT_EQ(file["pallet"]["5"]["craftNum"].asInt(), 5);
    EXPECT_EQ(file["pallet"]["5"]["userNum"].asInt(), 3);
    // Patterns are numbered 1 to 9 in requests and stored at index 0 to 8, so pattern n is
    // graphic[n - 1].
    EXPECT_EQ(file["pallet"]["5"]["graphic"].size(), 9u);
    EXPECT_EQ(query(0x4205, 5, 0x4206)["pallet"]["userNum"].asInt(), 3);

    // A gripper count that the unit refuses stays in the file; the unit keeps its count.
    EXPECT_TRUE(
        messagesOf(0x4201, R"({"robot":1,"craftID":1,"pallet":{"gripperNum":5,"gripper":[2,3,4,5,6]}})").empty());
    EXPECT_EQ(palletFile()["pallet"]["1"]["gripperNum"].asInt(), 5);
    EXPECT_EQ(palletFile()["pallet"]["1"]["gripper"].size(), 5u);
    // The file now says 5 and the unit still says 1, its count from the start. The next set, with
    // 2 grippers, is taken by both.
    EXPECT_EQ(query(0x4202, 1, 0x4203)["pallet"]["gripperNum"].asInt(), 1);
    EXPECT_TRUE(messagesOf(0x4201, R"({"robot":1,"craftID":1,"pallet":{"gripperNum":2,"gripper":[7,8]}})").empty());
    EXPECT_EQ(compactOf(query(0x4202, 1, 0x4203)["pallet"]), R"({"gripper":[7,8],"gripperNum":2})");

    // Workpiece sizes: the range checks, then the stored values.
    const std::string sizes = R"({"robot":1,"craftID":1,"pallet":{"workpieceWidth":100,"workpieceHeight":50,)"
                              R"("workpieceGapX":3000,"workpieceGapY":0,"workpieceLength":)";
    // The string sizes ends right after the key "workpieceLength":, so each text completes the
    // object. A length of 0 and one of 5000.5 are refused while 5000 passes below: the lower bound
    // is exclusive, the upper one inclusive. The quoted text checks the type.
    for (const char* bad : {"0", "5000.5", "-1", "\"text\""})
        EXPECT_EQ(messagesOf(0x420a, sizes + bad + "}}"), std::vector<int>{kParamError}) << bad;
    // After four refusals the length is still the default 1.0, so a refused set does not reach the
    // unit.
    EXPECT_EQ(query(0x420b, 1, 0x420c)["pallet"]["workpieceLength"].asDouble(), 1.0);
    EXPECT_TRUE(messagesOf(0x420a, sizes + "5000}}").empty());
    const Json::Value workpiece = query(0x420b, 1, 0x420c)["pallet"];
    EXPECT_EQ(workpiece["workpieceLength"].asDouble(), 5000.0);
    EXPECT_EQ(workpiece["workpieceGapX"].asDouble(), 3000.0);

    // Taught points come back in degrees as well; every set clears the point-debug switch.
    file = palletFile();
    // The switch is turned on directly in the file. The set that follows has to read the file,
    // change its own fields and write the switch back as false; a set working from an older copy
    // in memory would not show whether it cleared anything.
    file["pallet"]["1"]["usePalletPointDebug"] = true;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    EXPECT_TRUE(messagesOf(0x4207, R"({"robot":1,"craftID":1,"pallet":{"enterPos":[1,2,3,3.141592653589793,0,0,0],)"
                                   R"("shiftPos":[0,0,0,0,0,0,0],"realPos":[500,0,200,0,0,0,0]}})")
                    .empty());
    EXPECT_FALSE(palletFile()["pallet"]["1"]["usePalletPointDebug"].asBool());
    const Json::Value pos = query(0x4208, 1, 0x4209)["pallet"];
    // Only the angles are converted. Index 3 holds pi radians and comes back as 180, while index 2
    // is a length and stays 3.
    EXPECT_NEAR(pos["enterPosDeg"][3].asDouble(), 180.0, 1e-9);
    EXPECT_EQ(pos["enterPosDeg"][2].asDouble(), 3.0);
    EXPECT_EQ(pos["realPos"][0].asDouble(), 500.0);

    EXPECT_TRUE(messagesOf(0x420d, R"({"robot":1,"craftID":1,"pallet":{"workpieceApproEnable":true,)"
                                   R"("workpieceApproMode":1,"workpieceApproLenX":5,"workpieceApproLenY":0,)"
                                   R"("workpieceApproLenZ":10}})")
                    .empty());
    const Json::Value appro = query(0x420e, 1, 0x420f)["pallet"];
    // The switch was sent as the boolean true and comes back as a number, so a reader on the
    // pendant's side must not expect a boolean here.
    EXPECT_TRUE(appro["workpieceApproEnable"].isDouble());
    EXPECT_EQ(appro["workpieceApproEnable"].asDouble(), 1.0);
    EXPECT_EQ(appro["workpieceApproLenZ"].asDouble(), 10.0);

    // The lists have four entries for three floors. The surplus is cut before the range check: the
    // fourth heightRevise value, 9999, causes no message, although a value of -5000.5 within the
    // floors is refused in the range test.
    EXPECT_TRUE(messagesOf(0x4210, R"({"robot":1,"craftID":1,"pallet":{"floorSum":3,"overlapType":2,)"
                                   R"("layHeightOffset":5000.9,"fixedLayHeight":false,"columnLay":false,)"
                                   R"("floorAutoJustified":true,"poseAutorotation":false,"graphicNum":[2,3,4,9],)"
                                   R"("heightRevise":[0,5,5,9999]}})")
                    .empty());
    const Json::Value overlap = query(0x4211, 1, 0x4212)["pallet"];
    EXPECT_EQ(compactOf(overlap["graphicNum"]), "[2,3,4]");
    // The integers sent are stored as real numbers, hence the ".0" in the text.
    EXPECT_EQ(compactOf(overlap["heightRevise"]), "[0.0,5.0,5.0]");
    // The offset keeps its fraction, so it is neither rounded nor cut down to 5000.
    EXPECT_EQ(palletFile()["pallet"]["1"]["layHeightOffset"].asDouble(), 5000.9);
    EXPECT_EQ(palletFile()["pallet"]["1"]["graphicNum"].size(), 3u);

    EXPECT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":1})").empty());
    EXPECT_EQ(query(0x4222, 1, 0x4223)["usePalletType"].asInt(), 1);
    // Type 3 is dropped without a message. Only the query shows that the earlier value 1 still
    // holds.
    EXPECT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":3})").empty());
    EXPECT_EQ(query(0x4222, 1, 0x4223)["usePalletType"].asInt(), 1);
}

// Three sets with a value out of bounds must each give exactly one range message and leave the
// file alone. The file is compared once at the end, which covers all three.
TEST_F(PalletDaemon, RangeChecksAnswerWithTheirOwnMessage)
{
    start();
    const Json::Value before = palletFile();
    std::string texts;
    EXPECT_EQ(messagesOf(0x420d,
                         R"({"robot":1,"craftID":1,"pallet":{"workpieceApproEnable":true,)"
                         R"("workpieceApproMode":0,"workpieceApproLenX":-1,"workpieceApproLenY":0,)"
                         R"("workpieceApproLenZ":0}})",
                         &texts),
              std::vector<int>{kRangeMessage});
    // Either language of the message is accepted, so the test does not depend on the language the
    // controller is set to. The English text has to be searched for exactly as it is spelled here.
    EXPECT_TRUE(texts.find("接近参数") != std::string::npos || texts.find("Approch Param") != std::string::npos)
        << texts;
    // messagesOf appends, so without this the approach text of the first request would still be in
    // the string searched below.
    texts.clear();
    EXPECT_EQ(messagesOf(0x4210,
                         R"({"robot":1,"craftID":1,"pallet":{"floorSum":10000,"overlapType":0,)"
                         R"("layHeightOffset":0,"fixedLayHeight":false,"graphicNum":[1],"heightRevise":[0]}})",
                         &texts),
              std::vector<int>{kRangeMessage});
    EXPECT_TRUE(texts.find("高度补偿或高度修正") != std::string::npos ||
                texts.find("Height offset") != std::string::npos)
        << texts;
    // The second entry is the one out of bounds, and floorSum 2 makes it part of the list. With
    // floorSum 1 it would be surplus.
    EXPECT_EQ(messagesOf(0x4210, R"({"robot":1,"craftID":1,"pallet":{"floorSum":2,"layHeightOffset":0,)"
                                 R"("heightRevise":[0,-5000.5]}})"),
              std::vector<int>{kRangeMessage});
    EXPECT_EQ(palletFile(), before);
}

// Each row has one defect in an otherwise usable request. Sets and inquiries are mixed, since both
// check the robot and the pallet number.
TEST_F(PalletDaemon, BadRequestsTouchNothing)
{
    start();
    const Json::Value before = palletFile();
    struct Case {
        uint16_t code;
        const char* data;
        int message;
    };
    // Some bounds in numbers: pallet numbers run from 1 to 99, so 0 and 100 fail. 4294967296 is 2
    // to the 32nd and would become 0 if cut to 32 bits. A grid of 100 x 100 is 10000 pieces a
    // layer and refused, whereas 99 x 101, or 9999, is accepted in the grid test. "[1]" is valid
    // JSON but not an object.
    const Case cases[] = {
        {0x4204, "not json", 0x63b4},
        {0x4204, R"({"craftID":1,"pallet":{"userNum":3}})", kParamError},
        {0x4204, R"({"robot":1,"pallet":{"userNum":3}})", kParamError},
        {0x4204, R"({"robot":5,"craftID":1,"pallet":{"userNum":3}})", kParamError},
        {0x4204, R"({"robot":1,"craftID":0,"pallet":{"userNum":3}})", kParamError},
        {0x4204, R"({"robot":1,"craftID":100,"pallet":{"userNum":3}})", kParamError},
        {0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":"3"}})", kParamError},
        {0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":4294967296}})", kParamError},
        {0x4201, R"({"robot":1,"craftID":1,"pallet":{"gripperNum":2,"gripper":{"a":1}}})", kParamError},
        {0x4207, R"({"robot":1,"craftID":1,"pallet":{"enterPos":[1,2,3]}})", kParamError},
        {0x4224, R"({"robot":1,"craftID":1,"numX":100,"numY":100,"numZ":1})", kParamError},
        {0x421f, R"({"robot":1,"craftID_source":1,"craftID_target":1,"graphic_source":1,"graphic_target":10})",
         kParamError},
        {0x4202, R"({"robot":2,"craftID":1})", kParamError},
        {0x4202, R"({"robot":1,"craftID":100})", kParamError},
        {0x4202, "[1]", 0x63b4},
    };
    for (const Case& c : cases) EXPECT_EQ(messagesOf(c.code, c.data), std::vector<int>{c.message}) << c.data;
    EXPECT_EQ(palletFile(), before);
}

// Covers the simple grid and then the three requests that work on whole entries: copying a pallet,
// copying one pattern and resetting a pallet. Pallet 7 has no entry until the copy creates it, so
// the order of the steps matters.
TEST_F(PalletDaemon, SimpleGridCopyAndReset)
{
    start();
    // 99 x 101 gives 9999 pieces a layer, the most that passes. The ten layers make 99990 in all,
    // so the bound applies to numX times numY and not to the whole stack.
    EXPECT_TRUE(messagesOf(0x4224, R"({"robot":1,"craftID":1,"numX":99,"numY":101,"numZ":10,)"
                                   R"("O":[1,2,3,0,0,0,0],"X":[0,0,0,0,0,0,0],"Y":[0,0,0,0,0,0,0],)"
                                   R"("Z":[0,0,0,0,0,0,0],"enter":[0,0,0,0,0,0,0],"shift":[0,0,0,0,0,0,0]})")
                    .empty());
    const Json::Value simple = palletFile()["pallet"]["1"]["simple"];
    // The request has no "real" point, and the controller fills it with the origin O.
    EXPECT_EQ(simple["real"], simple["O"]);
    EXPECT_EQ(query(0x4225, 1, 0x4226)["numY"].asInt(), 101);
    EXPECT_TRUE(messagesOf(0x4227, R"({"robot":1,"craftID":1,"pallet":{"gripperNum":2,"gripper":[4,5]}})").empty());
    EXPECT_EQ(compactOf(query(0x4228, 1, 0x4229)["pallet"]), R"({"gripper":[4,5],"gripperNum":2})");

    EXPECT_TRUE(messagesOf(0x421d, R"({"robot":1,"craftID_source":1,"craftID_target":7})").empty());
    Json::Value file = palletFile();
    // The copy takes over the settings but not the number: craftNum becomes that of the target. A
    // plain copy of the entry would leave 1 here.
    EXPECT_EQ(file["pallet"]["7"]["craftNum"].asInt(), 7);
    EXPECT_EQ(file["pallet"]["7"]["simple"], file["pallet"]["1"]["simple"]);
    // The target's unit has been reloaded as well, not just its entry in the file.
    EXPECT_EQ(query(0x4225, 7, 0x4226)["numY"].asInt(), 101);

    // Pattern 3 is changed in the file behind the controller's back. The pattern copy below must
    // therefore take its source from the file, because no set has told the unit of this change.
    file["pallet"]["1"]["graphic"][2]["graphicType"] = 2;
    file["pallet"]["1"]["graphic"][2]["gearType"]["rotationAngleWhole"] = 90;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    EXPECT_TRUE(messagesOf(0x421f, R"({"robot":1,"craftID_source":1,"craftID_target":7,"graphic_source":3,)"
                                   R"("graphic_target":9})")
                    .empty());
    // Target pattern 9 is index 8 and source pattern 3 is index 2. The source is compared from the
    // copy written above.
    EXPECT_EQ(palletFile()["pallet"]["7"]["graphic"][8], file["pallet"]["1"]["graphic"][2]);

    EXPECT_TRUE(messagesOf(0x421e, R"({"robot":1,"craftID":7})").empty());
    // numY goes from 101 back to the default 1, first in the file and then in the unit.
    EXPECT_EQ(palletFile()["pallet"]["7"]["simple"]["numY"].asInt(), 1);
    EXPECT_EQ(query(0x4225, 7, 0x4226)["numY"].asInt(), 1);
}

// A chunk of a custom pattern upload for pattern 2 of pallet 1.
std::string customChunk(int sum, int start, int count, double t = 0)
{
    Json::Value req;
    req["robot"] = 1;
    req["craftID"] = 1;
    // Pattern 2 is stored as graphic[1], which is where the chunk test looks for the result.
    req["graphic"] = 2;
    Json::Value& p = req["pallet"];
    p["graphicType"] = 3;
    p["transLenX"] = 0.0;
    p["transLenY"] = 0.0;
    Json::Value& c = p["custom"];
    // sum is the size of the whole pattern, start the 1-based number of this chunk's first piece
    // and count the pieces it carries. customChunk(25, 11, 10) thus brings pieces 11 to 20 of 25.
    c["sum"] = sum;
    c["start"] = start;
    c["count"] = count;
    c["eachVec"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value piece;
        // Piece n gets X = 10 * n, so its position tells its number: piece 25 has X 250. An upload
        // put together in the wrong order or with a gap would show.
        piece["X"] = 10.0 * (start + i);
        piece["Y"] = 1.5;
        piece["t"] = t;
        piece["dir"] = 1;
        piece["h"] = 0.0;
        c["eachVec"].append(piece);
    }
    return compactOf(req);
}

// Every set command on a file of another version answers that version and a refusal, never
// the range message of a value that is fine, and leaves the file byte for byte.
TEST_F(PalletDaemon, FileOfAnotherVersionIsNeverWrittenBack)
{
    start();
    Json::Value file = palletFile();
    file["version"] = "1.0.6";
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    // The raw bytes are kept and not the parsed JSON. Writing back equal values with other spacing
    // would count as a change too.
    const std::string bytes = testsupport::readFile(path(kPalletFile));
    const struct {
        const char* what;
        uint16_t code;
        std::string data;
    } cases[] = {
        {"pallet settings", 0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":3}})"},
        {"ranks pattern", 0x4213,
         R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":0,"transLenX":0.0,"transLenY":0.0,)"
         R"("ranks":{"numX":2,"numY":3,"rotationAngleWhole":0,"rotationAngleSingle":0}}})"},
        {"custom pattern in one chunk", 0x4213, customChunk(2, 1, 2)},
    };
    // The request's own messages end with its refusal; the query after it reads the file too
    // and so also tells its version.
    const auto isMessage = [](const Frame& f) { return f.command >= 0x2b03 && f.command <= 0x2b05; };
    // messagesOf is not used for the request itself. This loop waits for the refusal and so can
    // tell what was reported up to it from what comes later.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(c.code, c.data));
        std::vector<int> codes;
        const bool refused = daemontest::waitFor(
            [&] {
                pendant.keepAlive();
                // Each poll scans again from the mark, so the list has to start empty or codes
                // would pile up from round to round.
                codes.clear();
                const std::vector<Frame> all = pendant.frames();
                for (size_t i = mark; i < all.size(); ++i)
                    if (isMessage(all[i])) {
                        codes.push_back(parse(all[i].data)["code"].asInt());
                        // Stopping at the refusal leaves codes with the messages up to and
                        // including it. The search for 0x4003 below therefore also requires that
                        // the version was reported before the refusal.
                        if (codes.back() == kParamError) return true;
                    }
                return false;
            },
            daemontest::kWaitMs);
        EXPECT_TRUE(refused);
        EXPECT_NE(std::find(codes.begin(), codes.end(), 0x4003), codes.end());
        EXPECT_EQ(std::find(codes.begin(), codes.end(), kRangeMessage), codes.end());
        // A further request is sent to catch a range message that comes after the refusal.
        const std::vector<int> after = messagesOf(0x5052, "");
        EXPECT_EQ(std::find(after.begin(), after.end(), kRangeMessage), after.end());
        EXPECT_EQ(testsupport::readFile(path(kPalletFile)), bytes);
    }
}

// Takes pattern 2 through upload and paged inquiry, then pattern 1 through refusals and a change
// of kind, and last pattern 3 through conversion. Each part uses the file left by the one before.
TEST_F(PalletDaemon, LayerPatternsAreSetReadAndConvertedInChunks)
{
    start();
    // 25 pieces in three chunks: the file changes with the last one only.
    const Json::Value before = palletFile();
    // The chunks bring pieces 1 to 10, 11 to 20 and 21 to 25. The first two are accepted without a
    // message and the file still equals its state before the upload.
    EXPECT_TRUE(messagesOf(0x4213, customChunk(25, 1, 10)).empty());
    EXPECT_TRUE(messagesOf(0x4213, customChunk(25, 11, 10)).empty());
    EXPECT_EQ(palletFile(), before);
    EXPECT_TRUE(messagesOf(0x4213, customChunk(25, 21, 5)).empty());
    const Json::Value custom = palletFile()["pallet"]["1"]["graphic"][1]["custom"];
    EXPECT_EQ(custom["sum"].asInt(), 25);
    ASSERT_EQ(custom["eachVec"].size(), 25u);
    EXPECT_EQ(custom["eachVec"][24]["X"].asDouble(), 250.0);

    // The inquiry pages by ten: 23 pieces give starts 1, 11 and 21.
    EXPECT_TRUE(messagesOf(0x4213, customChunk(23, 1, 23)).empty());
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x4214, R"({"robot":1,"craftID":1,"graphic":2})"));
    // All pages come as 0x4215 frames, so waiting for the first of them would be too early. The
    // page that starts at 21 is the last one.
    ASSERT_TRUE(pendant.waitFrame(
        0x4215, mark, [](const Json::Value& v) { return v["pallet"]["custom"]["start"].asInt() == 21; },
        daemontest::kWaitMs));
    std::vector<int> starts, counts;
    // framesOf takes every 0x4215 since the connection. That is correct here only while no earlier
    // step of the test asks for a pattern.
    for (const Frame& f : pendant.framesOf(0x4215)) {
        const Json::Value v = parse(f.data);
        starts.push_back(v["pallet"]["custom"]["start"].asInt());
        counts.push_back(v["pallet"]["custom"]["count"].asInt());
    }
    EXPECT_EQ(starts, (std::vector<int>{1, 11, 21}));
    EXPECT_EQ(counts, (std::vector<int>{10, 10, 3}));

    // Refusals: each leaves the file as it was and names the plane settings.
    const Json::Value now = palletFile();
    std::string texts;
    // 100 x 100 gives 10000 pieces, one more than the 9999 a layer may hold.
    const std::string ranks = R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":0,"transLenX":0,)"
                              R"("transLenY":0,"ranks":{"numX":100,"numY":100,"rotationAngleWhole":0,)"
                              R"("rotationAngleSingle":0}}})";
    EXPECT_EQ(messagesOf(0x4213, ranks, &texts), std::vector<int>{kRangeMessage});
    EXPECT_TRUE(texts.find("码垛平面参数") != std::string::npos ||
                texts.find("Pallet plane param") != std::string::npos);
    // One defect each: an angle of 180.5, a start of 0, a sum of 10000, a chunk from 9999 with
    // five pieces that would end at 10003, pattern 10, an unknown graphicType 5, and a shift of
    // -5000.1. The accepted ring below has a shift of exactly 5000.
    for (const std::string& bad :
         {customChunk(5, 1, 5, 180.5), customChunk(5, 0, 5), customChunk(10000, 1, 1), customChunk(5, 9999, 5),
          std::string(R"({"robot":1,"craftID":1,"graphic":10,"pallet":{"graphicType":2,"transLenX":0,"transLenY":0}})"),
          std::string(R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":5,"transLenX":0,"transLenY":0}})"),
          std::string(R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":2,"transLenX":-5000.1,)"
                      R"("transLenY":0,"gearType":{"rotationAngleWhole":90,"rotationAngleSingle":0}}})")})
        EXPECT_EQ(messagesOf(0x4213, bad), std::vector<int>{kRangeMessage}) << bad;
    EXPECT_EQ(palletFile(), now);

    // A ring pattern drops the other kinds' objects; the inquiry answers its angles.
    EXPECT_TRUE(messagesOf(0x4213, R"({"robot":1,"craftID":1,"graphic":1,"pallet":{"graphicType":2,"transLenX":5000,)"
                                   R"("transLenY":0,"gearType":{"rotationAngleWhole":90,"rotationAngleSingle":0}}})")
                    .empty());
    const Json::Value ring = palletFile()["pallet"]["1"]["graphic"][0];
    // Pattern 1 was of the ranks kind until now. Its old object has to go, or the file would
    // describe two kinds for one pattern.
    EXPECT_FALSE(ring.isMember("ranks"));
    EXPECT_EQ(ring["gearType"]["rotationAngleWhole"].asInt(), 90);
    const Json::Value asked = ask(0x4214, R"({"robot":1,"craftID":1,"graphic":1})", 0x4215);
    EXPECT_EQ(asked["pallet"]["graphicType"].asInt(), 2);
    EXPECT_EQ(asked["pallet"]["gearType"]["rotationAngleWhole"].asInt(), 90);

    // Pattern 3, the default one-piece ranks, becomes a custom pattern of one piece.
    const Json::Value converted = ask(0x4216, R"({"robot":1,"craftID":1,"graphic":3})", 0x4217);
    EXPECT_EQ(converted["pallet"]["graphicType"].asInt(), 3);
    EXPECT_EQ(converted["pallet"]["custom"]["sum"].asInt(), 1);
    // The answer goes out before the file is written.
    EXPECT_TRUE(daemontest::waitFor(
        [&] { return palletFile()["pallet"]["1"]["graphic"][2]["graphicType"].asInt() == 3; }, daemontest::kWaitMs));
    EXPECT_EQ(ask(0x4214, R"({"robot":1,"craftID":1,"graphic":3})", 0x4215)["pallet"]["graphicType"].asInt(), 3);
}

// Builds a chunk for 0x4232, which turns and shifts custom pieces without storing them. The layout
// differs from customChunk: angle and shift stand at the top level, and sum, start, count and the
// pieces directly under "pallet".
std::string customCalcChunk(int sum, int start, int count, int whole)
{
    Json::Value req;
    req["robot"] = 1;
    req["craftID"] = 1;
    req["graphic"] = 4;
    req["rotationAngleWhole"] = whole;
    req["transLenX"] = 0.0;
    req["transLenY"] = 0.0;
    Json::Value& p = req["pallet"];
    p["sum"] = sum;
    p["start"] = start;
    p["count"] = count;
    p["eachVec"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        Json::Value piece;
        // Piece n gets X = 100 * (n - 1), so a row of three lies at 0, 100 and 200.
        piece["X"] = 100.0 * (start + i - 1);
        piece["Y"] = 0.0;
        piece["t"] = 0;
        p["eachVec"].append(piece);
    }
    return compactOf(req);
}

TEST_F(PalletDaemon, EveryCodeRefusesANonJsonPayloadAndChunksOutOfRange)
{
    start();
    const Json::Value before = palletFile();
    // Sets, inquiries and calculations alike. A new pallet code belongs in this list, since the
    // loop tests only what is named here.
    const uint16_t codes[] = {0x4201, 0x4202, 0x4204, 0x4205, 0x4207, 0x4208, 0x420a, 0x420b, 0x420d,
                              0x420e, 0x4210, 0x4211, 0x4213, 0x4214, 0x4216, 0x4218, 0x421a, 0x421b,
                              0x421d, 0x421e, 0x421f, 0x4221, 0x4222, 0x4224, 0x4225, 0x4227, 0x4228,
                              0x422c, 0x4232, 0x4242, 0x4244, 0x4245, 0x4247, 0x4248, 0x424a, 0x424d};
    for (uint16_t code : codes) {
        const size_t mark = pendant.count();
        // The payload breaks off after a comma, so it cannot be parsed. Exactly one message is
        // expected, even where the code under test is also the one messagesOf uses for its closing
        // query.
        EXPECT_EQ(messagesOf(code, "{\"robot\":1,"), std::vector<int>{0x63b4}) << std::hex << code;
        // The refusal names the code.
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command == 0x2b03 || all[i].command == 0x2b04 || all[i].command == 0x2b05) {
                EXPECT_EQ(parse(all[i].data)["param"][0].asInt(), code) << std::hex << code;
            }
    }

    // Chunk positions outside 1..9999 or past its end, negative or huge counts, text for a number.
    struct Chunk {
        // Json::Value lets one table hold integers, numbers too large for an int and text.
        Json::Value start, count;
    };
    // A chunk ends at start + count - 1. {9999, 2} would end at 10000 and fails although both
    // numbers are fine by themselves; 1e12 fits no 32-bit integer.
    const Chunk chunks[] = {{0, 1},  {-1, 1},   {1e12, 1},  {"1", 1},  {10000, 1},
                            {1, -1}, {1, 1e12}, {1, 10000}, {9999, 2}, {1, "1"}};
    for (const Chunk& c : chunks) {
        const std::string what = compactOf(c.start) + " " + compactOf(c.count);
        // A valid chunk is built first and only its position replaced, so nothing but the position
        // can be the reason for the refusal. The same pair goes to both upload codes, which refuse
        // it with different messages.
        Json::Value plane = parse(customChunk(25, 1, 1));
        plane["pallet"]["custom"]["start"] = c.start;
        plane["pallet"]["custom"]["count"] = c.count;
        EXPECT_EQ(messagesOf(0x4213, compactOf(plane)), std::vector<int>{kRangeMessage}) << what;
        Json::Value calc = parse(customCalcChunk(25, 1, 1, 0));
        calc["pallet"]["start"] = c.start;
        calc["pallet"]["count"] = c.count;
        EXPECT_EQ(messagesOf(0x4232, compactOf(calc)), std::vector<int>{kParamError}) << what;
    }
    // No calculation was answered in the whole session, so a refused chunk was not taken as a
    // complete upload.
    EXPECT_TRUE(pendant.framesOf(0x4233).empty());
    EXPECT_EQ(palletFile(), before);
}

TEST_F(PalletDaemon, CustomPiecesAreTurnedAndAnsweredOnceTheLastChunkIsIn)
{
    start();
    const Json::Value before = palletFile();
    // The first chunk holds two pieces of three and is sent without waiting for a reply. Only the
    // chunk with piece 3 completes the set, which is why the single 0x4233 frame is checked below.
    ASSERT_TRUE(pendant.send(0x4232, customCalcChunk(3, 1, 2, 0)));
    const Json::Value plain = ask(0x4232, customCalcChunk(3, 3, 1, 0), 0x4233);
    EXPECT_EQ(pendant.framesOf(0x4233).size(), 1u);
    ASSERT_EQ(plain["pallet"]["sum"].asInt(), 3);
    ASSERT_EQ(plain["pallet"]["eachVec"].size(), 3u);
    const Json::Value& a = plain["pallet"]["eachVec"];
    // Distances between neighbours are compared, not positions, so the test makes no claim about
    // where the controller puts the origin.
    EXPECT_NEAR(a[1]["X"].asDouble() - a[0]["X"].asDouble(), 100.0, 1e-6);
    EXPECT_NEAR(a[2]["X"].asDouble() - a[1]["X"].asDouble(), 100.0, 1e-6);
    EXPECT_NEAR(a[1]["Y"].asDouble() - a[0]["Y"].asDouble(), 0.0, 1e-6);

    // The same pieces turned half a round: the row runs the other way, the file stays as it was.
    ASSERT_TRUE(pendant.send(0x4232, customCalcChunk(3, 1, 2, 180)));
    const Json::Value turned = ask(0x4232, customCalcChunk(3, 3, 1, 180), 0x4233);
    ASSERT_EQ(turned["pallet"]["eachVec"].size(), 3u);
    const Json::Value& b = turned["pallet"]["eachVec"];
    EXPECT_NEAR(b[1]["X"].asDouble() - b[0]["X"].asDouble(), -100.0, 1e-6);
    EXPECT_NEAR(b[2]["X"].asDouble() - b[1]["X"].asDouble(), -100.0, 1e-6);
    // 180 and -180 are the same direction, and either sign is accepted.
    EXPECT_NEAR(std::fabs(b[0]["t"].asDouble()), 180.0, 1e-6);
    EXPECT_EQ(palletFile(), before);

    // A chunk outside the piece table is refused.
    EXPECT_EQ(messagesOf(0x4232, customCalcChunk(9999, 9999, 2, 0)), std::vector<int>{kParamError});
}

// Jobs on the six-axis robot of the simulated bus.
std::string palletJob(const std::string& name, const std::string& body)
{
    // Each job starts with the same joint move to P001, so HOME, whose body is empty, ends where
    // every other job begins its pallet moves. A body has to end with a line feed, because END
    // follows it directly.
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n" +
           body + "END\n";
}

int occurrencesOf(const std::vector<int>& codes, int code)
{
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// Places one piece: switch the pallet on, go to the entry point, go to the placing point, switch
// it off. Two copies in a row place two pieces. The variables are global ones, so the tests can
// still read them once the job has ended.
const char* const kPlacePiece =
    "PALON ID = 1 TYPE = 0 GI001 GI002 GI003 MULTI = 0\n"
    "PALENTER ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50 OFF OFF 0\n"
    "PALREAL ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50  0\n"
    "PALOFF ID = 1 GB001\n";

// Fixture for jobs that run pallet instructions. A test writes its job files, calls
// launchAtHomeWithPallet and then runs jobs; results are read from the robot's pose, the global
// variables, the operator messages and the log.
class PalletJobDaemon : public daemontest::RobotdEndToEnd {
protected:
    Json::Value basePose() { return pendant.ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03)["pos"]; }
    // The tests pass kind 2 for the GI variables and 1 for the GB ones. The kind has to match the
    // name's type.
    double globalVar(const char* name, int kind)
    {
        return pendant
            .ask(0x560b, std::string(R"({"varName":")") + name + R"(","varType":)" + std::to_string(kind) + "}",
                 0x560c)["varValue"]
            .asDouble();
    }
    // The operator message codes from mark on.
    std::vector<int> codesSince(size_t mark)
    {
        // Unlike messagesOf this sends nothing and waits for nothing. It is a snapshot, so it is
        // used after a job has ended or inside a waitFor loop.
        std::vector<int> codes;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command >= 0x2b03 && all[i].command <= 0x2b05)
                codes.push_back(parse(all[i].data)["code"].asInt());
        return codes;
    }
    bool hasCode(size_t mark, int code)
    {
        const std::vector<int> codes = codesSince(mark);
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
    // Starts the job and waits until the code is reported and the job has ended; mark is
    // where the job's frames begin.
    bool jobReports(const char* job, int code, size_t* markOut = nullptr)
    {
        // Brings the robot into run mode first, then takes a second mark, so that messages from
        // the switching do not count as the job's.
        size_t mark = pendant.count();
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        const std::string ended = "cycle_running  FullEnd";
        // The log grows from the launch on and holds the ends of earlier jobs. Only a count above
        // this one means that the job started below has ended.
        const int endsBefore = daemontest::occurrences(logSinceLaunch(), ended);
        mark = pendant.count();
        if (markOut) *markOut = mark;
        if (!pendant.send(0x2501, std::string(R"({"robot":1,"jobname":")") + job +
                                      R"(","suffixname":".JBR","line":1,"index":1})"))
            return false;
        if (!daemontest::waitFor([&] { return hasCode(mark, code); }, 60000)) return false;
        if (!daemontest::waitFor([&] { return daemontest::occurrences(logSinceLaunch(), ended) > endsBefore; }, 60000))
            return false;
        // A job that ran reports its stop after its end.
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        // A job refused early may not report that it is running at all, and after 100 ms without
        // such a frame nothing more is awaited. Otherwise the stop has to come too, so that a
        // caller can start its next job on a robot at rest.
        if (!pendant.waitFrame(0x3d03, mark, running, 100)) return true;
        return pendant.waitFrame(0x3d03, mark, stopped, 60000);
    }
    // The pallet's settings from the pendant: full palletizing, two pieces of W 100 side by
    // side, its points taught around where the job's first move ends.
    void setUpPallet(const Json::Value& at)
    {
        // Only Z is raised: the entry point lies 60 above the placing point and the shift point 30
        // above it. The seventh value is 0, because points have seven values and a shorter list is
        // refused.
        auto pose = [&](double dz) {
            Json::Value p(Json::arrayValue);
            for (Json::ArrayIndex i = 0; i < 6; ++i) p.append(at[i].asDouble() + (i == 2 ? dz : 0.0));
            p.append(0);
            return compactOf(p);
        };
        const std::string common = R"({"robot":1,"craftID":1,)";
        const std::string sets[] = {
            common + R"("pallet":{"gripperNum":2,"gripper":[1,1]}})",
            common + R"("pallet":{"userNum":1}})",
            common + R"("pallet":{"enterPos":)" + pose(60) + R"(,"shiftPos":)" + pose(30) + R"(,"realPos":)" + pose(0) +
                "}}",
            common + R"("pallet":{"workpieceLength":80,"workpieceWidth":100,"workpieceHeight":40,"workpieceGapX":0,)"
                     R"("workpieceGapY":0}})",
            common + R"("usePalletType":1})",
        };
        // Each code belongs to the text at the same index in sets. Reordering one list means
        // reordering the other.
        const uint16_t codes[] = {0x4201, 0x4204, 0x4207, 0x420a, 0x4221};
        for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(pendant.send(codes[i], sets[i]));
        // The pendant's requests are handled in turn: the answer to a query after the sets says
        // that each of them has written the file, so none writes it over the change below.
        ASSERT_EQ(pendant.ask(0x4222, R"({"robot":1,"craftID":1})", 0x4223)["usePalletType"].asInt(), 1);
        Json::Value file = palletFile();
        ASSERT_EQ(file["pallet"]["1"]["usePalletType"].asInt(), 1);
        // The layer pattern: ranks 2 x 1, unrotated. Written whole under another name and
        // renamed, as the controller writes it: no reader ever sees half a file.
        file["pallet"]["1"]["graphic"][0]["ranks"]["numX"] = 2;
        const std::string written = path(std::string(kPalletFile) + ".test");
        ASSERT_TRUE(writeJson(written, file));
        ASSERT_EQ(::rename(written.c_str(), path(kPalletFile).c_str()), 0);
        // A set reloads the whole file.
        ASSERT_TRUE(pendant.send(0x4204, common + R"("pallet":{"userNum":1}})"));
        // The query waits for the reload to be done, so a job started after this function finds
        // the pattern of two pieces.
        ASSERT_EQ(pendant.ask(0x4222, R"({"robot":1,"craftID":1})", 0x4223)["usePalletType"].asInt(), 1);
    }
    // The daemon with the pendant linked, job HOME run to its end, the pallet set up where it
    // ends; home is that pose.
    void launchAtHomeWithPallet(Json::Value& home)
    {
        launchWithPendant(pendant);
        // A failed ASSERT leaves only the helper it stands in. Without these checks the pallet
        // would be taught around a pose that was never reached.
        if (HasFatalFailure()) return;
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, "HOME", mark);
        if (HasFatalFailure()) return;
        home = basePose();
        ASSERT_GE(home.size(), 6u);
        setUpPallet(home);
    }
    Json::Value palletFile()
    {
        Json::Value v;
        readJson(path(kPalletFile), v);
        return v;
    }
    daemontest::PendantSession pendant;
};

// Fills the pallet, tries one piece more, clears it and takes a piece off. The pallet's run state
// lasts from one job to the next, so the jobs have to run in this order.
TEST_F(PalletJobDaemon, AStackingJobPlacesEachPieceWhereThePatternSays)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), palletJob("HOME", "")));
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/STACK.JBR"), palletJob("STACK", std::string(kPlacePiece) + kPlacePiece)));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AGAIN.JBR"), palletJob("AGAIN", kPlacePiece)));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/CLEAR.JBR"), palletJob("CLEAR", "PALCLEAR ID = 1\n")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/UNSTACK.JBR"),
                                       palletJob("UNSTACK",
                                                 "PALON ID = 1 TYPE = 1 GI001 GI002 GI003 MULTI = 0\n"
                                                 "PALENTER ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50 "
                                                 "OFF OFF 0\n"
                                                 "PALREAL ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50  0\n"
                                                 "PALOFF ID = 1 GB001\n")));
    Json::Value home;
    launchAtHomeWithPallet(home);
    if (HasFatalFailure()) return;

    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "STACK", mark);
    if (HasFatalFailure()) return;
    const std::string log = logSinceLaunch();
    EXPECT_TRUE(codesSince(mark).empty()) << log;
    // The second piece lies one piece width along X of the pallet's (here the base) frame.
    const Json::Value end = basePose();
    ASSERT_GE(end.size(), 6u);
    // The pallet has ranks 2 x 1, a width of 100 and no gap, so piece 2 is expected at home X +
    // 100 with Y and Z unchanged. PALOFF does not move the robot, which therefore still stands at
    // the last placing point.
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_NEAR(end[i].asDouble(), home[i].asDouble() + (i == 0 ? 100.0 : 0.0), 0.2) << i << "\n" << log;
    // Two pieces in one layer give 2, 1 and 2, and GB001 turns to 1 because the pallet is full.
    EXPECT_EQ(globalVar("GI001", 2), 2);
    EXPECT_EQ(globalVar("GI002", 2), 1);
    EXPECT_EQ(globalVar("GI003", 2), 2);
    EXPECT_EQ(globalVar("GB001", 1), 1);
    EXPECT_NE(log.find("PAL_MOVJ"), std::string::npos);

    // Both places are taken, so a third piece is refused when the job tries to switch the pallet
    // on again.
    EXPECT_TRUE(jobReports("AGAIN", 0x6313)) << logSinceLaunch();
    mark = pendant.count();
    runJobToItsEnd(pendant, "CLEAR", mark);
    if (HasFatalFailure()) return;
    EXPECT_EQ(globalVar("GI001", 2), -1) << logSinceLaunch();
    EXPECT_EQ(globalVar("GI002", 2), -1);
    EXPECT_EQ(globalVar("GI003", 2), -1);
    EXPECT_EQ(globalVar("GB001", 1), 0);

    // Unstacking from -1: the first piece taken is the top one, the second of the row.
    mark = pendant.count();
    runJobToItsEnd(pendant, "UNSTACK", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(codesSince(mark).empty()) << logSinceLaunch();
    const Json::Value top = basePose();
    ASSERT_GE(top.size(), 3u);
    for (Json::ArrayIndex i = 0; i < 3; ++i)
        EXPECT_NEAR(top[i].asDouble(), home[i].asDouble() + (i == 0 ? 100.0 : 0.0), 0.2) << i;
    // One of the two pieces is left, so the count is 1 and GB001 is 0.
    EXPECT_EQ(globalVar("GI001", 2), 1);
    EXPECT_EQ(globalVar("GB001", 1), 0);
    pendant.disconnect();
}

// Each job misuses one instruction and has to end with the code of that mistake. All of them run
// in one session on the same pallet.
TEST_F(PalletJobDaemon, MisusedPalletInstructionsEndTheJobWithTheirCodes)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string onLine = "PALON ID = 1 TYPE = 0 GI001 GI002 GI003 MULTI = 0\n";
    const std::string real = "PALREAL ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50  0\n";
    struct Case {
        const char* job;
        std::string body;
        int code;
    };
    // TWICE jumps back to PALON before its PALOFF is reached, and NOOFF has none. NOTON runs right
    // after TWICE and expects the pallet to be off, so the end of a job must switch it off. GRIP
    // asks for gripper 3 of two. NOMOVC follows an arc's entry with a line, which leaves the arc
    // without its end.
    const Case cases[] = {
        {"TWICE", "LABEL *L1\n" + onLine + "JUMP *L1\nPALOFF ID = 1 GB001\n", 0x6312},
        {"NOTON", real, 0x6311},
        {"UNSET", "PALON ID = 2 TYPE = 0 GI001 GI002 GI003 MULTI = 0\nPALOFF ID = 2 GB001\n", 0x6315},
        {"GRIP", "PALGRIPPER ID = 1 GRIPPERS = 3\n", 0x6316},
        {"NOOFF", onLine + real, 0x6333},
        {"NOMOVC",
         onLine + "PALENTER ID = 1 MovC V = 100 mm/s PL = 0 ACC = 50 DEC = 50 OFF OFF 0\n" +
             "MOVL P001 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\nPALOFF ID = 1 GB001\n",
         0x6335},
    };
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), palletJob("HOME", "")));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/LOCAL.JBR"),
        palletJob("LOCAL",
                  "PALCLEAR ID = 1\nPALON ID = 1 TYPE = 0 I001 I002 I003 MULTI = 0\n"
                  "PALREAL ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50  0\nPALOFF ID = 1 I004\n")));
    for (const Case& c : cases)
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + c.job + ".JBR"), palletJob(c.job, c.body)));
    Json::Value home;
    launchAtHomeWithPallet(home);
    if (HasFatalFailure()) return;
    // Pallet 2 keeps "usePalletType" 2; pallet 1 has two grippers.
    for (const Case& c : cases) {
        const Json::Value before = basePose();
        size_t from = 0;
        EXPECT_TRUE(jobReports(c.job, c.code, &from)) << c.job << "\n" << logSinceLaunch();
        if (c.code == 0x6311) {
            // No motion was planned for the refused move.
            const Json::Value after = basePose();
            // The job's own first move leads to P001, where the robot already stands, so any
            // difference in the pose would come from the refused PALREAL.
            for (Json::ArrayIndex i = 0; i < 3; ++i) EXPECT_NEAR(after[i].asDouble(), before[i].asDouble(), 0.2);
        }
        if (c.code == 0x6335) {
            // The line shown is the PALENTER's (MOVJ is the first entry, PALON the second).
            EXPECT_TRUE(pendant.waitFrame(
                0x3501, from, [](const Json::Value& v) { return v["num"].asInt() == 3; }, daemontest::kWaitMs));
        }
    }

    // A pallet bound to a job's local variables is reset after that job has ended: the run
    // state starts over and nothing is written into the ended run's variables.
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "LOCAL", mark);
    if (HasFatalFailure()) return;
    // LOCAL clears the pallet first, so the count is 1 whatever the jobs before it left behind.
    EXPECT_EQ(pendant.ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c)["pallet"]["curPalletedWpSum"].asInt(), 1);
    mark = pendant.count();
    // Pallet numbers 0 and 100 lie just outside 1 to 99. Each has to give one refusal, and the
    // valid reset after them none.
    for (const char* bad : {R"({"robot":1,"craftID":0})", R"({"robot":1,"craftID":100})"}) {
        ASSERT_TRUE(pendant.send(0x422c, bad));
    }
    ASSERT_TRUE(pendant.send(0x422c, R"({"robot":1,"craftID":1})"));
    const Json::Value status = pendant.ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c);
    EXPECT_EQ(status["pallet"]["curPalletedWpSum"].asInt(), -1);
    // Operator messages travel behind the replies: the two refusals are waited for.
    EXPECT_TRUE(daemontest::waitFor([&] { return occurrencesOf(codesSince(mark), 0x63b4) >= 2; }, daemontest::kWaitMs));
    EXPECT_EQ(occurrencesOf(codesSince(mark), 0x63b4), 2);
    pendant.disconnect();
}

// Corrects piece 2 of the layer, saves the correction, runs a job on it and then moves to a piece
// directly. The last part teaches an entry point that cannot be reached.
TEST_F(PalletJobDaemon, PointDebuggingCorrectsSavesAndMovesToThePieces)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), palletJob("HOME", "")));
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/STACK.JBR"), palletJob("STACK", std::string(kPlacePiece) + kPlacePiece)));
    Json::Value home;
    launchAtHomeWithPallet(home);
    if (HasFatalFailure()) return;

    // The layer's two pieces, reachable.
    const Json::Value layer = pendant.ask(0x4242, R"({"robot":1,"craft":1,"clear":true,"layer":1})", 0x4243);
    EXPECT_EQ(layer["sumLayer"].asInt(), 1);
    EXPECT_EQ(layer["pallet"]["sum"].asInt(), 2);
    EXPECT_EQ(layer["pallet"]["eachVec"][1]["X"].asDouble(), 100.0);
    EXPECT_EQ(layer["pallet"]["eachVec"][1]["over"].asInt(), 0);
    EXPECT_EQ(layer["overLimit"]["over"].asInt(), 0);

    // Corrections: angles fold into [-180, 180].
    struct Case {
        double angle, folded;
    };
    // 540 - 360 = 180 and -190 + 360 = 170. The upper end stays 180 and does not turn into -180.
    for (const Case& c : {Case{540, 180}, Case{-190, 170}}) {
        ASSERT_TRUE(pendant.send(0x4247, R"({"robot":1,"craft":1,"layer":1,"num":2,"mode":0,"X":150,"Y":0,"Z":0,)"
                                         R"("angle":)" +
                                             std::to_string(c.angle) + "}"));
        const Json::Value pos = pendant.ask(0x4248, R"({"robot":1,"craft":1,"layer":1,"num":2,"clear":false})", 0x4249);
        EXPECT_EQ(pos["X"].asDouble(), 150.0);
        EXPECT_EQ(pos["t"].asDouble(), c.folded);
    }
    // The angle goes back to 0 and X stays 150, so the job below differs from the plain pattern in
    // X alone.
    ASSERT_TRUE(pendant.send(0x4247, R"({"robot":1,"craft":1,"layer":1,"num":2,"mode":0,"X":150,"Y":0,"Z":0,)"
                                     R"("angle":0})"));
    // "clear" false keeps the corrections. With true, as in the first inquiry, the layer would be
    // worked out afresh from the pattern.
    EXPECT_EQ(
        pendant.ask(0x4242, R"({"robot":1,"craft":1,"clear":false,"layer":1})", 0x4243)["pallet"]["eachVec"][1]["X"]
            .asDouble(),
        150.0);

    // Saved: the pallet runs on the corrected points.
    ASSERT_TRUE(pendant.send(0x424a, R"({"robot":1,"craft":1})"));
    ASSERT_TRUE(
        daemontest::waitFor([&] { return palletFile()["pallet"]["1"]["usePalletPointDebug"].asBool(); }, 10000));
    // The table counts from 0 in both directions: [0][1] is layer 1, piece 2.
    EXPECT_EQ(palletFile()["pallet"]["1"]["pointDebug"][0][1]["X"].asDouble(), 150.0);
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "STACK", mark);
    if (HasFatalFailure()) return;
    const Json::Value end = basePose();
    ASSERT_GE(end.size(), 3u);
    // Without the correction the second piece would lie at home X + 100, so 150 shows that the job
    // used the saved points.
    EXPECT_NEAR(end[0].asDouble(), home[0].asDouble() + 150.0, 0.2) << logSinceLaunch();

    // The move to a piece: refused outside teach mode, made with the servo on in teach mode.
    const std::string move = R"({"robot":1,"craft":1,"layer":1,"num":1,"type":2})";
    // The job just run has left the controller in run mode, which is why this request has to be
    // refused.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x424d, move));
    EXPECT_TRUE(daemontest::waitFor([&] { return hasCode(mark, 0x63b4); }, 10000));
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 3; }, 10000));
    // A new mark is needed: the refusal expected above lies behind the old one and would make the
    // check after the move fail.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x424d, move));
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            // Piece 1 lies at home's X, the place of piece 2 at + 150. Z is compared as well,
            // because the entry and shift points lie above the same spot by 60 and 30.
            const Json::Value at = basePose();
            return at.size() >= 3 && std::fabs(at[0].asDouble() - home[0].asDouble()) < 0.2 &&
                   std::fabs(at[2].asDouble() - home[2].asDouble()) < 0.2;
        },
        30000))
        << logSinceLaunch();
    EXPECT_FALSE(hasCode(mark, 0x63b4));

    // An entry point out of reach marks every piece of its layer.
    Json::Value far = home;
    far[0] = home[0].asDouble() + 5000.0;
    // A pose may hold more than six values. It is cut to six before the 0 is added, so that the
    // point has exactly seven.
    far.resize(6);
    far.append(0);
    Json::Value reachable = home;
    reachable.resize(6);
    reachable.append(0);
    ASSERT_TRUE(pendant.send(0x4207, R"({"robot":1,"craft":1,"craftID":1,"pallet":{"enterPos":)" + compactOf(far) +
                                         R"(,"shiftPos":)" + compactOf(reachable) + R"(,"realPos":)" +
                                         compactOf(reachable) + "}}"));
    const Json::Value marked = pendant.ask(0x4242, R"({"robot":1,"craft":1,"clear":true,"layer":1})", 0x4243);
    // The placing points themselves can be reached. One unreachable entry point is enough, as each
    // piece's entry is derived from the taught one.
    EXPECT_EQ(marked["pallet"]["eachVec"][0]["over"].asInt(), 1);
    EXPECT_EQ(marked["pallet"]["eachVec"][1]["over"].asInt(), 1);
    EXPECT_EQ(marked["overLimit"]["over"].asInt(), 1);
    EXPECT_EQ(marked["overLimit"]["num"].asInt(), 1);
    pendant.disconnect();
}

// The pallet's points taught around the home pose (base frame, offsets in mm).
std::string palletPoints(const Json::Value& home, const double (&enter)[3], const double (&shift)[3],
                         const double (&real)[3])
{
    // The offsets apply to X, Y and Z only; the angles are those of home for all three points.
    auto pose = [&](const double(&d)[3]) {
        Json::Value p(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < 6; ++i) p.append(home[i].asDouble() + (i < 3 ? d[i] : 0.0));
        p.append(0);
        return compactOf(p);
    };
    return R"({"robot":1,"craft":1,"craftID":1,"pallet":{"enterPos":)" + pose(enter) + R"(,"shiftPos":)" + pose(shift) +
           R"(,"realPos":)" + pose(real) + "}}";
}

TEST_F(PalletJobDaemon, AnArcEntryOptimisedOntoTheLineToItsEndIsPlannedAsALine)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The entry lies 20 mm beside the line from the start (home) to the auxiliary point: the
    // XY optimisation moves it onto that line, so the arc through it is a straight line.
    const std::string arc =
        "PALCLEAR ID = 1\nPALON ID = 1 TYPE = 0 GI001 GI002 GI003 MULTI = 0\n"
        "PALENTER ID = 1 MovC V = 100 mm/s PL = 0 ACC = 50 DEC = 50 ";
    const std::string end = " 0\nPALSHIFT ID = 1 MovC V = 100 mm/s PL = 0 ACC = 50 DEC = 50  0\nPALOFF ID = 1 GB001\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), palletJob("HOME", "")));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/LINE.JBR"), palletJob("LINE", arc + "ON OFF" + end)));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/ARC.JBR"), palletJob("ARC", arc + "OFF OFF" + end)));
    Json::Value home;
    launchAtHomeWithPallet(home);
    if (HasFatalFailure()) return;
    size_t mark = 0;
    ASSERT_TRUE(pendant.send(0x4207, palletPoints(home, {50, 20, 0}, {100, 0, 0}, {100, 0, -30})));
    // setUpPallet has already stored an entry point with home's Y. Waiting for home Y + 20 makes
    // sure that the new points are in the file before a job uses them.
    ASSERT_TRUE(daemontest::waitFor(
        [&] {
            return std::fabs(palletFile()["pallet"]["1"]["enterPos"][1].asDouble() - (home[1].asDouble() + 20)) < 1e-6;
        },
        10000));

    // The shorter text is the beginning of the longer one, so counting it finds both kinds of
    // plan. The plans made as arcs are the difference of the two counts.
    const std::string asLine = "开始计算指令PAL_MOVC -> PAL_MOVL";
    const std::string either = "开始计算指令PAL_MOVC";
    struct Case {
        const char* job;
        int lines, arcs;  // plans of each kind after the job
    };
    // The log is counted from the launch on, so the expected numbers add up over the jobs. After
    // ARC the line planned by LINE is still there: 2 entries in all, 1 as a line, hence 1 arc.
    for (const Case& c : {Case{"LINE", 1, 0}, Case{"ARC", 1, 1}}) {
        mark = pendant.count();
        runJobToItsEnd(pendant, c.job, mark);
        if (HasFatalFailure()) return;
        const std::string log = logSinceLaunch();
        EXPECT_TRUE(codesSince(mark).empty()) << c.job << "\n" << log;
        EXPECT_EQ(daemontest::occurrences(log, asLine), c.lines) << c.job << "\n" << log;
        EXPECT_EQ(daemontest::occurrences(log, either) - daemontest::occurrences(log, asLine), c.arcs) << c.job << "\n"
                                                                                                       << log;
        // Either way the move ends at the auxiliary point, which the arc's end consumed.
        const Json::Value at = basePose();
        ASSERT_GE(at.size(), 3u);
        for (Json::ArrayIndex i = 0; i < 3; ++i)
            EXPECT_NEAR(at[i].asDouble(), home[i].asDouble() + (i == 0 ? 100.0 : 0.0), 0.2) << c.job << " " << i;
        EXPECT_EQ(globalVar("GI001", 2), 1) << c.job;
        mark = pendant.count();
        runJobToItsEnd(pendant, "HOME", mark);
        if (HasFatalFailure()) return;
    }
    pendant.disconnect();
}

// The pallet moves use the pallet's own frame and tools, and the robot's selection must be the
// same before and after. This is checked once after a job that ends normally and once after a job
// stopped halfway.
TEST_F(PalletJobDaemon, TheRobotsOwnFrameAndToolAreBackAfterEveryPalletMove)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    const std::string on = "PALCLEAR ID = 1\nPALON ID = 1 TYPE = 0 GI001 GI002 GI003 MULTI = 0\n";
    // Every kind of pallet move, the arc planned as a line among them.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/HOME.JBR"), palletJob("HOME", "")));
    ASSERT_TRUE(testsupport::writeFile(
        path("job/R1/EVERY.JBR"),
        palletJob("EVERY", on + "PALGRIPPER ID = 1 GRIPPERS = 2\n"
                                "PALENTER ID = 1 MovC V = 100 mm/s PL = 0 ACC = 50 DEC = 50 ON OFF 0\n"
                                "PALSHIFT ID = 1 MovC V = 100 mm/s PL = 0 ACC = 50 DEC = 50  0\n"
                                "PALREAL ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50  0\n"
                                "PALSHIFT ID = 1 MovL V = 100 mm/s PL = 0 ACC = 50 DEC = 50  0\n"
                                "PALENTER ID = 1 MovJ VJ = 30 % PL = 0 ACC = 50 DEC = 50 OFF OFF 0\n"
                                "PALOFF ID = 1 GB001\n")));
    // Slow moves, more than the ring holds: the job waits inside a pallet move when it is stopped.
    std::string slow = on;
    // Eight rounds of two moves make 16 joint moves, the number that the check after the stop
    // compares with.
    for (int i = 0; i < 8; ++i)
        slow +=
            "PALENTER ID = 1 MovJ VJ = 5 % PL = 0 ACC = 50 DEC = 50 OFF OFF 0\n"
            "PALSHIFT ID = 1 MovJ VJ = 5 % PL = 0 ACC = 50 DEC = 50  0\n";
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/SLOW.JBR"), palletJob("SLOW", slow + "PALOFF ID = 1 GB001\n")));
    Json::Value home;
    launchAtHomeWithPallet(home);
    if (HasFatalFailure()) return;
    // The pallet's frame and grippers' tools differ from the robot's own.
    ASSERT_TRUE(pendant.send(0x4204, R"({"robot":1,"craftID":1,"pallet":{"userNum":2}})"));
    ASSERT_TRUE(pendant.send(0x4201, R"({"robot":1,"craftID":1,"pallet":{"gripperNum":2,"gripper":[3,4]}})"));
    ASSERT_TRUE(pendant.send(0x4207, palletPoints(home, {50, 20, 0}, {100, 0, 0}, {100, 0, -30})));
    ASSERT_EQ(pendant.ask(0x4205, R"({"robot":1,"craftID":1})", 0x4206)["pallet"]["userNum"].asInt(), 2);
    // The robot gets frame 6 and tool 5, the pallet has frame 2 and tools 3 and 4. No number
    // occurs twice, so a selection left over from the pallet cannot pass for the robot's own.
    ASSERT_EQ(pendant.ask(0x3c0a, R"({"robot":1,"userNum":6})", 0x3c0c)["curUserNum"].asInt(), 6);
    ASSERT_EQ(pendant.ask(0x380a, R"({"robot":1,"curToolNum":5})", 0x380c)["curToolNum"].asInt(), 5);
    const auto expectOwnFrames = [&](const char* when) {
        EXPECT_EQ(pendant.ask(0x3c0b, R"({"robot":1})", 0x3c0c)["curUserNum"].asInt(), 6) << when << "\n"
                                                                                          << logSinceLaunch();
        EXPECT_EQ(pendant.ask(0x380b, R"({"robot":1})", 0x380c)["curToolNum"].asInt(), 5) << when;
    };

    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "EVERY", mark);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(codesSince(mark).empty()) << logSinceLaunch();
    EXPECT_EQ(daemontest::occurrences(logSinceLaunch(), "PAL_MOVC -> PAL_MOVL"), 1) << logSinceLaunch();
    EXPECT_EQ(globalVar("GB001", 1), 0);  // one piece of two: not finished
    expectOwnFrames("after the job");

    // Stopped while a pallet move waits for room in the ring: that move returns early.
    mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    // EVERY has already logged joint moves of this kind. The count taken here lets the lines below
    // look only at those of SLOW.
    const int planned = daemontest::occurrences(logSinceLaunch(), "开始计算指令PAL_MOVJ");
    mark = pendant.count();
    // Sent by hand, since runJobToItsEnd would wait for the end that this job must not reach.
    ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"SLOW","suffixname":".JBR","line":1,"index":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(2), 10000)) << logSinceLaunch();
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return daemontest::occurrences(logSinceLaunch(), "开始计算指令PAL_MOVJ") >= planned + 6; }, 30000))
        << logSinceLaunch();
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":2})"));
    ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, daemontest::servoStatus(0), 30000)) << logSinceLaunch();
    // The job did not get to its end.
    EXPECT_LT(daemontest::occurrences(logSinceLaunch(), "开始计算指令PAL_MOVJ"), planned + 16);
    // The result is not checked here. The loop only gives the move time to put the frame back, and
    // expectOwnFrames then decides.
    daemontest::waitFor([&] { return pendant.ask(0x3c0b, R"({"robot":1})", 0x3c0c)["curUserNum"].asInt() == 6; },
                        15000);
    expectOwnFrames("after the stop");
    pendant.disconnect();
}

TEST_F(PalletDaemon, PointDebuggingOfAPalletTooLargeOrUnset)
{
    start();
    // Pallet 1 keeps "usePalletType" 2: no table.
    const Json::Value unset = ask(0x4242, R"({"robot":1,"craft":1,"clear":true,"layer":1})", 0x4243);
    EXPECT_EQ(unset["sumLayer"].asInt(), 0);
    // A correction for a whole layer has nothing to work on without a table, so it is refused and
    // not ignored.
    EXPECT_EQ(messagesOf(0x4244, R"({"robot":1,"craft":1,"layer":1,"transLenX":1,"transLenY":0,"transLenZ":0,)"
                                 R"("rotationAngle":0})"),
              std::vector<int>{kParamError});
    // 1000 pieces: the operator is told, no table.
    Json::Value file = palletFile();
    // 10 x 100 gives 1000 pieces in one layer. The pattern itself is allowed, as the status below
    // counts all of them; only the point table is not built.
    file["pallet"]["1"]["usePalletType"] = 1;
    file["pallet"]["1"]["graphic"][0]["ranks"]["numX"] = 10;
    file["pallet"]["1"]["graphic"][0]["ranks"]["numY"] = 100;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    ASSERT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":1})").empty());
    const size_t mark = pendant.count();
    const Json::Value big = ask(0x4242, R"({"robot":1,"craft":1,"clear":true,"layer":1})", 0x4243);
    EXPECT_EQ(big["sumLayer"].asInt(), 0);
    EXPECT_TRUE(pendant.waitFrame(
        0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x6331; }, daemontest::kWaitMs));
    // The current status of the pallet and the pieces of one pattern.
    const Json::Value status = ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c);
    EXPECT_EQ(status["pallet"]["totalWpNum"].asInt(), 1000);
    // No job has used the pallet yet, and -1 stands for that. It is not the same as 0 pieces.
    EXPECT_EQ(status["pallet"]["curPalletedWpSum"].asInt(), -1);
    EXPECT_TRUE(
        messagesOf(0x421a, R"({"robot":1,"craftID":1,"pallet":{"curLayerNum":1,"curLayerPalletedWpNum":7}})").empty());
    EXPECT_EQ(ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c)["pallet"]["curPalletedWpSum"].asInt(), 7);
    EXPECT_EQ(messagesOf(0x4218, R"({"robot":1,"craftID":1,"graphic":10})"), std::vector<int>{kParamError});
    // The copy of the file made above is changed further and written again, so pallet 1 keeps its
    // type 1 and its 10 x 100 ranks while pattern 2 becomes a ring. The ring's default values give
    // 4 pieces.
    file["pallet"]["1"]["graphic"][1]["graphicType"] = 2;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    ASSERT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":1})").empty());
    const Json::Value gear = ask(0x4218, R"({"robot":1,"craftID":1,"graphic":2})", 0x4219);
    EXPECT_EQ(gear["pallet"]["sum"].asInt(), 4);
    EXPECT_EQ(gear["pallet"]["eachVec"].size(), 4u);
}

// A pallet file's rows and columns pass the pendant's bounds: a count beyond them leaves the
// pattern's previous one (a layer of 1.5 billion pieces asked for 82 GB), and the controller
// goes on answering.
TEST_F(PalletDaemon, AFilesRowCountBeyondTheBoundsIsRefused)
{
    start();
    Json::Value file = palletFile();
    file["pallet"]["1"]["usePalletType"] = 1;
    file["pallet"]["1"]["graphic"][0]["ranks"]["numX"] = 3;
    // 3 x 491873485 is 1475620455 pieces, which still fits a 32-bit integer. An overflow check
    // alone would let it through.
    file["pallet"]["1"]["graphic"][0]["ranks"]["numY"] = 491873485;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    // The set reloads the units from the file.
    ASSERT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":1})").empty());
    const Json::Value status = ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c);
    // The total is 1 and not 3: with numY out of bounds, numX 3 is not taken either, and the
    // pattern stays at its previous 1 x 1.
    EXPECT_EQ(status["pallet"]["totalWpNum"].asInt(), 1);
    // Counts within the bounds are taken.
    file["pallet"]["1"]["graphic"][0]["ranks"]["numY"] = 3;
    ASSERT_TRUE(writeJson(path(kPalletFile), file));
    ASSERT_TRUE(messagesOf(0x4221, R"({"robot":1,"craftID":1,"usePalletType":1})").empty());
    // numX is still 3 in the same copy, so 3 x 3 gives 9. The refusal before has not blocked later
    // reloads.
    EXPECT_EQ(ask(0x421b, R"({"robot":1,"craftID":1})", 0x421c)["pallet"]["totalWpNum"].asInt(), 9);
}

}  // namespace
