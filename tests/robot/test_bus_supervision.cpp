// Bus supervision for all robots: the count and OP checks, the bus-fault reaction of each
// robot, recovery, and the reports to the pendant (each transition once).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ethercat/ec_app_port.h"
#include "ethercat/slave_manager.h"
#include "pendant_recorder.h"
#include "robot/bus_health.h"
#include "robot/bus_supervision.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"
#include "temp_dir.h"

namespace {

// The length of states is the number of slaves found, while configured stays at 3. Shortening the
// vector therefore loses a slave, and changing an entry only moves that slave to another state.
class FakeBus : public EcBusPort {
public:
    int busSlaveCount() override { return static_cast<int>(states.size()); }
    int cfgSlaveCount() override { return configured; }
    uint16_t slaveState(uint32_t i) override { return i < states.size() ? states[i] : 0; }
    void printText(const char*) override {}
    int configured = 3;
    // EtherCAT state codes: 8 is OP, 4 SAFEOP, 2 PREOP.
    std::vector<uint16_t> states = {8, 8, 8};
};

// Writes each call into one string, so the order of the calls is checked along with their number.
class CountingJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    void cancelAppendRun() override { calls += "cancel "; }
    void jobClear() override { calls += "clear "; }
    void jobClearRunStatus() override { calls += "clearRun "; }
    JobRunState state;
    std::string calls;
};

class BusSupervision : public ::testing::Test {
protected:
    BusSupervision() : m_dir(true)
    {
        installEcBusPort(&m_bus);
        // These flags are shared by the process and hold the last known bus state. Reports are
        // made on a change, so each test has to start from a healthy bus.
        busSlaveCountOk = true;
        busSlavesInOp = true;
        notOpSlaveNumber = 0;
        for (int n = 1; n <= 2; ++n) {
            const RobotModelParam p = testsupport::simpleModelParam(6, 0);
            auto r =
                std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(n, 1, 6, 0), p, &m_slaves);
            r->setAxisServoMap(std::vector<int>(6, 0));
            m_jobs.push_back(std::make_shared<CountingJob>());
            // The link makes the supervision act on this robot; the fixture keeps the job as well,
            // to read its calls afterwards.
            r->setJobLink(m_jobs.back());
            installRobot(n, r);
            m_robots.push_back(r);
        }
        // A robot without its job manager is left alone.
        const RobotModelParam p = testsupport::simpleModelParam(6, 0);
        m_loner =
            std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(3, 1, 6, 0), p, &m_slaves);
        installRobot(3, m_loner);
    }
    ~BusSupervision() override
    {
        // The robot table and the bus port outlive the fixture, so both must let go of its members
        // before those are destroyed.
        for (int n = 1; n <= 3; ++n) installRobot(n, nullptr);
        installEcBusPort(nullptr);
        busSlaveCountOk = true;
        busSlavesInOp = true;
    }
    // Counts all servo-status frames since the fixture was made; a caller that wants one cycle's
    // share subtracts the earlier count.
    int servoFrames()
    {
        int n = 0;
        for (const std::string& f : m_pendant.frames()) n += f.rfind("8195 ", 0) == 0;
        return n;
    }
    void setRunning()
    {
        for (auto& r : m_robots) {
            r->setRunState(RUN_RUNNING);
            r->setServoState(3);
        }
        // Only the run state is set here, which is enough to show that a fault leaves this robot's
        // state alone.
        m_loner->setRunState(RUN_RUNNING);
    }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder m_pendant;
    FakeBus m_bus;
    SlaveManager m_slaves;
    std::vector<std::shared_ptr<Robot>> m_robots;
    std::vector<std::shared_ptr<CountingJob>> m_jobs;
    std::shared_ptr<Robot> m_loner;
};

// One status cycle after another: what the bus shows, and what the supervision makes of it.
TEST_F(BusSupervision, FaultAndRecoveryAreReportedOnceEach)
{
    setRunning();
    // The rows are one continuous story, not separate cases: each starts from the flags and robot
    // states the row before left, so reordering them changes the expected results.
    struct Step {
        const char* name;
        std::vector<uint16_t> states;  // connected slaves and their states
        std::vector<int> codes;  // messages sent this cycle
        bool countOk, inOp;
        int notOp;
        int runState;  // of the robots with a job manager
        int servoFrames;  // servo-status frames this cycle (one per existing robot)
    } steps[] = {
        {"all in OP", {8, 8, 8}, {}, true, true, 0, RUN_RUNNING, 0},
        {"second slave drops to SAFEOP", {8, 4, 8}, {0x1205}, true, false, 2, RUN_SERVO_ERROR, 3},
        {"still out: nothing new", {8, 4, 2}, {}, true, false, 2, RUN_SERVO_ERROR, 0},
        {"back in OP", {8, 8, 8}, {0x1206}, true, true, 0, RUN_POWER_OFF, 3},
        {"a slave is lost", {8, 8}, {0x1203}, false, true, 0, RUN_SERVO_ERROR, 3},
        {"still lost: nothing", {8, 8}, {}, false, true, 0, RUN_SERVO_ERROR, 0},
        {"back, but one not in OP yet", {8, 8, 2}, {0x1204, 0x1205}, true, false, 3, RUN_SERVO_ERROR, 0},
        {"all in OP again", {8, 8, 8}, {0x1206}, true, true, 0, RUN_POWER_OFF, 3},
        {"count recovers straight into OP", {8}, {0x1203}, false, true, 0, RUN_SERVO_ERROR, 3},
        {"", {8, 8, 8}, {0x1204}, true, true, 0, RUN_POWER_OFF, 3},
    };
    size_t seen = 0;
    int frames = 0;
    // Row seven shows two reports in one cycle: the count is right again (0x1204), but slave 3 is
    // not in OP (0x1205). No servo frames follow, because the robots are in RUN_SERVO_ERROR
    // already. Recovery ends in RUN_POWER_OFF, never back in RUN_RUNNING.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        m_bus.states = s.states;
        checkSlaveConnectState();
        const std::vector<int> codes = m_pendant.codes();
        // codes holds every message so far, so only the part after seen belongs to this cycle.
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(seen), codes.end()), s.codes);
        seen = codes.size();
        EXPECT_EQ(busSlaveCountOk.load(), s.countOk);
        EXPECT_EQ(busSlavesInOp.load(), s.inOp);
        // Slave numbers start at 1 and 0 means none. In the third row it stays 2 although slave 3
        // has dropped out too.
        EXPECT_EQ(notOpSlaveNumber.load(), s.notOp);
        for (auto& r : m_robots) {
            EXPECT_EQ(r->getRunState(), s.runState);
            // The servo state follows the run state: 2 in a servo error, 3 while running, 0 after
            // power-off.
            EXPECT_EQ(r->getServoState(), s.runState == RUN_SERVO_ERROR ? 2 : s.runState == RUN_RUNNING ? 3 : 0);
        }
        EXPECT_EQ(m_loner->getRunState(), RUN_RUNNING);
        // Three frames, not two: the robot without a job manager is reported as well, though its
        // run state does not change.
        EXPECT_EQ(servoFrames() - frames, s.servoFrames);
        frames = servoFrames();
    }
    // The parameter of 0x1205 is the slave's 1-based number; nothing is kept for later.
    const auto sent = m_pendant.messages();
    // The first message sent is the 0x1205 of the second row, where slave 2 fell to SAFEOP.
    EXPECT_EQ(sent[0].record.param, std::vector<int>({2}));
    for (const auto& m : sent) EXPECT_FALSE(m.keep);
    // Four faults: each clears the jobs of both robots once.
    for (auto& j : m_jobs)
        EXPECT_EQ(j->calls, "cancel clear clearRun cancel clear clearRun cancel clear clearRun cancel clear clearRun ");
}

// A single cycle with slave 2 in PREOP is enough; the supervision does not wait for a second look.
TEST_F(BusSupervision, FaultPowersTheRobotOffAndMarksItsPositionsStale)
{
    setRunning();
    m_bus.states = {8, 2, 8};
    checkSlaveConnectState();
    for (auto& r : m_robots) {
        EXPECT_EQ(r->getRunState(), RUN_SERVO_ERROR);
        // The flag through which the stale positions show.
        EXPECT_TRUE(r->jogState().manEndSeen.load());
    }
}

// Sets the flags directly and never runs a bus check, so the report has to come from the stored
// state. With both faults present only the count fault is sent, without a parameter.
TEST_F(BusSupervision, ConnectingPendantHearsTheCurrentFault)
{
    struct Case {
        bool countOk, inOp;
        int notOp;
        std::vector<int> codes;
        std::vector<int> params;
    } cases[] = {
        {true, true, 0, {}, {}},
        {true, false, 3, {0x1205}, {3}},
        {false, true, 0, {0x1203}, {}},
        {false, false, 2, {0x1203}, {}},
    };
    size_t seen = 0;
    for (const Case& c : cases) {
        busSlaveCountOk = c.countOk;
        busSlavesInOp = c.inOp;
        notOpSlaveNumber = c.notOp;
        reportServoNotOpOnConnect();
        const auto sent = m_pendant.messages();
        // Compares only what this row added. It is an ASSERT because sent.back() below needs a
        // message to exist.
        ASSERT_EQ(sent.size() - seen, c.codes.size());
        if (!c.codes.empty()) {
            EXPECT_EQ(sent.back().record.code, c.codes[0]);
            // An empty list means the parameters are not compared, not that they must be empty.
            if (!c.params.empty()) {
                EXPECT_EQ(sent.back().record.param, c.params);
            }
        }
        seen = sent.size();
    }
}

}  // namespace
