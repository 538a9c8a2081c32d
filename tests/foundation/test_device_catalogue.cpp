#include "foundation/catalogue/device_catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DeviceCatalogue, RobotTypeMapResolvesExactNamesOnly) {
    EXPECT_EQ(ROBOT_TYPE_COUNT, static_cast<int>(robotTypeMap().size()));
    EXPECT_EQ(15, robotTypeMap().at("R_SIXAXIS_SPRAY_QMV"));
    for (const char* name : {"", "r_scara", "R_SCARA ", "R_NULL1"}) EXPECT_EQ(nullptr, findRobotType(name)) << name;
    for (int t = 0; t < ROBOT_TYPE_COUNT; ++t) {
        EXPECT_EQ(t, robotTypeTable[t].type);
        EXPECT_EQ(&robotTypeTable[t], findRobotType(robotTypeTable[t].name));
    }
    EXPECT_EQ(nullptr, robotTypeRow(-1));
    EXPECT_EQ(nullptr, robotTypeRow(ROBOT_TYPE_COUNT));
}

TEST(DeviceCatalogue, TypesOfOneFamilyShareIt) {
    struct Case {
        int type;
        int axes;
        LinkFamily family;
    };
    const Case cases[] = {
        {0, 6, LINK_GENERAL_6S},        {1, 6, LINK_GENERAL_6S},          {5, 1, LINK_GENERAL_6S},
        {6, 5, LINK_GENERAL_6S},        {2, 4, LINK_SCARA},               {8, 2, LINK_SCARA},
        {9, 3, LINK_SCARA},             {13, 4, LINK_SCARA_1},            {3, 4, LINK_FOURAXIS_PALLET},
        {14, 4, LINK_FOURAXIS_PALLET_1}, {4, 4, LINK_FOURAXIS},           {7, 6, LINK_GENERAL_6S_1},
        {10, 3, LINK_THREE_CARTESIAN},  {11, 3, LINK_THREE_CARTESIAN_1},  {12, 7, LINK_GENERAL_7S},
        {15, 6, LINK_SIXAXIS_SPRAY_QMV}, {16, 4, LINK_FOUR_CARTESIAN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.axes, robotTypeRow(c.type)->axisNum) << c.type;
        EXPECT_EQ(c.family, robotTypeRow(c.type)->family) << c.type;
    }
}

TEST(DeviceCatalogue, LaserVendorsInPendantOrder) {
    EXPECT_STREQ("GENERAL", laserVendorTable[0].code);
    EXPECT_STREQ("通用", laserVendorTable[0].chineseName);
    EXPECT_STREQ("Full-V", laserVendorTable[6].code);
    EXPECT_STREQ("省工智能", laserVendorTable[LASER_VENDOR_COUNT - 1].chineseName);
}

}  // namespace
