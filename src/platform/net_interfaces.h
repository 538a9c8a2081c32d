#pragma once
// The controller's own network settings as the ifupdown interfaces file holds them
// (paths().netConfigDir + "/interfaces"); tests point netConfigDir at a folder of their own.
#include <string>
#include <vector>

namespace sys {

struct NetInterface {
    std::string name;
    std::string address;
    std::string gateway;
    std::string nameServers;
};

// Presence flags of readNetInterfaces, ORed over the whole file.
enum : int {
    NET_HAS_INTERFACE = 1,  // an "auto" line
    NET_HAS_ADDRESS = 2,
    NET_HAS_GATEWAY = 4,
    NET_HAS_DNS = 8,
};

// The interfaces file's path.
std::string netInterfacesFile();

// Appends one entry per "auto" stanza (loopback lines carry nothing) and returns the
// presence flags; -1 when the file cannot be opened.
int readNetInterfaces(std::vector<NetInterface>& out);

}  // namespace sys
