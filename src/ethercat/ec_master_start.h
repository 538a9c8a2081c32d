#pragma once
// Bringing the EtherCAT bus up: the master run of the task "DCMaster" (initialise,
// configure from the ENI file, start the bus cycle task, scan, identity check, INIT, PREOP,
// SAFEOP, OP, then supervise until told to stop), and the controller's start of it with up
// to three attempts on different ENI files.
//
// Progress 1..14 of a run is reported through the progress callback of ec_app.h: once on
// reaching OP (14) and once when the run ends.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace ecat {
class Master;
}

// 1 while the master is to keep running; clearing it ends the supervision of a run.
extern std::atomic<int> ecatRunFlag;
// True from the start of a master run until it has shut down.
extern std::atomic<bool> ecatMasterActive;

struct EcMasterArgs {
    bool eniGiven = false;  // "-f"
    std::string eniPath;
    uint32_t linkInstance = 0;
    uint32_t linkMode = 1;  // 1 polling, 0 interrupt
    bool perf = false;
    uint32_t dcmMode = 0;   // DCM_* of ecat_types.h
    bool ctlOff = false;
    uint32_t durationMs = 0;  // 0: until stopped
    uint32_t cycleUs = 1000;
    int verbosity = 1;
    int cpuIndex = -1;
};

// The master the next runs work on (owned by the caller); nullptr: each run creates a
// simulated master of its own.
void ecatUseMaster(ecat::Master* master);

// One master run; the master result (0 after a normal run).
uint32_t DCDemo(const EcMasterArgs& args);
// Parses the command line, runs DCDemo and reports the progress once more.
int ecatMasterMain(int argc, char** argv);

// The command line of one start attempt.
struct EcCmdLine {
    int argc = 0;
    char** argv = nullptr;
};

// The controller's side of the start.
extern std::atomic<int> ecStartResult;
sem_t* ecStartSem();
// Stores the result and posts ecStartSem.
void ecStartResultCallback(int result);
// The start-up's result callback (the master's progress callback).
void setEcStartResultCallback(void (*callback)(int));

// 0 filled, -1 for the path "##" (record untouched).
int createCmdLine(const char* eniPath, EcCmdLine* record);
// Entry of the task "DCMaster" (argument: EcCmdLine*).
void* dcMasterTask(void* arg);
// 0 bus in OP, -1 not; the servo-not-connected flag follows.
int startEcMaster();
// How long each attempt waits for its result (60 s; tests shorten it).
void setEcStartWaitMs(int ms);

// Binds one process-data variable of configured slave j; null restores the slave manager's binders.
using EcPdBindCallback = void (*)(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);
void setEcPdBindCallbacks(EcPdBindCallback output, EcPdBindCallback input);
