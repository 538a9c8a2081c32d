#pragma once
// Axis values the bus cycle writes while planners and status readers take them: fixed storage
// and one atomic per axis, so the cycle neither allocates nor races a reader's copy. The axis
// count is set while the robot is built, before the cycle sees it.
#include <array>
#include <atomic>

#include "kinematics/joint_vector.h"

class SharedAxisValues {
public:
    static constexpr int MAX_AXES = 16;

    void reset(int n)
    {
        m_size = n < 0 ? 0 : (n > MAX_AXES ? MAX_AXES : n);
        for (auto& v : m_values) v.store(0.0, std::memory_order_relaxed);
    }
    int size() const { return m_size; }

    void set(int i, double v)
    {
        if (i >= 0 && i < m_size) m_values[static_cast<size_t>(i)].store(v, std::memory_order_relaxed);
    }
    double get(int i) const
    {
        return i >= 0 && i < m_size ? m_values[static_cast<size_t>(i)].load(std::memory_order_relaxed) : 0.0;
    }
    JointVector snapshot() const
    {
        JointVector out(m_size);
        for (int i = 0; i < m_size; ++i) out[i] = get(i);
        return out;
    }
    void assign(const JointVector& v)
    {
        for (int i = 0; i < m_size && i < v.size(); ++i) set(i, v[i]);
    }

private:
    int m_size = 0;
    std::array<std::atomic<double>, MAX_AXES> m_values{};
};
