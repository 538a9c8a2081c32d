#pragma once
// Helpers of the upgrade chain tables: documents compared by JSON type (an int 1 is not a
// real 1.0; int and unsigned are one kind) after they went through a file write and read.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "upgrade/upgrade_chains.h"

namespace chaintest {

inline Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, value)) << text;
    return value;
}

inline const char* typeName(const Json::Value& v)
{
    if (v.isNull()) return "null";
    if (v.isBool()) return "bool";
    if (v.isIntegral()) return "int";
    if (v.isDouble()) return "real";
    if (v.isString()) return "string";
    if (v.isArray()) return "array";
    return "object";
}

// Every member that expected names is in actual with the same type and value; arrays are
// compared whole, objects member by member (actual may hold more members).
inline void expectContains(const Json::Value& actual, const Json::Value& expected, const std::string& at = "")
{
    const std::string where = at.empty() ? "/" : at;
    ASSERT_STREQ(typeName(actual), typeName(expected)) << where << ": " << actual.toStyledString();
    if (expected.isObject()) {
        for (const std::string& key : expected.getMemberNames()) {
            ASSERT_TRUE(actual.isMember(key)) << where << " lacks " << key;
            expectContains(actual[key], expected[key], at + "/" + key);
        }
    } else if (expected.isArray()) {
        ASSERT_EQ(actual.size(), expected.size()) << where;
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i)
            expectContains(actual[i], expected[i], at + "/" + std::to_string(i));
    } else if (expected.isDouble()) {
        EXPECT_NEAR(actual.asDouble(), expected.asDouble(), 1e-9 * std::max(1.0, std::fabs(expected.asDouble())))
            << where;
    } else if (expected.isIntegral()) {
        EXPECT_EQ(actual.asLargestInt(), expected.asLargestInt()) << where;
    } else {
        EXPECT_EQ(actual, expected) << where;
    }
}

// The member at a path of keys and element numbers joined by '/' ("Joint/0/MaxVel").
inline bool hasPath(const Json::Value& doc, const std::string& path)
{
    const Json::Value* v = &doc;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (v->isArray() && !part.empty() && std::isdigit(static_cast<unsigned char>(part[0]))) {
            const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(std::stoul(part));
            if (i >= v->size()) return false;
            v = &(*v)[i];
        } else if (v->isObject() && v->isMember(part)) {
            v = &(*v)[part];
        } else {
            return false;
        }
    }
    return true;
}

// The document as a reader of the file sees it.
inline Json::Value throughFile(const Json::Value& doc)
{
    const char* path = "roundtrip.json";
    EXPECT_NE(jsonutil::writeJsonFile(path, doc), -1);
    Json::Value back;
    EXPECT_NE(jsonutil::readJsonFile(path, back), -1);
    std::remove(path);
    return back;
}

// Runs the one step of the kind's chain whose from-version is the document's version.
inline void runStepOf(const std::string& kind, const std::string& path, Json::Value& doc)
{
    const std::string version = doc["version"].asString();
    for (const UpgradeLink& link : upgradeChain(kind)) {
        if (link.fromVersion == version) {
            link.step(path, doc);
            return;
        }
    }
    ADD_FAILURE() << "no step of " << kind << " from " << version;
}

// One row of a chain table: the start document runs the one step of its version.
struct StepCase {
    const char* name;
    const char* start;
    const char* expected;  // members the result holds, with their types
    std::vector<const char*> absent;  // paths the result no longer holds
};

inline void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

inline void checkStep(const std::string& kind, const std::string& path, const StepCase& c)
{
    Json::Value doc = parse(c.start);
    runStepOf(kind, path, doc);
    const Json::Value result = throughFile(doc);
    expectContains(result, parse(c.expected));
    for (const char* gone : c.absent) EXPECT_FALSE(hasPath(result, gone)) << gone;
}

}  // namespace chaintest
