/*
 * Checks and executes the job lines that drive a LaserSearchHB sensor, with one class serving six
 * line types. The constructor copies the operands its type uses from the parsed command, check
 * tests the line against its run, and run makes one sensor call and then advances, pauses or quits
 * the job by the result. Outside teach mode an off line passes check only after its initialize
 * line has been checked, because that check ties the two together.
 */
#include "seam/search_hb_runs.h"

#include "foundation/log/elog.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/search_commands.h"
#include "seam/laser_search_hb.h"

namespace SeamSpace {

namespace {

constexpr int T_FIND_INITIALIZE = 132;
constexpr int T_FIND_MEASURE = 133;
constexpr int T_FIND_CORR = 134;
constexpr int T_FIND_CANCELCORR = 135;
constexpr int T_FIND_CALBR = 136;
constexpr int T_FIND_OFF = 137;

constexpr int MSG_HB_MISSING_OFF = 0x6384;
constexpr int MSG_HB_MISSING_INITIALIZE = 0x6385;
constexpr int MSG_HB_USER_RANGE = 0x1643;
constexpr int MSG_HB_BACKGROUND_USER_RANGE = 0x1644;
constexpr int MSG_HB_TOOL_RANGE = 0x1649;
constexpr int MSG_HB_BACKGROUND_TOOL_RANGE = 0x164A;

// Results that run treats as a missing answer. Measuring has its own code, so -10 pauses a job at
// a measure line but quits it at a correction line.
constexpr int HB_NO_REPLY_MEASURE = -10;
constexpr int HB_NO_REPLY = -15;

// Both ends are included: 1 and 999 pass, 0 and 1000 fail.
bool frameNumberInRange(int n) { return n >= 1 && n <= 999; }

// Finds the entry by pointer identity, and falls back to the run's current entry when the list
// does not hold it.
int positionInRun(const JobRun& run, const CmdRun* self)
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == self) return i;
    return run.curEntry_.load();
}

const char* hbLineName(int type)
{
    switch (type) {
    case T_FIND_INITIALIZE: return "SEARCH_INITIALIZE";
    case T_FIND_MEASURE: return "SEARCH_MEASURE";
    case T_FIND_CORR: return "SEARCH_CORR";
    case T_FIND_CANCELCORR: return "SEARCH_CANCELCORR";
    case T_FIND_CALBR: return "SEARCH_CALBR";
    default: return "SEARCH_OFF";
    }
}

}  // namespace

SeamSearchHBCmdRun::SeamSearchHBCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const SeamFindCommand*>(&command);
    // A command of another class leaves every operand at the default from the header.
    if (!c) return;
    craftId = c->m_searchNetID;
    switch (type) {
    case T_FIND_INITIALIZE:
        programId = c->m_searchProID;
        // The flag is inverted here: m_searchCorrect 0 gives noCorrection 1, any other value gives
        // 0.
        noCorrection = c->m_searchCorrect == 0 ? 1 : 0;
        break;
    case T_FIND_MEASURE:
        featurePoint = c->m_searchFeaturePA;
        workpiece = c->m_searchWorkPieNum;
        taskNumber = c->m_searchtaskNum;
        break;
    case T_FIND_CORR:
        pointA = c->m_searchFeaturePA;
        pointB = c->m_searchFeaturePB;
        pointC = c->m_searchFeaturePC;
        break;
    case T_FIND_CANCELCORR: userFrame = c->m_searchUserCoord; break;
    case T_FIND_CALBR:
        userFrame = c->m_searchUserCoord;
        workpiece = c->m_searchWorkPieNum;
        taskNumber = c->m_searchtaskNum;
        toolFrame = c->m_searchToolCoord;
        break;
    default: break;
    }
}

bool SeamSearchHBCmdRun::check(int robot, JobRun& run)
{
    const int self = positionInRun(run, this);
    const bool ok = checkEntry(robot, run, self);
    if (!ok) interp::reportLineAnyMode(run, self + 1);
    return ok;
}

bool SeamSearchHBCmdRun::checkEntry(int robot, JobRun& run, int self)
{
    switch (type) {
    case T_FIND_INITIALIZE:
        // Looks ahead for the closing line and stops at a null entry or at the next initialize
        // line, so pairs cannot nest. With initialize at 2 and off at 6, entry 2 gets partner 6
        // and entry 6 gets partner 2; another initialize at 4 makes entry 2 fail.
        for (int i = self + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (!e || e->type == T_FIND_INITIALIZE) break;
            if (e->type == T_FIND_OFF) {
                if (auto* off = dynamic_cast<SeamSearchHBCmdRun*>(e)) off->partner = self;
                partner = i;
                return true;
            }
        }
        interp::reportRunCodeInt(MSG_HB_MISSING_OFF, robot, craftId);
        return false;
    case T_FIND_OFF:
        // partner is still -1 unless an initialize line claimed this one; teach mode accepts the
        // line unpaired.
        if (partner < 0 && !interp::inTeachMode(run)) {
            interp::reportRunCodeInt(MSG_HB_MISSING_INITIALIZE, robot, craftId);
            return false;
        }
        return true;
    case T_FIND_CANCELCORR:
    case T_FIND_CALBR:
        if (!frameNumberInRange(userFrame)) {
            interp::reportRunCode(interp::runModeCode(run, MSG_HB_USER_RANGE, MSG_HB_BACKGROUND_USER_RANGE), robot);
            return false;
        }
        if (type == T_FIND_CALBR && !frameNumberInRange(toolFrame)) {
            interp::reportRunCode(interp::runModeCode(run, MSG_HB_TOOL_RANGE, MSG_HB_BACKGROUND_TOOL_RANGE), robot);
            return false;
        }
        return true;
    default: return true;
    }
}

void SeamSearchHBCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    if (mustReturn(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令%s (craftId=%d)", robot, hbLineName(type), craftId);
    // Robot and craft numbers count from 1, the sensor lookup from 0. Without a sensor rc stays 0
    // and the line counts as done.
    LaserSearchHB* sensor = laserSearchHBOf(robot - 1, craftId - 1);
    int rc = 0;
    int noReply = HB_NO_REPLY;
    if (sensor) {
        switch (type) {
        case T_FIND_INITIALIZE: rc = sensor->start(programId, noCorrection != 0); break;
        case T_FIND_MEASURE:
            rc = sensor->measure(featurePoint, workpiece, taskNumber);
            noReply = HB_NO_REPLY_MEASURE;
            break;
        case T_FIND_CORR: rc = sensor->correct(pointA, pointB, pointC); break;
        // The result is dropped, as for the off line, so these two lines cannot pause or quit the
        // job.
        case T_FIND_CANCELCORR: (void)sensor->cancelCorrection(userFrame); break;
        case T_FIND_CALBR: rc = sensor->calibrate(userFrame, workpiece, taskNumber, toolFrame); break;
        case T_FIND_OFF: (void)sensor->end(); break;
        default: break;
        }
    }
    // The run is not advanced on this path, so the position stays on this line.
    if (rc == noReply) {
        // Continuing runs the line again.
        if (!interp::inTeachMode(run)) {
            h->robotJobStop();
            log_i("robotJob", "机器人%d程序运行暂停", robot);
        } else {
            h->runState().quitJob = true;
        }
        return;
    }
    if (rc != 0) {
        h->runState().quitJob = true;
        return;
    }
    interp::reportLinesDone(run, 1);
    run.advance();
}

void registerSearchHBRuns()
{
    // Relies on the six type numbers being consecutive, 132 to 137.
    for (int t = T_FIND_INITIALIZE; t <= T_FIND_OFF; ++t) interp::registerCmdRun(t, interp::make<SeamSearchHBCmdRun>);
}

}  // namespace SeamSpace
