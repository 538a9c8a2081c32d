// The edge polishing path: the passes back and forth with their feeds as named poses, the
// tool offsets of both ends, the tilt about the edge against Eigen's own rotation, and the
// edge too short to tilt.
#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "crafts/polish_edge.h"
#include "pendant_recorder.h"

namespace {

using PolishSpace::EdgeAlgorithm;
using PolishSpace::EdgePath;
using PolishSpace::PolishParamSet;
using PolishSpace::PolishPose;

constexpr double kEdgePi = 3.141592653589793;

// Angles A B C as rotations about X, then Y, then Z of the base (R = Rz * Ry * Rx).
class RpyModel : public PolishSpace::IPolishPoseModel {
public:
    Eigen::Matrix4d poseToMatrix(int, const PolishPose& p) override
    {
        Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
        m.block<3, 3>(0, 0) = rotation(p);
        m.block<3, 1>(0, 3) = Eigen::Vector3d(p[0], p[1], p[2]);
        return m;
    }
    PolishPose matrixToPose(int, const Eigen::Matrix4d& m) override
    {
        const Eigen::Vector3d zyx = Eigen::Matrix3d(m.block<3, 3>(0, 0)).eulerAngles(2, 1, 0);
        return {m(0, 3), m(1, 3), m(2, 3), zyx[2], zyx[1], zyx[0], 0.0};
    }
    static Eigen::Matrix3d rotation(const PolishPose& p)
    {
        return (Eigen::AngleAxisd(p[5], Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(p[4], Eigen::Vector3d::UnitY()) *
                Eigen::AngleAxisd(p[3], Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    }
};

PolishPose edgePose(double x, double y, double z, double a = 0.3, double b = -0.2, double c = 0.5)
{
    return {x, y, z, a, b, c, 0.0};
}

// The pose moved by d along its own tool Z axis, n times.
PolishPose fed(const PolishPose& p, double d, int n)
{
    const Eigen::Vector3d z = RpyModel::rotation(p).col(2);
    PolishPose out = p;
    for (int i = 0; i < 3; ++i) out[static_cast<size_t>(i)] += n * d * z[i];
    return out;
}

bool samePose(const PolishPose& a, const PolishPose& b)
{
    Eigen::Matrix3d ra = RpyModel::rotation(a), rb = RpyModel::rotation(b);
    for (size_t i = 0; i < 3; ++i)
        if (std::fabs(a[i] - b[i]) > 1e-9) return false;
    return (ra - rb).norm() < 1e-9;
}

std::string poseText(const PolishPose& p)
{
    std::string s;
    for (double v : p) s += std::to_string(v) + " ";
    return s;
}

PolishParamSet feedSet(int cycle, double value)
{
    PolishParamSet s;
    s.feedCycle = cycle;
    s.feedValue = value;
    return s;
}

// Names the poses of a path: "A" and "B" the ends, a trailing digit the feeds taken.
std::vector<std::string> pathNames(const EdgePath& path, const PolishPose& a, const PolishPose& b, double feed)
{
    std::vector<std::string> names;
    for (const PolishPose& p : path) {
        std::string name = "?";
        for (int n = 0; n <= 6 && name == "?"; ++n) {
            const std::string suffix = n == 0 ? "" : std::to_string(n);
            if (samePose(p, fed(a, feed, n)))
                name = "A" + suffix;
            else if (samePose(p, fed(b, feed, n)))
                name = "B" + suffix;
        }
        names.push_back(name == "?" ? poseText(p) : name);
    }
    return names;
}

TEST(PolishEdgePath, PassesGoBackAndForthAndFeedEveryFewPasses)
{
    const struct {
        const char* name;
        PolishParamSet set;
        int times;
        int continueTimes;
        std::vector<std::string> first;
        std::vector<std::string> more;
    } cases[] = {
        {"feed every second pass", feedSet(2, 2.0), 3, 2, {"A", "B", "A", "A1", "B1"}, {"B1", "A1", "A2", "B2"}},
        {"no feed cycle", feedSet(0, 2.0), 3, 1, {"A", "B", "A", "B"}, {"B", "A"}},
        {"feed too small", feedSet(1, 0.1), 2, 1, {"A", "B", "A"}, {"A", "B"}},
        {"feed every pass but the first",
         feedSet(1, 2.0),
         3,
         1,
         {"A", "B", "B1", "A1", "A2", "B2"},
         {"B2", "B3", "A3"}},
        {"feed against the tool axis", feedSet(1, -3.0), 2, 1, {"A", "B", "B1", "A1"}, {"A1", "A2", "B2"}},
        {"no pass", feedSet(1, 2.0), 0, 1, {"A"}, {"A", "B"}},
        {"a negative count runs none", feedSet(0, 0), -2, 1, {"A"}, {"A", "B"}},
    };
    RpyModel model;
    const PolishPose a = edgePose(0, 0, 0);
    const PolishPose b = edgePose(100, 20, -10);
    for (const auto& c : cases) {
        EdgeAlgorithm alg(&model);
        alg.reset();
        alg.setEdgeParam(c.times, 0);
        alg.setTrackPos(a, b);
        EdgePath path;
        ASSERT_EQ(alg.calcMotionTrack(0, c.set, path), 0) << c.name;
        EXPECT_EQ(pathNames(path, a, b, c.set.feedValue), c.first) << c.name;
        EXPECT_EQ(alg.passCount(), std::max(0, c.times)) << c.name;
        alg.setEdgeParam(c.continueTimes, 0);
        EdgePath more;
        ASSERT_EQ(alg.calcContinueMotionTrack(0, c.set, more), 0) << c.name;
        EXPECT_EQ(pathNames(more, a, b, c.set.feedValue), c.more) << c.name;
        EXPECT_EQ(alg.passCount(), std::max(0, c.times) + c.continueTimes) << c.name;
    }
}

TEST(PolishEdgePath, ToolOffsetsShiftEachEndInItsOwnToolFrame)
{
    RpyModel model;
    const PolishPose a = edgePose(0, 0, 0, 0.0, 0.0, 0.0);
    const PolishPose b = edgePose(100, 0, 0, 0.0, kEdgePi / 2, 0.0);
    PolishParamSet set;
    set.toolWear = 2;
    set.startToolOffset[0] = 5;
    set.endToolOffset[1] = 3;
    EdgeAlgorithm alg(&model);
    alg.setEdgeParam(1, 0);
    alg.setTrackPos(a, b);
    EdgePath path;
    ASSERT_EQ(alg.calcMotionTrack(0, set, path), 0);
    // Start: (5, 0, 2) in the identity frame. End: (0, 3, 2) in a frame turned 90 degrees
    // about Y, where the tool's Z is the base's -X.
    const PolishPose as = edgePose(5, 0, 2, 0.0, 0.0, 0.0);
    const PolishPose bs = edgePose(100 + 2, 3, 0, 0.0, kEdgePi / 2, 0.0);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_TRUE(samePose(path[0], as)) << poseText(path[0]);
    EXPECT_TRUE(samePose(path[1], as)) << poseText(path[1]);
    EXPECT_TRUE(samePose(path[2], bs)) << poseText(path[2]);

    // No pass: the approach to the shifted start and the start once more as the current end.
    EdgeAlgorithm none(&model);
    none.setEdgeParam(0, 0);
    none.setTrackPos(a, b);
    EdgePath still;
    ASSERT_EQ(none.calcMotionTrack(0, set, still), 0);
    ASSERT_EQ(still.size(), 2u);
    EXPECT_TRUE(samePose(still[0], as));
    EXPECT_TRUE(samePose(still[1], as));
    EXPECT_EQ(none.passCount(), 0);
}

TEST(PolishEdgePath, TheTiltTurnsTheToolAboutTheEdgeAsEigensAngleAxis)
{
    RpyModel model;
    const PolishPose a = edgePose(0, 0, 0);
    const PolishPose b = edgePose(100, 0, 0, 0.1, 0.2, 0.3);
    for (double small : {1.0, -1.0, 0.5}) {
        EdgeAlgorithm alg(&model);
        alg.setEdgeParam(1, small);
        alg.setTrackPos(a, b);
        EdgePath path;
        ASSERT_EQ(alg.calcMotionTrack(0, PolishParamSet(), path), 0);
        ASSERT_EQ(path.size(), 2u) << small;
        EXPECT_TRUE(samePose(path[0], a)) << small;
        EXPECT_TRUE(samePose(path[1], b)) << small;
    }
    for (double angle : {1.5, -30.0}) {
        EdgeAlgorithm alg(&model);
        alg.setEdgeParam(1, angle);
        alg.setTrackPos(a, b);
        EdgePath path;
        ASSERT_EQ(alg.calcMotionTrack(0, PolishParamSet(), path), 0);
        const Eigen::Matrix3d expected =
            Eigen::AngleAxisd(angle * kEdgePi / 180.0, Eigen::Vector3d::UnitX()).toRotationMatrix() *
            RpyModel::rotation(a);
        // The tilted start, it once more as the current end, then the end with the start's
        // tilted orientation at its own position.
        ASSERT_EQ(path.size(), 3u) << angle;
        for (const PolishPose& p : path) EXPECT_LT((RpyModel::rotation(p) - expected).norm(), 1e-9) << angle;
        EXPECT_NEAR(path[0][0], 0, 1e-9);
        EXPECT_NEAR(path[2][0], 100, 1e-9);
        EXPECT_NEAR(path[2][1], 0, 1e-9);
        EXPECT_NEAR(path[2][2], 0, 1e-9);
        // A further tilt turns on from there.
        alg.setEdgeParam(0, angle);
        EdgePath more;
        ASSERT_EQ(alg.calcContinueMotionTrack(0, PolishParamSet(), more), 0);
        const Eigen::Matrix3d twice =
            Eigen::AngleAxisd(angle * kEdgePi / 180.0, Eigen::Vector3d::UnitX()).toRotationMatrix() * expected;
        ASSERT_EQ(more.size(), 2u);
        EXPECT_LT((RpyModel::rotation(more[0]) - expected).norm(), 1e-9);
        EXPECT_LT((RpyModel::rotation(more[1]) - twice).norm(), 1e-9);
        EXPECT_NEAR(more[1][0], 100, 1e-9);
    }
    // About an edge along another direction: the rotation follows the edge from start to end.
    const PolishPose c = edgePose(10, 20, 30);
    const PolishPose d = edgePose(10 + 3, 20 - 4, 30 + 12);
    EdgeAlgorithm skew(&model);
    const Eigen::Vector3d axis = Eigen::Vector3d(3, -4, 12).normalized();
    const PolishPose turned = skew.calcRotationPos(0, 0.7, axis, c);
    EXPECT_LT(
        (RpyModel::rotation(turned) - Eigen::AngleAxisd(0.7, axis).toRotationMatrix() * RpyModel::rotation(c)).norm(),
        1e-9);
    EXPECT_NEAR(turned[0], 10, 1e-9);
    EXPECT_NEAR(turned[2], 30, 1e-9);
    (void)d;
}

TEST(PolishEdgePath, AnEdgeTooShortToTiltFailsAndLeavesTheStateAsItWas)
{
    testsupport::PendantRecorder pendant;
    RpyModel model;
    const PolishPose a = edgePose(0, 0, 0);
    const PolishPose b = edgePose(0.05, 0, 0);
    EdgeAlgorithm alg(&model);
    alg.setEdgeParam(2, 30);
    alg.setTrackPos(a, b);
    EdgePath path;
    EXPECT_EQ(alg.calcMotionTrack(1, feedSet(1, 2.0), path), -1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(alg.passCount(), 0);
    EXPECT_TRUE(samePose(alg.startPose(), a));
    ASSERT_EQ(pendant.codes(), std::vector<int>{0x638B});
    EXPECT_EQ(pendant.messages()[0].record.robot, 2);
    EXPECT_FALSE(pendant.messages()[0].keep);
    EXPECT_NE(pendant.messages()[0].record.text.find("0.05"), std::string::npos) << pendant.messages()[0].record.text;
    // Without a tilt the length is not looked at.
    alg.setEdgeParam(2, 0);
    ASSERT_EQ(alg.calcMotionTrack(1, PolishParamSet(), path), 0);
    EXPECT_EQ(path.size(), 3u);
    EXPECT_EQ(pendant.codes().size(), 1u);
}

}  // namespace
