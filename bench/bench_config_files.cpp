// Cost of the configuration files: the default files of a first start and N default-like
// files written (each a synced replacement) and read back, from the cache and from disk.
#include <benchmark/benchmark.h>
#include <json/value.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/default_files.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"

namespace {

// About the shape of a robot model file: nested sections of reals, integers and texts.
Json::Value defaultLike(int seed)
{
    // The seed goes only into the ratios, so files differ in content but hardly in size: axis 5 of
    // file 19 gets 101 + 5 + 19 = 125.
    Json::Value v;
    v["controllerID"] = "bench";
    v["version"] = "2.4.6";
    for (int axis = 0; axis < 6; ++axis) {
        // Indexing a null value with an integer turns it into an array and adds the missing
        // element, so no size is set beforehand.
        Json::Value& a = v["axis"][axis];
        a["ratio"] = 101.0 + axis + seed;
        a["encoder"] = 131072;
        a["maxSpeed"] = 180.25;
        a["limit"].append(-170.5);
        a["limit"].append(170.5);
        a["direction"] = axis % 2;
        a["name"] = "J" + std::to_string(axis + 1);
    }
    // Nine zones of six zeros add 54 reals, the largest part of the document.
    for (int i = 0; i < 9; ++i) {
        Json::Value& zone = v["interfer"][i];
        zone["enable"] = false;
        for (int k = 0; k < 6; ++k) zone["range"].append(0.0);
    }
    return v;
}

// Owns one temporary folder for the length of a benchmark run and deletes it with everything in it
// at the end. Check ok() before using file(): when the folder could not be made the path is empty,
// and file(0) would name "/file0.json" in the root directory.
class BenchDir {
public:
    BenchDir()
    {
        // mkdtemp writes the final name over the X's in place, so it needs a string of its own
        // that it may change.
        std::string tmpl = (std::filesystem::temp_directory_path() / "bench-cfg-XXXXXX").string();
        m_path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~BenchDir()
    {
        // With an error code remove_all reports a failure there and does not throw out of the
        // destructor.
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(int i) const { return m_path + "/file" + std::to_string(i) + ".json"; }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

// The documents are built before the loop, so only the writes are timed. The file names repeat in
// every iteration: from the second one on, each write replaces an existing file.
void BM_WriteDefaultFiles(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    std::vector<Json::Value> values;
    values.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(defaultLike(i));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            if (jsonutil::writeJsonFile(dir.file(i).c_str(), values[i]) < 0) return state.SkipWithError("write failed");
        }
    }
    // Counts files, so the items per second are files per second whatever the argument; the time
    // per iteration covers all of them, 20 for Arg(20).
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_WriteDefaultFiles)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

// Writing the files and getting their IDs happens before the loop, which leaves only the lookups
// by ID to be timed. An ID of 0 counts as a failed registration and ends the run before any figure
// is taken.
void BM_ReadEveryFileThroughTheCache(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) {
        jsonutil::writeJsonFile(dir.file(i).c_str(), defaultLike(i));
        ids.push_back(cache->getFileID(dir.file(i)));
        if (ids.back() == 0) return state.SkipWithError("file not registered");
    }
    Json::Value out;
    for (auto _ : state) {
        for (int id : ids) {
            cache->readFileValue("", id, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadEveryFileThroughTheCache)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Counterpart of the cached read over the same documents, reading by path each time. The files
// have just been written, so the kernel will normally serve them from its page cache and the
// figure says little about the drive.
void BM_ReadEveryFileFromDisk(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    for (int i = 0; i < count; ++i) jsonutil::writeJsonFile(dir.file(i).c_str(), defaultLike(i));
    Json::Value out;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            // Each read starts from an empty value, so nothing of the previous document can remain
            // in it; freeing that document is part of the measured time.
            out = Json::Value();
            if (jsonutil::readJsonFile(dir.file(i).c_str(), out) < 0) return state.SkipWithError("read failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ReadEveryFileFromDisk)->Arg(1)->Arg(20)->Unit(benchmark::kMicrosecond);

// Every default file a first start in an empty working directory writes for four robots.
std::vector<std::pair<std::string, jsonutil::JsonFileCreator>> firstStartFiles(const std::string& root)
{
    // Four files shared by the controller and three for each of four robots make 4 + 4 * 3 = 16.
    // The creators are only paired with their paths here; the caller runs them, after making the
    // config and variant folders.
    std::vector<std::pair<std::string, jsonutil::JsonFileCreator>> files = {
        {root + "/config/controller.json", createControllerFile},
        {root + "/config/global.json", createGlobalFile},
        {root + "/variant/variant.json", createVariantFile},
        {root + "/config/externProgram.json", createExternProgramFile},
    };
    for (int r = 0; r < 4; ++r) {
        // Frame files are told apart by letter and position files by a number from 1: r = 0 gives
        // userFrame_A, toolFrame_A and position_R1, r = 3 gives userFrame_D, toolFrame_D and
        // position_R4.
        const std::string letter(1, static_cast<char>('A' + r));
        const auto frameFile = [&](const char* kind) {
            std::string path = root;
            path.append("/config/").append(kind).append(letter).append(".json");
            return path;
        };
        files.push_back({frameFile("userFrame_"), createUsrFrameFile});
        files.push_back({frameFile("toolFrame_"), createToolFrameFile});
        files.push_back({root + "/variant/position_R" + std::to_string(r + 1) + ".json", createGPositionFile});
    }
    return files;
}

void BM_FirstStartDefaultFiles(benchmark::State& state)
{
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    // The folder itself is got by cutting a file name at its last slash:
    // "/tmp/bench-cfg-ab12cd/file0.json" gives "/tmp/bench-cfg-ab12cd". The file need not exist.
    const std::string root = dir.file(0).substr(0, dir.file(0).rfind('/'));
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/variant");
    const auto files = firstStartFiles(root);
    for (auto _ : state) {
        for (const auto& f : files) f.second(f.first.c_str());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_FirstStartDefaultFiles)->Unit(benchmark::kMillisecond);

// Same measurement as the other cached read, but over the 16 real default files in place of the
// uniform made-up ones. Each creator runs once, before its path is registered, and stays outside
// the timed loop.
void BM_ReadFirstStartFilesThroughTheCache(benchmark::State& state)
{
    BenchDir dir;
    if (!dir.ok()) return state.SkipWithError("no temporary folder");
    const std::string root = dir.file(0).substr(0, dir.file(0).rfind('/'));
    std::filesystem::create_directories(root + "/config");
    std::filesystem::create_directories(root + "/variant");
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    std::vector<int> ids;
    for (const auto& f : firstStartFiles(root)) {
        f.second(f.first.c_str());
        ids.push_back(cache->getFileID(f.first));
        if (ids.back() == 0) return state.SkipWithError("file not registered");
    }
    Json::Value out;
    for (auto _ : state) {
        for (int id : ids) {
            cache->readFileValue("", id, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ids.size()));
}
BENCHMARK(BM_ReadFirstStartFilesThroughTheCache)->Unit(benchmark::kMicrosecond);

}  // namespace
