/*
 * Keeps the points of the welded path so that, after a stop, the robot can go back a given
 * distance and run that stretch again. recordTrack appends the segments, getbackPos walks back
 * from the rest point and stores the return point, and getBackRerunTrack then delivers the points
 * from there on. Global point indices run through all segments, and locate turns them into segment
 * and offset. One mutex guards the segments, the total and the return point, while value buffers
 * are recycled through a spare list.
 */
#include "weld/weld_back_data.h"

#include <algorithm>
#include <cmath>

#include "foundation/log/elog.h"
#include "interpolation/axis_point_set.h"

// Stores the values point by point, all axes of a point together. The shortest queue sets the
// number of points, and a missing one makes it zero: six axes with 100 points, one of them with
// 98, give 98 points and 588 values.
WeldBackData::Segment WeldBackData::copyOf(const MotionSegment& segment, std::vector<double>&& storage)
{
    Segment s;
    s.values = std::move(storage);
    // Clearing keeps the capacity, which is why a recycled buffer saves an allocation.
    s.values.clear();
    s.axes = std::min(segment.axisCount(), MAX_AXES);
    if (s.axes <= 0) return s;
    const PointQueue* queues[MAX_AXES] = {};
    size_t n = segment.queues[0] ? segment.queues[0]->size() : 0;
    for (int a = 0; a < s.axes; ++a) {
        queues[a] = segment.queues[static_cast<size_t>(a)].get();
        n = std::min(n, queues[a] ? queues[a]->size() : 0);
    }
    // Point by point into reserved storage: no zero fill first, and the writes run straight on.
    s.values.reserve(n * static_cast<size_t>(s.axes));
    for (size_t p = 0; p < n; ++p)
        for (int a = 0; a < s.axes; ++a) s.values.push_back(queues[a]->at(p));
    return s;
}

// Takes m_lock itself, so it must not be called with the lock held. keepSpare is the opposite: its
// callers already hold it.
std::vector<double> WeldBackData::takeSpare()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<double> out;
    if (!m_spare.empty()) {
        out = std::move(m_spare.back());
        m_spare.pop_back();
    }
    return out;
}

void WeldBackData::keepSpare(std::vector<double>&& values)
{
    if (m_spare.size() < MAX_SPARE && values.capacity() > 0) m_spare.push_back(std::move(values));
}

// With replaceLast the replacement first takes the place of the last segment, then the new segment
// is appended. If the last has 100 points, the replacement 90 and the new one 200, a total of 100
// becomes 90 and then 290. With nothing recorded yet the replacement is dropped.
void WeldBackData::recordTrack(double speed, const MotionSegment& segment, bool replaceLast,
                               const MotionSegment& replacement)
{
    // The copies are made before the lock: the cycle never waits for them anyway, and the
    // resume only briefly.
    Segment fresh = copyOf(segment, takeSpare());
    Segment blended;
    if (replaceLast) blended = copyOf(replacement, takeSpare());
    std::lock_guard<std::mutex> lock(m_lock);
    if (replaceLast && !m_segments.empty()) {
        // The old length has to be read before its values are moved to the spare list.
        m_total += blended.length() - m_segments.back().length();
        keepSpare(std::move(m_segments.back().values));
        m_segments.back() = std::move(blended);
        log_i("debug", "WeldBackData recordTrack 33 (%d)(%d)(%d)", static_cast<int>(m_segments.size()),
              static_cast<int>(m_segments.back().length()), static_cast<int>(m_total));
    }
    m_speeds.push_back(speed);
    m_total += fresh.length();
    m_segments.push_back(std::move(fresh));
    log_i("debug", "WeldBackData recordTrack 55 (%d)(%d)(%d)(%d)", static_cast<int>(m_segments.size()),
          static_cast<int>(m_segments.back().length()), static_cast<int>(m_total), static_cast<int>(passedPoints()));
}

// With segments of 100 and 50 points, index 120 gives segment 1, point 20. An index past the end
// stays in the last segment with an offset beyond its length. The caller holds m_lock.
void WeldBackData::locate(long i, size_t& segment, long& point) const
{
    segment = 0;
    point = i;
    while (segment + 1 < m_segments.size() && point >= m_segments[segment].length()) {
        point -= m_segments[segment].length();
        ++segment;
    }
}

// The pointer leads into the segment's own storage and is valid only while the lock is held.
const double* WeldBackData::pointAt(long i) const
{
    size_t s = 0;
    long p = 0;
    locate(i, s, p);
    const Segment& seg = m_segments[s];
    return seg.values.data() + p * seg.axes;
}

bool WeldBackData::getbackPos(double distance, int halfStop, const PositionOf& positionOf, double* out)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const long passed = std::min(passedPoints(), m_total);
    log_i("debug", "getbackPos 1 (%f)(%d)(%d)(%d)", distance, static_cast<int>(passed), static_cast<int>(m_total),
          halfStop);
    // Cleared first, so that after a refusal getBackRerunTrack yields an empty track.
    m_back = -1;
    // The negated comparison also refuses a distance that is not a number.
    if (halfStop >= m_total || !(distance > 0.0)) return false;
    // The rest point: the last passed one less the stop ramp.
    const long start = passed - 1 - halfStop;
    if (start < 0) {
        log_i("debug", "getbackPos 3 (%d)", static_cast<int>(start));
        return false;
    }
    double prev[3] = {};
    positionOf(pointAt(start), prev);
    double sum = 0.0;
    long at = start;
    // Adds up the straight distances between neighbouring points. If the path is shorter than the
    // distance, the walk ends at point 0, which becomes the return point.
    while (at > 0) {
        --at;
        double xyz[3] = {};
        positionOf(pointAt(at), xyz);
        sum += std::sqrt((xyz[0] - prev[0]) * (xyz[0] - prev[0]) + (xyz[1] - prev[1]) * (xyz[1] - prev[1]) +
                         (xyz[2] - prev[2]) * (xyz[2] - prev[2]));
        for (int k = 0; k < 3; ++k) prev[k] = xyz[k];
        if (sum >= distance) {
            // A return point within the ramp length of the rest point is refused: from 479 with a
            // ramp of 20, index 465 is too near, 450 is accepted.
            if (start - at <= halfStop) return false;
            break;
        }
    }
    m_back = at;
    // The end is exclusive and lies past the rest point, so the rerun covers the ramp points too:
    // 450 to 499 here.
    m_backEnd = passed;
    size_t s = 0;
    long p = 0;
    locate(at, s, p);
    log_i("debug", at == 0 ? "getbackPos 6 (%d)(%d)" : "getbackPos 5 (%d)(%d)", static_cast<int>(s),
          static_cast<int>(p));
    const Segment& seg = m_segments[s];
    for (int a = 0; a < MAX_AXES; ++a) out[a] = a < seg.axes ? seg.values[static_cast<size_t>(p * seg.axes + a)] : 0.0;
    return true;
}

// Fills one list per axis and needs a successful getbackPos before it. The segment and offset
// advance along with the index, and the inner loop steps over empty segments.
void WeldBackData::getBackRerunTrack(std::vector<std::vector<double>>& axes) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    axes.clear();
    if (m_back < 0 || m_segments.empty()) return;
    size_t s = 0;
    long p = 0;
    locate(m_back, s, p);
    axes.assign(static_cast<size_t>(m_segments[s].axes), {});
    for (long i = m_back; i < m_backEnd && s < m_segments.size(); ++i, ++p) {
        while (s < m_segments.size() && p >= m_segments[s].length()) {
            ++s;
            p = 0;
        }
        if (s >= m_segments.size()) break;
        const Segment& seg = m_segments[s];
        // A piece of other axes (a synchronised move met a plain one) ends the track.
        if (static_cast<size_t>(seg.axes) != axes.size()) break;
        for (int a = 0; a < seg.axes; ++a)
            axes[static_cast<size_t>(a)].push_back(seg.values[static_cast<size_t>(p * seg.axes + a)]);
    }
    log_i("debug", "getBackRerunTrack 33 (%d)", axes.empty() ? 0 : static_cast<int>(axes[0].size()));
}

void WeldBackData::clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    log_i("debug", "WeldBackData clear");
    m_speeds.clear();
    // The buffers must be saved before the segments are cleared, or their storage would be freed.
    for (Segment& seg : m_segments) keepSpare(std::move(seg.values));
    m_segments.clear();
    m_total = 0;
    // The stored return point goes too, since its index would mean nothing in the next track.
    m_back = -1;
    m_backEnd = 0;
    m_passed.store(0, std::memory_order_relaxed);
}

int WeldBackData::segmentCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return static_cast<int>(m_segments.size());
}

long WeldBackData::totalPoints() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_total;
}

// Gives segment -1 and point 0 when there is no return point.
void WeldBackData::backPosition(int& segment, long& point) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    segment = -1;
    point = 0;
    if (m_back < 0) return;
    size_t s = 0;
    locate(m_back, s, point);
    segment = static_cast<int>(s);
}

std::vector<double> WeldBackData::segmentSpeeds() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_speeds;
}
