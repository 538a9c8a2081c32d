// The modes of what the controller creates do not come from the umask it inherits: started
// under umask 0 (a service manager's "UMask=0000") on a fresh folder, every folder it makes is
// 0755, every file 0644, and the files that hold secrets 0600.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "daemon_fixture.h"

namespace {

using daemontest::DaemonTest;

// Paths below root (relative, "/"-separated) with their mode bits, links not followed.
void walk(const std::string& root, const std::string& rel, std::map<std::string, struct stat>& out)
{
    DIR* d = ::opendir((root + "/" + rel).c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(rel.empty() ? name : rel + "/" + name);
    }
    ::closedir(d);
    for (const std::string& name : names) {
        struct stat st {};
        if (::lstat((root + "/" + name).c_str(), &st) != 0) continue;
        out[name] = st;
        if (S_ISDIR(st.st_mode)) walk(root, name, out);
    }
}

// The mode a path must have; 0 for what the controller did not make or does not own the mode of.
mode_t expectedMode(const std::string& name, const struct stat& st)
{
    // The test's own capture of the daemon's output.
    if (name == "robotd.out") return 0;
    // The crash dumps may hold anything the process held.
    if (name == "dump_log") return 0700;
    // The FTP upload settings carry a password.
    const size_t slash = name.rfind('/');
    if (name.substr(slash == std::string::npos ? 0 : slash + 1) == "remoteDataUpload.json") return 0600;
    if (S_ISDIR(st.st_mode)) return 0755;
    if (S_ISREG(st.st_mode)) return 0644;
    return 0;
}

class FileModesDaemon : public DaemonTest {};

TEST_F(FileModesDaemon, EveryFolderAndFileItMakesUnderUmaskZeroHasItsOwnMode)
{
    const mode_t old = ::umask(0);
    launchUntilStarted();
    ::umask(old);
    if (HasFatalFailure()) return;
    // The settings the running controller writes later, through the configuration cache and
    // the JSON writer, and the orderly end's files.
    ASSERT_TRUE(waitForLog("启动状态循环检测任务。", 30000));
    stopDaemon();

    std::map<std::string, struct stat> tree;
    walk(m_root, "", tree);
    ASSERT_TRUE(tree.count("config") && tree.count("job") && tree.count("craft") && tree.count("log"))
        << "the controller made no tree";
    ASSERT_TRUE(tree.count("config/controller.json"));
    ASSERT_TRUE(tree.count("config/remoteDataUpload.json"));
    for (const auto& [name, st] : tree) {
        const mode_t want = expectedMode(name, st);
        if (want == 0) continue;
        EXPECT_EQ(st.st_mode & 07777, want) << name << " has mode 0" << std::oct << (st.st_mode & 07777);
    }
}

}  // namespace
