#include "seam/laser_track.h"

namespace SeamSpace {

LaserTrack::LaserTrack(int robot, int index) : m_robot(robot), m_index(index) {}
LaserTrack::~LaserTrack() = default;

int LaserTrack::start() { return -45; }
int LaserTrack::holdOff() { return 0; }
int LaserTrack::holdOn() { return 0; }
int LaserTrack::end() { return 0; }
int LaserTrack::compensation(double out[7])
{
    for (int i = 0; i < 7; ++i) out[i] = 0.0;
    return 0;
}
void LaserTrack::resetPathQueue() {}
int LaserTrack::calcMotion(int pl, int reserved, double vel, double acc, double dec, double jerk)
{
    (void)pl, (void)reserved, (void)vel, (void)acc, (void)dec, (void)jerk;
    return -45;
}
void LaserTrack::setAbsoluteTrackParams(const AbsoluteTrackParams& params) { (void)params; }
int LaserTrack::checkError() { return 0; }
void LaserTrack::setSegmentParam(int segmentParam) { m_segmentParam = segmentParam; }
void LaserTrack::setDelay(double seconds) { m_delay = seconds; }
int LaserTrack::state() const { return m_state; }
bool LaserTrack::absoluteMode() const { return m_absolute; }

}  // namespace SeamSpace
