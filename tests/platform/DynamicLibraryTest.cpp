/*
 * Checks that openSystem takes a bare library name only and that openInDirectory looks in the
 * folder it is given, with failures explained in the error text.
 */
#include <gtest/gtest.h>

#include "platform/DynamicLibrary.h"

namespace {

TEST(DynamicLibrary, LoadsByBareNameFromTheSystemPathOnly) {
    std::string error;
    auto math = platform::DynamicLibrary::openSystem("libm.so.6", error);
    ASSERT_TRUE(math) << error;
    EXPECT_NE(math->symbol("cos"), nullptr);
    EXPECT_EQ(math->symbol("kv_no_such_function"), nullptr);

    // The first three names contain a slash, which would make dlopen treat them as paths and skip
    // the system search.
    for (const char* name : {"./libm.so.6", "/lib/x86_64-linux-gnu/libm.so.6", "sub/libm.so.6", ""}) {
        EXPECT_FALSE(platform::DynamicLibrary::openSystem(name, error)) << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(platform::DynamicLibrary::openSystem("libkv-no-such-library.so", error));
    EXPECT_NE(error.find("libkv-no-such-library.so"), std::string::npos) << error;
}

TEST(DynamicLibrary, LoadsFromAGivenDirectory) {
    std::string error;
    EXPECT_FALSE(platform::DynamicLibrary::openInDirectory("/nonexistent-kv", "libm.so.6", error));
    EXPECT_NE(error.find("/nonexistent-kv/libm.so.6"), std::string::npos) << error;
}

}  // namespace
