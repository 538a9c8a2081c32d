/*
 * Runs the EtherCAT master start against a simulated bus and checks what each outcome leaves
 * behind: the progress number, the log lines, the messages sent to the pendant and the held
 * startup error. The fixture hooks its recorders into process-wide callbacks, hands over its bus
 * and clears the shared singletons; its teardown ends the run before it withdraws them. A
 * successful start returns while the master keeps running, so the recorders are guarded by mutexes
 * or atomics. A second start in the same test therefore needs the first run stopped, its leftover
 * report drained and the run flag set again.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>
#include "ec_log_capture.h"
#include "ethercat/ec_job_task.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/eni_choice.h"
#include "ethercat/slave_manager.h"

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "source_paths.h"
#include "test_ec_support.h"
#include "wait_for.h"

namespace {

using ectest::countLog;
using ectest::takeLog;

// Keeps the records passed to sendMsgToTeachBox and drops the other traffic. The tests read the
// list under the same mutex, through sentCodes() and lastSentText().
struct PendantRecorder : PendantPort {
    std::mutex mutex;
    std::vector<MessageRecord> sent;
    void sendMsgToTeachBox(const MessageRecord& record, bool) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(record);
    }
    void pushSendCmd(int, uint16_t, const char*, bool) override {}
    void pushRecvCmd(int, int, const char*, bool) override {}
    // The port reports no connection throughout, so the messages the tests expect are ones that
    // the start sends without a pendant being connected.
    bool isConnected() override { return false; }
    void restartLink(int) override {}
    void deadmanOffHandle() override {}
    void giveSemForJog(void*) override {}
};

// Counts up over the whole process and is not reset by the fixture, so a test can use it only as a
// lower bound.
std::atomic<int> g_cycles{0};
int countCycle()
{
    ++g_cycles;
    return 0;
}

std::mutex g_progressMutex;
// Nothing empties this list. The tests that compare it as a whole rely on running in a process of
// their own.
std::vector<int> g_progress;
// Stands between the master's report and the start that waits for it. The step is stored before it
// is passed on, so a test that continues once startEcMaster has returned already finds it in the
// list. The lock is released before the call, so the callback runs without it.
void recordProgress(int step)
{
    {
        std::lock_guard<std::mutex> lock(g_progressMutex);
        g_progress.push_back(step);
    }
    ecStartResultCallback(step);
}
std::vector<int> progressReports()
{
    std::lock_guard<std::mutex> lock(g_progressMutex);
    return g_progress;
}

// The identity check of the controller: a bus that differs from the configured slaves
// reconfigures the slave manager from the bus and is refused.
int compareWithManager(const BusSlaveIdList& ids)
{
    SlaveManager* sm = SlaveManager::getInstance();
    if (sm->judgeIDIsEqual(ids)) return 0;
    // Taking over the slaves of the bus is what lets a later attempt pass. With two drives
    // configured and one on the bus, the first comparison refuses; the manager then holds one
    // drive, and the next comparison against the same bus returns 0.
    sm->getSlaveFromID(ids);
    return 1;
}
// A nonzero return refuses the bus. Unlike compareWithManager, this leaves the slave manager as it
// was, so repeated runs give the same answer.
int refuseAlways(const BusSlaveIdList&) { return 1; }

std::string eniText(const std::vector<ecat::EniSlave>& slaves) { return ecat::eniText(ecattest::config(slaves)); }

// Gives each test an idle master, cleared startup state and a bus it can edit. Callbacks, flags
// and singletons outlive the fixture object, which is why both the constructor and the destructor
// set them explicitly.
class MasterStart : public ::testing::Test {
protected:
    MasterStart() : m_dir(true)
    {
        ::mkdir("eni", 0755);
        ::mkdir("config", 0755);
        installPendantPort(&m_pendant);
        ecatSetLogCallback(&ectest::recordLog);
        setEcStartResultCallback(&recordProgress);
        ecatSetCyclicCallback(&countCycle);
        ecatSetIdCompareCallback(nullptr);
        ecatUseMaster(&m_bus);
        setEcStartWaitMs(20000);
        // Failed runs end without a pause here; otherwise each failing attempt in the tables below
        // would add its waiting time.
        ecatSetFailurePauseMs(0);
        // stopMaster() leaves this flag at 0, so it has to be raised before a master is started.
        ecatRunFlag = 1;
        resetEniFileChoice();
        StartupStatus::get().resetToDefaults();
        // The slave manager is a singleton. Emptying its types keeps slaves adopted by an earlier
        // comparison from deciding the next one.
        SlaveManager::getInstance()->setSlaveTypeVec_Ec({});
        ecatOpenLogContext("");
        // Discards the lines logged up to here, so that a test reads only those of its own run.
        takeLog();
    }
    ~MasterStart() override
    {
        // Has to come first: a running master still uses m_bus, m_pendant and the callbacks, and
        // the members are destroyed right after this body.
        stopMaster();
        ecatSetFailurePauseMs(5000);
        ecatCloseLogContext();
        ecatUseMaster(nullptr);
        ecatSetLogCallback(nullptr);
        ecatSetProgressCallback(nullptr);
        ecatSetCyclicCallback(nullptr);
        ecatSetIdCompareCallback(nullptr);
        installPendantPort(nullptr);
    }
    // Lowers the run flag, waits up to 20 seconds for the master to become inactive and then
    // empties the result semaphore. With a post left in it, the next startEcMaster would take the
    // old run's report for its own. A second call, as when the destructor follows a test that
    // already stopped the master, finds nothing left to do.
    void stopMaster()
    {
        ecatRunFlag = 0;
        EXPECT_TRUE(testsupport::waitFor([] { return !ecatMasterActive.load(); }, 20000));
        // A stopped run reports once more; that report belongs to no later start.
        while (sem_trywait(ecStartSem()) == 0) {}
    }
    // Returns the codes in sending order as a copy, so the caller compares them without holding
    // the lock.
    std::vector<int> sentCodes()
    {
        std::lock_guard<std::mutex> lock(m_pendant.mutex);
        std::vector<int> codes;
        for (const MessageRecord& r : m_pendant.sent) codes.push_back(r.code);
        return codes;
    }
    std::string lastSentText()
    {
        std::lock_guard<std::mutex> lock(m_pendant.mutex);
        return m_pendant.sent.empty() ? std::string() : m_pendant.sent.back().text;
    }

    // Members are destroyed in reverse order: the bus goes first and the temporary directory last,
    // after the objects that may still write while they are being torn down.
    testsupport::TempDir m_dir;
    ectest::LogCapture m_log;
    PendantRecorder m_pendant;
    ecat::SimBus m_bus;
};

// One master run that stops early: the progress it reports tells the controller how far
// it got.
TEST_F(MasterStart, EarlyStopReportsTheStageReached)
{
    const std::vector<ecat::EniSlave> two = {ecattest::drive(1001), ecattest::drive(1002)};
    testsupport::writeFile("eni/bus.xml", eniText(two));
    // One row per stage. The bus function edits the simulated bus, and progress is the number
    // expected in ecatStartupProgress after the run.
    struct Case {
        const char* name;
        std::function<void(ecat::SimBus&)> bus;
        std::string eni;
        EcIdCompareCallback compare;
        uint32_t linkMode;
        int progress;
    };
    // The two refused identity checks differ only in the bus: with both slaves present the run
    // gets to 7, with one of the two removed it stays at 6. A slave held in PREOP ends the run at
    // 12, one held in SAFEOP at 13.
    const std::vector<Case> cases = {
        {"interrupt link layer", [](ecat::SimBus&) {}, "eni/bus.xml", nullptr, 0, 0},
        {"unreadable ENI", [](ecat::SimBus&) {}, "eni/none.xml", nullptr, 1, 3},
        {"identity check refuses", [](ecat::SimBus&) {}, "eni/bus.xml", &refuseAlways, 1, 7},
        {"missing slave, identity check refuses", [](ecat::SimBus& b) { b.removeBusSlave(1); }, "eni/bus.xml",
         &refuseAlways, 1, 6},
        {"slave stays in PREOP", [](ecat::SimBus& b) { b.refuseStateAbove(0, ecat::STATE_PREOP); }, "eni/bus.xml",
         nullptr, 1, 12},
        {"slave stays in SAFEOP", [](ecat::SimBus& b) { b.refuseStateAbove(1, ecat::STATE_SAFEOP); }, "eni/bus.xml",
         nullptr, 1, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the previous row's edits go first, then the layout follows the ENI
        // again, and only then is this row's edit applied. Clearing later would undo the edit
        // under test.
        m_bus.clearBusEdits();
        m_bus.useEniLayout();
        c.bus(m_bus);
        ecatSetIdCompareCallback(c.compare);
        EcMasterArgs a;
        a.eniGiven = true;
        a.eniPath = c.eni;
        a.linkMode = c.linkMode;
        a.verbosity = 0;
        // Called directly on this thread, so the run is over when it returns and the progress can
        // be read without waiting.
        DCDemo(a);
        EXPECT_EQ(ecatStartupProgress.load(), c.progress);
        EXPECT_LE(m_bus.masterState(), ecat::STATE_INIT);  // shut down again
    }
    // DCDemo leaves its stage in ecatStartupProgress alone; nothing went through the result
    // callback during these runs.
    EXPECT_TRUE(progressReports().empty());
}

// The shipped default configuration: the master reaches OP, reports 14, runs the cycle
// callback, reports a link loss, and reports 14 again when it is stopped.
TEST_F(MasterStart, DefaultConfigurationReachesOpAndReportsLinkLoss)
{
    testsupport::writeFile("eni/eni-empty-1000.xml",
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/eni-empty-1000.xml"));
    ASSERT_EQ(startEcMaster(), 0);
    EXPECT_EQ(ControllerState::get().m_startupError.load(), 0);
    EXPECT_EQ(ecatStartupProgress.load(), EC_PROGRESS_OP);
    EXPECT_EQ(progressReports(), std::vector<int>({EC_PROGRESS_OP}));
    EXPECT_TRUE(busOperational.load());
    EXPECT_TRUE(m_log.contains("1st start EcMaster finish. result = 14"));
    EXPECT_TRUE(sentCodes().empty());
    // startEcMaster has already returned here, so a growing count shows that the cycle keeps
    // running behind it.
    EXPECT_TRUE(testsupport::waitFor([] { return g_cycles.load() > 20; }, 20000));

    m_bus.setLinkConnected(false);
    std::vector<ectest::LogLine> seen;
    EXPECT_TRUE(testsupport::waitFor(
        [&seen] {
            // Lines taken from the log are collected across polls, so the message counts no matter
            // which poll picks it up.
            for (ectest::LogLine& l : takeLog()) seen.push_back(l);
            return countLog(seen, "Ethernet cable not connected") > 0;
        },
        20000));
    m_bus.setLinkConnected(true);

    stopMaster();
    // The first 14 was reported on reaching OP, the second by the run as it ended. stopMaster()
    // waits for that end, so the list is complete here.
    EXPECT_EQ(progressReports(), std::vector<int>({EC_PROGRESS_OP, EC_PROGRESS_OP}));
}

// The daemon's case: the run creates a simulated bus of its own. A task that loaded it just
// before the run withdrew it (the status task's slave checks) may still call it afterwards.
TEST_F(MasterStart, AMasterOfTheRunsOwnOutlivesTheRun)
{
    // Withdraws the bus installed by the fixture, which makes the run create one.
    ecatUseMaster(nullptr);
    testsupport::writeFile("eni/eni-empty-1000.xml",
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/eni-empty-1000.xml"));
    ASSERT_EQ(startEcMaster(), 0);
    // A plain pointer, held as another task might hold it across the end of the run.
    ecat::Master* held = ecatMaster();
    ASSERT_NE(held, nullptr);
    const uint32_t configured = held->numConfiguredSlaves();
    stopMaster();
    EXPECT_EQ(ecatMaster(), nullptr);
    // The call itself is part of the check: the object must still be alive after ecatMaster() has
    // gone back to null, and must still give the count read before the stop.
    EXPECT_EQ(held->numConfiguredSlaves(), configured);
}

// Type names and generated ENI name of a bus of n drives, as a manager of its own sees it.
struct DriveBus {
    std::vector<std::string> names;
    std::string eniName;
};
// Uses a local SlaveManager, so asking for names does not change the singleton that the identity
// check consults. The n slaves share one identity, hence only their number tells two buses apart.
DriveBus driveBus(size_t n)
{
    SlaveManager tmp;
    BusSlaveIdList ids(n, BusSlaveId{0x748, 0});
    EXPECT_TRUE(tmp.getSlaveFromID(ids));
    return {tmp.getSlaveInfoNames(), tmp.getEniFileName(1)};
}

// Numbers the drives upwards from 1001: drives(2) gives 1001 and 1002, drives(0) an empty list.
std::vector<ecat::EniSlave> drives(size_t n)
{
    std::vector<ecat::EniSlave> out;
    for (size_t i = 0; i < n; ++i) out.push_back(ecattest::drive(static_cast<uint16_t>(1001 + i)));
    return out;
}

// The retry order of the start: which attempts run, what the operator is told and whether
// the robots get the servo bus.
TEST_F(MasterStart, AttemptsFollowTheResultOfTheFirst)
{
    const DriveBus one = driveBus(1), two = driveBus(2);
    ASSERT_FALSE(one.eniName.empty());
    // The table tells the files for one and two drives apart by name alone, so equal names would
    // make its rows meaningless.
    ASSERT_NE(one.eniName, two.eniName);
    // An ENI file to write before the start. The number of drives in it is chosen freely and may
    // disagree with the bus; that is how the table provokes a missing slave.
    struct File {
        std::string path;
        size_t drives;
    };
    struct Case {
        const char* name;
        std::vector<std::string> configured;
        std::vector<File> files;
        std::function<void(ecat::SimBus&)> bus;
        int result;
        std::vector<std::string> attempts;  // finish lines expected, in order
        int code;  // message sent, 0 none
        // Expected ending of the last message sent; an empty string skips the check.
        std::string textEnd;
    };
    const std::string r = " EcMaster finish. result = ";
    // The bus has one drive in each row, so a file with two drives ends at 6 and a refused
    // comparison at 7. In the last row the prepared file lists two drives (6), the second start is
    // refused because two types are configured (7), and that refusal makes the manager adopt the
    // one drive, so the third start with the file for one drive reaches 14.
    const std::vector<Case> cases = {
        {"bus matches the configuration",
         one.names,
         {{"eni/" + one.eniName, 1}},
         [](ecat::SimBus&) {},
         0,
         {"1st start" + r + "14"},
         0,
         ""},
        {"slave stuck in PREOP",
         one.names,
         {{"eni/" + one.eniName, 1}},
         [](ecat::SimBus& b) { b.refuseStateAbove(0, ecat::STATE_PREOP); },
         -1,
         {"1st start" + r + "12"},
         0x2013,
         ""},
        {"missing slave: the next prepared file is tried",
         two.names,
         {{"eni/" + two.eniName, 2}},
         [](ecat::SimBus&) {},
         -1,
         {"1st start" + r + "6", "2nd start" + r + "6"},
         0x2013,
         ""},
        {"identity mismatch on the bus",
         one.names,
         {{"eni/" + one.eniName, 1}},
         [](ecat::SimBus& b) { b.setBusSlaveIdentity(0, 0xE0000002, 1); },
         -1,
         {"1st start" + r + "6", "2nd start" + r + "6"},
         0x2013,
         ""},
        {"configured types differ: the generated file follows",
         two.names,
         {{"eni/eni-prepared-1000.xml", 1}, {"eni/" + one.eniName, 1}},
         [](ecat::SimBus&) {},
         0,
         {"1st start" + r + "7", "2nd start" + r + "14"},
         0,
         ""},
        {"configured types differ, no generated file",
         two.names,
         {{"eni/eni-prepared-1000.xml", 1}},
         [](ecat::SimBus&) {},
         -1,
         {"1st start" + r + "7"},
         0x2011,
         "(" + one.eniName + ")"},
        {"missing slave, bus-generated start, then the file for the bus",
         two.names,
         {{"eni/eni-prepared-1000.xml", 2}, {one.eniName, 1}},
         [](ecat::SimBus&) {},
         0,
         {"1st start" + r + "6", "2nd start" + r + "7", "3nd start" + r + "14"},
         0,
         ""},
    };
    ecatSetIdCompareCallback(&compareWithManager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const File& f : c.files) testsupport::writeFile(f.path, eniText(drives(f.drives)));
        m_bus.clearBusEdits();
        // Sets the one-drive layout before the row's edit, which refers to a slave of that layout.
        m_bus.setBusLayout(drives(1));
        c.bus(m_bus);
        StartupStatus::get().resetToDefaults();
        StartupStatus::get().slaveTypeNames = c.configured;
        // Preset to the opposite of the expected value: a row that succeeds starts from 1 and must
        // end at 0. An untouched flag would therefore fail the check.
        ControllerState::get().m_startupError = c.result == 0 ? 1 : 0;
        resetEniFileChoice();
        ecatRunFlag = 1;
        {
            std::lock_guard<std::mutex> lock(m_pendant.mutex);
            m_pendant.sent.clear();
        }
        // The captured text grows over the rows; cutting it at its former length leaves only the
        // lines of this start.
        const std::string before = m_log.text();

        EXPECT_EQ(startEcMaster(), c.result);
        EXPECT_EQ(ControllerState::get().m_startupError.load(), c.result == 0 ? 0 : 1);
        const std::string log = m_log.text().substr(before.size());
        // Each search begins behind the previous hit, so the finish lines must appear in the
        // listed order. The search after the loop starts behind the last one and must find no
        // further attempt.
        size_t at = 0;
        for (const std::string& line : c.attempts) {
            const size_t found = log.find(line, at);
            EXPECT_NE(found, std::string::npos) << line;
            if (found != std::string::npos) at = found + line.size();
        }
        EXPECT_EQ(log.find("start EcMaster finish", at), std::string::npos) << "one attempt too many";
        EXPECT_EQ(sentCodes(), c.code ? std::vector<int>({c.code}) : std::vector<int>());
        EXPECT_EQ(StartupStatus::get().startupErrorMsg().code, c.code);
        if (!c.textEnd.empty()) {
            const std::string text = lastSentText();
            // Guards the subtraction below, which would wrap around for a text shorter than the
            // expected ending.
            ASSERT_GE(text.size(), c.textEnd.size());
            EXPECT_EQ(text.substr(text.size() - c.textEnd.size()), c.textEnd);
        }
        if (c.result == 0) {
            EXPECT_TRUE(busOperational.load());
            // A successful start leaves the master running on m_bus, and the next row edits that
            // bus.
            stopMaster();
        }
        // Which files exist decides which attempts are made, so a leftover would change the next
        // row.
        for (const File& f : c.files) ::unlink(f.path.c_str());
    }
}

// An error already held for the pendants is not replaced by a no-communication failure,
// but an ENI-not-found failure replaces it.
TEST_F(MasterStart, HeldStartupErrorDecidesWhatIsReported)
{
    MessageRecord held(0x4003, 0);
    StartupStatus::get().setStartupErrorMsg(held);
    testsupport::writeFile("eni/eni-a-1000.xml", eniText(drives(1)));
    m_bus.setBusLayout(drives(1));
    m_bus.refuseStateAbove(0, ecat::STATE_PREOP);
    // The same PREOP failure sends 0x2013 in the table above; here the held 0x4003 keeps it from
    // being sent.
    EXPECT_EQ(startEcMaster(), -1);
    EXPECT_TRUE(sentCodes().empty());
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().code, 0x4003);

    ::unlink("eni/eni-a-1000.xml");
    EXPECT_EQ(startEcMaster(), -1);  // nothing left to try
    EXPECT_EQ(sentCodes(), std::vector<int>({0x2011}));
    EXPECT_EQ(StartupStatus::get().startupErrorMsg().code, 0x2011);
    EXPECT_EQ(ControllerState::get().m_startupError.load(), 1);
    // The held error lives in a singleton that the fixture's destructor does not reset.
    StartupStatus::get().resetToDefaults();
}

// A start whose master never answers waits for its result and fails with the last one.
TEST_F(MasterStart, NoReportWithinTheWaitCountsAsNoCommunication)
{
    StartupStatus::get().resetToDefaults();
    // With no report coming in, this value stays and appears in the finish line as "result = 0".
    ecStartResult = 0;
    setEcStartResultCallback(nullptr);  // the master's reports never arrive
    setEcStartWaitMs(300);
    // The wait is never shorter than a run whose every step used its whole time-out: with the
    // defaults a minute and a half of nothing. (The process keeps these; CTest runs each case
    // in a process of its own.)
    testsupport::writeFile("config/controller.json",
                           R"({"EtherCAT":{"stateTimeoutMs":1000,"scanTimeoutMs":1000,"jobTaskWaitMs":1000}})");
    testsupport::writeFile("eni/eni-a-1000.xml", eniText({}));
    EXPECT_EQ(startEcMaster(), -1);
    EXPECT_TRUE(m_log.contains("1st start EcMaster finish. result = 0"));
    EXPECT_EQ(sentCodes(), std::vector<int>({0x2013}));
    // The start gave up waiting for a report, which says nothing about the run itself, so it is
    // stopped before the state is reset.
    stopMaster();
    StartupStatus::get().resetToDefaults();
}

// Every process-data variable of every found slave is handed on after a successful start.
std::mutex g_bindMutex;
std::vector<std::string> g_bound;
// Writes one entry per variable, such as "out 0 index:sub", with the numbers in decimal. The data
// pointer is not looked at.
void bindOut(int slave, uint16_t index, uint16_t sub, uint8_t*)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_bound.push_back("out " + std::to_string(slave) + " " + std::to_string(index) + ":" + std::to_string(sub));
}
void bindIn(int slave, uint16_t index, uint16_t sub, uint8_t*)
{
    std::lock_guard<std::mutex> lock(g_bindMutex);
    g_bound.push_back("in " + std::to_string(slave) + " " + std::to_string(index) + ":" + std::to_string(sub));
}

TEST_F(MasterStart, SuccessBindsEveryProcessDataVariable)
{
    const std::vector<ecat::EniSlave> bus = drives(2);
    testsupport::writeFile("eni/eni-a-1000.xml", eniText(bus));
    m_bus.setBusLayout(bus);
    // Must be set before the start, since the variables are handed over while startEcMaster runs.
    setEcPdBindCallbacks(&bindOut, &bindIn);
    ASSERT_EQ(startEcMaster(), 0);
    setEcPdBindCallbacks(nullptr, nullptr);
    size_t outs = 0, ins = 0;
    for (const ecat::EniSlave& s : bus) {
        outs += s.outputs.size();
        ins += s.inputs.size();
    }
    std::lock_guard<std::mutex> lock(g_bindMutex);
    // Stops the test on a wrong count, because the checks below index into the list. With outs
    // entries for outputs, outs - 1 is the last output and outs the first input.
    ASSERT_EQ(g_bound.size(), outs + ins);
    // Outputs of all slaves first, then inputs, slave by slave.
    EXPECT_EQ(g_bound.front().rfind("out 0 ", 0), 0u);
    EXPECT_EQ(g_bound[outs - 1].rfind("out 1 ", 0), 0u);
    EXPECT_EQ(g_bound[outs].rfind("in 0 ", 0), 0u);
    EXPECT_EQ(g_bound.back().rfind("in 1 ", 0), 0u);
}

// Checks the word list built for the master. The cycle goes in as milliseconds and comes out in
// microseconds, so 2 becomes "2000".
TEST(CmdLine, CarriesTheEniPathAndTheCycleInMicroseconds)
{
    testsupport::TempDir dir(true);
    ectest::LogCapture log;
    for (int cycleMs : {1, 2, 4}) {
        ControllerState::get().m_controlCycleMs = cycleMs;
        EcCmdLine cmd;
        ASSERT_EQ(createCmdLine("eni/x.xml", &cmd), 0);
        ASSERT_EQ(cmd.argc, 15);
        const std::vector<std::string> args(cmd.argv, cmd.argv + cmd.argc);
        EXPECT_EQ(args,
                  std::vector<std::string>({"DCMaster", "-f", "eni/x.xml", "-i8254x", "2", "1", "-perf", "-dcmmode",
                                            "busshift", "-t", "0", "-b", std::to_string(cycleMs * 1000), "-v", "0"}));
        // The caller owns the result: the words are released with free, the array holding them
        // with delete[]. The comparison above works on copies.
        for (int i = 0; i < cmd.argc; ++i) std::free(cmd.argv[i]);
        delete[] cmd.argv;
    }
    // Process-wide setting, put to 1 after the loop left it at 4.
    ControllerState::get().m_controlCycleMs = 1;
    EcCmdLine untouched;
    // A refused path returns -1 and leaves the structure as constructed, with no words to release.
    EXPECT_EQ(createCmdLine("##", &untouched), -1);
    EXPECT_EQ(untouched.argc, 0);
    EXPECT_EQ(untouched.argv, nullptr);
    EXPECT_TRUE(log.contains("E/startup"));
}

// Bus slaves that identify as 0/0 (nothing readable) leave the manager without slaves;
// recording that must not wipe the slave types saved for the next start.
TEST(SlaveIdentity, UnreadableIdentitiesDoNotWipeTheSavedSlaveTypes)
{
    testsupport::TempDir dir(true);
    ectest::LogCapture log;
    ::mkdir("config", 0755);
    const std::vector<std::string> known = driveBus(2).names;
    saveSlaveTypeToFile(known);
    const std::string saved = testsupport::readFile("config/controller.json");
    // Makes sure the types really were written; otherwise comparing two files without them would
    // prove nothing.
    ASSERT_NE(saved.find(known[0]), std::string::npos);

    SlaveManager m;
    EXPECT_TRUE(m.getSlaveFromID({{0, 0}, {0, 0}}));
    saveSlaveTypeToFile(m.getSlaveInfoNames());
    // Compares the whole file, so any rewrite that alters its text would show, not only lost
    // types.
    EXPECT_EQ(testsupport::readFile("config/controller.json"), saved);

    // A real change of the bus is recorded.
    const std::vector<std::string> one = driveBus(1).names;
    saveSlaveTypeToFile(one);
    Json::Value root;
    ASSERT_GT(jsonutil::readJsonFile("config/controller.json", root), 0);
    EXPECT_EQ(root["slave"]["num"].asInt(), 1);
    EXPECT_EQ(root["slave"]["type"][0].asString(), one[0]);
}

}  // namespace
