/*
 * Turns the type name of a robot configuration into its type number and axis count, and reports to
 * the teach box when the name is unknown or no model is chosen.
 */
#include "foundation/catalogue/robot_select.h"

#include "foundation/log/ilog_msg.h"

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

int RobotConfig::selectRobot()
{
    const RobotTypeRow* row = findRobotType(typeName);
    if (row == nullptr) {
        MessageRecord record;
        record.setMsg(MSG_ROBOT_TYPE_UNSUPPORTED, 0);
        formatMessage(record.text, record.text, typeName.c_str());
        ilog_msg("startup", record);
        sendMsgToTeachBox(record, false);
        return -1;
    }
    // Both fields are set before the model check, so they hold the new type even when that check
    // returns -1; an unknown name leaves them untouched.
    robotType = row->type;
    axisNum = row->axisNum;
    if (!robotTypeChosen(robotType)) {
        MessageRecord record;
        record.setMsg(MSG_ROBOT_MODEL_NOT_SELECTED, 0);
        sendMsgToTeachBox(record, false);
        log_e("startup", "存在未选择型号的机器人类型");
        return -1;
    }
    return 0;
}

int selectRobot(int robotIndex)
{
    if (robotIndex < 0 || robotIndex >= MAX_ROBOT_NUM) return -1;
    return StartupStatus::get().robotConfigs[robotIndex].selectRobot();
}
