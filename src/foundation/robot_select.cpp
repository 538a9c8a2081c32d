/*
 * Turns a configured type name into the type number and axis count that RobotConfig keeps. The
 * free selectRobot picks the robot by its index from 0 and passes the result on: 0 for a usable
 * type, -1 otherwise. An unknown name and the null type are also told to the pendant.
 */
#include "foundation/robot_select.h"

#include "foundation/ilog_msg.h"

#include "foundation/controller_state.h"
#include "foundation/elog.h"
#include "foundation/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace {

// A row's position must equal its type, since robotTypeRow uses the type as index: type 12 must
// stay the thirteenth row.
const RobotTypeRow robotTypeRows[ROBOT_TYPE_COUNT] = {
    {0, "R_NULL", 6},
    {1, "R_GENERAL_6S", 6},
    {2, "R_SCARA", 4},
    {3, "R_FOURAXIS_PALLET", 4},
    {4, "R_FOURAXIS", 4},
    {5, "R_GENERAL_1S", 1},
    {6, "R_GENERAL_5S", 5},
    {7, "R_GENERAL_6S_1", 6},
    {8, "R_SCARA_TWOAXIS", 2},
    {9, "R_SCARA_THREEAXIS", 3},
    {10, "R_THREE_CARTESIAN_COORDINATE", 3},
    {11, "R_THREE_CARTESIAN_COORDINATE_1", 3},
    {12, "R_GENERAL_7S", 7},
    {13, "R_SCARA_1", 4},
    {14, "R_FOURAXIS_PALLET_1", 4},
    {15, "R_SIXAXIS_SPRAY_QMV", 6},
    {16, "R_FOUR_CARTESIAN_COORDINATE", 4},
};

}  // namespace

const RobotTypeRow* robotTypeRow(int type)
{
    if (type < 0 || type >= ROBOT_TYPE_COUNT) return nullptr;
    return &robotTypeRows[type];
}

const RobotTypeRow* findRobotType(const std::string& name)
{
    for (const RobotTypeRow& row : robotTypeRows)
        if (name == row.name) return &row;
    return nullptr;
}


int RobotConfig::selectRobot()
{
    const RobotTypeRow* row = findRobotType(typeName);
    if (row == nullptr) {
        MessageRecord record;
        // The value of MSG_ROBOT_TYPE_UNSUPPORTED as a literal, so renumber both together. setMsg
        // leaves the text unformatted, which lets the next line fill in the type name.
        record.setMsg(0x2202, 0);
        formatMessage(record.text, record.text, typeName.c_str());
        ilog_msg("startup", record);
        sendMsgToTeachBox(record, false);
        return -1;
    }
    robotType = row->type;
    axisNum = row->axisNum;
    // The null type and its 6 axes are already stored when this fails, whereas an unknown name
    // leaves both fields as they were.
    if (robotType == ROBOT_TYPE_NULL) {
        MessageRecord record;
        record.setMsg(0x2001, 0);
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
