#include "vision/vision_hooks.h"

#include "foundation/controller_state.h"
#include "robot/process_hooks.h"
#include "vision/vision.h"
#include "vision/vision_commands.h"
#include "vision/vision_runs.h"

namespace VisionSpace {

namespace {

class VisionCraft : public ICraft {
public:
    const char* craftName() const override { return "vision"; }
    int onJobEvent(JobEvent event, int robot) override
    {
        if (event != JobEvent::CLEAR_CAMERAS || robot < 1 || robot > 4) return 0;
        const bool teach = ControllerState::get().m_teachState.load() == MODE_TEACH;
        for (unsigned n = 0; n < static_cast<unsigned>(VISION_UNITS); ++n) {
            std::shared_ptr<Vision> link = getVisionObj(static_cast<unsigned>(robot - 1), n);
            if (!link) continue;
            link->stopTriggerVision();
            if (!teach) link->clearTargets();
        }
        return 0;
    }
};

}  // namespace

void registerHooks()
{
    static VisionCraft craft;
    ProcessHooks::get().addCraft(&craft);
    registerVisionCommands();
    registerVisionRuns();
}

}  // namespace VisionSpace
