#pragma once
// Write-back cache of the configuration files that change while the controller runs.
// A file is loaded once and known by its ID; reads come from memory and the save task
// writes a changed file back shortly after the change.
#include <memory>
#include <string>

#include "foundation/config/json_file.h"

namespace Json {
class Value;
}
struct MessageRecord;
class CfgFileEntry;

class CfgFileBuff {
public:
    static CfgFileBuff* getInstance();
    virtual ~CfgFileBuff();

    // ID (1 or more) of the file, loading and registering it when needed; 0 when it cannot be
    // loaded. With id >= 1 the path is not consulted by the operations below.
    int getFileID(const std::string& path);
    int readFileValue(const std::string& path, int id, Json::Value& out);
    int writeFileValue(const std::string& path, int id, const Json::Value& value, int delayMs);
    // In-place edit: rwFileRead returns the cached value with the entry locked exclusive;
    // rwFileWrite marks it changed, arms the save and unlocks. Used in pairs by one thread.
    // For a file that cannot be resolved rwFileRead logs and returns a scratch value of the
    // calling thread that is never saved; the matching rwFileWrite then only logs.
    Json::Value& rwFileRead(const std::string& path, int id);
    void rwFileWrite(const std::string& path, int id, int delayMs);
    int checkCreateReadJsonFile(const std::string& path, int id, jsonutil::JsonFileCreator creator,
                                MessageRecord* missingMsg, MessageRecord* recreateFailedMsg, Json::Value& out);
    void deleteFileID(const std::string& path, int id);

    // Writes every changed file now, on the calling thread, whatever its save delay; false when
    // a write failed (the change stays for the save task). For the controller's orderly end.
    bool flushAll();
    // Writes the file now when it has changed and syncs its folder, so that the content
    // survives a power cut; false when the write or the sync failed.
    bool flushFile(int id);

    // The save task's loop; never returns.
    void pollingSaveFile();

    // From now on nothing is written back (a restore or factory reset replaced the files and
    // the controller restarts); false lifts it again (tests).
    static void freezeSaving(bool frozen = true);

    // Writes of the file to disk so far (save task and deleteFileID, failed ones included);
    // -1 for an unregistered ID. For diagnostics and tests.
    long long fileWriteCount(int id);

private:
    CfgFileBuff();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Starts the task "CfgFileBuff_PollingSaveFile".
void startCfgFileSaveTask();
