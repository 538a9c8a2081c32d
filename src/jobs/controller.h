#pragma once
// The process-wide controller: operating mode, robot mode and current robot, the global
// numeric variables with their file, and the backup clock. Fields that lower layers use
// live in ControllerState; the accessors here read them there.
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/config/default_files.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_slot.h"
#include "joblang/var_value.h"
#include "jobs/change_journal.h"

namespace Json {
class Value;
}
namespace sys {
struct NetInterface;
}
struct JobStartRequest;
class RobotPos;

// What switching robots needs of the robot table.
class IRobotRoster {
public:
    virtual ~IRobotRoster() = default;
    // A live robot object exists for the 1-based number.
    virtual bool robotExists(int number) = 0;
    // 0 stop, 1 ready, 2 error, 3 running (servo on).
    virtual int servoState(int number) = 0;
    // Points the current robot and its job manager at the entries of number.
    virtual void selectCurrent(int number) = 0;
};

constexpr const char* VARIANT_FILE_VERSION = "1.0.4";
// The changes acknowledged but not yet in variant/variant.json.
constexpr const char* VARIANT_JOURNAL_PATH = "variant/variant.journal";

class Controller {
public:
    static constexpr int SERVO_RUNNING = 3;
    static constexpr int FILE_UPDATE_INTERVAL_MS = 2000;

    // Created on the first call and kept for the process.
    static Controller* getInstance();

    // The process uses getInstance; separate objects are for tests. The newest object
    // receives the configuration-changed notifications.
    Controller();
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Operating mode: 0 teach, 1 remote, 2 run.
    int getTeachState() const;
    void setTeachState(int mode);
    int getRobotMode() const;
    int getRobotNumber() const;
    int getRobotSum() const;
    int getControlCycle() const;
    // 1 while the robots run without servos.
    int getServoConnectState() const;

    void setRobotRoster(IRobotRoster* roster) { m_roster = roster; }
    void setRobotModeAndNumber(int mode, int number);
    // Reports robot mode and number to the pendant (0x5003); 0 without a pendant link.
    int sendRobotMode();

    // Queues a job start: runs it in the robot's start task, or refuses it (MSG_PREVIOUS_NOT_ENDED, status 2)
    // while the robot's previous start is still being handled.
    void startRobotJobTask(const JobStartRequest& request);
    // Moves the robot by one generated move instruction (type 1 MOVJ, 2 MOVL) to pos, run
    // without a job file; returns at once. Refused as any start while the robot's job runs.
    void runMoveInstruction(int robot, int type, const RobotPos& pos, int velocity, int acc, int dec);
    // The body of the start task: judge, then resume, refuse or create the run tasks.
    void startRobotJobBody(const JobStartRequest& request);
    // A start of the robot (1..4) is being handled.
    bool startJobTaskActive(int robot) const;
    void clearStartJobTask(int robot);

    // Global numeric variables: kind 1 bool, 2 int, 3 double; number 1..999. Invalid
    // references reach one shared scratch value.
    VarValue& getGlobalVarSlot(const VarName& name);
    VarValue& getGlobalVar(int kind, int number);
    bool setGlobalVar(const VarName& name, double value);
    bool setGlobalVarNote(const VarName& name, const std::string& note);
    // Sets the value (and the note, when given) and records it in the variables' change
    // journal before it returns, so that a power cut after the pendant's acknowledgement does
    // not take it back; false when invalid or when the journal could not be written.
    bool setGlobalVarDurably(const VarName& name, double value, const std::string* note);
    // Off: setGlobalVarDurably keeps the value in memory only, as before the journal (the
    // benchmark's comparison; on in the controller).
    void setGlobalVarJournalOn(bool on) { m_globalVarJournalOn.store(on); }
    // The journal's lines into the variables (start-up), then the file saved and the journal
    // dropped; the number of lines taken.
    int replayGlobalVarJournal();
    // The variables into the file, saved now; the journal lines it covers are dropped.
    bool checkpointGlobalVars();
    // A change that no checkpoint or file task pass has taken yet.
    bool hasUnsavedGlobalVars();
    std::string getGlobalVarNote(int kind, int number);
    int getGlobalVarMaxIndex(int kind);
    // Serialises read-modify-write operations; the caller gives it back with unlock.
    void lockGlobalVarOperation();
    void unlockGlobalVarOperation();
    void lockGlobalVarFile();
    void unlockGlobalVarFile();

    // Reads (or creates) variant/variant.json into the variables and registers it in the
    // configuration-file cache.
    void loadGlobalVariables();
    // Copies the cached file; its member count, or -1 (value cleared) for another version.
    int readGlobalVarFile(Json::Value& out);
    // Writes every variable up to each kind's highest number into the cached file, saved
    // saveDelayMs later; false when unregistered or of another version.
    bool updateGlobalVarFile(int saveDelayMs);
    // Writes one value (as a real) or note into the cached file, earlier missing elements
    // filled with the kind's default; false when unregistered, invalid or of another version.
    bool writeGlobalVarValueToFile(const VarName& name, double value, int saveDelayMs);
    bool writeGlobalVarNoteToFile(const VarName& name, const std::string& note, int saveDelayMs);
    // Takes one variable's value and note back from the cached file.
    void reloadGlobalVar(const VarName& name);
    // One pass of the file task: wait for a change, rewrite, pause FILE_UPDATE_INTERVAL_MS.
    void globalVarFileUpdatePass();
    TaskHandle startGlobalVariableFileTask();
    // Completed rewrites of the variables file.
    uint64_t globalVarFileUpdates() const { return m_globalVarFileUpdates.load(); }

    // Stores the backup label and arms the backup clock: due 5 ms from now when atOnce, else
    // 300 s (on the installed clock). Each call restarts the countdown with its label.
    void FileBackUpClock(const std::string& item, bool atOnce);
    std::string backUpItem();
    // Waits up to realWaitMs (real time) for the armed backup to fall due; true (and disarmed)
    // when it did. Wakes only for an arming, the due time or a jump of a virtual clock.
    bool waitBackUpDue(int realWaitMs);
    // Requests so far; a backup that starts after request n covers it.
    uint64_t backUpRequestCount();
    // Waits up to timeoutMs for a backup covering request n to end: 1 it succeeded, 0 it
    // failed, -1 none ended in time.
    int waitBackUpDone(uint64_t request, int timeoutMs);
    // One backup now under the current label into a new folder of backUp (ten kept). Built
    // under an unlisted name and renamed when whole; a failure leaves no folder behind.
    bool runBackUp();
    // Starts the task BackUp, which makes each backup when it falls due.
    bool startBackUpTask();
    // Backup folder names, newest first.
    void getBackUpList(int& count, std::vector<std::string>& names);
    // Puts the four folders of a listed backup back in place: copied beside them first, then
    // swapped in by rename; a failure leaves the current folders as they were.
    bool restoreBackUp(const std::string& name);
    // Logs, flushes, closes the pendant link and restarts the machine through the power seam.
    void rebootController();

    // The interfaces of the network-interfaces file and its presence flags (0 unreadable).
    int readNetAddress(std::vector<sys::NetInterface>& out);
    // Rewrites the interface's address, gateway and name servers; 0, or -1.
    int writeNetAddress(const sys::NetInterface& entry);

private:
    void takeOverRobot(int mode, int number);
    bool writeGlobalVarMember(const VarName& name, const char* member, const Json::Value& value, int saveDelayMs);

    std::string m_globalVarNote[kVarKinds][kVarsPerKind];
    TaskSlot m_startJobTask[4];
    VarValue m_globalVar[kVarKinds][kVarsPerKind];
    int m_jogReleaseValue = 0;
    sem_t m_globalVarOpLock;
    sem_t m_globalVarChanged;
    sem_t m_globalVarLock;
    int m_variantFileId = 0;
    ChangeJournal m_globalVarJournal{VARIANT_JOURNAL_PATH};
    std::atomic<bool> m_globalVarJournalOn{true};
    std::mutex m_backUpItemMutex;
    std::condition_variable m_backUpChanged;
    std::string m_backUpItem;
    bool m_backUpArmed = false;
    int64_t m_backUpDueMs = 0;
    uint64_t m_backUpRequests = 0;
    uint64_t m_backUpServed = 0;  // requests covered by the last finished backup
    bool m_lastBackUpOk = false;
    std::mutex m_backUpRunMutex;  // one backup or restore at a time
    TaskHandle m_jogMoveTask = nullptr;
    int m_globalVarMaxIndex[kVarKinds] = {100, 100, 100};
    std::atomic<uint64_t> m_globalVarFileUpdates{0};
    IRobotRoster* m_roster = nullptr;
};

// An IPv4 address of four decimal parts that inet_pton takes over the whole text; a part with
// a leading zero also sends message 0x1031.
bool checkIpAddress(const std::string& text);

// Set by the start-up to the singleton.
extern Controller* controller;

// Entry of the task GlobalVariableFileUpdate; arg is the Controller.
void* globalVariableFileUpdateEntry(void* arg);
