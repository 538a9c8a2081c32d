#pragma once
// The daemon with a six-axis robot on the simulated bus and a pendant that keeps every frame
// the controller sends: what the tests of the whole controller share.
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ios>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
#include "source_paths.h"

namespace daemontest {

using pendanttest::Frame;

inline constexpr char kEniName[] = "eni-tsino_R-6-korval_IO_A1-1-1000.xml";

inline Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// The value as one line of JSON (ending in a newline).
inline std::string compact(const Json::Value& v) { return Json::FastWriter().write(v); }

// The value as one line of JSON with no line end.
inline std::string compactOf(const Json::Value& v)
{
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, v);
}

inline Json::Value numberArray(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

// A job of the six-axis robot with count pulse positions (their lines), its lines between
// NOP and END.
inline std::string pulseJob(const std::string& name, const std::string& positions, int count, const std::string& body)
{
    return "//DIR\n//JOB\n//NAME " + name + "\n//POS\n///NPOS " + std::to_string(count) +
           ",0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n" + positions +
           "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
           "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n" +
           body + "END\n";
}

// A job of the six-axis robot with no positions: its name, its lines between NOP and END.
inline std::string jobWithoutPositions(const std::string& name, const std::string& body)
{
    return pulseJob(name, "", 0, body);
}

// Runs a Python script of the test's with its arguments (as the shell reads them) and returns
// what it printed, its errors included.
inline std::string pythonOutput(const std::string& script, const std::string& args = "")
{
    FILE* p = ::popen(("/usr/bin/python3 " + script + " " + args + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    return out;
}

inline bool readJson(const std::string& file, Json::Value& out)
{
    return Json::Reader().parse(testsupport::readFile(file), out);
}

inline bool writeJson(const std::string& file, const Json::Value& v)
{
    return testsupport::writeFile(file, Json::StyledWriter().write(v));
}

// The controller file with the simulated IO board on the bus.
inline bool addSimulatedIoBoard(const std::string& controllerFile)
{
    Json::Value ctl;
    if (!readJson(controllerFile, ctl)) return false;
    ctl["IO"]["simuIONum"] = 1;
    return writeJson(controllerFile, ctl);
}

// Switches the controller file's Modbus role (master or slave) to TCP at ip:port.
inline bool enableModbusTcp(const std::string& controllerFile, const char* role, const Json::Value& ip,
                            const Json::Value& port)
{
    Json::Value ctl;
    if (!readJson(controllerFile, ctl)) return false;
    Json::Value& modbus = ctl["modbus"];
    modbus["enable"] = true;
    modbus["type"] = "TCP";
    modbus["master-slave"] = role;
    modbus["TCP"]["IP"] = ip;
    modbus["TCP"]["port"] = port;
    return writeJson(controllerFile, ctl);
}

// A TCP slave listening at ip:port.
inline bool enableModbusTcpSlave(const std::string& controllerFile, const Json::Value& ip, const Json::Value& port)
{
    return enableModbusTcp(controllerFile, "slave", ip, port);
}

// The Modbus TCP master of the device at 127.0.0.1:port.
inline bool enableModbusTcpMaster(const std::string& controllerFile, int port)
{
    return enableModbusTcp(controllerFile, "master", "127.0.0.1", port);
}

// Collects every frame the controller sends, on a thread of its own.
class PendantSession {
public:
    bool connect(int timeoutMs)
    {
        if (!m_client.connectWithin(kCommandPort, timeoutMs)) return false;
        m_stop = false;  // a session may connect again after a disconnect
        m_reader = std::thread([this] {
            while (!m_stop.load()) {
                Frame f = m_client.readFrame();
                if (!f.ok) {
                    // A closed link fails at once: no spinning while the test goes on.
                    if (!m_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                const auto arrived = std::chrono::steady_clock::now();
                std::lock_guard<std::mutex> lock(m_mutex);
                m_frames.push_back(f);
                m_arrivals.push_back(arrived);
            }
        });
        return true;
    }
    // Leaves: the link is shut down, so the reader ends at once, then it closes.
    void disconnect()
    {
        m_stop = true;
        if (m_reader.joinable()) m_client.shutdownBoth();
        if (m_reader.joinable()) m_reader.join();
        m_client.close();
    }
    ~PendantSession() { disconnect(); }

    // The reader's priority (setThreadPriority): a test that answers frames in time runs it
    // real-time; false when this process may not.
    bool setReaderPriority(int priority)
    {
        return m_reader.joinable() && setThreadPriority(m_reader.native_handle(), priority);
    }

    bool send(uint16_t command, const std::string& data)
    {
        m_lastSentNs = nowNs();
        return m_client.sendFrame(command, data);
    }
    // The link's watchdog ends a link that sends nothing for 20 s, and a pendant keeps asking
    // while it shows a job run: a test that waits long asks too (the controller's number).
    void keepAlive()
    {
        if (nowNs() - m_lastSentNs.load() > kKeepAliveNs) (void)send(0x5052, "");
    }

    std::vector<Frame> frames()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    std::vector<Frame> framesOf(uint16_t command)
    {
        std::vector<Frame> out;
        for (const Frame& f : frames())
            if (f.command == command) out.push_back(f);
        return out;
    }
    size_t count() { return frames().size(); }

    // Waits for a frame of the command, received after the first `from` frames, that pred accepts;
    // arrivedAt, when given, takes the time the reader took it in (the test's poll sees it later).
    bool waitFrame(uint16_t command, size_t from, const std::function<bool(const Json::Value&)>& pred, int timeoutMs,
                   std::chrono::steady_clock::time_point* arrivedAt = nullptr)
    {
        return daemontest::waitFor(
            [&] {
                keepAlive();
                const std::vector<Frame> all = frames();
                for (size_t i = from; i < all.size(); ++i) {
                    if (all[i].command != command || !pred(parse(all[i].data))) continue;
                    if (arrivedAt) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        *arrivedAt = m_arrivals[i];
                    }
                    return true;
                }
                return false;
            },
            timeoutMs);
    }
    // Sends the request and returns the first frame of the reply command after it; null when
    // none comes in time.
    Json::Value ask(uint16_t command, const std::string& data, uint16_t reply, int timeoutMs = 20000)
    {
        const size_t mark = count();
        Json::Value out;
        if (!send(command, data)) return out;
        waitFrame(
            reply, mark,
            [&](const Json::Value& v) {
                out = v;
                return true;
            },
            timeoutMs);
        return out;
    }
    // Sends the request, then a query whose answer (the first frame of answer that handled
    // accepts) shows the request has been handled; the frames from the request on.
    std::vector<Frame> sendThenQuery(uint16_t command, const std::string& data, uint16_t query,
                                     const std::string& queryData, uint16_t answer,
                                     const std::function<bool(const Json::Value&)>& handled)
    {
        const size_t mark = count();
        EXPECT_TRUE(send(command, data));
        EXPECT_TRUE(send(query, queryData));
        EXPECT_TRUE(waitFrame(answer, mark, handled, kWaitMs)) << std::hex << command;
        const std::vector<Frame> all = frames();
        return std::vector<Frame>(all.begin() + static_cast<long>(mark), all.end());
    }

private:
    static constexpr int64_t kKeepAliveNs = 2000000000;
    static int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    pendanttest::PendantClient m_client;
    std::atomic<int64_t> m_lastSentNs{nowNs()};
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
};

// A fresh controller started for each test, and a pendant linked to it.
class StartedPendantTest : public DaemonTest {
protected:
    void SetUp() override
    {
        DaemonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
    }

    PendantSession pendant;
};

inline std::function<bool(const Json::Value&)> servoStatus(int status)
{
    return [status](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == status; };
}

class RobotdEndToEnd : public DaemonTest {
protected:
    // The first start writes the default files; the configuration then names the six drives
    // and the IO module of the simulated bus, and a six-axis robot on drives 1 to 6. The
    // second start writes that robot's model file, which gets an arm's link lengths and
    // limits that allow the moves below; its Cartesian limits stay as the controller created them.
    void prepareSixAxisRobot()
    {
        launchUntilStarted();
        stopDaemon();

        Json::Value ctl;
        ASSERT_TRUE(readJson(path("config/controller.json"), ctl));
        ctl["slave"]["num"] = 7;
        for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["slave"]["type"][k] = "DYNATRON_SERVO_R";
        ctl["slave"]["type"][6] = "KORVAL_IO_A1";
        ctl["robot"][0]["robotType"] = "R_GENERAL_6S";
        for (Json::ArrayIndex k = 0; k < 6; ++k) ctl["robot"][0]["masterServoMap"][k] = static_cast<int>(k) + 1;
        ASSERT_TRUE(writeJson(path("config/controller.json"), ctl));
        ASSERT_TRUE(
            testsupport::writeFile(path(std::string("eni/") + kEniName),
                                   testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEniName)));

        launchUntilStarted();
        ASSERT_NE(logSinceLaunch().find("伺服已连接。"), std::string::npos) << logSinceLaunch();
        stopDaemon();

        Json::Value model;
        ASSERT_TRUE(readJson(path("config/Robot_A.json"), model));
        ASSERT_EQ(model["robotType"].asString(), "R_GENERAL_6S");
        // a, alpha, d, theta of each joint.
        const double dh[6][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                 {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};
        for (Json::ArrayIndex i = 0; i < 6; ++i) {
            Json::Value& row = model["Link&CoupleCoe"]["Link"][i];
            row["a"] = dh[i][0];
            row["alpha"] = dh[i][1];
            row["d"] = dh[i][2];
            row["theta"] = dh[i][3];
            Json::Value& joint = model["Joint"][i];
            joint["PosSWLimit"] = 170.0;
            joint["NegSWLimit"] = -170.0;
            joint["RatedVel"] = 100.0;
            joint["DeRatedVel"] = -100.0;
            joint["MaxRotSpeed"] = 3.0;
            joint["MaxDeRotSpeed"] = -3.0;
            joint["MaxAcc"] = 5.0;
            joint["MaxDecel"] = -5.0;
        }
        ASSERT_TRUE(writeJson(path("config/Robot_A.json"), model));

        ASSERT_TRUE(
            testsupport::writeFile(path("job/R1/MAIN.JBR"),
                                   "//DIR\n//JOB\n//NAME MAIN\n//POS\n///NPOS 2,0,0,0,0,0\n///POSTYPE PULSE\n///PULSE\n"
                                   "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
                                   "P002 = 0,0,0,0,0,0,0,5,25,35,40,50,60,0\n"
                                   "//INSTRUCTION\n///DATE 2024.05.06 07:08:09\nROBOTTYPE = [R_GENERAL_6S]\n"
                                   "DOUBLEROBOT = [NoCooperative]\nPROVERSION = [1.0.2]\nNOP\n"
                                   "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
                                   "MOVL P002 V = 200 mm/s PL = 0 ACC = 50 DEC = 50 0\nEND\n"));
    }
    // Starts the daemon and connects the pendant; returns once the daemon has seen the link.
    void launchWithPendant(PendantSession& pendant)
    {
        launchUntilStarted();
        ASSERT_TRUE(pendant.connect(30000));
        // A failure here once said nothing: what the controller wrote tells whose port it was.
        // Connected once the controller has made its connection reports (lasting conditions
        // told again): a condition the test raises before that would be told twice.
        ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", 20000)) << outputSinceLaunch() << logSinceLaunch();
    }
    // How run mode sets the speed: kept, the moves at their programmed speed, or that waited for.
    enum class RunSpeed { Kept, Full, FullConfirmed };
    // Run mode (its answer looked for from mark), the speed, then servo on, not waited for.
    void runModeServoOn(PendantSession& pendant, size_t mark, RunSpeed speed)
    {
        ASSERT_TRUE(pendant.send(0x2101, R"({"mode":2})"));
        ASSERT_TRUE(pendant.waitFrame(
            0x2103, mark, [](const Json::Value& v) { return v["mode"].asInt() == 2; }, 10000));
        if (speed != RunSpeed::Kept) {
            ASSERT_TRUE(pendant.send(0x2601, R"({"robot":1,"speed":100})"));
        }
        if (speed == RunSpeed::FullConfirmed) {
            ASSERT_TRUE(pendant.waitFrame(
                0x2603, mark, [](const Json::Value& v) { return v["speed"].asInt() == 100; }, 10000));
        }
        ASSERT_TRUE(pendant.send(0x2001, R"({"robot":1,"status":1})"));
    }
    // Sends the move and returns once the no-file run it started has stopped again.
    void moveAndWait(PendantSession& pendant, uint16_t code, const std::string& data)
    {
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(code, data));
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, servoStatus(2), 10000)) << std::hex << code << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, servoStatus(0), 60000)) << std::hex << code << logSinceLaunch();
    }
    // Run mode, servo on, the job started from its first line; returns when the robot reports
    // the job stopped again. mark: where the frames of the run begin.
    void runJobToItsEnd(PendantSession& pendant, const char* job, size_t& mark)
    {
        // Moves run at their programmed speed.
        runModeServoOn(pendant, mark, RunSpeed::FullConfirmed);
        if (HasFatalFailure()) return;
        waitForJobsEnded();
        mark = pendant.count();
        ASSERT_TRUE(pendant.send(
            0x2501, std::string(R"({"robot":1,"jobname":")") + job + R"(","suffixname":".JBR","line":1,"index":1})"));
        const auto running = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 2; };
        const auto stopped = [](const Json::Value& v) { return v["robot"].asInt() == 1 && v["status"].asInt() == 0; };
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, running, 10000)) << logSinceLaunch();
        ASSERT_TRUE(pendant.waitFrame(0x3d03, mark, stopped, 60000)) << logSinceLaunch();
    }
};

}  // namespace daemontest
