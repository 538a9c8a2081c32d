/*
 * Pins the device and sysfs roots a default-constructed Paths starts with.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

TEST(Paths, DefaultsAreTheMachineRoots)
{
    sys::Paths p;
    EXPECT_EQ(p.serialPrefix, "/dev/ttyS");
    EXPECT_EQ(p.sysRoot, "/sys");
}
