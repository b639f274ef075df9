/*
 * Compiles a program of one label and checks the image size and reported byte count.
 */
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

TEST(Smoke, SmallestProgramIs54Bytes) {
    Compiled r = compile_source("main:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.image().size(), 54u);
    EXPECT_NE(r.console().find("53 Bytes Code\n"), std::string::npos);
}
