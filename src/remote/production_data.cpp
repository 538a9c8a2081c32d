#include "remote/production_data.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include "foundation/controller_state.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "platform/net_interfaces.h"
#include "remote/data_format.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

std::string fixed(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

// The hardware address of the first interface that has one besides loopback.
std::string readMacText()
{
    std::ifstream list("/proc/net/dev");
    std::string line;
    std::getline(list, line);
    std::getline(list, line);
    while (std::getline(list, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t b = 0;
        while (b < colon && line[b] == ' ') ++b;
        const std::string name = line.substr(b, colon - b);
        if (name == "lo" || name.find('/') != std::string::npos || name.find("..") != std::string::npos) continue;
        std::ifstream f("/sys/class/net/" + name + "/address");
        std::string mac;
        if (!std::getline(f, mac)) continue;
        std::string hex;
        for (char c : mac)
            if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
        if (hex.size() >= 12 && hex != "000000000000") return hex.substr(0, 12);
    }
    return std::string();
}

}  // namespace

std::string controllerIpText() { return StartupStatus::get().controllerAddress(); }

std::string controllerMacText()
{
    static const std::string mac = readMacText();
    return mac;
}

std::string productionDataValue(int robot, const FormatItem& item)
{
    switch (item.id) {
    case 1: return controllerIpText();
    case 2: return controllerMacText().substr(0, 12);
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return timePlaceholderText(item.text, std::time(nullptr));
    case 9: {
        const std::shared_ptr<RobotJob> job = getRobotJob(robot);
        return std::to_string(job ? job->runState().programRunStatus.load() : 0);
    }
    case 10: {
        const std::shared_ptr<Robot> r = robotOfNumber(robot);
        return r ? r->getServoErrorCodeString() : std::string("0");
    }
    case 11:
    case 12:
    case 13: {
        const std::shared_ptr<Robot> r = robotOfNumber(robot);
        if (!r || item.param < 1 || item.param > r->robotAxisNum()) return "NAN";
        double v[AXIS_TABLE_SIZE * 2] = {};
        // Read without the velocity side effect of the speed getter: the monitor keeps the speeds.
        if (item.id == 11)
            r->monitorState().getMonitorMotorSpeed(v);
        else if (item.id == 12)
            r->monitorState().getActualTorque(v);
        else
            r->monitorState().getMotorOverload(v);
        return fixed(v[item.param - 1]);
    }
    case 14:
    case 15:
    case 16: {
        if (item.param < 1 || item.param > 999) return "Undefined";
        const int kind = item.id == 14 ? 2 : item.id == 15 ? 3 : 1;
        const VarValue& value = Controller::getInstance()->getGlobalVar(kind, item.param);
        if (kind == 2) return std::to_string(value.toInt());
        if (kind == 3) return fixed(value.toDouble());
        return value.toBool() ? "1" : "0";
    }
    default: return "NoOpen";
    }
}
