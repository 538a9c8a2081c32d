// The run classes of the interpreter itself, registered with the factory once.
#include "interpreter/arrival_runs.h"
#include "interpreter/clock_runs.h"
#include "interpreter/cmd_run.h"
#include "interpreter/cylinder_runs.h"
#include "interpreter/extaxis_runs.h"
#include "interpreter/flow_runs.h"
#include "interpreter/frame_runs.h"
#include "interpreter/io_runs.h"
#include "interpreter/message_runs.h"
#include "interpreter/movcomm_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/position_runs.h"
#include "interpreter/readcomm_run.h"
#include "interpreter/sync_move_runs.h"
#include "interpreter/var_runs.h"
#include "jobs/background_programs.h"

namespace interp {

// The table takes its insert function as a parameter and passes the same one on to the register
// functions at the end. The ids must match the type constants in the run classes, since their
// methods branch on type.
void registerCoreCmdRuns(void (*reg)(int, CmdRunFactory))
{
    reg(1, make<MOVJCmdRun>);
    reg(2, make<MOVLCmdRun>);
    reg(3, make<MOVCCmdRun>);
    reg(4, make<MOVCACmdRun>);
    reg(6, make<MOVSCmdRun>);
    reg(61, make<LASERCIRCLECmdRun>);
    reg(7, make<TimerCmdRun>);
    reg(8, make<WaitCmdRun>);
    // IF, ELSE, ELSEIF and ENDIF share one class because matchIfBlock links them through a cast to
    // IFCmdRun; a branch made as another class would stay unlinked.
    for (int id : {9, 10, 11, 12}) reg(id, make<IFCmdRun>);
    for (int id : {13, 14}) reg(id, make<WHILECmdRun>);
    reg(15, make<CallCmdRun>);
    for (int id : {50, 51}) reg(id, make<JUMPCmdRun>);
    for (int id : {85, 86}) reg(id, make<UNTILCmdRun>);
    // ProgramOPCmdRun treats a type other than pause, continue and stop as RESTARTRUN, so an id
    // added here without its own case would restart the program.
    for (int id : {109, 110, 111, 117}) reg(id, make<ProgramOPCmdRun>);
    reg(125, make<CMDNOTECmdRun>);
    registerIoCmdRuns(reg);
    registerVarCmdRuns(reg);
    registerClockCmdRuns(reg);
    registerMessageCmdRuns(reg);
    registerPthreadCmdRuns(reg);
    registerFrameCmdRuns(reg);
    registerPositionCmdRuns(reg);
    registerExtAxisCmdRuns(reg);
    registerMovCommCmdRun(reg);
    registerArrivalCmdRuns(reg);
    registerReadCommCmdRun(reg);
    registerSyncMoveCmdRuns(reg);
    registerCylinderCmdRuns(reg);
}

}  // namespace interp
