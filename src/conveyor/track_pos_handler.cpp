#include "conveyor/track_pos_handler.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "conveyor/conveyor.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "remote/modbus_comm.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "vision/vision.h"

namespace TrackSpace {

namespace {

constexpr const char* QUEUE_TAG = "conveyor";
constexpr int MSG_NO_VISION = 0x4376;
constexpr int MSG_MODBUS_TIMEOUT = 0x4377;
constexpr int MSG_ENTRY_INDEX = 0x4388;
constexpr int POLL_MS = 10;
constexpr int VISION_WAIT_SLICE_MS = 100;
constexpr int MODBUS_WAIT_FIRST_SEC = 30;
constexpr int MODBUS_WAIT_GROWTH_SEC = 60;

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
        const int type = self->m_conveyor->identificationType();
        const int communication = self->m_conveyor->communication();
        bool ran = true;
        if (type == 1)
            self->checkRecvPosFromSensor();
        else if (type == 0 && communication == 1)
            self->checkRecvPosFromModbus();
        else if (type == 0 && communication == 0 && self->startVisionTracking())
            self->checkRecvPosFromVision();
        else
            ran = false;
        std::lock_guard<std::mutex> lock(self->m_startLock);
        // A start that came while the loop was ending finds the task still running.
        if (!ran || self->m_checkEnd.load()) {
            self->m_taskAlive.store(false);
            return nullptr;
        }
    }
}

bool TrackPosHandler::startVisionTracking()
{
    const int visionId = m_conveyor->visionId();
    std::shared_ptr<VisionSpace::Vision> vision = VisionSpace::getVisionObj(
        static_cast<unsigned>(m_conveyor->robotNumber() - 1), static_cast<unsigned>(visionId - 1));
    std::lock_guard<std::mutex> lock(VisionSpace::visionMutex());
    if (vision) {
        vision->clearTargets();
        vision->m_trackMode.store(true);
        return true;
    }
    if (std::shared_ptr<RobotJob> job = getRobotJob(m_conveyor->robotNumber())) job->startStopRunRobotJobTask();
    MessageRecord record;
    record.setMsg(MSG_NO_VISION, m_conveyor->robotNumber());
    record.param = {m_conveyor->conveyorNumber(), visionId};
    formatMessage(record.text, record.text, m_conveyor->robotNumber(), m_conveyor->conveyorNumber(), visionId);
    ilog_msg(QUEUE_TAG, record);
    sendMsgToTeachBox(record, false);
    return false;
}

bool TrackPosHandler::waitVisionTrigger()
{
    std::shared_ptr<VisionSpace::Vision> vision = VisionSpace::getVisionObj(
        static_cast<unsigned>(m_conveyor->robotNumber() - 1), static_cast<unsigned>(m_conveyor->visionId() - 1));
    if (!vision) return false;
    // In slices: a link replaced meanwhile is not the one the end of the check wakes.
    while (takeSemMs(&vision->m_trackSem, VISION_WAIT_SLICE_MS) != 0) {
        if (m_checkEnd.load()) return false;
    }
    return true;
}

bool TrackPosHandler::checkTrigger()
{
    switch (m_conveyor->detectSrcType()) {
    case 0: return waitVisionTrigger();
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

void TrackPosHandler::beginLoop(const char* line)
{
    m_checkState.store(1);
    log_i(QUEUE_TAG, "%s", line);
    m_conveyor->startEncoderCountTask();
    m_conveyor->openConveySpeedflushTask();
}

void TrackPosHandler::endLoop(const char* line)
{
    m_checkState.store(0);
    log_i(QUEUE_TAG, "%s", line);
}

void TrackPosHandler::append(const WorkpiecePos& record)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(record);
    log_i(QUEUE_TAG, "接收跟踪点位成功！排队数:%d", static_cast<int>(m_queue.size()));
}

void TrackPosHandler::waitTriggerRelease()
{
    // A held trigger is one workpiece: the next needs the trigger gone first.
    while (!m_checkEnd.load()) {
        (void)sleepMs(POLL_MS);
        if (!checkTrigger()) {
            log_i(QUEUE_TAG, "机器人%d传送带%d工件检测到触发信号消失", m_conveyor->robotNumber(),
                  m_conveyor->conveyorNumber());
            break;
        }
    }
}

void TrackPosHandler::checkRecvPosFromSensor()
{
    beginLoop("传送带跟踪:传感器点位检测开始！");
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
            append(record);
            waitTriggerRelease();
        }
        (void)sleepMs(POLL_MS);
    }
    endLoop("传送带跟踪:传感器点位检测结束！");
}

void TrackPosHandler::drainVisionTrigger()
{
    std::shared_ptr<VisionSpace::Vision> vision = VisionSpace::getVisionObj(
        static_cast<unsigned>(m_conveyor->robotNumber() - 1), static_cast<unsigned>(m_conveyor->visionId() - 1));
    std::lock_guard<std::mutex> lock(VisionSpace::visionMutex());
    if (vision) (void)sem_trywait(&vision->m_trackSem);
}

bool TrackPosHandler::getVisionTrackPos(std::vector<TrackPosition>& list)
{
    std::shared_ptr<VisionSpace::Vision> vision = VisionSpace::getVisionObj(
        static_cast<unsigned>(m_conveyor->robotNumber() - 1), static_cast<unsigned>(m_conveyor->visionId() - 1));
    std::lock_guard<std::mutex> lock(VisionSpace::visionMutex());
    return vision && vision->getTrackPos(list) != 0;
}

void TrackPosHandler::convertVisionPosToUserFrame(std::vector<TrackPosition>& list)
{
    if (list.empty() || static_cast<int>(list.front()[0]) == 3) return;
    std::shared_ptr<Robot> robot = robotOfNumber(m_conveyor->robotNumber());
    if (!robot) return;
    const int user = m_conveyor->userCoord();
    for (TrackPosition& p : list) {
        const int type = static_cast<int>(p[0]);
        if (type != 1 && type != 2) continue;
        double ucs[7] = {};
        robot->MCStoUCS(&p[7], user, ucs);
        std::copy(ucs, ucs + 7, p.begin() + 7);
        p[0] = 3;
    }
}

bool TrackPosHandler::filterOverlappedPos(const WorkpiecePos& record, std::vector<TrackPosition>& previous,
                                          std::vector<TrackPosition>& current)
{
    std::vector<TrackPosition> received = current;
    double travel = 0.0;
    const double resolution = m_conveyor->encoderResolution();
    // No resolution, no travel: a division by it would move every old target to infinity.
    if (!previous.empty() && resolution > 0.0) {
        travel = static_cast<double>(m_conveyor->calcEncoderDelta(m_prevEncoderValue, m_prevEncoderCircles,
                                                                  record.encoderValue, record.encoderCircles)) /
                 resolution;
    }
    for (size_t i = 0; i < current.size();) {
        const TrackPosition& c = current[i];
        bool matched = false;
        for (size_t k = 0; k < previous.size(); ++k) {
            const TrackPosition& p = previous[k];
            if (std::fabs(c[7] - p[7] - travel) < overlapLimitX && std::fabs(c[8] - p[8]) < overlapLimitY &&
                std::fabs(c[12] - p[12]) < overlapLimitC) {
                previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(k));
                matched = true;
                break;
            }
        }
        if (matched) {
            current.erase(current.begin() + static_cast<std::ptrdiff_t>(i));
            log_e("vision", "过滤重复工件点！");
        } else {
            ++i;
        }
    }
    m_prevEncoderValue = record.encoderValue;
    m_prevEncoderCircles = record.encoderCircles;
    previous.swap(received);
    return true;
}

void TrackPosHandler::checkRecvPosFromVision()
{
    beginLoop("传送带跟踪:视觉tcp点位检测开始！");
    drainVisionTrigger();
    std::vector<TrackPosition> previous;
    std::vector<TrackPosition> current;
    for (;;) {
        while (!checkTrigger() && !m_checkEnd.load()) (void)sleepMs(POLL_MS);
        if (m_checkEnd.load()) break;
        WorkpiecePos record;
        record.encoderValue = m_conveyor->getEncoderValue(record.encoderCircles);
        record.recvTimeMs = getCurTimeMs();
        (void)sleepMs(1);
        current.clear();
        if (!getVisionTrackPos(current)) continue;
        convertVisionPosToUserFrame(current);
        (void)filterOverlappedPos(record, previous, current);
        if (!current.empty()) {
            int length = 0;
            {
                std::lock_guard<std::mutex> lock(m_queueMutex);
                for (const TrackPosition& p : current) {
                    std::copy(p.begin(), p.end(), record.pos);
                    m_queue.push_back(record);
                }
                length = static_cast<int>(m_queue.size());
            }
            log_i(QUEUE_TAG, "接收跟踪点位成功！排队数:%d", length);
        }
        current.clear();
    }
    endLoop("传送带跟踪:视觉tcp点位检测结束！");
}

bool TrackPosHandler::getMatchedCommPos(int& id, double pos[14])
{
    log_i(QUEUE_TAG, "匹配跟踪工件点位编号!");
    ModbusSpace::ModbusComm& store = ModbusSpace::ModbusComm::getInstance();
    std::vector<ModbusSpace::CommPosRecord> list;
    int latest = 0;
    if (!store.getLatestCommPos(latest, list)) latest = 0;
    const int reference = latest;
    const int64_t start = getTimeMs();
    for (;;) {
        // Lists are never stored empty; an empty one could not give a workpiece anyway.
        if (store.getLatestCommPos(latest, list) && latest != reference && !list.empty()) {
            m_modbusWaitLimitSec = MODBUS_WAIT_FIRST_SEC;
            id = latest;
            std::copy(list.front().begin(), list.front().end(), pos);
            return true;
        }
        (void)sleepMs(POLL_MS);
        if (getTimeMs() - start > static_cast<int64_t>(m_modbusWaitLimitSec) * 1000) {
            m_modbusWaitLimitSec += MODBUS_WAIT_GROWTH_SEC;
            log_i(QUEUE_TAG, "匹配跟踪工件点位超时!");
            return false;
        }
        if (m_checkEnd.load()) {
            m_modbusWaitLimitSec = MODBUS_WAIT_FIRST_SEC;
            return false;
        }
    }
}

void TrackPosHandler::checkRecvPosFromModbus()
{
    beginLoop("传送带跟踪:modbus点位检测开始！");
    const int robot = m_conveyor->robotNumber();
    const int conveyor = m_conveyor->conveyorNumber();
    const int user = m_conveyor->userCoord();
    const double startX = m_conveyor->trackLimit(0);
    while (!m_checkEnd.load()) {
        if (checkTrigger()) {
            log_i(QUEUE_TAG, "机器人%d传送带%d工件检测接收到触发信号", robot, conveyor);
            WorkpiecePos record;
            record.encoderValue = m_conveyor->getEncoderValue(record.encoderCircles);
            record.recvTimeMs = getCurTimeMs();
            int id = 0;
            if (getMatchedCommPos(id, record.pos)) {
                ModbusSpace::ModbusComm::getInstance().transferCodingPos(robot - 1, user, 1, id, startX);
                record.id = id;
                append(record);
                waitTriggerRelease();
            } else {
                if (m_checkEnd.load()) break;
                MessageRecord message(MSG_MODBUS_TIMEOUT, robot, conveyor);
                sendMsgToTeachBox(message, false);
            }
        }
        (void)sleepMs(POLL_MS);
    }
    endLoop("传送带跟踪:modbus点位检测结束！");
}

bool TrackPosHandler::getModbusPos()
{
    ModbusSpace::ModbusComm& store = ModbusSpace::ModbusComm::getInstance();
    for (;;) {
        (void)sleepMs(0);
        if (m_checkEnd.load()) return true;
        const int front = getFrontPosId();
        if (front == 0) return false;
        const int r = store.eraseMismatchPos(front);
        if (r == -1) {
            log_i(QUEUE_TAG, "modbus接收点位容器为空，清空工件队列！");
            clearPos();
            return false;
        }
        if (r != -2) return true;
        // A newer list is in front: this workpiece's list is gone.
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (!m_queue.empty()) m_queue.pop_front();
    }
}

void TrackPosHandler::terminateCheck()
{
    if (m_checkEnd.exchange(true)) return;
    if (m_conveyor->detectSrcType() == 0) {
        std::shared_ptr<VisionSpace::Vision> vision = VisionSpace::getVisionObj(
            static_cast<unsigned>(m_conveyor->robotNumber() - 1), static_cast<unsigned>(m_conveyor->visionId() - 1));
        std::lock_guard<std::mutex> lock(VisionSpace::visionMutex());
        if (vision) {
            vision->m_trackMode.store(false);
            giveSem(&vision->m_trackSem);
            log_i("debug", "terminateCheck() 111 bCheckEnd:%d, id:%d", 1, m_conveyor->conveyorNumber() - 1);
        }
    }
    clearPos();
    log_i(QUEUE_TAG, "结束传送带跟踪点位检测！");
}

bool TrackPosHandler::popWorkpiecePos(WorkpiecePos& out)
{
    if (m_checkState.load() == 0) return false;
    if (getPosCount() == 0) return false;
    const int type = m_conveyor->identificationType();
    const int communication = m_conveyor->communication();
    const bool queued = type == 1 || (type == 0 && communication == 0);
    if (!queued && !(type == 0 && communication == 1 && getModbusPos())) return false;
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
