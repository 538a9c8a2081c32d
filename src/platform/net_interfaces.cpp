#include "platform/net_interfaces.h"

#include <fstream>

#include "platform/paths.h"

namespace sys {

namespace {

// Split at spaces only: runs of spaces give no empty tokens, tabs stay inside tokens.
std::vector<std::string> spaceTokens(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : line) {
        if (c == ' ') {
            if (!token.empty()) tokens.push_back(token);
            token.clear();
        } else if (c != '\r') {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(token);
    return tokens;
}

}  // namespace

std::string netInterfacesFile() { return paths().netConfigDir + "/interfaces"; }

int readNetInterfaces(std::vector<NetInterface>& out)
{
    std::ifstream in(netInterfacesFile());
    if (!in) return -1;
    int flags = 0;
    NetInterface entry;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        const std::vector<std::string> t = spaceTokens(line);
        if (t.size() < 2 || t[1] == "lo") continue;
        if (t[0] == "auto") {
            if (!entry.name.empty()) out.push_back(entry);
            entry = NetInterface();
            entry.name = t[1];
            flags |= NET_HAS_INTERFACE;
        } else if (t[0] == "address") {
            entry.address = t[1];
            flags |= NET_HAS_ADDRESS;
        } else if (t[0] == "gateway") {
            entry.gateway = t[1];
            flags |= NET_HAS_GATEWAY;
        } else if (t[0] == "dns-nameservers") {
            entry.nameServers = t[1];
            flags |= NET_HAS_DNS;
        }
    }
    if (!entry.name.empty()) out.push_back(entry);
    return flags;
}

}  // namespace sys
