/*
 * Reads single values out of a parsed JSON tree and judges their kinds. The readers that take a
 * key go through jsonMember and convert what it finds, so a member that is absent and one that
 * does not convert look the same in the result. The two jsonKinds functions tell these cases
 * apart: they pass over absent keys but refuse a value of the wrong kind.
 */
#include "joblang/json_read.h"

#include <climits>
#include <cmath>

#include "joblang/job_text.h"

namespace instrjson {

const Json::Value* jsonMember(const Json::Value& json, const char* key)
{
    // JsonCpp's find raises an error on a value such as an array or a number, so the kind is
    // tested first.
    if (!json.isObject()) return nullptr;
    return json.find(key, key + std::char_traits<char>::length(key));
}

double jsonNumber(const Json::Value& value)
{
    if (value.isBool()) return value.asBool() ? 1.0 : 0.0;
    if (value.isNumeric()) return value.asDouble();
    return 0.0;
}

int jsonIntValue(const Json::Value& value)
{
    if (value.isBool()) return value.asBool() ? 1 : 0;
    // isInt also takes a whole real in range, so 7.0 gives 7 here. 7.9 goes on to truncToInt and
    // gives 7, and 3e9 gives 2147483647.
    if (value.isInt()) return value.asInt();
    if (value.isNumeric()) return joblang::truncToInt(value.asDouble());
    return 0;
}

int jsonInt(const Json::Value& json, const char* key)
{
    const Json::Value* v = jsonMember(json, key);
    return v ? jsonIntValue(*v) : 0;
}

uint32_t jsonUInt(const Json::Value& json, const char* key)
{
    const Json::Value* v = jsonMember(json, key);
    if (!v) return 0;
    if (v->isBool()) return v->asBool() ? 1u : 0u;
    if (v->isUInt()) return v->asUInt();
    if (!v->isNumeric()) return 0;
    double d = v->asDouble();
    // The negated test stops NaN as well as zero and negatives. With the upper limit below it
    // keeps the cast in range, where it would otherwise be undefined: 4.7 gives 4, 5e9 gives
    // 4294967295.
    if (!(d > 0)) return 0;
    if (d >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(d);
}

double jsonDouble(const Json::Value& json, const char* key)
{
    const Json::Value* v = jsonMember(json, key);
    return v ? jsonNumber(*v) : 0.0;
}

bool jsonBool(const Json::Value& json, const char* key)
{
    const Json::Value* v = jsonMember(json, key);
    if (!v) return false;
    if (v->isBool()) return v->asBool();
    if (v->isNumeric()) return v->asDouble() != 0.0;
    return false;
}

std::string jsonString(const Json::Value& json, const char* key)
{
    const Json::Value* v = jsonMember(json, key);
    if (!v) return std::string();
    if (v->isString()) return v->asString();
    if (v->isNumeric()) return v->asString();
    return std::string();
}

bool jsonKindsMatch(const Json::Value& json, std::initializer_list<const char*> texts,
                    std::initializer_list<const char*> values)
{
    for (const char* key : texts) {
        const Json::Value* v = jsonMember(json, key);
        if (v && !v->isString()) return false;
    }
    for (const char* key : values) {
        const Json::Value* v = jsonMember(json, key);
        if (v && !v->isBool() && !(v->isNumeric() && std::isfinite(v->asDouble()))) return false;
    }
    return true;
}

namespace {

bool kindLike(const Json::Value& v, const Json::Value& like)
{
    switch (like.type()) {
    case Json::intValue:
    // A written unsigned value is held to the signed range too, so 3000000000 is refused. 3.0
    // passes as a whole number.
    case Json::uintValue: return !v.isBool() && v.isInt();
    case Json::realValue: return !v.isBool() && v.isNumeric() && std::isfinite(v.asDouble());
    case Json::booleanValue: return v.isBool() || (v.isInt() && (v.asInt() == 0 || v.asInt() == 1));
    case Json::stringValue: return v.isString();
    case Json::arrayValue: return v.isArray();
    case Json::objectValue: return v.isObject();
    case Json::nullValue: return true;
    }
    return false;
}

}  // namespace

bool jsonKindsLike(const Json::Value& given, const Json::Value& written)
{
    // Two values that are both no objects count as alike, whatever their kinds.
    if (!given.isObject() || !written.isObject()) return given.isObject() == written.isObject();
    for (auto it = written.begin(); it != written.end(); ++it) {
        const std::string key = it.name();
        const Json::Value* v = given.find(key.data(), key.data() + key.size());
        if (v && !kindLike(*v, *it)) return false;
    }
    return true;
}

bool jsonTextArray(const Json::Value& json, const char* key, std::string* out, int n)
{
    for (int i = 0; i < n; ++i) out[i].clear();
    const Json::Value* v = jsonMember(json, key);
    if (!v) return true;
    if (!v->isArray()) return false;
    for (Json::ArrayIndex i = 0; i < v->size(); ++i) {
        const Json::Value& e = (*v)[i];
        if (!e.isString()) return false;
        // Elements past n are checked but not stored, so a bad fifth element fails a read of four.
        // Elements before a bad one are already in out by then.
        if (static_cast<int>(i) < n) out[i] = e.asString();
    }
    return true;
}

bool jsonIntArray(const Json::Value& json, const char* key, int* out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = 0;
    const Json::Value* v = jsonMember(json, key);
    if (!v) return true;
    if (!v->isArray()) return false;
    for (Json::ArrayIndex i = 0; i < v->size(); ++i) {
        const Json::Value& e = (*v)[i];
        if (!(e.isNumeric() || e.isBool()) || (e.isDouble() && !std::isfinite(e.asDouble()))) return false;
        if (static_cast<int>(i) < n) out[i] = jsonIntValue(e);
    }
    return true;
}

}  // namespace instrjson
