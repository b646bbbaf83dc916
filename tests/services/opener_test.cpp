#include <gtest/gtest.h>

#include "platform/linux/opener.h"

namespace quillbox::test {
namespace {

TEST(ExternalUrl, AllowsOnlyWebMailAndPhoneAddresses) {
    for (const char* ok : {"http://example.com", "https://example.com/a?b#c", "HTTPS://EXAMPLE.COM", "Http://x",
                           "mailto:someone@example.com", "MAILTO:a@b", "tel:+15551234", "TEL:123"}) {
        EXPECT_TRUE(check_external_url(ok).ok()) << ok;
    }
    for (const char* bad : {"file:///etc/passwd", "FILE:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)",
                            " javascript:alert(1)", "data:text/html,<b>x</b>", "ftp://example.com", "about:blank",
                            "/etc/passwd", "example.com", "", "http:example.com", "http://", "mailto:",
                            "https://example.com/\nfile:///x", "smb://host/share"}) {
        auto r = check_external_url(bad);
        EXPECT_FALSE(r.ok()) << bad;
        if (!r.ok()) {
            EXPECT_NE(r.error().message.find("Refusing to open"), std::string::npos);
        }
    }
}

TEST(GioOpener, RefusesFileAndScriptAddressesBeforeLaunchingAnything) {
    GioOpener opener;
    auto r = opener.open_url("file:///etc/passwd");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Refusing to open file:///etc/passwd: only http, https, mailto and tel addresses");
    EXPECT_FALSE(opener.open_url("javascript:alert(1)").ok());
    EXPECT_FALSE(open_external_link("javascript:alert(1)"));
}

}  // namespace
}  // namespace quillbox::test
