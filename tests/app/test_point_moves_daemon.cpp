// The pendant moves the robot of the running daemon without a job: to given joints, to zero,
// linearly to a Cartesian point, and along a circle whose points lie on one line.
#include <json/value.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/messages/message_codes.h"
#include "robot_session.h"
#include "source_paths.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;
using pendanttest::Frame;

// The simulated drives read the joints back to about 0.003 degrees: at the arm's reach that
// is some 0.05 mm at the tool.
constexpr double TOOL_MM = 0.1;

// Drives the running daemon through a pendant session and judges each motion by the joints or the
// pose the daemon reports afterwards. A count of received frames is taken before a request, and
// replies and warnings are then looked for from that count on, so older frames cannot satisfy a
// check. Positions are compared only once two successive readings agree. Moves build on each other
// within a test: the place where one ends is the start or the reference of the next, so their
// order matters.
class PointMovesDaemon : public RobotdEndToEnd {
protected:
    // Takes the first frame with the reply code that follows the request, whatever its content.
    // The frame count is read before sending, because a quick reply could otherwise arrive ahead
    // of the mark and be missed. Without a reply in 10 s the test is marked as failed but goes on,
    // and the result is a null value.
    Json::Value ask(PendantSession& pendant, uint16_t code, const std::string& data, uint16_t reply)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value found;
        EXPECT_TRUE(pendant.waitFrame(
            reply, mark,
            [&found](const Json::Value& v) {
                found = v;
                return true;
            },
            10000))
            << std::hex << code;
        return found;
    }
    // Where the robot stands once the drives have settled (at most 3 s of readings).
    std::vector<double> position(PendantSession& pendant, int coord)
    {
        // Settled means two readings 100 ms apart that are exactly equal, with no tolerance. A
        // robot that has not yet begun to move looks the same, so this is called after the end of
        // a move. If 30 rounds bring no equal pair, the last reading is returned although the
        // robot may still be moving.
        std::vector<double> last = reading(pendant, coord);
        for (int k = 0; k < 30; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<double> now = reading(pendant, coord);
            if (now == last) break;
            last = now;
        }
        return last;
    }
    // The tests pass coord 0 for joint values and 1 for the Cartesian pose. An unanswered request
    // gives a null value, which iterates as empty, so the result is an empty vector; callers check
    // the size before they index it.
    std::vector<double> reading(PendantSession& pendant, int coord)
    {
        const Json::Value v =
            ask(pendant, 0x2a02, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x2a03)["pos"];
        std::vector<double> out;
        for (const Json::Value& e : v) out.push_back(e.asDouble());
        return out;
    }
    static std::string list(const std::vector<double>& v)
    {
        std::string s = "[";
        // std::to_string writes six decimals, so a pose sent back to the daemon is rounded to
        // 0.000001, far below the tolerances used here. An empty vector gives "[]".
        for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
        return s + "]";
    }
    static bool warned(const std::vector<Frame>& frames, size_t from, int code)
    {
        // Message codes are carried by frames 0x2b03 to 0x2b05. The command is tested first, so
        // the data of other frames is not parsed, and a warning from before the given index does
        // not count.
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].command >= 0x2b03 && frames[i].command <= 0x2b05 &&
                parse(frames[i].data)["code"].asInt() == code)
                return true;
        return false;
    }
};

TEST_F(PointMovesDaemon, PendantMovesEndAtTheirTargets)
{
    prepareSixAxisRobot();
    // A fatal assertion inside a helper leaves only that helper. Without this check after each
    // one, the test would go on with a robot that is not ready.
    if (HasFatalFailure()) return;
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Full);
    if (HasFatalFailure()) return;

    // To given joints, at the jog speed stage.
    moveAndWait(pendant, 0x3003,
                R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,10,20,30,40,50,60,0]}})");
    if (HasFatalFailure()) return;
    // The same values stand at indexes 7 to 12 of the request's data, behind seven leading
    // entries.
    const double joints[6] = {10, 20, 30, 40, 50, 60};
    std::vector<double> at = position(pendant, 0);
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at[i], joints[i], 0.01) << i;

    // Linearly to a Cartesian point 20 mm further along x.
    std::vector<double> pose = position(pendant, 1);
    ASSERT_GE(pose.size(), 7u);
    // The request takes seven values. The size check above makes sure that this only cuts surplus
    // entries and does not pad the pose with zeros.
    pose.resize(7);
    pose[0] += 20;
    moveAndWait(pendant, 0x4502, R"({"robot":1,"vel":100,"coord":1,"pos":)" + list(pose) + "}");
    if (HasFatalFailure()) return;
    at = position(pendant, 1);
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(at[i], pose[i], TOOL_MM) << i;
    // Entries 3 to 5 are the orientation, which the linear move must keep, so they get their own
    // tolerance instead of the one in millimetres.
    for (size_t i = 3; i < 6; ++i) EXPECT_NEAR(at[i], pose[i], 1e-4) << i;

    // A circle through three points of one line is refused as a circle (0x2622) and the
    // robot still ends at the last point.
    std::vector<double> one = pose, two = pose, three = pose;
    // Only y changes, by 10, 20 and 30 from the pose just reached, so the three points and the
    // start share one line and no circle's centre can be found from them.
    one[1] += 10;
    two[1] += 20;
    three[1] += 30;
    mark = pendant.count();
    moveAndWait(pendant, 0x4503,
                R"({"robot":1,"vel":100,"coord":1,"isFull":false,"posOne":)" + list(one) + R"(,"posTwo":)" + list(two) +
                    R"(,"posThree":)" + list(three) + "}");
    if (HasFatalFailure()) return;
    // Looked up once, without waiting: the refusal has to have arrived by the time the move has
    // ended.
    EXPECT_TRUE(warned(pendant.frames(), mark, 0x2622)) << logSinceLaunch();
    at = position(pendant, 1);
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(at[i], three[i], TOOL_MM) << i;

    // To zero: every robot axis at 0.
    moveAndWait(pendant, 0x3002, R"({"robot":1,"type":0})");
    if (HasFatalFailure()) return;
    at = position(pendant, 0);
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at[i], 0.0, 0.01) << i;

    // The external axes to zero is a joint move with external axes, which the run's check
    // refuses on a robot that has none (0x1614): nothing moves.
    mark = pendant.count();
    // Sent without waiting for a motion's end, since none comes; the warning is the signal to go
    // on. The joints are still at 0 from the move before, which is what the next check relies on.
    ASSERT_TRUE(pendant.send(0x3002, R"({"robot":1,"type":1})"));
    ASSERT_TRUE(daemontest::waitFor([&] { return warned(pendant.frames(), mark, 0x1614); }, 10000)) << logSinceLaunch();
    at = position(pendant, 0);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at[i], 0.0, 0.01) << i;

    // A base-frame jog of the fourth key turns about the base axis of its own index on a
    // six-axis arm (the SCARA kinds take index 5 for it).
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 0; }, 10000));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    // The jog is sent only after status 3 is reported for robot 1, which here takes both the servo
    // request and the deadman held at 1.
    ASSERT_TRUE(pendant.waitFrame(
        0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 3; }, 10000))
        << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2201, R"({"robot":1,"coord":1})"));
    // Keys count from 1 and the logged index from 0, so key 4 gives 4 - 1 = 3.
    ASSERT_TRUE(pendant.send(0x2901, R"({"axis":4,"direction":1})"));
    EXPECT_TRUE(waitForLog("开始执行点动命令(idx=3,dir=1)", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2902, R"({"axis":4})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    pendant.disconnect();
}

}  // namespace

namespace {

using daemontest::readJson;
using daemontest::writeJson;

// On a SCARA the fourth Cartesian jog key turns the tool about z: the jog index 3 becomes 5.
TEST_F(PointMovesDaemon, ScaraBaseFrameJogOfTheFourthKeyUsesIndexFive)
{
    launchUntilStarted();
    // The daemon is stopped before its files are edited, so that the next launch reads the changed
    // configuration.
    stopDaemon();
    Json::Value ctl;
    ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
    // The number has to agree with the types listed below: six drives at indexes 0 to 5 and one
    // I/O module at index 6.
    ctl["slave"]["num"] = 7;
    for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = "DYNATRON_SERVO_R";
    ctl["slave"]["type"][6] = "KORVAL_IO_A1";
    ctl["robot"][0]["robotType"] = "R_SCARA";
    // Starting from an empty array drops the six-axis entries; writing only indexes 0 to 3 into
    // the old one would leave the rest behind. The map becomes 1, 2, 3, 4.
    ctl["robot"][0]["masterServoMap"] = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex k = 0; k < 4; ++k) ctl["robot"][0]["masterServoMap"][k] = static_cast<int>(k) + 1;
    ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
    ASSERT_TRUE(testsupport::writeFile(
        path(std::string("eni/") + daemontest::kEniName),
        testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + daemontest::kEniName)));
    launchUntilStarted();
    stopDaemon();
    Json::Value model;
    ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
    // The edits below are meant for a SCARA model, so the launch with the new controller file must
    // have left one here.
    ASSERT_EQ(model["robotType"].asString(), "R_SCARA") << logSinceLaunch();
    // The rows are references into the model, so the values change in place and reach the file
    // with the write below.
    for (Json::Value& row : model["Link&CoupleCoe"]["Link"]) {
        row["a"] = 200.0;
        row["d"] = 0.0;
    }
    for (Json::Value& joint : model["Joint"]) {
        joint["PosSWLimit"] = 170.0;
        joint["NegSWLimit"] = -170.0;
        joint["RatedVel"] = 100.0;
        joint["DeRatedVel"] = -100.0;
        joint["MaxRotSpeed"] = 3.0;
        joint["MaxDeRotSpeed"] = -3.0;
        joint["MaxAcc"] = 5.0;
        joint["MaxDecel"] = -5.0;
    }
    ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    const size_t mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2101, R"({"mode":0})"));
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":1})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 3; }, 10000))
        << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2201, R"({"robot":1,"coord":1})"));
    ASSERT_TRUE(pendant.send(0x2901, R"({"axis":4,"direction":1})"));
    // The key and direction are those of the six-axis test, where the index is 3, so a 5 here can
    // come only from the robot's kind.
    EXPECT_TRUE(waitForLog("开始执行点动命令(idx=5,dir=1)", 10000)) << logSinceLaunch();
    ASSERT_TRUE(pendant.send(0x2902, R"({"axis":4})"));
    ASSERT_TRUE(pendant.send(0x2301, R"({"deadman":0})"));
    pendant.disconnect();
}

}  // namespace

namespace {

std::string jobFile(const std::string& name, const std::string& positions, const std::string& body)
{
    // Both texts are inserted as they are, so each of their lines must end with a newline;
    // otherwise the last one would run into //INSTRUCTION or END. P, S and R variables all go into
    // the one position section.
    return "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" + positions +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// A job asks which positions can be reached, moves 10 mm up along the base z by an offset
// and then moves only its third axis.
TEST_F(PointMovesDaemon, JobJudgesReachabilityAndMovesByOffsetAndBySingleAxis)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // P001 is the pose the robot stands at when the job starts. P002 differs from it only by 175
    // degrees on axis 3, beyond that axis's limit, and P003 is a Cartesian point with x = 5000,
    // out of the arm's reach. The 10 in S001 is its third value, the z offset.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/REACH.JBR"),
                                       jobFile("REACH",
                                               "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                               "P002 = 0,0,0,0,0,0,0,10,20,175,40,50,60,0\n"
                                               "P003 = 1,1,0,0,0,0,0,5000,0,500,0,0,0,0\n"
                                               "S001 = 1,1,0,0,0,0,0,0,0,10,0,0,0,0\n",
                                               "POS_REACHABLE  MOVJ P001 GI001\n"
                                               "POS_REACHABLE  MOVJ P002 GI002\n"
                                               "POS_REACHABLE  MOVJ P003 GI003\n"
                                               "POS_REACHABLE  MOVL P001 GI004\n"
                                               "IMOV S001 V = 100 mm/sBF PL = 0 ACC = 50 DEC = 50 0\n")));
    // Only the third value is a target, 10; the five axes given 99999 are expected to stay where
    // they are.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AXIS.JBR"),
                                       jobFile("AXIS", "R001 = 0,0,0,0,0,0,0,99999,99999,10,99999,99999,99999,0\n",
                                               "SAMOV R001 VJ = 20 %BF PL = 0 ACC = 50 DEC = 50 0\n")));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Full);
    if (HasFatalFailure()) return;
    moveAndWait(pendant, 0x3003,
                R"({"robot":1,"RobotPos":{"key":0,"ctype":80,"data":[0,0,0,0,0,0,0,10,20,30,40,50,60,0]}})");
    if (HasFatalFailure()) return;
    const std::vector<double> before = position(pendant, 1);
    ASSERT_GE(before.size(), 6u);

    runJobToItsEnd(pendant, "REACH", mark);
    if (HasFatalFailure()) return;
    // In the order of the job's questions: P001, P002 and P003 by MOVJ, then P001 by MOVL.
    const int expected[4] = {1, 0, 0, 1};
    for (int k = 0; k < 4; ++k) {
        const std::string name = "GI00" + std::to_string(k + 1);
        // Json values are equal only if their types match too, so the null of an unanswered
        // request does not pass for an expected 0.
        EXPECT_EQ(ask(pendant, 0x560b, R"({"varName":")" + name + R"(","varType":2})", 0x560c)["varValue"],
                  Json::Value(expected[k]))
            << name << logSinceLaunch();
    }
    EXPECT_TRUE(waitForLog("机器人1轴3超限MOVJ", 10000));
    std::vector<double> at = position(pendant, 1);
    ASSERT_GE(at.size(), 6u);
    // Only z may differ, by 10 mm, which also shows that the four reachability questions moved
    // nothing.
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(at[i], before[i] + (i == 2 ? 10.0 : 0.0), TOOL_MM) << i;
    for (size_t i = 3; i < 6; ++i) EXPECT_NEAR(at[i], before[i], 1e-4) << i;

    // Read anew, because the offset move has changed the joints since the start; the single-axis
    // move is measured against these.
    const std::vector<double> joints = position(pendant, 0);
    runJobToItsEnd(pendant, "AXIS", mark);
    if (HasFatalFailure()) return;
    at = position(pendant, 0);
    ASSERT_GE(at.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(at[i], i == 2 ? 10.0 : joints[i], 0.01) << i;
    pendant.disconnect();
}

}  // namespace
