#pragma once
// The process-wide slave type maps, keyed by the type's enum name (byte-wise order): built
// from the device catalogues when the slave manager is created, the servo types then
// completed or corrected from the optional servo type library file. Written only while the
// slave manager is being created; read without a lock afterwards.
#include <cstdint>
#include <map>
#include <string>

// The optional servo type library; never written by the controller.
constexpr const char* SLAVE_TYPE_LIB_FILE = "config/slaveTypeLib.json";

struct ServoTypeInfo {
    std::string enumName;
    std::string jsonName;
    std::string chineseName;
    int32_t axisNum = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    int32_t clearEncodeMode = 0;
};

struct IoTypeInfo {
    std::string enumName;
    std::string jsonName;
    std::string chineseName;
    int32_t axisNum = 0;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    uint32_t revision = 0;
    int32_t diCount = 0;
    int32_t doCount = 0;
    int32_t aiCount = 0;
    int32_t aoCount = 0;
};

struct OtherTypeInfo {
    std::string enumName;
    std::string jsonName;
    std::string chineseName;
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
};

extern std::map<std::string, ServoTypeInfo> servoTypeMap;
extern std::map<std::string, IoTypeInfo> ioTypeMap;
extern std::map<std::string, OtherTypeInfo> otherTypeMap;

// Clears the three maps and fills them from the catalogues; a repeated key keeps its first row.
void fillSlaveTypeMaps();
// Adds or replaces servo types from SLAVE_TYPE_LIB_FILE; a missing, unreadable or empty
// file adds nothing.
void readSlaveTypeLibFile();
