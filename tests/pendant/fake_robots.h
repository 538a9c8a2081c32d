#pragma once
// A robot table stand-in for the pendant link and the dispatcher: answers from settable
// per-robot values and records every action as "name(robot[,value])" in call order.
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pendant/robot_access.h"

namespace pendanttest {

struct FakeRobot {
    bool exists = false;
    bool jobExists = false;
    int type = 1;
    int axisNum = 6;
    int externalAxisNum = 0;
    std::atomic<int> servoState{0};
    bool servoMapValid = true;
    std::atomic<bool> jogFinished{true};
    std::atomic<int> motionKind{0};
    std::atomic<int> runState{1};
    std::atomic<int> jobRunStatus{0};
};

// Base is PendantRobots or an interface derived from it.
template <class Base>
class FakeRobotsT : public Base {
public:
    FakeRobotsT() { installPendantRobots(this); }
    ~FakeRobotsT() override { installPendantRobots(nullptr); }

    // Robots 1..n exist with job managers.
    void addRobots(int n)
    {
        for (int i = 0; i < n; ++i)
            robots[static_cast<size_t>(i)].exists = robots[static_cast<size_t>(i)].jobExists = true;
    }
    FakeRobot& at(int robot) { return robots[static_cast<size_t>(robot - 1)]; }

    std::vector<std::string> callsCopy()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }
    size_t callCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls.size();
    }
    bool called(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& c : m_calls)
            if (c == call) return true;
        return false;
    }
    void clearCalls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.clear();
    }

    RobotFacts robotFacts(int r) override
    {
        if (!valid(r)) return RobotFacts();
        const FakeRobot& f = at(r);
        return RobotFacts{f.exists, f.jobExists, f.axisNum, f.externalAxisNum, f.servoMapValid};
    }
    RobotStatus robotStatus(int r) override
    {
        ++statusReads;
        if (!valid(r)) return RobotStatus();
        const FakeRobot& f = at(r);
        return RobotStatus{f.servoState, f.runState, f.jobRunStatus, f.motionKind, f.jogFinished};
    }
    RobotType robotType(int r) override { return valid(r) ? static_cast<RobotType>(at(r).type) : R_NULL; }
    void manBeg(int r) override
    {
        if (manBegDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(manBegDelayMs.load()));
        record("manBeg", r);
    }
    void manEnd(int r) override { record("manEnd", r); }
    void setRunState(int r, int state) override
    {
        if (valid(r)) at(r).runState = state;
        record("setRunState", r, state);
    }
    void jobStop(int r) override { record("jobStop", r); }
    void jobClear(int r) override { record("jobClear", r); }
    void jobClearRunStatus(int r) override
    {
        if (valid(r)) at(r).jobRunStatus = 0;
        record("jobClearRunStatus", r);
    }
    void pauseLocalBackgroundPrograms(int r) override { record("pauseLocalBackgroundPrograms", r); }
    void checkServoMapError(int r) override { record("checkServoMapError", r); }
    void reportServoNotOpOnConnect() override { record("reportServoNotOpOnConnect", 0); }
    void reportServoError(int r) override { record("reportServoError", r); }
    bool isModbusConnected() override { return modbusConnected; }
    void modbusWriteMessageText(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        modbusTexts.push_back(text);
    }

    std::array<FakeRobot, 4> robots;
    std::atomic<bool> modbusConnected{false};
    std::atomic<int> manBegDelayMs{0};  // a servo-on that takes this long
    std::atomic<int> statusReads{0};  // robotStatus calls so far
    std::vector<std::string> modbusTexts;

protected:
    static bool valid(int r) { return r >= 1 && r <= 4; }
    void record(const char* name, int r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::string(name) + "(" + std::to_string(r) + ")");
    }
    void record(const char* name, int r, int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::string(name) + "(" + std::to_string(r) + "," + std::to_string(value) + ")");
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

using FakeRobots = FakeRobotsT<PendantRobots>;

}  // namespace pendanttest
