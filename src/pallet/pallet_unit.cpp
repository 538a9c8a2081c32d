#include "pallet/pallet_unit.h"

#include <cmath>

#include "foundation/log/elog.h"

namespace {
constexpr const char* PAL_TAG = "pallet";

// The gripper settings of the full and the simple pallet share their limits and warnings.
bool palletGripperNumValid(int n)
{
    if (n >= 1 && n <= 4) return true;
    log_w(PAL_TAG, "设置抓手个数输入值为 ( gripperNum = %d )，超出取值范围。请在区间[1,4]内赋值", n);
    return false;
}

bool palletGripperToolValid(int index, int tool)
{
    if (index >= 0 && index <= 3 && tool >= 1 && tool <= 999) return true;
    log_w(PAL_TAG,
          "设置抓手工具号输入值为 ( gripper %d = %d )，超出取值范围。抓手号请在区间[1,4]内赋值；工具号请在区间[1,"
          "999]内赋值",
          index + 1, tool);
    return false;
}

}  // namespace

PalletUnit::PalletUnit()
{
    for (auto& g : graphic) g = std::make_unique<Pallet::GraphicHolder>(this);
}

PalletUnit::PalletUnit(const PalletUnit& other)
    : base(other.base),
      workpiece(other.workpiece),
      layer(other.layer),
      simple(other.simple),
      positions(other.positions),
      totalWpNum(other.totalWpNum),
      usePalletType(other.usePalletType),
      usePalletPointDebug(other.usePalletPointDebug),
      changed(other.changed)
{
    for (size_t i = 0; i < graphic.size(); ++i)
        graphic[i] = std::make_unique<Pallet::GraphicHolder>(*other.graphic[i], this);
    pointDebug.savedLayers = other.pointDebug.savedLayers;
    if (other.pointDebug.workTable)
        pointDebug.workTable = std::make_unique<std::vector<std::vector<PointDebugPoint>>>(*other.pointDebug.workTable);
}

PalletUnit& PalletUnit::operator=(const PalletUnit& other)
{
    if (this == &other) return *this;
    PalletUnit copy(other);
    base = copy.base;
    workpiece = copy.workpiece;
    layer = std::move(copy.layer);
    simple = copy.simple;
    positions = std::move(copy.positions);
    totalWpNum = copy.totalWpNum;
    usePalletType = copy.usePalletType;
    usePalletPointDebug = copy.usePalletPointDebug;
    changed = copy.changed;
    for (size_t i = 0; i < graphic.size(); ++i)
        graphic[i] = std::make_unique<Pallet::GraphicHolder>(*other.graphic[i], this);
    pointDebug.savedLayers = std::move(copy.pointDebug.savedLayers);
    pointDebug.workTable = std::move(copy.pointDebug.workTable);
    return *this;
}

// Base settings.

void PalletUnit::setGripperNum(int n)
{
    if (!palletGripperNumValid(n)) return;
    base.gripperNum = static_cast<uint32_t>(n);
    base.changed = true;
}

void PalletUnit::bindingGripper(int index, int tool)
{
    if (!palletGripperToolValid(index, tool)) return;
    base.gripper[static_cast<size_t>(index)] = static_cast<uint32_t>(tool);
    base.changed = true;
}

void PalletUnit::bindingUser(int n)
{
    if (n < 1 || n > 999) {
        log_w(PAL_TAG, "设置用户坐标系输入值为 ( userNum = %d )，超出取值范围。请在区间[1,999]内赋值", n);
        return;
    }
    base.userNum = static_cast<uint32_t>(n);
    base.changed = true;
}

void PalletUnit::setPalletPos(int kind, const PalletPos& pose)
{
    switch (kind) {
    case 0: base.enterPos = pose; break;
    case 1: base.shiftPos = pose; break;
    case 2: base.realPos = pose; break;
    default: log_w(PAL_TAG, "位置点类型设置错误"); return;
    }
    base.changed = true;
}

// Workpiece.

void PalletUnit::setWorkpieceData(double width, double length, double height)
{
    if (!(width > 0.0 && length > 0.0 && height > 0.0)) {
        log_w(PAL_TAG, "工件长宽高参数应为正数");
        return;
    }
    workpiece.workpieceWidth = width;
    workpiece.workpieceLength = length;
    workpiece.workpieceHeight = height;
    workpiece.changed = true;
}

void PalletUnit::setGapData(double gapX, double gapY)
{
    if (!(gapX >= 0.0 && gapY >= 0.0)) {
        log_w(PAL_TAG, "工件间隙参数应为非负数");
        return;
    }
    workpiece.workpieceGapX = gapX;
    workpiece.workpieceGapY = gapY;
    workpiece.changed = true;
}

void PalletUnit::setApproachMode(int mode)
{
    if (mode < 0 || mode > 1) {
        log_w(PAL_TAG, "接近方式类型设置错误");
        return;
    }
    workpiece.workpieceApproMode = static_cast<uint32_t>(mode);
    workpiece.changed = true;
}

void PalletUnit::setApproachEnable(bool flag)
{
    workpiece.workpieceApproEnable = flag;
    workpiece.changed = true;
}

void PalletUnit::setApproachData(double x, double y, double z)
{
    if (!(x >= 0.0 && y >= 0.0 && z >= 0.0)) {
        log_w(PAL_TAG, "接近距离应为非负数");
        return;
    }
    workpiece.workpieceApproLenX = x;
    workpiece.workpieceApproLenY = y;
    workpiece.workpieceApproLenZ = z;
    workpiece.changed = true;
}

// Layers.

void PalletUnit::applyOverlap()
{
    std::vector<int32_t>& g = layer.graphicNum;
    const size_t n = g.size();
    if (layer.overlapType == 0) {
        for (size_t i = 1; i < n; ++i) g[i] = g[0];
    } else if (layer.overlapType == 1) {
        for (size_t i = 2; i < n; ++i) g[i] = g[i % 2];
    }
}

void PalletUnit::setFloorSum(int n)
{
    if (n < 1 || n > MAX_FLOORS) {
        log_w(PAL_TAG, "设置层数输入值为 ( floorSum = %d )，超出取值范围。请在区间[1,9999]内赋值", n);
        return;
    }
    layer.floorSum = n;
    layer.graphicNum.resize(static_cast<size_t>(n), 1);
    layer.heightRevise.resize(static_cast<size_t>(n), 0.0);
    applyOverlap();
    layer.changed = true;
}

void PalletUnit::setOverlapType(int64_t t)
{
    // Negative values read as huge unsigned ones: both become 2.
    const uint32_t type = (t < 0 || t > 2) ? 2u : static_cast<uint32_t>(t);
    if (type == layer.overlapType) return;
    layer.overlapType = type;
    applyOverlap();
    layer.changed = true;
}

void PalletUnit::setLayHeightOffset(double h)
{
    if (!(h >= 0.0)) {
        log_w(PAL_TAG, "放货点高度补偿应为非负数");
        return;
    }
    layer.layHeightOffset = h;
    layer.changed = true;
}

void PalletUnit::setFixedLayHeight(bool flag)
{
    layer.fixedLayHeight = flag;
    layer.changed = true;
}

void PalletUnit::setColumnLay(bool flag)
{
    layer.columnLay = flag;
    if (flag && layer.overlapType != 0) {
        layer.overlapType = 0;
        applyOverlap();
    }
    layer.changed = true;
}

void PalletUnit::setFloorAutoJustified(bool flag)
{
    layer.floorAutoJustified = flag;
    layer.changed = true;
}

void PalletUnit::setPoseAutorotation(bool flag)
{
    layer.poseAutorotation = flag;
    layer.changed = true;
}

void PalletUnit::setGraphicNum(int index, int pattern)
{
    if (index < 0 || index >= MAX_FLOORS || pattern < 1 || pattern > 9 || index >= layer.floorSum) {
        log_w(
            PAL_TAG,
            "设置图像编号为 ( graphicNum %d = %d )，超出取值范围。图像所在层数请在区间[1,9999]内赋值；图像编号请在区间["
            "1,9]内赋值",
            index + 1, pattern);
        return;
    }
    if (layer.overlapType != 2 && index > 1) return;
    layer.graphicNum[static_cast<size_t>(index)] = pattern;
    applyOverlap();
    layer.changed = true;
}

void PalletUnit::setHeightRevise(int index, double value)
{
    if (index < 0 || index >= MAX_FLOORS || index >= layer.floorSum) {
        log_w(PAL_TAG, "高度修正设置层数输入值为 ( floorID = %d )，超出取值范围。请在区间[1,9999]内赋值", index + 1);
        return;
    }
    layer.heightRevise[static_cast<size_t>(index)] = value;
    layer.changed = true;
}

// Simple grid.

void PalletUnit::setSimplePalletPos(int kind, const PalletPos& pose)
{
    PalletPos* slots[] = {&simple.O, &simple.X, &simple.Y, &simple.Z, &simple.enter, &simple.shift, &simple.real};
    if (kind < 0 || kind > 6) {
        log_w(PAL_TAG, "简易码垛位置点类型设置错误");
        return;
    }
    *slots[kind] = pose;
    simple.changed = true;
}

void PalletUnit::setXYZNum(int numX, int numY, int numZ)
{
    const int64_t perLayer = static_cast<int64_t>(numX) * numY;
    if (numX < 1 || numX > 999 || numY < 1 || numY > 999 || numZ < 1 || numZ > 9999 || perLayer > 9999 ||
        perLayer * numZ > 99999) {
        log_w(PAL_TAG, "简易码垛工件行数、列数、层数个数不在有效范围内");
        return;
    }
    simple.numX = numX;
    simple.numY = numY;
    simple.numZ = numZ;
    simple.changed = true;
}

void PalletUnit::setSimpleGripperNum(int n)
{
    if (!palletGripperNumValid(n)) return;
    simple.gripperNum = static_cast<uint32_t>(n);
    simple.changed = true;
}

void PalletUnit::bindingSimpleGripper(int index, int tool)
{
    if (!palletGripperToolValid(index, tool)) return;
    simple.gripper[static_cast<size_t>(index)] = static_cast<uint32_t>(tool);
    simple.changed = true;
}

// Unit.

void PalletUnit::setUsePalletType(int64_t t)
{
    if (t < 0 || t > 2) {
        log_w(PAL_TAG, "设置的码垛使用类型参数无效");
        return;
    }
    if (static_cast<uint32_t>(t) == usePalletType) return;
    usePalletType = static_cast<uint32_t>(t);
    changed = true;
}

void PalletUnit::setUsePalletPointDebug(bool flag)
{
    usePalletPointDebug = flag;
    changed = true;
}

void PalletUnit::setPointDebugLayers(const PalletLayers& layers)
{
    pointDebug.savedLayers = layers;
    changed = true;
}

// By kind of palletizing.

PalletPos PalletUnit::getPalletPos(int kind) const
{
    if (fullPallet()) {
        if (kind == 0) return base.enterPos;
        if (kind == 1) return base.shiftPos;
        return base.realPos;
    }
    if (kind == 0) return simple.enter;
    if (kind == 1) return simple.shift;
    return simple.real;
}

int PalletUnit::getGripperNum() const { return static_cast<int>(fullPallet() ? base.gripperNum : simple.gripperNum); }

int PalletUnit::getGripperTool(int gripper) const
{
    if (gripper < 1 || gripper > 4) return 0;
    const auto& tools = fullPallet() ? base.gripper : simple.gripper;
    return static_cast<int>(tools[static_cast<size_t>(gripper - 1)]);
}

int PalletUnit::getUserNum() const { return static_cast<int>(fullPallet() ? base.userNum : simple.userNum); }

bool PalletUnit::isPoseAutorotation() const { return fullPallet() && layer.poseAutorotation; }

// Positions.

bool PalletUnit::isChanged() const
{
    if (changed || base.changed || workpiece.changed || layer.changed || simple.changed) return true;
    for (const auto& g : graphic)
        if (g->changed) return true;
    return false;
}

void PalletUnit::clearChanged()
{
    changed = base.changed = workpiece.changed = layer.changed = simple.changed = false;
    for (auto& g : graphic) g->changed = false;
}

void PalletUnit::updatePositions()
{
    if (!isChanged()) return;
    // Pattern caches hold the old sizes: any change of the unit recomputes the patterns.
    if (changed || workpiece.changed || layer.changed)
        for (auto& g : graphic) g->changed = true;
    caclMatrixPosition();
    clearChanged();
}

void PalletUnit::caclMatrixPosition()
{
    totalWpNum = 0;
    if (usePalletPointDebug) {
        positions = pointDebug.savedLayers;
        for (const auto& l : positions) totalWpNum += static_cast<int32_t>(l.size());
        return;
    }
    if (!fullPallet()) {
        totalWpNum = simple.caclMatrixPosition(positions);
        return;
    }
    positions.assign(static_cast<size_t>(layer.floorSum), {});
    double h = 0.0;
    for (int i = 0; i < layer.floorSum; ++i) {
        const size_t li = static_cast<size_t>(i);
        const int pattern = li < layer.graphicNum.size() ? layer.graphicNum[li] : 1;
        const int gi = (pattern >= 1 && pattern <= 9) ? pattern - 1 : 0;
        graphic[static_cast<size_t>(gi)]->getPositions(positions[li]);
        totalWpNum += static_cast<int32_t>(positions[li].size());
        h += li < layer.heightRevise.size() ? layer.heightRevise[li] : 0.0;
        for (PalletPos& p : positions[li]) p[2] += i * workpiece.workpieceHeight + h;
    }
    int j = 0;
    for (size_t i = 0; i < positions.size(); ++i)
        for (size_t k = 0; k < positions[i].size(); ++k, ++j) {
            if (j > 49 && j < totalWpNum - 49) continue;
            const PalletPos& p = positions[i][k];
            log_i(PAL_TAG, "matrixPos[%d][%d]=%f,%f,%f,,,%f,%f,%f", static_cast<int>(i), static_cast<int>(k), p[0],
                  p[1], p[2], p[3], p[4], p[5]);
        }
}

int PalletUnit::getTotalWpNum()
{
    updatePositions();
    return totalWpNum;
}

int PalletUnit::getTotalLayerNum()
{
    updatePositions();
    return static_cast<int>(positions.size());
}

int PalletUnit::getLayerWpSum(int layerNo)
{
    updatePositions();
    if (layerNo <= 0 || layerNo > static_cast<int>(positions.size())) return -1;
    return static_cast<int>(positions[static_cast<size_t>(layerNo - 1)].size());
}

void PalletUnit::getWorkpieceLocation(int n, int& layerNo, int& index)
{
    updatePositions();
    if (n == 0) {
        layerNo = 1;
        index = 0;
        return;
    }
    layerNo = -1;
    index = -1;
    if (n < 0 || n > totalWpNum) return;
    const int layers = static_cast<int>(positions.size());
    if (usePalletType == 1 && layer.columnLay && !usePalletPointDebug && layers > 0) {
        layerNo = (n - 1) % layers + 1;
        index = (n - 1) / layers + 1;
        return;
    }
    int rest = n;
    for (int i = 0; i < layers; ++i) {
        const int size = static_cast<int>(positions[static_cast<size_t>(i)].size());
        if (rest <= size) {
            layerNo = i + 1;
            index = rest;
            return;
        }
        rest -= size;
    }
}

int PalletUnit::getWorkpieceNum(int layerNo, int index)
{
    updatePositions();
    const int layers = static_cast<int>(positions.size());
    if (layerNo < 1 || layerNo > layers) return -1;
    if (index < 1 || index > static_cast<int>(positions[static_cast<size_t>(layerNo - 1)].size())) return -1;
    if (usePalletType == 1 && layer.columnLay && !usePalletPointDebug) return layerNo + (index - 1) * layers;
    int n = index;
    for (int i = 0; i < layerNo - 1; ++i) n += static_cast<int>(positions[static_cast<size_t>(i)].size());
    return n;
}

bool PalletUnit::getWorkpiecePos(int n, int stackingFlag, int kind, PalletPos& pose)
{
    updatePositions();
    if (n < 1 || n > totalWpNum) return false;
    int layerNo = 0;
    int index = 0;
    getWorkpieceLocation(n, layerNo, index);
    if (layerNo < 1 || index < 1) return false;
    const std::vector<PalletPos>& l = positions[static_cast<size_t>(layerNo - 1)];
    if (static_cast<size_t>(index) > l.size()) return false;
    pose = l[static_cast<size_t>(index - 1)];
    const bool full = usePalletType == 1;
    if (full && layer.fixedLayHeight) pose[2] = 0.0;
    if (kind == 0) {
        if (full) {
            pose[0] = 0.0;
            pose[1] = 0.0;
        } else {
            pose = l.front();
        }
        pose[5] = 0.0;
    } else if (kind == 2 && stackingFlag == 0) {
        pose[2] += layer.layHeightOffset;
    }
    return true;
}

// Simple grid geometry.

namespace {
PalletPos simpleStep(const PalletPos& from, const PalletPos& to, int num)
{
    PalletPos s{};
    if (num < 2) return s;
    for (int k = 0; k < 3; ++k)
        s[static_cast<size_t>(k)] = (to[static_cast<size_t>(k)] - from[static_cast<size_t>(k)]) / (num - 1);
    return s;
}

double simpleSpan(const PalletPos& from, const PalletPos& to, int num)
{
    if (num < 2) return 10.0;
    const double d = std::sqrt((to[0] - from[0]) * (to[0] - from[0]) + (to[1] - from[1]) * (to[1] - from[1]) +
                               (to[2] - from[2]) * (to[2] - from[2]));
    const double v = d / (num - 1);
    return v < 1.0 ? 1.0 : v;
}
}  // namespace

void SimplePalletData::caclDeviation(std::vector<PalletPos>& out) const
{
    const PalletPos sx = simpleStep(O, X, numX);
    const PalletPos sy = simpleStep(O, Y, numY);
    log_i(PAL_TAG, "简易码垛计算：XX=%f,XY=%f,XZ=%f,", sx[0], sx[1], sx[2]);
    log_i(PAL_TAG, "简易码垛计算：YX=%f,YY=%f,YZ=%f,", sy[0], sy[1], sy[2]);
    out.clear();
    for (int i = 0; i < numX; ++i)
        for (int j = 0; j < numY; ++j) {
            PalletPos p{};
            for (size_t k = 0; k < 3; ++k) p[k] = i * sx[k] + j * sy[k];
            out.push_back(p);
        }
}

int SimplePalletData::caclMatrixPosition(PalletLayers& layers) const
{
    layers.assign(static_cast<size_t>(numZ), {});
    const PalletPos sz = simpleStep(O, Z, numZ);
    log_i(PAL_TAG, "简易码垛计算：ZX=%f,ZY=%f,ZZ=%f,", sz[0], sz[1], sz[2]);
    caclDeviation(layers[0]);
    for (size_t k = 1; k < layers.size(); ++k) {
        layers[k] = layers[0];
        for (PalletPos& p : layers[k])
            for (size_t c = 0; c < 3; ++c) p[c] += static_cast<double>(k) * sz[c];
    }
    for (size_t k = 0; k < layers.size(); ++k)
        for (size_t i = 0; i < layers[k].size(); ++i) {
            const PalletPos& p = layers[k][i];
            log_i(PAL_TAG, "matrixPos[%d][%d]=%f,%f,%f,,,%f,%f,%f", static_cast<int>(k), static_cast<int>(i), p[0],
                  p[1], p[2], p[3], p[4], p[5]);
        }
    return static_cast<int>(layers[0].size()) * numZ;
}

double SimplePalletData::getLength() const { return simpleSpan(O, Y, numY); }
double SimplePalletData::getWidth() const { return simpleSpan(O, X, numX); }
