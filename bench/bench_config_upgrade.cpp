// Cost of the start-up upgrade: one file of every kind at its oldest version brought to the
// current one by its driver, against reading and writing the upgraded files through the JSON
// helpers in the same run. The counter "ratio" is the upgrade's time over that reference.
#include <benchmark/benchmark.h>
#include <json/value.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/config/json_file.h"
#include "upgrade/config_upgrade.h"
#include "upgrade/preset_upgrade.h"

namespace {

using FileSet = std::vector<std::pair<std::string, Json::Value>>;

// A robot parameter file as the first format wrote it: six joints, couplings and frames.
Json::Value oldestRobotFile()
{
    // All values are synthetic; what matters is the structure the upgrade has to walk through.
    Json::Value doc;
    doc["version"] = "2.0.0";
    doc["robotType"] = "R_NULL";
    doc["totalAxisNum"] = 6;
    for (int i = 0; i < 6; ++i) {
        Json::Value& joint = doc["Joint"][i];
        // Each limit with its negative counterpart.
        for (const auto& limit : {std::pair<const char*, const char*>{"PosSWLimit", "NegSWLimit"},
                                  {"MaxVel", "ReducedVel"},
                                  {"MaxRotSpeed", "MaxDeRotSpeed"},
                                  {"MaxAcc", "MaxDecel"}}) {
            // The four pairs of a joint share one magnitude: joint index 2 gets 172 and -172 in
            // each of them.
            joint[limit.first] = 170.0 + i;
            joint[limit.second] = -170.0 - i;
        }
        joint["ReducRatio"] = 121.0;
        joint["EncoderResolution"] = 17.0;
        doc["SingleTurn"][i] = 12.5 * i;
        Json::Value& link = doc["Link&CoupleCoe"]["Link"][i];
        for (const char* key : {"a", "alpha", "d", "theta"}) link[key] = 10.0 * i;
        doc["Jog"]["Joint"][i]["MaxSpeed"] = 10.0;
    }
    doc["Decare"]["MaxVel"] = 1000.0;
    doc["Decare"]["MaxAcc"] = 3000.0;
    doc["Decare"]["MaxDec"] = -3000.0;
    // Ten user frames of four six-value entries and ten tools of six values: 240 and 60 numbers in
    // every robot file.
    for (int k = 0; k < 10; ++k) {
        Json::Value& user = doc["User"]["data"][k];
        for (const char* key : {"O", "X", "Y", "Calibration"})
            for (int m = 0; m < 6; ++m) user[key][m] = 0.5 * m;
        Json::Value& tool = doc["Tool"]["data"][k];
        for (const char* key : {"x", "y", "z", "A", "B", "C"}) tool[key] = 1.5;
    }
    return doc;
}

// Four files with the same content under different names. The paths are relative, so they lead
// into the scratch folder only while a WorkDir is alive.
FileSet robotFiles()
{
    FileSet files;
    for (const char* letter : {"A", "B", "C", "D"})
        files.emplace_back(std::string("config/Robot_") + letter + ".json", oldestRobotFile());
    return files;
}

// Two presets: the default one just as defaultServoPreset() returns it, and an older one made from
// it by taking "isUnsigned" out of every servo entry and setting the version back to 1.0.1.
FileSet presetFiles()
{
    Json::Value old = defaultServoPreset();
    for (const std::string& key : old["servo"].getMemberNames()) old["servo"][key].removeMember("isUnsigned");
    old["version"] = "1.0.1";
    return {{DEFAULT_SERVO_PRESET_FILE, defaultServoPreset()}, {"preset/servo/pre_servo_OLD.json", old}};
}

// One line per file kind: its driver and its files at their oldest version.
struct BenchKind {
    // Must match a name in upgradeDrivers() exactly; otherwise the benchmark stops and shows this
    // name as its error.
    const char* driver;
    // A function and not a ready set, so the documents are built when the benchmark runs and not
    // during static initialisation.
    FileSet (*oldest)();
};
const BenchKind kKinds[] = {
    {"checkUpdate_RobotModel", robotFiles},
    {"checkUpdate_preset", presetFiles},
};

// Returns a pointer to the entry in the list itself, or null when no name matches. The list must
// stay in place as long as the pointer is used.
const UpgradeDriver* driverNamed(const std::string& name)
{
    for (const UpgradeDriver& d : upgradeDrivers())
        if (d.name == name) return &d;
    return nullptr;
}

// Makes a temporary folder the current directory of the whole process, since the benchmark's files
// are named by relative paths, and goes back to the old one on destruction. If no folder could be
// made, the path stays empty, ok() is false and the destructor changes nothing.
class WorkDir {
public:
    WorkDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-upgrade-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        m_path = tmpl;
        m_old = std::filesystem::current_path();
        std::filesystem::current_path(m_path);
        for (const char* dir : {"config", "preset", "preset/robot", "preset/servo"})
            std::filesystem::create_directory(dir);
    }
    ~WorkDir()
    {
        if (m_path.empty()) return;
        std::error_code ignored;
        // Leave the folder before deleting it, or the process would be left in a directory that no
        // longer exists.
        std::filesystem::current_path(m_old, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
    std::filesystem::path m_old;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UpgradeOldestFilesOfEveryKind(benchmark::State& state)
{
    WorkDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    std::vector<const UpgradeDriver*> drivers;
    FileSet files;
    for (const BenchKind& kind : kKinds) {
        drivers.push_back(driverNamed(kind.driver));
        if (drivers.back() == nullptr) return state.SkipWithError(kind.driver);
        // Four robot files and two presets: six in all.
        for (auto& file : kind.oldest()) files.push_back(std::move(file));
    }
    double upgrade = 0.0;
    double readWrite = 0.0;
    for (auto _ : state) {
        // The frame files that the robot files move their frames into are made anew each time.
        std::error_code ignored;
        for (const char* letter : {"A", "B", "C", "D"}) {
            std::filesystem::remove(std::string("config/userFrame_") + letter + ".json", ignored);
            std::filesystem::remove(std::string("config/toolFrame_") + letter + ".json", ignored);
        }
        // The previous iteration left upgraded files behind, so the old versions are written
        // again. This happens before the clock starts and is not counted.
        for (const auto& file : files) jsonutil::writeJsonFile(file.first.c_str(), file.second);

        auto start = std::chrono::steady_clock::now();
        for (const UpgradeDriver* d : drivers) runUpgradeDriver(*d);
        const double upgraded = secondsSince(start);

        // The reference must follow the upgrade: it reads and writes the same six files in their
        // upgraded form.
        start = std::chrono::steady_clock::now();
        for (const auto& file : files) {
            Json::Value doc;
            jsonutil::readJsonFile(file.first.c_str(), doc);
            jsonutil::writeJsonFile(file.first.c_str(), doc);
        }
        readWrite += secondsSince(start);
        upgrade += upgraded;
        // Only the upgrade is reported as the iteration's time; the reference goes into the
        // counters alone.
        state.SetIterationTime(upgraded);
    }
    // Mean per iteration: 0.5 s summed over 10 iterations gives 50 ms.
    state.counters["readWriteMs"] = benchmark::Counter(readWrite * 1e3 / static_cast<double>(state.iterations()));
    // A ratio of the two sums, not a mean of ratios: 0.9 s of upgrades over 0.3 s of reading and
    // writing gives 3. With no reference time it is 0.
    state.counters["ratio"] = benchmark::Counter(readWrite > 0.0 ? upgrade / readWrite : 0.0);
}
BENCHMARK(BM_UpgradeOldestFilesOfEveryKind)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
