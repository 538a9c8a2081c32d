// The camera answers of the three protocol kinds: which targets they queue and which
// operator message an unusable answer raises.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/os_clock.h"
#include "temp_dir.h"
#include "vision/camera_link.h"

namespace {

using VisionSpace::CameraLink;
using VisionSpace::JobPosition;
using VisionSpace::VisionParam;

class CameraParse : public ::testing::Test {
protected:
    // A repeated fault is told once a second at most: the cases are a second apart.
    CameraParse() : dir(true), param(0, 0), link(&param) { os::installClock(&clock); }
    ~CameraParse() override { os::installClock(nullptr); }

    std::vector<int> messages() { return link.raisedMessages(); }

    os::VirtualClock clock;
    testsupport::TempDir dir;
    VisionParam param;
    CameraLink link;
};

TEST_F(CameraParse, TextAnswersQueueTheirTargets)
{
    struct Case {
        const char* text;
        bool single;
        int type;
        bool handled;
        size_t queued;
        int message;  // 0: none
    };
    const Case cases[] = {
        {"100.5,200.25,30$", true, 0, true, 1, 0},
        {"1,2,3$4,5,6$", true, 0, true, 2, 0},
        {"2,100,200,30,110,210,35$", false, 0, true, 2, 0},
        {"2,100,200,30$", false, 0, false, 0, 0x4361},
        {"0$", false, 0, true, 0, 0},
        {"0,0,0$", true, 0, true, 0, 0},
        // A failure of the kind before it, with no answer parsed between, would only be
        // counted: each follows one that parsed or one of another kind.
        {"nan,1,2$", true, 0, false, 0, 0x4362},
        {"1,2,3", true, 0, false, 0, 0x4360},
        {"1e400,2,3$", true, 0, true, 0, 0},
        {"2147483648,1,2,3$", false, 0, false, 0, 0x4362},
        {"1073741824,1,2,3$", false, 0, false, 0, 0x4361},
        {"1,2,3,4$", true, 1, true, 1, 0},
        {"-NaN,1,2$", true, 0, false, 0, 0x4362},
        {"1,2,3,4,5,6$", true, 2, true, 1, 0},
        {"12.5mm,20,0$", true, 0, true, 1, 0},
        {"x,20,0$", true, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        clock.advanceMs(1000);
        link.clearTargets();
        link.linkSettings().protocol.singleTarget = c.single;
        link.linkSettings().protocol.type = c.type;
        const size_t before = messages().size();
        EXPECT_EQ(link.analyzeRecvData(c.text, 0), c.handled) << c.text;
        EXPECT_EQ(link.queueLength(), c.queued) << c.text;
        const std::vector<int> after = messages();
        if (c.message == 0) {
            EXPECT_EQ(after.size(), before) << c.text;
        } else {
            ASSERT_GT(after.size(), before) << c.text;
            EXPECT_EQ(after.back(), c.message) << c.text;
        }
    }
}

TEST_F(CameraParse, BadBytesNeverStopTheParser)
{
    const std::string blob(5000, 'x');
    EXPECT_FALSE(link.analyzeRecvData(blob, 0));
    // The receive cuts a text at its first NUL byte: what is left has no end mark.
    EXPECT_FALSE(link.analyzeRecvData(std::string("1,2\0", 4), 0));
    link.linkSettings().protocol.frameHeader = "CAM";
    EXPECT_FALSE(link.analyzeRecvData("CAM1,2,3", 0));
    EXPECT_EQ(messages().back(), 0x4360);
    EXPECT_EQ(link.queueLength(), 0u);
}

TEST_F(CameraParse, TargetsBecomeJobPositionsInTheRange)
{
    // The angle comes in degrees and gets the datum orientation (all 0 by default).
    ASSERT_TRUE(link.analyzeRecvData("100.5,200,30$", 0));
    link.linkSettings().maxX = 100;
    EXPECT_TRUE(link.analyzeRecvData("150,20,0$", 0));
    EXPECT_EQ(messages().back(), 0x4365);
    EXPECT_EQ(link.queueLength(), 1u);
    link.linkSettings().maxX = 1e6;
    link.linkSettings().xExcursion = 1;
    EXPECT_TRUE(link.analyzeRecvData("10,20,400$", 0));
    EXPECT_EQ(messages().back(), 0x4365);
    EXPECT_EQ(link.queueLength(), 1u);
}

TEST_F(CameraParse, TheFailFlagRetriggers)
{
    EXPECT_TRUE(link.analyzeRecvData("NG", 0));
    EXPECT_EQ(link.queueLength(), 0u);
    EXPECT_TRUE(messages().empty());
}

TEST_F(CameraParse, AdtechFramesStartAtTheirHeader)
{
    link.linkSettings().protocol.frameHeader = "S";
    link.linkSettings().protocol.endMark = "E";
    link.linkSettings().protocol.singleTarget = false;
    EXPECT_TRUE(link.parseAdtechData("S 120.5 80 90 E"));
    EXPECT_EQ(link.queueLength(), 1u);
    EXPECT_TRUE(link.parseAdtechData("junk S S 1 2 3 E S 4 5 6 E"));
    EXPECT_EQ(link.queueLength(), 3u);
    EXPECT_FALSE(link.parseAdtechData("120 80 90"));
    EXPECT_EQ(messages().back(), 0x4360);
    link.linkSettings().protocol.frameHeader = "";
    EXPECT_FALSE(link.parseAdtechData("S 1 2 3 E"));
}

TEST_F(CameraParse, PalletMessagesWaitForTheirEnd)
{
    link.linkSettings().initialPosture = "A";
    link.parsePalletData("BEGIN 1 A 100 200 50");
    EXPECT_EQ(link.queueLength(), 0u);
    link.parsePalletData(" 2 B 300 400 50 END");
    EXPECT_EQ(link.queueLength(), 2u);
    std::string text;
    std::vector<std::unique_ptr<VisionSpace::VisionTarget>> targets;
    link.takeTargets(text, targets);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0]->group, 1);
    EXPECT_EQ(targets[0]->angle, 0.0);
    EXPECT_EQ(targets[1]->angle, 90.0);
    EXPECT_EQ(targets[1]->x, 300.0);
    link.parsePalletData("BEGIN 1 A END");
    EXPECT_EQ(messages().back(), 0x4363);
    // A long run without an end keeps a bounded text.
    for (int i = 0; i < 100; ++i) link.parsePalletData(std::string(1000, '7'));
    link.parsePalletData(" END");
    EXPECT_EQ(messages().back(), 0x4363);
}

}  // namespace

TEST_F(CameraParse, AnswersThatKeepFailingRaiseOneMessageUntilOneIsParsedAgain)
{
    // A camera sending without an end mark: every cut piece fails alike.
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(link.analyzeRecvData(std::string(4096, '7'), i % 3));
    EXPECT_EQ(messages(), std::vector<int>{0x4360});
    // Another kind of failure is its own.
    EXPECT_FALSE(link.analyzeRecvData("nan,1,2$", 0));
    EXPECT_EQ(messages(), (std::vector<int>{0x4360, 0x4362}));
    // An answer that parses ends it: the next failure, a second later, is told again.
    EXPECT_TRUE(link.analyzeRecvData("1,2,3$", 0));
    clock.advanceMs(1000);
    EXPECT_FALSE(link.analyzeRecvData(std::string(4096, '7'), 0));
    EXPECT_EQ(messages().size(), 3u);
    EXPECT_EQ(messages().back(), 0x4360);
}
