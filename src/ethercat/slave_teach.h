#pragma once
// The pendant's views of the bus slaves and of the ENI file that fits them.
namespace Json {
class Value;
}

// "ENIName" and "isHaveENI": 1 when the file for the present slaves and the configured control
// cycle exists (in "eni/" or the working directory), 0 when not, -1 with "--" when no name
// could be formed.
void getEniNameToTeach(Json::Value& reply);
// "slaveType" (names in the current language), "servoNum" and "IONum" (running numbers of
// the servo and IO-module entries, 0 for the others); nothing without slaves.
void getSlaveTypeToTeach(Json::Value& reply);
