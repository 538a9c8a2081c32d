/*
 * Runs a press-tending robot as one machine of a line. Line mode 0 stands alone, 1 is the first
 * machine, which asks and orders the others, 2 and 3 follow its orders, and 3, the last, reports
 * yields and completion back. What the link reports is queued and carried out by one event task
 * per Punch. m_lineRunState tells how the line stands and m_jobState how this machine's job
 * stands: 0 idle, 1 stopped, 2 paused, 3 running. A first run precedes a cycle run, with the
 * operator's answer between them; m_firstRunMode tells which one is due.
 */
#include "press/punch.h"

#include <json/value.h>

#include <array>
#include <string>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace press {

namespace {

constexpr int MSG_STAND_ALONE = 0x63a0;
constexpr int MSG_ROBOT_UNSUPPORTED = 0x63a1;
constexpr int MSG_TWO_FIRST_MACHINES = 0x6393;
constexpr int MSG_NOT_FIRST = 0x6396;
constexpr int MSG_NETWORK = 0x6394;
constexpr int MSG_LINE_VERSION = 0x6395;
constexpr int MSG_LINK_BREAK = 0x639e;
constexpr int MSG_RUN_COMPLETE = 0x639f;
constexpr int MSG_OWN_TEXT = 0x63ab;  // an error of the caller's own text
constexpr int PROMPT_PERIOD_MS = 200;

// The notifies can be replaced while tasks run. A caller loads the pointer into a local and tests
// that copy, so clearing the notify between test and call cannot lead to a call through null.
std::atomic<RobotNotify> g_cycleRunInquiryNotify{nullptr};
std::atomic<RobotValueNotify> g_runCompleteNotify{nullptr};
std::atomic<RobotNotify> g_pickFailureNotify{nullptr};
std::atomic<RobotNotify> g_yieldNotify{nullptr};
std::atomic<RobotNotify> g_switchNotify{nullptr};

// Never destroyed: the link and event tasks of a Punch run until the process ends.
std::array<std::atomic<Punch*>, 4> g_punches{};
std::mutex g_createLock;

void sendMessage(int code, int robot, bool keep = false)
{
    const MessageRecord record(code, robot);
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, keep);
}

void sendText(int robot, const std::string& text)
{
    MessageRecord record;
    record.setMsg(MSG_OWN_TEXT, robot);
    record.text = text;
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, false);
}

// "2,3号机" for the machines whose entries of replies hold value.
std::string machinesWith(const std::vector<int>& replies, int value)
{
    std::string ids;
    // Entry 0 is the first machine's own and is skipped; machine n sits at index n - 1. For {0,
    // -1, 1, -1} and value -1 the result is "2,4号机"; without a match it stays empty.
    for (size_t i = 1; i < replies.size(); ++i) {
        if (replies[i] != value) continue;
        if (!ids.empty()) ids += ',';
        ids += std::to_string(i + 1);
    }
    return ids.empty() ? ids : ids + "号机";
}

void callRunComplete(int robot, int value)
{
    if (RobotValueNotify f = g_runCompleteNotify.load()) f(robot, value);
}

// Start argument of a prompt task: allocated in startPromptTask and owned by the task once that
// has started.
struct PromptArg {
    Punch* punch;
    int prompt;
};

}  // namespace

void setCycleRunInquiryNotify(RobotNotify f) { g_cycleRunInquiryNotify.store(f); }
void setRunCompleteNotify(RobotValueNotify f) { g_runCompleteNotify.store(f); }
void setPickFailureNotify(RobotNotify f) { g_pickFailureNotify.store(f); }
void setYieldNotify(RobotNotify f) { g_yieldNotify.store(f); }
void setSwitchNotify(RobotNotify f) { g_switchNotify.store(f); }

// --- PunchTimer ---

void PunchTimer::reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_watch.reset();
}
void PunchTimer::start()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_watch.start();
}
void PunchTimer::pause()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_watch.pause();
}
void PunchTimer::resume()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_watch.resume();
}
// Reports a timeout only while the watch runs: a paused one does not time out however much it has
// gathered, and limit 0 switches the check off. With a limit of 5000, 4999 ms is still in time and
// 5000 ms is not.
bool PunchTimer::timedOut() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int64_t limit = m_limit.load();
    return m_watch.state == StopWatch::RUNNING && limit != 0 && m_watch.elapsedMs() >= limit;
}

// --- The table ---

Punch* getPunch(int robot)
{
    // Robot numbers start at 1 and the table has four slots, so anything outside 1 to 4 would
    // index past it.
    if (robot < 1 || robot > 4) return nullptr;
    if (Punch* p = g_punches[static_cast<size_t>(robot - 1)].load()) return p;
    std::lock_guard<std::mutex> lock(g_createLock);
    // Second look under the lock: another thread may have created the Punch since the first look,
    // and a second object would mean a second link for the same robot.
    Punch* p = g_punches[static_cast<size_t>(robot - 1)].load();
    if (!p) {
        p = new Punch(robot);
        g_punches[static_cast<size_t>(robot - 1)].store(p);
    }
    return p;
}

// Looks up without creating. The hooks and program_start use it, so asking about a robot does not
// bring its Punch into being.
Punch* findPunch(int robot)
{
    if (robot < 1 || robot > 4) return nullptr;
    return g_punches[static_cast<size_t>(robot - 1)].load();
}

// --- Object ---

Punch::Punch(int robot) : m_robot(robot), m_link(*this)
{
    initSem(&m_eventSem, 0, 0);
    initSem(&m_replySem, 0, 0);
    // The callback only queues the event and wakes the event task, so the link's own thread does
    // not carry out the orders it receives.
    m_link.set_notify_callback([this](const PressLineEvent& ev) { push_event(ev); });
}

Punch::~Punch()
{
    sem_destroy(&m_eventSem);
    sem_destroy(&m_replySem);
}

bool Punch::setDefaultName(const std::string& v)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_defaultName = v;
    return true;
}

std::string Punch::getDefaultName() const
{
    // The copy is made under the lock, so a reader does not see the string while setDefaultName
    // changes it.
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_defaultName;
}

std::shared_ptr<Robot> Punch::robot() const { return robotOfNumber(m_robot); }
std::shared_ptr<RobotJob> Punch::job() const { return getRobotJob(m_robot); }

void Punch::stop_link()
{
    // The link is stopped before the event task is told to exit, as the link is what feeds the
    // queue.
    if (m_link.running()) m_link.stop_network_connect();
    if (m_eventTaskAlive.load()) {
        m_eventTaskExit.store(true);
        // The event task sleeps on this semaphore; without the post it would not wake to see the
        // exit flag.
        sem_post(&m_eventSem);
    }
}

void Punch::start_link()
{
    // A machine in line mode 0 has no line to talk to, so neither the link nor the event task is
    // started.
    if (m_lineMode.load() == 0) return;
    m_link.start_network_connect();
    start_event_task();
}

void Punch::set_punch_enable(bool flag)
{
    // The switch belongs to the first machine, which passes it down the line. A follower takes it
    // from event 13 instead, and a call made on a follower has no effect.
    if (m_lineMode.load() != 1) return;
    m_punchEnable.store(flag);
    m_link.modify_online_punch_enable(flag);
}

void Punch::set_empty_run(bool flag)
{
    if (m_lineMode.load() != 1) return;
    m_emptyRun.store(flag);
    m_link.modify_online_empty_run(flag);
}

bool Punch::get_upper_limit_signal() const
{
    const int port = m_upperLimitIn.load();
    // Port 0 means that no input is assigned: the condition then counts as met, so a machine
    // without this sensor is not held up by it.
    return port == 0 || Dig_IO_Read_In(port) == 1;
}

bool Punch::get_lower_limit_signal() const
{
    // Unlike the upper limit, this one must be switched on first. Switched off it reads false;
    // switched on with port 0 it reads true.
    if (!m_useLowerLimit.load()) return false;
    const int port = m_lowerLimitIn.load();
    return port == 0 || Dig_IO_Read_In(port) == 1;
}

bool Punch::get_pick_success_signal() const
{
    const int port = m_pickSuccessIn.load();
    return port == 0 || Dig_IO_Read_In(port) == 1;
}

void Punch::notifyYield()
{
    if (RobotNotify f = g_yieldNotify.load()) f(m_robot);
}

// --- Hooks ---

void Punch::modeChanged(int mode)
{
    // Switching to run mode disturbs nothing. Any other mode ends the prompts, drops an open
    // cycle-run question and gives up the line run.
    if (mode == MODE_RUN) return;
    m_prompt.store(0);
    // An unanswered question is withdrawn and the line falls back to a first run; exchange makes
    // sure that only a question really open has this effect.
    if (m_cycleRunInquiry.exchange(false)) m_firstRunMode.store(true);
    const int line = m_lineRunState.load();
    // Stopped and paused runs count as well as running ones: after the mode change none of them
    // can be continued, so the other machines are stopped and both states return to 0.
    if (line >= 1 && line <= 3) {
        m_link.order_all_online_program_stop();
        if (auto j = job()) j->jobClearRunStatus();
        m_jobState.store(0);
        m_lineRunState.store(0);
    }
}

void Punch::syncRunSpeed()
{
    // Speed travels down the line from the first machine; the others receive it as event 12 and
    // apply it in apply_run_speed.
    if (m_lineMode.load() != 1) return;
    if (auto r = robot()) m_link.send_run_speed_to_next(static_cast<unsigned>(r->runSpeedPercent()));
}

void Punch::quickStop()
{
    // The bus cycle may neither block nor allocate: the event task queues the stop itself.
    if (m_lineRunState.load() == 0) return;
    // The flag is set before the post, so the woken task finds it. Several quick stops before that
    // wake-up merge into one event 20.
    m_quickStopPending.store(true);
    sem_post(&m_eventSem);
}

void Punch::closePrompt(int type)
{
    // Clears the prompt only if it is still the given type, so closing an old prompt cannot remove
    // a newer one. The local is needed because a failed exchange writes the current value into it.
    int expected = type;
    m_prompt.compare_exchange_strong(expected, 0);
}

// --- Prompts ---

void Punch::start_inquiry_start_cycle_run()
{
    log_i(PRESS_TAG, "冲压[%d]:询问是否开始循环运行", m_robot);
    // Opens the question that definite_start_cycle_run answers; without this flag an answer is
    // ignored. The flag is set even when no notify is installed, so the question can still be
    // answered then.
    m_cycleRunInquiry.store(true);
    m_prompt.store(1);
    if (g_cycleRunInquiryNotify.load()) startPromptTask(1);
}

void Punch::raise_run_complete_prompt()
{
    m_prompt.store(2);
    if (!g_runCompleteNotify.load()) return;
    // While the machines after this one are still working, a task repeats the notice with value 1;
    // otherwise one call with 0 tells that the run is complete.
    if (m_waitDownstream.load())
        startPromptTask(2);
    else
        callRunComplete(m_robot, 0);
}

void Punch::raise_pick_failure_prompt()
{
    // The wait flag is set before the prompt goes out, so a quick answer through
    // definite_pick_fail_and_again_pick finds it set and is not overwritten afterwards.
    m_pickFailWait.store(true);
    m_prompt.store(3);
    if (g_pickFailureNotify.load()) startPromptTask(3);
}

void Punch::startPromptTask(int prompt)
{
    TaskInfo info = TaskInfos::Punch_PollingNotice;
    // The prompt and robot numbers are appended to keep task names apart: prompt 2 of robot 1 gets
    // the ending "21".
    info.name += std::to_string(prompt) + std::to_string(m_robot);
    auto* arg = new PromptArg{this, prompt};
    // A started task frees the argument itself; if it could not be started, nobody else would.
    if (!createTask(info, &Punch::promptTaskEntry, arg)) delete arg;
}

void* Punch::promptTaskEntry(void* raw)
{
    std::unique_ptr<PromptArg> arg(static_cast<PromptArg*>(raw));
    Punch& p = *arg->punch;
    const int prompt = arg->prompt;
    // The task lives as long as its prompt is the current one. Storing another value in m_prompt
    // ends it at the next check, which comes after a sleep of up to 200 ms.
    while (p.m_prompt.load() == prompt) {
        if (prompt == 1) {
            if (RobotNotify f = g_cycleRunInquiryNotify.load()) f(p.m_robot);
        } else if (prompt == 2) {
            // Read once per round, so that the value reported and the decision to finish agree:
            // the last call carries 0, and then the prompt closes itself.
            const bool wait = p.m_waitDownstream.load();
            callRunComplete(p.m_robot, wait ? 1 : 0);
            if (!wait) {
                p.m_prompt.store(0);
                break;
            }
        } else if (prompt == 3) {
            if (RobotNotify f = g_pickFailureNotify.load()) f(p.m_robot);
        }
        sleepMs(PROMPT_PERIOD_MS);
    }
    return nullptr;
}

// --- Events ---

void Punch::push_event(const PressLineEvent& ev)
{
    {
        std::lock_guard<std::mutex> lock(m_eventMutex);
        m_eventQueue.push_back(ev);
    }
    // Posted after the event is in the queue and the lock released, so the woken task finds the
    // event and need not wait for the mutex.
    sem_post(&m_eventSem);
}

bool Punch::pop_event(PressLineEvent& out)
{
    // The event is copied out under the lock and handled after it is released, so push_event is
    // not held up by a slow handler and a handler may itself lead to new events.
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_eventQueue.empty()) return false;
    out = m_eventQueue.front();
    m_eventQueue.pop_front();
    return true;
}

void Punch::start_event_task()
{
    if (m_eventTaskAlive.load()) return;
    // Marked alive before the task exists, so that a stop_link following directly already reaches
    // it; taken back if the task could not be created.
    m_eventTaskAlive.store(true);
    // Drops posts left over from an earlier task, so the new one starts asleep.
    while (sem_trywait(&m_eventSem) == 0) {}
    TaskInfo info = TaskInfos::Punch_RecvExeOnlineCmd;
    info.name += std::to_string(m_robot);
    if (!createTask(info, &Punch::eventTaskEntry, this)) m_eventTaskAlive.store(false);
}

void* Punch::eventTaskEntry(void* self)
{
    static_cast<Punch*>(self)->event_task_main();
    return nullptr;
}

void Punch::event_task_main()
{
    for (;;) {
        // sem_wait also returns when a signal interrupts it; that is no event, so the wait is
        // repeated.
        while (sem_wait(&m_eventSem) != 0) {}
        // Exit is tested before the queue, so events still waiting are not carried out once the
        // link has been stopped. Both flags are cleared to let start_event_task start a new task.
        if (m_eventTaskExit.load()) {
            m_eventTaskAlive.store(false);
            m_eventTaskExit.store(false);
            return;
        }
        // Here, outside the bus cycle, allocating is allowed, so the quick stop becomes an
        // ordinary event. It goes to the back of the queue, behind events that arrived before it.
        if (m_quickStopPending.exchange(false)) push_event(PressLineEvent{20, 0, 0});
        PressLineEvent ev;
        while (pop_event(ev)) handleEvent(ev);
    }
}

// Carries out one event on the event task, so the handlers run one after another in order of
// arrival. A handler that waits, as deal_robotjob_run_environment may for half a second, delays
// the events behind it. Unknown codes are ignored.
void Punch::handleEvent(const PressLineEvent& ev)
{
    switch (ev.code) {
    case 1: on_first_run_order(); break;
    case 2: on_cycle_run_order(); break;
    case 3:
        // While m_escaping is set, the line's stop, pause and restart orders leave this machine's
        // own job alone, so they do not interfere with the escape.
        if (!m_escaping.load()) program_stop_self();
        break;
    case 4:
        if (!m_escaping.load()) program_completely_stop_self();
        break;
    case 5:
        if (!m_escaping.load()) program_pause_self();
        break;
    case 6:
        if (!m_escaping.load()) program_restart_self();
        break;
    case 7: on_continue_order(); break;
    case 8: deal_online_modify_target_yield(ev.a); break;
    case 9:
        m_actualYield.store(ev.a);
        notifyYield();
        break;
    case 10:
        m_processedCount.store(ev.a);
        // At the last machine a new count means that another workpiece has entered the line, so a
        // watch is started for it; send_single_run_cycle reads it when a piece is finished.
        if (m_lineMode.load() == 3) push_workpiece_watch(false);
        break;
    case 11: {
        std::lock_guard<std::mutex> lock(m_workpieceLock);
        m_workpieceStates.push_back(0);
        break;
    }
    case 12: apply_run_speed(ev.a); break;
    case 13:
        m_punchEnable.store(ev.a != 0);
        if (RobotNotify f = g_switchNotify.load()) f(m_robot);
        break;
    case 14:
        m_emptyRun.store(ev.a != 0);
        if (RobotNotify f = g_switchNotify.load()) f(m_robot);
        break;
    case 15: on_first_run_complete(); break;
    case 16: on_cycle_run_complete(); break;
    case 17: m_singleRunCycle.store(ev.a); break;
    case 18: sendMessage(MSG_LINE_VERSION, m_robot, true); break;
    case 19: report_link_break(ev.a, ev.b); break;
    // The whole line is stopped first, even while this machine is escaping; only the stop of the
    // own job is held back then.
    case 20:
        m_link.order_all_online_program_stop();
        if (!m_escaping.load()) program_completely_stop_self();
        break;
    case 21: reply_can_first_run(); break;
    case 22: record_run_reply(m_firstRunReplies, ev.a, ev.b); break;
    case 23: reply_can_cycle_run(); break;
    case 24: record_run_reply(m_cycleRunReplies, ev.a, ev.b); break;
    default: break;
    }
}

void Punch::report_link_break(int a, int b)
{
    // The own machine is stopped before the operator is told, so composing and sending the message
    // does not delay the stop.
    if (!m_escaping.load()) program_completely_stop_self();
    MessageRecord record;
    // setMsg has to come before formatMessage, which takes record.text both as its format and as
    // its destination.
    record.setMsg(MSG_LINK_BREAK, m_robot);
    formatMessage(record.text, record.text, m_robot, a, b);
    record.param = {a, b};
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, false);
}

void Punch::apply_run_speed(int speed)
{
    auto r = robot();
    if (!r) return;
    r->setRunSpeedStage(speed);
    r->sendSpeed();
}

// The job a line run runs here: the one ordered (the first machine's pendant names it), else
// this machine's own default; a following machine is never ordered a name.
std::string Punch::line_run_job_name(const std::string& ordered) const
{
    if (!ordered.empty()) return ordered;
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_defaultName;
}

void Punch::tell_missing_job_name()
{
    log_e(PRESS_TAG, "冲压[%d]:联机运行没有作业名,未设置defaultName", m_robot);
    sendText(m_robot, "冲压[" + std::to_string(m_robot) + "]:联机运行没有作业名,请设置defaultName");
}

bool Punch::line_job_readable(const std::string& name) const
{
    JobEdit* edit = JobEdit::getJobEdit(m_robot);
    // The suffix depends on the line mode, so one job name leads to different files: "A" is looked
    // up as A.JBCH on the first machine and as A.JBCT on the last.
    return edit && edit->checkJobFile(name, press_job_suffix());
}

void Punch::tell_unreadable_job(const std::string& name)
{
    const std::string file = name + press_job_suffix();
    log_e(PRESS_TAG, "冲压[%d]:联机运行作业文件<%s>打开失败", m_robot, file.c_str());
    sendText(m_robot, "冲压[" + std::to_string(m_robot) + "]:联机运行作业文件<" + file + ">打开失败");
}

// A following machine runs its own default job on an order: one it cannot open would start
// the line's other machines and then stop them all.
bool Punch::follower_job_ready(const std::string& name)
{
    // A missing name is told apart from a file that does not open, so the operator knows whether
    // to set the default name or to look for the job.
    if (name.empty()) {
        tell_missing_job_name();
        return false;
    }
    if (line_job_readable(name)) return true;
    tell_unreadable_job(name);
    return false;
}

// The first machine's own job must be able to start before the line is asked or ordered
// anything: otherwise the followers would run without it. The operator hears why, as from the
// job's own start.
bool Punch::own_first_run_can_start(const std::string& name)
{
    if (ControllerState::get().m_teachState.load() != MODE_RUN) {
        log_e(PRESS_TAG, "冲压[%d]:首模运行未启动,机器人%d不在运行模式", m_robot, m_robot);
        sendText(m_robot, "冲压[" + std::to_string(m_robot) + "]:首模运行未启动,机器人" + std::to_string(m_robot) +
                              "不在运行模式");
        return false;
    }
    auto r = robot();
    // The checks end at the first failure, so the operator gets one reason at a time. A robot that
    // cannot be found is reported like one whose servo is not ready.
    if (!r || r->getServoState() == 0) {
        sendMessage(MSG_SERVO_NOT_READY, m_robot);
        return false;
    }
    auto j = job();
    if (j && j->runState().programRunStatus.load() == JOB_RUNNING) {
        sendMessage(MSG_JOB_RUNNING, m_robot);
        return false;
    }
    if (line_job_readable(name)) return true;
    MessageRecord record;
    record.setMsg(MSG_JOB_OPEN_FAILED, m_robot);
    formatMessage(record.text, record.text, m_robot, name.c_str());
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, false);
    return false;
}

void Punch::reply_can_first_run()
{
    bool flag = false;
    auto j = job();
    auto r = robot();
    // The order that follows runs the default job: the question is whether it can be opened.
    const std::string name = line_run_job_name();
    // Called outside the condition below, so a missing or unreadable job is reported on this
    // machine even if something else already prevents the run.
    const bool ready = follower_job_ready(name);
    // Only the first machine knows that the line went back to first runs (its operator declined
    // the cycle run, or the first run made the whole yield): here the question is whether no
    // line run is under way.
    const int line = m_lineRunState.load();
    if (j && r && j->runState().programRunStatus.load() == JOB_STOPPED && r->getServoState() != 2 && ready &&
        line != 2 && line != 3) {
        // A servo that is merely off is asked to get ready, and its state is read again to form
        // the answer: yes if it has left 0 by then, otherwise no.
        if (r->getServoState() == 0) r->requestServoReady(1);
        flag = r->getServoState() != 0;
    }
    // A refusal is sent too: without an answer the first machine would wait out its second and
    // list this one as silent.
    m_link.reply_inquire_can_first_run(flag ? 1 : 0);
}

void Punch::reply_can_cycle_run()
{
    bool flag = false;
    auto j = job();
    auto r = robot();
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        name = m_jobName;
    }
    // Stricter than the first-run answer: the servo must already be on, a job must have been named
    // by an earlier order, and the first run must be over on this machine.
    if (j && r && j->runState().programRunStatus.load() == JOB_STOPPED && r->getServoState() != 2 &&
        r->getServoState() != 0 && !name.empty() && !m_firstRunMode.load())
        flag = true;
    m_link.reply_inquire_can_cycle_run(flag ? 1 : 0);
}

void Punch::record_run_reply(std::vector<int>& replies, int id, int flag)
{
    std::lock_guard<std::mutex> lock(m_replyLock);
    // Machine id's reply sits at id - 1, the first machine's own entry being 0.
    if (id < 1 || static_cast<size_t>(id) > replies.size()) return;
    // A machine's first answer counts: a second one would hide its refusal, and give the
    // semaphore again.
    int& entry = replies[static_cast<size_t>(id - 1)];
    if (entry != 0) return;
    // 0 stays reserved for "not answered yet", so a refusal is stored as -1. This lets the first
    // machine list refusing and silent machines separately.
    entry = flag != 0 ? 1 : -1;
    for (int r : replies)
        if (r == 0) return;
    // With every answer in, entry 0 becomes the verdict. In a line of three, {1, 0, 0} turns into
    // {1, 1, 0} after a yes from machine 2 and {1, 1, -1} after a no from machine 3; entry 0 then
    // drops to 0 and the waiting side reads a refusal.
    for (int r : replies)
        if (r == -1) replies[0] = 0;
    giveSem(&m_replySem);
}

// The first machine asks the line whether every machine can start a first run; the operator
// is told which machines said no or did not answer.
bool Punch::ask_line_can_first_run()
{
    // False here means that no other machine is online, so there is nobody to ask and the run may
    // go ahead.
    if (!arm_run_replies(m_firstRunReplies)) return true;
    m_link.send_inquire_can_first_run();
    std::vector<int> seen;
    if (wait_run_replies(m_firstRunReplies, &seen)) return true;
    std::string why;
    const std::string refused = machinesWith(seen, -1);
    // After a timeout the entries still at 0 are the machines that did not answer. Refusing and
    // silent machines can both appear in one message.
    const std::string silent = machinesWith(seen, 0);
    if (!refused.empty()) why += ",联机" + refused + "不能运行";
    if (!silent.empty()) why += ",联机" + silent + "1秒内未回复";
    log_e(PRESS_TAG, "冲压[%d]:首模运行未启动%s", m_robot, why.c_str());
    sendText(m_robot, "冲压[" + std::to_string(m_robot) + "]:首模运行未启动" + why);
    return false;
}

// The first machine asks the line whether every machine can start a cycle run. The replies'
// vector is sized before the question leaves, so no reply can come before it, and emptied
// afterwards, so a late or unasked reply is ignored.
bool Punch::ask_line_can_cycle_run()
{
    if (!arm_run_replies(m_cycleRunReplies)) return true;
    m_link.send_inquire_can_cycle_run();
    return wait_cycle_run_replies();
}

bool Punch::arm_run_replies(std::vector<int>& replies)
{
    const int sum = m_link.get_online_sum();
    if (sum <= 1) return false;
    std::lock_guard<std::mutex> lock(m_replyLock);
    replies.assign(static_cast<size_t>(sum), 0);
    replies[0] = 1;
    // A question that timed out may have been answered just afterwards, leaving a post behind; it
    // would end the new wait before any reply had come.
    while (sem_trywait(&m_replySem) == 0) {}
    return true;
}

bool Punch::wait_cycle_run_replies() { return wait_run_replies(m_cycleRunReplies); }

bool Punch::wait_run_replies(std::vector<int>& replies, std::vector<int>* seen)
{
    const bool answered = takeSem(&m_replySem, 1.0) == 0;
    std::lock_guard<std::mutex> lock(m_replyLock);
    // A wake-up alone is not consent: refusals give the semaphore too, and only entry 0 tells
    // whether all agreed. The copy for seen is taken before the vector is emptied.
    const bool ready = answered && !replies.empty() && replies[0] != 0;
    if (seen) *seen = replies;
    replies.clear();
    return ready;
}

// --- Line job control ---

std::string Punch::press_job_suffix() const
{
    switch (m_lineMode.load()) {
    case 2: return ".JBCM";
    case 3: return ".JBCT";
    default: return ".JBCH";
    }
}

void Punch::program_start(const std::string& name, bool continueRun)
{
    const int mode = m_lineMode.load();
    if (mode == 0) return sendMessage(MSG_STAND_ALONE, m_robot);
    if (m_robot > 2) return sendMessage(MSG_ROBOT_UNSUPPORTED, m_robot);
    Punch* one = findPunch(1);
    Punch* two = findPunch(2);
    // Two robots of one controller cannot both lead a line. The message carries robot 0, as it
    // concerns neither of them alone.
    if (one && two && one->lineMode() == 1 && two->lineMode() == 1) return sendMessage(MSG_TWO_FIRST_MACHINES, 0);
    if (mode == 2 || mode == 3) return sendMessage(MSG_NOT_FIRST, m_robot);
    if (!get_online_normal()) return sendMessage(MSG_NETWORK, m_robot);
    if (!get_version_match()) return sendMessage(MSG_LINE_VERSION, m_robot);
    log_i(PRESS_TAG, "冲压:作业文件启动(%d,%d,%d)", m_firstRunMode.load() ? 1 : 0, m_waitDownstream.load() ? 1 : 0,
          m_lineRunState.load());
    // The same start means different things by line state: a paused line is restarted, a stopped
    // one continues if asked to or else begins a new first run, and a running one ignores the
    // start.
    const int line = m_lineRunState.load();
    if (line == 2) return program_restart();
    if (line == 1 && continueRun) return program_continue();
    if (line != 0 && line != 1) return;
    const std::string job = line_run_job_name(name);
    if (job.empty()) return tell_missing_job_name();
    // Idle after a first run, the line waits for the operator's cycle-run answer: the start
    // only names the job.
    const bool firstRun = line == 1 || m_firstRunMode.load();
    // The own machine is checked before the line is asked, and the name is stored only after both
    // agree, so a refused start leaves the earlier job name in place.
    if (firstRun && (!own_first_run_can_start(job) || !ask_line_can_first_run())) return;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_jobName = job;
    }
    if (!firstRun) return;
    m_firstRunMode.store(true);
    start_first_run();
}

void Punch::program_pause()
{
    log_i(PRESS_TAG, "冲压[%d]:作业文件暂停", m_robot);
    // Only the first machine's pause reaches the others; on a follower it pauses that machine
    // alone. Stop and restart work the same way.
    if (m_lineMode.load() == 1) m_link.order_online_program_pause();
    if (!m_escaping.load()) program_pause_self();
}

void Punch::program_stop()
{
    log_i(PRESS_TAG, "冲压[%d]:作业文件停止", m_robot);
    if (m_lineMode.load() == 1) m_link.order_online_program_stop();
    if (!m_escaping.load()) program_stop_self();
}

void Punch::program_restart()
{
    log_i(PRESS_TAG, "冲压[%d]:作业文件重新启动", m_robot);
    if (m_lineMode.load() == 1) m_link.order_online_program_restart();
    if (!m_escaping.load()) program_restart_self();
}

void Punch::setJobCycles(int count, int index)
{
    auto j = job();
    if (!j) return;
    j->runState().cycleCount.store(count);
    j->setCycleIndex(index);
}

void Punch::start_first_run()
{
    m_lineRunState.store(3);
    // Speed, target and switches go out before the run order, so the followers already have them
    // when they begin.
    if (auto r = robot()) m_link.send_run_speed_to_next(static_cast<unsigned>(r->runSpeedPercent()));
    m_link.modify_online_target_yield(static_cast<unsigned>(m_targetYield.load()));
    m_link.modify_online_punch_enable(m_punchEnable.load());
    m_link.modify_online_empty_run(m_emptyRun.load());
    m_link.order_online_first_run();
    // States 0 and 1 may begin afresh; a job that is paused or running is not started a second
    // time.
    if (m_jobState.load() < 2) run_first_run();
}

void Punch::on_first_run_order()
{
    const std::string name = line_run_job_name();
    // Job and environment are checked before any state changes, so an order that cannot be
    // followed leaves this machine as it was.
    if (!follower_job_ready(name)) return;
    if (!deal_robotjob_run_environment()) return;
    m_lineRunState.store(3);
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_jobName = name;
    }
    if (m_jobState.load() < 2) run_first_run();
}

void Punch::run_first_run()
{
    m_jobState.store(3);
    m_firstRunMode.store(true);
    use_multi_robot_mode();
    start_escape_check();
    start_limit_check();
    m_stopPunchOutput.store(true);
    // The counters start at 0 because the first run has no earlier piece to count; run_cycle_run
    // starts its own at 1.
    m_actualYield.store(0);
    m_processedCount.store(0);
    m_runCycles.store(0);
    m_workpieceDone.store(false);
    {
        std::lock_guard<std::mutex> lock(m_workpieceLock);
        m_workpieceStates.clear();
    }
    if (m_lineMode.load() == 3) {
        m_link.send_actual_yield_to_prev(0);
        push_workpiece_watch(true);
    }
    if (!m_link.nextPick()) m_link.send_punch_success_to_next();
    m_servoHold.store(true);
    if (auto j = job()) {
        // The speed is stored in percent and the job takes a factor: 30 becomes 0.3.
        // set_run_end_status puts it back to 1 when the first run ends.
        j->pressLineSpeedFactor.store(static_cast<float>(m_firstSpeed.load()) / 100.0f);
        j->setCycleIndex(1);
        j->runState().cycleCount.store(0);
    }
    notifyYield();
    start_press_job(false);
}

void Punch::run_end_first_run()
{
    const int mode = m_lineMode.load();
    if (mode == 0) {
        m_firstRunMode.store(false);
        m_actualYield.store(1);
        start_inquiry_start_cycle_run();
    } else if (mode == 1 || mode == 2) {
        // Set before the prompt is raised, because raise_run_complete_prompt chooses by it between
        // repeating the notice and a single call. The line state stays at 3 until the completion
        // arrives as event 15.
        m_waitDownstream.store(true);
        raise_run_complete_prompt();
    } else {
        m_lineRunState.store(0);
        m_firstRunMode.store(false);
        m_actualYield.store(1);
        m_servoHold.store(false);
        send_single_run_cycle();
        if (auto r = robot()) r->Man_End();
        // The last machine has nobody to wait for: it closes its own run first and then reports
        // the completion that ends the waiting of the others.
        m_link.send_first_run_complete();
        stopLimitTask();
    }
}

void Punch::on_first_run_complete()
{
    // Cleared before the prompt is raised, so that the notice goes out with 0, meaning complete,
    // and not as another wait.
    m_waitDownstream.store(false);
    m_lineRunState.store(0);
    m_firstRunMode.store(false);
    m_servoHold.store(false);
    if (auto r = robot()) r->Man_End();
    stopLimitTask();
    raise_run_complete_prompt();
    if (m_lineMode.load() == 1) {
        // With a target of 1 the first run has made the whole yield: nothing is left for a cycle
        // run, so the question is skipped and the next start is a first run again.
        if (m_targetYield.load() != 1)
            start_inquiry_start_cycle_run();
        else
            m_firstRunMode.store(true);
    }
}

void Punch::definite_start_cycle_run(bool value)
{
    auto j = job();
    // An answer counts only while the question is open and the own job stands still; a late or
    // repeated one is dropped without a message.
    if (!m_cycleRunInquiry.load() || !j || j->runState().programRunStatus.load() != JOB_STOPPED) return;
    log_i(PRESS_TAG, "冲压[%d]:接收到确认继续循环运行信号为%d", m_robot, value ? 1 : 0);
    // A machine that cannot run (job running, servo off or in error, no first run) would
    // ignore the order and leave the line waiting for it: the question stays open instead.
    if (value && !m_firstRunMode.load() && m_lineMode.load() == 1 && get_online_normal() && !ask_line_can_cycle_run()) {
        log_e(PRESS_TAG, "冲压[%d]:联机有机器不能开始循环运行,继续询问", m_robot);
        return;
    }
    m_cycleRunInquiry.store(false);
    // The question is answered: it is not asked again.
    int asking = 1;
    m_prompt.compare_exchange_strong(asking, 0);
    if (!value) {
        // Declining gives up the first run's result: the next start makes a new first run.
        m_firstRunMode.store(true);
        return;
    }
    if (m_firstRunMode.load()) return;
    if (m_lineMode.load() == 0 || get_online_normal())
        start_cycle_run();
    else
        sendMessage(MSG_NETWORK, m_robot);
}

void Punch::start_cycle_run()
{
    m_lineRunState.store(3);
    if (m_lineMode.load() == 1) {
        if (auto r = robot()) m_link.send_run_speed_to_next(static_cast<unsigned>(r->runSpeedPercent()));
        m_link.order_online_cycle_run();
    }
    // Unlike a first run, a cycle run needs a job state of 0: a job stopped halfway is not
    // replaced by it.
    if (m_jobState.load() == 0) run_cycle_run();
}

void Punch::on_cycle_run_order()
{
    const std::string name = line_run_job_name();
    if (!follower_job_ready(name)) return;
    if (!deal_robotjob_run_environment()) return;
    m_lineRunState.store(3);
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        m_jobName = name;
    }
    if (m_jobState.load() == 0) run_cycle_run();
}

void Punch::run_cycle_run()
{
    m_jobState.store(3);
    use_multi_robot_mode();
    {
        std::lock_guard<std::mutex> lock(m_workpieceLock);
        m_workpieceStates.clear();
    }
    m_workpieceDone.store(false);
    // The first run has already made one piece, so both counters begin at 1. They must be set
    // before set_job_cycle_index below, which calculates with them.
    m_processedCount.store(1);
    m_runCycles.store(1);
    m_remainCycles.store(m_targetYield.load());
    if (m_lineMode.load() == 3) {
        m_link.send_actual_yield_to_prev(m_actualYield.load());
        push_workpiece_watch(true);
    }
    start_escape_check();
    start_limit_check();
    m_servoHold.store(true);
    set_job_cycle_index(m_actualYield.load());
    notifyYield();
    start_press_job(false);
}

void Punch::run_end_cycle_run()
{
    const int mode = m_lineMode.load();
    if (mode == 0) {
        m_firstRunMode.store(true);
    } else if (mode == 1 || mode == 2) {
        m_waitDownstream.store(true);
        raise_run_complete_prompt();
    } else {
        m_lineRunState.store(0);
        m_firstRunMode.store(true);
        m_servoHold.store(false);
        if (auto r = robot()) r->Man_End();
        // Sent after the own state is closed; on the other machines it arrives as the completion
        // that on_cycle_run_complete handles.
        m_link.send_cycle_run_complete();
        stopLimitTask();
    }
}

void Punch::on_cycle_run_complete()
{
    m_waitDownstream.store(false);
    m_lineRunState.store(0);
    // A finished cycle run leads back to the start: the next job begins with a first run and its
    // operator question.
    m_firstRunMode.store(true);
    m_servoHold.store(false);
    if (auto r = robot()) r->Man_End();
    stopLimitTask();
    raise_run_complete_prompt();
}

void Punch::start_press_job(bool continueRun)
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(m_textLock);
        // Copied so that m_textLock is not held while the controller starts the job.
        name = m_jobName;
    }
    JobStartRequest request(m_robot, name, press_job_suffix());
    request.line = 1;
    request.stepRunSum = 1;
    request.index = 0;
    request.continueRun = continueRun;
    request.noFileRun = false;
    request.judgeSafePos = true;
    request.teach = -1;
    Controller::getInstance()->startRobotJobTask(request);
}

bool Punch::deal_robotjob_run_environment()
{
    auto r = robot();
    if (!r) return false;
    // Prepares a follower that nobody operates at that moment: asks for the servo and switches to
    // run mode itself. Both are checked again at the end, and the order is dropped if either is
    // missing.
    if (r->getServoState() == 0) r->requestServoReady(1);
    ControllerState& cs = ControllerState::get();
    if (cs.m_teachState.load() != MODE_RUN) {
        const std::string text = "{\"mode\":2}";
        pushRecvCmd(0x2101, static_cast<int>(text.size()), text.c_str(), false);
        // The mode change is only queued by the push and takes effect elsewhere, so it is polled
        // for at most 50 times 10 ms, half a second.
        for (int i = 0; i < 50 && cs.m_teachState.load() != MODE_RUN; ++i) sleepMs(10);
    }
    const int mode = cs.m_teachState.load();
    const int servo = r->getServoState();
    if (mode == MODE_RUN && servo != 0) return true;
    log_e(PRESS_TAG, "冲压[%d]:作业文件运行环境切换失败(%d,%d)", m_robot, mode, servo);
    return false;
}

void Punch::use_multi_robot_mode()
{
    ControllerState& cs = ControllerState::get();
    // Needed only with several robots and while the single-robot mode 0 is set; the selected robot
    // number is kept.
    if (cs.m_robotSum.load() > 1 && cs.m_robotMode.load() == 0)
        Controller::getInstance()->setRobotModeAndNumber(1, cs.m_robotNumber.load());
}

void Punch::pausePickLayTimers()
{
    pickTimer.pause();
    layTimer.pause();
}

void Punch::resumePickLayTimers()
{
    pickTimer.resume();
    layTimer.resume();
}

void Punch::workpieceWatches(bool pause)
{
    // Only the last machine measures workpieces. Its watches stop with the job, so the time of a
    // pause does not count towards a piece's cycle time.
    if (m_lineMode.load() != 3) return;
    std::lock_guard<std::mutex> lock(m_workpieceLock);
    for (StopWatch& w : m_workpieceWatches) {
        if (pause)
            w.pause();
        else
            w.resume();
    }
}

void Punch::stopLimitTask()
{
    if (m_limitTaskAlive.load()) m_limitTaskExit.store(true);
}

void Punch::stopEscapeTask()
{
    if (m_escapeTaskAlive.load()) m_escapeTaskExit.store(true);
}

void Punch::change_escape_check_mode(int mode)
{
    m_escapeCheckMode.store(mode);
    log_i(PRESS_TAG, "冲压[%d]:模内逃跑检测模式修改为%d", m_robot, mode);
}

void Punch::program_pause_self()
{
    pausePickLayTimers();
    // Only a running job is paused; a second pause finds state 2 and does not stop the job again.
    if (m_jobState.load() == 3) {
        if (auto j = job()) j->robotJobStop();
        workpieceWatches(true);
        m_jobState.store(2);
    }
    // Moves the line from running to paused and nothing else: an idle or stopped line keeps its
    // state.
    int running = 3;
    m_lineRunState.compare_exchange_strong(running, 2);
}

void Punch::program_stop_self()
{
    const int line = m_lineRunState.load();
    // A line that is already idle or stopped skips the job part and only has its checks and timers
    // ended below.
    if (line == 2 || line == 3) {
        // m_waitDownstream itself stays set, so that program_continue_self can take up the waiting
        // again after the stop.
        if (m_waitDownstream.load()) callRunComplete(m_robot, 0);
        m_servoHold.store(false);
        const int js = m_jobState.load();
        if (js == 2 || js == 3) {
            if (auto j = job()) {
                j->robotJobStop();
                j->jobClear();
            }
            workpieceWatches(true);
            m_jobState.store(1);
        }
        if (auto r = robot()) r->Man_End();
    }
    // State 1 is what program_start and judge_continue_run look for when a run is to be continued;
    // an idle line must stay at 0.
    if (m_lineRunState.load() != 0) m_lineRunState.store(1);
    stopLimitTask();
    pausePickLayTimers();
    change_escape_check_mode(0);
    stopEscapeTask();
}

void Punch::program_restart_self()
{
    m_lineRunState.store(3);
    // Only a paused job is resumed. If the own job has already ended, just the line state, the
    // limit check and the timers go on.
    if (m_jobState.load() == 2) {
        m_jobState.store(3);
        m_servoHold.store(true);
        if (auto j = job()) j->robotJobRestart();
        workpieceWatches(false);
    }
    start_limit_check();
    resumePickLayTimers();
}

void Punch::program_continue()
{
    m_lineRunState.store(3);
    if (m_lineMode.load() == 1) m_link.order_online_program_continue_run();
    program_continue_self();
}

void Punch::on_continue_order()
{
    if (!deal_robotjob_run_environment()) return;
    m_lineRunState.store(3);
    program_continue_self();
}

void Punch::program_continue_self()
{
    const int js = m_jobState.load();
    // State 1 means that the job was stopped halfway, so it is started again from where it broke
    // off.
    if (js == 1) {
        m_jobState.store(3);
        use_multi_robot_mode();
        // A first run consists of one cycle, so its counters are set again before the job goes on.
        if (m_firstRunMode.load()) setJobCycles(1, 1);
        start_limit_check();
        m_servoHold.store(true);
        start_press_job(true);
        resumePickLayTimers();
        workpieceWatches(false);
    } else if (js == 0) {
        // The own job had already ended and only the machines after it were at work: nothing is
        // started, but the robot is taken up again with Man_Beg, after Man_End at the stop, and
        // the notice is repeated.
        if (auto r = robot()) r->Man_Beg();
        callRunComplete(m_robot, m_waitDownstream.load() ? 1 : 0);
    }
}

void Punch::program_completely_stop_self()
{
    log_i(PRESS_TAG, "冲压[%d]:作业文件完全停止", m_robot);
    m_servoHold.store(false);
    // With no job under way the robot is released directly; otherwise the job's own stop task is
    // started to end it.
    if (m_jobState.load() == 0) {
        if (auto r = robot()) r->Man_End();
    } else if (auto j = job()) {
        j->startStopRunRobotJobTask();
    }
    m_jobState.store(0);
    m_lineRunState.store(0);
    // Unlike program_stop_self, this leaves nothing to continue: both states are 0 and the next
    // start is a first run.
    m_firstRunMode.store(true);
    if (m_waitDownstream.exchange(false)) callRunComplete(m_robot, 0);
    stopLimitTask();
    change_escape_check_mode(0);
    stopEscapeTask();
}

void Punch::set_run_end_status()
{
    // State 0 means that the run has already been closed, as a complete stop does, so its end must
    // not be handled a second time.
    if (m_jobState.load() == 0) return;
    auto j = job();
    // Kind 1 is a run that came to its full end, and kind 3 leaves the states untouched. A missing
    // job counts as kind 2, which also stops the rest of the line.
    const int kind = j ? j->fullEnd.load() : 2;
    log_i(PRESS_TAG, "冲压[%d]:作业文件运行结束退出(%d,%d)", m_robot, kind, m_firstRunMode.load() ? 1 : 0);
    if (kind == 3) return;
    // Cleared before the end of the run is handled: while the line is still at 3, a job state of 0
    // tells the other methods that this machine has done its part.
    m_jobState.store(0);
    change_escape_check_mode(0);
    stopEscapeTask();
    if (kind == 1) {
        if (!m_firstRunMode.load()) {
            run_end_cycle_run();
        } else {
            if (j) {
                j->pressLineSpeedFactor.store(1.0f);
                j->runState().cycleCount.store(1);
            }
            run_end_first_run();
        }
        return;
    }
    if (m_firstRunMode.load()) {
        // An aborted first run only needs its speed factor put back; an aborted cycle run, in the
        // other branch, sends the line back to a first run.
        if (j) j->pressLineSpeedFactor.store(1.0f);
    } else {
        m_firstRunMode.store(true);
    }
    // The escape stopped this run and stops the line itself.
    if (kind == 2 && !m_escaping.load()) m_link.order_all_online_program_stop();
}

// --- Cycles, workpieces and yields ---

void Punch::count_job_cycle()
{
    // Cycles of jobs that run outside a line run do not count towards its yield.
    if (m_lineRunState.load() == 0) return;
    m_runCycles.fetch_add(1);
    const int mode = m_lineMode.load();
    if (mode == 3) {
        // fetch_add returns the old value, so 1 is added to report the yield including this piece.
        // The finished piece's time is sent before the new yield.
        const int actual = m_actualYield.fetch_add(1) + 1;
        send_single_run_cycle();
        m_link.send_actual_yield_to_prev(actual);
        notifyYield();
    } else if (mode == 1 && !m_firstRunMode.load()) {
        // The first run's piece is left out here because run_cycle_run starts the count at 1: the
        // first cycle after it reports 2.
        const int n = m_processedCount.fetch_add(1) + 1;
        m_link.send_process_workpiece_num_to_next(static_cast<unsigned>(n));
    }
}

void Punch::set_job_cycle_index(int x)
{
    auto j = job();
    if (!j) return;
    const int target = m_targetYield.load();
    // A target of 0 sets no number of pieces, so both job counters are cleared and nothing is
    // calculated.
    if (target == 0) {
        j->setCycleIndex(0);
        j->runState().cycleCount.store(0);
        return;
    }
    // At the start of a cycle run with target 10, one piece processed and a yield of 1, this gives
    // 10 - 1 + 1 - 1 = 9, so the job gets count 1 and index 9. With target 1 it gives 0, and both
    // are set to 1.
    const int remain = target - 1 + m_processedCount.load() - x;
    m_remainCycles.store(remain);
    log_i(PRESS_TAG, "冲压[%d]:修改作业文件运行次数(%d,%d,,%d,%d,%d)", m_robot, remain, m_runCycles.load(),
          m_processedCount.load(), target, x);
    if (remain == 0)
        setJobCycles(1, 1);
    else
        setJobCycles(m_runCycles.load(), remain);
    log_i(PRESS_TAG, "冲压[%d]:修改作业文件运行次数结果为%d/%d", m_robot, j->runState().cycleCount.load(),
          j->runState().cycleIndex.load());
}

void Punch::modify_target_yield(int n)
{
    if (m_lineMode.load() != 1) return;
    // Refused when the line is in a cycle run and the own job has already ended: this machine
    // would not run the added cycles any more, so the operator is told that the run is complete.
    if (m_firstRunMode.load() || m_lineRunState.load() != 3 || m_jobState.load() != 0) {
        m_link.modify_online_target_yield(static_cast<unsigned>(n));
        apply_target_yield(n);
    } else {
        sendMessage(MSG_RUN_COMPLETE, m_robot);
    }
}

void Punch::apply_target_yield(int n)
{
    m_targetYield.store(n);
    const int line = m_lineRunState.load();
    // A first run that is running or paused keeps its single cycle; the stored target is taken up
    // later, when run_cycle_run calculates the counters.
    if (!(m_firstRunMode.load() && (line == 2 || line == 3))) set_job_cycle_index(0);
}

void Punch::deal_online_modify_target_yield(int n)
{
    m_targetYield.store(n);
    if (m_lineMode.load() == 3) {
        const int actual = m_runCycles.load() - m_processedCount.load();
        m_actualYield.store(actual);
        log_i(PRESS_TAG, "冲压[%d]:实际产量被联机修改为(%d=%d-%d)", m_robot, actual, m_runCycles.load(),
              m_processedCount.load());
        m_link.send_actual_yield_to_prev(actual);
    }
    const int line = m_lineRunState.load();
    if (!(m_firstRunMode.load() && (line == 2 || line == 3))) set_job_cycle_index(0);
    notifyYield();
}

void Punch::push_workpiece_watch(bool clear)
{
    std::lock_guard<std::mutex> lock(m_workpieceLock);
    if (clear) m_workpieceWatches.clear();
    // New watches go to the back and finished ones leave from the front, so pieces are matched in
    // the order in which they entered the line.
    m_workpieceWatches.emplace_back();
    m_workpieceWatches.back().start();
}

void Punch::send_single_run_cycle()
{
    int64_t ms = 0;
    {
        std::lock_guard<std::mutex> lock(m_workpieceLock);
        // Without a watch, or before m_workpieceDone is set, there is no time to report, and the
        // watch stays in the queue.
        if (m_workpieceWatches.empty() || !m_workpieceDone.load()) return;
        ms = m_workpieceWatches.front().elapsedMs();
        m_workpieceWatches.pop_front();
    }
    m_singleRunCycle.store(static_cast<int>(ms));
    m_link.send_single_run_cycle_to_prev(static_cast<unsigned>(ms));
}

void Punch::definite_pick_fail_and_again_pick()
{
    log_i(PRESS_TAG, "冲压[%d]:外部已确认取料失败并重新取料", m_robot);
    // Ends only the waiting; the repeated notice stops when m_prompt is no longer 3, for example
    // through closePrompt.
    m_pickFailWait.store(false);
}

bool Punch::judge_continue_run(const std::string& name)
{
    auto j = job();
    const int teach = ControllerState::get().m_teachState.load();
    const int robotMode = ControllerState::get().m_robotMode.load();
    if (!j) return false;
    const ContinueRunRecord rec = j->continueRunRecord();
    const bool used = j->jobEditInUse();
    const int status = j->runState().programRunStatus.load();
    log_i(PRESS_TAG, "冲压[%d]:断点判断(teach=%d,jobname=%s=%s,UsedFlag=%d,program=%d,robotmode=%d,status=%d)", m_robot,
          teach, name.c_str(), rec.breakJob.c_str(), used ? 1 : 0, status, robotMode, m_lineRunState.load());
    // Continuing needs the same job in the same mode as at the break, a job that is neither being
    // edited nor running, robot mode 0 and a line in state 1. This only answers the question and
    // starts nothing.
    return rec.breakMode == teach && name == rec.breakJob && !used && status == JOB_STOPPED && robotMode == 0 &&
           m_lineRunState.load() == 1;
}

}  // namespace press
