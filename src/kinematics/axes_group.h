#pragma once
// Ordered, named collection of axes, reachable by position and by id.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kinematics/axis.h"

class AxesGroup {
public:
    using AxisPtr = std::shared_ptr<Axis>;

    explicit AxesGroup(std::string groupName);
    virtual ~AxesGroup();

    // RBTINTERF_NO_ERROR, AXES_GROUP_NULL_AXIS or AXES_GROUP_DUPLICATE_ID (group unchanged).
    uint32_t addAxis(const AxisPtr& axis, const int& id);
    // RBTINTERF_NO_ERROR or AXES_GROUP_UNKNOWN_ID.
    uint32_t removeAxis(const int& id);
    uint32_t clearAxes();
    // Shares the other group's axes; on a duplicate id the map keeps the existing entry.
    AxesGroup& appendAxes(const AxesGroup& other);

    const std::string& groupName() const { return name; }
    int axisCount() const { return static_cast<int>(m_links.size()); }
    // Unchecked: i must be below axisCount().
    const AxisPtr& axisAt(int i) const { return axes[static_cast<std::size_t>(i)]; }
    const std::deque<AxisPtr>& axisList() const { return axes; }
    const std::map<int, AxisPtr>& axisMap() const { return axisById; }
    // The axes in order as plain pointers (never null) for the per-cycle kinematics, which would
    // otherwise walk the deque and the shared pointers for every link.
    const Axis* const* links() const { return m_links.data(); }
    // No axis counts its joint against the model's direction (AxisDirection 1 everywhere).
    bool allAxesForward() const { return m_allForward; }

protected:
    std::string name;
    std::deque<AxisPtr> axes;
    std::map<int, AxisPtr> axisById;

private:
    void updateLinks();

    std::vector<const Axis*> m_links;
    bool m_allForward = true;
};
