/*
 * Simulates an EtherCAT master together with the line of slaves behind it, inside one process. The
 * configuration says which slaves are expected, a layout and a list of edits say which are there,
 * and relineLocked pairs the two by position. The jobs given to execJob move everything: one fills
 * the input image, one hands over outputs and steps the slaves, one advances a pending state
 * request, one answers queued SDO requests. State changes and SDO transfers wait on m_cv, so
 * another thread must keep running those jobs meanwhile. m_mutex guards the shared state;
 * notifications are queued under it and delivered once it is released.
 */
#include "platform/ecat/sim_bus.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/ecat/retired.h"
#include "platform/ecat/sim_slave.h"

namespace ecat {

namespace {

constexpr uint8_t kEscTypeEt1100 = 0x11;
constexpr uint8_t kCmdLrw = 12;
// Reported id of a slave on the line that does not fit the configuration at its position: position
// 2 gives 1002, while a matching slave there reports its configuration index 2.
constexpr uint32_t kUnmatchedIdBase = 1000;
constexpr uint32_t kMinImageBytes = 8;  // an empty bus still has image pointers

// Whole aligned 64-bit words: the image copies and the slave handles access an entry
// through the word around it.
uint32_t imageAllocation(uint32_t bytes) { return (std::max(bytes, kMinImageBytes) + 7) / 8 * 8; }

// Auto-increment addresses count down from 0 along the line: position 0 gives 0x0000, position 1
// gives 0xFFFF, position 2 gives 0xFFFE.
uint16_t autoIncOf(size_t position) { return static_cast<uint16_t>(0x10000 - (position & 0xFFFF)); }

// Inverse of autoIncOf: 0xFFFF gives 1. For address 0 the difference is 0x10000, which the 16-bit
// cast brings back to position 0.
size_t positionOf(uint16_t autoIncAddress) { return static_cast<uint16_t>(0x10000 - autoIncAddress); }

// One rung of the state ladder. A slave climbs at most one rung per timer job, so INIT to OP takes
// three of them.
uint16_t nextStateUp(uint16_t s)
{
    switch (s) {
    case STATE_INIT: return STATE_PREOP;
    case STATE_PREOP: return STATE_SAFEOP;
    case STATE_SAFEOP: return STATE_OP;
    default: return STATE_INIT;
    }
}

// The steady clock keeps a wait at its length when the wall clock is changed, and a fixed deadline
// is not prolonged by wake-ups meant for another waiter.
std::chrono::steady_clock::time_point deadlineAfter(uint32_t ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

// One recorded change to the simulated bus. a and b depend on the kind: vendor id and product code
// for IDENTITY, the highest state allowed for REFUSE, 0 or 1 for SILENT. The position counts in
// the bus as the earlier edits left it.
struct SimBus::Edit {
    enum Kind { REMOVE, INSERT, IDENTITY, REFUSE, SILENT };
    explicit Edit(Kind k) : kind(k) {}
    Kind kind;
    size_t position = 0;
    EniSlave slave;
    uint32_t a = 0;
    uint32_t b = 0;
};

// Lives on the stack of the calling sdoUpload or sdoDownload while m_sdoQueue holds a plain
// pointer to it, so it must be out of the queue before transfer returns. For an upload length is
// the room in data; for a download it must equal the object's size.
struct SimBus::SdoRequest {
    bool upload = true;
    uint32_t slaveId = 0;
    uint16_t index = 0;
    uint8_t subIndex = 0;
    uint8_t* data = nullptr;
    const uint8_t* writeData = nullptr;
    uint32_t length = 0;
    uint32_t received = 0;
    uint32_t result = RES_OK;
    bool done = false;
};

std::unique_ptr<Master> createSimMaster() { return std::make_unique<SimBus>(); }

// Slave handles keep pointing into an image after the bus has stopped (SIGINT/SIGTERM end
// the master run while the status and job tasks go on reading their handles): an image is
// retired, never freed.

SimBus::SimBus() { watchSimDrivesOnce(); }

SimBus::~SimBus()
{
    retire(m_in);
    retire(m_out);
}

// A second init without a deinit between is refused. A cycle time of 0 is refused too, since
// sendLocked advances the slaves by that time.
uint32_t SimBus::init(const InitParams& params)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised) return ERR_INVALID_STATE;
    if (params.cycleUs == 0) return ERR_INVALID_PARAM;
    m_params = params;
    m_initialised = true;
    m_configured = false;
    m_masterState = STATE_UNKNOWN;
    m_cycles = 0;
    return RES_OK;
}

// Drops the configuration and the slaves, but keeps the layout, the edits, the link state and the
// registered clients, so the next init and configure meet the same simulated bus.
uint32_t SimBus::deinit()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) return ERR_INVALID_STATE;
    m_initialised = false;
    m_configured = false;
    m_masterState = STATE_UNKNOWN;
    // m_line and m_matched hold plain pointers into m_bus, so all three have to be emptied under
    // the same lock.
    m_line.clear();
    m_bus.clear();
    m_cfg = EniConfig();
    m_matched.clear();
    m_allMatched = false;
    retire(m_in);
    retire(m_out);
    m_inBytes = m_outBytes = 0;
    // Callers may still be blocked in setMasterState or transfer. Giving them a result here ends
    // their wait at once instead of at their time-out; their requests are still valid because they
    // cannot return before this lock is released.
    if (m_stateActive) finishStateRequestLocked(ERR_INVALID_STATE);
    for (SdoRequest* r : m_sdoQueue) {
        r->result = ERR_INVALID_STATE;
        r->done = true;
    }
    m_sdoQueue.clear();
    m_cv.notify_all();
    return RES_OK;
}

// Allowed at INIT or below, because it replaces the images and the slave objects. An empty path
// builds the configuration from the set layout instead of a file.
uint32_t SimBus::configure(const std::string& eniPath)
{
    EniConfig cfg;
    std::string error;
    const bool fromFile = !eniPath.empty();
    // The file is read before m_mutex is taken, so a slow read does not hold up the cyclic jobs.
    // That is why the state is checked afterwards, also for a file that failed.
    if (fromFile && !readEniFile(eniPath, cfg, error)) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastError = error;
        return m_initialised ? ERR_CFG_FILE : ERR_INVALID_STATE;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised || m_masterState > STATE_INIT) return ERR_INVALID_STATE;
    // The edits are not considered here: a slave taken away by removeBusSlave is still configured
    // and later shows up as a mismatch. With no layout set the configuration has no slaves.
    if (!fromFile) {
        // A configuration generated from the bus: identities only, no process data.
        for (const EniSlave& s : m_useLayout ? m_layout : std::vector<EniSlave>()) {
            EniSlave c;
            c.name = s.name;
            c.vendorId = s.vendorId;
            c.productCode = s.productCode;
            c.revision = s.revision;
            c.coe = s.coe;
            c.stationAddress = static_cast<uint16_t>(1001 + cfg.slaves.size());
            cfg.slaves.push_back(c);
        }
    }
    // Replaces whatever the file gave, so that looking up a slave by this address agrees with its
    // position.
    for (size_t i = 0; i < cfg.slaves.size(); ++i) cfg.slaves[i].autoIncAddress = autoIncOf(i);
    m_lastError.clear();
    m_cfg = cfg;
    m_fromFile = fromFile;
    m_inBytes = cfg.inputBytes;
    m_outBytes = cfg.outputBytes;
    // Retired before the reset below, which would otherwise free memory that slave handles still
    // read. Pointers fetched earlier stay readable but no longer follow the bus, so callers must
    // fetch the image pointers again.
    retire(m_in);
    retire(m_out);
    // The trailing parentheses zero the image. The allocation is rounded up while m_inBytes keeps
    // the configured size: 13 bytes are held in 16, 0 bytes in 8.
    m_in.reset(new uint8_t[imageAllocation(m_inBytes)]());
    m_out.reset(new uint8_t[imageAllocation(m_outBytes)]());
    m_configured = true;
    m_masterState = STATE_INIT;
    rebuildBusLocked();
    return RES_OK;
}

std::string SimBus::lastConfigError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

uint32_t SimBus::dcConfigure(const DcConfig&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured ? RES_OK : ERR_INVALID_STATE;
}

uint32_t SimBus::dcmConfigure(const DcmConfig& config)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_configured) return ERR_INVALID_STATE;
    if (config.mode > DCM_DCX) return ERR_INVALID_PARAM;
    m_dcmMode = config.mode;
    return RES_OK;
}

// The return value tells whether the question makes sense, status.status how the synchronisation
// stands: below SAFEOP the call succeeds and the status holds ERR_NOT_READY.
uint32_t SimBus::dcmStatus(DcmStatus& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    status = DcmStatus();
    if (!m_configured || m_dcmMode == DCM_OFF) return ERR_INVALID_STATE;
    if (m_masterState < STATE_SAFEOP) {
        status.status = ERR_NOT_READY;
        return RES_OK;
    }
    return RES_OK;  // the simulated clocks never drift
}

uint32_t SimBus::dcmResetStatus()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_configured ? RES_OK : ERR_INVALID_STATE;
}

// Ids count up and are not handed out again after an unregister, so an old id cannot remove a
// newer client.
uint32_t SimBus::registerClient(NotifyCallback callback, void* context, uint32_t& clientId)
{
    if (!callback) return ERR_INVALID_PARAM;
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    clientId = m_nextClientId++;
    m_clients.push_back({clientId, callback, context});
    return RES_OK;
}

uint32_t SimBus::unregisterClient(uint32_t clientId)
{
    // Waits for a delivery in progress: no callback runs after this returns.
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->id != clientId) continue;
        m_clients.erase(it);
        return RES_OK;
    }
    return ERR_NOT_FOUND;
}

// The caller must hold m_mutex. The data is copied into the note, cut to the note's buffer if
// longer, so callers can pass a local struct.
void SimBus::queueNote(uint32_t code, const void* data, uint32_t size)
{
    Note n;
    n.code = code;
    n.size = std::min<uint32_t>(size, sizeof n.data);
    if (data && n.size) std::memcpy(n.data, data, n.size);
    m_notes.push_back(n);
}

// Must be called without m_mutex, which it takes itself. The order is m_clientMutex first, then
// m_mutex; taking them the other way round elsewhere could deadlock. Holding the client lock from
// before the swap also keeps the batches of two threads in order.
void SimBus::flushNotes()
{
    // Held across the callbacks, so unregisterClient waits for a delivery in progress;
    // recursive because a callback may call back into the master.
    std::lock_guard<std::recursive_mutex> clients(m_clientMutex);
    std::vector<Note> batch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_notes.empty()) return;
        // Taking the whole batch lets m_mutex go before the callbacks run. Notes queued meanwhile
        // collect in the emptied m_notes for another flush.
        batch.swap(m_notes);
    }
    for (const Note& n : batch) {
        // Walked by index and with a copy of the client, because a callback may register a client
        // and so make the vector reallocate.
        for (size_t i = 0; i < m_clients.size(); ++i) {
            const Client c = m_clients[i];
            NotifyParams p;
            p.context = c.context;
            // Points into the local batch, so it is valid during the callback only; a client that
            // needs the data later must copy it.
            p.data = n.size ? n.data : nullptr;
            p.size = n.size;
            c.callback(n.code, p);
        }
    }
}

// Above INIT the edit is only recorded, since a rebuild would replace slaves in operation. It
// takes effect with the next edit, layout change or configure at INIT or below; returning to INIT
// does not apply it.
void SimBus::addEditLocked(const Edit& edit)
{
    m_edits.push_back(edit);
    if (m_configured && m_masterState <= STATE_INIT) rebuildBusLocked();
}

// An empty list means a bus without slaves, which differs from useEniLayout, where the bus mirrors
// the configured slaves. The edits are kept and applied on top of the new layout.
void SimBus::setBusLayout(const std::vector<EniSlave>& slaves)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_layout = slaves;
    m_useLayout = true;
    if (m_configured && m_masterState <= STATE_INIT) rebuildBusLocked();
}

void SimBus::useEniLayout()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_useLayout = false;
    m_layout.clear();
    if (m_configured && m_masterState <= STATE_INIT) rebuildBusLocked();
}

void SimBus::removeBusSlave(size_t position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Edit e(Edit::REMOVE);
    e.position = position;
    addEditLocked(e);
}

void SimBus::insertBusSlave(size_t position, const EniSlave& slave)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Edit e(Edit::INSERT);
    e.position = position;
    e.slave = slave;
    addEditLocked(e);
}

void SimBus::setBusSlaveIdentity(size_t position, uint32_t vendorId, uint32_t productCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Edit e(Edit::IDENTITY);
    e.position = position;
    e.a = vendorId;
    e.b = productCode;
    addEditLocked(e);
}

// state is the highest one the slave still enters. With STATE_PREOP it reaches PREOP and answers
// the step to SAFEOP with an error.
void SimBus::refuseStateAbove(size_t position, uint16_t state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Edit e(Edit::REFUSE);
    e.position = position;
    e.a = state;
    addEditLocked(e);
}

void SimBus::setSlaveSilent(size_t position, bool silent)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Edit e(Edit::SILENT);
    e.position = position;
    e.a = silent;
    addEditLocked(e);
}

void SimBus::clearBusEdits()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_edits.clear();
    if (m_configured && m_masterState <= STATE_INIT) rebuildBusLocked();
}

// Starts from the layout or the configured slaves and replays the edits in order, then makes new
// slave objects. What the old objects held, including a block set by blockNode, is lost.
void SimBus::rebuildBusLocked()
{
    struct Props {
        bool identity = false;
        uint32_t vendorId = 0, productCode = 0;
        // OP is the top of the ladder, so this default refuses nothing.
        uint16_t refuseAbove = STATE_OP;
        bool silent = false;
    };
    std::vector<EniSlave> descs = m_useLayout ? m_layout : m_cfg.slaves;
    std::vector<Props> props(descs.size());
    // descs and props must change in step, as both are indexed by position. For A, B, C the edits
    // REMOVE 0 and SILENT 0 silence B, because B has moved to position 0 by then.
    for (const Edit& e : m_edits) {
        switch (e.kind) {
        case Edit::REMOVE:
            if (e.position < descs.size()) {
                descs.erase(descs.begin() + static_cast<long>(e.position));
                props.erase(props.begin() + static_cast<long>(e.position));
            }
            break;
        case Edit::INSERT: {
            // A position past the end appends, whereas the other kinds of edit ignore a position
            // that does not exist.
            const size_t at = std::min(e.position, descs.size());
            descs.insert(descs.begin() + static_cast<long>(at), e.slave);
            props.insert(props.begin() + static_cast<long>(at), Props());
            break;
        }
        case Edit::IDENTITY:
            if (e.position < props.size()) {
                props[e.position].identity = true;
                props[e.position].vendorId = e.a;
                props[e.position].productCode = e.b;
            }
            break;
        case Edit::REFUSE:
            if (e.position < props.size()) props[e.position].refuseAbove = static_cast<uint16_t>(e.a);
            break;
        case Edit::SILENT:
            if (e.position < props.size()) props[e.position].silent = e.a != 0;
            break;
        }
    }
    // From here until relineLocked has run, m_line and m_matched point to destroyed slaves, so
    // nothing may use them in between.
    m_bus.clear();
    for (size_t i = 0; i < descs.size(); ++i) {
        auto s = std::make_unique<SimSlave>(descs[i]);
        if (props[i].identity) s->setIdentity(props[i].vendorId, props[i].productCode);
        s->refuseAbove = props[i].refuseAbove;
        s->silent = props[i].silent;
        m_bus.push_back(std::move(s));
    }
    relineLocked();
}

// Derives the line from m_bus without the blocked slaves; those behind a blocked one move up. With
// A, B configured and A, X, B on the bus, X stands where B is expected. Once X is blocked the line
// is A, B and matches.
void SimBus::relineLocked()
{
    m_line.clear();
    for (auto& s : m_bus)
        if (!s->blocked) m_line.push_back(s.get());
    // The master hands out the configured station addresses by position.
    for (size_t i = 0; i < m_line.size(); ++i)
        m_line[i]->stationAddress = i < m_cfg.slaves.size() ? m_cfg.slaves[i].stationAddress : 0;
    m_matched.assign(m_cfg.slaves.size(), nullptr);
    // The lengths must be compared as well: a surplus slave at the end leaves m_matched without a
    // gap, yet the bus differs.
    m_allMatched = m_line.size() == m_cfg.slaves.size();
    for (size_t i = 0; i < m_cfg.slaves.size(); ++i) {
        SimSlave* s = i < m_line.size() ? m_line[i] : nullptr;
        const EniSlave& c = m_cfg.slaves[i];
        // Only vendor id and product code decide; a different revision or serial number still
        // matches.
        if (s && s->vendorId() == c.vendorId && s->productCode() == c.productCode)
            m_matched[i] = s;
        else
            m_allMatched = false;
    }
}

// Null for a missing or wrong slave and also for an index beyond the configuration. scanBus and
// busSlaveInfo rely on the latter when they pass line positions.
SimSlave* SimBus::matchedLocked(size_t cfgIndex) const
{
    return cfgIndex < m_matched.size() ? m_matched[cfgIndex] : nullptr;
}

bool SimBus::busMatchesLocked() const { return m_allMatched; }

// Reports its result twice, as the return value and in a status note. Before configure there is
// nothing to compare, so a connected link alone gives RES_OK.
uint32_t SimBus::scanBus(uint32_t)
{
    uint32_t result = RES_OK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) return ERR_INVALID_STATE;
        ScanStatusNotify status;
        if (!m_link) {
            result = ERR_LINK_DISCONNECTED;
        } else if (m_configured) {
            // The longer of both lists, so that a slave missing at the end is found as well as a
            // surplus one. On the side that has no slave there, the mismatch keeps its default
            // ids.
            const size_t n = std::max(m_line.size(), m_cfg.slaves.size());
            for (size_t i = 0; i < n; ++i) {
                if (matchedLocked(i)) continue;
                MismatchNotify m;
                if (i == 0) {
                    m.prevAutoIncAddress = 1;
                } else {
                    m.prevStationAddress = i - 1 < m_line.size() ? m_line[i - 1]->stationAddress : 0;
                    m.prevPort = 1;
                    m.prevAutoIncAddress = autoIncOf(i - 1);
                }
                // blockNode turns this address back into the position on the line. For a mismatch
                // at position 2 it is 0xFFFE, with 0xFFFF as the predecessor's.
                m.busAutoIncAddress = autoIncOf(i);
                if (i < m_line.size()) {
                    m.busVendorId = m_line[i]->vendorId();
                    m.busProductCode = m_line[i]->productCode();
                }
                if (i < m_cfg.slaves.size()) {
                    m.cfgVendorId = m_cfg.slaves[i].vendorId;
                    m.cfgProductCode = m_cfg.slaves[i].productCode;
                }
                queueNote(NOTIFY_SB_MISMATCH, &m, sizeof m);
                result = ERR_BUS_CONFIG_MISMATCH;
                break;  // the topology check stops at the first difference
            }
            status.slaveCount = static_cast<uint32_t>(m_line.size());
        }
        status.result = result;
        queueNote(NOTIFY_SB_STATUS, &status, sizeof status);
    }
    // Outside the block above, because flushNotes locks m_mutex, which is not recursive.
    flushNotes();
    return result;
}

// Only posts the target; masterTimerLocked does the work while the wait below has m_mutex
// released. Calling it from the thread that runs the MASTER_TIMER job would therefore end in a
// time-out.
uint32_t SimBus::setMasterState(uint16_t state, uint32_t timeoutMs)
{
    // One request at a time: target, result and done flag exist once, so a second caller waits
    // here until the first has its answer.
    std::lock_guard<std::mutex> serial(m_stateCallMutex);
    uint32_t result = RES_OK;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_configured) return ERR_INVALID_STATE;
        if (state != STATE_INIT && state != STATE_PREOP && state != STATE_SAFEOP && state != STATE_OP)
            return ERR_INVALID_PARAM;
        if (!m_link) return ERR_LINK_DISCONNECTED;
        // A generated configuration has no process data, so there is nothing to exchange above
        // PREOP.
        if (!m_fromFile && state > STATE_PREOP) return ERR_NOT_SUPPORTED;
        if (state > STATE_INIT && !busMatchesLocked()) return ERR_BUS_CONFIG_MISMATCH;
        m_stateTarget = state;
        m_stateDone = false;
        m_stateActive = true;
        if (!m_cv.wait_until(lock, deadlineAfter(timeoutMs), [this] { return m_stateDone; })) {
            // Stops the timer job from pursuing the target. The slaves stay in the states reached
            // so far, and m_masterState keeps its old value.
            m_stateActive = false;
            result = ERR_TIMEOUT;
        } else {
            result = m_stateResult;
        }
    }
    flushNotes();
    return result;
}

// m_cv is shared with the SDO callers, so all waiters are woken and each checks its own condition.
void SimBus::finishStateRequestLocked(uint32_t result)
{
    m_stateActive = false;
    m_stateResult = result;
    m_stateDone = true;
    m_cv.notify_all();
}

// One run moves a slave at most one state up, but down to the target directly. The request ends in
// the run in which the last slave arrives, or with the first failure; slaves handled before that
// failure keep their new state.
void SimBus::masterTimerLocked()
{
    if (!m_stateActive) return;
    const uint16_t target = m_stateTarget;
    bool allThere = true;
    for (size_t i = 0; i < m_cfg.slaves.size(); ++i) {
        SimSlave* s = matchedLocked(i);
        if (!s) {
            // A missing slave makes a climb fail, but must not keep the rest from returning to
            // INIT.
            if (target > STATE_INIT) {
                finishStateRequestLocked(ERR_BUS_CONFIG_MISMATCH);
                return;
            }
            continue;
        }
        const uint16_t before = s->alState;
        uint16_t cur = before & 0x0F;
        if (before & STATE_ERROR_FLAG) {
            // Clearing the error takes a run of its own and does not climb. With SAFEOP plus error
            // and target OP the slave goes to SAFEOP now and to OP in the next run; with target
            // PREOP it goes straight to PREOP.
            s->alState = std::min(cur, target);  // the request acknowledges the error
        } else if (target < cur) {
            s->alState = target;
        } else if (target > cur) {
            const uint16_t next = nextStateUp(cur);
            // With refuseAbove at PREOP, the step from PREOP to SAFEOP leaves the slave in PREOP
            // with the error flag set and ends the whole request.
            if (next > s->refuseAbove) {
                s->alState = cur | STATE_ERROR_FLAG;
                SlaveStateNotify n{s->stationAddress, s->alState};
                queueNote(NOTIFY_SLAVE_STATECHANGED, &n, sizeof n);
                queueNote(NOTIFY_STATUS_SLAVE_ERROR, nullptr, 0);
                finishStateRequestLocked(ERR_SLAVE_ERROR);
                return;
            }
            s->alState = next;
        }
        if (s->alState != before) {
            // Leaving OP means the drives get no more outputs, so the slave is told, just as when
            // the link is lost.
            if ((before & 0x0F) == STATE_OP && s->alState != STATE_OP) s->commLost();
            SlaveStateNotify n{s->stationAddress, s->alState};
            queueNote(NOTIFY_SLAVE_STATECHANGED, &n, sizeof n);
        }
        if (s->alState != target) allThere = false;
    }
    if (!allThere) return;
    const uint16_t old = m_masterState;
    m_masterState = target;
    if (old != target) {
        StateChangeNotify n{old, target};
        queueNote(NOTIFY_STATECHANGED, &n, sizeof n);
    }
    // Sent also when the master was in OP already, as after a link loss, where the slaves fell
    // back but m_masterState did not.
    if (target == STATE_OP) queueNote(NOTIFY_ALL_DEVICES_OPERATIONAL, nullptr, 0);
    finishStateRequestLocked(RES_OK);
}

uint16_t SimBus::masterState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_masterState;
}

// Counts the line, so blocked slaves are left out; without a link it is 0. The configured count
// does not depend on either.
uint32_t SimBus::numConnectedSlaves()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_link ? static_cast<uint32_t>(m_line.size()) : 0;
}

uint32_t SimBus::numConfiguredSlaves()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<uint32_t>(m_cfg.slaves.size());
}

// slaveId is the index in the configuration. A configured slave that is absent or of the wrong
// type is still found, with STATE_UNKNOWN as its current state.
uint32_t SimBus::slaveState(uint32_t slaveId, uint16_t& current, uint16_t& requested)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (slaveId >= m_cfg.slaves.size()) return ERR_NOT_FOUND;
    const SimSlave* s = matchedLocked(slaveId);
    current = s ? s->alState : static_cast<uint16_t>(STATE_UNKNOWN);
    requested = m_stateActive ? m_stateTarget : m_masterState;
    return RES_OK;
}

uint32_t SimBus::busSlaveInfo(uint16_t autoIncAddress, BusSlaveInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_configured) return ERR_INVALID_STATE;
    if (!m_link) return ERR_LINK_DISCONNECTED;
    const size_t pos = positionOf(autoIncAddress);
    if (pos >= m_line.size()) return ERR_NOT_FOUND;
    auto idOf = [this](size_t p) {
        return matchedLocked(p) ? static_cast<uint32_t>(p) : kUnmatchedIdBase + static_cast<uint32_t>(p);
    };
    const SimSlave* s = m_line[pos];
    info = BusSlaveInfo();
    info.slaveId = idOf(pos);
    info.autoIncAddress = autoIncAddress;
    info.stationAddress = s->stationAddress;
    info.vendorId = s->vendorId();
    info.productCode = s->productCode();
    info.revision = s->desc().revision;
    info.serial = s->desc().serial;
    info.escType = kEscTypeEt1100;
    info.ports = PORT_A;
    info.neighbour[0] = pos == 0 ? 0 : idOf(pos - 1);
    // Only a slave with a successor has port B in use, so the last one on the line reports port A
    // alone.
    if (pos + 1 < m_line.size()) {
        info.ports |= PORT_B;
        info.neighbour[1] = idOf(pos + 1);
    }
    return RES_OK;
}

// With the same station address configured twice, the first slave in the configuration is
// returned.
uint32_t SimBus::cfgSlaveInfo(uint16_t stationAddress, CfgSlaveInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_cfg.slaves.size(); ++i) {
        const EniSlave& c = m_cfg.slaves[i];
        if (c.stationAddress != stationAddress) continue;
        info = CfgSlaveInfo();
        info.slaveId = static_cast<uint32_t>(i);
        std::strncpy(info.name, c.name.c_str(), sizeof info.name - 1);
        info.stationAddress = c.stationAddress;
        info.autoIncAddress = c.autoIncAddress;
        info.vendorId = c.vendorId;
        info.productCode = c.productCode;
        info.revision = c.revision;
        info.present = matchedLocked(i) != nullptr;
        info.pdOffsIn[0] = c.inBitStart;
        info.pdSizeIn[0] = c.inBitLength;
        info.pdOffsOut[0] = c.outBitStart;
        info.pdSizeOut[0] = c.outBitLength;
        info.numInpVars = static_cast<uint16_t>(c.inputs.size());
        info.numOutpVars = static_cast<uint16_t>(c.outputs.size());
        return RES_OK;
    }
    return ERR_NOT_FOUND;
}

// count is the number of entries written, not the number there are: a list longer than maxCount is
// cut and still gives RES_OK. numInpVars and numOutpVars of cfgSlaveInfo give the room needed. A
// null vars is accepted with maxCount 0 only.
uint32_t SimBus::varsLocked(uint16_t autoIncAddress, bool inputs, VarInfo* vars, uint32_t maxCount,
                            uint32_t& count) const
{
    count = 0;
    for (const EniSlave& c : m_cfg.slaves) {
        if (c.autoIncAddress != autoIncAddress) continue;
        const std::vector<EniVar>& list = inputs ? c.inputs : c.outputs;
        if (!vars && maxCount) return ERR_INVALID_PARAM;
        for (const EniVar& v : list) {
            if (count == maxCount) break;
            VarInfo& out = vars[count++];
            out = VarInfo();
            // The name is built as slave, direction and variable, such as "Drive.Inputs.Status",
            // and cut to the buffer.
            std::strncpy(out.name, (c.name + (inputs ? ".Inputs." : ".Outputs.") + v.name).c_str(),
                         sizeof out.name - 1);
            out.dataType = v.dataType;
            out.index = v.index;
            out.subIndex = v.subIndex;
            out.bitOffset = v.bitOffset;
            out.bitSize = v.bitSize;
        }
        return RES_OK;
    }
    return ERR_NOT_FOUND;
}

uint32_t SimBus::slaveInputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return varsLocked(autoIncAddress, true, vars, maxCount, count);
}

uint32_t SimBus::slaveOutputVars(uint16_t autoIncAddress, VarInfo* vars, uint32_t maxCount, uint32_t& count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return varsLocked(autoIncAddress, false, vars, maxCount, count);
}

// Null before configure and after deinit. The lock covers fetching the pointer, not later access
// through it, and a new configure replaces the image.
uint8_t* SimBus::processImageIn()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_in.get();
}

uint8_t* SimBus::processImageOut()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_out.get();
}

uint32_t SimBus::processImageInSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inBytes;
}

uint32_t SimBus::processImageOutSize()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outBytes;
}

// allFramesProcessed is written by the receive job alone, and only with the link up, so the caller
// must set it beforehand. Without a link the send job does not run either: the slaves are not
// stepped and the cycle count stands still.
uint32_t SimBus::execJob(Job job, bool* allFramesProcessed)
{
    uint32_t result = RES_OK;
    // Whoever queues a note delivers it; a cycle that queued none takes no client lock.
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_configured) {
            result = ERR_INVALID_STATE;
        } else {
            switch (job) {
            case Job::PROCESS_ALL_RX_FRAMES:
                if (!m_link) {
                    queueNote(NOTIFY_ETH_LINK_NOT_CONNECTED, nullptr, 0);
                    result = ERR_LINK_DISCONNECTED;
                } else {
                    receiveLocked(allFramesProcessed);
                }
                break;
            case Job::SEND_ALL_CYC_FRAMES:
                if (!m_link)
                    result = ERR_LINK_DISCONNECTED;
                else
                    sendLocked();
                break;
            case Job::MASTER_TIMER: masterTimerLocked(); break;
            case Job::SEND_ACYC_FRAMES:
                if (!m_link)
                    result = ERR_LINK_DISCONNECTED;
                else
                    acyclicLocked();
                break;
            }
        }
        queued = !m_notes.empty();
    }
    if (queued) flushNotes();
    return result;
}

void SimBus::receiveLocked(bool* allFramesProcessed)
{
    // A lost frame leaves the input image as it was in the previous cycle. Sending is not
    // affected, so the slaves go on stepping.
    if (m_frameLoss > 0) {
        --m_frameLoss;
        if (allFramesProcessed) *allFramesProcessed = false;
        return;
    }
    if (allFramesProcessed) *allFramesProcessed = true;
    for (size_t i = 0; i < m_cfg.slaves.size(); ++i) {
        SimSlave* s = matchedLocked(i);
        // The mask ignores the error flag, so a slave that fell back to SAFEOP with an error still
        // delivers inputs.
        if (s && (s->alState & 0x0F) >= STATE_SAFEOP) s->giveInputs(m_in.get(), m_inBytes);
    }
}

void SimBus::sendLocked()
{
    ++m_cycles;
    for (size_t i = 0; i < m_cfg.slaves.size(); ++i) {
        SimSlave* s = matchedLocked(i);
        if (!s) continue;
        // Compared without a mask, so an error flag also stops the outputs from being taken.
        const bool op = s->alState == STATE_OP;
        if (op) s->takeOutputs(m_out.get(), m_outBytes);
        const SimDrivePanel& drives = simDrivePanel();
        // The drive panel and both torque hooks below address a drive by configuration index and
        // axis. It is set before the step so that the step already sees it.
        for (int k = 0; k < s->axisCount(); ++k) s->withholdOperation(k, drives.isWithheld(i, k));
        s->step(m_params.cycleUs);
        // The hook is optional. It is asked after the step, and only for axes that report a torque
        // command; the position it moves reaches the input image with the next receive job.
        if (SimTorqueFollow follow = simTorqueFollow()) {
            for (int k = 0; k < s->axisCount(); ++k) {
                int64_t command = 0;
                int64_t delta = 0;
                if (s->torqueModeCommand(k, command) && follow(i, k, command, delta))
                    s->moveActualPosition(k, delta, m_params.cycleUs);
            }
        }
        // Comes last, so a torque given here is the one standing when the inputs are next read.
        if (SimTorqueSource source = simTorqueSource()) {
            for (int k = 0; k < s->axisCount(); ++k) {
                int64_t torque = 0;
                if (source(i, k, torque)) s->setActualTorque(k, torque);
            }
        }
        int axis = 0;
        uint16_t code = 0;
        // Loops because several faults can be waiting in one cycle; each becomes its own mailbox
        // note.
        while (s->takeNewFault(axis, code)) {
            MailboxNotify n;
            n.stationAddress = s->stationAddress;
            n.errorCode = code;
            n.errorRegister = 1;
            queueNote(NOTIFY_MBOXRCV, &n, sizeof n);
        }
    }
    // Can occur when blockNode takes a slave out of the line during operation. An LRW command
    // counts 3 per slave that both reads and writes: three configured with one missing gives 9
    // expected and 6 actual. The note repeats in each send job until the bus matches.
    if (m_masterState >= STATE_SAFEOP && !busMatchesLocked()) {
        WkcErrorNotify n;
        n.command = kCmdLrw;
        n.wkcSet = static_cast<uint16_t>(3 * m_cfg.slaves.size());
        for (size_t i = 0; i < m_cfg.slaves.size(); ++i)
            if (matchedLocked(i)) n.wkcActual = static_cast<uint16_t>(n.wkcActual + 3);
        queueNote(NOTIFY_CYCCMD_WKC_ERROR, &n, sizeof n);
    }
}

// Goes through the whole queue, so a slave that does not answer does not hold up requests to the
// others.
void SimBus::acyclicLocked()
{
    bool answered = false;
    for (auto it = m_sdoQueue.begin(); it != m_sdoQueue.end();) {
        SdoRequest& r = **it;
        SimSlave* s = matchedLocked(r.slaveId);
        if (!s || s->silent) {  // no answer: the caller's time-out ends it
            ++it;
            continue;
        }
        // The mailbox needs at least PREOP and a slave with CoE. The error flag is masked out, so
        // a slave in PREOP with an error still answers.
        if ((s->alState & 0x0F) < STATE_PREOP || !s->desc().coe) {
            r.result = ERR_SDO_NO_MAILBOX;
        } else if (OdEntry* e = s->find(r.index, r.subIndex)) {
            if (r.upload) {
                // An upload may offer more room than needed, and received tells the real size. A
                // download must match exactly, and its size is checked before write access, so a
                // wrong size on a read-only object reports the size.
                if (r.length < e->size) {
                    r.result = ERR_SDO_SIZE_MISMATCH;
                } else {
                    std::memcpy(r.data, e->bytes, e->size);
                    r.received = e->size;
                }
            } else if (r.length != e->size) {
                r.result = ERR_SDO_SIZE_MISMATCH;
            } else if (!e->writable) {
                r.result = ERR_SDO_READ_ONLY;
            } else {
                std::memcpy(e->bytes, r.writeData, e->size);
            }
        } else {
            r.result = ERR_SDO_OBJECT_MISSING;
        }
        // Once the lock is released the waiting caller may return and its request disappear, so
        // marking it done and taking it out of the queue belong together under this lock.
        r.done = true;
        answered = true;
        it = m_sdoQueue.erase(it);
    }
    if (answered) m_cv.notify_all();
}

// Queues the request and sleeps until the SEND_ACYC_FRAMES job or deinit marks it done. An unknown
// slave is refused at once, while a configured but missing one runs into the time-out.
uint32_t SimBus::transfer(SdoRequest& request, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_configured) return ERR_INVALID_STATE;
    if (request.slaveId >= m_cfg.slaves.size()) return ERR_INVALID_PARAM;
    m_sdoQueue.push_back(&request);
    if (!m_cv.wait_until(lock, deadlineAfter(timeoutMs), [&request] { return request.done; })) {
        // The queue points to the caller's stack, so a timed-out request must be removed before
        // returning, or the next acyclic job would write into a dead frame.
        m_sdoQueue.erase(std::remove(m_sdoQueue.begin(), m_sdoQueue.end(), &request), m_sdoQueue.end());
        return ERR_TIMEOUT;
    }
    return request.result;
}

uint32_t SimBus::sdoUpload(uint32_t slaveId, uint16_t index, uint8_t subIndex, uint8_t* data, uint32_t length,
                           uint32_t& received, uint32_t timeoutMs)
{
    // Set before the parameters are checked, so it is 0 on every failure.
    received = 0;
    if (!data || length == 0) return ERR_INVALID_PARAM;
    SdoRequest r;
    r.upload = true;
    r.slaveId = slaveId;
    r.index = index;
    r.subIndex = subIndex;
    r.data = data;
    r.length = length;
    const uint32_t result = transfer(r, timeoutMs);
    received = r.received;
    return result;
}

uint32_t SimBus::sdoDownload(uint32_t slaveId, uint16_t index, uint8_t subIndex, const uint8_t* data, uint32_t length,
                             uint32_t timeoutMs)
{
    if (!data || length == 0) return ERR_INVALID_PARAM;
    SdoRequest r;
    r.upload = false;
    r.slaveId = slaveId;
    r.index = index;
    r.subIndex = subIndex;
    r.writeData = data;
    r.length = length;
    return transfer(r, timeoutMs);
}

bool SimBus::blockingAvailable() { return true; }

// Takes the mismatch reported by scanBus. The slave stays in m_bus and only leaves the line, so
// the positions used by injectDriveFault, driveState and the object access do not shift.
uint32_t SimBus::blockNode(const MismatchNotify& mismatch, uint32_t)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_configured) return ERR_INVALID_STATE;
    const size_t pos = positionOf(mismatch.busAutoIncAddress);
    if (pos >= m_line.size()) return ERR_NOT_FOUND;
    m_line[pos]->blocked = true;
    relineLocked();
    return RES_OK;
}

uint32_t SimBus::macAddress(uint8_t mac[6])
{
    static const uint8_t kMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x01};  // locally administered
    std::memcpy(mac, kMac, sizeof kMac);
    return RES_OK;
}

// Setting the state it already has does nothing and sends no note. m_masterState is left alone on
// a loss, so after reconnecting the caller must request the state again; that request also
// acknowledges the slaves' errors.
void SimBus::setLinkConnected(bool connected)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_link == connected) return;
        m_link = connected;
        if (!connected) {
            // The slaves' watchdogs drop them out of OP; enabled drives fault.
            bool dropped = false;
            for (SimSlave* s : m_line) {
                const uint16_t cur = s->alState & 0x0F;
                if (cur < STATE_SAFEOP) continue;
                // Only slaves that were in OP were receiving outputs; those in SAFEOP get the
                // error state without it.
                if (cur == STATE_OP) s->commLost();
                s->alState = STATE_SAFEOP | STATE_ERROR_FLAG;
                dropped = true;
            }
            queueNote(NOTIFY_ETH_LINK_NOT_CONNECTED, nullptr, 0);
            if (dropped) queueNote(NOTIFY_NOT_ALL_DEVICES_OPERATIONAL, nullptr, 0);
        } else {
            queueNote(NOTIFY_ETH_LINK_CONNECTED, nullptr, 0);
        }
    }
    flushNotes();
}

// Replaces a loss still running rather than adding to it: 3 drops the frames of the next three
// receive jobs, 0 ends the loss.
void SimBus::injectFrameLoss(uint32_t cycles)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameLoss = cycles;
}

// position counts in m_bus, blocked slaves included, so it can differ from the position on the
// line. The range check comes first and keeps the index valid.
bool SimBus::injectDriveFault(size_t position, int axis, uint16_t errorCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return position < m_bus.size() && m_bus[position]->injectFault(axis, errorCode);
}

bool SimBus::driveState(size_t position, int axis, DriveState& state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (position >= m_bus.size() || axis < 0 || axis >= m_bus[position]->axisCount()) return false;
    state = m_bus[position]->driveState(axis);
    return true;
}

// Writes straight into the slave's object, without the mailbox, state and write-access checks of
// an SDO download, so read-only objects can be set too. It needs no running jobs.
bool SimBus::setObject(size_t position, uint16_t index, uint8_t subIndex, int64_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (position >= m_bus.size()) return false;
    OdEntry* e = m_bus[position]->find(index, subIndex);
    if (!e) return false;
    e->set(value);
    return true;
}

bool SimBus::getObject(size_t position, uint16_t index, uint8_t subIndex, int64_t& value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (position >= m_bus.size()) return false;
    const OdEntry* e = m_bus[position]->find(index, subIndex);
    if (!e) return false;
    value = e->get();
    return true;
}

// Counts the send jobs run with the link up since the last init.
uint64_t SimBus::cycleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cycles;
}

}  // namespace ecat
