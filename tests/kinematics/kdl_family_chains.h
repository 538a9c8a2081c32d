#pragma once
// Every kinematic family as a KDL chain of the same arm: DH links, screws as prismatic joints
// through their lead or pitch, the closed forms as the chains they describe. Shared by the
// kinematics tests and benchmarks.
#include <functional>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <random>
#include <vector>

#include "kin_fixtures.h"

namespace kintest {

// The joint values a KDL chain of the family takes for the model's direction-scaled joints v.
using Feed = std::function<std::vector<double>(const JointVector& v)>;
using ChainOf = std::function<KDL::Chain(const RobotModel& model)>;

struct FamilyCase {
    const char* name;
    RobotType type;
    std::vector<DhRow> rows;
    std::vector<double> limitsDeg;  // symmetric window per joint
    std::vector<double> sampleDeg;  // joints drawn from +- these
    ChainOf chain;
    Feed feed;  // empty: the joints themselves
    double pitch = 0.0;  // SCARA screw pitch, mm per turn
    // Joint 1 is the plain angle of the target: poses behind the base axis have no solution.
    bool wristInFront = false;
    // The wrist centre follows from the approach's projection onto the arm plane: poses whose
    // approach is (nearly) perpendicular to it have none.
    bool approachInArmPlane = false;
};

inline KDL::Segment rotZ(const KDL::Frame& tip = KDL::Frame::Identity())
{
    return KDL::Segment(KDL::Joint(KDL::Joint::RotZ), tip);
}
inline KDL::Segment fixed(const KDL::Frame& tip) { return KDL::Segment(KDL::Joint(KDL::Joint::None), tip); }
// A turn about y by scale times the joint value plus offset (KDL takes a segment's tip at the
// joint's zero, so the offset is a fixed turn of its own).
inline void addRotY(KDL::Chain& c, double scale, double offset, const KDL::Frame& tip)
{
    c.addSegment(fixed(KDL::Frame(KDL::Rotation::RotY(offset))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY, scale), tip));
}
inline KDL::Frame shift(double x, double y, double z) { return KDL::Frame(KDL::Vector(x, y, z)); }
inline const KDL::Frame kDown(KDL::Rotation::RotX(KIN_PI));  // the tool pointing down

// One revolute joint per DH row; the screw joint (if any) prismatic along z by the pitch, on a
// link whose own offset is replaced by lift.
inline ChainOf dhChain(int screw = -1, bool twiceD4 = false)
{
    return [screw, twiceD4](const RobotModel& m) {
        KDL::Chain c;
        for (int i = 0; i < m.axisCount(); ++i) {
            const Axis& ax = *m.axisAt(i);
            if (i == screw) {
                const double lift = twiceD4 ? 2.0 * m.axisAt(3)->d : 0.0;
                c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransZ, m.scaraPitch() / KIN_TWO_PI),
                                          KDL::Frame::DH(ax.a, ax.alpha, lift, ax.theta)));
            } else {
                c.addSegment(rotZ(KDL::Frame::DH(ax.a, ax.alpha, ax.d, ax.theta)));
            }
        }
        return c;
    };
}

inline double lead(const RobotModel& m, int i) { return m.axisAt(i)->a / KIN_TWO_PI; }

inline std::vector<FamilyCase> families()
{
    // Screws as prismatic joints: travel per radian is the lead (a of the axis) over 2 pi.
    const ChainOf cartesian = [](const RobotModel& m) {
        KDL::Chain c;
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX, lead(m, 0))));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransY, lead(m, 1))));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransZ, lead(m, 2))));
        c.addSegment(fixed(kDown));
        if (m.axisCount() == 4) c.addSegment(rotZ());
        return c;
    };
    // The radial screw at d2 beside the turning axis; the tool does not turn with joint 1, so a
    // last joint turns it back.
    const ChainOf cylindrical = [](const RobotModel& m) {
        KDL::Chain c;
        c.addSegment(rotZ(shift(0, m.axisAt(1)->d, m.axisAt(0)->d - m.axisAt(2)->d)));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX, lead(m, 1))));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransZ, lead(m, 2))));
        c.addSegment(rotZ(kDown));
        return c;
    };
    const Feed cylindricalFeed = [](const JointVector& v) { return std::vector<double>{v[0], v[1], v[2], -v[0]}; };
    // Vertical and radial screws (lead times ratio) on a turning base.
    const ChainOf pallet1 = [](const RobotModel& m) {
        KDL::Chain c;
        c.addSegment(rotZ(shift(0, 0, m.axisAt(0)->a)));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransZ, m.axisAt(0)->d * m.axisAt(2)->d / KIN_TWO_PI),
                                  shift(m.axisAt(1)->a, 0, 0)));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::TransX, m.axisAt(1)->d * m.axisAt(2)->d / KIN_TWO_PI), kDown));
        c.addSegment(rotZ());
        return c;
    };
    // The parallelogram arm: upper arm and forearm turn about the horizontal y axis of the arm
    // plane; the forearm's elevation is joint 2 + joint 3 and the wrist stays level (its joint
    // is fed that sum back).
    const ChainOf pallet = [](const RobotModel& m) {
        KDL::Chain c;
        c.addSegment(rotZ(shift(m.axisAt(0)->a, -m.axisAt(2)->d, 0)));
        addRotY(c, -1.0, -KIN_HALF_PI, shift(m.axisAt(1)->a, 0, 0));
        addRotY(c, -1.0, KIN_HALF_PI, shift(m.axisAt(2)->a, 0, 0));
        c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY), shift(m.axisAt(3)->a, 0, -m.axisAt(3)->d)));
        c.addSegment(fixed(kDown));
        c.addSegment(rotZ());
        return c;
    };
    const Feed palletFeed = [](const JointVector& v) {
        return std::vector<double>{v[0], v[1], v[2], v[1] + v[2], v[3]};
    };
    // The four-axis arm: forearm with the offset d4 across it, the wrist link a4 turned by joint 4
    // in the arm plane; the tool turns about the vertical by joints 2 + 3 + 4, not with joint 1.
    const ChainOf fourAxis = [](const RobotModel& m) {
        KDL::Chain c;
        c.addSegment(rotZ(shift(m.axisAt(0)->a, 0, 0)));
        addRotY(c, -1.0, -KIN_HALF_PI, shift(m.axisAt(1)->a, 0, 0));
        addRotY(c, -1.0, KIN_HALF_PI, shift(m.axisAt(2)->a, 0, m.axisAt(3)->d));
        addRotY(c, -1.0, KIN_HALF_PI, shift(m.axisAt(3)->a, 0, 0));
        addRotY(c, 1.0, -KIN_HALF_PI, KDL::Frame::Identity());
        c.addSegment(rotZ(kDown));
        c.addSegment(rotZ());
        return c;
    };
    const Feed fourAxisFeed = [](const JointVector& v) {
        const double turn = v[1] + v[2] + v[3];
        return std::vector<double>{v[0], v[1], v[2], v[3], turn, -v[0], turn};
    };

    return {
        {"general6S",
         R_GENERAL_6S,
         {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0}, {90, 0, 0, 640}, {-90, 0, 90, 0}, {0, 0, 0, 100}},
         {180, 180, 180, 180, 180, 360},
         {170, 170, 170, 170, 170, 170},
         dhChain(),
         {}},
        {"offsetWrist",
         R_GENERAL_6S_1,
         {{90, 150, 0, 450}, {0, 600, 90, 80}, {0, 120, -90, 0}, {90, 0, 90, 0}, {-90, 0, 90, 110}, {0, 0, 0, 90}},
         {360, 360, 360, 360, 360, 360},
         {170, 170, 170, 170, 170, 170},
         dhChain(),
         {},
         0.0,
         false,
         true},
        {"spray",
         R_SIXAXIS_SPRAY_QMV,
         {{90, 100, 0, 500}, {0, 700, 90, 60}, {0, 150, -90, 0}, {90, 0, 0, 0}, {90, 0, 90, 120}, {0, 0, 0, 100}},
         {360, 360, 360, 360, 360, 360},
         {170, 170, 170, 170, 170, 170},
         dhChain(),
         {},
         0.0,
         false,
         true},
        {"seven",
         R_GENERAL_7S,
         {{-90, 0, 0, 340},
          {90, 0, 0, 0},
          {-90, 0, 0, 400},
          {-90, 0, -90, 0},
          {90, 0, 0, 400},
          {-90, 0, 90, 0},
          {0, 0, 0, 126}},
         {360, 360, 360, 360, 360, 360, 360},
         {170, 170, 170, 170, 170, 170, 170},
         dhChain(),
         {}},
        {"scara",
         R_SCARA,
         {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}, {0, 0, 0, 50}},
         {170, 150, 36000, 360},
         {160, 140, 3000, 170},
         dhChain(2, true),
         {},
         20.0},
        {"scara3",
         R_SCARA_THREEAXIS,
         {{0, 325, 0, 0}, {0, 275, 0, 0}, {180, 0, 0, 0}},
         {170, 150, 36000},
         {160, 140, 3000},
         dhChain(2, false),
         {},
         20.0},
        {"scara2", R_SCARA_TWOAXIS, {{0, 325, 0, 0}, {0, 275, 0, 0}}, {170, 150}, {160, 140}, dhChain(), {}, 20.0},
        {"scara1",
         R_SCARA_1,
         {{0, 0, 0, 0}, {0, 325, 0, 0}, {180, 275, 0, 0}, {0, 0, 0, 50}},
         {36000, 170, 150, 360},
         {3000, 160, 140, 170},
         dhChain(0, true),
         {},
         20.0},
        {"fourAxis",
         R_FOURAXIS,
         {{-90, 150, 0, 400}, {0, 600, -90, 0}, {0, 150, 0, 0}, {-90, 80, 0, 120}},
         {180, 180, 180, 360},
         {150, 60, 60, 150},
         fourAxis,
         fourAxisFeed,
         0.0,
         true},
        {"pallet",
         R_FOURAXIS_PALLET,
         {{-90, 200, 0, 500}, {0, 1100, -90, 0}, {0, 1200, 0, 60}, {-90, 180, 0, 250}},
         {180, 180, 180, 360},
         {150, 50, 50, 150},
         pallet,
         palletFeed,
         0.0,
         true},
        {"pallet1",
         R_FOURAXIS_PALLET_1,
         {{0, 400, 0, 10}, {0, 300, 0, 20}, {0, 0, 0, 1}, {0, 0, 0, 0}},
         {180, 36000, 36000, 360},
         {150, 3000, 3000, 150},
         pallet1,
         {},
         0.0,
         true},
        {"cartesian3",
         R_THREE_CARTESIAN_COORDINATE,
         {{0, 10, 0, 0}, {0, 20, 0, 0}, {0, 16, 0, 0}},
         {36000, 36000, 36000},
         {20000, 20000, 20000},
         cartesian,
         {}},
        {"cartesian4",
         R_FOUR_CARTESIAN_COORDINATE,
         {{0, 10, 0, 0}, {0, 20, 0, 0}, {0, 16, 0, 0}, {0, 0, 0, 0}},
         {36000, 36000, 36000, 180},
         {20000, 20000, 20000, 170},
         cartesian,
         {}},
        {"cylindrical",
         R_THREE_CARTESIAN_COORDINATE_1,
         {{0, 0, 0, 300}, {0, 10, 0, 40}, {0, 16, 0, 25}},
         {180, 36000, 36000},
         {170, 20000, 20000},
         cylindrical,
         cylindricalFeed},
    };
}

inline std::shared_ptr<RobotModel> modelOf(const FamilyCase& c, int direction = 1)
{
    ArmTable arm{c.name, c.rows, 180.0};
    auto model = makeModel(arm, c.type, std::vector<int>(c.rows.size(), direction));
    for (std::size_t i = 0; i < c.limitsDeg.size(); ++i) {
        model->axisAt(static_cast<int>(i))->PosSWLimit = c.limitsDeg[i];
        model->axisAt(static_cast<int>(i))->NegSWLimit = -c.limitsDeg[i];
    }
    model->setScaraPitch(c.pitch);
    model->setPalletDynamicLimit(360.0, -360.0);
    return model;
}

inline JointVector sample(std::mt19937& rng, const FamilyCase& c)
{
    JointVector q(static_cast<int>(c.sampleDeg.size()));
    for (int i = 0; i < q.size(); ++i) {
        std::uniform_real_distribution<double> d(-c.sampleDeg[i] * DEG, c.sampleDeg[i] * DEG);
        q[i] = d(rng);
    }
    return q;
}

// The model's direction-scaled joints, as its chain sees them.
inline JointVector scaled(const RobotModel& m, const JointVector& q)
{
    JointVector v(q);
    for (int i = 0; i < q.size(); ++i) v[i] *= m.axisAt(i)->AxisDirection;
    return v;
}

// The mounting, the family's chain and the tool, as one KDL chain.
inline KDL::Frame kdlPose(const FamilyCase& c, const RobotModel& m, const JointVector& q)
{
    KDL::Chain chain;
    if (m.upsideDown()) chain.addSegment(fixed(KDL::Frame(KDL::Rotation::RotX(KIN_PI))));
    chain.addChain(c.chain(m));
    const Matrix4& t = m.toolTransMatrix();
    chain.addSegment(
        fixed(KDL::Frame(KDL::Rotation(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0), t(2, 1), t(2, 2)),
                         KDL::Vector(t(0, 3), t(1, 3), t(2, 3)))));
    const JointVector v = scaled(m, q);
    std::vector<double> fed = c.feed ? c.feed(v) : std::vector<double>(v.data(), v.data() + v.size());
    KDL::JntArray joints(chain.getNrOfJoints());
    for (unsigned i = 0; i < joints.rows() && i < fed.size(); ++i) joints(i) = fed[i];
    KDL::Frame f;
    KDL::ChainFkSolverPos_recursive(chain).JntToCart(joints, f);
    return f;
}

}  // namespace kintest
