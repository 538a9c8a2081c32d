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

// A name the interfaces file may give and a command may carry: [A-Za-z0-9_.:-]{1,15}.
bool validInterfaceName(const std::string& name);

// The file text with the interface's address, gateway and name-server lines carrying the new
// values; keywords are matched as a line's first word, so "hwaddress" or "dns-search" stay.
// The new lines stand where the section's first address line stood, else after its iface
// line. A value left empty writes no line (an option without a value breaks the file).
std::string rewriteNetInterface(const std::string& text, const NetInterface& entry);

// Rewrites the file for the interface: written beside it, flushed and renamed over it, so a
// failure leaves the old file whole. 0, or -1 when it cannot be read or written.
int writeNetInterface(const NetInterface& entry);

// "ifdown name", then "ifup name" when that succeeded, each without a shell (the sandbox's
// shell only prints them). 1 when both succeeded.
int restartInterface(const std::string& name);

}  // namespace sys
