// The controller's network interfaces as the pendant shows and changes them, and whether the
// start-up has finished.
#include <json/value.h>

#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "foundation/controller_state.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "platform/net_interfaces.h"

namespace {

// Lists the network interfaces for the pendant, changes one of them, and tells whether start-up is
// done. A change runs through a fixed chain: read the present settings, match the requested name,
// check the addresses, write, and restart the interface. Both interface commands go through
// netController() and accept a read only if usable() agrees.
constexpr int MSG_IP_CONFIG_WRONG = 0x1031;

// Prefers the global controller pointer and falls back to the singleton while that is null.
Controller& netController() { return controller ? *controller : *Controller::getInstance(); }

// Both bits must be set: an interface without an address is not enough.
bool usable(int flags)
{
    return (flags & (sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS)) == (sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS);
}

// A missing or non-text argument becomes an empty string without a parse error, which lets gateway
// and DNS be left out.
std::string textArg(Dispatcher& d, const char* key)
{
    const Json::Value& v = d.requestJson[key];
    return v.isString() ? v.asString() : std::string();
}

void changeInterface(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    sys::NetInterface wanted;
    wanted.name = textArg(d, "name");
    wanted.address = textArg(d, "address");
    wanted.gateway = textArg(d, "gateway");
    wanted.nameServers = textArg(d, "dns");
    if (wanted.name.empty() || wanted.address.empty()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    std::vector<sys::NetInterface> list;
    if (!usable(netController().readNetAddress(list))) {
        d.sendMsg(MSG_IP_CONFIG_WRONG, 0);
        return;
    }
    // list.size() stands for "not found". With duplicate names the first entry wins.
    size_t found = list.size();
    for (size_t i = 0; i < list.size() && found == list.size(); ++i)
        if (list[i].name == wanted.name) found = i;
    // Only a name of the file, and only one a command may carry, is ever used.
    if (found == list.size() || !sys::validInterfaceName(list[found].name)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // The address must always be valid; gateway and DNS are checked only when given.
    if (!checkIpAddress(wanted.address) || (!wanted.gateway.empty() && !checkIpAddress(wanted.gateway)) ||
        (!wanted.nameServers.empty() && !checkIpAddress(wanted.nameServers))) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    const sys::NetInterface& current = list[found];
    // Unchanged settings end here, which spares a write and an interruption of the link.
    if (current.address == wanted.address && current.gateway == wanted.gateway &&
        current.nameServers == wanted.nameServers)
        return;
    // Only the first interface of the list supplies the controller address.
    if (found == 0) StartupStatus::get().setControllerAddress(wanted.address);
    wanted.name = current.name;
    // The restart follows only a successful write (0), so the interface is not taken down for
    // settings that were not stored.
    if (netController().writeNetAddress(wanted) != 0) return;
    (void)sys::restartInterface(current.name);
}

void listInterfaces(Dispatcher& d)
{
    std::vector<sys::NetInterface> list;
    if (!usable(netController().readNetAddress(list))) {
        d.sendMsg(MSG_IP_CONFIG_WRONG, 0);
        // Besides the message, the pendant gets the four characters "null" under the usual reply
        // number.
        pushSendCmd(0x4303, 4, "null", false);
        return;
    }
    d.replyJson["num"] = static_cast<Json::UInt>(list.size());
    for (const sys::NetInterface& i : list) {
        Json::Value entry;
        entry["name"] = i.name;
        entry["address"] = i.address;
        entry["gateway"] = i.gateway;
        entry["dns"] = i.nameServers;
        d.replyJson["network"].append(entry);
    }
    d.sendReply(0x4303);
}

void initFinished(Dispatcher& d)
{
    d.replyJson["finishinit"] = StartupStatus::get().startupDone.load();
    d.sendReply(0x4306);
}

}  // namespace

void registerNetworkCommands(Dispatcher& d)
{
    d.addHandler(0x4301, changeInterface);
    d.addHandler(0x4302, listInterfaces);
    d.addHandler(0x4305, initFinished);
}
