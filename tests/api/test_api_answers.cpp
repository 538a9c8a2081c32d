// Answers a linked program acts on: the reachability of targets in the tool and user frames,
// and the stopped run status, on which the next start must be taken.
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api_cell.h"

namespace {

using apitest::ApiCell;

Zyl_Position poseIn(int coord, const std::vector<double>& values)
{
    Zyl_Position p;
    p.coord = coord;
    p.tool = 1;
    p.user = 1;
    for (size_t i = 0; i < values.size() && i < 7; ++i) p.values[i] = values[i];
    return p;
}

// The tool-frame pose is the base pose the tool's point takes; the user-frame pose is taken
// in the current user frame (the sample's frame 1 stands at x 600, y -200 of the base).
TEST_F(ApiCell, TargetsInTheToolAndUserFramesAreTestedWhereTheMoveWouldTakeThem)
{
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    Zyl_Position base;
    Zyl_Position user;
    ASSERT_EQ(Zyl_GetCurrentPos(1, base), 0);
    ASSERT_EQ(Zyl_GetCurrentPos(3, user), 0);
    const std::vector<double> b(base.values, base.values + 6);
    const std::vector<double> u(user.values, user.values + 6);
    const std::vector<double> far = {5000, 0, 0, 3.14159, 0, 0};
    struct Case {
        const char* what;
        Zyl_Position pos;
        bool reachable;
    };
    const std::vector<Case> cases = {
        {"far in the tool frame", poseIn(2, far), false},
        {"far in the user frame", poseIn(3, far), false},
        {"where the robot stands, in the tool frame", poseIn(2, b), true},
        {"where the robot stands, in the user frame", poseIn(3, u), true},
        {"far in the base frame", poseIn(1, far), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zyl_Position pos = c.pos;
        bool reachable = !c.reachable;
        EXPECT_EQ(Zyl_PosReachable(pos, {}, &reachable), 0);
        EXPECT_EQ(reachable, c.reachable);
    }

    // A user frame 3 m away: where the robot stands is 3 m off in it, and those values as a
    // base pose lie out of reach.
    Zyl_Position frame;
    frame.values[0] = 3000;
    ASSERT_EQ(Zyl_SetUserFrame(2, frame), 0);
    ASSERT_EQ(Zyl_SetCurrentUserFrame(2), 0);
    ASSERT_TRUE(daemontest::waitFor(
        [&] { return Zyl_GetCurrentPos(3, user) == 0 && std::fabs(user.values[0] - (b[0] - 3000)) < 1; }, 10000));
    for (const int coord : {3, 1}) {
        SCOPED_TRACE(coord);
        Zyl_Position pos = poseIn(coord, std::vector<double>(user.values, user.values + 6));
        bool reachable = coord != 3;
        EXPECT_EQ(Zyl_PosReachable(pos, {}, &reachable), 0);
        EXPECT_EQ(reachable, coord == 3);
    }
}

std::string stepJob(const std::string& name, double j1)
{
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 1,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\nP001 = 0,0,0,0,0,0,0," + std::to_string(j1) +
           ",10,20,0,30,0,0\n//INSTRUCTION\n///DATE 2026.12.16 09:00:00\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\nMOVJ P001 VJ = 100 % PL = 0 ACC = 50 DEC = 50 0\n"
           "END\n";
}

// Polled as a program does, every millisecond.
bool runStatusBecomes(int status, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Zyl_GetRunStatus() != status) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A program that starts the next run as soon as the status reads stopped is never refused as
// coming before the last run has ended.
TEST_F(ApiCell, TheNextRunStartsAtOnceOnTheStoppedStatus)
{
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetControllerInitStatus() == 1; }, 30000));
    for (const char* name : {"EDGEA", "EDGEB"})
        ASSERT_TRUE(testsupport::writeFile(path(std::string("job/R1/") + name + ".JBR"),
                                           stepJob(name, name[4] == 'A' ? 4.0 : 0.0)));
    ASSERT_EQ(Zyl_SetOperationMode(2), 0);
    ASSERT_EQ(Zyl_SetServoReadyStatus(1), 0);
    ASSERT_TRUE(daemontest::waitFor([] { return Zyl_GetServoState() == 1; }, 10000));
    ASSERT_EQ(Zyl_SetRunSpeed(100), 0);
    const auto lineMove = [] {
        Zyl_Position to;
        if (Zyl_GetCurrentPos(1, to) != 0) return -1;
        to.values[2] += 5;
        return Zyl_MoveLToPos(200, to, 50, 50);
    };
    struct Next {
        const char* what;
        std::function<int()> start;
    };
    const std::vector<Next> nexts = {
        {"a job", [] { return Zyl_StartRunJobfile("EDGEB"); }},
        {"a line move", lineMove},
    };
    for (const Next& next : nexts) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(next.what) + ", round " + std::to_string(round));
            ASSERT_EQ(Zyl_StartRunJobfile("EDGEA"), 0) << log();
            ASSERT_TRUE(runStatusBecomes(0, 60000)) << log();
            EXPECT_EQ(next.start(), 0) << log();
            ASSERT_TRUE(runStatusBecomes(0, 60000)) << log();
        }
    }
    EXPECT_EQ(log().find("前次作业文件未结束"), std::string::npos);
}

}  // namespace
