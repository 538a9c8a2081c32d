#pragma once
// The global position variables G001 to G999 of one robot: 14 values and a note each, shared
// by all of the robot's jobs, loaded from the robot's global position file when the robot is
// created and written back by a writer task after every change, at most once every two
// seconds. Held by the robot's job manager.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/change_journal.h"

using GlobalPositionValues = std::array<double, 14>;

class GlobalPositionStore {
public:
    static constexpr int kPositions = 999;
    static constexpr const char* kFileVersion = "1.0.3";

    explicit GlobalPositionStore(int robot);
    ~GlobalPositionStore();  // ends the writer
    GlobalPositionStore(const GlobalPositionStore&) = delete;
    GlobalPositionStore& operator=(const GlobalPositionStore&) = delete;

    // Reads (or creates) the file into G001..G999; not while other tasks use the variables.
    // An existing file that does not parse is kept beside it (".unreadable") before the
    // default replaces it.
    void readFile(const std::string& path);
    // Names are exact texts; only G001..G999 exist, and setting never adds one.
    bool has(const std::string& name) const;
    bool get(const std::string& name, double out[14]);
    bool set(const std::string& name, const double values[14]);
    bool getNote(const std::string& name, std::string& out);
    bool setNote(const std::string& name, const std::string& note);
    // Sets values and note and records them in the robot's change journal before it returns,
    // so that a power cut after the pendant's acknowledgement does not take them back; false
    // for an unknown name or when the journal could not be written.
    bool setDurably(const std::string& name, const double values[14], const std::string& note);
    // The variables into the file, saved now; the journal lines it covers are dropped.
    bool checkpoint();
    // A change that no checkpoint or writer pass has taken yet.
    bool hasUnsaved();
    // Takes one variable's values back from the file, under the lock.
    void reload(const std::string& name);

    // The writer's step: the variables up to the highest one set into the cached file,
    // saved delayMs later; false for an unregistered file or another version.
    bool writeFile(int delayMs);
    // The writer task ("GlobalPositionFileUpdate" + robot number), started once after the
    // read; end returns when it has ended.
    void startWriter();
    void endWriter();
    bool writerRunning() const { return m_taskRunning.load(); }

    int fileId() const { return m_fileId; }
    const std::string& path() const { return m_path; }
    int maxIndex();
    // Completed writes into the cached file (tests).
    unsigned writes() const { return m_writes.load(); }

private:
    static void* writerEntry(void* arg);
    void writerLoop();
    // The journal's lines into the variables after a read, then saved and dropped.
    void replayJournal();

    const int m_robot;
    std::string m_path;
    std::atomic<bool> m_reading{false};
    int m_fileId = 0;
    std::unique_ptr<ChangeJournal> m_journal;  // beside the file, from its read on
    int m_maxIndex = 100;
    std::map<std::string, GlobalPositionValues> m_positions;
    std::map<std::string, std::string> m_notes;
    sem_t m_changed;
    std::mutex m_lock;  // values, notes and the highest index against the writer
    std::atomic<bool> m_exit{false};
    std::atomic<bool> m_taskRunning{false};
    std::atomic<unsigned> m_writes{0};
};

// The number of a position name: characters 1 to 3, a non-digit counting as 0 (G012 gives 12).
int positionNameNumber(const std::string& name);
