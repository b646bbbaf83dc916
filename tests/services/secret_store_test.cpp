// Against the unlocked gnome-keyring that with-desktop.sh starts on its
// private session bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/linux/secret_store.h"

namespace quillbox::test {
namespace {

std::string output_of(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* keyring = std::getenv("QB_KEYRING");
        ASSERT_TRUE(keyring && std::string(keyring) == "1") << "run under tests/support/with-desktop.sh (with the keyring)";
        for (const char* id : {"openai", "groq", "gemini"}) ASSERT_TRUE(store.remove(id).ok());
    }
    SecretCredentialStore store{std::chrono::seconds(20)};
};

TEST_F(SecretStoreTest, SetGetDeleteRoundTrip) {
    EXPECT_EQ(store.get("openai").value(), std::nullopt);

    ASSERT_TRUE(store.set("openai", "sk-first").ok());
    ASSERT_TRUE(store.set("groq", "gsk_second").ok());
    EXPECT_EQ(store.get("openai").value(), std::optional<std::string>("sk-first"));
    EXPECT_EQ(store.get("groq").value(), std::optional<std::string>("gsk_second"));

    ASSERT_TRUE(store.set("openai", "sk-replaced").ok());  // one entry per provider
    EXPECT_EQ(store.get("openai").value(), std::optional<std::string>("sk-replaced"));

    ASSERT_TRUE(store.remove("openai").ok());
    EXPECT_EQ(store.get("openai").value(), std::nullopt);
    EXPECT_EQ(store.get("groq").value(), std::optional<std::string>("gsk_second"));
    EXPECT_TRUE(store.remove("openai").ok());  // already gone
}

TEST_F(SecretStoreTest, EntriesAreLabelledPerProviderUnderTheAppSchema) {
    ASSERT_TRUE(store.set("gemini", "AIza-test").ok());
    const std::string found = output_of("secret-tool search --all account gemini 2>&1");
    EXPECT_NE(found.find("label = LumoTranslate API key (gemini)"), std::string::npos) << found;
    EXPECT_NE(found.find("com.lumotranslate.app.ApiKey"), std::string::npos) << found;
    EXPECT_NE(found.find("secret = AIza-test"), std::string::npos) << found;
}

TEST_F(SecretStoreTest, UnicodeSecretsSurvive) {
    ASSERT_TRUE(store.set("groq", "ключ-🔑").ok());
    EXPECT_EQ(store.get("groq").value(), std::optional<std::string>("ключ-🔑"));
}

TEST_F(SecretStoreTest, EmptyAccountIsRefused) {
    EXPECT_FALSE(store.get("").ok());
    EXPECT_FALSE(store.set("", "x").ok());
}

}  // namespace
}  // namespace quillbox::test
