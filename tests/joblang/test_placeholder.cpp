#include <gtest/gtest.h>
TEST(JoblangPlaceholder, Builds) { SUCCEED(); }
