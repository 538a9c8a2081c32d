#pragma once
// Reading instruction JSON without trusting its shape: a missing key, or a value of a kind
// that does not convert, gives 0, false or the empty text, and nothing ever throws.
#include <cstdint>
#include <initializer_list>
#include <string>

#include <json/json.h>

// A namespace of their own: the foundation's configuration getters share some of these names
// with other meanings, and one program links both.
namespace instrjson {

// The member, or null when json is not an object or has no such key.
const Json::Value* jsonMember(const Json::Value& json, const char* key);
double jsonNumber(const Json::Value& value);
int jsonIntValue(const Json::Value& value);

int jsonInt(const Json::Value& json, const char* key);
uint32_t jsonUInt(const Json::Value& json, const char* key);
double jsonDouble(const Json::Value& json, const char* key);
bool jsonBool(const Json::Value& json, const char* key);
std::string jsonString(const Json::Value& json, const char* key);

// True when each listed key that json holds has a value of its kind: a string for the texts,
// a finite number or a boolean for the values. A record refuses JSON of the wrong shape
// rather than reading a converted value.
bool jsonKindsMatch(const Json::Value& json, std::initializer_list<const char*> texts,
                    std::initializer_list<const char*> values);

// True when each key of given that written (an instruction's own JSON form) also holds has a
// value of the kind written there: an integer within 32 bits for an integer (no bool), a
// finite number for a real (no bool), a bool or 0 or 1 for a bool, a text for a text, an array
// or an object for those. Keys written holds not are not judged. The readers above convert
// what they are given; a request from outside is judged with this first.
bool jsonKindsLike(const Json::Value& given, const Json::Value& written);

// Up to n elements of an array of texts (or of values) into out; missing elements give the
// empty text (or 0). False when the key holds something other than such an array.
bool jsonTextArray(const Json::Value& json, const char* key, std::string* out, int n);
bool jsonIntArray(const Json::Value& json, const char* key, int* out, int n);

}  // namespace instrjson
