#pragma once
// The settings of one laser seam sensor (robot index 0..3, settings number 0..98): link
// settings, sensor type and hand-eye calibration, kept in lasertrack.json.
#include <json/value.h>

#include <mutex>
#include <string>

namespace SeamSpace {

struct LaserSettings {
    std::string vendor = "通用";
    std::string ip;
    int port = 502;
    int devid = 1;
    int further = 1;
    int timePeriod = 50;  // ms
    double scaleFactor = 0.1;
    double timeLimit = 500.0;
    double responseTimeout = 0.3;  // s
};

class LaserSensor {
public:
    LaserSensor(int robot, int number);
    virtual ~LaserSensor() = default;
    bool isMatched(int robot, int number) const { return robot == m_robot && number == m_number; }

    void readParams();
    void readSensorType();
    void loadCalibration();
    void setLaserParam(const Json::Value& request);
    void setSensorType(const Json::Value& request);
    void inquireLaserParam(Json::Value& reply);
    void inquireSensorType(Json::Value& reply);
    void closeSensor();
    void sensorCalib_inquireRecordResult(Json::Value& reply);
    // 0: pointNum outside 1..7, nothing done (no reply); 1 otherwise.
    int sensorCalib_recordPoint(int pointNum, Json::Value& reply);
    int sensorCalib_moveTo(int pointNum);
    void sensorCalib_calculate(Json::Value& reply);
    void sensorCalib_clear(Json::Value& reply);
    void sensorCalib_inquireResult(Json::Value& reply);

    LaserSettings settings() const;
    int sensorType() const;
    bool calibrated() const;
    // The hand-eye calibration: rotation (row-major) and translation from sensor to tool frame.
    void calibration(double rotation[9], double translation[3]) const;

    // 0 with a valid reading (x, z), -1 otherwise.
    int communicateWithSensor(double& x, double& z);

private:
    void fillRecordResult(Json::Value& reply);
    const int m_robot;
    const int m_number;
    mutable std::mutex m_lock;
    LaserSettings m_settings;
    int m_sensorType = 1;
    bool m_calibrated = false;
    double m_rotation[9] = {};
    double m_translation[3] = {};
};

// A tracker or searcher start on a sensor without its hand-eye calibration: every reading would
// land on the tool point. Logs and tells the pendant (sensor number 0-based) and returns the
// start's failure code.
constexpr int SENSOR_NOT_CALIBRATED = -46;
constexpr int MSG_UNCALIBRATED_SENSOR = 0x6367;
int refuseUncalibratedSensor(int number);

// The robot's (1..4) ground-rail flag of the laser craft file.
void setGroundAxleFlag(int robotNumber, int flag);
int groundAxleFlag(int robotNumber);
bool hasGroundAxle(int robotNumber);
// Puts the rail travel sync onto / takes it off a base-frame pose (x, y, z first), the rail
// running along (X, Y, Z).
void addGroundAxle(double pose[], double sync, const double rail[3]);
void subtractGroundAxle(double pose[], double sync, const double rail[3]);
// Start-up: every robot's flag from the craft file; a missing file leaves them 0.
void initGroundAxle();

}  // namespace SeamSpace
