// The controller's dated backups: the clock that defers them, the ten kept, the folder names,
// a failed backup, and the restore of one of them.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../io/fake_exio_box.h"
#include "../upgrade/message_recorder.h"
#include "foundation/controller_state.h"
#include "foundation/io/file_util.h"
#include "io/exio.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "platform/os_clock.h"
#include "platform/power.h"
#include "platform/rtc.h"
#include "temp_dir.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::writeFile;

std::string backUpName(const std::string& label, int day)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "202401%02d120000", day);
    return label + "-20.10.0-3.7.1-" + stamp;
}

class BackUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No port access: the names take the system clock.
        m_rtc.portAccess = false;
        sys::setRtc(&m_rtc);
        for (const char* f : {"config", "craft", "job", "job/R1", "variant"}) ASSERT_EQ(::mkdir(f, 0755), 0);
        ASSERT_TRUE(writeFile("config/controller.json", "settings"));
        ASSERT_TRUE(writeFile("job/R1/A.JBR", "job"));
        ASSERT_TRUE(writeFile("zyl.out", "program"));
    }
    void TearDown() override { sys::setRtc(nullptr); }

    void makeBackUps(int count)
    {
        ASSERT_EQ(::mkdir("backUp", 0755), 0);
        for (int day = 1; day <= count; ++day)
            ASSERT_EQ(::mkdir(("backUp/" + backUpName("param", day)).c_str(), 0755), 0);
    }
    std::vector<int> codes()
    {
        std::vector<int> out;
        for (const auto& m : m_pendant.messages()) out.push_back(m.record.code);
        return out;
    }

    testsupport::TempDir m_dir{true};
    sys::TableRtc m_rtc;
    MessageRecorder m_pendant;
    Controller m_controller;
};

TEST_F(BackUpTest, ABackUpCopiesTheSettingsAndTheProgramUnderItsLabel)
{
    m_controller.FileBackUpClock("startup", true);
    ASSERT_TRUE(m_controller.runBackUp());
    const std::vector<std::string> made = testsupport::directoryEntries("backUp");
    ASSERT_EQ(made.size(), 1u);
    const std::string& name = made[0];
    EXPECT_EQ(name.rfind("startup-20.10.0-3.7.1-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("startup-20.10.0-3.7.1-").size() + 14);
    EXPECT_EQ(name.find("2000010"), std::string::npos) << "the BIOS clock without port access";
    EXPECT_EQ(readFile("backUp/" + name + "/config/controller.json"), "settings");
    EXPECT_EQ(readFile("backUp/" + name + "/job/R1/A.JBR"), "job");
    EXPECT_EQ(readFile("backUp/" + name + "/zyl.out"), "program");
    EXPECT_EQ(testsupport::directoryEntries("backUp/" + name),
              (std::vector<std::string>{"config", "craft", "job", "variant", "zyl.out"}));
    EXPECT_EQ(codes(), std::vector<int>{0x4353});
    EXPECT_TRUE(m_controller.backUpItem().empty());
    // A second backup within the same second gets a folder of its own.
    m_controller.FileBackUpClock("param", true);
    ASSERT_TRUE(m_controller.runBackUp());
    EXPECT_EQ(testsupport::directoryEntries("backUp").size(), 2u);
    int count = 0;
    std::vector<std::string> listed;
    m_controller.getBackUpList(count, listed);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(listed[1], name) << "newest first";
}

TEST_F(BackUpTest, TenAreKeptTheTenthNewestGoes)
{
    for (int present : {10, 11}) {
        SCOPED_TRACE(present);
        fileutil::removeDirectoy("backUp");
        makeBackUps(present);
        m_controller.FileBackUpClock("param", true);
        ASSERT_TRUE(m_controller.runBackUp());
        const std::vector<std::string> left = testsupport::directoryEntries("backUp");
        EXPECT_EQ(left.size(), static_cast<size_t>(present));
        // Ten present: the oldest (day 1) goes; eleven: the second oldest (day 2), day 1 stays.
        const int gone = present == 10 ? 1 : 2;
        EXPECT_EQ(std::count(left.begin(), left.end(), backUpName("param", gone)), 0);
        if (present == 11) {
            EXPECT_EQ(std::count(left.begin(), left.end(), backUpName("param", 1)), 1);
        }
    }
}

TEST_F(BackUpTest, TheListIsNewestFirstAndEmptyWithoutTheFolder)
{
    int count = -1;
    std::vector<std::string> names;
    m_controller.getBackUpList(count, names);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.empty());
    makeBackUps(3);
    ASSERT_EQ(::mkdir("backUp/byhand", 0755), 0);
    ASSERT_EQ(::mkdir(("backUp/.building-" + backUpName("param", 9)).c_str(), 0755), 0);
    ASSERT_TRUE(writeFile("backUp/" + backUpName("file", 8), "not a folder"));
    m_controller.getBackUpList(count, names);
    EXPECT_EQ(names,
              (std::vector<std::string>{backUpName("param", 3), backUpName("param", 2), backUpName("param", 1)}));
    EXPECT_EQ(count, 3);
}

TEST_F(BackUpTest, TheClockDefersToThreeHundredSecondsAfterTheLastChange)
{
    os::VirtualClock clock;
    os::installClock(&clock);
    m_controller.FileBackUpClock("param", false);
    clock.advanceMs(100000);
    m_controller.FileBackUpClock("param", false);
    clock.advanceMs(299000);
    EXPECT_FALSE(m_controller.waitBackUpDue(30));
    clock.advanceMs(1000);
    EXPECT_TRUE(m_controller.waitBackUpDue(1000));
    EXPECT_EQ(m_controller.backUpItem(), "param");
    EXPECT_FALSE(m_controller.waitBackUpDue(30)) << "two requests, one backup";

    // A change, then a reboot at once: one backup, named "reboot", 5 ms later.
    m_controller.FileBackUpClock("param", false);
    clock.advanceMs(1000);
    m_controller.FileBackUpClock("reboot", true);
    EXPECT_FALSE(m_controller.waitBackUpDue(30));
    clock.advanceMs(5);
    EXPECT_TRUE(m_controller.waitBackUpDue(1000));
    EXPECT_EQ(m_controller.backUpItem(), "reboot");
    clock.advanceMs(400000);
    EXPECT_FALSE(m_controller.waitBackUpDue(30));
    os::installClock(nullptr);
}

// The wait sleeps until the due time; an arming or a jump of the virtual clock during the
// wait wakes it.
TEST_F(BackUpTest, AWaitInProgressWakesForAnArmingAndForTheClocksJump)
{
    os::VirtualClock clock;
    os::installClock(&clock);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = m_controller.waitBackUpDue(60000) ? 1 : 0; });
    m_controller.FileBackUpClock("param", false);
    // The due time is 300 s of the virtual clock away: only its jump ends the wait in time.
    for (int i = 0; i < 20 && result.load() < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(result.load(), -1);
    clock.advanceMs(300000);
    waiter.join();
    EXPECT_EQ(result.load(), 1);

    // Armed during a wait, due at once.
    result = -1;
    std::thread second([&] { result = m_controller.waitBackUpDue(60000) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_controller.FileBackUpClock("reboot", true);
    clock.advanceMs(5);
    second.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(m_controller.backUpItem(), "reboot");
    os::installClock(nullptr);
}

TEST_F(BackUpTest, AFailedBackUpLeavesNoFolderAndTheTaskKeepsServing)
{
    ASSERT_TRUE(writeFile("backUp", "a file in the way"));
    const uint64_t request = (m_controller.FileBackUpClock("reboot", true), m_controller.backUpRequestCount());
    EXPECT_FALSE(m_controller.runBackUp());
    EXPECT_EQ(m_controller.waitBackUpDone(request, 10), 0);
    EXPECT_EQ(codes(), std::vector<int>{0x4354});
    EXPECT_EQ(readFile("backUp"), "a file in the way");
    ASSERT_EQ(::unlink("backUp"), 0);
    // The run served the request: nothing is due, so the task below waits for the next one
    // instead of taking this one again before it is asked.
    EXPECT_FALSE(m_controller.waitBackUpDue(20));

    // What the task BackUp does with each due backup.
    std::thread task([&] {
        if (m_controller.waitBackUpDue(5000)) m_controller.runBackUp();
    });
    const uint64_t next = (m_controller.FileBackUpClock("reboot", true), m_controller.backUpRequestCount());
    EXPECT_EQ(m_controller.waitBackUpDone(next, 10000), 1);
    task.join();
    EXPECT_EQ(testsupport::directoryEntries("backUp").size(), 1u);
    EXPECT_EQ(m_controller.waitBackUpDone(next + 1, 50), -1) << "nothing was asked for";
}

TEST_F(BackUpTest, ARestorePutsTheListedBackUpInPlace)
{
    m_controller.FileBackUpClock("param", true);
    ASSERT_TRUE(m_controller.runBackUp());
    const std::string name = testsupport::directoryEntries("backUp")[0];
    ASSERT_TRUE(writeFile("config/controller.json", "changed"));
    ASSERT_TRUE(writeFile("config/new.json", "new"));
    fileutil::removeDirectoy("job");
    ASSERT_TRUE(m_controller.restoreBackUp(name));
    EXPECT_EQ(readFile("config/controller.json"), "settings");
    EXPECT_FALSE(fileExists("config/new.json"));
    EXPECT_EQ(readFile("job/R1/A.JBR"), "job");
    EXPECT_FALSE(fileExists(".restore-new"));
    EXPECT_FALSE(fileExists(".restore-old"));
    EXPECT_EQ(codes().back(), 0x4356);
    EXPECT_EQ(readFile("backUp/" + name + "/config/controller.json"), "settings") << "the backup stays";
}

TEST_F(BackUpTest, ARestoreOfANameNotListedChangesNothing)
{
    m_controller.FileBackUpClock("param", true);
    ASSERT_TRUE(m_controller.runBackUp());
    ASSERT_TRUE(writeFile("config/controller.json", "current"));
    ASSERT_TRUE(writeFile("backUp/afile-20.10.0-3.7.1-20240101120000", "x"));
    for (const std::string& name :
         {std::string("../config"), std::string(""), std::string("nothere"),
          std::string("afile-20.10.0-3.7.1-20240101120000"), std::string("."), std::string("..")}) {
        SCOPED_TRACE(name);
        const size_t before = codes().size();
        EXPECT_FALSE(m_controller.restoreBackUp(name));
        ASSERT_EQ(codes().size(), before + 1);
        EXPECT_EQ(codes().back(), 0x4355);
        EXPECT_EQ(readFile("config/controller.json"), "current");
        EXPECT_TRUE(fileExists("job/R1/A.JBR"));
    }
    EXPECT_NE(m_pendant.messages().back().record.text.find(".."), std::string::npos);
}

// The reboot goes through the power seam, and an IO box in use hears of it first.
TEST_F(BackUpTest, ARebootTellsTheIoBoxInUseThenRebootsThroughThePowerSeam)
{
    sys::RecordingPower power;
    sys::setPower(&power);
    iotest::FakeExioBox box;
    ASSERT_TRUE(box.ok());
    ASSERT_EQ(exioClient().setup("127.0.0.1", box.port(), 2000), 1);
    ASSERT_TRUE(box.waitConnections(1, 2000));
    ioLayerState().exioPresent = true;
    m_controller.rebootController();
    ASSERT_TRUE(iotest::FakeExioBox::waitUntil([&] { return !iotest::exioPackets(box.received()).empty(); }, 2000));
    const auto packets = iotest::exioPackets(box.received());
    EXPECT_EQ(packets.front().first, EXIO_CMD_REBOOT);
    EXPECT_EQ(packets.front().second, (std::vector<uint8_t>{1}));
    EXPECT_EQ(power.reboots.load(), 1);
    ioLayerState().exioPresent = false;
    exioClient().close();
    sys::setPower(nullptr);
}

}  // namespace
