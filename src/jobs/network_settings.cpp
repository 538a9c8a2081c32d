// The controller's own network settings in the network-interfaces file.
#include <arpa/inet.h>

#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "platform/net_interfaces.h"

namespace {
// Reads and writes network interface entries through the sys functions, turning their failures
// into a log entry and a plain return value, and checks address text for the dotted IPv4 form.
constexpr int MSG_IP_CONFIG_WRONG = 0x1031;
}

int Controller::readNetAddress(std::vector<sys::NetInterface>& out)
{
    const int flags = sys::readNetInterfaces(out);
    // A failed read is logged and gives 0, so the caller sees no flags set.
    if (flags < 0) {
        log_i("file", "Open file:%s fail!", sys::netInterfacesFile().c_str());
        return 0;
    }
    return flags;
}

int Controller::writeNetAddress(const sys::NetInterface& entry)
{
    log_i("startup", "设置控制器网口:%s,address:%s,gateway:%s,dns:%s", entry.name.c_str(), entry.address.c_str(),
          entry.gateway.c_str(), entry.nameServers.c_str());
    if (sys::writeNetInterface(entry) != 0) {
        log_i("file", "Open write file:%s fail!", sys::netInterfacesFile().c_str());
        return -1;
    }
    return 0;
}

bool checkIpAddress(const std::string& text)
{
    // Four parts of one to three digits; anything else (a line feed, a blank, a fifth part)
    // is no address.
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at each dot and keeps empty parts, so "1.2.3." yields an empty fourth part and is
    // refused below.
    for (;;) {
        const size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 4) return false;
    for (const std::string& p : parts) {
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    for (const std::string& p : parts) {
        if (p.size() > 1 && p[0] == '0') {
            sendMsgToTeachBox(MessageRecord(MSG_IP_CONFIG_WRONG, 0), false);
            return false;
        }
    }
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}
