#include "foundation/io/file_util.h"

#include <sys/stat.h>
#include <unistd.h>
#include <string>

#include <gtest/gtest.h>

#include "platform/shell.h"
#include "temp_dir.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

std::string binaryContent(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool existsNoFollow(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// config/{a.json, sub/b.json, sub/deeper/c.bin, empty/}
void makeTree(const std::string& root)
{
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/sub/deeper").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/empty").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(root + "/a.json", "{\"a\":1}"));
    ASSERT_TRUE(writeFile(root + "/sub/b.json", ""));
    ASSERT_TRUE(writeFile(root + "/sub/deeper/c.bin", binaryContent(10000)));
}

void expectTreeCopied(const std::string& copy)
{
    EXPECT_EQ(readFile(copy + "/a.json"), "{\"a\":1}");
    EXPECT_TRUE(fileExists(copy + "/sub/b.json"));
    EXPECT_EQ(readFile(copy + "/sub/deeper/c.bin"), binaryContent(10000));
    EXPECT_TRUE(isDirectory(copy + "/empty"));
}

}  // namespace

TEST(CopyFile, CopiesEveryByteAndTruncatesTheDestination)
{
    TempDir dir(true);
    for (size_t size : {size_t(0), size_t(1), size_t(4096), size_t(4097), size_t(100000)}) {
        const std::string content = binaryContent(size);
        ASSERT_TRUE(writeFile("src", content));
        ASSERT_TRUE(writeFile("dst", std::string(200000, 'x')));
        fileutil::copyFile("src", "dst");
        EXPECT_EQ(readFile("dst"), content) << size << " bytes";
    }
}

TEST(CopyFile, MissingSourceLeavesTheDestinationAlone)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("dst", "keep"));
    fileutil::copyFile("missing", "dst");
    EXPECT_EQ(readFile("dst"), "keep");
    fileutil::copyFile("missing", "new");
    EXPECT_FALSE(fileExists("new"));
}

TEST(CopyFile, OntoItselfKeepsTheContent)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("f", "content"));
    fileutil::copyFile("f", "f");
    fileutil::copyFile("f", "./f");
    EXPECT_EQ(readFile("f"), "content");
}

TEST(CopyFile, UnwritableDestinationCopiesNothing)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("src", "x"));
    fileutil::copyFile("src", "no/such/folder/dst");
    fileutil::copyFile("src", ".");  // a directory
    EXPECT_FALSE(fileExists("no"));
    EXPECT_EQ(readFile("src"), "x");
}

TEST(CopyFile, TheCopyTakesTheSourcesModeAndTellsAFailure)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("secret", "password"));
    ASSERT_EQ(::chmod("secret", 0600), 0);
    ASSERT_TRUE(writeFile("wide", "old"));
    ASSERT_EQ(::chmod("wide", 0644), 0);
    for (const char* destination : {"fresh", "wide"}) {
        SCOPED_TRACE(destination);
        EXPECT_TRUE(fileutil::copyFile("secret", destination));
        struct stat st {};
        ASSERT_EQ(::stat(destination, &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(readFile(destination), "password");
    }
    EXPECT_FALSE(fileutil::copyFile("missing", "other"));
    EXPECT_FALSE(fileutil::copyFile("secret", "no/such/folder/dst"));
}

TEST(DirectoryCopy, LeavesOutTheFilesTheFilterNames)
{
    TempDir dir(true);
    ASSERT_EQ(::mkdir("config", 0755), 0);
    ASSERT_EQ(::mkdir("config/sub", 0755), 0);
    ASSERT_TRUE(writeFile("config/a.json", "a"));
    ASSERT_TRUE(writeFile("config/a.jsonTemp", "half"));
    ASSERT_TRUE(writeFile("config/sub/b.jsonTemp", "half"));
    auto skip = [](const std::string& name) { return name.size() > 4 && name.substr(name.size() - 4) == "Temp"; };
    EXPECT_TRUE(fileutil::directoryCopy("config", "backUp", skip));
    EXPECT_EQ(readFile("backUp/config/a.json"), "a");
    EXPECT_FALSE(fileExists("backUp/config/a.jsonTemp"));
    EXPECT_FALSE(fileExists("backUp/config/sub/b.jsonTemp"));
    EXPECT_TRUE(fileExists("backUp/config/sub"));
}

TEST(DirectoryCopy, CopiesTheTreeUnderItsOwnName)
{
    TempDir dir(true);
    makeTree("config");
    ASSERT_EQ(::mkdir("backUp", 0755), 0);
    EXPECT_TRUE(fileutil::directoryCopy("config", "backUp/x"));  // backUp/x is created, one level
    expectTreeCopied("backUp/x/config");
    // Copying again over an existing copy refreshes it.
    ASSERT_TRUE(writeFile("config/a.json", "new"));
    EXPECT_TRUE(fileutil::directoryCopy("config", "backUp/x"));
    EXPECT_EQ(readFile("backUp/x/config/a.json"), "new");
}

TEST(DirectoryCopy, NameIsTheLastNonEmptyPieceOfTheSource)
{
    TempDir dir(true);
    ASSERT_EQ(::mkdir("job", 0755), 0);
    makeTree("job/R1");
    EXPECT_TRUE(fileutil::directoryCopy("job/R1/", "out"));
    expectTreeCopied("out/R1");
    EXPECT_TRUE(fileutil::directoryCopy(dir.path() + "/job//R1", dir.path() + "/abs"));
    expectTreeCopied("abs/R1");
}

TEST(DirectoryCopy, FailsOnMissingSourceOrUnmakeableDestination)
{
    TempDir dir(true);
    makeTree("config");
    EXPECT_FALSE(fileutil::directoryCopy("missing", "out"));
    EXPECT_FALSE(fileExists("out"));
    EXPECT_FALSE(fileutil::directoryCopy("config", "no/parent"));
    EXPECT_FALSE(fileExists("no"));
    EXPECT_FALSE(fileutil::directoryCopy("", "out"));
}

TEST(DirectoryCopy, SourceThatIsNoDirectoryFails)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("file", "x"));
    EXPECT_FALSE(fileutil::directoryCopy("file", "out"));
    EXPECT_FALSE(fileExists("out/file"));
    EXPECT_FALSE(fileutil::directoryCopy("/", "out"));
}

TEST(DirectoryCopy, CopyIntoItsOwnTreeIsRefused)
{
    TempDir dir(true);
    makeTree("config");
    EXPECT_FALSE(fileutil::directoryCopy("config", "config"));
    EXPECT_FALSE(fileutil::directoryCopy("config", "config/sub"));
    EXPECT_FALSE(fileutil::directoryCopy(".", "out"));
    EXPECT_FALSE(fileExists("config/config"));
    EXPECT_FALSE(fileExists("config/sub/config"));
}

TEST(DirectoryCopy, LinksAndSpecialFilesAreSkipped)
{
    TempDir dir(true);
    makeTree("config");
    ASSERT_TRUE(writeFile("outside", "secret"));
    ASSERT_EQ(::symlink("../outside", "config/link"), 0);
    ASSERT_EQ(::symlink("..", "config/up"), 0);  // would loop if followed
    ASSERT_EQ(::mkfifo("config/fifo", 0600), 0);
    EXPECT_TRUE(fileutil::directoryCopy("config", "out"));
    expectTreeCopied("out/config");
    EXPECT_FALSE(existsNoFollow("out/config/link"));
    EXPECT_FALSE(existsNoFollow("out/config/up"));
    EXPECT_FALSE(existsNoFollow("out/config/fifo"));
}

TEST(RemoveDirectoy, RemovesFilesAndWholeTrees)
{
    TempDir dir(true);
    ASSERT_TRUE(writeFile("plain", "x"));
    fileutil::removeDirectoy("plain");
    EXPECT_FALSE(fileExists("plain"));

    makeTree("config");
    fileutil::removeDirectoy("config");
    EXPECT_FALSE(existsNoFollow("config"));

    fileutil::removeDirectoy("missing");  // nothing to do
    fileutil::removeDirectoy("plain/below");
    fileutil::removeDirectoy("");
}

TEST(RemoveDirectoy, DeepPathsBeyondOneHundredTwentySevenCharacters)
{
    TempDir dir(true);
    std::string path = "deep";
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    for (int i = 0; i < 12; ++i) {
        path += "/" + std::string(20, static_cast<char>('a' + i));
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    ASSERT_GT(path.size(), 127u);
    ASSERT_TRUE(writeFile(path + "/leaf", "x"));
    fileutil::removeDirectoy("deep");
    EXPECT_FALSE(existsNoFollow("deep"));
}

TEST(RemoveDirectoy, LinksAreRemovedNotFollowed)
{
    TempDir dir(true);
    makeTree("keep");
    ASSERT_EQ(::mkdir("job", 0755), 0);
    ASSERT_EQ(::symlink("../keep", "job/toKeep"), 0);
    ASSERT_EQ(::symlink("../keep/a.json", "job/toFile"), 0);
    ASSERT_EQ(::symlink("nowhere", "job/dangling"), 0);
    fileutil::removeDirectoy("job");
    EXPECT_FALSE(existsNoFollow("job"));
    expectTreeCopied("keep");
}

TEST(RemoveDirectoy, SpecialFilesStayAndTheirFolderToo)
{
    TempDir dir(true);
    ASSERT_EQ(::mkdir("job", 0755), 0);
    ASSERT_EQ(::mkfifo("job/fifo", 0600), 0);
    ASSERT_TRUE(writeFile("job/file", "x"));
    fileutil::removeDirectoy("job");
    EXPECT_TRUE(existsNoFollow("job/fifo"));
    EXPECT_FALSE(existsNoFollow("job/file"));
}

TEST(MySystem, RunsThroughTheInstalledShell)
{
    sys::RecordingShell shell;
    shell.script({0, 1});
    sys::setShell(&shell);
    EXPECT_EQ(fileutil::mySystem("echo 0000:04:00.0 > /sys/bus/pci/drivers/igb/unbind"), 0);
    EXPECT_EQ(fileutil::mySystem("sync"), 1);
    EXPECT_EQ(fileutil::mySystem("reboot"), 1);  // unscripted: success
    sys::setShell(nullptr);
    const std::vector<std::string> expected = {"echo 0000:04:00.0 > /sys/bus/pci/drivers/igb/unbind", "sync", "reboot"};
    EXPECT_EQ(shell.commands, expected);
}
