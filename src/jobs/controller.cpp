/*
 * Holds the process-wide robot mode and the global variables, and carries their changes to the
 * pendant and to disk. Variable setters change memory under m_globalVarLock and post
 * m_globalVarChanged; the file task waits on that semaphore and copies the tables into the cached
 * JSON file. Durable changes also go to a journal, which is replayed at load and dropped once a
 * flushed file covers it. File updates are refused until a file id is registered, which
 * loadGlobalVariables does. The backup clock runs apart from this, on its own mutex and condition
 * variable.
 */
#include "jobs/controller.h"

#include <json/value.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task_table.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "platform/os_clock.h"

// Null until start-up assigns it; getInstance does not set it.
Controller* controller = nullptr;

namespace {

constexpr int CMD_ROBOT_MODE = 0x5003;
constexpr int64_t BACKUP_DELAY_MS = 300000;
constexpr int64_t BACKUP_AT_ONCE_MS = 5;

// Readers and writers of an invalid variable share this one value.
VarValue& scratchVar()
{
    static VarValue scratch(VarValue::DOUBLE);
    return scratch;
}

// The newest controller takes the configuration-changed notifications of the foundation.
std::mutex g_hookMutex;
Controller* g_hookTarget = nullptr;

void configChanged(const std::string& item, bool atOnce)
{
    // Held through the call, so a controller destroyed on another thread keeps its members until
    // the notification has ended: ~Controller needs this mutex first.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    if (g_hookTarget != nullptr) g_hookTarget->FileBackUpClock(item, atOnce);
}

// Kinds and numbers count from 1 while the tables count from 0, so kind 2, number 5 lives at
// [1][4]. Callers test here before they subtract.
bool validSlot(int kind, int number) { return kind >= 1 && kind <= kVarKinds && number >= 1 && number <= kVarsPerKind; }

// Any JSON number or bool as a double; other types read as 0.
double jsonNumber(const Json::Value& v)
{
    if (v.isBool()) return v.asBool() ? 1.0 : 0.0;
    return jsonDouble(v);
}

Json::Value jsonOfSlot(const VarValue& value)
{
    // The JSON type follows the slot's kind, so the file shows true or false for a bool and a
    // whole number for an int.
    switch (value.kind) {
    case VarValue::BOOL: return Json::Value(value.toBool());
    case VarValue::INT: return Json::Value(value.toInt());
    default: return Json::Value(value.toDouble());
    }
}

// A member that must be an array (or object) for the writer; a hand-edited value of another
// type is replaced instead of letting the creating access throw.
Json::Value& ensureType(Json::Value& parent, const char* key, Json::ValueType type)
{
    // The access creates a missing member as null; its type then differs from the wanted one, so
    // missing and mistyped members both end as an empty container.
    Json::Value& member = parent[key];
    if (member.type() != type) member = Json::Value(type);
    return member;
}

Json::Value& ensureElementObject(Json::Value& array, Json::ArrayIndex index)
{
    Json::Value& element = array[index];
    if (!element.isObject()) element = Json::Value(Json::objectValue);
    return element;
}

MessageRecord pathMessage(int code, const char* path)
{
    MessageRecord record(code, 0);
    formatMessage(record.text, record.text, path);
    return record;
}

}  // namespace

Controller* Controller::getInstance()
{
    // The language makes this initialisation happen once even with several threads calling. The
    // object is not deleted, so its destructor does not run at process exit.
    static Controller* instance = new Controller();
    return instance;
}

Controller::Controller()
{
    for (int k = 0; k < kVarKinds; ++k) {
        for (int n = 0; n < kVarsPerKind; ++n) m_globalVar[k][n].setKind(k + 1);
    }
    initSem(&m_globalVarOpLock, 0, 1);
    // Starts at 0, unlike the two locks that start at 1: the file task has to sleep until a setter
    // posts.
    initSem(&m_globalVarChanged, 0, 0);
    initSem(&m_globalVarLock, 0, 1);
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // Set only after the semaphores exist, as notifications may arrive from here on.
        g_hookTarget = this;
    }
    FoundationHooks::installConfigChanged(configChanged);
}

Controller::~Controller()
{
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // A newer controller may have taken the hook over; its registration must survive the end
        // of this one.
        if (g_hookTarget == this) g_hookTarget = nullptr;
    }
    sem_destroy(&m_globalVarOpLock);
    sem_destroy(&m_globalVarChanged);
    sem_destroy(&m_globalVarLock);
}

int Controller::getTeachState() const { return ControllerState::get().m_teachState; }

void Controller::setTeachState(int mode)
{
    ControllerState::get().setTeachState(mode);
    log_i("robot", "设置操作模式为%d", mode);
}

int Controller::getRobotMode() const { return ControllerState::get().m_robotMode; }
int Controller::getRobotNumber() const { return ControllerState::get().m_robotNumber; }
int Controller::getRobotSum() const { return ControllerState::get().m_robotSum; }
int Controller::getControlCycle() const { return ControllerState::get().m_controlCycleMs; }
int Controller::getServoConnectState() const { return ControllerState::get().m_startupError; }

void Controller::takeOverRobot(int mode, int number)
{
    // The roster moves first, so the state does not name the new robot before the roster has
    // selected it.
    if (m_roster != nullptr) m_roster->selectCurrent(number);
    ControllerState& state = ControllerState::get();
    state.m_robotMode = mode;
    state.m_robotNumber = number;
}

void Controller::setRobotModeAndNumber(int mode, int number)
{
    ControllerState& state = ControllerState::get();
    // These refusals return without a report to the pendant. The range is tested before the roster
    // is asked, so robotExists sees only 1..m_robotSum here.
    if (m_roster == nullptr || number < 1 || number > state.m_robotSum || !m_roster->robotExists(number)) return;
    log_i("robot", "切换机器人到(mode=%d,number=%d)", mode, number);
    const int robotMode = state.m_robotMode;
    if (robotMode == 0) {
        // Only teach mode with the current robot's servo running blocks the switch; in other
        // operating modes the servo state is not looked at.
        if (state.m_teachState != 0 || m_roster->servoState(state.m_robotNumber) != SERVO_RUNNING) {
            takeOverRobot(mode, number);
        } else {
            sendMsgToTeachBox(MessageRecord(MSG_SWITCH_WHILE_SERVO_ON, 0), false);
        }
    } else if (robotMode == 1) {
        if (mode == 0) {
            sleepMs(100);
            bool allPassed = true;
            const int sum = state.m_robotSum;
            // Going back from robot mode 1 to 0 checks the robots in turn, not just the current
            // one. With four robots and number 3 running in teach mode, the loop stops at 3, the
            // pendant is told and the mode stays 1.
            for (int n = 1; n <= sum; ++n) {
                if (!m_roster->robotExists(n)) return;
                if (state.m_teachState == MODE_TEACH && m_roster->servoState(n) == SERVO_RUNNING) {
                    sendMsgToTeachBox(MessageRecord(MSG_SWITCH_WHILE_SERVO_ON, 0), false);
                    allPassed = false;
                    break;
                }
            }
            if (allPassed) takeOverRobot(0, number);
        } else if (mode == 1) {
            takeOverRobot(1, number);
        }
    }
    log_i("robot", "机器人已切换为(mode=%d,number=%d)", static_cast<int>(state.m_robotMode),
          static_cast<int>(state.m_robotNumber));
    // Also reached after a switch refused because of a running servo, so the pendant gets the mode
    // and number really in force.
    sendRobotMode();
}

int Controller::sendRobotMode()
{
    if (pendantPort() == nullptr) return 0;
    Json::Value payload(Json::objectValue);
    payload["mode"] = getRobotMode();
    payload["robot"] = getRobotNumber();
    const std::string text = writeFastJson(payload);
    // The length is passed in 16 bits and leaves out the terminating zero, so the payload has to
    // stay below 65536 bytes.
    pushSendCmd(CMD_ROBOT_MODE, static_cast<uint16_t>(text.size()), text.c_str(), false);
    return 1;
}

VarValue& Controller::getGlobalVarSlot(const VarName& name)
{
    if (!name.isValid()) return scratchVar();
    return getGlobalVar(name.kind, name.number);
}

VarValue& Controller::getGlobalVar(int kind, int number)
{
    // The lookup takes no lock, and a write through the returned reference neither raises the
    // highest index nor posts m_globalVarChanged. Such a write reaches the file only with a later
    // rewrite, and only if the number lies within the highest index.
    if (!validSlot(kind, number)) return scratchVar();
    return m_globalVar[kind - 1][number - 1];
}

bool Controller::setGlobalVar(const VarName& name, double value)
{
    if (!name.isValid() || !validSlot(name.kind, name.number)) return false;
    takeSem(&m_globalVarLock, 0);
    int& maxIndex = m_globalVarMaxIndex[name.kind - 1];
    // The highest index only grows here: with 100 in place, setting number 150 makes later file
    // rewrites cover 1..150, while setting number 20 leaves it at 100.
    if (name.number > maxIndex) maxIndex = name.number;
    m_globalVar[name.kind - 1][name.number - 1].assignDouble(value);
    sem_post(&m_globalVarLock);
    // Posted after the value is in place and the lock is free, so the woken file task can copy it
    // at once.
    sem_post(&m_globalVarChanged);
    return true;
}

bool Controller::setGlobalVarNote(const VarName& name, const std::string& note)
{
    if (!name.isValid() || !validSlot(name.kind, name.number)) return false;
    // Under the lock: the file task copies the notes, and a text must not change mid-copy.
    takeSem(&m_globalVarLock, 0);
    m_globalVarNote[name.kind - 1][name.number - 1] = note;
    int& maxIndex = m_globalVarMaxIndex[name.kind - 1];
    if (name.number > maxIndex) maxIndex = name.number;
    sem_post(&m_globalVarLock);
    sem_post(&m_globalVarChanged);
    return true;
}

namespace {

std::string journalLine(const Json::Value& entry)
{
    // append refuses text with a line feed in it and adds its own, so line feeds the writer leaves
    // at the end are taken off.
    std::string line = writeFastJson(entry);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

}  // namespace

bool Controller::setGlobalVarDurably(const VarName& name, double value, const std::string* note)
{
    // Memory is set before the journal line is written, and checkpointGlobalVars relies on this: a
    // line already there when it rotates has its value in memory, so the copy that follows
    // includes it. The other way round, a line could be dropped though its value had missed the
    // copy.
    if (!setGlobalVar(name, value)) return false;
    Json::Value entry;
    entry["k"] = name.kind;
    entry["n"] = name.number;
    // The value is recorded as given, not as the slot stored it. Replay sends it through
    // setGlobalVar again, so the slot converts it the same way. Kind 3, number 7 set to 1.5 gives
    // the members k 3, n 7 and v 1.5.
    entry["v"] = value;
    if (note) {
        setGlobalVarNote(name, *note);
        entry["note"] = *note;
    }
    // With the journal off, success means the value is in memory only. When append fails the
    // result is false, yet the new value stays set, so false does not mean that the variable is
    // unchanged.
    return !m_globalVarJournalOn.load() || m_globalVarJournal.append(journalLine(entry));
}

int Controller::replayGlobalVarJournal()
{
    const std::vector<std::string> lines = m_globalVarJournal.lines();
    int taken = 0;
    for (const std::string& line : lines) {
        Json::Value entry;
        // One unreadable line, or one with wrong member types, is passed over and the rest still
        // count.
        if (!jsonutil::parseJsonText(line, entry) || !entry.isObject()) continue;
        const Json::Value& k = entry["k"];
        const Json::Value& n = entry["n"];
        const Json::Value& v = entry["v"];
        if (!k.isInt() || !n.isInt() || !v.isNumeric()) continue;
        VarName name;
        name.global = true;
        name.kind = k.asInt();
        name.number = n.asInt();
        // Lines carry absolute values, so several for one variable end with the newest, and
        // replaying the same journal twice gives the same result. A number outside the slots is
        // skipped and not counted.
        if (!setGlobalVar(name, v.asDouble())) continue;
        if (entry["note"].isString()) setGlobalVarNote(name, entry["note"].asString());
        ++taken;
    }
    if (lines.empty()) return 0;
    log_i("robot", "全局数值变量:从变更记录%s恢复%d项", VARIANT_JOURNAL_PATH, taken);
    // The journal goes only after the flush reports success. If saving fails, the lines stay and
    // the next start replays them.
    if (updateGlobalVarFile(0) && CfgFileBuff::getInstance()->flushFile(m_variantFileId)) m_globalVarJournal.dropAll();
    return taken;
}

bool Controller::checkpointGlobalVars()
{
    // Lines appended from here on may miss the copy below: they stay for the next one.
    m_globalVarJournal.rotate();
    // On failure the rotated half stays on disk. The next rotate then leaves both files where they
    // are, and a later successful checkpoint drops the older half.
    if (!updateGlobalVarFile(0) || !CfgFileBuff::getInstance()->flushFile(m_variantFileId)) return false;
    m_globalVarJournal.dropRotated();
    return true;
}

bool Controller::hasUnsavedGlobalVars()
{
    int posted = 0;
    // Reading the count does not take from it, so asking does not cost the file task its wake-up.
    sem_getvalue(&m_globalVarChanged, &posted);
    return posted > 0 || m_globalVarJournal.hasFresh();
}

std::string Controller::getGlobalVarNote(int kind, int number)
{
    if (!validSlot(kind, number)) return std::string();
    takeSem(&m_globalVarLock, 0);
    // Copied under the lock, as a setter may replace the text as soon as the lock is free.
    std::string note = m_globalVarNote[kind - 1][number - 1];
    sem_post(&m_globalVarLock);
    return note;
}

int Controller::getGlobalVarMaxIndex(int kind)
{
    if (kind < 1 || kind > kVarKinds) return 0;
    takeSem(&m_globalVarLock, 0);
    const int maxIndex = m_globalVarMaxIndex[kind - 1];
    sem_post(&m_globalVarLock);
    return maxIndex;
}

void Controller::lockGlobalVarOperation() { takeSem(&m_globalVarOpLock, 0); }
void Controller::unlockGlobalVarOperation() { sem_post(&m_globalVarOpLock); }
// This is the semaphore the setters take themselves, and it is not recursive: a caller that holds
// it and calls setGlobalVar waits for itself. The operation lock above is a separate one and may
// be held around such calls.
void Controller::lockGlobalVarFile() { takeSem(&m_globalVarLock, 0); }
void Controller::unlockGlobalVarFile() { sem_post(&m_globalVarLock); }

void Controller::loadGlobalVariables()
{
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    // An id of 0 means not registered yet, so a repeated load skips the creation step and reads
    // the cached file again.
    if (m_variantFileId == 0) {
        MessageRecord created = pathMessage(MSG_CONFIG_FILE_CREATED, VARIANT_FILE_PATH);
        MessageRecord formatError = pathMessage(MSG_CONFIG_FILE_FORMAT_ERROR, VARIANT_FILE_PATH);
        Json::Value initial;
        jsonutil::readOrCreateJsonFile(createVariantFile, VARIANT_FILE_PATH, &created, &formatError, initial);
        m_variantFileId = cache->getFileID(VARIANT_FILE_PATH);
    }
    Json::Value file;
    cache->readFileValue(VARIANT_FILE_PATH, m_variantFileId, file);
    const Json::Value& types = jsonMember(file, "varType");
    // Taken after the cache has been read and held over the whole refill, so that users of the
    // lock do not meet a half-loaded table.
    takeSem(&m_globalVarLock, 0);
    for (int k = 0; k < kVarKinds; ++k) {
        const Json::Value& kind = jsonElement(types, static_cast<Json::ArrayIndex>(k));
        const Json::Value& values = jsonMember(kind, "varValue");
        const Json::Value& notes = jsonMember(kind, "varNote");
        // The writer rewrites numbers 1..max, so the count stays within the slots.
        const int count = values.isArray() ? static_cast<int>(values.size()) : 0;
        // The file's count replaces the initial 100: 40 values give 40, and 1200 are cut to the
        // size of the table.
        m_globalVarMaxIndex[k] = count < kVarsPerKind ? count : kVarsPerKind;
        // Runs over the whole table rather than the count, so slots the file does not mention go
        // back to 0 instead of keeping old values.
        for (int j = 0; j < kVarsPerKind; ++j) {
            const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(j);
            m_globalVarNote[k][j] = jsonString(jsonElement(notes, index));
            m_globalVar[k][j].assignDouble(jsonNumber(jsonElement(values, index)));
        }
    }
    sem_post(&m_globalVarLock);
    // What the pendant was told is set before the last run ended.
    replayGlobalVarJournal();
}

int Controller::readGlobalVarFile(Json::Value& out)
{
    log_i("robot", "读取全局数值变量参数文件");
    if (m_variantFileId != 0 &&
        CfgFileBuff::getInstance()->readFileValue(VARIANT_FILE_PATH, m_variantFileId, out) >= 0 &&
        jsonutil::hasConfigVersion(out, VARIANT_FILE_VERSION)) {
        return jsonutil::jsonMemberCount(out);
    }
    // The read may already have filled out with content of another version; it is emptied so that
    // the caller cannot use that by mistake.
    out = Json::Value();
    return -1;
}

bool Controller::updateGlobalVarFile(int saveDelayMs)
{
    if (m_variantFileId == 0) return false;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    Json::Value& file = cache->rwFileRead(VARIANT_FILE_PATH, m_variantFileId);
    if (!jsonutil::hasConfigVersion(file, VARIANT_FILE_VERSION)) {
        // Nothing was changed, but each rwFileRead here is followed by its rwFileWrite, on the
        // refusing path as well.
        cache->rwFileWrite(VARIANT_FILE_PATH, m_variantFileId, 0);
        return false;
    }
    // Taken inside the rwFileRead and rwFileWrite pair. Code that needs both has to keep this
    // order, or two threads could each wait for the other.
    takeSem(&m_globalVarLock, 0);
    Json::Value& types = ensureType(file, "varType", Json::arrayValue);
    for (int k = 0; k < kVarKinds; ++k) {
        Json::Value& kind = ensureElementObject(types, static_cast<Json::ArrayIndex>(k));
        Json::Value& values = ensureType(kind, "varValue", Json::arrayValue);
        Json::Value& notes = ensureType(kind, "varNote", Json::arrayValue);
        for (int n = 1; n <= m_globalVarMaxIndex[k]; ++n) {
            const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(n - 1);
            values[index] = jsonOfSlot(m_globalVar[k][n - 1]);
            notes[index] = m_globalVarNote[k][n - 1];
        }
    }
    // Changes made before this copy are in it; only later ones wake the task again.
    while (sem_trywait(&m_globalVarChanged) == 0) {}
    // The wake-ups are drained before the lock is released. A setter still waiting for the lock
    // posts afterwards, so its change is not swallowed; one that had stored its value but not yet
    // posted causes at most a spare rewrite.
    sem_post(&m_globalVarLock);
    cache->rwFileWrite(VARIANT_FILE_PATH, m_variantFileId, saveDelayMs);
    m_globalVarFileUpdates.fetch_add(1);
    return true;
}

bool Controller::writeGlobalVarMember(const VarName& name, const char* member, const Json::Value& value,
                                      int saveDelayMs)
{
    if (m_variantFileId == 0 || !name.isValid() || !validSlot(name.kind, name.number)) return false;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    Json::Value& file = cache->rwFileRead(VARIANT_FILE_PATH, m_variantFileId);
    if (!jsonutil::hasConfigVersion(file, VARIANT_FILE_VERSION)) {
        cache->rwFileWrite(VARIANT_FILE_PATH, m_variantFileId, 0);
        return false;
    }
    Json::Value& types = ensureType(file, "varType", Json::arrayValue);
    Json::Value& kind = ensureElementObject(types, static_cast<Json::ArrayIndex>(name.kind - 1));
    Json::Value& array = ensureType(kind, member, Json::arrayValue);
    const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(name.number - 1);
    Json::Value filler("");
    if (std::strcmp(member, "varValue") == 0) filler = jsonOfSlot(VarValue(name.kind));
    // Fills the gap so that the position in the array keeps matching the variable number: with 3
    // elements present and number 6 written, indexes 3 and 4 get the filler and the value goes to
    // index 5.
    for (Json::ArrayIndex i = array.size(); i < index; ++i) array[i] = filler;
    array[index] = value;
    cache->rwFileWrite(VARIANT_FILE_PATH, m_variantFileId, saveDelayMs);
    return true;
}

bool Controller::writeGlobalVarValueToFile(const VarName& name, double value, int saveDelayMs)
{
    // Changes the cached file only; the variable in memory keeps its value until reloadGlobalVar
    // fetches this one.
    return writeGlobalVarMember(name, "varValue", Json::Value(value), saveDelayMs);
}

bool Controller::writeGlobalVarNoteToFile(const VarName& name, const std::string& note, int saveDelayMs)
{
    return writeGlobalVarMember(name, "varNote", Json::Value(note), saveDelayMs);
}

void Controller::reloadGlobalVar(const VarName& name)
{
    if (!name.isValid() || !validSlot(name.kind, name.number)) return;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    if (m_variantFileId == 0) m_variantFileId = cache->getFileID(VARIANT_FILE_PATH);
    Json::Value file;
    cache->readFileValue(VARIANT_FILE_PATH, m_variantFileId, file);
    const Json::Value& kind = jsonElement(jsonMember(file, "varType"), static_cast<Json::ArrayIndex>(name.kind - 1));
    const Json::ArrayIndex index = static_cast<Json::ArrayIndex>(name.number - 1);
    const double value = jsonNumber(jsonElement(jsonMember(kind, "varValue"), index));
    const std::string note = jsonString(jsonElement(jsonMember(kind, "varNote"), index));
    // The file has been read by now, so the lock covers just the two assignments. No change is
    // posted, since memory now follows the file and needs no rewrite.
    takeSem(&m_globalVarLock, 0);
    m_globalVar[name.kind - 1][name.number - 1].assignDouble(value);
    m_globalVarNote[name.kind - 1][name.number - 1] = note;
    sem_post(&m_globalVarLock);
}

// One wake-up serves a whole burst: setters that post during the closing pause only raise the
// count, and the next pass drains it with a single rewrite. Without fresh journal lines the save
// is left to the cache with a delay of 2.
void Controller::globalVarFileUpdatePass()
{
    takeSem(&m_globalVarChanged, 0);
    log_i("robot", "start更新全局数值变量");
    // Journaled changes are saved at once, so that their journal stays short.
    if (m_globalVarJournal.hasFresh())
        checkpointGlobalVars();
    else
        updateGlobalVarFile(2);
    log_i("robot", "end更新全局数值变量");
    sleepMs(FILE_UPDATE_INTERVAL_MS);
}

TaskHandle Controller::startGlobalVariableFileTask()
{
    // The task keeps this pointer and its loop has no exit, so the controller must outlive the
    // task.
    return createTask(TaskInfos::GlobalVariableFileUpdate, globalVariableFileUpdateEntry, this);
}

void* globalVariableFileUpdateEntry(void* arg)
{
    Controller* self = static_cast<Controller*>(arg);
    log_i("robot", "全局数值变量文件更新任务启动");
    for (;;) self->globalVarFileUpdatePass();
    return nullptr;
}

void Controller::FileBackUpClock(const std::string& item, bool atOnce)
{
    std::lock_guard<std::mutex> lock(m_backUpItemMutex);
    m_backUpItem = item;
    // A later call moves the due time instead of adding a second backup: plain requests at 0 and
    // 200000 ms leave a single one, due at 500000 ms.
    m_backUpDueMs = os::monotonicMs() + (atOnce ? BACKUP_AT_ONCE_MS : BACKUP_DELAY_MS);
    m_backUpArmed = true;
    ++m_backUpRequests;
    // Wakes waitBackUpDue even when it sleeps with nothing armed, so that it works out its sleep
    // from the new due time.
    m_backUpChanged.notify_all();
}

bool Controller::waitBackUpDue(int realWaitMs)
{
    // Sleeps until the due time, or for good while none is armed. The due time is on the
    // installed clock: a test's virtual clock wakes the wait when it jumps. The watch lives
    // outside the lock, since the clock calls it under its own.
    os::ClockJumpWatch watch([this] {
        std::lock_guard<std::mutex> wakeLock(m_backUpItemMutex);
        m_backUpChanged.notify_all();
    });
    // The limit runs on real time while the due time uses the installed clock, so a virtual clock
    // that stands still cannot hold the caller beyond realWaitMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realWaitMs);
    std::unique_lock<std::mutex> lock(m_backUpItemMutex);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        auto until = end;
        if (m_backUpArmed) {
            const int64_t leftMs = m_backUpDueMs - os::monotonicMs();
            // Tested before the time limit, so a backup that falls due just as the wait runs out
            // is still reported. Disarming under the same lock lets only one waiter take it.
            if (leftMs <= 0) {
                m_backUpArmed = false;
                return true;
            }
            // Sleeps to the nearer of the two: with 1000 ms of waiting left and the backup due in
            // 300 ms, it wakes after 300. Early or spurious wake-ups just go round the loop and
            // measure again.
            until = std::min(end, now + std::chrono::milliseconds(leftMs));
        }
        if (now >= end) return false;
        m_backUpChanged.wait_until(lock, until);
    }
}

uint64_t Controller::backUpRequestCount()
{
    std::lock_guard<std::mutex> lock(m_backUpItemMutex);
    // Read before a backup starts, this number tells which requests that backup covers;
    // waitBackUpDone compares it with m_backUpServed.
    return m_backUpRequests;
}

int Controller::waitBackUpDone(uint64_t request, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_backUpItemMutex);
    // The mutex is free during the wait. Any served number at or above the request will do, so one
    // backup can answer several callers: served 5 releases those waiting for 3, 4 and 5.
    if (!m_backUpChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_backUpServed >= request; }))
        return -1;
    // Tells how the latest finished backup went, which may be a later one than the first to cover
    // the request.
    return m_lastBackUpOk ? 1 : 0;
}

std::string Controller::backUpItem()
{
    std::lock_guard<std::mutex> lock(m_backUpItemMutex);
    return m_backUpItem;
}

// --- One generated move without a job file ---

void Controller::runMoveInstruction(int robot, int type, const RobotPos& pos, int velocity, int acc, int dec)
{
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    // No job object for this robot number means no move, and the caller is not told.
    if (!job) return;
    MoveCommand move(type);
    move.velocity = velocity;
    move.acc = acc;
    move.dec = dec;
    move.pl = 0;
    move.imovecoord = "UF";
    move.polishID = 1;
    move.sync = 0;
    move.time = 0;
    move.ctype = 0;
    // The command gets its own copy of the position, so the caller's pos need not outlive this
    // call.
    move.ownPosition(std::make_unique<RobotPos>(pos));
    (void)job->FileInstruction(move.toJson());
    JobStartRequest request(robot, "", "");
    request.noFileRun = true;
    // Once: with no count a run outside teach mode would repeat the move without end.
    request.index = 1;
    startRobotJobTask(request);
}
