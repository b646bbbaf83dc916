// Configuration values shipped with the app: the app's own service address,
// domain, name, the built-in key (base64), the bound of each request, and the
// providers' API roots and key pages that override the pages' catalog.
// Data, not code: defaults below, overridable by a per-user file.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/json.h"

namespace quillbox {

struct ConfigValues {
    std::map<std::string, std::string> api_roots;  // provider id -> root, no trailing slash; may lack some
    std::string api_url;                           // "" when not available
    std::string domain;
    std::string app_name;
    std::string builtin_key;                       // base64; "" when not available
    std::map<std::string, std::string> key_pages;  // provider id -> address; may lack some
    // Bound of each provider attempt and of the built-in service request.
    long request_timeout_ms = 30000;
    // What was wrong with the user's file (a member skipped, the file
    // ignored), one plain sentence each, never quoting a value: for the page
    // to show at start (config.get's `warnings`). Empty without a file.
    std::vector<std::string> warnings;

    // The shape the pages read (ConfigValues in ui/src/host/services.ts).
    Json to_json() const;
};

ConfigValues default_config();

// Applies the members of an override document to base. Unknown members, and
// provider ids that are not plain identifiers ([a-z0-9_-]{1,32}), are
// ignored; a member of the wrong type is skipped with a note in warnings.
// Values never appear in warnings.
ConfigValues apply_config_override(ConfigValues base, const Json& doc, std::vector<std::string>* warnings);

// Defaults plus the file at path when it exists. A malformed file leaves the
// defaults; what was skipped is reported on stderr and kept in `warnings`,
// without the file's content.
ConfigValues load_config(const std::filesystem::path& path);

// $XDG_CONFIG_HOME/com.lumotranslate.app/config.json (default ~/.config/...).
std::filesystem::path default_config_path();

}  // namespace quillbox
