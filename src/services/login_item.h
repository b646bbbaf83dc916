// Start at login, with the argument "--minimized".
#pragma once

#include "shell/result.h"

namespace quillbox {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual Result<void> enable() = 0;
    virtual Result<void> disable() = 0;
    virtual Result<bool> is_enabled() = 0;
};

}  // namespace quillbox
