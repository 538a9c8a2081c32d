// A job of joint, circular, spline and linear moves with PL runs through the daemon onto the
// simulated drives: its lines are reported in order and the robot ends at the last target.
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

TEST_F(RobotdEndToEnd, JobOfArcsSplineAndLineWithPlRunsToItsLastTarget)
{
    prepareSixAxisRobot();
    // A fatal assertion inside a helper leaves only that helper, so the test has to look for the
    // failure and return itself.
    if (HasFatalFailure()) return;
    // Eight moves in one file: MOVJ to P001, a MOVC pair over P002 and P003, four MOVS points,
    // then MOVL to P008. The line reports checked below run from 1 for the MOVJ to 8 for the MOVL.
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/MAIN.JBR"),
                               "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 8,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
                               "P003 = 0,0,0,0,0,0,0,20,20,30,0,40,0,0\n"
                               "P004 = 0,0,0,0,0,0,0,25,24,26,0,40,0,0\n"
                               "P005 = 0,0,0,0,0,0,0,30,20,30,5,40,0,0\n"
                               "P006 = 0,0,0,0,0,0,0,35,18,32,0,40,0,0\n"
                               "P007 = 0,0,0,0,0,0,0,40,20,30,0,40,0,0\n"
                               "P008 = 0,0,0,0,0,0,0,40,25,35,0,40,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVJ P001 VJ = 50 % PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVC P002 V = 200 mm/s PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVC P003 V = 200 mm/s PL = 3 ACC = 50 DEC = 50 0\n"
                               "MOVS P004 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P005 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P006 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVS P007 V = 150 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVL P008 V = 200 mm/s PL = 2 ACC = 50 DEC = 50 0\nEND\n"));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    // The mark is an index into the frames received so far; the scan below starts from it, so
    // frames from the connecting phase don't count as line reports.
    size_t mark = pendant.count();
    runJobToItsEnd(pendant, "MAIN", mark);
    if (HasFatalFailure()) return;

    std::vector<int> lines;
    // One copy serves the whole loop, so its bound and its elements agree even if further frames
    // arrive meanwhile.
    const std::vector<Frame> all = pendant.frames();
    for (size_t i = mark; i < all.size(); ++i)
        if (all[i].command == 0x3501) lines.push_back(parse(all[i].data)["num"].asInt());
    const std::string log = logSinceLaunch();
    // This has to be fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty()) << log;
    EXPECT_EQ(lines.front(), 1);
    // In order up to the last line; the display may go back to the first line at the end.
    int highest = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        // Only the very last report may fall back: 1, 2, ... 8, 1 passes with highest at 8, while
        // a 1 between 3 and 4 fails the comparison below. A lone report of 1 breaks out with
        // highest still 0 and fails the check after the loop.
        if (k + 1 == lines.size() && lines[k] == 1) break;
        // Equal numbers pass, since the same line may be reported more than once.
        EXPECT_GE(lines[k], highest) << "report " << k;
        highest = std::max(highest, lines[k]);
    }
    // The order alone would also accept a run that ended early, such as 1, 2, 3; reaching 8 shows
    // that the final MOVL was reported.
    EXPECT_EQ(highest, 8) << log;
    EXPECT_NE(log.find("作业文件开始计算指令MOVC"), std::string::npos);
    EXPECT_NE(log.find("作业文件开始计算指令MOVS"), std::string::npos);

    // A new mark, so that a position answered before the job's end can't stand in for the final
    // one.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2a02, R"({"robot":1,"coord":0})"));
    ASSERT_TRUE(pendant.waitFrame(
        0x2a03, mark, [](const Json::Value&) { return true; }, 10000));
    Json::Value at;
    // The wait above accepts any answer and drops its content, so the frame is looked up again
    // here; with several answers the latest one wins.
    for (size_t i = mark; i < pendant.frames().size(); ++i)
        if (pendant.frames()[i].command == 0x2a03) at = parse(pendant.frames()[i].data);
    // The joint values of P008, which are the six fields after the first seven on its line.
    const double target[6] = {40, 25, 35, 0, 40, 0};
    // A missing entry would read as 0 and pass unnoticed for the fourth and sixth joints, whose
    // targets are 0.
    ASSERT_GE(at["pos"].size(), 6u);
    for (Json::ArrayIndex i = 0; i < 6; ++i) EXPECT_NEAR(at["pos"][i].asDouble(), target[i], 0.01) << i;
    pendant.disconnect();
}

// A MOVC without its partner is refused by the job's check, which runs before the start: the
// pendant never sees the job running.
TEST_F(RobotdEndToEnd, AJobWhoseCheckFailsNeverShowsAsRunning)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(
        testsupport::writeFile(path("job/R1/ISO.JBR"),
                               "//DIR\n//JOB\n//NAME ISO\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                               "P001 = 0,0,0,0,0,0,0,10,22,28,0,40,0,0\n"
                               "P002 = 0,0,0,0,0,0,0,20,20,30,0,40,0,0\n"
                               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                               "MOVC P001 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
                               "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::Kept);
    if (HasFatalFailure()) return;
    // The second pass repeats the start after a refusal, so anything the first one left behind
    // would show. The log accumulates from the launch on, which is why the wait at the end of a
    // pass asks for more endings than attempt: one after the first pass, two after the second.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        // Taken anew in each pass, otherwise the first refusal would satisfy the second wait.
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2501, R"({"robot":1,"jobname":"ISO","suffixname":".JBR","line":1,"index":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2b03, mark, [](const Json::Value& v) { return v["code"].asInt() == 0x161c; }, 10000))
            << logSinceLaunch();
        // The status task reports a change within a few cycles; its answer to a query comes
        // after any report it had to send.
        const Json::Value status = pendant.ask(0x3d02, R"({"robot":1})", 0x3d03);
        EXPECT_EQ(status["status"].asInt(), 0);
        // This goes through the frames from the beginning rather than from mark, so a running
        // report (status 2) at any moment of the session fails the test.
        for (const Frame& f : pendant.frames()) {
            if (f.command == 0x3d03) {
                EXPECT_NE(parse(f.data)["status"].asInt(), 2) << f.data;
            }
        }
        // The text stops before the instruction's name and so matches the calculation of any
        // instruction, not just of MOVC.
        EXPECT_EQ(logSinceLaunch().find("作业文件开始计算指令"), std::string::npos);
        // The refused run winds down before the next start.
        ASSERT_TRUE(daemontest::waitFor(
            [&] { return daemontest::occurrences(logSinceLaunch(), "循环运行作业文件结束") > attempt; }, 10000));
    }
    pendant.disconnect();
}

// A laser hole: the move before the cut brings the robot to its point, the cut runs round it.
// A cut whose point the robot is not at (right after another cut, which ends on the circle,
// or one axis half a degree off) stops the robot with 0x638A.
TEST_F(RobotdEndToEnd, ALaserCircleCutsRoundThePointAMoveBroughtTheRobotTo)
{
    prepareSixAxisRobot();
    if (HasFatalFailure()) return;
    // The jobs share one header and differ only in their name and instruction lines. P002 is P001
    // with the first joint at 0.5 instead of 0.
    const auto job = [](const char* name, const char* lines) {
        return std::string("//DIR\n//JOB\n//NAME ") + name +
               "\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
               "P001 = 0,0,0,0,0,0,0,0,20,30,0,40,0,0\n"
               "P002 = 0,0,0,0,0,0,0,0.5,20,30,0,40,0,0\n"
               "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
               "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
               lines + "END\n";
    };
    const std::string move = "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string cut = "LASER_CIRCLE P001 R = 10 V = 50 mm/s ACC = 20 DEC = 20 M = 1.5 0\n";
    const std::string off = "LASER_CIRCLE P002 R = 10 V = 50 mm/s ACC = 20 DEC = 20 M = 1.5 0\n";
    // GO only moves, which lets the centre be read at rest. CUT moves and cuts, AGAIN cuts from
    // wherever CUT ended, and OFF moves to P001 but asks for a cut at P002.
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/GO.JBR"), job("GO", move.c_str())));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/CUT.JBR"), job("CUT", (move + cut).c_str())));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/AGAIN.JBR"), job("AGAIN", cut.c_str())));
    ASSERT_TRUE(testsupport::writeFile(path("job/R1/OFF.JBR"), job("OFF", (move + off).c_str())));

    PendantSession pendant;
    launchWithPendant(pendant);
    if (HasFatalFailure()) return;
    size_t mark = pendant.count();
    runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
    // The first three values of the base frame reading. A short or empty reply gives a shorter
    // vector, so callers check the size before they measure with it.
    const auto pose = [&] {
        const Json::Value v = pendant.ask(0x2a02, R"({"robot":1,"coord":1})", 0x2a03);
        std::vector<double> p;
        for (Json::ArrayIndex i = 0; i < 3 && i < v["pos"].size(); ++i) p.push_back(v["pos"][i].asDouble());
        return p;
    };
    // Both points need three elements; the indexing doesn't check.
    const auto distance = [](const std::vector<double>& a, const std::vector<double>& b) {
        double d = 0;
        for (size_t i = 0; i < 3; ++i) d += (a[i] - b[i]) * (a[i] - b[i]);
        return std::sqrt(d);
    };
    // Runs the job until it stops again; the poses sampled meanwhile.
    const auto run = [&](const char* name, size_t& from) {
        std::vector<std::vector<double>> samples;
        // The caller's variable is set through the reference, so after the call it marks the start
        // of this run and a refusal can be searched for from there.
        from = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        EXPECT_TRUE(pendant.waitFrame(0x3d03, from, running, 20000)) << name << logSinceLaunch();
        // The stop that counts comes after the report of this run.
        size_t after = from;
        // Finds the first running report at or after from. With the statuses 0, 2, 0 the search
        // stops at the 2, so the leading 0 can't be taken for the end of this run.
        const std::vector<Frame> frames = pendant.frames();
        while (after < frames.size() && !(frames[after].command == 0x3d03 && running(parse(frames[after].data))))
            ++after;
        // Each pass waits 1 ms for the stop and takes a pose only if it hasn't come. The bound
        // keeps a job that never stops from sampling forever; the wait below then decides.
        for (int i = 0; i < 3000 && !pendant.waitFrame(0x3d03, after, stopped, 1); ++i) samples.push_back(pose());
        EXPECT_TRUE(pendant.waitFrame(0x3d03, after, stopped, 60000)) << name << logSinceLaunch();
        return samples;
    };
    const auto refused = [](const Json::Value& v) { return v["code"].asInt() == 0x638A; };

    run("GO", mark);
    const std::vector<double> centre = pose();
    ASSERT_EQ(centre.size(), 3u);
    // GO has already brought the robot to P001, so CUT's own move covers no distance and the
    // samples belong to the cut.
    const std::vector<std::vector<double>> samples = run("CUT", mark);
    // No mark is given here, so a message during GO would fail this as well.
    EXPECT_TRUE(pendant.framesOf(0x2b03).empty()) << logSinceLaunch();
    const std::vector<double> end = pose();
    ASSERT_EQ(end.size(), 3u);
    // The cut ends on the circle of R = 10 and not back at the centre, which is what makes AGAIN
    // start from a wrong place.
    EXPECT_NEAR(distance(end, centre), 10.0, 0.1);
    double widest = 0;
    for (const auto& a : samples) {
        ASSERT_EQ(a.size(), 3u);
        // Only an upper limit, because samples between the centre and the circle lie closer in.
        EXPECT_LE(distance(a, centre), 10.1);
        // The largest distance between two samples nears the diameter of 20 only if they lie
        // almost opposite: at radius 10, more than 19 means about 144 degrees apart. No samples,
        // or a single one, leave it at 0.
        for (const auto& b : samples) widest = std::max(widest, distance(a, b));
    }
    // Round the hole: samples on opposite sides of it.
    EXPECT_GT(widest, 19.0) << samples.size() << " samples";

    run("AGAIN", mark);
    EXPECT_TRUE(pendant.waitFrame(0x2b03, mark, refused, 20000)) << logSinceLaunch();
    // The refused cut must not have moved the robot from where CUT left it.
    EXPECT_LT(distance(pose(), end), 0.01);

    // After the refusal the servo is requested again and confirmed before OFF is started.
    mark = pendant.count();
    ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    ASSERT_TRUE(pendant.waitFrame(0x2003, mark, daemontest::servoStatus(1), 20000)) << logSinceLaunch();
    run("OFF", mark);
    // run has moved mark to the start of OFF, so the refusal of AGAIN doesn't count here.
    EXPECT_TRUE(pendant.waitFrame(0x2b03, mark, refused, 20000)) << logSinceLaunch();
    // The log's own task may write the second refusal after the job's end.
    EXPECT_TRUE(daemontest::waitFor(
        [&] {
            // Exactly two since the launch, one each for AGAIN and OFF.
            return daemontest::occurrences(logSinceLaunch(), "机器人1在切割指令前缺少移动指令到达开始切割的位置") == 2;
        },
        20000))
        << logSinceLaunch();
    pendant.disconnect();
}

}  // namespace
