/*
 * Exercises the application's calls to the master: log folder and files, callbacks, gated prints,
 * slave counts and SDO transfers. The settings, counters and log state belong to the process, so
 * several tests put them back at their end and compare counters by difference. An AppBus installs
 * a simulated bus as the master for its scope. The SDO tests prepare the configured slave list,
 * let a BusCycle drive the bus and walk it to PREOP before the first transfer, and empty the
 * captured log so that only the lines of the checked call remain.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ethercat/ec_app_port.h"
#include "test_ec_support.h"

using ecattest::BusCycle;
using ectest::AppBus;

// The folder is kept between the calls, so the order of the rows matters: each refused name must
// leave the "logs/" of the second row in place. The longest accepted name has 62 characters, 63
// with the slash added.
TEST(EcApp, LogFolderTakesASlashAndIgnoresBadNames)
{
    const std::string s62(62, 'a');
    const std::string s63(63, 'b');
    struct Case {
        const char* given;
        std::string expected;
    } cases[] = {
        {"ecmasterlog", "ecmasterlog/"},
        {"logs/", "logs/"},
        {"", "logs/"},  // ignored, the last one stays
        {nullptr, "logs/"},
        {s63.c_str(), "logs/"},
        {s62.c_str(), s62 + "/"},
    };
    for (const Case& k : cases) {
        ecatSetLogFolder(k.given);
        EXPECT_EQ(k.expected, ecatLogFolder()) << (k.given ? k.given : "null");
    }
}

namespace {
// Only the addresses of these functions matter, to be compared with what the getters return.
int idCompare(const BusSlaveIdList&) { return 1; }
int cyclic() { return 0; }
void progress(int) {}
}  // namespace

TEST(EcApp, CallbacksAndSettingsAreKept)
{
    ecatSetIdCompareCallback(&idCompare);
    ecatSetCyclicCallback(&cyclic);
    ecatSetProgressCallback(&progress);
    ecatSetLogFileEnable(0);
    EXPECT_EQ(&idCompare, ecatIdCompareCallback());
    EXPECT_EQ(&cyclic, ecatCyclicCallback());
    EXPECT_EQ(&progress, ecatProgressCallback());
    EXPECT_EQ(0, ecatLogFileEnabled());
    // Set back to null so that the functions of this test do not stay installed for the tests that
    // follow in the same process.
    ecatSetIdCompareCallback(nullptr);
    ecatSetCyclicCallback(nullptr);
    ecatSetProgressCallback(nullptr);
    EXPECT_EQ(nullptr, ecatCyclicCallback());
}

// Diagnostics print only with the log open and the bus up (progress 14); the error print
// also reaches the log callback.
TEST(EcApp, PrintsOnlyOnceTheBusIsUp)
{
    testsupport::TempDir dir(true);
    AppBus app({ecattest::drive(1001)});
    ecatSetLogFileEnable(0);
    struct Case {
        bool open;
        int progress;
        bool prints;
    } cases[] = {{false, 14, false}, {true, 13, false}, {true, 7, false}, {true, 14, true}};
    // One condition is missing in each of the first three rows: the log is closed, or the progress
    // is 13 or 7 instead of 14. Only the last row meets both.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.progress);
        if (k.open) ecatOpenLogContext(nullptr);
        ecatStartupProgress = k.progress;
        // The counts run on over the whole process, so the values from before the prints are the
        // base.
        const uint64_t messages = ecatLogMessageCount();
        const uint64_t errors = ecatLogErrorCount();
        ecatPrintf("slave %d", 3);
        const int n = ecatErrorPrintf("bad %s", "thing");
        // "bad thing" has 9 characters; a suppressed print returns 0.
        EXPECT_EQ(k.prints ? 9 : 0, n);
        // Both prints count as messages but only the second as an error, and only that one leaves
        // a line in the captured log.
        EXPECT_EQ(messages + (k.prints ? 2 : 0), ecatLogMessageCount());
        EXPECT_EQ(errors + (k.prints ? 1 : 0), ecatLogErrorCount());
        const auto log = ectest::takeLog();
        ASSERT_EQ(k.prints ? 1u : 0u, log.size());
        if (k.prints) {
            EXPECT_EQ("bad thing", log[0].text);
            EXPECT_EQ("EcMaster", log[0].tag);
            EXPECT_EQ(3, log[0].level);
        }
        ecatCloseLogContext();
    }
    ecatStartupProgress = 0;
}

TEST(EcApp, LogFilesAreWrittenOnlyWhenEnabled)
{
    testsupport::TempDir dir(true);
    // The folder setting takes at most 62 characters, so the scratch path has to stay within that
    // or the earlier folder would remain in use.
    ecatSetLogFolder(dir.path().c_str());
    // The disabled run has to come first: after an enabled one the files would exist already and
    // their absence could not be checked.
    for (uint8_t enable : {0, 1}) {
        ecatSetLogFileEnable(enable);
        ecatOpenLogContext("run");
        ecatLogMessage("hello");
        ecatLogError("oops");
        ecatCloseLogContext();
        EXPECT_EQ(enable != 0, testsupport::fileExists(dir.file("run.log")));
        EXPECT_EQ(enable != 0, testsupport::fileExists(dir.file("run_err.log")));
    }
    // The whole content is compared, so this also shows that the error text did not go into the
    // message file.
    EXPECT_EQ("hello\n", testsupport::readFile(dir.file("run.log")));
    ecatSetLogFileEnable(0);
}

// Without a master the counts are 0, before the AppBus exists and again after its scope has ended.
TEST(EcApp, CountsAndStatesComeFromTheInstalledMaster)
{
    EXPECT_EQ(0, ecatGetBusSlaveCount());
    {
        AppBus app({ecattest::drive(1001), ecattest::ioModule(1002)});
        // A slave that is on the bus but not in the configuration: the bus count rises to 3 while
        // the configured count stays at 2.
        app.bus.insertBusSlave(2, ecattest::ioModule(3000, 0x99, 1));
        EXPECT_EQ(3, ecatGetBusSlaveCount());
        EXPECT_EQ(2, ecatGetCfgSlaveCount());
        EXPECT_EQ(ecat::STATE_INIT, ecatGetSlaveStateByIndex(1));
        EXPECT_EQ(0, ecatGetSlaveStateByIndex(2));  // equal to the configured count
    }
    EXPECT_EQ(0, ecatGetCfgSlaveCount());
}

// Writes an object, looks at it in the simulated slave directly and only then reads it back
// through the API. A byte order mistake made alike in both directions would cancel out in a plain
// write and read.
TEST(EcApp, SdoReachesTheSlaveOfTheConfiguredList)
{
    AppBus app({ecattest::ioModule(1001), ecattest::drive(1002)});
    ASSERT_TRUE(app.ok);
    myPrepare();
    ASSERT_EQ(2u, CfgSlaveList.size());
    BusCycle cycle(app.bus);
    ASSERT_TRUE(app.walkTo(ecat::STATE_PREOP));
    ectest::takeLog();  // the preparation's own lines
    uint8_t w[4] = {0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(0, ecatSetSDO(1, 0x607C, 0, w, 4));
    int64_t v = 0;
    ASSERT_TRUE(app.bus.getObject(1, 0x607C, 0, v));
    // The bytes 10 20 30 40 travel lowest first, which makes the value 0x40302010.
    EXPECT_EQ(0x40302010, v);
    uint8_t r[4] = {0};
    EXPECT_EQ(0, ecatGetSDO(1, 0x607C, 0, r, 4, 0));
    EXPECT_EQ(0, std::memcmp(w, r, 4));
    EXPECT_TRUE(ectest::takeLog().empty());

    // Failing transfers, each leaving exactly one log line. Slave 9 is outside the list of two,
    // and the first two rows name objects the slaves do not have. The results are 32-bit error
    // codes read as signed numbers: 0x98110060 becomes -1743716256.
    struct Case {
        bool set;
        int slave;
        uint16_t index;
        int result;
        const char* func;
        long line;
        const char* text;
    } cases[] = {
        {true, 1, 0x2345, -1743716256, "ecatSetSDO", 130,
         "Motor: error in 2345<object>ERROR: SDO abort, object does not exist in the object dictionary,-1743716256"},
        {false, 0, 0x2346, -1743716256, "ecatGetSDO", 147, "Motor: error in 2346<object>"},
        {true, 9, 0x6040, -1743716341, "ecatSetSDO", 130,
         "Motor: error in 6040<object>ERROR: Invalid parameter,-1743716341"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.result, k.set ? ecatSetSDO(k.slave, k.index, 0, w, 2) : ecatGetSDO(k.slave, k.index, 0, r, 2, 0));
        const auto log = ectest::takeLog();
        ASSERT_EQ(1u, log.size());
        EXPECT_EQ(k.text, log[0].text);
        EXPECT_EQ("src/EcMasterApi", log[0].file);
        EXPECT_EQ(k.func, log[0].func);
        EXPECT_EQ(k.line, log[0].line);
        EXPECT_EQ("EcMaster", log[0].tag);
    }
}

// The drive still reaches PREOP but does not answer the transfer. The lower time bound shows that
// the call really waited and was not refused at once; the upper one is wide for a loaded machine.
TEST(EcApp, SdoToASilentDriveEndsAfterItsTimeout)
{
    AppBus app({ecattest::drive(1001)});
    myPrepare();
    app.bus.setSlaveSilent(0, true);
    BusCycle cycle(app.bus);
    ASSERT_TRUE(app.walkTo(ecat::STATE_PREOP));
    ectest::takeLog();
    uint8_t w[2] = {6, 0};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<int>(ecat::ERR_TIMEOUT), ecatSetSDO(0, 0x6040, 0, w, 2));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(30000));
    const auto log = ectest::takeLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ("Motor: error in 6040<object>ERROR: Timeout,-1743716336", log[0].text);
}
