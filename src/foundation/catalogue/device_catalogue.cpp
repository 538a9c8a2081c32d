#include "foundation/catalogue/device_catalogue.h"

const RobotTypeRow robotTypeTable[ROBOT_TYPE_COUNT] = {
    {0, "R_NULL", 6, LINK_GENERAL_6S},
    {1, "R_GENERAL_6S", 6, LINK_GENERAL_6S},
    {2, "R_SCARA", 4, LINK_SCARA},
    {3, "R_FOURAXIS_PALLET", 4, LINK_FOURAXIS_PALLET},
    {4, "R_FOURAXIS", 4, LINK_FOURAXIS},
    {5, "R_GENERAL_1S", 1, LINK_GENERAL_6S},
    {6, "R_GENERAL_5S", 5, LINK_GENERAL_6S},
    {7, "R_GENERAL_6S_1", 6, LINK_GENERAL_6S_1},
    {8, "R_SCARA_TWOAXIS", 2, LINK_SCARA},
    {9, "R_SCARA_THREEAXIS", 3, LINK_SCARA},
    {10, "R_THREE_CARTESIAN_COORDINATE", 3, LINK_THREE_CARTESIAN},
    {11, "R_THREE_CARTESIAN_COORDINATE_1", 3, LINK_THREE_CARTESIAN_1},
    {12, "R_GENERAL_7S", 7, LINK_GENERAL_7S},
    {13, "R_SCARA_1", 4, LINK_SCARA_1},
    {14, "R_FOURAXIS_PALLET_1", 4, LINK_FOURAXIS_PALLET_1},
    {15, "R_SIXAXIS_SPRAY_QMV", 6, LINK_SIXAXIS_SPRAY_QMV},
    {16, "R_FOUR_CARTESIAN_COORDINATE", 4, LINK_FOUR_CARTESIAN},
};

const LaserVendorRow laserVendorTable[LASER_VENDOR_COUNT] = {
    {"GENERAL", "通用"}, {"CRNT", "创想"},     {"HB", "锐博视"},       {"RENUE", "睿牛"},
    {"TTEC", "同舟科技"}, {"ZKHW", "中科宏伟"}, {"Full-V", "全视智能"}, {"SGZN", "省工智能"},
};

const RobotTypeRow* robotTypeRow(int type)
{
    if (type < 0 || type >= ROBOT_TYPE_COUNT) return nullptr;
    return &robotTypeTable[type];
}

const std::map<std::string, int>& robotTypeMap()
{
    static const std::map<std::string, int> map = [] {
        std::map<std::string, int> m;
        for (const RobotTypeRow& row : robotTypeTable) m.emplace(row.name, row.type);
        return m;
    }();
    return map;
}

const RobotTypeRow* findRobotType(const std::string& name)
{
    const auto& map = robotTypeMap();
    const auto found = map.find(name);
    return found == map.end() ? nullptr : &robotTypeTable[found->second];
}
