// Instructions as data: each kind's JSON, and the two roads it takes into robot 1 (the list
// run without a job file, and the edited job).
#include <json/json.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "joblang/clock_commands.h"
#include "joblang/command_condition.h"
#include "joblang/flow_commands.h"
#include "joblang/io_commands.h"
#include "joblang/job_file.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "joblang/timing_commands.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

constexpr const char* kInstrSourceUnit = "Api/zylAPI";
// Every function here that can fail answers with one of these codes or passes on the code of a
// helper. The assemblers leave out unchanged when they refuse, so a caller must look at the code
// before using the JSON.
constexpr int kInstrOk = 0;
constexpr int kInstrRange = -101;
constexpr int kInstrMissing = -102;
constexpr int kInstrRefused = -103;
// The longest wait a job's TIMER counts: its 10 ms steps in an int.
constexpr double kTimerMaxSeconds = INT_MAX / 100.0;
// The letter sits above the low 16 bits and the position number is added below it. 'P' is 0x50, so
// position 3 gets the key 0x500003; with 'S' it would be 0x530003.
constexpr uint32_t kLetterP = static_cast<uint32_t>('P') << 16;
constexpr uint32_t kLetterS = static_cast<uint32_t>('S') << 16;

// Both ends belong to the range.
bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The 21 values of a job position for a position of the interface; the instruction carries
// the first six values (carryAll: all seven).
void fillPosition(RobotPos& rp, const Zyl_Position& pos, bool carryAll, const Zyl_SyncPosition* ext = nullptr)
{
    // Clears the slots first, because 5, 6, 19 and 20 are not set below, and 13 to 18 only in some
    // cases.
    for (double& v : rp.data) v = 0;
    rp.data[0] = pos.coord;
    // Slot 1 is 0 for joint values and 1 for the other coordinate systems.
    rp.data[1] = pos.coord != 0 ? 1 : 0;
    rp.data[2] = pos.configuration;
    rp.data[3] = pos.tool;
    rp.data[4] = pos.user;
    // The values start at slot 7 and end at 12, or at 13 with carryAll. The external axes follow
    // from 14 to 18, so the two groups never overlap.
    for (int i = 0; i < (carryAll ? 7 : 6); ++i) rp.data[7 + i] = pos.values[i];
    if (ext != nullptr)
        for (int i = 0; i < 5; ++i) rp.data[14 + i] = ext->values[i];
}

// A seven-axis robot 1 needs the seventh value of a target; for the others it stays 0.
bool robotHasSeventhAxis()
{
    // Without a job or a robot the answer is false, and a move is then assembled with six values.
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    const std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    return robot && robot->robotAxisNum() >= 7;
}

// The current count serves as the next number, so the first position of a letter gets 0. Nothing
// is reserved by asking. Without an open job the number is 0, which also holds for instructions
// that are queued and never enter a job.
int nextPositionNumber(char letter)
{
    JobEdit* edit = JobEdit::getJobEdit(1);
    return edit != nullptr && edit->hasJob() ? edit->getPositionCount(letter) : 0;
}

// Fills in a complete move command and lets it write its own JSON, so that the format is defined
// in one place, the command class. The fields that these moves do not use are set explicitly.
// Ranges are not checked here; the callers do that first.
Json::Value moveJson(int type, double velocity, int vUnit, int acc, int dec, int pl, int time, uint32_t key,
                     char letter, const std::string& coordName, const Zyl_Position& pos, bool carryAll,
                     const Zyl_SyncPosition* ext = nullptr)
{
    MoveCommand command(type);
    command.velocity = velocity;
    command.vUnit = vUnit;
    command.acc = acc;
    command.dec = dec;
    command.pl = pl;
    // The command and its position must carry the same key, which ties the move to its target.
    command.positionId = static_cast<int>(key);
    command.imovecoord = coordName;
    command.polishID = 1;
    command.time = time;
    command.para = 0;
    command.radius = 0;
    command.side = 0;
    command.length = 0;
    command.width = 0;
    command.margin = 0;
    command.spin = 0;
    command.polish = 0;
    command.polishAngle = 0;
    command.sync = 0;
    command.ctype = 0;
    auto rp = std::make_unique<RobotPos>();
    rp->key = key;
    rp->ctype = letter;
    fillPosition(*rp, pos, carryAll, ext);
    // The command takes over the position, but both live just until this function returns. What
    // remains is the JSON.
    command.ownPosition(std::move(rp));
    return command.toJson();
}

// MOVJ 1, MOVL 2, MOVC 3; IMOV 5 has its own letter and frame names.
int assembleMove(const char* name, int type, Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos,
                 int pl, int time)
{
    // Logged before the checks, so refused calls show up in the log as well.
    if (type != MoveCommand::IMOV)
        elog_output(ELOG_LVL_INFO, "debug", kInstrSourceUnit, name, __LINE__, "%s (%d)(%d)(%d)(%d)(%d)", name, velocity,
                    acc, dec, pos.coord, pl);
    // For joint moves the velocity is a percentage-like 1 to 100; for the others it starts at 2
    // with no upper limit. An IMOV follows its coordinate system: velocity 150 is refused with
    // coord 0 and accepted with coord 2.
    const bool joint = type == MoveCommand::MOVJ || (type == MoveCommand::IMOV && pos.coord == 0);
    const bool speedOk = joint ? inRange(velocity, 1, 100) : velocity >= 2;
    if (!speedOk || !inRange(acc, 1, 100) || !inRange(dec, 1, 100) || !inRange(pos.coord, 0, 3) || !inRange(pl, 0, 5) ||
        !zylint::positionBounded(pos))
        return kInstrRange;
    const bool imov = type == MoveCommand::IMOV;
    const char letter = imov ? 'S' : 'P';
    const uint32_t key = (imov ? kLetterS : kLetterP) + static_cast<uint32_t>(nextPositionNumber(letter));
    // Indexed by pos.coord, which the check above has limited to 0 to 3. Moves other than IMOV
    // carry "UF" whatever their coordinate system.
    static const char* const kFrames[4] = {"RF", "BF", "TF", "UF"};
    const std::string frame = imov ? kFrames[pos.coord] : "UF";
    // The unit follows the same split as the velocity check: 2 for MOVJ and for an IMOV with coord
    // 0, otherwise 1.
    const int vUnit = type == MoveCommand::MOVJ ? 2 : (imov ? (pos.coord == 0 ? 2 : 1) : 1);
    out = moveJson(type, velocity, vUnit, acc, dec, pl, time, key, letter, frame, pos, robotHasSeventhAxis());
    return kInstrOk;
}

// Road 3: robot 1's list run without a job file.
int queueInstruction(int code, const Json::Value& json)
{
    if (code != kInstrOk) return code;
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    if (!job) return kInstrMissing;
    // moveNow holds the same lock from adding its move until the start is decided. Without it, an
    // instruction could slip in between there and be taken for that move.
    const std::lock_guard<std::mutex> lock(zylint::noFileQueueLock());
    return job->FileInstruction(json) != 0 ? kInstrOk : kInstrRefused;
}

// Common path of the Queue functions: readiness first, then the assembler, then robot 1's list.
// Before the robots are ready the answer is therefore "refused" even for arguments that are out of
// range.
template <typename Assemble>
int queueWith(Assemble assemble)
{
    if (!StartupStatus::get().robotsReady.load()) return kInstrRefused;
    Json::Value json;
    const int code = assemble(json);
    return queueInstruction(code, json);
}

// Road 4: robot 1's edited job, before the line.
template <typename Assemble>
int insertWith(int line, Assemble assemble)
{
    Json::Value request(Json::objectValue);
    // The assembler writes straight into the request. If it refuses, the request is dropped before
    // the job is touched. Unlike queueWith, this path does not ask whether the robots are ready,
    // since it edits a job and runs nothing.
    const int code = assemble(request["cmd"]);
    if (code != kInstrOk) return code;
    request["pos"] = line;
    request["time"] = joblang::currentTimeText();
    JobEdit* edit = JobEdit::getJobEdit(1);
    if (edit == nullptr) return kInstrMissing;
    // A line the job does not accept comes back as a range error, like a bad argument.
    return edit->insertJobCommand(request) == 1 ? kInstrOk : kInstrRange;
}

// Zero or less stands for "no variable" and gives "[-]". Others are padded to three digits: GI
// with 7 gives GI007, with 100 GI100. The buffer holds a two-letter prefix and the longest int.
std::string variableName(const char* prefix, int number)
{
    if (number <= 0) return "[-]";
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", prefix, number);
    return text;
}

// The full set of members shared by the pallet instructions, with neutral values. The assemblers
// below overwrite just those their instruction uses, so the others are always present in the JSON.
// A member added for one instruction belongs here too, to keep the sets equal.
Json::Value palletJson(int type, int pallet)
{
    Json::Value v(Json::objectValue);
    v["type"] = type;
    v["logout"] = false;
    v["ID"] = pallet;
    v["STACKTYPE"] = 0;
    v["NUM"] = 0;
    v["MULTIPAL"] = 0;
    v["tool"] = 0;
    v["xyOpt"] = 0;
    v["zOpt"] = 0;
    v["moveType"] = "MovC";
    v["V"] = 0;
    v["PL"] = 0;
    v["ACC"] = 0;
    v["DEC"] = 0;
    v["VARNAME"] = "[-]";
    v["PalVar"] = "[-]";
    v["PalLevel"] = "[-]";
    v["PalNumber"] = "[-]";
    v["vUnit"] = 0;
    v["time"] = 0;
    return v;
}

}  // namespace

// ---------------------------------------------------------------- moves

int Zyl_AssemblyMOVJCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    // The Queue and Insert functions and the instruction record's assemble all come through this
    // assembler, so one set of checks and one JSON format serve every road. The other kinds follow
    // the same pattern.
    return assembleMove("Zyl_AssemblyMOVJCmd", MoveCommand::MOVJ, out, velocity, acc, dec, pos, pl, time);
}
int Zyl_AssemblyMOVLCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return assembleMove("Zyl_AssemblyMOVLCmd", MoveCommand::MOVL, out, velocity, acc, dec, pos, pl, time);
}
int Zyl_AssemblyMOVCCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return assembleMove("Zyl_AssemblyMOVCCmd", MoveCommand::MOVC, out, velocity, acc, dec, pos, pl, time);
}
int Zyl_AssemblyIMOVCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return assembleMove("Zyl_AssemblyIMOVCmd", MoveCommand::IMOV, out, velocity, acc, dec, pos, pl, time);
}

int Zyl_QueueMOVJCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVJCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_QueueMOVLCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVLCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_QueueMOVCCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVCCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_QueueIMOVCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyIMOVCmd(j, velocity, acc, dec, pos, pl, time); });
}

int Zyl_InsertMOVJCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyMOVJCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_InsertMOVLCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyMOVLCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_InsertMOVCCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyMOVCCmd(j, velocity, acc, dec, pos, pl, time); });
}
int Zyl_InsertIMOVCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyIMOVCmd(j, velocity, acc, dec, pos, pl, time); });
}

int Zyl_InstrDataMOVJ::assemble(Json::Value& out)
{
    return Zyl_AssemblyMOVJCmd(out, velocity, acc, dec, pos, pl, time);
}
int Zyl_InstrDataMOVL::assemble(Json::Value& out)
{
    return Zyl_AssemblyMOVLCmd(out, velocity, acc, dec, pos, pl, time);
}
int Zyl_InstrDataMOVC::assemble(Json::Value& out)
{
    return Zyl_AssemblyMOVCCmd(out, velocity, acc, dec, pos, pl, time);
}
int Zyl_InstrDataIMOV::assemble(Json::Value& out)
{
    return Zyl_AssemblyIMOVCmd(out, velocity, acc, dec, pos, pl, time);
}

// ---------------------------------------------------------------- DOUT, TIMER, block ends

int Zyl_AssemblyDOUTCmd(Json::Value& out, int port, int value)
{
    // The port has no upper limit here; the value has to be exactly 0 or 1.
    if (port < 1 || (value != 0 && value != 1)) return kInstrRange;
    IOCommand command(16);
    command.groupType = "OT#";
    command.portId = port;
    command.portValue = value;
    // The output is addressed by port and value, so the group fields get -1 and the variable
    // fields stay empty.
    command.group = -1;
    command.groupValue = -1;
    command.valueIsVariant = false;
    command.varName = "";
    command.varType = 0;
    command.rate = 0;
    command.sum = 0;
    command.time = 0.0;
    out = command.toJson();
    return kInstrOk;
}
int Zyl_QueueDOUTCmd(int port, int value)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyDOUTCmd(j, port, value); });
}
int Zyl_InsertDOUTCmd(int line, int port, int value)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyDOUTCmd(j, port, value); });
}
int Zyl_InstrDataDOUT::assemble(Json::Value& out) { return Zyl_AssemblyDOUTCmd(out, port, value); }

int Zyl_AssemblyTIMERCmd(Json::Value& out, double time)
{
    // Written as a negated condition so that NaN is refused too: each comparison with NaN is
    // false. Zero is refused, and the upper limit is about 21.47 million seconds.
    if (!(time > 0 && time <= kTimerMaxSeconds)) return kInstrRange;
    TimerCommand command(7);
    command.duration = time;
    command.desType = 0;
    command.desValue = "0";
    out = command.toJson();
    return kInstrOk;
}
int Zyl_QueueTIMERCmd(double time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyTIMERCmd(j, time); });
}
int Zyl_InsertTIMERCmd(int line, double time)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyTIMERCmd(j, time); });
}
int Zyl_InstrDataTIMER::assemble(Json::Value& out) { return Zyl_AssemblyTIMERCmd(out, time); }

int Zyl_AssemblyENDUNTILCmd(Json::Value& out)
{
    // The end of a block uses the class of its opening instruction with another type number: 85
    // opens and 86 closes. It carries no condition.
    out = UNTILCommand(86).toJson();
    return kInstrOk;
}
int Zyl_AssemblyELSECmd(Json::Value& out)
{
    // Same class as IF, told apart by the number: 9 for IF, 10 for ELSE, 12 for ENDIF.
    out = IFCommand(10).toJson();
    return kInstrOk;
}
int Zyl_AssemblyENDIFCmd(Json::Value& out)
{
    out = IFCommand(12).toJson();
    return kInstrOk;
}
int Zyl_QueueENDUNTILCmd()
{
    return queueWith([](Json::Value& j) { return Zyl_AssemblyENDUNTILCmd(j); });
}
int Zyl_QueueELSECmd()
{
    return queueWith([](Json::Value& j) { return Zyl_AssemblyELSECmd(j); });
}
int Zyl_QueueENDIFCmd()
{
    return queueWith([](Json::Value& j) { return Zyl_AssemblyENDIFCmd(j); });
}
int Zyl_InsertENDUNTILCmd(int line)
{
    return insertWith(line, [](Json::Value& j) { return Zyl_AssemblyENDUNTILCmd(j); });
}
int Zyl_InsertELSECmd(int line)
{
    return insertWith(line, [](Json::Value& j) { return Zyl_AssemblyELSECmd(j); });
}
int Zyl_InsertENDIFCmd(int line)
{
    return insertWith(line, [](Json::Value& j) { return Zyl_AssemblyENDIFCmd(j); });
}
int Zyl_InstrDataENDUNTIL::assemble(Json::Value& out) { return Zyl_AssemblyENDUNTILCmd(out); }
int Zyl_InstrDataELSE::assemble(Json::Value& out) { return Zyl_AssemblyELSECmd(out); }
int Zyl_InstrDataENDIF::assemble(Json::Value& out) { return Zyl_AssemblyENDIFCmd(out); }

// ---------------------------------------------------------------- USERDEFINE

int Zyl_AssemblyUSERDEFINECmd(Json::Value& out, int id)
{
    // The id is passed on as it is, without a range check.
    USERDEFINECommand command(169);
    command.id = id;
    out = command.toJson();
    return kInstrOk;
}
int Zyl_QueueUSERDEFINECmd(int id)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyUSERDEFINECmd(j, id); });
}
int Zyl_InsertUSERDEFINECmd(int line, int id)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyUSERDEFINECmd(j, id); });
}
int Zyl_InstrDataUserDefine::assemble(Json::Value& out) { return Zyl_AssemblyUSERDEFINECmd(out, id); }

// ---------------------------------------------------------------- pallets

int Zyl_AssemblyPALONCmd(Json::Value& out, int pallet, int stackType, int palletVar, int levelVar, int countVar)
{
    // The variable numbers may be 0, which variableName turns into "[-]", meaning that no variable
    // is used.
    if (!inRange(pallet, 1, 9) || !inRange(stackType, 0, 1) || !inRange(palletVar, 0, 100) ||
        !inRange(levelVar, 0, 100) || !inRange(countVar, 0, 100))
        return kInstrRange;
    Json::Value v = palletJson(69, pallet);
    v["STACKTYPE"] = stackType;
    v["PalVar"] = variableName("GI", palletVar);
    v["PalLevel"] = variableName("GI", levelVar);
    v["PalNumber"] = variableName("GI", countVar);
    out = v;
    return kInstrOk;
}
int Zyl_QueuePALONCmd(int pallet, int stackType, int palletVar, int levelVar, int countVar)
{
    return queueWith(
        [&](Json::Value& j) { return Zyl_AssemblyPALONCmd(j, pallet, stackType, palletVar, levelVar, countVar); });
}
int Zyl_InsertPALONCmd(int line, int pallet, int stackType, int palletVar, int levelVar, int countVar)
{
    return insertWith(line, [&](Json::Value& j) {
        return Zyl_AssemblyPALONCmd(j, pallet, stackType, palletVar, levelVar, countVar);
    });
}
int Zyl_InstrDataPALON::assemble(Json::Value& out)
{
    return Zyl_AssemblyPALONCmd(out, pallet, stackType, palletVar, levelVar, countVar);
}

// Here the variable is written to VARNAME with the prefix GA, not to the three GI members that
// PALON fills.
int Zyl_AssemblyPALOFFCmd(Json::Value& out, int pallet, int var)
{
    if (!inRange(pallet, 1, 9) || !inRange(var, 0, 100)) return kInstrRange;
    Json::Value v = palletJson(76, pallet);
    v["VARNAME"] = variableName("GA", var);
    out = v;
    return kInstrOk;
}
int Zyl_QueuePALOFFCmd(int pallet, int var)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyPALOFFCmd(j, pallet, var); });
}
int Zyl_InsertPALOFFCmd(int line, int pallet, int var)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyPALOFFCmd(j, pallet, var); });
}
int Zyl_InstrDataPALOFF::assemble(Json::Value& out) { return Zyl_AssemblyPALOFFCmd(out, pallet, var); }

int Zyl_AssemblyPALGRIPPERCmd(Json::Value& out, int pallet, int tool)
{
    if (!inRange(pallet, 1, 9) || !inRange(tool, 1, 4)) return kInstrRange;
    Json::Value v = palletJson(70, pallet);
    v["tool"] = tool;
    out = v;
    return kInstrOk;
}
int Zyl_QueuePALGRIPPERCmd(int pallet, int tool)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyPALGRIPPERCmd(j, pallet, tool); });
}
int Zyl_InsertPALGRIPPERCmd(int line, int pallet, int tool)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyPALGRIPPERCmd(j, pallet, tool); });
}
int Zyl_InstrDataPALGRIPPER::assemble(Json::Value& out) { return Zyl_AssemblyPALGRIPPERCmd(out, pallet, tool); }

int Zyl_AssemblyPALCLEARCmd(Json::Value& out, int pallet)
{
    if (!inRange(pallet, 1, 9)) return kInstrRange;
    // Needs nothing beyond the pallet number, so the neutral values go out as they are.
    out = palletJson(75, pallet);
    return kInstrOk;
}
int Zyl_QueuePALCLEARCmd(int pallet)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyPALCLEARCmd(j, pallet); });
}
int Zyl_InsertPALCLEARCmd(int line, int pallet)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyPALCLEARCmd(j, pallet); });
}
int Zyl_InstrDataPALCLEAR::assemble(Json::Value& out) { return Zyl_AssemblyPALCLEARCmd(out, pallet); }

// One assembler for the three pallet moves, chosen by selector: 1, 2 and 3 give the types 72, 73
// and 74. Selector 2 with moveKind 3 gives type 73 with "MovC" and velocity unit 1.
int Zyl_AssemblyPALMoveCmd(Json::Value& out, int selector, int pallet, int moveKind, int velocity, int acc, int dec,
                           int pl)
{
    if (!inRange(selector, 1, 3) || !inRange(pallet, 1, 9) || !inRange(moveKind, 1, 3) || !inRange(acc, 1, 100) ||
        !inRange(dec, 1, 100) || !inRange(pl, 0, 5))
        return kInstrRange;
    // moveKind 1 is the joint move with a velocity of 1 to 100; the others need at least 2 and
    // have no upper limit. The vUnit below follows the same split, 2 for joint and 1 otherwise.
    if (moveKind == 1 ? !inRange(velocity, 1, 100) : velocity < 2) return kInstrRange;
    static const char* const kMoves[3] = {"MovJ", "MovL", "MovC"};
    Json::Value v = palletJson(71 + selector, pallet);
    // moveKind counts from 1 and the table from 0; the range check above keeps the index inside
    // it.
    v["moveType"] = kMoves[moveKind - 1];
    v["V"] = velocity;
    v["PL"] = pl;
    v["ACC"] = acc;
    v["DEC"] = dec;
    v["vUnit"] = moveKind == 1 ? 2 : 1;
    out = v;
    return kInstrOk;
}

namespace {

// Selector values 1, 2 and 3 are fixed by the callers below for ENTER, SHIFT and REAL. The insert
// functions and the records use the same numbers, and the three places have to agree.
int queuePalMove(int selector, int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return queueWith(
        [&](Json::Value& j) { return Zyl_AssemblyPALMoveCmd(j, selector, pallet, moveKind, velocity, acc, dec, pl); });
}

int insertPalMove(int line, int selector, int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return insertWith(line, [&](Json::Value& j) {
        return Zyl_AssemblyPALMoveCmd(j, selector, pallet, moveKind, velocity, acc, dec, pl);
    });
}

}  // namespace

int Zyl_QueuePALENTERCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return queuePalMove(1, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_QueuePALSHIFTCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return queuePalMove(2, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_QueuePALREALCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return queuePalMove(3, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InsertPALENTERCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return insertPalMove(line, 1, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InsertPALSHIFTCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return insertPalMove(line, 2, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InsertPALREALCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl)
{
    return insertPalMove(line, 3, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InstrDataPALENTER::assemble(Json::Value& out)
{
    return Zyl_AssemblyPALMoveCmd(out, 1, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InstrDataPALSHIFT::assemble(Json::Value& out)
{
    return Zyl_AssemblyPALMoveCmd(out, 2, pallet, moveKind, velocity, acc, dec, pl);
}
int Zyl_InstrDataPALREAL::assemble(Json::Value& out)
{
    return Zyl_AssemblyPALMoveCmd(out, 3, pallet, moveKind, velocity, acc, dec, pl);
}

// ---------------------------------------------------------------- moving to a position

namespace {

// One move for robot 1's run without a job file, started at once outside remote mode. A
// refused start takes the move back: left queued, it would run ahead of the next one.
int moveNow(const Json::Value& json)
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    if (!job || controller == nullptr) return kInstrMissing;
    // Held until the function returns, through the wait for the start as well. This keeps the move
    // at the back of the list while it is identified, and makes other callers of the queue wait.
    const std::lock_guard<std::mutex> lock(zylint::noFileQueueLock());
    if (job->FileInstruction(json) == 0) return kInstrRefused;
    // Remembers the new entry by its address, so that a refused start can remove exactly this one
    // and leave earlier entries alone.
    const Command* queued = job->noFileCommands.back().get();
    // The earlier state of the flag is kept because the list may already have been in use; a
    // refused start puts it back.
    const bool noFileBefore = job->interpState().noFileRun.load();
    job->interpState().noFileRun = true;
    const int mode = controller->getTeachState();
    // In modes other than 0 and 2 no start is requested here. The loop gives the job up to 20
    // times 10 ms to reach the running state, and the answer is OK even if it has not by then,
    // with the move still queued.
    if (mode != 0 && mode != 2) {
        for (int i = 0; i < 20 && job->jobRunState().programRunStatus.load() != JOB_RUNNING; ++i) sleepMs(10);
        return kInstrOk;
    }
    JobStartRequest request(1, "", "");
    request.line = 1;
    request.stepRunSum = 1;
    request.index = mode == 0 ? 0 : 1;
    request.continueRun = false;
    request.noFileRun = true;
    request.judgeSafePos = true;
    request.teach = -1;
    if (zylint::startAndAwait(request) == START_OK) return kInstrOk;
    // Takes out the move before the flag is restored; both happen under the lock, so no other
    // caller of the queue sees a half-undone state.
    job->noFileCommands.remove_if([queued](const std::unique_ptr<Command>& c) { return c.get() == queued; });
    job->interpState().noFileRun = noFileBefore;
    return kInstrRefused;
}

// Checks a target completely, then hands it to moveNow. Arguments are checked before readiness, so
// a bad range is reported even during startup. A linear move may have velocity 1 here, while
// assembleMove asks for 2.
int moveToPos(int type, int velocity, const Zyl_Position& pos, int acc, int dec)
{
    if (pendantPort() == nullptr) return kInstrMissing;
    const bool speedOk = type == MoveCommand::MOVJ ? inRange(velocity, 1, 100) : velocity >= 1;
    if (!speedOk || !inRange(pos.coord, 0, 3) || !inRange(acc, 1, 100) || !inRange(dec, 1, 100) ||
        !zylint::positionBounded(pos))
        return kInstrRange;
    if (!StartupStatus::get().robotsReady.load()) return kInstrRefused;
    // A target the run would refuse is refused here: the run's refusal reaches the pendant only.
    if (const int code = zylint::reachableTarget(pos, Zyl_SyncPosition()); code != kInstrOk) return code;
    // The target is not a numbered position of a job, so its key is 0. It carries seven values for
    // every robot, without asking robotHasSeventhAxis, and uses velocity unit 0 and pl 0.
    return moveNow(moveJson(type, velocity, 0, acc, dec, 0, 0, 0, 'P', "UF", pos, true));
}

}  // namespace

int Zyl_MoveJToPos(int velocity, const Zyl_Position& pos, int acc, int dec)
{
    return moveToPos(MoveCommand::MOVJ, velocity, pos, acc, dec);
}

int Zyl_MoveLToPos(int velocity, const Zyl_Position& pos, int acc, int dec)
{
    return moveToPos(MoveCommand::MOVL, velocity, pos, acc, dec);
}

// ---------------------------------------------------------------- conditions

int Zyl_MakeCondition(CommandCondition& condition, int leftType, int leftNum, int logic, int rightType, int rightValue)
{
    // Row of the table below: what an operand type of the interface becomes in a condition. filled
    // selects the zero-padded number.
    struct Operand {
        int type;
        const char* prefix;
        bool filled;
    };
    // Indexed by the operand type of the interface. Row 0 is the constant, which the left side may
    // not use; the right side falls back to it.
    static const Operand kOperands[5] = {{CommandCondition::CONSTANT, "", false},
                                         {CommandCondition::GLOBAL_BOOL_VAR, "GA", true},
                                         {CommandCondition::GLOBAL_INT_VAR, "GI", true},
                                         {CommandCondition::GLOBAL_DOUBLE_VAR, "GD", true},
                                         {CommandCondition::DIGITAL_IN, "DIN", false}};
    if (!inRange(leftType, 1, 4)) return kInstrRange;
    // Builds the text of an operand: type 2 with 7 gives "GI007", type 4 with 12 gives "DIN12",
    // and a constant 5 gives "5".
    const auto operandText = [](const Operand& o, int number) {
        char text[32];
        std::snprintf(text, sizeof text, o.filled ? "%s%03d" : "%s%d", o.prefix, number);
        return std::string(text);
    };
    const Operand& left = kOperands[leftType];
    condition.keyType = left.type;
    condition.key = operandText(left, leftNum);
    condition.inNumLeft = leftNum;
    // Values 1 to 5 move up by one, so 3 becomes 4. A value outside that range is not refused but
    // becomes 1, the comparison that Zyl_MakeDinCondition uses.
    condition.logicType = inRange(logic, 1, 5) ? logic + 1 : 1;
    // A right type outside 1 to 4 makes rightValue a constant. With types 1 to 4 the same argument
    // is the number of a variable or an input.
    const Operand& right = kOperands[inRange(rightType, 1, 4) ? rightType : 0];
    condition.desType = right.type;
    condition.desValue = operandText(right, rightValue);
    condition.inNumRight = rightValue;
    return kInstrOk;
}

// Compares an input with the constant 0 or 1. Port 3 and value 1 give the key "DIN3" and the text
// "1".
int Zyl_MakeDinCondition(CommandCondition& condition, int port, int value)
{
    if (port <= 0 || (value != 0 && value != 1)) return kInstrRange;
    condition.keyType = CommandCondition::DIGITAL_IN;
    condition.key = "DIN" + std::to_string(port);
    condition.inNumLeft = port;
    condition.logicType = 1;
    condition.desType = CommandCondition::CONSTANT;
    condition.desValue = std::to_string(value);
    return kInstrOk;
}

namespace {

// Lets WAIT, UNTIL and IF share one assembler for both forms of condition. din decides how the
// numbers are read; the input form fills c, d and e with 0 and they are ignored.
struct ConditionArgs {
    bool din;
    int a, b, c, d, e;  // din: port, value; else the five condition values
};

int buildCondition(CommandCondition& condition, const ConditionArgs& args)
{
    return args.din ? Zyl_MakeDinCondition(condition, args.a, args.b)
                    : Zyl_MakeCondition(condition, args.a, args.b, args.c, args.d, args.e);
}

int assembleWait(Json::Value& out, const ConditionArgs& args, double timeout, bool now)
{
    // The negated comparison refuses NaN along with negative values, and isfinite refuses
    // infinity. A timeout of 0 is allowed.
    if (!(timeout >= 0) || !std::isfinite(timeout)) return kInstrRange;
    auto condition = std::make_unique<CommandCondition>();
    if (const int code = buildCondition(*condition, args); code != kInstrOk) return code;
    WaitCommand command(8);
    command.duration = timeout;
    command.desType = 0;
    command.desValue = "0";
    command.now = now ? 1 : 0;
    // Marks now as given, whether it is true or false.
    command.hasNow = true;
    // Ownership moves to the command, so condition is empty afterwards and must be filled
    // completely before this line.
    command.waitCondition = std::move(condition);
    out = command.toJson();
    return kInstrOk;
}

int assembleUntil(Json::Value& out, const ConditionArgs& args)
{
    auto condition = std::make_unique<CommandCondition>();
    // An invalid condition ends the function before a command is built.
    if (const int code = buildCondition(*condition, args); code != kInstrOk) return code;
    UNTILCommand command(85);
    command.condition = std::move(condition);
    out = command.toJson();
    return kInstrOk;
}

int assembleIf(Json::Value& out, const ConditionArgs& args)
{
    auto condition = std::make_unique<CommandCondition>();
    if (const int code = buildCondition(*condition, args); code != kInstrOk) return code;
    IFCommand command(9);
    command.condition = std::move(condition);
    out = command.toJson();
    return kInstrOk;
}

// Takes over the record: it is copied and then deleted. The caller has to create it with new and
// must not use or delete it after the constructor. A null record gives a default condition.
Zyl_ConditionData takeCondition(Zyl_ConditionData* record)
{
    const std::unique_ptr<Zyl_ConditionData> owned(record);
    return owned ? *owned : Zyl_ConditionData();
}

}  // namespace

int Zyl_AssemblyWAITConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType, int rightValue,
                                 double timeout, bool now)
{
    // The leading false selects the five-value form; the port variants below pass true.
    return assembleWait(out, {false, leftType, leftNum, logic, rightType, rightValue}, timeout, now);
}
int Zyl_AssemblyUNTILConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType, int rightValue)
{
    return assembleUntil(out, {false, leftType, leftNum, logic, rightType, rightValue});
}
int Zyl_AssemblyIFConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType, int rightValue)
{
    return assembleIf(out, {false, leftType, leftNum, logic, rightType, rightValue});
}
int Zyl_AssemblyWAITCmd(Json::Value& out, int port, int value, double timeout, bool now)
{
    return assembleWait(out, {true, port, value, 0, 0, 0}, timeout, now);
}
int Zyl_AssemblyUNTILCmd(Json::Value& out, int port, int value)
{
    return assembleUntil(out, {true, port, value, 0, 0, 0});
}
int Zyl_AssemblyIFCmd(Json::Value& out, int port, int value) { return assembleIf(out, {true, port, value, 0, 0, 0}); }

int Zyl_QueueWAITCmd(int port, int value, double timeout, bool now)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyWAITCmd(j, port, value, timeout, now); });
}
int Zyl_QueueUNTILCmd(int port, int value)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyUNTILCmd(j, port, value); });
}
int Zyl_QueueIFCmd(int port, int value)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyIFCmd(j, port, value); });
}
int Zyl_InsertWAITCmd(int line, int port, int value, double timeout, bool now)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyWAITCmd(j, port, value, timeout, now); });
}
int Zyl_InsertUNTILCmd(int line, int port, int value)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyUNTILCmd(j, port, value); });
}
int Zyl_InsertIFCmd(int line, int port, int value)
{
    return insertWith(line, [&](Json::Value& j) { return Zyl_AssemblyIFCmd(j, port, value); });
}

Zyl_InstrDataWAIT::Zyl_InstrDataWAIT(Zyl_ConditionData* record, double timeout, bool now)
    : Zyl_InstrDataBase(10), condition(takeCondition(record)), timeout(timeout), now(now)
{}
int Zyl_InstrDataWAIT::assemble(Json::Value& out)
{
    // The condition is checked here, when the instruction is assembled. The constructor accepts
    // whatever the record holds, so a bad left type surfaces as a range error at this point.
    const Zyl_ConditionData& c = condition;
    return Zyl_AssemblyWAITConditionCmd(out, c.leftType, c.leftNum, c.logic, c.rightType, c.rightValue, timeout, now);
}
Zyl_InstrDataUNTIL::Zyl_InstrDataUNTIL(Zyl_ConditionData* record)
    : Zyl_InstrDataBase(11), condition(takeCondition(record))
{}
int Zyl_InstrDataUNTIL::assemble(Json::Value& out)
{
    const Zyl_ConditionData& c = condition;
    return Zyl_AssemblyUNTILConditionCmd(out, c.leftType, c.leftNum, c.logic, c.rightType, c.rightValue);
}
Zyl_InstrDataIF::Zyl_InstrDataIF(Zyl_ConditionData* record) : Zyl_InstrDataBase(13), condition(takeCondition(record)) {}
int Zyl_InstrDataIF::assemble(Json::Value& out)
{
    const Zyl_ConditionData& c = condition;
    return Zyl_AssemblyIFConditionCmd(out, c.leftType, c.leftNum, c.logic, c.rightType, c.rightValue);
}

// ---------------------------------------------------------------- external-axis moves

namespace {

constexpr uint32_t kLetterE = static_cast<uint32_t>('E') << 16;

// Tests the five external values just for being finite; there is no limit on their size here.
bool syncFinite(const Zyl_SyncPosition& ext)
{
    for (const double v : ext.values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Counterpart of assembleMove for moves with external axes. The velocity is limited to 1 to 100
// for all three kinds, also the linear one. These positions have their own letter and their own
// count: 'E' is 0x45, so position 2 gets the key 0x450002.
int assembleExtMove(const char* name, int type, Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                    const Zyl_SyncPosition& ext, int pl, int time)
{
    elog_output(ELOG_LVL_INFO, "debug", kInstrSourceUnit, name, __LINE__, "%s (%d)(%d)(%d)(%d)(%d)(%d)", name, vel, acc,
                dec, pos.coord, ext.coord, pl);
    if (!inRange(vel, 1, 100) || !inRange(acc, 1, 100) || !inRange(dec, 1, 100) || !inRange(pos.coord, 0, 3) ||
        !inRange(ext.coord, 0, 3) || !inRange(pl, 0, 5) || !zylint::positionBounded(pos) || !syncFinite(ext))
        return kInstrRange;
    const uint32_t key = kLetterE + static_cast<uint32_t>(nextPositionNumber('E'));
    const int vUnit = type == MoveCommand::MOVJEXT ? 2 : 1;
    // Passing ext fills slots 14 to 18 of the position. The robot's seventh value is added only if
    // robot 1 has that axis.
    out = moveJson(type, vel, vUnit, acc, dec, pl, time, key, 'E', "UF", pos, robotHasSeventhAxis(), &ext);
    return kInstrOk;
}

// Immediate move with external axes. Unlike moveToPos it checks readiness before the arguments, so
// during startup a bad range is reported as refused.
int moveExtToPos(int type, int vel, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int acc, int dec)
{
    if (pendantPort() == nullptr) return kInstrMissing;
    if (!StartupStatus::get().robotsReady.load()) return kInstrRefused;
    // The external axes must be given with coord 0 here, while the assembled instructions accept 0
    // to 3.
    if (!inRange(vel, 1, 100) || !inRange(acc, 1, 100) || !inRange(dec, 1, 100) || !inRange(pos.coord, 0, 3) ||
        ext.coord != 0 || !zylint::positionBounded(pos) || !syncFinite(ext))
        return kInstrRange;
    // The external values are checked together with the robot's target; moveToPos passes a default
    // set in their place.
    if (const int code = zylint::reachableTarget(pos, ext); code != kInstrOk) return code;
    // Uses the letter 'P' and key 0 as moveToPos does, not 'E' with a number, since this target
    // never enters a job.
    return moveNow(moveJson(type, vel, 0, acc, dec, 0, 0, 0, 'P', "UF", pos, true, &ext));
}

}  // namespace

int Zyl_AssemblyMOVJEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time)
{
    return assembleExtMove("Zyl_AssemblyMOVJEXTCmd", MoveCommand::MOVJEXT, out, vel, acc, dec, pos, ext, pl, time);
}
int Zyl_AssemblyMOVLEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time)
{
    return assembleExtMove("Zyl_AssemblyMOVLEXTCmd", MoveCommand::MOVLEXT, out, vel, acc, dec, pos, ext, pl, time);
}
int Zyl_AssemblyMOVCEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time)
{
    return assembleExtMove("Zyl_AssemblyMOVCEXTCmd", MoveCommand::MOVCEXT, out, vel, acc, dec, pos, ext, pl, time);
}
int Zyl_QueueMOVJEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVJEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_QueueMOVLEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVLEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_QueueMOVCEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time)
{
    return queueWith([&](Json::Value& j) { return Zyl_AssemblyMOVCEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_InsertMOVJEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time)
{
    return insertWith(line,
                      [&](Json::Value& j) { return Zyl_AssemblyMOVJEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_InsertMOVLEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time)
{
    return insertWith(line,
                      [&](Json::Value& j) { return Zyl_AssemblyMOVLEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_InsertMOVCEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time)
{
    return insertWith(line,
                      [&](Json::Value& j) { return Zyl_AssemblyMOVCEXTCmd(j, vel, acc, dec, pos, ext, pl, time); });
}
int Zyl_InstrDataMOVJEXT::assemble(Json::Value& out)
{
    // syncPos of the record is passed as ext; the order of arguments matches the Queue and Insert
    // functions above.
    return Zyl_AssemblyMOVJEXTCmd(out, velocity, acc, dec, pos, syncPos, pl, time);
}
int Zyl_InstrDataMOVLEXT::assemble(Json::Value& out)
{
    return Zyl_AssemblyMOVLEXTCmd(out, velocity, acc, dec, pos, syncPos, pl, time);
}
int Zyl_InstrDataMOVCEXT::assemble(Json::Value& out)
{
    return Zyl_AssemblyMOVCEXTCmd(out, velocity, acc, dec, pos, syncPos, pl, time);
}
int Zyl_MoveJEXTToPos(int vel, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int acc, int dec)
{
    return moveExtToPos(MoveCommand::MOVJEXT, vel, pos, ext, acc, dec);
}
int Zyl_MoveLEXTToPos(int vel, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int acc, int dec)
{
    return moveExtToPos(MoveCommand::MOVLEXT, vel, pos, ext, acc, dec);
}
