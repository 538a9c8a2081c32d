// A pause or a stop that comes the moment a long move's calculation is launched, on the sample
// cell: the robot stands with joints 4 to 6 off zero, the move's plan is being written into
// its ring slot axis by axis, and the stop must start where the arm is. Every joint value the
// cycle commands is read back through the host service's per-cycle record.
#include <json/value.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "cycle_record.h"
#include "robot_session.h"
#include "sample_cell_daemon.h"

namespace {

using daemontest::kWaitMs;
using daemontest::parse;
using daemontest::servoStatus;

// Joint 4 of every point; a linear move between two of them turns it by well under a degree.
constexpr double kJointFour = 40.0;
constexpr double kJointFourBand = 2.0;

// The largest and smallest joint 4 value robot 1's cycle commanded, every cycle's, read from
// the host service while the test runs.
class JointFourRecord {
public:
    bool start(int port) { return m_record.start(port, kWaitMs); }
    void stop() { m_record.stop(); }
    size_t count() { return m_record.count(); }
    void reset()
    {
        m_record.locked([this] {
            m_min = HUGE_VAL;
            m_max = -HUGE_VAL;
        });
    }
    double smallest()
    {
        return m_record.locked([this] { return m_min; });
    }
    double largest()
    {
        return m_record.locked([this] { return m_max; });
    }

private:
    double m_min = HUGE_VAL;
    double m_max = -HUGE_VAL;
    // Last, so that its reader ends before the values it writes go.
    daemontest::CycleRecord m_record{"\"ACS\"", [this](const Json::Value& r) {
                                         if (r["ACS"].size() < 4) return;
                                         m_min = std::min(m_min, r["ACS"][3].asDouble());
                                         m_max = std::max(m_max, r["ACS"][3].asDouble());
                                     }};
};

// Robot 1's job: to P001, a short wait (the ring runs empty, the arm stands), then a long slow
// move away and back, every point with joints 4 to 6 at 40, 50, 60: a linear one to P002, or
// a joint one with joint 1 turning far to P003 (a joint move is planned much faster per point).
std::string launchJob(const std::string& name, bool linear)
{
    const std::string way =
        linear ? " V = 5 mm/s PL = 0 ACC = 50 DEC = 50 0\n" : " VJ = 1 % PL = 0 ACC = 50 DEC = 50 0\n";
    const std::string move = linear ? "MOVL " : "MOVJ ";
    return "//DIR\n//JOB\n//NAME " + name +
           "\n//POS\n///NPOS 3,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
           "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
           "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
           "P003 = 0,0,0,0,0,0,0,-60,25,35,40,50,60,0\n"
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
           "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
           "TIMER T = 0.1\n" +
           move + (linear ? "P002" : "P003") + way + move + "P001" + way + "END\n";
}

constexpr int kMoveLine = 3;  // the long move after the wait

class StopAtLaunchDaemon : public daemontest::SampleCellPendantTest {
protected:
    void SetUp() override
    {
        SampleCellPendantTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LAUNCHL.JBR"), launchJob("LAUNCHL", true)));
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/LAUNCHJ.JBR"), launchJob("LAUNCHJ", false)));
    }

    void start()
    {
        SampleCellPendantTest::start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
        ASSERT_TRUE(record.start(daemontest::kHostPort)) << "no cycle record\n" << logSinceLaunch();
        setMode(2);
        if (HasFatalFailure()) return;
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2603, mark, [](const Json::Value& v) { return v["speed"].asInt() == 100; }, kWaitMs));
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() >= 1; },
            kWaitMs))
            << logSinceLaunch();
    }

    // Waits, polling the received frames closely, for the job's report of line after mark.
    bool lineReported(size_t mark, int line, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pendant.keepAlive();
            const std::vector<pendanttest::Frame> all = pendant.frames();
            for (size_t i = mark; i < all.size(); ++i)
                if (all[i].command == 0x3501 && parse(all[i].data)["num"].asInt() == line) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

    JointFourRecord record;
};

// A pause (then a clear) and a stop (type 2) sent a few milliseconds after the long move's
// line is reported, for a linear and a joint move, at delays across the move's calculation:
// no error stop, joint 4 never leaves the band around where the arm stands, and the job
// starts again after each.
TEST_F(StopAtLaunchDaemon, AStopAsAMovesCalculationBeginsStartsWhereTheArmIs)
{
    start();
    if (HasFatalFailure()) return;
    struct Case {
        const char* job;
        int type;  // of the stop request: 1 pause, 2 stop
    };
    const Case cases[] = {{"LAUNCHL", 1}, {"LAUNCHL", 2}, {"LAUNCHJ", 1}, {"LAUNCHJ", 2}};
    // The calculation task starts about 3 ms after the line's report and plans for some 30 ms
    // on an idle machine; a loaded one stretches both.
    const int delaysMs[] = {3, 6, 10, 15, 20, 30};
    for (const Case& c : cases) {
        for (int delay : delaysMs) {
            SCOPED_TRACE(std::string(c.job) + " type " + std::to_string(c.type) + " after " + std::to_string(delay) +
                         " ms");
            const size_t mark = pendant.count();
            // A start that comes while the last stop still winds down is not taken: ask again.
            bool started = false;
            for (int attempt = 0; attempt < 6 && !started; ++attempt) {
                ASSERT_TRUE(pendant.send(0x2501, std::string(R"({"robot":1,"jobname":")") + c.job +
                                                     R"(","suffixname":".JBR","line":1,"index":1})"));
                started = jobStatusSeen(mark, 2, 4000);
            }
            ASSERT_TRUE(started) << logSinceLaunch();
            // The wait's line: the arm stands at P001 (the first run comes from the cell's home).
            ASSERT_TRUE(lineReported(mark, kMoveLine - 1, 60000)) << logSinceLaunch();
            record.reset();
            ASSERT_TRUE(lineReported(mark, kMoveLine, kWaitMs)) << logSinceLaunch();
            // The stimulus lands inside the calculation, not a wait for a condition.
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            ASSERT_TRUE(pendant.send(0x2401, R"({"robot":1,"type":)" + std::to_string(c.type) + "}"));
            if (c.type == 1) {
                ASSERT_TRUE(jobStatusSeen(mark, 1, kWaitMs)) << logSinceLaunch();
                ASSERT_TRUE(pendant.send(0x2503, R"({"robot":1})"));
            }
            ASSERT_TRUE(jobStatusSeen(mark, 0, kWaitMs)) << logSinceLaunch();
            // The commands of the stop's last cycles reach the record.
            const size_t seen = record.count();
            ASSERT_TRUE(daemontest::waitFor([&] { return record.count() > seen + 100; }, kWaitMs));
            EXPECT_TRUE(messagesOf(mark, 0x2421).empty());
            EXPECT_GT(record.smallest(), kJointFour - kJointFourBand);
            EXPECT_LT(record.largest(), kJointFour + kJointFourBand);
            if (HasFailure()) {
                // The log writer lags the daemon: the stop's lines come a moment later.
                (void)daemontest::waitFor([&] { return logCount("停止段计算结束") > 0; }, 5000);
                ADD_FAILURE() << logSinceLaunch();
                return;
            }
        }
    }
    pendant.disconnect();
    record.stop();
    stopDaemon();
}

}  // namespace
