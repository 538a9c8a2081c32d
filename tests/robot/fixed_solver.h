#pragma once
// An inverse kinematics that answers every pose with fixed joint values (radians), so that the
// unit handling around it shows on a type whose solver this build does not have.
#include <utility>
#include <vector>

#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_status.h"

class FixedSolver : public InverseKinSolver {
public:
    explicit FixedSolver(std::vector<double> q) : m_q(std::move(q)) {}
    uint32_t solve(RobotModel&, const Matrix4&, const JointVector&, JointVector& out, IkConfig&, const double*,
                   uint8_t) const override
    {
        for (int i = 0; i < out.size() && i < static_cast<int>(m_q.size()); ++i) out[i] = m_q[static_cast<size_t>(i)];
        return RBTINTERF_NO_ERROR;
    }
    int uncoveredLinkRow(const RobotModel&) const override { return 0; }

private:
    std::vector<double> m_q;
};
