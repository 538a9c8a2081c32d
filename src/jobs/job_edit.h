#pragma once
// The job editor of one robot: at most one job program open for line-by-line editing, saved
// after every accepted change; the marks through which the run tasks learn whether the program
// they loaded is still the edited one; and the cursor of remote teaching (current line,
// current point line, selected local position).
//
// Thread use: any thread. The pendant's dispatcher, the Modbus task and the robot's run tasks
// all reach the editor, so one mutex per editor covers the program, the cursor and the marks;
// a run loading the program takes it too, so an edit never coincides with a load.
#include <json/value.h>

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "joblang/robot_pos.h"
#include "joblang/var_value.h"

class ProgramJOB;
class Command;
class JobRun;

class JobEdit {
public:
    // Results of openJob.
    static constexpr int OPEN_ALREADY = 0;
    static constexpr int OPEN_DONE = 1;
    static constexpr int OPEN_FAILED = 2;

    // How a single step came by its program.
    enum class StepLoad { REUSED, LOADED, FAILED };

    // The editor of robot 1..4, created on first use and kept for the process; null for any
    // other number.
    static JobEdit* getJobEdit(int robot);

    explicit JobEdit(int robot);
    ~JobEdit();
    JobEdit(const JobEdit&) = delete;
    JobEdit& operator=(const JobEdit&) = delete;

    // --- Opening and closing ---
    int openJob(const std::string& name, const std::string& suffix);
    // False, with nothing touched, for an unsafe name, an unknown suffix or a folder standing
    // at the path; otherwise the new empty program is open (its file written when possible).
    bool createJob(const std::string& name, const std::string& suffix, const std::string& time);
    void closeJob();
    // As closeJob, and the job's name and suffix are emptied too.
    void closeJobAndForgetIt();

    // --- Edits from the pendant: 1 done, 0 refused ---
    int insertJobCommand(const Json::Value& request);
    int modifyCommand(const Json::Value& request);
    int deleteJobCommand(const Json::Value& request);
    int addPosition(const Json::Value& request);
    int modifyPosition(const Json::Value& request);
    int modifyJobVar(const Json::Value& request);

    // --- Reading the open job ---
    bool hasJob() const;
    int getCommandCount() const;
    int getPositionCount(char letter) const;
    // False when absent or no job is open.
    bool findPosition(char letter, int number, RobotPos& out) const;
    // The job-file line of the instruction at index; "" outside the list.
    std::string commandText(int index) const;
    VarValue getJobVarValue(const VarName& name) const;
    std::string jobName() const;
    std::string jobPath() const;
    std::string jobSuffix() const;

    // --- Job files of the robot (names and suffixes checked first) ---
    std::string getJobFolder() const;
    std::string getJobFilePath(const std::string& name, const std::string& suffix) const;
    bool checkJobFile(const std::string& name, const std::string& suffix) const;
    // Instruction lines of the job as a run would take it: the open program when it is that
    // job, else its file; -1 when unreadable.
    int jobLineCount(const std::string& name, const std::string& suffix) const;
    bool removeJob(const std::string& name, const std::string& suffix);
    bool renameJob(const std::string& oldName, const std::string& newName, const std::string& suffix);
    void clearJobFile();
    // 1 usable, 2 written anew, 0 refused name or suffix.
    int ensureJobFile(const std::string& name, const std::string& suffix);

    // --- Marks the run tasks consult ---
    bool runSynced() const;
    bool used() const;
    bool callSwitched() const;
    // A cycle run loaded its job: in step with the editor, unless a call switched the job.
    void markRunLoaded();
    // A call or return changed the running job.
    void markCallSwitched();
    // The run state was cleared.
    void clearRunMarks();
    // A single step's program: reused while in step with the editor, else the editor's program
    // loaded into run when the editor holds the job of that name (under its suffix).
    StepLoad loadStepRun(JobRun& run, const std::string& mainName);
    // Takes over the open program into run when it is the job at path (JobRun's load from the
    // editor); false when another job or none is open, or the run refuses it.
    bool loadInto(JobRun& run, const std::string& path);

    // --- Cursor operations of remote teaching ---
    std::string getCurrentLineText() const;
    std::string getCurrentPosName() const;
    void getCurrentPosValues(double out[14]) const;
    std::string getCurrentLocalPosName() const;
    void getCurrentLocalPosValues(double out[14]) const;
    void getCurrentLineIoParams(int& port, int& value, float& time) const;
    bool isCurrentLineEditable() const;
    bool nextCurrentPos();
    bool prevCurrentPos();
    bool nextLocalPos();
    bool prevLocalPos();
    bool selectLocalPos(int n);
    int getLocalPosCount() const;
    bool teachCurrentPos();
    bool teachCurrentLocalPos();
    bool setCurrentPos(int coordType, int config, const float values[6]);
    bool setCurrentLocalPos(int coordType, int config, const float values[6]);
    bool modifyCurrentIoCommand(int port, int value, float time);
    void insertMoveCommand(bool linear, int speed, int pl);
    void insertTimerCommand(float time);
    void insertDoutCommand(int port, int value);
    void insertWaitCommand(int port, int value, float time);
    void deleteCurrentLine();
    void stepRunCurrentLine();
    void runToCurrentPos();
    void runToCurrentLocalPos();
    void syncRunLine(const std::string& jobName, int line);
    bool syncCurrentPosToLine();
    // The cursor as the Modbus registers show it.
    int currentLineIndex() const;
    int currentPosLineIndex() const;
    int runLine() const;
    int localPosNumber() const;

private:
    // Queues a stop and a start of the edited job at line; under m_mutex.
    void queueRunFrom(int line);
    using Lock = std::lock_guard<std::recursive_mutex>;

    // Caller holds m_mutex in every helper below.
    bool refuseWithoutJob(bool logError);
    void markEdited();
    void applyOpenCreateMarks();
    void resetCursor();
    bool save(const std::string& time);
    void registerCommand(Command& command);
    Command* lineAt(int index) const;
    int pointKeyAt(int index) const;
    bool isPointLine(int index) const;
    bool isEditableIoLine(const Command& command) const;
    RobotPos* localPos() const;
    bool fillPointValues(double* data, const double* values, int coordType, int config, bool useCoord) const;
    bool writePointValues(int index, const double* values, int coordType, int config, bool useCoord);
    bool writeLocalValues(const double* values, int coordType, int config, bool useCoord);
    void insertAfterCursor(Json::Value cmd, bool movesPoint);
    void closeLocked();
    std::string robotTypeName() const;
    std::string folderWithSlash() const;
    bool actualPos(int coordType, double out[7]) const;
    int selectedCoord() const;

    const int m_robot;
    // Recursive: the cursor operations build on the pendant edits under the same lock.
    mutable std::recursive_mutex m_mutex;
    int m_currentLine = 0;
    int m_currentPosLine = 0;
    int m_runLine = 1;
    int m_runStartLine = 0;
    int m_localPosNumber = 1;
    bool m_runSynced = false;
    bool UsedFlag = false;
    bool m_callSwitched = false;
    std::string m_jobName;
    std::string m_jobPath;
    std::string m_jobSuffix;
    std::unique_ptr<ProgramJOB> m_program;
};

// Called Parts of other subsystems that the editor uses, each replaceable by its owner.
namespace jobedit {
// Refreshes the Modbus job registers after a cursor change.
void updateModbusJobRegisters(int robot);
// True when the Modbus link is connected.
bool modbusConnected();
}  // namespace jobedit
