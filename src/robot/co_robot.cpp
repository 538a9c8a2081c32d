// The cooperating pair of robots 1 and 2, as far as this build has it: a pair that cannot
// work is refused and cooperation switched off; a fitting pair stays two robots.
#include <json/value.h>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_SERVO_MAP_NO_COOPERATION = 0x63AE;

void refusePair(int code)
{
    MessageRecord record;
    record.setMsg(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("robotCacl", record);

    Json::Value file;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return;
    file["cooperativeRobot"] = 0;
    ControllerState::get().m_cooperative.store(false);
    log_i("file", "修改控制器启动配置参数文件");
    (void)jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file);
}

}  // namespace

void Robot::createCoRobot(const std::shared_ptr<Robot>& robot1, const std::shared_ptr<Robot>& robot2)
{
    if (!robot1 || !robot2) return;
    StartupStatus& status = StartupStatus::get();
    const bool wasReady = status.robotsReady.load();
    holdRobotsForRebuild();
    if (!robot1->axesMapped() || !robot2->axesMapped()) {
        refusePair(MSG_SERVO_MAP_NO_COOPERATION);
    } else if ((robot1->externalAxisNum() > 0 && robot1->externalAxisNum() != robot2->robotAxisNum()) ||
               robot2->externalAxisNum() > 0) {
        refusePair(MSG_EXTERNAL_AXIS_ROBOT_CANNOT_COOPERATE);
    } else {
        if (!ProcessHooks::get().createCoRobot(robot1, robot2))
            log_i("robotCacl", "机器人1与机器人2保持为两个独立机器人");
    }
    // A caller that is rebuilding the robots sets the flag itself once all slots are filled.
    if (wasReady) status.robotsReady.store(true);
}
