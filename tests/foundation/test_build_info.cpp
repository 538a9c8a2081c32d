/*
 * Pins the version string exactly, but the build tag only by prefix.
 */
#include "foundation/util/build_info.h"

#include <gtest/gtest.h>
#include <string>

TEST(BuildInfo, VersionAndTag)
{
    EXPECT_STREQ(build_info::kSoftwareVersion, "3.7.1");
    EXPECT_EQ(std::string(build_info::kBuildTag).rfind("rc1-20.10.139-g7d1cd50", 0), 0u);
}
