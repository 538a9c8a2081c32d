#pragma once
// Table-driven checks of upgrade chains: a start document runs through a kind's chain, is
// written and read back as the controller's files are, and parts of the result (or all of it)
// are compared with expected JSON, telling an int 1 from a real 1.0; the log lines of the
// steps are counted from the log file.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../ethercat/ec_log_capture.h"
#include "foundation/config/json_file.h"
#include "upgrade/config_upgrade.h"

namespace upgradetest {

// One expectation: the value at a '/'-separated path ("" for the whole document; numbers pick
// array elements) is the JSON text, or the member is absent when the text is "absent".
struct Expect {
    const char* path;
    const char* json;
};

struct ChainCase {
    const char* name;
    const char* kind;  // kind word of the chain
    const char* start;  // start document
    const char* version;  // version after the chain
    int steps;  // step log lines
    std::vector<Expect> expects;
    const char* until = nullptr;  // when set, the chain stops before the step from this version
};

// The kind's chain up to (not including) the step from version until; the whole chain
// without until.
inline UpgradeChain chainUntil(const char* kind, const char* until)
{
    UpgradeChain chain;
    for (const UpgradeLink& link : upgradeChain(kind)) {
        if (until != nullptr && link.fromVersion == until) break;
        chain.push_back(link);
    }
    return chain;
}

inline Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const bool ok = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    EXPECT_TRUE(ok) << errors << " in " << text;
    return value;
}

// The value at path, or nullptr when a member or element on the way is absent.
inline const Json::Value* findPath(const Json::Value& root, const std::string& path)
{
    const Json::Value* v = &root;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (v->isArray()) {
            const Json::ArrayIndex i = static_cast<Json::ArrayIndex>(std::stoul(part));
            if (i >= v->size()) return nullptr;
            v = &(*v)[i];
        } else if (v->isObject() && v->isMember(part)) {
            v = &(*v)[part];
        } else {
            return nullptr;
        }
    }
    return v;
}

// Equal values of the same JSON type, where int and uint count as one type (the writer
// prints them alike); reals compare exactly.
inline void expectSameJson(const Json::Value& actual, const Json::Value& expected, const std::string& where)
{
    const bool intA = actual.type() == Json::intValue || actual.type() == Json::uintValue;
    const bool intE = expected.type() == Json::intValue || expected.type() == Json::uintValue;
    if (intA && intE) {
        EXPECT_EQ(actual.asLargestInt(), expected.asLargestInt()) << where;
        return;
    }
    ASSERT_EQ(actual.type(), expected.type())
        << where << ": " << actual.toStyledString() << " expected " << expected.toStyledString();
    if (expected.isObject()) {
        EXPECT_EQ(actual.getMemberNames(), expected.getMemberNames()) << where;
        for (const std::string& key : expected.getMemberNames()) {
            if (actual.isMember(key)) expectSameJson(actual[key], expected[key], where + "/" + key);
        }
    } else if (expected.isArray()) {
        ASSERT_EQ(actual.size(), expected.size()) << where << ": " << actual.toStyledString();
        for (Json::ArrayIndex i = 0; i < expected.size(); ++i) {
            expectSameJson(actual[i], expected[i], where + "/" + std::to_string(i));
        }
    } else {
        EXPECT_EQ(actual, expected) << where;
    }
}

// The document as the next reader sees it: written with the file helpers and read back.
inline Json::Value writeAndRead(const Json::Value& doc)
{
    const char* path = "roundtrip.json";
    EXPECT_NE(jsonutil::writeJsonFile(path, doc), -1);
    Json::Value back;
    EXPECT_NE(jsonutil::readJsonFile(path, back), -1);
    return back;
}

// The (from, to) versions of the step log lines, in the order logged.
inline std::vector<std::pair<std::string, std::string>> loggedSteps(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> steps;
    const std::string from = "版本从\"";
    const std::string to = "\"更新为\"";
    for (size_t at = log.find(from); at != std::string::npos; at = log.find(from, at + 1)) {
        const size_t f = at + from.size();
        const size_t t = log.find(to, f);
        if (t == std::string::npos) break;
        const size_t e = log.find('"', t + to.size());
        steps.emplace_back(log.substr(f, t - f), log.substr(t + to.size(), e - t - to.size()));
    }
    return steps;
}

class ChainTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir{true};
    ectest::LogCapture m_log;

    // Runs the kind's chain on the start text and gives the document after a write and read.
    Json::Value upgrade(const char* kind, const std::string& start, const char* until = nullptr,
                        const std::string& path = "file.json")
    {
        Json::Value doc = parseJson(start);
        m_version = runUpgradeChain(chainUntil(kind, until), path, doc);
        return writeAndRead(doc);
    }
    std::vector<std::pair<std::string, std::string>> steps() const { return loggedSteps(m_log.text()); }

    // A table case: the chain ends at the version given, after the number of step lines
    // given, with the expected values in place.
    void runCase(const ChainCase& c);

    std::string m_version;
};

inline void checkExpects(const Json::Value& doc, const std::vector<Expect>& expects)
{
    for (const Expect& e : expects) {
        const Json::Value* found = findPath(doc, e.path);
        if (std::string(e.json) == "absent") {
            EXPECT_EQ(found, nullptr) << e.path << " should be absent";
            continue;
        }
        ASSERT_NE(found, nullptr) << e.path << " missing in " << doc.toStyledString();
        expectSameJson(*found, parseJson(e.json), e.path);
    }
}

inline void ChainTest::runCase(const ChainCase& c)
{
    const Json::Value doc = upgrade(c.kind, c.start, c.until);
    EXPECT_EQ(m_version, c.version);
    if (c.steps >= 0) {
        EXPECT_EQ(steps().size(), static_cast<size_t>(c.steps));
    }
    checkExpects(doc, c.expects);
}

inline void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainCaseTest : public ChainTest, public ::testing::WithParamInterface<ChainCase> {};

inline std::string caseName(const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; }

}  // namespace upgradetest
