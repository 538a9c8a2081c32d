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
#include <string>
#include <vector>

#include "kinematics/joint_vector.h"
#include "robot/frame_files.h"
#include "robot/jog_state.h"
#include "interpolation/axis_point_set.h"

class RobotModel;
struct RobotConfig;
struct ModelFileParam;
struct MessageRecord;
class ServoAxis;
class SlaveManager;
class IRobotJob;
struct DriveOutputState;
namespace Json {
class Value;
}

constexpr int SEGMENT_RING_SIZE = 6;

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

// Run states of Robot_Group_State.
enum RobotRunState { RUN_POWER_OFF = 0, RUN_STOPPED = 1, RUN_RUNNING = 2, RUN_PAUSED = 3, RUN_SERVO_ERROR = 4 };

// The six output slots with their blend replacements.
struct SegmentRing {
    std::array<MotionSegment, SEGMENT_RING_SIZE> Snap_AglSeqPtr;
    std::array<MotionSegment, SEGMENT_RING_SIZE> blendSegments;
    std::array<std::atomic<bool>, SEGMENT_RING_SIZE> swapPending{};
};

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
    // Takes ownership of model. slaves null: the process-wide slave manager.
    Robot(RobotModel* model, const RobotConfig& config, const ModelFileParam& param,
          SlaveManager* slaves = nullptr);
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
    virtual void clearAxisBuffers();
    virtual void rebuildSegmentBuffers();
    virtual void resetMotionCounters();
    virtual int getServoState() const;
    virtual int getRunState() const;
    virtual void setRunState(int state);
    virtual bool isVirtual() const { return false; }

    // --- Axis-to-servo mapping ---
    bool setAxisServoMap(const std::vector<int>& map);
    bool setDrivenShaftServoMap(const std::vector<std::vector<int>>& maps);
    void unbindAxisServoMap();
    void countAxisServos();
    void checkServoMapError(const std::vector<int>& map,
                            const std::vector<std::vector<int>>& drivenMaps) const;
    // External axis index (0-based over all groups) to group and axis within the group.
    void syncAxisToGroup(int index, int& group, int& axisInGroup) const;

    // --- Set-up ---
    void allocAxisSeqBuffers();
    void initCurJointPos();
    void setJobLink(std::shared_ptr<IRobotJob> job) { its_RobotJob = std::move(job); }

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

    // --- Start-up parameter check ---
    // Reports every bad section of the model file and the frame files (0x4004).
    bool paramIsValidStartUp();
    bool getParamValidFlag() const { return m_paramValid; }
    void setParamValidFlag(bool valid) { m_paramValid = valid; }

    // --- Positions ---
    void getActualJointPos(JointVector& out);

    // --- Motion-segment ring: queries ---
    int getCurSegmentRemainPointNum() const;
    int getMotionSegmentCount() const;
    unsigned getBufferedPointNum();
    bool checkBufferedPointsOverLimit(bool over);
    bool enoughPointsForStop();
    void getNextPlannedPoint(JointVector& out) const;
    int getRestRunPosTimeMS();
    void getLastPlannedPos(double* out, bool cartesian, bool planned);
    void getStableJointPos(JointVector& out, double tolerance);
    void getStableSyncPos(JointVector& out, double tolerance);

    // --- Ring: planner side ---
    void setRunStateRunning();
    // Counts the segment about to be planned (only while fewer than six are counted).
    void addQueuedMotion();
    // The slot at writeIndex, counted and marked as still growing.
    MotionSegment& beginPlannedSegment();
    // The plan into the slot at writeIndex succeeded: advance, remember its end, run.
    void commitPlannedSegment();
    void wrongStop();
    bool pushExternalPointSeq(const std::vector<ExternalPoint>& sequence);
    void reportMotionCalcError();

    // --- Ring: cycle side (never blocks, never allocates) ---
    // Outputs the next point of the slot at readIndex into out (one value per queue, at most
    // maxValues); the number of values written, 0 when nothing was output this cycle.
    int takeCyclePoint(double* out, int maxValues);

    // --- Drive target output and ramp-out (bus cycle side) ---
    void outputTarget();
    void jointToMotorCoupling(double values[], int n) const;
    void motorToJointCoupling(double values[], int n) const;
    bool toDriveTarget(const double target[], double out[]);
    bool toDriveTargetRobot(const double target[], double out[]);
    bool toDriveTargetExt(const double ext[], double out[]);
    void syncCmdPosFromDrives(bool actual);
    void setPointSeqEnd();
    void requestRampOut(int cycles);
    void setCycleTarget(const double values[]);
    void setCycleTargetAll(const double values[]);
    void setCycleTargetExt(const double values[]);
    void setCycleTargetAxis(int axis, double value);
    DriveOutputState& driveOutput() { return *m_driveOutput; }
    JogState& jogState() { return m_jog; }

    // --- Accessors ---
    int robotNum() const { return m_robotNum; }
    int robotType() const { return m_robotType; }
    int totalAxisNum() const { return m_totalAxisNum; }
    int robotAxisNum() const { return m_robotAxisNum; }
    int externalAxisNum() const { return m_externalAxisNum; }
    int cartesianNum() const { return m_cartesianNum; }
    double cycleTime() const { return m_cycleTime; }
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
    void setStableJointStale() { settledJointStale = true; }
    void setStableSyncStale() { settledSyncStale = true; }
    RobotModel* model() const { return m_modelProxy.get(); }
    UserFrameVector& userFrames() { return m_userFrames; }
    ToolFrameVector& toolFrames() { return m_toolFrames; }
    std::array<unsigned, 3> bufferedCounts() const { return {{bufferedCur, bufferedNext, bufferedNext2}}; }

    // Run-state fields shared with planning and the job side.
    std::atomic<int> Robot_Group_State{RUN_POWER_OFF};
    std::atomic<int> MotionState{0};
    std::atomic<int> semInformation{0};
    std::atomic<int> popNum{0};
    std::atomic<int> sumNum{0};
    std::atomic<bool> robotRunning{false};
    std::atomic<bool> interpError{false};
    std::atomic<bool> cancelRobotTask{false};
    std::atomic<bool> restartMark{false};
    std::atomic<bool> startMark{false};

protected:
    std::shared_ptr<RobotModel> m_modelProxy;
    std::string m_name;
    double m_cycleTime = 0.001;
    int m_cycleMs = 1;
    int32_t m_totalAxisNum = 0;
    int32_t m_externalAxisNum = 0;
    int32_t m_robotAxisNum = 0;
    int32_t m_cartesianNum = 6;
    int32_t m_syncGroupSum = 0;
    std::array<int32_t, 3> m_syncType{{0, 0, 0}};
    std::array<bool, 3> m_syncCalibrated{{false, false, false}};
    bool m_trackEnabled = false;
    int32_t m_robotType = 0;
    UserFrameVector m_userFrames;
    ToolFrameVector m_toolFrames;
    bool m_axesMapped = false;
    SlaveManager* m_slaves = nullptr;
    std::vector<ServoAxis*> m_axes;

    JointVector m_lastPlannedPos;
    JointVector m_lastPlannedSyncPos;
    JointVector m_stableJointPos;
    JointVector m_stableSyncPos;

    sem_t m_ringSems[RING_SEM_COUNT];
    SegmentRing m_segmentRing;
    std::vector<PointQueuePtr> m_axisQueues;  // per-axis queue set of the set-up
    std::shared_ptr<IRobotJob> its_RobotJob;
    std::unique_ptr<DriveOutputState> m_driveOutput;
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
    double m_maxJointAccReciprocal = 0.0;
    int32_t m_stopCycles = 210;
    std::atomic<int> m_writeIndex{0};
    std::atomic<int> m_readIndex{0};
    int32_t m_servoState = 0;
    int32_t m_configAxisNum = 0;
    int32_t m_robotNum = 1;
    bool m_hasExternalAxes = false;
    bool m_paramsReady = true;
    bool m_linkParamsSet = true;

    std::atomic<unsigned> bufferedCur{0};
    std::atomic<unsigned> bufferedNext{0};
    std::atomic<unsigned> bufferedNext2{0};
    std::atomic<bool> settledJointStale{true};
    std::atomic<bool> settledSyncStale{true};
    std::vector<double> m_rampCoeffs;

    bool m_paramValid = true;
    int m_curToolNum = 0;
    int m_curUserNum = 0;
    RobotSettings m_settings;
    std::array<InterferRange, INTERFER_RANGE_NUM> m_interferRanges{};
    std::vector<int> m_motorEncoderResolution;
    std::vector<int> m_encoderResolution;
    std::vector<int> m_dynamicTrackingError;
    std::vector<int> m_staticTrackingError;
    std::vector<int> m_dynamicTrackingErrorSync;
    std::vector<int> m_staticTrackingErrorSync;  // per-axis quintic coefficients of the last stop ramp

private:
    void initRingSems();
    void destroyRingSems();
    int ringCount() const { return semValue(semAglSeqPtrInfo); }
    void refreshBuffered(int count, unsigned& cur, unsigned& next, unsigned& next2);
};

// Sends a message to the pendant (kept while offline when keep) and logs it under tag.
void reportRobotMessage(const char* tag, const MessageRecord& record, bool keep);
