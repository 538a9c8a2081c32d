/*
 * Turns laser seam readings into base-frame path points or into per-cycle corrections, as
 * trackMode says. In mode 0 addSeamInfo places a reading with the robot's current pose and
 * pushPoint queues it; getPoint later cuts it at the length of the programmed move and gives it
 * the reference orientation. In mode 1 calcCompenQue builds a motion profile for each of two
 * directions, and popCompensation plays them out cycle by cycle. The point queue is guarded by
 * m_pointsLock, the profiles by m_compensationLock. setAbsoluteTrackParams has to supply start,
 * length and reference path before points are served.
 */
#include "seam/track_point_queue.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/elog.h"

namespace SeamSpace {

namespace {

// Serves two checks: pushPoint drops a point nearer than this to the last one queued, and
// handleMOVLAbnormal adds no end point when this much or less of the line remains.
constexpr double kSamePointMm = 2.0;
constexpr double kDeadBandMm = 0.1;
constexpr int MOVE_LINE = 0;
constexpr int MOVE_ARC = 1;
constexpr int MOVE_CIRCLE = 2;
constexpr int MOVE_SPLINE = 3;
constexpr double kPi = 3.14159265358979323846;
// Above 179.9 degrees the side of the middle point is not told apart.
constexpr double kHalfTurnLimit = 3.139847324337799;

// Elements 7 to 9 of a TrackPoint are x, y, z; orientation does not count towards the distance.
double pointDistance(const TrackPoint& a, const TrackPoint& b)
{
    const double dx = b[7] - a[7], dy = b[8] - a[8], dz = b[9] - a[9];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool poseFinite(const TrackPoint& p)
{
    return std::all_of(p.begin() + 7, p.end(), [](double v) { return std::isfinite(v); });
}

void crossOf(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dotOf(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// The angle between a and c is at most pi, so the place of b decides between it and the rest of
// the turn. With a at 0, c at 90 and b at 225 degrees, a cross b points against a cross c and the
// result is 270 degrees; with b at 45 it is 90. A point a or c on the centre has no direction and
// gives 0.
double calcArcAngle(const double a[3], const double b[3], const double c[3], const double o[3])
{
    double oa[3], ob[3], oc[3];
    for (int i = 0; i < 3; ++i) {
        oa[i] = a[i] - o[i];
        ob[i] = b[i] - o[i];
        oc[i] = c[i] - o[i];
    }
    const double la = std::sqrt(dotOf(oa, oa)), lc = std::sqrt(dotOf(oc, oc));
    if (!(la > 0) || !(lc > 0)) return 0;
    // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
    const double cosine = std::max(-1.0, std::min(1.0, dotOf(oa, oc) / (la * lc)));
    const double theta = std::acos(cosine);
    if (theta > kHalfTurnLimit) return theta;
    // b lies on the short arc when it turns the same way from a as c does, and c from b.
    double n[3], ab[3], bc[3];
    crossOf(oa, oc, n);
    crossOf(oa, ob, ab);
    crossOf(ob, oc, bc);
    const bool onShortArc = dotOf(ab, n) >= 0 && dotOf(bc, n) >= 0;
    return onShortArc ? theta : 2 * kPi - theta;
}

// m_access can still be null after this, when the robot does not exist, which is why its users
// test it first.
TrackPointQueue::TrackPointQueue(int robot, int sensorNumber, std::shared_ptr<TrackRobot> access)
    : m_robot(robot), m_sensorNumber(sensorNumber), m_access(access ? std::move(access) : robotTrackAccess(robot))
{
    m_splinePoints.resize(1);
}

void TrackPointQueue::loadSensorSettings()
{
    if (LaserSensor* sensor = seamObject<LaserSensor>(m_robot, m_sensorNumber)) {
        double rotation[9], translation[3];
        sensor->calibration(rotation, translation);
        setSensor(sensor->settings(), rotation, translation);
    }
    // Cleared even when no sensor was found: the next finishReference then seeds the spacing
    // filter with the start of its move.
    m_startSet = false;
}

void TrackPointQueue::setSensor(const LaserSettings& settings, const double rotation[9], const double translation[3])
{
    m_settings = settings;
    std::copy(rotation, rotation + 9, m_matrixR);
    std::copy(translation, translation + 3, m_matrixT);
}

void TrackPointQueue::setTrackParams(const LaserTrackTaskParam& params) { m_params = params; }

// The row-major matrix and the translation carry the reading into an offset, which is composed
// with the pose of this moment. Elements 2 to 6 of out stay as the caller left them.
void TrackPointQueue::calcPointBySeamInfo(TrackPoint& out, const SeamInfo& seam)
{
    const double s[3] = {seam.x, seam.y, seam.z};
    double offset[7] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i)
        offset[i] = m_matrixR[3 * i] * s[0] + m_matrixR[3 * i + 1] * s[1] + m_matrixR[3 * i + 2] * s[2] + m_matrixT[i];
    double pose[7] = {0, 0, 0, 0, 0, 0, 0};
    bool read = m_access && m_access->basePose(pose);
    if (read) m_access->toolOffset(pose, offset);
    // Without the robot's pose no point can be placed: the reading gives a point that is not finite.
    if (!read) std::fill(pose, pose + 7, std::nan(""));
    log_d("seamtrack", "targetPos(0) = %f,%f,%f,%f,%f,%f", pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]);
    std::copy(pose, pose + 7, out.begin() + 7);
    out[0] = 1;
    out[1] = 1;
}

void TrackPointQueue::applyGroundAxle(TrackPoint& point)
{
    double sync = 0, rail[3] = {0, 0, 0};
    if (!m_access || !m_access->groundTravel(sync, rail)) return;
    double pose[7];
    std::copy(point.begin() + 7, point.end(), pose);
    addGroundAxle(pose, sync, rail);
    std::copy(pose, pose + 3, point.begin() + 7);
}

int TrackPointQueue::addSeamInfo(const SeamInfo& seam)
{
    if (!std::isfinite(seam.x) || !std::isfinite(seam.y) || !std::isfinite(seam.z)) {
        log_w("seamtrack", "焊缝数据无效: %f,%f,%f", seam.x, seam.y, seam.z);
        return 0;
    }
    if (m_params.trackMode == 1) {
        // Only x and z steer in this mode. If one of them is in the dead band its running profile
        // goes on, and the result is still 1 when the other got a new one.
        const int lateral = calcCompenQue(seam.x, m_lateral);
        const int vertical = calcCompenQue(seam.z, m_vertical);
        return std::max(lateral, vertical);
    }
    if (m_params.trackMode != 0) return 0;
    TrackPoint point{};
    calcPointBySeamInfo(point, seam);
    if (m_access && poseFinite(point)) {
        const double offset[7] = {m_params.compensateX, m_params.compensateY, m_params.compensateZ, 0, 0, 0, 0};
        m_access->toolOffset(point.data() + 7, offset);
    }
    applyGroundAxle(point);
    // Tested after the last shift, so an unreadable pose and a non-finite compensation or rail
    // value are all stopped before they reach the queue, where NaN would pass the spacing test.
    if (!poseFinite(point)) {
        log_w("seamtrack", "焊缝跟踪点无效,已丢弃");
        return 0;
    }
    return pushPoint(point);
}

int TrackPointQueue::pushPoint(const TrackPoint& point)
{
    std::lock_guard<std::mutex> lock(m_pointsLock);
    // Measured from the last point accepted, not the last one offered, so slow progress adds up:
    // after a point at 0, a reading at 1.5 mm is dropped but one at 3.0 mm is queued.
    const double d = pointDistance(m_lastPushed, point);
    if (d < kSamePointMm) {
        log_d("seamtrack", "过滤相同点. preSegLen:%f", d);
        return 1;
    }
    if (m_points.size() >= kMaxPoints) {
        // The exchange lets the error be logged once; reset clears the flag and arms it again.
        if (!m_overflowed.exchange(true)) log_e("seamtrack", "焊缝跟踪点队列已满(%zu),跟踪退出", m_points.size());
        return 0;
    }
    m_points.push_back(point);
    m_lastPushed = point;
    return 1;
}

int TrackPointQueue::getPoint(TrackPoint& out)
{
    std::lock_guard<std::mutex> lock(m_pointsLock);
    int result = -60;
    if (!m_points.empty()) {
        out = m_points.front();
        // The copy in out is trimmed, not the queued point, and the front is popped only once it
        // is accepted. After the end a waiting point stays queued and gives -59 on each call; an
        // empty queue gives -60 and leaves out alone.
        if (checkPoint(out)) {
            m_points.pop_front();
            result = 0;
        } else {
            result = m_ended ? -59 : -60;
        }
    }
    log_d("seamtrack", "getPoint ret=%d, 取点后size=%d, point: %f, %f, %f, %f, %f, %f", result,
          static_cast<int>(m_points.size()), out[7], out[8], out[9], out[10], out[11], out[12]);
    return result;
}

bool TrackPointQueue::checkPoint(TrackPoint& point)
{
    if (m_ended) return false;
    switch (m_moveType) {
    case MOVE_LINE: checkLinePoint(point); return true;
    case MOVE_ARC:
    case MOVE_CIRCLE: checkPathPoint(point, "跟踪圆弧长度(%f)", "圆弧焊缝跟踪结束", "debug"); return true;
    case MOVE_SPLINE: checkPathPoint(point, "跟踪曲线长度(%f)", "样条曲线焊缝跟踪结束", "seamtrack"); return true;
    default: return false;
    }
}

void TrackPointQueue::checkLinePoint(TrackPoint& point)
{
    // Progress on a line is the direct distance from the start, so sideways wander between points
    // is not summed as it is in m_travelled.
    const double a = pointDistance(m_start, point);
    log_d("seamtrack", "跟踪直线长度(%f)", a);
    if (m_length >= a) {
        changePoseByOriAglSeq(a, point);
    } else {
        const double c = pointDistance(m_lastServed, point);
        // Keeps the part of the last step that fits. With a length of 100, the last point served
        // at 98 and this one at 103 on the same line, scale is 1 - 3/5 = 0.4 and the point is
        // moved back to 98 + 0.4 * 5 = 100.
        const double scale = c > 0 ? 1 - (a - m_length) / c : 0;
        log_d("seamtrack", "preSegLen:%f, scale:%f", c, scale);
        // No scale left: the last point served already reached the length, and the robot goes
        // no further than it.
        const double kept = std::max(scale, 0.0);
        for (int i = 7; i < 10; ++i) point[i] = m_lastServed[i] + kept * (point[i] - m_lastServed[i]);
        changePoseByOriAglSeq(m_length, point);
        log_i("seamtrack", "直线焊缝跟踪结束");
        m_ended = true;
    }
    m_lastServed = point;
}

void TrackPointQueue::checkPathPoint(TrackPoint& point, const char* lengthLog, const char* endLog, const char* tag)
{
    const double d = pointDistance(m_lastServed, point);
    // Arcs and splines have no single direction to measure along, so progress is the sum of the
    // chords between served points, from the start that finishReference put in m_lastServed.
    m_travelled += d;
    log_d("seamtrack", lengthLog, m_travelled);
    if (m_length >= m_travelled) {
        changePoseByOriAglSeq(m_travelled, point);
    } else {
        // With a length of 50 and 48 travelled, a step of 4 makes 52, so scale is 1 - 2/4 = 0.5
        // and half of the step is kept.
        const double scale = d > 0 ? 1 - (m_travelled - m_length) / d : 0;
        log_d(tag, "preSegLen:%f, scale:%f", d, scale);
        if (scale > 0)
            for (int i = 7; i < 10; ++i) point[i] = m_lastServed[i] + scale * (point[i] - m_lastServed[i]);
        changePoseByOriAglSeq(m_length, point);
        log_i("seamtrack", "%s", endLog);
        m_ended = true;
    }
    m_lastServed = point;
}

// Only the orientation is replaced; the position stays that of the seam. Without a reference path
// or a robot the point keeps the orientation it came with.
void TrackPointQueue::changePoseByOriAglSeq(double len, TrackPoint& point)
{
    const std::size_t n = m_referencePath.length();
    if (n == 0 || !m_access) return;
    const auto whole = len > 0 ? static_cast<unsigned>(len) : 0u;
    unsigned index = m_referenceIndex;
    // The index is recomputed only when the whole part of len has not fallen below the highest
    // seen, so a point that lies further back keeps the current orientation. Below 1 the index
    // stays 0, as the count starts at 1.
    if (whole >= m_progressCount) {
        m_progressCount = whole;
        // Maps the share of the length to a sample: len 50 of 200 with 1000 samples gives index
        // 250. At or past the full length it is the last sample, which also avoids dividing by a
        // zero length.
        index = m_length > len ? static_cast<unsigned>(len / m_length * static_cast<double>(n))
                               : static_cast<unsigned>(n - 1);
        index = std::min<unsigned>(index, static_cast<unsigned>(n - 1));
        m_referenceIndex = index;
    }
    log_d("seamtrack", "shreshold=%u, len=%f, count=%u, index=%u", whole, len, m_progressCount, index);
    const int axes = m_referencePath.axisCount();
    std::vector<double> joints(static_cast<std::size_t>(std::max(axes, 7)), 0.0);
    for (int i = 0; i < axes; ++i) {
        const PointQueue& q = *m_referencePath.queues[static_cast<std::size_t>(i)];
        // An axis with fewer samples holds its last value, and one with none counts as 0.
        joints[static_cast<std::size_t>(i)] = index < q.size() ? q.at(index) : (q.empty() ? 0.0 : q.back());
    }
    double pose[7] = {0, 0, 0, 0, 0, 0, 0};
    m_access->forward(joints.data(), pose);
    for (int i = 3; i < 7; ++i) point[static_cast<std::size_t>(7 + i)] = pose[i];
}

int TrackPointQueue::handleAbnormal() { return m_moveType == MOVE_LINE ? handleMOVLAbnormal() : -60; }

int TrackPointQueue::handleMOVLAbnormal()
{
    // One end point per move: later calls give -60 until resetProgress clears the flag.
    if (m_abnormalEnded) return -60;
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = m_lastServed[7 + i] - m_start[7 + i];
    double dist = std::sqrt(dotOf(v, v));
    if (m_length - dist <= kSamePointMm) return -60;
    if (m_params.exceptionType != 1) return -60;
    // Nothing served yet: the programmed direction stands in for the travelled one.
    if (!(dist > 1e-9)) {
        for (int i = 0; i < 3; ++i) v[i] = m_end[7 + i] - m_start[7 + i];
        dist = std::sqrt(dotOf(v, v));
        if (!(dist > 1e-9)) return -60;
    }
    // The distance is counted from the start, not from the last point served. With the start at
    // the origin, the last point at (30, 40, 0) and exceptionLength 100, the factor is 100/50 and
    // the end point is (60, 80, 0). checkLinePoint still cuts it at m_length when it is served.
    TrackPoint e = m_start;
    for (int i = 0; i < 3; ++i) e[7 + i] += v[i] * (m_params.exceptionLength / dist);
    {
        std::lock_guard<std::mutex> lock(m_pointsLock);
        m_points.push_back(e);
    }
    log_i("seamtrack", "直线焊缝跟踪异常结束");
    m_abnormalEnded = true;
    return -59;
}

// Builds a speed profile that covers x and stores it as differences between successive cycle
// positions. A value in the dead band returns before the queue is touched, so a profile already
// there plays on.
int TrackPointQueue::calcCompenQue(double x, Increments& queue)
{
    if (x > -kDeadBandMm && x < kDeadBandMm) return 0;
    const double sign = x < 0 ? -1.0 : 1.0;
    const double a = std::fabs(x);
    // A sensitivity below 1 would give no acceleration and a profile without end.
    const double sensitivity = std::max(1, m_params.sensitivity);
    const double acc = sensitivity * sensitivity * 100.0;
    // The speed limit is what 0.25 s of acceleration reaches. At sensitivity 1, acc is 100 and the
    // limit 25, so deviations above 6.25 get a constant-speed phase: 10 needs 0.25 s up, (10 -
    // 6.25) / 25 = 0.15 s level and 0.25 s down. A deviation of 1 peaks at 10 after 0.1 s.
    double maxVel = acc * 0.25;
    const double peak = std::sqrt(a * acc);
    double accTime = 0, uniformTime = 0;
    if (peak > maxVel) {
        accTime = maxVel / acc;
        uniformTime = (a - maxVel * accTime) / maxVel;
    } else {
        accTime = peak / acc;
        maxVel = peak;
    }
    log_d("arctrack", "d=%f, acc=%f, maxVel=%f, accTime=%f, uniformSpeedTime=%f", a, acc, maxVel, accTime, uniformTime);
    const double dt = m_cycleMs / 1000.0;
    std::size_t n = 0;
    std::size_t dropped = 0;
    double previous = 0;
    const auto add = [&](double p) {
        if (n < kMaxIncrements)
            m_profile[n++] = p - previous;
        else
            ++dropped;
        // Advanced for dropped values too, since the final position f is worked out from it.
        previous = p;
    };
    long i = 0;
    double w = 0;
    for (; static_cast<double>(i) * dt <= accTime; ++i) {
        const double t = static_cast<double>(i) * dt;
        w = sign * 0.5 * acc * t * t;
        add(w);
    }
    const long accEnd = i;
    for (long j = 1; static_cast<double>(j) * dt <= uniformTime; ++j)
        add(w + sign * maxVel * static_cast<double>(j) * dt);
    const double f = previous + w;
    // Braking mirrors the acceleration. It starts at accEnd - 2 because sample accEnd - 1 would
    // give f - w, the position already reached; k = 0 lands on f.
    for (long k = accEnd - 2; k >= 0; --k) {
        const double t = static_cast<double>(k) * dt;
        add(f - sign * 0.5 * acc * t * t);
    }
    if (dropped > 0) m_droppedIncrements.fetch_add(dropped);
    {
        // The profile was built outside the lock, which is held just for the copy. The new profile
        // replaces what was left of the old one; nothing is added to it.
        std::lock_guard<std::mutex> lock(m_compensationLock);
        std::copy(m_profile.begin(), m_profile.begin() + static_cast<std::ptrdiff_t>(n), queue.values.begin());
        queue.head = 0;
        queue.size = n;
    }
    log_d("arctrack", "que size = %d", static_cast<int>(n));
    return 1;
}

void TrackPointQueue::popCompensation(double& lateral, double& vertical)
{
    std::unique_lock<std::mutex> lock(m_compensationLock, std::try_to_lock);
    // The seam task is swapping a profile in: this cycle goes without, the next takes it.
    if (!lock.owns_lock()) return;
    // Each direction has its own head, so one can run out while the other goes on. An output
    // without a value keeps what the caller put there.
    if (m_lateral.head < m_lateral.size) lateral = m_lateral.values[m_lateral.head++];
    if (m_vertical.head < m_vertical.size) vertical = m_vertical.values[m_vertical.head++];
}

// Leaves queued points, m_lastPushed and the reference itself as they are; clearing the queue is
// up to reset.
void TrackPointQueue::resetProgress()
{
    std::lock_guard<std::mutex> lock(m_pointsLock);
    m_ended = false;
    m_abnormalEnded = false;
    m_travelled = 0;
    m_progressCount = 1;
    m_referenceIndex = 0;
}

void TrackPointQueue::reset()
{
    {
        std::lock_guard<std::mutex> lock(m_pointsLock);
        m_points.clear();
        m_overflowed.store(false);
    }
    // Taken after the points lock is released, so the two locks are never nested here.
    std::lock_guard<std::mutex> lock(m_compensationLock);
    m_lateral.head = m_lateral.size = 0;
    m_vertical.head = m_vertical.size = 0;
}

std::size_t TrackPointQueue::pointCount()
{
    std::lock_guard<std::mutex> lock(m_pointsLock);
    return m_points.size();
}

std::size_t TrackPointQueue::compensationCount(bool vertical)
{
    std::lock_guard<std::mutex> lock(m_compensationLock);
    const Increments& q = vertical ? m_vertical : m_lateral;
    return q.size - q.head;
}

}  // namespace SeamSpace
