#pragma once
// A laser seam sensor that computes the workpiece correction itself: the controller sends it
// the robot's pose and the active user frame over TCP in fixed frames, and applies what it
// returns: a corrected user frame (in memory) or a calibrated sensor tool frame (in the
// tool-frame file). One object per (robot index 0..3, number 0..98), kept for the process.
#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/log/link_faults.h"
#include "seam/tcp_client.h"

namespace SeamSpace {

constexpr size_t HB_TO_LASER_SIZE = 132;
constexpr size_t HB_FROM_LASER_SIZE = 120;

// Command codes of the sensor.
constexpr int HB_CMD_INITIALIZE = 1;
constexpr int HB_CMD_CALIBRATE = 5;
constexpr int HB_CMD_MEASURE = 20;
constexpr int HB_CMD_MEASURE_CORRECTING = 21;
constexpr int HB_CMD_CORRECT = 31;

// Controller to sensor. Poses and frames: x y z (mm), A B C (degrees).
struct HBToLaser {
    int32_t cmd = 0;
    float fPosAct[6] = {};
    float fBase[6] = {};
    int32_t part = 0;
    int32_t task = 0;
    int32_t program = 0;
    int32_t point = 0;
    int32_t pointA = 0;
    int32_t pointB = 0;
    int32_t pointC = 0;
};

// Sensor to controller.
struct HBFromLaser {
    int32_t cmd = 0;
    float corrUCS[6] = {};
    float sensorTcp[6] = {};
    int32_t errid = 0;
};

// Little-endian wire forms; the reserved bytes are zero and not read.
void packToLaser(const HBToLaser& frame, uint8_t out[HB_TO_LASER_SIZE]);
HBToLaser unpackToLaser(const uint8_t in[HB_TO_LASER_SIZE]);
void packFromLaser(const HBFromLaser& frame, uint8_t out[HB_FROM_LASER_SIZE]);
HBFromLaser unpackFromLaser(const uint8_t in[HB_FROM_LASER_SIZE]);

// Cuts whole replies out of what the socket delivers, however the sender split them.
class HBFrameCutter {
public:
    void feed(const uint8_t* data, size_t length);
    // The next whole reply; false when none is complete.
    bool next(HBFromLaser& out);
    // Bytes of an incomplete reply, which drop drops.
    size_t pending() const { return m_buffer.size(); }
    void drop() { m_buffer.clear(); }

private:
    std::vector<uint8_t> m_buffer;
};

class LaserSearchHB {
public:
    LaserSearchHB(int robot, int number);
    virtual ~LaserSearchHB();
    LaserSearchHB(const LaserSearchHB&) = delete;
    LaserSearchHB& operator=(const LaserSearchHB&) = delete;

    // SEARCH_INITIALIZE: connect when needed, then command 1. 0, -14 not connected, -15 no reply.
    virtual int start(int program, bool correction);
    // SEARCH_MEASURE: 0, -14, -10 no reply.
    virtual int measure(int point, int part, int task);
    // SEARCH_CORR: 0 (also without the correction mode: nothing sent), -14, -15.
    virtual int correct(int pointA, int pointB, int pointC);
    // SEARCH_CANCELCORR: user frame number user reloaded from its file. 0.
    virtual int cancelCorrection(int user);
    // SEARCH_CALBR: 0, -14, -11 a tool selected or no finite flange pose, -15.
    virtual int calibrate(int user, int part, int task, int tool);
    // SEARCH_OFF: the link closed and its tasks ended. 1.
    virtual int end();

    bool isConnected() const { return m_client.isConnected(); }
    bool isMatched(int robot, int number) const { return robot == m_robot && number == m_number; }
    // Seconds a command waits for its reply (the sensor settings' timeLimit in ms).
    double replyTimeout() const { return m_replyTimeout; }

    // The tasks' bodies.
    void checkLink();
    void sendData();
    void recvData();
    // The link ended without an end asked for: told once, as the job's wait only times out.
    void tellLinkLost();

private:
    bool connectLink();
    // Sends toLaser and waits for its accepted reply; false on a time-out.
    bool exchange(const HBToLaser& frame);
    bool handleDataFromLaser(const HBFromLaser& reply);
    void applyCorrection(const HBFromLaser& reply);
    void applyCalibration(const HBFromLaser& reply);
    // The robot's pose in its current user frame with tool 9, and that frame (degrees).
    bool fillPoseAndFrame(HBToLaser& frame, bool withPose);
    void waitTasksEnded();

    const int m_robot;
    const int m_number;
    int m_calibTool = 9;
    int m_program = 1;
    std::atomic<double> m_replyTimeout{3.0};
    bool m_correctionMode = false;
    std::atomic<bool> m_stopRequested{false};
    sem_t m_linkDown{};
    std::atomic<bool> m_sendEnded{true};
    sem_t m_sendRequest{};
    std::atomic<bool> m_recvEnded{true};
    sem_t m_response{};
    sem_t m_frameReceived{};
    std::atomic<int> m_tasksRunning{0};
    std::mutex m_frameLock;  // toLaser and fromLaser between the job and the link tasks
    HBToLaser m_toLaser;
    HBFromLaser m_fromLaser;
    HBFrameCutter m_cutter;
    TcpClient m_client;
    LinkFaults m_faults;  // the sensor's bad replies, told once while they repeat
    std::atomic<bool> m_replyLogged{false};  // the reply to the command sent last
};

// The object of (robot index, number); null outside 0..3, 0..98.
LaserSearchHB* laserSearchHBOf(int robot, int number);

}  // namespace SeamSpace
