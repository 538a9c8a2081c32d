/*
 * Fixes the version texts at compile time; a ROBOT_BUILD_TAG defined by the build replaces the
 * default.
 */
#include "foundation/util/build_info.h"

#ifndef ROBOT_BUILD_TAG
#define ROBOT_BUILD_TAG "rc1-20.10.139-g7d1cd50-local"
#endif

namespace build_info {
const char* const kSoftwareVersion = "3.7.1";
const char* const kBuildTag = ROBOT_BUILD_TAG;
const char* const kBuildDate = __DATE__;
const char* const kBuildTime = __TIME__;
}  // namespace build_info
