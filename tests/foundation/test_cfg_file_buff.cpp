/*
 * Exercises the JSON file cache against real files in a temporary folder. Tests write a file,
 * register it to get an ID, change the cached value by a whole-value write or an
 * rwFileRead/rwFileWrite pair, and poll the disk until the background save task has caught up. The
 * cache is shared by the whole process, so IDs and entries carry over between tests and ID checks
 * are relative to an earlier ID. Reports are captured by a recorder installed as the pendant port.
 */
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using MessageRecorder = testsupport::PendantRecorder;

// Holds two members, which is why writeJsonFile is expected to return 2 for it.
Json::Value valueOf(int n)
{
    Json::Value v;
    v["n"] = n;
    v["version"] = "1.0";
    return v;
}

// A failed read is not reported here: callers compare the result with the value they expect, so a
// poll simply tries again.
Json::Value diskValue(const std::string& path)
{
    Json::Value v;
    jsonutil::readJsonFile(path.c_str(), v);
    return v;
}

// Generous bound: the machine may be small and loaded.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 15000)
{
    const int64_t end = getTimeMs() + timeoutMs;
    while (getTimeMs() < end) {
        if (done()) return true;
        sleepMs(2);
    }
    // One last check catches a condition that came true during the final sleep.
    return done();
}

// Global because the creators are plain functions with no object to record into; SetUp empties it
// for each test.
std::vector<std::string> g_creatorPaths;
void createDefaults(const char* path)
{
    g_creatorPaths.push_back(path);
    jsonutil::writeJsonFile(path, valueOf(100));
}
// Records the call but leaves no file, which drives the path where creation fails.
void createNothing(const char* path) { g_creatorPaths.push_back(path); }

class CfgFileBuffTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Suite set-up runs again when tests are repeated in one process; the flag keeps the save
        // task from being started twice.
        static std::once_flag started;
        std::call_once(started, [] { startCfgFileSaveTask(); });
    }
    void SetUp() override
    {
        installPendantPort(&m_recorder);
        g_creatorPaths.clear();
    }
    // The save task outlives the test and reports through the port, so the recorder must be
    // uninstalled before the fixture that owns it is destroyed.
    void TearDown() override { installPendantPort(nullptr); }

    // Absolute paths: the cache outlives each test's folder within one process.
    std::string path(const std::string& name) const { return m_dir.file(name); }
    // The file has to exist before getFileID, which gives 0 for a missing one. EXPECT is used
    // because ASSERT cannot return from a function that yields a value.
    int registered(const std::string& name, const Json::Value& content)
    {
        EXPECT_EQ(jsonutil::writeJsonFile(path(name).c_str(), content), jsonutil::jsonMemberCount(content));
        return m_cache->getFileID(path(name));
    }

    CfgFileBuff* m_cache = CfgFileBuff::getInstance();
    TempDir m_dir{true};
    MessageRecorder m_recorder;
};

TEST_F(CfgFileBuffTest, MissingFileIsNotRegisteredUntilItExists)
{
    // Earlier tests may have registered files already, so this ID serves as the baseline.
    const int before = registered("probe.json", valueOf(1));
    ASSERT_GT(before, 0);
    EXPECT_EQ(m_cache->getFileID(path("later.json")), 0);
    ASSERT_EQ(jsonutil::writeJsonFile(path("later.json").c_str(), valueOf(2)), 2);
    // The failed lookup used up no ID: the new file gets the one right after the probe, and asking
    // again returns the same one.
    EXPECT_EQ(m_cache->getFileID(path("later.json")), before + 1);
    EXPECT_EQ(m_cache->getFileID(path("later.json")), before + 1);

    Json::Value out;
    EXPECT_EQ(m_cache->readFileValue(path("later.json"), 0, out), 1);
    EXPECT_EQ(out, valueOf(2));
    // An empty path with ID 0 names no entry, and an ID far past the last one is refused rather
    // than used as an index.
    EXPECT_EQ(m_cache->readFileValue("", 0, out), 0);
    EXPECT_EQ(m_cache->readFileValue("", before + 1000, out), 0);
    EXPECT_EQ(m_cache->writeFileValue("", before + 1000, valueOf(3), 0), 0);
}

// Files that cannot be registered: the cache keeps no entry for them.
TEST_F(CfgFileBuffTest, UnusableFilesAreNotRegistered)
{
    // The explicit length 4 keeps the binary case whole, since its first byte is zero and would
    // otherwise end the string.
    const std::pair<const char*, std::string> inputs[] = {
        {"empty_object", "{}"},
        {"empty", ""},
        {"truncated", "{\"a\": [1, 2"},
        {"binary", std::string("\0\xff\x01{", 4)},
        {"deep", std::string(100000, '[')},
        {"scalar", "17"},
    };
    for (const auto& input : inputs) {
        ASSERT_TRUE(writeFile(path(input.first), input.second));
        EXPECT_EQ(m_cache->getFileID(path(input.first)), 0) << input.first;
    }
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    EXPECT_EQ(m_cache->getFileID(path("folder")), 0);
    // Size alone is no reason to refuse a file: this one holds a 10 MiB string and still
    // registers.
    ASSERT_TRUE(writeFile(path("big"), "{\"blob\":\"" + std::string(10u << 20, 'z') + "\"}"));
    EXPECT_GT(m_cache->getFileID(path("big")), 0);
}

TEST_F(CfgFileBuffTest, BurstOfChangesGivesOneWriteHoldingTheLastValue)
{
    const int id = registered("burst.json", valueOf(0));
    ASSERT_GT(id, 0);
    const int64_t start = getTimeMs();
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(1), 300), 1);
    sleepMs(1);
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(2), 300), 1);
    // The deadline of the first change holds; nothing is written before it.
    if (getTimeMs() - start < 250) {
        // Checked only while well short of 300 ms, because on a slow machine the save may rightly
        // have happened by now.
        EXPECT_EQ(m_cache->fileWriteCount(id), 0);
    }

    Json::Value cached;
    ASSERT_EQ(m_cache->readFileValue("", id, cached), 1);
    EXPECT_EQ(cached, valueOf(2));
    ASSERT_TRUE(waitFor([&] { return m_cache->fileWriteCount(id) >= 1; }));
    EXPECT_GE(getTimeMs() - start, 300);
    // The second change asked for 300 ms as well, so a separate save for it would show up within
    // this wait.
    sleepMs(300);
    EXPECT_EQ(m_cache->fileWriteCount(id), 1);
    EXPECT_EQ(diskValue(path("burst.json")), valueOf(2));
    // Compares the text itself, so the styled layout is pinned along with the value.
    EXPECT_EQ(readFile(path("burst.json")), writeStyledJson(valueOf(2)));
}

TEST_F(CfgFileBuffTest, DeadlinePassingDuringAnEditIsHonouredAtItsEnd)
{
    const int id = registered("edit.json", valueOf(0));
    ASSERT_GT(id, 0);
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(1), 300), 1);
    // The reference points into the entry, which stays locked until the matching rwFileWrite.
    Json::Value& value = m_cache->rwFileRead("", id);
    sleepMs(700);  // the deadline passes while the edit holds the entry
    value["n"] = 2;
    const int64_t released = getTimeMs();
    // If this 60 s delay replaced the missed 300 ms deadline, the save would come after waitFor's
    // 15 s limit and the next check would fail.
    m_cache->rwFileWrite("", id, 60000);
    ASSERT_TRUE(waitFor([&] { return diskValue(path("edit.json")) == valueOf(2); }));
    EXPECT_LT(getTimeMs() - released, 30000);
}

TEST_F(CfgFileBuffTest, UnresolvableEditGetsAScratchValueAndNoLock)
{
    // The path has no file and the ID is 0, yet the caller still gets a value it can write to; the
    // edit is dropped by the matching rwFileWrite.
    Json::Value& scratch = m_cache->rwFileRead(path("never.json"), 0);
    scratch["x"] = 1;
    m_cache->rwFileWrite(path("never.json"), 0, 0);
    EXPECT_FALSE(testsupport::fileExists(path("never.json")));

    // An entry invalidated before the edit: no lock is taken, so none is released.
    const int id = registered("gone.json", valueOf(1));
    m_cache->deleteFileID("", id);
    Json::Value& other = m_cache->rwFileRead("", id);
    EXPECT_TRUE(other.isNull());
    m_cache->rwFileWrite("", id, 0);
    // Looking the path up again revives the entry under its old ID, after which normal writes are
    // accepted.
    EXPECT_EQ(m_cache->getFileID(path("gone.json")), id);
    EXPECT_EQ(m_cache->writeFileValue("", id, valueOf(5), 0), 1);
}

TEST_F(CfgFileBuffTest, DeleteWritesTheValueAndTheSameIdReloadsFromTheFile)
{
    const int id = registered("del.json", valueOf(0));
    ASSERT_GT(id, 0);
    // The save is a minute away, so the 7 found on disk right after the delete must have been
    // written by deleteFileID itself.
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(7), 60000), 1);
    m_cache->deleteFileID(path("del.json"), 0);
    EXPECT_EQ(diskValue(path("del.json")), valueOf(7));
    Json::Value out;
    // The ID stays reserved for the path but reads give 0 until getFileID loads the file again.
    EXPECT_EQ(m_cache->readFileValue("", id, out), 0);

    // An 8 on disk tells a real reload from a leftover cached 7.
    ASSERT_EQ(jsonutil::writeJsonFile(path("del.json").c_str(), valueOf(8)), 2);
    EXPECT_EQ(m_cache->getFileID(path("del.json")), id);
    ASSERT_EQ(m_cache->readFileValue("", id, out), 1);
    EXPECT_EQ(out, valueOf(8));
    // The cleared deadline did not survive the delete.
    sleepMs(200);
    // The single write is the one made by the delete; the count survives invalidation and reload.
    EXPECT_EQ(m_cache->fileWriteCount(id), 1);
}

TEST_F(CfgFileBuffTest, MoreThan128FilesRegister)
{
    std::vector<int> ids;
    for (int i = 0; i < 130; ++i) ids.push_back(registered("f" + std::to_string(i) + ".json", valueOf(i)));
    for (int i = 1; i < 130; ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
    // Read back only after the last registration, to show that growing past 128 entries left the
    // earlier ones intact.
    for (int i = 0; i < 130; ++i) {
        Json::Value out;
        ASSERT_EQ(m_cache->readFileValue("", ids[i], out), 1);
        EXPECT_EQ(out, valueOf(i));
    }
    // The save task must serve the last entry too; -1 differs from the 129 the file was registered
    // with.
    ASSERT_EQ(m_cache->writeFileValue("", ids[129], valueOf(-1), 0), 1);
    EXPECT_TRUE(waitFor([&] { return diskValue(path("f129.json")) == valueOf(-1); }));
}

TEST_F(CfgFileBuffTest, CheckCreateReadReportsAndRecreates)
{
    // The first record is for a file that is missing, the second for one that is unusable or could
    // not be re-created.
    MessageRecord missing(0x4001, 0);
    MessageRecord failed(0x4002, 0);
    Json::Value out;
    EXPECT_EQ(m_cache->checkCreateReadJsonFile(path("cc.json"), 0, createDefaults, &missing, &failed, out), 1);
    EXPECT_EQ(out, valueOf(100));
    EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4001});
    EXPECT_EQ(m_recorder.keeps(), std::vector<bool>{true});

    // A creator that writes nothing: the file cannot be registered.
    EXPECT_EQ(m_cache->checkCreateReadJsonFile(path("none.json"), 0, createNothing, &missing, &failed, out), 0);

    // An entry whose file vanished is re-created from the entry's own path, even by ID.
    const int id = m_cache->getFileID(path("cc.json"));
    // Invalidated first, so that the next call has to go to the file instead of answering from the
    // cached value.
    m_cache->deleteFileID("", id);
    ASSERT_EQ(::unlink(path("cc.json").c_str()), 0);
    g_creatorPaths.clear();
    EXPECT_EQ(m_cache->checkCreateReadJsonFile("", id, createDefaults, &missing, &failed, out), 1);
    // The call passed an empty path, so the name the creator received can only come from the
    // entry.
    EXPECT_EQ(g_creatorPaths, std::vector<std::string>{path("cc.json")});

    // Re-creation fails: reported with the second record, the entry becomes invalid.
    m_cache->deleteFileID("", id);
    // The file exists, but an empty object cannot be registered, and createNothing leaves it as it
    // is.
    ASSERT_TRUE(writeFile(path("cc.json"), "{}"));
    EXPECT_EQ(m_cache->checkCreateReadJsonFile("", id, createNothing, &missing, &failed, out), 0);
    // The four calls so far sent the first record twice and the second once, in this order.
    EXPECT_EQ(m_recorder.codes(), (std::vector<int>{0x4001, 0x4001, 0x4002}));
    EXPECT_EQ(m_recorder.keeps(), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(m_cache->readFileValue("", id, out), 0);

    // A default-constructed record and a null pointer both mean silence: the count below stays at
    // 3.
    MessageRecord none;
    EXPECT_EQ(m_cache->checkCreateReadJsonFile(path("quiet.json"), 0, createNothing, &none, nullptr, out), 0);
    EXPECT_EQ(m_recorder.codes().size(), 3u);
}

TEST_F(CfgFileBuffTest, FailedSaveIsRetriedUntilItLandsAndReportedOnce)
{
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    const int id = registered("sub/a.json", valueOf(0));
    ASSERT_GT(id, 0);
    // With its folder moved away the save fails even for root, whom file permissions would not
    // stop.
    ASSERT_EQ(::rename(path("sub").c_str(), path("away").c_str()), 0);
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(9), 0), 1);
    // The first retry comes after a second: two failed writes, one report naming the file.
    ASSERT_TRUE(waitFor([&] { return m_cache->fileWriteCount(id) >= 2; }));
    // Both writes failed, so fileWriteCount counts attempts and not files that landed.
    EXPECT_FALSE(testsupport::fileExists(path("sub/a.json")));
    const std::vector<testsupport::SentMessage> sent = m_recorder.messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record.code, 0x4111);
    EXPECT_NE(sent[0].record.text.find(path("sub/a.json")), std::string::npos) << sent[0].record.text;
    // The returning file still holds the 0 it was registered with, so a 9 can only come from a
    // retry.
    ASSERT_EQ(::rename(path("away").c_str(), path("sub").c_str()), 0);
    EXPECT_TRUE(waitFor([&] { return diskValue(path("sub/a.json")) == valueOf(9); }));
    EXPECT_EQ(m_recorder.messages().size(), 1u);
}

TEST_F(CfgFileBuffTest, AnUnusableFileIsKeptBesideTheDefaultsAndReportedAsUnusable)
{
    MessageRecord missing(0x4001, 0);
    MessageRecord bad(0x4002, 0);
    // Cut off inside a string, so the text does not parse.
    const std::string planted = "{\n  \"n\" : 5,\n  \"version\" : \"1.";
    ASSERT_TRUE(writeFile(path("cut.json"), planted));
    Json::Value out;
    EXPECT_EQ(m_cache->checkCreateReadJsonFile(path("cut.json"), 0, createDefaults, &missing, &bad, out), 1);
    EXPECT_EQ(out, valueOf(100));
    // Only the second code is sent: a damaged file is not reported as missing, although the
    // defaults are created in both cases.
    EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4002});
    int copies = 0;
    if (DIR* dir = ::opendir(m_dir.path().c_str())) {
        while (dirent* e = ::readdir(dir)) {
            // Only the prefix is compared, as the rest of the copy's name is not fixed by this
            // test.
            if (std::string(e->d_name).rfind("cut.json.damaged-", 0) != 0) continue;
            ++copies;
            EXPECT_EQ(readFile(path(e->d_name)), planted);
        }
        ::closedir(dir);
    }
    // Also fails if the folder could not be opened, since the count then stays 0.
    EXPECT_EQ(copies, 1);
}

TEST_F(CfgFileBuffTest, ConcurrentChangesLoseNothingAndFilesAreNeverHalfWritten)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    // Long enough that a partly written file shows up as text that does not parse or as a
    // shortened pad.
    const std::string pad(3000, 'q');
    Json::Value start = valueOf(0);
    start["pad"] = pad;
    const int shared = registered("shared.json", start);
    const int counter = registered("counter.json", valueOf(0));
    std::vector<int> own;
    for (int t = 0; t < kThreads; ++t) own.push_back(registered("own" + std::to_string(t) + ".json", valueOf(-1)));

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread diskReader([&] {
        while (!stop) {
            Json::Value v;
            // Around every lock, as another process reads it.
            if (!jsonutil::parseJsonText(readFile(path("shared.json")), v) || v["pad"] != pad) ++bad;
            sleepMs(0);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Mixed delays make saves fall due both at once and between later changes.
            const int delays[] = {0, 1, 5};
            for (int i = 0; i < kRounds; ++i) {
                // Rounds stay below 1000, so each thread and round has its own number: thread 2 in
                // round 7 writes 2007.
                Json::Value v = valueOf(t * 1000 + i);
                v["pad"] = pad;
                if (m_cache->writeFileValue("", shared, v, delays[i % 3]) != 1) ++bad;
                if (m_cache->writeFileValue("", own[t], valueOf(i), delays[i % 3]) != 1) ++bad;
                // The entry stays locked from here to rwFileWrite, which makes the increment
                // atomic. Four threads with 200 rounds must end at exactly 800; an increment made
                // on a stale value would leave less.
                Json::Value& c = m_cache->rwFileRead("", counter);
                c["n"] = c["n"].asInt() + 1;
                m_cache->rwFileWrite("", counter, delays[i % 3]);
                Json::Value seen;
                if (m_cache->readFileValue("", shared, seen) != 1 || seen["pad"] != pad) ++bad;
            }
        });
    }
    for (auto& t : threads) t.join();

    // Which thread wrote last is not predictable, so the disk is compared with whatever the cache
    // ended up holding.
    Json::Value cachedShared;
    ASSERT_EQ(m_cache->readFileValue("", shared, cachedShared), 1);
    EXPECT_TRUE(waitFor([&] { return diskValue(path("shared.json")) == cachedShared; }));
    EXPECT_TRUE(waitFor([&] { return diskValue(path("counter.json")) == valueOf(kThreads * kRounds); }));
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(
            waitFor([&] { return diskValue(path("own" + std::to_string(t) + ".json")) == valueOf(kRounds - 1); }));
    }
    // Stopped only after the waits, so the disk reader also watches the final saves.
    stop = true;
    diskReader.join();
    EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

// After a restore or factory reset the files on disk are newer than the cache: a pending
// change must not be written back over them.
TEST_F(CfgFileBuffTest, FrozenSavingWritesNothingBack)
{
    const int id = registered("frozen.json", valueOf(0));
    ASSERT_GT(id, 0);
    // The deadline falls inside the 300 ms wait below, so an unfrozen task would save in that
    // time.
    ASSERT_EQ(m_cache->writeFileValue("", id, valueOf(1), 50), 1);
    CfgFileBuff::freezeSaving();
    // Not JSON, so a written-back value could not be mistaken for it.
    ASSERT_TRUE(writeFile(path("frozen.json"), "restored"));
    sleepMs(300);
    EXPECT_EQ(readFile(path("frozen.json")), "restored");
    // A delete normally writes a pending value at once; freezing must suppress that path as well.
    m_cache->deleteFileID("", id);
    EXPECT_EQ(readFile(path("frozen.json")), "restored");
    // The switch is static and would otherwise stop saving for tests that run later in this
    // process.
    CfgFileBuff::freezeSaving(false);
}

}  // namespace
