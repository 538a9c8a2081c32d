#pragma once
// The logical IO interface: digital and analog IO by 1-based logical port per kind, resolved
// through the port map to an EtherCAT IO board (or, where the map has no entry, to the
// custom tables a program registered). The map is built once at start-up (io_checkout.h)
// and only read afterwards, without a lock; digital-output writes to EtherCAT boards change
// their bits of the shared image word atomically, also without a lock.
//
// Any thread. Nothing here blocks or touches a file; only the analog output and the analog
// batch reads write log lines.
#include <memory>
#include <vector>

class SlaveHandle;
namespace GPIO {
class EtherCat_IO_Base;
}

// Port kinds of the IO layer.
enum IoKind : int { IO_KIND_DI = 0, IO_KIND_DO = 1, IO_KIND_AI = 2, IO_KIND_AO = 3, IO_KIND_COUNT = 4 };

enum IoSource : int { IO_SOURCE_EXIO = 1, IO_SOURCE_ETHERCAT = 2 };

struct IoPortEntry {
    int source = IO_SOURCE_ETHERCAT;
    int board = 0;  // 1-based, the box first when present
    int channel = 0;  // 1-based on the board
};

struct IoPortMap {
    std::vector<IoPortEntry> entries[IO_KIND_COUNT];  // logical port p is element p - 1
    std::vector<int> boardPorts[IO_KIND_COUNT];  // ports of the kind per board, in board order
};

// Serial IO mode of the layer.
enum SerialIoMode : int { SERIAL_IO_NONE = 0, SERIAL_IO_DIGITAL = 1, SERIAL_IO_CUSTOM = 3 };

// Everything the layer routes by; filled by the checkout, read by every access.
struct IoLayerState {
    IoPortMap map;
    bool exioPresent = false;
    bool ethercatIoPresent = false;
    std::vector<SlaveHandle*> ioSlaves;  // the slave manager's holders, in board order
    std::vector<std::unique_ptr<GPIO::EtherCat_IO_Base>> boards;  // one per IO slave
    SlaveHandle* clockModule = nullptr;  // the high-precision clock module, if any
    int serialIoMode = SERIAL_IO_NONE;
    bool serialAnalogConnected = false;
    // The custom tables; the registering program owns the arrays.
    int* customDo = nullptr;
    int customDoCount = 0;
    int* customDi = nullptr;
    int customDiCount = 0;
};

IoLayerState& ioLayerState();
// Back to the state before any checkout (tests).
void resetIoLayer();

int Dig_IO_Out(int port, int value);
int Dig_IO_Read_Out(int port);  // 0/1, -1 no such port
int Dig_IO_Read_In(int port);  // 0/1, -1 no such port
int Ana_IO_Out(int port, double value);
double Ana_IO_Read_Out(int port);  // -1 no such port
double Ana_IO_Read_In(int port);
// widthCode 1: groups of 4 ports, 2: groups of 8; groups 1-based across the boards.
int Dig_IO_Group_Out(int widthCode, int group, int bits);
int Dig_IO_Group_Read_Out(int widthCode, int group, int& bits);  // number of bits read, 0 none
int Dig_IO_Group_Read_In(int widthCode, int group, int& bits);
// Append the board's states or values; the result is the number the board gave.
int Dig_IO_Read_BatchOut(int board, std::vector<int>& values);
int Dig_IO_Read_BatchIn(int board, std::vector<int>& values);
int Ana_IO_Read_BatchOut(int board, std::vector<double>& values);
int Ana_IO_Read_BatchIn(int board, std::vector<double>& values);
int IO_Get_BoardNum(int kind);

// Port and group lookup; false when there is no such port or group. The group's board is
// 1-based (the box first when present), group the 1-based group inside that board.
bool IO_Find_Port(int kind, int port, IoPortEntry& entry);
bool IO_Find_Group(int kind, int widthCode, int group, int& source, int& board, int& groupInBoard);

// The programming interface's custom tables: -103 unless the serial IO mode is custom, -101
// for a count below 1 or no array, 0 stored.
int setCustomIoOutputs(int count, int* values);
int setCustomIoInputs(int count, int* values);
// Whether the checkout tries the IO box (on by default).
void setExioEnabled(int on);
bool exioEnabled();
