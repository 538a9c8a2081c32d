/*
 * Works out where the pieces of one pallet layer lie, as offsets with x, y and z in entries 0 to 2
 * and the turn about z, in radians, in entry 5. Each pattern lays its pieces out from its own
 * counts and the workpiece sizes, unturned and unshifted. GraphicHolder owns the current pattern
 * and runs the steps in order: create, turn the layer, turn the pieces, shift. The result is
 * cached in the pattern, and the flag changed decides whether the next read calculates again.
 */
#include "pallet/layer_patterns.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/elog.h"
#include "pallet/pallet_unit.h"

namespace Pallet {

namespace {
constexpr double PI = 3.14159265358979323846;
constexpr const char* TAG = "pallet";
}  // namespace

// Only these four spellings pass: 270 and -180 are refused, and the switches below would leave
// them unturned.
bool isQuarterAngle(int angle) { return angle == 0 || angle == 90 || angle == 180 || angle == -90; }

// Turns about the origin. Both results need both old values, hence the copies: for 90 the point
// (3, 1) becomes (1, -3), for -90 it becomes (-1, 3).
void quarterTurn(int angle, double& x, double& y)
{
    const double ox = x;
    const double oy = y;
    switch (angle) {
    case 90: x = oy, y = -ox; break;
    case 180: x = -ox, y = -oy; break;
    case -90: x = -oy, y = ox; break;
    default: break;
    }
}

// Brings the sum back into -PI to PI, both ends included: 135 degrees turned by 90 gives 225,
// returned as -135 (in radians).
double turnedRz(int angle, double rz)
{
    switch (angle) {
    case 90: rz += PI / 2; break;
    case 180: rz += PI; break;
    case -90: rz -= PI / 2; break;
    default: break;
    }
    while (rz > PI) rz -= 2 * PI;
    while (rz < -PI) rz += 2 * PI;
    return rz;
}

// Finds the shift that puts the layer's centre back where it was before the turn. A centre of
// (300, 200) turned by 90 lands on (200, -300), so the shift is (100, 500). Without auto justify
// both shifts are zeroed, or an earlier one would go on being added.
void GraphicDataBase::centreTurn(const PatternSizes& s, double cx, double cy, int wholeAngle)
{
    if (!s.autoJustified) {
        autoTransLenX = 0.0;
        autoTransLenY = 0.0;
        return;
    }
    double tx = cx;
    double ty = cy;
    quarterTurn(wholeAngle, tx, ty);
    autoTransLenX = cx - tx;
    autoTransLenY = cy - ty;
}

namespace {
// With points false the pieces turn on the spot: only their angle changes, their places stay.
void rotateAll(int angle, std::vector<PalletPos>& offsets, bool points)
{
    for (PalletPos& p : offsets) {
        if (points) quarterTurn(angle, p[0], p[1]);
        p[5] = turnedRz(angle, p[5]);
    }
}
}  // namespace

// Rows and columns.

std::unique_ptr<GraphicDataBase> GraphicDataRanks::clone() const { return std::make_unique<GraphicDataRanks>(*this); }

void GraphicDataRanks::setXYNum(int x, int y)
{
    // The pendant's bounds hold for a file's counts too: each side 1 to 999, 9999 pieces a layer.
    constexpr int MAX_SIDE = 999;
    constexpr long long MAX_LAYER_PIECES = 9999;
    // Both limits count: 100 by 100 is within each side's range but makes 10000 pieces and is
    // refused. A refusal keeps both old counts.
    if (x < 1 || y < 1 || x > MAX_SIDE || y > MAX_SIDE || static_cast<long long>(x) * y > MAX_LAYER_PIECES) {
        log_w(TAG, "x,y方向个数应为1到999,每层不超过9999个");
        return;
    }
    numX = x;
    numY = y;
}

const char* GraphicDataRanks::wholeAngleText() const { return "行列模式整体旋转角度设置错误"; }
const char* GraphicDataRanks::singleAngleText() const { return "行列模式工件旋转角度设置错误"; }

void GraphicDataRanks::setRotationAngleWhole(int a)
{
    if (!isQuarterAngle(a)) {
        log_w(TAG, "%s", wholeAngleText());
        return;
    }
    rotationAngleWhole = a;
}

void GraphicDataRanks::setRotationAngleSingle(int a)
{
    if (!isQuarterAngle(a)) {
        log_w(TAG, "%s", singleAngleText());
        return;
    }
    rotationAngleSingle = a;
}

// The first piece's centre is the origin, width runs along x and length along y. y counts fastest,
// so 2 by 3 gives the three pieces at x = 0 before those of the next row.
void GraphicDataRanks::createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const
{
    out.clear();
    out.reserve(static_cast<size_t>(numX) * static_cast<size_t>(numY));
    for (int i = 0; i < numX; ++i)
        for (int j = 0; j < numY; ++j) {
            PalletPos p{};
            p[0] = i * (s.width + s.gapX);
            p[1] = j * (s.length + s.gapY);
            out.push_back(p);
        }
}

void GraphicDataRanks::rotateWhole(std::vector<PalletPos>& offsets) const
{
    rotateAll(rotationAngleWhole, offsets, true);
}

void GraphicDataRanks::rotateSingle(std::vector<PalletPos>& offsets) const
{
    rotateAll(rotationAngleSingle, offsets, false);
}

// The centre lies midway between the first and last piece centres: width 200, gap 10 and 4 pieces
// give 210 * 3 / 2 = 315.
void GraphicDataRanks::calcAutoTransLen(const PatternSizes& s)
{
    centreTurn(s, (s.width + s.gapX) * (numX - 1) / 2.0, (s.length + s.gapY) * (numY - 1) / 2.0, rotationAngleWhole);
}

// Criss-cross.

std::unique_ptr<GraphicDataBase> GraphicDataIntertwining::clone() const
{
    return std::make_unique<GraphicDataIntertwining>(*this);
}

const char* GraphicDataIntertwining::wholeAngleText() const { return "纵横交错模式整体旋转角度设置错误"; }
const char* GraphicDataIntertwining::singleAngleText() const { return "纵横交错模式工件旋转角度设置错误"; }

// Puts numY unturned pieces in a column at x = 0, then numX columns of pieces turned by 90
// degrees, spread over the same height. With length 400, width 250, no gaps and numY 2 the column
// is 800 high; fit is 550 / 250 + 1 = 3.2, so 3 turned pieces with 25 between them, at y = -75,
// 200 and 475. They run from -200 to 600, just as the column does.
void GraphicDataIntertwining::createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const
{
    out.clear();
    const double L = s.length;
    const double W = s.width;
    const double column = numY * L + (numY - 1) * s.gapY;
    // A piece wider than the column fits no turned piece; a tiny width is capped at a full layer.
    const double step = W + s.gapX;
    double fit = step > 0.0 ? (column - W) / step + 1.0 : 0.0;
    if (!std::isfinite(fit) || fit < 0.0) fit = 0.0;
    // The cap has to come before the cast, because converting a double beyond int's range is
    // undefined.
    const int count = static_cast<int>(std::min(fit, 9999.0));
    const double spacing = count > 1 ? (column - W) / (count - 1) - W : 0.0;
    for (int j = 0; j < numY; ++j) {
        PalletPos p{};
        p[1] = j * (L + s.gapY);
        out.push_back(p);
    }
    for (int i = 0; i < numX; ++i)
        for (int j = 0; j < count; ++j) {
            PalletPos p{};
            p[0] = (W + L) / 2.0 + s.gapX + i * (L + s.gapX);
            // A single turned piece sits at mid-height of the column; more of them start flush
            // with its lower edge, which is half a length below the origin.
            p[1] = count == 1 ? (column - L) / 2.0 : (W - L) / 2.0 + j * (W + spacing);
            p[5] = PI / 2;
            out.push_back(p);
        }
}

// In x this is the middle of the outer edges, not of the piece centres, as the layer ends in half
// a width on one side and half a length on the other. Length 400, width 250, no gap and one turned
// column reach from -125 to 525, centre 200.
void GraphicDataIntertwining::calcAutoTransLen(const PatternSizes& s)
{
    centreTurn(s, (s.length + s.gapX) * numX / 2.0, (s.length + s.gapY) * (numY - 1) / 2.0, rotationAngleWhole);
}

// Ring of four.

std::unique_ptr<GraphicDataBase> GraphicDataGearType::clone() const
{
    return std::make_unique<GraphicDataGearType>(*this);
}

void GraphicDataGearType::setRotationAngleWhole(int a)
{
    if (!isQuarterAngle(a)) {
        log_w(TAG, "回字型模式整体旋转角度设置错误");
        return;
    }
    rotationAngleWhole = a;
}

void GraphicDataGearType::setRotationAngleSingle(int a)
{
    if (!isQuarterAngle(a)) {
        log_w(TAG, "回字型模式工件旋转角度设置错误");
        return;
    }
    rotationAngleSingle = a;
}

// Four pieces around a hole, each a quarter turn on from the one before. Length 400, width 200 and
// no gaps give centres (0, 0), (100, 300), (400, 200) and (300, -100): a square of side 600 with a
// hole of 200 by 200, which is length less width. The counts play no part.
void GraphicDataGearType::createPositions(const PatternSizes& s, std::vector<PalletPos>& out) const
{
    const double L = s.length;
    const double W = s.width;
    out.assign(4, PalletPos{});
    out[1][0] = (L - W) / 2.0;
    out[1][1] = (L + W) / 2.0 + s.gapY;
    out[1][5] = PI / 2;
    out[2][0] = L + s.gapX;
    out[2][1] = W + s.gapY;
    out[2][5] = PI;
    out[3][0] = (W + L) / 2.0 + s.gapX;
    out[3][1] = (W - L) / 2.0;
    out[3][5] = -PI / 2;
}

void GraphicDataGearType::rotateWhole(std::vector<PalletPos>& offsets) const
{
    rotateAll(rotationAngleWhole, offsets, true);
}

void GraphicDataGearType::rotateSingle(std::vector<PalletPos>& offsets) const
{
    rotateAll(rotationAngleSingle, offsets, false);
}

void GraphicDataGearType::calcAutoTransLen(const PatternSizes& s)
{
    centreTurn(s, (s.length + s.gapX) / 2.0, (s.width + s.gapY) / 2.0, rotationAngleWhole);
}

// Pieces one by one.

std::unique_ptr<GraphicDataBase> GraphicDataCustom::clone() const { return std::make_unique<GraphicDataCustom>(*this); }

void GraphicDataCustom::setRotationAngleWhole(int a)
{
    if (!isQuarterAngle(a)) {
        log_w(TAG, "自定义模式整体旋转角度设置错误");
        return;
    }
    rotationAngleWhole = a;
}

// Has to run before setEachPos, which accepts indices up to sum only. Pieces already set are kept
// when the number grows; those beyond a smaller one are lost.
void GraphicDataCustom::setWorkpieceSum(int n)
{
    if (n < 1) {
        log_w(TAG, "自定义模式设置工件总数应为正数");
        return;
    }
    sum = n;
    eachVec.resize(static_cast<size_t>(n));
}

// The index counts from 1, so piece 1 goes into entry 0.
void GraphicDataCustom::setEachPos(int index, const EachPos& piece)
{
    if (index < 1 || index > sum) {
        log_w(TAG, "自定义模式设置工件个数超限");
        return;
    }
    eachVec[static_cast<size_t>(index - 1)] = piece;
}

void GraphicDataCustom::createPositions(const PatternSizes& /*s*/, std::vector<PalletPos>& out) const
{
    out.clear();
    // Takes the smaller of the count and the stored entries, a negative count as 0, so the loop
    // cannot run past the vector.
    const size_t n = std::min(eachVec.size(), static_cast<size_t>(std::max(sum, 0)));
    for (size_t i = 0; i < n; ++i) {
        PalletPos p{};
        p[0] = eachVec[i].X;
        p[1] = eachVec[i].Y;
        p[2] = eachVec[i].h;
        p[5] = eachVec[i].t * PI / 180.0;
        out.push_back(p);
    }
}

void GraphicDataCustom::rotateWhole(std::vector<PalletPos>& offsets) const
{
    rotateAll(rotationAngleWhole, offsets, true);
}

// Uses the middle of the box around the piece centres, not their mean: X values 0, 100 and 500
// give 250, not 200. Without pieces the centre stays at the origin and the shift is zero.
void GraphicDataCustom::calcAutoTransLen(const PatternSizes& s)
{
    const size_t n = std::min(eachVec.size(), static_cast<size_t>(std::max(sum, 0)));
    double cx = 0.0;
    double cy = 0.0;
    if (n > 0) {
        double minX = eachVec[0].X, maxX = eachVec[0].X, minY = eachVec[0].Y, maxY = eachVec[0].Y;
        for (size_t i = 1; i < n; ++i) {
            minX = std::min(minX, eachVec[i].X);
            maxX = std::max(maxX, eachVec[i].X);
            minY = std::min(minY, eachVec[i].Y);
            maxY = std::max(maxY, eachVec[i].Y);
        }
        cx = (minX + maxX) / 2.0;
        cy = (minY + maxY) / 2.0;
    }
    centreTurn(s, cx, cy, rotationAngleWhole);
}

// The holder.

GraphicHolder::GraphicHolder(const PalletUnit* owner) : m_pattern(std::make_unique<GraphicDataRanks>()), m_owner(owner)
{}

// The pattern is cloned, so that the two holders can be edited apart. The cached positions came
// from the other owner's sizes and are dropped.
GraphicHolder::GraphicHolder(const GraphicHolder& other, const PalletUnit* owner)
    : m_pattern(other.m_pattern->clone()), m_owner(owner)
{
    m_pattern->cache.clear();
}

// Read from the owner at each calculation and not stored here. A new workpiece size or auto
// justify setting therefore reaches the positions only once changed is set. Without an owner the
// defaults of PatternSizes hold.
PatternSizes GraphicHolder::sizes() const
{
    PatternSizes s;
    if (m_owner) {
        const PalletWorkpieceData& w = m_owner->workpiece;
        s.length = w.workpieceLength;
        s.width = w.workpieceWidth;
        s.gapX = w.workpieceGapX;
        s.gapY = w.workpieceGapY;
        s.autoJustified = m_owner->layer.floorAutoJustified;
    }
    return s;
}

// Like the setters below, it sets changed even if the pattern refused the value; the next read
// then just recalculates with the old one.
void GraphicHolder::setXYNum(int x, int y)
{
    m_pattern->setXYNum(x, y);
    changed = true;
}

void GraphicHolder::setRotationAngleWhole(int a)
{
    m_pattern->setRotationAngleWhole(a);
    changed = true;
}

void GraphicHolder::setRotationAngleSingle(int a)
{
    m_pattern->setRotationAngleSingle(a);
    changed = true;
}

void GraphicHolder::setWorkpieceSum(int n)
{
    m_pattern->setWorkpieceSum(n);
    changed = true;
}

void GraphicHolder::setEachPos(int index, const EachPos& piece)
{
    m_pattern->setEachPos(index, piece);
    changed = true;
}

void GraphicHolder::setTransLen(double x, double y)
{
    m_pattern->transLenX = x;
    m_pattern->transLenY = y;
    changed = true;
}

// Choosing the current kind again keeps the pattern with its counts and angles. A different kind
// replaces it by a new one, so counts, angles, the manual shift and the cache are gone.
bool GraphicHolder::setGraphicType(int kind)
{
    if (kind < 0 || kind > 3) {
        log_w(TAG, "图形类型设置错误 ( graphicType = %d )", kind);
        return false;
    }
    if (static_cast<uint32_t>(kind) == m_pattern->graphicType) return true;
    switch (kind) {
    case RANKS: m_pattern = std::make_unique<GraphicDataRanks>(); break;
    case INTERTWINING: m_pattern = std::make_unique<GraphicDataIntertwining>(); break;
    case GEAR_TYPE: m_pattern = std::make_unique<GraphicDataGearType>(); break;
    default: m_pattern = std::make_unique<GraphicDataCustom>(); break;
    }
    changed = true;
    return true;
}

// Both turns come before the shift: the layer turns about the origin, and the automatic shift is
// worked out for a centre turned in that way. Shifting first would turn the shift as well.
void GraphicHolder::getPositions(std::vector<PalletPos>& out)
{
    if (!changed) {
        out = m_pattern->cache;
        return;
    }
    const PatternSizes s = sizes();
    m_pattern->createPositions(s, out);
    m_pattern->rotateWhole(out);
    m_pattern->rotateSingle(out);
    m_pattern->calcAutoTransLen(s);
    const double dx = m_pattern->transLenX + m_pattern->autoTransLenX;
    const double dy = m_pattern->transLenY + m_pattern->autoTransLenY;
    for (PalletPos& p : out) {
        p[0] += dx;
        p[1] += dy;
    }
    m_pattern->cache = out;
    changed = false;
}

// The pattern's shift is brought up to date only by getPositions, so a pending change is worked
// out first and the positions thrown away.
double GraphicHolder::getAutoTransLenX()
{
    if (changed) {
        std::vector<PalletPos> tmp;
        getPositions(tmp);
    }
    return m_pattern->autoTransLenX;
}

double GraphicHolder::getAutoTransLenY()
{
    if (changed) {
        std::vector<PalletPos> tmp;
        getPositions(tmp);
    }
    return m_pattern->autoTransLenY;
}

// Gives the finished positions, turned and shifted, with angles in degrees above -180 and up to
// 180, so that -180 is returned as 180.
int GraphicHolder::getEachVec(std::vector<EachPos>& out)
{
    std::vector<PalletPos> positions;
    getPositions(positions);
    out.clear();
    for (const PalletPos& p : positions) {
        double t = p[5] * 180.0 / PI;
        while (t > 180.0) t -= 360.0;
        while (t <= -180.0) t += 360.0;
        out.push_back(EachPos{p[0], p[1], t, 0, 0.0});
    }
    return static_cast<int>(out.size());
}

void GraphicHolder::convertToCustom()
{
    if (m_pattern->graphicType == CUSTOM) return;
    // Read before the type changes, since setGraphicType destroys the old pattern along with its
    // counts and angles.
    std::vector<PalletPos> positions;
    getPositions(positions);
    setGraphicType(CUSTOM);
    setWorkpieceSum(static_cast<int>(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k)
        setEachPos(static_cast<int>(k + 1),
                   EachPos{positions[k][0], positions[k][1], positions[k][5] * 180.0 / PI, 0, 0.0});
    // The setters above have set changed. Storing the positions and clearing it makes the next
    // read return them exactly as they were; a later edit starts from the single pieces, which
    // already contain the old turns and shifts.
    m_pattern->cache = positions;
    changed = false;
}

}  // namespace Pallet
