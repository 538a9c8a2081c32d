#pragma once
#include <string>

// Roots of the machine's device and system trees. Tests point them at temporary
// folders or pseudo-terminals so that nothing touches the real machine.
namespace sys {

struct Paths {
    std::string serialPrefix = "/dev/ttyS";  // serial port n is serialPrefix + n
    std::string sysRoot = "/sys";
    std::string netConfigDir = "/etc/network";
    std::string libDir = "/usr/lib";
};

Paths& paths();

}  // namespace sys
