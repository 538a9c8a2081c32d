/*
 * Picks an inverse kinematics solver for a robot's link family and wraps every solve in the steps
 * that do not depend on the arm. A solver object holds no per-call state: it forwards to a closed
 * form on the RobotModel it is handed, so one constant instance per family serves all models. The
 * pose entry points build a target matrix and go through solveFrame, which checks sizes, while
 * calcInverseKinByType skips that check. Both paths meet in solveByType, which first turns the
 * target for an upside-down mounting, then converts joint directions around the solver call.
 */
#include "kinematics/inverse_kin_solver.h"

#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"

// The default for solvers without a quick variant: it refuses and leaves out untouched instead of
// falling back to the full solve. Here only the general six-axis solver overrides it.
uint32_t InverseKinSolver::solveQuick(RobotModel& /*model*/, const Matrix4& /*target*/, const JointVector& /*ref*/,
                                      JointVector& /*out*/, IkConfig& /*config*/, const double* /*redundancy*/,
                                      uint8_t /*usePosture*/) const
{
    return KIN_UNSUPPORTED_TYPE;
}

namespace {

class GeneralSixAxisSolver final : public InverseKinSolver {
public:
    uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out, IkConfig& config,
                   const double* /*redundancy*/, uint8_t usePosture) const override
    {
        return model.calcInverseKinGeneral(target, ref, out, &config, usePosture);
    }
    uint32_t solveQuick(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out,
                        IkConfig& config, const double* /*redundancy*/, uint8_t usePosture) const override
    {
        return model.calcInverseKinGeneralQuick(target, ref, out, &config, usePosture);
    }
    // A nonzero result is the 1-based link row that does not match the layout the closed form
    // assumes; 0 means the form covers the arm.
    int uncoveredLinkRow(const RobotModel& model) const override { return model.firstUncoveredGeneralRow(); }
};

const GeneralSixAxisSolver generalSixAxis;

// A closed form that reads neither the posture nor the permission flag, over the whole table.
using PlainForm = uint32_t (RobotModel::*)(const Matrix4&, const JointVector&, JointVector&);
using PostureForm = uint32_t (RobotModel::*)(const Matrix4&, const JointVector&, JointVector&, IkConfig*, uint8_t);

// Adapts two method signatures to one interface. The type of the method pointer selects the
// constructor, which sets one member and leaves the other null, and solve branches on that null.
class ClosedFormSolver final : public InverseKinSolver {
public:
    constexpr explicit ClosedFormSolver(PlainForm f) : m_plain(f) {}
    constexpr explicit ClosedFormSolver(PostureForm f) : m_posture(f) {}
    uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out, IkConfig& config,
                   const double* /*redundancy*/, uint8_t usePosture) const override
    {
        return m_plain ? (model.*m_plain)(target, ref, out) : (model.*m_posture)(target, ref, out, &config, usePosture);
    }
    // These forms have no layout check, so 0 here says nothing about whether the model's links
    // suit them.
    int uncoveredLinkRow(const RobotModel& /*model*/) const override { return 0; }

private:
    PlainForm m_plain = nullptr;
    PostureForm m_posture = nullptr;
};

const ClosedFormSolver scara(&RobotModel::calcInverseKinScara);
const ClosedFormSolver scara1(&RobotModel::calcInverseKinScara1);
const ClosedFormSolver fourAxis(&RobotModel::calcInverseKinFourAxis);
const ClosedFormSolver pallet(&RobotModel::calcInverseKinFourAxisPallet);
const ClosedFormSolver pallet1(&RobotModel::calcInverseKinFourAxisPallet1);
const ClosedFormSolver threeCartesian(&RobotModel::calcInverseKinThreeCartesian);
const ClosedFormSolver threeCartesian1(&RobotModel::calcInverseKinThreeCartesian1);
const ClosedFormSolver fourCartesian(&RobotModel::calcInverseKinFourCartesian);

// The arms with an offset wrist: the permission flag lets a later joint's failure try the other
// shoulder. Their closed forms hold only for the layout they were derived for.
using FlagForm = uint32_t (RobotModel::*)(const Matrix4&, const JointVector&, JointVector&, uint8_t);

class OffsetWristSolver final : public InverseKinSolver {
public:
    constexpr explicit OffsetWristSolver(FlagForm f) : m_form(f) {}
    // The form writes each joint as soon as it passes its window, so after an error code out can
    // hold the first joints of a failed attempt.
    uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out,
                   IkConfig& /*config*/, const double* /*redundancy*/, uint8_t usePosture) const override
    {
        return (model.*m_form)(target, ref, out, usePosture);
    }
    int uncoveredLinkRow(const RobotModel& model) const override { return model.firstUncoveredOffsetWristRow(); }

private:
    FlagForm m_form;
};

class SevenAxisSolver final : public InverseKinSolver {
public:
    uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out,
                   IkConfig& /*config*/, const double* redundancy, uint8_t /*usePosture*/) const override
    {
        // A null redundancy means arm angle 0, the elbow lying in the direction the arm angle is
        // measured from.
        return model.calcInverseKin7Axis(target, ref, out, redundancy ? *redundancy : 0.0);
    }
    int uncoveredLinkRow(const RobotModel& model) const override { return model.firstUncoveredSevenAxisRow(); }
};

const OffsetWristSolver sixAxisOffset(&RobotModel::calcInverseKinSixAxisOffset);
const OffsetWristSolver spray(&RobotModel::calcInverseKinSpray);
const SevenAxisSolver sevenAxis;

// Adding a family's solver is filling its entry.
const InverseKinSolver* const kFamilySolvers[LINK_FAMILY_COUNT] = {
    &generalSixAxis,  // LINK_GENERAL_6S
    &sixAxisOffset,  // LINK_GENERAL_6S_1
    &scara,  // LINK_SCARA
    &scara1,  // LINK_SCARA_1
    &fourAxis,  // LINK_FOURAXIS
    &pallet,  // LINK_FOURAXIS_PALLET
    &pallet1,  // LINK_FOURAXIS_PALLET_1
    &threeCartesian,  // LINK_THREE_CARTESIAN
    &threeCartesian1,  // LINK_THREE_CARTESIAN_1
    &fourCartesian,  // LINK_FOUR_CARTESIAN
    &sevenAxis,  // LINK_GENERAL_7S
    &spray,  // LINK_SIXAXIS_SPRAY_QMV
};

}  // namespace

const InverseKinSolver* inverseKinSolverFor(const RobotTypeRow& row)
{
    // The family value is the index into the table, so the entries must stay in the order of the
    // enum. A non-kinematic row yields null, and solveByType answers a null solver with
    // KIN_UNSUPPORTED_TYPE.
    return row.kinematic ? kFamilySolvers[row.family] : nullptr;
}

uint32_t RobotModel::calcInverseKin_RPY(const JointVector& pose, const JointVector& ref, JointVector& out,
                                        IkConfig config, uint8_t usePosture)
{
    // Unchecked types still need the six values of a pose to form the target.
    if (pose.size() < 6) return KIN_UNSUPPORTED_TYPE;
    // Only a pose of exactly seven values carries an arm angle, in its last element; any other
    // size passes 0.
    return calcInverseKinFrame(poseToMatrix(pose), pose.size(), pose.size() == 7 ? pose[6] : 0.0, ref, out, config,
                               usePosture);
}

uint32_t RobotModel::calcInverseKinQuick_RPY(const JointVector& pose, const JointVector& ref, JointVector& out,
                                             IkConfig config, uint8_t usePosture)
{
    if (pose.size() < 6) return KIN_UNSUPPORTED_TYPE;
    return calcInverseKinQuickFrame(poseToMatrix(pose), pose.size(), pose.size() == 7 ? pose[6] : 0.0, ref, out, config,
                                    usePosture);
}

// The target is taken by value because solveByType may overwrite it; the caller's matrix stays as
// it was.
uint32_t RobotModel::calcInverseKinQuickFrame(Matrix4 target, int poseSize, double redundancy, const JointVector& ref,
                                              JointVector& out, IkConfig config, uint8_t usePosture)
{
    return solveFrame(target, poseSize, redundancy, ref, out, config, usePosture, true);
}

uint32_t RobotModel::calcInverseKinFrame(Matrix4 target, int poseSize, double redundancy, const JointVector& ref,
                                         JointVector& out, IkConfig config, uint8_t usePosture)
{
    return solveFrame(target, poseSize, redundancy, ref, out, config, usePosture, false);
}

uint32_t RobotModel::solveFrame(Matrix4& target, int poseSize, double redundancy, const JointVector& ref,
                                JointVector& out, IkConfig config, uint8_t usePosture, bool quick)
{
    // A joint count of 0 in the row switches off the exact size checks; then only a pose shorter
    // than six values is refused here, and the solver has to check the joint vectors itself.
    const int joints = m_row->ikJointCount;
    if (joints != 0) {
        // With a count of 7 and a pose size of 7, a six-value pose is refused even if ref, out and
        // the axes all have seven entries.
        if (poseSize != m_row->poseSize || ref.size() != joints || out.size() != joints || axisCount() != joints)
            return KIN_UNSUPPORTED_TYPE;
    } else if (poseSize < 6) {
        return KIN_UNSUPPORTED_TYPE;
    }
    // Callers of the frame entry points pass the redundancy separately from the size, so a stray
    // value is cleared unless the pose has seven elements.
    if (poseSize != 7) redundancy = 0.0;
    return solveByType(target, ref, out, config, &redundancy, usePosture, quick);
}

// For an upside-down robot the target is changed in place, so passing the same matrix again would
// apply the mounting transform twice.
uint32_t RobotModel::calcInverseKinByType(Matrix4& target, const JointVector& ref, JointVector& out, IkConfig config,
                                          const double* redundancy, uint8_t usePosture)
{
    return solveByType(target, ref, out, config, redundancy, usePosture, false);
}

uint32_t RobotModel::solveByType(Matrix4& target, const JointVector& ref, JointVector& out, IkConfig config,
                                 const double* redundancy, uint8_t usePosture, bool quick)
{
    // Multiplying from the left re-expresses the target in the base frame of the inverted arm,
    // which is the frame the closed forms work in.
    if (m_upsideDown) target = m_upsideDownInverse * target;
    // config is this function's own copy, so whatever a solver writes into it does not reach the
    // caller.
    auto solve = [&](const JointVector& r) {
        return quick ? m_solver->solveQuick(*this, target, r, out, config, redundancy, usePosture)
                     : m_solver->solve(*this, target, r, out, config, redundancy, usePosture);
    };
    // Without a reversed axis the solver reads the reference as it is, unless it is also the
    // output the solver writes.
    if (m_solver && allAxesForward() && &ref != &out) return solve(ref);

    const int n = axisCount();
    const Axis* const* axes = links();
    // The copy keeps the caller's reference unchanged and lets ref and out be the same vector.
    JointVector reference(ref);
    // The second bound matters because sizes may not have been checked yet. With direction -1, a
    // reference of 0.5 reaches the solver as -0.5.
    for (int i = 0; i < n && i < reference.size(); ++i) reference[i] *= axes[i]->AxisDirection;
    // No solver for this family (yet): never a pose computed for another arm.
    const uint32_t code = m_solver ? solve(reference) : KIN_UNSUPPORTED_TYPE;
    // The same factor converts back, since a direction of 1 or -1 is its own inverse: a solved
    // -0.5 leaves as 0.5.
    for (int i = 0; i < n && i < out.size(); ++i) out[i] *= axes[i]->AxisDirection;
    return code;
}
