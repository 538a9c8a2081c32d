/*
 * A test that always succeeds, so only building can fail.
 */
#include <gtest/gtest.h>
TEST(KinematicsPlaceholder, Builds) { SUCCEED(); }
