#pragma once
// The robot side of the model file: making sure it exists and fits the robot's configuration
// entry, the model-parameter record built from it, and whole-file reads and writes.
#include <string>

#include "interpolation/robot_model_param.h"

namespace Json {
class Value;
}
struct RobotConfig;

// What robot creation takes from the model file; the motion library builds the models from it.
using ModelFileParam = RobotModelParam;

// Creates the model file when missing (recreates an unparsable one), reports a file of
// another version or with unusable content, and for a real robot brings the external-axis
// section in line with the entry, writing the file back only when something changed.
void createConfigFile(const RobotConfig& config, bool isVirtual);

// Fills the record from the file; the six-axis fallback when the file cannot be read, is of
// another version or its content is unusable.
void readModelParam(const RobotConfig& config, RobotModelParam& param);

// The ten limits of an axis entry of the file; the position and speed limits (PosSWLimit,
// NegSWLimit, RatedVel, DeRatedVel) times scale, which turns axis units into degrees.
AxisLimitSet axisLimitsFrom(const Json::Value& joint, double scale);

// Why the content cannot serve as the model file of a robot; empty when it can.
std::string modelFileProblem(const Json::Value& root, const RobotConfig& config);

// A section a request sends over the stored one: what the request does not carry (a member
// left out or null, an array element null) keeps its stored value; objects and arrays merge
// member by member, anything else replaces what was stored.
void mergeModelSection(Json::Value& stored, const Json::Value& update);

// Whole-file access through the configuration-file cache; fileId 0 resolves the path of the
// robot (index 0..3). Read: member count, or -1 (value cleared) when unreadable or of
// another version.
int readRobotModelFile(int robotIndex, int fileId, Json::Value& out);
void modifyRobotModelFile(int robotIndex, int fileId, const Json::Value& value);
