// CredentialStore on the desktop's Secret Service (libsecret). Each call runs
// on the calling worker thread and is cancelled when it exceeds the time-out,
// so a missing or stuck keyring never hangs a page.
#pragma once

#include <chrono>

#include "services/credential_store.h"

namespace quillbox {

class SecretCredentialStore : public CredentialStore {
public:
    explicit SecretCredentialStore(std::chrono::milliseconds timeout = std::chrono::seconds(30)) : timeout_(timeout) {}

    Result<std::optional<std::string>> get(const std::string& account) override;
    Result<void> set(const std::string& account, const std::string& secret) override;
    Result<void> remove(const std::string& account) override;

private:
    std::chrono::milliseconds timeout_;
};

}  // namespace quillbox
