#pragma once
// Reading members of configuration files without trusting their types: jsoncpp's as*()
// throws on a value of the wrong kind, which would end the process on a hand-edited file.
// Each getter gives the fallback for a missing member or one of the wrong JSON type.
#include <json/value.h>

#include <string>

inline bool jsonIsIntegral(const Json::Value& v) { return v.isInt() || v.isUInt() || v.isInt64() || v.isUInt64(); }

// Integers, and reals with an integral value in range, read as int.
inline int jsonInt(const Json::Value& v, int fallback = 0)
{
    if (v.isInt()) return v.asInt();
    if (v.isDouble() && v.isConvertibleTo(Json::intValue)) return v.asInt();
    if (v.isBool()) return v.asBool() ? 1 : 0;
    return fallback;
}

inline double jsonDouble(const Json::Value& v, double fallback = 0.0)
{
    if (v.isDouble() || jsonIsIntegral(v)) return v.asDouble();
    return fallback;
}

inline bool jsonBool(const Json::Value& v, bool fallback = false)
{
    if (v.isBool()) return v.asBool();
    if (jsonIsIntegral(v)) return v.asLargestInt() != 0;
    return fallback;
}

inline std::string jsonString(const Json::Value& v, const std::string& fallback = std::string())
{
    return v.isString() ? v.asString() : fallback;
}

// Member access that never throws: a non-object (or non-array) parent reads as null.
inline const Json::Value& jsonMember(const Json::Value& parent, const char* key)
{
    static const Json::Value null;
    if (!parent.isObject()) return null;
    const Json::Value* found = parent.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : null;
}

inline const Json::Value& jsonElement(const Json::Value& parent, Json::ArrayIndex index)
{
    static const Json::Value null;
    if (!parent.isArray() || index >= parent.size()) return null;
    return parent[index];
}
