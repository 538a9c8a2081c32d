// A pallet unit's settings, layers and piece numbering.
#include <gtest/gtest.h>

#include <vector>

#include "pallet/pallet_unit.h"

namespace {

std::vector<int> graphicNums(const PalletUnit& u) { return {u.layer.graphicNum.begin(), u.layer.graphicNum.end()}; }

TEST(PalletUnit, OverlapRulesAssignThePatternsToTheLayers)
{
    PalletUnit u;
    u.setOverlapType(1);
    u.setFloorSum(5);
    const int given[] = {3, 7, 1, 1, 1};
    for (int i = 0; i < 5; ++i) u.setGraphicNum(i, given[i]);
    EXPECT_EQ(graphicNums(u), (std::vector<int>{3, 7, 3, 7, 3}));

    PalletUnit same;
    same.setFloorSum(3);
    same.setGraphicNum(0, 2);
    same.setGraphicNum(1, 4);  // overwritten by layer 1's at once
    same.setGraphicNum(2, 4);  // ignored
    EXPECT_EQ(graphicNums(same), (std::vector<int>{2, 2, 2}));

    PalletUnit column;
    column.setOverlapType(1);
    column.setFloorSum(3);
    column.setGraphicNum(0, 6);
    column.setGraphicNum(1, 8);
    column.setColumnLay(true);
    EXPECT_EQ(column.layer.overlapType, 0u);
    EXPECT_EQ(graphicNums(column), (std::vector<int>{6, 6, 6}));

    PalletUnit grow;
    grow.setGraphicNum(0, 5);
    grow.setFloorSum(3);
    EXPECT_EQ(graphicNums(grow), (std::vector<int>{5, 5, 5}));
    EXPECT_EQ(grow.layer.heightRevise, (std::vector<double>{0, 0, 0}));
}

TEST(PalletUnit, SettersRefuseOutOfRangeValues)
{
    PalletUnit u;
    for (int64_t t : {5, -1}) {
        PalletUnit v;
        v.setOverlapType(t);
        EXPECT_EQ(v.layer.overlapType, 2u);
    }
    u.clearChanged();
    u.setOverlapType(0);  // the current value
    EXPECT_FALSE(u.isChanged());

    u.setUsePalletType(3);
    EXPECT_EQ(u.getUsePalletType(), 2u);
    u.setWorkpieceData(100, 0, 50);
    EXPECT_EQ(u.workpiece.workpieceLength, 1.0);
    u.setGripperNum(5);
    EXPECT_EQ(u.base.gripperNum, 1u);
    u.bindingGripper(4, 3);
    u.bindingGripper(0, 1000);
    EXPECT_EQ(u.base.gripper[0], 1u);
    u.setXYZNum(100, 100, 1);
    EXPECT_EQ(u.simple.numX, 1);
    u.setXYZNum(99, 101, 11);
    EXPECT_EQ(u.simple.numX, 1);
    u.setXYZNum(99, 101, 10);
    EXPECT_EQ(u.simple.numZ, 10);
    // A layer index at or beyond the layer count addresses no layer.
    u.setGraphicNum(1, 3);
    u.setHeightRevise(1, 7.0);
    EXPECT_EQ(u.layer.graphicNum.size(), 1u);
    EXPECT_EQ(u.layer.heightRevise.size(), 1u);
}

TEST(PalletUnit, LayerHeightsAccumulateTheirCorrections)
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.setWorkpieceData(100, 100, 100);
    u.setFloorSum(3);
    u.setHeightRevise(1, 5);
    u.setHeightRevise(2, 5);
    const PalletLayers& layers = u.getPositions();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0][0][2], 0.0);
    EXPECT_EQ(layers[1][0][2], 105.0);
    EXPECT_EQ(layers[2][0][2], 210.0);
}

TEST(PalletUnit, PieceNumbersAndPlaces)
{
    PalletUnit column;
    column.setUsePalletType(1);
    column.setFloorSum(3);
    column.graphicHolder(0).setXYNum(2, 2);
    column.setColumnLay(true);
    int layer = 0, index = 0;
    column.getWorkpieceLocation(5, layer, index);
    EXPECT_EQ(layer, 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(column.getWorkpieceNum(2, 3), 8);

    PalletUnit rows;
    rows.setUsePalletType(1);
    rows.setOverlapType(2);
    rows.setFloorSum(2);
    rows.graphicHolder(0).setXYNum(2, 2);
    rows.graphicHolder(1).setXYNum(2, 3);
    rows.setGraphicNum(1, 2);
    struct Case {
        int n, layer, index;
    };
    for (const Case& c : {Case{7, 2, 3}, Case{0, 1, 0}, Case{11, -1, -1}, Case{-2, -1, -1}, Case{4, 1, 4}}) {
        rows.getWorkpieceLocation(c.n, layer, index);
        EXPECT_EQ(layer, c.layer) << c.n;
        EXPECT_EQ(index, c.index) << c.n;
    }
    EXPECT_EQ(rows.getWorkpieceNum(2, 3), 7);
    EXPECT_EQ(rows.getWorkpieceNum(3, 1), -1);
    EXPECT_EQ(rows.getLayerWpSum(2), 6);
    EXPECT_EQ(rows.getLayerWpSum(0), -1);
    PalletPos pose{};
    EXPECT_FALSE(rows.getWorkpiecePos(11, 0, 2, pose));
}

TEST(PalletUnit, OffsetsOfTheTaughtPoints)
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.setWorkpieceData(100, 200, 50);
    u.setFloorSum(3);
    u.graphicHolder(0).setXYNum(2, 1);
    u.graphicHolder(0).setRotationAngleSingle(90);
    u.setLayHeightOffset(20);
    PalletPos pose{};
    ASSERT_TRUE(u.getWorkpiecePos(6, 0, 0, pose));  // entry point, layer 3
    EXPECT_EQ(pose[0], 0.0);
    EXPECT_EQ(pose[1], 0.0);
    EXPECT_EQ(pose[2], 100.0);
    EXPECT_EQ(pose[5], 0.0);
    ASSERT_TRUE(u.getWorkpiecePos(6, 0, 2, pose));  // work point when stacking
    EXPECT_EQ(pose[0], 100.0);
    EXPECT_EQ(pose[2], 120.0);
    ASSERT_TRUE(u.getWorkpiecePos(6, 1, 2, pose));  // unstacking
    EXPECT_EQ(pose[2], 100.0);
    u.setFixedLayHeight(true);
    ASSERT_TRUE(u.getWorkpiecePos(6, 0, 0, pose));
    EXPECT_EQ(pose[2], 0.0);
}

TEST(PalletUnit, SimpleGridSpansTheTaughtCorners)
{
    PalletUnit u;
    u.setUsePalletType(0);
    u.setSimplePalletPos(0, {0, 0, 0, 0, 0, 0, 0});
    u.setSimplePalletPos(1, {200, 0, 0, 0, 0, 0, 0});
    u.setSimplePalletPos(2, {0, 100, 0, 0, 0, 0, 0});
    u.setSimplePalletPos(3, {0, 0, 50, 0, 0, 0, 0});
    u.setXYZNum(3, 2, 2);
    EXPECT_EQ(u.getTotalWpNum(), 12);
    const PalletLayers& layers = u.getPositions();
    const double want[6][2] = {{0, 0}, {0, 100}, {100, 0}, {100, 100}, {200, 0}, {200, 100}};
    for (size_t k = 0; k < 2; ++k)
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(layers[k][i][0], want[i][0]);
            EXPECT_EQ(layers[k][i][1], want[i][1]);
            EXPECT_EQ(layers[k][i][2], 50.0 * static_cast<double>(k));
        }
    EXPECT_EQ(u.simple.getWidth(), 100.0);
    EXPECT_EQ(u.simple.getLength(), 100.0);
}

TEST(PalletUnit, PointDebugOffsetsAreTheSavedPoses)
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.setWorkpieceData(10, 10, 100);
    u.setFloorSum(2);
    u.setPointDebugLayers({{{1, 2, 3, 0, 0, 0.5, 0}}, {{4, 5, 6, 0, 0, 0, 0}, {7, 8, 9, 0, 0, 0, 0}}});
    u.setUsePalletPointDebug(true);
    EXPECT_EQ(u.getTotalWpNum(), 3);
    PalletPos pose{};
    ASSERT_TRUE(u.getWorkpiecePos(3, 1, 1, pose));
    EXPECT_EQ(pose[2], 9.0);
}

TEST(PalletUnit, CopiesRecomputeAndKeepTheirOwnPatterns)
{
    PalletUnit u;
    u.setUsePalletType(1);
    u.graphicHolder(0).setXYNum(2, 2);
    EXPECT_EQ(u.getTotalWpNum(), 4);
    PalletUnit copy(u);
    copy.graphicHolder(0).setXYNum(3, 3);
    EXPECT_EQ(copy.getTotalWpNum(), 9);
    EXPECT_EQ(u.getTotalWpNum(), 4);
    // The copy's patterns read the copy's sizes, not the original's.
    copy.setWorkpieceData(50, 50, 50);
    EXPECT_EQ(copy.getPositions()[0][1][1], 50.0);
    u = copy;
    EXPECT_EQ(u.getTotalWpNum(), 9);
    u.setWorkpieceData(70, 70, 70);
    EXPECT_EQ(u.getPositions()[0][1][1], 70.0);
    EXPECT_EQ(copy.getPositions()[0][1][1], 50.0);
}

}  // namespace
