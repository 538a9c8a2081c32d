#include "foundation/config/preset_list.h"

#include <dirent.h>

#include <cctype>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"

namespace {

constexpr int MSG_PRESET_DIR_FAILED = 0x4115;

}  // namespace

int getPresetRobotFileList(std::vector<std::string>& names, const std::string& prefix)
{
    DIR* dir = ::opendir(ROBOT_PRESET_DIR);
    if (!dir) {
        sendMsgToTeachBox(MessageRecord(MSG_PRESET_DIR_FAILED, 0), false);
        log_e("jobFile", "获取机器人预置文件目录失败");
        return 0;
    }
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) continue;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t cut = prefix.size() + 1;
        names.push_back(cut < name.size() ? name.substr(cut) : std::string());
        ++count;
    }
    ::closedir(dir);
    log_i("jobFile", "获取机器人预置文件目录成功(sum=%d)", count);
    return count;
}
