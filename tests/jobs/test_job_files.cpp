// One robot's job folder: listing and cleaning it, digests, copies, renames, removal,
// clearing, the reset program, and names from outside that must stay inside the folder.
#include <sys/stat.h>

#include <cstdio>

#include "job_test_support.h"
#include "joblang/job_file.h"
#include "jobs/job_files.h"

using namespace jobtest;
using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The reference digest comes from the md5sum command, so the digest under test is compared with an
// independent one. The path is set in single quotes for the shell and must hold none itself. The
// result is empty when the command gives no output.
std::string md5sumOf(const std::string& path)
{
    std::string out;
    FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
    if (!pipe) return out;
    char buf[128] = {};
    // md5sum prints 32 hex digits before the file name, so the first 32 characters are the digest.
    // For a file it cannot read it prints nothing to the pipe, fgets returns null and the result
    // stays empty.
    if (fgets(buf, sizeof buf, pipe)) out.assign(buf, 32);
    pclose(pipe);
    return out;
}

}  // namespace

class JobFolder : public JobFixture {};

TEST_F(JobFolder, FoldersAreNumberedPerRobot)
{
    for (int n : {1, 2, 3, 4}) {
        RobotJob other(n);
        EXPECT_EQ(other.getJobFolder(), "job/R" + std::to_string(n) + "/");
        other.createJobFolder();
        struct stat info {};
        EXPECT_EQ(stat(("job/R" + std::to_string(n)).c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
    }
    // The loop's RobotJob objects, one of them also for robot 1, are destroyed by now, so the
    // fixture's job is set as run host of robot 1.
    interp::setRunHost(1, job.get());
}

// Each entry stands for one rule. A foreign suffix, a missing suffix or an empty file gets the
// file deleted by the listing itself, while 9x.JBR, the hidden file and the directory are left out
// of the list but stay on disk.
TEST_F(JobFolder, ListingKeepsJobFilesAndRemovesForeignAndEmptyOnes)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "x"));
    ASSERT_TRUE(writeFile("job/R1/b.txt", "x"));
    ASSERT_TRUE(writeFile("job/R1/c.JBP", ""));
    ASSERT_TRUE(writeFile("job/R1/9x.JBR", "x"));
    ASSERT_TRUE(writeFile("job/R1/abc", "x"));
    ASSERT_TRUE(writeFile("job/R1/.hidden", "x"));
    ASSERT_TRUE(writeFile("job/R1/g.JBPG", "x"));
    ASSERT_EQ(mkdir("job/R1/sub", 0777), 0);
    std::string folder;
    // The vector starts with one entry to tell the count returned from the size of the list: 2
    // names are added, 3 are in the vector.
    std::vector<std::string> names{"kept"};
    EXPECT_EQ(job->getJobFileList(folder, names), 2);
    EXPECT_EQ(folder, "job/R1/");
    // A directory is read in no fixed order, so the added names are sorted before the comparison.
    // The sort starts after the first entry, as "kept" would otherwise move behind the others.
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "a.JBR", "g.JBPG"}));  // appended to
    EXPECT_FALSE(fileExists("job/R1/b.txt"));
    EXPECT_FALSE(fileExists("job/R1/c.JBP"));
    EXPECT_FALSE(fileExists("job/R1/abc"));
    EXPECT_TRUE(fileExists("job/R1/9x.JBR"));
    EXPECT_TRUE(fileExists("job/R1/.hidden"));
    EXPECT_TRUE(fileExists("job/R1/sub"));
}

TEST_F(JobFolder, UnopenableFolderReportsAndListsNothing)
{
    // Nothing in this test creates the folder of robot 4, so opening it fails. The folder name is
    // filled in all the same, and the failure shows as the last code the pendant got.
    RobotJob other(4);
    std::string folder;
    std::vector<std::string> names;
    EXPECT_EQ(other.getJobFileList(folder, names), 0);
    EXPECT_EQ(folder, "job/R4/");
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(pendant.codes().back(), 0x3001);
    interp::setRunHost(1, job.get());
}

TEST_F(JobFolder, DigestMatchesMd5sumAndRefusesPathsOutsideTheFolder)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "NOP\nEND\n"));
    const std::string expected = md5sumOf(m_dir.file("job/R1/a.JBR"));
    // A guard for the comparison below: if md5sum did not run, the expected text would be empty,
    // which is also what getJobFileMd5 returns on a refusal.
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(job->getJobFileMd5("a.JBR"), expected);
    EXPECT_EQ(job->getJobFileMd5("missing.JBR"), "");
    // The file really exists two levels above job/R1/, so the empty digest below comes from
    // refusing the path and not from a missing file.
    ASSERT_TRUE(writeFile("outside.JBR", "x"));
    EXPECT_EQ(job->getJobFileMd5("../../outside.JBR"), "");
    EXPECT_EQ(job->getJobFileMd5("a.txt"), "");
}

TEST_F(JobFolder, CopyOnlyOntoAFreeName)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "aaa"));
    ASSERT_TRUE(writeFile("job/R1/b.JBR", "bbb"));
    struct Case {
        const char* from;
        const char* to;
        const char* suffix;
        bool ok;
    };
    const Case cases[] = {
        {"a", "c", ".JBR", true},        {"a", "b", ".JBR", false},  // target exists
        {"x", "d", ".JBR", false},  // source missing
        {"a", "../../e", ".JBR", false}, {"a", "f", "/../../g", false},
    };
    // The cases share one folder and run in order. Only the first may create a file, which the
    // checks after the loop rely on.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + "->" + c.to);
        EXPECT_EQ(job->copyJobFile(c.from, c.to, c.suffix), c.ok);
    }
    EXPECT_EQ(readFile("job/R1/c.JBR"), "aaa");
    EXPECT_EQ(readFile("job/R1/a.JBR"), "aaa");
    // The refused copy onto b must not have touched it, so it still holds its own text and not
    // "aaa".
    EXPECT_EQ(readFile("job/R1/b.JBR"), "bbb");
    // Seen from job/R1/, the name ../../e would be e.JBR in the working directory.
    EXPECT_FALSE(fileExists("e.JBR"));
    EXPECT_FALSE(fileExists("job/R1/f/../../g"));
}

TEST_F(JobFolder, RenameAndRemove)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "aaa"));
    ASSERT_TRUE(writeFile("job/R1/b.JBR", "bbb"));
    ASSERT_TRUE(writeFile("keep.JBR", "k"));
    // The three refused renames must leave a.JBR where it is, because the successful rename below
    // still needs it.
    EXPECT_FALSE(renameJobFile(1, "job/R1/", "a", "b", ".JBR"));  // target exists
    EXPECT_FALSE(renameJobFile(1, "job/R1/", "x", "y", ".JBR"));
    EXPECT_FALSE(renameJobFile(1, "job/R1/", "a", "../../a", ".JBR"));
    EXPECT_TRUE(renameJobFile(1, "job/R1/", "a", "n", ".JBR"));
    EXPECT_EQ(readFile("job/R1/n.JBR"), "aaa");
    EXPECT_FALSE(fileExists("job/R1/a.JBR"));

    // The file keep.JBR exists where this name leads, so a removal that followed the path would
    // succeed and the next check would fail.
    EXPECT_FALSE(removeJobFile(1, "job/R1/", "../../keep", ".JBR"));
    EXPECT_TRUE(fileExists("keep.JBR"));
    EXPECT_TRUE(removeJobFile(1, "job/R1/", "n", ".JBR"));
    // The first removal took the file away, so the second finds nothing and reports false.
    EXPECT_FALSE(removeJobFile(1, "job/R1/", "n", ".JBR"));
}

TEST_F(JobFolder, ClearingKeepsOnlyTheResetProgram)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "aaa"));
    ASSERT_TRUE(writeFile("job/R1/b.JBPG", "bbb"));
    ASSERT_TRUE(writeFile("job/R1/RobotResetProgram.ResetPro", "reset text"));
    clearJobFolder("job/R1/");
    std::string folder;
    std::vector<std::string> names;
    // The listing counts the reset program as a job file, so 1 means that both other programs are
    // gone and this one is left.
    EXPECT_EQ(job->getJobFileList(folder, names), 1);
    EXPECT_EQ(names, std::vector<std::string>{"RobotResetProgram.ResetPro"});
    EXPECT_EQ(readFile("job/R1/RobotResetProgram.ResetPro"), "reset text");
    // Clearing must not leave the reset program one level up, in the parent folder.
    EXPECT_FALSE(fileExists("job/RobotResetProgram.ResetPro"));
}

TEST_F(JobFolder, ResetProgramIsWrittenWhenMissingOrUnusable)
{
    job->createResetFile();
    const std::string path = "job/R1/RobotResetProgram.ResetPro";
    ASSERT_TRUE(fileExists(path));
    // Being there is not enough: the file written must also pass the check for this robot's type.
    EXPECT_TRUE(checkJobFile("job/R1/", "RobotResetProgram", ".ResetPro", robot->robotType()));
    const std::string written = readFile(path);
    EXPECT_NE(written.find("NOP"), std::string::npos);
    EXPECT_NE(written.find("END"), std::string::npos);

    // A usable program stays as it is.
    ASSERT_TRUE(writeFile(path, jobText({"TIMER T = 1"})));
    // The result 1 stands for a usable file that was left alone; a file that had to be written
    // anew gives 2, as the link test further down shows.
    EXPECT_EQ(ensureJobFile("job/R1/", "RobotResetProgram", ".ResetPro", robot->robotType()), 1);
    EXPECT_EQ(readFile(path), jobText({"TIMER T = 1"}));

    // Only one mark, or text that does not parse: written anew.
    for (const std::string& bad : {std::string("NOP\n"), std::string("garbage"), std::string()}) {
        ASSERT_TRUE(writeFile(path, bad));
        job->createResetFile();
        EXPECT_TRUE(checkJobFile("job/R1/", "RobotResetProgram", ".ResetPro", robot->robotType()));
    }
}

// Links and other non-files that a careless copy or an attacker can put into a job folder.
class JobFolderLinks : public JobFolder {
protected:
    // The link targets lie in a second temporary directory, so following a link always leaves the
    // job folder. The entries cover a valid job, a text that is no job, a directory, a target that
    // does not exist and a named pipe.
    void SetUp() override
    {
        // The base fixture has to run first, since the links below are made inside job/R1.
        JobFolder::SetUp();
        m_secretText = "root:secret:19000:0:99999:7:::\n";
        ASSERT_TRUE(writeFile(secret(), m_secretText));
        // This is a valid job on purpose: when link.JBR is refused, the reason can only be the
        // link and not the content.
        ASSERT_TRUE(writeFile(m_outside.file("job.JBR"), jobText({"TIMER T = 1"})));
        ASSERT_EQ(mkdir(m_outside.file("folder.JBR").c_str(), 0777), 0);
        ASSERT_EQ(symlink(m_outside.file("job.JBR").c_str(), "job/R1/link.JBR"), 0);
        ASSERT_EQ(symlink(secret().c_str(), "job/R1/shadow.JBR"), 0);
        ASSERT_EQ(symlink(m_outside.file("folder.JBR").c_str(), "job/R1/folder.JBR"), 0);
        // The target new.JBR is never made. Writing through this link would create it, which
        // expectOutsideUntouched would notice.
        ASSERT_EQ(symlink(m_outside.file("new.JBR").c_str(), "job/R1/dangling.JBR"), 0);
        // A plain blocking open of a named pipe for reading waits until a writer comes, so code
        // that opened this entry that way would hang the test.
        ASSERT_EQ(mkfifo("job/R1/fifo.JBR", 0666), 0);
    }
    std::string secret() const { return m_outside.file("shadow"); }
    // lstat looks at the entry itself, where stat would follow the link. It therefore also
    // recognises a link whose target is missing.
    bool isLink(const std::string& path) const
    {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    }
    // Nothing outside the folder was changed or created.
    void expectOutsideUntouched() const
    {
        EXPECT_EQ(readFile(secret()), m_secretText);
        EXPECT_EQ(readFile(m_outside.file("job.JBR")), jobText({"TIMER T = 1"}));
        EXPECT_FALSE(fileExists(m_outside.file("new.JBR")));
    }

    testsupport::TempDir m_outside;
    std::string m_secretText;
};

TEST_F(JobFolderLinks, AreNeverOpenedReadOrDigested)
{
    for (const char* name : {"link", "shadow", "folder", "dangling", "fifo"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(checkJobFile("job/R1/", name, ".JBR", robot->robotType()));
        int status = -1;
        EXPECT_EQ(joblang::readJobFile((std::string("job/R1/") + name + ".JBR").c_str(), "R_GENERAL_6S", &status,
                                       "NoCooperative"),
                  nullptr);
        // The reader must give up at the opening step. Behind link.JBR is a text that parses, so a
        // reader that followed it would return a job.
        EXPECT_EQ(status, JOB_READ_OPEN_FAILED);
        EXPECT_EQ(job->getJobFileMd5(std::string(name) + ".JBR"), "");
    }
    std::string folder;
    std::vector<std::string> names;
    // All five entries carry a job suffix, yet none is counted.
    EXPECT_EQ(job->getJobFileList(folder, names), 0);
    expectOutsideUntouched();
}

TEST_F(JobFolderLinks, AreNeitherCopiedNorWrittenThrough)
{
    ASSERT_TRUE(writeFile("job/R1/a.JBR", "aaa"));
    EXPECT_FALSE(job->copyJobFile("shadow", "stolen", ".JBR"));
    EXPECT_FALSE(fileExists("job/R1/stolen.JBR"));
    // The name dangling.JBR is taken by the link even though its target does not exist, so the
    // copy must not treat it as free.
    EXPECT_FALSE(job->copyJobFile("a", "dangling", ".JBR"));
    // A reset program that is a link is written anew in the link's place.
    ASSERT_EQ(symlink(secret().c_str(), "job/R1/RobotResetProgram.ResetPro"), 0);
    EXPECT_EQ(ensureJobFile("job/R1/", "RobotResetProgram", ".ResetPro", robot->robotType()), 2);
    // The path now holds a file of its own. Together with the unchanged secret text this shows
    // that the link was replaced and not written through.
    EXPECT_FALSE(isLink("job/R1/RobotResetProgram.ResetPro"));
    EXPECT_TRUE(checkJobFile("job/R1/", "RobotResetProgram", ".ResetPro", robot->robotType()));
    expectOutsideUntouched();
}

TEST_F(JobFolderLinks, RenameRemoveAndClearActOnTheLinkItself)
{
    EXPECT_TRUE(renameJobFile(1, "job/R1/", "shadow", "moved", ".JBR"));
    EXPECT_TRUE(isLink("job/R1/moved.JBR"));
    EXPECT_TRUE(removeJobFile(1, "job/R1/", "moved", ".JBR"));
    // Removal has to work on the entry alone, because this link has no target that could be looked
    // up.
    EXPECT_TRUE(removeJobFile(1, "job/R1/", "dangling", ".JBR"));
    EXPECT_FALSE(isLink("job/R1/moved.JBR"));
    EXPECT_FALSE(isLink("job/R1/dangling.JBR"));

    ASSERT_EQ(symlink(secret().c_str(), "job/R1/RobotResetProgram.ResetPro"), 0);
    // A second link of the same name waits in the parent folder, so clearing must neither write
    // nor move the reset program through either of them.
    ASSERT_EQ(symlink(secret().c_str(), "job/RobotResetProgram.ResetPro"), 0);
    clearJobFolder("job/R1/");
    struct stat info {};
    EXPECT_EQ(stat("job/R1", &info), 0);
    EXPECT_FALSE(fileExists("job/R1/link.JBR"));
    // folder.JBR was a link to a directory. Clearing may drop the link but must not delete the
    // directory behind it.
    EXPECT_TRUE(fileExists(m_outside.file("folder.JBR")));
    expectOutsideUntouched();
}

TEST(JobFilePath, OnlySafeNamesAndJobSuffixes)
{
    struct Case {
        std::string name;
        const char* suffix;
        bool ok;
    };
    // The length limit in numbers: 251 letters and the 4 of .JBR make 255 bytes, and 246 letters
    // and the 9 of .ResetPro also make 255. One letter more is refused in both cases.
    const Case cases[] = {
        {"main", ".JBR", true},
        {"main", ".JBP", true},
        {"main", ".JBPG", true},
        {"main", ".ResetPro", true},
        {"main", ".JBCH", true},
        {"main", ".JBCM", true},
        {"main", ".JBCT", true},
        {"焊接程序", ".JBR", true},
        {"main", ".txt", false},
        {"main", "", false},
        {"main", "/../x.JBR", false},
        {"../main", ".JBR", false},
        {"a/b", ".JBR", false},
        {"", ".JBR", false},
        {"a\nb", ".JBR", false},
        // Name and suffix are one file name of at most 255 bytes.
        {std::string(251, 'a'), ".JBR", true},
        {std::string(252, 'a'), ".JBR", false},
        {std::string(246, 'a'), ".ResetPro", true},
        {std::string(247, 'a'), ".ResetPro", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + c.suffix);
        std::string path;
        EXPECT_EQ(jobFilePath("job/R1/", c.name, c.suffix, path), c.ok);
        // The path is compared only on success; what it holds after a refusal is left open.
        if (c.ok) {
            EXPECT_EQ(path, std::string("job/R1/") + c.name + c.suffix);
        }
    }
}
