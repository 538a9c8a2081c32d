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

struct SearchPointStore {
    std::mutex lock;
    std::map<std::string, SearchPoint> basePoints;
    std::map<std::string, TouchVector> touchVectors;
};

// Reached from the job tasks of every robot: never destroyed.
SearchPointStore& pointStore()
{
    static auto* const store = new SearchPointStore;
    return *store;
}

std::atomic<bool> g_baseSearchOn{false};

template <size_t N>
void saveEntry(const char* key, const std::string& name, const double* values,
               std::map<std::string, std::array<double, N>>& table)
{
    Json::Value root;
    jsonutil::readOrCreateJsonFile(createSearchPointsFile, SEARCH_POINTS_FILE, nullptr, nullptr, root);
    if (!root.isObject()) root = Json::Value(Json::objectValue);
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
}

template <size_t N>
void loadEntries(const char* key, std::map<std::string, std::array<double, N>>& table)
{
    Json::Value root;
    if (jsonutil::readJsonFile(SEARCH_POINTS_FILE, root) < 0 || !root.isObject()) return;
    const Json::Value& entries = root[key];
    if (!entries.isObject() || entries.empty()) return;
    table.clear();
    for (const std::string& name : entries.getMemberNames()) {
        const Json::Value& v = entries[name];
        std::array<double, N> values{};
        for (size_t i = 0; i < N; ++i) {
            const Json::Value& e = v.isArray() ? v[static_cast<Json::ArrayIndex>(i)] : Json::Value();
            values[i] = e.isNumeric() ? e.asDouble() : 0.0;
        }
        table[name] = values;
    }
}

}  // namespace

void createSearchPointsFile(const char* path)
{
    ::mkdir("craft", 0777);
    ::mkdir("craft/seamtrack", 0777);
    std::remove(path);
    Json::Value root(Json::objectValue);
    root["controllerID"] = controllerId();
    jsonutil::writeJsonFile(path, root);
}

void saveBasePoint(const std::string& name, const double values[14])
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    saveEntry<14>("basePoint", name, values, s.basePoints);
}

void saveTouchMovVector(const std::string& name, const double values[3])
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    saveEntry<3>("touchMovVector", name, values, s.touchVectors);
}

void eraseTouchMovVector(const std::string& name)
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    Json::Value root;
    if (jsonutil::readJsonFile(SEARCH_POINTS_FILE, root) < 0 || !root.isObject()) return;
    Json::Value& vectors = root["touchMovVector"];
    if (!vectors.isObject() || !vectors.isMember(name)) return;
    vectors.removeMember(name);
    jsonutil::writeJsonFile(SEARCH_POINTS_FILE, root);
    s.touchVectors.erase(name);
}

void loadBasePoints()
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    loadEntries<14>("basePoint", s.basePoints);
}

void loadTouchMovVectors()
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    loadEntries<3>("touchMovVector", s.touchVectors);
}

bool findBasePoint(const std::string& name, SearchPoint& out)
{
    SearchPointStore& s = pointStore();
    std::lock_guard<std::mutex> hold(s.lock);
    const auto it = s.basePoints.find(name);
    if (it == s.basePoints.end()) return false;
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
