#pragma once
// The programming interface of the controller's library build: a program linked with
// libzylapi drives robot 1 the way the teach pendant does, from threads of its own.
// Every Zyl_ function returns an int: 0 success, -101 an argument out of range, -102 a needed
// object missing, -103 robots not ready or the mode or job state forbids the call.
#include <cstdint>
#include <string>
#include <vector>

struct MessageRecord;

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
int Zyl_JogMove(int axis, int direction);
int Zyl_JogStop(int axis);
int Zyl_JogStopAll();

// --- Positions ---
int Zyl_GetCurrentPos(int coord, Zyl_Position& out);
int Zyl_JointToCartesian(const Zyl_Position& in, Zyl_Position& out);
int Zyl_CartesianToJoint(const Zyl_Position& in, Zyl_Position& out);
int Zyl_IsRobotMoving();

// --- IO and CAN (1-based logical ports) ---
int Zyl_SetDigitalOutput(int port, int value);
int Zyl_GetDigitalOutput(int port);
int Zyl_GetDigitalInput(int port);
int Zyl_SetAnalogOutput(int port, double value);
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
// Handler of the USERDEFINE instruction, given its number; runs on the robot's job task.
int Zyl_SetUserDefineCallback(void (*handler)(int number));
int Zyl_SetUserCallback(void (*callback)());
void Zyl_CallUserCallback();
int Zyl_GetOpenJobName(std::string& out);
