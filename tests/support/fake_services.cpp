#include "support/fake_services.h"

#include <algorithm>

#include "services/accelerator.h"

namespace quillbox::test {
namespace {

// One key per combination, so that "Ctrl+T" and "Control+t" are the same.
Result<std::string> combination(const std::string& accelerator) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) return parsed.error();
    return std::to_string(parsed.value().modifiers) + "+" + parsed.value().key;
}

}  // namespace

Result<void> FakeShortcuts::register_shortcut(const std::string& accelerator, ShortcutListener listener) {
    auto key = combination(accelerator);
    if (!key) return key.error();
    std::lock_guard lock(mutex_);
    if (held_elsewhere_.count(key.value()))
        return make_error("Shortcut " + accelerator + " is already in use by another application", ErrorKind::in_use);
    entries_[key.value()].add(accelerator, std::move(listener));
    return {};
}

Result<void> FakeShortcuts::unregister(const std::string& accelerator) {
    auto key = combination(accelerator);
    if (!key) return key.error();
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key.value());
    if (it == entries_.end()) return {};
    if (it->second.remove(accelerator)) entries_.erase(it);
    return {};
}

Result<void> FakeShortcuts::unregister_all() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    return {};
}

Result<bool> FakeShortcuts::is_registered(const std::string& accelerator) {
    auto key = combination(accelerator);
    if (!key) return key.error();
    std::lock_guard lock(mutex_);
    return entries_.count(key.value()) != 0;
}

std::size_t FakeShortcuts::owners(const std::string& accelerator) {
    auto key = combination(accelerator);
    if (!key) return 0;
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key.value());
    return it == entries_.end() ? 0 : it->second.size();
}

Result<void> FakeShortcuts::hold_cancel_key(std::function<void()> pressed) {
    const std::string escape = combination("Escape").value();
    std::lock_guard lock(mutex_);
    if (held_elsewhere_.count(escape))
        return make_error("Shortcut Escape is already in use by another application", ErrorKind::in_use);
    cancel_pressed_ = std::move(pressed);
    cancel_held_ = true;
    return {};
}

void FakeShortcuts::release_cancel_key() {
    std::lock_guard lock(mutex_);
    cancel_pressed_ = nullptr;
    cancel_held_ = false;
}

bool FakeShortcuts::cancel_key_held() {
    std::lock_guard lock(mutex_);
    return cancel_held_;
}

bool FakeShortcuts::press_cancel_key() {
    std::function<void()> pressed;
    {
        std::lock_guard lock(mutex_);
        if (!cancel_held_) return false;
        pressed = cancel_pressed_;
    }
    if (pressed) pressed();
    return true;
}

bool FakeShortcuts::press(const std::string& accelerator, ShortcutState state) {
    auto key = combination(accelerator);
    if (!key) return false;
    ShortcutOwners::Owner entry;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key.value());
        if (it == entries_.end()) return false;
        entry = it->second.newest();
    }
    if (entry.listener) entry.listener(entry.text, state);
    return true;
}

void FakeShortcuts::hold_elsewhere(const std::string& accelerator) {
    auto key = combination(accelerator);
    std::lock_guard lock(mutex_);
    if (key) held_elsewhere_.insert(key.value());
}

void FakeClipboard::read_text(ClipboardSelection which, std::function<void(Result<std::string>)> done) {
    done(which == ClipboardSelection::primary ? primary : text);
}

void FakeClipboard::write_text(const std::string& t, ClipboardSelection which, std::function<void(Result<void>)> done) {
    (which == ClipboardSelection::primary ? primary : text) = t;
    done(Result<void>());
}

void FakeClipboard::save(std::function<void(Result<ClipboardSaveReport>)> done) {
    saved = text;
    done(ClipboardSaveReport{});
}

void FakeClipboard::restore(std::function<void(Result<bool>)> done) {
    if (!saved) return done(false);
    text = *saved;
    saved.reset();
    done(true);
}

void FakeClipboard::restore_now(std::function<void(Result<bool>)> done) {
    ++restored_now;
    restore(std::move(done));
}

Result<void> FakeSettingsStore::open(const std::string& file) {
    if (auto ok = check_store_file_name(file); !ok) return ok;
    std::lock_guard lock(mutex_);
    if (memory_.count(file)) return {};
    memory_[file] = OrderedJson::object();
    if (corrupt.erase(file)) return make_error("Cannot parse " + file + "; the damaged file was kept aside");
    if (auto it = saved.find(file); it != saved.end()) memory_[file] = it->second;
    return {};
}

Result<Json> FakeSettingsStore::get(const std::string& file, const std::string& key) {
    if (auto ok = open(file); !ok) return ok.error();
    std::lock_guard lock(mutex_);
    const OrderedJson& doc = memory_[file];
    auto it = doc.find(key);
    return it == doc.end() ? Json(nullptr) : Json(*it);
}

Result<void> FakeSettingsStore::set(const std::string& file, const std::string& key, const Json& value) {
    if (auto ok = open(file); !ok) return ok;
    std::lock_guard lock(mutex_);
    memory_[file][key] = OrderedJson(value);
    return {};
}

Result<void> FakeSettingsStore::save(const std::string& file) {
    if (auto ok = open(file); !ok) return ok;
    std::lock_guard lock(mutex_);
    saved[file] = memory_[file];
    return {};
}

Result<std::optional<std::string>> FakeCredentialStore::get(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(*unavailable);
    auto it = entries.find(account);
    if (it == entries.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

Result<void> FakeCredentialStore::set(const std::string& account, const std::string& secret) {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(*unavailable);
    entries[account] = secret;
    return {};
}

Result<void> FakeCredentialStore::remove(const std::string& account) {
    std::lock_guard lock(mutex_);
    if (unavailable) return make_error(*unavailable);
    entries.erase(account);
    return {};
}

HttpHandle FakeHttpClient::start(HttpRequest request, HttpDone done) {
    HttpHandle handle;
    {
        std::lock_guard lock(mutex_);
        handle = next_++;
        started_.push_back(request);
    }
    if (auto ok = check_http_request(request); !ok) {
        done(ok.error());
        return handle;
    }
    if (answer) {
        if (auto result = answer(request)) {
            done(std::move(*result));
            return handle;
        }
    }
    std::lock_guard lock(mutex_);
    pending_.emplace(handle, std::make_pair(std::move(request), std::move(done)));
    return handle;
}

void FakeHttpClient::cancel(HttpHandle handle) { complete(handle, make_error("Request cancelled", ErrorKind::cancelled)); }

bool FakeHttpClient::complete(HttpHandle handle, Result<HttpResponse> result) {
    HttpDone done;
    {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(handle);
        if (it == pending_.end()) return false;
        done = std::move(it->second.second);
        pending_.erase(it);
    }
    done(std::move(result));
    return true;
}

std::vector<std::pair<HttpHandle, HttpRequest>> FakeHttpClient::pending() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<HttpHandle, HttpRequest>> out;
    for (const auto& [h, p] : pending_) out.emplace_back(h, p.first);
    return out;
}

std::vector<HttpRequest> FakeHttpClient::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

Result<void> FakeOpener::open_url(const std::string& url) {
    if (auto ok = check_external_url(url); !ok) return ok;
    opened.push_back(url);
    return {};
}

ConfigValues fake_config() {
    ConfigValues c = default_config();
    c.api_roots = {
        {"builtin", "http://127.0.0.1:9/groq/openai/v1"},
        {"openai", "http://127.0.0.1:9/openai/v1"},
        {"openrouter", "http://127.0.0.1:9/openrouter/api/v1"},
        {"groq", "http://127.0.0.1:9/groq/openai/v1"},
        {"gemini", "http://127.0.0.1:9/gemini/v1beta/openai"},
    };
    c.api_url = "http://127.0.0.1:9/service";
    // base64 of "gsk_" and 52 'x': a 56-character test key
    c.builtin_key = "Z3NrX3h4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHg=";
    return c;
}

FakeServices::FakeServices()
    : shortcuts(std::make_shared<FakeShortcuts>()),
      clipboard(std::make_shared<FakeClipboard>()),
      notification(std::make_shared<FakeNotification>()),
      store(std::make_shared<FakeSettingsStore>()),
      opener(std::make_shared<FakeOpener>()),
      login_item(std::make_shared<FakeLoginItem>()),
      credentials(std::make_shared<FakeCredentialStore>()),
      http(std::make_shared<FakeHttpClient>()),
      config(std::make_shared<ConfigValues>(fake_config())) {}

ServiceSet FakeServices::set() const {
    return ServiceSet{shortcuts, clipboard, notification, store, opener, login_item, credentials, http, config};
}

}  // namespace quillbox::test
