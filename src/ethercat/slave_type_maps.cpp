/*
 * Copies the built-in device tables into three maps keyed by type name, then lets an optional JSON
 * library add or replace servo types. fillSlaveTypeMaps must run before readSlaveTypeLibFile,
 * because it clears the maps and would drop what the library added. The fill uses emplace, which
 * keeps an existing key, while the library assigns through the key and so overrides the catalogue.
 */
#include "ethercat/slave_type_maps.h"

#include <json/value.h>

#include "foundation/catalogue/device_tables.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"

std::map<std::string, ServoTypeInfo> servoTypeMap;
std::map<std::string, IoTypeInfo> ioTypeMap;
std::map<std::string, OtherTypeInfo> otherTypeMap;

namespace {

// Unsigned 32-bit member: vendor ids and product codes often exceed the int range.
// Anything else (negative, fractional, too large, not a number) reads as the fallback.
uint32_t jsonUInt32(const Json::Value& v, uint32_t fallback = 0)
{
    return v.isUInt() ? v.asUInt() : fallback;  // isUInt also admits integral reals in range
}

}  // namespace

void fillSlaveTypeMaps()
{
    servoTypeMap.clear();
    ioTypeMap.clear();
    otherTypeMap.clear();
    for (const ServoTypeRow& r : servoTypeTable) {
        servoTypeMap.emplace(r.typeName, ServoTypeInfo{r.typeName, r.name, r.chineseName, r.axisNum, r.vendorID,
                                                       r.productcode, r.clearEncodeMode});
    }
    for (const IoModuleTypeRow& r : ioModuleTypeTable) {
        // The cast is needed because brace initialisation rejects the narrowing from int32_t to
        // uint32_t.
        ioTypeMap.emplace(r.typeName,
                          IoTypeInfo{r.typeName, r.name, r.chineseName, r.axisNum, r.vendorID, r.productcode,
                                     static_cast<uint32_t>(r.clearEncodeMode), r.diNum, r.doNum, r.aiNum, r.aoNum});
    }
    for (const WelderTypeRow& r : welderTypeTable) {
        otherTypeMap.emplace(r.typeName, OtherTypeInfo{r.typeName, r.name, r.chineseName, r.vendorID, r.productcode});
    }
}

void readSlaveTypeLibFile()
{
    Json::Value root;
    // Zero counts as nothing to read here, so the maps keep their catalogue content.
    if (jsonutil::readJsonFile(SLAVE_TYPE_LIB_FILE, root) <= 0) return;
    log_i("file", "读取可选伺服列表配置文件");

    const Json::Value& servo = jsonMember(root, "servo");
    if (!servo.isObject()) return;
    for (Json::Value::const_iterator it = servo.begin(); it != servo.end(); ++it) {
        const std::string enumName = it.name();
        const Json::Value& entry = *it;
        // A member that is no object carries no type; it must not wipe a catalogue row.
        if (!entry.isObject()) continue;
        // Starts from a fresh record and replaces the row as a whole; nothing is merged from a
        // catalogue row of the same name. A vendorID of -1, for example, is stored as 0, not as
        // the catalogue's id.
        ServoTypeInfo info;
        info.enumName = enumName;
        info.jsonName = jsonString(jsonMember(entry, "name"));
        info.chineseName = jsonString(jsonMember(entry, "chineseName"));
        info.axisNum = jsonInt(jsonMember(entry, "axisNum"));
        info.vendorId = jsonUInt32(jsonMember(entry, "vendorID"));
        info.productCode = jsonUInt32(jsonMember(entry, "productcode"));
        info.clearEncodeMode = jsonInt(jsonMember(entry, "clearEncodeMode"));
        log_i("slave", "读取到新增伺服%s:%s,%s,%d,0x%08X,0x%08X,%d", info.enumName.c_str(), info.jsonName.c_str(),
              info.chineseName.c_str(), info.axisNum, info.vendorId, info.productCode, info.clearEncodeMode);
        servoTypeMap[enumName] = info;
    }
}
