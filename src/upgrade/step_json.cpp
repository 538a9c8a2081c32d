/*
 * Gives the upgrade steps access to JSON of any shape without exceptions. peek reads and falls
 * back to one shared null, at writes and turns a parent of the wrong kind into a container, and
 * the conversions map what does not fit to a default. begin opens a step by logging it and setting
 * the new version.
 */
#include "upgrade/step_json.h"

#include <climits>
#include <cmath>

#include "foundation/log/elog.h"
#include "upgrade/upgrade_step.h"

namespace step {

namespace {

// Static, so the reference that peek hands out stays valid after the call.
const Json::Value& nullValue()
{
    static const Json::Value none;
    return none;
}

int clampToInt(double v)
{
    // Casting a NaN or an out-of-range double to int is undefined in C++, so both are caught
    // before the cast.
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

Json::Value& at(Json::Value& parent, const std::string& key)
{
    if (!parent.isObject() && !parent.isNull()) parent = Json::Value(Json::objectValue);
    return parent[key];
}

Json::Value& at(Json::Value& parent, Json::ArrayIndex index)
{
    if (!parent.isArray() && !parent.isNull()) parent = Json::Value(Json::arrayValue);
    return parent[index];
}

const Json::Value& peek(const Json::Value& parent, const std::string& key)
{
    if (!parent.isObject()) return nullValue();
    const Json::Value* found = parent.find(key.data(), key.data() + key.size());
    return found != nullptr ? *found : nullValue();
}

const Json::Value& peek(const Json::Value& parent, Json::ArrayIndex index)
{
    if (!parent.isArray() || index >= parent.size()) return nullValue();
    return parent[index];
}

int toInt(const Json::Value& v)
{
    if (v.isBool()) return v.asBool() ? 1 : 0;
    // jsoncpp also counts a real with a whole value as Int64, so 3.0 is taken here, while 2.9
    // falls through to the double branch and gives 2.
    if (v.isInt64()) {
        const Json::Int64 i = v.asInt64();
        if (i < INT_MIN) return INT_MIN;
        return i > INT_MAX ? INT_MAX : static_cast<int>(i);
    }
    if (v.isUInt64()) return INT_MAX;  // above the Int64 range
    if (v.isDouble()) return clampToInt(v.asDouble());
    return 0;
}

double toReal(const Json::Value& v)
{
    if (v.isBool()) return v.asBool() ? 1.0 : 0.0;
    if (v.isNumeric()) return v.asDouble();
    return 0.0;
}

bool toBool(const Json::Value& v)
{
    if (v.isBool()) return v.asBool();
    if (v.isNumeric()) {
        const double d = v.asDouble();
        // NaN compares unequal to 0 and would otherwise read as true.
        return d != 0.0 && !std::isnan(d);
    }
    return false;
}

std::string toText(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

Json::ArrayIndex arraySize(const Json::Value& v) { return v.isArray() ? v.size() : 0; }

std::vector<std::string> memberNames(const Json::Value& v)
{
    return v.isObject() ? v.getMemberNames() : std::vector<std::string>();
}

void removeKey(Json::Value& parent, const std::string& key)
{
    if (parent.isObject()) parent.removeMember(key);
}

void setMembers(Json::Value& target, const Json::Value& members)
{
    for (const std::string& name : memberNames(members)) at(target, name) = members[name];
}

Json::Value take(Json::Value& parent, const std::string& key)
{
    Json::Value taken;
    // Tested first because indexing a missing key would create it.
    if (!parent.isObject() || !parent.isMember(key)) return taken;
    taken.swap(parent[key]);
    parent.removeMember(key);
    return taken;
}

Json::Value filled(Json::ArrayIndex count, const Json::Value& value)
{
    Json::Value array(Json::arrayValue);
    array.resize(count);
    for (Json::ArrayIndex i = 0; i < count; ++i) array[i] = value;
    return array;
}

Json::Value keyedByNumber(Json::Value list, int count)
{
    Json::Value keyed(Json::objectValue);
    for (int c = 1; c <= count; ++c) {
        // The member is created even where the list has ended: a list of two with count 3 fills
        // "1" and "2" and leaves "3" null.
        Json::Value& member = keyed[std::to_string(c)];
        const auto index = static_cast<Json::ArrayIndex>(c - 1);
        if (list.isArray() && index < list.size()) member.swap(list[index]);
    }
    return keyed;
}

std::string robotKey(int robot) { return "robot" + std::to_string(robot); }

void begin(const char* word, const char* func, const std::string& path, Json::Value& doc, const char* from,
           const char* to)
{
    if (!upgradeTrialRun())
        elog_output(ELOG_LVL_INFO, "startup", __FILE__, func, __LINE__, "%s<%s>版本从\"%s\"更新为\"%s\"", word,
                    path.c_str(), from, to);
    // Set in a trial run too; there the log line alone is left out.
    at(doc, "version") = to;
}

}  // namespace step
