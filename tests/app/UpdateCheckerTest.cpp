/*
 * Checks which update addresses count as placeholders and that the address built into the program
 * is an https one ending in a slash.
 */
#include <gtest/gtest.h>

#include "app/UpdateChecker.h"

namespace {

TEST(UpdateAddresses, PlaceholderSites) {
    // Reserved names match as whole labels, so notexample.org and example.org.eu are real sites.
    // Letter case, a final dot, a port and a path make no difference, and an address without a
    // host is a placeholder.
    const struct {
        const char* base;
        bool placeholder;
    } cases[] = {
        {"https://korvessan.example.org/", true},
        {"https://EXAMPLE.com./", true},
        {"https://updates.example/", true},
        {"https://example.net:8443/k/", true},
        {"https://site.test/", true},
        {"https://x.invalid/", true},
        {"", true},
        {"https://", true},
        {"https://korvessan.org/", false},
        {"https://notexample.org/", false},
        {"https://example.org.eu/", false},
        {"http://127.0.0.1:8080/", false},
        {"  https://downloads.korvessan.net/app/ ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(dsp::update::isPlaceholderSite(c.base), c.placeholder) << c.base;
}

TEST(UpdateAddresses, TheBuildsBaseAddressIsSecureAndEndsInASlash) {
    const std::string base = dsp::update::kUpdateBaseUrl;
    EXPECT_EQ(base.rfind("https://", 0), 0u) << base;
    EXPECT_EQ(base.back(), '/');
}

}  // namespace
