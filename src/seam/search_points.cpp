/*
 * Keeps base points and touch vectors in a JSON file and in two in-memory tables. Saving and
 * erasing rewrite the file and then update the table, while loading refills a table only when the
 * file's stamp differs from the one it last mirrored. The find functions look in the tables alone,
 * so entries written to the file by others appear only after a load. The public functions take the
 * store's lock and the templates below rely on it being held.
 */
#include "seam/search_points.h"

#include <json/value.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"

namespace SeamSpace {

namespace {

// What identifies one version of the file: a save replaces it by a new file (new inode).
struct FileStamp {
    bool valid = false;
    ino_t inode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    bool operator==(const FileStamp& o) const
    {
        // An invalid stamp equals nothing, not even another invalid one, so a missing file never
        // passes for one already loaded.
        return valid && o.valid && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
};

FileStamp stampOf(const char* path)
{
    struct stat st {};
    FileStamp s;
    if (::stat(path, &st) != 0) return s;
    s.valid = true;
    s.inode = st.st_ino;
    s.size = st.st_size;
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns become 2000000005.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// The lock is not recursive: code holding it must not call the public save, load, erase or find
// functions.
struct SearchPointStore {
    std::mutex lock;
    std::map<std::string, SearchPoint> basePoints;
    std::map<std::string, TouchVector> touchVectors;
    // The file version each table mirrors: a load of an unchanged file has nothing to read
    // (SEARCH_CALC loads at every line).
    FileStamp baseSynced;
    FileStamp touchSynced;

    // After a write of this store: a table that mirrored the file before mirrors it still.
    void noteOwnWrite(const FileStamp& before)
    {
        const FileStamp after = stampOf(SEARCH_POINTS_FILE);
        // If the table was behind the file before the write, its stamp stays old and the next load
        // still reads what others had changed.
        if (baseSynced == before) baseSynced = after;
        if (touchSynced == before) touchSynced = after;
    }
};

// Reached from the job tasks of every robot: never destroyed.
SearchPointStore& pointStore()
{
    static auto* const store = new SearchPointStore;
    return *store;
}

// One flag for the whole process, shared by all robots; it is atomic because it is accessed
// without the store's lock.
std::atomic<bool> g_baseSearchOn{false};

// Rewrites the whole file with one entry replaced, so other names and keys survive. The caller
// holds the lock, and values must point to at least N doubles.
template <size_t N>
void saveEntry(SearchPointStore& store, const char* key, const std::string& name, const double* values,
               std::map<std::string, std::array<double, N>>& table)
{
    // Taken before the file is read or created, so that noteOwnWrite can compare it with the
    // version the tables mirror.
    const FileStamp before = stampOf(SEARCH_POINTS_FILE);
    Json::Value root;
    jsonutil::readOrCreateJsonFile(createSearchPointsFile, SEARCH_POINTS_FILE, nullptr, nullptr, root);
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    // JsonCpp cannot index a string, number or array by name, so a section of the wrong kind is
    // dropped and started anew.
    if (root.isMember(key) && !root[key].isObject()) root.removeMember(key);
    Json::Value entry(Json::arrayValue);
    std::array<double, N> copy{};
    for (size_t i = 0; i < N; ++i) {
        entry.append(values[i]);
        copy[i] = values[i];
    }
    root[key][name] = entry;
    jsonutil::writeJsonFile(SEARCH_POINTS_FILE, root);
    table[name] = copy;
    store.noteOwnWrite(before);
}

template <size_t N>
void loadEntries(const char* key, std::map<std::string, std::array<double, N>>& table, FileStamp& synced)
{
    // Stamped before reading and again after it: if the file changes in between, synced keeps its
    // old value and the next load reads again.
    const FileStamp now = stampOf(SEARCH_POINTS_FILE);
    if (now == synced) return;
    Json::Value root;
    if (jsonutil::readJsonFile(SEARCH_POINTS_FILE, root) < 0 || !root.isObject()) return;
    // Read while unchanged: the table mirrors this version from now on.
    if (stampOf(SEARCH_POINTS_FILE) == now) synced = now;
    const Json::Value& entries = root[key];
    // The stamp may already be recorded here, so a file without entries leaves the table alone and
    // is not read again until it changes.
    if (!entries.isObject() || entries.empty()) return;
    table.clear();
    for (const std::string& name : entries.getMemberNames()) {
        const Json::Value& v = entries[name];
        std::array<double, N> values{};
        for (size_t i = 0; i < N; ++i) {
            const Json::Value& e = v.isArray() ? v[static_cast<Json::ArrayIndex>(i)] : Json::Value();
            // Missing or non-numeric elements become 0 and surplus ones are ignored: with N = 3,
            // [1.5, "x"] loads as 1.5, 0, 0.
            values[i] = e.isNumeric() ? e.asDouble() : 0.0;
        }
        table[name] = values;
    }
}

}  // namespace

void createSearchPointsFile(const char* path)
{
    ::mkdir("craft", 0755);
    ::mkdir("craft/seamtrack", 0755);
    std::remove(path);
    Json::Value root(Json::objectValue);
    root["controllerID"] = controllerId();
    jsonutil::writeJsonFile(path, root);
}

void saveBasePoint(const std::string& name, const double values[14])
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    saveEntry<14>(s, "basePoint", name, values, s.basePoints);
}

void saveTouchMovVector(const std::string& name, const double values[3])
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    saveEntry<3>(s, "touchMovVector", name, values, s.touchVectors);
}

void eraseTouchMovVector(const std::string& name)
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    Json::Value root;
    if (jsonutil::readJsonFile(SEARCH_POINTS_FILE, root) < 0 || !root.isObject()) return;
    Json::Value& vectors = root["touchMovVector"];
    // Returns before any write, so the file's stamp does not change and neither table has to be
    // read again.
    if (!vectors.isObject() || !vectors.isMember(name)) return;
    const FileStamp before = stampOf(SEARCH_POINTS_FILE);
    vectors.removeMember(name);
    jsonutil::writeJsonFile(SEARCH_POINTS_FILE, root);
    s.touchVectors.erase(name);
    s.noteOwnWrite(before);
}

void loadBasePoints()
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    loadEntries<14>("basePoint", s.basePoints, s.baseSynced);
}

void loadTouchMovVectors()
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    loadEntries<3>("touchMovVector", s.touchVectors, s.touchSynced);
}

bool findBasePoint(const std::string& name, SearchPoint& out)
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.basePoints.find(name);
    if (it == s.basePoints.end()) return false;
    // Copied while the lock is held, so a later load that clears the table cannot affect the
    // caller's point; out is untouched when the name is unknown.
    out = it->second;
    return true;
}

bool findTouchMovVector(const std::string& name, TouchVector& out)
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.touchVectors.find(name);
    if (it == s.touchVectors.end()) return false;
    out = it->second;
    return true;
}

bool baseSearchOn() { return g_baseSearchOn.load(); }
void setBaseSearchOn(bool on) { g_baseSearchOn.store(on); }

}  // namespace SeamSpace
