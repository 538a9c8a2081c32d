#pragma once
// The arc tracker: during a weaving weld, the weld current sampled on the two sides of the
// weave re-centres the torch on the seam.
#include "robot/process_hooks.h"

namespace SeamSpace {

class ArcTrack : public ITrack {
public:
    ArcTrack(int robot, int index);  // robot index 0..3, tracker index 0..98 (ID - 1)
    ~ArcTrack() override;
    ArcTrack(const ArcTrack&) = delete;
    ArcTrack& operator=(const ArcTrack&) = delete;

    int start() override;
    int end() override;
    int compensation(double out[7]) override;
    void resetPathQueue() override;
    void setArcTrackPath(const AbsoluteTrackParams& params) override;
    int state() const;  // 0 idle, 1 started

private:
    int m_robot;
    int m_index;
    int m_state = 0;
};

}  // namespace SeamSpace
