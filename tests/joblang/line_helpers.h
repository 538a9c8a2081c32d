#pragma once
// Instruction lines and JSON read the way the job editor reads them, for the line tests.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/command.h"
#include "joblang/job_parser.h"
#include "joblang/track_commands.h"

namespace linetest {

inline std::unique_ptr<Command> parseLine(const std::string& line, int* rc = nullptr)
{
    std::vector<std::unique_ptr<Command>> out;
    const int result = joblang::parseStatementText(line, out);
    if (rc) *rc = result;
    if (result != PARSE_OK || out.size() != 1) return nullptr;
    return std::move(out[0]);
}

inline Json::Value parseJson(const std::string& text)
{
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(text, json)) << text;
    return json;
}

inline std::unique_ptr<Command> fromJson(const std::string& text, int* status = nullptr)
{
    int s = -1;
    std::unique_ptr<Command> c(joblang::createCommandFromJson(parseJson(text), nullptr, &s));
    if (status) *status = s;
    return c;
}

template <typename T>
T* as(const std::unique_ptr<Command>& c)
{
    return dynamic_cast<T*>(c.get());
}

// A line reads, writes back as it stands, and goes through its JSON form unchanged.
inline void expectTextJsonTextIdentity(const char* line)
{
    auto c = parseLine(line);
    ASSERT_TRUE(c) << line;
    EXPECT_EQ(c->toString(), line);
    int status = -1;
    const std::string json = Json::FastWriter().write(c->toJson());
    auto back = fromJson(json, &status);
    ASSERT_TRUE(back) << json << " status " << status;
    EXPECT_EQ(back->type, c->type);
    EXPECT_EQ(back->toString(), line);
    EXPECT_EQ(Json::FastWriter().write(back->toJson()), json);
}

// A line accepted in one form and written in another.
struct Rewritten {
    const char* in;
    const char* out;
};

// The tracking lines' family taken out while the guard lives, as in a build without it: a
// known keyword whose family is absent is refused as not supported.
class TrackingLinesAbsent {
public:
    TrackingLinesAbsent()
    {
        (void)joblang::hasCommandClass(0);
        for (int id : {83, 84, 156, 157}) joblang::registerCommandClass(id, nullptr);
        for (int k : {KW_LASERTRACK_ON, KW_LASERTRACK_OFF, KW_ARCTRACKON, KW_ARCTRACKOFF})
            joblang::registerStatementParser(k, nullptr);
    }
    ~TrackingLinesAbsent() { joblang::registerTrackCommands(); }
    TrackingLinesAbsent(const TrackingLinesAbsent&) = delete;
    TrackingLinesAbsent& operator=(const TrackingLinesAbsent&) = delete;
};

}  // namespace linetest
