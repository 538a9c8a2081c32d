/*
 * Holds one constant record per named task, with thread name, priority word and requested stack,
 * and a list of pointers to the records that all() hands out and find() searches. Starting code
 * passes a record, or a renamed copy, to createTask or JoinableTask::start. The priorities here
 * all fit in the low 16 bits, so the CPU mask is 0 and no record ties its task to a CPU. The
 * records contain strings and are built while static data are set up, so static initialisers in
 * other files cannot rely on them.
 */
#include "foundation/tasks/task_table.h"

namespace TaskInfos {

// Stacks: none below 64 KB. The C library's calls that any task may reach (a settings file's
// first load with its path checks, number formatting, a JSON parse) take several KB each, and
// a mistake here is a crash of the whole controller. Each record is at least twice the deepest
// use seen over the daemon tests, which check every task against half its stack at the end.

// Start-up and configuration files
const TaskInfo Start_UP{"Start_UP", 89, 81920};
// A const at namespace scope is private to its file unless an extern declaration comes first. A
// new record therefore needs that declaration to be used elsewhere, and an entry in kAll to be
// found by name.
const TaskInfo DCMaster{"DCMaster", 90, 65536};
// Threads are named by the first 15 characters, so this one appears as CfgFileBuff_Pol, while
// find() expects the full name.
const TaskInfo CfgFileBuff_PollingSaveFile{"CfgFileBuff_PollingSaveFile", 70, 65536};

// Teach pendant link and deadman supervision
const TaskInfo NetSocket_Init{"NetSocket_Init", 94, 65536};
// 163840 bytes are 40 blocks of 4096, so rounding leaves the request as it is. That holds for
// every stack size in this table; a new value such as 100000 would become 102400.
const TaskInfo NetSocket_Recv{"NetSocket_Recv", 93, 163840};
// The pendant's commands run here, job edits and point moves among them: 75 KB deep seen.
const TaskInfo NetSocket_Explain{"NetSocket_Explain", 92, 262144};
// The priorities step down from 96 for NetSocket_CheckLink over 94, 93 and 92 to 91 here. Where
// SCHED_FIFO is granted and these tasks compete for one CPU, NetSocket_Recv runs before
// NetSocket_Explain, and that one before this.
const TaskInfo NetSocket_Send{"NetSocket_Send", 91, 163840};
const TaskInfo NetSocket_CheckLink{"NetSocket_CheckLink", 96, 65536};
const TaskInfo FileSocket_Init{"FileSocket_Init", 83, 65536};
const TaskInfo FileSocket_Recv{"FileSocket_Recv", 80, 163840};
const TaskInfo FileSocket_Explain{"FileSocket_Explain", 81, 163840};
// The order is the reverse of the NetSocket group: 82 here, 81 for FileSocket_Explain and 80 for
// FileSocket_Recv.
const TaskInfo FileSocket_Send{"FileSocket_Send", 82, 163840};
// Equal in priority to FileSocket_Explain. SCHED_FIFO does not time-slice between equals, so on
// one CPU whichever runs keeps it until it blocks, yields or is preempted by a higher priority.
const TaskInfo FileSocket_ReSendFileData{"FileSocket_ReSendFileData", 81, 65536};
const TaskInfo FileSocket_CheckLink{"FileSocket_CheckLink", 84, 65536};
const TaskInfo ServoOn{"ServoOn", 86, 65536};
// At 97 against 86 for ServoOn, this task also preempts the job runs at 85 and the TeachMove tasks
// at 88 on a shared CPU. Only SimulateRobotRun, at 98, ranks above it in this table.
const TaskInfo ServoOff{"ServoOff", 97, 65536};

// Job management and job runs
const TaskInfo startRobotJob{"startRobotJob", 89, 65536};
// 589824 bytes are 576 KB, nine times the 64 KB minimum. The TeachMove records and several other
// job records ask for the same amount.
const TaskInfo single_running{"single_running", 85, 589824};
const TaskInfo cycle_running{"cycle_running", 85, 589824};
const TaskInfo RunPostTreatment{"RunPostTreatment", 86, 65536};
const TaskInfo instrAppendRun{"instrAppendRun", 85, 589824};
// Twelve steps above single_running and cycle_running at 85, so on a shared CPU it does not have
// to wait until one of them blocks.
const TaskInfo stopRunRobotJob{"stopRunRobotJob", 97, 65536};
// Exactly 15 characters, so the thread name is kept whole; restartRunRobotJob is cut to
// restartRunRobot, and the two stay distinguishable in a thread list.
const TaskInfo restart_running{"restart_running", 86, 65536};
const TaskInfo restartRunRobotJob{"restartRunRobotJob", 85, 81920};
const TaskInfo continueRunRobotJob{"continueRunRobotJob", 85, 81920};
const TaskInfo untilTask{"untilTask", 88, 589824};
const TaskInfo IORunTimer{"IORunTimer", 80, 589824};
const TaskInfo CLKupdate{"CLKupdate", 80, 65536};
// Runs any instruction a background program may hold, the first use of a channel's or a
// vision unit's file included.
const TaskInfo pthreadRun{"pthreadRun", 84, 131072};
const TaskInfo AdjustSpeed{"AdjustSpeed", 97, 65536};
const TaskInfo GlobalVariableFileUpdate{"GlobalVariableFileUpdate", 80, 589824};
const TaskInfo GlobalPositionFileUpdate{"GlobalPositionFileUpdate", 80, 589824};
const TaskInfo BackUp{"BackUp", 90, 65536};

// Motion calculation, jog and robot run
const TaskInfo TeachMoveDirect{"TeachMoveDirect", 88, 589824};
const TaskInfo TeachMoveLinear{"TeachMoveLinear", 88, 589824};
const TaskInfo TeachMoveArc{"TeachMoveArc", 88, 589824};
const TaskInfo TeachMoveSpline{"TeachMoveSpline", 88, 589824};
const TaskInfo TeachMoveTrack{"TeachMoveTrack", 88, 589824};
const TaskInfo TeachMoveLineWelding{"TeachMoveLineWelding", 88, 589824};
const TaskInfo TeachMoveArcWelding{"TeachMoveArcWelding", 88, 589824};
const TaskInfo TeachMoveCylinderWeld{"TeachMoveCylinderWeld", 88, 589824};
// After the cut to 15 characters, TeachMoveLinear, this record and TeachMoveLinearCooperative all
// name their thread TeachMoveLinear, and the three Direct records share TeachMoveDirect. Only the
// record name tells them apart.
const TaskInfo TeachMoveLinearSync{"TeachMoveLinearSync", 88, 589824};
const TaskInfo TeachMoveDirectSync{"TeachMoveDirectSync", 88, 589824};
const TaskInfo TeachMoveArcSync{"TeachMoveArcSync", 88, 589824};
const TaskInfo TeachMoveLinearCooperative{"TeachMoveLinearCooperative", 88, 589824};
const TaskInfo TeachMoveDirectCooperative{"TeachMoveDirectCooperative", 88, 589824};
const TaskInfo TeachMoveArcCooperative{"TeachMoveArcCooperative", 88, 589824};
const TaskInfo TeachMoveLaserArc{"TeachMoveLaserArc", 88, 589824};
const TaskInfo TeachContinue{"TeachContinue", 88, 589824};
// One step above the TeachMove records, so it preempts them when they share a CPU.
const TaskInfo Suddenly_Calculate{"Suddenly_Calculate", 89, 589824};
const TaskInfo QuickStopExeStopJob{"QuickStopExeStopJob", 88, 65536};
const TaskInfo Jog{"Jog", 88, 589824};
const TaskInfo JogMove{"JogMove", 87, 589824};
// Ranks below Jog at 88 and JogMove at 87. The task counts sleeps, not elapsed time, so if those
// two keep a shared CPU busy, its ticks come late and the 500 ms limit stretches accordingly.
const TaskInfo dotMoveTimerTask{"dotMoveTimerTask", 86, 65536};
const TaskInfo CallMoveFollow{"CallMoveFollow", 88, 65536};
const TaskInfo CalcLinearVel{"CalcLinearVel", 90, 65536};
const TaskInfo SetLinearVelToVar{"SetLinearVelToVar", 80, 65536};
// The highest priority in the table, one below the Linux maximum of 99. No other task listed here
// can preempt it, so its loop has to block regularly to let tasks on the same CPU run.
const TaskInfo SimulateRobotRun{"SimulateRobotRun", 98, 65536};
const TaskInfo RobotStatus{"RobotStatus", 97, 65536};

// Robot dynamics
const TaskInfo Dynamic_Identity{"Dynamic_Identity", 70, 4915200};
const TaskInfo Dynamic_CollisionDetect{"Dynamic_CollisionDetect", 70, 65536};
// Shares the thread name Dynamic_Collisi with Dynamic_CollisionDetect. The whole group runs at 70;
// Dynamic_Identity stands out only by its stack of 4915200 bytes, 75 times the 65536 requested
// here.
const TaskInfo Dynamic_CollisionRestart{"Dynamic_CollisionRestart", 70, 65536};
const TaskInfo Dynamic_CalcTorq{"Dynamic_CalcTorq", 70, 65536};
const TaskInfo Dynamic_SaveTorq{"Dynamic_SaveTorq", 70, 65536};
const TaskInfo Dynamic_DragPosCalc{"Dynamic_DragPosCalc", 70, 65536};
const TaskInfo Dynamic_ReadDragIO{"Dynamic_ReadDragIO", 70, 65536};

// IO boards
const TaskInfo IO_Extension_ImageTask{"IO_Extension_ImageTask", 84, 65536};
const TaskInfo Task_IO_EXIO_Recv{"Task_IO_EXIO_Recv", 84, 65536};

// Remote control and data exchange
const TaskInfo IOControlTask{"IOControlTask", 79, 65536};
const TaskInfo IOControlCheckTask{"IOControlCheckTask", 80, 65536};
// The lowest priority in the table: on a contended CPU it runs only while the other listed tasks
// there are blocked, so its timing has to tolerate delays.
const TaskInfo portFicklerWhenError{"portFicklerWhenError", 49, 65536};
const TaskInfo LibModbus_Polling{"LibModbus_Polling", 89, 65536};
const TaskInfo Modbus_Block{"Modbus_Block", 84, 65536};
const TaskInfo Modbus_RobotRun{"Modbus_RobotRun", 83, 65536};
// Opens, parses and saves jobs as the pendant's command task does: the same stack.
const TaskInfo Modbus_RobotTeach{"Modbus_RobotTeach", 83, 262144};
// One step below Modbus_RobotRun and Modbus_RobotTeach at 83, and seven below LibModbus_Polling at
// 89, so it is the first of these to wait when they compete for a CPU.
const TaskInfo Modbus_RobotState{"Modbus_RobotState", 82, 65536};
const TaskInfo HostService_EventLoop{"HostService_EventLoop", 80, 65536};
const TaskInfo HostService_OpenServoPosControl{"HostService_OpenServoPosControl", 81, 65536};
const TaskInfo HostService_ShenTuoTorqueSensoPolling{"HostService_ShenTuoTorqueSensoPolling", 79, 65536};
const TaskInfo ThreeDMouse_Control{"ThreeDMouse_Control", 80, 65536};
const TaskInfo ThreeDMouse_GetXYZ{"ThreeDMouse_GetXYZ", 80, 65536};
const TaskInfo RemoteData_Acquisition{"RemoteData_Acquisition", 80, 65536};
// The FTP client formats its commands and replies in buffers on the stack: 16 KB overflowed
// within the first transfer.
const TaskInfo RemoteData_Upload{"RemoteData_Upload", 70, 131072};

// Vision and message links. Their tasks report to the pendant and log what they receive
// (two line buffers of 2 KB each); the receivers and the photo parse frames and files (nesting
// bounded at 16 levels, about 600 bytes a level), and the photo builds its reply: sized with
// a margin of several times that.
const TaskInfo TcpComm_Init{"TcpComm_Init", 83, 65536};
const TaskInfo TcpComm_Close{"TcpComm_Close", 83, 65536};
// One step above TcpComm_Init and TcpComm_Close at 83 and two above TcpComm_Recv at 82, so a busy
// receiver on the same CPU does not hold it up.
const TaskInfo TcpComm_Check{"TcpComm_Check", 84, 65536};
const TaskInfo TcpComm_Recv{"TcpComm_Recv", 82, 131072};
// At 85 it equals single_running and cycle_running, so neither side preempts the other on a shared
// CPU.
const TaskInfo Vision_TakePhoto{"Vision_TakePhoto", 85, 262144};
const TaskInfo Vision_NetInit{"Vision_NetInit", 83, 131072};
const TaskInfo Vision_NetCheck{"Vision_NetCheck", 84, 65536};
const TaskInfo Vision_NetSend{"Vision_NetSend", 83, 65536};
const TaskInfo Vision_NetRecv{"Vision_NetRecv", 83, 131072};
const TaskInfo Vision_Close{"Vision_Close", 83, 65536};
const TaskInfo Vision_Requests{"Vision_Requests", 80, 65536};

// Arc welding
const TaskInfo Weld_StartWelding{"Weld_StartWelding", 89, 65536};
// 89 puts this record, like its neighbours from Weld_StartWelding to Weld_BreakRewire, one step
// above the TeachMove tasks and four above the job runs.
const TaskInfo Weld_EndWelding{"Weld_EndWelding", 89, 65536};
const TaskInfo Weld_WithdrawWire{"Weld_WithdrawWire", 89, 65536};
const TaskInfo Weld_BreakRewire{"Weld_BreakRewire", 89, 65536};
const TaskInfo Weld_CheckWeldStatus{"Weld_CheckWeldStatus", 82, 65536};
const TaskInfo Weld_HandArcon{"Weld_HandArcon", 83, 65536};
const TaskInfo Weld_HandArcoff{"Weld_HandArcoff", 83, 65536};
const TaskInfo Weld_HandSpotWeld{"Weld_HandSpotWeld", 82, 65536};
const TaskInfo WeldComm_IO_Recv{"WeldComm_IO_Recv", 83, 65536};
const TaskInfo WeldComm_Serial_Send{"WeldComm_Serial_Send", 84, 65536};
// Both Serial records give the thread name WeldComm_Serial, and both MODBUS records
// WeldComm_MODBUS; here the priorities 84 and 83 still differ, while the MODBUS pair is equal in
// that too.
const TaskInfo WeldComm_Serial_Recv{"WeldComm_Serial_Recv", 83, 65536};
const TaskInfo WeldComm_CAN_Init{"WeldComm_CAN_Init", 83, 65536};
const TaskInfo WeldComm_CAN_Send{"WeldComm_CAN_Send", 83, 65536};
const TaskInfo WeldComm_MODBUS_Recv{"WeldComm_MODBUS_Recv", 84, 65536};
const TaskInfo WeldComm_MODBUS_Send{"WeldComm_MODBUS_Send", 84, 65536};
const TaskInfo WeldComm_EtherCAT_Send{"WeldComm_EtherCAT_Send", 84, 65536};

// Seam search and tracking
const TaskInfo LaserTrack_NetCheck{"LaserTrack_NetCheck", 84, 65536};
const TaskInfo LaserTrack_NetSend{"LaserTrack_NetSend", 82, 65536};
const TaskInfo LaserTrack_NetRecv{"LaserTrack_NetRecv", 82, 65536};
const TaskInfo LaserTrack_SeamInfo{"LaserTrack_SeamInfo", 83, 65536};
const TaskInfo LaserTrack_ErrCheck{"LaserTrack_ErrCheck", 84, 65536};
const TaskInfo ArcTrack_DataProcess{"ArcTrack_DataProcess", 84, 65536};
const TaskInfo ArcTrack_Output{"ArcTrack_Output", 84, 65536};
const TaskInfo TouchSearch_TouchCheck{"TouchSearch_TouchCheck", 84, 65536};
const TaskInfo LaserSearch_SeamCheck{"LaserSearch_SeamCheck", 84, 65536};
const TaskInfo LaserSearch_ErrCheck{"LaserSearch_ErrCheck", 84, 65536};
// This record and the two below it all shorten to LaserSearch_Net as a thread name. The priority
// separates this one, at 84, from the other two at 82.
const TaskInfo LaserSearch_NetCheckHB{"LaserSearch_NetCheckHB", 84, 65536};
const TaskInfo LaserSearch_NetSendHB{"LaserSearch_NetSendHB", 82, 65536};
const TaskInfo LaserSearch_NetRecvHB{"LaserSearch_NetRecvHB", 82, 65536};
const TaskInfo LaserSensor_Requests{"LaserSensor_Requests", 80, 65536};

// Conveyor tracking
const TaskInfo Convey_SpeedFlush{"Convey_SpeedFlush", 83, 65536};
const TaskInfo Convey_SensorCalibrate{"Convey_SensorCalibrate", 83, 65536};
const TaskInfo Convey_ErrorCheck{"Convey_ErrorCheck", 83, 65536};
// The highest of its group: 84 against 83 for the three records above and 82 for
// Convey_TargetsCheck.
const TaskInfo Convey_EncoderCircles{"Convey_EncoderCircles", 84, 65536};
const TaskInfo Convey_TargetsCheck{"Convey_TargetsCheck", 82, 65536};

// Spraying
// Also the save of a gun's colour (the spray file's parse and write) for callers of smaller
// stacks.
const TaskInfo Spray_HandOpExec{"Spray_HandOpExec", 80, 131072};

// Laser cutting
const TaskInfo LaserCut_Start{"LaserCut_Start", 87, 65536};
const TaskInfo LaserCut_End{"LaserCut_End", 87, 65536};
const TaskInfo LaserCut_CheckStatus{"LaserCut_CheckStatus", 81, 65536};
// Three steps above LaserCut_CheckStatus at 81, so it can interrupt that task on a shared CPU, but
// still below LaserCut_Start and LaserCut_End at 87.
const TaskInfo LaserCut_FastCheckStatus{"LaserCut_FastCheckStatus", 84, 65536};
const TaskInfo LaserCut_OnceShot{"LaserCut_OnceShot", 83, 65536};

// Screwdriving
const TaskInfo Screwdriver_Requests{"Screwdriver_Requests", 80, 65536};

// Press tending
const TaskInfo Punch_TcpComm{"Punch_TcpComm", 80, 65536};
const TaskInfo Punch_RecvExeOnlineCmd{"Punch_RecvExeOnlineCmd", 85, 65536};
const TaskInfo Punch_Execution_Output{"Punch_Execution_Output", 84, 65536};
const TaskInfo Punch_UpperLimitCheck{"Punch_UpperLimitCheck", 85, 65536};
// Leads its group at 86, while Punch_PollingNotice at 70 comes last and yields to all the others
// on a shared CPU.
const TaskInfo Punch_EscapePollingCheck{"Punch_EscapePollingCheck", 86, 65536};
const TaskInfo Punch_PollingNotice{"Punch_PollingNotice", 70, 65536};
const TaskInfo Punch_Requests{"Punch_Requests", 80, 65536};

namespace {

// Holds addresses only, so it is filled before any record is constructed. Its length is kCount: an
// extra entry does not compile, but too few leave null pointers at the end, which find() would
// dereference. Adding or removing a record therefore means changing the record, this list and
// kCount together.
const std::array<const TaskInfo*, kCount> kAll = {
    &Start_UP,
    &DCMaster,
    &CfgFileBuff_PollingSaveFile,
    &NetSocket_Init,
    &NetSocket_Recv,
    &NetSocket_Explain,
    &NetSocket_Send,
    &NetSocket_CheckLink,
    &FileSocket_Init,
    &FileSocket_Recv,
    &FileSocket_Explain,
    &FileSocket_Send,
    &FileSocket_ReSendFileData,
    &FileSocket_CheckLink,
    &ServoOn,
    &ServoOff,
    &startRobotJob,
    &single_running,
    &cycle_running,
    &RunPostTreatment,
    &instrAppendRun,
    &stopRunRobotJob,
    &restart_running,
    &restartRunRobotJob,
    &continueRunRobotJob,
    &untilTask,
    &IORunTimer,
    &CLKupdate,
    &pthreadRun,
    &AdjustSpeed,
    &GlobalVariableFileUpdate,
    &GlobalPositionFileUpdate,
    &BackUp,
    &TeachMoveDirect,
    &TeachMoveLinear,
    &TeachMoveArc,
    &TeachMoveSpline,
    &TeachMoveTrack,
    &TeachMoveLineWelding,
    &TeachMoveArcWelding,
    &TeachMoveCylinderWeld,
    &TeachMoveLinearSync,
    &TeachMoveDirectSync,
    &TeachMoveArcSync,
    &TeachMoveLinearCooperative,
    &TeachMoveDirectCooperative,
    &TeachMoveArcCooperative,
    &TeachMoveLaserArc,
    &TeachContinue,
    &Suddenly_Calculate,
    &QuickStopExeStopJob,
    &Jog,
    &JogMove,
    &dotMoveTimerTask,
    &CallMoveFollow,
    &CalcLinearVel,
    &SetLinearVelToVar,
    &SimulateRobotRun,
    &RobotStatus,
    &Dynamic_Identity,
    &Dynamic_CollisionDetect,
    &Dynamic_CollisionRestart,
    &Dynamic_CalcTorq,
    &Dynamic_SaveTorq,
    &Dynamic_DragPosCalc,
    &Dynamic_ReadDragIO,
    &IO_Extension_ImageTask,
    &Task_IO_EXIO_Recv,
    &IOControlTask,
    &IOControlCheckTask,
    &portFicklerWhenError,
    &LibModbus_Polling,
    &Modbus_Block,
    &Modbus_RobotRun,
    &Modbus_RobotTeach,
    &Modbus_RobotState,
    &HostService_EventLoop,
    &HostService_OpenServoPosControl,
    &HostService_ShenTuoTorqueSensoPolling,
    &ThreeDMouse_Control,
    &ThreeDMouse_GetXYZ,
    &RemoteData_Acquisition,
    &RemoteData_Upload,
    &TcpComm_Init,
    &TcpComm_Close,
    &TcpComm_Check,
    &TcpComm_Recv,
    &Vision_TakePhoto,
    &Vision_NetInit,
    &Vision_NetCheck,
    &Vision_NetSend,
    &Vision_NetRecv,
    &Vision_Close,
    &Vision_Requests,
    &Weld_StartWelding,
    &Weld_EndWelding,
    &Weld_WithdrawWire,
    &Weld_BreakRewire,
    &Weld_CheckWeldStatus,
    &Weld_HandArcon,
    &Weld_HandArcoff,
    &Weld_HandSpotWeld,
    &WeldComm_IO_Recv,
    &WeldComm_Serial_Send,
    &WeldComm_Serial_Recv,
    &WeldComm_CAN_Init,
    &WeldComm_CAN_Send,
    &WeldComm_MODBUS_Recv,
    &WeldComm_MODBUS_Send,
    &WeldComm_EtherCAT_Send,
    &LaserTrack_NetCheck,
    &LaserTrack_NetSend,
    &LaserTrack_NetRecv,
    &LaserTrack_SeamInfo,
    &LaserTrack_ErrCheck,
    &ArcTrack_DataProcess,
    &ArcTrack_Output,
    &TouchSearch_TouchCheck,
    &LaserSearch_SeamCheck,
    &LaserSearch_ErrCheck,
    &LaserSearch_NetCheckHB,
    &LaserSearch_NetSendHB,
    &LaserSearch_NetRecvHB,
    &LaserSensor_Requests,
    &Convey_SpeedFlush,
    &Convey_SensorCalibrate,
    &Convey_ErrorCheck,
    &Convey_EncoderCircles,
    &Convey_TargetsCheck,
    &Spray_HandOpExec,
    &LaserCut_Start,
    &LaserCut_End,
    &LaserCut_CheckStatus,
    &LaserCut_FastCheckStatus,
    &LaserCut_OnceShot,
    &Screwdriver_Requests,
    &Punch_TcpComm,
    &Punch_RecvExeOnlineCmd,
    &Punch_Execution_Output,
    &Punch_UpperLimitCheck,
    &Punch_EscapePollingCheck,
    &Punch_PollingNotice,
    &Punch_Requests,
};

}  // namespace

// Returns the list itself, not a copy; the array and the records it points to stay in place until
// static data are destroyed at exit.
const std::array<const TaskInfo*, kCount>& all() { return kAll; }

// The result points into the table, so the caller must not free it, and has to copy the record
// before changing its name.
const TaskInfo* find(const std::string& name)
{
    for (const TaskInfo* info : kAll) {
        // Compares whole names, case included: Jog finds Jog and not JogMove, while jog, an empty
        // name or a name with a suffix such as Jog_1 gives nullptr. Should two records ever carry
        // the same name, the one listed first in kAll wins.
        if (info->name == name) return info;
    }
    return nullptr;
}

}  // namespace TaskInfos
