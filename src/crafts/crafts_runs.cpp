#include "crafts/crafts_runs.h"

#include <json/json.h>

#include <memory>
#include <string>

#include "crafts/lasercut.h"
#include "crafts/screwdriver.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/clock_commands.h"
#include "joblang/laser_commands.h"
#include "joblang/screw_commands.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr int T_LASER_ON = 59;
constexpr int T_LASER_OFF = 60;
constexpr int T_CRAFTLINE = 87;
constexpr int T_SCREW = 141;
constexpr int MSG_NO_LASER_OFF = 0x6377;
constexpr int MSG_NO_LASER_ON = 0x6378;
constexpr int MSG_UNKNOWN_VARIABLE = 0x160D;
constexpr int CMD_CRAFT_LINE = 0x3502;

int positionOf(const JobRun& run, const CmdRun* self)
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == self) return i;
    return run.curEntry_.load();
}

}  // namespace

LASERCmdRun::LASERCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const LASERCommand*>(&command)) craftId = c->ID;
}

bool LASERCmdRun::check(int robot, JobRun& run)
{
    const int self = positionOf(run, this);
    if (type == T_LASER_ON) {
        for (int i = self + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (!e || e->type == T_LASER_ON) break;
            if (e->type == T_LASER_OFF) {
                if (auto* off = dynamic_cast<LASERCmdRun*>(e)) off->partner = self;
                partner = i;
                return true;
            }
        }
        interp::reportRunCode(MSG_NO_LASER_OFF, robot);
        interp::reportLineAnyMode(run, self + 1);
        return false;
    }
    if (type == T_LASER_OFF && partner < 0 && !interp::inTeachMode(run)) {
        interp::reportRunCode(MSG_NO_LASER_ON, robot);
        interp::reportLineAnyMode(run, self + 1);
        return false;
    }
    return true;
}

void LASERCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    JobRunState& js = h->runState();
    if (type == T_LASER_ON) {
        log_i("robotJob", "机器人%d作业文件开始执行指令LASER_ON (id=%d)", robot, craftId);
        js.laserOn = 1;
        js.laserId = craftId;
        if (!LaserCut::getInstance().laserOn(craftId)) {
            js.laserOn = 0;
            js.quitJob = true;
            return;
        }
    } else {
        log_i("robotJob", "机器人%d作业文件开始执行指令LASER_OFF", robot);
        js.laserOn = 0;
        (void)LaserCut::getInstance().laserOff();
    }
    if (interp::runHeld(*h)) return;
    interp::reportLinesDone(run, 1);
    run.advance();
}

ScrewCmdRun::ScrewCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const SCREWCommand*>(&command)) {
        screwID = c->screwID;
        screwType = c->screwType;
        (void)varName.parse(c->varName);
        timer = c->maxSpinTime;
    }
}

bool ScrewCmdRun::check(int robot, JobRun& run)
{
    if (varName.isValid()) return true;
    interp::reportRunCode(MSG_UNKNOWN_VARIABLE, robot);
    interp::reportCurrentLine(run);
    return false;
}

void ScrewCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->runState().plLevel = 0;
    if (!interp::fullPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令SCREW (pro=%d,mode=%d,var=%s,timer=%f)", robot, screwID, screwType,
          varName.toString().c_str(), timer);
    const double ms = timer * 1000.0;
    const int timeMs = ms > 0 && ms < 2147483647.0 ? static_cast<int>(ms) : 0;
    const bool ok =
        Screwdriver::getInstance().runScrewAction(screwID, screwType, timeMs, Crafts::isJobNotRunning, robot);
    interp::writeVariable(run, varName, ok ? 1.0 : 0.0);
    h->sendDoneMsgNoDelay(1);
    h->waitLineJumpComplete();
    run.advance();
}

CraftLineCmdRun::CraftLineCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const CRAFTLINECommand*>(&command)) line = c->line;
}

void CraftLineCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令CRAFTLINE (line=%d)", robot, line);
    Json::Value body(Json::objectValue);
    body["robot"] = robot;
    body["num"] = line;
    const std::string text = Json::FastWriter().write(body);
    pushSendCmd(CMD_CRAFT_LINE, static_cast<uint16_t>(text.size()), text.c_str(), false);
    interp::reportLinesDone(run, 1);
    run.advance();
}

namespace Crafts {

bool isJobNotRunning(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    IRobotJob* job = r ? r->jobLink() : nullptr;
    return !job || job->jobRunState().programRunStatus.load() != JOB_RUNNING;
}

void registerCraftsRuns()
{
    interp::registerCmdRun(T_LASER_ON, interp::make<LASERCmdRun>);
    interp::registerCmdRun(T_LASER_OFF, interp::make<LASERCmdRun>);
    interp::registerCmdRun(T_SCREW, interp::make<ScrewCmdRun>);
    interp::registerCmdRun(T_CRAFTLINE, interp::make<CraftLineCmdRun>);
}

}  // namespace Crafts
