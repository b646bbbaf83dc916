// In-memory platform services sharing one small world, for tests of the
// routes and of the bridge. Every fake records what it was asked.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/service_set.h"
#include "services/shortcut_registry.h"
#include "shell/page_endpoint.h"

namespace quillbox::test {

// A page that keeps what the host sent it.
class RecordingPage : public PageEndpoint {
public:
    explicit RecordingPage(std::string label = "settings") : label_(std::move(label)) {}
    void send(const Json& message) override {
        std::lock_guard lock(mutex_);
        if (alive_) messages_.push_back(message);
    }
    std::string label() const override { return label_; }
    bool alive() const override { return alive_; }
    void destroy() { alive_ = false; }
    std::vector<Json> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::string label_;
    mutable std::mutex mutex_;
    std::vector<Json> messages_;
    bool alive_ = true;
};

class FakeShortcuts : public GlobalShortcuts {
public:
    Result<void> register_shortcut(const std::string& accelerator, ShortcutListener listener) override;
    Result<void> unregister(const std::string& accelerator) override;
    Result<void> unregister_all() override;
    Result<bool> is_registered(const std::string& accelerator) override;
    Result<void> hold_cancel_key(std::function<void()> pressed) override;
    void release_cancel_key() override;
    // Delivers an event as the system would (to the newest owner); false when
    // nothing is registered for it.
    bool press(const std::string& accelerator, ShortcutState state = ShortcutState::Pressed);
    // Makes the next register of this combination fail as if another app held it.
    void hold_elsewhere(const std::string& accelerator);
    // Presses Escape while the cancel key is held; false when it is not.
    bool press_cancel_key();
    bool cancel_key_held();
    std::size_t owners(const std::string& accelerator);

private:
    std::mutex mutex_;
    std::map<std::string, ShortcutOwners> entries_;  // owners, keyed by the parsed combination
    std::set<std::string> held_elsewhere_;
    std::function<void()> cancel_pressed_;
    bool cancel_held_ = false;
};

class FakeClipboard : public ClipboardService {
public:
    void read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) override;
    void write_text(const std::string& text, ClipboardSelection which, std::function<void(Result<void>)> done) override;
    void save(std::function<void(Result<ClipboardSaveReport>)> done) override;
    void restore(std::function<void(Result<bool>)> done) override;
    void restore_now(std::function<void(Result<bool>)> done) override;
    std::string text;
    std::string primary;
    std::optional<std::string> saved;
    int restored_now = 0;  // calls of restore_now
};

class FakeSettingsStore : public SettingsStore {
public:
    Result<void> open(const std::string& file) override;
    Result<Json> get(const std::string& file, const std::string& key) override;
    Result<void> set(const std::string& file, const std::string& key, const Json& value) override;
    Result<void> save(const std::string& file) override;
    // What a save wrote: file name -> object. Preset an entry to simulate an existing file.
    std::map<std::string, OrderedJson> saved;
    // Files that exist but cannot be parsed.
    std::set<std::string> corrupt;

private:
    std::mutex mutex_;
    std::map<std::string, OrderedJson> memory_;
};

class FakeCredentialStore : public CredentialStore {
public:
    Result<std::optional<std::string>> get(const std::string& account) override;
    Result<void> set(const std::string& account, const std::string& secret) override;
    Result<void> remove(const std::string& account) override;
    std::map<std::string, std::string> entries;
    // When set, every call fails with this text (no secret service).
    std::optional<std::string> unavailable;

private:
    std::mutex mutex_;
};

// Requests wait until the test answers them (or an answer function is set).
class FakeHttpClient : public HttpClient {
public:
    HttpHandle start(HttpRequest request, HttpDone done) override;
    void cancel(HttpHandle handle) override;
    // Completes a pending request; false when it is not pending.
    bool complete(HttpHandle handle, Result<HttpResponse> result);
    std::vector<std::pair<HttpHandle, HttpRequest>> pending() const;
    std::vector<HttpRequest> started() const;
    std::function<std::optional<Result<HttpResponse>>(const HttpRequest&)> answer;

private:
    mutable std::mutex mutex_;
    HttpHandle next_ = 1;
    std::map<HttpHandle, std::pair<HttpRequest, HttpDone>> pending_;
    std::vector<HttpRequest> started_;
};

class FakeOpener : public Opener {
public:
    Result<void> open_url(const std::string& url) override;
    std::vector<std::string> opened;
};

class FakeLoginItem : public LoginItem {
public:
    Result<void> enable() override { enabled = true; return {}; }
    Result<void> disable() override { enabled = false; return {}; }
    Result<bool> is_enabled() override { return enabled; }
    bool enabled = false;
};

class FakeNotification : public NotificationService {
public:
    bool permission_granted() override { return true; }
    Result<void> notify(const std::string& title, const std::string& body) override {
        sent.emplace_back(title, body);
        return {};
    }
    std::vector<std::pair<std::string, std::string>> sent;
};

// The configuration the tests use: every root on 127.0.0.1, a test key.
ConfigValues fake_config();

struct FakeServices {
    FakeServices();
    std::shared_ptr<FakeShortcuts> shortcuts;
    std::shared_ptr<FakeClipboard> clipboard;
    std::shared_ptr<FakeNotification> notification;
    std::shared_ptr<FakeSettingsStore> store;
    std::shared_ptr<FakeOpener> opener;
    std::shared_ptr<FakeLoginItem> login_item;
    std::shared_ptr<FakeCredentialStore> credentials;
    std::shared_ptr<FakeHttpClient> http;
    std::shared_ptr<ConfigValues> config;

    ServiceSet set() const;
};

}  // namespace quillbox::test
