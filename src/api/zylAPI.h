#pragma once
// The programming interface of the controller's library build: a program linked with
// libzylapi drives robot 1 the way the teach pendant does, from threads of its own.
// Every Zyl_ function returns an int: 0 success, -101 an argument out of range, -102 a needed
// object missing, -103 robots not ready or the mode or job state forbids the call. A refusal
// is always one of these codes, never 0: a value the controller would refuse or ignore (a port,
// axis or frame it does not have, a target out of reach, a number beyond what it stores) is an
// argument out of range. A position moved to, stored, converted or taken as a frame holds
// finite values of at most 10000 (mm or degrees) in magnitude. Beside these codes, the
// functions that say so below return -1 or a value of their own.
#include <cstdint>
#include <string>
#include <vector>

struct MessageRecord;
class CommandCondition;
namespace Json {
class Value;
}

// Starts the controller in the calling process: the daemon's start-up order, with its tasks,
// the pendant command channel on commandPort (0 takes an ephemeral port). Returns 0 once the
// start-up task has ended, -103 when the controller was started already, -1 when the start-up
// task could not be created. The working directory is the controller's tree.
int zylStartController(int commandPort);
// The port the pendant command channel listens on, 0 before it exists.
int zylCommandPort();

// --- Records ---
struct Zyl_Position {
    std::vector<double> extra;  // carried along, read by no function
    int coord = 0;  // 0 joint, 1 base Cartesian, 2 tool, 3 user frame
    int user = 0;
    int tool = 0;
    int configuration = 0;
    double values[7] = {0, 0, 0, 0, 0, 0, 0};
};

struct Zyl_SyncPosition {
    int coord = 0;
    double values[5] = {0, 0, 0, 0, 0};
};

struct Zyl_DateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

struct Zyl_MsgData {
    Zyl_DateTime time;
    int kind = 0;  // 2 error, 1 warning, 0 or 3 information
    int code = 0;
    int robot = 0;
    std::vector<int> param{0};
    std::string text;
};

// --- Controller ---
void Zyl_LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int Zyl_StartController(int value);
const char* Zyl_GetVersion();
int Zyl_Delay(int milliseconds);
int Zyl_GetControllerInitStatus();
int Zyl_GetServoState();
int Zyl_SetServoReadyStatus(int status);
int Zyl_SetOperationMode(int mode);
int Zyl_GetOperationMode();

// --- Job runs and status ---
int Zyl_StartRunJobfile(const std::string& name);
// -101 for a job that does not read, as Zyl_StartRunJobfile.
int Zyl_StepRunJobfile(const std::string& name, int line);
int Zyl_PauseRunJobfile();
int Zyl_StopRunJobfile();
int Zyl_StopRunJobfileNotPoweroff();
int Zyl_PauseRunNoFileRunqueue();
int Zyl_StopRunNoFileRunqueue();
int Zyl_StopRunNoFileRunqueueNotPoweroff();
int Zyl_SetNoFileRunMode();
int Zyl_StartRunNoFlieRunqueue();
int Zyl_GetRunStatus();
int Zyl_GetCurrentRunLine();
int Zyl_GetCurrentJobLine();
int Zyl_GetCycleIndex();
int Zyl_GetCycleCount();
int Zyl_GetRunTime();
int Zyl_SetCycleIndex(int cycles);

// --- Job files of robot 1 (".JBR") ---
int Zyl_CreateJobfile(const std::string& name);
int Zyl_OpenJobfile(const std::string& name);
int Zyl_DeleteJobfile(const std::string& name);
int Zyl_CheckJobfile(const std::string& name);
int Zyl_GetJobfileLineCount();
int Zyl_DeleteJobfileLine(int line);

// --- Servo, power, speeds, jog ---
int Zyl_ServoEnable();
int Zyl_ServoDisable();
int Zyl_PowerOn();
int Zyl_PowerOff();
int Zyl_SetJogSpeed(int speed);
int Zyl_GetJogSpeed();
int Zyl_SetRunSpeed(int speed);
int Zyl_GetRunSpeed();
int Zyl_SetCurrentCoord(int coord);
int Zyl_GetCurrentCoord();
// Axes 1 to 7 of the current robot, its external axes from 8 on; another axis -101.
int Zyl_JogMove(int axis, int direction);
// An axis the robot does not have stops every axis.
int Zyl_JogStop(int axis);
int Zyl_JogStopAll();

// --- Positions ---
int Zyl_GetCurrentPos(int coord, Zyl_Position& out);
int Zyl_JointToCartesian(const Zyl_Position& in, Zyl_Position& out);
// -1 when the pose has no joint solution (out unchanged).
int Zyl_CartesianToJoint(const Zyl_Position& in, Zyl_Position& out);
int Zyl_IsRobotMoving();

// --- IO and CAN (1-based logical ports) ---
// 1 written; -101 (nothing written) for a port no board or table carries.
int Zyl_SetDigitalOutput(int port, int value);
// 0 or 1; -1 for a port that does not exist.
int Zyl_GetDigitalOutput(int port);
int Zyl_GetDigitalInput(int port);
// 1 written; -101 (nothing written) for a port no board carries or a value outside 0 to 10 V.
int Zyl_SetAnalogOutput(int port, double value);
// -101 (out unchanged) for a port no board carries.
int Zyl_GetAnalogOutput(int port, double& out);
int Zyl_GetAnalogInput(int port, double& out);
void Zyl_CanSetId(int firstId, int secondId);
void Zyl_CanSetBaudRate(int rate);
void Zyl_CanWrite(const uint8_t data[8]);
// 8 with a new frame in buffer, 0 when none came since the last read.
int Zyl_CanRead(uint8_t buffer[8]);

// --- Global variables (1 to 999) and positions (G000 to G999) ---
bool Zyl_GetGlobalBool(int number);
int Zyl_GetGlobalInt(int number);
double Zyl_GetGlobalDouble(int number);
int Zyl_SetGlobalBool(int number, bool value);
int Zyl_SetGlobalInt(int number, int value);
int Zyl_SetGlobalDouble(int number, double value);
// The global-position functions have codes of their own: -101 robot 1 or its job manager
// missing (for Zyl_SetGlobalPos also a coordinate type or value out of range), -102 a number
// outside 0 to 999 or a position robot 1 does not hold, -103 robots not ready.
int Zyl_GetGlobalPosName(int number, std::string& name);
int Zyl_SetGlobalPos(int number, const Zyl_Position& pos);
int Zyl_SetGlobalPosNote(int number, const std::string& note);
int Zyl_GetGlobalPos(int number, Zyl_Position& out);
int Zyl_GetGlobalPosNote(int number, std::string& note);

// --- Message deque (at most 32 records, oldest first), pendant and callbacks ---
int Zyl_AddMsgToDeque(const MessageRecord& msg);
int Zyl_GetMsgDequeSize();
int Zyl_GetMsgFromDeque(int index, Zyl_MsgData& out);
Zyl_MsgData Zyl_PopOldestMsg();
Zyl_MsgData Zyl_PopNewestMsg();
void Zyl_ClearMsgDeque();
int Zyl_ClearAllError();
int Zyl_SendUserMsg(int kind, const std::string& text);
int Zyl_SendCurrentLine(const std::string& jobname, int line);
int Zyl_SendUserCommand(int code, const std::string& data);
int Zyl_IsTeachBoxConnected();
int Zyl_SetMsgNotifyCallback(void (*callback)());
// Handlers of the user commands 0x9200..0x920E, given the frame's data text; they run on the
// pendant command task.
using UserCommandHandler = void (*)(const std::string& payload);
int registerUserCommand(int code, UserCommandHandler handler);
// Handler of the USERDEFINE instruction, given its number; runs on the robot's job task. A
// null handler empties the slot: the instruction is then refused with 0x166E.
int Zyl_SetUserDefineCallback(void (*handler)(int number));
int Zyl_SetUserCallback(void (*callback)());
void Zyl_CallUserCallback();
int Zyl_GetOpenJobName(std::string& out);

// --- Moving to a position without a job file (velocity in % for MOVJ, mm/s for MOVL). A
// target Zyl_PosReachable finds out of reach gives -101 and nothing is queued. ---
int Zyl_MoveJToPos(int velocity, const Zyl_Position& pos, int acc, int dec);
int Zyl_MoveLToPos(int velocity, const Zyl_Position& pos, int acc, int dec);

// --- Instructions as data. Per kind: the assembly function writes the instruction's JSON, the
// queue function appends it to robot 1's list run without a job file (while its job is
// stopped), the insert function inserts it into robot 1's edited job before a line. ---
class Zyl_InstrDataBase {
public:
    explicit Zyl_InstrDataBase(int kind) : kind(kind) {}
    virtual int assemble(Json::Value& out) = 0;
    virtual ~Zyl_InstrDataBase() = default;

    int kind;
};

class Zyl_InstrDataMOVJ : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVJ() : Zyl_InstrDataBase(1) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    int pl = 0;
    int time = 0;
};
int Zyl_AssemblyMOVJCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_QueueMOVJCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_InsertMOVJCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);

class Zyl_InstrDataMOVL : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVL() : Zyl_InstrDataBase(2) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    int pl = 0;
    int time = 0;
};
int Zyl_AssemblyMOVLCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_QueueMOVLCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_InsertMOVLCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);

class Zyl_InstrDataMOVC : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVC() : Zyl_InstrDataBase(3) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    int pl = 0;
    int time = 0;
};
int Zyl_AssemblyMOVCCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_QueueMOVCCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_InsertMOVCCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);

class Zyl_InstrDataIMOV : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataIMOV() : Zyl_InstrDataBase(4) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    int pl = 0;
    int time = 0;
};
int Zyl_AssemblyIMOVCmd(Json::Value& out, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_QueueIMOVCmd(int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);
int Zyl_InsertIMOVCmd(int line, int velocity, int acc, int dec, const Zyl_Position& pos, int pl, int time);

class Zyl_InstrDataDOUT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataDOUT() : Zyl_InstrDataBase(8) {}
    int assemble(Json::Value& out) override;
    int port = 0;
    int value = 0;
};
int Zyl_AssemblyDOUTCmd(Json::Value& out, int port, int value);
int Zyl_QueueDOUTCmd(int port, int value);
int Zyl_InsertDOUTCmd(int line, int port, int value);

class Zyl_InstrDataTIMER : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataTIMER() : Zyl_InstrDataBase(9) {}
    int assemble(Json::Value& out) override;
    double time = 0;
};
// time in seconds: above 0 and at most INT_MAX / 100 (the 10 ms steps a job's TIMER counts).
int Zyl_AssemblyTIMERCmd(Json::Value& out, double time);
int Zyl_QueueTIMERCmd(double time);
int Zyl_InsertTIMERCmd(int line, double time);

class Zyl_InstrDataENDUNTIL : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataENDUNTIL() : Zyl_InstrDataBase(12) {}
    int assemble(Json::Value& out) override;
};
int Zyl_AssemblyENDUNTILCmd(Json::Value& out);
int Zyl_QueueENDUNTILCmd();
int Zyl_InsertENDUNTILCmd(int line);

class Zyl_InstrDataELSE : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataELSE() : Zyl_InstrDataBase(14) {}
    int assemble(Json::Value& out) override;
};
int Zyl_AssemblyELSECmd(Json::Value& out);
int Zyl_QueueELSECmd();
int Zyl_InsertELSECmd(int line);

class Zyl_InstrDataENDIF : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataENDIF() : Zyl_InstrDataBase(15) {}
    int assemble(Json::Value& out) override;
};
int Zyl_AssemblyENDIFCmd(Json::Value& out);
int Zyl_QueueENDIFCmd();
int Zyl_InsertENDIFCmd(int line);

class Zyl_InstrDataPALON : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALON() : Zyl_InstrDataBase(16) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int stackType = 0;
    int palletVar = 0;
    int levelVar = 0;
    int countVar = 0;
};
int Zyl_AssemblyPALONCmd(Json::Value& out, int pallet, int stackType, int palletVar, int levelVar, int countVar);
int Zyl_QueuePALONCmd(int pallet, int stackType, int palletVar, int levelVar, int countVar);
int Zyl_InsertPALONCmd(int line, int pallet, int stackType, int palletVar, int levelVar, int countVar);

class Zyl_InstrDataPALOFF : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALOFF() : Zyl_InstrDataBase(17) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int var = 0;
};
int Zyl_AssemblyPALOFFCmd(Json::Value& out, int pallet, int var);
int Zyl_QueuePALOFFCmd(int pallet, int var);
int Zyl_InsertPALOFFCmd(int line, int pallet, int var);

class Zyl_InstrDataPALGRIPPER : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALGRIPPER() : Zyl_InstrDataBase(18) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int tool = 0;
};
int Zyl_AssemblyPALGRIPPERCmd(Json::Value& out, int pallet, int tool);
int Zyl_QueuePALGRIPPERCmd(int pallet, int tool);
int Zyl_InsertPALGRIPPERCmd(int line, int pallet, int tool);

class Zyl_InstrDataPALCLEAR : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALCLEAR() : Zyl_InstrDataBase(19) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
};
int Zyl_AssemblyPALCLEARCmd(Json::Value& out, int pallet);
int Zyl_QueuePALCLEARCmd(int pallet);
int Zyl_InsertPALCLEARCmd(int line, int pallet);

// selector 1 PALENTER, 2 PALSHIFT, 3 PALREAL; move kind 1 MovJ, 2 MovL, 3 MovC.
int Zyl_AssemblyPALMoveCmd(Json::Value& out, int selector, int pallet, int moveKind, int velocity, int acc, int dec,
                           int pl);
class Zyl_InstrDataPALENTER : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALENTER() : Zyl_InstrDataBase(20) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int moveKind = 0;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    int pl = 0;
};
int Zyl_QueuePALENTERCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl);
int Zyl_InsertPALENTERCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl);

class Zyl_InstrDataPALSHIFT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALSHIFT() : Zyl_InstrDataBase(21) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int moveKind = 0;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    int pl = 0;
};
int Zyl_QueuePALSHIFTCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl);
int Zyl_InsertPALSHIFTCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl);

class Zyl_InstrDataPALREAL : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataPALREAL() : Zyl_InstrDataBase(22) {}
    int assemble(Json::Value& out) override;
    int pallet = 0;
    int moveKind = 0;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    int pl = 0;
};
int Zyl_QueuePALREALCmd(int pallet, int moveKind, int velocity, int acc, int dec, int pl);
int Zyl_InsertPALREALCmd(int line, int pallet, int moveKind, int velocity, int acc, int dec, int pl);

class Zyl_InstrDataUserDefine : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataUserDefine() : Zyl_InstrDataBase(23) {}
    int assemble(Json::Value& out) override;
    int id = 0;
};
int Zyl_AssemblyUSERDEFINECmd(Json::Value& out, int id);
int Zyl_QueueUSERDEFINECmd(int id);
int Zyl_InsertUSERDEFINECmd(int line, int id);

// --- Conditions of WAIT, UNTIL and IF: operand types 1 global bool, 2 global int, 3 global
// double, 4 digital input; on the right 0 (or any other) an integer constant; logic 0 "==",
// 1 "<", 2 ">", 3 "<=", 4 ">=", 5 "!=". ---
struct Zyl_ConditionData {
    int leftType = 0;
    int leftNum = 0;
    int logic = 0;
    int rightType = 0;
    int rightValue = 0;
};
int Zyl_MakeCondition(CommandCondition& condition, int leftType, int leftNum, int logic, int rightType, int rightValue);
int Zyl_MakeDinCondition(CommandCondition& condition, int port, int value);

// The condition kinds take over a condition record made with new: they copy it and delete it.
class Zyl_InstrDataWAIT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataWAIT(Zyl_ConditionData* condition, double timeout, bool now);
    int assemble(Json::Value& out) override;
    Zyl_ConditionData condition;
    double timeout;
    bool now;
};
class Zyl_InstrDataUNTIL : public Zyl_InstrDataBase {
public:
    explicit Zyl_InstrDataUNTIL(Zyl_ConditionData* condition);
    int assemble(Json::Value& out) override;
    Zyl_ConditionData condition;
};
class Zyl_InstrDataIF : public Zyl_InstrDataBase {
public:
    explicit Zyl_InstrDataIF(Zyl_ConditionData* condition);
    int assemble(Json::Value& out) override;
    Zyl_ConditionData condition;
};

int Zyl_AssemblyWAITConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType, int rightValue,
                                 double timeout, bool now);
int Zyl_AssemblyUNTILConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType,
                                  int rightValue);
int Zyl_AssemblyIFConditionCmd(Json::Value& out, int leftType, int leftNum, int logic, int rightType, int rightValue);
// The common case: one digital input compared with 0 or 1.
int Zyl_AssemblyWAITCmd(Json::Value& out, int port, int value, double timeout, bool now);
int Zyl_AssemblyUNTILCmd(Json::Value& out, int port, int value);
int Zyl_AssemblyIFCmd(Json::Value& out, int port, int value);
int Zyl_QueueWAITCmd(int port, int value, double timeout, bool now);
int Zyl_QueueUNTILCmd(int port, int value);
int Zyl_QueueIFCmd(int port, int value);
int Zyl_InsertWAITCmd(int line, int port, int value, double timeout, bool now);
int Zyl_InsertUNTILCmd(int line, int port, int value);
int Zyl_InsertIFCmd(int line, int port, int value);

// --- Moves with the external axes (vel, acc, dec 1 to 100; pl 0 to 5) ---
class Zyl_InstrDataMOVJEXT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVJEXT() : Zyl_InstrDataBase(5) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    Zyl_SyncPosition syncPos;
    int pl = 0;
    int time = 0;
};
class Zyl_InstrDataMOVLEXT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVLEXT() : Zyl_InstrDataBase(6) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    Zyl_SyncPosition syncPos;
    int pl = 0;
    bool fromFile = false;  // read from a job file; not passed on by assemble
    int time = 0;
};
class Zyl_InstrDataMOVCEXT : public Zyl_InstrDataBase {
public:
    Zyl_InstrDataMOVCEXT() : Zyl_InstrDataBase(7) {}
    int assemble(Json::Value& out) override;
    int velocity = 0;
    int acc = 0;
    int dec = 0;
    Zyl_Position pos;
    Zyl_SyncPosition syncPos;
    int pl = 0;
    bool fromFile = false;  // read from a job file; not passed on by assemble
    int time = 0;
};
int Zyl_AssemblyMOVJEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time);
int Zyl_AssemblyMOVLEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time);
int Zyl_AssemblyMOVCEXTCmd(Json::Value& out, int vel, int acc, int dec, const Zyl_Position& pos,
                           const Zyl_SyncPosition& ext, int pl, int time);
int Zyl_QueueMOVJEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time);
int Zyl_QueueMOVLEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time);
int Zyl_QueueMOVCEXTCmd(int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int pl,
                        int time);
int Zyl_InsertMOVJEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time);
int Zyl_InsertMOVLEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time);
int Zyl_InsertMOVCEXTCmd(int line, int vel, int acc, int dec, const Zyl_Position& pos, const Zyl_SyncPosition& ext,
                         int pl, int time);
int Zyl_MoveJEXTToPos(int vel, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int acc, int dec);
int Zyl_MoveLEXTToPos(int vel, const Zyl_Position& pos, const Zyl_SyncPosition& ext, int acc, int dec);

// --- Append-run mode of robot 1: batches of instruction-data objects run one after another
// while the program appends more. The caller keeps ownership of the objects. ---
int Zyl_OpenInstrAppendRunMode();
int Zyl_CloseInstrAppendRunMode();
int Zyl_PauseInstrAppendRun();
int Zyl_PauseInstrAppendRunAsynchronous();
int Zyl_RestartInstrAppendRun();
int Zyl_StopInstrAppendRun();
int Zyl_GetInstrAppendRunMode();
int Zyl_GetAppendInstrNum();
int Zyl_GetCurSegmentRemainPointNum();
int Zyl_AppendRunInstr(const std::vector<Zyl_InstrDataBase*>& instructions);
int Zyl_AddInstrToNoFileRunqueue(const std::vector<Zyl_InstrDataBase*>& instructions);
// Appends one new object per instruction of robot 1's job file (name without folder and
// suffix); the caller owns and deletes them. -101 for a file that does not read, or at the
// first line the objects cannot hold as it is (the objects before it stay in out).
int Zyl_ReadJobfileInstrData(const std::string& jobName, std::vector<Zyl_InstrDataBase*>& out);

// --- External-axis groups of robot 1 (group types 1 one axis, 2 two axes, 3 a track) ---
int Zyl_SetSyncJointNum(int groupCount, const std::vector<int>& syncType);
int Zyl_SetSyncJointParam(int syncGroupNum, int syncAxisNum, double ReducRatio, int EncoderResolution,
                          double PosSWLimit, double NegSWLimit, double RatedRotSpeed, double RatedDeRotSpeed,
                          double MaxRotSpeed, double MaxDeRotSpeed, double MaxAcc, double MaxDecel, int Direction,
                          int AxisDirection);
int Zyl_SetSyncJogJointParam(int syncGroupNum, int axisNum, double MaxSpeed, double MaxAcc);
// servoNum 0 resets every external axis.
int Zyl_SyncEncoderReset(int servoNum, bool clearEncoder);
int Zyl_GetCurrentSyncPos(int coord, Zyl_SyncPosition& out);

// --- Controller configuration (config/controller.json, robot 1 = its first robot) ---
// Writes the type and re-creates every robot.
int Zyl_SetRobotTypeConfig(const std::string& robotType);
// servoMap: the servo of each robot axis (0 none); syncMap: servos of the external axes. Both
// re-create the robots only when one robot is configured (else the pendant hears a restart is
// needed). The flat form is refused (-103) while robot 1 has external-axis groups.
int Zyl_SetServoMapRelation(const std::vector<int>& servoMap, const std::vector<int>& syncMap);
// syncType holds syncGroupSum group types (1 one axis, 2 two axes, 3 a track); syncMap one
// list per group with the group's servos.
int Zyl_SetAllServoMapRelation(const std::vector<int>& servoMap, int syncGroupSum, const int* syncType,
                               const std::vector<std::vector<int>>& syncMap);
// Taken at the next start. One of "none", "serial", "ethercat" and "custom"; another text -101.
int Zyl_SetIOTypeConfig(const std::string& ioType);
// "ethercat", "custom" or "none".
int Zyl_GetIOTypeConfig(std::string& ioType);
// -101 (nothing read) for a null num.
int Zyl_GetEthercatIOConfig(int* num, std::string& type1, std::string& type2);
// The program's own tables as the digital ports with the IO type custom; element n-1 is port n
// (bit 0), and the table must live as long as the process.
int Zyl_SetCustomDigitalOutputs(int count, int* table);
int Zyl_SetCustomDigitalInputs(int count, int* table);
// The low byte switches the IO box detection; returns enable.
int Zyl_SetExioEnable(int enable);
// One per configured slave in axis order: nameKind nonzero the type's file name, 0 its display name.
std::vector<std::string> Zyl_GetSlaveTypeNames(int nameKind);
// Queued for the pendant command task; each returns after 1 s.
int Zyl_SetNetworkAddress(const std::string& name, const std::string& address, const std::string& gateway,
                          const std::string& dns);
int Zyl_RestoreFactorySettings();
int Zyl_RebootController();
// The wall clock in UTC.
Zyl_DateTime Zyl_GetCurrentTime();

// --- Robot 1's parameters. The link, joint, Cartesian and jog setters are carried out by the
// pendant command task, which checks the values and re-creates the robot; they return once the
// new robot stands ready (at most 2 s). Each makes the task's check first: values it would
// refuse give -101 at once. ---
int Zyl_SetRobotDHParam(double L1, double L2, double L3, double L4, double L5, double L6, double L7, double theta,
                        double couple12, double couple23, double couple32, double couple34, double couple45,
                        double couple46, double couple56, double dynamicMax, double dynamicMin, double axis1,
                        double axis2, double axis3, double pitch);
int Zyl_SetJointParam(int axisNum, double reducRatio, int encoderResolution, double posSWLimit, double negSWLimit,
                      double ratedRotSpeed, double ratedDeRotSpeed, double maxRotSpeed, double maxDeRotSpeed,
                      double maxAcc, double maxDecel, int direction, int axisDirection);
int Zyl_SetDecareParam(double maxVel, double maxAcc, double maxDec);
int Zyl_SetJogJointParam(int axisNum, double maxSpeed, double maxAcc);
int Zyl_SetJogRectParam(double maxSpeed, double maxAcc);
int Zyl_SetJogSensitivity(double sensitivity);
int Zyl_SetInterpolationMethod(int method);
int Zyl_SetAbsolutePosResolution(double resolution);
// One value per axis of robot 1 (robot axes, then external axes), each 100 to 5000000.
int Zyl_SetDynamicTrackingError(const int* values);
int Zyl_SetStaticTrackingError(const int* values);
int Zyl_SetSpeedLimit(int stepMaxJogSpeed, int stepMaxDecareSpeed);
int Zyl_GetSpeedLimit(int* stepMaxJogSpeed, int* stepMaxDecareSpeed);
int Zyl_EncoderReset(int servoNum, bool clearEncoder);
int Zyl_ResetServoFault();
// bitLength 8, 16 or 32; buffer holds bitLength / 8 bytes (little-endian as the drive gives it).
int Zyl_GetServoObjectValue(int axis, int index, int subIndex, void* buffer, int bitLength);
// One value per robot axis.
int Zyl_GetActualMotorSpeed(double* speeds);
int Zyl_GetFollowError(double* errors);
int Zyl_GetFollowErrorPeaks(double* peaks);
int Zyl_GetRobotAxisNum();
int Zyl_GetSyncJointNum();

// --- User frames (1 to 9) and tools (0 none, 1 to 9) of robot 1 ---
// Frames beyond the pendant's bounds (a user frame's x, y, z over 10000 mm, a tool's over
// 2000 mm, angles over pi) give -101.
int Zyl_SetUserFrame(int userNum, const Zyl_Position& frame);
int Zyl_SetCurrentUserFrame(int userNum);
int Zyl_SetToolFrame(int toolNum, const Zyl_Position& tool);
int Zyl_SetCurrentToolFrame(int toolNum);
int Zyl_GetUserFrame(int userNum, Zyl_Position& frame);
int Zyl_GetCurrentUserFrame();
int Zyl_GetToolFrame(int toolNum, Zyl_Position& tool);
int Zyl_GetCurrentToolFrame();
// Three base-Cartesian points: origin, one on the X axis, one in the XY plane. -101 when they
// give no frame; the frame is stored by the pendant command task.
int Zyl_CalibrateUserFrame(int userNum, const Zyl_Position& origin, const Zyl_Position& xPoint,
                           const Zyl_Position& yPoint);
// Seven base-Cartesian flange poses (angles in radians): 1 stored, 0 no usable tool.
int Zyl_CalibrateToolFrame(int toolNum, const Zyl_Position& p1, const Zyl_Position& p2, const Zyl_Position& p3,
                           const Zyl_Position& p4, const Zyl_Position& p5, const Zyl_Position& p6,
                           const Zyl_Position& p7);
// The 20-point calibration: record joint positions 1 to 20, calculate from points 1 to 12, 1 to
// 15 or 1 to 20, apply the result once to a tool and the encoders' zero.
int Zyl_SetCalibrationWith20PointsPos(int pointNum, const Zyl_Position& joints);
// -1 when the calculation finds no result (the file unchanged).
int Zyl_CalculateCalibrationWith20Points();
// -103 while the result is empty (nothing calculated) or was applied already.
int Zyl_ApplyCalibrationWith20Points(int toolNum);

// --- Reachability, working range, drive torques and dynamics of robot 1 ---
// reachable false when a robot axis (a Cartesian target: its joints, or no joints at all) or
// an external axis lies outside its limits; the first such axis is logged. A target in the tool
// or user frame is tested at the base pose a move takes it to (the user frame: the current one).
int Zyl_PosReachable(Zyl_Position& pos, Zyl_SyncPosition ext, bool* reachable);
// Each bound given by its flag; a bound not given is not set.
int Zyl_SetRobotRange(bool hasMaxX, double maxX, bool hasMinX, double minX, bool hasMaxY, double maxY, bool hasMinY,
                      double minY, bool hasMaxZ, double maxZ, bool hasMinZ, double minZ);
// Posture number 1 to 8 of a six-axis joint position (degrees); 0 for other robot types.
int Zyl_GetPosConfig(const double joints[], int* config);
int Zyl_GetActualTorque(double* values);
int Zyl_GetSyncActualTorque(double* values);
// The identification of robot 1's dynamic parameters. Sizes and speeds in percent, 1 to 100;
// zMax and zMin get the trajectory height range known when the call returns (the new one is
// sent to the pendant when calculated). Mode 1 is the safety check, mode 10 the identification;
// the errors are 10 passes of 6 joints.
int Zyl_SetIdentifyTrajParam(int traSize, int traVel, double* zMax, double* zMin);
int Zyl_StartDynamicIdentify();
int Zyl_StartDynamicIdentifyMode10();
int Zyl_GetDynamicIdentifyError(double values[60]);
int Zyl_StopDynamicIdentify();
int Zyl_SetCollisionThreshold(const double thresholds[6]);
int Zyl_SetCollisionDetectSwitch(bool on);
int Zyl_GetCollisionDetectSwitch(bool* out);
// External axis axis (1-based) follows at the constant speed value; stopping waits for the
// follow to end (-1 when none runs).
int Zyl_StartSyncFollow(int axis, double value);
// External axis axis (1-based) of robot 1 takes its drives' present reading as its zero, stored
// in the positioner part of the model file.
int Zyl_SetSyncSingleTurn(int axis);
int Zyl_StopSyncFollow();
int Zyl_IsSyncFollowRunning(bool* out);

// --- Simple palletizing of robot 1 (pallets 1 to 9). Counts the palletizing code does not
// take give -101: more than 9999 pieces a layer or 99999 a pallet, a layer outside 1 to
// 9999, pieces of a layer outside 0 to 9999. A pallet file that cannot be read leaves the
// pallet as it was. ---
int Zyl_Pallet_SetUsePalletType(int palletNum, int usePalletType);
int Zyl_Pallet_GetUsePalletType(int palletNum);
int Zyl_Pallet_SetSimpleGripperParm(int palletNum, int gripperNum, const int* grippers);
// grippers has room for four.
int Zyl_Pallet_GetSimpleGripperParm(int palletNum, int* gripperNum, int* grippers);
// pointType 0 origin, 1 X, 2 Y, 3 layer height, 4 shift, 5 entry; pos base Cartesian.
int Zyl_Pallet_SetSimplePosParm(int palletNum, int pointType, const Zyl_Position& pos);
int Zyl_Pallet_GetSimplePosParm(int palletNum, int pointType, Zyl_Position& pos);
int Zyl_Pallet_SetSimpleNumParm(int palletNum, int numX, int numY, int numZ);
int Zyl_Pallet_GetSimpleNumParm(int palletNum, int* numX, int* numY, int* numZ);
int Zyl_Pallet_ClearCurrentStatus(int palletNum);
int Zyl_Pallet_SetPalletedWpNum(int palletNum, int curLayerNum, int curLayerPalletedWpNum);
int Zyl_Pallet_GetPalletedWpNum(int palletNum, int* curPalletedWpSum, int* curLayerNum, int* curLayerPalletedWpNum,
                                int* totalWpNum, int* totalLayerNum, int* curLayerWpSum);
