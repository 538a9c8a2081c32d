#pragma once
// Per-robot state of the cycle-side stop handling: the stop path into a rest point and the
// restart path back onto the planned path that a pause uses, the output of a continue path
// (the way back to the break position of a resumed job) with its own stop and restart
// paths, and the quick-stop sources with their event queue.
//
// Threads: the bus cycle owns everything here except where a comment says otherwise. The
// stop-path task ("Suddenly_Calculate") writes the stop and restart path queues and then
// publishes them through the ready flags; the cycle reads those queues only after it has
// seen the flag. The continue path is filled by the resume side before it sets
// DriveOutputState::continueRunActive; the cycle reads it only while that flag is set.
//
// Bound to its robot for life, like the drive output: the operations reach the ring, the
// job link and the drive output through it. Held by shared pointer so that a task started
// from here can still count itself out after its robot has gone.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tasks/task_slot.h"
#include "interpolation/interp_math.h"
#include "robot/bounded_ring.h"
#include "robot/drive_output.h"

class Robot;
struct StopPathState;
struct TaskInfo;

// One axis of a path that the cycle outputs from the front, one value per control cycle.
using PathQueue = std::deque<double>;
// One queue per axis: robot axes, then external axes.
using PathQueues = std::vector<std::shared_ptr<PathQueue>>;

// n new empty queues into q (queues held elsewhere keep their values).
void resetPathQueues(PathQueues& q, int n);
// True when q has a first queue and it holds no value.
bool pathFrontEmpty(const PathQueues& q);

// --- Quick-stop sources ---

struct QuickStopCallbacks {
    // True while the stop condition holds; polled every cycle. Null: never true.
    std::function<bool(int robot, int userData)> check;
    std::function<void(int robot, int triggered, int userData)> event;
    std::function<void(int robot, int triggered, int shield, int userData)> eventDetail;
    // Called by the robot's quick-stop fault reset for an enabled source that is not
    // triggered.
    std::function<int(int robot, int userData)> reset;
    std::function<void(int robot, int userData)> shieldEnd;
    int userData = 0;
};

// The settings fields are written by other tasks while the cycle polls the source.
struct QuickStopSource {
    explicit QuickStopSource(QuickStopCallbacks c) : callbacks(std::move(c)) {}
    QuickStopCallbacks callbacks;
    std::atomic<bool> enabled{false};
    std::atomic<int> stopCycles{60};
    std::atomic<bool> shielded{false};
    std::atomic<int> shieldTime{30};  // seconds
    std::atomic<int> shieldCount{0};  // cycles in the current shielding
    std::atomic<int> lastCheck{0};
    std::atomic<bool> triggered{false};
    // Place in the order the sources were added (what an event record names).
    int index = 0;
};

struct QuickStopEvent {
    std::string name;
    bool triggered = false;
    bool shield = false;
    int userData = 0;
};

// The line the status task logs with an event.
enum QuickStopText : uint8_t {
    QUICK_STOP_TEXT_NONE,
    QUICK_STOP_TEXT_SHIELD_ENDED,  // "机器人%d-%s快速停止屏蔽已结束"
    QUICK_STOP_TEXT_RELEASED,  // "机器人%d-%s快速停止已解除"
    QUICK_STOP_TEXT_TRIGGERED,  // "机器人%d-%s快速停止被触发"
};

// An event as the cycle records it: the source by its index, no text.
struct QuickStopRecord {
    static constexpr uint16_t NO_SOURCE = 0xFFFF;
    uint16_t source = NO_SOURCE;
    bool triggered = false;
    bool shield = false;
    uint8_t text = QUICK_STOP_TEXT_NONE;
};

// The bus cycle writes, the status task reads; a fixed ring without a lock. A full ring
// refuses the event and counts it.
class QuickStopEventQueue {
public:
    explicit QuickStopEventQueue(const StopPathState& owner) : m_owner(owner) {}
    bool pushRecord(const QuickStopRecord& r);
    bool popRecord(QuickStopRecord& out);
    // The same by name (an unknown name is kept as an event of no source) and with the
    // source's name and user data.
    bool push(const QuickStopEvent& e);
    bool pop(QuickStopEvent& out);
    size_t size() const { return m_ring.size(); }
    uint64_t dropped() const { return m_dropped.load(std::memory_order_relaxed); }

private:
    const StopPathState& m_owner;
    BoundedRing<QuickStopRecord, 1024> m_ring;
    std::atomic<uint64_t> m_dropped{0};
};

struct StopPathState : std::enable_shared_from_this<StopPathState> {
    using AxisValues = std::array<double, DRIVE_OUTPUT_MAX_AXES>;

    // Registers the safety-input sources "iostop1" (user data 1) and "iostop2" (2).
    explicit StopPathState(Robot& robot);
    StopPathState(const StopPathState&) = delete;
    StopPathState& operator=(const StopPathState&) = delete;

    // --- Pause stop path and restart path ---
    // Start, middle and end point and the path steps of a stop for the first axisCount
    // axes, from the buffered path (2 x halfStopCycles() + 11 points are needed). False, with
    // nothing changed, while fewer of them are planned on every axis.
    bool prepareStopPoints(int axisCount);
    // A stop path for a pause or a quick stop: stop points, then the task
    // "Suddenly_Calculate". False when no task was started (an earlier one is still
    // calculating, the path ahead is not planned far enough yet, or the task could not be
    // created).
    bool startStopPathCalc();
    // Task body of "Suddenly_Calculate": the stop and restart path of a pause or a quick stop.
    void suddenlyCalculate();
    // One stop-path point while the planned path advances underneath.
    void outputStopPath();
    // Ring-reset share of the stop handling: both stop paths empty and armed again.
    void resetStopPaths();

    // --- Continue path: its stop and restart paths ---
    // Starts the continue stop-path task; false while a stop-path task is still running.
    bool startContinueStopPathCalc();
    void suddenlyCalculateForContinue();
    void outputContinueStopPath();
    void outputContinueRestartPath();

    // --- Path output helpers ---
    // The front values of the first n queues into out (not removed). False when a queue is
    // missing or empty: the motion ends and the drives are to be re-read.
    bool get_target_from_sequence_front(int n, const PathQueues& q, double out[]);
    // Moves the planned path count points on (popNum), handing every finished ring slot
    // back with its line-done report, as the output would.
    void advancePlannedPath(int count);
    // Axes of the ring's read slot that one output point covers: the robot axes when the
    // slot holds just those, else all axes.
    int readSlotPointAxes() const;

    // --- Quick stop ---
    // Adds a source with the default settings (disabled) unless the name exists; false
    // when it did.
    bool addSource(const std::string& name, const QuickStopCallbacks& callbacks);
    void configQuickStopSource(const std::string& name, bool enable, int stopTimeMs, int shieldTimeS);
    void setQuickStopSourceShield(const std::string& name, bool on);
    // Any enabled source triggered and not shielded.
    bool isQuickStopTriggered() const;
    // User data of the first enabled source that is triggered and not shielded (1 when it
    // has none); 0 when no source holds the robot.
    int triggeredQuickStopNumber() const;
    // Works off the queued source events (status task).
    void handleQuickStopEvents();
    // Fault reset of the enabled sources: a triggered, unshielded one reports again, the
    // others reset their outputs.
    void quickStopFaultReset();
    // Body of "QuickStopExeStopJob": job stop and clear, servo off.
    void quickStopJobStop(int prevRunStatus);
    // Starts "QuickStopExeStopJob" with the job's run status before the stop.
    void startQuickStopJobStop(int prevRunStatus);
    // The stop handling at the end of a ramp-out, by DriveOutputState::stopKind.
    int quick_stop_end_deal();

    // A task of the robot from record (name + the robot's id text) that runs body(robot,
    // value), counted in counter until it returns, or (slot set instead) of which one runs
    // at a time, holding the slot until it returns. The task works on the robot only while
    // the robot table still holds it, and keeps it alive meanwhile; the counter or slot is
    // given back in every case. failText (robot number) is logged when no task started.
    struct RobotTaskStart {
        const TaskInfo* record;
        void (*body)(Robot&, int);
        std::atomic<int> StopPathState::*counter;
        TaskSlot StopPathState::*slot;
        const char* failText;
    };
    // Takes the counter or slot and hands the start to the helper task (the cycle creates
    // no task itself). False (counter and slot unchanged) while the slot is taken or the
    // helper's queue is full.
    bool startRobotTask(const RobotTaskStart& start, int value);
    // The helper's half: the task itself; without it the counter or slot is given back.
    void createRobotTask(const RobotTaskStart& start, int value);

    // --- Pause stop path and restart path ---
    // The three path points of the stop (logged as Sta, Mid, End) and the path steps at
    // the start and at the end point; written by the cycle before the task starts.
    AxisValues stopStart{};
    AxisValues stopMiddle{};
    AxisValues stopEnd{};
    AxisValues vel_stop{};
    AxisValues vel_start{};
    int stopAxisCount = 0;  // axes the stop points were taken for
    std::array<QuinticCoeffs, DRIVE_OUTPUT_MAX_AXES> stopPoly{};
    std::array<QuinticCoeffs, DRIVE_OUTPUT_MAX_AXES> restartPoly{};
    PathQueues stopPath;
    PathQueues restartPath;
    // The task has filled stopPath and restartPath.
    std::atomic<bool> stopPathReady{false};
    // Set by the cycle while it outputs the stop path: a reset waits for it before it replaces
    // the queues the cycle reads.
    std::atomic<bool> stopPathInUse{false};
    // A stop path was started by a pause and has not been output to its end yet: a resume
    // in this time lets the robot come to rest first and then takes the restart path.
    std::atomic<bool> pauseStopRunning{false};
    // A stop-path task (either kind) that has not returned; no new one starts meanwhile.
    TaskSlot stopCalcRunning;

    // --- Continue-run output ---
    // Filled by the resume calculation (Robot::continueRunCacl) before it sets
    // DriveOutputState::continueRunActive: one queue per axis, robot axes only or all
    // axes, ending at the break position. Consumed from the front by the cycle.
    PathQueues continuePath;
    // Filled by the continue stop-path task, consumed from the front by the cycle.
    PathQueues continueStopPath;
    PathQueues continueRestartPath;
    std::atomic<bool> continueStopReady{false};
    // A continue stop path was started and has not been output to its end yet.
    std::atomic<bool> continueStopRunning{false};
    int continuePausePointCount = 0;
    // The continue stop path has been output; the continue restart path waits.
    std::atomic<bool> continueRestartPending{false};
    // Points of the continue path not yet output: set by the resume side before it sets
    // continue-run mode, then by the cycle as it outputs them (the queue's own length is not
    // for other threads to read).
    std::atomic<int> continuePointsLeft{0};
    // (Robot::continueJobRunAddDeal and Robot::weldBackFlag belong to the resume side.)

    // --- Quick-stop sources, by name ---
    // The records (they never move or go away); changed only under sourcesLock.
    std::mutex sourcesLock;
    std::map<std::string, QuickStopSource, std::less<>> quickStopSources;
    // What readers use without a lock: the records in name order, republished as a new
    // list by every add (the lists are kept until the state goes).
    using SourceList = std::vector<std::pair<const std::string*, QuickStopSource*>>;
    std::atomic<const SourceList*> sourceList{nullptr};
    // The same records in the order they were added (QuickStopSource::index).
    std::atomic<const SourceList*> sourcesByIndex{nullptr};
    std::vector<std::unique_ptr<SourceList>> sourceLists;
    // The published list (empty without sources).
    const SourceList& sources() const;
    // The source of that name; null when there is none.
    QuickStopSource* findSource(const std::string& name) const;
    // The name and record of the source with that index; {null, null} when there is none.
    std::pair<const std::string*, QuickStopSource*> sourceAt(int index) const;
    QuickStopEventQueue quickStopEvents{*this};
    // "QuickStopExeStopJob" tasks that have not returned.
    std::atomic<int> jobStopTasksRunning{0};

private:
    Robot& m_robot;
};

// Removes the front value of each of the first n queues that has one.
void popPathFronts(PathQueues& q, int n);
