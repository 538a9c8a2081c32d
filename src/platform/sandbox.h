#pragma once
// The sandbox setting (environment variable ROBOTD_SANDBOX=1): the system roots (/sys,
// /etc/network, /usr/lib) move below the working directory, and shell commands and the
// power seam only print what they would do. Tests and trial runs use it, so a controller
// started there never reboots or reconfigures its machine.
#include <string>

namespace sys {

constexpr const char* SANDBOX_VARIABLE = "ROBOTD_SANDBOX";

// True when the environment asks for the sandbox (the variable is set and not "0").
bool sandboxRequested();
// Points the roots below root and installs the printing shell and power.
void enterSandbox(const std::string& root);
bool sandboxed();

}  // namespace sys
