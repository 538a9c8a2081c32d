// The robot's external axes in their sync groups, and their flat numbering: the axes of
// group 1 first, then those of group 2 and group 3.
#include "robot/robot.h"
#include "robot/robot_model_file.h"

namespace {

constexpr int SYNC_GROUP_MAX = 3;

}  // namespace

int Robot::getSyncGroupType(int g) const
{
    if (g < 1 || g > m_syncGroupSum || g > SYNC_GROUP_MAX) return 0;
    return m_syncType[static_cast<size_t>(g - 1)];
}

int Robot::getSyncGroupAxisNum(int g) const { return syncGroupAxisCount(getSyncGroupType(g)); }

void Robot::syncAxisToGroup(int flat, int& group, int& axisInGroup) const
{
    if (flat < 0 || flat >= m_externalAxisNum) return;
    int first = 0;
    for (int g = 0; g < m_syncGroupSum && g < SYNC_GROUP_MAX; ++g) {
        const int axes = getSyncGroupAxisNum(g + 1);
        if (flat < first + axes) {
            group = g;
            axisInGroup = flat - first;
            return;
        }
        first += axes;
    }
}

void Robot::groupToSyncAxis(int group, int axisInGroup, int& flat) const
{
    if (group < 0 || group >= m_syncGroupSum || group >= SYNC_GROUP_MAX) return;
    int first = 0;
    for (int g = 0; g < group; ++g) first += getSyncGroupAxisNum(g + 1);
    if (axisInGroup >= 0 && axisInGroup < getSyncGroupAxisNum(group + 1)) flat = first + axisInGroup;
}
