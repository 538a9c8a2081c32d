/*
 * Fills JSON replies from the SlaveManager singleton: the ENI file name that goes with the
 * configured control cycle, and the type names and running numbers of the slaves.
 */
#include "ethercat/slave_teach.h"

#include <json/value.h>

#include <string>
#include <vector>

#include "ethercat/eni_choice.h"
#include "ethercat/slave_info.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_table.h"

void getEniNameToTeach(Json::Value& reply)
{
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value file;
    std::string name;
    // When the file cannot be read, name stays empty and the reply takes the same -1 branch as a
    // name that could not be formed.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) >= 0)
        name = SlaveManager::getInstance()->getEniFileName(jsonInt(jsonMember(file, "controlCycle")));
    if (name.empty()) {
        reply["isHaveENI"] = -1;
        reply["ENIName"] = "--";
        return;
    }
    reply["ENIName"] = name;
    reply["isHaveENI"] = existingEniPath(name).empty() ? 0 : 1;
}

void getSlaveTypeToTeach(Json::Value& reply)
{
    const SlaveManager* slaves = SlaveManager::getInstance();
    const std::vector<std::string> names = slaves->getSlaveTypeNames(getLanguage() == "english" ? 1 : 0);
    for (const std::string& n : names) reply["slaveType"].append(n);
    // Servos and IO modules count separately. Kinds servo, IO, servo give servoNum 1, 0, 2 and
    // IONum 0, 1, 0.
    int servo = 0, io = 0;
    for (const int32_t kind : slaves->getSlaveKinds()) {
        reply["servoNum"].append(kind == SLAVE_KIND_SERVO ? ++servo : 0);
        reply["IONum"].append(kind == SLAVE_KIND_IO ? ++io : 0);
    }
}
