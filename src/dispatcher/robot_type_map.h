#pragma once
// Pendant requests on the robots' types and axis-to-servo maps in config/controller.json:
// the query (0x2E15, reply 0x2E16) and the change (0x2E14).
namespace Json {
class Value;
}

// Fills the reply; false when config/controller.json cannot be read (no reply then).
bool getRobotTypeAndAxismapToTeach(Json::Value& reply);

// Checks and writes the change into config/controller.json and the robot records; false when
// a check refused it (nothing written). True also when the file could not be read.
bool saveRobotTypeAndAxismapToFile(const Json::Value& request);
