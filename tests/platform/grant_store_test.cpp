// The portal's restore token in the unlocked gnome-keyring that
// with-desktop.sh starts on its private session bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/portal/grant_store.h"
#include "platform/linux/secret_store.h"

namespace quillbox::test {
namespace {

TEST(GrantStore, KeptApartFromTheApiKeysAndReplacedOnSave) {
    const char* keyring = std::getenv("QB_KEYRING");
    ASSERT_TRUE(keyring && std::string(keyring) == "1") << "run under tests/support/with-desktop.sh (with the keyring)";
    portal::SecretGrantStore grants("remote-desktop", std::chrono::seconds(20));
    portal::SecretGrantStore other("another-portal", std::chrono::seconds(20));
    grants.save("token-1");
    EXPECT_EQ(grants.load(), std::optional<std::string>("token-1"));
    grants.save("token-2");  // the spent token gives way to the new one
    EXPECT_EQ(grants.load(), std::optional<std::string>("token-2"));
    EXPECT_EQ(other.load(), std::nullopt);
    // Not an API key of an account with the portal's name.
    SecretCredentialStore keys{std::chrono::seconds(20)};
    EXPECT_EQ(keys.get("remote-desktop").value(), std::nullopt);
}

}  // namespace
}  // namespace quillbox::test
