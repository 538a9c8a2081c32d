// Drag-path files and their replay chain: the file format, the names that may become file
// names, the folder handling that never leaves "dragPos", and the timed points of a replay.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dynamics/drag_path_file.h"
#include "dynamics/drag_replay.h"
#include "temp_dir.h"

namespace {

TEST(DragPathFile, SixSignificantDigitsEachValueFollowedByATab)
{
    const std::vector<double> values = {12.345678, -90.0, 0.000015, 1234567.0, 0.0001, 3.0,
                                        // a stray value beyond the last full sample
                                        7.0};
    EXPECT_EQ(dragpath::format(values), "12.3457\t-90\t1.5e-05\t1.23457e+06\t0.0001\t3\t\n");
    EXPECT_EQ(dragpath::format({1, 2, 3, 4, 5}), "");
}

TEST(DragPathFile, ParseTakesNumbersOnlyAndBoundsTheirCount)
{
    std::vector<double> values;
    EXPECT_TRUE(dragpath::parse("1\t2\t3\t4\t5\t6\t\n-1.5e-05 2 3 4 5 6\n", 100, values));
    EXPECT_EQ(values.size(), 12u);
    EXPECT_DOUBLE_EQ(values[6], -1.5e-05);
    const struct {
        const char* text;
        size_t max;
    } refused[] = {{"1 2 3 abc 5 6\n", 100}, {"1 2 3 4 5 6x\n", 100}, {"1 2 3 4 5 6 7\n", 6}, {"nan 1 2 3 4 5", 100}};
    for (const auto& c : refused) EXPECT_FALSE(dragpath::parse(c.text, c.max, values)) << c.text;
    EXPECT_TRUE(dragpath::parse("", 6, values));
    EXPECT_TRUE(values.empty());
}

TEST(DragPathFile, NamesAreCheckedLikeJobNames)
{
    for (const char* name : {"abc", "path 1", "轨迹", "a.b"}) EXPECT_TRUE(dragpath::isSafeName(name)) << name;
    const std::vector<std::string> refused = {
        "", ".", "..", "../config/Robot_A.json", "a/b", "a\\b", "a\nb", std::string("a\x7f"), std::string(256, 'x')};
    for (const std::string& name : refused) EXPECT_FALSE(dragpath::isSafeName(name)) << name;
}

TEST(DragPathFile, CreateIsExclusiveAndStaysInsideTheFolder)
{
    const testsupport::TempDir dir(true);
    ASSERT_EQ(dragpath::create("abc", "1\t2\t3\t4\t5\t6\t\n"), dragpath::Result::OK);
    struct stat st {};
    ASSERT_EQ(::stat("dragPos", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(dragpath::create("abc", "other"), dragpath::Result::EXISTS);
    std::string text;
    ASSERT_EQ(dragpath::read("abc", 1000, text), dragpath::Result::OK);
    EXPECT_EQ(text, "1\t2\t3\t4\t5\t6\t\n");
    EXPECT_EQ(dragpath::read("abc", 4, text), dragpath::Result::FAILED);

    // A link inside the folder is neither followed nor deleted through.
    ASSERT_TRUE(testsupport::writeFile("outside", "keep"));
    ASSERT_EQ(::symlink("../outside", "dragPos/link"), 0);
    EXPECT_EQ(dragpath::read("link", 1000, text), dragpath::Result::FAILED);
    EXPECT_EQ(dragpath::remove("link"), dragpath::Result::MISSING);
    EXPECT_EQ(dragpath::create("link", "x"), dragpath::Result::EXISTS);
    EXPECT_EQ(testsupport::readFile("outside"), "keep");
    EXPECT_EQ(dragpath::remove("../outside"), dragpath::Result::MISSING);
    EXPECT_TRUE(testsupport::fileExists("outside"));

    // Only regular files are listed.
    ASSERT_EQ(::mkdir("dragPos/sub", 0755), 0);
    std::vector<std::string> names;
    ASSERT_TRUE(dragpath::list(names));
    EXPECT_EQ(names, std::vector<std::string>{"abc"});
    EXPECT_EQ(dragpath::remove("abc"), dragpath::Result::OK);
    EXPECT_EQ(dragpath::remove("abc"), dragpath::Result::MISSING);
}

TEST(DragPathFile, AFolderThatIsALinkIsRefused)
{
    const testsupport::TempDir dir(true);
    ASSERT_EQ(::mkdir("elsewhere", 0755), 0);
    ASSERT_EQ(::symlink("elsewhere", "dragPos"), 0);
    EXPECT_EQ(dragpath::create("abc", "x"), dragpath::Result::FAILED);
    std::vector<std::string> names;
    EXPECT_FALSE(dragpath::list(names));
    EXPECT_FALSE(testsupport::fileExists("elsewhere/abc"));
}

std::vector<double> dragSamplesOf(const std::vector<double>& joint1)
{
    std::vector<double> out;
    for (double q : joint1) out.insert(out.end(), {q, 1.0, 2.0, 3.0, 4.0, 5.0});
    return out;
}

TEST(DragReplayChain, TimeStampsVelocitiesAndAccelerationsScaleWithTheSpeed)
{
    const std::vector<double> values = dragSamplesOf({0.0, 0.3, 0.9});
    struct Case {
        int speed;
        int stamps[4];
        double vel2;  // joint 1 at point 2
    };
    for (const Case& c : {Case{100, {0, 30, 60, 90}, 20.0}, Case{50, {0, 60, 120, 180}, 10.0}}) {
        const std::vector<dragreplay::ChainPoint> chain = dragreplay::buildChain(values, 0.03, c.speed);
        ASSERT_EQ(chain.size(), 4u);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(chain[r].timeStamp, c.stamps[r]) << c.speed << " " << r;
        EXPECT_NEAR(chain[2].vel[0], c.vel2, 1e-9);
        EXPECT_NEAR(chain[1].vel[0], c.vel2 / 2.0, 1e-9);
        EXPECT_NEAR(chain[2].acc[0], c.speed / 100.0 * (chain[2].vel[0] - chain[1].vel[0]) / 0.03, 1e-6);
        // The last point repeats the last sample: the robot ends at rest.
        EXPECT_DOUBLE_EQ(chain[3].pos[0], 0.9);
        EXPECT_DOUBLE_EQ(chain[3].vel[0], 0.0);
        EXPECT_DOUBLE_EQ(chain[0].vel[0], 0.0);
    }
    EXPECT_TRUE(dragreplay::buildChain(values, 0.0, 100).empty());
    EXPECT_TRUE(dragreplay::buildChain(values, 0.03, 0).empty());
    EXPECT_TRUE(dragreplay::buildChain({1, 2, 3}, 0.03, 100).empty());
}

TEST(DragReplayChain, TenEqualSamplesLoseNineAndTheMotionAfterThemIsNotDelayed)
{
    std::vector<double> joint1 = {0.0, 1.0};
    for (int i = 0; i < 9; ++i) joint1.push_back(1.0);  // ten equal samples in all
    joint1.push_back(2.0);
    const std::vector<dragreplay::ChainPoint> chain = dragreplay::buildChain(dragSamplesOf(joint1), 0.03, 100);
    std::vector<int> dropped;
    const std::vector<dragreplay::Segment> segments = dragreplay::segmentsOf(chain, 0.01, 0.03, 100, &dropped);
    EXPECT_EQ(dropped, std::vector<int>{9});
    // 0 -> 1, the standstill's last point -> 2, then 2 -> its rest copy.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].target.timeStamp, 30);
    EXPECT_DOUBLE_EQ(segments[1].origin.pos[0], 1.0);
    EXPECT_EQ(segments[1].origin.timeStamp, 30);
    EXPECT_EQ(segments[1].target.timeStamp, 60);
    EXPECT_DOUBLE_EQ(segments[1].target.pos[0], 2.0);
    EXPECT_EQ(segments[2].target.timeStamp - segments[2].origin.timeStamp, 30);

    // One sample: two equal points, one segment of zero length lasting one interval.
    const std::vector<dragreplay::Segment> one =
        dragreplay::segmentsOf(dragreplay::buildChain(dragSamplesOf({5.0}), 0.03, 100), 0.01, 0.03, 100);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].target.timeStamp - one[0].origin.timeStamp, 30);
}

// The fastest replay keeps every joint's chain speed within its limit, joint 1 set by the
// samples, the others standing (or bounded by nothing).
TEST(DragReplayChain, TheFastestSpeedKeepsEachJointWithinItsLimit)
{
    const struct {
        const char* name;
        std::vector<double> joint1;  // samples 30 ms apart
        double limit1;  // degrees a second
        int fastest;
        int joint;
    } cases[] = {
        // 11 deg/s at full speed: 272 % keeps 30.
        {"within", {0.0, 0.33, 0.66, 0.99}, 30.0, 272, 0},
        // The fastest step sets it, whichever way it goes.
        {"back", {0.0, 0.33, -0.33, -0.5}, 30.0, 136, 0},
        {"standing", {2.0, 2.0, 2.0}, 30.0, 500, -1},
        {"one sample", {2.0}, 30.0, 500, -1},
        {"no limit", {0.0, 5.0}, 0.0, 500, -1},
        {"capped at the largest", {0.0, 0.01}, 30.0, 500, -1},
        // Even 1 % would run 49.7 deg/s.
        {"a jump", {0.0, 149.0}, 30.0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double limits[6] = {c.limit1, 30.0, 30.0, 30.0, 30.0, 30.0};
        int joint = 7;
        EXPECT_EQ(dragreplay::fastestReplaySpeed(dragSamplesOf(c.joint1), 0.03, limits, &joint), c.fastest);
        EXPECT_EQ(joint, c.joint);
    }
    // A joint of the others that moves faster than joint 1 sets the speed.
    std::vector<double> values = dragSamplesOf({0.0, 0.33});
    values[6 + 3] += 0.66;
    const double limits[6] = {30.0, 30.0, 30.0, 30.0, 30.0, 30.0};
    int joint = -1;
    EXPECT_EQ(dragreplay::fastestReplaySpeed(values, 0.03, limits, &joint), 136);
    EXPECT_EQ(joint, 3);
}

TEST(DragReplayChain, NameOfTheJobLinesNameBlock)
{
    EXPECT_EQ(dragreplay::nameOfTrackName("##path1$$"), "path1");
    EXPECT_EQ(dragreplay::nameOfTrackName(""), "");
    EXPECT_EQ(dragreplay::nameOfTrackName("##a$b$$"), "a");
}

}  // namespace
