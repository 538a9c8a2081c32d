#include "conveyor/track_pos_handler.h"

#include <sys/time.h>

#include <chrono>
#include <thread>

#include "conveyor/conveyor.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "jobs/controller.h"

namespace TrackSpace {

namespace {

constexpr const char* QUEUE_TAG = "conveyor";
constexpr int MSG_ENTRY_INDEX = 0x4388;
constexpr int POLL_MS = 10;

}  // namespace

TrackPosHandler::~TrackPosHandler()
{
    m_checkEnd.store(true);
    // The task uses this object: it must be gone before the object is.
    while (m_taskAlive.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int32_t TrackPosHandler::getCurTimeMs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int32_t>(static_cast<uint32_t>(tv.tv_sec * 1000 + tv.tv_usec / 1000));
}

void TrackPosHandler::checkWorkpiecePos()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    m_checkEnd.store(false);
    if (m_taskAlive.load()) {
        log_i("debug", "checkState = CHECKING_");
        clearPos();
        return;
    }
    TaskInfo info = TaskInfos::Convey_TargetsCheck;
    info.name += std::string("Robot_") + static_cast<char>('A' + m_conveyor->robotNumber() - 1);
    m_taskAlive.store(true);
    if (!createTask(info, &TrackPosHandler::targetsCheckTask, this)) m_taskAlive.store(false);
}

void* TrackPosHandler::targetsCheckTask(void* arg)
{
    auto* self = static_cast<TrackPosHandler*>(arg);
    for (;;) {
        // Workpieces by the sensor trigger; positions from a camera or a PLC are not taken here.
        const bool bySensor = self->m_conveyor->identificationType() == 1;
        if (bySensor) self->checkRecvPosFromSensor();
        std::lock_guard<std::mutex> lock(self->m_startLock);
        // A start that came while the loop was ending finds the task still running.
        if (!bySensor || self->m_checkEnd.load()) {
            self->m_taskAlive.store(false);
            return nullptr;
        }
    }
}

bool TrackPosHandler::checkTrigger()
{
    switch (m_conveyor->detectSrcType()) {
    case 1: return Dig_IO_Read_In(m_conveyor->diCapturePos()) == m_conveyor->sensorTrg();
    case 2: {
        VarName name;
        Controller* c = Controller::getInstance();
        if (!c || !name.parse(m_conveyor->globalVar()) || !name.global || !name.isValid()) return false;
        return c->getGlobalVarSlot(name).toBool();
    }
    default: return false;
    }
}

void TrackPosHandler::checkRecvPosFromSensor()
{
    m_checkState.store(1);
    log_i(QUEUE_TAG, "传送带跟踪:传感器点位检测开始！");
    m_conveyor->startEncoderCountTask();
    m_conveyor->openConveySpeedflushTask();
    WorkpiecePos model;
    model.pos[0] = 3;
    model.pos[1] = 1;
    model.pos[7] = m_conveyor->sensorX();
    model.pos[8] = m_conveyor->sensorY();
    for (int i = 0; i < 4; ++i) model.pos[9 + i] = m_conveyor->grab(i);
    log_i(QUEUE_TAG, "传感器位置posVar:%f,%f,%f,%f,%f,%f", 0.0, model.pos[0], model.pos[1], model.pos[2], model.pos[3],
          model.pos[4]);
    const int robot = m_conveyor->robotNumber();
    const int conveyor = m_conveyor->conveyorNumber();
    while (!m_checkEnd.load()) {
        if (checkTrigger()) {
            log_i(QUEUE_TAG, "机器人%d传送带%d工件检测接收到触发信号", robot, conveyor);
            WorkpiecePos record = model;
            record.encoderValue = m_conveyor->getEncoderValue(record.encoderCircles);
            record.recvTimeMs = getCurTimeMs();
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                m_queue.push_back(record);
                log_i(QUEUE_TAG, "接收跟踪点位成功！排队数:%d", static_cast<int>(m_queue.size()));
            }
            // A held trigger is one workpiece: the next needs the trigger gone first.
            while (!m_checkEnd.load()) {
                (void)sleepMs(POLL_MS);
                if (!checkTrigger()) {
                    log_i(QUEUE_TAG, "机器人%d传送带%d工件检测到触发信号消失", robot, conveyor);
                    break;
                }
            }
        }
        (void)sleepMs(POLL_MS);
    }
    m_checkState.store(0);
    log_i(QUEUE_TAG, "传送带跟踪:传感器点位检测结束！");
}

void TrackPosHandler::terminateCheck()
{
    if (m_checkEnd.exchange(true)) return;
    clearPos();
    log_i(QUEUE_TAG, "结束传送带跟踪点位检测！");
}

bool TrackPosHandler::popWorkpiecePos(WorkpiecePos& out)
{
    if (m_checkState.load() == 0) return false;
    const int type = m_conveyor->identificationType();
    const bool queued = type == 1 || (type == 0 && m_conveyor->communication() == 0);
    if (!queued) return false;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    if (m_queue.empty()) return false;
    out = m_queue.front();
    m_queue.pop_front();
    return true;
}

int TrackPosHandler::getPosCount()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return static_cast<int>(m_queue.size());
}

int TrackPosHandler::getFrontPosId()
{
    if (m_checkState.load() == 0) return 0;
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.empty() ? 0 : m_queue.front().id;
}

void TrackPosHandler::clearPos()
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    std::deque<WorkpiecePos>().swap(m_queue);
}

void TrackPosHandler::entryIndexMessage(int index, int length)
{
    MessageRecord record;
    record.setMsg(MSG_ENTRY_INDEX, 0);
    formatMessage(record.text, record.text, length, index);
    ilog_msg(QUEUE_TAG, record);
    sendMsgToTeachBox(record, false);
}

bool TrackPosHandler::getPosAt(int index, double pos[14])
{
    int length = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        length = static_cast<int>(m_queue.size());
        if (index >= 0 && index < length) {
            for (int i = 0; i < 14; ++i) pos[i] = m_queue[static_cast<size_t>(index)].pos[i];
            return true;
        }
    }
    entryIndexMessage(index, length);
    return false;
}

bool TrackPosHandler::setPosAt(int index, const double pos[14])
{
    int length = 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        length = static_cast<int>(m_queue.size());
        if (index >= 0 && index < length) {
            for (int i = 0; i < 14; ++i) m_queue[static_cast<size_t>(index)].pos[i] = pos[i];
            return true;
        }
    }
    entryIndexMessage(index, length);
    return false;
}

int64_t TrackPosHandler::getEncoderValue(int32_t& circles) { return m_conveyor->getEncoderValue(circles); }

TrackPosHandler* getTrackPosHandler(int robot, int conveyor)
{
    static auto* const lock = new std::mutex;
    static std::atomic<TrackPosHandler*> handlers[CONVEYOR_ROBOTS][CONVEYOR_COUNT] = {};
    if (robot < 1 || robot > CONVEYOR_ROBOTS || conveyor < 1 || conveyor > CONVEYOR_COUNT) return nullptr;
    std::atomic<TrackPosHandler*>& slot = handlers[robot - 1][conveyor - 1];
    TrackPosHandler* h = slot.load();
    if (h) return h;
    std::lock_guard<std::mutex> guard(*lock);
    h = slot.load();
    if (!h) {
        Conveyor* c = getConveyor(robot, conveyor);
        if (!c) return nullptr;
        h = new TrackPosHandler(c);  // never freed: its task keeps using it
        slot.store(h);
    }
    return h;
}

}  // namespace TrackSpace
