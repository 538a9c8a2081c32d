// The pendant's message channel codes: settings shown and changed, channels opened and closed
// by hand.
#include <memory>

#include "foundation/config/json_value.h"
#include "robot/craft_commands.h"
#include "robot/craft_request_task.h"
#include "vision/msg_channel.h"
#include "vision/msg_param.h"
#include "vision/vision_commands.h"

namespace VisionSpace {

namespace {

// Stateless handler shared by the four codes registered below: handle() insists on a JSON body and
// hands the work to the vision request task, where serve() carries it out.
class MessageChannelCommands : public ICraftCommand {
public:
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const Json::Value* json = request.json();
        if (!json) return CraftCommandResult::FORMAT_ERROR;
        const int code = request.code();
        // The closure owns its own copy of the body, so serve() does not depend on the request
        // object when it runs.
        auto in = std::make_shared<const Json::Value>(*json);
        // An open waits for its task to connect (or a server's peer) up to half a second.
        return visionRequestTask().handle(request, code == 0x4183,
                                          [code, in](ICraftAnswer& answer) { return serve(code, *in, answer); });
    }

private:
    static CraftCommandResult serve(int code, const Json::Value& in, ICraftAnswer& answer)
    {
        int robot = 0;
        int channel = 0;
        const bool named = jsonToInt(jsonMember(in, "robot"), robot, 1, 4) &&
                           jsonToInt(jsonMember(in, "craft"), channel, 1, MSG_CHANNELS);
        if (code == 0x4183 || code == 0x4184) {
            std::shared_ptr<TCPCommunication> c = named ? TCPCommunication::getInstance(robot, channel) : nullptr;
            // An open or close without a valid robot and channel does nothing and still answers
            // OK; the settings codes below answer PARAM_ERROR instead.
            if (!c) return CraftCommandResult::OK;
            if (code == 0x4183) {
                c->m_silent = false;
                c->openConnection();
            } else {
                c->closeConnection(true);
            }
            return CraftCommandResult::OK;
        }
        // Requests count from 1 and SockParam from 0: robot 1, craft 9 becomes (0, 8). Testing
        // named first keeps the subtraction from wrapping.
        std::shared_ptr<SockParam> settings =
            named ? SockParam::getInstance(static_cast<unsigned>(robot - 1), static_cast<unsigned>(channel - 1))
                  : nullptr;
        int type = 0;
        // Type 2 asks for whichever side is stored, so only the inquiry accepts it; a change must
        // name 0 or 1.
        if (!settings || !jsonToInt(jsonMember(in, "type"), type, 0, code == 0x4181 ? 2 : 1))
            return CraftCommandResult::PARAM_ERROR;
        // The change runs before the inquiry so that the reply is built from the reloaded
        // settings.
        if (code == 0x4180 && !settings->setParam(in)) return CraftCommandResult::PARAM_ERROR;
        Json::Value reply(Json::objectValue);
        settings->inquireParam(in, reply);
        answer.reply(0x4182, reply);
        return CraftCommandResult::OK;
    }
};

}  // namespace

void registerMessageChannelCommands()
{
    // Allocated once and not deleted, because the command table keeps the pointer.
    static auto* const commands = new MessageChannelCommands;
    for (const int code : {0x4180, 0x4181, 0x4183, 0x4184}) CraftCommands::get().add(code, "msgComm", commands);
}

}  // namespace VisionSpace
