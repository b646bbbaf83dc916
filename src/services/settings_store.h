// JSON key-value files in the per-user data folder, by plain file name.
// Thread-safe.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "shell/json.h"
#include "shell/result.h"

namespace quillbox {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    // A missing file is an empty store. A file that exists but cannot be parsed
    // is moved aside ("<file>.corrupt-<timestamp>") and reported; the store is
    // then empty.
    virtual Result<void> open(const std::string& file) = 0;
    // Null when the key is absent.
    virtual Result<Json> get(const std::string& file, const std::string& key) = 0;
    virtual Result<void> set(const std::string& file, const std::string& key, const Json& value) = 0;
    virtual Result<void> save(const std::string& file) = 0;
};

// A plain file name: no path separator, no "..", not empty.
Result<void> check_store_file_name(const std::string& file);

// Files in one folder; get/set/save open the file first when needed.
class JsonFileStore : public SettingsStore {
public:
    explicit JsonFileStore(std::filesystem::path folder);

    Result<void> open(const std::string& file) override;
    Result<Json> get(const std::string& file, const std::string& key) override;
    Result<void> set(const std::string& file, const std::string& key, const Json& value) override;
    Result<void> save(const std::string& file) override;

    const std::filesystem::path& folder() const { return folder_; }

private:
    Result<OrderedJson*> opened(const std::string& file);  // caller holds mutex_

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, OrderedJson> files_;
};

// $XDG_DATA_HOME/com.lumotranslate.app (default ~/.local/share/com.lumotranslate.app).
std::filesystem::path default_data_folder();

// Writes bytes to path through a temporary file in the same folder, fsync and
// rename, so readers see the old or the new content, never a torn file.
Result<void> write_file_atomically(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quillbox
