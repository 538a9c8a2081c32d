#pragma once
// The record of the path welded since ARCON, kept so that a resumed weld can go back along
// the seam, strike there and weld the last piece again. The planners append the segments
// they queue; the bus cycle counts the points the robot passes; the resume finds the back-run
// start and takes the piece between it and the stop point.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

struct MotionSegment;

class WeldBackData {
public:
    // x, y, z (mm) of a point given by the joint values of every axis of the record.
    using PositionOf = std::function<void(const double* joints, double xyz[3])>;
    static constexpr int MAX_AXES = 14;

    // A segment just queued (planner thread); with replaceLast the last recorded one is
    // first replaced by its blend replacement, so the record holds what is welded.
    void recordTrack(double speed, const MotionSegment& segment, bool replaceLast, const MotionSegment& replacement);
    // Bus cycle: the robot passed k more points of its planned path. Neither blocks nor
    // allocates.
    void backwardShiftPos(int k)
    {
        if (k > 0) m_passed.fetch_add(k, std::memory_order_relaxed);
    }
    // The point distance (mm) back along the record from where the robot came to rest, halfStop
    // points before the last one passed (the stop ramp is not welded). Its joint values go to
    // out (MAX_AXES values, the axes past the record's zero). False when the record is too
    // short: not more than halfStop points, the rest point inside the first halfStop points,
    // or the distance covered within halfStop points.
    bool getbackPos(double distance, int halfStop, const PositionOf& positionOf, double* out);
    // The recorded points from the back-run start found last up to the last one passed, one
    // vector per axis; empty without a start.
    void getBackRerunTrack(std::vector<std::vector<double>>& axes) const;
    void clear();

    // Readings.
    int segmentCount() const;
    long totalPoints() const;
    long passedPoints() const { return m_passed.load(std::memory_order_relaxed); }
    // Segment and point (from 0) of the back-run start; segment -1 without one.
    void backPosition(int& segment, long& point) const;
    std::vector<double> segmentSpeeds() const;

private:
    struct Segment {
        int axes = 0;
        std::vector<double> values;  // point by point, axes values each
        long length() const { return axes > 0 ? static_cast<long>(values.size()) / axes : 0; }
    };
    // The segment's points into storage (its capacity reused).
    static Segment copyOf(const MotionSegment& segment, std::vector<double>&& storage);
    // The storage of records cleared or replaced, kept for the next seam's copies: a new
    // allocation is zeroed page by page by the system, which costs more than the copy.
    static constexpr size_t MAX_SPARE = 256;
    std::vector<double> takeSpare();
    void keepSpare(std::vector<double>&& values);  // under the lock
    // Segment and point of the record's point at index i (below the total).
    void locate(long i, size_t& segment, long& point) const;
    const double* pointAt(long i) const;

    mutable std::mutex m_lock;
    std::vector<double> m_speeds;
    std::vector<Segment> m_segments;
    long m_total = 0;
    long m_back = -1;  // index of the back-run start, -1 none
    long m_backEnd = 0;  // points passed when it was found
    std::atomic<long> m_passed{0};
    std::vector<std::vector<double>> m_spare;
};
