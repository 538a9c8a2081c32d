// Every kinematic family against Orocos KDL: the forward kinematics equals a KDL chain of the
// same arm (DH links, screws as prismatic joints through their lead or pitch, the closed forms
// as the chains they describe), and the inverse kinematics returns joints whose forward
// kinematics is the target, upright and upside down, with every AxisDirection reversed.
#include <gtest/gtest.h>

#include <functional>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <random>
#include <string>

#include "kin_fixtures.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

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

KDL::Segment rotZ(const KDL::Frame& tip = KDL::Frame::Identity())
{
    return KDL::Segment(KDL::Joint(KDL::Joint::RotZ), tip);
}
KDL::Segment fixed(const KDL::Frame& tip) { return KDL::Segment(KDL::Joint(KDL::Joint::None), tip); }
// A turn about y by scale times the joint value plus offset (KDL takes a segment's tip at the
// joint's zero, so the offset is a fixed turn of its own).
void addRotY(KDL::Chain& c, double scale, double offset, const KDL::Frame& tip)
{
    c.addSegment(fixed(KDL::Frame(KDL::Rotation::RotY(offset))));
    c.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotY, scale), tip));
}
KDL::Frame shift(double x, double y, double z) { return KDL::Frame(KDL::Vector(x, y, z)); }
const KDL::Frame kDown(KDL::Rotation::RotX(KIN_PI));  // the tool pointing down

// One revolute joint per DH row; the screw joint (if any) prismatic along z by the pitch, on a
// link whose own offset is replaced by lift.
ChainOf dhChain(int screw = -1, bool twiceD4 = false)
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

double lead(const RobotModel& m, int i) { return m.axisAt(i)->a / KIN_TWO_PI; }

std::vector<FamilyCase> families()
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
        c.addSegment(
            KDL::Segment(KDL::Joint(KDL::Joint::TransX, m.axisAt(1)->d * m.axisAt(2)->d / KIN_TWO_PI), kDown));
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
    const Feed palletFeed = [](const JointVector& v) { return std::vector<double>{v[0], v[1], v[2], v[1] + v[2], v[3]}; };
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

std::shared_ptr<RobotModel> modelOf(const FamilyCase& c, int direction = 1)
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

JointVector sample(std::mt19937& rng, const FamilyCase& c)
{
    JointVector q(static_cast<int>(c.sampleDeg.size()));
    for (int i = 0; i < q.size(); ++i) {
        std::uniform_real_distribution<double> d(-c.sampleDeg[i] * DEG, c.sampleDeg[i] * DEG);
        q[i] = d(rng);
    }
    return q;
}

// The model's direction-scaled joints, as its chain sees them.
JointVector scaled(const RobotModel& m, const JointVector& q)
{
    JointVector v(q);
    for (int i = 0; i < q.size(); ++i) v[i] *= m.axisAt(i)->AxisDirection;
    return v;
}

// The mounting, the family's chain and the tool, as one KDL chain.
KDL::Frame kdlPose(const FamilyCase& c, const RobotModel& m, const JointVector& q)
{
    KDL::Chain chain;
    if (m.upsideDown()) chain.addSegment(fixed(KDL::Frame(KDL::Rotation::RotX(KIN_PI))));
    chain.addChain(c.chain(m));
    const Matrix4& t = m.toolTransMatrix();
    chain.addSegment(fixed(KDL::Frame(KDL::Rotation(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0),
                                                    t(2, 1), t(2, 2)),
                                      KDL::Vector(t(0, 3), t(1, 3), t(2, 3)))));
    const JointVector v = scaled(m, q);
    std::vector<double> fed = c.feed ? c.feed(v) : std::vector<double>(v.data(), v.data() + v.size());
    KDL::JntArray joints(chain.getNrOfJoints());
    EXPECT_EQ(fed.size(), joints.rows()) << c.name;
    for (unsigned i = 0; i < joints.rows() && i < fed.size(); ++i) joints(i) = fed[i];
    KDL::Frame f;
    EXPECT_GE(KDL::ChainFkSolverPos_recursive(chain).JntToCart(joints, f), 0);
    return f;
}

// Position within 1e-7 mm, rotation entries within 1e-9.
void expectSamePose(const Matrix4& a, const Matrix4& b, const std::string& what)
{
    EXPECT_LT((a.block<3, 1>(0, 3) - b.block<3, 1>(0, 3)).norm(), 1e-7) << what;
    EXPECT_LT((a.block<3, 3>(0, 0) - b.block<3, 3>(0, 0)).cwiseAbs().maxCoeff(), 1e-9) << what;
}

struct Variant {
    bool upsideDown;
    int direction;
    bool tool;
    std::string label() const
    {
        return std::string(upsideDown ? " upside down" : "") + (direction < 0 ? " reversed" : "") +
               (tool ? " tool" : "");
    }
};
const Variant kVariants[] = {{false, 1, false}, {true, 1, false}, {false, -1, false}, {true, -1, true}};

void prepare(RobotModel& model, const Variant& v)
{
    model.setUpsideDown(v.upsideDown);
    if (v.tool) {
        // The closed-form families keep the tool vertical: a tool turned about z and offset.
        const double tool[6] = {12.5, -7.0, 110.0, 0.0, 0.0, 0.4};
        model.updateToolTransMatrix(tool);
    }
}

TEST(FamiliesAgainstKdl, ForwardKinematicsEqualsTheChainOfEveryFamily)
{
    std::mt19937 rng(2701);
    for (const FamilyCase& c : families()) {
        for (const Variant& v : kVariants) {
            auto model = modelOf(c, v.direction);
            prepare(*model, v);
            for (int k = 0; k < 100; ++k) {
                const JointVector q = sample(rng, c);
                Matrix4 t;
                ASSERT_EQ(model->calcForwardKinMatrix(q, t), RBTINTERF_NO_ERROR) << c.name;
                const KDL::Frame f = kdlPose(c, *model, q);
                const std::string what = std::string(c.name) + v.label() + " sample " + std::to_string(k);
                for (int r = 0; r < 3; ++r) {
                    EXPECT_NEAR(t(r, 3), f.p(r), 1e-9) << what;
                    for (int col = 0; col < 3; ++col) EXPECT_NEAR(t(r, col), f.M(r, col), 1e-9) << what;
                }
            }
        }
    }
}

TEST(FamiliesAgainstKdl, InverseOfTheChainPoseReturnsToItForEveryFamily)
{
    std::mt19937 rng(2702);
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        for (const Variant& v : kVariants) {
            auto model = modelOf(c, v.direction);
            prepare(*model, v);
            ASSERT_NE(model->inverseKinSolver(), nullptr) << c.name;
            auto plain = modelOf(c);
            int solved = 0;
            for (int k = 0; k < 200; ++k) {
                const JointVector q = sample(rng, c);
                if (c.wristInFront) {
                    // Only targets in front of the base axis have the plain angle as joint 1.
                    JointVector p(6);
                    const JointVector plainQ = scaled(*model, q);
                    ASSERT_EQ(plain->calcForwardKin(plainQ, p), RBTINTERF_NO_ERROR);
                    if (p[0] * std::cos(plainQ[0]) + p[1] * std::sin(plainQ[0]) <= 0.0) continue;
                }
                if (c.approachInArmPlane) {
                    Matrix4 flange;
                    const JointVector plainQ = scaled(*model, q);
                    ASSERT_EQ(plain->calcForwardKinMatrix(plainQ, flange), RBTINTERF_NO_ERROR);
                    const double along = flange(0, 2) * std::cos(plainQ[0]) + flange(1, 2) * std::sin(plainQ[0]);
                    if (flange(2, 2) * flange(2, 2) + along * along < 0.01) continue;
                }
                // The target is KDL's pose of the joints.
                const KDL::Frame f = kdlPose(c, *model, q);
                Matrix4 target = Matrix4::Identity();
                for (int r = 0; r < 3; ++r) {
                    target(r, 3) = f.p(r);
                    for (int col = 0; col < 3; ++col) target(r, col) = f.M(r, col);
                }
                double psi = 0.0;
                Matrix4 t;
                ASSERT_EQ(model->calcForwardKinMatrix(q, t, &psi), RBTINTERF_NO_ERROR);
                JointVector ref(q);
                // Away from zero, so that the reference never sits nearer another branch.
                for (int i = 0; i < n; ++i) ref[i] += std::copysign(0.01, q[i]);
                JointVector out(n, 0.0);
                Matrix4 solveFor = target;
                const std::string what = std::string(c.name) + v.label() + " sample " + std::to_string(k);
                ASSERT_EQ(model->calcInverseKinByType(solveFor, ref, out, IkConfig(), &psi, 0), RBTINTERF_NO_ERROR)
                    << what;
                Matrix4 back;
                double psiBack = 0.0;
                ASSERT_EQ(model->calcForwardKinMatrix(out, back, &psiBack), RBTINTERF_NO_ERROR) << what;
                expectSamePose(back, target, what);
                // The seven-axis arm keeps the arm angle it was asked for.
                if (n == 7) {
                    EXPECT_NEAR(psiBack, psi, 1e-9) << what;
                }
                ++solved;
            }
            EXPECT_GT(solved, 50) << c.name << v.label();
        }
    }
}

const char* const kLimitText[7] = {
    "theta1 exceeds pos limit.\n", "theta2 exceeds pos limit.\n", "theta3 exceeds pos limit.\n",
    "theta4 exceeds pos limit.\n", "theta5 exceeds pos limit.\n", "theta6 exceeds pos limit.\n", "",
};

// A reachable joint position of the family inside every window.
JointVector reachableJoints(const FamilyCase& c)
{
    std::mt19937 rng(2703);
    auto plain = modelOf(c);
    for (;;) {
        JointVector q = sample(rng, c);
        Matrix4 t;
        JointVector p(6);
        plain->calcForwardKin(q, p);
        if (c.wristInFront && p[0] * std::cos(q[0]) + p[1] * std::sin(q[0]) <= 0.0) continue;
        bool clear = true;
        for (int i = 0; i < q.size(); ++i) clear = clear && std::fabs(q[i]) > 5.0 * DEG;
        if (clear) return q;
    }
}

TEST(FamiliesAgainstKdl, AJointOutsideItsWindowIsNamedWithItsText)
{
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        // The solver's own answer (a wrist may have two that reach the target).
        Matrix4 target;
        double psi = 0.0;
        ASSERT_EQ(modelOf(c)->calcForwardKinMatrix(reachableJoints(c), target, &psi), RBTINTERF_NO_ERROR) << c.name;
        JointVector q(n, 0.0);
        Matrix4 first = target;
        ASSERT_EQ(modelOf(c)->calcInverseKinByType(first, reachableJoints(c), q, IkConfig(), &psi, 0),
                  RBTINTERF_NO_ERROR)
            << c.name;
        for (int j = 0; j < n; ++j) {
            auto model = modelOf(c);
            // The window of joint j ends halfway to its value.
            if (q[j] > 0)
                model->axisAt(j)->PosSWLimit = radToDeg(q[j]) / 2;
            else
                model->axisAt(j)->NegSWLimit = radToDeg(q[j]) / 2;
            JointVector out(n, 0.0);
            Matrix4 t = target;
            overLimitAxis = 0;
            testing::internal::CaptureStdout();
            const uint32_t code = model->calcInverseKinByType(t, q, out, IkConfig(), &psi, 0);
            const std::string text = testing::internal::GetCapturedStdout();
            const std::string what = std::string(c.name) + " joint " + std::to_string(j + 1);
            EXPECT_EQ(code, KIN_NO_SOLUTION) << what;
            EXPECT_EQ(overLimitAxis.load(), j + 1) << what;
            // The seven-axis arm prints only the texts of joints 1 and 4.
            const bool quiet = n == 7 && j != 0 && j != 3;
            EXPECT_EQ(text, quiet ? "" : kLimitText[j]) << what;
            EXPECT_TRUE(allFinite(out)) << what;
        }
    }
}

TEST(FamiliesAgainstKdl, WrongSizesAreRefusedByTheEntryAndByTheSolver)
{
    for (const FamilyCase& c : families()) {
        const int n = static_cast<int>(c.rows.size());
        auto model = modelOf(c);
        const int poseSize = n == 7 ? 7 : 6;
        const JointVector q = reachableJoints(c);
        JointVector pose(poseSize), out(n, 0.0);
        ASSERT_EQ(model->calcForwardKin(q, pose), RBTINTERF_NO_ERROR) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(pose, q, out, IkConfig(), 0), RBTINTERF_NO_ERROR) << c.name;
        // The entry: a reference, an output or a pose of another size.
        const JointVector longer(n + 1, 0.0);
        JointVector longOut(n + 1, 0.0);
        EXPECT_EQ(model->calcInverseKin_RPY(pose, longer, out, IkConfig(), 0), KIN_UNSUPPORTED_TYPE) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(pose, q, longOut, IkConfig(), 0), KIN_UNSUPPORTED_TYPE) << c.name;
        EXPECT_EQ(model->calcInverseKin_RPY(JointVector(poseSize - 1, 0.0), q, out, IkConfig(), 0),
                  KIN_UNSUPPORTED_TYPE)
            << c.name;
        // The solver behind the dispatcher: nothing written.
        Matrix4 target = Matrix4::Identity();
        const JointVector before(longOut);
        EXPECT_EQ(model->calcInverseKinByType(target, longer, longOut, IkConfig(), nullptr, 0), KIN_SIZE_MISMATCH)
            << c.name;
        EXPECT_EQ(longOut, before) << c.name;
    }
}

}  // namespace
