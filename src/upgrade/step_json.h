#pragma once
// Editing configuration documents in upgrade steps. A file edited by hand may hold any JSON
// type at any place, and jsoncpp throws where a value is of the wrong kind, which would end
// the start-up. These helpers never throw: a value of the wrong type reads as jsoncpp's
// default (0, 0.0, false, the empty text), and a write through a member or element whose
// parent is of the wrong kind replaces that parent by the object or array the format has.
#include <json/value.h>

#include <string>
#include <vector>

namespace step {

// Counts of the per-robot ("robot1" to "robot4"), per-craft-number and sync-group layouts.
constexpr int ROBOTS = 4;
constexpr int CRAFT_NUMBERS = 9;
constexpr int SYNC_GROUPS = 3;

// Creating access: an absent member or element is added as null, a null parent becomes an
// object (array); a parent of another kind is replaced by an empty object (array).
Json::Value& at(Json::Value& parent, const std::string& key);
Json::Value& at(Json::Value& parent, Json::ArrayIndex index);

// Lookup that creates nothing: null when absent or when the parent is of another kind.
const Json::Value& peek(const Json::Value& parent, const std::string& key);
const Json::Value& peek(const Json::Value& parent, Json::ArrayIndex index);

// jsoncpp's conversions without its exceptions: numbers and bools convert (reals truncate
// towards zero and clamp to the int range), texts, arrays and objects read as the default.
int toInt(const Json::Value& v);
double toReal(const Json::Value& v);
bool toBool(const Json::Value& v);
std::string toText(const Json::Value& v);

// The element count of an array; 0 for anything else.
Json::ArrayIndex arraySize(const Json::Value& v);

// Member names of an object; none for anything else.
std::vector<std::string> memberNames(const Json::Value& v);

// Removes a member of an object; does nothing on anything else.
void removeKey(Json::Value& parent, const std::string& key);

// Sets every member of members in target, overwriting those of the same name.
void setMembers(Json::Value& target, const Json::Value& members);

// Moves a member out of an object and removes it: the "copy, then remove" of the steps
// without the copy. Null when absent or when parent is no object.
Json::Value take(Json::Value& parent, const std::string& key);

// An array of count copies of value.
Json::Value filled(Json::ArrayIndex count, const Json::Value& value);

// An object with the members "1" to count (decimal text), member c element c-1 of list (null
// past its end or when list is no array): the craft-number layout. The elements are moved.
Json::Value keyedByNumber(Json::Value list, int count);

// "robot1" to "robot4".
std::string robotKey(int robot);

// The step's log line ("<word><path>版本从"from"更新为"to"", level 3, tag "startup", logged with
// the step's own name) and its new version.
void begin(const char* word, const char* func, const std::string& path, Json::Value& doc, const char* from,
           const char* to);

}  // namespace step
