// The seam tracker's correction of a joint target, shared by the bus cycle's output and the
// stop-path planning.
#include <cmath>

#include "kinematics/ik_config.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

int Robot::applySeamTrackCorrection(double* joints)
{
    const IRobotJob* job = jobLink();
    if (!job) return 0;
    const JobRunState& s = job->jobRunState();
    if (!s.seamTracking.load(std::memory_order_acquire)) return 0;
    SeamSpace::ITrack* t =
        ProcessHooks::get().activeTracker(m_robotNum, s.seamTrackTable.load(std::memory_order_relaxed),
                                          s.seamTrackKind.load(std::memory_order_relaxed), false);
    if (!t) return 0;
    double c[7] = {};
    const int kind = t->compensation(c);
    if (kind != 1 && kind != 2) return 0;
    // A value that is not a number would send the drives to one.
    for (double v : c)
        if (!std::isfinite(v)) return 0;
    // Most cycles of a tracked move carry no offset yet: spare the bus cycle the conversions.
    bool none = true;
    for (int i = 0; i < (kind == 1 ? 6 : 3); ++i) none = none && c[i] == 0.0;
    if (none) return 0;
    double out[DRIVE_OUTPUT_MAX_AXES] = {};
    for (int i = 0; i < POS_VALUES; ++i) out[i] = joints[i];
    if (kind == 1) {
        if (!toolFrameOffsetPos(0, out, c)) return 0;
    } else {
        double base[DRIVE_OUTPUT_MAX_AXES] = {};
        if (!posToMCS(0, joints, base, true)) return 0;
        for (int i = 0; i < 3; ++i) base[i] += c[i];
        if (!convertPosCoord(1, base, 0, out, IkConfig(), true, true)) return 0;
    }
    for (int i = 0; i < m_robotAxisNum && i < POS_VALUES; ++i)
        if (!std::isfinite(out[i])) return 0;
    for (int i = 0; i < m_robotAxisNum && i < POS_VALUES; ++i) joints[i] = out[i];
    return kind;
}
