#pragma once
// One robot's press tending: its place in the press line, the settings of the craft file,
// the operator's switches, the run states of its job and of the line, counters and yields,
// the pending pendant prompt, the queue of line events and the press-line link it owns.
//
// Several tasks share a Punch (the pendant dispatcher, the job thread, the event task, the
// link task): every field another task reads is an atomic word, the texts are under a lock.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tasks/ms_clock.h"
#include "press/punch_comm.h"

class Robot;
class RobotJob;
class IRunHost;

namespace press {

// A stopwatch with a limit in milliseconds; a limit of 0 switches the time-out off. Paused
// and resumed from other tasks than the one that started it, hence its lock.
class PunchTimer {
public:
    void setLimit(int64_t ms) { m_limit.store(ms); }
    int64_t limit() const { return m_limit.load(); }
    void reset();
    void start();
    void pause();
    void resume();
    bool timedOut() const;

private:
    mutable std::mutex m_lock;
    StopWatch m_watch;
    std::atomic<int64_t> m_limit{0};
};

// Notification hooks to the pendant: empty until the craft file's start-up installs them.
using RobotNotify = void (*)(int robot);
using RobotValueNotify = void (*)(int robot, int value);
void setCycleRunInquiryNotify(RobotNotify f);
void setRunCompleteNotify(RobotValueNotify f);
void setPickFailureNotify(RobotNotify f);
void setYieldNotify(RobotNotify f);
void setSwitchNotify(RobotNotify f);

class Punch : public IPunchCommOwner {
public:
    explicit Punch(int robot);
    ~Punch() override;
    Punch(const Punch&) = delete;
    Punch& operator=(const Punch&) = delete;

    int robotNumber() const override { return m_robot; }
    int lineMode() const override { return m_lineMode.load(); }
    PunchComm& link() { return m_link; }

    // --- Settings ---
    void set_line_mode(int mode) { m_lineMode.store(mode); }
    bool setPLGrade(int v) { return m_PLGrade.store(v), true; }
    int getPLGrade() const { return m_PLGrade.load(); }
    bool setFirstSpeed(unsigned v) { return m_firstSpeed.store(v), true; }
    unsigned getFirstSpeed() const { return m_firstSpeed.load(); }
    bool setDefaultName(const std::string& v);
    std::string getDefaultName() const;
    bool setEscapeMode(bool v) { return m_escapeMode.store(v), true; }
    bool getEscapeMode() const { return m_escapeMode.load(); }
    bool setEscapeMaxVelPer(unsigned v) { return m_escapeMaxVelPer.store(v), true; }
    unsigned getEscapeMaxVelPer() const { return m_escapeMaxVelPer.load(); }
    bool setPunchKeepTime(unsigned ms) { return m_punchKeepTime.store(ms), true; }
    unsigned getPunchKeepTime() const { return m_punchKeepTime.load(); }
    bool setUseLowerLimit(bool v) { return m_useLowerLimit.store(v), true; }
    bool getUseLowerLimit() const { return m_useLowerLimit.load(); }
    PunchTimer punchTimer;
    PunchTimer periodTimer;
    PunchTimer secondPunchTimer;
    PunchTimer pickTimer;
    PunchTimer layTimer;
    bool setGripperOut(int p) { return m_gripperOut.store(p), true; }
    bool setPunchOut(int p) { return m_punchOut.store(p), true; }
    bool setPickSuccessIn(int p) { return m_pickSuccessIn.store(p), true; }
    bool setUpperLimitIn(int p) { return m_upperLimitIn.store(p), true; }
    bool setLowerLimitIn(int p) { return m_lowerLimitIn.store(p), true; }
    int getGripperOut() const { return m_gripperOut.load(); }
    int getPunchOut() const { return m_punchOut.load(); }
    int getPickSuccessIn() const { return m_pickSuccessIn.load(); }
    int getUpperLimitIn() const { return m_upperLimitIn.load(); }
    int getLowerLimitIn() const { return m_lowerLimitIn.load(); }

    void set_next_controller(bool flag) { m_link.set_next_controller(flag); }
    void set_next_ip(const std::string& ip) { m_link.set_next_ip(ip); }
    bool set_next_robot_num(int n) { return m_link.set_next_robot_num(n); }
    void set_prev_ip(const std::string& ip) { m_link.set_prev_ip(ip); }
    bool get_next_controller() const { return m_link.get_next_controller(); }
    std::string get_next_ip() const { return m_link.get_next_ip(); }
    int get_next_robot_num() const { return m_link.get_next_robot_num(); }
    std::string get_prev_ip() const { return m_link.get_prev_ip(); }
    int get_online_id() const { return m_link.get_online_id(); }
    int get_online_sum() const { return m_link.get_online_sum(); }
    bool get_online_normal() const { return m_link.get_online_normal(); }
    bool get_version_match() const { return m_link.get_version_match(); }
    void stop_link();
    void start_link();

    // --- Switches ---
    void set_punch_enable(bool flag);
    void set_empty_run(bool flag);
    void set_forced_pick(bool flag) { m_forcedPick.store(flag); }
    void set_forced_lay(bool flag) { m_forcedLay.store(flag); }
    bool get_punch_enable() const { return m_punchEnable.load(); }
    bool get_forced_pick() const { return m_forcedPick.load(); }
    bool get_forced_lay() const { return m_forcedLay.load(); }
    bool get_empty_run() const { return m_emptyRun.load(); }

    // --- Counters and signals ---
    int get_target_yield() const { return m_targetYield.load(); }
    int get_actual_yield() const { return m_actualYield.load() < 0 ? 0 : m_actualYield.load(); }
    int get_single_run_cycle() const { return m_singleRunCycle.load(); }
    bool get_upper_limit_signal() const;
    bool get_lower_limit_signal() const;
    bool get_pick_success_signal() const;
    bool get_prev_interfere() const { return m_link.prevInterfere(); }
    bool get_prev_lay() const { return m_link.prevLay(); }
    bool get_prev_punch_success() const { return m_link.prevPunchSuccess(); }
    bool get_next_interfere() const { return m_link.nextInterfere(); }
    bool get_next_pick() const { return m_link.nextPick(); }
    int prompt() const { return m_prompt.load(); }
    int jobState() const { return m_jobState.load(); }
    int lineRunState() const { return m_lineRunState.load(); }
    bool firstRunMode() const { return m_firstRunMode.load(); }
    int remainCycles() const { return m_remainCycles.load(); }

    // --- Hooks of the other subsystems ---
    void modeChanged(int mode);
    void syncRunSpeed();
    void count_job_cycle();
    void set_run_end_status();
    void quickStop();
    void closePrompt(int type);
    bool judge_continue_run(const std::string& name);

    // --- Line job control (pendant) ---
    void program_start(const std::string& name, bool continueRun);
    void program_pause();
    void program_stop();
    void modify_target_yield(int n);
    void definite_start_cycle_run(bool value);
    void definite_pick_fail_and_again_pick();

    // The link's event handler and the quick stop's way in: queues and wakes the event task.
    void push_event(const PressLineEvent& ev);

    // --- Instructions (the robot's job thread; h is the robot's run host) ---
    void punchMove(IRunHost& h, bool linear, const double target[7], unsigned speed);
    void punchPick(IRunHost& h, double seconds);
    void punchLay(IRunHost& h, double seconds);
    void startExecutionOutputTask();
    bool move_pick_safe_pos(IRunHost& h, bool linear, const double target[7], unsigned speed, int serial);
    bool move_lay_safe_pos(IRunHost& h, bool linear, const double target[7], unsigned speed, int serial);
    void pickSafePosPostTreatment(IRunHost& h, int serial);
    void laySafePosPostTreatment(IRunHost& h, int serial);
    // The job's safe-position flag of the press instructions (set by their pre-treatment).
    // The done report of a safe position the planner sent while the move was planned: taken
    // (true when there was one) once the robot may pass, dropped when it may not.
    bool takeHeldDoneReport();
    void dropHeldDoneReport();
    void setSafePosFlag(bool on) { m_safePosFlag.store(on); }
    bool safePosFlag() const { return m_safePosFlag.load(); }
    // While the line runs the robot's job, a stop or end of that job in run mode leaves the
    // servo on: the line switches it off itself.
    bool servoHold() const { return m_servoHold.load(); }

private:
    static void* eventTaskEntry(void* self);
    static void* executionTaskEntry(void* self);
    static void* limitTaskEntry(void* self);
    static void* escapeTaskEntry(void* self);
    void start_escape_check();
    void escape_from_machine_polling_check();
    void start_escape_move(unsigned percent);
    void run_escape_instruction();
    double gain_move_to_safe_pos_max_movl_vel();
    void punch_execution_output();
    void puncher_limit_check_polling();
    void start_limit_check();
    bool upper_limit_reached() const;
    bool upper_limit_left() const;
    bool lower_limit_reached() const;
    bool lower_limit_left() const;
    void line_fault(int code);
    bool safePosMove(IRunHost& h, bool linear, const double target[7], unsigned speed, const char* what);
    enum class SafeWait { PICK_FIRST, PICK_FOLLOWER, LAY };
    bool safeWait(IRunHost& h, SafeWait kind);
    bool waitCondition(SafeWait kind) const;
    void bookPick();
    void bookLay(IRunHost& h);
    static void* promptTaskEntry(void* self);
    void event_task_main();
    void handleEvent(const PressLineEvent& ev);
    bool pop_event(PressLineEvent& out);
    void start_event_task();
    std::shared_ptr<Robot> robot() const;
    std::shared_ptr<RobotJob> job() const;
    std::string press_job_suffix() const;
    void start_first_run();
    void run_first_run();
    void run_end_first_run();
    void on_first_run_order();
    void on_first_run_complete();
    void start_cycle_run();
    void run_cycle_run();
    void run_end_cycle_run();
    void on_cycle_run_order();
    void on_cycle_run_complete();
    void start_press_job(bool continueRun);
    bool deal_robotjob_run_environment();
    void use_multi_robot_mode();
    void program_pause_self();
    void program_stop_self();
    void program_restart();
    void program_restart_self();
    void program_continue();
    void on_continue_order();
    void program_continue_self();
    void program_completely_stop_self();
    void report_link_break(int a, int b);
    void set_job_cycle_index(int x);
    void apply_target_yield(int n);
    void deal_online_modify_target_yield(int n);
    void apply_run_speed(int speed);
    void reply_can_first_run();
    void reply_can_cycle_run();
    void record_run_reply(std::vector<int>& replies, int id, int flag);
    std::string line_run_job_name(const std::string& ordered = std::string()) const;
    void tell_missing_job_name();
    bool line_job_readable(const std::string& name) const;
    void tell_unreadable_job(const std::string& name);
    bool follower_job_ready(const std::string& name);
    bool own_first_run_can_start(const std::string& name);
    bool ask_line_can_first_run();
    bool ask_line_can_cycle_run();
    bool arm_run_replies(std::vector<int>& replies);
    bool wait_cycle_run_replies();
    bool wait_run_replies(std::vector<int>& replies, std::vector<int>* seen = nullptr);
    void send_single_run_cycle();
    void push_workpiece_watch(bool clear);
    void setJobCycles(int count, int index);
    void change_escape_check_mode(int mode);
    void start_inquiry_start_cycle_run();
    void raise_run_complete_prompt();
    void raise_pick_failure_prompt();
    void startPromptTask(int prompt);
    void pausePickLayTimers();
    void resumePickLayTimers();
    void workpieceWatches(bool pause);
    void stopLimitTask();
    void stopEscapeTask();
    void notifyYield();

    const int m_robot;
    std::atomic<int> m_lineMode{0};
    std::atomic<int> m_PLGrade{0};
    std::atomic<unsigned> m_firstSpeed{15};
    std::atomic<bool> m_escapeMode{false};
    std::atomic<unsigned> m_escapeMaxVelPer{99};
    std::atomic<unsigned> m_punchKeepTime{0};
    std::atomic<bool> m_useLowerLimit{false};
    std::atomic<int> m_gripperOut{0};
    std::atomic<int> m_punchOut{0};
    std::atomic<int> m_pickSuccessIn{0};
    std::atomic<int> m_upperLimitIn{0};
    std::atomic<int> m_lowerLimitIn{0};
    std::atomic<bool> m_punchEnable{false};
    std::atomic<bool> m_forcedPick{false};
    std::atomic<bool> m_forcedLay{false};
    std::atomic<bool> m_emptyRun{false};
    std::atomic<int> m_prompt{0};
    std::atomic<bool> m_firstRunMode{true};
    std::atomic<bool> m_cycleRunInquiry{false};
    std::atomic<bool> m_waitDownstream{false};
    std::atomic<bool> m_pickFailWait{false};
    std::atomic<int> m_jobState{0};
    std::atomic<int> m_lineRunState{0};
    std::atomic<int> m_escapeCheckMode{0};
    std::atomic<bool> m_escaping{false};
    std::atomic<bool> m_escapeTaskAlive{false};
    std::atomic<bool> m_escapeTaskExit{false};
    std::atomic<int> m_targetYield{0};
    std::atomic<int> m_actualYield{0};
    std::atomic<int> m_processedCount{0};
    std::atomic<int> m_runCycles{0};
    std::atomic<int> m_remainCycles{0};
    std::atomic<bool> m_workpieceDone{false};
    std::atomic<int> m_singleRunCycle{0};
    std::atomic<bool> m_limitTaskAlive{false};
    std::atomic<bool> m_limitTaskExit{false};
    std::atomic<bool> m_eventTaskAlive{false};
    std::atomic<bool> m_eventTaskExit{false};
    std::atomic<bool> m_quickStopPending{false};
    std::atomic<bool> m_safePosFlag{false};
    std::atomic<bool> m_servoHold{false};
    std::atomic<bool> m_pickFailed{false};
    std::atomic<bool> m_stopPunchOutput{false};
    std::atomic<int> m_punchStage{0};
    std::array<std::atomic<double>, 7> m_escapePos{};

    mutable std::mutex m_textLock;
    std::string m_defaultName;
    std::string m_jobName;
    std::mutex m_workpieceLock;
    std::deque<int> m_workpieceStates;
    std::deque<StopWatch> m_workpieceWatches;
    std::mutex m_replyLock;
    std::vector<int> m_firstRunReplies;
    std::vector<int> m_cycleRunReplies;

    std::mutex m_eventMutex;
    std::deque<PressLineEvent> m_eventQueue;
    sem_t m_eventSem;
    sem_t m_replySem;
    PunchComm m_link;
};

// The robot's Punch, created on the first call; none outside 1-4.
Punch* getPunch(int robot);
// The robot's Punch when it exists; never creates one.
Punch* findPunch(int robot);

}  // namespace press
