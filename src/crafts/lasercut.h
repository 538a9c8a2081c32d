#pragma once
// The laser-cutting head: its settings file "craft/lasercut/lasercut.json", the start and
// end sequences of a cut (gas, lift, follow, light), the arrival monitor and status refresh,
// hand operation, single shots and the analog test output.
//
// Thread use: laserOn and laserOff on the job thread, which they block while their sequence
// task runs; stopLaserCut on whichever thread stops; the pendant's handlers on the
// dispatcher's task. The settings sit under one lock and are copied by each sequence; every
// switch-on of a sequence happens under the output lock after a test of the cut's
// generation, which a stop advances, so no output comes on again after a stop.
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Json {
class Value;
}

struct LaserCutCraft {
    double pressure = 0;
    int power = 0;
    int freq = 0;
    int dutyRatio = 0;
};

// The fifteen ports in the file's order.
enum LaserPort {
    DO_BACK_MIDDLE,
    DO_LIFT_UP,
    DO_FOLLOW,
    DO_LIGHT_GATE,
    DO_ASPIRATION,
    DI_LIFT_UP_ARRIVAL,
    DI_BACK_MIDDLE_ARRIVAL,
    DI_FOLLOW_ARRIVAL,
    DI_PERFORATE_ARRIVAL,
    DI_LASER_FAULT,
    DI_REGULATOR_FAULT,
    DI_WATERCOOLER_FAULT,
    DI_PRESSURE_FAULT,
    AO_PRESSURE,
    AO_LASER_POWER,
    LASER_PORT_COUNT
};

struct LaserCutSettings {
    int ports[LASER_PORT_COUNT] = {};
    int arrivalOutLightMode = 0;
    double preAspiratedTime = 0;
    double delAspiratedTime = 0;
    double waitLiftUpTime = 0;
    double waitFollowTime = 0;
    double retreatDistance = 0;
    double perforateTime = 0;
    double perforatePressure = 0;
    int perforatePower = 0;
    int perforateFreq = 0;
    int perforateDuty = 0;
    int shotPower = 0;
    double shotTime = 0;
    double powerLine[4] = {};  // x1, x2, y1, y2
    double pressureLine[4] = {};
};

namespace lasercut {

constexpr const char* FILE_PATH = "craft/lasercut/lasercut.json";
constexpr const char* VERSION = "1.0.0";
const char* portKey(int port);
void createLaserCutFile(const char* path);
// The analog output value of a physical value on a matching line, and back; 0 on a
// degenerate line.
double lineToOutput(const double line[4], double value);
double outputToLine(const double line[4], double output);

}  // namespace lasercut

class LaserCut {
public:
    static LaserCut& getInstance();

    // Settings file.
    void readLaserCutParm();
    bool readLaserCutCraftParm(int n, LaserCutCraft& out);
    LaserCutSettings settings();
    // The modifying handlers: false, with nothing written, for a request of another shape.
    bool modifyLaserCutIOPort(const Json::Value& request);
    bool modifyLaserCutEquipment(const Json::Value& request);
    bool modifyLaserCutAnalogMatch(const Json::Value& request);
    bool modifyLaserCutCraftParm(const Json::Value& request);
    bool modifyLaserCutShotParm(const Json::Value& request);
    void inquireLaserCutIOPort(Json::Value& reply);
    void inquireLaserCutEquipment(Json::Value& reply);
    void inquireLaserCutAnalogMatch(Json::Value& reply);
    bool inquireLaserCutCraftParm(const Json::Value& request, Json::Value& reply);

    // Process.
    void openLaserCutCraft();
    bool laserOn(int n);
    bool laserOff();
    void stopLaserCut();
    void inquireLaserCutStatus(Json::Value& reply);
    bool handOperation(int type, int value);
    void inquireHandState(Json::Value& reply);
    // 1 written, 0 no such port, -1 refused.
    int testAnalogOutput(int type, double value);
    int state() const { return m_state.load(); }
    // The arrival waits of the sequences: at most t seconds for the input, seen by the
    // arrival monitor; true when it came.
    bool waitLiftUpArrival(double t) { return waitArrival(0, t, false); }
    bool waitPerforateArrival(double t) { return waitArrival(1, t, false); }
    bool waitFollowArrival(double t) { return waitArrival(2, t, false); }

    // Task bodies.
    void startSequence(uint64_t generation);
    void endSequence(uint64_t generation);
    void onceShot();
    void statusLoop();
    void monitorLoop();

private:
    LaserCut();
    // The operating mode is teach (or no controller).
    static bool teachMode();
    void setOutput(int port, int value);
    // A switch-on by a sequence: nothing once its cut was stopped.
    bool sequenceOutput(uint64_t generation, int port, int value);
    bool sequenceApply(uint64_t generation, const LaserCutSettings& s, double power, double pressure, int freq,
                       int duty);
    void setLaserPowerOutput(const LaserCutSettings& s, double v);
    void setPressureOutput(const LaserCutSettings& s, double v);
    // A sequence's state change: nothing once its cut was stopped.
    bool setStateIfCurrent(uint64_t generation, int state);
    // The stop check of a sequence: true when it must end.
    bool stopCheck(uint64_t generation);
    bool stale(uint64_t generation) const { return generation != m_generation.load(); }
    // Waits of the sequences: seconds at most (0.001 or less: none), cut short by a stop.
    void timedWait(double seconds);
    bool waitArrival(int which, double seconds, bool unlimited);
    void finishSequence(uint64_t generation);
    bool waitResult(uint64_t generation);

    // The status task's snapshot; while no port is set up the task sleeps on the settings.
    void refreshStatus();
    static bool statusPortsSet(const LaserCutSettings& s);

    std::mutex m_settingsLock;
    LaserCutSettings m_settings;
    std::condition_variable m_settingsChanged;
    std::atomic<bool> m_statusIdle{false};
    // Serialises the sequences' switch-ons with the stop's switch-offs.
    std::mutex m_outputLock;
    std::atomic<int> m_state{0};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_callerWaiting{false};
    LaserCutCraft m_currentCraft;  // the job thread's, set before the start task exists
    std::atomic<bool> m_status[9] = {};
    std::atomic<double> m_currentPressure{0};
    std::atomic<int> m_currentPower{0};
    std::atomic<int> m_currentFreq{0};
    std::atomic<int> m_currentDuty{0};
    std::atomic<bool> m_monitorRunning{false};
    std::atomic<bool> m_watch[3] = {};
    sem_t m_resultSem{};
    sem_t m_monitorWakeSem{};
    sem_t m_arrivedSem[3]{};
    sem_t m_timedWaitSem{};
    sem_t m_stopAckSem{};
    std::atomic<bool> m_opened{false};
};
