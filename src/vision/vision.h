#pragma once
// The vision units of every robot: their settings objects (created on first use, kept for the
// process) and their camera links, held by shared ownership so that a caller that took a link
// keeps it alive while another task replaces it.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vision/vision_param.h"

namespace VisionSpace {

// A job position: 14 values laid out as a robot position.
using JobPosition = std::array<double, 14>;

// The conveyor encoder a debug photo reads; no source is installed until conveyors exist,
// and then debug points do not move.
class IEncoderSource {
public:
    virtual ~IEncoderSource() = default;
    // conveyor 1..9 of robot index 0..3; false when there is none.
    virtual bool getEncoderValue(int robot, int conveyor, long long& value, int& circle) = 0;
    virtual long long getEncoderDelta(int robot, int conveyor, long long value, int circle) = 0;
    virtual void startEncoderCountTask(int robot, int conveyor) = 0;
    // Counts per mm and the compensation counts of the conveyor.
    virtual double encoderResolution(int robot, int conveyor) = 0;
    virtual double encoderCompensation(int robot, int conveyor) = 0;
};
void setEncoderSource(IEncoderSource* source);
IEncoderSource* encoderSource();

// A camera link of one unit.
class Vision {
public:
    explicit Vision(VisionParam* param);
    virtual ~Vision();
    Vision(const Vision&) = delete;
    Vision& operator=(const Vision&) = delete;

    virtual int initVision() = 0;
    virtual void closeVision() = 0;
    virtual void clearTargets() = 0;
    virtual void closeSocket() = 0;
    // 1 when the trigger ended, 0 when it was cancelled, TRIGGER_TIMED_OUT when the camera did
    // not answer in its time (the job has been told to stop).
    static constexpr int TRIGGER_TIMED_OUT = -1;
    virtual int triggerVision() = 0;
    virtual void stopTriggerVision() = 0;
    virtual int getPostionNumber() = 0;
    virtual int getPosition(JobPosition& pos) = 0;
    virtual int getTrackPos(std::vector<JobPosition>& list) = 0;
    virtual void takeTargets(std::string& text, std::vector<std::unique_ptr<VisionTarget>>& targets) = 0;
    virtual int getLinkState() = 0;

    VisionParam* param() const { return m_param; }
    const std::string& customerName() const { return m_customerName; }
    // Name of the job variable that takes the target count (empty: none).
    std::string m_posNumVar;
    std::atomic<int> m_tryPhotoMode{0};
    // While conveyor tracking takes its workpieces from this unit the link gives m_trackSem
    // once per target received (never counting above 1). Both under visionMutex() there.
    std::atomic<bool> m_trackMode{false};
    sem_t m_trackSem{};

protected:
    VisionParam* m_param;
    std::string m_customerName;
};

// robot index 0..3, vision number 0..8; null otherwise.
VisionParam* getVisionParam(unsigned robot, unsigned vision);
std::shared_ptr<Vision> createVisionObj(unsigned robot, unsigned vision);
std::shared_ptr<Vision> getVisionObj(unsigned robot, unsigned vision);
void deleteVisionObj(unsigned robot, unsigned vision);
// The process-wide lock around link replacement.
std::mutex& visionMutex();

}  // namespace VisionSpace
