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

// One link-layer option: its name without the "-", instance, mode (0 interrupt, 1 polling)
// and the priority word of its service thread (97, the CPU mask in the upper 16 bits).
struct EcLinkLayer {
    std::string name;
    uint32_t instance = 0;
    uint32_t mode = 1;
    uint32_t servicePriority = 0;
};

struct EcMasterArgs {
    bool eniGiven = false;  // "-f"
    std::string eniPath;
    uint32_t linkInstance = 0;
    uint32_t linkMode = 1;  // 1 polling, 0 interrupt
    EcLinkLayer links[2];  // the second one is the redundant line
    int linkCount = 0;
    std::string logPrefix;  // "-log"
    int rasPort = 0;  // "-sp"; 0 no remote-access server
    uint32_t auxClockUs = 0;  // "-auxclk"; 0 off
    bool perf = false;
    uint32_t dcmMode = 0;  // DCM_* of ecat_types.h
    bool ctlOff = false;
    uint32_t durationMs = 0;  // 0: until stopped
    uint32_t cycleUs = 1000;
    int verbosity = 1;
    int cpuIndex = -1;
};

// The master the next runs work on (owned by the caller); nullptr: each run creates a
// simulated master of its own.
void ecatUseMaster(ecat::Master* master);
// True when the runs will use a master that drives a network card (a simulated bus does not).
bool ecatMasterDrivesNetworkCard();

// One master run; the master result (0 after a normal run).
uint32_t DCDemo(const EcMasterArgs& args);
// Results of ecatMasterMain besides 0.
constexpr int EC_CMDLINE_FAILED = -1;  // DCDemo failed or a resource was missing
constexpr int EC_CMDLINE_SYNTAX = -2;

// argv[1] onward joined by single blanks, the word after "-f" in double quotes, at most
// 511 characters.
std::string ecatJoinCmdLine(int argc, char** argv);
// Walks a joined line with the option table (words without regard to case, numbers in C
// notation). 0, or EC_CMDLINE_SYNTAX for a missing value, a value beginning with "-", an
// unknown word or a third link layer. Defaults: 120000 ms, 1000 µs, CPU 0, verbosity 3,
// bus-shift DCM.
int ecatParseCmdLine(const std::string& line, EcMasterArgs& args);
// Parses the command line, runs DCDemo and reports the progress once more; 0,
// EC_CMDLINE_FAILED or EC_CMDLINE_SYNTAX. Every failure pauses before it returns.
int ecatMasterMain(int argc, char** argv);
// The joined line of the last ecatMasterMain.
std::string ecatFullCmdLine();
// The pause after a failed run (5000 ms; tests shorten it).
void ecatSetFailurePauseMs(int ms);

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
// 0 bus in OP, -1 not; the servo-not-connected flag follows. Reads the "EtherCAT" object of
// the controller file first: the start's time-outs ("stateTimeoutMs", "scanTimeoutMs",
// "jobTaskWaitMs", "startWaitMs") and how often a start that ran out of time is made again
// ("startRetries", 2), each time with the time-outs "retryTimeoutFactor" (2) times longer.
int startEcMaster();
// How long each attempt waits for its result (60 s; tests shorten it).
void setEcStartWaitMs(int ms);

// Binds one process-data variable of configured slave j; null restores the slave manager's binders.
using EcPdBindCallback = void (*)(int slave, uint16_t index, uint16_t subIndex, uint8_t* address);
void setEcPdBindCallbacks(EcPdBindCallback output, EcPdBindCallback input);
