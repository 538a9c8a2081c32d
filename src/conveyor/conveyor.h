#pragma once
// The conveyor settings file "craft/conveytrack/conveytrack.json" (nine sections shared by all
// robots) and each robot's conveyor objects: the loaded copy of a section, the link to the
// shared encoder, the measured speed with its refresh task, and the pendant's inquire and set
// operations on the section.
//
// The operations run on the pendant's command task; the speed and encoder tasks read the
// loaded members, which are atomics. Every read-change-write of the file holds the file's
// lock (conveyorFileLock), so no writer's change is lost to another's.
#include <json/value.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace TrackSpace {

class Encoder;

constexpr const char* CONVEYOR_FILE = "craft/conveytrack/conveytrack.json";
constexpr const char* CONVEYOR_FILE_VERSION = "1.0.5";
constexpr int CONVEYOR_COUNT = 9;
constexpr int CONVEYOR_ROBOTS = 4;

struct CalibratedPoint {
    double pose[6] = {};  // X, Y, Z, A, B, C in the base Cartesian frame
    int64_t encoderValue = 0;
    int32_t encoderCircles = 0;
};

// Held across every read-change-write of the settings file.
std::mutex& conveyorFileLock();
// Writes the default file at path (always the settings file).
void createConfigFile(const char* path);

class Conveyor {
public:
    // Both 1-based; the section reloads run, no task starts.
    Conveyor(int robot, int conveyor);
    virtual ~Conveyor();
    Conveyor(const Conveyor&) = delete;
    Conveyor& operator=(const Conveyor&) = delete;

    // The file, created with defaults first when it is missing or unusable.
    static void readConfigFile(Json::Value& out);
    // True for the current version; otherwise message 0x4003.
    static bool checkFileVersion(const Json::Value& root);
    // Writes root back unless it is of another version (then message 0x4003 and false):
    // a file of another version is never written.
    static bool writeConfigFile(const Json::Value& root);

    void readConveyorParam();
    void readPosCheckParam();
    void readSensorParam();
    void readPositionParm();

    bool clearParams();
    bool copyParamsByCraftId(const Json::Value& request);

    bool inquireConveyorParam(Json::Value& reply);
    bool inquireEncoderValueAndSpeed(Json::Value& reply);
    bool inquirePosCheckParam(Json::Value& reply);
    bool inquireSensorPos(Json::Value& reply);
    bool inquireGrabGesture(Json::Value& reply);
    bool inquireCalibratedPoint(const Json::Value& request, Json::Value& reply);
    bool inquirePositionParm(Json::Value& reply);
    bool setConveyorParam(const Json::Value& request);
    bool setPosCheckParam(const Json::Value& request);
    bool setPositionParm(const Json::Value& request);

    // Calibration (replies go out through sendReply).
    bool calibratePoint(const Json::Value& request);
    bool clearCalibratedPos(const Json::Value& request);
    bool calcResolutionAndUserCoord();
    bool calibrateUserCoord(const double p1[6], const double p2[6], const double p3[6], int userNum);
    bool startCalibrateSensorPos();
    bool calibrateSensorPos();
    bool calcSensorPos();
    bool calibrateGrabGesture();
    bool clearSensorCalibration(const Json::Value& request);
    bool getPosParmCalibration(int type);
    // Moves the robot to the pose taught for limit type; only in teach mode with the servo on
    // (the deadman held).
    bool moveToCalibratedPos(int type);
    bool sensorCalibrationRunning() const { return m_sensorCalibRunning.load(); }
    bool sensorTriggered() const { return m_sensorTriggered.load(); }

    // A reply to the pendant under code (nothing while no pendant is connected).
    void sendReply(const Json::Value& reply, int code) const;

    // Encoder accessors: 0 (circles 0) without an encoder.
    int64_t getEncoderValue(int32_t& circles);
    void setEncoderValueRange();
    void startEncoderCountTask();
    int64_t calcEncoderDelta(int64_t value1, int32_t circles1, int64_t value2, int32_t circles2) const;
    int64_t getEncoderDelta(int64_t value, int32_t circles);

    // One speed measurement over windowSec seconds in mm/s (0 once a stop is posted).
    double calculateSpeedByEncoVal(double windowSec);
    void openConveySpeedflushTask();
    double getSpeed() const;
    bool speedTaskRunning() const { return m_speedRunning.load(); }
    // Ends the speed task, the sensor calibration and this conveyor's hold on the counting.
    void closeTask();

    int robotNumber() const { return m_robotIndex + 1; }
    int conveyorNumber() const { return m_conveyorIndex + 1; }
    Encoder* encoder() const { return m_encoder; }
    int64_t maxEncoderVal() const { return m_maxEncoderVal.load(); }
    int64_t minEncoderVal() const { return m_minEncoderVal.load(); }
    double encoderResolution() const { return m_encoderResolution.load(); }
    int encoderDirection() const { return m_encoderDirection.load(); }
    int userCoord() const { return m_userCoord.load(); }
    int checkSpeed() const { return m_checkSpeed.load(); }
    double compensationTime() const { return m_compensationTime.load(); }
    int compensationEncoderVal() const { return m_compensationEncoderVal.load(); }
    int detectSrcType() const { return m_detectType.load(); }
    int visionId() const { return m_visionId.load(); }
    int diCapturePos() const { return m_diCapturePos.load(); }
    std::string globalVar() const;
    int identificationType() const { return m_identificationType.load(); }
    int communication() const { return m_communication.load(); }
    int sensorTrg() const { return m_sensorTrg.load(); }
    CalibratedPoint calibratedPoint(int k) const;
    double sensorX() const { return m_sensorX.load(); }
    double sensorY() const { return m_sensorY.load(); }
    double grab(int i) const { return m_grab[i].load(); }  // Z, A, B, C
    // trackStartXPoint, trackRangeXMax, trackRangeYMin, trackRangeYMax, trackRangeZMin,
    // trackRangeZMax, receLatestPos
    double trackLimit(int i) const { return m_limits[i].load(); }

    const double minEncoderResolution = 0.5;

private:
    static void* speedTaskEntry(void* arg);
    static void* sensorTaskEntry(void* arg);
    void calibrateSensor();
    // The robot's pose in the conveyor's user frame; false without the robot.
    bool poseInConveyorFrame(double pose[6]) const;
    Json::Value grabReply(const Json::Value& grab) const;
    void flushConveySpeed();
    // The loaded file and this conveyor's section, or false (index out of range).
    bool section(Json::Value& root, Json::Value*& out);
    void postMessage(int code) const;

    int m_robotIndex;
    int m_conveyorIndex;
    std::atomic<bool> m_sensorCalibStop{false};
    std::atomic<bool> m_sensorCalibRunning{false};
    std::atomic<bool> m_sensorTriggered{false};
    std::atomic<bool> m_sensorAccepted{false};
    std::atomic<bool> m_speedRunning{false};
    std::atomic<bool> m_speedStop{false};
    std::atomic<double> m_speed{0.0};
    sem_t m_speedSem{};
    std::mutex m_speedOpenLock;
    bool m_countHeld = false;

    std::atomic<int64_t> m_maxEncoderVal{0};
    std::atomic<int64_t> m_minEncoderVal{0};
    std::atomic<int> m_encoderDirection{1};
    std::atomic<double> m_encoderResolution{0.0};
    std::atomic<int> m_userCoord{1};
    std::atomic<int> m_checkSpeed{0};
    std::atomic<double> m_compensationTime{10.0};
    std::atomic<int> m_compensationEncoderVal{0};
    std::atomic<int> m_detectType{0};
    std::atomic<int> m_visionId{1};
    std::atomic<int> m_diCapturePos{0};
    mutable std::mutex m_membersLock;  // the string and the points
    std::string m_globalVar = "GA001";
    std::atomic<int> m_identificationType{0};
    std::atomic<int> m_communication{0};
    std::atomic<int> m_sensorTrg{1};
    CalibratedPoint m_points[3];
    std::atomic<double> m_sensorX{0.0};
    std::atomic<double> m_sensorY{0.0};
    std::atomic<double> m_grab[4] = {};
    std::atomic<double> m_limits[7] = {};
    Encoder* m_encoder = nullptr;
};

// The conveyors of one robot: slot k serves conveyor k + 1. Never freed.
struct ConveyCraftTable {
    std::atomic<uint32_t> used[CONVEYOR_COUNT] = {};
    std::atomic<Conveyor*> conveyors[CONVEYOR_COUNT] = {};
};

// Robot 1 to 4; null outside.
ConveyCraftTable* getConveyCraftTable(int robot);
// Robot 1 to 4, conveyor 1 to 9: the same object for the life of the process; null outside.
Conveyor* getConveyor(int robot, int conveyor);
uint32_t isConveyorUsed(int robot, int conveyor);

}  // namespace TrackSpace
