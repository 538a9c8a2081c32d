#pragma once
// A laser sensor's entry of robot 1 in the seam craft's laser file as the seam tests write it:
// the sensor on loopback with its hand-eye calibration, and its laser-tracking record 1.
#include <json/value.h>

#include <string>

namespace testsupport {

// Entry number (1-based): the sensor on port, the calibration r (row-major) and t.
inline Json::Value& setLoopbackLaserSensor(Json::Value& root, int number, int port, const double r[9],
                                           const double t[3], int timePeriod = 50, const std::string& vendor = "通用")
{
    Json::Value& set = root["robot1"][std::to_string(number)];
    Json::Value& l = set["laserParam"];
    l["vendor"] = vendor;
    l["ip"] = "127.0.0.1";
    l["port"] = port;
    l["devid"] = 1;
    l["timePeriod"] = timePeriod;
    l["timeLimit"] = 500.0;
    l["scaleFactor"] = 0.1;
    l["responseTimeout"] = 0.3;
    Json::Value& c = set["sensorCalibration"];
    c["calibrated"] = true;
    c["matrix_r"] = Json::Value(Json::arrayValue);
    c["matrix_t"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < 9; ++i) c["matrix_r"].append(r[i]);
    for (int i = 0; i < 3; ++i) c["matrix_t"].append(t[i]);
    return set;
}

// The entry's laser-tracking record 1: the record's defaults but for these.
inline Json::Value& setLaserTrackRecord(Json::Value& set, int laserTaskId, int trackMode, int exceptionType = 0,
                                        double exceptionLength = 2.0, bool positionHold = false)
{
    Json::Value& t = set["trackParam"]["1"];
    t["laserTaskId"] = laserTaskId;
    t["trackMode"] = trackMode;
    t["sensitivity"] = 3;
    t["compensateX"] = 0.0;
    t["compensateY"] = 0.0;
    t["compensateZ"] = 0.0;
    t["exceptionHandle"]["type"] = exceptionType;
    t["exceptionHandle"]["length"] = exceptionLength;
    t["positionHold"]["switchon"] = positionHold;
    t["positionHold"]["time"] = 10.0;
    t["endPoint"]["frontDistance"] = 50.0;
    t["endPoint"]["backDistance"] = 5.0;
    return t;
}

}  // namespace testsupport
