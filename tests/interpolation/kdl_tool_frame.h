/*
 * Builds a KDL chain from the model's link parameters and tool transform, then converts joint
 * values in degrees to the tool's position and rotation. The chain is set up once in the
 * constructor, so a changed model needs a new KdlArm.
 */
#pragma once
// The arm's tool frame by KDL, an independent forward kinematics for the path checks.
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>

#include <Eigen/Core>

#include "interp_fixtures.h"

namespace interptest {

struct ToolFrame {
    Eigen::Vector3d p;
    Eigen::Matrix3d r;
};

class KdlArm {
public:
    explicit KdlArm(const RobotModel& model)
    {
        for (int i = 0; i < model.axisCount(); ++i) {
            // AxisDirection scales the joint value and ax.theta is a fixed offset, so a link turns
            // by theta plus direction times the joint angle.
            const Axis& ax = *model.axisAt(i);
            m_chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ, ax.AxisDirection),
                                            KDL::Frame::DH(ax.a, ax.alpha, ax.d, ax.theta)));
        }
        // The tool is a last segment without a joint, so it adds no entry to the joint array.
        const Matrix4& t = model.toolTransMatrix();
        m_chain.addSegment(KDL::Segment(
            KDL::Joint(KDL::Joint::None),
            KDL::Frame(KDL::Rotation(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0), t(2, 1), t(2, 2)),
                       KDL::Vector(t(0, 3), t(1, 3), t(2, 3)))));
    }

    // Tool frame of joint values in degrees.
    ToolFrame frame(const JointVector& qDeg) const
    {
        KDL::ChainFkSolverPos_recursive fk(m_chain);
        KDL::JntArray q(static_cast<unsigned>(qDeg.size()));
        // KDL expects radians.
        for (int i = 0; i < qDeg.size(); ++i) q(static_cast<unsigned>(i)) = qDeg[i] * DEG;
        KDL::Frame f;
        fk.JntToCart(q, f);
        ToolFrame out;
        for (int r = 0; r < 3; ++r) {
            out.p[r] = f.p(r);
            for (int c = 0; c < 3; ++c) out.r(r, c) = f.M(r, c);
        }
        return out;
    }

private:
    KDL::Chain m_chain;
};

}  // namespace interptest
