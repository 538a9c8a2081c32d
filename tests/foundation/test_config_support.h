#pragma once
// Shared set-up of the configuration-file tests: a fresh working directory with config/ and
// variant/, the controller state back at its start-up values, Chinese messages, a fixed
// controller id, and a pendant recorder that keeps every message record it is handed.
#include <gtest/gtest.h>
#include <json/value.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "pendant_recorder.h"
#include "temp_dir.h"

namespace cfgtest {

constexpr const char* kTestId = "test-controller-id";

using SentMessage = testsupport::SentMessage;
using MessageRecorder = testsupport::PendantRecorder;

class ConfigFileTest : public ::testing::Test {
protected:
    ConfigFileTest() : m_dir(true)
    {
        ::mkdir("config", 0755);
        ::mkdir("variant", 0755);
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
        setLanguage("chinese");
        setControllerId(kTestId);
        installPendantPort(&m_recorder);
    }
    ~ConfigFileTest() override
    {
        installPendantPort(nullptr);
        setLanguage("chinese");
    }

    static Json::Value readBack(const char* path)
    {
        Json::Value value;
        jsonutil::readJsonFile(path, value);
        return value;
    }

    testsupport::TempDir m_dir;
    MessageRecorder m_recorder;
};

// The JSON kind of a value as the files distinguish them.
inline std::string kindOf(const Json::Value& v)
{
    switch (v.type()) {
    case Json::intValue:
    case Json::uintValue: return "int";
    case Json::realValue: return "real";
    case Json::booleanValue: return "bool";
    case Json::stringValue: return "string";
    case Json::arrayValue: return "array";
    case Json::objectValue: return "object";
    default: return "null";
    }
}

inline std::string leafText(const Json::Value& v)
{
    if (v.isBool()) return v.asBool() ? "true" : "false";
    if (v.isString()) return "\"" + v.asString() + "\"";
    if (v.isIntegral()) return std::to_string(v.asLargestInt());
    if (v.isDouble()) return std::to_string(v.asDouble());
    return kindOf(v);
}

// One expected leaf or group of leaves. Path segments are object keys, "[i]" for array
// element i, or "*N" for every element of an array that must have exactly N elements.
struct LeafRule {
    const char* pattern;
    Json::Value value;
};

inline std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return out;
        start = slash + 1;
    }
}

// Actual path segment: key for objects, "[i/N]" for arrays.
struct Leaf {
    std::vector<std::string> path;
    const Json::Value* value;
};

inline void collectLeaves(const Json::Value& v, std::vector<std::string>& path, std::vector<Leaf>& out)
{
    if (v.isObject() && !v.empty()) {
        for (const std::string& key : v.getMemberNames()) {
            path.push_back(key);
            collectLeaves(v[key], path, out);
            path.pop_back();
        }
    } else if (v.isArray() && !v.empty()) {
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
            path.push_back("[" + std::to_string(i) + "/" + std::to_string(v.size()) + "]");
            collectLeaves(v[i], path, out);
            path.pop_back();
        }
    } else {
        out.push_back({path, &v});
    }
}

inline bool segmentMatches(const std::string& pattern, const std::string& actual)
{
    if (actual.size() > 2 && actual.front() == '[') {
        const size_t slash = actual.find('/');
        const std::string index = actual.substr(1, slash - 1);
        const std::string size = actual.substr(slash + 1, actual.size() - slash - 2);
        if (pattern.size() > 1 && pattern[0] == '*') return pattern.substr(1) == size;
        return pattern == "[" + index + "]";
    }
    return pattern == actual;
}

inline bool pathMatches(const std::vector<std::string>& pattern, const std::vector<std::string>& actual)
{
    if (pattern.size() != actual.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if (!segmentMatches(pattern[i], actual[i])) return false;
    return true;
}

inline std::string joinPath(const std::vector<std::string>& path)
{
    std::string out;
    for (const std::string& s : path) out += (out.empty() ? "" : "/") + s;
    return out;
}

// Every leaf of tree must be matched by a rule (the first matching rule decides) with the
// same JSON kind and value, and every rule must match at least one leaf.
inline void expectTreeMatches(const Json::Value& tree, const std::vector<LeafRule>& rules)
{
    std::vector<Leaf> leaves;
    std::vector<std::string> path;
    collectLeaves(tree, path, leaves);
    std::vector<std::vector<std::string>> patterns;
    for (const LeafRule& rule : rules) patterns.push_back(splitPath(rule.pattern));
    std::vector<int> used(rules.size(), 0);
    for (const Leaf& leaf : leaves) {
        size_t r = 0;
        while (r < rules.size() && !pathMatches(patterns[r], leaf.path)) ++r;
        const std::string where = joinPath(leaf.path);
        if (r == rules.size()) {
            ADD_FAILURE() << "unexpected member " << where << " = " << leafText(*leaf.value);
            continue;
        }
        ++used[r];
        EXPECT_EQ(kindOf(rules[r].value), kindOf(*leaf.value)) << where;
        EXPECT_EQ(leafText(rules[r].value), leafText(*leaf.value)) << where;
    }
    for (size_t r = 0; r < rules.size(); ++r) EXPECT_GT(used[r], 0) << "no member matches " << rules[r].pattern;
}

}  // namespace cfgtest
