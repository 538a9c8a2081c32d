#pragma once
// The task table: one record per kind of task, fixing its name, SCHED_FIFO priority and
// requested stack. Components never pick a priority or stack where they start a task; they
// pass the record (or a copy with a suffix appended to the name) to createTask.
//
// Naming: each record is the global constant TaskInfos::<task name>, spelled exactly as the
// task, e.g. TaskInfos::Start_UP is the record of the task "Start_UP". The comment after a
// record names the suffix that its creators append to a copy's name.
// The records are built during static initialisation: do not use them from static
// initialisers of other units.
#include <array>
#include <cstddef>
#include <string>

#include "foundation/tasks/task.h"

namespace TaskInfos {

// Start-up and configuration files
extern const TaskInfo Start_UP;
extern const TaskInfo DCMaster;
extern const TaskInfo CfgFileBuff_PollingSaveFile;

// Teach pendant link and deadman supervision
extern const TaskInfo NetSocket_Init;
extern const TaskInfo NetSocket_Recv;
extern const TaskInfo NetSocket_Explain;
extern const TaskInfo NetSocket_Send;
extern const TaskInfo NetSocket_CheckLink;
extern const TaskInfo FileSocket_Init;  // + server name when restarted
extern const TaskInfo FileSocket_Recv;
extern const TaskInfo FileSocket_Explain;
extern const TaskInfo FileSocket_Send;
extern const TaskInfo FileSocket_ReSendFileData;
extern const TaskInfo FileSocket_CheckLink;
extern const TaskInfo ServoOn;
extern const TaskInfo ServoOff;

// Job management and job runs
extern const TaskInfo startRobotJob;  // + robot number
extern const TaskInfo single_running;  // + robot name
extern const TaskInfo cycle_running;  // + robot name
extern const TaskInfo RunPostTreatment;  // + robot name
extern const TaskInfo instrAppendRun;  // + robot name
extern const TaskInfo stopRunRobotJob;  // + robot name
extern const TaskInfo restart_running;  // + robot name
extern const TaskInfo restartRunRobotJob;  // + robot name
extern const TaskInfo continueRunRobotJob;  // + robot name
extern const TaskInfo untilTask;  // + robot name
extern const TaskInfo IORunTimer;  // + unique number
extern const TaskInfo CLKupdate;
extern const TaskInfo pthreadRun;  // + program name
extern const TaskInfo AdjustSpeed;
extern const TaskInfo GlobalVariableFileUpdate;
extern const TaskInfo GlobalPositionFileUpdate;  // + robot name
extern const TaskInfo BackUp;

// Motion calculation, jog and robot run
extern const TaskInfo TeachMoveDirect;  // + robot name
extern const TaskInfo TeachMoveLinear;  // + robot name
extern const TaskInfo TeachMoveArc;  // + robot name
extern const TaskInfo TeachMoveSpline;  // + robot name
extern const TaskInfo TeachMoveTrack;  // + robot name
extern const TaskInfo TeachMoveLineWelding;  // + robot name
extern const TaskInfo TeachMoveArcWelding;  // + robot name
extern const TaskInfo TeachMoveCylinderWeld;  // + robot name
extern const TaskInfo TeachMoveLinearSync;  // + robot name
extern const TaskInfo TeachMoveDirectSync;  // + robot name
extern const TaskInfo TeachMoveArcSync;  // + robot name
extern const TaskInfo TeachMoveLinearCooperative;  // + robot name
extern const TaskInfo TeachMoveDirectCooperative;  // + robot name
extern const TaskInfo TeachMoveArcCooperative;  // + robot name
extern const TaskInfo TeachMoveLaserArc;  // + robot name
extern const TaskInfo TeachContinue;  // + robot name
extern const TaskInfo Suddenly_Calculate;  // + robot name
extern const TaskInfo QuickStopExeStopJob;  // + robot name
extern const TaskInfo Jog;
extern const TaskInfo JogMove;
extern const TaskInfo dotMoveTimerTask;
extern const TaskInfo CallMoveFollow;  // + robot name
extern const TaskInfo CalcLinearVel;  // + robot name
extern const TaskInfo SetLinearVelToVar;  // + robot name
extern const TaskInfo SimulateRobotRun;
extern const TaskInfo RobotStatus;

// Robot dynamics
extern const TaskInfo Dynamic_Identity;
extern const TaskInfo Dynamic_CollisionDetect;
extern const TaskInfo Dynamic_CollisionRestart;
extern const TaskInfo Dynamic_CalcTorq;
extern const TaskInfo Dynamic_SaveTorq;
extern const TaskInfo Dynamic_DragPosCalc;
extern const TaskInfo Dynamic_ReadDragIO;

// IO boards
extern const TaskInfo IO_Extension_ImageTask;
extern const TaskInfo Task_IO_EXIO_Recv;

// Remote control and data exchange
extern const TaskInfo IOControlTask;
extern const TaskInfo IOControlCheckTask;
extern const TaskInfo portFicklerWhenError;
extern const TaskInfo LibModbus_Polling;  // + link name
extern const TaskInfo Modbus_Block;
extern const TaskInfo Modbus_RobotRun;
extern const TaskInfo Modbus_RobotTeach;
extern const TaskInfo Modbus_RobotState;
extern const TaskInfo HostService_EventLoop;
extern const TaskInfo HostService_OpenServoPosControl;
extern const TaskInfo HostService_ShenTuoTorqueSensoPolling;
extern const TaskInfo ThreeDMouse_Control;
extern const TaskInfo ThreeDMouse_GetXYZ;
extern const TaskInfo RemoteData_Acquisition;  // + robot name
extern const TaskInfo RemoteData_Upload;  // + robot name

// Vision and message links
extern const TaskInfo TcpComm_Init;  // + number
extern const TaskInfo TcpComm_Close;  // + number
extern const TaskInfo TcpComm_Check;  // + number
extern const TaskInfo TcpComm_Recv;  // + number
extern const TaskInfo Vision_TakePhoto;
extern const TaskInfo Vision_NetInit;  // + robot name
extern const TaskInfo Vision_NetCheck;  // + robot name
extern const TaskInfo Vision_NetSend;  // + robot name
extern const TaskInfo Vision_NetRecv;  // + robot name
extern const TaskInfo Vision_Close;  // + robot name
extern const TaskInfo Vision_Requests;

// Arc welding
extern const TaskInfo Weld_StartWelding;
extern const TaskInfo Weld_EndWelding;
extern const TaskInfo Weld_WithdrawWire;
extern const TaskInfo Weld_BreakRewire;
extern const TaskInfo Weld_CheckWeldStatus;
extern const TaskInfo Weld_HandArcon;
extern const TaskInfo Weld_HandArcoff;
extern const TaskInfo Weld_HandSpotWeld;
extern const TaskInfo WeldComm_IO_Recv;
extern const TaskInfo WeldComm_Serial_Send;
extern const TaskInfo WeldComm_Serial_Recv;
extern const TaskInfo WeldComm_CAN_Init;
extern const TaskInfo WeldComm_CAN_Send;
extern const TaskInfo WeldComm_MODBUS_Recv;
extern const TaskInfo WeldComm_MODBUS_Send;
extern const TaskInfo WeldComm_EtherCAT_Send;

// Seam search and tracking
extern const TaskInfo LaserTrack_NetCheck;  // + robot name
extern const TaskInfo LaserTrack_NetSend;  // + robot name
extern const TaskInfo LaserTrack_NetRecv;  // + robot name
extern const TaskInfo LaserTrack_SeamInfo;  // + robot name
extern const TaskInfo LaserTrack_ErrCheck;  // + number
extern const TaskInfo ArcTrack_DataProcess;
extern const TaskInfo ArcTrack_Output;
extern const TaskInfo TouchSearch_TouchCheck;
extern const TaskInfo LaserSearch_SeamCheck;
extern const TaskInfo LaserSearch_ErrCheck;  // + number
extern const TaskInfo LaserSearch_NetCheckHB;  // + robot name
extern const TaskInfo LaserSearch_NetSendHB;  // + robot name
extern const TaskInfo LaserSearch_NetRecvHB;  // + robot name
extern const TaskInfo LaserSensor_Requests;

// Conveyor tracking
extern const TaskInfo Convey_SpeedFlush;  // + robot name
extern const TaskInfo Convey_SensorCalibrate;  // + robot name
extern const TaskInfo Convey_ErrorCheck;  // + number
extern const TaskInfo Convey_EncoderCircles;
extern const TaskInfo Convey_TargetsCheck;  // + robot name

// Spraying
extern const TaskInfo Spray_HandOpExec;  // + number

// Laser cutting
extern const TaskInfo LaserCut_Start;
extern const TaskInfo LaserCut_End;
extern const TaskInfo LaserCut_CheckStatus;
extern const TaskInfo LaserCut_FastCheckStatus;
extern const TaskInfo LaserCut_OnceShot;

// Screwdriving
extern const TaskInfo Screwdriver_Requests;

// Press tending
extern const TaskInfo Punch_TcpComm;  // + number
extern const TaskInfo Punch_RecvExeOnlineCmd;  // + number
extern const TaskInfo Punch_Execution_Output;  // + number
extern const TaskInfo Punch_UpperLimitCheck;  // + number
extern const TaskInfo Punch_EscapePollingCheck;  // + number
extern const TaskInfo Punch_PollingNotice;  // + number
extern const TaskInfo Punch_Requests;

constexpr size_t kCount = 143;

// Every record, in table order.
const std::array<const TaskInfo*, kCount>& all();
// The record of a task name, or null.
const TaskInfo* find(const std::string& name);

}  // namespace TaskInfos
