#include "dispatcher/frame_robots.h"

#include <atomic>
#include <memory>

#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

IFrameRobots g_inertFrame;
std::atomic<IFrameRobots*> g_frames{nullptr};

UserFrameVector& framesOf(Robot& r, FrameKind kind)
{
    if (kind == FrameKind::TOOL) return r.getToolFrames();
    return r.getUserFrames();
}

}  // namespace

bool RobotTableFrames::frameFile(int robot, FrameKind kind, FrameFileRef& out)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    const UserFrameVector& frames = framesOf(*r, kind);
    if (frames.fileID() < 1) return false;
    out.name = frames.fileName();
    out.id = frames.fileID();
    return true;
}

int RobotTableFrames::currentFrame(int robot, FrameKind kind)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return 0;
    return kind == FrameKind::TOOL ? r->curToolNum() : r->curUserNum();
}

bool RobotTableFrames::frameParamValid(int robot, FrameKind kind, const Json::Value& request)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    return kind == FrameKind::TOOL ? checkToolParam(*r, request) : checkPosParam(*r, request);
}

void RobotTableFrames::selectFrame(int robot, FrameKind kind, int number)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return;
    if (kind == FrameKind::TOOL) {
        r->setCurToolNum(number);
        r->updateToolTransMatrix();
    } else {
        r->setCurUserNum(number);
        r->updateUserTransMatrix();
    }
}

void RobotTableFrames::reloadFrame(int robot, FrameKind kind, int number, bool loadCurrent)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return;
    framesOf(*r, kind).readOneFrame(number - 1);
    if (!loadCurrent) return;
    if (kind == FrameKind::TOOL && number == r->curToolNum()) r->updateToolTransMatrix();
    if (kind == FrameKind::USER && number == r->curUserNum()) r->updateUserTransMatrix();
}

bool RobotTableFrames::basePosition(int robot, double out[7])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    return r->getCurrentPos(out, 1);
}

int RobotTableFrames::calibrateToolFrame(int robot, const double (&p)[7][6], double tool[6])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return -1;
    return r->calibrateToolFrame(p[0], p[1], p[2], p[3], p[4], p[5], p[6], tool);
}

int RobotTableFrames::calibrateUserFrame(int robot, const double (&p)[3][6], double frame[6])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return -1;
    return r->calibrateUserFrameBy3Points(p[0], p[1], p[2], frame);
}

void installFrameRobots(IFrameRobots* robots) { g_frames.store(robots, std::memory_order_release); }

IFrameRobots& frameRobots()
{
    IFrameRobots* robots = g_frames.load(std::memory_order_acquire);
    return robots != nullptr ? *robots : g_inertFrame;
}
