#pragma once
// The spray craft file of each robot, "craft/spray/R<n>spray.json": default content, the
// read with its version check, the load into the robot's Spray and the names of the outputs
// it uses, and the pendant's writers and queries. Stateless; file access is serialised per
// path by the JSON file functions.
#include <json/value.h>

#include <string>

class SprayConfig {
public:
    static constexpr const char* VERSION = "1.0.0";

    static SprayConfig& getInstance();

    static std::string getSprayFilePath(int robot);
    static void createSprayFile(const char* path);
    // False for a robot outside 1 to the robot count. A file of another version reads as
    // an empty object (reported as 0x4003).
    bool readSprayFile(int robot, Json::Value& out);
    void applySprayFile(int robot, const Json::Value& content);
    bool loadSprayFile(int robot);

    // The pendant's writers: false, file unchanged, for a request of another shape, a robot
    // out of range or a file of another version (which is kept as it is).
    bool modify_AnalogGroup_Parm(const Json::Value& request);
    bool modify_SprayGun_Parm(const Json::Value& request);
    bool modify_Sequential_Parm(const Json::Value& request);
    bool modify_Trajectory_Parm(const Json::Value& request);
    bool saveGunCurColorID(int robot, int gun, int color);

    // The pendant's queries: false for a robot out of range.
    bool inquire_AnalogGroup_Parm(const Json::Value& request, Json::Value& reply);
    bool inquire_SprayGun_Parm(const Json::Value& request, Json::Value& reply);
    bool inquire_Sequential_Parm(const Json::Value& request, Json::Value& reply);
    bool inquire_Trajectory_Parm(const Json::Value& request, Json::Value& reply);
    bool sprayHandOperation(const Json::Value& request);
    bool setHandOpAnalogParm(const Json::Value& request);
    bool inquireHandOpAnalogParm(const Json::Value& request, Json::Value& reply);
    bool setOilTestTime(const Json::Value& request);
    bool inquireOilTestTime(const Json::Value& request, Json::Value& reply);

    // The robot of a request in 1 to the robot count; 0 otherwise.
    static int requestRobot(const Json::Value& request);

private:
    SprayConfig() = default;
    // Reads the file for a writer: false when the robot is out of range or the file is of
    // another version.
    bool readForWrite(int robot, Json::Value& doc);
    bool writeBack(int robot, const Json::Value& doc, const char* logLine);
};
