/*
 * Keeps shared axes in a deque for order and a map for ids, and derives from the deque a
 * raw-pointer array and a direction flag. Each successful change to the group ends in updateLinks,
 * which keeps those derived values in step.
 */
#include "kinematics/axes_group.h"

#include <algorithm>
#include <utility>

#include "kinematics/kin_status.h"

AxesGroup::AxesGroup(std::string groupName) : name(std::move(groupName)) {}

AxesGroup::~AxesGroup() = default;

uint32_t AxesGroup::addAxis(const AxisPtr& axis, const int& id)
{
    if (!axis) return AXES_GROUP_NULL_AXIS;
    if (axisById.count(id) != 0) return AXES_GROUP_DUPLICATE_ID;
    axes.push_back(axis);
    axisById[id] = axis;
    updateLinks();
    return RBTINTERF_NO_ERROR;
}

uint32_t AxesGroup::removeAxis(const int& id)
{
    auto it = axisById.find(id);
    if (it == axisById.end()) return AXES_GROUP_UNKNOWN_ID;
    const Axis* target = it->second.get();
    // Matching by pointer drops every position the axis holds: after a group [A, B] is appended to
    // itself, removing A leaves [B, B].
    axes.erase(std::remove_if(axes.begin(), axes.end(), [target](const AxisPtr& p) { return p.get() == target; }),
               axes.end());
    axisById.erase(it);
    updateLinks();
    return RBTINTERF_NO_ERROR;
}

uint32_t AxesGroup::clearAxes()
{
    axes.clear();
    axisById.clear();
    updateLinks();
    return RBTINTERF_NO_ERROR;
}

AxesGroup& AxesGroup::appendAxes(const AxesGroup& other)
{
    // Copy first: appending a group to itself must not iterate a growing deque.
    const std::deque<AxisPtr> otherAxes = other.axes;
    const std::map<int, AxisPtr> otherMap = other.axisById;
    axes.insert(axes.end(), otherAxes.begin(), otherAxes.end());
    for (const auto& entry : otherMap) axisById.insert(entry);
    updateLinks();
    return *this;
}

// Rebuilds from scratch, so a pointer obtained from links() must not be kept across a change. An
// empty group counts as all forward.
void AxesGroup::updateLinks()
{
    m_links.clear();
    m_allForward = true;
    for (const AxisPtr& p : axes) {
        m_links.push_back(p.get());
        m_allForward = m_allForward && p->AxisDirection == 1;
    }
}
