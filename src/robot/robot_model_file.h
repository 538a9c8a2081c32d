#pragma once
// Default content of the robot model file config/Robot_<letter>.json and the reset of one
// external-axis group's slots.
namespace Json {
class Value;
}

constexpr const char* ROBOT_MODEL_FILE_VERSION = "2.4.6";
constexpr int SYNC_GROUP_NUM = 3;
constexpr int SYNC_GROUP_AXES = 2;
// Members of "Link&CoupleCoe"."CoupleCoe", in the order of the coupling coefficients.
extern const char* const coupleKeys[7];

// Creator for the configuration-file cache: writes the complete default file for the robot
// whose letter (A to D) stands in front of ".json", with the type of its RobotConfig record.
// A path without such a letter writes nothing.
void create_Robot_ModelFile(const char* path);

// The default content of a model file for a robot of the given type.
void createRobotModelContent(int robotType, Json::Value& root);

// Resets the slots of external-axis group g (0 to 2) in a model file's value; counts, kinds,
// the shared "Decare"/"Jog"."Rect" and further driven-shaft entries are left alone.
void createSyncPositionerParm(int g, Json::Value& root);

// Axes of an external-axis group of this kind: 0 none, 1 or 2 axes, 3 (track) and more one.
int syncGroupAxisCount(int syncType);
