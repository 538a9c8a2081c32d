#pragma once
// Range checks of settings that arrive from the pendant, run before a request is stored:
// true when every value lies inside its range, false at the first one outside (a missing
// key fails). They only read.
namespace Json {
class Value;
}
class Robot;

bool checkDecareParam(const Robot& robot, const Json::Value& request);

// The model file's "Decare" gives the path accelerations as ratios to "MaxVel"; the path
// runs plan with them in mm/s^2 (deceleration as a positive rate).
struct CartesianMotionLimits {
    double maxVel = 0.0;  // mm/s
    double maxAcc = 0.0;  // mm/s^2
    double maxDec = 0.0;  // mm/s^2
    double maxJerk = 0.0;  // as the file gives it
};
// False, out untouched, when "MaxVel", "MaxAcc" or "MaxDec" lies outside the range the
// pendant's check accepts.
bool decareMotionLimits(const Json::Value& decare, CartesianMotionLimits& out);
bool checkJointParam(const Robot& robot, const Json::Value& request);
bool checkJogJointParam(const Robot& robot, const Json::Value& entry);
bool checkJogRectParam(const Robot& robot, const Json::Value& request);
bool checkJogSensitivityParam(const Robot& robot, const Json::Value& request);
bool checkRobotRangeParam(const Robot& robot, const Json::Value& range);
bool checkToolParam(const Robot& robot, const Json::Value& request);
bool checkPosParam(const Robot& robot, const Json::Value& request);
bool checkPosArrayParam(const Robot& robot, const Json::Value& request);
bool checkValueParam(const Robot& robot, const Json::Value& request);
bool checkWeldAnalogParam(const Robot& robot, const Json::Value& request);
bool checkVisionParam(const Robot& robot, const Json::Value& request);
bool checkVisionPositionParam(const Robot& robot, const Json::Value& request);
bool checkLaserParam(const Robot& robot, const Json::Value& request);
bool checkTrackParam(const Robot& robot, const Json::Value& request);
bool checkSearchParam(const Robot& robot, const Json::Value& request);
