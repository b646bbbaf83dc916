// A shared library loaded when a feature is first used rather than with the
// program, and the functions taken from it. Libraries stay loaded for the life
// of the program, as linked ones would.
#pragma once

#include <dlfcn.h>

#include <string>

namespace quillbox {

class LoadedLibrary {
public:
    explicit LoadedLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) {
            const char* why = dlerror();
            error_ = why ? why : std::string(soname) + " could not be loaded";
        }
    }

    // Sets out to the function `name`; false (and the first error kept) when missing.
    template <typename F>
    bool bind(const char* name, F& out) {
        out = handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
        if (!out && error_.empty()) error_ = soname_ + " has no " + name;
        return out != nullptr;
    }

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

private:
    std::string soname_;
    void* handle_;
    std::string error_;
};

}  // namespace quillbox
