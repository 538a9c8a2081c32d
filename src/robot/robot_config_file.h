#pragma once
// The robot side of the model file: making sure it exists and fits the robot's configuration
// entry, the model-parameter record built from it, and whole-file reads and writes.
#include <array>
#include <string>
#include <vector>

#include "kinematics/axis.h"

namespace Json {
class Value;
}
struct RobotConfig;

// What robot creation takes from the model file; field names as the motion facade uses them.
struct ModelFileParam {
    int totalAxisCount = 6;   // robot axes plus external axes
    int robotAxisCount = 6;   // the file's "totalAxisNum"
    int syncAxisCount = 0;    // "SyncPositioner"."totalAxisNum"
    bool upsideDown = false;
    int robotType = 0;        // of the configuration entry, not of the file
    int syncGroupNum = 0;     // of the configuration entry
    std::array<int, 3> syncType{{0, 0, 0}};
    std::string name;         // "Robot_" + letter
    std::string eulerAngle = "XYZ";
    double maxVel = 0.0;
    double maxAcc = 0.0;
    double maxDec = 0.0;
    double maxJerk = 0.0;
    // Couple_Coe_1_2, _2_3, _3_2, _3_4, _4_5, _4_6, _5_6
    std::array<double, 7> coupleCoe{{0, 0, 0, 0, 0, 0, 0}};
    std::vector<AxisParam> axes;  // robot axes, then external axes group by group
};

// Creates the model file when missing (recreates an unparsable one), reports a file of
// another version or with unusable content, and for a real robot brings the external-axis
// section in line with the entry, writing the file back only when something changed.
void createConfigFile(const RobotConfig& config, bool isVirtual);

// Fills the record from the file; the six-axis fallback when the file cannot be read, is of
// another version or its content is unusable.
void readModelParam(const RobotConfig& config, ModelFileParam& param);

// Why the content cannot serve as the model file of a robot; empty when it can.
std::string modelFileProblem(const Json::Value& root, const RobotConfig& config);

// Whole-file access through the configuration-file cache; fileId 0 resolves the path of the
// robot (index 0..3). Read: member count, or -1 (value cleared) when unreadable or of
// another version.
int readRobotModelFile(int robotIndex, int fileId, Json::Value& out);
void modifyRobotModelFile(int robotIndex, int fileId, const Json::Value& value);
