#pragma once
// Reading members of configuration files without trusting their types: jsoncpp's as*()
// throws on a value of the wrong kind, which would end the process on a hand-edited file.
// Each getter gives the fallback for a missing member or one of the wrong JSON type.
#include <json/value.h>

#include <climits>
#include <cstdint>
#include <string>

inline bool jsonIsIntegral(const Json::Value& v) { return v.isInt() || v.isUInt() || v.isInt64() || v.isUInt64(); }

// The range-checked readers that requests and files go through: jsoncpp's asInt() and
// asInt64() throw on a value beyond their type (2^31, 2^63, 1e30), which would end the task
// that reads it. True with out set for an integer, or a real with an integral value, within
// [lo, hi]; false, out untouched, for anything else (bools included).
inline bool jsonToInt64(const Json::Value& v, int64_t& out, int64_t lo = INT64_MIN, int64_t hi = INT64_MAX)
{
    if (!v.isInt64()) return false;  // covers in-range uints and integral reals, never bools
    const int64_t n = v.asInt64();
    if (n < lo || n > hi) return false;
    out = n;
    return true;
}

inline bool jsonToInt(const Json::Value& v, int& out, int lo = INT_MIN, int hi = INT_MAX)
{
    int64_t n = 0;
    if (!jsonToInt64(v, n, lo, hi)) return false;
    out = static_cast<int>(n);
    return true;
}

// A bool, or an integer within 32 bits (non-zero is true).
inline bool jsonToBool(const Json::Value& v, bool& out)
{
    if (v.isBool()) {
        out = v.asBool();
        return true;
    }
    int n = 0;
    if (!jsonToInt(v, n)) return false;
    out = n != 0;
    return true;
}

// Integers, and reals with an integral value in range, read as int.
inline int jsonInt(const Json::Value& v, int fallback = 0)
{
    if (v.isInt()) return v.asInt();
    if (v.isDouble() && v.isConvertibleTo(Json::intValue)) return v.asInt();
    if (v.isBool()) return v.asBool() ? 1 : 0;
    return fallback;
}

// An integer within [lo, hi]; fallback for anything else, out of range included.
inline int jsonIntIn(const Json::Value& v, int lo, int hi, int fallback)
{
    int n = 0;
    return jsonToInt(v, n, lo, hi) ? n : fallback;
}

inline int64_t jsonInt64(const Json::Value& v, int64_t fallback = 0)
{
    int64_t n = 0;
    return jsonToInt64(v, n) ? n : fallback;
}

inline double jsonDouble(const Json::Value& v, double fallback = 0.0)
{
    if (v.isDouble() || jsonIsIntegral(v)) return v.asDouble();
    return fallback;
}

inline bool jsonBool(const Json::Value& v, bool fallback = false)
{
    bool b = false;
    return jsonToBool(v, b) ? b : fallback;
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
