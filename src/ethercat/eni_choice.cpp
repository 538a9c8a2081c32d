/*
 * Picks the ENI file for a bus start and records the identified slave types in the controller
 * file. The file generated for the known slaves comes first; without it, each further request
 * takes another prepared file from the folder, remembered in a process-wide set under a mutex. All
 * paths are relative to the working directory.
 */
#include "ethercat/eni_choice.h"

#include <dirent.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include <json/value.h>
#include "ethercat/slave_manager.h"

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"

namespace {

std::mutex s_mutex;
// Callers hold s_mutex while they use the set.
std::set<std::string>& handedOut()
{
    static std::set<std::string> names;
    return names;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The strict size test demands at least one character between head and tail, so "eni-a.xml" passes
// and "eni-.xml" does not. It also keeps the subtraction for the tail from wrapping on short
// names.
bool isEniName(const std::string& name)
{
    const std::string head = "eni-", tail = ".xml";
    return name.size() > head.size() + tail.size() && name.compare(0, head.size(), head) == 0 &&
           name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string getMatchingXmlName()
{
    std::string name = SlaveManager::getInstance()->getEniFileName(ControllerState::get().m_controlCycleMs.load());
    log_i("EcStart", "自动生成的eni文件为(%s)", name.c_str());
    // An empty name must stop here: joined to "eni/" it would name the folder itself, which passes
    // the existence test.
    if (name.empty()) return name;
    return existingEniPath(name);
}

std::string existingEniPath(const std::string& name)
{
    if (exists("eni/" + name)) return "eni/" + name;
    if (exists(name)) return name;
    return std::string();
}

std::string nextEniFileName()
{
    DIR* dir = ::opendir("eni");
    if (!dir) return std::string();
    std::string result;
    std::lock_guard<std::mutex> lock(s_mutex);
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isEniName(name) || handedOut().count(name)) continue;
        // The name is noted before it is returned, so the next call moves on to another file even
        // if this one turns out to be unusable.
        handedOut().insert(name);
        result = "eni/" + name;
        break;
    }
    ::closedir(dir);
    return result;
}

std::string getUsingXmlName()
{
    // While the generated file exists it is returned on every call and no prepared file is used
    // up.
    std::string name = getMatchingXmlName();
    if (name.empty()) name = nextEniFileName();
    log_i("EcStart", "最终使用的eni文件为(%s)", name.c_str());
    return name;
}

void resetEniFileChoice()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    handedOut().clear();
}

void saveSlaveTypeToFile(const std::vector<std::string>& typeNames)
{
    // Slaves that could not be read identify as nothing; saving that would wipe the
    // configured slave set for the next start.
    if (typeNames.empty()) {
        log_w("file", "no slave type identified, the saved slave types are kept");
        return;
    }
    Json::Value root;
    readOrCreateControllerFile(root);
    if (!checkControllerFileVersion(root)) return;
    // Only this branch of the file just read is changed; the other settings are written back with
    // it.
    Json::Value& slave = root["slave"];
    slave["num"] = static_cast<int>(typeNames.size());
    // A fresh array replaces the old one, so a shorter list leaves no earlier types behind and
    // "num" agrees with its length.
    Json::Value types(Json::arrayValue);
    for (const std::string& name : typeNames) types.append(name);
    slave["type"] = types;
    log_i("file", "将检测到的从站类型写入启动配置参数文件");
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root);
}
