/*
 * Keeps a robot's numbered positions and their notes in memory and carries changes to a JSON file
 * through a background task. set and setNote change an entry under m_lock and post m_changed;
 * writerLoop wakes on the post and has the entries copied into the cached file. setDurably also
 * appends the change to a journal, which readFile replays over the file's values. readFile has to
 * run first, as it settles the file id and the journal. The names are fixed in the constructor, so
 * lookups run without the lock, which guards the values, the notes and m_maxIndex.
 */
#include "jobs/global_positions.h"

#include <json/value.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"

namespace {

constexpr int kFileStatusText = 67;  // "机器人%i的全局位置变量配置文件"
constexpr int kFileMessageParam = 4;
// Ten steps of 200 ms: the writer rests about 2 s after a write, yet sees a request to exit within
// one step.
constexpr int kPauseSteps = 10;
constexpr unsigned kPauseStepMs = 200;

// Three digits with leading zeros, 7 giving G007, make text order equal to number order for 1 to
// 999; writeFile counts on that when it stops at m_maxIndex.
std::string positionName(int number)
{
    char name[8];
    std::snprintf(name, sizeof name, "G%03d", number);
    return name;
}

MessageRecord fileMessage(int code, int robot, const std::string& displayName)
{
    MessageRecord record;
    record.setMsgParam(code, robot, kFileMessageParam);
    formatMessage(record.text, record.text, displayName.c_str());
    return record;
}

bool fileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A file that does not parse is copied aside, so that the default written over it does not
// lose what an operator may still recover.
void keepUnreadableFile(const std::string& path)
{
    Json::Value probe;
    if (!fileExists(path) || jsonutil::readJsonFile(path.c_str(), probe) >= 0) return;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string aside = path + ".unreadable";
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << text.str();
    log_e("robotJob", "全局位置变量文件%s无法解析，已另存为%s", path.c_str(), aside.c_str());
}

}  // namespace

// Reads the three characters after the first and takes a missing or non-digit one as 0: G007 gives
// 7, but G12 gives 120. It checks nothing, so the callers here look the name up first.
int positionNameNumber(const std::string& name)
{
    int n = 0;
    for (size_t i = 1; i <= 3; ++i) {
        const char c = i < name.size() ? name[i] : '\0';
        n = n * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
    }
    return n;
}

GlobalPositionStore::GlobalPositionStore(int robot) : m_robot(robot)
{
    sem_init(&m_changed, 0, 0);
    // These entries are the whole set of names: set, get and the journal replay refuse a name that
    // is not here.
    for (int k = 1; k <= kPositions; ++k) {
        m_positions[positionName(k)].fill(0.0);
        m_notes[positionName(k)];
    }
}

GlobalPositionStore::~GlobalPositionStore()
{
    endWriter();
    sem_destroy(&m_changed);
}

void GlobalPositionStore::readFile(const std::string& path)
{
    // m_reading is shared with reload; while one of them reads, another call returns at once and
    // changes nothing rather than waiting.
    if (m_reading.exchange(true)) return;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    // Once m_fileId is set, later calls keep m_path and ignore the path argument.
    if (m_fileId == 0) {
        m_path = path;
        std::string displayName;
        formatMessage(displayName, getStatusText(kFileStatusText), m_robot);
        MessageRecord missing = fileMessage(MSG_CONFIG_FILE_CREATED, m_robot, displayName);
        MessageRecord bad = fileMessage(MSG_CONFIG_FILE_FORMAT_ERROR, m_robot, displayName);
        keepUnreadableFile(m_path);
        Json::Value initial;
        jsonutil::readOrCreateJsonFile(createGPositionFile, m_path.c_str(), &missing, &bad, initial);
        m_fileId = cache->getFileID(m_path);
    }
    Json::Value file;
    cache->readFileValue(m_path, m_fileId, file);
    const Json::Value& positions = jsonMember(file, "globalPosition");
    const Json::Value& notes = jsonMember(file, "note");
    std::unique_lock<std::mutex> lock(m_lock);
    // Exactly G001..G999 exist whatever the file names; the file's values where it has them.
    // The writer puts back the variables up to the highest one the file holds.
    m_maxIndex = 0;
    for (int k = 1; k <= kPositions; ++k) {
        const std::string name = positionName(k);
        const Json::Value& values = jsonMember(positions, name.c_str());
        GlobalPositionValues& slot = m_positions[name];
        for (Json::ArrayIndex i = 0; i < slot.size(); ++i) slot[i] = jsonDouble(jsonElement(values, i));
        m_notes[name] = jsonString(jsonMember(notes, name.c_str()));
        if (!values.isNull()) m_maxIndex = k;
    }
    // replayJournal locks m_lock itself, and one thread cannot lock a std::mutex twice. It runs
    // after the copy so that journaled changes win over the file's values.
    lock.unlock();
    m_reading = false;
    replayJournal();
}

namespace {

std::string positionJournalPath(const std::string& filePath)
{
    const std::string tail = ".json";
    // pos.json gives pos.journal; a path without that ending just gets .journal appended.
    const bool json =
        filePath.size() > tail.size() && filePath.compare(filePath.size() - tail.size(), tail.size(), tail) == 0;
    return (json ? filePath.substr(0, filePath.size() - tail.size()) : filePath) + ".journal";
}

}  // namespace

void GlobalPositionStore::replayJournal()
{
    if (m_path.empty()) return;
    if (!m_journal) m_journal = std::make_unique<ChangeJournal>(positionJournalPath(m_path));
    const std::vector<std::string> lines = m_journal->lines();
    if (lines.empty()) return;
    int taken = 0;
    // Each line holds a complete value, not a difference, so replaying in order leaves the last
    // one standing, and replaying twice gives the same result. A line that fails a check is
    // skipped, and the rest still count.
    for (const std::string& line : lines) {
        Json::Value entry;
        if (!jsonutil::parseJsonText(line, entry) || !entry.isObject()) continue;
        const Json::Value& name = entry["p"];
        const Json::Value& values = entry["v"];
        if (!name.isString() || !values.isArray() || values.size() != GlobalPositionValues().size()) continue;
        auto it = m_positions.find(name.asString());
        if (it == m_positions.end()) continue;
        // All elements are checked before the first is stored, so a bad line never leaves a
        // half-changed position.
        bool numbers = true;
        for (Json::ArrayIndex i = 0; numbers && i < values.size(); ++i) numbers = values[i].isNumeric();
        if (!numbers) continue;
        std::lock_guard<std::mutex> lock(m_lock);
        for (Json::ArrayIndex i = 0; i < values.size(); ++i) it->second[i] = values[i].asDouble();
        if (entry["note"].isString()) m_notes[it->first] = entry["note"].asString();
        const int number = positionNameNumber(it->first);
        if (number > m_maxIndex) m_maxIndex = number;
        ++taken;
    }
    log_i("robotJob", "机器人%d全局位置变量:从变更记录%s恢复%d项", m_robot, m_journal->path().c_str(), taken);
    // The journal goes only once the file has been written and flushed; otherwise it stays for the
    // next replay. This also runs when every line was skipped.
    if (writeFile(0) && CfgFileBuff::getInstance()->flushFile(m_fileId)) m_journal->dropAll();
}

// Changes memory first and journals afterwards, so a line in the journal is already in the values
// that checkpoint copies. False does not mean unchanged: without a journal, or when the append
// fails, the new value stays in memory.
bool GlobalPositionStore::setDurably(const std::string& name, const double values[14], const std::string& note)
{
    if (!set(name, values) || !setNote(name, note)) return false;
    if (!m_journal) return false;
    Json::Value entry;
    entry["p"] = name;
    Json::Value& array = entry["v"];
    array = Json::Value(Json::arrayValue);
    for (size_t i = 0; i < GlobalPositionValues().size(); ++i) array.append(values[i]);
    entry["note"] = note;
    std::string line = writeFastJson(entry);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return m_journal->append(line);
}

bool GlobalPositionStore::hasUnsaved()
{
    int posted = 0;
    sem_getvalue(&m_changed, &posted);
    return posted > 0 || (m_journal && m_journal->hasFresh());
}

bool GlobalPositionStore::checkpoint()
{
    // Rotated before the write, so a line appended while the file is being written is not among
    // those dropped below. When the write or the flush fails, the rotated lines are kept.
    if (m_journal) m_journal->rotate();
    if (!writeFile(0) || !CfgFileBuff::getInstance()->flushFile(m_fileId)) return false;
    if (m_journal) m_journal->dropRotated();
    return true;
}

bool GlobalPositionStore::has(const std::string& name) const { return m_positions.count(name) != 0; }

bool GlobalPositionStore::get(const std::string& name, double out[14])
{
    auto it = m_positions.find(name);
    if (it == m_positions.end()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (size_t i = 0; i < it->second.size(); ++i) out[i] = it->second[i];
    return true;
}

bool GlobalPositionStore::set(const std::string& name, const double values[14])
{
    auto it = m_positions.find(name);
    if (it == m_positions.end()) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = 0; i < it->second.size(); ++i) it->second[i] = values[i];
        const int number = positionNameNumber(name);
        // Only raised here, never lowered: setting G120 in a store that had reached G005 makes the
        // next write cover G001 to G120.
        if (number > m_maxIndex) m_maxIndex = number;
    }
    sem_post(&m_changed);
    return true;
}

bool GlobalPositionStore::getNote(const std::string& name, std::string& out)
{
    auto it = m_notes.find(name);
    if (it == m_notes.end()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    out = it->second;
    return true;
}

bool GlobalPositionStore::setNote(const std::string& name, const std::string& note)
{
    auto it = m_notes.find(name);
    if (it == m_notes.end()) return false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int number = positionNameNumber(name);
        if (number > m_maxIndex) m_maxIndex = number;
        it->second = note;
    }
    sem_post(&m_changed);
    return true;
}

// Takes one position back from the file, dropping its value in memory; its note and m_maxIndex
// stay as they are. Before the first readFile there is no path and nothing changes.
void GlobalPositionStore::reload(const std::string& name)
{
    auto it = m_positions.find(name);
    if (it == m_positions.end() || m_reading.exchange(true)) return;
    std::string displayName;
    formatMessage(displayName, getStatusText(kFileStatusText), m_robot);
    MessageRecord missing = fileMessage(MSG_CONFIG_FILE_CREATED, m_robot, displayName);
    MessageRecord bad = fileMessage(MSG_CONFIG_FILE_FORMAT_ERROR, m_robot, displayName);
    if (!m_path.empty()) {
        keepUnreadableFile(m_path);
        Json::Value file;
        jsonutil::readOrCreateJsonFile(createGPositionFile, m_path.c_str(), &missing, &bad, file);
        const Json::Value& values = jsonMember(jsonMember(file, "globalPosition"), name.c_str());
        std::lock_guard<std::mutex> lock(m_lock);
        for (Json::ArrayIndex i = 0; i < it->second.size(); ++i) it->second[i] = jsonDouble(jsonElement(values, i));
    }
    m_reading = false;
}

int GlobalPositionStore::maxIndex()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_maxIndex;
}

// Returns false without a file id or the expected version, and then leaves m_changed posted. The
// cache is called only while m_lock is free, so the two are never held in the opposite order.
bool GlobalPositionStore::writeFile(int delayMs)
{
    if (m_fileId == 0) return false;
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    Json::Value& file = cache->rwFileRead(m_path, m_fileId);
    if (!jsonutil::hasConfigVersion(file, kFileVersion)) {
        // Each rwFileRead is paired with an rwFileWrite, so the document goes back even when it is
        // refused.
        cache->rwFileWrite(m_path, m_fileId, 0);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!file["globalPosition"].isObject()) file["globalPosition"] = Json::Value(Json::objectValue);
        if (!file["note"].isObject()) file["note"] = Json::Value(Json::objectValue);
        Json::Value& positions = file["globalPosition"];
        Json::Value& notes = file["note"];
        int counter = 0;
        for (const auto& [name, values] : m_positions) {
            ++counter;
            Json::Value array(Json::arrayValue);
            for (double v : values) array.append(v);
            positions[name] = array;
            notes[name] = m_notes[name];
            // With m_maxIndex 5 the loop stops after G005. With 0 the counter never matches and
            // all positions are written.
            if (counter == m_maxIndex) break;
        }
        // Changes made before this copy are in it; only later ones wake the writer again.
        while (sem_trywait(&m_changed) == 0) {}
    }
    cache->rwFileWrite(m_path, m_fileId, delayMs);
    m_writes.fetch_add(1);
    return true;
}

void GlobalPositionStore::startWriter()
{
    // The exchange lets one caller through. The flag is up before the task exists, as writerLoop
    // clears it at its end; a failed start must clear it too, or endWriter would wait for ever.
    if (m_taskRunning.exchange(true)) return;
    m_exit = false;
    TaskInfo info = TaskInfos::GlobalPositionFileUpdate;
    info.name += std::to_string(m_robot);
    if (!createTask(info, writerEntry, this)) {
        m_taskRunning = false;
        log_e("robotJob", "机器人%d全局位置变量文件更新任务创建失败", m_robot);
    }
}

void GlobalPositionStore::endWriter()
{
    if (!m_taskRunning.load()) return;
    m_exit = true;
    // Wakes a writer blocked in sem_wait; m_exit is set before, so that it ends instead of
    // writing. Changes still pending are not written here.
    sem_post(&m_changed);
    while (m_taskRunning.load()) {
        log_i("robotJob", "机器人%d全局位置变量文件更新任务即将退出", m_robot);
        sleepMs(10);
    }
    m_exit = false;
}

void* GlobalPositionStore::writerEntry(void* arg)
{
    static_cast<GlobalPositionStore*>(arg)->writerLoop();
    return nullptr;
}

void GlobalPositionStore::writerLoop()
{
    log_i("robotJob", "机器人%d全局位置变量文件更新任务启动", m_robot);
    for (;;) {
        while (sem_wait(&m_changed) != 0) {}
        if (m_exit.load()) break;
        log_i("log", "机器人%d start更新全局位置变量", m_robot);
        // Journaled changes are saved at once, so that their journal stays short.
        if (m_journal && m_journal->hasFresh())
            checkpoint();
        else
            writeFile(2);
        log_i("log", "机器人%d end更新全局位置变量", m_robot);
        for (int i = 0; i < kPauseSteps && !m_exit.load(); ++i) sleepMs(kPauseStepMs);
        if (m_exit.load()) break;
    }
    log_i("robotJob", "全局位置变量文件更新任务结束");
    // Has to stay the last access to the object: endWriter waits for this flag, and the destructor
    // goes on once it is false.
    m_taskRunning = false;
}
