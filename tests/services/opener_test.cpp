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

TEST(ExternalUrl, MailAddressesLoseTheirAttachmentParameters) {
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@b?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@b?subject=Hi&body=x"},
        {"mailto:a@b?ATTACHMENT=~/.ssh/id_rsa", "mailto:a@b"},
        {"mailto:a@b?Att%61ch=/etc/shadow&subject=x", "mailto:a@b?subject=x"},
        {"MAILTO:a@b?attach&attach=x&cc=c@d", "MAILTO:a@b?cc=c@d"},
        {"mailto:a@b?subject=attach%3D/etc/passwd", "mailto:a@b?subject=attach%3D/etc/passwd"},
        {"mailto:a@b", "mailto:a@b"},
        {"https://example.com/?attach=x", "https://example.com/?attach=x"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(without_mail_attachments(in), out) << in;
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
