// What the pendant's IO and 3D-mouse pages hear back where there is nothing to show or a
// tagging run cannot succeed: the JSON text null, not an empty object and not a parameter
// error, and nothing stored that the mouse's jog run could not use.
#include <json/value.h>

#include <functional>
#include <string>
#include <vector>

#include "sample_cell_daemon.h"

namespace {

using daemontest::Frame;
using daemontest::parse;
using daemontest::SampleCellPendantTest;

constexpr int kPageParamError = 0x63b4;
constexpr int kPageMouseCommError = 0x432B;

// A reply's JSON text without the line feed that ends it.
std::string jsonText(std::string data)
{
    if (!data.empty() && data.back() == '\n') data.pop_back();
    return data;
}

class PageRepliesDaemon : public SampleCellPendantTest {
protected:
    // The frames from mark up to a parameter error of a request known to be refused: every
    // frame of the requests before it has come by then, operator messages included.
    std::vector<Frame> framesUntilMarker(size_t mark)
    {
        EXPECT_TRUE(pendant.send(0x3601, R"({"port":0,"status":1})"));
        EXPECT_TRUE(pendant.waitFrame(0x2b03, mark, paramErrorOf(0x3601), daemontest::kWaitMs)) << logSinceLaunch();
        std::vector<Frame> out;
        const std::vector<Frame> all = pendant.frames();
        for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i]);
        return out;
    }
    static std::function<bool(const Json::Value&)> paramErrorOf(int code)
    {
        return [code](const Json::Value& m) {
            return m["code"].asInt() == kPageParamError && m["param"].size() == 3 && m["param"][0].asInt() == code;
        };
    }
    static int count(const std::vector<Frame>& frames, const std::function<bool(const Frame&)>& pred)
    {
        int n = 0;
        for (const Frame& f : frames) n += pred(f) ? 1 : 0;
        return n;
    }
    static bool isMessage(const Frame& f, int code)
    {
        return f.command >= 0x2b03 && f.command <= 0x2b05 && parse(f.data)["code"].asInt() == code;
    }
    Json::Value mouseFileSection()
    {
        Json::Value ctl;
        EXPECT_TRUE(daemontest::readJson(path("config/controller.json"), ctl));
        return ctl["3DMouse"];
    }
};

// A controller on a fresh folder: no IO module on its bus, no serial or custom IO.
class BoardlessDaemon : public daemontest::DaemonTest {
protected:
    daemontest::PendantSession pendant;
};

TEST_F(BoardlessDaemon, PortListsWithoutBoardsAreNull)
{
    launchUntilStarted();
    ASSERT_TRUE(pendant.connect(30000));
    const struct {
        uint16_t request;
        uint16_t reply;
    } reads[] = {{0x3602, 0x3603}, {0x3605, 0x3606}, {0x3608, 0x3609}, {0x360a, 0x360b}};
    for (const auto& r : reads) {
        SCOPED_TRACE(r.request);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(r.request, ""));
        ASSERT_TRUE(pendant.waitFrame(
            r.reply, mark, [](const Json::Value&) { return true; }, daemontest::kWaitMs));
        for (const Frame& f : pendant.framesOf(r.reply)) EXPECT_EQ(jsonText(f.data), "null");
    }
}

// The sample cell's mouse is not enabled: a tagging run for an axis it can tag fails with the
// communication error and the failure form naming the axis; one for an axis no channel can
// drive fails at once with null, and no tag is stored.
TEST_F(PageRepliesDaemon, TaggingRunsThatCannotSucceedReplyTheirFailureForm)
{
    start();
    if (HasFatalFailure()) return;
    const Json::Value before = mouseFileSection();
    Json::Value axisTwoFailed;
    axisTwoFailed["xTagged"] = before["xTagged"];
    axisTwoFailed["yTagged"] = 2;
    axisTwoFailed["zTagged"] = before["zTagged"];
    const struct {
        const char* request;
        Json::Value reply;  // null: the JSON text null
        int commErrors;
    } cases[] = {
        {R"({"axis":2})", axisTwoFailed, 1},
        {R"({"axis":5})", Json::Value(), 0},
        {R"({"axis":0})", Json::Value(), 0},
        {R"({"axis":-1})", Json::Value(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7307, c.request));
        ASSERT_TRUE(pendant.waitFrame(
            0x7309, mark, [](const Json::Value&) { return true; }, daemontest::kWaitMs))
            << logSinceLaunch();
        const std::vector<Frame> frames = framesUntilMarker(mark);
        std::vector<std::string> replies;
        for (const Frame& f : frames)
            if (f.command == 0x7309) replies.push_back(f.data);
        ASSERT_EQ(replies.size(), 1u);
        if (c.reply.isNull())
            EXPECT_EQ(jsonText(replies[0]), "null");
        else
            EXPECT_EQ(parse(replies[0]), c.reply) << replies[0];
        EXPECT_EQ(count(frames, [](const Frame& f) { return isMessage(f, kPageParamError); }), 1)
            << "the marker's only";
        EXPECT_EQ(count(frames, [](const Frame& f) { return isMessage(f, kPageMouseCommError); }), c.commErrors);
        const Json::Value now = mouseFileSection();
        for (const char* key : {"xTagged", "yTagged", "zTagged"}) EXPECT_EQ(now[key], before[key]) << key;
    }
}

// "ABC" 0 leaves the twist channel without a jog index, as an untagged translation channel
// is: saved. An index beyond the seven jog indexes is refused and the file keeps its value.
TEST_F(PageRepliesDaemon, TheTwistChannelIsSavedUntaggedOrWithAJogIndex)
{
    start();
    if (HasFatalFailure()) return;
    const struct {
        const char* request;
        int abcAfter;
        bool refused;
    } cases[] = {
        {R"({"ABC":0})", 0, false}, {R"({"ABC":7})", 7, false}, {R"({"ABC":8})", 7, true},
        {R"({"ABC":-1})", 7, true}, {R"({"ABC":1})", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t mark = pendant.count();
        ASSERT_TRUE(pendant.send(0x7301, c.request));
        const std::vector<Frame> frames = framesUntilMarker(mark);
        EXPECT_EQ(count(frames, [](const Frame& f) { return isMessage(f, kPageParamError); }), c.refused ? 2 : 1);
        EXPECT_EQ(count(frames, [](const Frame& f) { return f.command == 0x7303; }), 0) << "a save has no reply";
        EXPECT_EQ(mouseFileSection()["ABC"], Json::Value(c.abcAfter));
        EXPECT_EQ(ask(0x7302, "", 0x7303)["ABC"], Json::Value(c.abcAfter));
    }
}

}  // namespace
