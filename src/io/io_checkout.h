#pragma once
// The IO layer's start-up: which IO modules are there, their numbering, the port map, one
// board object per EtherCAT IO slave and the high-precision clock module. Runs once, before
// the robots are created; a second run would append to the map, so the controller never
// calls it again (tests reset the layer first).
#include <vector>

class SlaveHandle;
struct IoPortMap;

// From the process-wide slave manager's IO slaves, the bus state and "simuIONum".
void IO_Extension_Checkout();
// The same from given inputs: the IO slaves in board order, whether the servo bus came up,
// and the configured number of simulated IO boards.
void IO_Extension_Checkout(const std::vector<SlaveHandle*>& ioSlaves, bool servoConnected, int simuIONum);

void IO_Build_PortMap(IoPortMap& map, bool exioPresent, bool ethercatIoPresent);
void IO_Create_EcBoards(IoPortMap& map, bool ethercatIoPresent);
// Ports of a kind on IO slave index (0-based): by the process data for "HUATAI" modules,
// else by the type table ("SimuIO" counts as "KORVAL_IO_A1"); 0 for an unknown type.
int IO_Get_EcBoardPortNum(int kind, int ioSlaveIndex);

// The high-precision clock module found by the checkout, or null.
SlaveHandle* IO_Get_ClockModule();
