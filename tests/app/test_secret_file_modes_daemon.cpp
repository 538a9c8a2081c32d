// The FTP upload settings hold the server's password: whatever mode the file came with, the
// controller keeps it and every backup copy of it for the owner alone.
#include <sys/stat.h>

#include <string>

#include "sample_cell_daemon.h"

namespace {

using daemontest::SampleCellPendantTest;

constexpr const char* kUploadSettingsFile = "config/remoteDataUpload.json";

class SecretFileModesDaemon : public SampleCellPendantTest {
protected:
    mode_t modeOf(const std::string& rel)
    {
        struct stat st {};
        return ::lstat(path(rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // The newest backup whose name starts with prefix, once it holds the settings.
    std::string backUpOf(const std::string& prefix)
    {
        std::string name;
        daemontest::waitFor(
            [&] {
                for (const std::string& n : testsupport::directoryEntries(path("backUp")))
                    if (n.rfind(prefix, 0) == 0 && daemontest::exists(path("backUp/" + n + "/" + kUploadSettingsFile)))
                        name = n;
                return !name.empty();
            },
            daemontest::kFileWaitMs);
        return name;
    }
};

TEST_F(SecretFileModesDaemon, TheUploadSettingsAndTheirBackupCopiesAreTheOwnersOnly)
{
    ASSERT_EQ(::chmod(path(kUploadSettingsFile).c_str(), 0644), 0);
    start();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(daemontest::waitFor([&] { return modeOf(kUploadSettingsFile) == 0600; }, daemontest::kFileWaitMs))
        << "0" << std::oct << modeOf(kUploadSettingsFile);
    const std::string startup = backUpOf("startup-");
    ASSERT_FALSE(startup.empty());
    EXPECT_EQ(modeOf("backUp/" + startup + "/" + kUploadSettingsFile), 0600u);

    // Opened up again while the controller runs: the next backup's copy is still private.
    ASSERT_EQ(::chmod(path(kUploadSettingsFile).c_str(), 0644), 0);
    ASSERT_TRUE(pendant.send(0x5061, ""));
    EXPECT_TRUE(waitForOutput("sandbox: reboot (not run)", daemontest::kFileWaitMs)) << outputSinceLaunch();
    const std::string reboot = backUpOf("reboot-");
    ASSERT_FALSE(reboot.empty());
    EXPECT_EQ(modeOf("backUp/" + reboot + "/" + kUploadSettingsFile), 0600u);
    // The other files of a backup keep their modes.
    EXPECT_EQ(modeOf("backUp/" + reboot + "/config/controller.json"), modeOf("config/controller.json"));
}

}  // namespace
