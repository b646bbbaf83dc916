// CredentialStore on the desktop's Secret Service (libsecret). Each call runs
// on the calling worker thread and is cancelled when it exceeds the time-out,
// so a missing or stuck keyring never hangs a page. Failures carry the kind
// keyring_unavailable (no Secret Service), keyring_locked (a Secret Service,
// but its keyring did not unlock: the prompt dismissed or failed) or
// keyring_timeout (no answer within the time-out).
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "services/credential_store.h"

namespace quillbox {

class SecretCredentialStore : public CredentialStore {
public:
    explicit SecretCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(30)) : timeout_(timeout) {}

    Result<std::optional<std::string>> get(const std::string& account) override;
    Result<void> set(const std::string& account, const std::string& secret) override;
    Result<void> remove(const std::string& account) override;

private:
    // Refuses at once once the keyring's prompt was dismissed or failed: asking
    // again at every save would put the dialog up again and again.
    Result<void> usable() const;

    std::chrono::milliseconds timeout_;
    std::shared_ptr<std::atomic_bool> dismissed_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace quillbox
