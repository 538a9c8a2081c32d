// Steps of the global variable file "variant/variant.json" ("1.0.0" to "1.0.4") and of the
// global position files "variant/position_R<n>.json" ("1.0.0" to "1.0.3").
#include <cstdio>
#include <string>
#include <vector>

#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"

using step::at;
using step::peek;

namespace {

// Highest number a variable or position can have. Numbers start at 1, so number n sits at index n
// - 1 and the arrays built at 1.0.4 run from index 0 to at most 998.
constexpr int VARIABLES = 999;
// Length each array of the 1.0.4 layout has even when every value or note in it is the default.
constexpr int MIN_ARRAY = 100;
constexpr int VAR_TYPES = 3;
constexpr Json::ArrayIndex OLD_POSITION_SIZE = 8;

// GA (bool), GI (int) and GD (real) names of variable number n, and G001 for positions.
std::string variableName(int type, int n)
{
    // A type from 0 to 2 picks its letter out of the text, so type 1 with number 7 gives "GI007";
    // five characters and the terminator fit the buffer.
    char name[8];
    std::snprintf(name, sizeof name, "G%c%03d", "AID"[type], n);
    return name;
}

std::string positionName(int n)
{
    char name[8];
    std::snprintf(name, sizeof name, "G%03d", n);
    return name;
}

bool hasMember(const Json::Value& v, const std::string& key) { return v.isObject() && v.isMember(key); }

// Adds the variables numbered first to last that a type lacks, with the integer 0 and an empty
// note. One that exists is skipped whole, so its value survives and a second run adds nothing.
// Bool and real variables get the integer 0 here too; the step to 1.0.4 converts it to their own
// type.
void addMissingVariables(Json::Value& doc, int first, int last)
{
    for (int t = 0; t < VAR_TYPES; ++t) {
        Json::Value& vars = at(at(doc, "varType"), t);
        for (int n = first; n <= last; ++n) {
            const std::string name = variableName(t, n);
            if (hasMember(vars, name)) continue;
            Json::Value& var = at(vars, name);
            at(var, "varValue") = 0;
            at(var, "varNote") = "";
        }
    }
}

void beginVariables(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("数值变量文件", func, path, doc, from, to);
}

void update_ValueVariable_100_To_101(const std::string& path, Json::Value& doc)
{
    beginVariables(__func__, path, doc, "1.0.0", "1.0.1");
    addMissingVariables(doc, 1, 100);
}

void update_ValueVariable_101_To_102(const std::string& path, Json::Value& doc)
{
    beginVariables(__func__, path, doc, "1.0.1", "1.0.2");
    addMissingVariables(doc, 101, 900);
}

void update_ValueVariable_102_To_103(const std::string& path, Json::Value& doc)
{
    beginVariables(__func__, path, doc, "1.0.2", "1.0.3");
    // The ranges 1 to 100, 101 to 900 and 901 to 999 meet without a gap, so after this step each
    // type has all the names that the next step reads.
    addMissingVariables(doc, 901, VARIABLES);
}

Json::Value variableValue(int type, const Json::Value& v)
{
    if (type == 0) return step::toBool(v);
    if (type == 1) return step::toInt(v);
    return step::toReal(v);
}

Json::Value defaultValue(int type)
{
    if (type == 0) return false;
    if (type == 1) return 0;
    return 0.0;
}

// Expects a value that variableValue has already converted: jsoncpp's asInt and asDouble would
// throw on a text or an object.
bool isDefault(int type, const Json::Value& v)
{
    if (type == 0) return !v.asBool();
    if (type == 1) return v.asInt() == 0;
    return v.asDouble() == 0.0;
}

void update_ValueVariable_103_To_104(const std::string& path, Json::Value& doc)
{
    beginVariables(__func__, path, doc, "1.0.3", "1.0.4");
    std::vector<std::vector<Json::Value>> values(VAR_TYPES, std::vector<Json::Value>(VARIABLES));
    std::vector<std::vector<std::string>> notes(VAR_TYPES, std::vector<std::string>(VARIABLES));
    // oldTypes refers into doc, so all values and notes are copied out before varType is replaced
    // below. Whatever is absent or of the wrong type reads as the default.
    const Json::Value& oldTypes = peek(doc, "varType");
    for (int t = 0; t < VAR_TYPES; ++t) {
        const Json::Value& vars = peek(oldTypes, t);
        for (int n = 1; n <= VARIABLES; ++n) {
            const Json::Value& var = peek(vars, variableName(t, n));
            values[t][n - 1] = variableValue(t, peek(var, "varValue"));
            notes[t][n - 1] = step::toText(peek(var, "varNote"));
        }
    }
    Json::Value& types = at(doc, "varType");
    types = Json::Value(Json::arrayValue);
    for (int t = 0; t < VAR_TYPES; ++t) {
        Json::Value& type = types[t];
        type["varValue"] = step::filled(MIN_ARRAY, defaultValue(t));
        type["varNote"] = step::filled(MIN_ARRAY, "");
        // Each array reaches its last variable of a value (or note) other than the default.
        bool valueSeen = false;
        bool noteSeen = false;
        // Runs from the top down so that the first value met fixes the array's length. If GI150 is
        // the highest one set, index 149 is written first, the array grows to 150 elements, and
        // each lower default is then written as well; without that, indexes 100 to 148 would stay
        // null.
        for (int i = VARIABLES - 1; i >= 0; --i) {
            if (!isDefault(t, values[t][i])) {
                type["varValue"][i] = values[t][i];
                valueSeen = true;
            } else if (valueSeen) {
                type["varValue"][i] = defaultValue(t);
            }
            if (!notes[t][i].empty()) {
                type["varNote"][i] = notes[t][i];
                noteSeen = true;
            } else if (noteSeen) {
                type["varNote"][i] = "";
            }
        }
    }
}

void beginPositions(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("机器人全局位置变量", func, path, doc, from, to);
}

void update_GPosition_100_To_101(const std::string& path, Json::Value& doc)
{
    beginPositions(__func__, path, doc, "1.0.0", "1.0.1");
    Json::Value& positions = at(doc, "globalPosition");
    for (int n = 1; n <= VARIABLES; ++n) {
        const std::string name = positionName(n);
        if (!hasMember(positions, name)) at(positions, name) = step::filled(OLD_POSITION_SIZE, 0);
    }
}

// Every position G001 to G999 gets `zeros` int zeros from index `first` on; the elements that
// stood there move up, up to index `last` of the new layout (an element past the old end as null).
void insertZeros(Json::Value& doc, Json::ArrayIndex first, Json::ArrayIndex zeros, Json::ArrayIndex last)
{
    // With first 2, zeros 3 and last 10, the eight elements a0 to a7 become a0, a1, 0, 0, 0, a2 to
    // a7, eleven in all.
    Json::Value& positions = at(doc, "globalPosition");
    for (int n = 1; n <= VARIABLES; ++n) {
        Json::Value& position = at(positions, positionName(n));
        // The elements move rather than being copied; those past the new layout stay.
        Json::Value before(Json::arrayValue);
        if (position.isArray()) before.swap(position);
        position = Json::Value(Json::arrayValue);
        const Json::ArrayIndex size = before.size();
        for (Json::ArrayIndex k = 0; k < first && k < size; ++k) position[k].swap(before[k]);
        for (Json::ArrayIndex k = first; k < first + zeros; ++k) position[k] = 0;
        for (Json::ArrayIndex k = first + zeros; k <= last; ++k) {
            Json::Value& element = position[k];
            if (k - zeros < size) element.swap(before[k - zeros]);
        }
        for (Json::ArrayIndex k = last + 1; k < size; ++k) position[k].swap(before[k]);
    }
}

void update_GPosition_101_To_102(const std::string& path, Json::Value& doc)
{
    beginPositions(__func__, path, doc, "1.0.1", "1.0.2");
    insertZeros(doc, 2, 3, 10);
}

void update_GPosition_102_To_103(const std::string& path, Json::Value& doc)
{
    beginPositions(__func__, path, doc, "1.0.2", "1.0.3");
    // Eleven elements become thirteen, those from index 5 on moving up by two, and the loop below
    // then sets index 13. An element that stood at index 2 in version 1.0.1 has thus gone to 5 and
    // now to 7.
    insertZeros(doc, 5, 2, 12);
    Json::Value& positions = at(doc, "globalPosition");
    for (int n = 1; n <= VARIABLES; ++n) at(at(positions, positionName(n)), 13) = 0;
}

}  // namespace

UpgradeChain valueVariableChain()
{
    return {
        {"1.0.0", update_ValueVariable_100_To_101},
        {"1.0.1", update_ValueVariable_101_To_102},
        {"1.0.2", update_ValueVariable_102_To_103},
        {"1.0.3", update_ValueVariable_103_To_104},
    };
}

UpgradeChain gPositionChain()
{
    return {
        {"1.0.0", update_GPosition_100_To_101},
        {"1.0.1", update_GPosition_101_To_102},
        {"1.0.2", update_GPosition_102_To_103},
    };
}
