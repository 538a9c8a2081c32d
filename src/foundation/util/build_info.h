#pragma once
#include <string>

namespace build_info {
// Software version of the controller, as shown in the version text.
extern const char* const kSoftwareVersion;
// Build tag fixed when the program is built.
extern const char* const kBuildTag;
// Compiler's __DATE__ and __TIME__ of this build.
extern const char* const kBuildDate;
extern const char* const kBuildTime;
}  // namespace build_info
