#pragma once
// Which peer a listening craft link serves: the configured "allowedPeer", else the device's
// configured address, else the controller itself (loopback). A listener never serves any peer
// that happens to reach one of the controller's interfaces.
#include <arpa/inet.h>

#include <string>

namespace VisionSpace {

inline std::string servedPeer(const std::string& allowedPeer, const std::string& deviceAddress)
{
    in_addr address{};
    if (!allowedPeer.empty()) return allowedPeer;
    if (::inet_pton(AF_INET, deviceAddress.c_str(), &address) == 1 && address.s_addr != htonl(INADDR_ANY))
        return deviceAddress;
    return "127.0.0.1";
}

}  // namespace VisionSpace
