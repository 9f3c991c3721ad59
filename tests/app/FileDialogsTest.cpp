#include <gtest/gtest.h>

#include "app/FileDialogs.h"

namespace {

TEST(FileDialogs, PatternsMatchExtensionsWithoutCase) {
    const struct {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"DefaultCfg.json", "*.json", true}, {"SHARD.DAT", "*.dat", true}, {"a.json.bak", "*.json", false},
        {"json", "*.json", false},           {"anything", "*", true},      {"exact.txt", "exact.txt", true},
        {"other.txt", "exact.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

TEST(FileDialogs, TypedPaths) {
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "a.json"), "/home/u/cfg/a.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "../b.json"), "/home/u/b.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg", "/tmp/c.json"), "/tmp/c.json");
    EXPECT_EQ(gui::resolveTypedPath("/home/u/cfg/", "sub/d.json"), "/home/u/cfg/sub/d.json");
}

}  // namespace
