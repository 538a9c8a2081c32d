#pragma once
// The driven shafts of every robot's axes: which further servos follow an axis (in
// config/controller.json) and their encoder, gear and direction (in the robot's model file).
namespace Json {
class Value;
}

// The pendant's view (reply 0x2e19); false when config/controller.json cannot be read.
bool getRobotDrivenShaftToTeach(Json::Value& reply);
// Writes a change to both files and rebuilds every robot; a servo number used twice (also
// across robots and with the robots' own axes) or a driven-motor count beyond the bus's
// servos is refused with 0x2020 and nothing written. Always true.
bool setRobotDrivenShaft(const Json::Value& request);
