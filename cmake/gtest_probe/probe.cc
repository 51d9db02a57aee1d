/*
 * Builds one small test to show that GoogleTest compiles and links.
 */
#if defined(KOR_GTEST_NOT_FOUND)
#error "no installed GoogleTest"
#endif

#include <string>

#include <gtest/gtest.h>

TEST(Probe, Links) { EXPECT_EQ(std::string("a") + "b", "ab"); }
