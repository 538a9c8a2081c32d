#include "foundation/config/cfg_file_buff.h"

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"

#include <json/value.h>

#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace {

// Set once the files on disk were replaced as a whole (restore, factory reset): what the cache
// holds is older than them and must never be written back.
std::atomic<bool> g_savingFrozen{false};

// A failed save is retried after 1 s, doubling up to 30 s while the failure lasts.
constexpr int kRetryFirstMs = 1000;
constexpr int kRetryMaxMs = 30000;
// An entry whose deadline passed while a writer held it is looked at again this soon,
// should its writer not wake the task.
constexpr int64_t kBusyRecheckMs = 10;

}  // namespace

// One registered file. The flags and times are atomics because the save task reads them
// before it tries the entry's lock; value is only touched under the lock.
class CfgFileEntry {
public:
    explicit CfgFileEntry(const std::string& filePath) : path(filePath)
    {
        pthread_rwlock_init(&lock, nullptr);
        initSem(&fileSem, 0, 1);
    }
    ~CfgFileEntry()
    {
        sem_destroy(&fileSem);
        pthread_rwlock_destroy(&lock);
    }
    CfgFileEntry(const CfgFileEntry&) = delete;
    CfgFileEntry& operator=(const CfgFileEntry&) = delete;

    void lockShared() { pthread_rwlock_rdlock(&lock); }
    bool tryLockShared() { return pthread_rwlock_tryrdlock(&lock) == 0; }
    void lockExclusive() { pthread_rwlock_wrlock(&lock); }
    bool tryLockExclusive() { return pthread_rwlock_trywrlock(&lock) == 0; }
    void unlock() { pthread_rwlock_unlock(&lock); }
    void takeFile()
    {
        while (sem_wait(&fileSem) != 0) {}
    }
    void giveFile() { sem_post(&fileSem); }

    // 0 when a deadline is armed already, else the new deadline. The deadline is stored
    // before the flag, so whoever sees the flag also sees its deadline.
    int64_t armSave(int delayMs)
    {
        if (savePending.load()) return 0;
        const int64_t at = getTimeMs() + delayMs;
        saveAtMs.store(at);
        savePending.store(true);
        return at;
    }

    // Member count of the file's content, -1 when it is missing, unreadable or empty.
    int load()
    {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return -1;
        lockExclusive();
        takeFile();
        const bool parsed = jsonutil::loadJsonFile(path, value);
        giveFile();
        const int count = parsed ? jsonutil::jsonMemberCount(value) : 0;
        unlock();
        return count > 0 ? count : -1;
    }

    // The file's disk write under fileSem; false when it failed (logged).
    bool writeFile(const std::string& text)
    {
        if (g_savingFrozen.load()) return true;
        const bool ok = jsonutil::replaceFileContent(path, text) == 0;
        writeCount.fetch_add(1);
        jsonutil::noteSaveOutcome(path, ok);
        return ok;
    }

    const std::string path;
    std::atomic<bool> valid{false};
    std::atomic<bool> dirty{false};
    std::atomic<int64_t> lastSavedMs{0};
    std::atomic<bool> savePending{false};
    std::atomic<int64_t> saveAtMs{0};
    Json::Value value;
    pthread_rwlock_t lock;
    sem_t fileSem;

    std::atomic<long long> writeCount{0};
    int failedSaves = 0;  // save task only
};

struct CfgFileBuff::Impl {
    sem_t wakeSem;
    std::vector<CfgFileEntry*> entries;
    std::map<std::string, int> ids;
    std::mutex registry;  // entries and ids; never held while an entry's lock is taken

    CfgFileEntry* at(int id)
    {
        std::lock_guard<std::mutex> guard(registry);
        if (id < 1 || static_cast<size_t>(id) > entries.size()) return nullptr;
        return entries[static_cast<size_t>(id) - 1];
    }
    int lookUp(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(registry);
        const auto found = ids.find(path);
        return found == ids.end() ? 0 : found->second;
    }
    std::vector<CfgFileEntry*> snapshot()
    {
        std::lock_guard<std::mutex> guard(registry);
        return entries;
    }
};

namespace {

// Entries that this thread holds between rwFileRead and rwFileWrite.
thread_local std::vector<CfgFileEntry*> t_editedEntries;

Json::Value& scratchValue()
{
    thread_local Json::Value scratch;
    scratch = Json::Value();
    return scratch;
}

void report(MessageRecord* record)
{
    if (record && record->code != 0) sendMsgToTeachBox(*record, true);
}

void changed(sem_t* wakeSem)
{
    giveSem(wakeSem);
    FoundationHooks::onConfigChanged("param", false);
}

// The process-wide cache exists before main runs.
CfgFileBuff* const g_cfgFileBuff = CfgFileBuff::getInstance();

}  // namespace

CfgFileBuff* CfgFileBuff::getInstance()
{
    // Never destroyed: the detached save task may still be running while the process exits.
    static CfgFileBuff* const instance = new CfgFileBuff();
    return instance;
}

CfgFileBuff::CfgFileBuff() : m_impl(new Impl)
{
    initSem(&m_impl->wakeSem, 0, 0);
    m_impl->entries.reserve(128);
}

CfgFileBuff::~CfgFileBuff() { sem_destroy(&m_impl->wakeSem); }

int CfgFileBuff::getFileID(const std::string& path)
{
    Impl& impl = *m_impl;
    int id = impl.lookUp(path);
    if (id == 0) {
        CfgFileEntry* entry = new CfgFileEntry(path);
        if (entry->load() < 0) {
            log_i("file", "文件缓存:读取配置文件%s失败", path.c_str());
            delete entry;
            return 0;
        }
        entry->valid.store(true);
        bool raced = false;
        {
            std::lock_guard<std::mutex> guard(impl.registry);
            const auto found = impl.ids.find(path);
            if (found != impl.ids.end()) {
                // Another thread registered the path meanwhile: one entry per path.
                id = found->second;
                raced = true;
            } else {
                impl.entries.push_back(entry);
                id = static_cast<int>(impl.entries.size());
                impl.ids[path] = id;
            }
        }
        if (raced) delete entry;
    }
    CfgFileEntry* entry = impl.at(id);
    if (!entry->valid.load()) {
        if (entry->load() < 0) {
            log_i("file", "文件缓存:读取配置文件%s失败", path.c_str());
            return 0;
        }
        entry->valid.store(true);
    }
    log_i("file", "文件缓存:获取配置文件%s的ID为%d", path.c_str(), id);
    return id;
}

int CfgFileBuff::readFileValue(const std::string& path, int id, Json::Value& out)
{
    if (id < 1) id = getFileID(path);
    CfgFileEntry* entry = m_impl->at(id);
    if (!entry || !entry->valid.load()) return 0;
    entry->lockShared();
    out = entry->value;
    entry->unlock();
    return 1;
}

int CfgFileBuff::writeFileValue(const std::string& path, int id, const Json::Value& value, int delayMs)
{
    if (id < 1) id = getFileID(path);
    CfgFileEntry* entry = m_impl->at(id);
    if (!entry || !entry->valid.load()) return 0;
    entry->lockExclusive();
    entry->value = value;
    entry->dirty.store(true);
    entry->armSave(delayMs);
    entry->unlock();
    changed(&m_impl->wakeSem);
    return 1;
}

Json::Value& CfgFileBuff::rwFileRead(const std::string& path, int id)
{
    if (id < 1) id = getFileID(path);
    CfgFileEntry* entry = m_impl->at(id);
    if (!entry) {
        log_a("file", "文件缓存:rwFileRead执行失败1");
        return scratchValue();
    }
    if (entry->valid.load()) {
        entry->lockExclusive();
        // deleteFileID may have invalidated it while this thread waited for the lock.
        if (entry->valid.load()) {
            t_editedEntries.push_back(entry);
            return entry->value;
        }
        entry->unlock();
    }
    log_a("file", "文件缓存:rwFileRead执行失败2");
    return scratchValue();
}

void CfgFileBuff::rwFileWrite(const std::string& path, int id, int delayMs)
{
    // rwFileRead resolved and loaded the file already; looking it up again must not load,
    // since loading takes the lock that this thread holds.
    if (id < 1) id = m_impl->lookUp(path);
    CfgFileEntry* entry = m_impl->at(id);
    if (!entry) {
        log_a("file", "文件缓存:rwFileWrite执行失败1");
        return;
    }
    const auto held = std::find(t_editedEntries.begin(), t_editedEntries.end(), entry);
    if (held == t_editedEntries.end()) {
        // rwFileRead handed out the scratch value: there is no lock to release.
        log_a("file", "文件缓存:rwFileWrite执行失败2");
        return;
    }
    t_editedEntries.erase(held);
    if (!entry->valid.load()) {
        entry->unlock();
        log_a("file", "文件缓存:rwFileWrite执行失败2");
        return;
    }
    entry->dirty.store(true);
    entry->armSave(delayMs);
    entry->unlock();
    changed(&m_impl->wakeSem);
}

int CfgFileBuff::checkCreateReadJsonFile(const std::string& path, int id, jsonutil::JsonFileCreator creator,
                                         MessageRecord* missingMsg, MessageRecord* recreateFailedMsg, Json::Value& out)
{
    Impl& impl = *m_impl;
    if (id < 1) {
        id = getFileID(path);
        if (id == 0) {
            // A file that is there but unusable is kept beside the new one and reported as
            // such, not as missing.
            const bool present = jsonutil::pathTaken(path);
            if (present) jsonutil::keepDamagedFile(path);
            report(present ? recreateFailedMsg : missingMsg);
            if (creator) creator(path.c_str());
            id = getFileID(path);
            if (id == 0) return 0;
        }
    }
    CfgFileEntry* entry = impl.at(id);
    if (!entry) return 0;

    entry->lockShared();
    if (entry->valid.load() && jsonutil::jsonMemberCount(entry->value) > 0) {
        out = entry->value;
        entry->unlock();
        return 1;
    }
    entry->unlock();

    // A caller holding an ID passes no path: the entry's own path is the file.
    const std::string& file = entry->path;
    if (entry->load() < 0) {
        log_i("file", "文件缓存:读取配置文件%s失败,重新创建", file.c_str());
        const bool kept = !jsonutil::keepDamagedFile(file).empty();
        if (kept) report(recreateFailedMsg);
        if (creator) creator(file.c_str());
        if (entry->load() < 0) {
            entry->valid.store(false);
            log_i("file", "文件缓存:重新创建读取配置文件%s失败", file.c_str());
            if (!kept) report(recreateFailedMsg);
            return 0;
        }
    }
    entry->valid.store(true);
    entry->lockShared();
    out = entry->value;
    entry->unlock();
    return 1;
}

void CfgFileBuff::deleteFileID(const std::string& path, int id)
{
    if (id < 1) {
        id = m_impl->lookUp(path);
        if (id == 0) return;
    }
    CfgFileEntry* entry = m_impl->at(id);
    if (!entry || !entry->valid.load()) return;
    entry->lockExclusive();
    entry->valid.store(false);
    entry->dirty.store(false);
    entry->savePending.store(false);
    entry->takeFile();
    entry->writeFile(writeStyledJson(entry->value));
    entry->giveFile();
    entry->unlock();
    log_i("file", "文件缓存:已移除配置文件缓存(%s,%d)", path.c_str(), id);
}

void CfgFileBuff::freezeSaving(bool frozen) { g_savingFrozen.store(frozen); }

long long CfgFileBuff::fileWriteCount(int id)
{
    CfgFileEntry* entry = m_impl->at(id);
    return entry ? entry->writeCount.load() : -1;
}

namespace {

// One changed entry to disk now; the entry's lock is waited for, as a writer holds it briefly.
bool flushEntry(CfgFileEntry* entry)
{
    if (!entry || !entry->valid.load()) return true;
    if (!entry->dirty.load()) {
        // The save task may be writing it this moment: its write ends before this returns.
        // It clears the flag under the entry's shared lock and takes the file before it lets
        // go of that lock, so the exclusive lock waits until the file is its.
        entry->lockExclusive();
        entry->unlock();
        entry->takeFile();
        entry->giveFile();
        // The rename of a save is durable only once its folder is: a flush answers for a power cut.
        return g_savingFrozen.load() || jsonutil::syncParentFolder(entry->path);
    }
    entry->lockShared();
    entry->dirty.store(false);
    entry->savePending.store(false);
    entry->lastSavedMs.store(getTimeMs());
    entry->takeFile();
    const std::string text = writeStyledJson(entry->value);
    entry->unlock();
    const bool ok = entry->writeFile(text);
    entry->giveFile();
    if (!ok) {
        entry->dirty.store(true);
        entry->armSave(kRetryFirstMs);
        return false;
    }
    return g_savingFrozen.load() || jsonutil::syncParentFolder(entry->path);
}

}  // namespace

bool CfgFileBuff::flushFile(int id) { return flushEntry(m_impl->at(id)); }

bool CfgFileBuff::flushAll()
{
    bool ok = true;
    for (CfgFileEntry* entry : m_impl->snapshot()) ok = flushEntry(entry) && ok;
    return ok;
}

void CfgFileBuff::pollingSaveFile()
{
    Impl& impl = *m_impl;
    log_i("file", "启动文件缓存功能轮询任务");
    int64_t wait = 0;
    bool again = false;
    for (;;) {
        if (!again) takeSem(&impl.wakeSem, static_cast<double>(wait) / 1000.0);
        again = false;

        const std::vector<CfgFileEntry*> entries = impl.snapshot();
        std::vector<CfgFileEntry*> busy;
        for (CfgFileEntry* entry : entries) {
            if (!entry->valid.load() || !entry->dirty.load()) continue;
            const int64_t now = getTimeMs();
            if (entry->savePending.load() && now < entry->saveAtMs.load()) continue;
            if (!entry->tryLockShared()) {
                busy.push_back(entry);
                continue;
            }
            entry->dirty.store(false);
            entry->savePending.store(false);
            entry->lastSavedMs.store(now);
            entry->takeFile();
            const std::string text = writeStyledJson(entry->value);
            entry->unlock();
            const bool ok = entry->writeFile(text);
            entry->giveFile();
            if (ok) {
                entry->failedSaves = 0;
                continue;
            }
            // Keep the change and try again later rather than drop it (unless deleteFileID
            // took the entry out meanwhile: its own write then holds the value).
            if (!entry->valid.load()) continue;
            const int shift = std::min(entry->failedSaves, 5);
            const int backOff = std::min(kRetryFirstMs << shift, kRetryMaxMs);
            ++entry->failedSaves;
            log_e("file", "文件缓存:保存配置文件%s失败,%d ms后重试", entry->path.c_str(), backOff);
            entry->dirty.store(true);
            entry->armSave(backOff);
        }

        int64_t next = INT64_MAX;
        const int64_t now = getTimeMs();
        for (CfgFileEntry* entry : entries) {
            if (!entry->valid.load() || !entry->savePending.load()) continue;
            // The passed deadline of an entry held by a writer must not turn this into a spin.
            const bool held = std::find(busy.begin(), busy.end(), entry) != busy.end();
            next = std::min(next, held ? kBusyRecheckMs : entry->saveAtMs.load() - now);
        }
        if (next == INT64_MAX) {
            wait = 0;
        } else if (next <= 0) {
            again = true;
        } else {
            wait = next;
        }
    }
}

namespace {

void* saveTaskEntry(void* arg)
{
    static_cast<CfgFileBuff*>(arg)->pollingSaveFile();
    return nullptr;
}

}  // namespace

void startCfgFileSaveTask()
{
    createTask(TaskInfos::CfgFileBuff_PollingSaveFile, saveTaskEntry, CfgFileBuff::getInstance());
}
