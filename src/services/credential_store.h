// API keys in the desktop's secret store, one entry per provider id.
// Calls block their worker thread (never call on the GTK main thread) and
// always return within a time-out. Secrets never appear in an error text.
#pragma once

#include <optional>
#include <string>

#include "shell/result.h"

namespace quillbox {

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual Result<std::optional<std::string>> get(const std::string& account) = 0;
    virtual Result<void> set(const std::string& account, const std::string& secret) = 0;
    // Deleting an entry that does not exist is not an error.
    virtual Result<void> remove(const std::string& account) = 0;
};

}  // namespace quillbox
