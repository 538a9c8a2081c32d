#include "seam/arc_track.h"

namespace SeamSpace {

ArcTrack::ArcTrack(int robot, int index) : m_robot(robot), m_index(index) {}

ArcTrack::~ArcTrack() = default;

int ArcTrack::start() { return ITrack::start(); }

int ArcTrack::end() { return ITrack::end(); }

int ArcTrack::compensation(double out[7]) { return ITrack::compensation(out); }

void ArcTrack::resetPathQueue() {}

void ArcTrack::setArcTrackPath(const AbsoluteTrackParams& params) { (void)params; }

int ArcTrack::state() const { return m_state; }

}  // namespace SeamSpace
