// Positions from outside through the running controller: a target of the wrong shape or
// beyond the position bound is refused with the parameter error by every request that
// carries one, and nothing moves or is stored; a stored global position that cannot be
// reached stops the job that moves to it with a message.
#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;
using pendanttest::Frame;

// Codes looked for in the pendant's messages. The first also carries the refused request's command
// as its first parameter, which messaged() can compare.
constexpr int MSG_COMMAND_REFUSED = 0x63b4;
constexpr int MSG_CONFIG_FORMAT = 0x4002;
constexpr int MSG_TARGET_UNREACHABLE = 0x2615;

// Fixture that owns its pendant session. Each test prepares the robot and writes its job before
// launching the daemon with that session.
class PositionValuesDaemon : public RobotdEndToEnd {
protected:
    // Whether a message of the code came from `from` on (a refusal naming the request's code).
    bool messaged(size_t from, int code, int request = -1)
    {
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].command < 0x2b03 || all[i].command > 0x2b05) continue;
            const Json::Value m = parse(all[i].data);
            if (m["code"].asInt() == code && (request < 0 || m["param"][0].asInt() == request)) return true;
        }
        return false;
    }
    bool reportedRunning(size_t from)
    {
        // Goes through the recorded frames instead of asking for the current state, so even a run
        // that has already ended is found.
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].command == 0x3d03 && parse(all[i].data)["status"].asInt() == 2) return true;
        return false;
    }
    std::vector<double> joints()
    {
        const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03)["pos"];
        std::vector<double> out;
        // Takes as many values as the reply has, so callers check for at least six before
        // indexing.
        for (const Json::Value& e : v) out.push_back(e.asDouble());
        return out;
    }
    void teachServoOn()
    {
        // One mark serves both waits because they look for different commands: 0x2103 for the mode
        // and 0x2003 for the servo.
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, 10000));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(3), 10000)) << logSinceLaunch();
    }

    // Used again for later launches in the same test, and disconnected before the daemon is
    // stopped.
    PendantSession pendant;
};

const char kJob[] =
    "//DIR\n//JOB\n//NAME EDIT\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
    "P001 = 0,0,0,0,0,0,0,20,10,0,0,0,0,0\n"
    "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
    "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
    "MOVJ P001 VJ = 10 % PL = 0 ACC = 50 DEC = 50 0\nEND\n";

std::string moveJson(const std::string& pos)
{
    // The target goes in as raw JSON, so it can be a text, null, an array or an incomplete object.
    // It must still be one valid JSON value, or the whole request would be malformed.
    return R"({"type":1,"velocity":10,"vUnit":2,"acc":20,"dec":20,"pl":0,"RobotPos":)" + pos + "}";
}

// Thirteen malformed targets go through eight requests each, and six malformed points through four
// each: 128 refusals in all. Running frames, joints and job file are checked once, after the last
// of them.
TEST_F(PositionValuesDaemon, EveryRequestRefusesATargetOfTheWrongShapeAndNothingMovesOrIsStored)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/EDIT.JBR"), kJob));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    teachServoOn();
    if (HasFatalFailure()) return;
    // Moves the arm off zero first. Most bad targets consist largely of zeros, so if one were
    // carried out, joint 1 would leave 20 degrees and the final comparison would notice.
    moveAndWait(pendant, 0x3003,
                R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,20,10,0,0,0,0,0]}})");
    if (HasFatalFailure()) return;
    const std::vector<double> start = joints();
    ASSERT_GE(start.size(), 6u);
    EXPECT_NEAR(start[0], 20.0, 0.01);
    EXPECT_NEAR(start[1], 10.0, 0.01);

    // Thirteen zeros, one short of the fourteen values of a full target. With one value put in
    // front the length is right, and that value or another member is what is wrong.
    const std::string zeros = "0,0,0,0,0,0,0,0,0,0,0,0,0";
    // Most entries differ from a proper target in a single respect, such as length, type, size,
    // key or letter, so a failure points to the check concerned. The 22 values are the thirteen
    // zeros plus nine more.
    const std::vector<std::pair<const char*, std::string>> targets = {
        {"a text", R"({"key":5242881,"ctype":80,"data":["x",)" + zeros + "]}"},
        {"no members", "{}"},
        {"null values", R"({"key":5242881,"ctype":80,"data":null})"},
        {"no values", R"({"key":5242881,"ctype":80})"},
        {"13 values", R"({"key":5242881,"ctype":80,"data":[)" + zeros + "]}"},
        {"22 values", R"({"key":5242881,"ctype":80,"data":[)" + zeros + ",0,0,0,0,0,0,0,0,0]}"},
        {"a bool", R"({"key":5242881,"ctype":80,"data":[true,)" + zeros + "]}"},
        {"1e308", R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,1e308,0,0,0,0,0,0]})"},
        {"10001", R"({"key":5242881,"ctype":80,"data":[0,0,0,0,0,0,0,0,10001,0,0,0,0,0]})"},
        {"a text key", R"({"key":"P001","ctype":80,"data":[0,)" + zeros + "]}"},
        {"no letter", R"({"key":5242881,"data":[0,)" + zeros + "]}"},
        {"letter 81", R"({"key":5242881,"ctype":81,"data":[0,)" + zeros + "]}"},
        {"an array", "[0,0,0,0,0,0,0,0,0,0,0,0,0,0]"},
    };
    // Read before any bad request is sent, as the reference for the comparison at the end.
    const std::string before = testsupport::readFile(path("job/R1/EDIT.JBR"));
    // Taken after the opening move has ended, so that its running frames do not count, and kept
    // through both loops.
    size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x3114, R"({"robot":1,"suffixname":".JBR","jobName":"EDIT"})"));
    for (const auto& target : targets) {
        const std::string& pos = target.second;
        // The same target in every form that carries one: directly, inside a command, and inside
        // an array of commands. The member is spelled RobotPos in some and robotpos in others.
        const std::vector<std::pair<uint16_t, std::string>> requests = {
            {0x3003, R"({"robot":1,"RobotPos":)" + pos + "}"},
            {0x3004, R"({"robot":1,"RobotPos":)" + pos + "}"},
            {0x3001, moveJson(pos)},
            {0x3121, R"({"robot":1,"pos":1,"time":"T1","cmd":)" + moveJson(pos) + "}"},
            {0x3122, R"({"robot":1,"pos":1,"time":"T1","paraFlag":2,"cmd":)" + moveJson(pos) + "}"},
            {0x3124, R"({"robot":1,"time":"T1","robotpos":)" + pos + "}"},
            {0x3125, R"({"robot":1,"time":"T1","robotpos":)" + pos + "}"},
            {0x50b4, R"({"robot":1,"data":[)" + moveJson(pos) + "]}"},
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(std::string(target.first) + " " + r.second);
            // A new starting index for each request, so the refusal of an earlier bad target sent
            // with the same command cannot be taken for this one.
            const size_t at = pendant.count();
            ASSERT_TRUE(pendant.send(r.first, r.second));
            EXPECT_TRUE(daemontest::waitFor([&] { return messaged(at, MSG_COMMAND_REFUSED, r.first); }, 10000))
                << std::hex << r.first << logSinceLaunch();
        }
    }
    // The direct moves take their points as arrays of seven values.
    const std::vector<std::pair<const char*, std::string>> points = {
        {"a text", R"(["x",0,0,0,0,0,0])"}, {"null", "null"},
        {"6 values", "[0,0,0,0,0,0]"},      {"a bool", "[0,true,0,0,0,0,0]"},
        {"1e308", "[1e308,0,0,0,0,0,0]"},   {"10001", "[0,0,-10001,0,0,0,0]"},
    };
    const std::string good = "[0,0,0,0,0,0,0]";
    for (const auto& point : points) {
        const std::string& p = point.second;
        // Where a request carries several points, only one is bad and it is never the first:
        // posTwo of three, or the third of four. A check of the first point alone would let these
        // through.
        const std::vector<std::pair<uint16_t, std::string>> requests = {
            {0x4501, R"({"robot":1,"vel":10,"coord":0,"pos":)" + p + "}"},
            {0x4502, R"({"robot":1,"vel":10,"coord":1,"pos":)" + p + "}"},
            {0x4503, R"({"robot":1,"vel":10,"coord":1,"isFull":false,"posOne":)" + good + R"(,"posTwo":)" + p +
                         R"(,"posThree":)" + good + "}"},
            {0x4504,
             R"({"robot":1,"vel":10,"coord":0,"size":4,"pos":[)" + good + "," + good + "," + p + "," + good + "]}"},
        };
        for (const auto& r : requests) {
            SCOPED_TRACE(std::string(point.first) + " " + r.second);
            const size_t at = pendant.count();
            ASSERT_TRUE(pendant.send(r.first, r.second));
            EXPECT_TRUE(daemontest::waitFor([&] { return messaged(at, MSG_COMMAND_REFUSED, r.first); }, 10000))
                << std::hex << r.first << logSinceLaunch();
        }
    }
    // Nothing ran, nothing moved, the job file is as it was.
    EXPECT_FALSE(reportedRunning(mark)) << logSinceLaunch();
    // Joints are compared as well as status frames, so a movement that was never reported as a run
    // would still be found.
    const std::vector<double> now = joints();
    ASSERT_GE(now.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(now[i], start[i], 0.01) << i;
    EXPECT_EQ(testsupport::readFile(path("job/R1/EDIT.JBR")), before);
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    pendant.disconnect();
}

// The first half sends bad values to the running daemon and reads the position back. The second
// half puts such values straight into the file while the daemon is stopped, so the job's move has
// to deal with them.
TEST_F(PositionValuesDaemon, AGlobalPositionIsCheckedWholeAndAStoredOneOutOfReachStopsTheJob)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The job has no positions of its own. Its single move takes its target from the global
    // position G042.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/GLOBAL.JBR"),
                               "//DIR\n//JOB\n//NAME GLOBAL\n//POS\n///NPOS 0,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nMOVJ G042 VJ = 10 %\nEND\n"));
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    // Confirms that the position file exists after the launch, since the second half edits it.
    const std::string stored = testsupport::readFile(path("variant/position_R1.json"));
    ASSERT_FALSE(stored.empty());
    // Every value judged by the coordinate kind: message 0x4002, nothing stored.
    const std::vector<std::string> refused = {
        "[1e308,0,0,0,0,0,0,0,10,0,0,0,0,0]",  "[4,0,0,0,0,0,0,0,10,0,0,0,0,0]",
        "[0.5,0,0,0,0,0,0,0,10,0,0,0,0,0]",    "[0,0,0,0,0,0,0,0,10,0,0,1e6,0,0]",
        "[0,0,0,0,0,0,0,0,10,0,0,0,-10001,0]", "[0,0,0,0,0,0,0,0,10,0,0,0,0,10001]",
        "[0,0,0,10001,0,0,0,0,10,0,0,0,0,0]",  "[1,1,0,0,0,0,0,500,0,600,0,7,0,0]",
    };
    for (const std::string& pos : refused) {
        SCOPED_TRACE(pos);
        const size_t at = pendant.count();
        ASSERT_TRUE(pendant.send(0x5604, R"({"posName":"G042","pos":)" + pos + "}"));
        EXPECT_TRUE(daemontest::waitFor([&] { return messaged(at, MSG_CONFIG_FORMAT); }, 10000)) << logSinceLaunch();
        const Json::Value answer = pendant.ask(0x5605, R"({"robot":1,"posName":"G042"})", 0x5606);
        // Index 0 and index 8 together expose every candidate: seven of them have 10 at index 8,
        // and the last one, with 0 there, has 1 at index 0.
        EXPECT_EQ(answer["posValue"][0].asDouble(), 0.0);
        EXPECT_EQ(answer["posValue"][8].asDouble(), 0.0);
    }
    pendant.disconnect();
    // The daemon is stopped before the file is edited, and the new value is then present when the
    // next launch begins.
    stopDaemon();

    // A point stored before the check (or written into the file by hand) cannot be reached:
    // the move stops the job with the message, and the arm stays.
    for (const char* pos : {"[1e308,0,0,0,0,0,0,0,10,0,0,0,0,0]", "[7,0,0,0,0,0,0,0,10,0,0,0,0,0]"}) {
        SCOPED_TRACE(pos);
        Json::Value file;
        ASSERT_TRUE(daemontest::readJson(path("variant/position_R1.json"), file));
        // Only G042 is replaced. The rest of the file is written back as it was read.
        file["globalPosition"]["G042"] = parse(pos);
        ASSERT_TRUE(daemontest::writeJson(path("variant/position_R1.json"), file));
        launchWithPendant(pendant);
        if (HasFatalFailure()) return;
        // Taken after the launch and before the run, so the message must come from this run and
        // not from the previous value's.
        size_t mark = pendant.count();
        runJobToItsEnd(pendant, "GLOBAL", mark);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(daemontest::waitFor([&] { return messaged(mark, MSG_TARGET_UNREACHABLE); }, 10000))
            << logSinceLaunch();
        const std::vector<double> at = joints();
        ASSERT_GE(at.size(), 6u);
        // Index 8 of a target is joint 2, so a move that used the rest of the stored values would
        // show as joint 2 at 10 instead of 0.
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at[i], 0.0, 0.01) << i;
        pendant.disconnect();
        // Each pass ends with the daemon stopped, which the next pass needs before it edits the
        // file again.
        stopDaemon();
    }
}

}  // namespace
