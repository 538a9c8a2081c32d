// The spray rasters of a taught trajectory as move lists, named by the layer points they
// reach, and the shift of a trajectory to where the robot stands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <string>

#include "spray/spray_path.h"

namespace {

// P1 to P4 far apart on distinct axes, so every layer point is told apart by its position.
Trajectory taught(int type, int kind, int layers, int append)
{
    Trajectory t;
    t.type = type;
    t.kind = kind;
    t.layerNum = layers;
    t.append = append;
    const double pts[4][6] = {
        {0, 0, 0, 0.1, 0.2, 0.3}, {100, 0, 0, 0.4, 0.5, 0.6}, {100, 60, 0, 0.7, 0.8, 0.9}, {0, 60, 30, 1.0, 1.1, 1.2}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 6; ++j) t.pos[i][j] = pts[i][j];
    return t;
}

// The layer points of the trajectory by name: S, E (plane) or A, B, C, D (space) and the layer.
std::map<std::string, const double*> named(const Trajectory& t, std::deque<std::array<double, 3>>& store)
{
    std::map<std::string, const double*> out;
    const int L = t.layerNum;
    const double step = L >= 2 ? 1.0 / (L - 1) : 0.0;
    const auto add = [&](const std::string& name, const double* base, const double* to, const double* from, double f) {
        store.push_back(
            {base[0] + f * (to[0] - from[0]), base[1] + f * (to[1] - from[1]), base[2] + f * (to[2] - from[2])});
        out[name] = store.back().data();
    };
    for (int i = 0; i < L; ++i) {
        const std::string n = std::to_string(i);
        if (t.type == 0) {
            const bool corners = t.kind == 3 || t.kind == 4;
            add("S" + n, t.pos[0], corners ? t.pos[3] : t.pos[2], corners ? t.pos[0] : t.pos[1], i * step);
            add("E" + n, t.pos[1], t.pos[2], t.pos[1], i * step);
        } else {
            add("A" + n, t.pos[0], t.pos[3], t.pos[2], i * step);
            add("B" + n, t.pos[1], t.pos[3], t.pos[2], i * step);
            add("C" + n, t.pos[2], t.pos[3], t.pos[2], i * step);
            add("D" + n, t.pos[1], t.pos[3], t.pos[2], (i - 0.5) * step);
        }
    }
    return out;
}

std::string nameOf(const std::map<std::string, const double*>& names, const double* p)
{
    std::string found = "?";
    for (const auto& n : names)
        if (std::fabs(n.second[0] - p[0]) < 1e-9 && std::fabs(n.second[1] - p[1]) < 1e-9 &&
            std::fabs(n.second[2] - p[2]) < 1e-9) {
            // D0 lies on B0 when there is one layer: the via point's own name is kept.
            if (found == "?" || n.first[0] == 'B') found = n.first;
        }
    return found;
}

// "E0 S1" for lines, "B0>C0" for arcs through B0 to C0.
std::string describe(const Trajectory& t, const std::deque<SprayPathPoint>& list)
{
    std::deque<std::array<double, 3>> store;
    const auto names = named(t, store);
    std::string out;
    for (const SprayPathPoint& p : list) {
        if (!out.empty()) out += ' ';
        out += p.moveType == 0 ? nameOf(names, p.first) : nameOf(names, p.first) + ">" + nameOf(names, p.second);
    }
    return out;
}

TEST(SprayPath, RastersVisitTheLayerPointsInTheirOrder)
{
    const struct {
        int type, kind, layers, append;
        const char* moves;
    } cases[] = {
        {0, 1, 3, 0, "E0 E1 S1 S2 E2"},
        {0, 2, 3, 0, "E0 S1 E1 S2 E2"},
        {0, 1, 2, 1, "E0 S0 S1 E1 S1"},
        {0, 2, 2, 1, "E0 S0 E1 S1 E1"},
        {0, 3, 1, 0, "E0"},
        {0, 3, 2, 0, "E0 E1 S1"},
        {0, 4, 2, 0, "E0 S1 E1"},
        {0, 4, 3, 1, "E0 S0 E1 S1 E1 S2 E2 S2"},
        {1, 1, 2, 0, "B0>C0 C1 B1>A1"},
        {1, 2, 2, 0, "B0>C0 D1>A1 B1>C1"},
        {1, 1, 1, 1, "B0>C0 B0>A0"},
        {1, 2, 1, 0, "B0>C0"},
        {1, 2, 3, 1, "B0>C0 B0>A0 D1>C1 B1>A1 B1>C1 D2>A2 B2>C2 B2>A2"},
        {1, 1, 3, 0, "B0>C0 C1 B1>A1 A2 B2>C2"},
        // Outside the defined kinds and passes: nothing to move.
        {0, 5, 2, 0, ""},
        {1, 3, 2, 0, ""},
        {2, 1, 2, 0, ""},
        {0, 1, 2, -1, ""},
        {1, 2, 3, -2, ""},
    };
    for (const auto& c : cases) {
        const Trajectory t = taught(c.type, c.kind, c.layers, c.append);
        std::deque<SprayPathPoint> list;
        ASSERT_TRUE(calcSprayTrajectory(t, list, sprayPlainPose)) << c.moves;
        EXPECT_EQ(describe(t, list), c.moves)
            << "type " << c.type << " kind " << c.kind << " L " << c.layers << " A " << c.append;
    }
}

TEST(SprayPath, GeneratedPosesTakeTheOrientationOfTheirTaughtPointAndNoSeventhValue)
{
    Trajectory t = taught(1, 2, 2, 0);
    t.pos[0][6] = 5;
    std::deque<SprayPathPoint> list;
    ASSERT_TRUE(calcSprayTrajectory(t, list, sprayPlainPose));
    ASSERT_EQ(list.size(), 3u);
    // B0 > C0: orientation of P2 on the via point, of P3 on the end.
    EXPECT_DOUBLE_EQ(list[0].first[3], 0.4);
    EXPECT_DOUBLE_EQ(list[0].second[5], 0.9);
    // D1 > A1: P2's and P1's.
    EXPECT_DOUBLE_EQ(list[1].first[4], 0.5);
    EXPECT_DOUBLE_EQ(list[1].second[3], 0.1);
    for (const SprayPathPoint& p : list) {
        EXPECT_EQ(p.first[6], 0);
        EXPECT_EQ(p.second[6], 0);
    }
}

TEST(SprayPath, AParallelogramAndItsFourCornersGiveTheSameLines)
{
    Trajectory three = taught(0, 3, 3, 0);
    for (int k = 0; k < 3; ++k) three.pos[3][k] = three.pos[0][k] + three.pos[2][k] - three.pos[1][k];
    Trajectory one = three;
    one.kind = 1;
    std::deque<SprayPathPoint> a, b;
    ASSERT_TRUE(calcSprayTrajectory(one, a, sprayPlainPose));
    ASSERT_TRUE(calcSprayTrajectory(three, b, sprayPlainPose));
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(a[i].first[k], b[i].first[k]) << i;
}

TEST(SprayPath, NoLayerIsRefusedAndLeavesTheList)
{
    std::deque<SprayPathPoint> list(2);
    for (int layers : {0, -3}) {
        EXPECT_FALSE(calcSprayTrajectory(taught(0, 1, layers, 0), list, sprayPlainPose));
        EXPECT_EQ(list.size(), 2u);
    }
}

TEST(SprayPath, TheShiftStartsThePatternWhereTheRobotStandsWithItsOrientation)
{
    const Trajectory t = taught(0, 1, 2, 0);
    const double current[7] = {500, -20, 300, 3.0, -1.0, 0.5, 7};
    const Trajectory s = shiftedTrajectory(t, current);
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(s.pos[0][k], current[k]);
    EXPECT_DOUBLE_EQ(s.pos[2][0], 600);
    EXPECT_DOUBLE_EQ(s.pos[2][1], 40);
    EXPECT_DOUBLE_EQ(s.pos[3][2], 330);
    EXPECT_DOUBLE_EQ(s.pos[1][3], 0.4);  // orientations as taught

    // A trajectory never taught: every point at the current position, one line with zero angles.
    Spray spray(1);
    std::deque<SprayPathPoint> list;
    ASSERT_TRUE(spray.getSprayMoveTarget(9, current, list, sprayPlainPose));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_DOUBLE_EQ(list[0].first[0], 500);
    EXPECT_DOUBLE_EQ(list[0].first[3], 0);
    // SPRAY_POSE keeps x, y, z exactly and takes P1's angles unchanged.
    spray.setTrajectory(2, t);
    double target[7] = {};
    const double odd[7] = {0.1 + 0.2, 1e-17, -123456.789012345678, 0, 0, 0, 0};
    spray.getSprayPoseTarget(2, odd, target);
    EXPECT_EQ(target[0], odd[0]);
    EXPECT_EQ(target[1], odd[1]);
    EXPECT_EQ(target[2], odd[2]);
    EXPECT_EQ(target[3], 0.1);
    EXPECT_EQ(target[5], 0.3);
}

}  // namespace
