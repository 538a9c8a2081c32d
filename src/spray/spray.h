#pragma once
// One robot's spray guns: the records of its spray file in memory, the gun, sequence and
// analog group in use, and the timed output sequences (open, close, wash, material change,
// oil test, purge air) that jobs and the pendant's hand operations run.
//
// Thread use: job tasks run sprayOn / sprayOff / sprayChange and block for the sequence; the
// pendant's dispatcher runs handOperation and the accessors; the hand-operation task runs one
// hand operation at a time; stopSpray comes from whichever task stops the job. The maps and
// the current selections sit under one lock (sequences work on copies); the state words are
// atomics; a stop sets abort and posts the wake semaphore, which ends any wait at once.
#include <json/value.h>
#include <semaphore.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

struct AnalogGroup {
    double flow = 0;
    double sector = 0;
    double atom = 0;
    std::string note;
};

struct GunSignal {
    int port = 0;
    int value = 1;
    std::string rgb = "FFFFFF";
};

struct SprayGun {
    GunSignal openGun, flow, sector, atom, airPurge, clean;
    GunSignal color[10];
    int useColor = 1;
};

struct Sequential {
    double openGun[8] = {};
    double changeMaterial[7] = {};
};

struct Trajectory {
    int type = 0;
    int kind = 1;
    double pos[4][7] = {};
    int layerNum = 1;
    int append = 0;
};

struct SprayPathPoint {
    int moveType = 0;  // 0 linear, 1 circular
    double first[7] = {};  // linear: the target; circular: the via point
    double second[7] = {};  // circular: the end point
};

// Builds a pose (7 values, the seventh 0) at position xyz with the orientation (three
// angles) of a taught point.
using SprayPoseMaker = std::function<void(const double xyz[3], const double angles[3], double out[7])>;
// Takes one move of a raster; false stops the raster.
using SprayTargetSink = std::function<bool(const SprayPathPoint&)>;

// Gun-action states.
enum SprayState {
    SPRAY_IDLE = 0,
    SPRAY_OPENING = 1,
    SPRAY_OPEN = 2,
    SPRAY_CLOSING = 3,
    SPRAY_WASHING = 5,
    SPRAY_DUSTING = 6,
    SPRAY_OIL_TEST = 7,
};

class Spray {
public:
    explicit Spray(int robot);
    Spray(const Spray&) = delete;
    Spray& operator=(const Spray&) = delete;

    int robot() const { return m_robot; }

    // Copies; an entry that does not exist reads as a new record (analog group 0: the
    // explicit values).
    AnalogGroup getAnalogGroup(int n) const;
    SprayGun getGun(int n) const;
    Sequential getSequential(int n) const;
    Trajectory getTrajectory(int n) const;
    void setAnalogGroup(int n, const AnalogGroup& g);
    void setGun(int n, const SprayGun& g);
    void setSequential(int n, const Sequential& s);
    void setTrajectory(int n, const Trajectory& t);

    int getCurrentGun() const;
    int getCurrentSequential() const;
    int getAnalogId() const;
    void setAnalogId(int id);
    // Keeps the values only while analog group 0 (explicit values) is selected.
    void setCurrentAnalog(double flow, double sector, double atom, const std::string& note);
    AnalogGroup getCurrentAnalog() const;
    double getOilTime() const;
    void setOilTime(double seconds);
    int state() const { return m_state.load(); }
    bool isDusting() const { return m_state.load() == SPRAY_DUSTING; }
    bool isPainting() const
    {
        const int s = m_state.load();
        return s == SPRAY_OPENING || s == SPRAY_OPEN;
    }
    bool isOilTesting() const { return m_state.load() == SPRAY_OIL_TEST; }
    int getCurrentColor() const;

    // Job entry points: false, nothing changed, when another action holds the gun.
    bool sprayOn(int gun, int sequence, int analogId, double flow, double sector, double atom);
    bool sprayOff(int gun);
    bool sprayChange(int gun, int sequence, int color);
    // Switches the gun off now (job stop or clear).
    void stopSpray();
    // One hand operation from the pendant; blocks at most about 1.1 s.
    bool handOperation(int type, int value);
    // Body of the hand-operation task.
    void execHandOperation();
    bool handOpRunning() const { return m_handOpTask.load(); }

    // True when the sequence ran to its end; false when a stop ended it.
    bool openGunSequential(int gun, int sequence);
    bool closeGunSequential(int gun, int sequence);
    bool washGunSequential(int gun, int sequence);
    bool changeMaterialSequential(int gun, int sequence);
    void oilTest(bool on);
    void writeAnalogOutputs(const AnalogGroup& g);

    // SPRAY_MOVE: the moves of trajectory n shifted to start at the current pose; false for a
    // trajectory without layers.
    bool getSprayMoveTarget(int n, const double current[7], std::deque<SprayPathPoint>& list,
                            const SprayPoseMaker& pose) const;
    // The same moves handed to sink one at a time (see forEachSprayTarget).
    bool forEachSprayMoveTarget(int n, const double current[7], const SprayPoseMaker& pose,
                                const SprayTargetSink& sink) const;
    // SPRAY_POSE: the current position with the orientation (and seventh value) of P1.
    void getSprayPoseTarget(int n, const double current[7], double target[7]) const;
    void closeAllGunOutputs(int gun);

private:
    void stopGunAction();
    // Waits seconds (0.001 or less: none); false when a stop ended the wait or was pending.
    bool waitStep(double seconds);
    bool openCloseSequence(int gun, int sequence, bool open);
    void airPurge(bool on);
    void paint(bool on);
    void washGun();
    void changeColor(int color);
    void recordColor(int gun, int color);

    const int m_robot;
    mutable std::mutex m_lock;  // guards the maps and the fields below it
    std::map<int, AnalogGroup> m_analogGroups;
    std::map<int, SprayGun> m_guns;
    std::map<int, Sequential> m_sequences;
    std::map<int, Trajectory> m_trajectories;
    int m_gun = 1;
    int m_sequence = 1;
    int m_analogId = 1;
    AnalogGroup m_explicit;
    double m_oilTime = 1.0;
    int m_handOpType = 0;
    int m_lastHandOpType = 0;
    int m_handOpValue = 0;

    std::mutex m_handLock;  // one hand operation request at a time
    sem_t m_wakeSem{};
    sem_t m_ackSem{};
    std::atomic<bool> m_handOpTask{false};
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_state{SPRAY_IDLE};
};

// The robot's (1-4) Spray, created on first use; null outside 1-4.
Spray* getSpray(int robot);
// The robot's Spray when the module started it; null otherwise.
Spray* findSpray(int robot);
// Start-up: the Spray of robots 1 to robotSum with their files loaded.
void initSprayModule(int robotSum);
// The state to the pendant (0x4713).
void sendSprayStatus(int robot);
Json::Value sprayStatus(int robot);
