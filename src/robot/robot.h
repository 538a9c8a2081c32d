#pragma once
// One configured robot arm with its external axes: its configuration and model counts, its
// axis objects bound to drives, its frames, and the ring of planned motion segments that
// the planners fill and the bus cycle drains, with the robot's run state.
//
// Ring hand-over: one planner at a time writes the slot at writeIndex; the bus cycle reads
// the slot at readIndex. Indexes, counters and queue lengths are atomics, so the snapshot
// queries may run on any thread; nothing on the cycle side blocks or allocates.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interpolation/axis_point_set.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_fwd.h"
#include "kinematics/robot_type.h"
#include "robot/frame_files.h"
#include "robot/jog_state.h"
#include "robot/robot_params.h"
#include "robot/run_state.h"
#include "robot/shared_axis_values.h"

class RobotModel;
class RobotModelProxy;
struct RobotModelParam;
// The model-file record under its older name.
using ModelFileParam = RobotModelParam;
struct TrackParam;
struct IkConfig;
struct RobotConfig;
struct MessageRecord;
class ServoAxis;
class SlaveManager;
class IRobotJob;
struct DriveOutputState;
struct StopPathState;  // robot/stop_path_state.h
struct AxisMonitorState;  // robot/axis_monitors.h
struct FollowState;  // robot/follow_state.h
struct SafetyChecks;  // robot/safety_checks.h
class VarName;
namespace Json {
class Value;
}

constexpr int SEGMENT_RING_SIZE = 6;
// The slot step places after slot i of the segment ring.
inline int nextRingSlot(int i, int step = 1) { return (i + step) % SEGMENT_RING_SIZE; }

// Values of a robot position: the joints (or the pose) and the seventh axis.
constexpr int POS_VALUES = 7;

// Indexes into Robot::m_ringSems.
enum RingSem {
    semJogCalcReq = 0,
    semJogEnd = 1,
    semMotionDone = 2,
    semCalcDone = 3,
    semJogStep = 4,
    semFreeSegments = 5,
    semAglSeqPtrInfo = 6,
    semFollow = 7,
    RING_SEM_COUNT = 8
};

// The six output slots with their blend replacements.
struct SegmentRing {
    std::array<MotionSegment, SEGMENT_RING_SIZE> Snap_AglSeqPtr;
    std::array<MotionSegment, SEGMENT_RING_SIZE> blendSegments;
    std::array<std::atomic<bool>, SEGMENT_RING_SIZE> swapPending{};

    // Cycle-side hand-over of a copied blend (blend_swap.cpp).
    // blendStart: the first point at which the copy differs from the slot; the cycle takes
    // the copy only while it has not output that point. leadPending: the copy comes with the
    // next slot's trimmed start in leadSegments, swapped in with it. blendVerdict: the
    // cycle's answer to the planner (BLEND_TAKEN or BLEND_REFUSED).
    std::array<std::atomic<int>, SEGMENT_RING_SIZE> blendStart{};
    std::array<std::atomic<bool>, SEGMENT_RING_SIZE> leadPending{};
    std::array<std::atomic<int>, SEGMENT_RING_SIZE> blendVerdict{};
    std::array<MotionSegment, SEGMENT_RING_SIZE> leadSegments;
    // Cycle side, at its step in slot with popNum points of it output: swaps a pending copy
    // in, or refuses it when the output has passed its start. True when swapped.
    bool takePendingBlend(std::size_t slot, int popNum);
};
enum BlendVerdict { BLEND_NONE = 0, BLEND_TAKEN = 1, BLEND_REFUSED = 2 };

// Operator settings kept in the model file.
struct RobotSettings {
    int interpolationMethod = 1;
    double jogSensitivity = 0.001;
    double absolutePosResolution = 0.01;
    double remoteDefaultSpeed = 15.0;  // percent
    bool selfStartEnable = false;
    int selfStartRunCount = 1;
    int selfStartSpeed = 15;
    std::string selfStartJob;
    std::string backgroundProgram;
    int runDelayTime = 500;  // ms
    std::string mainProgram;
};

// A box in the robot's base frame (millimetres) whose entry drives a digital output.
struct InterferRange {
    bool enable = false;
    int port = 0;
    int value = 1;
    double maxX = 0, maxY = 0, maxZ = 0, minX = 0, minY = 0, minZ = 0;
};

constexpr int INTERFER_RANGE_NUM = 9;

// One point record of a sequence handed in from outside.
struct ExternalPoint {
    std::vector<double> joints;
};

class Robot {
public:
    // Takes ownership of the facade (null: a robot without kinematics). slaves null: the
    // process-wide slave manager.
    Robot(RobotModelProxy* proxy, const RobotConfig& config, const RobotModelParam& param,
          SlaveManager* slaves = nullptr);
    // A bare kinematic model (ownership passes) behind a facade without an external-axis
    // model; for callers that build the model themselves.
    Robot(RobotModel* model, const RobotConfig& config, const RobotModelParam& param, SlaveManager* slaves = nullptr);
    virtual ~Robot();
    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;

    // --- Virtual operations (the ones this build has) ---
    virtual int getPosture(const double* joints) const;
    virtual void getExternalJointPos(JointVector& out);
    virtual void getExternalJointPosScaled(JointVector& out);
    virtual void requestServoReady(int on);
    virtual void Man_Beg();
    virtual void Man_End();
    // Man_End as the bus cycle makes it: its lines are kept for the status task and the
    // power-off is handed to the helper task (nothing for a virtual robot).
    void manEndFromCycle();
    virtual void clearAxisBuffers();
    virtual void rebuildSegmentBuffers();
    virtual void resetMotionCounters();
    virtual int getServoState() const;
    virtual void refreshServoState();
    virtual void checkServoStateEdge();
    virtual void sendServoStatus();
    virtual int getRunState() const;
    virtual void setRunState(int state);
    // A running or paused robot becomes stopped; a powered-off or faulted one stays as it is,
    // whoever powered it off a moment ago. True when it is stopped now.
    bool stopRunState();
    virtual bool isVirtual() const { return false; }

    // --- Servo power and drive state ---
    // 0 done or nothing to do, -1 refused or failed.
    int powerOn();
    int powerOff();
    // Whether the robot has drives a power-on can command (the first axis's drive takes a
    // control word); without a bus there are none.
    bool hasDrives() const;
    // Aggregate CiA 402 state of every drive: 1, 3, 7, 15, 64, 0 other, 8 not all alike.
    int getServoDriveState() const;
    // 1 when the servo is usable; otherwise 0 after telling the operator why.
    int servoState();
    void setAxesCspMode();
    void syncTargetToActualPos();
    int64_t powerOnTime() const { return m_powerOnTime.load(); }
    int previousServoState() const { return m_prevServoState; }
    void setServoState(int state) { m_servoState = state; }

    // --- Axis-to-servo mapping ---
    bool setAxisServoMap(const std::vector<int>& map);
    bool setDrivenShaftServoMap(const std::vector<std::vector<int>>& maps);
    void unbindAxisServoMap();
    void countAxisServos();
    void checkServoMapError(const std::vector<int>& map, const std::vector<std::vector<int>>& drivenMaps) const;

    // --- Set-up ---
    // The model file's encoder and gear data of every drive into its axis's records.
    void initEncoderOverflow();
    void allocAxisSeqBuffers();
    void initCurJointPos();
    void setJobLink(std::shared_ptr<IRobotJob> job) { its_RobotJob = std::move(job); }

    // --- Encoder zero and multi-turn counting (robot/encoder_reset.cpp) ---
    // Nothing while robotsReady is clear; an unreadable model file gives 0x4111 and no change.
    // The writers end by taking the commanded position from the drives and writing the file.
    // servoNum 0 every robot (external) axis, n axis n. clearEncoder: the drive maker's reset
    // of the multi-turn count (software zeroing for drives without one), else software zeroing
    // of every drive with the stored undervoltage flags cleared.
    void encoderReset(int servoNum, bool clearEncoder);
    void encoderResetSync(int servoNum, bool clearEncoder);
    // Shifts the zero of robot axis axisNum (1-based, 0 every robot axis) by values[i] (joint
    // units, one per robot axis) on every drive of the axis through its gear and signs. The
    // external form takes values indexed robot axes first and shifts external axis axisNum.
    virtual void adjustSingleTurn(int axisNum, const double* values);
    virtual void adjustSyncSingleTurn(int axisNum, const double* values);
    // Zero offsets from raw master counts, one per robot (external) axis; driven drives follow.
    void setSingleTurnValues(const int32_t* counts);
    void setSyncSingleTurnValues(const int32_t* counts);
    // "SingleTurnValue" of the model file, one per robot (external) axis.
    void getSingleTurnValues(int32_t* counts);
    void getSyncSingleTurnValues(int32_t* counts);
    // Makes the given values the current positions of axis axisNum (1-based, 0 every axis):
    // seven joint values in user units, or one per external axis in output degrees.
    void setSingleTurnByPos(int axisNum, const double* values);
    void setSyncSingleTurnByPos(int axisNum, const double* positions);
    // Removes the whole turns of the commanded position of external axis k (0-based) by its
    // zero offsets; false for another axis or after 0x4111.
    bool resetSyncAxisTurns(int k);
    // Status task: writes changed overflow counts to the model file.
    void saveEncodeOverflowCount();
    int refreshSingleTurn();
    // The pendant's undervoltage report (0x3306) from the model file's flags.
    void sendEncoderUndervoltage(const Json::Value& file) const;

    // --- Servo drive parameters from the maker's preset file (robot/servo_params.cpp) ---
    // axisNum 1-based over robot then external axes. Read: 1 read into reply["servo"], 0
    // refused or no preset (the operator was told), -1 axis out of range. Write: 0, -1 axis out
    // of range, -2 a value that is no integer of its parameter's width within the preset's
    // limits (nothing written then).
    int readServoParm(int axisNum, Json::Value& reply);
    int writeServoParm(int axisNum, const Json::Value& request);

    // --- Settings, working range, interference zones ---
    void refreshRobotParameter();
    void readEncoderResolution(const Json::Value& file);
    void modifyRobotParameter(const Json::Value& request);
    void updateRobotRange();
    void loadInterferRanges();
    const RobotSettings& settings() const { return m_settings; }
    const InterferRange& interferRange(int i) const { return m_interferRanges[static_cast<size_t>(i)]; }
    // Whether the point (mm, base frame) lies inside the enabled zone i (bounds inclusive).
    bool isInInterferRange(int i, double x, double y, double z) const;
    const std::vector<int>& dynamicTrackingError() const { return m_dynamicTrackingError; }
    const std::vector<int>& staticTrackingError() const { return m_staticTrackingError; }
    const std::vector<int>& dynamicTrackingErrorSync() const { return m_dynamicTrackingErrorSync; }
    const std::vector<int>& staticTrackingErrorSync() const { return m_staticTrackingErrorSync; }

    // --- Robot parameters (from the model file, in planner units) ---
    void getRobotPara();
    void loadPalletDynamicLimit();
    // Types with a screw axis among their axes: the pitch reaches the model and the screw axis's factors.
    void setScaraPitch(double pitch);
    void initSyncPositionerCoord();
    // group 0: robot axis; group 1: external axis (only with external axes); else zeros.
    JointParam getJointParam(int group, int axis) const;
    // One message per readiness flag that is clear.
    void reportParamNotReady();
    const RobotParams& params() const { return m_params; }
    // The job run speed in percent, as the pendant sets it.
    // The pendant sets the run speed while the job task reads it.
    void setRunSpeedStage(int percent) { __atomic_store_n(&m_params.runSpeedStage, percent, __ATOMIC_RELAXED); }
    int runSpeedPercent() const { return __atomic_load_n(&m_params.runSpeedStage, __ATOMIC_RELAXED); }
    // Largest step per cycle: robot axes first, external axis k at robotAxisNum() + k.
    double maxStepPerCycle(int index) const;
    bool paramsReady() const { return m_paramsReady; }
    bool linkParamsSet() const { return m_linkParamsSet; }
    bool cooperationValid() const { return m_cooperationValid; }
    bool trackSet() const { return m_trackSet; }
    void setBrakeType(int value, int axis);

    // --- Current tool and user frame ---
    void setCurToolNum(int tool);
    void setCurUserNum(int user);
    void loadCurTool();
    void loadCurUserFrame();
    void updateToolTransMatrix();
    void updateToolTransMatrix(const FrameValues& f);
    void updateUserTransMatrix();
    void updateUserTransMatrix(const FrameValues& f);
    int curToolNum() const { return m_curToolNum; }
    int curUserNum() const { return m_curUserNum; }
    UserFrameVector& getUserFrames() { return m_userFrames; }
    ToolFrameVector& getToolFrames() { return m_toolFrames; }
    // --- Frame calibration: the taught points go to the kinematic model unchanged; -1 without
    // a model or when the model finds no finite frame ---
    // Poses of six values, only their positions are read.
    int calibrateUserFrameBy3Points(const double origin[6], const double xPoint[6], const double planePoint[6],
                                    double frame[6]);
    // Seven flange poses as the model takes them (angles of p1 and p5 in degrees).
    int calibrateToolFrame(const double p1[6], const double p2[6], const double p3[6], const double p4[6],
                           const double p5[6], const double p6[6], const double p7[6], double tool[6]);
    // Pipe-intersection workpiece from three points on each pipe (x, y, z read); -1 without a model.
    int calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3], const double b1[3],
                                        const double b2[3], const double b3[3], JointVector& frame, double param[4]);
    // --- Kinematic calibrations (joint matrices in radians, one taught position per row) ---
    // 12, 15 or 20 rows of six joints through the model: 0, or -1 for any failure.
    int calibrateWith20Points(const DenseMatrix& joints, JointVector& dTheta, double& distance,
                              JointVector& toolOffset);
    // Tool tip x and y of a four-axis arm from the first two rows (they touch one point with
    // the current tool): toolOffset (tx, ty, 0, 0, 0, 0); -1 when they give no finite answer.
    int calibrateWith20Points4Axis(const DenseMatrix& joints, JointVector& toolOffset);
    // Link lengths and zero offsets (degrees) of joints 1 and 2 from four positions on the
    // corners of a base-aligned rectangle of sides sides[0] (+X) and sides[1] (+Y), taught in
    // order; -1 when the lengths are not finite (the angles are written in either case).
    int calibrateWith4Points(const DenseMatrix& joints, double length[2], const double sides[2], double dTheta[2]);
    // Joint values (degrees, divided by each axis's Direction in place) to motor-side values:
    // coupling removed, times the reduction ratio; motor gets at least the robot axis count.
    void jointToMotorPos(JointVector& joints, JointVector& motor);
    // Load the current set n of the model file's cylinder-intersection sets; false (nothing
    // loaded) when the file holds no set n.
    bool updateCylinderIntersectParamAndTransMatrix();
    bool updateCylinderIntersectParamWithSyncPositioner();
    void setCurCylinderIntersectNum(int n) { m_curCylinderIntersectNum = n; }
    int curCylinderIntersectNum() const { return m_curCylinderIntersectNum; }
    // Positioner coordinate n (0 none, 1 to the sync-group count); false when refused or
    // when the selection fell back to none.
    bool setAndUpdateSyncPositionerCoordTransMatrix(unsigned n);
    int curSyncPositionerCoordNum() const { return m_curSyncPositionerCoordNum; }
    bool isSyncPositionerCalibrated() const;
    bool syncCalibrated(int group) const
    {
        return group >= 0 && group < 3 && m_syncCalibrated[static_cast<size_t>(group)];
    }
    void setSyncTrackParam(const TrackParam& track);
    TrackParam trackParam() const;
    // --- Positioner calibration and the cooperating pair ---
    // Frames of a positioner's axes from taught base poses (positions read): 3 points give
    // row 0, 5 points rows 0 (circle of points 3 to 5) and 1 (circle of points 1 to 3).
    // -1 (results untouched) for another count, points closer than 0.1 mm or collinear
    // within 0.1 degree, or without a model; 0 on success.
    int calibrateSyncPositionerCoord(const double (*points)[6], int count, double results[2][6]) const;
    // Coordinate system g (1 to 3) holds a valid calibration.
    void setSyncCalibrated(int g, bool calibrated);
    // Makes robot 2 the external axes of robot 1, or refuses the pair (0x63AE, 0x63AF) and
    // switches cooperation off in the controller file and flag.
    static void createCoRobot(const std::shared_ptr<Robot>& robot1, const std::shared_ptr<Robot>& robot2);
    // Gives the axes robot1 borrowed from robot2 back: robot1 keeps only its own robot axes.
    static void removeSyncAxes(const std::shared_ptr<Robot>& robot1, const std::shared_ptr<Robot>& robot2);
    // SCARA hand system of the start joints (degrees): 1 elbow negative, 2 positive.
    void setHandSystem(const JointVector& startJoints);
    int handSystem() const { return m_handSystem; }
    // Planning guards: false (after a planning-error stop) when the target was taught with
    // another hand system, tool or user frame; 0 in the target stands for any.
    bool checkMoveHandSystem(int coordType, int handSystem, bool jointMove);
    bool checkPosCoordMatch(const IkConfig& target, int coordType);
    int stopAndPowerOff();
    // While the hold word is not 0 a motion calculation waits before it plans (a cancel of
    // the robot's tasks ends the wait); a mode change clears it.
    void setMotionHold(int hold) { m_motionHold.store(hold); }
    int motionHold() const { return m_motionHold.load(); }
    // Ends a running jog as its release would; nothing while no jog runs.
    void requestJogStop();

    // --- Start-up parameter check ---
    // Reports every bad section of the model file and the frame files (0x4004).
    bool paramIsValidStartUp();
    bool getParamValidFlag() const { return m_paramValid; }
    void setParamValidFlag(bool valid) { m_paramValid = valid; }

    // --- Positions ---
    // Robot-axis values from the drives: coupling removed, Direction x AxisDirection applied
    // (degrees, screw axes as degree equivalents); out is sized to the robot axis count.
    void getActualJointPos(JointVector& out);
    // Moves a target that reverses an axis's direction one "BackLash" further in the new
    // direction: target holds the robot part (7 values, coordType) and, with withExternalAxes,
    // one value per external axis from index 7. The first target only learns the directions.
    // Cartesian angles in radians, joints in degrees; posture chooses the joint solution.
    void compensateBacklash(double* target, int coordType, bool withExternalAxes);
    void compensateBacklash(double* target, int coordType, bool withExternalAxes, const IkConfig& posture);
    // A plan begins: the targets compensated since the last plan are its own.
    void backlashPlanStarted();
    // The plan failed: the directions and last targets go back to before its targets.
    void withdrawBacklashTargets();
    // Seven values of kind 0 joints in user units, 1 and 2 the base pose, 3 the pose in the
    // current user frame; the places the kind leaves and any other kind read 0. A reading that
    // stays non-finite over a few bus cycles gives seven zeros and false.
    virtual bool getCurrentPos(double* pos, int kind);

    // --- Coordinate conversions ---
    // Poses are x y z (mm) and A B C (radians, the model's Euler convention), then the arm
    // angle of a seven-axis arm: cartesianNum() values. Position records are seven values.
    // Joint values are user units (mm on a screw axis), or degrees for every axis when raw.
    // Frame number 0 (or below) is no frame. A pose's seventh value is read and written only
    // on a seven-axis arm. The bool results are false when the inverse kinematics fails;
    // nothing is written then.
    void ACStoMCS(const double* joints, double* pose, bool raw);
    bool MCStoACS(const double* pose, double* joints, bool raw);
    // Reference: the end of the last planned motion; joints in degrees.
    bool MCStoACSByRef(const double* pose, double* jointsDeg);
    // Reference (also for the two below): the actual position of the drives.
    bool MCStoACSByCurrent(const double* pose, double* joints, bool raw, const IkConfig& posture);
    void UCStoMCS(const double* userPose, int userNum, double* basePose);
    void MCStoUCS(const double* basePose, int userNum, double* userPose);
    void MCStoCurUCS(const double* basePose, double* userPose);
    void ACStoUCS(const double* joints, int userNum, double* userPose, bool raw);
    // Leaves the model's current user frame as it is.
    bool UCStoACSNoNeedSwitch(const double* userPose, int userNum, double* joints, bool raw, const IkConfig& posture);
    // false (nothing written) for a type other than 0 to 3.
    bool posToMCS(int coordType, const double* values, double* basePose, bool raw);
    // Types 0 to 3 between two records (in and out may be one array); true when all seven
    // places of out are finite; places the conversion does not write keep their value.
    bool convertPosCoord(int from, const double* in, int to, double* out, const IkConfig& posture, bool rawIn,
                         bool rawOut);
    // The offset x y z A B C applied in the frame of the current tool.
    // False (pos untouched) when the position or its shifted pose cannot be converted.
    bool toolFrameOffsetPos(int coordType, double* pos, const double* offset);
    // The job's seam tracker's correction applied to a joint target (at least POS_VALUES
    // values; only the robot axes are written): the kind applied, 0 for none, -1 when the
    // corrected pose has no joint solution (the target untouched). Bus cycle and stop planning;
    // neither blocks nor allocates beyond the conversions.
    int applySeamTrackCorrection(double* joints);
    // Adds the offset (cartesianNum() values, in type offsetType) to the record of type
    // posType; a failed conversion is reported to the operator (0x2623).
    bool convertTargetCoord(int offsetType, const double* offset, int posType, const double* in, double* out);
    // The pose measured with tool sourceTool as the pose of tool targetTool (six values).
    void changePosTool(int targetTool, int sourceTool, double* pose);
    // User frame c := frame a times frame b, written to the frame file.
    void UCSTransformation(int a, int b, int c);
    // The model's matrices in its Euler convention (identities without a model).
    Matrix3 eulerToRotMatrix(double a0, double a1, double a2) const;
    Matrix4 poseToMatrix(const JointVector& pose) const;
    JointVector matrixToPose(const Matrix4& t) const;
    // Angle in degrees between two unit 3-vectors.
    static double calcVectorAngleDeg(const double* u, const double* v);

    // --- External-axis sync groups ---
    // Groups g from 1: kind (1 one-axis positioner, 2 two-axis positioner, 3 track) and axis
    // count; 0 for a group the robot does not have.
    int syncGroupNum() const { return m_syncGroupSum; }
    int getSyncGroupType(int g) const;
    int getSyncGroupAxisNum(int g) const;
    // Flat external-axis numbers count group 1's axes first; all three are 0-based. Outputs
    // stay unchanged for a number, group or axis the robot does not have.
    void syncAxisToGroup(int flat, int& group, int& axisInGroup) const;
    void groupToSyncAxis(int group, int axisInGroup, int& flat) const;

    // --- Motion-segment ring: queries ---
    int getCurSegmentRemainPointNum() const;
    int getMotionSegmentCount() const;
    unsigned getBufferedPointNum();
    bool checkBufferedPointsOverLimit(bool over);
    bool enoughPointsForStop();
    // A slot of the ring is counted but still being planned: the path ahead grows.
    bool planInProgress() const;
    // The planned point about to be output (degrees) into out's robot joints, once every joint
    // holds it; false (out untouched) while a joint's points are still being handed over.
    bool getNextPlannedPoint(JointVector& out) const;
    int getRestRunPosTimeMS();
    void getLastPlannedPos(double* out, bool cartesian, bool planned);
    void getStableJointPos(JointVector& out, double tolerance);
    void getStableSyncPos(JointVector& out, double tolerance);

    // --- Ring: planner side ---
    // After a failed plan: lets the motion queued before it run out. Ends once the ring has
    // drained, the cycle makes no progress for half a second, or the plan is cancelled.
    void waitForQueuedMotion();
    void setRunStateRunning();
    // Counts the segment about to be planned (only while fewer than six are counted).
    void addQueuedMotion();
    // The slot at writeIndex, counted and marked as still growing, with one queue per robot
    // axis (what the motion calculations fill; the external axes keep their targets).
    MotionSegment& beginPlannedSegment();
    // The same for a segment of the robot's and the external axes' queues.
    MotionSegment& beginPlannedSyncSegment();
    // A plan's task launched now: its plan begins here, whenever the task gets to run. Taken by
    // the next plan start, or dropped when the task ends without one.
    void notePlanLaunch() { m_launchClears.store(static_cast<long long>(m_clears.load())); }
    void dropPlanLaunch() { m_launchClears.store(-1); }
    // A plan begins (at its task's launch, where it had one); a job's clear ends the run for
    // good, and a plan that began before it must not move the robot when it ends after it.
    void notePlanStart()
    {
        const long long launched = m_launchClears.exchange(-1);
        m_planClears.store(launched >= 0 ? static_cast<unsigned>(launched) : m_clears.load());
    }
    void noteMotionCleared() { m_clears.fetch_add(1); }
    // The plan into the slot at writeIndex succeeded: advance, remember its end, run. False
    // when a clear came after the plan began: the slot is emptied and taken back instead.
    bool commitPlannedSegment();
    void wrongStop();
    bool pushExternalPointSeq(const std::vector<ExternalPoint>& sequence);
    void reportMotionCalcError();

    // --- Detailed motion: the joint command of every cycle, time-stamped (robot/detailed_motion.cpp) ---
    struct DetailedMotionPos {
        int32_t seconds;
        int32_t nanoseconds;
        double joint[7];
    };
    // Cycle side, never waits; nothing until the first read created the buffer.
    void recordDetailedMotionPos(const double* jointCommand);
    // Up to count (at most 1000) of the oldest unread records; dest null consumes them.
    int readDetailedMotionPos(DetailedMotionPos* dest, int count);
    // Drops every pending record.
    void flushDetailedMotionPos();

    // --- Ring: cycle side (never blocks, never allocates) ---
    // Outputs the next point of the slot at readIndex into out (one value per queue, at most
    // maxValues); the number of values written, 0 when nothing was output this cycle.
    int takeCyclePoint(double* out, int maxValues);

    // --- Ring: a running job's speed change (robot/speed_cut.cpp) ---
    // Both run under the cycle step lock, so the cycle never reads a slot while it changes;
    // queues are emptied in place, never replaced. The slots after the one being output are
    // emptied, their counts taken back and their free-slot tokens given.
    // Cut: the write index goes back to the read index (the current slot grows again), the
    // point popNum + lead and the two before it go into rows (per axis, row 0 the cut point)
    // and every queue of the current slot ends before the cut point. False (nothing changed)
    // when the current slot holds no point at popNum + lead.
    bool cutCurrentSegment(int lead, double rows[3][14]);
    // Keep: the write index goes to the slot after the read index; the current slot's last
    // point becomes the last planned position. With rows, its last point and the two before it
    // go there as the cut's do (a slot of fewer points repeats its first; an empty one gives 0).
    void dropSegmentsAfterCurrent(double (*rows)[14] = nullptr);

    // --- Safety inputs and outputs (robot/safety_io.cpp) ---
    // One IO quick-stop source: its input and active value, its alarm output and active value.
    struct IoStopSettings {
        int port, value, outPort, outValue;
    };
    // Both sources' records, then their enable, stop time (ms) and shield time (s).
    void setQuickStopIOParam(bool enable, const IoStopSettings (&stops)[2], int stopTimeMs, int shieldTime);
    // The callbacks of source n (1 or 2): input check, alarm output, report (0x2401 to
    // 0x2403), the fault reset's output (the complement of the active value).
    bool ioStopTriggered(int n) const;
    void ioStopAlarmOutput(int n, int state);
    void ioStopReport(int n, int state, int shieldEnded);
    int ioStopResetOutput(int n);
    void setQuickStopShield(int n, bool on);
    // Shield flag of source n, or of a source by name; 0 without such a source.
    int getQuickStopShield(int n) const;
    int getQuickStopSourceShield(const std::string& name) const;
    // The robot's IO safety settings to the pendant (0x2F33).
    void reportIOSafeCheck();
    // Every enabled source: a triggered, unshielded one reports again, the others reset
    // their outputs.
    void quickStopFaultReset();
    // 0 disabled or clear, 1 first curtain interrupted, else 2 second (the cycle's check).
    int getSafeScreenState() const;
    // Status task: each enabled zone's output follows whether the flange is inside; written
    // only on a change, a missing output is left alone.
    void updateInterferRangeOutputs();
    // After an exception stop: false (nothing recorded) when an external axis stepped more
    // than 111 % of its largest step since the last record.
    bool checkExceptionStopSync(const double* positions);
    // Stop time of the current job's motion in ms, from the PL and speed ratio its last
    // motion instruction left (0 when either is 0 or no job is linked).
    int calcStopTimeMS() const;
    // The "mainJobFirstLine" output: 1 when name is the main program and either line is 1
    // or another job runs now, outside remote mode; the state is kept and written to the port.
    void mainProgramFirstLineIoOutput(const std::string& name, int line);
    int mainProgramFirstLineState() const { return m_firstLineState.load(); }
    void setMainJobFirstLineOut(int port) { m_firstLineOutPort.store(port); }

    // --- Collision detection and drag teaching in the drives (robot/nep_collision.cpp) ---
    // The first axis's master drive is of vendor 0x99, whose drives have both.
    bool hasNepDrives() const;
    void enableNepCollisionDetect();
    void disableNepCollisionDetect();
    void enableNepDragTeach();
    void disableNepDragTeach();
    // 1 applied and stored in "NEP"; 0 other drives (0x2207 when the file has the detection
    // on); -1 flags that are not bools or thresholds outside 0 to 32767 (nothing changed).
    int setNepCollisionParam(const Json::Value& request);
    // 1 and reply filled; 0 other drives (0x2207 as above).
    int inquireNepCollisionParam(const Json::Value& request, Json::Value& reply);
    // 1 and reply {"clear", "robot"}; 0 other drives (0x2207).
    int clearNepCollisionAlarm(const Json::Value& request, Json::Value& reply);
    std::atomic<bool> collisionDetectOn{false};
    std::atomic<bool> dragTeachOn{false};
    // Set by the cycle step when a drive reports a collision; cleared by the operator's clear.
    std::atomic<bool> collisionPending{false};
    std::atomic<bool> collisionHandled{false};

    // --- Drag teaching started by a digital input (robot/drag_io.cpp) ---
    // Stops the input's task, takes the new port and active value and starts the task again
    // unless the port is 0.
    void setDragIOPort(int port, int value);
    // Starts the task "Dynamic_ReadDragIO" unless it runs; its body is dragIOPortValue.
    void startDragIOTask();
    void dragIOPortValue();
    std::atomic<int> dragIOPort{0};
    std::atomic<int> dragIOValue{0};
    // Dragging started by the input is on; the task is to keep running.
    std::atomic<bool> draggingByIO{false};
    std::atomic<bool> dragTaskRunning{false};
    // 1 while dragging (by the input or the pendant), else 0.
    std::atomic<int> teachType{0};

    // --- Teach-box state output (robot/teach_box_state.cpp) ---
    // Port and active value of the output that shows whether a pendant is attached.
    void setTeachBoxStateOut(int port, int value);
    // The active value when on, its complement (0 for non-zero, 1 for 0) otherwise.
    void outputTeachBoxState(bool on);
    int teachBoxStateOutValue(bool on) const;

    // --- Sub-states of the cycle side; each owns its operations ---
    // Drive target output and ramp-out (robot/drive_output.h).
    DriveOutputState& driveOutput() { return *m_driveOutput; }
    JogState& jogState() { return m_jog; }
    // The cycle is done with the slot at readIndex: hands it back to the planner and moves
    // on; the number of segments still queued.
    int finishReadSlot();
    // The motion has run out: stopped unless a planner counted a segment meanwhile (then
    // the motion keeps going); true when it stopped.
    bool endMotionIfRingEmpty();
    IRobotJob* jobLink() const { return its_RobotJob.get(); }
    JointVector cmdJointPos() const { return m_stableJointPos.snapshot(); }

    // --- Accessors ---
    int robotNum() const { return m_robotNum; }
    RobotType robotType() const { return m_robotType; }
    int totalAxisNum() const { return m_totalAxisNum; }
    int robotAxisNum() const { return m_robotAxisNum; }
    int externalAxisNum() const { return m_externalAxisNum; }
    int cartesianNum() const { return m_cartesianNum; }
    double cycleSec() const { return m_cycleSec; }
    const std::string& name() const { return m_name; }
    const std::string& modelFilePath() const { return m_modelFilePath; }
    const std::string& positionFilePath() const { return m_positionFilePath; }
    ServoAxis* axis(int i) const;
    const std::vector<ServoAxis*>& axes() const { return m_axes; }
    bool axesMapped() const { return m_axesMapped; }
    int servoNum() const { return m_servoNum; }
    int robotServoNum() const { return m_robotServoNum; }
    int externalServoNum() const { return m_externalServoNum; }
    const std::vector<int32_t>& servoErrorCodes() const { return m_servoErrorCodes; }
    int halfStopCycles() const { return m_halfStopCycles; }
    void setHalfStopCycles(int n) { m_halfStopCycles = n < 1 ? 1 : n; }
    int stopCycles() const { return m_stopCycles; }
    double lookAheadFactor() const { return m_lookAheadFactor; }
    int writeIndex() const { return m_writeIndex.load(std::memory_order_acquire); }
    int readIndex() const { return m_readIndex.load(std::memory_order_acquire); }
    int semValue(RingSem which) const;
    sem_t* ringSem(RingSem which) { return &m_ringSems[which]; }
    SegmentRing& segmentRing() { return m_segmentRing; }
    const JointVector& lastPlannedPos() const { return m_lastPlannedPos; }
    const JointVector& lastPlannedSyncPos() const { return m_lastPlannedSyncPos; }
    void setStableJointStale() { settledJointStale = true; }
    void setStableSyncStale() { settledSyncStale = true; }
    // The kinematic model of the robot axes; null without a facade.
    RobotModel* model() const;
    RobotModelProxy* modelProxy() const { return m_modelProxy.get(); }
    UserFrameVector& userFrames() { return m_userFrames; }
    ToolFrameVector& toolFrames() { return m_toolFrames; }
    std::array<unsigned, 3> bufferedCounts() const { return {{bufferedCur, bufferedNext, bufferedNext2}}; }

    // --- Pause stop path, restart path, quick-stop sources, continue-path stops ---
    // (the cycle-side stop handling; its operations are those of robot/stop_path_state.h)
    StopPathState& stopPathState() { return *m_stopPathState; }

    // --- Breakpoint record and resume (continue run) ---
    // May the named job be continued from its breakpoint (run mode only); logs its inputs.
    virtual bool judgeContinueRunForJobFile(const std::string& jobName);
    // The same test in remote or run mode, without logging.
    virtual bool isContinueRunJob(const std::string& jobName);
    virtual void clearContinueRunName();
    // Plans the way back to the break position, runs it out and takes the crafts up again;
    // true when the job may go on from its breakpoint.
    bool continueRunCacl();
    // Takes up the crafts that ran at the stop; false when one cannot be restored.
    bool continueRunCraftDeal();
    // Points of the continue path still to output, 0 without one.
    int continuePathPointCount() const;
    // Of those, how many the cycle has still to output (a pause chooses its stop by it).
    int continuePointsLeft() const;
    // Robot-axis values of the last point a job run output (degrees).
    void getBreakJointPos(JointVector& out) const;
    // Continue-run mode: the cycle outputs the continue path instead of the ring.
    bool continueRunActive() const;
    // A craft must be taken up again after the continue path; while set, stops are dropped.
    std::atomic<bool> continueJobRunAddDeal{false};
    // Stops are handed to the running restart back-off run.
    std::atomic<bool> stopToRestartRun{false};
    // Weld back-run state: 0 none, 1 moving to the back-run start, 2 re-welding.
    std::atomic<int> weldBackFlag{0};
    // The back-run start distance (mm) back along the welded path (robot-axis values); false
    // when the record is too short or there is no weld craft.
    bool weldBackRunStart(double distance, JointVector& out);
    // Plans the straight move from the actual position to target at speed v into the continue
    // path (acceleration, deceleration and jerk a); false, with the planner error logged, when it
    // fails. The continue path is not yet run.
    bool planContinueLine(const JointVector& actual, const JointVector& target, double v, double a);
    // The re-weld from the back-run start (where the robot stands) to the stop point along the
    // welded path, with a smooth lead-in; the cycle runs it out, then the job goes on. False,
    // nothing started, when there is nothing to weld again.
    bool weldBackRun();
    // The status loop's last can-continue judgement (1 may continue), as its output shows it.
    std::atomic<int> continuableState{0};

    // --- Axis monitors and drive supervision ---
    // The monitor tables with their readings (robot/axis_monitors.h).
    AxisMonitorState& monitorState() { return *m_monitors; }
    const AxisMonitorState& monitorState() const { return *m_monitors; }
    bool isBacklashUsed() const { return m_params.backlashInUse; }
    // Frames 0x9103 and 0x2603 to the pendant.
    virtual void sendJobStatus(const std::string& jobName);
    virtual void sendSpeed();

    // Drive faults: fault bit and 0x603F of every drive, run state 4 / servo state 2 on an
    // error, 0x1202 and state 0 once every fault bit has dropped.
    virtual void inquiryServoErrorStatus();
    virtual void reportServoError();
    virtual void faultReset();
    // Every drive's error code as four hex digits, blank-separated; "0" unless run state 4.
    std::string getServoErrorCodeString() const;
    // group 0 robot drives, 1 external drives: 1 no error, 0 error.
    int noServoError(int group) const;
    // Following errors (commanded - actual) x 10000 per axis; also records the position
    // histories while a motion or jog runs.
    void calcTrackingError(double* out);
    void calcSyncTrackingError(double* out);
    // Compares the monitored following errors with the static or dynamic limits.
    void checkPositionTrackingError();

    // --- External-axis following, TCP linear speed, drive vendor, reachability pre-checks ---
    // Flags, follow queues and linear speed (robot/follow_state.h); the follow task itself
    // is started beside its calculation (motion/follow_task.h).
    FollowState& followState() { return *m_follow; }
    // --- Light curtain and drive collision checks of the cycle (robot/safety_checks.cpp) ---
    void setSafeScreenParam(int enable, int input1, int value1, int input2, int value2);
    SafetyChecks& safetyChecks() { return *m_safety; }
    void checkSafeScreen();
    void checkNepCollision();
    bool nepCollisionLatched() const;
    const FollowState& followState() const { return *m_follow; }
    // Binary post of semFollow: paces the follow task.
    void giveSemFollow();
    // Empties the follow queues (their storage released) and the point count.
    void clearFollowBuffers();
    // Asks the follow task to end; nothing while it does not run.
    void requestFollowEnd();
    // Starts "CalcLinearVel" unless it runs; its body is calcLinearVel.
    void startCalcLinearVelTask();
    void calcLinearVel();
    // Starts "SetLinearVelToVar" unless it runs: copies the linear speed into the global
    // variable every 40 control cycles until linearVelToVarRunning is cleared.
    void startSetLinearVelToVarTask(const VarName& variable);
    // Some axis's first drive has this EtherCAT vendor id (an axis without a drive counts 0).
    bool hasDriveOfVendor(uint32_t vendorId) const;
    // Whether a straight move from start to target (14-value position blocks: type, unit,
    // posture, tool, user frame, two more words, seven values) can be planned with the
    // current tool, hand system and frames: planned into out, unless the target is the start
    // (true, out untouched). Failures are logged only; out may keep a partial plan.
    bool tryCalcLineInterp(const double* target, const double* start, double speed, double acc, double dec, double jerk,
                           MotionSegment& out);
    // The same for a circular move from start through middle to end (the middle's coordinate
    // type reads both): wholeCircle and mode as a MOVC plans them. No same-point shortcut; a
    // line planned in place of the arc counts as a failure.
    bool tryCalcCircleInterp(const double* end, const double* middle, const double* start, double speed, double acc,
                             double dec, double jerk, int wholeCircle, int mode, MotionSegment& out);
    // The same for a spline from start through the rows of points (at least 4; seven values,
    // coordinate type, unit flag): joint rows in degrees, or in radians with the flag set;
    // Cartesian rows with their orientation in radians, or in degrees with the flag set. The
    // start goes in front unless it is the first row; consecutive equal rows are dropped.
    bool tryCalcSplineInterp(const double* start, const DenseMatrix* points, double speed, double acc, double dec,
                             double jerk, const IkConfig& posture, MotionSegment& out);
    // Joint speed of one jog step (radians) on the robot's model, or on the slave model when
    // slave is set: SPEED_NOOVERLIMIT, or SPEED_AXIS_OVERLIMIT + i for axis i.
    uint32_t checkJogJointSpeed(const JointVector& from, const JointVector& to, double dt, int option,
                                bool slave) const;

private:
    // Appends second's robot axes as this robot's external axes and sizes every table to them.
    void borrowAxesOf(Robot& second);
    static std::shared_ptr<FollowState> createFollowState();
    std::shared_ptr<FollowState> m_follow{createFollowState()};
    static std::shared_ptr<SafetyChecks> createSafetyChecks();
    std::shared_ptr<SafetyChecks> m_safety{createSafetyChecks()};
    std::string errorCodeString() const;
    void servoErrorReaction();
    void markEncoderUndervoltage(const std::vector<bool>& marked);
    void logPositionHistories() const;
    int trackingOverrun(bool sync, bool& standing);
    void trackingErrorReaction(bool sync, bool standing, int axis);
    static std::shared_ptr<AxisMonitorState> createAxisMonitorState(const Robot& robot);
    std::shared_ptr<AxisMonitorState> m_monitors{createAxisMonitorState(*this)};
    // Man_End's run-state change; true when the servos are to go off.
    bool manEndState();
    // Man_End's end of a jog: the jog side sees it, the jog commands are zero.
    void manEndJog();
    static std::shared_ptr<StopPathState> createStopPathState(Robot& robot);
    std::shared_ptr<StopPathState> m_stopPathState{createStopPathState(*this)};

public:
    // Run-state fields shared with planning and the job side.
    std::atomic<int> Robot_Group_State{RUN_POWER_OFF};
    std::atomic<int> MotionState{MOTION_NONE};
    std::atomic<int> semInformation{0};
    std::atomic<int> popNum{0};
    std::atomic<int> sumNum{0};
    std::atomic<bool> robotRunning{false};
    std::atomic<bool> interpError{false};
    std::atomic<bool> cancelRobotTask{false};
    std::atomic<bool> restartMark{false};
    std::atomic<bool> startMark{false};
    // Set by every planned move; a laser cut that finds the robot away from its start clears
    // it, so only a move brought there again lets the next cut go.
    std::atomic<bool> targetReached{true};

    // --- Blending of consecutive motions (the motion calculations) ---
    // The three Cartesian points of the current and of the previous circular move.
    std::array<JointVector, 3> arcPoints;
    std::array<JointVector, 3> prevArcPoints;
    // A blend is being computed (a job stop waits for it); the angle of the last one, degrees.
    std::atomic<bool> blendInProgress{false};
    double blendAngle = 0.0;
    // A re-plan that planned nothing ends where the segment before it ends.
    void setLastPlannedPos(const JointVector& joints) { m_lastPlannedPos = joints; }
    void setLastPlannedSyncPos(const JointVector& values) { m_lastPlannedSyncPos = values; }
    // Records a planned segment for the weld back-run while the job welds (the weld craft
    // keeps the record).
    void recordTrack(double speed, const MotionSegment& segment, bool blended, const MotionSegment& previous);
    // Cycle thread: the robot passed count more planned points; the weld record follows while
    // the job welds. Neither blocks nor allocates.
    void weldTrackPassed(int count);

protected:
    // The sub-states write the commanded position and the ring's own fields.
    friend struct DriveOutputState;
    friend struct StopPathState;

    std::shared_ptr<RobotModelProxy> m_modelProxy;
    std::string m_name;
    double m_cycleSec = 0.001;
    int m_cycleMs = 1;
    int32_t m_totalAxisNum = 0;
    int32_t m_externalAxisNum = 0;
    int32_t m_robotAxisNum = 0;
    int32_t m_cartesianNum = 6;
    int32_t m_syncGroupSum = 0;
    std::array<int32_t, 3> m_syncType{{0, 0, 0}};
    std::array<bool, 3> m_syncCalibrated{{false, false, false}};
    bool m_trackEnabled = false;
    RobotType m_robotType = R_NULL;
    UserFrameVector m_userFrames;
    ToolFrameVector m_toolFrames;
    bool m_axesMapped = false;
    SlaveManager* m_slaves = nullptr;
    std::vector<ServoAxis*> m_axes;

    JointVector m_lastPlannedPos;
    JointVector m_lastPlannedSyncPos;
    SharedAxisValues m_stableJointPos;
    SharedAxisValues m_stableSyncPos;

    sem_t m_ringSems[RING_SEM_COUNT];
    SegmentRing m_segmentRing;
    std::vector<PointQueuePtr> m_axisQueues;  // per-axis queue set of the set-up
    std::shared_ptr<IRobotJob> its_RobotJob;
    std::unique_ptr<DriveOutputState> m_driveOutput;
    std::atomic<int> m_motionHold{0};
    JogState m_jog;

    std::string m_modelFilePath;
    int32_t m_modelFileId = 0;
    std::string m_positionFilePath;
    std::array<double, 4> m_cartesianLimits{{0, 0, 0, 0}};

    sem_t m_powerSem;
    int32_t m_halfStopCycles = 120;
    int32_t m_servoNum = 0;
    int32_t m_robotServoNum = 0;
    int32_t m_externalServoNum = 0;
    std::vector<int32_t> m_servoErrorCodes;
    std::vector<int32_t> m_servoAlarmCodes;

    double m_lookAheadFactor = 0.0;
    double m_minJointAccReciprocal = 0.0;
    double m_cartAccReciprocal = 0.0;
    double m_maxJointAccReciprocal = 0.0;
    int32_t m_stopCycles = 210;
    std::atomic<int> m_writeIndex{0};
    std::atomic<int> m_readIndex{0};
    std::atomic<int32_t> m_servoState{0};  // written by the status task, read by every other
    // Set while the brake check of a power-on runs: its axes are enabled with the brake still
    // shut, which is no servo-on the operator may rely on.
    std::atomic<bool> m_brakeCheckRunning{false};
    int32_t m_prevServoState = 0;
    // The state the pendant was told last. Reports come from the status task and from request
    // handlers; one at a time, so the one recorded is the one sent last.
    std::mutex m_servoReportMutex;
    int32_t m_reportedServoState = 0;
    std::atomic<int64_t> m_powerOnTime{0};
    int32_t m_configAxisNum = 0;
    int32_t m_robotNum = 1;
    bool m_hasExternalAxes = false;
    bool m_paramsReady = true;
    bool m_linkParamsSet = true;
    bool m_cooperationValid = true;
    bool m_trackSet = true;
    RobotParams m_params;
    bool m_trackCalibrated = false;
    int32_t m_trackAxis = 0;
    std::array<double, 3> m_trackRatio{{9999.0, 9999.0, 9999.0}};

    std::atomic<unsigned> bufferedCur{0};
    std::atomic<unsigned> bufferedNext{0};
    std::atomic<unsigned> bufferedNext2{0};
    std::atomic<bool> settledJointStale{true};
    std::atomic<bool> settledSyncStale{true};
    std::vector<double> m_rampCoeffs;

    bool m_paramValid = true;
    int m_curToolNum = 0;
    int m_curUserNum = 0;
    int m_curSyncPositionerCoordNum = 0;
    int m_curCylinderIntersectNum = 0;
    int m_handSystem = 0;
    RobotSettings m_settings;
    std::array<InterferRange, INTERFER_RANGE_NUM> m_interferRanges{};
    std::vector<int> m_dynamicTrackingError;
    std::vector<int> m_staticTrackingError;
    std::vector<int> m_dynamicTrackingErrorSync;
    std::vector<int> m_staticTrackingErrorSync;
    std::atomic<int> m_firstLineState{0};
    std::atomic<int> m_firstLineOutPort{0};
    // The drag task has not returned yet; the dynamics' drag flag (no dynamics in this build).
    std::atomic<bool> m_dragTaskAlive{false};
    std::atomic<bool> m_dynamicsDrag{false};

private:
    // Clears of the job's run, and their count when the current plan began.
    std::atomic<unsigned> m_clears{0};
    std::atomic<unsigned> m_planClears{0};
    std::atomic<long long> m_launchClears{-1};  // -1: no launched plan waiting to start
    MotionSegment& beginPlannedSegmentOf(int axes);
    void planningErrorStop(const MessageRecord& record);
    // Power-on of the brake-check axes (robot/brake_check.cpp): true when every brake opened.
    bool checkBrakeOnPowerOn(const std::vector<int>& axes);
    int openServoPreset(int axisNum, Json::Value& preset, ServoAxis*& drive);
    void refuseNepCommand(bool onlyWhenFlagged);
    static void writeCollisionSettings(ServoAxis& a, int index);
    struct ZeroSlots;
    ZeroSlots zeroSlots(Json::Value& file, int index) const;
    bool readModelFileReporting(Json::Value& file) const;
    void finishZeroChange(const Json::Value& file, bool actual);
    void runMakerEncoderResets(const std::vector<int>& axes);
    void resetEncoders(bool sync, int servoNum, bool clearEncoder);
    double axisSign(int index) const;
    void shiftZero(int index, double value, Json::Value& file);
    void setZeroFromCounts(int index, int32_t counts, Json::Value& file);
    void setZeroAtAxisPos(int index, double pos, Json::Value& file);
    void readSingleTurnCounts(bool sync, int32_t* counts);

    void readActualPositions();
    void passSyncPositionerFrames(int n, const double first[6], const double second[6]);
    void passCylinderIntersectParam(const double frame[6], const double param[4]);
    void passSyncCylinderIntersectParam(const double angles[2], const double gun[6]);
    void initRingSems();
    void destroyRingSems();
    int ringCount() const { return semValue(semAglSeqPtrInfo); }
    void refreshBuffered(int count, unsigned& cur, unsigned& next, unsigned& next2);
    struct IoStopRecord {
        std::atomic<int> port{0}, value{1}, outPort{0}, outValue{1};
    };
    std::array<IoStopRecord, 2> m_ioStops;
    std::array<double, 32> m_exceptionStopPos{};
    std::array<double, 32> m_exceptionStopStep{};
    int m_teachBoxStatePort = 0;
    int m_teachBoxStateValue = 1;
    // Speed change: empties the counted slots after read (robot/speed_cut.cpp).
    void dropQueuedAfter(int read);
};

// The undervoltage flags of a model file as the pendant gets them; omitEmpty leaves out the
// list of a kind of axis the robot has none of.
Json::Value encoderUndervoltageFlags(const Json::Value& file, int robotAxes, int externalAxes, int robot,
                                     bool omitEmpty);

// The preset file of a drive type: its name up to the first '_' (capitals and digits only,
// else false) under preset/servo.
bool servoPresetPath(const std::string& typeName, std::string& path);

// The IO safety settings of the robot of request's "robot" from config/global.json with its
// shield flags now; false for a robot number outside the configured robots.
bool sendIOSafeCheck(const Json::Value& request, Json::Value& reply);
// The remote-IO settings of config/global.json, loaded by the installed remote control;
// without one only the per-robot safety settings (readRobotSafeSettings).
void readIOControlData();
// "safe"[r - 1] of config/global.json (quick stop, safety screen, teach-box state output)
// into every robot of the table; applyRobotSafeSettings sets one robot from its entry.
void readRobotSafeSettings();
void applyRobotSafeSettings(Robot& robot, const Json::Value& entry);

// Sends a message to the pendant (kept while offline when keep) and logs it under tag.
void reportRobotMessage(const char* tag, const MessageRecord& record, bool keep);
