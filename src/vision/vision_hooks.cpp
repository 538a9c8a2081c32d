/*
 * Ties vision into the process hooks, so that job events and position reads reach the links
 * through two interfaces. registerHooks hands over two objects that last as long as the program,
 * then registers the commands and runs. Robot numbers arrive here counted from 1, while
 * getVisionObj takes them from 0.
 */
#include "vision/vision_hooks.h"

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "robot/process_hooks.h"
#include "vision/msg_channel.h"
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
        if (event == JobEvent::CLEAR_RUN_STATUS && robot >= 1 && robot <= 4) {
            // A send stuck on a channel would hold the next run: that channel closes.
            for (const int index : TCPCommunication::connectedChannels()) {
                // connectedChannels() counts from 0 and getInstance from 1, so index 0 asks for
                // channel 1. The list is not tied to this robot, hence the null check.
                std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(robot, index + 1);
                if (c && c->isSendBusy()) c->closeConnection(true);
            }
            return 0;
        }
        if (event != JobEvent::CLEAR_CAMERAS || robot < 1 || robot > 4) return 0;
        const bool teach = ControllerState::get().m_teachState.load() == MODE_TEACH;
        for (unsigned n = 0; n < static_cast<unsigned>(VISION_UNITS); ++n) {
            std::shared_ptr<Vision> link = getVisionObj(static_cast<unsigned>(robot - 1), n);
            if (!link) continue;
            link->stopTriggerVision();
            // Triggering stops in every mode, but teach mode keeps the targets already received.
            if (!teach) link->clearTargets();
        }
        return 0;
    }
};

// READCOMM over a message channel: 0 with the positions, 2 when there are none to store.
class MessageChannels : public IMessageChannels {
public:
    int readPositions(int robot, int channel, std::vector<std::array<double, 14>>& out) override
    {
        std::shared_ptr<TCPCommunication> c = TCPCommunication::getInstance(robot, channel);
        if (!c) return 2;
        if (c->m_linkState.load() != 2) {
            log_e("msgComm", "机器人%d通讯%d未连接", robot, channel);
            return 2;
        }
        if (c->parseMsgToPos(out) == 0) {
            log_i("msgComm", "机器人%d通讯%d未收到点位数据", robot, channel);
            return 2;
        }
        return 0;
    }
};

}  // namespace

void registerHooks()
{
    static VisionCraft craft;
    // Never deleted, so the pointer the hooks hold stays valid even while statics are destroyed at
    // exit.
    static auto* const channels = new MessageChannels;
    ProcessHooks::get().addCraft(&craft);
    ProcessHooks::get().setMessageChannels(channels);
    registerVisionCommands();
    registerMessageChannelCommands();
    registerVisionRuns();
    registerMessageRuns();
}

}  // namespace VisionSpace
