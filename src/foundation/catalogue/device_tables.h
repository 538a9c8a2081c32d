#pragma once
// The built-in catalogues of the devices that can sit on the EtherCAT bus: servo drives,
// IO modules and welders, each with the identity a device announces on the bus. Row 0 of
// each table is the empty type "NULL". Read-only; the slave type maps are built from them.
#include <cstdint>

constexpr int SERVO_TYPE_NUM = 67;
constexpr int IO_MODULE_TYPE_NUM = 17;
constexpr int WELDER_TYPE_NUM = 2;

// Vendor id shared by the maker's own IO boards and the high-precision clock module.
constexpr uint32_t KORVAL_VENDOR_ID = 0x00000B95;

struct ServoTypeRow {
    const char* typeName;
    const char* name;  // English display name, also the json name
    const char* chineseName;
    int32_t axisNum;  // drive axes served by one device
    uint32_t vendorID;
    uint32_t productcode;
    int32_t clearEncodeMode;  // 0 to 3
};

struct IoModuleTypeRow {
    const char* typeName;
    const char* name;
    const char* chineseName;
    int32_t axisNum;
    uint32_t vendorID;
    uint32_t productcode;
    int32_t clearEncodeMode;  // 0 in every row; the type maps carry it as the revision
    int32_t diNum;
    int32_t doNum;
    int32_t aiNum;
    int32_t aoNum;
};

struct WelderTypeRow {
    const char* typeName;
    const char* name;
    const char* chineseName;
    uint32_t vendorID;
    uint32_t productcode;
};

extern const ServoTypeRow servoTypeTable[SERVO_TYPE_NUM];
extern const IoModuleTypeRow ioModuleTypeTable[IO_MODULE_TYPE_NUM];
extern const WelderTypeRow welderTypeTable[WELDER_TYPE_NUM];
