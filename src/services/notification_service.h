// Desktop notifications. Registered for the pages; nothing sends one today.
#pragma once

#include <string>

#include "shell/result.h"

namespace quillbox {

class NotificationService {
public:
    virtual ~NotificationService() = default;
    virtual bool permission_granted() = 0;
    virtual Result<void> notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace quillbox
