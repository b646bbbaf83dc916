#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "services/config_values.h"

namespace quillbox::test {
namespace {
namespace fs = std::filesystem;

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qb-config-XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& text) {
        fs::path p = dir_ / "config.json";
        std::ofstream(p) << text;
        return p;
    }
    fs::path dir_;
};

TEST_F(ConfigTest, DefaultsAreThePublicValuesWithoutServiceOrKey) {
    Json j = load_config(dir_ / "absent.json").to_json();
    // The providers' own roots and key pages are the pages' catalog's.
    EXPECT_EQ(j["apiRoots"], Json::object());
    EXPECT_EQ(j["keyPages"], Json::object());
    EXPECT_EQ(j["apiUrl"], "");
    EXPECT_EQ(j["builtinKey"], "");
    EXPECT_EQ(j["domain"], "lumotranslate.app");
    EXPECT_EQ(j["appName"], "LumoTranslate");
    EXPECT_EQ(j["requestTimeoutMs"], 30000);
}

TEST_F(ConfigTest, OverrideFileReplacesTheMembersItNames) {
    auto path = write(R"({
      "apiRoots": {"openai": "http://127.0.0.1:8080/v1/", "local_llm-2": "http://127.0.0.1:8081/v1",
                   "Upper": "http://x", "dotted.id": "http://x", "": "http://x",
                   "a23456789012345678901234567890123": "http://x"},
      "apiUrl": "http://127.0.0.1:3000/",
      "domain": "example.test",
      "appName": "Renamed",
      "builtinKey": "a2V5",
      "keyPages": {"gemini": "http://127.0.0.1/keys"},
      "requestTimeoutMs": 5000,
      "somethingElse": [1, 2]
    })");
    Json j = load_config(path).to_json();
    // Any plain id (the pages decide which they use); the rest are dropped.
    EXPECT_EQ(j["apiRoots"], (Json{{"local_llm-2", "http://127.0.0.1:8081/v1"},
                                   {"openai", "http://127.0.0.1:8080/v1"}}));  // trailing slash stripped
    EXPECT_EQ(j["apiUrl"], "http://127.0.0.1:3000");
    EXPECT_EQ(j["domain"], "example.test");
    EXPECT_EQ(j["appName"], "LumoTranslate");  // not overridable
    EXPECT_EQ(j["builtinKey"], "a2V5");
    EXPECT_EQ(j["keyPages"], (Json{{"gemini", "http://127.0.0.1/keys"}}));
    EXPECT_EQ(j["requestTimeoutMs"], 5000);
    EXPECT_FALSE(j.contains("somethingElse"));
}

TEST_F(ConfigTest, ARequestTimeOutOutsideItsBoundsKeepsTheDefault) {
    for (const char* value : {"\"30000\"", "0", "-5", "999", "3600001", "1e300", "null", "true"}) {
        SCOPED_TRACE(value);
        testing::internal::CaptureStderr();
        ConfigValues c = load_config(write(std::string(R"({"requestTimeoutMs": )") + value + "}"));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.request_timeout_ms, 30000);
        EXPECT_NE(err.find("requestTimeoutMs"), std::string::npos) << err;
    }
    EXPECT_EQ(load_config(write(R"({"requestTimeoutMs": 1000})")).request_timeout_ms, 1000);
    EXPECT_EQ(load_config(write(R"({"requestTimeoutMs": 3600000})")).request_timeout_ms, 3600000);
}

TEST_F(ConfigTest, MalformedFileKeepsDefaultsAndIsReportedWithoutItsContent) {
    const std::string key = "c2VjcmV0LWtleS10aGF0LW11c3Qtbm90LWxlYWs=";
    auto path = write("{\n  \"builtinKey\": \"" + key + "\",\n  \"apiUrl\": http://oops\n}");
    testing::internal::CaptureStderr();
    ConfigValues c = load_config(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.to_json(), default_config().to_json());
    EXPECT_NE(err.find(path.string()), std::string::npos) << err;
    EXPECT_NE(err.find("line 3"), std::string::npos) << err;
    EXPECT_EQ(err.find(key.substr(0, 8)), std::string::npos) << err;
}

TEST_F(ConfigTest, MembersOfTheWrongTypeAreSkippedOneByOne) {
    auto path = write(R"({"apiUrl": 42, "domain": "ok.test", "apiRoots": {"openai": 7, "groq": "http://g/"}, "keyPages": "x"})");
    testing::internal::CaptureStderr();
    ConfigValues c = load_config(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.api_url, "");
    EXPECT_EQ(c.domain, "ok.test");
    EXPECT_EQ(c.api_roots, (std::map<std::string, std::string>{{"groq", "http://g"}}));
    EXPECT_EQ(c.key_pages, default_config().key_pages);
    EXPECT_NE(err.find("apiUrl"), std::string::npos) << err;
}

TEST_F(ConfigTest, AFileNestedTooDeeplyKeepsDefaults) {
    testing::internal::CaptureStderr();
    ConfigValues c = load_config(write("{\"apiRoots\": " + std::string(100000, '[') + std::string(100000, ']') + "}"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("nested too deeply"), std::string::npos);
    EXPECT_EQ(c.to_json(), default_config().to_json());
}

TEST_F(ConfigTest, NotAnObjectKeepsDefaults) {
    testing::internal::CaptureStderr();
    ConfigValues c = load_config(write("[\"apiUrl\"]"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not a JSON object"), std::string::npos);
    EXPECT_EQ(c.to_json(), default_config().to_json());
}

// What was wrong with the file is kept for the page, one sentence each,
// naming the file and the member and never quoting a value.
TEST_F(ConfigTest, WhatWasSkippedIsKeptForThePage) {
    const std::string secret = "c2VjcmV0LWtleS10aGF0LW11c3Qtbm90LWxlYWs=";
    struct Case {
        std::string text;
        std::vector<std::string> warnings;  // after "<path>: " or "Ignoring <path>: "
    };
    const Case cases[] = {
        {R"({"requestTimeoutMs": "30000"})", {"`requestTimeoutMs` is not a number; its default is used"}},
        {R"({"requestTimeoutMs": 5, "apiUrl": 42})",
         {"`apiUrl` is not a string; its default is used",
          "`requestTimeoutMs` is not between 1000 and 3600000; its default is used"}},
        {R"({"domain": "example.test\r\nX-Evil: 1"})", {"`domain` is not a host name; its default is used"}},
        {R"({"apiRoots": {"openai": 7}, "keyPages": "x"})",
         {"`apiRoots.openai` is not a string; its default is used", "`keyPages` is not an object; its default is used"}},
        {"{\"builtinKey\": \"" + secret + "\",\n \"apiUrl\": oops}",
         {"not valid JSON (line 2, column 12); using the defaults"}},
        {"[1]", {"not a JSON object; using the defaults"}},
        {R"({"domain": "ok.test", "requestTimeoutMs": 5000})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        testing::internal::CaptureStderr();
        const fs::path path = write(c.text);
        ConfigValues values = load_config(path);
        testing::internal::GetCapturedStderr();
        std::vector<std::string> expected;
        for (const auto& w : c.warnings)
            expected.push_back(w.rfind("`", 0) == 0 ? path.string() + ": " + w : "Ignoring " + path.string() + ": " + w);
        EXPECT_EQ(values.warnings, expected);
        for (const auto& w : values.warnings) EXPECT_EQ(w.find(secret.substr(0, 8)), std::string::npos) << w;
    }
    EXPECT_EQ(load_config(write(R"({"domain": "bad domain"})")).domain, "lumotranslate.app");
    EXPECT_TRUE(load_config(dir_ / "absent.json").warnings.empty());
}

TEST(ConfigPath, FollowsXdgConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
    EXPECT_EQ(default_config_path(), fs::path("/tmp/xdg-config/com.lumotranslate.app/config.json"));
    if (saved) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quillbox::test
