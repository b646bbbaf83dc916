// Where the RemoteDesktop portal's restore token is kept between runs: the
// Secret Service, as an item of its own schema (com.lumotranslate.app.PortalGrant,
// attribute "portal"), apart from the API keys. Calls block their worker
// thread for at most the bound; a missing or locked keyring just means the
// desktop asks again at the next start.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quillbox::portal {

class GrantStore {
public:
    virtual ~GrantStore() = default;
    virtual std::optional<std::string> load() = 0;
    virtual void save(const std::string& token) = 0;
};

class SecretGrantStore : public GrantStore {
public:
    explicit SecretGrantStore(std::string portal, std::chrono::milliseconds bound = std::chrono::seconds(5))
        : portal_(std::move(portal)), bound_(bound) {}
    std::optional<std::string> load() override;
    void save(const std::string& token) override;

private:
    std::string portal_;
    std::chrono::milliseconds bound_;
};

}  // namespace quillbox::portal
