#pragma once
// The one door from the core (robot, motion, jobs, interpreter, dispatcher, pendant) to the
// remote control and the process crafts. A craft library fills the slots it owns from its
// own registerHooks(), which main calls before start-up; the core never includes a craft's
// header. Every slot has an "absent" answer, which is the controller's behaviour without the
// craft: the empty slot logs once that the craft is not built where the core used to call it.
//
// Filling happens before the robots are created (main, single-threaded); afterwards the slots
// are only read. Reads are lock-free and allocation-free: the cycle thread reads the tracker and
// conveyor slots every cycle.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Robot;
class CmdRun;
class IRemoteHooks;
class JointVector;
struct MotionCalcContext;
struct MotionRequest;
struct MotionSegment;
struct WeaveParams;

namespace SeamSpace {

// A job position's 14 values: CoordType, six header values, then x y z A B C and a seventh.
using TrackPoint = std::array<double, 14>;

// The motion values of the programmed move, for its pre-interpolation.
struct TrackMotion {
    double speed = 0;
    double acc = 0;
    double dec = 0;
    double jerk = 0;
};

// The programmed move handed to a tracker before a tracked move starts: a laser tracker in
// absolute mode plans the move itself, an arc tracker takes the seam of a weaving move.
struct AbsoluteTrackParams {
    int moveType = 0;  // 0 MOVL, 1 MOVC, 2 MOVCA (whole circle), 3 MOVS
    double length = 0;
    double value = 0;
    TrackPoint startPoint{};
    TrackPoint middlePoint{};
    TrackPoint endPoint{};
    double centre[3] = {0, 0, 0};
    int pl = 0;
    int mode = 0;
    TrackMotion motion;
    // Spline moves: one column of 9 values per point (pose 0..6, CoordType, second header).
    const std::vector<std::array<double, 9>>* splinePoints = nullptr;
};

// The tracker of a seam-tracking table. The defaults are those of a tracker that is none of
// the kinds: it cannot start, holds nothing and corrects nothing.
class ITrack {
public:
    virtual ~ITrack() = default;
    // Job thread. 0 started, else a negative code (-45 settings missing).
    virtual int start() { return -45; }
    // Task side: the resume of a laser-tracked job takes the tracker off hold again; the job's
    // clear puts it on hold (tracking pauses). 0 on success.
    virtual int holdOff() { return 0; }
    virtual int holdOn() { return 0; }
    virtual int end() { return 0; }
    // Cycle thread only; must neither block nor allocate. Fills seven values (zeroed by the
    // caller) and returns their kind: 0 none, 1 an x, y, z offset and three rotations in the
    // tool frame, 2 an x, y, z offset in the base frame.
    virtual int compensation(double values[7])
    {
        for (int i = 0; i < 7; ++i) values[i] = 0.0;
        return 0;
    }
    // Drops correction increments not yet applied (single step).
    virtual void resetPathQueue() {}
    // Job thread: plans a laser-tracked move in place of the instruction's own planning;
    // reserved is always 0. 0 done, else a negative code.
    virtual int calcMotion(int pl, int reserved, double vel, double acc, double dec, double jerk)
    {
        (void)pl, (void)reserved, (void)vel, (void)acc, (void)dec, (void)jerk;
        return -45;
    }
    // Job thread, before the move is planned: the laser-tracked move, the weaving move.
    virtual void setAbsoluteTrackParams(const AbsoluteTrackParams& params) { (void)params; }
    virtual void setArcTrackPath(const AbsoluteTrackParams& params) { (void)params; }
};

}  // namespace SeamSpace

// The conveyor a robot follows. Cycle thread only, neither blocking nor allocating.
class IConveyorFollow {
public:
    virtual ~IConveyorFollow() = default;
    // Advances the follow position by one cycle of conveyor travel and copies it out (seven
    // values in the conveyor's user frame).
    virtual void updateFollowPos(double pos[7]) = 0;
    // Takes the next X offset; false when none remains after it, or when none was queued
    // (value untouched then).
    virtual bool popCompensateValue(double& value) = 0;
    // Queues the correction of the deviation of follow X from the workpiece; false when none
    // is needed.
    virtual bool caclFollowCompensateData(double followX) = 0;
    // Subtracts offset from every queued value.
    virtual void shiftCompensateData(double offset) = 0;
    virtual void setFollowPos(const double pos[7]) = 0;
    // The conveyor's user frame (1-based).
    virtual int userFrame() const = 0;
};

// The dynamics model: identification, drag teaching and the robot's one-shot replay move.
// Task side. Absent (dynamics() null): never identified, never dragging, nothing started.
class IDynamicsHooks {
public:
    virtual ~IDynamicsHooks() = default;
    // Start-up (step "initDynamics").
    virtual void initDynamics() = 0;
    // The current robot's dynamics model is identified.
    virtual bool checkIdentified() = 0;
    // robot 1-based.
    virtual bool inDragMode(int robot) = 0;
    // The pendant's drag mode of the current robot (0 off, 1 torque drag).
    virtual void setDragMode(int mode) = 0;
    virtual void startDragTeach() = 0;
    // A running identification trajectory stops.
    virtual void stopIdentification() = 0;
    // The robot (1-based) leaves identification and drag teaching (operating-mode change).
    virtual void leaveDynamicsModes(int robot) = 0;
    // The start-up started the current robot's (1-based) drag-IO task.
    virtual void dragIOTaskStarted(int robot) = 0;
    // The robot (1-based) switches its servo off: the joint samples and the collision state
    // start again.
    virtual void servoOff(int /*robot*/) {}
    // The teach-mode linear move of the robot (1-based) consumes a pending identification
    // request: true with the excitation trajectory's points in degrees, one vector per axis,
    // to run in place of the line.
    virtual bool takeIdentificationTrajectory(int /*robot*/, std::vector<std::vector<double>>& /*degrees*/)
    {
        return false;
    }
};

// Arc welding of one robot. Task side. Absent: no arc to strike or stop, no restart, no
// back-off, and no TIG moves (a TIG move ends the job, as without the craft).
class IWeldHooks {
public:
    virtual ~IWeldHooks() = default;
    virtual void stopWelding() = 0;
    // Strikes the arc again (the resume of a job whose weld run flag is set); true on success.
    virtual bool arcOn() = 0;
    // The ARCON of parameter set paraNum strikes on the fly.
    virtual bool checkIsFlyArc(int paraNum) = 0;
    // Weld back-off on resume: the enable flag, distance (mm) and speed as set.
    virtual bool backRunSettings(double& distance, double& speed) = 0;
    // An arc break left the weld's restart condition; requestRestart sets its restart request.
    virtual bool restartCondition() = 0;
    virtual void requestRestart() = 0;
    // The TIG moves of a MOVL and a MOVC while the job's weld kind is TIG: the speed values
    // (speed, acceleration, deceleration, jerk) are those of the same move without TIG. MOVL
    // gets the instruction's coordinate type and target values, MOVC two base-frame poses of
    // six values. True when the move is done (the line counts as done), false when it stopped.
    virtual bool runTIGWeldingMOVL(int coordType, const double* target, const double speeds[4]) = 0;
    virtual bool runTIGWeldingMOVC(const double* auxPose, const double* targetPose, const double speeds[4]) = 0;
    // The weaving set the last WVON selected; false when there is none to weave with.
    virtual bool currentWeave(WeaveParams& /*out*/) { return false; }
    // The path welded since ARCON, for the back-run after a stop. Planner side: the segment
    // just queued, with its predecessor replaced by previous when blended.
    virtual void recordTrack(double /*speed*/, const MotionSegment& /*segment*/, bool /*blended*/,
                             const MotionSegment& /*previous*/)
    {}
    // Cycle thread, neither blocking nor allocating: the robot passed count more planned points.
    virtual void trackPassed(int /*count*/) {}
    // The back-run start distance (mm) back along the welded path from where the robot rests:
    // the joint values of up to 14 axes into out; false when the record is too short.
    virtual bool backRunStart(Robot& /*robot*/, double /*distance*/, double* /*out*/) { return false; }
    // The welded path from that start to the stop point, one vector per axis.
    virtual void backRunTrack(std::vector<std::vector<double>>& axes) { axes.clear(); }
    // The arc sequence is under way: speed changes wait for it.
    virtual bool arcSequenceBusy() = 0;
    // The synchronised planners of a speed change ran: wakes a waiting fly-arc.
    virtual void adjustSpeedDone() = 0;
};

// Spraying of one robot. Task side. Absent: nothing to stop.
class ISprayHooks {
public:
    virtual ~ISprayHooks() = default;
    virtual void stop() = 0;
};

// Laser cutting of one robot. Task side. Absent: nothing to switch on again or to stop.
class ILaserCutHooks {
public:
    virtual ~ILaserCutHooks() = default;
    // Switches the laser on again with laser-cut parameter set craftNumber (resume); true on
    // success.
    virtual bool laserOn(int craftNumber) = 0;
    virtual void stop() = 0;
};

// Press tending of one robot.
class IPressHooks {
public:
    virtual ~IPressHooks() = default;
    // Cycle thread: a quick-stop source triggered; must neither block nor allocate.
    virtual void quickStop() = 0;
    // Task side: the operating mode of the robot changed (pendant).
    virtual void modeChanged(int mode) = 0;
    // Task side: the run speed was changed (pendant); the press line follows it.
    virtual void syncRunSpeed() = 0;
    // Job side: while the press line holds the servo, a stop or end of the job in run mode
    // leaves it on.
    virtual bool holdsServo() const { return false; }
};

// Job events at which the core called a craft directly; each event reaches every craft that
// registered, in registration order. A craft's error (a result other than 0 or an exception)
// is logged with its name and the core goes on with its next step.
enum class JobEvent {
    JOB_START,  // the start task hands a start to the run tasks
    RUN_END,  // a single or cycle run task ends
    PAUSE,  // the pause of a running job, after the process outputs stopped
    RESTART,  // the resume of a paused job
    // The job's clear, or the pause of a conveyor-tracking job: the conveyor tracking and
    // check end. Only while the job's conveyorTrack or conveyorCheck flag is set, which the
    // craft still reads set during the event (the core clears them after it).
    CLEAR_CONVEYOR,
    // The job's clear: the robot's cameras stop triggering, outside teach mode their queues
    // empty. On every clear: which cameras exist is the vision craft's own state, it checks
    // them (and the operating mode) itself.
    CLEAR_CAMERAS,
    CLEAR_RUN_STATUS,  // the run state goes back to idle: message channels, pallet flags
    CYCLE_DONE,  // a cycle of the job ended
};

// Craft start steps of the start-up task, in its order.
enum class StartStep {
    PALLET,  // initPalletModule
    SPRAY,  // initSprayModule
    WELD,  // weldTaskStart
    LASER_CUT,  // LaserCut::openLaserCutCraft
    GROUND_AXLE,  // initGroundAxle
    PUNCH,  // startPunch
};

const char* jobEventName(JobEvent event);
const char* startStepName(StartStep step);

// What a craft library registers for the events above and for the calls that one craft
// answers. Unfilled methods are "absent".
class ICraft {
public:
    virtual ~ICraft() = default;
    // Named in the log lines of its errors.
    virtual const char* craftName() const = 0;
    // robot 1-based; 0 on success.
    virtual int onJobEvent(JobEvent /*event*/, int /*robot*/) { return 0; }
    virtual int onStartStep(StartStep /*step*/, int /*robotSum*/) { return 0; }
    // The crafts resume before a paused job goes on: false stops the resume.
    virtual bool continueRunCraftDeal(int /*robot*/) { return true; }
    // The pendant's stop of welding and laser cutting.
    virtual int stopWeldingAndLaserCut() { return 0; }
    // The robots were rebuilt in their slots (pendant): the craft's run hooks are set again.
    virtual int robotsRebuilt() { return 0; }
    // A pendant connected: the craft tells it again of a condition that lasts (a welder in
    // fault), which it heard of only when the condition began.
    virtual int pendantConnected() { return 0; }
};

// The planners of the synchronised moves: a robot with its positioner or track, the cooperating
// pair (robot 1 with robot 2 as its external axes), the laser circle and the saddle welds. Each
// plans one instruction into the robot's segment ring on the instruction's calculation task and
// returns a motion status; every exit posts the calculation-done semaphore once, and every exit
// that leaves no segment returns the free-slot token. Absent: the teach move is refused and the
// job stops, as for a move whose values do not fit.
class ISyncMoves {
public:
    virtual ~ISyncMoves() = default;
    // MOVJEXT, MOVLEXT and MOVCEXT: the robot part (request.coordType) and the external part
    // (user units); sync 1 keeps the line on the turning positioner.
    virtual uint32_t directSync(Robot& robot, const JointVector& target, const JointVector& ext,
                                const MotionRequest& request, const MotionCalcContext& context) = 0;
    virtual uint32_t linearSync(Robot& robot, const JointVector& target, const JointVector& ext,
                                const MotionRequest& request, int sync, const MotionCalcContext& context) = 0;
    virtual uint32_t arcSync(Robot& robot, const JointVector& mid, const JointVector& end, const JointVector& midExt,
                             const JointVector& endExt, const MotionRequest& request, int sync,
                             const MotionCalcContext& context) = 0;
    // LASER_CIRCLE: a hole of radius round the point the robot stands at, margin mm past the turn.
    virtual uint32_t laserCircle(Robot& robot, const JointVector& target, const MotionRequest& request, double radius,
                                 double margin, const MotionCalcContext& context) = 0;
    // MOVJDOUBLE, MOVLDOUBLE and MOVCDOUBLE / MOVCADOUBLE (fullCircle, the tools turned by spin):
    // robot 1's part and robot 2's joints (degrees).
    virtual uint32_t directCooperative(Robot& robot, const JointVector& target, const JointVector& second,
                                       const MotionRequest& request, const MotionCalcContext& context) = 0;
    virtual uint32_t linearCooperative(Robot& robot, const JointVector& target, const JointVector& second,
                                       const MotionRequest& request, const MotionCalcContext& context) = 0;
    virtual uint32_t arcCooperative(Robot& robot, const JointVector& point1, const JointVector& point2,
                                    const JointVector& second1, const JointVector& second2,
                                    const MotionRequest& request, bool fullCircle, int spin,
                                    const MotionCalcContext& context) = 0;
    // CIL (the arm alone, past pointA to pointB), CILEXT_BEGIN and CILEXT_MOVE (with the
    // positioner), from the saddle set loaded into the robot's model before.
    virtual uint32_t cylinderWeld(Robot& robot, const JointVector& pointA, const JointVector& pointB,
                                  const MotionRequest& request, const MotionCalcContext& context) = 0;
    virtual uint32_t intersectWeldStart(Robot& robot, const MotionRequest& request,
                                        const MotionCalcContext& context) = 0;
    virtual uint32_t intersectWeld(Robot& robot, const MotionRequest& request, const MotionCalcContext& context) = 0;
};

// The text message channels of the robots (vision and host links). Task side.
class IMessageChannels {
public:
    virtual ~IMessageChannels() = default;
    // The position list last received on the robot's (1-based) channel (1..9), 14 values per
    // position; 0 taken, 1 interrupted by the job's stop, -1 failed; other: no such channel.
    virtual int readPositions(int robot, int channel, std::vector<std::array<double, 14>>& out) = 0;
};

// The ground rail of laser seam finding (robot 1-based).
class IGroundAxle {
public:
    virtual ~IGroundAxle() = default;
    virtual bool hasGroundAxle(int robot) = 0;
    // Takes the rail's travel off a base-frame pose.
    virtual void subtractGroundAxle(int robot, double pose[]) = 0;
    // Puts the rail travel sync onto a base-frame pose, the rail running along rail (X, Y, Z).
    virtual void addGroundAxle(double /*pose*/[], double /*sync*/, const double /*rail*/[3]) {}
    // Takes the rail travel sync off a base-frame pose, the rail running along rail (X, Y, Z).
    virtual void subtractGroundTravel(double /*pose*/[], double /*sync*/, const double /*rail*/[3]) {}
};

// The pallets' piece counts, for a press pick that failed inside a pallet section.
class IPalletPieces {
public:
    virtual ~IPalletPieces() = default;
    // The pallet number of a PALON run entry; false for any other entry.
    virtual bool palletOf(const CmdRun& entry, int& pallet) = 0;
    // robot 1-based; the pallet's piece count and kind (0 stacking, 1 unstacking); false when
    // the pallet has no count.
    virtual bool pieceCount(int robot, int pallet, int& count, int& type) = 0;
    virtual void setPieceCount(int robot, int pallet, int count) = 0;
};

// The seam trackers and conveyors of the crafts; lookups on the cycle thread.
class ITrackerSource {
public:
    virtual ~ITrackerSource() = default;
    // robot 1-based; number the tracking table, type the tracker kind; set selects it as the
    // robot's active one. Null when there is none.
    virtual SeamSpace::ITrack* activeTracker(int robot, int number, int type, bool set) = 0;
};
class IConveyorSource {
public:
    virtual ~IConveyorSource() = default;
    // robot 1-based, n the conveyor number (0 the one the robot follows now); null none.
    virtual IConveyorFollow* conveyorFollow(int robot, int n) = 0;
};

class ProcessHooks {
public:
    static constexpr int MAX_ROBOTS = 4;
    static constexpr int MAX_CRAFTS = 16;

    static ProcessHooks& get();

    // --- Slots (any thread, lock-free) ---
    // The remote control; absent: the refusing default of IRemoteHooks.
    IRemoteHooks& remote();
    // Null when absent.
    IDynamicsHooks* dynamics() { return m_dynamics.load(std::memory_order_acquire); }
    // robot 1-based; null when absent or out of range.
    IWeldHooks* weld(int robot) { return slot(m_weld, robot); }
    ISprayHooks* spray(int robot) { return slot(m_spray, robot); }
    ILaserCutHooks* laserCut(int robot) { return slot(m_laserCut, robot); }
    IPressHooks* press(int robot) { return slot(m_press, robot); }
    // Cycle thread as well; null when absent.
    SeamSpace::ITrack* activeTracker(int robot, int number, int type, bool set)
    {
        ITrackerSource* s = m_trackers.load(std::memory_order_acquire);
        return s ? s->activeTracker(robot, number, type, set) : nullptr;
    }
    IConveyorFollow* conveyorFollow(int robot, int n)
    {
        IConveyorSource* s = m_conveyors.load(std::memory_order_acquire);
        return s ? s->conveyorFollow(robot, n) : nullptr;
    }
    // Calculation tasks; null when absent.
    ISyncMoves* syncMoves() { return m_syncMoves.load(std::memory_order_acquire); }

    // --- Filling (registerHooks, before start-up); null empties a slot ---
    void setRemote(IRemoteHooks* hooks) { m_remote.store(hooks, std::memory_order_release); }
    void setDynamics(IDynamicsHooks* hooks) { m_dynamics.store(hooks, std::memory_order_release); }
    void setWeld(int robot, IWeldHooks* hooks) { setSlot(m_weld, robot, hooks); }
    void setSpray(int robot, ISprayHooks* hooks) { setSlot(m_spray, robot, hooks); }
    void setLaserCut(int robot, ILaserCutHooks* hooks) { setSlot(m_laserCut, robot, hooks); }
    void setPress(int robot, IPressHooks* hooks) { setSlot(m_press, robot, hooks); }
    void setTrackerSource(ITrackerSource* source) { m_trackers.store(source, std::memory_order_release); }
    void setConveyorSource(IConveyorSource* source) { m_conveyors.store(source, std::memory_order_release); }
    void setSyncMoves(ISyncMoves* moves) { m_syncMoves.store(moves, std::memory_order_release); }
    void setMessageChannels(IMessageChannels* channels) { m_channels.store(channels, std::memory_order_release); }
    void setGroundAxle(IGroundAxle* rail) { m_groundAxle.store(rail, std::memory_order_release); }
    void setPalletPieces(IPalletPieces* pieces) { m_palletPieces.store(pieces, std::memory_order_release); }
    // False when the table is full.
    bool addCraft(ICraft* craft);
    // Empties every slot (tests).
    void clear();

    // --- Calls through the slots, each with its absent answer ---
    // Every craft's event handler; errors are logged and the sequence goes on.
    void jobEvent(JobEvent event, int robot);
    void startStep(StartStep step, int robotSum);
    // Absent: true (nothing to take up).
    bool continueRunCraftDeal(int robot);
    // The pendant's stop of welding and laser cutting; absent: logged once.
    void stopWeldingAndLaserCut();
    // Welding, laser cutting and spraying of the robot stop, each whatever the other did.
    void stopProcessOutputs(int robot);
    // The seam tracker of the job's table is put on hold / taken off hold; none: nothing.
    void holdTracker(int robot, int number, int type);
    void releaseTracker(int robot, int number, int type);
    // Cycle thread: a quick-stop source of the robot triggered; absent: logged once.
    void pressQuickStop(int robot);
    void pressModeChanged(int robot, int mode);
    void pressSyncRunSpeed(int robot);
    // Absent: nothing holds the servo.
    bool pressHoldsServo(int robot);
    // As IPalletPieces; absent: false (no pallet, no count), and nothing set.
    bool palletOfEntry(const CmdRun& entry, int& pallet);
    bool palletPieceCount(int robot, int pallet, int& count, int& type);
    void setPalletPieceCount(int robot, int pallet, int count);
    // The resume takes the crafts up again (Robot::continueRunCraftDeal). Each absent answer
    // is "nothing to take up": no restart request, the arc and the laser count as on again.
    void takeUpWeldRestart(int robot);
    bool arcOn(int robot);
    bool laserOn(int robot, int craftNumber);
    // Weld back-off on resume: true when enabled (the flag set, distance above 0.2 mm, speed
    // at least 2); absent: false with both values 0.
    bool weldBackRunSettings(int robot, double& distance, double& speed);
    // A TIG move of the weld craft: 1 done, 0 stopped, -1 no weld craft (absent).
    int runTIGWeldingMOVL(int robot, int coordType, const double* target, const double speeds[4]);
    int runTIGWeldingMOVC(int robot, const double* auxPose, const double* targetPose, const double speeds[4]);
    // The arc sequence is busy; absent: false.
    bool arcSequenceBusy(int robot);
    bool checkIsFlyArc(int robot, int paraNum);
    void adjustSpeedDone(int robot);
    // Dynamics with their absent answers (false, nothing done), each logged once.
    void initDynamics();
    bool dynamicsIdentified();
    bool inDragMode(int robot);
    void setDragMode(int mode);
    void startDragTeach();
    void stopIdentification();
    void leaveDynamicsModes(int robot);
    void dragIOTaskStarted(int robot);
    // Absent: nothing.
    void dynamicsServoOff(int robot);
    // Absent: false (no identification request).
    bool takeIdentificationTrajectory(int robot, std::vector<std::vector<double>>& degrees);
    // Every craft sets its run hooks again after the robots were rebuilt.
    void robotsRebuilt();
    // Every craft tells a newly connected pendant of its lasting conditions; absent: nothing.
    void pendantConnected();
    // READCOMM over a message channel, as IMessageChannels::readPositions; absent: 2 (no such
    // channel: nothing stored), logged once.
    int readChannelPositions(int robot, int channel, std::vector<std::array<double, 14>>& out);
    // A rail exists: its travel is taken off the base-frame pose; absent: false, logged once.
    bool subtractGroundAxle(int robot, double pose[]);
    // The robot's rail is enabled for laser seam finding; absent: false, logged once.
    bool hasGroundAxle(int robot);
    // The rail travel put onto a base-frame pose; absent: nothing.
    void addGroundAxle(double pose[], double sync, const double rail[3]);
    // For a robot on the ground rail: the given travel sync taken off pose (true); false, pose
    // unchanged, for any other.
    bool subtractGroundTravel(int robot, double pose[], double sync, const double rail[3]);

private:
    ProcessHooks() = default;
    template <class T>
    using Slots = std::atomic<T*>[MAX_ROBOTS];
    template <class T>
    static T* slot(Slots<T>& slots, int robot)
    {
        return robot >= 1 && robot <= MAX_ROBOTS ? slots[robot - 1].load(std::memory_order_acquire) : nullptr;
    }
    template <class T>
    static void setSlot(Slots<T>& slots, int robot, T* hooks)
    {
        if (robot >= 1 && robot <= MAX_ROBOTS) slots[robot - 1].store(hooks, std::memory_order_release);
    }
    // The absent answer of a robot's empty weld slot, once under name: notBuilt without the
    // weld craft, else the robots the craft serves.
    void logWeldAbsent(const char* name, const char* notBuilt);
    // Runs one craft's call; an exception or a non-zero result is logged with the craft's name.
    template <class F>
    static void guarded(const char* craft, const char* what, F&& call);

    std::atomic<IRemoteHooks*> m_remote{nullptr};
    std::atomic<IDynamicsHooks*> m_dynamics{nullptr};
    Slots<IWeldHooks> m_weld{};
    Slots<ISprayHooks> m_spray{};
    Slots<ILaserCutHooks> m_laserCut{};
    Slots<IPressHooks> m_press{};
    std::atomic<ITrackerSource*> m_trackers{nullptr};
    std::atomic<IConveyorSource*> m_conveyors{nullptr};
    std::atomic<ISyncMoves*> m_syncMoves{nullptr};
    std::atomic<IGroundAxle*> m_groundAxle{nullptr};
    std::atomic<IMessageChannels*> m_channels{nullptr};
    std::atomic<IPalletPieces*> m_palletPieces{nullptr};
    std::atomic<ICraft*> m_crafts[MAX_CRAFTS]{};
    std::atomic<int> m_craftCount{0};
};
