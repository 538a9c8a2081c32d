/*
 * Runs the jsonutil file functions against real temporary folders and checks return values, bytes
 * on disk, names left behind and messages sent. A read or write answers with the member count of
 * the top-level value, or -1; readOrCreateJsonFile also answers -1 when it had to fall back on the
 * creator, although its output then holds the defaults. The fixture installs a recorder as the
 * pendant port, so tests can tell a missing file (0x4001), an unusable one (0x4002) and a failed
 * save (0x4111) apart. Tables drive the damaged inputs and the links, and later tests race threads
 * on one path and check the text line helpers.
 */
#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <json/value.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using MessageRecorder = testsupport::PendantRecorder;

// Has three members, which is why a successful read or write of the defaults is expected to return
// 3 throughout. Adding a member here changes those expected counts.
Json::Value defaults()
{
    Json::Value v;
    v["controllerID"] = "test";
    v["version"] = "1.0.0";
    v["speed"] = 2.5;
    return v;
}

// Atomic because the race over one missing file can run the creator on several threads at once.
std::atomic<int> g_creatorCalls{0};
// Returns nothing, so a save that fails in here shows only in the folder and in the recorded
// messages.
void createCountedDefaults(const char* path)
{
    ++g_creatorCalls;
    jsonutil::writeJsonFile(path, defaults());
}

// Names in the folder that are not the ones expected (temporary files left behind).
std::vector<std::string> folderNames(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, just as an empty folder does.
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            // Hidden names, subfolders and links are listed too. The order is whatever readdir
            // gives, so callers that compare several names sort them first.
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    return names;
}

// Names in the folder under which an unusable file named name was kept.
std::vector<std::string> damagedCopiesIn(const std::string& folder, const std::string& name)
{
    std::vector<std::string> kept;
    for (const std::string& n : folderNames(folder)) {
        // The 9 is the length of ".damaged-". For "in.json" the first 7 + 9 = 16 characters must
        // match; what follows them is free, and a shorter name cannot match.
        if (n.compare(0, name.size() + 9, name + ".damaged-") == 0) kept.push_back(n);
    }
    return kept;
}

std::string linkTarget(const std::string& link)
{
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink does not terminate the buffer, so the string is built from the returned length. A
    // path that is not a link gives -1 and so an empty string.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Gives each test its own folder, recorder and creator count, so a test can compare the full list
// of names or codes without regard to the tests before it.
class JsonFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installPendantPort(&m_recorder);
        g_creatorCalls = 0;
    }
    // The port was given a pointer to a member of this fixture, so it is cleared before that
    // member is destroyed.
    void TearDown() override { installPendantPort(nullptr); }

    std::string path(const std::string& name) const { return m_dir.file(name); }
    std::vector<std::string> damagedCopies(const std::string& name) const
    {
        return damagedCopiesIn(m_dir.path(), name);
    }

    // With true the folder becomes the working directory. Relative paths such as "./a.json" and
    // "config" depend on this, and so does the difference between links that stay inside and links
    // that lead out.
    TempDir m_dir{true};
    MessageRecorder m_recorder;
    // The two records differ in code, so the recorded code alone shows whether the file was taken
    // as missing or as unusable.
    MessageRecord m_missing{0x4001, 0};
    MessageRecord m_bad{0x4002, 0};
};

TEST_F(JsonFileTest, LockEntryIsCreatedByTheFirstWriteNotByReadingAMissingFile)
{
    const std::string file = path("a.json");
    Json::Value out;
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), -1);
    EXPECT_FALSE(jsonutil::hasJsonFileLock(file.c_str()));

    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), 3);
    EXPECT_TRUE(jsonutil::hasJsonFileLock(file.c_str()));
    // Two spellings of one file are two entries.
    const std::string other = "./a.json";
    EXPECT_FALSE(jsonutil::hasJsonFileLock(other.c_str()));
    // Reaches the same file through the working directory. A read that succeeds is enough to make
    // an entry, unlike the read of a missing file above.
    EXPECT_EQ(jsonutil::readJsonFile(other.c_str(), out), 3);
    EXPECT_TRUE(jsonutil::hasJsonFileLock(other.c_str()));
    EXPECT_EQ(out, defaults());
}

TEST_F(JsonFileTest, WritesTheStyledLayoutWithTheControllerNumberFormat)
{
    const std::string file = path("styled.json");
    Json::Value v = defaults();
    v["list"].append(1);
    v["list"].append(1000.0);
    // Four members: the three defaults plus the list, which counts once however many items it
    // holds.
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), v), 4);
    EXPECT_EQ(readFile(file), writeStyledJson(v));
    EXPECT_NE(readFile(file).find("1000.0"), std::string::npos);
}

// An empty object parses, but it is answered with -1 rather than a count of 0, and a
// read-or-create then replaces it like any damaged file.
TEST_F(JsonFileTest, EmptyObjectIsReportedAsUnusableNotMissing)
{
    const std::string file = path("empty.json");
    ASSERT_TRUE(writeFile(file, "{}"));
    Json::Value out;
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), -1);

    // The -1 describes the file as it was found; the output is still filled with the newly created
    // defaults.
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, out), -1);
    EXPECT_EQ(g_creatorCalls, 1);
    EXPECT_EQ(out, defaults());
    EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4002});
    EXPECT_EQ(m_recorder.keeps(), std::vector<bool>{true});
}

TEST_F(JsonFileTest, MissingFileIsCreatedAndTheSecondCallReturnsTheMemberCount)
{
    const std::string file = path("missing.json");
    Json::Value out;
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, out), -1);
    EXPECT_EQ(out, defaults());
    EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4001});

    Json::Value again;
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, again), 3);
    EXPECT_EQ(again, defaults());
    EXPECT_EQ(g_creatorCalls, 1);
    // Still the one message from the first call, since the second call found a usable file and had
    // nothing to report.
    EXPECT_EQ(m_recorder.codes().size(), 1u);
}

TEST_F(JsonFileTest, NullRecordsAndRecordsWithCodeZeroReportNothing)
{
    MessageRecord none;
    Json::Value out;
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, path("a.json").c_str(), &none, &none, out), -1);
    // A lone brace cannot be parsed, so this call takes the unusable path with null records, while
    // the call before took the missing path with code zero.
    ASSERT_TRUE(writeFile(path("b.json"), "{"));
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, path("b.json").c_str(), nullptr, nullptr, out), -1);
    // The creator ran in both cases: leaving out the message does not leave out the repair.
    EXPECT_EQ(g_creatorCalls, 2);
    EXPECT_TRUE(m_recorder.codes().empty());
}

TEST_F(JsonFileTest, UsableFileIsReadAsItIsWithComments)
{
    const std::string file = path("c.json");
    ASSERT_TRUE(writeFile(file, "// head\n{ \"a\": 1, /* inline */ \"b\": [1, 2] }\n"));
    Json::Value out;
    // The two top-level members are counted; the array inside "b" adds nothing to the result.
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, out), 2);
    EXPECT_EQ(out["b"].size(), 2u);
    EXPECT_EQ(g_creatorCalls, 0);
    EXPECT_TRUE(m_recorder.codes().empty());
}

// Input that a crash, a truncated copy or a hand edit can leave behind.
struct BadInput {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // A function rather than a string, so the 10 MB inputs are built when a test asks for them and
    // are not held for the whole run.
    std::string (*content)();
    int readResult;  // -1 unusable, else the member count
};

// A depth of 2 gives "[[]]". Enclosing objects add their own levels: 16 arrays in one object make
// 17 levels, which are refused, and 13 arrays in two objects make 15, which are accepted.
std::string deepArray(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

const BadInput kBadInputs[] = {
    {"truncated", [] { return std::string("{\n   \"a\" : 1,\n   \"b\" : [ 1, 2"); }, -1},
    {"empty", [] { return std::string(); }, -1},
    {"binary",
     [] {
         // The length is passed because the text holds a NUL byte, at which a plain literal would
         // be cut: 9 bytes before the brace and 7 from it on make 16. The literal is split after
         // "\x7f" because the E that follows would be read as another hex digit.
         return std::string(
             "\x7f"
             "ELF\0\x01\x02\xff\xfe{\"a\":1}",
             16);
     },
     -1},
    {"nul_inside", [] { return std::string("{\"a\":\0 1}", 9); }, -1},
    {"deeply_nested", [] { return deepArray(100000); }, -1},
    {"nested_beyond_limit", [] { return "{\"a\":" + deepArray(16) + "}"; }, -1},
    {"scalar_top", [] { return std::string("42"); }, -1},
    {"string_top", [] { return std::string("\"text\""); }, -1},
    {"null_top", [] { return std::string("null"); }, -1},
    {"empty_array", [] { return std::string("[]"); }, -1},
    {"garbage_10mb", [] { return std::string(10u << 20, 'x'); }, -1},
    {"unterminated_10mb", [] { return "{\"a\":\"" + std::string(10u << 20, 'y'); }, -1},
    // Wrongly typed members are the readers' business (json_value.h): the file is usable.
    {"wrong_member_types", [] { return std::string("{\"version\":[1],\"speed\":\"fast\",\"robot\":7}"); }, 3},
    {"valid_10mb", [] { return "{\"blob\":\"" + std::string(10u << 20, 'z') + "\",\"n\":1}"; }, 2},
    {"nested_within_limit", [] { return "{\"a\":{\"b\":" + deepArray(13) + "}}"; }, 1},
    // Brackets inside strings and comments are no nesting.
    {"brackets_in_strings_and_comments",
     [] {
         // Forty brackets are far beyond the accepted depth, so the text passes only if they are
         // not counted. The escaped quote in front of the first run catches a scan that takes it
         // for the end of the string.
         const std::string many(40, '[');
         return "{\"a\":\"\\\"" + many + "\", // " + many + "\n\"b\": /* " + many + " */ 1}";
     },
     2},
};

// Adds only the parameter to the fixture, so every input starts in an empty folder with no
// messages recorded.
class JsonFileBadInput : public JsonFileTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(JsonFileBadInput, IsRefusedAndReplacedByTheDefaultsWithoutCrashing)
{
    const BadInput& input = GetParam();
    const std::string file = path("in.json");
    ASSERT_TRUE(writeFile(file, input.content()));
    Json::Value out;
    // A plain read must leave the input where it is, because the call below has to find the same
    // bytes and keep them.
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), input.readResult);

    Json::Value created;
    const int result = jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, created);
    if (input.readResult < 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(created, defaults());
        EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4002});
        // The defaults must be on disk as well as in the output, so a plain read now finds their
        // three members.
        EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), 3);
        // What was there stays beside the new file, byte for byte.
        const std::vector<std::string> kept = damagedCopies("in.json");
        // Exactly one copy: the plain read before must not have made one of its own.
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(readFile(path(kept[0])), input.content());
    } else {
        EXPECT_EQ(result, input.readResult);
        EXPECT_EQ(g_creatorCalls, 0);
    }
}

// The name function makes a failure show up as, for example, ".../truncated" instead of an index
// into the table.
INSTANTIATE_TEST_SUITE_P(Inputs, JsonFileBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Parses on a thread with a small stack, because deep nesting that is followed by recursion would
// end the whole process there rather than return false.
TEST_F(JsonFileTest, ParserStaysInsideTheSmallestTaskStack)
{
    // Sanitizers make every frame larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const size_t stack = 16384 * 8;
#else
    const size_t stack = 16384;
#endif
    // The texts are built on the test's own thread, so the small stack is spent on parsing alone.
    struct Args {
        std::string deepest = "{\"a\":{\"b\":" + deepArray(13) + "}}";  // at the limit: accepted
        std::string hostile = "{\"a\":" + deepArray(100000) + "}";
        // Both flags start as the opposite of what is expected, so a thread that ended without
        // parsing would fail both checks.
        bool deepestParsed = false;
        bool hostileParsed = true;
    } args;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void* {
                      auto* a = static_cast<Args*>(p);
                      Json::Value v;
                      a->deepestParsed = jsonutil::parseJsonText(a->deepest, v);
                      Json::Value w;
                      // This text has 100001 levels. On a stack of 16384 bytes that is less than
                      // one byte a level, so it can be refused only if the recursion stops early.
                      a->hostileParsed = jsonutil::parseJsonText(a->hostile, w);
                      return nullptr;
                  },
                  &args),
              0);
    // The thread writes into args, which lives on this stack, so it has to end before the flags
    // are read or the function returns.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(args.deepestParsed);
    EXPECT_FALSE(args.hostileParsed);
}

TEST_F(JsonFileTest, FolderInPlaceOfTheFileIsReportedAndKept)
{
    const std::string file = path("folder.json");
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    Json::Value out;
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), -1);
    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), -1);
    // The creator is tried here as well, but its save meets the same folder, so nothing can be
    // created at the path.
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, out), -1);
    // The failed save once, then the unusable file (the creator's save fails the same way).
    EXPECT_EQ(m_recorder.codes(), (std::vector<int>{0x4111, 0x4002}));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Neither a temporary nor a ".damaged-" copy appears: unlike a damaged file or a link, a
    // folder keeps its own name.
    EXPECT_EQ(folderNames(m_dir.path()), std::vector<std::string>{"folder.json"});
}

TEST_F(JsonFileTest, WriteIntoAMissingFolderFails)
{
    // A save does not create the folders on its path.
    EXPECT_EQ(jsonutil::writeJsonFile(path("nowhere/a.json").c_str(), defaults()), -1);
    EXPECT_TRUE(folderNames(m_dir.path()).empty());
}

TEST_F(JsonFileTest, ReadOnlyFolderKeepsTheOldFileAndLeavesNoTemporary)
{
    const std::string folder = path("ro");
    const std::string file = folder + "/a.json";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    Json::Value old;
    old["old"] = 1;
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), old), 1);
    const std::string oldText = readFile(file);
    // Only the folder loses its write permission. No name can be added or replaced in it, while
    // the old file can still be read for the comparison below.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    int result = 0;
    if (::geteuid() != 0) {
        result = jsonutil::writeJsonFile(file.c_str(), defaults());
    } else {
        // Root writes anywhere: the write runs in a child without privileges.
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first, because after setuid the process no longer has the right to
            // change it. Exit code 77 is kept apart from 0 and 1, which carry the result of the
            // write.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(77);
            ::_exit(jsonutil::writeJsonFile(file.c_str(), defaults()) == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop privileges";
        // A child can hand back only an exit status, so 0, meaning the write failed as expected,
        // is turned back into -1.
        result = WEXITSTATUS(status) == 0 ? -1 : 1;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(readFile(file), oldText);
    EXPECT_EQ(folderNames(folder), std::vector<std::string>{"a.json"});
}

TEST_F(JsonFileTest, ReplacementKeepsPermissionsAndNeverWritesThroughALink)
{
    const std::string file = path("mode.json");
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), 3);
    // A save puts a new file in the place of the old one, so the permission bits have to be
    // carried over to it.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    Json::Value v;
    v["x"] = 1;
    ASSERT_EQ(jsonutil::writeJsonFile(file.c_str(), v), 1);
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link inside the working directory is read through; the save replaces the link
    // itself and leaves the file it pointed to as it was.
    const std::string link = path("link.json");
    ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
    Json::Value out;
    // One member, because the link leads to the file that was last saved with only "x".
    EXPECT_EQ(jsonutil::readJsonFile(link.c_str(), out), 1);
    ASSERT_EQ(jsonutil::writeJsonFile(link.c_str(), defaults()), 3);
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(link), writeStyledJson(defaults()));
    EXPECT_EQ(readFile(file), writeStyledJson(v));
    // Just mode.json and link.json: a link that could be read is replaced without keeping a
    // damaged copy.
    EXPECT_EQ(folderNames(m_dir.path()).size(), 2u);
}

// Links that a careless copy or an attacker can leave at a configuration path.
struct LinkCase {
    const char* name;
    bool dangling;  // else it points to a usable file outside the working directory
};

// Shares the fixture, whose folder is the working directory, so a target in any other folder
// counts as outside.
class JsonFileLink : public JsonFileTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(JsonFileLink, IsReadAsUnusableKeptAsItIsAndNeverWrittenThrough)
{
    // Made without the flag, so the working directory stays in the fixture's folder.
    TempDir outside;
    const std::string target = outside.file("target.json");
    // The target holds valid defaults, so the refusal can come only from where the link leads and
    // not from what it holds.
    const std::string targetText = writeStyledJson(defaults());
    if (!GetParam().dangling) {
        ASSERT_TRUE(writeFile(target, targetText));
    }
    const std::string file = path("cfg.json");
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);

    Json::Value out;
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), -1);
    Json::Value created;
    EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, created), -1);
    // There was something at the path: unusable, not missing.
    EXPECT_EQ(m_recorder.codes(), std::vector<int>{0x4002});
    EXPECT_EQ(created, defaults());
    struct stat st;
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    const std::vector<std::string> kept = damagedCopies("cfg.json");
    ASSERT_EQ(kept.size(), 1u);
    // The link itself was moved aside with its target unchanged; the kept entry is not a copy of
    // the target's content.
    EXPECT_EQ(linkTarget(path(kept[0])), target);
    // A dangling link must not have had its target created through it, and an existing target must
    // still be there.
    EXPECT_EQ(testsupport::fileExists(target), !GetParam().dangling);
    if (!GetParam().dangling) {
        EXPECT_EQ(readFile(target), targetText);
    }
}

INSTANTIATE_TEST_SUITE_P(Links, JsonFileLink, ::testing::Values(LinkCase{"dangling", true}, LinkCase{"outside", false}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(JsonFileTest, AKeptFileIsNeverOverwrittenByTheNextOne)
{
    const std::string file = path("twice.json");
    // The three rounds can fall within one second, so a kept name built from the time alone would
    // collide and lose an earlier text.
    for (const char* text : {"first {", "second {", "third {"}) {
        ASSERT_TRUE(writeFile(file, text));
        Json::Value out;
        EXPECT_EQ(jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), &m_missing, &m_bad, out), -1);
    }
    std::vector<std::string> texts;
    for (const std::string& name : damagedCopies("twice.json")) texts.push_back(readFile(path(name)));
    // The folder gives the names in no fixed order, so the contents are sorted before they are
    // compared.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first {", "second {", "third {"}));
}

TEST_F(JsonFileTest, AFailedSaveIsReportedOnceNamingTheFileUntilASaveLands)
{
    const std::string file = path("full.json");
    // Counts the failed-save messages whose text holds this path in angle brackets, and checks on
    // the way that each was sent with the keep flag.
    const auto failures = [&] {
        int n = 0;
        for (const testsupport::SentMessage& m : m_recorder.messages()) {
            if (m.record.code != 0x4111 || m.record.text.find("<" + file + ">") == std::string::npos) continue;
            EXPECT_TRUE(m.keep);
            ++n;
        }
        return n;
    };
    // A folder in the file's place makes every save fail as a full disk would.
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), -1);
    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), -1);
    // Two failed saves but one message: the second failure of the same file is silent.
    EXPECT_EQ(failures(), 1);
    // Another file's failure is its own report.
    EXPECT_EQ(jsonutil::writeJsonFile(path("nowhere/b.json").c_str(), defaults()), -1);
    ASSERT_EQ(m_recorder.codes().size(), 2u);

    ASSERT_EQ(::rmdir(file.c_str()), 0);
    // A save that lands sends nothing itself, but it ends the silence, so the next failure of this
    // file is reported again.
    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), 3);
    EXPECT_EQ(m_recorder.codes().size(), 2u);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    EXPECT_EQ(jsonutil::writeJsonFile(file.c_str(), defaults()), -1);
    EXPECT_EQ(failures(), 2);
}

struct TempNameCase {
    const char* name;
    bool temp;
};

// A name counts when something non-empty is followed by a dot, digits, a dot, digits and a final
// ".tmp". So "a.1.2.tmp" matches even without ".json", while ".1.2.tmp" has nothing in front and
// "a.json.12.tmp" has only one number.
TEST(SaveTemporaries, AreKnownByTheirNaming)
{
    const TempNameCase cases[] = {
        {"controller.json.123.0.tmp", true},
        {"Robot_A.json.9.41.tmp", true},
        {"a.1.2.tmp", true},
        {"controller.json", false},
        {"controller.json.tmp", false},
        {"a.json.12.tmp", false},
        {"a.json.x1.2.tmp", false},
        {"a.json.1.2x.tmp", false},
        {".1.2.tmp", false},
        {"a.json.1..tmp", false},
        {"a.json.1.2.tmp~", false},
        {"a.json.damaged-20261216T083839Z", false},
    };
    for (const TempNameCase& c : cases) EXPECT_EQ(jsonutil::isSaveTempName(c.name), c.temp) << c.name;
}

TEST_F(JsonFileTest, StaleTemporariesAreRemovedAndEverythingElseStays)
{
    ASSERT_EQ(::mkdir(path("config").c_str(), 0755), 0);
    // The first number is the process id. A temporary with the caller's own id could belong to a
    // save still under way, so it must stay.
    const std::string own = "b.json." + std::to_string(::getpid()) + ".0.tmp";
    for (const char* name : {"a.json", "a.json.1.0.tmp", "a.json.1.7.tmp", "a.json.tmp", "notes.txt"})
        ASSERT_TRUE(writeFile(path(std::string("config/") + name), "x"));
    ASSERT_TRUE(writeFile(path("config/" + own), "x"));
    // This folder and the link below have matching names, yet both must stay: the name alone is
    // not enough for removal.
    ASSERT_EQ(::mkdir(path("config/d.json.5.5.tmp").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("a.json", path("config/l.json.6.6.tmp").c_str()), 0);

    // The two are a.json.1.0.tmp and a.json.1.7.tmp.
    EXPECT_EQ(jsonutil::removeStaleSaveTemps("config"), 2);
    std::vector<std::string> left = folderNames(path("config"));
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected = {"a.json", "a.json.tmp", "d.json.5.5.tmp", "l.json.6.6.tmp", "notes.txt", own};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    // A folder that does not exist counts as nothing to remove, not as an error.
    EXPECT_EQ(jsonutil::removeStaleSaveTemps("missing-folder"), 0);
}

TEST_F(JsonFileTest, WriteJsonTextParsesWithCommentsAndWritesStyled)
{
    const std::string file = path("text.json");
    EXPECT_EQ(jsonutil::writeJsonText(file.c_str(), "{\"b\": 2, // note\n \"a\": 1}"), 2);
    Json::Value out;
    EXPECT_EQ(jsonutil::readJsonFile(file.c_str(), out), 2);
    EXPECT_EQ(out["a"].asInt(), 1);
    // Unparsable text is not reported: what the reader left is written.
    EXPECT_GE(jsonutil::writeJsonText(path("bad.json").c_str(), "{\"a\": "), 0);
    // No object was ever begun here, so the count is 0, which still means that the save succeeded.
    EXPECT_EQ(jsonutil::writeJsonText(path("bad2.json").c_str(), "nonsense"), 0);
}

TEST_F(JsonFileTest, ConcurrentReadersNeverSeeAHalfFileAndWritersLoseNothing)
{
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    const std::string shared = path("shared.json");
    ASSERT_EQ(jsonutil::writeJsonFile(shared.c_str(), defaults()), 3);
    const std::string pad(4000, 'p');  // large enough that a torn write would show

    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::atomic<long> reads{0};
    // Accepts the starting defaults or one complete record from a writer. Writer 2 in round 7
    // stores check = 200007, so fields mixed from two records do not add up.
    auto consistent = [&](const Json::Value& v) {
        if (v == defaults()) return true;
        return v.isObject() && v.size() == 4 && v["pad"] == pad &&
               v["check"].asInt() == v["writer"].asInt() * 100000 + v["seq"].asInt();
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            while (!stop) {
                // The lock does not protect the reader that parses the raw bytes, so it sees whole
                // files only if each save replaces the file in one step.
                Json::Value v;
                // One reader goes around the lock, as another process would.
                const bool ok = r == 0 ? jsonutil::parseJsonText(readFile(shared), v)
                                       : jsonutil::readJsonFile(shared.c_str(), v) > 0;
                if (!ok || !consistent(v)) ++badReads;
                ++reads;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const std::string own = path("own" + std::to_string(w) + ".json");
            for (int i = 0; i < kRounds; ++i) {
                Json::Value v;
                v["writer"] = w;
                v["seq"] = i;
                v["check"] = w * 100000 + i;
                v["pad"] = pad;
                // A failed write goes into the same counter as a bad read, so the single check for
                // zero covers both.
                if (jsonutil::writeJsonFile(shared.c_str(), v) != 4 || jsonutil::writeJsonFile(own.c_str(), v) != 4)
                    ++badReads;
            }
        });
    }
    // The writers end first and the readers are stopped after them, so reading goes on for as long
    // as anything is written.
    for (auto& t : writers) t.join();
    stop = true;
    for (auto& t : readers) t.join();

    EXPECT_EQ(badReads, 0);
    // Without at least one read, zero bad reads would prove nothing.
    EXPECT_GT(reads, 0);
    for (int w = 0; w < kWriters; ++w) {
        Json::Value v;
        ASSERT_EQ(jsonutil::readJsonFile(path("own" + std::to_string(w) + ".json").c_str(), v), 4);
        EXPECT_EQ(v["seq"].asInt(), kRounds - 1);
    }
    Json::Value last;
    ASSERT_EQ(jsonutil::readJsonFile(shared.c_str(), last), 4);
    // Each writer saves its rounds in order, so whichever writer came last left its own final
    // round, 39.
    EXPECT_EQ(last["seq"].asInt(), kRounds - 1);
    // Four own files and the shared one make 5 names; a temporary left behind would raise the
    // count.
    EXPECT_EQ(folderNames(m_dir.path()).size(), static_cast<size_t>(kWriters + 1));
}

TEST_F(JsonFileTest, ConcurrentReadOrCreateOfOneMissingFileGivesTheDefaultsEverywhere)
{
    const std::string file = path("race.json");
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            Json::Value out;
            // The result is not checked because it depends on timing: a thread that finds the file
            // missing gets -1 and a later one gets 3. What must hold for each thread is the
            // content of its output.
            jsonutil::readOrCreateJsonFile(createCountedDefaults, file.c_str(), nullptr, nullptr, out);
            if (out != defaults()) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// Text helpers.

struct LineCase {
    const char* buffer;
    // Lines are counted from 1.
    int n;
    size_t start;
    size_t end;
};

TEST(FindTextLine, ComputesTheByteRangeOfLineN)
{
    const LineCase cases[] = {
        {"a\nbb\nccc", 1, 0, 2}, {"a\nbb\nccc", 2, 2, 5}, {"a\nbb\nccc", 3, 5, 8}, {"a\nbb\nccc", 4, 8, 8},
        {"a\nbb\n", 3, 5, 5},    {"a\nbb\n", 7, 5, 5},    {"", 1, 0, 0},           {"\n\n", 2, 1, 2},
    };
    for (const LineCase& c : cases) {
        // 99 matches no expected value, so an output that was left unset fails the check.
        size_t start = 99;
        size_t end = 99;
        jsonutil::findTextLine(c.buffer, std::strlen(c.buffer), c.n, &start, &end);
        EXPECT_EQ(start, c.start) << c.buffer << " n=" << c.n;
        EXPECT_EQ(end, c.end) << c.buffer << " n=" << c.n;
    }
}

TEST(TextFile, ReplaceAppendReadAndSize)
{
    TempDir dir(true);
    const std::string file = dir.file("t.txt");
    ASSERT_TRUE(writeFile(file, "one\r\ntwo\n"));
    EXPECT_EQ(jsonutil::replaceTextLine(file.c_str(), 3, "three"), 0);
    EXPECT_EQ(readFile(file), "one\r\ntwo\nthree\r\n");
    EXPECT_EQ(jsonutil::replaceTextLine(file.c_str(), 1, "ONE"), 0);
    EXPECT_EQ(readFile(file), "ONE\r\ntwo\nthree\r\n");
    EXPECT_EQ(jsonutil::replaceTextLine(file.c_str(), 0, "x"), -1);
    EXPECT_EQ(jsonutil::replaceTextLine(dir.file("none.txt").c_str(), 1, "x"), -1);

    // Appending adds no line ending, so "tail" becomes an unterminated last line.
    EXPECT_EQ(jsonutil::appendTextToFile(file.c_str(), "tail"), 0);
    EXPECT_EQ(readFile(file), "ONE\r\ntwo\nthree\r\ntail");
    EXPECT_EQ(jsonutil::appendTextToFile(dir.file("none.txt").c_str(), "x"), -1);
    EXPECT_FALSE(testsupport::fileExists(dir.file("none.txt")));

    char line[2048];
    // Four characters: the newline is cut off but the carriage return stays in the text.
    EXPECT_EQ(jsonutil::readTextLine(file.c_str(), 1, line), 4);
    EXPECT_STREQ(line, "ONE\r");
    EXPECT_EQ(jsonutil::readTextLine(file.c_str(), 4, line), 4);
    EXPECT_STREQ(line, "tail");
    // A line past the end and a missing file both read as 0 characters; only a line number below 1
    // gives -1.
    EXPECT_EQ(jsonutil::readTextLine(file.c_str(), 5, line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(jsonutil::readTextLine(file.c_str(), 0, line), -1);
    EXPECT_EQ(jsonutil::readTextLine(dir.file("none.txt").c_str(), 1, line), 0);

    EXPECT_EQ(jsonutil::getFileSize(file.c_str()), static_cast<long long>(readFile(file).size()));
    EXPECT_EQ(jsonutil::getFileSize(dir.file("none.txt").c_str()), -1);
}

}  // namespace
