// The Spray object: its records, the timed gun sequences, the stop and the hand operations.
#include "spray/spray.h"

#include <json/json.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "spray/spray_config.h"

namespace {

constexpr const char* SPRAY_TAG = "spray";
constexpr double SPRAY_STEP = 0.01;
constexpr double SPRAY_SHORTEST_WAIT = 0.001;

// One slot per robot, robot 1 in slot 0. A slot goes from null to its object once and is not
// cleared afterwards, so readers need no lock.
std::array<std::atomic<Spray*>, 4> g_sprays{};

// Sets one output to its on or off level. A port of 0 or below means the signal is not wired, and
// the call does nothing.
void switchSignal(const GunSignal& s, bool on)
{
    if (s.port <= 0) return;
    // value is the level that means on. With value 1, on writes 1 and off writes 0; with value 0,
    // on writes 0 and off writes 1.
    const int active = s.value != 0 ? 1 : 0;
    (void)Dig_IO_Out(s.port, on ? active : 1 - active);
}

// Returns a reference into g, so the caller must keep its gun copy alive while it uses the valve.
// A colour outside 1 to 10 gives a signal with port 0, which switchSignal skips.
const GunSignal& colorValve(const SprayGun& g)
{
    static const GunSignal none{0, 1, "FFFFFF"};
    return g.useColor >= 1 && g.useColor <= 10 ? g.color[g.useColor - 1] : none;
}

// Takes away wake posts left over from an earlier stop; one of them would cut short the first wait
// of the next sequence.
void drainSprayWake(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

void* sprayHandOpTask(void* arg)
{
    static_cast<Spray*>(arg)->execHandOperation();
    return nullptr;
}

}  // namespace

Spray::Spray(int robot) : m_robot(robot)
{
    (void)initSem(&m_wakeSem, 0, 0);
    (void)initSem(&m_ackSem, 0, 0);
}

AnalogGroup Spray::getAnalogGroup(int n) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (n == 0) return m_explicit;
    auto it = m_analogGroups.find(n);
    return it == m_analogGroups.end() ? AnalogGroup() : it->second;
}

SprayGun Spray::getGun(int n) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_guns.find(n);
    return it == m_guns.end() ? SprayGun() : it->second;
}

Sequential Spray::getSequential(int n) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_sequences.find(n);
    return it == m_sequences.end() ? Sequential() : it->second;
}

Trajectory Spray::getTrajectory(int n) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_trajectories.find(n);
    return it == m_trajectories.end() ? Trajectory() : it->second;
}

void Spray::setAnalogGroup(int n, const AnalogGroup& g)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_analogGroups[n] = g;
}

void Spray::setGun(int n, const SprayGun& g)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_guns[n] = g;
}

void Spray::setSequential(int n, const Sequential& s)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_sequences[n] = s;
}

void Spray::setTrajectory(int n, const Trajectory& t)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_trajectories[n] = t;
}

int Spray::getCurrentGun() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_gun;
}

int Spray::getCurrentSequential() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sequence;
}

int Spray::getAnalogId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_analogId;
}

void Spray::setAnalogId(int id)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_analogId = id;
}

void Spray::setCurrentAnalog(double flow, double sector, double atom, const std::string& note)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_analogId != 0) return;
    m_explicit.flow = flow;
    m_explicit.sector = sector;
    m_explicit.atom = atom;
    m_explicit.note = note;
}

// Reads the selected id in a scope of its own, because getAnalogGroup takes the same non-recursive
// lock and would deadlock if it were still held.
AnalogGroup Spray::getCurrentAnalog() const
{
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        id = m_analogId;
    }
    return getAnalogGroup(id);
}

double Spray::getOilTime() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_oilTime;
}

void Spray::setOilTime(double seconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_oilTime = seconds;
}

// A current gun without a record reports colour 1, the same as a new record.
int Spray::getCurrentColor() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_guns.find(m_gun);
    return it == m_guns.end() ? 1 : it->second.useColor;
}

void Spray::writeAnalogOutputs(const AnalogGroup& g)
{
    (void)Ana_IO_Out(1, g.flow);
    (void)Ana_IO_Out(2, g.sector);
    (void)Ana_IO_Out(3, g.atom);
}

// Switches off each digital output of the gun and marks it idle; the three analog outputs keep
// their last values. A gun without a record has only zero ports, so just the state changes. It
// takes m_lock through getGun, so the caller must not hold it.
void Spray::closeAllGunOutputs(int gun)
{
    const SprayGun g = getGun(gun);
    for (const GunSignal* s : {&g.openGun, &g.flow, &g.sector, &g.atom, &g.airPurge, &g.clean}) switchSignal(*s, false);
    for (const GunSignal& c : g.color) switchSignal(c, false);
    m_state = SPRAY_IDLE;
}

bool Spray::waitStep(double seconds)
{
    // A zero time-out would wait for ever: short waits are skipped.
    if (seconds > SPRAY_SHORTEST_WAIT) (void)takeSem(&m_wakeSem, seconds);
    // The abort flag decides, not the way the wait ended: a time-out and a stray post both let the
    // sequence go on. A skipped wait checks the flag as well, so a stop is noticed even between
    // steps with no delay.
    return !m_abort.load();
}

// Switches the gun output at once, then flow, sector, atom and the colour valve after their own
// delays. Works on copies of the records, so a file reload during the sequence does not change its
// timing. On a stop it returns with the outputs as they stand; stopSpray and handOperation then
// close them.
bool Spray::openCloseSequence(int gun, int sequence, bool open)
{
    const SprayGun g = getGun(gun);
    const Sequential seq = getSequential(sequence);
    const int first = open ? 0 : 1;
    const GunSignal* signals[4] = {&g.flow, &g.sector, &g.atom, &colorValve(g)};
    double delays[4];
    double last = 0;
    for (int i = 0; i < 4; ++i) {
        // The eight times are open and close pairs: opening reads elements 0, 2, 4 and 6, closing
        // reads 1, 3, 5 and 7. last becomes the longest of the four and ends the loop.
        delays[i] = seq.openGun[first + 2 * i];
        if (i == 0 || delays[i] > last) last = delays[i];
    }
    log_i(SPRAY_TAG, open ? "喷涂:枪%d开始开枪时序" : "喷涂:枪%d开始关枪时序", gun);
    m_busy = true;
    drainSprayWake(&m_wakeSem);
    switchSignal(g.openGun, open);
    // Steps run on a fixed 10 ms grid from the gun output, so late wake-ups do not add up.
    const auto begin = std::chrono::steady_clock::now();
    for (long step = 0;; ++step) {
        const double t = static_cast<double>(step) * SPRAY_STEP;
        // Guards the grid comparisons against rounding, so that a delay lying on a step falls in
        // exactly one step. A delay of 0.03 s switches at step 3, not at step 2 as well; 0.025 s
        // switches at step 2, which covers 0.02 up to 0.03.
        constexpr double slack = 1e-9;
        for (int i = 0; i < 4; ++i)
            if (t - slack <= delays[i] && delays[i] < t + SPRAY_STEP - slack) switchSignal(*signals[i], open);
        // Tested after the switching, so with four zero delays all signals switch in step 0 and
        // the sequence ends without a wait.
        if (t + slack >= last) break;
        const auto due = begin + std::chrono::duration<double>(t + SPRAY_STEP);
        // Negative when the task is running late. waitStep then does not wait, and the loop
        // catches up with the grid.
        const double left = std::chrono::duration<double>(due - std::chrono::steady_clock::now()).count();
        if (!waitStep(left)) {
            m_busy = false;
            return false;
        }
    }
    m_busy = false;
    log_i(SPRAY_TAG, open ? "喷涂:枪%d结束开枪时序" : "喷涂:枪%d结束关枪时序", gun);
    return true;
}

bool Spray::openGunSequential(int gun, int sequence) { return openCloseSequence(gun, sequence, true); }

bool Spray::closeGunSequential(int gun, int sequence) { return openCloseSequence(gun, sequence, false); }

// Runs the first five changeMaterial times: purge air with gun and flow on, purge air off, clean
// on, clean off, purge air on again. Then all three outputs go off. The steps depend on each
// other's outputs, so their order must stay as it is.
bool Spray::washGunSequential(int gun, int sequence)
{
    const SprayGun g = getGun(gun);
    const Sequential seq = getSequential(sequence);
    const double* c = seq.changeMaterial;
    log_i(SPRAY_TAG, "喷涂:枪%d开始清洗时序", gun);
    m_busy = true;
    drainSprayWake(&m_wakeSem);
    switchSignal(g.openGun, true);
    switchSignal(g.flow, true);
    switchSignal(g.airPurge, true);
    // One logged wait. After a stop it clears the busy flag for the caller, which returns at once
    // and leaves the outputs to whoever stopped it.
    const auto step = [&](const char* before, double wait, const char* after) {
        log_i(SPRAY_TAG, "%s", before);
        const bool going = waitStep(wait);
        log_i(SPRAY_TAG, "%s", after);
        if (!going) m_busy = false;
        return going;
    };
    if (!step("washGunSequential 111", c[0], "washGunSequential 222")) return false;
    switchSignal(g.airPurge, false);
    if (!step("washGunSequential 333", c[1], "washGunSequential 444")) return false;
    switchSignal(g.clean, true);
    if (!step("washGunSequential 555", c[2], "washGunSequential 666")) return false;
    switchSignal(g.clean, false);
    if (!step("washGunSequential 777", c[3], "washGunSequential 888")) return false;
    switchSignal(g.airPurge, true);
    if (!step("washGunSequential 999", c[4], "washGunSequential aaa")) return false;
    log_i(SPRAY_TAG, "washGunSequential bbb");
    switchSignal(g.openGun, false);
    switchSignal(g.flow, false);
    switchSignal(g.airPurge, false);
    m_busy = false;
    log_i(SPRAY_TAG, "喷涂:枪%d结束清洗时序", gun);
    return true;
}

// Washes the gun, waits changeMaterial[5], then holds gun, flow and colour valve on for
// changeMaterial[6]. The new colour is not recorded here; the callers do that afterwards.
bool Spray::changeMaterialSequential(int gun, int sequence)
{
    log_i(SPRAY_TAG, "喷涂:枪%d开始换料时序", gun);
    m_busy = true;
    // The valve of the colour loaded before the change.
    const SprayGun g = getGun(gun);
    const Sequential seq = getSequential(sequence);
    const GunSignal& valve = colorValve(g);
    if (!washGunSequential(gun, sequence)) {
        m_busy = false;
        return false;
    }
    // The wash cleared the flag when it ended. Without setting it again, a stop during the two
    // remaining waits would not see a running sequence.
    m_busy = true;
    if (!waitStep(seq.changeMaterial[5])) {
        m_busy = false;
        return false;
    }
    switchSignal(g.openGun, true);
    switchSignal(g.flow, true);
    switchSignal(valve, true);
    if (!waitStep(seq.changeMaterial[6])) {
        m_busy = false;
        return false;
    }
    switchSignal(g.openGun, false);
    switchSignal(g.flow, false);
    switchSignal(valve, false);
    m_busy = false;
    log_i(SPRAY_TAG, "喷涂:枪%d结束换料时序", gun);
    return true;
}

// On writes the analog outputs and holds the colour valve open for the oil time, blocking the
// calling task; a stop ends the wait early. Off acts only while the state is the oil test, so it
// cannot set another action to idle.
void Spray::oilTest(bool on)
{
    const int gun = getCurrentGun();
    const SprayGun g = getGun(gun);
    const GunSignal& valve = colorValve(g);
    if (!on) {
        if (m_state.load() != SPRAY_OIL_TEST) return;
        switchSignal(valve, false);
        m_state = SPRAY_IDLE;
        return;
    }
    log_i(SPRAY_TAG, "喷涂:枪%d开始油量测试", gun);
    m_busy = true;
    m_state = SPRAY_OIL_TEST;
    drainSprayWake(&m_wakeSem);
    writeAnalogOutputs(getCurrentAnalog());
    switchSignal(valve, true);
    (void)waitStep(getOilTime());
    switchSignal(valve, false);
    m_state = SPRAY_IDLE;
    m_busy = false;
    log_i(SPRAY_TAG, "喷涂:枪%d结束油量测试", gun);
    sendSprayStatus(m_robot);
}

// Claims the gun by moving the state from idle to opening in one atomic step, so of two callers
// only one goes on. The result tells that the claim succeeded, not that the sequence ran to its
// end. Explicit values are kept only with analog group 0.
bool Spray::sprayOn(int gun, int sequence, int analogId, double flow, double sector, double atom)
{
    int idle = SPRAY_IDLE;
    if (!m_state.compare_exchange_strong(idle, SPRAY_OPENING)) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_analogId = analogId;
        m_gun = gun;
        m_sequence = sequence;
        if (analogId == 0) {
            m_explicit.flow = flow;
            m_explicit.sector = sector;
            m_explicit.atom = atom;
        }
    }
    // Comes after the selection is stored, because getCurrentAnalog reads the group selected just
    // above.
    writeAnalogOutputs(getCurrentAnalog());
    (void)openGunSequential(gun, sequence);
    // A stop that came meanwhile has switched the gun off: the state stays as it left it.
    int opening = SPRAY_OPENING;
    (void)m_state.compare_exchange_strong(opening, SPRAY_OPEN);
    return true;
}

// An idle gun counts as already off. A different gun number, or a state other than open, is
// refused without touching an output.
bool Spray::sprayOff(int gun)
{
    const int s = m_state.load();
    if (s == SPRAY_IDLE) return true;
    int gunNow = 0;
    int sequence = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        gunNow = m_gun;
        sequence = m_sequence;
    }
    int open = SPRAY_OPEN;
    if (gun != gunNow || !m_state.compare_exchange_strong(open, SPRAY_CLOSING)) return false;
    (void)closeGunSequential(gunNow, sequence);
    m_state = SPRAY_IDLE;
    return true;
}

bool Spray::sprayChange(int gun, int sequence, int color)
{
    int idle = SPRAY_IDLE;
    if (!m_state.compare_exchange_strong(idle, SPRAY_WASHING)) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_gun = gun;
        m_sequence = sequence;
    }
    writeAnalogOutputs(getCurrentAnalog());
    (void)changeMaterialSequential(gun, sequence);
    recordColor(gun, color);
    m_state = SPRAY_IDLE;
    return true;
}

void Spray::recordColor(int gun, int color)
{
    {
        // The lock must be released before the save. Saving reloads the file into this object, and
        // setGun then takes m_lock on the other task while this one waits in join; holding it here
        // would deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_guns[gun].useColor = color;
    }
    // The hand-operation task's small stack does not hold the file's parse and write: a task
    // of its own does them while the caller waits.
    JoinableTask save;
    if (!save.start(TaskInfos::Spray_HandOpExec,
                    [this, gun, color] { (void)SprayConfig::getInstance().saveGunCurColorID(m_robot, gun, color); }))
        log_e(SPRAY_TAG, "喷涂:颜色保存任务创建失败");
    save.join();
}

void Spray::stopGunAction()
{
    // Abort goes up before the post: a waiter woken first would read false and carry on with its
    // sequence.
    m_abort = true;
    giveSem(&m_wakeSem);
    // Only the hand-operation task acknowledges; a job's sequence ends at its next step.
    (void)takeSem(&m_ackSem, 1.0);
    m_abort = false;
    m_busy = false;
    m_state = SPRAY_IDLE;
}

void Spray::stopSpray()
{
    if (m_state.load() == SPRAY_IDLE && !m_busy.load()) return;
    const int gun = getCurrentGun();
    log_i(SPRAY_TAG, "喷涂:停止喷枪%d的动作", gun);
    // The sequence has to end before the outputs are closed, or its next step could switch one on
    // again.
    if (m_busy.load()) stopGunAction();
    closeAllGunOutputs(gun);
}

// Stores the request, ends what is running and starts a task for the new operation. The waits add
// up to the limit given in the header: up to 1 s for the acknowledgement plus 0.1 s at the end.
// True means that the request was taken, not that the operation has finished.
bool Spray::handOperation(int type, int value)
{
    std::lock_guard<std::mutex> hand(m_handLock);
    int lastType = 0;
    {
        // The request is stored before the task starts, since execHandOperation reads it as its
        // first step.
        std::lock_guard<std::mutex> guard(m_lock);
        m_handOpType = type;
        m_handOpValue = value;
        lastType = m_lastHandOpType;
    }
    if (m_busy.load()) {
        stopGunAction();
        closeAllGunOutputs(getCurrentGun());
        m_busy = false;
    }
    // Changing to another kind of operation closes the gun first, for example from paint (4) to
    // wash (5). The same kind again leaves the outputs alone, so paint off finds the gun still
    // open and can run its closing sequence.
    if (type != lastType) {
        closeAllGunOutputs(getCurrentGun());
        // Taken only now, because closeAllGunOutputs and getCurrentGun lock m_lock themselves.
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastHandOpType = type;
    }
    bool idle = false;
    // The flag is set before the task exists, so the task's own clearing at its end cannot be
    // overwritten. It is taken back if the task cannot be created.
    if (m_handOpTask.compare_exchange_strong(idle, true)) {
        TaskInfo info = TaskInfos::Spray_HandOpExec;
        info.name += std::to_string(m_robot);
        if (!createTask(info, sprayHandOpTask, this)) m_handOpTask = false;
    }
    (void)sleepMs(100);
    return true;
}

// Runs no sequence and does not block: the air stays on until it is switched off or the gun
// outputs are closed.
void Spray::airPurge(bool on)
{
    const SprayGun g = getGun(getCurrentGun());
    m_state = on ? SPRAY_DUSTING : SPRAY_IDLE;
    switchSignal(g.airPurge, on);
}

void Spray::paint(bool on)
{
    const int gun = getCurrentGun();
    const int sequence = getCurrentSequential();
    if (on) {
        m_state = SPRAY_OPENING;
        writeAnalogOutputs(getCurrentAnalog());
        (void)openGunSequential(gun, sequence);
        int opening = SPRAY_OPENING;
        (void)m_state.compare_exchange_strong(opening, SPRAY_OPEN);
        return;
    }
    int open = SPRAY_OPEN;
    // Closing runs only from the fully open state. While the gun is still opening the sequence is
    // busy, and handOperation has stopped it and closed the outputs before this is reached.
    if (!m_state.compare_exchange_strong(open, SPRAY_CLOSING)) return;
    (void)closeGunSequential(gun, sequence);
    m_state = SPRAY_IDLE;
}

void Spray::washGun()
{
    m_state = SPRAY_WASHING;
    writeAnalogOutputs(getCurrentAnalog());
    (void)washGunSequential(getCurrentGun(), getCurrentSequential());
    m_state = SPRAY_IDLE;
}

void Spray::changeColor(int color)
{
    const int gun = getCurrentGun();
    // The colour in use needs no change and starts no wash.
    if (color == getGun(gun).useColor) return;
    m_state = SPRAY_WASHING;
    writeAnalogOutputs(getCurrentAnalog());
    // The colour is recorded and sent only after a complete change; a stopped one keeps the old
    // number.
    if (changeMaterialSequential(gun, getCurrentSequential())) {
        recordColor(gun, color);
        sendSprayStatus(m_robot);
    }
    m_state = SPRAY_IDLE;
}

// Copies the request under the lock and then runs it without the lock, as the operations lock for
// themselves and may take long. Types 1 and 2 only select gun and sequence; an unknown type does
// nothing.
void Spray::execHandOperation()
{
    int type = 0;
    int value = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        type = m_handOpType;
        value = m_handOpValue;
    }
    switch (type) {
    case 1: {
        const int gun = getCurrentGun();
        // Choosing another gun closes the old one first, since later closes act on the newly
        // selected gun only.
        if (value != gun) closeAllGunOutputs(gun);
        std::lock_guard<std::mutex> guard(m_lock);
        m_gun = value;
        break;
    }
    case 2: {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sequence = value;
        break;
    }
    case 3: airPurge(value != 0); break;
    case 4: paint(value != 0); break;
    case 5: washGun(); break;
    case 6: oilTest(value != 0); break;
    case 7: changeColor(value); break;
    default: break;
    }
    if (m_abort.load()) {
        m_abort = false;
        // Cleared before the acknowledgement: the waiting handOperation goes on as soon as it is
        // posted and needs the flag free to start the next task.
        m_handOpTask = false;
        giveSem(&m_ackSem);
    } else {
        m_handOpTask = false;
    }
}

// Creates the object without a lock. Two first callers may both build one, but only one exchange
// succeeds.
Spray* getSpray(int robot)
{
    if (robot < 1 || robot > 4) return nullptr;
    std::atomic<Spray*>& slot = g_sprays[static_cast<size_t>(robot - 1)];
    Spray* s = slot.load(std::memory_order_acquire);
    if (s) return s;
    // Lives for the process: job and hand-operation tasks may reach it at exit.
    auto* fresh = new Spray(robot);
    // On failure the exchange loads the winner's pointer into s, so the loser deletes its own
    // object and returns the shared one.
    if (!slot.compare_exchange_strong(s, fresh)) {
        delete fresh;
        return s;
    }
    return fresh;
}

Spray* findSpray(int robot)
{
    if (robot < 1 || robot > 4) return nullptr;
    return g_sprays[static_cast<size_t>(robot - 1)].load(std::memory_order_acquire);
}

void initSprayModule(int robotSum)
{
    SprayConfig& config = SprayConfig::getInstance();
    for (int r = 1; r <= robotSum && r <= 4; ++r) {
        (void)getSpray(r);
        (void)config.loadSprayFile(r);
    }
}

// Builds the status from the live object, or from defaults (gun, sequence and colour 1, everything
// off) when the robot has none. paint already reads 1 while the gun is opening, but 0 while it
// closes.
Json::Value sprayStatus(int robot)
{
    Json::Value v(Json::objectValue);
    Spray* s = findSpray(robot);
    const int state = s ? s->state() : SPRAY_IDLE;
    v["gun"] = s ? s->getCurrentGun() : 1;
    v["sequential"] = s ? s->getCurrentSequential() : 1;
    v["dust"] = state == SPRAY_DUSTING ? 1 : 0;
    v["paint"] = state == SPRAY_OPENING || state == SPRAY_OPEN ? 1 : 0;
    v["oilTest"] = state == SPRAY_OIL_TEST ? 1 : 0;
    v["color"] = s ? s->getCurrentColor() : 1;
    v["robot"] = robot;
    return v;
}

void sendSprayStatus(int robot)
{
    Json::FastWriter writer;
    // Drops the writer's final newline, so that it is not counted in the length sent.
    writer.omitEndingLineFeed();
    const std::string text = writer.write(sprayStatus(robot));
    pushSendCmd(0x4713, static_cast<uint16_t>(text.size()), text.c_str(), false);
}
