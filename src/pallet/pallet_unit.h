#pragma once
// Everything known about one pallet number of one robot, behind setters that refuse values
// out of range (logged, the previous value stays), and the offsets of every piece.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pallet/layer_patterns.h"
#include "pallet/pallet_pos.h"

struct PalletBaseData {
    uint32_t gripperNum = 1;
    std::array<uint32_t, 4> gripper{{1, 1, 1, 1}};
    uint32_t userNum = 1;
    PalletPos enterPos = taughtDefault();
    PalletPos shiftPos = taughtDefault();
    PalletPos realPos = taughtDefault();
    bool changed = true;

    static PalletPos taughtDefault()
    {
        PalletPos p = palletPosFilled(9999.0);
        p[6] = 0.0;
        return p;
    }
};

struct PalletWorkpieceData {
    double workpieceLength = 1.0;
    double workpieceWidth = 1.0;
    double workpieceHeight = 1.0;
    double workpieceGapX = 0.0;
    double workpieceGapY = 0.0;
    double workpieceApproLenX = 0.0;
    double workpieceApproLenY = 0.0;
    double workpieceApproLenZ = 0.0;
    uint32_t workpieceApproMode = 0;
    bool workpieceApproEnable = false;
    bool changed = true;
};

struct PalletLayerData {
    int32_t floorSum = 1;
    uint32_t overlapType = 0;
    std::vector<int32_t> graphicNum{1};
    std::vector<double> heightRevise{0.0};
    double layHeightOffset = 0.0;
    bool fixedLayHeight = false;
    bool columnLay = false;
    bool floorAutoJustified = true;
    bool poseAutorotation = false;
    bool changed = true;
};

struct SimplePalletData {
    uint32_t userNum = 0;
    uint32_t gripperNum = 1;
    std::array<uint32_t, 4> gripper{{0, 0, 0, 0}};
    PalletPos enter{}, shift{}, real{};
    PalletPos O{}, X{}, Y{}, Z{};
    int32_t numX = 1;
    int32_t numY = 1;
    int32_t numZ = 1;
    bool changed = true;

    void caclDeviation(std::vector<PalletPos>& layer) const;
    int caclMatrixPosition(PalletLayers& layers) const;
    double getLength() const;
    double getWidth() const;
};

struct PointDebugPoint {
    double x = 0.0, y = 0.0, z = 0.0;
    double t = 0.0;  // degrees
    int32_t over = 0;  // 0, or 1, 2, 3: the entry, shift or work point is unreachable
};

struct PointDebugData {
    PalletLayers savedLayers;
    std::unique_ptr<std::vector<std::vector<PointDebugPoint>>> workTable;
};

class PalletUnit {
public:
    static constexpr int MAX_FLOORS = 9999;

    PalletUnit();
    PalletUnit(const PalletUnit& other);
    PalletUnit& operator=(const PalletUnit& other);
    ~PalletUnit() = default;

    // Base settings.
    void setGripperNum(int n);
    void bindingGripper(int index, int tool);
    void bindingUser(int n);
    void setPalletPos(int kind, const PalletPos& pose);
    // Workpiece.
    void setWorkpieceData(double width, double length, double height);
    void setGapData(double gapX, double gapY);
    void setApproachMode(int mode);
    void setApproachEnable(bool flag);
    void setApproachData(double x, double y, double z);
    // Layers.
    void setFloorSum(int n);
    void setOverlapType(int64_t t);
    void setLayHeightOffset(double h);
    void setFixedLayHeight(bool flag);
    void setColumnLay(bool flag);
    void setFloorAutoJustified(bool flag);
    void setPoseAutorotation(bool flag);
    void setGraphicNum(int index, int pattern);
    void setHeightRevise(int index, double value);
    // Simple grid.
    void setSimplePalletPos(int kind, const PalletPos& pose);
    void setXYZNum(int numX, int numY, int numZ);
    void setSimpleGripperNum(int n);
    void bindingSimpleGripper(int index, int tool);
    // Unit.
    void setUsePalletType(int64_t t);
    void setUsePalletPointDebug(bool flag);
    void setPointDebugLayers(const PalletLayers& layers);

    // By kind of palletizing.
    PalletPos getPalletPos(int kind) const;
    int getGripperNum() const;
    int getGripperTool(int gripper) const;
    int getUserNum() const;
    bool isPoseAutorotation() const;
    uint32_t getUsePalletType() const { return usePalletType; }
    bool getUsePalletPointDebug() const { return usePalletPointDebug; }

    // Positions; each rebuilds the offsets first when a setting changed.
    void updatePositions();
    bool isChanged() const;
    void clearChanged();
    int getTotalWpNum();
    int getTotalLayerNum();
    int getLayerWpSum(int layer);
    void getWorkpieceLocation(int n, int& layer, int& index);
    int getWorkpieceNum(int layer, int index);
    bool getWorkpiecePos(int n, int stackingFlag, int kind, PalletPos& pose);
    const PalletLayers& getPositions()
    {
        updatePositions();
        return positions;
    }

    Pallet::GraphicHolder& graphicHolder(int index) { return *graphic[static_cast<size_t>(index)]; }
    const Pallet::GraphicHolder& graphicHolder(int index) const { return *graphic[static_cast<size_t>(index)]; }
    const std::vector<std::vector<PointDebugPoint>>* getPointDebugData() const { return pointDebug.workTable.get(); }

    PalletBaseData base;
    PalletWorkpieceData workpiece;
    PalletLayerData layer;
    std::array<std::unique_ptr<Pallet::GraphicHolder>, 9> graphic;
    SimplePalletData simple;
    PointDebugData pointDebug;

private:
    void applyOverlap();
    void caclMatrixPosition();
    bool fullPallet() const { return usePalletType != 0; }

    PalletLayers positions;
    int32_t totalWpNum = 0;
    uint32_t usePalletType = 2;
    bool usePalletPointDebug = false;
    bool changed = true;
};
