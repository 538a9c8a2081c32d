#pragma once
// The EtherCAT application interface: the controller's callbacks (cycle work, slave
// identity check, start-up progress, log sink), the master's own log settings and log,
// diagnostics that print only once the bus is up, and drive object access by SDO.
//
// Module state is process-wide and lock-free: the setters run once in the main thread
// before the master task starts. The master the layer drives is installed with
// ecatSetMaster; with none installed the counts are 0 and SDO access fails (and logs).
#include <atomic>
#include <cstdint>
#include <string>

#include "ethercat/slave_info.h"

namespace ecat {
class Master;
}

using EcIdCompareCallback = int (*)(const BusSlaveIdList& ids);
using EcCyclicCallback = int (*)();
using EcProgressCallback = void (*)(int step);
using EcLogCallback = void (*)(uint8_t level, const char* tag, const char* file, const char* func, long line,
                               const char* format, ...);

// Start-up progress of the master task; 14 = bus in OP.
constexpr int EC_PROGRESS_OP = 14;
extern std::atomic<int> ecatStartupProgress;

void ecatSetIdCompareCallback(EcIdCompareCallback callback);
void ecatSetCyclicCallback(EcCyclicCallback callback);
void ecatSetProgressCallback(EcProgressCallback callback);
void ecatSetLogCallback(EcLogCallback callback);
void ecatSetLogFileEnable(uint8_t enable);
// Ignored for null, empty or more than 62 characters; a "/" is appended when missing.
void ecatSetLogFolder(const char* folder);

EcIdCompareCallback ecatIdCompareCallback();
EcCyclicCallback ecatCyclicCallback();
EcProgressCallback ecatProgressCallback();
EcLogCallback ecatLogCallback();
uint8_t ecatLogFileEnabled();
const char* ecatLogFolder();

// The master the layer works on (master instance 0); nullptr uninstalls. Installing also
// puts the layer behind the slave code's bus port (counts, states, ecatPrintf).
void ecatSetMaster(ecat::Master* master);
ecat::Master* ecatMaster();

// The bus cycle in µs, as the master was started with.
void ecatSetCycleTimeUs(uint32_t cycleUs);
uint32_t ecatCycleTimeUs();

// The master's log: opened by the master task, closed when it ends. Message lines go to
// the message log file, error lines to the error log file (files only while enabled) and
// to the log callback (level 3, tag "EcMaster").
void ecatOpenLogContext(const char* prefix);
void ecatCloseLogContext();
bool ecatLogContextOpen();
void ecatLogMessage(const char* text);
void ecatLogError(const char* text);
// The same with printf formatting (1024 bytes at most).
void ecatLogMessageF(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ecatLogErrorF(const char* format, ...) __attribute__((format(printf, 1, 2)));
// How many lines each log has taken since it was opened (diagnostics and tests).
uint64_t ecatLogMessageCount();
uint64_t ecatLogErrorCount();

// Formats into 1024 bytes and writes to the message and the error log; 0 and nothing
// written unless the log is open and the start-up progress is 14.
int ecatErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// CoE transfers with entry slave of the configured-slave list, 5000 ms. 0 when done,
// otherwise the master's error code (0x9811xxxx as int), which is also logged; a failed
// upload leaves the buffer as the transfer left it.
int ecatSetSDO(int slave, uint16_t index, uint8_t subIndex, uint8_t* data, uint32_t length);
int ecatGetSDO(int slave, uint16_t index, uint8_t subIndex, uint8_t* buffer, uint32_t length, uint32_t scratch);
// The master's text for a non-zero result of ecatSetSDO or ecatGetSDO (the abort reason).
const char* ecatSdoErrorText(int result);
// The CoE abort code a slave answered behind a non-zero result of ecatSetSDO or ecatGetSDO
// (0x06020000: the object does not exist), 0 when the slave did not abort the transfer
// (no bus, no answer, no mailbox).
uint32_t ecatSdoAbortCode(int result);
// The failure for the log: "SDO abort 0x06020000: object does not exist in the object
// dictionary" for an abort, otherwise the master's text and its result code.
std::string ecatSdoFailureText(int result);

// Source name the master layer's own log lines carry.
inline constexpr const char* kEcApiFile = "src/EcMasterApi";
// Forwards one line to the log callback with level 3 and tag "EcMaster"; nothing without
// a callback.
void ecatLogLine(const char* file, const char* func, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
