#pragma once
// Kinematic model of one robot arm, or of the synchronised external axes that move with it:
// frames, working box, per-type constants, forward and inverse kinematics and speed checks.
// Joint values are radians, lengths millimetres, poses x y z A B C in the model's Euler
// convention (plus the arm angle for seven-axis arms).
#include <atomic>
#include <cstdint>
#include <string>

#include "kinematics/axes_group.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"
#include "kinematics/nearest_angle.h"
#include "kinematics/robot_type.h"

class InverseKinSolver;

// Cartesian working box of the tool centre point in the base frame, millimetres.
struct RobotRange {
    double maxX, maxY, maxZ, minX, minY, minZ;
};

// Track (ground rail) settings of the external-axes model, written as one block.
struct TrackParam {
    bool enabled = false;
    bool calibrated = false;
    int32_t axis = 0;
    double ratio[3] = {9999.0, 9999.0, 9999.0};
};

class RobotModel : public AxesGroup {
public:
    // The Euler conventions; each name is accepted in lower or upper case, anything else is XYZ.
    enum EulerConvention { XYZ, XZY, YXZ, YZX, ZXY, ZYX, XYX, XZX, YXY, YZY, ZXZ, ZYZ };

    RobotModel(const std::string& name, const std::string& eulerAngle, RobotType robotType, double maxVel,
               double maxAcc, double maxDec, double maxJerk);
    ~RobotModel() override;

    // --- Model data ---
    const std::string& modelName() const { return m_name; }
    const std::string& eulerAngle() const { return m_eulerAngle; }
    EulerConvention eulerConvention() const { return m_convention; }
    const std::string& configPath() const { return m_configPath; }
    RobotType robotType() const { return m_robotType; }
    const RobotTypeRow& row() const { return *m_row; }
    double maxVel() const { return m_maxVel; }
    double maxAcc() const { return m_maxAcc; }
    double maxDec() const { return m_maxDec; }
    double maxJerk() const { return m_maxJerk; }

    const Matrix4& userTransMatrix() const { return m_userTransMatrix; }
    const Matrix4& toolTransMatrix() const { return m_toolTransMatrix; }
    const Matrix4& cylinderTransMatrix() const { return m_cylinderTransMatrix; }
    const double* cylinderParam() const { return m_cylinderParam; }
    void setCylinderIntersectParam(const Matrix4& frame, const double param[4]);

    const RobotRange& range() const { return m_range; }
    void setRange(const RobotRange& range) { m_range = range; }

    bool stopPlanFlag() const { return m_stopPlanFlag.load(std::memory_order_relaxed); }
    void setStopPlanFlag(bool on) { m_stopPlanFlag.store(on, std::memory_order_relaxed); }

    bool upsideDown() const { return m_upsideDown; }
    void setUpsideDown(bool on) { m_upsideDown = on; }

    double virtualSixthAngle() const { return m_virtualSixthAngle; }
    void setVirtualSixthAngle(double angle) { m_virtualSixthAngle = angle; }

    double palletDynamicLimitMax() const { return m_palletDynamicLimitMax; }
    double palletDynamicLimitMin() const { return m_palletDynamicLimitMin; }
    void setPalletDynamicLimit(double max, double min);

    // Order "Couple_Coe_1_2", "2_3", "3_2", "3_4", "4_5", "4_6", "5_6".
    const double* coupleCoe() const { return m_coupleCoe; }
    void setCoupleCoe(const double coe[7]);

    double scaraPitch() const { return m_scaraPitch; }
    void setScaraPitch(double pitch) { m_scaraPitch = pitch; }

    // Stores at most 3 groups; returns n.
    int setSyncGroups(int n, const int32_t* types);
    int32_t syncGroupCount() const { return m_syncGroupCount; }
    int32_t syncType(int i) const { return m_syncType[i]; }
    int32_t syncPositionerCoordNum() const { return m_syncPositionerCoordNum; }
    void setSyncPositionerCoordNum(int32_t n) { m_syncPositionerCoordNum = n; }

    const TrackParam& trackParam() const { return m_track; }
    void setTrackParam(const TrackParam& track) { m_track = track; }

    // --- Limits ---
    // RANGE_X/Y/Z_OVERLIMIT for the first coordinate outside the box (a vector of fewer than
    // three values counts as outside in x), else RANGE_NOOVERLIMIT.
    uint32_t checkRectLimit(const JointVector& pose) const;
    // Only types with the j2j3SumLimit fact have the joint 2 + joint 3 limit (limits in degrees, joints in
    // radians when the flag is set); fewer than three joints count as over the limit.
    bool isJ2J3SumOverLimit(const JointVector& q, bool radians) const;
    // Centre of the sphere through four points (x, y, z each); coplanar points give
    // non-finite coordinates, which the tool calibration reports. Returns 0.
    static int calcSphereCenter(const double p1[3], const double p2[3], const double p3[3], const double p4[3],
                                double center[3]);

    // --- Euler conventions and poses ---
    Matrix3 eulerToRotMatrix(double a0, double a1, double a2) const;
    // Angles of the rotation block of t; they reproduce the rotation also at the singular
    // middle angle.
    Eigen::Vector3d rotMatrixToEuler(const Matrix4& t) const;
    // Reads values 0..5 of the pose (callers pass at least 6).
    Matrix4 poseToMatrix(const JointVector& pose) const;
    JointVector matrixToPose(const Matrix4& t) const;
    uint32_t updateToolTransMatrix(const double frame[6]);
    uint32_t updateUserTransMatrix(const double frame[6]);

    // --- Frame calibration (from taught points; nothing in the model changes) ---
    // Outputs are poses x y z (mm) A B C (radians); every value below 0.001 in magnitude is 0.
    // Frame from an origin, a point on its +X axis and a point of its XY plane (positions, mm).
    // -1 when the points span no plane (coincident or collinear) or a value is not finite.
    int calibrateUserFrameBy3Points(const double origin[3], const double xPoint[3], const double planePoint[3],
                                    double frame[6]) const;
    // The same frame without any check (degenerate points leave zero axes); always 0.
    int calcFrameByThreePoints(const double origin[3], const double xPoint[3], const double planePoint[3],
                               double frame[6]) const;
    // Tool relative to the flange. p1 and p5 are flange poses with angles in degrees, the others
    // flange positions: p1 to p4 put the tip on one reference point, p6 and p7 are reached
    // from p5 by pure translations onto the tool's +X axis and its XY plane (+Y side).
    // -1 when a value is not finite (coplanar p1 to p4) or p5 to p7 span no plane.
    int calibrateToolFrame(const double p1[6], const double p2[3], const double p3[3], const double p4[3],
                           const double p5[6], const double p6[3], const double p7[3], double tool[6]) const;

    // Workpiece of a branch pipe (A points) on a main pipe (B points), three points (mm) on a
    // cross-section circle of each: frame x y z A B C (radians, origin on the branch axis at its
    // closest approach to the main axis, z along the branch axis), then R, r, the axis distance e
    // and the axis angle minus a right angle (radians). -1, outputs untouched, for points too
    // close (0.1 mm) or in line (0.1 degree), parallel axes or a value that is not finite.
    int calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3], const double b1[3],
                                        const double b2[3], const double b3[3], JointVector& frame,
                                        double param[4]) const;

    // --- Kinematic parameter calibration (six-axis arms; joint matrix in radians, one taught
    // position per row, pairs of rows put the tool tip on one point) ---
    // Joint zero offsets (added to the readings), the tool offset x y z (mm) A B C (radians)
    // and the accuracy figure (mm). Solved on a copy of the tool: the model's own tool matrix
    // never changes. -1 when the solution is not finite, the matrix is not of 20 (or at least
    // 12) rows of six joints, or the model is not a six-axis chain.
    int calibrateWith20Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                              JointVector& toolOffset) const;
    // 12 or 15 rows: joints 2 to 5 and the tool tip; 15 rows also give the tool orientation.
    int calibrateWith12Or15Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                                  JointVector& toolOffset) const;
    // Truncated pseudo-inverse (singular values not above 1e-6 dropped).
    static void pseudoInverse(const Eigen::MatrixXd& a, Eigen::MatrixXd& out);
    // s of the sphere x^2 + y^2 + z^2 = s1 x + s2 y + s3 z - s4 through the rows (x, y, z).
    static void fitSphere(const Eigen::MatrixXd& points, JointVector& s);

    // --- Forward kinematics ---
    // Tool centre point in the base frame (mounting and tool included); the arm angle of a
    // seven-axis model into *redundancy. Outputs are untouched on failure.
    uint32_t calcForwardKinMatrix(const JointVector& q, Matrix4& t, double* redundancy = nullptr) const;
    // posMCS: 6 values, 7 for models of more than six axes. Types without kinematics (one-axis
    // arm, external axes) give the identity pose.
    uint32_t calcForwardKin(const JointVector& posACS, JointVector& posMCS) const;
    static Matrix4 multiplyDHLink(double alpha, double a, double theta, double d, const Matrix4& t);
    static Matrix4 calcDHLinkMatrix(double alpha, double a, double theta, double d);
    uint32_t calcPalletForwardKin(const JointVector& q, JointVector& pose) const;
    uint32_t calcFourAxisForwardKin(const JointVector& q, JointVector& pose) const;
    uint32_t calcThreeCartesianForwardKin(const JointVector& q, JointVector& pose) const;
    uint32_t calcThreeCartesian1ForwardKin(const JointVector& q, JointVector& pose) const;
    uint32_t calcPallet1ForwardKin(const JointVector& q, JointVector& pose) const;
    uint32_t calcFourCartesianForwardKin(const JointVector& q, JointVector& pose) const;
    static void calcCalibrationTerm(const Matrix4& m, const Matrix4& r, const Matrix4& n, double out[3]);
    // Arm angle of a seven-axis arm from its joints (axis convention).
    uint32_t calcArmAngle(const JointVector& joints, double* psi) const;

    // --- Inverse kinematics ---
    // Checks the sizes for the robot type, converts the pose and dispatches.
    uint32_t calcInverseKin_RPY(const JointVector& pose, const JointVector& ref, JointVector& out, IkConfig config,
                                uint8_t usePosture);
    // The same for a pose of poseSize values given as its matrix and, for seven values, the
    // redundancy: a planner that has the matrix spares itself the round trip through angles.
    uint32_t calcInverseKinFrame(Matrix4 target, int poseSize, double redundancy, const JointVector& ref,
                                 JointVector& out, IkConfig config, uint8_t usePosture);
    // Applies mounting (target is overwritten with M^-1 * target) and axis directions around
    // the solver of the model (KIN_UNSUPPORTED_TYPE without one). out must already have its
    // final size.
    uint32_t calcInverseKinByType(Matrix4& target, const JointVector& ref, JointVector& out, IkConfig config,
                                  const double* redundancy, uint8_t usePosture);
    // A reachability answer for searches that try many poses: the family's closed form alone, no
    // refinement, nothing printed and overLimitAxis untouched. RBTINTERF_NO_ERROR only where
    // calcInverseKin_RPY succeeds with the same joints; KIN_QUICK_UNDECIDED where the closed form
    // gave an answer that only the refinement can settle; KIN_NO_SOLUTION may still hide a pose
    // that the refinement reaches from another seed next to a singularity; KIN_UNSUPPORTED_TYPE
    // for a family without such a form.
    uint32_t calcInverseKinQuick_RPY(const JointVector& pose, const JointVector& ref, JointVector& out, IkConfig config,
                                     uint8_t usePosture);
    // The same for a pose given as its matrix (see calcInverseKinFrame).
    uint32_t calcInverseKinQuickFrame(Matrix4 target, int poseSize, double redundancy, const JointVector& ref,
                                      JointVector& out, IkConfig config, uint8_t usePosture);
    // The solver of the type's family, chosen when the model is built; nullptr for none.
    void setInverseKinSolver(const InverseKinSolver* solver) { m_solver = solver; }
    const InverseKinSolver* inverseKinSolver() const { return m_solver; }
    // The link row (1-based) that kept the model from getting the solver of its type, 0 for none.
    int refusedLinkRow() const { return m_refusedLinkRow; }
    void setRefusedLinkRow(int row) { m_refusedLinkRow = row; }
    // Solver of the general six-axis family (R_NULL, R_GENERAL_6S, R_GENERAL_5S); joints in
    // the direction-scaled convention.
    // KIN_NO_SOLUTION sets overLimitAxis to the failing joint and prints a line on stdout.
    uint32_t calcInverseKinGeneral(const Matrix4& target, const JointVector& ref, JointVector& out, IkConfig* config,
                                   uint8_t usePosture);
    // Its closed form alone, accepted only where the full solve would take it as it is.
    uint32_t calcInverseKinGeneralQuick(const Matrix4& target, const JointVector& ref, JointVector& out,
                                        IkConfig* config, uint8_t usePosture);
    // The first link row (1-based) whose twist, joint offset or length the closed form of the
    // general family does not cover; 0 when it covers the whole table.
    int firstUncoveredGeneralRow() const;
    // One closed-form pass; pass 1 derives the wrist point from the flange.
    uint32_t calcInverseKinSixAxis(const Matrix4& flange, const JointVector& ref, JointVector& out,
                                   const double wristPoint[3], int pass, IkConfig* config, uint8_t usePosture);
    // Closed forms of the other families; target without the mounting, joints direction-scaled.
    // KIN_SIZE_MISMATCH for sizes other than the type's, KIN_NO_SOLUTION with overLimitAxis set
    // and a line on stdout for an unreachable target or a joint outside its window.
    uint32_t calcInverseKinScara(const Matrix4& target, const JointVector& ref, JointVector& out, IkConfig* config,
                                 uint8_t usePosture);
    uint32_t calcInverseKinScara1(const Matrix4& target, const JointVector& ref, JointVector& out, IkConfig* config,
                                  uint8_t usePosture);
    uint32_t calcInverseKinFourAxisPallet(const Matrix4& target, const JointVector& ref, JointVector& out);
    uint32_t calcInverseKinFourAxisPallet1(const Matrix4& target, const JointVector& ref, JointVector& out);
    uint32_t calcInverseKinFourAxis(const Matrix4& target, const JointVector& ref, JointVector& out);
    uint32_t calcInverseKinThreeCartesian(const Matrix4& target, const JointVector& ref, JointVector& out);
    uint32_t calcInverseKinFourCartesian(const Matrix4& target, const JointVector& ref, JointVector& out);
    uint32_t calcInverseKinThreeCartesian1(const Matrix4& target, const JointVector& ref, JointVector& out);
    // Six-axis arms with offsets along axes 5 and 6 (offset-wrist and spray arms). With the flag,
    // a later joint that fails has the farther shoulder solution tried once.
    uint32_t calcInverseKinSixAxisOffset(const Matrix4& target, const JointVector& ref, JointVector& out,
                                         uint8_t usePosture);
    uint32_t calcInverseKinSpray(const Matrix4& target, const JointVector& ref, JointVector& out, uint8_t usePosture);
    // Seven-axis arm: the one solution whose arm angle (as calcArmAngle measures it) is psi.
    uint32_t calcInverseKin7Axis(const Matrix4& target, const JointVector& ref, JointVector& out, double psi);
    // The first link row (1-based) that breaks the layout the family's closed form assumes, 0 when
    // the table fits (families of the offset-wrist, spray and seven-axis arms).
    int firstUncoveredOffsetWristRow() const;
    int firstUncoveredSevenAxisRow() const;
    // t := t * inverse(tool).
    void removeToolFrame(Matrix4& t) const;
    // target * inverse(tool) in scratch, or target itself for the identity tool (no copy).
    const Matrix4& withoutTool(const Matrix4& target, Matrix4& scratch) const
    {
        if (m_toolIsIdentity) return target;
        scratch = target * m_toolInverse;
        return scratch;
    }
    // Forced inline: as a call it cost a twelfth of a solve.
    [[gnu::always_inline]] static double nearestAngle(double reference, double c1, double c2)
    {
        bool second;
        return kinangle::nearest(reference, c1, c2, second);
    }
    static double fartherAngle(double reference, double c1, double c2);

    // --- Joint speed ---
    // SPEED_NOOVERLIMIT, or SPEED_AXIS_OVERLIMIT + i for the first axis more than 10 % too fast.
    uint32_t checkJointSpeed(const JointVector& a, const JointVector& b, double dt, int n) const;
    // Margin 1 %; writes scale only for a failing axis.
    uint32_t checkJointSpeedScale(const JointVector& a, const JointVector& b, double& scale, double dt, int n) const;

private:
    struct SixAxisPassInfo;
    uint32_t solveFrame(Matrix4& target, int poseSize, double redundancy, const JointVector& ref, JointVector& out,
                        IkConfig config, uint8_t usePosture, bool quick);
    uint32_t solveByType(Matrix4& target, const JointVector& ref, JointVector& out, IkConfig config,
                         const double* redundancy, uint8_t usePosture, bool quick);
    uint32_t sixAxisPass(const Matrix4& flange, const JointVector& ref, JointVector& out, const double wristPoint[3],
                         int pass, IkConfig* config, uint8_t usePosture, SixAxisPassInfo* info);
    uint32_t closedFormGeneral(const Matrix4& flange, const JointVector& reference, JointVector& out, IkConfig* config,
                               uint8_t usePosture, SixAxisPassInfo& info);
    uint32_t verifyOffsetWristSolution(const JointVector& out, SixAxisPassInfo& info, bool converged) const;
    // Records the failure in info when given (reported once the solve has no other route),
    // else reports it now. Returns KIN_NO_SOLUTION.
    static uint32_t failJoint(SixAxisPassInfo* info, int joint, const char* text);
    int firstJointOutsideWindow(const JointVector& q) const;  // 0-based, -1 for none
    uint32_t storeJoint(JointVector& out, int i, double q) const;
    uint32_t storeOrRestore(JointVector& out, const JointVector& ref, int i, double q) const;
    uint32_t cartesianScrews(const Matrix4& f, const JointVector& ref, JointVector& out) const;
    uint32_t scaraArm(const Matrix4& f, const JointVector& ref, JointVector& out, const IkConfig* config, int shoulder,
                      int elbow, double l1, double l2) const;
    uint32_t scaraTool(const Matrix4& f, const JointVector& ref, JointVector& out, double armTurn,
                       uint8_t usePosture) const;
    uint32_t scaraScrew(double pzMm, double dz, JointVector& out, int screw) const;
    Eigen::Vector3d armAngleReference(const Eigen::Vector3d& sw) const;
    uint32_t offsetWristArm(const Matrix4& target, const JointVector& ref, JointVector& out, uint8_t usePosture,
                            bool spray);
    // Position error (mm) and rotation vector (rad) from the tool at q to the target (mounting
    // removed, tool included); false when the chain cannot be formed or is not finite.
    bool toolError(const JointVector& q, const Matrix4& target, Eigen::Matrix<double, 6, 1>& error) const;
    bool toolAt(const JointVector& q, Matrix4& tool) const;  // mounting not applied
    // Geometric Jacobian of the tool point (rows: metres, radians) at q.
    void toolJacobian(const JointVector& q, Eigen::Matrix<double, 6, 6>& jac) const;
    bool reachesTarget(const JointVector& q, const Matrix4& target) const;
    // Newton steps from q (and the virtual sixth angle of a five-axis arm) onto the target; q and
    // that angle end at the best point reached, true when it is within the tolerances.
    bool newtonToTarget(const Matrix4& target, JointVector& q);
    uint32_t jointSpeedCheck(const JointVector& a, const JointVector& b, double dt, int n, double margin,
                             double* scale) const;
    bool chainTransform(const JointVector& q, bool scaleByDirection, double (&m)[3][4], uint32_t& code) const;
    // Inline: every joint of every solve is checked.
    bool jointInWindow(int i, double q) const
    {
        const Axis& ax = *links()[i];
        const double lower = ax.AxisDirection == 1 ? ax.NegSWLimit : -ax.PosSWLimit;
        const double upper = ax.AxisDirection == 1 ? ax.PosSWLimit : -ax.NegSWLimit;
        // The window as degToRad converts it (a division each) only where q lies within a few ulp
        // of an edge: there the product with 1 / 180, which differs by less, cannot decide.
        constexpr double PER_DEG = KIN_PI * (1.0 / 180.0);
        const double lo = lower * PER_DEG, hi = upper * PER_DEG;
        constexpr double SLACK = 1e-15, FLOOR = 1e-300;
        if (q > lo + (std::fabs(lo) * SLACK + FLOOR) && q < hi - (std::fabs(hi) * SLACK + FLOOR)) return true;
        return degToRad(lower) <= q && q <= degToRad(upper);
    }

    std::string m_name;
    std::string m_eulerAngle;
    std::string m_configPath;
    RobotType m_robotType;
    const RobotTypeRow* m_row;
    const InverseKinSolver* m_solver = nullptr;
    int m_refusedLinkRow = 0;
    double m_maxVel;
    double m_maxAcc;
    double m_maxDec;
    double m_maxJerk;
    Matrix4 m_userTransMatrix;
    Matrix4 m_cylinderTransMatrix;
    double m_cylinderParam[4] = {0.0, 0.0, 0.0, 0.0};
    Matrix4 m_toolTransMatrix;
    RobotRange m_range;
    std::atomic<bool> m_stopPlanFlag{false};
    bool m_upsideDown = false;
    double m_virtualSixthAngle = 0.0;
    double m_palletDynamicLimitMax = 0.0;
    double m_palletDynamicLimitMin = 0.0;
    double m_coupleCoe[7] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double m_scaraPitch = 0.0;
    int32_t m_syncGroupCount = 0;
    int32_t m_syncType[3] = {0, 0, 0};
    int32_t m_syncPositionerCoordNum = 0;
    TrackParam m_track;

    EulerConvention m_convention;
    // Derived from the tool and the convention; kept with them so the solvers need no inverse.
    Matrix4 m_toolInverse;
    bool m_toolIsIdentity = true;
    Matrix4 m_upsideDownMatrix;
    Matrix4 m_upsideDownInverse;
};
