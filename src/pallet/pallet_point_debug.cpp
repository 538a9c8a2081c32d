/*
 * Builds and corrects a unit's working table of piece offsets. preparePointDebug fills the table
 * from the unit's computed positions, after which the PointDebug functions change one piece, one
 * layer or the layers like it, and pointDebugTarget turns an entry into a pose to move to. Whoever
 * changes an entry runs setOver on it, so its reach mark follows its offset. Layers and pieces are
 * numbered from 1 in the calls and from 0 in the table, and table angles are in degrees while
 * poses use radians. No function here takes a lock.
 */
#include "pallet/pallet_point_debug.h"

#include <cmath>

#include "foundation/log/elog.h"
#include "robot/robot.h"

namespace Pallet {

namespace {

constexpr double PD_PI = 3.14159265358979323846;

// Null until preparePointDebug has built the table.
PointTable* tableOf(PalletUnit& u) { return u.pointDebug.workTable.get(); }

// Null for a missing table, layer or piece. The pointer leads into the table itself, so it must
// not be kept across a call that rebuilds the table.
PointDebugPoint* entryOf(PalletUnit& u, int layer, int num)
{
    PointTable* t = tableOf(u);
    if (!t || layer < 1 || layer > static_cast<int>(t->size())) return nullptr;
    std::vector<PointDebugPoint>& l = (*t)[static_cast<size_t>(layer - 1)];
    if (num < 1 || num > static_cast<int>(l.size())) return nullptr;
    return &l[static_cast<size_t>(num - 1)];
}

// A piece is turned about Z only: an entry with t = 90 gives about 1.5708 at index 5 and 0 for the
// tilts and the seventh axis.
PalletPos offsetOf(const PointDebugPoint& p) { return {p.x, p.y, p.z, 0, 0, p.t * PD_PI / 180.0, 0}; }

// The piece's over, or the layer's first piece's when the piece itself is reachable.
void setOver(PalletUnit& u, Robot* robot, std::vector<PointDebugPoint>& layer, size_t j)
{
    const int over = checkPosOverLimit(u, robot, static_cast<int>(j) + 1, offsetOf(layer[j]));
    // The entry point is checked for the first piece only, so its failure has to be passed on:
    // when piece 1 has 1, piece 4 with a 0 of its own shows 1 too. Loops over a layer must
    // therefore start at the first piece, or the others take over an old mark.
    layer[j].over = (j > 0 && over == 0) ? layer[0].over : over;
}

// Taught point of the kind plus the offset, in the base frame.
void pointWithOffset(PalletUnit& u, Robot* robot, int kind, PalletPos offset, double base[7])
{
    const PalletPos taught = u.getPalletPos(kind);
    // With any use type but 0 the offset is added in the unit's user frame, so the taught point is
    // taken there and the sum brought back. With type 0 the offset is added directly to the
    // base-frame values.
    const bool full = u.getUsePalletType() != 0;
    double t[7] = {taught[0], taught[1], taught[2], taught[3], taught[4], taught[5], taught[6]};
    if (full && robot) {
        double user[7] = {0, 0, 0, 0, 0, 0, taught[6]};
        robot->MCStoUCS(taught.data(), u.getUserNum(), user);
        for (int i = 0; i < 6; ++i) t[i] = user[i];
    }
    // With a fixed lay height the piece's own height offset is dropped: taught z 100 with an
    // offset of 240 stays at 100.
    if (u.getUsePalletType() == 1 && u.layer.fixedLayHeight) offset[2] = 0.0;
    double p[7];
    for (size_t i = 0; i < 7; ++i) p[i] = t[i] + offset[i];
    for (int i = 0; i < 7; ++i) base[i] = p[i];
    if (full && robot) robot->UCStoMCS(p, u.getUserNum(), base);
}

}  // namespace

double foldDegrees(double a)
{
    // NaN or infinity would pass through the folding below, so both give 0.
    if (!std::isfinite(a)) return 0.0;
    // The remainder comes first so that the loops need one turn at most, however large the angle:
    // 1000 leaves 280, which becomes -80.
    a = std::fmod(a, 360.0);
    while (a > 180.0) a -= 360.0;
    while (a < -180.0) a += 360.0;
    return a;
}

int checkPosOverLimit(PalletUnit& u, Robot* robot, int n, const PalletPos& offset)
{
    if (!robot) return 0;
    // The work point is tried first and the first failure is returned, so an unreachable work
    // point gives 3 even when the shift point cannot be reached either.
    for (int kind : {2, 1, 0}) {
        if (kind == 0 && n != 1) continue;
        double base[7];
        pointWithOffset(u, robot, kind, offset, base);
        double joints[10] = {};
        if (!robot->MCStoACS(base, joints, true)) return kind + 1;
    }
    return 0;
}

void preparePointDebug(PalletUnit& u, Robot* robot, bool clear, PointTable* out)
{
    // The positions are computed anew even when an existing table is kept.
    u.updatePositions();
    if (clear) u.pointDebug.workTable.reset();
    if (!clear && u.pointDebug.workTable) {
        if (out) *out = *u.pointDebug.workTable;
        return;
    }
    u.pointDebug.workTable = std::make_unique<PointTable>();
    // The empty table is already in place here, so later calls find a table without layers instead
    // of none.
    if (u.getUsePalletType() == 2) return;
    const PalletLayers& layers = u.getPositions();
    PointTable& t = *u.pointDebug.workTable;
    t.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        for (size_t j = 0; j < layers[i].size(); ++j) {
            const PalletPos& o = layers[i][j];
            PointDebugPoint p;
            p.x = o[0];
            p.y = o[1];
            p.z = o[2];
            p.t = o[5] * 180.0 / PD_PI;
            t[i].push_back(p);
            // The piece must be in the row before this call, which reads the entry at j and the
            // first entry of the row.
            setOver(u, robot, t[i], j);
        }
    }
    if (out) *out = t;
}

bool PointDebug_GetPos(const PalletUnit& u, int layer, int num, PointDebugPoint& out)
{
    // Every refusal returns before out is written, so the caller's value stays as it was.
    const PointTable* t = u.pointDebug.workTable.get();
    if (!t || layer < 1 || layer > static_cast<int>(t->size())) return false;
    const std::vector<PointDebugPoint>& l = (*t)[static_cast<size_t>(layer - 1)];
    if (num < 1 || num > static_cast<int>(l.size())) return false;
    out = l[static_cast<size_t>(num - 1)];
    return true;
}

bool PointDebug_SetPos(PalletUnit& u, Robot* robot, int layer, int num, double X, double Y, double Z, double angle)
{
    PointDebugPoint* p = entryOf(u, layer, num);
    if (!p) return false;
    p->x = X;
    p->y = Y;
    p->z = Z;
    // The angle is folded before it is stored: 270 is kept as -90.
    p->t = foldDegrees(angle);
    setOver(u, robot, (*tableOf(u))[static_cast<size_t>(layer - 1)], static_cast<size_t>(num - 1));
    return true;
}

bool PointDebug_TeachPos(PalletUnit& u, Robot* robot, int layer, int num)
{
    PointDebugPoint* p = entryOf(u, layer, num);
    if (!p || !robot) return false;
    double current[7] = {};
    // A position that cannot be read ends the call before the entry is changed.
    if (!robot->getCurrentPos(current, 1)) return false;
    const PalletPos taught = u.getPalletPos(2);
    double real[7] = {taught[0], taught[1], taught[2], taught[3], taught[4], taught[5], taught[6]};
    // The offset is the difference between the present position and the taught work point, and it
    // has to be taken in the frame where pointWithOffset adds it. For type 1 both poses therefore
    // go into the user frame first. A present x of 850 there against a taught 600 gives the offset
    // 250.
    if (u.getUsePalletType() == 1) {
        double c[7] = {0, 0, 0, 0, 0, 0, current[6]};
        double r[7] = {0, 0, 0, 0, 0, 0, real[6]};
        robot->MCStoUCS(current, u.getUserNum(), c);
        robot->MCStoUCS(real, u.getUserNum(), r);
        for (int i = 0; i < 7; ++i) {
            current[i] = c[i];
            real[i] = r[i];
        }
    }
    p->x = current[0] - real[0];
    p->y = current[1] - real[1];
    p->z = current[2] - real[2];
    p->t = (current[5] - real[5]) * 180.0 / PD_PI;
    setOver(u, robot, (*tableOf(u))[static_cast<size_t>(layer - 1)], static_cast<size_t>(num - 1));
    return true;
}

bool PointDebug_FloorWholeTranslation(PalletUnit& u, Robot* robot, int layer, double dx, double dy, double dz,
                                      double dAngle)
{
    PointTable* t = tableOf(u);
    if (!t || layer < 1 || layer > static_cast<int>(t->size())) return false;
    std::vector<PointDebugPoint>& l = (*t)[static_cast<size_t>(layer - 1)];
    for (size_t j = 0; j < l.size(); ++j) {
        l[j].x += dx;
        l[j].y += dy;
        l[j].z += dz;
        log_i("debug", "11 PointDebug_FloorWholeTranslation=(%f)", l[j].t + dAngle);
        l[j].t = foldDegrees(l[j].t + dAngle);
        log_i("debug", "22 PointDebug_FloorWholeTranslation=(%f)", l[j].t);
        // The check follows the shift of the same piece and runs from the first piece up, so later
        // pieces take over the first one's new mark.
        setOver(u, robot, l, j);
    }
    return true;
}

bool PointDebug_ApplyLayer(PalletUnit& u, Robot* robot, int layer)
{
    PointTable* t = tableOf(u);
    if (!t || layer < 1 || layer > static_cast<int>(t->size())) return false;
    const size_t src = static_cast<size_t>(layer - 1);
    const std::vector<PointDebugPoint> from = (*t)[src];
    if (u.getUsePalletType() != 0) {
        const std::vector<int32_t>& g = u.layer.graphicNum;
        // A table that no longer matches the layers, or a sister layer larger than the source,
        // is left as it is.
        if (g.size() != t->size()) return false;
        // This check covers all the sister layers before the first one is changed, so a refusal
        // never leaves the table half corrected. It also keeps the index j below inside the source
        // layer.
        for (size_t i = 0; i < t->size(); ++i)
            if (i != src && g[i] == g[src] && (*t)[i].size() > from.size()) return false;
        for (size_t i = 0; i < t->size(); ++i) {
            // Sister layers are those with the source's pattern number. They take its x, y and
            // angle but keep their own z, since they lie at other heights.
            if (i == src || g[i] != g[src]) continue;
            std::vector<PointDebugPoint>& l = (*t)[i];
            for (size_t j = 0; j < l.size(); ++j) {
                l[j].x = from[j].x;
                l[j].y = from[j].y;
                l[j].t = from[j].t;
                setOver(u, robot, l, j);
            }
        }
        return true;
    }
    // The simple grid has no pattern numbers, so the source's correction against its computed grid
    // is carried over to all the other layers.
    PalletLayers grid;
    (void)u.simple.caclMatrixPosition(grid);
    if (grid.size() != t->size()) return false;
    const std::vector<PalletPos>& base = grid[src];
    if (base.size() != from.size()) return false;
    for (size_t i = 0; i < t->size(); ++i) {
        if (i == src) continue;
        std::vector<PointDebugPoint>& l = (*t)[i];
        if (l.size() > from.size()) return false;
    }
    for (size_t i = 0; i < t->size(); ++i) {
        if (i == src) continue;
        std::vector<PointDebugPoint>& l = (*t)[i];
        for (size_t j = 0; j < l.size(); ++j) {
            // Only the difference is transferred: a source piece computed at x = 200 and corrected
            // to 205 gives 5, and a piece computed at 203 in another layer then gets 208. Heights
            // are not touched.
            const double dx = from[j].x - base[j][0];
            const double dy = from[j].y - base[j][1];
            const double dt = from[j].t - base[j][5] * 180.0 / PD_PI;
            l[j].x = grid[i][j][0] + dx;
            l[j].y = grid[i][j][1] + dy;
            l[j].t = grid[i][j][5] * 180.0 / PD_PI + dt;
            setOver(u, robot, l, j);
        }
    }
    return true;
}

bool pointDebugTarget(PalletUnit& u, Robot* robot, int layer, int num, int type, double base[7])
{
    if (type < 0 || type > 2) return false;
    // The entry point is taken with the offset of the layer's first piece, whichever piece is
    // asked for. The number asked for must exist all the same.
    PointDebugPoint* p = entryOf(u, layer, type == 0 ? 1 : num);
    if (!p || !entryOf(u, layer, num)) return false;
    log_i("debug", "data.x=%f, data.y=%f, data.z=%f", p->x, p->y, p->z);
    pointWithOffset(u, robot, type, offsetOf(*p), base);
    return true;
}

}  // namespace Pallet
