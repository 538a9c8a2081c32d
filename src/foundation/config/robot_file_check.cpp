#include "foundation/config/robot_file_check.h"

#include <json/value.h>
#include <unistd.h>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"

namespace {

std::string perRobotPath(const char* stem, int robotIndex)
{
    return std::string("config/") + stem + static_cast<char>('A' + robotIndex) + ".json";
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

std::string robotModelFilePath(int robotIndex) { return perRobotPath("Robot_", robotIndex); }
std::string userFrameFilePath(int robotIndex) { return perRobotPath("userFrame_", robotIndex); }
std::string toolFrameFilePath(int robotIndex) { return perRobotPath("toolFrame_", robotIndex); }

void checkRobotFileMatch()
{
    log_i("file", "检测并读取控制器启动配置参数文件(检测机器人参数文件类型是否匹配)");
    Json::Value controller;
    readOrCreateControllerFile(controller);

    // Without a trustworthy configuration no robot file may be judged.
    if (!checkControllerFileVersion(controller)) return;
    // The defaults that replaced an unusable controller file name no robot: the robot files
    // were made for the configuration that was lost, and stay for the operator to restore it.
    // A later check (the operator has configured the robots again) judges them as usual.
    if (takeControllerFileReplaced()) {
        log_w("startup", "控制器配置文件%s无法使用,已用默认内容启动;机器人参数文件保持不变", CONTROLLER_FILE_PATH);
        return;
    }

    CfgFileBuff* cache = CfgFileBuff::getInstance();
    const int robotSum = ControllerState::get().m_robotSum;
    const Json::Value& robots = jsonMember(controller, "robot");
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) {
        const std::string model = robotModelFilePath(i);
        const std::string frames[] = {userFrameFilePath(i), toolFrameFilePath(i)};
        if (i < robotSum) {
            Json::Value file;
            // A file the cache cannot read is left for the operator.
            if (cache->readFileValue(model, 0, file) != 1) continue;
            const Json::Value& fileType = jsonMember(file, "robotType");
            const std::string configured = jsonString(jsonMember(jsonElement(robots, i), "robotType"));
            if (fileType.isString() && fileType.asString() == configured) continue;
            // A name that is no robot type builds no robot: the files stay for the operator
            // to restore the type, instead of giving way to defaults of nothing.
            const RobotTypeRow* row = findRobotType(configured);
            if (row == nullptr || !robotTypeChosen(row->type)) {
                log_w("startup", "机器人类型<%s>未知,保留机器人参数文件<%s>", configured.c_str(), model.c_str());
                continue;
            }
            log_w("startup", "删除错误机器人类型文件<%s>", model.c_str());
            for (const std::string& path : {model, frames[0], frames[1]}) {
                cache->deleteFileID(path, 0);
                ::unlink(path.c_str());
            }
        } else {
            if (fileExists(model)) {
                log_w("startup", "删除多余机器人类型文件<%s>", model.c_str());
                ::unlink(model.c_str());
            }
            for (const std::string& path : frames)
                if (fileExists(path)) ::unlink(path.c_str());
        }
    }
}
