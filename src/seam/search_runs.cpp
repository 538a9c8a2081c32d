/*
 * Executes the seam-search lines of a job. The constructor decodes a command into plain fields,
 * check links the lines that belong together and verifies the position names they use, and run
 * dispatches on the line type to one handler. Search lines get a searcher through the SeamSearch
 * of the robot and craftId, and a found point goes either to the base points or to a named
 * position, which calculation and offset lines can then read by name. A handler ends with the line
 * done, with the job quit, or with a stop that does not pass the line.
 */
#include "seam/search_runs.h"

#include <cmath>
#include <memory>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/search_commands.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/seam_files.h"
#include "seam/search.h"
#include "seam/search_calc.h"

namespace SeamSpace {

namespace {

// The types from here to T_TOFFSETOFF serve only the check of SEARCH_OFFSET, which turns them down
// inside an offset block.
constexpr int T_IF = 9;
constexpr int T_ELSE = 10;
constexpr int T_ELSEIF = 11;
constexpr int T_WHILE = 13;
constexpr int T_JUMP = 51;
constexpr int T_UNTIL = 85;
constexpr int T_TOFFSETON = 139;
constexpr int T_TOFFSETOFF = 140;
// The seven search types must stay consecutive, since registerSearchRuns loops from the first to
// the last.
constexpr int T_SEARCH_START = 149;
constexpr int T_SEARCH_STATIC = 150;
constexpr int T_SEARCH_DYNAMIC = 151;
constexpr int T_SEARCH_CALC = 152;
constexpr int T_SEARCH_END = 153;
constexpr int T_SEARCH_OFFSET = 154;
constexpr int T_SEARCH_OFFSETEND = 155;

constexpr int MSG_UNDEFINED_VARIABLE = 0x1612;
// The check of a calculation line picks one of these two by run mode when coordNum is outside 1 to
// 999.
constexpr int MSG_USER_FRAME_RANGE = 0x1643;
constexpr int MSG_BACKGROUND_USER_FRAME_RANGE = 0x1644;
constexpr int MSG_BASE_SEARCH_ON = 0x6362;
constexpr int MSG_NO_SEARCHER = 0x636C;
constexpr int MSG_MISSING_SEARCH_END = 0x637B;
constexpr int MSG_MISSING_PREPARE_POINT = 0x637C;
constexpr int MSG_MISSING_PREPARE = 0x637D;
constexpr int MSG_MISSING_SEARCH_START = 0x637E;
constexpr int MSG_MISSING_OFFSET_END = 0x637F;
constexpr int MSG_START_IN_OFFSET = 0x6380;
constexpr int MSG_CONDITION_IN_OFFSET = 0x6381;
constexpr int MSG_TOFFSET_IN_OFFSET = 0x6382;
constexpr int MSG_MISSING_OFFSET = 0x6383;

// Key 0 stands for no position and gives an empty name.
std::string nameOf(int key) { return key == 0 ? std::string() : joblang::positionKeyText(static_cast<uint32_t>(key)); }

// The calculation type and the points it takes, from PART and TYPE.
void calcKind(const SEARCHCommand& c, int& type, int& points)
{
    // A combination that is not mapped below keeps its raw number and takes no points, for example
    // artifactType 0 with calculType 12. runCalc refuses numbers above 10.
    type = c.calculType;
    points = 0;
    if (c.artifactType == 1 && c.calculType == 0) {
        type = 7;
        points = 3;
        return;
    }
    if (c.artifactType != 0) return;
    // Indexed by calculType. From index 7 on the numbers shift by one, because type 7 belongs to
    // artifactType 1 above: calculType 7 gives type 8 with 2 points, and calculType 8 gives type 9
    // with 6 points.
    static const int kTypes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
    static const int kPoints[] = {1, 2, 3, 3, 4, 3, 4, 2, 6, 2};
    if (c.calculType < 0 || c.calculType > 9) return;
    type = kTypes[c.calculType];
    points = kPoints[c.calculType];
}

// These types yield a user frame under coordNum instead of a position under outName. The
// constructor, the check and runCalc must agree on that split, so all three ask here.
bool framesResult(int calcType) { return calcType == 2 || calcType == 5 || calcType == 6 || calcType == 9; }

// Null when the entry is of another class, which lets the scans in checkEntry step over foreign
// lines.
SeamSearchCmdRun* searchEntry(JobRun& run, int index) { return dynamic_cast<SeamSearchCmdRun*>(run.entry(index)); }

// The common start of every run; false when the run is to return at once.
bool searchPrologue(IRunHost& h)
{
    // mustReturn is asked after this call, so a change that happens during it is still noticed.
    h.blockNotMoveInstruction(0);
    return !mustReturn(h);
}

// The normal end of a line. A handler that returns without it neither reports the line as done nor
// moves the job on.
void searchDone(JobRun& run)
{
    interp::reportLinesDone(run, 1);
    run.advance();
}

// Only raises the flag. The caller must still return, and does so without searchDone, so a failed
// line is not reported as done.
void quitWith(IRunHost& h) { h.runState().quitJob = true; }

void noSearcher(IRunHost& h)
{
    log_e("robotJob", "暂不支持该种类型激光器");
    sendMsgToTeachBox(MessageRecord(MSG_NO_SEARCHER, 0), false);
    quitWith(h);
}

}  // namespace

bool readSearchPosition(JobRun& run, const std::string& name, SearchPoint& out)
{
    // Cleared first, so that a caller that ignores a false result works with zeros and not with
    // old values.
    out.fill(0.0);
    const auto it = run.positionVars_.find(name);
    if (it != run.positionVars_.end()) {
        for (size_t i = 0; i < out.size(); ++i) out[i] = it->second[i];
        return true;
    }
    IRunHost* h = run.host();
    if (h && h->hasGlobalPosition(name) && h->getGlobalPosition(name, out.data())) return true;
    // A global read that fails may already have written some elements, so the array is cleared
    // again.
    out.fill(0.0);
    return false;
}

void toCalculationUnits(SearchPoint& p)
{
    // Element 0 is the coordinate type (0 for joints), element 1 the unit (0 for degrees), element
    // 2 the shape, and 7 to 13 hold the seven axis values. Both flags are read before the last
    // line overwrites the unit.
    const int coordType = joblang::truncToInt(p[0]);
    const bool radians = joblang::truncToInt(p[1]) != 0;
    // In a Cartesian pose only 10 to 12 are turns, so the other values stay as they are. A turn of
    // 90 with unit 0 becomes about 1.5708.
    if (coordType != 0 && !radians)
        for (int i = 10; i < 13; ++i) p[i] *= M_PI / 180.0;
    // Joint values are all treated as angles, so all seven are converted.
    if (coordType == 0 && radians)
        for (int i = 7; i < 14; ++i) p[i] *= 180.0 / M_PI;
    // The unit now matches the values, so a second call changes nothing. With a stale unit the
    // factor would be applied twice.
    p[1] = coordType == 0 ? 0 : 1;
}

bool readBaseSearchPosition(JobRun& run, const std::string& name, SearchPoint& out)
{
    if (!readSearchPosition(run, name, out)) return false;
    // Units are settled before the conversion, which is handed the seven values and the coordinate
    // type but not the unit element.
    toCalculationUnits(out);
    const int coordType = joblang::truncToInt(out[0]);
    if (coordType != 1) {
        IRunHost* h = run.host();
        // The result goes to a separate array and is copied back only after success.
        double base[7] = {};
        if (!h || !h->convertPosition(coordType, out.data() + 7, 1, base, joblang::truncToInt(out[2]))) return false;
        for (int i = 0; i < 7; ++i) out[7 + i] = base[i];
    }
    // The labels must follow the values: type 1 is the base frame and unit 1 is radians. Element 2
    // keeps the stored shape.
    out[0] = 1;
    out[1] = 1;
    return true;
}

bool writeSearchPosition(JobRun& run, const std::string& name, const SearchPoint& values)
{
    // Same lookup order as readSearchPosition, so a later line reads a name from the place where
    // it was written.
    const auto it = run.positionVars_.find(name);
    if (it != run.positionVars_.end()) {
        for (size_t i = 0; i < values.size(); ++i) it->second[i] = values[i];
        return true;
    }
    IRunHost* h = run.host();
    return h && h->hasGlobalPosition(name) && h->setGlobalPosition(name, values.data());
}

// Copies what the line needs out of the command, so check and run work from these fields alone. A
// command of another class leaves the header's defaults in place.
SeamSearchCmdRun::SeamSearchCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const SEARCHCommand*>(&command);
    if (!c) return;
    craftId = c->ID;
    switch (type) {
    // senseType 1 gives searcher type 0, 2 gives 2, and every other value gives 1.
    case T_SEARCH_START: searchType = c->senseType == 1 ? 0 : (c->senseType == 2 ? 2 : 1); break;
    case T_SEARCH_STATIC:
        tableId = c->tableID;
        delay = c->delay;
        outName = nameOf(c->positionOutId);
        break;
    case T_SEARCH_DYNAMIC:
        dynamicMode = c->pointEffet;
        pointName = nameOf(c->position1Id);
        // A dynamic search takes two lines that both name the start point. Mode 0 carries the
        // motion values and leaves outName empty; the other carries the table, the delay and the
        // name for the result.
        if (dynamicMode == 0) {
            prepareMotion[0] = c->velocity;
            prepareMotion[1] = c->acc;
            prepareMotion[2] = c->acc;
            prepareBlend = c->pl;
        } else {
            tableId = c->tableID;
            delay = c->delay;
            outName = nameOf(c->positionOutId);
        }
        break;
    case T_SEARCH_CALC: {
        int points = 0;
        calcKind(*c, calcType, points);
        const int keys[6] = {c->position1Id, c->position2Id, c->position3Id,
                             c->position4Id, c->position5Id, c->position6Id};
        // Keys of 0 are dropped instead of kept as empty names, so calcPoints can be shorter than
        // the number of points the type takes, and later names move up.
        for (int i = 0; i < points; ++i)
            if (keys[i] != 0) calcPoints.push_back(nameOf(keys[i]));
        if (framesResult(calcType))
            coordNum = c->coordNum;
        else
            outName = nameOf(c->positionOutId);
        calcLength = joblang::truncToInt(c->length);
        break;
    }
    case T_SEARCH_OFFSET: offsetName = nameOf(c->position1Id); break;
    default: break;
    }
}

namespace {

bool checkSearchPointName(int robot, JobRun& run, const std::string& name)
{
    // Existence is enough here. Whether the point converts to the base frame shows only when the
    // line runs.
    if (run.positionVars_.count(name)) return true;
    IRunHost* h = run.host();
    if (h && h->hasGlobalPosition(name)) return true;
    interp::reportRunCodeText(MSG_UNDEFINED_VARIABLE, robot, name);
    return false;
}

}  // namespace

bool SeamSearchCmdRun::check(int robot, JobRun& run)
{
    // Wrapping checkEntry lets each of its failure returns end in a report of the current line
    // without repeating that call.
    const bool ok = checkEntry(robot, run);
    if (!ok) interp::reportCurrentLine(run);
    return ok;
}

bool SeamSearchCmdRun::checkEntry(int robot, JobRun& run)
{
    // The scans start from the current entry, so curEntry_ must point at this run when check is
    // called.
    const int self = run.curEntry_.load();
    // Returns false so that a case can report and fail in one statement.
    const auto error = [&](int code) {
        interp::reportRunCodeInt(code, robot, craftId);
        return false;
    };
    switch (type) {
    case T_SEARCH_START:
        // Other classes and other craftIds are stepped over, so searches with different craftIds
        // may interleave. With START 1 at entry 4, START 2 at 5 and END 1 at 8, entry 4 gets
        // partner 8 and entry 8 gets partner 4. A second START of the same craftId before the END
        // breaks the scan and counts as a missing end.
        for (int i = self + 1; i < run.runSize(); ++i) {
            SeamSearchCmdRun* e = searchEntry(run, i);
            if (!e || e->craftId != craftId) continue;
            if (e->type == T_SEARCH_START) break;
            if (e->type == T_SEARCH_END) {
                partner = i;
                e->partner = self;
                return true;
            }
        }
        return error(MSG_MISSING_SEARCH_END);
    case T_SEARCH_STATIC: return checkSearchPointName(robot, run, outName);
    case T_SEARCH_DYNAMIC:
        if (!checkSearchPointName(robot, run, pointName)) return false;
        if (dynamicMode == 0) {
            // The search line must follow its prepare line directly; even an unrelated line
            // between them fails the check. The link set here is what the check of the next line
            // tests.
            SeamSearchCmdRun* next = searchEntry(run, self + 1);
            if (next && next->type == T_SEARCH_DYNAMIC && next->dynamicMode == 1) {
                partner = self + 1;
                next->partner = self;
                return true;
            }
            return error(MSG_MISSING_PREPARE_POINT);
        }
        // partner is still -1 unless the check of the prepare line has run first. Teach mode
        // waives this, so there the line passes without its partner.
        if (partner < 0 && !interp::inTeachMode(run)) return error(MSG_MISSING_PREPARE);
        return checkSearchPointName(robot, run, outName);
    case T_SEARCH_CALC:
        for (const std::string& name : calcPoints)
            if (!checkSearchPointName(robot, run, name)) return false;
        if (framesResult(calcType)) {
            if (coordNum < 1 || coordNum > 999) {
                interp::reportRunCode(interp::runModeCode(run, MSG_USER_FRAME_RANGE, MSG_BACKGROUND_USER_FRAME_RANGE),
                                      robot);
                return false;
            }
            return true;
        }
        return checkSearchPointName(robot, run, outName);
    case T_SEARCH_END:
        if (partner < 0 && !interp::inTeachMode(run)) return error(MSG_MISSING_SEARCH_START);
        return true;
    case T_SEARCH_OFFSET:
        // The loop header has no bound. Past the last entry e becomes null, which ends the scan
        // with the same message as a second SEARCH_OFFSET.
        for (int i = self + 1;; ++i) {
            CmdRun* e = i < run.runSize() ? run.entry(i) : nullptr;
            if (!e || e->type == T_SEARCH_OFFSET) {
                interp::reportRunCode(MSG_MISSING_OFFSET_END, robot);
                return false;
            }
            switch (e->type) {
            // Flow control is refused inside the block, since a jump out of it would pass by the
            // end line that clears the shift.
            case T_IF:
            case T_ELSE:
            case T_ELSEIF:
            case T_WHILE:
            case T_JUMP:
            case T_UNTIL: interp::reportRunCode(MSG_CONDITION_IN_OFFSET, robot); return false;
            case T_TOFFSETON:
            case T_TOFFSETOFF: interp::reportRunCode(MSG_TOFFSET_IN_OFFSET, robot); return false;
            case T_SEARCH_START: return error(MSG_START_IN_OFFSET);
            case T_SEARCH_OFFSETEND:
                partner = i;
                // The end line finds its partner here, so its own check depends on this one having
                // run before it.
                if (SeamSearchCmdRun* end = searchEntry(run, i)) end->partner = self;
                return checkSearchPointName(robot, run, offsetName);
            default: break;
            }
        }
    case T_SEARCH_OFFSETEND:
        if (partner < 0 && !interp::inTeachMode(run)) {
            interp::reportRunCode(MSG_MISSING_OFFSET, robot);
            return false;
        }
        return true;
    default: return true;
    }
}

void SeamSearchCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    // The handlers dereference host() without asking and rely on this test.
    if (!h || !searchPrologue(*h)) return;
    switch (type) {
    case T_SEARCH_START: runStart(robot, run); break;
    case T_SEARCH_STATIC: runStatic(robot, run); break;
    case T_SEARCH_DYNAMIC: runDynamic(robot, run); break;
    case T_SEARCH_END: runEnd(robot, run); break;
    case T_SEARCH_CALC: runCalc(robot, run); break;
    case T_SEARCH_OFFSET: runOffset(robot, run); break;
    case T_SEARCH_OFFSETEND: runOffsetEnd(robot, run); break;
    default: searchDone(run); break;
    }
}

void SeamSearchCmdRun::runStart(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_START(craftId=%d)", robot, craftId);
    // robot and craftId count from 1 and the lookup from 0, so robot 1 with craftId 3 asks for (0,
    // 2). When nothing is found the line counts as done and the job goes on, whereas a missing
    // searcher ends the job.
    SeamSearch* search = seamSearchOf(robot - 1, craftId - 1);
    if (!search) return searchDone(run);
    // Only SEARCH_START passes searchType and true; the other search lines pass 0 and false.
    ISearch* s = search->selectSearch(searchType, true);
    if (!s) return noSearcher(h);
    const int rc = s->start();
    if (rc != 0) {
        log_e("robotJob", "寻位%d开始错误:%d", craftId, rc);
        return quitWith(h);
    }
    searchDone(run);
}

void SeamSearchCmdRun::storeResult(int robot, JobRun& run, SearchPoint& point, bool base)
{
    IRunHost& h = *run.host();
    // Stores the robot's present shape with the point, because readBaseSearchPosition hands this
    // element to the conversion when one is needed.
    point[2] = h.currentShape();
    // A base search fills the base points and does not write the named position, while a
    // correcting search overwrites that position. The flag set in each branch follows the kind of
    // the latest result.
    if (base) {
        saveBasePoint(outName, point.data());
        log_i(SEARCH_POINT_TAG, "基准寻位%s: %f,%f,%f,%f,%f,%f", outName.c_str(), point[7], point[8], point[9],
              point[10], point[11], point[12]);
        setBaseSearchOn(true);
        return;
    }
    log_i(SEARCH_POINT_TAG, "修正寻位%s: %f,%f,%f,%f,%f,%f", outName.c_str(), point[7], point[8], point[9], point[10],
          point[11], point[12]);
    setBaseSearchOn(false);
    if (!writeSearchPosition(run, outName, point))
        log_w("robotJob", "机器人%d寻位点%s无处存放", robot, outName.c_str());
}

void SeamSearchCmdRun::runStatic(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_STATIC(craftId=%d)", robot, craftId);
    SeamSearch* search = seamSearchOf(robot - 1, craftId - 1);
    if (!search) return searchDone(run);
    ISearch* s = search->selectSearch(0, false);
    if (!s) return noSearcher(h);
    SearchPoint found{};
    s->setSearchParam(tableId, delay);
    const int rc = s->staticSearch(found);
    // This flag decides in storeResult whether the point becomes a base point or goes to the named
    // position.
    const bool base = s->get();
    // Both cases leave without searchDone, so the job stays on this line and can repeat the
    // search. Only a miss calls robotJobStop.
    if (rc == SEARCH_NOT_FOUND || rc == SEARCH_STOPPED) {
        if (rc == SEARCH_NOT_FOUND) h.robotJobStop();
        log_i("robotJob", "机器人%d程序运行暂停", robot);
        return;
    }
    if (rc != 0) {
        log_e("robotJob", "静态寻位%d错误:%d", craftId, rc);
        return quitWith(h);
    }
    storeResult(robot, run, found, base);
    searchDone(run);
}

void SeamSearchCmdRun::runDynamic(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_DYNAMIC (craftId=%d)", robot, craftId);
    SeamSearch* search = seamSearchOf(robot - 1, craftId - 1);
    if (!search) return searchDone(run);
    ISearch* s = search->selectSearch(0, false);
    if (!s) return noSearcher(h);
    SearchPoint start{};
    if (!readBaseSearchPosition(run, pointName, start)) {
        // An unreachable point is the planner's refusal: the job ends.
        log_e("robotJob", "机器人%d寻位点%s无法转换", robot, pointName.c_str());
        h.reportMotionCalcError();
        return quitWith(h);
    }
    if (dynamicMode == 0) {
        const int rc = s->prepare(prepareBlend, 0, prepareMotion[0], prepareMotion[1], prepareMotion[2], 0.0, start);
        if (rc == -1) return quitWith(h);
        return searchDone(run);
    }
    if (dynamicMode != 1) return searchDone(run);
    SearchPoint found{};
    s->setSearchParam(tableId, delay);
    // The name must be set before the search. The same name is the key for erasing the touch
    // vector below.
    s->setPointName(outName);
    const int rc = s->dynamicSearch(start, found);
    const bool baseFlag = s->get();
    // Stands ahead of the branches, so that a miss, a stop and an error alike drop the vector of
    // this point.
    if (rc != 0 && search->touchActive()) eraseTouchMovVector(outName);
    if (rc == SEARCH_NOT_FOUND || rc == SEARCH_STOPPED) {
        // Continuing moves to the start point again and repeats the search.
        if (rc == SEARCH_NOT_FOUND) h.robotJobStop();
        log_i("robotJob", "机器人%d程序运行暂停", robot);
        h.sendDoneMsgNoDelay(-1);
        // One entry back is the prepare line, which its check requires to stand directly before
        // the search line.
        run.advance(-1);
        return;
    }
    if (rc != 0) {
        log_e("robotJob", "动态寻位%d错误:%d", craftId, rc);
        return quitWith(h);
    }
    storeResult(robot, run, found, baseFlag);
    searchDone(run);
}

void SeamSearchCmdRun::runEnd(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_END(craftId=%d)", robot, craftId);
    SeamSearch* search = seamSearchOf(robot - 1, craftId - 1);
    if (!search) return searchDone(run);
    ISearch* s = search->selectSearch(0, false);
    if (!s) return noSearcher(h);
    s->end();
    searchDone(run);
}

void SeamSearchCmdRun::runCalc(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_CALC(craftId=%d)", robot, craftId);
    // r and geometry are declared before calc and so outlive it. calc is given only a plain
    // pointer, which is null when the robot is not found.
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    std::unique_ptr<RobotSearchGeometry> geometry;
    if (r) geometry = std::make_unique<RobotSearchGeometry>(*r);
    SearchCalc calc(robot - 1, geometry.get());
    calc.setType(calcType);
    // Keeps the first name that could not be read. It is tested ahead of rc, so such a point ends
    // the job as a motion error and not as a calculation error.
    std::string unconverted;
    int rc = calc.loadPoints(
        [&](const std::string& name, SearchPoint& out) {
            if (readBaseSearchPosition(run, name, out)) return true;
            if (unconverted.empty()) unconverted = name;
            return false;
        },
        calcPoints);
    if (!unconverted.empty()) {
        log_e("robotJob", "机器人%d寻位点%s无法转换", robot, unconverted.c_str());
        h.reportMotionCalcError();
        return quitWith(h);
    }
    if (rc == 0) {
        SearchPoint result{};
        // Reached by numbers that calcKind passed through unmapped.
        if (calcType > 10) {
            rc = CALC_WRONG_TYPE;
        } else if (framesResult(calcType)) {
            rc = calc.calcUsrFrame(coordNum);
        } else {
            rc = calc.calcOffset(result, calcLength);
            if (rc == 0) writeSearchPosition(run, outName, result);
        }
    }
    if (rc == 0) return searchDone(run);
    // This failure gets a message of its own on the pendant, then ends the job like the others.
    if (rc == CALC_BASE_SEARCH_ON) {
        log_e(SEAM_TAG, "请关闭基准寻位,再进行寻位与计算");
        sendMsgToTeachBox(MessageRecord(MSG_BASE_SEARCH_ON, 0), false);
    }
    log_e("robotJob", "计算错误:%d", rc);
    quitWith(h);
}

void SeamSearchCmdRun::runOffset(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_OFFSET (craftId=%d)", robot, craftId);
    SearchPoint p{};
    readSearchPosition(run, offsetName, p);
    // The shift of the moves keeps its own frame; its turns are radians, as a move applies them.
    toCalculationUnits(p);
    const int coord = joblang::truncToInt(p[0]);
    log_i(SEARCH_POINT_TAG, "偏移点位 coord:%d pos:%f,%f,%f,%f,%f,%f", coord, p[7], p[8], p[9], p[10], p[11], p[12]);
    InterpRunState& is = h.interpState();
    is.targetOffsetCoord = coord;
    for (int i = 0; i < 7; ++i) is.targetOffset[i] = p[7 + i];
    // Raised last, so code that sees the flag finds the frame and all seven shifts already in
    // place.
    is.targetOffsetOn.store(true);
    searchDone(run);
}

void SeamSearchCmdRun::runOffsetEnd(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    log_i("robotJob", "机器人%d作业文件执行SEARCH_OFFSETEND(craftId=%d)", robot, craftId);
    InterpRunState& is = h.interpState();
    // Lowered before the values are cleared, the reverse of runOffset, so the shift is off before
    // its numbers change.
    is.targetOffsetOn.store(false);
    is.targetOffsetCoord = 0;
    for (double& v : is.targetOffset) v = 0.0;
    searchDone(run);
}

void registerSearchRuns()
{
    // One class serves all these types; the type of the entry picks the handler in run.
    for (int t = T_SEARCH_START; t <= T_SEARCH_OFFSETEND; ++t)
        interp::registerCmdRun(t, interp::make<SeamSearchCmdRun>);
}

}  // namespace SeamSpace
