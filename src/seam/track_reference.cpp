// The reference of a tracked move: its start, its length and its orientation path, taken from
// the programmed move.
#include <cmath>

#include "foundation/log/elog.h"
#include "kinematics/circle_center.h"
#include "seam/track_point_queue.h"

namespace SeamSpace {

namespace {

constexpr double kTwoPi = 6.28318530717958647692;

// Move types 1 and 2 share the circle kind; calcOriginInterp tells them apart by m_moveType.
enum ReferenceKind { REFERENCE_LINE, REFERENCE_CIRCLE, REFERENCE_SPLINE };

double referenceDistance(const TrackPoint& a, const TrackPoint& b)
{
    const double dx = b[7] - a[7], dy = b[8] - a[8], dz = b[9] - a[9];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// An unknown move type leaves the previous reference in place, and the length logged below is then
// the old one.
void TrackPointQueue::setAbsoluteTrackParams(const AbsoluteTrackParams& params)
{
    switch (params.moveType) {
    case 0: setMOVLTrackParams(params); break;
    case 1:
    case 2: setMOVCTrackParams(params); break;
    case 3: setMOVSTrackParams(params); break;
    default: break;
    }
    log_i("seamtrack", "跟踪结束条件：type:%d;length:%f", params.moveType, m_length);
}

// Type 1 in element 0 marks a point already in base coordinates, which needs no conversion.
// Distances and the circle centre are meaningful only once the points share this frame.
void TrackPointQueue::toBaseCartesian(TrackPoint& point)
{
    if (static_cast<int>(point[0]) != 1 && m_access) (void)m_access->toBase(point);
    point[0] = 1;
    point[1] = 1;
}

// The length and radius taken here are provisional: the line, arc and spline setters put a length
// measured from the points in place of the given one. It has to run before calcOriginInterp, which
// reads m_motion, m_mode and m_moveType.
void TrackPointQueue::keepMove(const AbsoluteTrackParams& params)
{
    m_moveType = params.moveType;
    m_length = params.length;
    m_radius = params.value;
    for (int i = 0; i < 3; ++i) m_centre[i] = params.centre[i];
    m_pl = params.pl;
    m_mode = params.mode;
    m_motion = params.motion;
}

void TrackPointQueue::finishReference()
{
    // getPoint reads m_lastServed and pushPoint reads m_lastPushed under this same lock.
    std::lock_guard<std::mutex> lock(m_pointsLock);
    // Only the first move after construction or loadSensorSettings seeds the spacing filter. Later
    // moves keep the last queued point, so the spacing is held across the joint between two moves.
    if (!m_startSet) {
        m_lastPushed = m_start;
        m_startSet = true;
    }
    // Set for every move, since the first step of an arc or spline is measured from here; m_start
    // must already be in base coordinates.
    m_lastServed = m_start;
}

void TrackPointQueue::setMOVLTrackParams(const AbsoluteTrackParams& params)
{
    keepMove(params);
    m_start = params.startPoint;
    m_middle = params.middlePoint;
    m_end = params.endPoint;
    toBaseCartesian(m_start);
    toBaseCartesian(m_end);
    calcOriginInterp(REFERENCE_LINE);
    m_length = referenceDistance(m_start, m_end);
    finishReference();
    log_i("seamtrack", "startPos:%f,%f,%f,%f,%f,%f", m_start[7], m_start[8], m_start[9], m_start[10], m_start[11],
          m_start[12]);
    log_i("seamtrack", "endPos:%f,%f,%f,%f,%f,%f", m_end[7], m_end[8], m_end[9], m_end[10], m_end[11], m_end[12]);
}

void TrackPointQueue::setMOVCTrackParams(const AbsoluteTrackParams& params)
{
    keepMove(params);
    m_start = params.startPoint;
    m_middle = params.middlePoint;
    m_end = params.endPoint;
    toBaseCartesian(m_start);
    toBaseCartesian(m_middle);
    toBaseCartesian(m_end);
    calcOriginInterp(REFERENCE_CIRCLE);
    const double* pa = m_start.data() + 7;
    const double* pb = m_middle.data() + 7;
    const double* pc = m_end.data() + 7;
    double o[3];
    // The centre found replaces the one keepMove stored; when there is none, the stored centre
    // stays.
    if (calcCircleCenterBy3Points(pa, pb, pc, o)) {
        for (int i = 0; i < 3; ++i) m_centre[i] = o[i];
        const double d[3] = {pb[0] - o[0], pb[1] - o[1], pb[2] - o[2]};
        m_radius = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Type 2 runs the full circumference wherever the end point lies. At radius 100 that is
        // 628.3, while a type 1 arc over a quarter turn is 157.1.
        m_length = m_moveType == 2 ? kTwoPi * m_radius : m_radius * calcArcAngle(pa, pb, pc, o);
    } else {
        // Three points on a line make no circle: the path through them is its length.
        m_radius = 0;
        m_length = referenceDistance(m_start, m_middle) + referenceDistance(m_middle, m_end);
        log_w("seamtrack", "圆弧三点共线,按折线长度跟踪");
    }
    finishReference();
    log_i("seamtrack", "圆弧 PA:%f,%f,%f", pa[0], pa[1], pa[2]);
    log_i("seamtrack", "圆弧 PB:%f,%f,%f", pb[0], pb[1], pb[2]);
    log_i("seamtrack", "圆弧 PC:%f,%f,%f", pc[0], pc[1], pc[2]);
    log_i("seamtrack", "半径:%f; 圆弧 PO:%f,%f,%f", m_radius, m_centre[0], m_centre[1], m_centre[2]);
}

void TrackPointQueue::setMOVSTrackParams(const AbsoluteTrackParams& params)
{
    // Checked before keepMove so that a missing point list leaves the earlier reference whole, not
    // half replaced.
    if (!params.splinePoints) {
        log_e("seamtrack", "设置样条曲线参数指针为空");
        return;
    }
    keepMove(params);
    m_start = params.startPoint;
    m_middle = params.middlePoint;
    m_end = params.endPoint;
    toBaseCartesian(m_start);
    // A copy of its own, with the points still in their given coordinates; splineInterp receives
    // them like that, and only the measuring below converts them.
    m_splinePoints = *params.splinePoints;
    m_length = 0;
    TrackPoint previous = m_start;
    for (const std::array<double, 9>& column : m_splinePoints) {
        TrackPoint p{};
        for (int i = 0; i < 7; ++i) p[static_cast<std::size_t>(7 + i)] = column[static_cast<std::size_t>(i)];
        p[0] = std::trunc(column[7]);
        p[1] = std::trunc(column[8]);
        toBaseCartesian(p);
        // Chords are summed from the start, the same measure checkPathPoint applies to served
        // points: a start at the origin, then (30, 0, 0) and (30, 40, 0), gives 30 + 40 = 70.
        m_length += referenceDistance(previous, p);
        previous = p;
    }
    finishReference();
    calcOriginInterp(REFERENCE_SPLINE);
}

void TrackPointQueue::calcOriginInterp(int kind)
{
    const int axes = m_access ? m_access->axisCount() : 0;
    m_referencePath.reset(axes);
    bool ok = false;
    if (m_access && axes > 0) {
        switch (kind) {
        case REFERENCE_LINE: ok = m_access->lineInterp(m_end, m_start, m_motion, m_referencePath); break;
        case REFERENCE_CIRCLE:
            ok = m_access->circleInterp(m_end, m_middle, m_start, m_motion, m_moveType == 2, m_mode, m_referencePath);
            break;
        default: ok = m_access->splineInterp(m_start, m_splinePoints, m_motion.speed, m_referencePath); break;
        }
    }
    // Discards whatever a failed interpolation may have written, so that no partial path is used
    // for the orientation.
    if (!ok) m_referencePath.reset(axes);
    log_i("seamtrack", "变姿态基准轨迹点数：%d", static_cast<int>(m_referencePath.length()));
}

}  // namespace SeamSpace
