/*
 * Finds robot type rows by number or by name, the latter through a map built once from
 * robotTypeTable.
 */
#include "foundation/catalogue/device_catalogue.h"

const LaserVendorRow laserVendorTable[LASER_VENDOR_COUNT] = {
    {"GENERAL", "通用"},  {"CRNT", "创想"},     {"HB", "锐博视"},       {"RENUE", "睿牛"},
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
    // The type number serves directly as the row index, as in robotTypeRow, so each row's type
    // must equal its position in the table.
    return found == map.end() ? nullptr : &robotTypeTable[found->second];
}
