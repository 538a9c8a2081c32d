// Moving a robot without a job: to a given position, to zero, to a named or user-frame teach
// point, to the reset position (0x3001 to 0x3007), and direct joint, linear, circular and
// spline moves (0x4501 to 0x4504). Each move becomes instructions of a no-file run; job
// management plans and reports the motion.
#include <json/value.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/frame_robots.h"
#include "dispatcher/point_moves.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/run_state.h"

// Turns pendant requests into robot motion without a job file. A handler checks the request,
// builds a RobotPos target and hands it on through pointMoveJobs(), a replaceable access object
// whose default forwards to the robot's job, the controller and the job editor. Simple moves are
// one runMoveInstruction call; circles and splines are queued instruction by instruction and then
// started once by runPath. Targets share one layout: coordinate header in slots 0 to 6, robot axes
// from 7, external axes from 14. Checks come before the hand-over, since that is where motion can
// begin.
#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

// ---------------------------------------------------------------- default job access

int IPointMoveJobs::fileInstruction(int robot, const Json::Value& json)
{
    // The shared_ptr keeps the job alive during the call. A robot without a job gives 0, the value
    // singleInstruction treats as not accepted.
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    return job ? job->FileInstruction(json) : 0;
}

void IPointMoveJobs::runMoveInstruction(int robot, int type, const RobotPos& pos, int velocity, int acc, int dec)
{
    // Without a controller the move is dropped silently.
    if (Controller* c = Controller::getInstance()) c->runMoveInstruction(robot, type, pos, velocity, acc, dec);
}

void IPointMoveJobs::startRobotJobTask(const JobStartRequest& request) { dispatchRobots().startRobotJobTask(request); }

// False means either that the robot has no job or that the cancel did not succeed;
// moveToResetPosition gives up in both cases.
bool IPointMoveJobs::cancelRobotTask(int robot)
{
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    return job && job->cancelRobotTask();
}

// With no job, out is left as the caller set it, so the result must be tested before the values
// are used.
bool IPointMoveJobs::globalPosition(int robot, const std::string& name, double out[14])
{
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    return job && job->getGlobalPosition(name, out);
}

// Name and suffix are written only when true is returned, that is, when the robot's editor holds a
// job.
bool IPointMoveJobs::editedJob(int robot, std::string& name, std::string& suffix)
{
    JobEdit* edit = JobEdit::getJobEdit(robot);
    if (!edit || !edit->hasJob()) return false;
    name = edit->jobName();
    suffix = edit->jobSuffix();
    return true;
}

bool IPointMoveJobs::findPosition(int robot, char letter, int number, RobotPos& out)
{
    JobEdit* edit = JobEdit::getJobEdit(robot);
    return edit && edit->findPosition(letter, number, out);
}

namespace {

IPointMoveJobs g_defaultJobs;
// Never null: it starts at the default, and installPointMoveJobs turns null into the default
// again.
IPointMoveJobs* g_jobs = &g_defaultJobs;

}  // namespace

// Keeps only the pointer. The caller still owns the object and must keep it alive until another
// one, or null for the default, is installed.
void installPointMoveJobs(IPointMoveJobs* jobs) { g_jobs = jobs ? jobs : &g_defaultJobs; }
IPointMoveJobs& pointMoveJobs() { return *g_jobs; }

namespace {

constexpr int TYPE_MOVJ = MoveCommand::MOVJ;
constexpr int TYPE_MOVL = MoveCommand::MOVL;
constexpr int TYPE_MOVC = MoveCommand::MOVC;
constexpr int TYPE_MOVCA = MoveCommand::MOVCA;
constexpr int TYPE_MOVS = MoveCommand::MOVS;
constexpr int TYPE_MOVJEXT = MoveCommand::MOVJEXT;
constexpr int TYPE_MOVJDOUBLE = MoveCommand::MOVJDOUBLE;
constexpr int POINT_VALUES = 7;
// Slots 7 to 13 of RobotPos data hold the robot axes. Slots 0 to 6 are the header, with the
// coordinate type in slot 0.
constexpr int AXIS_SLOT = 7;
// External axes follow directly after the seven robot axes: 7 + 7 = 14.
constexpr int SYNC_SLOT = 14;
constexpr int USER_NUM_MAX = 999;
constexpr int RESET_SPEED = 10;
constexpr int PATH_ACC = 80;
constexpr int MIN_SPLINE_POINTS = 4;
constexpr int ROBOT_MODE_MULTI = 1;

bool cooperative() { return ControllerState::get().m_cooperative.load(); }

int jogSpeed(int robot) { return dispatchRobots().jogSpeed(robot); }

// The jog speed serves as velocity, acceleration and deceleration alike, so these moves slow down
// with the jog setting.
void moveAtJogSpeed(int robot, int type, const RobotPos& target)
{
    const int v = jogSpeed(robot);
    pointMoveJobs().runMoveInstruction(robot, type, target, v, v, v);
}

// ---------------------------------------------------------------- 0x3001 .. 0x3007

void singleInstruction(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const ControllerModes modes = dispatchRobots().controllerModes();
    // The robot number of the controller modes is the default; only in multi-robot mode must the
    // request name a valid robot.
    int robot = modes.robotNumber;
    if (modes.robotMode == ROBOT_MODE_MULTI && !d.checkRobotNumber(robot)) return;
    // While the robot's job runs the instruction is refused without a word; a stopped robot
    // refuses an instruction it cannot read or that holds a value of another kind or out of
    // its range, before it is kept.
    const bool stopped = dispatchRobots().robotStatus(robot).jobRunStatus == JOB_STOPPED;
    if (stopped) {
        if (const char* reason = instructionRefusal(d.requestJson, true)) {
            DSP_LOG(ELOG_LVL_ERROR, "teachBox", "singleInstruction", "无文件指令被拒绝:%s", reason);
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
    }
    // The status was read before the call. A 0 becomes a parameter error only if the robot was
    // stopped then; while a job runs it is passed over.
    if (pointMoveJobs().fileInstruction(robot, d.requestJson) == 0 && stopped) d.parseState = PARSE_PARAM_ERROR;
}

// Type 1 sends only the external axes to zero; every other type sends an all-zero joint target
// with MOVJ, relying on a new RobotPos holding zeros.
void moveToZero(Dispatcher& d)
{
    int robot, type;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !d.intArg("type", type)) return;
    if (d.refuseIfJobRunning(robot)) return;
    RobotPos target;
    target.key = 0;
    int instruction = TYPE_MOVJ;
    if (type == 1) {
        // The external axes go to zero, the robot axes stay where they are.
        double joints[POINT_VALUES] = {};
        // Without the present joints the move must not go on: the buffer would still be zero, and
        // the robot axes would travel to zero with the external ones.
        if (!dispatchRobots().currentPos(robot, 0, joints)) return;
        for (int i = 0; i < POINT_VALUES; ++i) target.data[AXIS_SLOT + i] = joints[i];
        // In cooperative mode robot 1 gets the double instruction, all other cases the one for
        // external axes. Slots from 14 on are left at zero, which is the target.
        instruction = (cooperative() && robot == 1) ? TYPE_MOVJDOUBLE : TYPE_MOVJEXT;
    }
    moveAtJogSpeed(robot, instruction, target);
}

// Refuses in two stages: jsonRefusal names a reason, and fromJson can still fail without one. The
// log then gets an empty text, since a null pointer must not reach %s.
bool targetFromRequest(Dispatcher& d, RobotPos& target)
{
    const Json::Value& json = jsonMember(d.requestJson, "RobotPos");
    const char* reason = RobotPos::jsonRefusal(json);
    if (reason == nullptr && target.fromJson(json)) return true;
    DSP_LOG(ELOG_LVL_ERROR, "teachBox", "targetFromRequest", "目标点被拒绝:%s", reason ? reason : "");
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

void moveToPosition(Dispatcher& d, int instruction)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    RobotPos target;
    if (!targetFromRequest(d, target) || d.refuseIfJobRunning(robot)) return;
    // Set after the conversion, so a key taken over from the request does not survive: the target
    // is a bare position, not a named one.
    target.key = 0;
    moveAtJogSpeed(robot, instruction, target);
}

void moveToGivenJoints(Dispatcher& d) { moveToPosition(d, TYPE_MOVJ); }
void moveToGivenWithExternal(Dispatcher& d)
{
    // An E position short of the robot's external axes would move them to values it does not
    // hold: refused before anything is planned.
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    const Json::Value& data = jsonMember(jsonMember(d.requestJson, "RobotPos"), "data");
    // Robot header and axes take 14 entries, so a robot with 2 external axes needs at least 16.
    const int needed = 2 * POINT_VALUES + dispatchRobots().robotFacts(robot).externalAxisNum;
    if (!data.isArray() || static_cast<int>(data.size()) < needed) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    moveToPosition(d, TYPE_MOVJEXT);
}

// Gives 0 for a position past the end or a character that is no digit, so names of any length can
// be passed.
int digitAt(const std::string& text, size_t i)
{
    return (i < text.size() && text[i] >= '0' && text[i] <= '9') ? text[i] - '0' : 0;
}

// Lets ".abc" and "abc" compare equal, as the request and the editor may write the suffix
// differently.
std::string withoutDot(const std::string& suffix)
{
    return (!suffix.empty() && suffix[0] == '.') ? suffix.substr(1) : suffix;
}

// Resolves a name made of a letter and three digits. G positions are global and need no open job;
// other letters are looked up in the editor, so the request must name the very job that is open
// there.
void moveToNamedPosition(Dispatcher& d)
{
    int robot;
    std::string jobName, suffix, posName;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !d.stringArg("jobName", jobName) ||
        !d.stringArg("suffixname", suffix) || !d.stringArg("posName", posName))
        return;
    const char letter = posName.empty() ? '\0' : posName[0];
    std::string openName, openSuffix;
    // editedJob comes first in the chain because it fills the two names that the comparisons use.
    const bool edited = pointMoveJobs().editedJob(robot, openName, openSuffix) && jobName == openName &&
                        withoutDot(suffix) == withoutDot(openSuffix);
    if (letter == '\0' || (!edited && letter != 'G')) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (d.refuseIfJobRunning(robot)) return;
    // The digits count by place: "P012" gives 0 * 100 + 1 * 10 + 2 = 12. Names need all three,
    // since "P5" would read as 500.
    const int number = digitAt(posName, 1) * 100 + digitAt(posName, 2) * 10 + digitAt(posName, 3);
    RobotPos target;
    target.ctype = letter;
    // The letter goes above bit 16 and the number below: G001 gives 0x470001. The number is at
    // most 999, so it cannot run into the letter.
    target.key = (static_cast<uint32_t>(static_cast<unsigned char>(letter)) << 16) | static_cast<uint32_t>(number);
    DSP_LOG(ELOG_LVL_ERROR, "teachBox", "moveToNamedPosition", "m_ctype=%d,%d", letter, number);
    if (letter == 'G') {
        double values[14] = {};
        // A global position that does not exist would be a move to all-zero joints.
        if (!pointMoveJobs().globalPosition(robot, posName, values)) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
        for (int i = 0; i < 14; ++i) target.data[i] = values[i];
    } else if (!pointMoveJobs().findPosition(robot, letter, number, target)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    int instruction = TYPE_MOVJ;
    // E positions carry external axes and need an instruction that moves those too.
    if (letter == 'E') instruction = cooperative() ? TYPE_MOVJDOUBLE : TYPE_MOVJEXT;
    moveAtJogSpeed(robot, instruction, target);
}

// posType 0, 1 and 2 pick the points O, X and Y that were taught for the frame. Numbers out of
// range end the handler quietly, without a parse error.
void moveToUserFramePoint(Dispatcher& d)
{
    static const char* const POINTS[] = {"O", "X", "Y"};
    int robot, userNum, posType;
    if (!d.parseRequest() || !d.intArg("robot", robot) || !d.intArg("userNum", userNum) ||
        !d.intArg("posType", posType))
        return;
    const int robotSum = dispatchRobots().controllerModes().robotSum;
    if (robot < 1 || robot > robotSum || userNum < 1 || userNum > USER_NUM_MAX || posType < 0 || posType > 2) return;
    FrameFileRef file;
    if (!frameRobots().frameFile(robot, FrameKind::USER, file) ||
        CfgFileBuff::getInstance()->readFileValue(std::string(), file.id, d.fileJson) != 1)
        return;
    const Json::Value& entries = jsonMember(jsonMember(d.fileJson, "User"), "data");
    const Json::Value* point = nullptr;
    // Frames are indexed by their own number, not by number minus one: frame 3 is entries[3] and
    // needs at least 4 entries.
    if (entries.isArray() && static_cast<int>(entries.size()) > userNum) {
        const Json::Value& p = jsonMember(entries[userNum], POINTS[posType]);
        if (p.isArray() && p.size() >= 6) point = &p;
    }
    // A frame without its entry would send the robot to the base origin.
    if (!point) {
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "moveToUserFramePoint", "机器人%d用户坐标系%d示教点不存在", robot, userNum);
        return;
    }
    RobotPos target;
    target.key = 0;
    // Same header as pointOf builds for coordinate type 1: the type in slot 0 and a 1 in slot 1.
    target.data[0] = 1;
    target.data[1] = 1;
    // Six values fill slots 7 to 12; slot 13 keeps the value of a new RobotPos. One unusable
    // number ends the handler before anything moves.
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        const Json::Value& v = (*point)[i];
        if (!v.isNumeric() || !std::isfinite(v.asDouble())) return;
        target.data[AXIS_SLOT + i] = v.asDouble();
    }
    moveAtJogSpeed(robot, TYPE_MOVJ, target);
}

// The reset position of the robot's remote-IO settings: seven joints, five external axes.
bool readResetPosition(int robot, double joints[POINT_VALUES], double sync[SYNC_VALUES])
{
    Json::Value file;
    if (CfgFileBuff::getInstance()->readFileValue(GLOBAL_FILE_PATH, 0, file) != 1 || !file.isObject()) return false;
    const Json::Value& entries = jsonMember(file, "RemoteIO");
    // Robot 1 is entry 0, so the list must have at least as many entries as the robot number.
    if (!entries.isArray() || static_cast<int>(entries.size()) < robot) return false;
    const Json::Value& reset = jsonMember(entries[robot - 1], "posReset");
    const Json::Value& pos = jsonMember(reset, "pos");
    const Json::Value& posSync = jsonMember(reset, "posSync");
    // All five external values are required even for a robot without external axes.
    if (!pos.isArray() || pos.size() < POINT_VALUES || !posSync.isArray() || posSync.size() < SYNC_VALUES) return false;
    for (Json::ArrayIndex i = 0; i < POINT_VALUES; ++i) {
        // A failure part way leaves some outputs already written, so the caller may use them only
        // after true.
        if (!pos[i].isNumeric() || !std::isfinite(pos[i].asDouble())) return false;
        joints[i] = pos[i].asDouble();
    }
    for (Json::ArrayIndex i = 0; i < SYNC_VALUES; ++i) {
        if (!posSync[i].isNumeric() || !std::isfinite(posSync[i].asDouble())) return false;
        sync[i] = posSync[i].asDouble();
    }
    return true;
}

// Leaves the jog speed aside and moves with a fixed 10 for velocity, acceleration and
// deceleration.
void moveToResetPosition(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    const RobotStatus status = dispatchRobots().robotStatus(robot);
    // The cancel is tried only if the servo state is not SERVO_READY and the job is not stopped;
    // if it fails, no reset move follows. In all other states the handler goes straight on.
    if (status.servoState != SERVO_READY && status.jobRunStatus != JOB_STOPPED &&
        !pointMoveJobs().cancelRobotTask(robot))
        return;
    double joints[POINT_VALUES] = {};
    double sync[SYNC_VALUES] = {};
    if (!readResetPosition(robot, joints, sync)) {
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "moveToResetPosition", "机器人%d复位点读取失败", robot);
        return;
    }
    RobotPos target;
    target.key = 0;
    for (int i = 0; i < POINT_VALUES; ++i) target.data[AXIS_SLOT + i] = joints[i];
    for (int i = 0; i < SYNC_VALUES; ++i) target.data[SYNC_SLOT + i] = sync[i];
    // The external slots are filled in any case, but only a robot that has such axes gets the
    // instruction that uses them.
    const int instruction = dispatchRobots().robotFacts(robot).externalAxisNum > 0 ? TYPE_MOVJEXT : TYPE_MOVJ;
    pointMoveJobs().runMoveInstruction(robot, instruction, target, RESET_SPEED, RESET_SPEED, RESET_SPEED);
}

// ---------------------------------------------------------------- 0x4501 .. 0x4504

// A point of 7 numbers within the position bound in coordinate type coord.
bool pointOf(const Json::Value& json, int coord, RobotPos& out)
{
    // Entries beyond the seventh are ignored. Like the reset reader, this may leave out partly
    // written when it returns false.
    if (!json.isArray() || json.size() < POINT_VALUES) return false;
    out.key = 0;
    out.data[0] = coord;
    // Marks every type but joint space with 1 in the second header slot.
    out.data[1] = coord != 0 ? 1 : 0;
    for (Json::ArrayIndex i = 0; i < POINT_VALUES; ++i) {
        // The comparison is negated as a whole so that NaN, which fails every comparison, is
        // refused too. Booleans are excluded by name.
        if (json[i].isBool() || !json[i].isNumeric() || !(std::fabs(json[i].asDouble()) <= kPositionValueMax))
            return false;
        out.data[AXIS_SLOT + i] = json[i].asDouble();
    }
    return true;
}

bool pointArg(Dispatcher& d, const char* key, int coord, RobotPos& out)
{
    if (pointOf(jsonMember(d.requestJson, key), coord, out)) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

// "robot" (1..4, with a job manager), "vel" from minVel (to maxVel when set) and "coord" 0..3.
bool directMoveArgs(Dispatcher& d, int& robot, int& vel, int& coord, int minVel, int maxVel)
{
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM, true) || !d.intArg("vel", vel) ||
        !d.intArg("coord", coord))
        return false;
    // A maxVel of 0 means no upper limit: joint moves pass 1 to 100, the path moves only a minimum
    // of 1.
    if (vel < minVel || (maxVel > 0 && vel > maxVel) || coord < 0 || coord > 3) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    return true;
}

// Builds the stored JSON form of one path instruction. Only type, point and velocity vary;
// acceleration and deceleration are fixed at 80.
Json::Value pathMove(int type, const RobotPos& point, int vel)
{
    MoveCommand move(type);
    move.velocity = vel;
    move.acc = PATH_ACC;
    move.dec = PATH_ACC;
    move.pl = 0;
    move.imovecoord = "UF";
    move.polishID = 1;
    move.sync = 0;
    move.time = 0;
    move.ctype = 0;
    // The command owns a copy of the point, so the caller's object may be reused or go out of
    // scope.
    move.ownPosition(std::make_unique<RobotPos>(point));
    return move.toJson();
}

// The instructions one by one, then one start; the start decides whether a job is running.
void runPath(int robot, const std::vector<Json::Value>& moves)
{
    // The order of the vector is the order of the path. Individual results are not looked at.
    for (const Json::Value& move : moves) (void)pointMoveJobs().fileInstruction(robot, move);
    JobStartRequest request(robot, "", "");
    request.noFileRun = true;
    // Once: with no count a run outside teach mode would repeat the path without end.
    request.index = 1;
    pointMoveJobs().startRobotJobTask(request);
}

// One velocity from 1 to 100 also sets acceleration and deceleration, unlike the linear move with
// its fixed 80.
void directJointMove(Dispatcher& d)
{
    int robot, vel, coord;
    RobotPos point;
    if (!directMoveArgs(d, robot, vel, coord, 1, 100) || !pointArg(d, "pos", coord, point)) return;
    pointMoveJobs().runMoveInstruction(robot, TYPE_MOVJ, point, vel, vel, vel);
}

void directLinearMove(Dispatcher& d)
{
    int robot, vel, coord;
    RobotPos point;
    if (!directMoveArgs(d, robot, vel, coord, 1, 0) || !pointArg(d, "pos", coord, point)) return;
    pointMoveJobs().runMoveInstruction(robot, TYPE_MOVL, point, vel, PATH_ACC, PATH_ACC);
}

// The three points share one coordinate type, and all are checked before the first instruction is
// queued, so a bad third point leaves no half path behind.
void directCircleMove(Dispatcher& d)
{
    int robot, vel, coord;
    bool full;
    RobotPos one, two, three;
    if (!directMoveArgs(d, robot, vel, coord, 1, 0) || !d.boolArg("isFull", full) ||
        !pointArg(d, "posOne", coord, one) || !pointArg(d, "posTwo", coord, two) ||
        !pointArg(d, "posThree", coord, three))
        return;
    const int arc = full ? TYPE_MOVCA : TYPE_MOVC;
    // A linear move brings the robot to the first point; the arc then takes two instructions, for
    // the second and third point. A full circle differs only in their type.
    runPath(robot, {pathMove(TYPE_MOVL, one, vel), pathMove(arc, two, vel), pathMove(arc, three, vel)});
}

// "size" decides how many points are used: at least 4, and no more than the array holds. Further
// points in the array are ignored.
void directSplineMove(Dispatcher& d)
{
    int robot, vel, coord, size;
    if (!directMoveArgs(d, robot, vel, coord, 1, 0) || !d.intArg("size", size)) return;
    const Json::Value& points = jsonMember(d.requestJson, "pos");
    // Points missing from the array would be moves to all-zero targets.
    if (size < MIN_SPLINE_POINTS || !points.isArray() || static_cast<int>(points.size()) < size) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    std::vector<Json::Value> moves;
    // All points are converted before runPath is called, so an invalid one at any place means that
    // nothing is queued or started.
    for (int i = 0; i < size; ++i) {
        RobotPos point;
        if (!pointOf(points[static_cast<Json::ArrayIndex>(i)], coord, point)) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
        moves.push_back(pathMove(TYPE_MOVS, point, vel));
    }
    runPath(robot, moves);
}

}  // namespace

// None of these handlers sends a reply of its own.
void registerPointMoveCommands(Dispatcher& d)
{
    d.addHandler(0x3001, singleInstruction);
    d.addHandler(0x3002, moveToZero);
    d.addHandler(0x3003, moveToGivenJoints);
    d.addHandler(0x3004, moveToGivenWithExternal);
    d.addHandler(0x3005, moveToNamedPosition);
    d.addHandler(0x3006, moveToUserFramePoint);
    d.addHandler(0x3007, moveToResetPosition);
    d.addHandler(0x4501, directJointMove);
    d.addHandler(0x4502, directLinearMove);
    d.addHandler(0x4503, directCircleMove);
    d.addHandler(0x4504, directSplineMove);
}
