// Cost of the start-up upgrade: one file of every kind with a chain, from its oldest version
// (variables 3 x 999, global positions of four robots, laser track 4 x 9 x 99 parameter sets),
// read, upgraded and written, against reading and writing the upgraded files alone. The
// upgrade is meant to cost at most three times the plain read and write.
#include <benchmark/benchmark.h>
#include <json/value.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "upgrade/config_upgrade.h"

namespace {

// Fills the three type groups with 999 entries each, 2997 variables in all, so that the upgrade
// has a full-size file to work on.
Json::Value variablesAt100()
{
    Json::Value doc;
    doc["version"] = "1.0.0";
    for (int t = 0; t < 3; ++t) {
        Json::Value& vars = doc["varType"][t];
        for (int n = 1; n <= 999; ++n) {
            char name[8];
            // The letter comes from indexing the literal with t: t = 1 and n = 7 give "GI007".
            // Five characters and the terminator fit the 8 bytes as long as n stays at three
            // digits.
            std::snprintf(name, sizeof name, "G%c%03d", "AID"[t], n);
            Json::Value& var = vars[name];
            // The value's JSON type follows the group: n = 3 is stored as false, 3 or 1.5.
            if (t == 0) var["varValue"] = n % 2 == 0;
            if (t == 1) var["varValue"] = n;
            if (t == 2) var["varValue"] = n * 0.5;
            var["varNote"] = "note";
        }
    }
    return doc;
}

Json::Value positionsAt100()
{
    Json::Value doc;
    doc["version"] = "1.0.0";
    for (int n = 1; n <= 999; ++n) {
        char name[8];
        std::snprintf(name, sizeof name, "G%03d", n);
        // Indexing by number makes each position an array of eight distinct values; n = 5, k = 3
        // stores 5.75.
        for (int k = 0; k < 8; ++k) doc["globalPosition"][name][k] = n + k * 0.25;
    }
    return doc;
}

Json::Value laserTrackAt102()
{
    Json::Value doc;
    doc["version"] = "1.0.2";
    for (int j = 0; j < 9; ++j) doc["laserTrack"][j]["ip"] = "192.168.1.20";
    return doc;
}

struct BenchFile {
    std::string path;
    Json::Value oldest;
    // Borrowed, not owned: the chain has to outlive the BenchFiles that holds this entry.
    const UpgradeChain* chain;
};

class BenchFiles {
public:
    BenchFiles()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-upgrade-XXXXXX").string();
        // mkdtemp writes the final name into tmpl itself, so m_dir is set only once the directory
        // exists. On failure it stays empty, which ok() reports and the destructor takes as
        // nothing to remove.
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        m_dir = tmpl;
        int i = 0;
        for (const UpgradeDriver& driver : upgradeDrivers()) {
            for (const ConfigFileKind& kind : driver.files) {
                const UpgradeChain& chain = upgradeChain(kind.chainKind);
                // Besides leaving out kinds with nothing to upgrade, this protects oldest(), which
                // calls chain.front().
                if (chain.empty()) continue;
                const int copies = kind.chainKind == "GPosition" ? 4 : 1;
                for (int c = 0; c < copies; ++c) {
                    // i runs on across drivers, kinds and copies, so no two entries share a path.
                    BenchFile f{m_dir + "/file" + std::to_string(i++) + ".json", oldest(kind.chainKind, chain), &chain};
                    m_files.push_back(f);
                }
            }
        }
    }
    ~BenchFiles()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ignored);
    }
    // A copy would delete the directory while the other object still uses it.
    BenchFiles(const BenchFiles&) = delete;
    BenchFiles& operator=(const BenchFiles&) = delete;

    const std::vector<BenchFile>& files() const { return m_files; }
    bool ok() const { return !m_dir.empty() && !m_files.empty(); }

private:
    static Json::Value oldest(const std::string& kind, const UpgradeChain& chain)
    {
        if (kind == "ValueVariable") return variablesAt100();
        if (kind == "GPosition") return positionsAt100();
        if (kind == "LaserTrack") return laserTrackAt102();
        // Other kinds get a document with nothing but the version their chain starts from.
        Json::Value doc;
        doc["version"] = chain.front().fromVersion;
        return doc;
    }

    std::string m_dir;
    std::vector<BenchFile> m_files;
};

void plantOldest(const BenchFiles& files)
{
    for (const BenchFile& f : files.files()) jsonutil::writeJsonFile(f.path.c_str(), f.oldest);
}

void BM_UpgradeOldestFiles(benchmark::State& state)
{
    BenchFiles files;
    if (!files.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    for (auto _ : state) {
        // The previous iteration left upgraded files behind, so the oldest ones are put back,
        // untimed, before each pass.
        state.PauseTiming();
        plantOldest(files);
        state.ResumeTiming();
        for (const BenchFile& f : files.files()) {
            Json::Value doc;
            jsonutil::readJsonFile(f.path.c_str(), doc);
            runUpgradeChain(*f.chain, f.path, doc);
            jsonutil::writeJsonFile(f.path.c_str(), doc);
        }
    }
}
BENCHMARK(BM_UpgradeOldestFiles)->Unit(benchmark::kMillisecond);

void BM_ReadWriteUpgradedFiles(benchmark::State& state)
{
    BenchFiles files;
    if (!files.ok()) {
        state.SkipWithError("no temporary directory");
        return;
    }
    plantOldest(files);
    // The upgrade runs once here, outside the timing, so the loop below handles documents of the
    // upgraded size.
    for (const BenchFile& f : files.files()) {
        Json::Value doc = f.oldest;
        runUpgradeChain(*f.chain, f.path, doc);
        jsonutil::writeJsonFile(f.path.c_str(), doc);
    }
    // Each pass writes back what it read, so nothing has to be restored between iterations. As in
    // the upgrade benchmark, one iteration covers the whole set of files, which makes the two
    // times directly comparable.
    for (auto _ : state) {
        for (const BenchFile& f : files.files()) {
            Json::Value doc;
            jsonutil::readJsonFile(f.path.c_str(), doc);
            jsonutil::writeJsonFile(f.path.c_str(), doc);
        }
    }
}
BENCHMARK(BM_ReadWriteUpgradedFiles)->Unit(benchmark::kMillisecond);

}  // namespace
