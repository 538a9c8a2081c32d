// A refused laser cut leaves later cuts possible: the next move to a point (joint, linear or
// circular) brings the robot to where a cut may start again.
#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "robot_session.h"

namespace {

using daemontest::parse;
using daemontest::PendantSession;
using daemontest::RobotdEndToEnd;
using pendanttest::Frame;

// Text of a job file with three fixed joint points. Seven leading fields come before the joint
// values, so P001 holds 5, 20, 30, 0, 40, 0, 0. Every instruction in lines must end with its own
// newline, because END is appended directly.
std::string laserJob(const char* name, const std::string& lines)
{
    return std::string("//DIR\n//JOB\n//NAME ") + name +
           "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,5,20,30,0,40,0,0\n"
           "P002 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
           "P003 = 0,0,0,0,0,0,0,2,22,28,0,40,0,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           lines + "END\n";
}

// The first letter of name becomes part of the job's file name, so it must differ between cases:
// linear gives CUTl, joint CUTj, circular CUTc. Two equal letters would overwrite one job with the
// other.
struct CutCase {
    const char* name;
    const char* approach;  // the lines that bring the robot to P001 before the cut
};

TEST_F(RobotdEndToEnd, AnotherCutFollowsARefusedOneOnceAMoveBringsTheRobotBack)
{
    const std::string cut = "LASER_CIRCLE P001 R = 10 V = 50 mm/s ACC = 20 DEC = 20 M = 1.5 0\n";
    // Each approach ends at P001, where the cut starts; the circular one takes two MOVC lines,
    // P003 first.
    const CutCase cases[] = {
        {"linear", "MOVL P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"},
        {"joint", "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"},
        {"circular",
         "MOVC P003 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
         "MOVC P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"},
    };
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    for (const CutCase& c : cases) {
        const std::string stem = std::string("CUT") + c.name[0];
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + stem + ".JBR"),
                                           laserJob(stem.c_str(), std::string(c.approach) + cut)));
    }
    // AGAIN has no approach of its own: it cuts from wherever the robot stands.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AGAIN.JBR"), laserJob("AGAIN", cut)));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AWAY.JBR"),
                                       laserJob("AWAY", "MOVJ P002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n")));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();

    const auto joints = [&] {
        const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":0})", 0x2a03);
        std::vector<double> p;
        for (Json::ArrayIndex i = 0; i < v["pos"].size(); ++i) p.push_back(v["pos"][i].asDouble());
        return p;
    };
    const auto refused = [](const Json::Value& v) { return v["code"].asInt() == 0x638A; };
    // Looks only at frames already received and does not wait, so it is meant for use after run
    // has returned.
    const auto refusedSince = [&](size_t from) {
        const std::vector<Frame> frames = pendant.frames();
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].command == 0x2b03 && refused(parse(frames[i].data))) return true;
        return false;
    };
    // Runs the job until it is reported stopped again.
    const auto run = [&](const std::string& name) {
        // Taken before the send, so that no frame of this job is missed; returned to let the
        // caller search the same span.
        const size_t from = pendant.count();
        EXPECT_TRUE(
            pendant.send(0x2501, R"({"robot":1,"jobname":")" + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, from, running, 20000)) << name << logSinceLaunch();
        // The search for the stop begins at the running frame. A stopped status that came in
        // between the send and the start would otherwise end the wait too early.
        size_t after = from;
        const std::vector<Frame> frames = pendant.frames();
        while (after < frames.size() && !(frames[after].command == 0x3d03 && running(parse(frames[after].data))))
            ++after;
        EXPECT_TRUE(pendant.waitFrame(0x3d03, after, stopped, 60000)) << name << logSinceLaunch();
        return from;
    };
    // A cut that ran: no refusal, the servo still on, the robot on the circle's rim (10 mm
    // from the point) and no longer at P001.
    const auto cuts = [&](const std::string& name) {
        const size_t from = run(name);
        EXPECT_FALSE(refusedSince(from)) << name << logSinceLaunch();
        const Json::Value servo = pendant.ask(0x2002, R"({"robot":1})", 0x2003);
        EXPECT_EQ(servo["status"].asInt(), 1) << name;
        const std::vector<double> at = joints();
        // This leaves only the lambda, so the test checks HasFatalFailure after the call.
        ASSERT_GE(at.size(), 6u);
        // The first six joint values of P001 in laserJob; the two must be changed together.
        const double point[6] = {5, 20, 30, 0, 40, 0};
        // Largest deviation of a single joint: with joint 1 at 5.4 and the others unchanged it is
        // 0.4, which passes the 0.1 limit.
        double off = 0;
        for (size_t i = 0; i < 6; ++i) off = std::max(off, std::fabs(at[i] - point[i]));
        EXPECT_GT(off, 0.1) << name << " did not leave the point";
    };

    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string("CUT") + c.name[0];
        cuts(stem);
        if (HasFatalFailure()) return;
        // Right after a cut the robot is on the rim: refused.
        size_t from = run("AGAIN");
        // The refusal may come in after the stop is reported, so it is waited for.
        EXPECT_TRUE(pendant.waitFrame(0x2b03, from, refused, 20000)) << logSinceLaunch();
        mark = pendant.count();
        // The servo is requested and confirmed again, so that AWAY does not depend on the state
        // the refusal leaves.
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
        // P002 has joint 1 at 0 instead of 5, which gives the following approach a real distance
        // to travel.
        run("AWAY");
        // The approach reaches P001 in full before the cut.
        cuts(stem);
        if (HasFatalFailure()) return;
    }
    pendant.disconnect();
}

}  // namespace
