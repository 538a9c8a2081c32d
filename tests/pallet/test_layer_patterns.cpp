// The layer patterns' piece offsets: the worked cases, and an independent computation of
// rotated patterns with numpy rotation matrices.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pallet/pallet_entry.h"
#include "pallet/pallet_unit.h"
#include "source_paths.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The values of a piece that the tests compare: the offsets and the turn about Z in radians. The
// other two angles of a PalletPos are not checked.
struct Expected {
    double x, y, z, rz;
};

// Compares piece by piece in order, so a right set of places in another order fails too. Index 5
// of a position is rz. The default tolerance leaves room for expected values written with seven
// decimals, such as 183.3333333.
void expectOffsets(const std::vector<PalletPos>& got, const std::vector<Expected>& want, double tol = 1e-6)
{
    // Guards the indexing below. A failed ASSERT returns from this helper only, and the calling
    // test runs on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i][0], want[i].x, tol) << "piece " << i;
        EXPECT_NEAR(got[i][1], want[i].y, tol) << "piece " << i;
        EXPECT_NEAR(got[i][2], want[i].z, tol) << "piece " << i;
        EXPECT_NEAR(got[i][5], want[i].rz, tol) << "piece " << i;
    }
}

// A unit whose pattern 1 is of the kind, with the sizes given.
PalletUnit unitWith(int kind, double W, double L, double gX, double gY, bool justified = true)
{
    PalletUnit u;
    u.setWorkpieceData(W, L, 100);
    u.setGapData(gX, gY);
    u.setFloorAutoJustified(justified);
    // Changing the kind puts the counts back to one piece a side, so callers set counts, turns and
    // pieces after this call.
    u.graphicHolder(0).setGraphicType(kind);
    return u;
}

// The pattern index counts from 0: index 0 is pattern 1.
std::vector<PalletPos> positionsOf(PalletUnit& u, int pattern = 0)
{
    std::vector<PalletPos> out;
    u.graphicHolder(pattern).getPositions(out);
    return out;
}

// Pieces stand 100 + 10 = 110 apart in X and 200 + 20 = 220 apart in Y, and are listed along Y
// first. The order matters, as each expected row belongs to the piece of the same index before and
// after the turn.
TEST(LayerPatterns, RanksAndTheirWholeTurnAboutTheCentre)
{
    PalletUnit u = unitWith(Pallet::RANKS, 100, 200, 10, 20);
    u.graphicHolder(0).setXYNum(3, 2);
    expectOffsets(positionsOf(u),
                  {{0, 0, 0, 0}, {0, 220, 0, 0}, {110, 0, 0, 0}, {110, 220, 0, 0}, {220, 0, 0, 0}, {220, 220, 0, 0}});
    // A whole turn of 90 takes (x, y) to (y, -x) and adds pi/2 to rz. The piece at (110, 0) goes
    // to (0, -110), and the justified unit then lifts the pattern by 220 so that its lowest centre
    // is at 0: (0, 110).
    u.graphicHolder(0).setRotationAngleWhole(90);
    expectOffsets(positionsOf(u), {{0, 220, 0, kPi / 2},
                                   {220, 220, 0, kPi / 2},
                                   {0, 110, 0, kPi / 2},
                                   {220, 110, 0, kPi / 2},
                                   {0, 0, 0, kPi / 2},
                                   {220, 0, 0, kPi / 2}});
    // The lift is reported on its own: the lowest turned centre was at -220.
    EXPECT_NEAR(u.graphicHolder(0).getAutoTransLenY(), 220, 1e-9);

    // The same turn without justification shows the bare rotation: the first piece stays at the
    // origin and the others reach down to Y -220.
    PalletUnit plain = unitWith(Pallet::RANKS, 100, 200, 10, 20, false);
    plain.graphicHolder(0).setXYNum(3, 2);
    plain.graphicHolder(0).setRotationAngleWhole(90);
    expectOffsets(positionsOf(plain), {{0, 0, 0, kPi / 2},
                                       {220, 0, 0, kPi / 2},
                                       {0, -110, 0, kPi / 2},
                                       {220, -110, 0, kPi / 2},
                                       {0, -220, 0, kPi / 2},
                                       {220, -220, 0, kPi / 2}});
}

TEST(LayerPatterns, IntertwiningSpreadsTheTurnedPiecesOverTheColumn)
{
    // The upright column reaches from -150 to 750, 900 long. Four turned pieces, each 200 wide,
    // fit beside it, and the 100 left over is shared by the three spaces between them. Their pitch
    // is 233.33, from -50 to 650. Their X is half a width plus half a length: 100 + 150 = 250.
    PalletUnit u = unitWith(Pallet::INTERTWINING, 200, 300, 0, 0);
    u.graphicHolder(0).setXYNum(1, 3);
    const double r = kPi / 2;
    expectOffsets(positionsOf(u), {{0, 0, 0, 0},
                                   {0, 300, 0, 0},
                                   {0, 600, 0, 0},
                                   {250, -50, 0, r},
                                   {250, 183.3333333, 0, r},
                                   {250, 416.6666667, 0, r},
                                   {250, 650, 0, r}});

    struct Case {
        double W, L, gX;
        std::vector<Expected> want;
    };
    // The number of turned pieces is how many widths fit in the column's length: 300 holds one of
    // 250, at X 125 + 100 + 150 = 375, and 100 holds none of 300, which leaves the upright piece
    // alone.
    const Case cases[] = {
        {250, 300, 100, {{0, 0, 0, 0}, {375, 0, 0, r}}},  // one turned piece, centred
        {300, 100, 0, {{0, 0, 0, 0}}},  // none fits
    };
    for (const Case& c : cases) {
        PalletUnit one = unitWith(Pallet::INTERTWINING, c.W, c.L, c.gX, 0);
        expectOffsets(positionsOf(one), c.want);
    }
}

TEST(LayerPatterns, GearTypeAndCustomPieces)
{
    // Four pieces form a pinwheel, each a quarter turn on from the last. The second lies across
    // the top of the first: its centre Y is 150 + 20 + 100 = 270, and its X of 50 lines up their
    // left edges at -100.
    PalletUnit gear = unitWith(Pallet::GEAR_TYPE, 200, 300, 10, 20);
    expectOffsets(positionsOf(gear),
                  {{0, 0, 0, 0}, {50, 270, 0, kPi / 2}, {310, 220, 0, kPi}, {260, -50, 0, -kPi / 2}});
    EXPECT_EQ(gear.graphicHolder(0).getAutoTransLenX(), 0.0);

    PalletUnit custom = unitWith(Pallet::CUSTOM, 100, 100, 0, 0);
    Pallet::GraphicHolder& h = custom.graphicHolder(0);
    h.setWorkpieceSum(2);
    h.setEachPos(1, {0, 0, 0, 0, 0});
    // The fields are X, Y, the turn in degrees, one left at 0 here, and the height. Pieces are
    // numbered from 1.
    h.setEachPos(2, {400, 100, 90, 0, 50});
    // The half turn takes (400, 100) to (-400, -100), and justification moves both pieces by (400,
    // 100), so they swap places. The second piece's turn of 90 + 180 = 270 folds to -90; its
    // height stays 50.
    h.setRotationAngleWhole(180);
    h.setTransLen(0, 0);
    expectOffsets(positionsOf(custom), {{400, 100, 0, kPi}, {0, 0, 50, -kPi / 2}});
    std::vector<Pallet::EachPos> each;
    ASSERT_EQ(h.getEachVec(each), 2);
    EXPECT_EQ(each[0].t, 180.0);  // a turn of pi reads 180, never -180
}

TEST(LayerPatterns, RefusedSettingsLeaveThePatternAsItWas)
{
    // The setters for counts and angles give no result to check here, so a refusal shows only in
    // the values read back.
    PalletUnit u = unitWith(Pallet::RANKS, 100, 100, 0, 0);
    Pallet::GraphicHolder& h = u.graphicHolder(0);
    h.setXYNum(2, 2);
    h.setRotationAngleWhole(45);
    // The pair is refused as one: the 5 would do for Y, but the 0 for X keeps both counts at 2.
    h.setXYNum(0, 5);
    h.setRotationAngleSingle(30);
    EXPECT_EQ(h.getXNum(), 2);
    EXPECT_EQ(h.getYNum(), 2);
    EXPECT_EQ(h.getRotationAngleWhole(), 0);
    EXPECT_EQ(h.getRotationAngleSingle(), 0);
    // A kind outside 0 to 3 keeps the pattern; the current kind keeps its settings.
    EXPECT_FALSE(h.setGraphicType(7));
    EXPECT_TRUE(h.setGraphicType(Pallet::RANKS));
    EXPECT_EQ(h.getXNum(), 2);
    // Going to another kind and back drops the 2 x 2 counts, unlike setting the current kind again
    // just above.
    EXPECT_TRUE(h.setGraphicType(Pallet::GEAR_TYPE));
    EXPECT_TRUE(h.setGraphicType(Pallet::RANKS));
    EXPECT_EQ(h.getXNum(), 1);

    h.setGraphicType(Pallet::CUSTOM);
    h.setWorkpieceSum(2);
    // With two pieces, 0 and 3 are the numbers just outside the range. Neither may write into a
    // neighbour, so every X read below is still 0.
    h.setEachPos(0, {5, 5, 0, 0, 0});
    h.setEachPos(3, {5, 5, 0, 0, 0});
    h.setWorkpieceSum(0);
    EXPECT_EQ(h.getWorkpieceSum(), 2);
    for (const Pallet::EachPos& p : h.getEachPos()) EXPECT_EQ(p.X, 0.0);
}

// A pallet file's rows and columns pass the bounds of the pendant's settings (1 to 999 a side,
// 9999 pieces a layer): a count taken unchecked from a file made a layer of 1.5 billion pieces,
// whose positions took 82 GB.
TEST(LayerPatterns, RowAndColumnCountsBeyondTheBoundsAreRefused)
{
    struct Case {
        int x, y;
        bool taken;
    };
    // Cases at and just past each bound: 99 x 101 is exactly 9999, while 100 x 100 is one piece
    // too many though each side is allowed. -3 x -4 has a product of 12, so only the check of each
    // side can refuse it, and 2147483647 x 2 does not fit a 32-bit product.
    const Case cases[] = {{999, 10, true},       {99, 101, true},       {1, 1, true},  {1000, 1, false},
                          {1, 1000, false},      {100, 100, false},     {0, 5, false}, {-3, -4, false},
                          {3, 491873485, false}, {2147483647, 2, false}};
    for (const int kind : {Pallet::RANKS, Pallet::INTERTWINING})
        for (const Case& c : cases) {
            PalletUnit u = unitWith(kind, 100, 100, 0, 0);
            Pallet::GraphicHolder& h = u.graphicHolder(0);
            // No case is 2 x 3, so these counts tell a refused pair from a taken one.
            h.setXYNum(2, 3);
            h.setXYNum(c.x, c.y);
            EXPECT_EQ(h.getXNum(), c.taken ? c.x : 2) << kind << ": " << c.x << " x " << c.y;
            EXPECT_EQ(h.getYNum(), c.taken ? c.y : 3) << kind << ": " << c.x << " x " << c.y;
        }

    // Through the file's reader: the refused count leaves the default layer of one piece.
    Json::Value entry;
    entry["floorSum"] = 1;
    entry["graphicNum"][0] = 1;
    entry["graphic"][0]["graphicType"] = Pallet::RANKS;
    entry["graphic"][0]["ranks"]["numX"] = 3;
    entry["graphic"][0]["ranks"]["numY"] = 491873485;
    PalletUnit u = unitWith(Pallet::RANKS, 100, 100, 0, 0);
    applyPalletEntry(u, entry);
    EXPECT_EQ(u.graphicHolder(0).getYNum(), 1);
    // A total of 1 shows that the valid numX of 3 was dropped along with the refused numY.
    EXPECT_EQ(u.getTotalWpNum(), 1);
}

TEST(LayerPatterns, ConvertToCustomKeepsTheTranslatedPieces)
{
    PalletUnit u = unitWith(Pallet::RANKS, 100, 100, 0, 0);
    Pallet::GraphicHolder& h = u.graphicHolder(0);
    h.setXYNum(2, 2);
    h.setTransLen(50, 0);
    // Taken before the conversion, which rewrites the pattern these positions come from.
    std::vector<PalletPos> before = positionsOf(u);
    // The shift of 50 moves into the pieces themselves and the pattern's own shift becomes 0; kept
    // in both places it would count twice.
    h.convertToCustom();
    EXPECT_EQ(h.getGraphicType(), static_cast<uint32_t>(Pallet::CUSTOM));
    EXPECT_EQ(h.getTransLenX(), 0.0);
    ASSERT_EQ(h.getWorkpieceSum(), 4);
    EXPECT_EQ(h.getEachPos()[0].X, 50.0);
    h.setTransLen(0, 0);  // recompute from the pieces
    std::vector<PalletPos> after = positionsOf(u);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i][0], before[i][0], 1e-9);
}

// The numpy peer's offsets for a request.
bool oracle(const Json::Value& request, Json::Value& out)
{
    const std::string script = std::string(ROBOT_SOURCE_DIR) + "/tests/pallet/pattern_oracle.py";
    // The JSON's own double quotes pass through the shell's single quotes below. That needs a
    // request without single quotes, which holds for the numbers, flags and fixed kind words sent
    // here.
    const std::string input = Json::FastWriter().write(request);
    const std::string command = "printf '%s' '" + input + "' | /usr/bin/python3 " + script;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
    // Waits for the script to end. A non-zero status fails the call even if the script printed
    // something that parses.
    const int status = ::pclose(pipe);
    return status == 0 && Json::Reader().parse(text, out) && out.isArray();
}

TEST(LayerPatterns, RotatedPatternsMatchRotationMatrices)
{
    struct Case {
        const char* kind;
        int numX, numY, whole, single;
        bool justified;
        double transX, transY;
    };
    // The gear and custom rows leave the counts at 0 because those kinds do not use them, and the
    // custom rows have no single turn because the loop below never sets one.
    const Case cases[] = {
        {"ranks", 3, 2, 90, 0, true, 0, 0},     {"ranks", 4, 3, 180, 90, true, 15, -5},
        {"ranks", 2, 5, -90, -90, false, 0, 0}, {"ranks", 1, 1, 90, 180, true, 7, 7},
        {"gear", 0, 0, 90, 0, true, 0, 0},      {"gear", 0, 0, -90, 90, false, 30, 0},
        {"gear", 0, 0, 180, 180, true, 0, 12},  {"custom", 0, 0, 90, 0, true, 0, 0},
        {"custom", 0, 0, -90, 0, false, 5, 5},
    };
    const double W = 120, L = 260, gX = 8, gY = 14;
    // Each row is X, Y, turn in degrees and height, the order the script receives; setEachPos
    // takes the height last, after an extra 0.
    const double pieces[][4] = {{0, 0, 0, 0}, {300, 40, 90, 20}, {-50, 220, -90, 0}, {10, 500, 180, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.whole) + " " + std::to_string(c.single));
        const std::string kind = c.kind;
        PalletUnit u = unitWith(kind == "ranks"  ? Pallet::RANKS
                                : kind == "gear" ? Pallet::GEAR_TYPE
                                                 : Pallet::CUSTOM,
                                W, L, gX, gY, c.justified);
        Pallet::GraphicHolder& h = u.graphicHolder(0);
        Json::Value req;
        req["kind"] = c.kind;
        req["W"] = W;
        req["L"] = L;
        req["gX"] = gX;
        req["gY"] = gY;
        req["numX"] = c.numX;
        req["numY"] = c.numY;
        req["whole"] = c.whole;
        req["single"] = c.single;
        req["justified"] = c.justified;
        req["trans"].append(c.transX);
        req["trans"].append(c.transY);
        if (kind == "custom") {
            h.setWorkpieceSum(4);
            for (int k = 0; k < 4; ++k) {
                h.setEachPos(k + 1, {pieces[k][0], pieces[k][1], pieces[k][2], 0, pieces[k][3]});
                Json::Value row(Json::arrayValue);
                for (double v : pieces[k]) row.append(v);
                req["pieces"].append(row);
            }
            h.setRotationAngleWhole(c.whole);
        } else {
            if (kind == "ranks") h.setXYNum(c.numX, c.numY);
            h.setRotationAngleWhole(c.whole);
            h.setRotationAngleSingle(c.single);
        }
        // Set last, after counts, pieces and turns; for custom pieces this call also recomputes
        // the positions.
        h.setTransLen(c.transX, c.transY);
        Json::Value want;
        // Each row of the answer is x, y, z and rz in radians. A script that cannot run ends the
        // test here rather than passing without a comparison.
        ASSERT_TRUE(oracle(req, want));
        const std::vector<PalletPos> got = positionsOf(u);
        ASSERT_EQ(got.size(), want.size());
        for (Json::ArrayIndex i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(got[i][0], want[i][0].asDouble(), 1e-6) << i;
            EXPECT_NEAR(got[i][1], want[i][1].asDouble(), 1e-6) << i;
            EXPECT_NEAR(got[i][2], want[i][2].asDouble(), 1e-6) << i;
            // Both fold into [-pi, pi]; pi and -pi are one turn.
            EXPECT_NEAR(std::remainder(got[i][5] - want[i][3].asDouble(), 2 * kPi), 0.0, 1e-9) << i;
        }
    }
}

}  // namespace
