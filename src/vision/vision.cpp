#include "vision/vision.h"

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "vision/camera_link.h"

namespace VisionSpace {

namespace {

struct VisionManager {
    std::unique_ptr<VisionParam> param[VISION_UNITS];
    std::shared_ptr<Vision> vision[VISION_UNITS];
};

constexpr unsigned MAX_ROBOTS = 4;

// Guards first creation of the settings objects; links are replaced under visionMutex().
std::mutex& paramLock()
{
    static std::mutex lock;
    return lock;
}

VisionManager& manager(unsigned robot)
{
    // Never freed: camera links may still run their threads while the process ends.
    static VisionManager* managers = new VisionManager[MAX_ROBOTS];
    return managers[robot];
}

std::atomic<IEncoderSource*> g_encoder{nullptr};

}  // namespace

void setEncoderSource(IEncoderSource* source) { g_encoder.store(source); }
IEncoderSource* encoderSource() { return g_encoder.load(); }

Vision::Vision(VisionParam* param) : m_param(param)
{
    if (param) m_customerName = param->settings().customerName;
    (void)initSem(&m_trackSem, 0, 0);
}

Vision::~Vision() { sem_destroy(&m_trackSem); }

std::mutex& visionMutex()
{
    static std::mutex lock;
    return lock;
}

VisionParam* getVisionParam(unsigned robot, unsigned vision)
{
    if (robot >= MAX_ROBOTS || vision >= static_cast<unsigned>(VISION_UNITS)) return nullptr;
    std::lock_guard<std::mutex> lock(paramLock());
    std::unique_ptr<VisionParam>& slot = manager(robot).param[vision];
    if (!slot) slot = std::make_unique<VisionParam>(static_cast<int>(robot), static_cast<int>(vision));
    return slot.get();
}

std::shared_ptr<Vision> createVisionObj(unsigned robot, unsigned vision)
{
    VisionParam* param = getVisionParam(robot, vision);
    if (!param) return nullptr;
    // A replaced link ends when its last user lets go, after this lock is released.
    std::shared_ptr<Vision> old;
    std::lock_guard<std::mutex> lock(visionMutex());
    std::shared_ptr<Vision>& slot = manager(robot).vision[vision];
    const std::string& name = param->settings().customerName;
    if (slot && slot->customerName() == name) return slot;
    old.swap(slot);
    if (name != "sensorpart" && name != "customize" && name != "adtech") {
        MessageRecord record;
        record.setMsg(0x4366, 0);
        ilog_msg("vision", record);
        sendMsgToTeachBox(record, false);
    }
    slot = std::make_shared<CameraLink>(param);
    return slot;
}

std::shared_ptr<Vision> getVisionObj(unsigned robot, unsigned vision)
{
    if (robot >= MAX_ROBOTS || vision >= static_cast<unsigned>(VISION_UNITS)) return nullptr;
    std::lock_guard<std::mutex> lock(visionMutex());
    return manager(robot).vision[vision];
}

void deleteVisionObj(unsigned robot, unsigned vision)
{
    if (robot >= MAX_ROBOTS || vision >= static_cast<unsigned>(VISION_UNITS)) {
        log_i("vision", "删除视觉对象:参数错误");
        return;
    }
    std::shared_ptr<Vision> old;
    {
        std::lock_guard<std::mutex> lock(visionMutex());
        old.swap(manager(robot).vision[vision]);
    }
    if (old) log_i("vision", "释放视觉对象%d", vision + 1);
}

}  // namespace VisionSpace
