// The searched-points store and the SEARCH_CALC calculations: the file and its tables under
// saves, loads and erases, and the offsets, seam points and frames with their refusals.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "pendant_recorder.h"
#include "seam/search_calc.h"
#include "seam/search_points.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

using SeamSpace::SearchCalc;
using SeamSpace::SearchPoint;

// Builds a store entry with the position in elements 7 to 9 and the angles, in radians, in 10 to
// 12; elements 2 to 6 and 13 stay 0. calcPoint(4, 5, 6) therefore puts 4 at [7], the element the
// file tests look up. Elements 0 and 1 hold 1, which lets a test tell a filled result from a
// zeroed one.
SearchPoint calcPoint(double x, double y, double z, double a = 0, double b = 0, double c = 0)
{
    SearchPoint p{};
    p[0] = 1;
    p[1] = 1;
    p[7] = x;
    p[8] = y;
    p[9] = z;
    p[10] = a;
    p[11] = b;
    p[12] = c;
    return p;
}

Json::Value readPointsFile()
{
    Json::Value v;
    // The parse result is dropped, so with text that is not JSON it is the caller's checks on
    // members and values that fail.
    Json::Reader().parse(testsupport::readFile(SeamSpace::SEARCH_POINTS_FILE), v);
    return v;
}

// Rotations Rz(C) Ry(B) Rx(A); the frame of three points as the model builds it.
class FakeGeometry : public SeamSpace::SearchGeometry {
public:
    // Angles are in radians and the rotation about X acts first. An angle B of pi/2 alone turns
    // the tool's Z axis onto +x, which the plate cases of type 8 rely on.
    Matrix4 poseToMatrix(const double p[6]) const override
    {
        Matrix4 m = Matrix4::Identity();
        m.block<3, 3>(0, 0) =
            (Eigen::AngleAxisd(p[5], Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(p[4], Eigen::Vector3d::UnitY()) *
             Eigen::AngleAxisd(p[3], Eigen::Vector3d::UnitX()))
                .toRotationMatrix();
        m.block<3, 1>(0, 3) = Eigen::Vector3d(p[0], p[1], p[2]);
        return m;
    }
    void matrixToPose(const Matrix4& m, double pose[6]) const override
    {
        // The axes are asked for as Z, Y, X, so e[0] is the angle about Z and the three go into
        // the pose in reverse. One rotation has more than one such triple, so the angles that come
        // back need not be the ones poseToMatrix got, though they describe the same turn.
        const Eigen::Vector3d e = m.block<3, 3>(0, 0).eulerAngles(2, 1, 0);
        pose[0] = m(0, 3);
        pose[1] = m(1, 3);
        pose[2] = m(2, 3);
        pose[3] = e[2];
        pose[4] = e[1];
        pose[5] = e[0];
    }
    // The frame has its origin at o, its X axis towards x, and its Z axis square to the plane of
    // the three points. With o (30, 0, 0), x (0, 0, 0) and y (30, 1, 0), X is (-1, 0, 0), Z is (0,
    // 0, -1) and Y is (0, 1, 0). The return is 0 for any input, so a refusal seen by a test does
    // not come from here.
    int calibrateUserFrame(const double o[6], const double x[6], const double y[6], double frame[6]) override
    {
        const Eigen::Vector3d po(o[0], o[1], o[2]);
        const Eigen::Vector3d ex = (Eigen::Vector3d(x[0], x[1], x[2]) - po).normalized();
        const Eigen::Vector3d ez = ex.cross(Eigen::Vector3d(y[0], y[1], y[2]) - po).normalized();
        Matrix4 m = Matrix4::Identity();
        m.block<3, 1>(0, 0) = ex;
        // Y is derived from Z and X instead of being taken from the point y, because y need not
        // lie at a right angle to X; this keeps the three axes orthogonal.
        m.block<3, 1>(0, 1) = ez.cross(ex);
        m.block<3, 1>(0, 2) = ez;
        m.block<3, 1>(0, 3) = po;
        matrixToPose(m, frame);
        return 0;
    }
    Matrix4 currentUserMatrix() const override { return poseToMatrix(current); }
    void writeUserFrame(int n, const double frame[6], const double o[6], const double x[6], const double y[6]) override
    {
        // The order here is what the tests index by: [0] the frame, [1] the origin, [2] the X
        // point, [3] the Y point. Only the positions of the three points are kept, not their
        // angles.
        written[n] = {std::vector<double>(frame, frame + 6), std::vector<double>(o, o + 3),
                      std::vector<double>(x, x + 3), std::vector<double>(y, y + 3)};
    }
    void setUserFrameInMemory(int n, const double frame[6]) override
    {
        // Kept apart from written, so that a test can tell a frame that was only set in memory
        // from one that was stored.
        inMemory[n] = std::vector<double>(frame, frame + 6);
    }

    // The pose behind currentUserMatrix. It is neither at the origin nor unturned, so a
    // calculation that left the current user frame out would give a visibly different result.
    double current[6] = {5, 6, 7, 0, 0, 0.3};
    std::map<int, std::vector<std::vector<double>>> written;
    std::map<int, std::vector<double>> inMemory;
};

class SearchCalcTest : public ::testing::Test {
protected:
    // Base points and positions under P1.. in order; type and the names that take part.
    int run(int type, const std::vector<SearchPoint>& base, const std::vector<SearchPoint>& searched, SearchPoint& out,
            double distance = 0)
    {
        // Runs one calculation the way a job would: base points into the store, searched points
        // through the lookup, then the frame or the offset. A base list shorter than the searched
        // one leaves the remaining names without a base point. A refusal while loading is returned
        // at once, with out untouched.
        std::vector<std::string> names;
        for (size_t i = 0; i < searched.size(); ++i) {
            // Fresh names for every run: the store is the process's.
            const std::string name = "P" + std::to_string(m_nextName++);
            names.push_back(name);
            positions[name] = searched[i];
            if (i < base.size()) SeamSpace::saveBasePoint(name, base[i].data());
        }
        SearchCalc calc(0, &geometry);
        calc.setType(type);
        // The lookup answers from positions and says false for a name it does not hold. The order
        // of names decides which point plays which part, such as the first two spanning a line and
        // the third being projected onto it.
        int rc = calc.loadPoints(
            [&](const std::string& n, SearchPoint& p) {
                const auto it = positions.find(n);
                if (it == positions.end()) return false;
                p = it->second;
                return true;
            },
            names);
        if (rc != 0) return rc;
        // These four types produce a user frame, here number 5, which ends up in geometry; out is
        // not filled for them, so the tests must read written or inMemory instead.
        if (type == 2 || type == 5 || type == 6 || type == 9) return calc.calcUsrFrame(5);
        return calc.calcOffset(out, distance);
    }
    // The last message's code and text.
    std::pair<int, std::string> lastMessage()
    {
        const auto sent = recorder.messages();
        // Without any message the code is 0 and the text empty, so a test that expects a refusal
        // fails on the comparison instead of reading past the end of an empty list.
        if (sent.empty()) return {0, ""};
        return {sent.back().record.code, sent.back().record.text};
    }

    testsupport::TempDir dir{true};
    testsupport::PendantRecorder recorder;
    FakeGeometry geometry;
    std::map<std::string, SearchPoint> positions;
    // Each test has its own fixture and so starts again at P100. Tests that save touch vectors
    // before calling run() depend on this count to hit the names it is about to hand out.
    int m_nextName = 100;
};

TEST_F(SearchCalcTest, SavesReplaceOneNameAndLoadsTakeTheWholeFile)
{
    const SearchPoint a = calcPoint(1, 2, 3), b = calcPoint(4, 5, 6), c = calcPoint(7, 8, 9);
    SeamSpace::saveBasePoint("P001", a.data());
    SeamSpace::saveBasePoint("P002", b.data());
    SeamSpace::saveBasePoint("P001", c.data());
    // P001 was saved twice and must show the later x of 7, while P002, saved in between, keeps its
    // 4. A save therefore replaces one entry and leaves the others in the file.
    Json::Value file = readPointsFile();
    EXPECT_TRUE(file.isMember("controllerID"));
    EXPECT_DOUBLE_EQ(file["basePoint"]["P001"][7].asDouble(), 7);
    EXPECT_DOUBLE_EQ(file["basePoint"]["P002"][7].asDouble(), 4);
    EXPECT_EQ(file["basePoint"]["P001"].size(), 14u);
    SearchPoint found{};
    ASSERT_TRUE(SeamSpace::findBasePoint("P001", found));
    EXPECT_DOUBLE_EQ(found[9], 9);

    // A file without base points keeps the table; one with a single point replaces it.
    ASSERT_TRUE(testsupport::writeFile(SeamSpace::SEARCH_POINTS_FILE, R"({"controllerID":"x","basePoint":{}})"));
    // An empty basePoint object counts as no base points, so P002 from the saves above must
    // survive this load.
    SeamSpace::loadBasePoints();
    EXPECT_TRUE(SeamSpace::findBasePoint("P002", found));
    ASSERT_TRUE(
        testsupport::writeFile(SeamSpace::SEARCH_POINTS_FILE, R"({"basePoint":{"P009":[1,1,0,0,0,0,0,11,12]}})"));
    // Loading replaces the table as a whole and does not merge, which is why P001 has to be gone.
    // The entry for P009 has nine elements, so its last one, 12, is [8], and [9] to [13] are
    // filled with 0.
    SeamSpace::loadBasePoints();
    EXPECT_FALSE(SeamSpace::findBasePoint("P001", found));
    ASSERT_TRUE(SeamSpace::findBasePoint("P009", found));
    EXPECT_DOUBLE_EQ(found[8], 12);
    EXPECT_DOUBLE_EQ(found[13], 0);  // missing elements read as 0
}

TEST_F(SearchCalcTest, TouchVectorsEraseOnlyWhatTheFileHoldsAndADamagedFileIsRecreated)
{
    const double v[3] = {0.1, 0.2, 0.3};
    SeamSpace::saveTouchMovVector("P003", v);
    SeamSpace::TouchVector t{};
    ASSERT_TRUE(SeamSpace::findTouchMovVector("P003", t));
    // The file loses P003 behind the table's back: an erase then leaves the table as it is.
    ASSERT_TRUE(testsupport::writeFile(SeamSpace::SEARCH_POINTS_FILE, R"({"touchMovVector":{"P004":[1,2,3]}})"));
    SeamSpace::eraseTouchMovVector("P003");
    EXPECT_TRUE(SeamSpace::findTouchMovVector("P003", t));
    // P004 is in the file but was never saved through the store here; the erase goes by the file
    // and removes it there.
    SeamSpace::eraseTouchMovVector("P004");
    EXPECT_FALSE(readPointsFile()["touchMovVector"].isMember("P004"));

    ASSERT_TRUE(testsupport::writeFile(SeamSpace::SEARCH_POINTS_FILE, "{ not json"));
    const SearchPoint p = calcPoint(1, 2, 3);
    // A save onto a file that cannot be parsed starts a new one: it has a controllerID again, and
    // P005 is its only base point.
    SeamSpace::saveBasePoint("P005", p.data());
    const Json::Value file = readPointsFile();
    EXPECT_TRUE(file.isMember("controllerID"));
    EXPECT_EQ(file["basePoint"].getMemberNames(), std::vector<std::string>{"P005"});
}

TEST_F(SearchCalcTest, SavesOfSeveralRobotsAtOnceKeepEveryEntry)
{
    std::vector<std::thread> robots;
    for (int r = 0; r < 4; ++r) {
        // r is captured by value because the loop changes it while the threads are already
        // running. Every thread writes names of its own, so 4 times 20 saves must leave 80
        // entries; two saves that each read the file before the other had written it would lose
        // one.
        robots.emplace_back([r] {
            for (int i = 0; i < 20; ++i) {
                const SearchPoint p = calcPoint(r, i, 0);
                SeamSpace::saveBasePoint("R" + std::to_string(r) + "P" + std::to_string(i), p.data());
            }
        });
    }
    for (std::thread& t : robots) t.join();
    EXPECT_EQ(readPointsFile()["basePoint"].size(), 80u);
}

TEST_F(SearchCalcTest, OffsetsAndSeamPoints)
{
    struct Case {
        const char* name;
        int type;
        std::vector<SearchPoint> base;
        std::vector<SearchPoint> searched;
        double distance;
        double expected[3];
    };
    // In "two sides" the differences are (2, 0, 1) and (0, -3, 1): x and y add up to 2 and -3,
    // while the z of 1 found by both counts once. The extension is measured from the first point,
    // so 25 along x ends at (25, 0, 0). The skew lines pass over each other at (5, 5) with z 0 and
    // 2, and the result is halfway, z 1. The three circle points move from a centre at (0, 0) to
    // one at (3, 1).
    const std::vector<Case> cases = {
        {"one point", 0, {calcPoint(1, 1, 1)}, {calcPoint(3, 0, 2)}, 0, {2, -1, 1}},
        {"two sides",
         1,
         {calcPoint(100, 0, 50), calcPoint(0, 100, 50)},
         {calcPoint(102, 0, 51), calcPoint(0, 97, 51)},
         0,
         {2, -3, 1}},
        {"base 0.02 apart",
         1,
         {calcPoint(0, 0, 0), calcPoint(0.02, 0, 0)},
         {calcPoint(1, 0, 0), calcPoint(1, 5, 0)},
         0,
         {1.98, 5, 0}},
        {"extension", 10, {}, {calcPoint(0, 0, 0), calcPoint(10, 0, 0)}, 25, {25, 0, 0}},
        {"foot of perpendicular", 3, {}, {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(4, 7, 0)}, 0, {4, 0, 0}},
        {"lines at right angles",
         4,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(5, -5, 0), calcPoint(5, 5, 0)},
         0,
         {5, 0, 0}},
        {"skew lines",
         4,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 10, 0), calcPoint(0, 10, 2), calcPoint(10, 0, 2)},
         0,
         {5, 5, 1}},
        {"circle centre",
         7,
         {calcPoint(10, 0, 0), calcPoint(0, 10, 0), calcPoint(-10, 0, 0)},
         {calcPoint(13, 1, 0), calcPoint(3, 11, 0), calcPoint(-7, 1, 0)},
         0,
         {3, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchPoint out{};
        ASSERT_EQ(run(c.type, c.base, c.searched, out, c.distance), 0) << lastMessage().second;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[7 + i], c.expected[i], 1e-9) << i;
        // out starts zeroed, so the 1 in both elements was put there by the calculation.
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 1);
    }
}

TEST_F(SearchCalcTest, TwoTouchesOnAFilletGiveTheSeamPointWithTheTouchOrientation)
{
    const double touch[3] = {0.5, 0.25, 0.125};
    // The vectors must be stored under the names run() will use: P100 and P101 for the first call,
    // P102 and P103 for the second.
    SeamSpace::saveTouchMovVector("P100", touch);
    SeamSpace::saveTouchMovVector("P101", touch);
    SeamSpace::saveTouchMovVector("P102", touch);
    SeamSpace::saveTouchMovVector("P103", touch);
    SearchPoint out{};
    // Plate A lies in z = 0 (tool Z up), plate B in x = 0 (tool Z along +x).
    ASSERT_EQ(run(8, {}, {calcPoint(20, 5, 0), calcPoint(0, 7, 15, 0, M_PI / 2, 0)}, out), 0) << lastMessage().second;
    // The plates meet in the y axis, which fixes x and z at 0. Along that line the seam point lies
    // midway between the touches, (5 + 7) / 2 = 6. The angles come from the stored touch vector,
    // not from either searched point.
    EXPECT_NEAR(out[7], 0, 1e-9);
    EXPECT_NEAR(out[8], 6, 1e-9);
    EXPECT_NEAR(out[9], 0, 1e-9);
    EXPECT_DOUBLE_EQ(out[10], 0.5);
    EXPECT_DOUBLE_EQ(out[12], 0.125);

    // A seam line far from every axis: the largest component picks the fixed coordinate.
    const double s = std::sqrt(0.5);
    const SearchPoint a = calcPoint(0, 0, 0, 0, 0, 0);
    const SearchPoint b = calcPoint(10, 0, 10, -M_PI / 2 * s, M_PI / 2 * s, 0);
    positions.clear();
    EXPECT_EQ(run(8, {}, {a, b}, out), 0) << lastMessage().second;
    // Only finite values are asked for here; the numbers for this same pair of poses are compared
    // in PointsAndFramesMatchTheNumpyReference.
    for (int i = 7; i <= 9; ++i) EXPECT_TRUE(std::isfinite(out[i]));
}

TEST_F(SearchCalcTest, DegeneratePointsAndMissingDataAreRefusedWithTheirMessage)
{
    struct Case {
        const char* name;
        int type;
        std::vector<SearchPoint> base;
        std::vector<SearchPoint> searched;
        int rc;
        int message;
        const char* text;
    };
    // The first case is the counterpart of the 0.02 spacing accepted in OffsetsAndSeamPoints:
    // 0.005 counts as one and the same point. Code -27 covers several kinds of degenerate
    // geometry, and the message number tells them apart. The last case needs a name that has no
    // base point saved; the cases before it use 24 names, which makes it P124.
    const std::vector<Case> cases = {
        {"base 0.005 apart",
         1,
         {calcPoint(0, 0, 0), calcPoint(0.005, 0, 0)},
         {calcPoint(1, 0, 0), calcPoint(1, 5, 0)},
         -27,
         0x635D,
         "基准点"},
        {"searched equal",
         1,
         {calcPoint(0, 0, 0), calcPoint(5, 0, 0)},
         {calcPoint(1, 0, 0), calcPoint(1, 0, 0)},
         -27,
         0x635D,
         "非基准点"},
        {"extension of one point", 10, {}, {calcPoint(1, 1, 1), calcPoint(1, 1, 1)}, -27, 0x635D, "两点"},
        {"parallel lines",
         4,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(0, 5, 0), calcPoint(10, 5, 0)},
         -27,
         0x635F,
         "两线段"},
        {"collinear projection",
         3,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(30, 0, 0)},
         -27,
         0x635E,
         "三点"},
        {"coincident circle points",
         7,
         {calcPoint(0, 0, 0), calcPoint(0, 0, 0), calcPoint(5, 5, 0)},
         {calcPoint(0, 0, 0), calcPoint(1, 0, 0), calcPoint(5, 5, 0)},
         -27,
         0x635D,
         "基准点"},
        {"too few points", 4, {}, {calcPoint(0, 0, 0), calcPoint(1, 0, 0)}, -29, 0x635B, ""},
        {"touch B in face A",
         9,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(0, 10, 0), calcPoint(5, 5, 0), calcPoint(5, 0, 5),
          calcPoint(0, 5, 5)},
         -27,
         0x6361,
         ""},
        {"no base point", 0, {}, {calcPoint(1, 2, 3)}, -31, 0x635A, "缺少基准点"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        positions.clear();
        SearchPoint out{};
        // A marker value: a refused calculation must leave the caller's point as it was, so 77 has
        // to be there afterwards.
        out[7] = 77;
        EXPECT_EQ(run(c.type, c.base, c.searched, out), c.rc);
        EXPECT_EQ(lastMessage().first, c.message) << lastMessage().second;
        // The text is looked for as a part of the message. An empty string is found in any text,
        // so cases with "" check the number only.
        EXPECT_NE(lastMessage().second.find(c.text), std::string::npos) << lastMessage().second;
        EXPECT_EQ(out[7], 77);
        EXPECT_TRUE(geometry.written.empty());
    }
}

TEST_F(SearchCalcTest, TouchVectorOfOnlyOneNameIsAPointCountMismatch)
{
    const double touch[3] = {0, 0, 0};
    SeamSpace::saveTouchMovVector("P100", touch);
    SearchPoint out{};
    // Type 8 needs a touch vector for both names. P101 has none, and the refusal is the one for
    // too few points although two points were given.
    EXPECT_EQ(run(8, {}, {calcPoint(0, 0, 0), calcPoint(10, 0, 0)}, out), -29);
    EXPECT_EQ(lastMessage().first, 0x635B);
}

TEST_F(SearchCalcTest, WhileTheBaseSearchFlagIsSetOnlyComparingTypesPassUncalculated)
{
    SeamSpace::setBaseSearchOn(true);
    const std::vector<SearchPoint> three = {calcPoint(0, 0, 0), calcPoint(10, 0, 0), calcPoint(4, 7, 0)};
    struct Case {
        int type;
        int rc;
    };
    // Types 0, 1, 2 and 7 compare with base points and return 0 without calculating; the others
    // get -30. That holds even for types 4 and 9, which take four and six points and are given
    // three here, so the flag decides before the number of points does.
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{7, 0}, Case{3, -30}, Case{4, -30}, Case{5, -30},
                          Case{9, -30}, Case{10, -30}}) {
        SCOPED_TRACE(c.type);
        positions.clear();
        SearchPoint out{};
        EXPECT_EQ(run(c.type, three, three, out), c.rc);
        EXPECT_EQ(out[7], 0);
    }
    EXPECT_TRUE(geometry.written.empty());
    EXPECT_TRUE(geometry.inMemory.empty());
    // The flag belongs to the process, not to the fixture, and left on it would keep later tests
    // from calculating. The checks above are EXPECTs, which carry on after a failure, so this line
    // is reached.
    SeamSpace::setBaseSearchOn(false);
}

TEST_F(SearchCalcTest, UserFramesFromSearchedPoints)
{
    SearchPoint out{};
    ASSERT_EQ(run(5, {}, {calcPoint(0, 0, 0), calcPoint(100, 0, 0), calcPoint(30, 50, 0)}, out), 0);
    ASSERT_EQ(geometry.written.count(5), 1u);
    const auto& w = geometry.written[5];
    // The origin is the foot of the third point (30, 50, 0) on the line through the first two,
    // that is (30, 0, 0). The X point is the first searched point, and the Y point lies 1 from the
    // origin towards the third.
    const double o[3] = {30, 0, 0}, x[3] = {0, 0, 0}, y[3] = {30, 1, 0};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(w[1][i], o[i], 1e-9);
        EXPECT_NEAR(w[2][i], x[i], 1e-9);
        EXPECT_NEAR(w[3][i], y[i], 1e-9);
    }

    // Two lines crossing at (50, 0, 0): the crossing point is the origin.
    geometry.written.clear();
    positions.clear();
    // The crossing lies outside both pairs of points: the first pair ends at x 40 and the second
    // starts at y 10, so the lines have to be extended to meet.
    ASSERT_EQ(run(6, {}, {calcPoint(0, 0, 0), calcPoint(40, 0, 0), calcPoint(50, 10, 0), calcPoint(50, 30, 0)}, out), 0)
        << lastMessage().second;
    EXPECT_NEAR(geometry.written[5][1][0], 50, 1e-9);

    // The corner of a box touched three, two and one times.
    geometry.written.clear();
    positions.clear();
    // The first three touches lie in z = 0, the next two in y = 0 and the last in x = 0, so the
    // corner they fix is (0, 0, 0). The order of the points tells which face each belongs to.
    ASSERT_EQ(run(9, {},
                  {calcPoint(10, 10, 0), calcPoint(40, 10, 0), calcPoint(10, 40, 0), calcPoint(20, 0, 10),
                   calcPoint(40, 0, 10), calcPoint(0, 20, 10)},
                  out),
              0)
        << lastMessage().second;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(geometry.written[5][1][i], 0, 1e-9) << i;

    // Searched equal to base: the current user frame stored as frame 5, in memory only.
    geometry.written.clear();
    positions.clear();
    const std::vector<SearchPoint> three = {calcPoint(0, 0, 0), calcPoint(100, 0, 0), calcPoint(30, 50, 0)};
    // No shift between base and searched points means the current user frame has to come out
    // unchanged, including its turn of 0.3 about Z.
    ASSERT_EQ(run(2, three, three, out), 0) << lastMessage().second;
    EXPECT_TRUE(geometry.written.empty());
    ASSERT_EQ(geometry.inMemory.count(5), 1u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(geometry.inMemory[5][i], geometry.current[i], 1e-9) << i;
}

// The point and frame types on general positions (tilted, off the axes, with orientations)
// against an independent least-squares reference in numpy.
TEST_F(SearchCalcTest, PointsAndFramesMatchTheNumpyReference)
{
    struct Case {
        const char* name;
        int type;
        std::vector<SearchPoint> base;
        std::vector<SearchPoint> searched;
        double distance;
        std::array<double, 3> touch;
    };
    // A box corner at (12, -7, 30) turned about a tilted axis; touches on its three faces.
    const Eigen::Matrix3d turn = Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    const Eigen::Vector3d corner(12, -7, 30);
    // Takes coordinates along the box's own edges and returns the point in space. A 0 in one
    // coordinate puts the point on a face, so the corner the calculation should find is the
    // variable corner, however the box is turned.
    const auto onBox = [&](double x, double y, double z) {
        const Eigen::Vector3d p = corner + turn * Eigen::Vector3d(x, y, z);
        return calcPoint(p.x(), p.y(), p.z());
    };
    // The perpendicular skew lines have their shortest link at x 7 and z 5, from (7, 4, 5) to (7,
    // -2, 5), with the second end outside the given pair of points. The two extension cases lie on
    // either side of the pair: the points are about 28.4 apart, so 37 goes past the second, and
    // -12 goes back behind the first.
    const std::vector<Case> cases = {
        {"two sides",
         1,
         {calcPoint(100.3, -2.1, 50.2), calcPoint(3.5, 98.7, 49.8)},
         {calcPoint(102.9, -1.4, 51.0), calcPoint(4.25, 95.1, 51.6)},
         0,
         {}},
        {"foot of perpendicular in space",
         3,
         {},
         {calcPoint(12.5, -3.2, 7.1, 0.1, -0.2, 0.3), calcPoint(88.4, 20.6, 15.3), calcPoint(40.2, 55.7, -9.8)},
         0,
         {}},
        {"skew lines",
         4,
         {},
         {calcPoint(1.5, 2.5, -3.0, 0.2, 0.1, -0.4), calcPoint(40.2, 33.1, 10.4), calcPoint(-5, 30, 20),
          calcPoint(35, -2.5, 1.5)},
         0,
         {}},
        {"perpendicular skew lines",
         4,
         {},
         {calcPoint(3, 4, 5), calcPoint(13, 4, 5), calcPoint(7, -2, 9), calcPoint(7, -2, 19)},
         0,
         {}},
        {"tilted plane",
         5,
         {},
         {calcPoint(10, 20, 30, 0.1, 0.2, 0.3), calcPoint(110.5, 35.2, 42.1), calcPoint(45.3, 80.9, 12.7)},
         0,
         {}},
        {"tilted plates",
         8,
         {},
         {calcPoint(20.3, 5.1, 0.4, 0.05, -0.1, 0.2), calcPoint(0.7, 7.2, 15.3, 0.1, 1.4, 0.3)},
         0,
         {0.5, 0.25, 0.125}},
        {"seam line off every axis",
         8,
         {},
         {calcPoint(0, 0, 0), calcPoint(10, 0, 10, -M_PI / 2 * std::sqrt(0.5), M_PI / 2 * std::sqrt(0.5), 0)},
         0,
         {-0.3, 0.7, 1.1}},
        {"turned box corner",
         9,
         {},
         {onBox(10, 10, 0), onBox(40, 12, 0), onBox(15, 40, 0), onBox(20, 0, 10), onBox(45, 0, 12), onBox(0, 20, 10)},
         0,
         {}},
        {"beyond the second point",
         10,
         {},
         {calcPoint(3.2, -4.1, 7.7, 0.3, 0, -0.1), calcPoint(13.9, 20.3, -2.2)},
         37,
         {}},
        {"before the first point", 10, {}, {calcPoint(3.2, -4.1, 7.7), calcPoint(13.9, 20.3, -2.2)}, -12, {}},
    };

    Json::Value input(Json::arrayValue);
    for (const Case& c : cases) {
        Json::Value v;
        v["type"] = c.type;
        v["distance"] = c.distance;
        for (const auto* list : {&c.base, &c.searched}) {
            Json::Value& points = v[list == &c.base ? "base" : "searched"];
            points = Json::Value(Json::arrayValue);
            for (const SearchPoint& p : *list) {
                Json::Value q(Json::arrayValue);
                // Only position and angles are handed over; the other elements of a point play no
                // part in the reference.
                for (int i = 7; i <= 12; ++i) q.append(p[i]);
                points.append(q);
            }
        }
        Json::Value t(Json::arrayValue);
        for (double x : c.touch) t.append(x);
        v["touch"].append(t);
        input.append(v);
    }
    const std::string inputPath = dir.path() + "/calc_cases.json";
    {
        FILE* f = std::fopen(inputPath.c_str(), "w");
        ASSERT_NE(f, nullptr);
        Json::StreamWriterBuilder writer;
        // Seventeen significant digits bring a double back exactly, so both sides calculate from
        // the same input.
        writer["precision"] = 17;
        const std::string text = Json::writeString(writer, input);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    // Standard error is merged into the output so that a failing script shows its reason in the
    // assertion text. On success the script must print nothing but the JSON, since all of the
    // output is parsed.
    const std::string command = std::string("/usr/bin/python3 '") + ROBOT_SOURCE_DIR +
                                "/tests/seam/peers/search_calc_reference.py' '" + inputPath + "' 2>&1";
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
    ASSERT_EQ(::pclose(pipe), 0) << output;
    Json::Value reference;
    ASSERT_TRUE(Json::Reader().parse(output, reference)) << output;
    // Results are matched to cases by position alone, so the counts have to agree before any of
    // them is indexed.
    ASSERT_EQ(reference.size(), cases.size()) << output;

    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const Json::Value& expected = reference[static_cast<Json::ArrayIndex>(k)];
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < 2 && c.type == 8; ++i) {
            // This has to come before run(), which takes its names from m_nextName and moves it
            // on; afterwards the vectors would be under the wrong names.
            SeamSpace::saveTouchMovVector("P" + std::to_string(m_nextName + static_cast<int>(i)), c.touch.data());
        }
        // Cleared for each case, so the count below proves that this run stored frame 5, not an
        // earlier one.
        geometry.written.clear();
        positions.clear();
        SearchPoint out{};
        ASSERT_EQ(run(c.type, c.base, c.searched, out, c.distance), 0) << lastMessage().second;
        // For the frame types the three points that define the frame are compared, not its angles,
        // which can be written in more than one way. The other types fill out and are compared in
        // position and angles.
        if (c.type == 5 || c.type == 9) {
            ASSERT_EQ(geometry.written.count(5), 1u);
            const auto& w = geometry.written[5];
            const char* keys[3] = {"O", "X", "Y"};
            for (int j = 0; j < 3; ++j) {
                for (int i = 0; i < 3; ++i)
                    EXPECT_NEAR(w[static_cast<size_t>(j + 1)][static_cast<size_t>(i)], expected[keys[j]][i].asDouble(),
                                1e-6)
                        << keys[j] << i;
            }
            continue;
        }
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(out[7 + i], expected["point"][i].asDouble(), 1e-6) << i;
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], 1);
    }
}

}  // namespace
