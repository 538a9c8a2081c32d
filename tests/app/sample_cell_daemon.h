#pragma once
// A daemon test on the sample cell with one pendant client: the seeded working directory,
// the start, and a request answered by one frame.
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <ios>
#include <string>
#include <thread>
#include <vector>

#include "robot_session.h"
#include "sample_cell.h"

namespace daemontest {

class SampleCellPendantTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(samplecell::seed(m_root));
    }

    // Starts the daemon and connects the pendant.
    void start()
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
    }
    // Starts the daemon and connects the pendant; returns once the daemon has seen the link.
    void startLinked()
    {
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitForLog("socket网络已连接。", kWaitMs));
    }

    // Switches the operating mode (0 teach, 1 remote, 2 run) and waits for the daemon to say so.
    void setMode(int mode)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":)" + std::to_string(mode) + "}"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [mode](const Json::Value& v) { return v["mode"].asInt() == mode; }, kWaitMs));
    }

    // Servo ready: in run mode the job's start switches it on, in teach mode the deadman.
    void servoOn()
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2003, mark, [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() >= 1; },
            kWaitMs))
            << logSinceLaunch();
    }

    // Sends the request and returns the data of the first frame of the answer code after it;
    // arrivedAt, when given, takes the time that frame came in.
    Json::Value ask(uint16_t code, const std::string& data, uint16_t answer, int timeoutMs = 20000,
                    std::chrono::steady_clock::time_point* arrivedAt = nullptr)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        Json::Value found;
        EXPECT_TRUE(pendant.waitFrame(
            answer, mark,
            [&](const Json::Value& v) {
                found = v;
                return true;
            },
            timeoutMs, arrivedAt))
            << std::hex << code;
        return found;
    }

    // Robot 1's position in coord (0 joints, 1 base frame, ...).
    std::vector<double> robotReading(int coord)
    {
        const Json::Value v = ask(0x2a02, R"({"robot":1,"coord":)" + std::to_string(coord) + "}", 0x2a03)["pos"];
        std::vector<double> out;
        for (const Json::Value& e : v) out.push_back(e.asDouble());
        return out;
    }
    // Where the robot stands once the drives have settled (at most 3 s of readings).
    std::vector<double> settledPose(int coord)
    {
        std::vector<double> last = robotReading(coord);
        for (int k = 0; k < 30; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::vector<double> now = robotReading(coord);
            if (now == last) break;
            last = now;
        }
        return last;
    }

    // Sends the request, then a controller-ID query whose answer marks that the request has
    // been handled; the frames in between (the answer excluded).
    std::vector<Frame> exchange(uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(code, data));
        EXPECT_TRUE(pendant.send(0x5052, ""));
        EXPECT_TRUE(pendant.waitFrame(
            0x5053, mark, [](const Json::Value&) { return true; }, kWaitMs))
            << std::hex << code;
        // Operator messages travel behind the replies: a moment for them to arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Frame> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].command != 0x5053) out.push_back(all[i]);
        return out;
    }
    // The operator messages (0x2b03-0x2b05) of that code received after mark.
    std::vector<Json::Value> messagesOf(size_t mark, int code)
    {
        std::vector<Json::Value> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) {
            if (all[i].command < 0x2b03 || all[i].command > 0x2b05) continue;
            const Json::Value m = parse(all[i].data);
            if (m["code"].asInt() == code) out.push_back(m);
        }
        return out;
    }
    // Robot 1's job of that name with no positions.
    void writeJob(const std::string& name, const std::string& body)
    {
        ASSERT_TRUE(testsupport::writeFile(path("job/R1/" + name + ".JBR"), jobWithoutPositions(name, body)));
    }
    // Starts robot 1's job; the mark its answers come after.
    size_t startJob(const std::string& name)
    {
        waitForJobsEnded();
        const size_t mark = pendant.count();
        EXPECT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + name + R"(","suffixname":".JBR","line":1,"index":1})"));
        return mark;
    }
    bool jobStatusSeen(size_t mark, int status, int timeoutMs)
    {
        return pendant.waitFrame(
            0x3d03, mark,
            [status](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == status; },
            timeoutMs);
    }
    // How often the log since the launch holds text.
    size_t logCount(const std::string& text) const { return static_cast<size_t>(occurrences(logSinceLaunch(), text)); }

    PendantSession pendant;
};

}  // namespace daemontest
