#pragma once
// The laser seam tracker of one tracking table of one robot.
#include "robot/process_hooks.h"

namespace SeamSpace {

class LaserTrack : public ITrack {
public:
    LaserTrack(int robot, int index);  // robot index 0..3, tracker index 0..98 (ID - 1)
    ~LaserTrack() override;
    int start() override;
    int holdOff() override;
    int holdOn() override;
    int end() override;
    int compensation(double out[7]) override;
    void resetPathQueue() override;
    int calcMotion(int pl, int reserved, double vel, double acc, double dec, double jerk) override;
    void setAbsoluteTrackParams(const AbsoluteTrackParams& params) override;
    int checkError();
    void setSegmentParam(int segmentParam);  // from LASERTRACK_ON
    void setDelay(double seconds);  // from LASERTRACK_ON
    int state() const;  // 0 idle, 1 started
    bool absoluteMode() const;  // trackMode 0 of the record in use (valid after start)

private:
    int m_robot;
    int m_index;
    int m_segmentParam = 0;
    double m_delay = 0;
    int m_state = 0;
    bool m_absolute = false;
};

}  // namespace SeamSpace
