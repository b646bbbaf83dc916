#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "services/settings_store.h"
#include "services/user_folders.h"
#include "shell/identity.h"

namespace quillbox {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int err) { return std::strerror(err); }

// UTC "20261214T062349Z".
std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

Result<void> fsync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return make_error(errno_text(errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return make_error(errno_text(err));
    return {};
}

// A save interrupted before its rename leaves its temporary file behind;
// the first open of a file in a process clears those of earlier processes.
void remove_stale_temporaries(const fs::path& path) {
    const std::string prefix = "." + path.filename().string() + ".tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0) {
            std::error_code ignored;
            fs::remove(it->path(), ignored);
        }
    }
}

}  // namespace

Result<void> check_store_file_name(const std::string& file) {
    if (file.empty() || file == "." || file.find("..") != std::string::npos ||
        file.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        return make_error("Invalid store file name: \"" + file + "\"");
    }
    return {};
}

fs::path default_data_folder() {
    return xdg_base_folder("XDG_DATA_HOME", fs::path(".local") / "share") / identity::kIdentifier;
}

Result<void> write_file_atomically(const fs::path& path, const std::string& bytes) {
    const fs::path folder = path.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return make_error("Cannot create folder " + folder.string() + ": " + ec.message());

    std::string tmpl = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return make_error("Cannot write " + path.string() + ": " + errno_text(errno));

    auto fail = [&](int err) -> Result<void> {
        if (fd >= 0) ::close(fd);
        ::unlink(tmpl.c_str());
        return make_error("Cannot write " + path.string() + ": " + errno_text(err));
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        fd = -1;
        return fail(errno);
    }
    fd = -1;
    if (::rename(tmpl.c_str(), path.c_str()) != 0) return fail(errno);
    // The rename itself must survive a crash too.
    (void)fsync_folder(folder);
    return {};
}

JsonFileStore::JsonFileStore(fs::path folder) : folder_(std::move(folder)) {}

Result<OrderedJson*> JsonFileStore::opened(const std::string& file) {
    if (auto ok = check_store_file_name(file); !ok) return ok.error();
    if (auto it = files_.find(file); it != files_.end()) return &it->second;

    const fs::path path = folder_ / file;
    remove_stale_temporaries(path);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return &(files_[file] = OrderedJson::object());
        return make_error("Cannot read " + path.string() + ": " + errno_text(errno));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error("Cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return make_error("Cannot read " + path.string());

    OutsideJson parsed = parse_outside_json(ss.str());
    OrderedJson& doc = parsed.value;
    if (!parsed.ok() || !doc.is_object()) {
        // Keep the damaged file for the user; the store starts empty and the
        // next save writes a fresh one.
        fs::path aside = path;
        aside += ".corrupt-" + timestamp();
        for (int i = 1; fs::exists(aside); ++i) {
            aside = path;
            aside += ".corrupt-" + timestamp() + "-" + std::to_string(i);
        }
        std::error_code ec;
        fs::rename(path, aside, ec);
        if (ec) return make_error("Cannot parse " + path.string() + " and cannot move it aside: " + ec.message());
        files_[file] = OrderedJson::object();
        return make_error("Cannot parse " + path.string() + (parsed.too_deep ? " (nested too deeply)" : "") +
                          "; the damaged file was kept as " + aside.filename().string());
    }
    return &(files_[file] = std::move(doc));
}

Result<void> JsonFileStore::open(const std::string& file) {
    std::lock_guard lock(mutex_);
    auto doc = opened(file);
    if (!doc) return doc.error();
    return {};
}

Result<Json> JsonFileStore::get(const std::string& file, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto doc = opened(file);
    if (!doc) return doc.error();
    auto it = doc.value()->find(key);
    if (it == doc.value()->end()) return Json(nullptr);
    return Json(*it);
}

Result<void> JsonFileStore::set(const std::string& file, const std::string& key, const Json& value) {
    std::lock_guard lock(mutex_);
    auto doc = opened(file);
    if (!doc) return doc.error();
    (*doc.value())[key] = OrderedJson(value);
    return {};
}

Result<void> JsonFileStore::save(const std::string& file) {
    std::string bytes;
    {
        std::lock_guard lock(mutex_);
        auto doc = opened(file);
        if (!doc) return doc.error();
        bytes = doc.value()->dump(2, ' ', false, OrderedJson::error_handler_t::replace);
    }
    // Two saves of one file may race; the rename makes either one whole.
    return write_file_atomically(folder_ / file, bytes);
}

}  // namespace quillbox
