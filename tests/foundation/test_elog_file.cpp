// Log file output: appending, rotation through 500 files, recovery from files or the
// directory removed from outside, and the pendant's log-file list.
#include "test_elog_env.h"

#include <json/json.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>

#include <string>

using elogtest::ElogTest;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Checks what a sequence of writes leaves on disk: number 0 is the current log file, and a
// rotation moves every older file up by one number. The tests prepare files by hand, call
// elog_file_setup again to reopen them with a chosen size limit and file count, and compare
// contents after the next write. All paths are relative, so they depend on the directory the base
// fixture works in. The last group leaves writing aside and checks how getLogFileList reports the
// files it finds.
std::string numbered(int n) { return "log/logInfo." + std::to_string(n); }

// A missing file gives -1, which keeps it apart from an empty one.
off_t sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

class ElogFileTest : public ElogTest {
protected:
    // The directory must exist before the logger opens its file there, and both steps need the
    // base set-up's own lock key first.
    void SetUp() override
    {
        ElogTest::SetUp();
        ::mkdir("log", 0755);
        elog_file_prepare();
    }
    // As a class member it is found before the POSIX write, so an unqualified call in a test body
    // goes to the logger.
    static void write(const std::string& bytes) { elog_file_write(bytes.data(), bytes.size()); }
};

TEST_F(ElogFileTest, AppendsToTheCurrentFile)
{
    write("one\r\n");
    write("two\r\n");
    EXPECT_EQ(readFile("log/logInfo.0"), "one\r\ntwo\r\n");
}

TEST_F(ElogFileTest, RotationShiftsEveryFileUpToNumber499)
{
    // Reopen on a current file just over the limit, with every older number present.
    ASSERT_TRUE(writeFile(numbered(0), std::string(1048577, 'c')));
    for (int n = 1; n <= 499; ++n) ASSERT_TRUE(writeFile(numbered(n), "was " + std::to_string(n)));
    elog_file_setup("log/logInfo", "log/logInfo.0", 0x100000, 500);

    write("fresh\r\n");

    EXPECT_EQ(readFile(numbered(0)), "fresh\r\n");
    EXPECT_EQ(sizeOf(numbered(1)), 1048577);
    // File n now holds the old text of n - 1: number 499 reads "was 498", and the text "was 499"
    // is gone.
    for (int n = 2; n <= 499; ++n) EXPECT_EQ(readFile(numbered(n)), "was " + std::to_string(n - 1)) << n;
    EXPECT_FALSE(fileExists(numbered(500)));
}

TEST_F(ElogFileTest, RotatesOnlyAboveTheMaximum)
{
    // 1048576 is exactly 0x100000. The size is compared before the write and must exceed the
    // limit, so "x" is appended and makes 1048577, and "y" then starts a new file.
    ASSERT_TRUE(writeFile(numbered(0), std::string(1048576, 'c')));
    elog_file_setup("log/logInfo", "log/logInfo.0", 0x100000, 500);
    // At exactly 1 MiB the write still lands in the current file; the one after it rotates.
    write("x");
    EXPECT_FALSE(fileExists(numbered(1)));
    EXPECT_EQ(sizeOf(numbered(0)), 1048577);
    write("y");
    EXPECT_EQ(sizeOf(numbered(1)), 1048577);
    EXPECT_EQ(readFile(numbered(0)), "y");
}

// A gap moves along with the files: 0 becomes 1 and 3 becomes 4, while 2 stays absent.
TEST_F(ElogFileTest, RotationSkipsMissingNumbers)
{
    ASSERT_TRUE(writeFile(numbered(0), std::string(1048577, 'c')));
    ASSERT_TRUE(writeFile(numbered(3), "three"));
    elog_file_setup("log/logInfo", "log/logInfo.0", 0x100000, 500);
    write("z");
    EXPECT_EQ(sizeOf(numbered(1)), 1048577);
    EXPECT_FALSE(fileExists(numbered(2)));
    EXPECT_FALSE(fileExists(numbered(3)));
    EXPECT_EQ(readFile(numbered(4)), "three");
}

TEST_F(ElogFileTest, GrowingPastTheLimitKeepsAtMost500Files)
{
    // A small maximum size with the real file count: many rotations in a row.
    elog_file_setup("log/logInfo", "log/logInfo.0", 10, 500);
    for (int i = 0; i < 520; ++i) write("line " + std::to_string(i) + " padded\r\n");
    EXPECT_TRUE(fileExists(numbered(499)));
    EXPECT_FALSE(fileExists(numbered(500)));
    // Each file got one write; the newest is current, the oldest kept is 499 writes back.
    EXPECT_EQ(readFile(numbered(0)), "line 519 padded\r\n");
    EXPECT_EQ(readFile(numbered(1)), "line 518 padded\r\n");
    EXPECT_EQ(readFile(numbered(499)), "line 20 padded\r\n");
}

// On POSIX an open stream would go on writing into the unlinked file without an error, so the
// removal has to be noticed by other means. The earlier bytes go with the removed file.
TEST_F(ElogFileTest, RecreatesAFileOrDirectoryRemovedFromOutside)
{
    write("a");
    ASSERT_EQ(::unlink("log/logInfo.0"), 0);
    write("b");
    EXPECT_EQ(readFile("log/logInfo.0"), "b");
    ASSERT_EQ(::unlink("log/logInfo.0"), 0);
    ASSERT_EQ(::rmdir("log"), 0);
    write("c");
    EXPECT_EQ(readFile("log/logInfo.0"), "c");
}

TEST_F(ElogFileTest, UnwritableDirectoryLosesTheBytesUntilItIsFixed)
{
    write("a");
    ASSERT_EQ(::unlink("log/logInfo.0"), 0);
    ASSERT_EQ(::rmdir("log"), 0);
    // A plain file named log makes opening fail even for root, which removed permissions would
    // not. The bytes are not kept for later: after the repair the file holds just "kept".
    ASSERT_TRUE(writeFile("log", "a plain file where the directory belongs"));
    write("lost");
    ASSERT_EQ(::unlink("log"), 0);
    write("kept");
    EXPECT_EQ(readFile("log/logInfo.0"), "kept");
}

TEST_F(ElogFileTest, SetupOpensItsOwnFiles)
{
    ::mkdir("other", 0755);
    elog_file_setup("other/x", "other/x.0", 100, 3);
    write("1");
    EXPECT_EQ(readFile("other/x.0"), "1");
    EXPECT_EQ(readFile("log/logInfo.0"), "");
}

TEST_F(ElogFileTest, WritesFromAnotherProcessInterleaveWholly)
{
    // Two processes share the file through the file lock: every piece stays whole.
    // Pieces larger than the stream buffer reach the file in several writes each.
    const size_t piece = 10000;
    const std::string a(piece, 'a');
    const std::string b(piece, 'b');
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, so it neither runs the assertions below nor flushes buffers
    // inherited from the parent.
    if (child == 0) {
        for (int i = 0; i < 30; ++i) write(b);
        ::_exit(0);
    }
    for (int i = 0; i < 30; ++i) write(a);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = readFile("log/logInfo.0");
    // The exact total must hold before cutting at multiples of 10000. Every piece is one repeated
    // letter, so a mixed block equals neither a nor b; the order of the blocks is left open.
    ASSERT_EQ(text.size(), 60u * piece);
    for (size_t at = 0; at < text.size(); at += piece) {
        const std::string got = text.substr(at, piece);
        EXPECT_TRUE(got == a || got == b) << "torn piece at " << at;
    }
}

// One case: the file numbers to create, the count to ask for and the names expected in order. The
// text in what also becomes the test's name.
struct ListCase {
    const char* what;
    std::vector<int> present;
    int count;
    std::vector<std::string> listed;
};

// Built on ElogTest and not on ElogFileTest, so elog_file_prepare is not called and the directory
// holds just the files of the case.
class LogFileListTest : public ElogTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(LogFileListTest, ListsConsecutiveFilesFromZero)
{
    const ListCase& c = GetParam();
    ::mkdir("log", 0755);
    for (int n : c.present) ASSERT_TRUE(writeFile(numbered(n), "x"));
    Json::Value reply;
    getLogFileList(c.count, reply);
    // The number reported is that of the listed files, not of those present: with files 0 and 2 it
    // is 1, as the list ends at the first gap.
    EXPECT_EQ(reply["logfilenum"].asInt(), static_cast<int>(c.listed.size()));
    EXPECT_EQ(reply["absolutepath"].asString(), "log/");
    ASSERT_EQ(reply["logfilelist"].size(), c.listed.size());
    for (Json::ArrayIndex i = 0; i < c.listed.size(); ++i) EXPECT_EQ(reply["logfilelist"][i].asString(), c.listed[i]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileListTest,
    ::testing::Values(ListCase{"three files", {0, 1, 2}, 10, {"logInfo.0", "logInfo.1", "logInfo.2"}},
                      ListCase{"gap stops the list", {0, 2}, 10, {"logInfo.0"}},
                      ListCase{"count limits", {0, 1, 2}, 2, {"logInfo.0", "logInfo.1"}},
                      ListCase{"no files", {}, 10, {}}, ListCase{"count zero", {0}, 0, {}}),
    [](const ::testing::TestParamInfo<ListCase>& info) {
        std::string name = info.param.what;
        // GoogleTest allows only letters, digits and underscores here, so "count zero" becomes
        // "count_zero". Names must still differ after this change.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });
