// The global positions of a robot: what reading the file leaves (exactly G001 to G999, also
// from odd or broken files), what the writer puts back, and how often it writes.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/messages/message_codes.h"
#include "jobs/global_positions.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace {

class GlobalPositions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::mkdir("variant", 0755);
        // The configuration-file cache is one per process and keyed by path: a path of each
        // case's own keeps cases that share a process apart.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised cases have slashes in their suite and test names. Left in, they would name
        // folders that do not exist, and the file could not be created.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        m_path = "variant/position_R1_" + name + ".json";
        // Points into m_path's own buffer, so m_path must not change after this.
        kPath = m_path.c_str();
    }

    Json::Value cached(GlobalPositionStore& store)
    {
        Json::Value file;
        // Reads by the store's own path and id, so the result is the cached entry that the store
        // writes to.
        CfgFileBuff::getInstance()->readFileValue(store.path(), store.fileId(), file);
        return file;
    }
    static void values(double out[14], double first)
    {
        // Fourteen consecutive numbers make each position recognisable: starting at 20, element 13
        // is 33.
        for (int i = 0; i < 14; ++i) out[i] = first + i;
    }

    testsupport::TempDir m_dir{true};
    testsupport::PendantRecorder m_pendant;
    std::string m_path;
    const char* kPath = nullptr;
};

TEST_F(GlobalPositions, ANewFileHoldsAHundredAndEveryNameExists)
{
    GlobalPositionStore store(1);
    store.readFile(kPath);
    EXPECT_EQ(m_pendant.codes(), std::vector<int>{MSG_CONFIG_FILE_CREATED});
    EXPECT_EQ(cached(store)["globalPosition"].size(), 100u);
    EXPECT_EQ(store.maxIndex(), 100);
    double v[14];
    // The file holds G001 to G100, but the names up to G999 exist in memory and read as zeros.
    for (const char* name : {"G001", "G100", "G101", "G999"}) {
        EXPECT_TRUE(store.has(name)) << name;
        ASSERT_TRUE(store.get(name, v)) << name;
        EXPECT_EQ(v[7], 0.0);
    }
    values(v, 1);
    // Just below and just above the range, a wrong letter, too few digits and an empty name. Each
    // is refused by the lookup and by both setters.
    for (const char* name : {"G000", "G1000", "P001", "G01", ""}) {
        EXPECT_FALSE(store.has(name)) << name;
        EXPECT_FALSE(store.set(name, v)) << name;
        EXPECT_FALSE(store.setNote(name, "x")) << name;
    }
}

TEST_F(GlobalPositions, TheFileGrowsToTheHighestNameSet)
{
    GlobalPositionStore store(1);
    store.readFile(kPath);
    double v[14];
    values(v, 10);
    ASSERT_TRUE(store.set("G150", v));
    values(v, 20);
    // The lower name is set after the higher one to show that the size follows the highest name
    // ever set, not the last: the file still gets 150 entries.
    ASSERT_TRUE(store.set("G120", v));
    ASSERT_TRUE(store.setNote("G120", "pick"));
    ASSERT_TRUE(store.writeFile(0));
    const Json::Value file = cached(store);
    EXPECT_EQ(file["globalPosition"].size(), 150u);
    EXPECT_TRUE(file["globalPosition"].isMember("G150"));
    EXPECT_FALSE(file["globalPosition"].isMember("G151"));
    EXPECT_EQ(file["globalPosition"]["G120"][13].asDouble(), 33.0);
    EXPECT_EQ(file["note"]["G120"].asString(), "pick");

    // A second store (a re-created robot) reads back what the first wrote into the cache.
    GlobalPositionStore again(1);
    again.readFile(kPath);
    double back[14];
    ASSERT_TRUE(again.get("G150", back));
    EXPECT_EQ(back[0], 10.0);
    std::string note;
    ASSERT_TRUE(again.getNote("G120", note));
    EXPECT_EQ(note, "pick");
    // The new store takes its highest index from the file, 150 here and not the default 100.
    EXPECT_EQ(again.maxIndex(), 150);
}

struct FileCase {
    const char* name;
    const char* text;
    // 0 means that the read must send no message at all.
    int code;  // message of the read
    bool keptAside;
    double g002;  // value 0 of G002 after the read
};

class OddFiles : public GlobalPositions, public ::testing::WithParamInterface<FileCase> {};

TEST_P(OddFiles, NeverCrashAndLeaveExactlyTheNames)
{
    const FileCase& c = GetParam();
    ASSERT_TRUE(testsupport::writeFile(kPath, c.text));
    GlobalPositionStore store(1);
    store.readFile(kPath);
    EXPECT_EQ(m_pendant.codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
    struct stat st {};
    // stat() succeeds only if the copy exists, so this checks both that a broken file is kept
    // aside and that a readable one is not.
    EXPECT_EQ(::stat((std::string(kPath) + ".unreadable").c_str(), &st) == 0, c.keptAside);
    if (c.keptAside) {
        EXPECT_EQ(testsupport::readFile(std::string(kPath) + ".unreadable"), c.text);
    }
    double v[14];
    // Whatever the file held, G002 must be readable; where the file gives no usable value it is 0.
    ASSERT_TRUE(store.get("G002", v));
    EXPECT_EQ(v[0], c.g002);
    EXPECT_TRUE(store.has("G999"));
    EXPECT_FALSE(store.has("X1"));
    EXPECT_FALSE(store.has("G1000"));
}

// In cutShort the text ends inside G002, and the 1 and 2 already seen are not used: a file that
// does not parse gives nothing. In foreignNames X1 and G1000 are dropped while G002 still loads.
// In wrongShapes the leading 2 is kept although the elements after it are not numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, OddFiles,
    ::testing::Values(
        FileCase{"cutShort", R"({"controllerID":"c","version":"1.0.3","globalPosition":{"G002":[1,2)",
                 MSG_CONFIG_FILE_FORMAT_ERROR, true, 0},
        FileCase{"foreignNames",
                 R"({"controllerID":"c","version":"1.0.3","globalPosition":{"X1":[5],"G1000":[6],"G002":[7]}})", 0,
                 false, 7},
        FileCase{"wrongShapes",
                 R"({"controllerID":"c","version":"1.0.3","globalPosition":{"G001":"a","G002":[2,"b",{}]},"note":5})",
                 0, false, 2},
        // It parses, so it stays; without its version it is never written over.
        FileCase{"notAnObject", R"([1,2,3])", 0, false, 0}),
    [](const ::testing::TestParamInfo<FileCase>& i) { return i.param.name; });

TEST_F(GlobalPositions, AnotherVersionIsNeverWritten)
{
    ASSERT_TRUE(
        testsupport::writeFile(kPath, R"({"controllerID":"c","version":"1.0.2","globalPosition":{"G001":[1]}})"));
    GlobalPositionStore store(1);
    store.readFile(kPath);
    double v[14];
    values(v, 3);
    // Setting succeeds because it concerns memory only; writing is what the version blocks. Memory
    // then holds 3 while the file keeps 1.
    EXPECT_TRUE(store.set("G001", v));
    EXPECT_FALSE(store.writeFile(0));
    EXPECT_EQ(cached(store)["globalPosition"]["G001"][0].asDouble(), 1.0);
    ASSERT_TRUE(store.get("G001", v));
    EXPECT_EQ(v[0], 3.0);
}

TEST_F(GlobalPositions, ReloadTakesTheFileValuesBack)
{
    ASSERT_TRUE(
        testsupport::writeFile(kPath, R"({"controllerID":"c","version":"1.0.3","globalPosition":{"G005":[9,8,7]}})"));
    GlobalPositionStore store(1);
    store.readFile(kPath);
    double v[14];
    values(v, 100);
    ASSERT_TRUE(store.set("G005", v));
    // The file lists three numbers for G005. Reloading sets the rest to zero instead of keeping
    // them, so element 3 goes from 103 to 0.
    store.reload("G005");
    ASSERT_TRUE(store.get("G005", v));
    EXPECT_EQ(v[0], 9.0);
    EXPECT_EQ(v[2], 7.0);
    EXPECT_EQ(v[3], 0.0);
}

// Ten changes within a second: one write at once, at most one more about two seconds later;
// ending the writer during its pause takes at most one pause step.
TEST_F(GlobalPositions, TheWriterBatchesChanges)
{
    GlobalPositionStore store(1);
    store.readFile(kPath);
    store.startWriter();
    ASSERT_TRUE(store.writerRunning());
    double v[14];
    // The loop lasts about a second. The first change is written at once and the other nine fall
    // into the pause that follows, hence exactly one write after it.
    for (int i = 0; i < 10; ++i) {
        values(v, i);
        ASSERT_TRUE(store.set("G010", v));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(store.writes(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // About two and a half seconds in, the second write may or may not have happened, so only the
    // upper bound is checked. The polling below then allows it two more seconds.
    EXPECT_LE(store.writes(), 2u);
    for (int i = 0; i < 100 && store.writes() < 2u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(store.writes(), 2u);
    // 9 is the value of the last round, so the single batched write carried the newest change.
    EXPECT_EQ(cached(store)["globalPosition"]["G010"][0].asDouble(), 9.0);

    // A note alone wakes it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    ASSERT_TRUE(store.setNote("G011", "n"));
    for (int i = 0; i < 100 && store.writes() < 3u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(store.writes(), 3u);
    const auto before = std::chrono::steady_clock::now();
    store.endWriter();
    EXPECT_FALSE(store.writerRunning());
    // The writer has just written and is in its two-second pause; a bound of 400 ms shows that
    // ending it does not wait the pause out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
}

}  // namespace
